/*
 * Checks how synced containers are stored, read back and turned into media objects that work
 * without their server. Tests write compressed XML to the places the sync manager computes, and
 * state tables to its state folder, then ask the manager for containers, states, copies and sync
 * items. What is read back belongs to the device's own server, with keys rewritten to sync paths
 * that name the original server. State tables take effect only once loadMediaStates has run, so
 * writing one must be followed by that call. The manager's list and state are shared between tests
 * and reset after each one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCDataAdditions.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "playback/JXCMediaDecision.h"
#include "playback/JXCMediaDecisionEngine.h"
#include "playback/JXCTranscodeParameters.h"
#include "platform/FileManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestShared.h"

using zelk::test::LogCapture;
using zelk::test::TestServer;
using zelk::test::XMLSnippet;

namespace {

// Two entries of different kinds: a film with a version and a part, and a show that is a plain
// directory. This lets tests check that ownership reaches nested items, and gives a container
// whose size differs from a single item's copy.
const char kList[] =
    "<MediaContainer size=\"2\" identifier=\"com.zelkapp.plugins.library\" title1=\"Movies\">"
    "<Video key=\"/library/metadata/7\" ratingKey=\"7\" title=\"Film\">"
    "<Media id=\"1\"><Part id=\"1\" key=\"/library/parts/1/file.mkv\" syncItemId=\"5\"/></Media></Video>"
    "<Directory key=\"/library/metadata/20/children\" ratingKey=\"20\" title=\"Show\" type=\"show\"/>"
    "</MediaContainer>";

// The same film as in kList, alone, which is the shape of an item's own stored container.
const char kOneItem[] =
    "<MediaContainer size=\"1\" identifier=\"com.zelkapp.plugins.library\">"
    "<Video key=\"/library/metadata/7\" ratingKey=\"7\" title=\"Film\">"
    "<Media id=\"1\"><Part id=\"1\" key=\"/library/parts/1/file.mkv\"/></Media></Video>"
    "</MediaContainer>";

// Stored the way the sync walk stores a server's reply: the body as one
// zlib stream, replaced atomically.
void store(const Ref<JXCServer>& server, const std::string& path, std::string_view xml) {
  // The file name sits below a folder named after the path, so that folder has to exist before
  // writing.
  std::string file = manager()->localContainerPathForServer(server, path);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  // A failed ASSERT leaves only this helper, not the calling test, which goes on and fails at its
  // own checks.
  ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(platform::Bytes(xml.begin(), xml.end()), file, true));
}

// Writes one item's table, from sync path to state number, as "901.plist" for item 901. The state
// folder must exist beforehand, and an earlier table of the same item is overwritten.
void writeMediaStates(long itemID, const platform::Dictionary& states) {
  ASSERT_TRUE(platform::Plist::writeFile(platform::Value(states),
                                         manager()->localStatePath() + "/" + std::to_string(itemID) + ".plist"));
}

// The server may be null, which gives an item that belongs to no server.
Ref<JXCSyncItem> itemFor(std::int32_t id, const Ref<JXCServer>& server) {
  auto item = makeRef<JXCSyncItem>();
  item->setSyncItemId(id);
  item->setServer(server);
  return item;
}

// Only the manager's list and state are reset. Stored containers and state tables stay on disk, so
// a test that expects something to be absent needs a server identifier or path that no other test
// has stored under.
class SyncStorageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    manager()->setSyncList(nullptr);
    manager()->setState(0);
  }
};

}  // namespace

TEST_F(SyncStorageTest, StoredListRoundTrip) {
  auto abc = makeRef<TestServer>(std::string("abc"));
  auto parent = makeRef<JXCContainer>();
  const std::string path = "/library/sections/1/all";
  // Must run before the store below: a container that was never stored answers with null, unlike a
  // damaged one, which gives an empty list.
  EXPECT_FALSE(manager()->hasContainerForServer(abc, path));
  EXPECT_EQ(manager()->containerForServer(abc, path, parent), nullptr);

  store(abc, path, kList);
  EXPECT_EQ(manager()->localContainerPathForServer(abc, path),
            manager()->localStoragePathForServer(abc, path) + "/index.xml.gz");
  EXPECT_TRUE(manager()->hasContainerForServer(abc, path));
  EXPECT_TRUE(manager()->hasContainerForServer(abc, path + "?checkFiles=1")) << "the query is not part of the place";
  // The same path under another identifier maps to another folder, so one server's copy does not
  // answer for another's.
  EXPECT_FALSE(manager()->hasContainerForServer(makeRef<TestServer>(std::string("other")), path));

  Ref<JXCContainer> stored = manager()->containerForServer(abc, path, parent);
  ASSERT_TRUE(stored);
  Ref<JXCServer> device = JXDeviceServer::currentServer();
  EXPECT_EQ(stored->server(), device) << "the stored copy belongs to the device's own server";
  EXPECT_EQ(stored->path(), path);
  EXPECT_EQ(stored->parent(), parent);
  EXPECT_EQ(stored->status(), 0) << "never loaded over the network";
  ASSERT_EQ(stored->childCount(), 2u);
  auto film = std::dynamic_pointer_cast<JXCMediaObject>(stored->children()[0]);
  ASSERT_TRUE(film);
  EXPECT_EQ(film->server(), device);
  ASSERT_EQ(film->items().size(), 1u);
  // Ownership has to reach the versions inside the film as well, since the list's own server is
  // not enough for them to find their files.
  EXPECT_EQ(film->items()[0]->server(), device);
  EXPECT_EQ(stored->children()[1]->server(), device);
}

TEST_F(SyncStorageTest, StoredFilesThatCannotBeReadGiveAnEmptyList) {
  auto abc = makeRef<TestServer>(std::string("abc"));
  struct Case {
    const char* name;
    std::string bytes;
    bool compress;
    const char* logged;
  };
  // A failure to decompress is logged as unreadable, while bytes that decompress but do not form a
  // MediaContainer document are logged as unparsable. The empty string in the second case is a
  // marker: the loop replaces it with half of a real compressed stream.
  const Case cases[] = {
      {"not zlib", "<MediaContainer/>", false, "Unable to read stored container at "},
      {"truncated zlib", "", false, "Unable to read stored container at "},
      {"zlib, not XML", "this is not xml", true, "Unable to parse stored container at "},
      {"zlib, another root", "<Other/>", true, "Unable to parse stored container at "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, from "/library/broken/0" to "/library/broken/3", so none can
    // read the file of the case before.
    const std::string path = "/library/broken/" + std::to_string(n++);
    std::string file = manager()->localContainerPathForServer(abc, path);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    if (c.compress) {
      ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(platform::Bytes(c.bytes.begin(), c.bytes.end()), file, true));
    } else {
      std::string bytes = c.bytes;
      if (bytes.empty()) {
        // The array's size includes the terminating zero, so one is taken off to compress only the
        // XML text.
        auto whole = JXCDataAdditions::compressedDataWithData(platform::Bytes(kList, kList + sizeof kList - 1));
        ASSERT_TRUE(whole);
        // Cutting the stream in the middle keeps a valid beginning, so the damage shows only when
        // decompression runs out of input.
        bytes.assign(whole->begin(), whole->begin() + whole->size() / 2);
      }
      std::ofstream(file, std::ios::binary) << bytes;
    }
    // A new capture for each case, because two pairs of cases expect the same message and an
    // earlier one would satisfy the later check.
    LogCapture log;
    Ref<JXCContainer> stored = manager()->containerForServer(abc, path, nullptr);
    // A damaged file still gives a container, just without children, so callers cannot take a
    // non-null result as proof that the copy was readable.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->childCount(), 0u);
    EXPECT_TRUE(log.contains(c.logged));
  }
}

TEST_F(SyncStorageTest, ServerPathsNeverLeaveTheStorageRoot) {
  // The identifier climbs as well as the keys, so both parts of the location are tried together.
  // The last key starts with "/sync/" and bypasses the server's folder, leaving only the escaping
  // of its own segments to hold it in.
  auto evil = makeRef<TestServer>(std::string(".."));
  std::filesystem::path root = std::filesystem::path(manager()->localStoragePath()).lexically_normal();
  for (const char* path : {"/../../../../etc", "/a/../../..", "/sync/../../x"}) {
    std::filesystem::path file = std::filesystem::path(manager()->localContainerPathForServer(evil, path)).lexically_normal();
    // If the root's components run out first, the file is below it; stopping earlier means the two
    // paths parted. Only the computed location is compared, and nothing is written.
    auto [r, f] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    EXPECT_EQ(r, root.end()) << path << " -> " << file;
  }
}

TEST_F(SyncStorageTest, SyncedObjectOnlyForSyncedItems) {
  auto srv = makeRef<TestServer>(std::string("srv7"));
  // Items built as the live list gives them: the server's own keys.
  auto live = makeRef<JXCContainer>(srv, std::string("/library/sections/3/all"));
  ASSERT_TRUE(live->loadXMLData(std::string_view(kOneItem)));
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(live->children().at(0));
  ASSERT_TRUE(media);
  // State tables are keyed by sync path and not by the server's own key, so the same rating key on
  // two servers stays distinct.
  const std::string key = manager()->syncPathForServer(srv, "/library/metadata/7");
  // writeMediaStates does not create this folder itself.
  std::filesystem::create_directories(manager()->localStatePath());

  EXPECT_EQ(manager()->syncStateForMedia(media), JXCMediaSyncState::unknown);
  // Stored once, before the loop, so in every case the file is present and only the recorded state
  // decides whether a copy is given.
  store(srv, *media->path(), kOneItem);

  struct Case {
    int state;
    bool expectCopy;
  };
  // Only state 1 yields a copy. The 0 case follows it on purpose of order: the manager must drop
  // the earlier answer after a reload, even though the stored file has not changed.
  const Case cases[] = {{2, false}, {5, false}, {1, true}, {0, false}};
  for (const Case& c : cases) {
    writeMediaStates(901, {{key, c.state}});
    // The table on disk has been rewritten under the same name, and the manager's answers follow
    // it only after this reload.
    manager()->loadMediaStates();
    EXPECT_EQ(static_cast<int>(manager()->syncStateForMedia(media)), c.state);
    Ref<JXCMediaObject> copy = manager()->syncedObjectForMedia(media);
    EXPECT_EQ(copy != nullptr, c.expectCopy) << "state " << c.state;
    if (copy) {
      EXPECT_EQ(copy->key(), key) << "the device's own copy is found by its sync path";
      EXPECT_EQ(copy->server(), JXDeviceServer::currentServer());
    }
  }

  // A stored container of another size is no copy of the item.
  writeMediaStates(901, {{key, 1}});
  manager()->loadMediaStates();
  // The list's first entry is this very film and its state is still 1, so the refusal rests on the
  // container holding two entries where an item's copy holds one.
  store(srv, *media->path(), kList);
  EXPECT_EQ(manager()->syncedObjectForMedia(media), nullptr);
}

TEST_F(SyncStorageTest, StateFilesThatAreNotTables) {
  auto srv = makeRef<TestServer>(std::string("srv8"));
  auto live = makeRef<JXCContainer>(srv, std::string("/library/sections/3/all"));
  ASSERT_TRUE(live->loadXMLData(std::string_view(kOneItem)));
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(live->children().at(0));
  // This is the key looked up for the film, so had the mapping file been read as a table, it would
  // have supplied an entry for it.
  const std::string key = manager()->syncPathForServer(srv, "/library/metadata/7");
  std::filesystem::create_directories(manager()->localStatePath());
  // The mapping file is never an item's table, and garbage gives none.
  ASSERT_TRUE(platform::Plist::writeFile(platform::Value(platform::Dictionary{{key, "1"}}),
                                         manager()->localStatePath() + "/ServerMappings.plist"));
  { std::ofstream(manager()->localStatePath() + "/902.plist") << "garbage"; }
  manager()->loadMediaStates();
  EXPECT_EQ(manager()->syncStateForMedia(media), JXCMediaSyncState::unknown);
  // The fixture leaves the state folder alone, so both files are removed here to keep them out of
  // later loads.
  platform::FileManager::removeItem(manager()->localStatePath() + "/ServerMappings.plist");
  platform::FileManager::removeItem(manager()->localStatePath() + "/902.plist");
}

TEST_F(SyncStorageTest, SyncItemsForServerUseTheServersEquality) {
  auto a = makeRef<TestServer>(std::string("A"));
  auto b = makeRef<TestServer>(std::string("B"));
  // Without a list this is an empty optional or pointer, while the per-server query below gives an
  // empty vector that can be used directly.
  EXPECT_FALSE(manager()->allSyncItems());
  EXPECT_TRUE(manager()->syncItemsForServer(a).empty()) << "no list";

  auto list = makeRef<JXCSyncList>();
  // Item 4 has no server, so the filter has to pass over a null server without matching it to
  // anything.
  list->setSyncItems({itemFor(1, a), itemFor(2, b), itemFor(3, a), itemFor(4, nullptr)});
  manager()->setSyncList(list);
  auto ofA = manager()->syncItemsForServer(a);
  ASSERT_EQ(ofA.size(), 2u);
  // Matches keep the order of the list: items 1 and 3, with item 2 of the other server left out.
  EXPECT_EQ(ofA[0]->id(), 1);
  EXPECT_EQ(ofA[1]->id(), 3);
  EXPECT_EQ(manager()->syncItemsForServer(b).size(), 1u);
  EXPECT_TRUE(manager()->syncItemsForServer(makeRef<TestServer>(std::string("C"))).empty());
  // The records' own equality: another record of the same machine counts.
  EXPECT_EQ(manager()->syncItemsForServer(makeRef<TestServer>(std::string("A"))).size(), 2u);
  // The unfiltered list still counts the item without a server.
  EXPECT_EQ(manager()->allSyncItems()->size(), 4u);
}

TEST_F(SyncStorageTest, SyncGuards) {
  LogCapture log;
  EXPECT_FALSE(manager()->sync());
  EXPECT_TRUE(log.contains("No sync items - aborting"));

  manager()->setSyncList(makeRef<JXCSyncList>());
  EXPECT_FALSE(manager()->sync()) << "an empty list has nothing to sync";

  auto list = makeRef<JXCSyncList>();
  // One item is present from here on, so the refusal further down cannot be put down to an empty
  // list.
  list->setSyncItems({itemFor(1, makeRef<TestServer>(std::string("A")))});
  manager()->setSyncList(list);
  int changes = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCSyncStateDidChangeNotification, [&](const platform::Notification&) { ++changes; });
  // Any state change is announced through the notification centre; setting the state by hand also
  // makes the manager behave as if a sync were running.
  manager()->setState(1);
  EXPECT_EQ(changes, 1);
  // A separate capture, since the first one already holds the "No sync items" message that must
  // not appear now.
  LogCapture busy;
  EXPECT_FALSE(manager()->sync());
  EXPECT_TRUE(busy.contains("Sync already in progress - aborting"));
  EXPECT_FALSE(busy.contains("No sync items"));
  manager()->setState(0);
}

// The offline list of a synced movie, as the screens get it with its server
// gone: the movie resolves from its own stored copy, keeps its version, and
// that version plays directly from the part's stored file; its poster is the
// stored one.
TEST_F(SyncStorageTest, AStoredMovieResolvesAndPlaysFromItsStoredFile) {
  auto srv = makeRef<TestServer>(std::string("srv12"));
  const std::string section = "/library/sections/4/all", movie = "/library/metadata/12";
  const std::string partKey = "/library/parts/12/file.mp4", thumb = "/library/metadata/12/thumb/1";
  // The list entry carries no summary and no stream, unlike the film's own container stored next,
  // so the later checks can tell which of the two was read.
  store(srv, section,
        "<MediaContainer size=\"1\" identifier=\"com.zelkapp.plugins.library\">"
        "<Video key=\"/library/metadata/12\" ratingKey=\"12\" type=\"movie\" title=\"Film\" "
        "thumb=\"/library/metadata/12/thumb/1\"><Media id=\"1\" bitrate=\"300\" container=\"mp4\">"
        "<Part id=\"12\" key=\"/library/parts/12/file.mp4\" syncItemId=\"5\"/></Media></Video></MediaContainer>");
  store(srv, movie,
        "<MediaContainer size=\"1\" identifier=\"com.zelkapp.plugins.library\">"
        "<Video key=\"/library/metadata/12\" ratingKey=\"12\" type=\"movie\" title=\"Film\" "
        "summary=\"All of it\" thumb=\"/library/metadata/12/thumb/1\"><Media id=\"1\" bitrate=\"300\" "
        "container=\"mp4\"><Part id=\"12\" key=\"/library/parts/12/file.mp4\"><Stream id=\"1\" "
        "streamType=\"1\" codec=\"h264\"/></Part></Media></Video></MediaContainer>");
  // The part and the poster are placed through the original server's keys. The bytes are no real
  // video, since the test covers finding the files and choosing them, not decoding.
  for (const std::string& file : {manager()->localPartPathForServer(srv, partKey),
                                  manager()->localStoragePathForServer(srv, thumb)}) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << "stored bytes";
  }

  Ref<JXCContainer> stored = manager()->containerForServer(srv, section, nullptr);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->childCount(), 1u);
  auto film = std::dynamic_pointer_cast<JXCMediaObject>(stored->children()[0]);
  ASSERT_TRUE(film);
  Ref<JXCServer> device = JXDeviceServer::currentServer();
  ASSERT_EQ(film->server(), device);
  // The list held "/library/metadata/12"; reading it back turned this into a sync path naming
  // srv12, which is how the device's own server finds the right copy.
  EXPECT_EQ(film->key(), manager()->syncPathForServer(srv, movie));
  ASSERT_TRUE(film->thumb());
  // The lookup uses the device server, although the file was stored for srv, so the thumb must
  // have been rewritten to a path that still leads there.
  EXPECT_TRUE(manager()->hasResourceForServer(device, *film->thumb())) << "the poster is the stored file";

  film->setExtendedDetails(true);
  film->resolve();
  // Checked straight after resolve returns, with no waiting, so resolving from a stored copy has
  // to finish within the call.
  EXPECT_TRUE(film->resolved()) << "resolved from its own stored copy";
  // This text is only in the film's own container, which proves that the details did not come from
  // the list.
  EXPECT_EQ(film->summary(), "All of it");
  EXPECT_EQ(film->key(), manager()->syncPathForServer(srv, movie)) << "still found by its sync path";
  ASSERT_EQ(film->items().size(), 1u) << "the version survives the resolution";
  ASSERT_EQ(film->items()[0]->parts().size(), 1u);
  Ref<JXCMediaPart> part = film->items()[0]->parts()[0];
  // The film now belongs to the device server, yet its part must point to the file stored under
  // the original server's key.
  EXPECT_EQ(part->URL(), manager()->localURLForServer(srv, partKey)) << "the part's stored file";

  JXCMediaDecisionEngine engine(nullptr, JXCPlayQueueMediaType::video);
  auto decisions = engine.decisionsWithArray(film->items(), nullptr,
                                             makeRef<JXCTranscodeParameters>(1500, 60, 720, 480, 2, false), false);
  ASSERT_EQ(decisions.size(), 1u) << "no transcoder and no profile: only the local copy plays";
  EXPECT_EQ(decisions[0]->decisionType(), JXCMediaDecisionType::direct);
  // The decision refers to the film's own version, so playback uses the part whose local URL was
  // checked above.
  EXPECT_EQ(decisions[0]->media(), film->items()[0]);
}
