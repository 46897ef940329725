// Replacing a range of a list's children: in place over placeholders, with
// the key index kept, and through a new list when the counts or keys differ.
#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCPlaceholderObject.h"

namespace {

// Returned as the base type, so it can go straight into a list of children.
Ref<JXCObject> item(const std::string& key) {
  auto object = makeRef<JXCBaseObject>();
  object->setKey(key);
  return object;
}

// Writes a list as one character per child: "_" for a placeholder, the key for a loaded item and
// "?" for an item without a key. The tests use keys of one letter, so a position in the text is
// also the index in the list.
std::string shape(const JXCContainer& list) {
  std::string out;
  for (const auto& child : list.children()) {
    auto base = std::dynamic_pointer_cast<JXCBaseObject>(child);
    out += std::dynamic_pointer_cast<JXCPlaceholderObject>(child) ? "_" : base->key().value_or("?");
  }
  return out;
}

// Creates a separate object for each place, so that indexOfChild can tell one placeholder from
// another.
Ref<JXCContainer> placeholders(std::size_t count) {
  auto list = makeRef<JXCContainer>();
  JXCContainer::Children children;
  for (std::size_t i = 0; i < count; ++i) children.push_back(makeRef<JXCPlaceholderObject>());
  list->setChildren(children);
  return list;
}

TEST(ContainerRangeTest, ReplacesPlaceholdersWhereTheyStandAndIndexesTheKeys) {
  auto list = placeholders(6);
  // Two items for two places: the list keeps its length of 6, and "a" and "b" land at 2 and 3.
  list->replaceChildrenInRange(2, 2, {item("a"), item("b")});
  EXPECT_EQ(shape(*list), "__ab__");
  EXPECT_EQ(list->indexOfObjectWithKey("a"), 2);
  EXPECT_EQ(list->indexOfObjectWithKey("b"), 3);
  list->replaceChildrenInRange(4, 2, {item("c"), item("d")});
  EXPECT_EQ(shape(*list), "__abcd");
  EXPECT_EQ(list->indexOfObjectWithKey("d"), 5);
  EXPECT_EQ(list->childrenInRange(3, 2).size(), 2u);
  // A range that runs past the end is cut to what is there: from 5 in a list of 6 that leaves one
  // child. Starting at 6 gives an empty result and no error.
  EXPECT_EQ(list->childrenInRange(5, 50).size(), 1u);
  EXPECT_TRUE(list->childrenInRange(6, 1).empty());
}

TEST(ContainerRangeTest, OtherCountsAndKeysMakeANewList) {
  struct Case {
    const char* name;
    std::size_t location;
    std::size_t length;
    std::vector<std::string> keys;
    const char* shape;
  };
  // Each case starts from four placeholders. In the third, the range from 3 with length 9 is cut
  // to one place, and two items go in there, which makes five children.
  const Case cases[] = {
      {"more than the range: the list grows", 1, 1, {"a", "b"}, "_ab__"},
      {"fewer: it shrinks", 1, 2, {"a"}, "_a_"},
      {"a range past the end is cut", 3, 9, {"a", "b"}, "___ab"},
      {"at the end", 4, 0, {"a"}, "____a"},
  };
  for (const auto& c : cases) {
    auto list = placeholders(4);
    JXCContainer::Children replacement;
    for (const auto& k : c.keys) replacement.push_back(item(k));
    list->replaceChildrenInRange(c.location, c.length, replacement);
    EXPECT_EQ(shape(*list), c.shape) << c.name;
    // The expected index is read from the shape text: in "_ab__" the "a" is at 1.
    EXPECT_EQ(list->indexOfObjectWithKey("a"), static_cast<std::int32_t>(std::string(c.shape).find('a'))) << c.name;
  }
  // Replacing loaded items moves their keys with them.
  auto list = placeholders(3);
  list->replaceChildrenInRange(0, 2, {item("a"), item("b")});
  // The same keys in swapped places: the index must follow the new order and not keep the old
  // entries.
  list->replaceChildrenInRange(0, 2, {item("b"), item("a")});
  EXPECT_EQ(shape(*list), "ba_");
  EXPECT_EQ(list->indexOfObjectWithKey("a"), 1);
  EXPECT_EQ(list->indexOfObjectWithKey("b"), 0);
}

TEST(ContainerRangeTest, OneChildAndThePlaceOfAChildAreReadWithoutTheList) {
  auto list = placeholders(4);
  // The twin has the same key as the first item but is a different object, so a lookup by key
  // alone would wrongly answer 1 for it.
  const auto a = item("a"), b = item("b"), twin = item("a");
  list->replaceChildrenInRange(1, 2, {a, b});
  struct Case {
    const char* name;
    Ref<JXCObject> child;
    long index;
  };
  const Case cases[] = {
      {"by its key", a, 1},
      {"the next", b, 2},
      {"a placeholder, found in the list itself", list->childAt(3), 3},
      {"another object with a shown key", twin, -1},
      {"none", nullptr, -1},
  };
  // The answer depends on the object itself, and -1 stands for "not in this list", also for null.
  for (const auto& c : cases) EXPECT_EQ(list->indexOfChild(c.child), c.index) << c.name;
  EXPECT_EQ(list->childAt(1), a);
  // The index equals the number of children, one past the last, and gives null.
  EXPECT_FALSE(list->childAt(4));
  // A place taken by another object answers for that object only.
  list->replaceChildrenInRange(1, 1, {item("c")});
  EXPECT_EQ(list->indexOfChild(a), -1);
  EXPECT_EQ(list->indexOfChild(list->childAt(1)), 1);
}

}  // namespace
