/*
 * Tests access to properties by string key, notices about their changes, and the default
 * description and equality of objects. Two small classes publish key tables that map names to
 * getters and setters, and the derived table is chained to its parent's. Reads and writes return a
 * status instead of throwing, and most checks compare that status. Observers are told of a change
 * when a setter calls didChangeValueForKey, so a setter without that call changes its value
 * silently.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/KeyValue.h"
#include "platform/Object.h"
#include "platform/Value.h"

using platform::KeyTable;
using platform::KVStatus;
using platform::Value;

namespace {

class Base : public platform::Object {
 public:
  std::string title() const { return title_; }
  void setTitle(const std::string& t) {
    // Storing the same text returns before the notice, so observers see real changes only. The
    // count setter below has no such check and notifies on each call.
    if (t == title_) return;
    title_ = t;
    didChangeValueForKey("title");
  }
  std::int64_t count() const { return count_; }
  void setCount(std::int64_t c) {
    count_ = c;
    didChangeValueForKey("count");
  }
  std::string kind() const { return "base"; }

  // Static so that the derived class can name it as parent without an object. The table is built
  // on first use and lives until the program ends, which keeps the returned pointer valid.
  static const KeyTable* staticKeyTable() {
    static const KeyTable table = KeyTable::Builder<Base>()
                                      .readWrite("title", &Base::title, &Base::setTitle)
                                      .readWrite("count", &Base::count, &Base::setCount)
                                      .readOnly("kind", &Base::kind)
                                      .build();
    return &table;
  }
  const KeyTable* keyTable() const override { return staticKeyTable(); }

 private:
  std::string title_;
  std::int64_t count_ = 0;
};

class Derived : public Base {
 public:
  bool flag() const { return flag_; }
  void setFlag(bool f) { flag_ = f; }
  // Hides the base method instead of overriding it, since neither is virtual. Key lookup reaches
  // this version because the derived table binds "kind" again.
  std::string kind() const { return "derived"; }
  Ref<Base> child() const { return child_; }
  void setChild(Ref<Base> c) { child_ = std::move(c); }
  platform::Dictionary info() const { return info_; }
  void setInfo(const platform::Dictionary& d) { info_ = d; }

  // Virtual, so a key lookup through a base reference still starts from the derived table. Keys
  // not listed here fall through to the parent table given to the builder.
  const KeyTable* keyTable() const override {
    static const KeyTable table = KeyTable::Builder<Derived>(Base::staticKeyTable())
                                      .readWrite("flag", &Derived::flag, &Derived::setFlag)
                                      .readOnly("kind", &Derived::kind)
                                      .readWrite("child", &Derived::child, &Derived::setChild)
                                      .readWrite("info", &Derived::info, &Derived::setInfo)
                                      .build();
    return &table;
  }

 private:
  bool flag_ = false;
  Ref<Base> child_;
  platform::Dictionary info_;
};

// Supplies no key table of its own, so looking up "title" on it reports an unknown key. It also
// serves as an object of the wrong class for "child".
class Plain : public platform::Object {};

}  // namespace

TEST(KeyValueCoding, ReadsAndWritesThroughTables) {
  auto d = makeRef<Derived>();
  struct SetCase {
    const char* key;
    Value value;
    KVStatus status;
  };
  // The rows run in order on one object, and the checks further down read what is left. A rejected
  // write must keep the old value: "12" sets count to 12, the array is refused, and 12 remains.
  const std::vector<SetCase> sets = {
      {"title", Value("hello"), KVStatus::ok},
      {"count", Value("12"), KVStatus::ok},  // lenient: text to number
      {"count", Value(platform::Array{}), KVStatus::wrongType},
      {"flag", Value(1), KVStatus::ok},
      {"kind", Value("x"), KVStatus::readOnly},
      {"nope", Value(1), KVStatus::unknownKey},
      {"child", Value(makeRef<Plain>()), KVStatus::wrongType},
      {"child", Value(makeRef<Base>()), KVStatus::ok},
      {"info", Value("not a dictionary"), KVStatus::wrongType},
      {"info", Value(platform::Dictionary{{"n", Value(5)}}), KVStatus::ok},
  };
  for (const auto& c : sets) EXPECT_EQ(d->setValueForKey(c.key, c.value), c.status) << c.key;

  EXPECT_EQ(d->title(), "hello");
  EXPECT_EQ(d->count(), 12);
  EXPECT_TRUE(d->flag());
  ASSERT_TRUE(d->child());

  // Parent keys are found; a key redefined in the subclass wins.
  EXPECT_EQ(d->valueForKey("title").value, Value("hello"));
  EXPECT_EQ(d->valueForKey("kind").value, Value("derived"));
  EXPECT_EQ(d->valueForKey("nope").status, KVStatus::unknownKey);
  EXPECT_EQ(makeRef<Plain>()->valueForKey("title").status, KVStatus::unknownKey);

  auto keys = d->keyTable()->allKeys();
  // Own keys come first in the order they were added, followed by those of the parent. "kind" is
  // in both tables but is listed once, at its place in the derived one.
  EXPECT_EQ(keys, (std::vector<std::string>{"flag", "kind", "child", "info", "title", "count"}));

  // Clearing an object property with null.
  EXPECT_EQ(d->setValueForKey("child", Value()), KVStatus::ok);
  EXPECT_FALSE(d->child());
}

TEST(KeyValueCoding, KeyPaths) {
  auto d = makeRef<Derived>();
  auto child = makeRef<Base>();
  d->setChild(child);
  d->setInfo({{"n", Value(5)}});

  EXPECT_EQ(d->setValueForKeyPath("child.title", Value("inner")), KVStatus::ok);
  EXPECT_EQ(child->title(), "inner");
  EXPECT_EQ(d->valueForKeyPath("child.title").value, Value("inner"));
  EXPECT_EQ(d->valueForKeyPath("info.n").value, Value(5));
  // A key missing from a dictionary is a successful read, whereas a property name missing from a
  // key table is an error, as the next line shows.
  EXPECT_TRUE(d->valueForKeyPath("info.missing").ok());
  EXPECT_EQ(d->valueForKeyPath("child.nope").status, KVStatus::unknownKey);
  // The title exists but is text, which has no keys to continue into. That gives unavailable,
  // while an unknown first step gives unknownKey.
  EXPECT_EQ(d->valueForKeyPath("title.length").status, KVStatus::unavailable);
  EXPECT_EQ(d->valueForKeyPath("nope.title").status, KVStatus::unknownKey);

  d->setChild(nullptr);
  // With child null the path can't be followed past its first step, though both names are valid.
  // Reading and writing report the same status.
  EXPECT_EQ(d->valueForKeyPath("child.title").status, KVStatus::unavailable);
  EXPECT_EQ(d->setValueForKeyPath("child.title", Value("x")), KVStatus::unavailable);
}

TEST(KeyValueObserving, InitialCallChangesAndTokenRemoval) {
  auto b = makeRef<Base>();
  std::vector<std::string> seen;
  // The final argument asks for one call at registration, before any change has happened.
  auto token = b->observeValue("title", [&](std::string_view key) { seen.emplace_back(key); }, true);
  EXPECT_EQ(seen, std::vector<std::string>{"title"});  // the initial call

  b->setTitle("a");
  b->setCount(3);  // another key: not reported
  b->setTitle("a");  // no real change: the setter does not notify
  // One entry from the initial call and one from the first setTitle. The count change and the
  // repeated title add nothing.
  EXPECT_EQ(seen.size(), 2u);

  token.reset();
  b->setTitle("b");
  EXPECT_EQ(seen.size(), 2u);
}

TEST(KeyValueObserving, RemovalDuringNoticeAndTokenOutlivingObject) {
  auto b = makeRef<Base>();
  int first = 0, second = 0;
  // Declared ahead of the first callback, which captures it by reference, and filled in once the
  // second observer is registered.
  platform::ObserverToken t2;
  auto t1 = b->observeValue("count", [&](std::string_view) {
    ++first;
    t2.reset();  // removing another observer while notifying
  });
  t2 = b->observeValue("count", [&](std::string_view) { ++second; });
  b->setCount(1);
  b->setCount(2);
  EXPECT_EQ(first, 2);
  // The first notice removes this observer before its turn in the same round, so it isn't called
  // even once. The first observer sees both changes.
  EXPECT_EQ(second, 0);

  auto late = b->observeValue("count", [](std::string_view) {});
  // Destroys the object while observers are still registered on it. t1 is in the same position as
  // late and is released at the end of the test.
  b.reset();
  late.reset();  // the object is gone: unregistering is harmless
  SUCCEED();
}

TEST(Object, DescriptionNamesTheClass) {
  auto p = makeRef<Plain>();
  EXPECT_EQ(p->className(), "Plain");
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // ignores the address that follows.
  EXPECT_EQ(p->description().rfind("<Plain: 0x", 0), 0u);
  EXPECT_TRUE(p->isEqual(p.get()));
  // Two instances of the same class differ, so equality goes by identity unless a class overrides
  // it.
  EXPECT_FALSE(p->isEqual(makeRef<Plain>().get()));
}
