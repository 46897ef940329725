// Quality values, the video resolution, and the requests to media servers
// ("/sync/refreshSynclists", file actions) against fakes on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>

#include "core/JXCContainer.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServer.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/sync/SyncTestShared.h"

using zelk::test::LogCapture;
using zelk::test::LoopbackHTTPServer;

namespace {

// A media server that answers every PUT with `status`.
class FakeSyncServer {
 public:
  // The route is registered before the server starts. The handler loads the status at each
  // request, so setStatus changes the answers of a server that is already running.
  explicit FakeSyncServer(int status = 200) : status_(status) {
    http_.http().Put(".*", [this](const testhttp::Request&, testhttp::Response& res) {
      res.status = status_.load();
      res.set_content("", "text/plain");
    });
    started_ = http_.start();
  }
  // The route reads the status declared after the server: it stops first.
  ~FakeSyncServer() { http_.stop(); }
  bool started() const { return started_; }
  int port() const { return http_.port(); }
  std::vector<testhttp::Request> requests(const std::string& path) { return http_.requests(path); }
  size_t requestCount() { return http_.requestCount(); }
  void setStatus(int status) { status_ = status; }

 private:
  LoopbackHTTPServer http_;
  std::atomic<int> status_;
  bool started_ = false;
};

// A server record whose reachability the test decides; it sends its
// requests with their method to a loopback port.
class LoopServer : public JXServer {
 public:
  LoopServer(std::string identifier, int port, bool reachable) : identifier_(std::move(identifier)), port_(port) {
    reachable_ = reachable;
  }
  std::optional<std::string> identifier() const override { return identifier_; }
  // The fixed name turns up in the expected log line as "server up (Den)".
  std::optional<std::string> friendlyName() const override { return std::string("Den"); }
  std::optional<std::string> urlString() const override { return "http://127.0.0.1:" + std::to_string(port_); }
  std::optional<platform::Dictionary> currentConnection() const override { return platform::Dictionary{}; }
  bool reachable() const override { return reachable_; }
  // Counts the probe and leaves reachable_ as it was, so a server made unreachable stays so after
  // it has been tested.
  JXReachabilityTestResult resetReachability() override {
    ++resets_;
    return JXReachabilityTestResult::finished;
  }
  // Sends the request whatever reachable_ says. Skipping an unreachable server is therefore up to
  // the manager, and a request sent all the same is counted by the fake server. The path is
  // appended to the address as it is, so it must begin with a slash.
  std::optional<platform::Bytes> dataForPath(std::string_view path, std::string_view method,
                                             platform::Error* error) override {
    platform::URLRequest request("http://127.0.0.1:" + std::to_string(port_) + std::string(path));
    request.setHTTPMethod(std::string(method));
    return performBlockingRequest(request, error);
  }
  std::atomic<bool> reachable_{false};
  std::atomic<int> resets_{0};

 private:
  std::string identifier_;
  int port_;
};

// One level for all three kinds, so that a single row of the table can check video, picture and
// audio together.
Ref<JXCSyncItem> itemWith(JXCSyncQuality level) {
  auto item = makeRef<JXCSyncItem>();
  item->setVideoQuality(level);
  item->setPictureQuality(level);
  item->setAudioQuality(level);
  return item;
}

}  // namespace

TEST(SyncQualityTest, LevelsGiveTheirValues) {
  platform::DeviceProfile phone;
  // The profile is 320 x 568 at scale 2, which makes 640 x 1136 pixels. The resolutions expected
  // below put the longer side first: the full 1136x640 for level 1, three quarters of it (852x480)
  // for level 2 and half of it (568x320) for level 3.
  phone.screenWidth = 320;
  phone.screenHeight = 568;
  phone.screenScale = 2;
  platform::DeviceProfile::setCurrent(phone);
  struct Case {
    int level;
    int percent;
    int bitrate;
    std::optional<std::string> resolution;
  };
  // Level 0 has the highest percent and bitrate but gives no resolution. Level 7 shares the
  // percent and bitrate of level 1, yet must not share its resolution.
  const Case cases[] = {
      {0, 99, 320, std::nullopt}, {1, 74, 192, "1136x640"}, {2, 49, 128, "852x480"},
      {3, 24, 64, "568x320"},     {7, 74, 192, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Ref<JXCSyncItem> item = itemWith(static_cast<JXCSyncQuality>(c.level));
    EXPECT_EQ(manager()->videoQualityValueForSyncItem(item), c.percent);
    EXPECT_EQ(manager()->pictureQualityValueForSyncItem(item), c.percent);
    EXPECT_EQ(manager()->musicBitrateValueForSyncItem(item), c.bitrate);
    EXPECT_EQ(manager()->videoResolutionValueForSyncItem(item), c.resolution);
  }

  // Without an item: the user defaults, level 0 when unset.
  auto& defaults = platform::UserDefaults::standard();
  // The defaults are shared with other tests, so leftovers are removed before the unset case is
  // checked, and the values set below are removed again afterwards.
  for (auto key : {JXCSyncQualityVideoKey, JXCSyncQualityAudioKey, JXCSyncQualityPictureKey}) defaults.removeObject(key);
  EXPECT_EQ(manager()->videoQualityValueForSyncItem(nullptr), 99);
  EXPECT_EQ(manager()->musicBitrateValueForSyncItem(nullptr), 320);
  EXPECT_EQ(manager()->videoResolutionValueForSyncItem(nullptr), std::nullopt);
  // Three different levels, so that reading the wrong key shows: video 1 gives 74, audio 3 gives
  // 64 and picture 2 gives 49. The resolution follows the video level.
  defaults.setInteger(JXCSyncQualityVideoKey, 1);
  defaults.setInteger(JXCSyncQualityAudioKey, 3);
  defaults.setInteger(JXCSyncQualityPictureKey, 2);
  EXPECT_EQ(manager()->videoQualityValueForSyncItem(nullptr), 74);
  EXPECT_EQ(manager()->musicBitrateValueForSyncItem(nullptr), 64);
  EXPECT_EQ(manager()->pictureQualityValueForSyncItem(nullptr), 49);
  EXPECT_EQ(manager()->videoResolutionValueForSyncItem(nullptr), "1136x640");
  for (auto key : {JXCSyncQualityVideoKey, JXCSyncQualityAudioKey, JXCSyncQualityPictureKey}) defaults.removeObject(key);

  // A screen without size gives no resolution.
  phone.screenScale = 0;
  platform::DeviceProfile::setCurrent(phone);
  EXPECT_EQ(manager()->videoResolutionValueForSyncItem(itemWith(JXCSyncQuality::high)), std::nullopt);
  // The profile is set for the whole process; without this, later tests would start with a screen
  // of scale 0.
  platform::DeviceProfile::resetCurrent();
}

// Items a and c share a server, so one request per item would give two PUTs where one is expected.
// The unreachable record points to a fake server of its own, whose request count shows whether
// anything was sent to it.
TEST(SyncQualityTest, RefreshOnlyReachableServersOnce) {
  FakeSyncServer reachableServer, unreachableServer;
  ASSERT_TRUE(reachableServer.started());
  ASSERT_TRUE(unreachableServer.started());
  auto up = makeRef<LoopServer>("up", reachableServer.port(), true);
  auto down = makeRef<LoopServer>("down", unreachableServer.port(), false);
  auto list = makeRef<JXCSyncList>();
  auto a = makeRef<JXCSyncItem>(), b = makeRef<JXCSyncItem>(), c = makeRef<JXCSyncItem>();
  a->setServer(up);
  b->setServer(down);
  c->setServer(up);
  list->setSyncItems({a, b, c});
  manager()->setSyncList(list);
  LogCapture log;
  manager()->refreshSyncListOnAllServers();
  EXPECT_EQ(reachableServer.requests("/sync/refreshSynclists").size(), 1u);
  EXPECT_EQ(reachableServer.requests("/sync/refreshSynclists")[0].method, "PUT");
  EXPECT_EQ(unreachableServer.requestCount(), 0u);
  EXPECT_TRUE(log.contains("Refreshed sync list on server up (Den)"));

  // Asked directly, an unreachable server is probed once, then skipped.
  manager()->refreshSyncListOnServer(down);
  // The count runs from the creation of the record, so 1 also shows that the refresh of all
  // servers above did not probe it.
  EXPECT_EQ(down->resets_.load(), 1);
  EXPECT_EQ(unreachableServer.requestCount(), 0u);

  // The record still counts as reachable; now the answer itself is the failure, and it has to end
  // up in the log.
  reachableServer.setStatus(500);
  manager()->refreshSyncListOnServer(up);
  EXPECT_TRUE(log.contains("Error refreshing sync list: "));
  // The manager is shared by the tests, so a list that refers to these loopback servers must not
  // stay behind in it.
  manager()->setSyncList(nullptr);
}

// The path of the request is put together from the identifier of the device, that of the server
// mapped to the part's syncItemId, and the part's syncId. Here the part says 7 and 42, and 7 leads
// to the record "mapped-7", so the path ends in /mapped-7/files/42/transcode.
TEST(SyncQualityTest, TranscodeRequestGoesToTheMappedServer) {
  FakeSyncServer media;
  ASSERT_TRUE(media.started());
  auto record = JXServerConfig::create();
  record->setIdentifier(std::string("mapped-7"));
  record->setFriendlyName(std::string("Den"));
  record->setCurrentConnection(record->addConnection("127.0.0.1", std::to_string(media.port()), JXCConnectionType::discovered));
  record->setReachabilityChecked(true);
  auto settings = JXConfigSettings::sharedInstance();
  // A copy of the servers that were set before; the end of the test puts it back.
  const auto before = settings->servers();
  settings->setServers({record});

  auto item = makeRef<JXCSyncItem>();
  item->setSyncItemId(7);
  item->setServer(record);
  auto list = makeRef<JXCSyncList>();
  list->setSyncItems({item});
  manager()->setSyncList(list);
  // The mapping from item ids to servers follows the current list, so this call has to come after
  // setSyncList.
  manager()->updateServerMappings();

  // Three children for three outcomes: the first has a part with both ids, the second a Media
  // without a Part, the third a Part without a syncId.
  auto container = makeRef<JXCContainer>(record, std::string("/library/metadata/5"));
  ASSERT_TRUE(container->loadXMLData(std::string_view(
      "<MediaContainer size=\"3\">"
      "<Video key=\"/library/metadata/5\" title=\"Film\"><Media id=\"1\">"
      "<Part id=\"1\" key=\"/library/parts/1/f.mkv\" syncId=\"42\" syncItemId=\"7\"/></Media></Video>"
      "<Video key=\"/library/metadata/6\" title=\"No parts\"><Media id=\"2\"/></Video>"
      "<Video key=\"/library/metadata/8\" title=\"No sync id\"><Media id=\"3\"><Part id=\"3\" key=\"/p\"/></Media></Video>"
      "</MediaContainer>")));
  auto film = std::dynamic_pointer_cast<JXCMediaObject>(container->children().at(0));
  ASSERT_TRUE(film);
  LogCapture log;
  manager()->requestTranscodeForObject(film);
  const std::string path = "/sync/" + UIDevice::currentDevice()->identifier() + "/mapped-7/files/42/transcode";
  auto sent = media.requests(path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_TRUE(log.contains("Requested transcode for part /library/parts/1/f.mkv."));

  // Objects without parts or sync ids are logged and send nothing.
  size_t count = media.requestCount();
  manager()->requestTranscodeForObject(std::dynamic_pointer_cast<JXCMediaObject>(container->children().at(1)));
  manager()->requestTranscodeForObject(std::dynamic_pointer_cast<JXCMediaObject>(container->children().at(2)));
  EXPECT_TRUE(log.contains("No media parts for "));
  EXPECT_TRUE(log.contains("No sync ID for "));
  EXPECT_EQ(media.requestCount(), count);

  // A failed file action is logged.
  media.setStatus(500);
  // This call names the server and the file id directly, so neither a part nor the mapping is
  // needed for it.
  manager()->sendFileAction("downloaded", record, 43);
  EXPECT_TRUE(log.contains("Error sending action downloaded to server "));

  // Without a mapping nothing is sent.
  manager()->setSyncList(makeRef<JXCSyncList>());
  manager()->updateServerMappings();
  EXPECT_EQ(manager()->serverForSyncItemWithId(7), nullptr);
  // The failed action went to the same server, so the count is taken anew. The film still has its
  // part and sync id, which leaves the missing mapping as the reason why nothing is sent.
  count = media.requestCount();
  manager()->requestTranscodeForObject(film);
  EXPECT_EQ(media.requestCount(), count);
  manager()->setSyncList(nullptr);
  settings->setServers(before);
}
