// Media sync states and server mappings: one key form for records and
// look-ups, the per-item files, and what survives a restart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "core/JXCContainer.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "platform/Plist.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/sync/SyncTestShared.h"

using zelk::test::TestServer;

namespace fs = std::filesystem;

namespace {

Ref<JXCMediaObject> mediaWithKey(const Ref<JXCServer>& server, const std::string& key) {
  auto list = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
  EXPECT_TRUE(list->loadXMLData("<MediaContainer size=\"1\"><Video key=\"" + key + "\" title=\"x\"/></MediaContainer>"));
  return std::dynamic_pointer_cast<JXCMediaObject>(list->children().at(0));
}

Ref<JXCSyncItem> itemOf(std::int32_t id, const std::string& serverID) {
  auto item = makeRef<JXCSyncItem>();
  item->setSyncItemId(id);
  item->setServerMachineIdentifier(serverID);
  return item;
}

class MediaStatesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (std::int64_t id : {301, 302, 303, 304, 399}) manager()->removeMediaStatesForSyncItemId(id);
    manager()->setSyncList(nullptr);
  }
};

}  // namespace

TEST_F(MediaStatesTest, OneKeyFormForRecordsAndLookups) {
  auto abc = makeRef<TestServer>(std::string("abc"));
  const std::string prefixed = "/sync/" + device() + "/abc";
  struct Case {
    const char* name;
    std::string recorded;  // the key as the run saw it
    std::string asked;     // the key of the object a screen asks about
  };
  const Case cases[] = {
      {"plain keys", "/library/metadata/7", "/library/metadata/7"},
      {"a key of an older server under /library, asked in the sync form", "/library/metadata/8", prefixed + "/library/metadata/8"},
      {"a key in the sync form, asked plain", prefixed + "/library/metadata/9", "/library/metadata/9"},
      {"a query", "/library/metadata/10?includeExtras=1", "/library/metadata/10"},
  };
  auto item = itemOf(301, "abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager()->setSyncStateWithKey(c.recorded, item, JXCMediaSyncState::waitingForConversion, false);
    EXPECT_EQ(manager()->syncStateForMedia(mediaWithKey(abc, c.asked)), JXCMediaSyncState::waitingForConversion);
  }
  EXPECT_EQ(manager()->syncStateForMedia(mediaWithKey(makeRef<TestServer>(std::string("other")), "/library/metadata/7")),
            JXCMediaSyncState::unknown)
      << "the same key on another server";
  EXPECT_EQ(manager()->syncStateForMedia(mediaWithKey(abc, "/library/metadata/77")), JXCMediaSyncState::unknown);
  EXPECT_EQ(manager()->mediaKeyForServerIdentifier("abc", "/library/metadata/7"), prefixed + "/library/metadata/7");
}

TEST_F(MediaStatesTest, KeyQueries) {
  auto item = itemOf(302, "abc");
  auto none = itemOf(399, "abc");
  EXPECT_FALSE(manager()->allMediaKeysForSyncItem(none));
  EXPECT_TRUE(manager()->mediaKeysForSyncItem(none, JXCMediaSyncState::synced).empty());
  EXPECT_TRUE(manager()->unsyncedMediaKeysForSyncItem(none).empty());

  manager()->setSyncStateWithKey("/a", item, JXCMediaSyncState::synced, false);
  manager()->setSyncStateWithKey("/b", item, JXCMediaSyncState::notEnoughSpace, false);
  manager()->setSyncStateWithKey("/c", item, JXCMediaSyncState::synced, false);
  manager()->setSyncStateWithKey("/b", item, JXCMediaSyncState::downloading, false);
  auto all = manager()->allMediaKeysForSyncItem(item);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 3u);
  auto synced = manager()->mediaKeysForSyncItem(item, JXCMediaSyncState::synced);
  std::sort(synced.begin(), synced.end());
  EXPECT_EQ(synced, (std::vector<std::string>{manager()->mediaKeyForServerIdentifier("abc", "/a"),
                                              manager()->mediaKeyForServerIdentifier("abc", "/c")}));
  EXPECT_EQ(manager()->unsyncedMediaKeysForSyncItem(item),
            std::vector<std::string>{manager()->mediaKeyForServerIdentifier("abc", "/b")});
}

TEST_F(MediaStatesTest, StatesAndMappingsAcrossARestart) {
  auto item = itemOf(303, "abc");
  manager()->setSyncStateWithKey("/library/metadata/5", item, JXCMediaSyncState::synced, true);
  manager()->setSyncStateWithKey("/library/metadata/6", item, JXCMediaSyncState::failed, true);
  const std::string file = manager()->localStatePath() + "/303.plist";
  auto stored = platform::Plist::readFile(file);
  ASSERT_TRUE(stored && stored->dictionary());
  EXPECT_EQ(stored->dictionary()->size(), 2u);
  EXPECT_EQ(stored->dictionary()->at(manager()->mediaKeyForServerIdentifier("abc", "/library/metadata/6")).toInt(), 4);

  // What a new process reads back: the file under another item's name
  // gives the same table.
  fs::copy_file(file, manager()->localStatePath() + "/304.plist", fs::copy_options::overwrite_existing);
  manager()->loadMediaStates();
  auto reloaded = manager()->allMediaKeysForSyncItem(itemOf(304, "abc"));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->size(), 2u);
  EXPECT_EQ(manager()->mediaKeysForSyncItem(itemOf(304, "abc"), JXCMediaSyncState::failed).size(), 1u);

  // Mappings: written with the list, read by id; a forgotten server answers nothing.
  auto list = makeRef<JXCSyncList>();
  list->setSyncItems({item, itemOf(304, "gone-server")});
  manager()->setSyncList(list);
  manager()->updateServerMappings();
  auto mappings = platform::Plist::readFile(manager()->localStatePath() + "/ServerMappings.plist");
  ASSERT_TRUE(mappings && mappings->dictionary());
  ASSERT_TRUE(mappings->dictionary()->at("304").string());
  EXPECT_EQ(*mappings->dictionary()->at("304").string(), "gone-server");
  EXPECT_EQ(manager()->serverForSyncItemWithId(304), nullptr);
  EXPECT_EQ(manager()->serverForSyncItemWithId(12345), nullptr);

  // A refresh that no longer lists 304 drops its table and file; no list
  // at all drops nothing.
  manager()->setSyncList(nullptr);
  manager()->removeOldMediaStates();
  EXPECT_TRUE(fs::exists(manager()->localStatePath() + "/304.plist"));
  auto shorter = makeRef<JXCSyncList>();
  shorter->setSyncItems({item});
  manager()->setSyncList(shorter);
  manager()->removeOldMediaStates();
  EXPECT_FALSE(fs::exists(manager()->localStatePath() + "/304.plist"));
  EXPECT_FALSE(manager()->allMediaKeysForSyncItem(itemOf(304, "abc")));
  EXPECT_TRUE(fs::exists(file));
}

// A table written as it already is on disk leaves the file alone (a run
// that decides what the last one did); any change, a file gone, a table
// removed and made again, and a table read back at start-up all end with
// the file holding exactly the table.
TEST_F(MediaStatesTest, AnUnchangedTableIsNotWrittenAgain) {
  auto item = itemOf(303, "abc");
  const std::string file = manager()->localStatePath() + "/303.plist";
  auto inode = [&] {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  auto fileStates = [&] {
    std::map<std::string, std::int64_t> out;
    if (auto v = platform::Plist::readFile(file); v && v->dictionary())
      for (const auto& [key, value] : *v->dictionary()) out[key] = value.toInt();
    return out;
  };
  auto keyOf = [](const char* key) { return manager()->mediaKeyForServerIdentifier("abc", key); };

  manager()->setSyncStateWithKey("/library/metadata/5", item, JXCMediaSyncState::synced, false);
  manager()->setSyncStateWithKey("/library/metadata/6", item, JXCMediaSyncState::failed, true);
  const ino_t first = inode();
  ASSERT_NE(first, ino_t(0));

  // The same states again: not rewritten.
  manager()->setSyncStateWithKey("/library/metadata/5", item, JXCMediaSyncState::synced, false);
  manager()->writeMediaStatesForSyncItemId(303);
  EXPECT_EQ(inode(), first);

  // One state changed: written, with the new state.
  manager()->setSyncStateWithKey("/library/metadata/5", item, JXCMediaSyncState::downloading, true);
  EXPECT_NE(inode(), first);
  EXPECT_EQ(fileStates(), (std::map<std::string, std::int64_t>{
                              {keyOf("/library/metadata/5"), static_cast<int>(JXCMediaSyncState::downloading)},
                              {keyOf("/library/metadata/6"), static_cast<int>(JXCMediaSyncState::failed)}}));

  // The file removed behind the manager's back: written again.
  fs::remove(file);
  manager()->writeMediaStatesForSyncItemId(303);
  EXPECT_EQ(fileStates().size(), 2u);

  // Removed and made again with the same states: written.
  manager()->removeMediaStatesForSyncItemId(303);
  EXPECT_FALSE(fs::exists(file));
  manager()->setSyncStateWithKey("/library/metadata/5", item, JXCMediaSyncState::downloading, false);
  manager()->setSyncStateWithKey("/library/metadata/6", item, JXCMediaSyncState::failed, true);
  EXPECT_EQ(fileStates().size(), 2u);

  // Read back at start-up, then written unchanged: left alone; changed: written.
  manager()->loadMediaStates();
  const ino_t loaded = inode();
  manager()->writeMediaStatesForSyncItemId(303);
  EXPECT_EQ(inode(), loaded);
  manager()->setSyncStateWithKey("/library/metadata/6", item, JXCMediaSyncState::synced, true);
  EXPECT_EQ(fileStates()[keyOf("/library/metadata/6")], static_cast<int>(JXCMediaSyncState::synced));

  // Left alone twice over, then a key dropped: written without it.
  manager()->writeMediaStatesForSyncItemId(303);
  manager()->writeMediaStatesForSyncItemId(303);
  EXPECT_EQ(fileStates().size(), 2u);
  manager()->removeMediaStateKey(303, keyOf("/library/metadata/5"));
  manager()->writeMediaStatesForSyncItemId(303);
  EXPECT_EQ(fileStates(), (std::map<std::string, std::int64_t>{
                              {keyOf("/library/metadata/6"), static_cast<int>(JXCMediaSyncState::synced)}}));

  // Changed and changed back before the write: the file is left alone.
  const ino_t settled = inode();
  manager()->setSyncStateWithKey("/library/metadata/6", item, JXCMediaSyncState::failed, false);
  manager()->setSyncStateWithKey("/library/metadata/6", item, JXCMediaSyncState::synced, true);
  EXPECT_EQ(inode(), settled);
}

TEST_F(MediaStatesTest, LookupsWhileARunWrites) {
  auto abc = makeRef<TestServer>(std::string("abc"));
  auto item = itemOf(301, "abc");
  auto media = mediaWithKey(abc, "/library/metadata/1");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i)
      manager()->setSyncStateWithKey("/library/metadata/" + std::to_string(i % 50), item,
                                     i % 2 ? JXCMediaSyncState::synced : JXCMediaSyncState::downloading, i % 500 == 0);
    done = true;
  });
  int seen = 0;
  while (!done) {
    JXCMediaSyncState state = manager()->syncStateForMedia(media);
    EXPECT_TRUE(state == JXCMediaSyncState::unknown || state == JXCMediaSyncState::synced ||
                state == JXCMediaSyncState::downloading);
    ++seen;
  }
  writer.join();
  EXPECT_GT(seen, 0);
  EXPECT_EQ(manager()->syncStateForMedia(media), JXCMediaSyncState::synced);
}

// Setting a state the item already has, then another one: the look-up by
// media always answers the last state set.
TEST_F(MediaStatesTest, TheLookupFollowsEveryStateSet) {
  auto abc = makeRef<TestServer>(std::string("abc"));
  auto item = itemOf(303, "abc");
  const JXCMediaSyncState sequence[] = {JXCMediaSyncState::waitingForConversion, JXCMediaSyncState::waitingForConversion,
                                        JXCMediaSyncState::synced,               JXCMediaSyncState::synced,
                                        JXCMediaSyncState::failed,               JXCMediaSyncState::waitingForConversion};
  for (JXCMediaSyncState state : sequence) {
    manager()->setSyncStateWithKey("/library/metadata/20", item, state, false);
    EXPECT_EQ(manager()->syncStateForMedia(mediaWithKey(abc, "/library/metadata/20")), state)
        << static_cast<int>(state);
  }
  manager()->removeMediaStateKey(303, manager()->mediaKeyForServerIdentifier("abc", "/library/metadata/20"));
  EXPECT_EQ(manager()->syncStateForMedia(mediaWithKey(abc, "/library/metadata/20")), JXCMediaSyncState::unknown);
  manager()->setSyncStateWithKey("/library/metadata/20", item, JXCMediaSyncState::waitingForConversion, false);
  EXPECT_EQ(manager()->syncStateForMedia(mediaWithKey(abc, "/library/metadata/20")),
            JXCMediaSyncState::waitingForConversion)
      << "set again after its removal";
}
