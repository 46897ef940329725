/*
 * Checks a key-value store that is kept in a property list file, where a set value hides a
 * registered default and removal uncovers it again. Most tests write through one store and then
 * open a second on the same path, so the result comes from disk and not from memory. Unreadable
 * files are moved aside before the store writes again, and private keys live in a second file next
 * to the plain one. Apart from the test of the shared standard store, the tests work in temporary
 * folders.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Object.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

using platform::Array;
using platform::Date;
using platform::Dictionary;
using platform::Error;
using platform::FileManager;
using platform::Plist;
using platform::UserDefaults;
using platform::Value;

namespace {

// Only the folder is made here. The file does not exist yet, so a store opened on this path starts
// empty unless the test writes the file first.
std::string freshPath(const std::string& name) { return zelk::test::makeTempDir(name) + "/defaults.plist"; }

TEST(UserDefaults, RegisteredDefaultsAnswerUntilAValueIsSet) {
  UserDefaults defaults(freshPath("registered"));
  EXPECT_FALSE(defaults.hasKey("Volume"));
  EXPECT_TRUE(defaults.objectForKey("Volume").isNull());
  // An unset key reads as 0, just like a stored zero; only hasKey() or a null object tells the two
  // apart.
  EXPECT_EQ(defaults.integerForKey("Volume"), 0);

  defaults.registerDefaults({{"Volume", Value(80)}, {"Music", Value(true)}, {"Name", Value("Zed")}});
  EXPECT_TRUE(defaults.hasKey("Volume"));
  EXPECT_EQ(defaults.integerForKey("Volume"), 80);
  EXPECT_TRUE(defaults.boolForKey("Music"));
  // Registered defaults are never written to the file.
  EXPECT_FALSE(FileManager::fileExists(defaults.path()));

  defaults.setInteger("Volume", 20);
  EXPECT_EQ(defaults.integerForKey("Volume"), 20);
  defaults.registerDefaults({{"Volume", Value(90)}});  // a later registration does not hide the set value
  EXPECT_EQ(defaults.integerForKey("Volume"), 20);

  // Removal uncovers the latest registration, so the answer is 90 and not the first 80. Music and
  // Name were absent from the second registration but still answer below, so registering merges
  // key by key and does not replace the whole set.
  defaults.removeObject("Volume");
  EXPECT_EQ(defaults.integerForKey("Volume"), 90);
  defaults.setObject("Music", Value(false));
  defaults.setObject("Music", Value());  // null removes
  EXPECT_TRUE(defaults.boolForKey("Music"));

  defaults.setString("Name", "Other");
  defaults.setBool("Extra", true);
  // Reset drops the set values but keeps the registered ones: Name falls back to its default,
  // while Extra has none and disappears.
  defaults.reset();
  EXPECT_EQ(defaults.stringForKey("Name"), "Zed");
  EXPECT_FALSE(defaults.hasKey("Extra"));
}

TEST(UserDefaults, TypedReaders) {
  UserDefaults defaults(freshPath("typed"));
  defaults.setObject("int", Value(7));
  defaults.setObject("real", Value(2.75));
  defaults.setObject("yes", Value("YES"));
  defaults.setObject("text", Value("hello"));
  defaults.setObject("date", Value(Date(1700000000)));
  defaults.setObject("list", Value(Array{Value(1), Value("two")}));
  defaults.setObject("map", Value(Dictionary{{"k", Value("v")}}));

  // The readers convert between scalar kinds: the integer 7 also reads as 7.0, "7" and true. The
  // real 2.75 reads as the integer 2, so the fraction is cut off and not rounded.
  EXPECT_EQ(defaults.integerForKey("int"), 7);
  EXPECT_EQ(defaults.doubleForKey("int"), 7.0);
  EXPECT_EQ(defaults.stringForKey("int"), "7");
  EXPECT_EQ(defaults.integerForKey("real"), 2);
  EXPECT_EQ(defaults.doubleForKey("real"), 2.75);
  EXPECT_TRUE(defaults.boolForKey("yes"));
  EXPECT_TRUE(defaults.boolForKey("int"));
  EXPECT_EQ(defaults.stringForKey("text"), "hello");
  EXPECT_EQ(defaults.dateForKey("date"), Date(1700000000));
  EXPECT_EQ(defaults.arrayForKey("list")->size(), 2u);
  EXPECT_EQ(defaults.dictionaryForKey("map")->at("k"), Value("v"));

  // Wrong kinds and unset keys give the empty answers.
  EXPECT_FALSE(defaults.dateForKey("text"));
  EXPECT_FALSE(defaults.arrayForKey("map"));
  EXPECT_FALSE(defaults.dictionaryForKey("list"));
  // Numbers turn into text, as the 7 above did, but a container does not.
  EXPECT_FALSE(defaults.stringForKey("list"));
  EXPECT_FALSE(defaults.stringForKey("unset"));
  EXPECT_FALSE(defaults.boolForKey("unset"));
  EXPECT_EQ(defaults.doubleForKey("unset"), 0.0);
}

TEST(UserDefaults, ValuesSurviveAReloadAndANewStore) {
  std::string path = freshPath("persist");
  {
    // The scope ends this store before the file is looked at. Nothing calls synchronize(), so the
    // setters, or at the latest the destructor, must have saved the values.
    UserDefaults defaults(path);
    defaults.setInteger("count", 3);
    // A whole number stored as a real. The file has to keep the kind, or the value would come back
    // as an integer and fail the isReal() check below.
    defaults.setDouble("ratio", 3.0);
    defaults.setString("token", "abc");
    defaults.setObject("when", Value(Date(1781503200)));
    defaults.setObject("blob", Value(platform::Bytes{9, 8, 7}));
    defaults.setBool("gone", true);
    defaults.removeObject("gone");
  }
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask leaves only the permission bits; 0600 lets the owner read and write and gives others
  // nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  UserDefaults again(path);
  EXPECT_FALSE(again.lastLoadError());
  EXPECT_TRUE(again.objectForKey("count").isInteger());
  EXPECT_TRUE(again.objectForKey("ratio").isReal());
  EXPECT_EQ(again.stringForKey("token"), "abc");
  EXPECT_EQ(again.dateForKey("when"), Date(1781503200));
  EXPECT_EQ(again.objectForKey("blob"), Value(platform::Bytes{9, 8, 7}));
  EXPECT_FALSE(again.hasKey("gone"));

  // Another writer changes the file; reload() picks it up.
  ASSERT_TRUE(Plist::writeFile(Value(Dictionary{{"count", Value(4)}}), path));
  // Reloading replaces the values instead of merging them: count goes from 3 to 4, and token,
  // absent from the new file, is gone.
  again.reload();
  EXPECT_EQ(again.integerForKey("count"), 4);
  EXPECT_FALSE(again.hasKey("token"));
}

TEST(UserDefaults, SavesIntoAMissingFolder) {
  std::string path = zelk::test::makeTempDir("nofolder") + "/Library/Preferences/defaults.plist";
  UserDefaults defaults(path);
  // A file that does not exist counts as an empty store, not as a load error.
  EXPECT_FALSE(defaults.lastLoadError());
  // The save has to create both missing folder levels before it can write the file.
  defaults.setString("k", "v");
  EXPECT_EQ(UserDefaults(path).stringForKey("k"), "v");
  Error error;
  EXPECT_TRUE(defaults.synchronize(&error)) << error.description();
}

TEST(UserDefaults, ACorruptFileIsMovedAsideAndNeverOverwritten) {
  struct Case {
    const char* name;
    std::string content;
  };
  // Three kinds of damage: bytes that do not parse, a document cut off inside its dictionary, and
  // a valid list whose root is an array.
  const std::vector<Case> cases = {
      {"garbage", "\x01\x02 not a property list"},
      {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
      {"notADictionary", *Plist::serialize(Value(Array{Value(1)}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = freshPath(std::string("corrupt-") + c.name);
    ASSERT_TRUE(FileManager::writeAtomically(path, c.content));
    UserDefaults defaults(path);
    auto error = defaults.lastLoadError();
    // Stops the test here if there is no error, because the lines below dereference it.
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError))
        << error->description();
    // The error carries the new location, so a caller can find the old data.
    EXPECT_EQ(error->userInfo()["MovedAsidePath"].toString(), path + ".corrupt");
    EXPECT_FALSE(FileManager::fileExists(path));
    EXPECT_EQ(FileManager::readTextFile(path + ".corrupt"), c.content);
    // The truncated case breaks off right after the key a; nothing of a half-read file may reach
    // the store.
    EXPECT_FALSE(defaults.hasKey("a"));

    // The store works again, and the bad copy stays as it was.
    defaults.setString("fresh", "yes");
    EXPECT_EQ(UserDefaults(path).stringForKey("fresh"), "yes");
    EXPECT_EQ(FileManager::readTextFile(path + ".corrupt"), c.content);
  }
}

TEST(UserDefaults, ASecondCorruptionKeepsTheFirstCopy) {
  std::string path = freshPath("corrupt-twice");
  ASSERT_TRUE(FileManager::writeAtomically(path, "first bad"));
  UserDefaults defaults(path);
  ASSERT_TRUE(defaults.lastLoadError());
  ASSERT_TRUE(FileManager::writeAtomically(path, "second bad"));
  // The name ending in .corrupt is already taken by the first copy, so this one gets .2.corrupt
  // and both survive.
  defaults.reload();
  auto error = defaults.lastLoadError();
  ASSERT_TRUE(error);
  EXPECT_EQ(FileManager::readTextFile(path + ".corrupt"), "first bad");
  EXPECT_EQ(FileManager::readTextFile(path + ".2.corrupt"), "second bad");
  EXPECT_EQ(error->userInfo()["MovedAsidePath"].toString(), path + ".2.corrupt");

  // A good reload clears the error.
  ASSERT_TRUE(Plist::writeFile(Value(Dictionary{}), path));
  defaults.reload();
  EXPECT_FALSE(defaults.lastLoadError());
}

// An object with no property list form, used as a value the store has to refuse.
class Thing : public platform::Object {};

TEST(UserDefaults, RefusesValuesWithoutPropertyListForm) {
  std::string path = freshPath("refuse");
  UserDefaults defaults(path);
  defaults.setString("keep", "me");
  defaults.setObject("thing", Value(makeRef<Thing>()));
  // The unsupported object sits inside an otherwise valid array. The check has to look into
  // containers, and the whole array is refused, not just the bad element.
  defaults.setObject("nested", Value(Array{Value(makeRef<Thing>())}));
  EXPECT_FALSE(defaults.hasKey("thing"));
  EXPECT_FALSE(defaults.hasKey("nested"));
  // Reopening shows that the refused values neither damaged the file nor pushed out the earlier
  // key.
  UserDefaults again(path);
  EXPECT_EQ(again.stringForKey("keep"), "me");
  EXPECT_FALSE(again.lastLoadError());
}

TEST(UserDefaults, RegisterDefaultsFromFile) {
  std::string dir = zelk::test::makeTempDir("register-file");
  // The three files are a usable dictionary, a valid list with the wrong root, and text that does
  // not parse.
  ASSERT_TRUE(Plist::writeFile(Value(Dictionary{{"JXThemeMusicVolume", Value(50)}}), dir + "/Defaults.plist"));
  ASSERT_TRUE(Plist::writeFile(Value(Array{}), dir + "/List.plist"));
  ASSERT_TRUE(FileManager::writeAtomically(dir + "/Bad.plist", "nope"));

  UserDefaults defaults(dir + "/defaults.plist");
  Error error;
  ASSERT_TRUE(defaults.registerDefaultsFromFile(dir + "/Defaults.plist", &error)) << error.description();
  EXPECT_EQ(defaults.integerForKey("JXThemeMusicVolume"), 50);
  EXPECT_FALSE(defaults.registerDefaultsFromFile(dir + "/List.plist", &error));
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError));
  EXPECT_FALSE(defaults.registerDefaultsFromFile(dir + "/Bad.plist", &error));
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError));
  // A missing file has its own code, so a caller can tell it from a broken one; a wrong root and
  // unparsable text share the corrupt code.
  EXPECT_FALSE(defaults.registerDefaultsFromFile(dir + "/Missing.plist", &error));
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kFileNoSuchFileError));
  // A bad defaults file is only read, never moved or changed.
  EXPECT_EQ(FileManager::readTextFile(dir + "/Bad.plist"), "nope");
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
  std::string path = freshPath("threads");
  UserDefaults defaults(path);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        // Each thread writes its own eight keys, k0-0 to k3-7 over all four, 32 in total. A save
        // made from an outdated copy of the values would drop another thread's key from the file.
        defaults.setInteger("k" + std::to_string(t) + "-" + std::to_string(i), i);
        (void)defaults.integerForKey("k0-0");
      }
    });
  // All writers must be done before the file is opened again, or the second store could load an
  // unfinished set.
  for (auto& t : threads) t.join();
  UserDefaults again(path);
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(again.integerForKey("k" + std::to_string(t) + "-" + std::to_string(i)), i);
}

TEST(UserDefaults, StandardLivesInThePreferencesFolder) {
  UserDefaults& standard = UserDefaults::standard();
  // Comparing addresses shows that both calls return the same instance, not two stores over one
  // file.
  EXPECT_EQ(&standard, &UserDefaults::standard());
  EXPECT_EQ(standard.path(), platform::Folders::preferences() + "/defaults.plist");
  standard.setString("StandardProbe", "x");
  EXPECT_EQ(UserDefaults(standard.path()).stringForKey("StandardProbe"), "x");
  // This store uses the shared preferences path, not a folder of its own, so the probe key is
  // taken out again.
  standard.removeObject("StandardProbe");
}

}  // namespace

namespace {

// Gives 0 when the file cannot be examined, so a missing file fails the comparison with 0600
// instead of passing unnoticed.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Reads the file directly, past the store, which shows which of the two files holds a key. A
// missing, unreadable or non-dictionary file gives an empty dictionary, so a count of 0 alone does
// not prove the file was there.
Dictionary fileContents(const std::string& path) {
  auto value = Plist::readFile(path);
  return value && value->isDictionary() ? *value->dictionary() : Dictionary{};
}

TEST(UserDefaults, APrivateKeyMovesOutOfThePlainFileIntoAPrivateOne) {
  const std::string path = freshPath("private");
  {
    // This store never declares Token as private, so the value lands in the plain file.
    UserDefaults old(path);
    old.setString("Token", "secret-1");
    old.setString("Name", "ann");
  }
  ASSERT_EQ(fileContents(path).count("Token"), 1u);  // as an older version left it

  UserDefaults defaults(path);
  EXPECT_EQ(defaults.stringForKey("Token"), "secret-1");
  // Declaring the key moves an existing value at once, without waiting for the next set. The plain
  // file loses Token but keeps Name.
  defaults.keepInPrivateFile("Token");
  EXPECT_TRUE(defaults.isPrivateKey("Token"));
  // Cutting 6 characters removes ".plist", so defaults.plist gives defaults-private.plist.
  EXPECT_EQ(defaults.privatePath(), path.substr(0, path.size() - 6) + "-private.plist");
  EXPECT_EQ(fileContents(path).count("Token"), 0u);
  EXPECT_EQ(fileContents(path).count("Name"), 1u);
  EXPECT_EQ(fileContents(defaults.privatePath()).at("Token").toString(), "secret-1");
  EXPECT_EQ(modeOf(defaults.privatePath()), 0600u);
  EXPECT_EQ(defaults.stringForKey("Token"), "secret-1");

  // Later writes go to the private file only, also from a store that never
  // declared the key.
  defaults.setString("Token", "secret-2");
  defaults.setString("Name", "bob");
  EXPECT_EQ(fileContents(path).count("Token"), 0u);
  UserDefaults again(path);
  EXPECT_EQ(again.stringForKey("Token"), "secret-2");
  // This store never called keepInPrivateFile(), so it can know the key is private only from what
  // is on disk.
  EXPECT_TRUE(again.isPrivateKey("Token"));
  // Setting an ordinary key saves the plain file again, and that save must not carry the private
  // value back into it.
  again.setInteger("Volume", 3);
  EXPECT_EQ(fileContents(path).count("Token"), 0u);

  // The removal has to reach the private file too, or the next store to load it would bring the
  // value back.
  again.removeObject("Token");
  EXPECT_FALSE(again.hasKey("Token"));
  EXPECT_EQ(fileContents(again.privatePath()).count("Token"), 0u);
  EXPECT_FALSE(UserDefaults(path).hasKey("Token"));
}

TEST(UserDefaults, DeclaringAnAbsentPrivateKeyWritesNothing) {
  UserDefaults defaults(freshPath("private-absent"));
  // With no value to move, the declaration only marks the key. The private file appears with the
  // first value set for it, not with a write to a plain key.
  defaults.keepInPrivateFile("Token");
  EXPECT_FALSE(FileManager::fileExists(defaults.path()));
  EXPECT_FALSE(FileManager::fileExists(defaults.privatePath()));
  defaults.setString("Name", "ann");
  EXPECT_FALSE(FileManager::fileExists(defaults.privatePath()));
  defaults.setString("Token", "t");
  EXPECT_TRUE(FileManager::fileExists(defaults.privatePath()));
  // Reset covers private values as well. The check holds whether the private file is emptied or
  // deleted, since fileContents() gives an empty dictionary for both.
  defaults.reset();
  EXPECT_TRUE(fileContents(defaults.privatePath()).empty());
}

}  // namespace
