// The sync list written and read back, transcode jobs, cloud-sync files and
// the cloud sync manager, and new sync items built from library objects.
#include <gtest/gtest.h>

#include <atomic>

#include "content/JXContentManager.h"
#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
#include "core/JXCXMLDocument.h"
#include "model/JXCBaseObject.h"
#include "platform/NotificationCenter.h"
#include "servers/JXAccountManager.h"
#include "servers/JXMyZelkServerConfig.h"
#include "sync/JXCCloudSyncFile.h"
#include "sync/JXCCloudSyncManager.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncLocation.h"
#include "sync/JXCSyncPolicy.h"
#include "sync/JXCSyncStatus.h"
#include "sync/JXCTranscodeJob.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::TestServer;
using zelk::test::XMLSnippet;

namespace {

// Both reachability answers read one flag, so a test goes offline by changing online_ alone.
// Changing it announces nothing: observers hear of it only when the test posts
// JXCConnectivityDidChange. The flag is atomic, so it may be read on another thread while the test
// sets it.
class FakeConnectivity : public JXCConnectivity {
 public:
  bool online() const override { return online_.load(); }
  bool isInternetReachable() const override { return online_.load(); }
  bool onlyShowSyncedContent() const override { return false; }
  bool mobileServerEnabled() const override { return false; }
  std::atomic<bool> online_{true};
};

}  // namespace

// Reads a list, writes it and reads the result again, so a value has to survive both directions.
// Comparing the second list's values, not the two texts, leaves the order of attributes free.
TEST(SyncModelRecordsTest, AWrittenListReadsBackWhole) {
  XMLSnippet xml(
      "<SyncList clientIdentifier=\"dev\" version=\"3\" id=\"9\"><SyncItems>"
      "<SyncItem id=\"12\" version=\"2\" title=\"Film\"><Server machineIdentifier=\"m\"/>"
      "<Location uri=\"library://u/item/%2Flibrary%2Fmetadata%2F3\"/><Policy scope=\"all\"/></SyncItem>"
      "<SyncItem id=\"13\" title=\"Show\"><Status state=\"failed\" failureCode=\"invalidPath\"/></SyncItem>"
      "</SyncItems></SyncList>");
  Ref<JXCSyncList> list = JXCSyncList::withXMLElement(xml.root());
  ASSERT_TRUE(list);
  platform::Bytes written = list->XMLData();
  std::string text(written.begin(), written.end());
  EXPECT_NE(text.find("<SyncItems><SyncItem"), std::string::npos) << text;
  // The server of item 12 is read but not written. The search covers the whole text, so no title
  // in the XML above may contain the word "Server".
  EXPECT_EQ(text.find("Server"), std::string::npos) << text;

  auto document = JXCXMLDocument::withData(written);
  ASSERT_TRUE(document);
  Ref<JXCSyncList> again = JXCSyncList::withXMLElement(document->rootElement());
  ASSERT_TRUE(again);
  ASSERT_EQ(again->count(), 2u);
  EXPECT_EQ(again->syncItems()[0]->id(), 12);
  // The uri carries the path as one escaped piece, "%2Flibrary%2Fmetadata%2F3". It is compared
  // after a write and a second read, so a path escaped twice or not at all on the way out would
  // show here.
  EXPECT_EQ(again->syncItems()[0]->location()->path(), "/library/metadata/3");
  EXPECT_EQ(again->syncItems()[0]->policy()->scope(), JXCSyncPolicyScope::all);
  EXPECT_EQ(again->syncItems()[1]->status()->state(), JXCSyncItemState::failed);
  auto attributes = zelk::test::writtenAttributes(*again);
  EXPECT_EQ(attributes.find("version"), "3");
  EXPECT_EQ(attributes.find("id"), "9");

  auto fresh = makeRef<JXCSyncList>();
  // A list that was not read from XML starts at the largest 32-bit version, not at 0, so its
  // version differs from one read from a file, such as the 3 above.
  EXPECT_EQ(fresh->version(), 0xFFFFFFFFu);
  EXPECT_EQ(fresh->id(), 0u);
}

TEST(SyncModelRecordsTest, TranscodeJobs) {
  struct Case {
    const char* xml;
    JXCJobType type;
    float progress;
    const char* writtenType;
    bool writesProgress;
  };
  // A progress of -1 means that none was given, and such a job writes no progress attribute; a
  // progress of 0 is a real value and is written. A missing type and an unrecognized one both read
  // as unknown and are written as "unknown", so "nonsense" does not survive a round trip.
  const Case cases[] = {
      {R"(<TranscodeJob type="download" progress="42.5" speed="1.5" remaining="90" other="kept"/>)",
       JXCJobType::download, 42.5f, "download", true},
      {R"(<TranscodeJob type="transcode" progress="0"/>)", JXCJobType::transcode, 0.0f, "transcode", true},
      {R"(<TranscodeJob key="/sync/transcodeJobs/3" title="Road"/>)", JXCJobType::unknown, -1.0f, "unknown", false},
      {R"(<TranscodeJob type="nonsense"/>)", JXCJobType::unknown, -1.0f, "unknown", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    XMLSnippet xml(c.xml);
    Ref<JXCTranscodeJob> job = JXCTranscodeJob::withXMLElement(xml.root());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->type(), c.type);
    EXPECT_FLOAT_EQ(job->progress(), c.progress);
    auto written = zelk::test::writtenAttributes(*job);
    EXPECT_EQ(written.find("type"), c.writtenType);
    EXPECT_EQ(written.contains("progress"), c.writesProgress);
  }
  XMLSnippet full(R"(<TranscodeJob type="download" progress="42.5" speed="1.5" remaining="90" size="7" syncItemId="12" other="kept"/>)");
  Ref<JXCTranscodeJob> job = JXCTranscodeJob::withXMLElement(full.root());
  ASSERT_TRUE(job);
  EXPECT_FLOAT_EQ(job->speed(), 1.5f);
  EXPECT_EQ(job->remaining(), 90);
  EXPECT_EQ(job->syncItemId(), 12);
  auto written = zelk::test::writtenAttributes(*job);
  // An attribute the job has no accessor for in this test is carried through unchanged, while one
  // that was absent, such as deviceName, is not added on writing.
  EXPECT_EQ(written.find("other"), "kept");
  EXPECT_FALSE(written.contains("deviceName"));
  XMLSnippet other("<Video/>");
  // The element's name is checked: another element gives null, not a job filled with defaults.
  EXPECT_EQ(JXCTranscodeJob::withXMLElement(other.root()), nullptr);
}

TEST(SyncModelRecordsTest, CloudSyncFilePaths) {
  struct Case {
    const char* xml;
    std::optional<std::string> path;
  };
  // The sync path is the URL's path with the host and query dropped and the escapes decoded, so
  // "file%20one.mp4?x=1" ends as "file one.mp4". A bare path needs no host. A missing or
  // unparsable URL leaves the path empty of a value, but the file object is still made.
  const Case cases[] = {
      {R"(<CloudSyncFile originalUrl="https://cloud.example/sync/abc/file%20one.mp4?x=1"/>)", "/sync/abc/file one.mp4"},
      {R"(<CloudSyncFile originalUrl="/sync/relative"/>)", "/sync/relative"},
      {R"(<CloudSyncFile/>)", std::nullopt},
      {R"(<CloudSyncFile originalUrl="not a url"/>)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    XMLSnippet xml(c.xml);
    Ref<JXCCloudSyncFile> file = JXCCloudSyncFile::withXMLElement(xml.root());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->syncPath(), c.path);
  }
}

TEST(SyncModelRecordsTest, CloudSyncManager) {
  Ref<JXCCloudSyncManager> cloud = JXCCloudSyncManager::sharedManager();
  EXPECT_EQ(cloud, JXCCloudSyncManager::sharedManager());
  auto account = makeRef<JXCBaseObject>();
  account->setServer(JXMyZelkServerConfig::sharedInstance());
  struct Case {
    Ref<JXCServer> server;
    const char* path;
    std::optional<std::string> syncPath;
  };
  // Without maps, an object has a sync path only if its server is the shared account server and
  // its path lies below "/sync/". The last row has the same path as the first and fails on the
  // server alone.
  const Case cases[] = {
      {JXMyZelkServerConfig::sharedInstance(), "/sync/abc/1", "/sync/abc/1"},
      {JXMyZelkServerConfig::sharedInstance(), "/library/sections/1", std::nullopt},
      {JXMyZelkServerConfig::sharedInstance(), "/syncfoo", std::nullopt},
      {makeRef<TestServer>(std::string("media")), "/sync/abc/1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto object = makeRef<JXCBaseObject>();
    object->setServer(c.server);
    object->setPath(std::string(c.path));
    EXPECT_EQ(cloud->syncPathForObject(object), c.syncPath);
  }

  // The maps, were they ever filled, give "<prefix>/<path>".
  auto media = makeRef<JXCBaseObject>();
  media->setServer(makeRef<TestServer>(std::string("media")));
  media->setPath(std::string("/library/metadata/4"));
  media->setLibrarySectionUUID(std::string("uuid-1"));
  // The lookup takes two steps: the section "uuid-1" gives the prefix "/sync/prefix", and the list
  // under that prefix has to name the object's own path. The two are joined with a slash and the
  // path brings its own, hence the "//" in the result.
  cloud->setSyncPathMap(JXCCloudSyncManager::SyncPathMap{{"uuid-1", "/sync/prefix"}});
  cloud->setSyncedPathLists(JXCCloudSyncManager::SyncedPathLists{{"/sync/prefix", {"/library/metadata/4"}}});
  EXPECT_EQ(cloud->syncPathForObject(media), "/sync/prefix//library/metadata/4");

  std::atomic<int> updates{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCCloudSyncManagerDidUpdate, [&](const platform::Notification&) { ++updates; });
  // The installed connectivity is shared by the whole process, so the previous one is kept and put
  // back at the end.
  Ref<JXCConnectivity> before = JXCConnectivity::current();
  auto connectivity = makeRef<FakeConnectivity>();
  JXCConnectivity::install(connectivity);
  platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
  // The count is read straight after the post, so the test relies on observers having run by the
  // time post returns.
  EXPECT_EQ(updates.load(), 0) << "online: nothing";
  EXPECT_TRUE(cloud->syncPathMap());
  connectivity->online_ = false;
  // The first post clears both maps. The second finds nothing left to clear and still sends an
  // update, which makes two.
  platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
  platform::NotificationCenter::defaultCenter().post(JXCConnectivityDidChange);
  EXPECT_EQ(updates.load(), 2) << "every change while offline";
  EXPECT_FALSE(cloud->syncPathMap());
  EXPECT_FALSE(cloud->syncedPathLists());
  EXPECT_EQ(cloud->syncPathForObject(media), std::nullopt);

  // Filled again so that signing out has something to clear; without this the next check would
  // pass on the maps already emptied by going offline.
  cloud->setSyncPathMap(JXCCloudSyncManager::SyncPathMap{{"uuid-1", "/sync/prefix"}});
  platform::NotificationCenter::defaultCenter().post(JXCAccountDidSignOut);
  EXPECT_FALSE(cloud->syncPathMap());
  EXPECT_TRUE(JXContentManager::cloudLibrarySections().empty());
  // The checks since the install are EXPECTs, which do not return on failure, so the old
  // connectivity is put back even when one of them fails.
  JXCConnectivity::install(before);
}

TEST(SyncModelRecordsTest, NewItemsFromLibraryObjects) {
  auto server = makeRef<TestServer>(std::string("srv"));
  auto list = makeRef<JXCContainer>(server, std::string("/library/sections/2/all"));
  // Only the container carries the section UUID, and the children take it from there. The second
  // episode has no index or parentIndex, to show the title without numbers.
  ASSERT_TRUE(list->loadXMLData(std::string_view(
      "<MediaContainer size=\"3\" identifier=\"com.zelkapp.plugins.library\" librarySectionUUID=\"sec-2\">"
      "<Video type=\"episode\" key=\"/library/metadata/30\" title=\"Pilot\" index=\"3\" parentIndex=\"2\""
      " grandparentTitle=\"Show\"/>"
      "<Video type=\"episode\" key=\"/library/metadata/31\" title=\"Special\" grandparentTitle=\"Show\"/>"
      "<Directory type=\"album\" key=\"/library/metadata/40/children\" title=\"Album\" parentTitle=\"Band\"/>"
      "</MediaContainer>")));
  struct Case {
    size_t child;
    const char* title;
    JXCSyncItemType type;
    JXCSyncPolicyScope scope;
    JXCSyncLocationType location;
  };
  // The title is put together from the show or band, the object's own title and, when both are
  // known, the season and episode in two digits: parentIndex 2 and index 3 give "S02E03". An album
  // syncs as its tracks, so its metadata type is track, its scope is all, and its location is a
  // directory instead of a single item.
  const Case cases[] = {
      {0, "Show - Pilot (S02E03)", JXCSyncItemType::episode, JXCSyncPolicyScope::count, JXCSyncLocationType::item},
      {1, "Show - Special", JXCSyncItemType::episode, JXCSyncPolicyScope::count, JXCSyncLocationType::item},
      {2, "Band - Album", JXCSyncItemType::track, JXCSyncPolicyScope::all, JXCSyncLocationType::directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Ref<JXCSyncItem> item = JXCSyncItem::withObject(list->children().at(c.child));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), c.title);
    EXPECT_EQ(item->metadataType(), c.type);
    EXPECT_EQ(item->policy()->scope(), c.scope);
    // The value is 10 for each of the three, also for the album, whose scope is all.
    EXPECT_EQ(item->policy()->value(), 10);
    EXPECT_EQ(item->location()->type(), c.location);
    EXPECT_EQ(item->location()->identifier(), "sec-2");
    EXPECT_EQ(item->location()->scheme(), "library");
    EXPECT_EQ(item->server(), server);
    // A new item has the id -1, unlike a new list, whose id is 0.
    EXPECT_EQ(item->id(), -1);
  }

  struct ContainerCase {
    JXCContainerType type;
    JXCSyncItemType metadata;
    JXCSyncPolicyScope scope;
    bool unwatched;
    std::int32_t value;
  };
  // For a container, its type picks the whole policy. Season and album take everything, the others
  // a count, and only a season is limited to unwatched items. An album given as a container gets
  // the value 50, while the album child above gets 10. A mixed container has no metadata type of
  // its own and falls back to unknown with 10.
  const ContainerCase containers[] = {
      {JXCContainerType::season, JXCSyncItemType::episode, JXCSyncPolicyScope::all, true, 15},
      {JXCContainerType::show, JXCSyncItemType::episode, JXCSyncPolicyScope::count, false, 15},
      {JXCContainerType::album, JXCSyncItemType::track, JXCSyncPolicyScope::all, false, 50},
      {JXCContainerType::photoAlbum, JXCSyncItemType::photo, JXCSyncPolicyScope::count, false, 100},
      {JXCContainerType::video, JXCSyncItemType::clip, JXCSyncPolicyScope::count, false, 25},
      {JXCContainerType::mixed, JXCSyncItemType::unknown, JXCSyncPolicyScope::count, false, 10},
  };
  for (const ContainerCase& c : containers) {
    SCOPED_TRACE(static_cast<int>(c.type));
    auto container = makeRef<JXCContainer>(server, std::string("/library/metadata/50/children"));
    // This container has another identifier and no section UUID, so its location uses the scheme
    // "channel" and is identified by the container's identifier, where the library objects above
    // use the UUID.
    ASSERT_TRUE(container->loadXMLData(
        std::string_view("<MediaContainer size=\"0\" title1=\"Season 1\" identifier=\"com.example.channel\"/>")));
    // Set after loading, so that the type under test stands whatever the load chose.
    container->setType(c.type);
    Ref<JXCSyncItem> item = JXCSyncItem::withObject(container);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->metadataType(), c.metadata);
    EXPECT_EQ(item->policy()->scope(), c.scope);
    EXPECT_EQ(item->policy()->unwatched(), c.unwatched);
    EXPECT_EQ(item->policy()->value(), c.value);
    EXPECT_EQ(item->location()->type(), JXCSyncLocationType::directory);
    EXPECT_EQ(item->location()->scheme(), "channel");
    EXPECT_EQ(item->location()->identifier(), "com.example.channel");
    EXPECT_EQ(item->location()->path(), "/library/metadata/50/children");
    EXPECT_EQ(item->title(), "Season 1");
  }

  // The capture has to exist before the call whose line it looks for. A sync policy is neither a
  // library object nor a container, so it is refused with null and a log line.
  zelk::test::LogCapture log;
  EXPECT_EQ(JXCSyncItem::withObject(makeRef<JXCSyncPolicy>()), nullptr);
  EXPECT_TRUE(log.contains("Unable to init a sync item for "));
}
