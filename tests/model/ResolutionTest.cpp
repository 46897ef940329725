/*
 * Runs the resolution of library items, which replaces a list's summary with full metadata,
 * against a loopback HTTP server, and then checks the dictionary an item offers for remote
 * playback. Tests parse a list from text with listing, bind it to a server from mediaServer, and
 * call resolve through offMain or their own async tasks while the main loop turns. The fixture's
 * handler answers as its atomics tell it to, and the recorded requests show what was sent.
 * Settings, endpoints, user defaults and sync storage are shared by the whole process, so the
 * order of setup and clean-up matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "content/JXContentManager.h"
#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCDataAdditions.h"
#include "core/JXCErrorResponse.h"
#include "core/JXCNetworkEndpoints.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using zelk::test::LogCapture;
using zelk::test::LoopbackHTTPServer;

// Only names the list: listing parses text it is given, so this path is not requested. It comes
// back as containerKey in the remote play cases.
constexpr const char* kListPath = "/library/sections/1/all";

// A movie of the library as a section list gives it: a summary only.
constexpr const char* kSummaryList =
    R"(<MediaContainer size="1" identifier="com.zelkapp.plugins.library" librarySectionID="1">)"
    R"(<Video key="/library/metadata/7" ratingKey="7" type="movie" title="Short" titleSort="Old Sort")"
    R"( studio="Old Studio" thumb="/library/metadata/7/thumb/1" art="/art/old" allowSync="1">)"
    R"(<Media videoResolution="720"><Part key="/library/parts/3/summary.mkv"/></Media></Video>)"
    R"(</MediaContainer>)";

// The same movie with its full metadata.
constexpr const char* kFullItem =
    R"(<MediaContainer size="1" identifier="com.zelkapp.plugins.library" librarySectionID="1")"
    R"( grandparentTitle="From The List">)"
    R"(<Video key="/library/metadata/7" ratingKey="77" type="movie" title="The Full Title" titleSort="Full Title, The")"
    R"( index="3" tagline="A tagline" summary="The whole story" rating="7.5" userRating="9" contentRating="PG")"
    R"( year="2010" originallyAvailableAt="2010-07-16" parentKey="/p" parentTitle="Parent" parentThumb="/pt")"
    R"( parentIndex="2" grandparentKey="/gp" grandparentThumb="/gpt" duration="8880000" sourceTitle="Src")"
    R"( addedAt="1300000000" updatedAt="1300000001" url="https://share.example/7" linked="1")"
    R"( librarySectionID="4" thumb="/new/thumb" art="/new/art" allowSync="0">)"
    R"(<Media videoResolution="1080"><Part key="/library/parts/3/file.mkv" file="/m/file.mkv"/></Media>)"
    R"(<Genre tag="Action"/><Writer tag="W. Riter"/><Director tag="D. Irector"/>)"
    R"(</Video></MediaContainer>)";

// Runs a blocking call off the main thread while the main loop turns, as the system's callers do.
template <class F>
auto offMain(F f) {
  // The call gets a thread of its own because the calling thread has to keep turning the main
  // loop; blocking on the future straight away would stop that loop.
  auto pending = std::async(std::launch::async, std::move(f));
  EXPECT_TRUE(zelk::test::runUntil(
      [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20.0));
  // Hands over the result and rethrows an exception the call may have thrown, so a failure inside
  // it reaches the test.
  return pending.get();
}

Ref<JXServerConfig> mediaServer(int port, std::string version = "0.9.8.0",
                                std::optional<std::string> serverClass = std::nullopt) {
  auto server = JXServerConfig::create();
  server->setIdentifier(std::string("media-1"));
  server->setFriendlyName(std::string("Loopback Media"));
  server->setVersion(version);
  server->setServerClass(serverClass);
  server->setLocal(true);
  server->setCurrentConnection(server->addConnection("127.0.0.1", std::to_string(port), JXCConnectionType::manual));
  // This flag decides whether the server counts as reachable here; the offline tests set it to
  // false and get a server that is not asked for anything.
  server->setReachabilityChecked(true);
  return server;
}

// A list bound to its server and the items it holds; the items hold the list weakly.
struct Listing {
  Ref<JXCContainer> list;
  Ref<JXCBaseObject> item;
};

Listing listing(const Ref<JXCServer>& server, std::string_view xml = kSummaryList) {
  Listing out;
  out.list = makeRef<JXCContainer>(server, std::string(kListPath));
  EXPECT_TRUE(out.list->loadXMLData(xml));
  auto children = out.list->children();
  // The item stays null when the list is empty or its first child is of another kind, so callers
  // assert it before use.
  if (!children.empty()) out.item = std::dynamic_pointer_cast<JXCBaseObject>(children.front());
  return out;
}

// Serves three metadata paths. Number 7 follows status_ and delayMs_, number 8 gives an empty
// list, and number 9 gives a 404 whose body is plain text. The test thread sets the controls while
// server threads read them, hence the atomics.
class BaseObjectResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Live containers are handed out only while the device is online.
    ZelkMobileAppDelegate::sharedDelegate()->setupReachability();
    http_.http().Get("/library/metadata/7", [this](const testhttp::Request& req, testhttp::Response& res) {
      int now = ++inFlight_;
      int seen = maxInFlight_.load();
      // Raises the recorded maximum without a lock. When another thread changes it first, the
      // failed exchange reloads seen, and the loop ends once seen is at least now. With now 2 and
      // seen 1, the value 2 is stored.
      while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
      }
      // Waits in steps of 10 ms, so 300 means 30 steps, and a stopping server or release_ ends the
      // wait within about one step. A delay below 10 means no wait at all.
      for (int i = 0; i < delayMs_.load() / 10 && !http_.stopping() && !release_.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Taken back before the reply is filled in, so the counter covers the artificial wait and
      // not the sending of the body.
      --inFlight_;
      (void)req;
      res.status = status_.load();
      res.set_content(status_ == 200 ? kFullItem : R"(<Response code="1001" status="Not allowed"/>)", "text/xml");
    });
    http_.http().Get("/library/metadata/8", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(R"(<MediaContainer size="0"/>)", "text/xml");
    });
    http_.http().Get("/library/metadata/9", [](const testhttp::Request&, testhttp::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    // The routes are in place before the server starts, and the port is read only afterwards to
    // build server_.
    ASSERT_TRUE(http_.start());
    server_ = mediaServer(http_.port());
  }

  void TearDown() override {
    // Set before stop so that a handler still in its delay loop returns soon and does not hold up
    // the shutdown.
    release_ = true;
    http_.stop();
    // The store was made by SetUp; its saves end with the test.
    settings_->setCurrentServer(nullptr, false);
    settings_->setServers({});
    // The empty block runs after the saves already queued, so the test does not end while one is
    // pending.
    settings_->saveQueue()->sync([] {});
  }

  std::vector<testhttp::Request> metadataRequests() { return http_.requests("/library/metadata/7"); }

  Ref<JXConfigSettings> settings_ = JXConfigSettings::sharedInstance();
  LoopbackHTTPServer http_;
  Ref<JXServerConfig> server_;
  // These atomics are declared after http_ and are therefore destroyed before it. The handler uses
  // them through this, so TearDown has to stop the server while they still exist.
  std::atomic<int> status_{200};
  std::atomic<int> delayMs_{0};
  std::atomic<bool> release_{false};
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
};

// The summary and the full reply differ in nearly every shared field, so each expectation tells
// whether a value was copied or kept. The rating key, for example, is 7 in the list and 77 in the
// reply, and must still be 7 afterwards.
TEST_F(BaseObjectResolutionTest, FullMetadataIsCopiedIn) {
  Listing l = listing(server_);
  auto movie = std::dynamic_pointer_cast<JXCMediaObject>(l.item);
  ASSERT_TRUE(movie);
  // Precondition for the rest: without extended details resolve returns without sending a request.
  // The Media element in the summary is what sets the flag.
  ASSERT_TRUE(movie->extendedDetails());
  ASSERT_FALSE(movie->resolved());

  offMain([&] { movie->resolve(); });

  EXPECT_TRUE(movie->resolved());
  EXPECT_FALSE(movie->resolveError());
  EXPECT_FALSE(movie->resolutionContainer()) << "only set while a resolution runs";
  EXPECT_EQ(metadataRequests().size(), 1u);
  // Taken from the loaded copy.
  EXPECT_EQ(movie->key(), "/library/metadata/7");
  EXPECT_EQ(movie->title(), "The Full Title");
  EXPECT_EQ(movie->index(), 3);
  // The qualified call reads the stored value. The plain titleSort() falls back to the title when
  // none is stored, which would hide a missing copy.
  EXPECT_EQ(movie->JXCBaseObjectModel::titleSort(), "Full Title, The");
  EXPECT_EQ(movie->tagline(), "A tagline");
  EXPECT_EQ(movie->summary(), "The whole story");
  EXPECT_FLOAT_EQ(movie->rating(), 7.5f);
  EXPECT_FLOAT_EQ(movie->userRating(), 9.0f);
  EXPECT_EQ(movie->contentRating(), "PG");
  EXPECT_EQ(movie->year(), 2010);
  EXPECT_TRUE(movie->originallyAvailableAt());
  EXPECT_EQ(movie->parentKey(), "/p");
  EXPECT_EQ(movie->parentTitle(), "Parent");
  EXPECT_EQ(movie->parentThumb(), "/pt");
  EXPECT_EQ(movie->parentIndex(), 2);
  EXPECT_EQ(movie->grandparentKey(), "/gp");
  EXPECT_EQ(movie->JXCBaseObjectModel::grandparentTitle(), "From The List") << "as the copy answers it, from its list";
  EXPECT_EQ(movie->grandparentThumb(), "/gpt");
  EXPECT_EQ(movie->genres(), std::vector<std::string>{"Action"});
  EXPECT_EQ(movie->writers(), std::vector<std::string>{"W. Riter"});
  EXPECT_EQ(movie->directors(), std::vector<std::string>{"D. Irector"});
  EXPECT_EQ(movie->type(), JXCObjectType::movie);
  EXPECT_EQ(movie->JXCBaseObjectModel::duration(), 8880000);
  EXPECT_EQ(movie->sourceTitle(), "Src");
  EXPECT_TRUE(movie->addedAt());
  EXPECT_TRUE(movie->updatedAt());
  EXPECT_EQ(movie->url(), "https://share.example/7");
  EXPECT_TRUE(movie->linked());
  // The reply has this number twice, 1 on the list and 4 on the item; the item's own value wins.
  EXPECT_EQ(movie->librarySectionID(), 4);
  EXPECT_EQ(movie->JXCBaseObjectModel::identifier(), "com.zelkapp.plugins.library");
  // A value the copy lacks is gone.
  EXPECT_EQ(movie->studio(), std::nullopt);
  // Left as it was.
  EXPECT_EQ(movie->JXCBaseObjectModel::thumb(), "/library/metadata/7/thumb/1");
  EXPECT_EQ(movie->art(), "/art/old");
  EXPECT_EQ(movie->ratingKey(), "7");
  EXPECT_TRUE(movie->allowSync());
  EXPECT_EQ(movie->container(), l.list);
  // The versions come from the copy, with absolute part keys (a remote server).
  ASSERT_TRUE(movie->firstPart());
  // The summary's part was summary.mkv, so file.mkv shows that the versions were exchanged, and
  // the full URL shows that the server's address was put in front of the path.
  EXPECT_EQ(movie->firstPart()->key(), server_->URLForPath("/library/parts/3/file.mkv"));
  // The versions were parsed under the temporary copy, so they must be given this movie as their
  // parent when they move over.
  EXPECT_EQ(movie->items().front()->parent(), movie);
  EXPECT_EQ(movie->server(), std::static_pointer_cast<JXCServer>(server_)) << "the server that answered";

  // Resolved once: a second call sends nothing.
  offMain([&] { movie->resolve(); });
  EXPECT_EQ(metadataRequests().size(), 1u);
}

// The reply does carry a sort title, "Full Title, The", but it is taken over only by an item that
// already had one. The full test above starts with "Old Sort" and gets the new value; this item
// starts with none and stays that way.
TEST_F(BaseObjectResolutionTest, AnItemWithoutSortTitleKeepsNone) {
  Listing l = listing(server_, R"(<MediaContainer identifier="com.zelkapp.plugins.library">)"
                               R"(<Video key="/library/metadata/7" title="Short"><Media><Part key="/x"/></Media></Video>)"
                               R"(</MediaContainer>)");
  ASSERT_TRUE(l.item);
  offMain([&] { l.item->resolve(); });
  ASSERT_TRUE(l.item->resolved());
  EXPECT_EQ(l.item->JXCBaseObjectModel::titleSort(), std::nullopt);
  EXPECT_EQ(l.item->titleSort(), "The Full Title") << "it sorts under its (new) title";
}

TEST_F(BaseObjectResolutionTest, NothingHappensWithoutExtendedDetails) {
  // No versions in the list: nothing to resolve for.
  Listing l = listing(server_, R"(<MediaContainer><Video key="/library/metadata/7" title="Short"/></MediaContainer>)");
  ASSERT_TRUE(l.item);
  ASSERT_FALSE(l.item->extendedDetails());
  offMain([&] { l.item->resolve(); });
  EXPECT_FALSE(l.item->resolved());
  EXPECT_FALSE(l.item->resolveError());
  EXPECT_EQ(l.item->title(), "Short");
  EXPECT_EQ(http_.requestCount(), 0u);
}

struct CheckFilesCase {
  const char* name;
  std::string version;
  std::optional<std::string> serverClass;
  const char* identifier;
  bool directory;
  // Stands for both query parameters, checkFiles and includeExtras, which are sent together or not
  // at all.
  bool expectQuery;
};

TEST_F(BaseObjectResolutionTest, FilesAreCheckedOnlyWhereTheServerKnowsHow) {
  const std::vector<CheckFilesCase> cases = {
      {"library movie on 0.9.7.3", "0.9.7.3", std::nullopt, "com.zelkapp.plugins.library", false, true},
      {"library movie on a newer server", "0.9.8.12-abc", std::string("primary"), "com.zelkapp.plugins.library", false,
       true},
      {"0.9.7.2 is too old", "0.9.7.2", std::nullopt, "com.zelkapp.plugins.library", false, false},
      {"secondary server", "0.9.8.0", std::string("secondary"), "com.zelkapp.plugins.library", false, false},
      {"another plug-in", "0.9.8.0", std::nullopt, "com.zelkapp.plugins.other", false, false},
      {"a directory", "0.9.8.0", std::nullopt, "com.zelkapp.plugins.library", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = mediaServer(http_.port(), c.version, c.serverClass);
    std::string element = c.directory ? R"(<Directory key="/library/metadata/7" title="Short"/>)"
                                      : R"(<Video key="/library/metadata/7" title="Short"><Media><Part key="/x"/></Media></Video>)";
    Listing l = listing(server, std::string(R"(<MediaContainer identifier=")") + c.identifier + R"(">)" + element +
                                    "</MediaContainer>");
    ASSERT_TRUE(l.item);
    // A directory has no Media element to set this flag, and without it no request would go out,
    // leaving nothing to inspect.
    if (c.directory) l.item->setExtendedDetails(true);
    // "Stays as it was" shows only from a set flag.
    l.item->setFilesChecked(!c.expectQuery);
    // The server keeps its requests across the whole loop, so each round compares with the count
    // it started from.
    std::size_t before = metadataRequests().size();

    offMain([&] { l.item->resolve(); });

    auto requests = metadataRequests();
    ASSERT_EQ(requests.size(), before + 1);
    const testhttp::Request& sent = requests.back();
    EXPECT_EQ(sent.has_param("checkFiles"), c.expectQuery);
    EXPECT_EQ(sent.has_param("includeExtras"), c.expectQuery);
    if (c.expectQuery) {
      EXPECT_EQ(sent.get_param_value("checkFiles"), "1");
      EXPECT_EQ(sent.get_param_value("includeExtras"), "1");
    }
    EXPECT_TRUE(l.item->resolved());
    EXPECT_TRUE(l.item->filesChecked());
  }
}

TEST_F(BaseObjectResolutionTest, FailuresLeaveTheItemUnresolved) {
  struct Case {
    const char* name;
    std::string key;
    // Steers only the handler of item 7; the paths ending in 8 and 9 have fixed answers.
    int status;
    bool expectError;
  };
  const std::vector<Case> cases = {
      {"an error reply", "/library/metadata/7", 500, true},
      {"an error reply with not found", "/library/metadata/7", 404, true},
      {"not found", "/library/metadata/9", 404, false},
      {"an empty list", "/library/metadata/8", 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    status_ = c.status;
    // The oldest version that still gets the checkFiles query. Together with the library
    // identifier it makes sure the query is sent, so clearing filesChecked is tested in the case
    // where it might have been set.
    auto server = mediaServer(http_.port(), "0.9.7.3");
    Listing l = listing(server, R"(<MediaContainer identifier="com.zelkapp.plugins.library"><Video key=")" + c.key +
                                    R"(" title="Short" studio="Old"><Media><Part key="/x"/></Media></Video></MediaContainer>)");
    auto movie = std::dynamic_pointer_cast<JXCMediaObject>(l.item);
    ASSERT_TRUE(movie);
    movie->setFilesChecked(true);
    LogCapture log;

    offMain([&] { movie->resolve(); });

    EXPECT_FALSE(movie->resolved());
    EXPECT_FALSE(movie->filesChecked()) << "a failure clears it, though the query was sent";
    // The body decides, not the status: a 404 with an XML Response gives an error object with code
    // 1001, while a 404 with plain text and a 200 with an empty list fail without one.
    if (c.expectError) {
      ASSERT_TRUE(movie->resolveError());
      EXPECT_EQ(movie->resolveError()->code(), 1001);
      EXPECT_EQ(movie->resolveError()->status(), "Not allowed");
    } else {
      EXPECT_FALSE(movie->resolveError());
    }
    EXPECT_EQ(movie->title(), "Short") << "metadata untouched";
    EXPECT_EQ(movie->studio(), "Old");
    EXPECT_TRUE(movie->items().empty()) << "the media object drops its versions";
    EXPECT_TRUE(log.contains("Resolution of " + c.key)) << "logged with its path";
    EXPECT_TRUE(log.contains("failed."));
    EXPECT_FALSE(movie->resolutionContainer());
  }

  // A later try can still succeed.
  status_ = 200;
  Listing l = listing(server_);
  l.item->setResolveError(nullptr);
  offMain([&] { l.item->resolve(); });
  EXPECT_TRUE(l.item->resolved());
}

TEST_F(BaseObjectResolutionTest, AnUnreachableServerWithoutOfflineCopyFails) {
  auto unreachable = mediaServer(http_.port());
  unreachable->setReachabilityChecked(false);
  ASSERT_FALSE(unreachable->reachable());
  Listing l = listing(unreachable);
  // No copy was stored for this item, so neither source can answer and the resolution fails
  // without an error object.
  offMain([&] { l.item->resolve(); });
  EXPECT_FALSE(l.item->resolved());
  EXPECT_FALSE(l.item->resolveError());
  EXPECT_EQ(http_.requestCount(), 0u) << "nothing asked of a server that cannot be reached";
}

TEST_F(BaseObjectResolutionTest, AnUnreachableServerAnswersFromTheOfflineCopy) {
  auto unreachable = mediaServer(http_.port());
  unreachable->setIdentifier(std::string("media-offline"));
  unreachable->setReachabilityChecked(false);
  Ref<JXCSyncManager> sync = JXCSyncManager::sharedManager();
  // The path comes from the sync manager itself, so the copy is written where resolve will look
  // for it. The server path is the same one the item has as its key.
  const std::string file = sync->localContainerPathForServer(unreachable, "/library/metadata/7");
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  const std::string body = kFullItem;
  // The copy has to be compressed, as the name of the writer says, and its folder must already
  // exist, which the lines above see to.
  ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(platform::Bytes(body.begin(), body.end()), file, true));

  Listing l = listing(unreachable);
  offMain([&] { l.item->resolve(); });
  // Removed before the first check, so an ASSERT that ends the test early cannot leave the copy
  // behind for later runs.
  std::filesystem::remove(file);

  auto movie = std::dynamic_pointer_cast<JXCMediaObject>(l.item);
  ASSERT_TRUE(movie);
  EXPECT_TRUE(movie->resolved());
  EXPECT_EQ(movie->title(), "The Full Title");
  EXPECT_EQ(http_.requestCount(), 0u) << "no load";
  EXPECT_EQ(movie->server(), std::static_pointer_cast<JXCServer>(JXDeviceServer::currentServer()))
      << "the item now belongs to the copy's server";
  ASSERT_TRUE(movie->firstPart());
  EXPECT_EQ(movie->firstPart()->key(), sync->syncPathForServer(unreachable, "/library/parts/3/file.mkv"))
      << "keys on this device stay server paths (no URL), of the copy's folder in sync storage";
}

TEST_F(BaseObjectResolutionTest, TwoResolutionsOfOneObjectDoNotOverlap) {
  // Keeps the first request open for about 300 ms, long enough for the second thread to call
  // resolve in the meantime. Without the delay the two calls could simply follow each other and
  // prove nothing.
  delayMs_ = 300;
  Listing l = listing(server_);
  auto first = std::async(std::launch::async, [&] { l.item->resolve(); });
  auto second = std::async(std::launch::async, [&] { l.item->resolve(); });
  // Waits by polling both futures while the main loop turns. Which thread gets in first does not
  // matter, since the checks below are the same either way.
  ASSERT_TRUE(zelk::test::runUntil(
      [&] {
        return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
               second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      },
      20.0));
  EXPECT_TRUE(l.item->resolved());
  // One request at a time shows that the calls did not overlap; the single request in total shows
  // that the later caller saw the finished result and did not load again.
  EXPECT_EQ(maxInFlight_.load(), 1);
  EXPECT_EQ(metadataRequests().size(), 1u) << "the second caller found it resolved";
}

TEST_F(BaseObjectResolutionTest, CancellingEndsTheRunningResolutionAsAFailure) {
  // Long enough to cancel in the middle. If cancelling had no effect, the full reply would come
  // after about 5 s, inside the 10 s wait below, and the item would end up resolved.
  delayMs_ = 5000;
  Listing l = listing(server_);
  l.item->cancelResolution();  // none runs: nothing happens
  auto running = std::async(std::launch::async, [&] { l.item->resolve(); });
  // Both conditions are needed: the server must have the request, and the item must already hold
  // its resolution container. A cancel that came too early would do nothing, like the call above.
  ASSERT_TRUE(zelk::test::runUntil([&] { return inFlight_.load() == 1 && l.item->resolutionContainer(); }, 10.0));
  l.item->cancelResolution();  // on the main thread, while resolve holds its lock
  ASSERT_TRUE(zelk::test::runUntil(
      [&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10.0));
  // Lets the waiting handler go. It comes after the wait so that the resolution has to end through
  // the cancel and not through an early reply.
  release_ = true;
  EXPECT_FALSE(l.item->resolved());
  EXPECT_EQ(l.item->title(), "Short");
}

TEST_F(BaseObjectResolutionTest, LookupNodeItemsMoveToTheBestServer) {
  // The node answers from this loopback server too, so either way the load stays local.
  JXCNetworkEndpointValues saved = JXCNetworkEndpoints::current();
  // The endpoints are global, so the old values are kept in saved and put back at the end;
  // otherwise later tests would look for the node on a port that is already closed.
  JXCNetworkEndpoints::update([&](JXCNetworkEndpointValues& v) {
    v.lookupNodeHost = "127.0.0.1";
    v.lookupNodePort = static_cast<std::uint16_t>(http_.port());
  });
  Ref<JXNodeServerConfig> node = JXNodeServerConfig::sharedInstance();
  // Read after the endpoints were changed. The item's key is this URL followed by the path, and
  // resolve is expected to cut it back to the bare path.
  const std::string base = node->urlString().value_or("");

  struct Case {
    const char* name;
    bool bestServer;
  };
  // The first round offers an owned, current server that can transcode, and the item must move to
  // it. The second offers none, so the item stays with the node, yet its key is still shortened
  // and one reassignment is still logged.
  for (const Case& c : {Case{"a transcoding current server", true}, Case{"no server at all", false}}) {
    SCOPED_TRACE(c.name);
    Ref<JXServerConfig> best;
    if (c.bestServer) {
      best = mediaServer(http_.port());
      best->setSupportsVideoTranscoding(true);
      best->setOwned(true);
      JXConfigSettings::sharedInstance()->setServers({best});
      JXConfigSettings::sharedInstance()->setCurrentServer(best, false);
    } else {
      JXConfigSettings::sharedInstance()->setCurrentServer(nullptr, false);
      JXConfigSettings::sharedInstance()->setServers({});
    }
    auto item = makeRef<JXCMediaObject>();
    item->setKey(base + "/library/metadata/7");
    item->setServer(node);
    // Made by hand and not read from XML, so nothing else has set the flag that lets resolve run.
    item->setExtendedDetails(true);
    LogCapture log;

    offMain([&] { item->resolve(); });

    int reassigned = 0;
    for (const auto& line : log.lines())
      if (line.find("Reassigned server to") != std::string::npos) ++reassigned;
    EXPECT_EQ(reassigned, 1);
    EXPECT_EQ(item->key(), "/library/metadata/7");
    if (c.bestServer)
      EXPECT_EQ(item->server(), std::static_pointer_cast<JXCServer>(best));
    else
      EXPECT_EQ(item->server(), std::static_pointer_cast<JXCServer>(node));
    EXPECT_TRUE(item->resolved());
  }
  JXCNetworkEndpoints::set(saved);
}

// ---- Remote play parameters

struct PlayCase {
  const char* name;
  std::string element;  // in a list at kListPath on the media server
  // When false the element is parsed on its own and given its server directly, so it has no list
  // to name.
  bool inList;
  // No value means that the item offers no parameters at all, as for a directory or an item
  // without a key.
  std::optional<platform::Dictionary> expected;
};

TEST_F(BaseObjectResolutionTest, RemotePlayParameters) {
  const std::string port = std::to_string(http_.port());
  // A resume position of 0 leaves out the offset entry, while 90000 is passed on unchanged as a
  // number in milliseconds. The port is text, so the types have to match as well as the values.
  // Without a list, the item's own key fills containerKey too.
  const std::vector<PlayCase> cases = {
      {"a directory", R"(<Directory key="/library/sections/1"/>)", true, std::nullopt},
      {"an item without key", R"(<Video title="x"/>)", true, std::nullopt},
      {"no resume position",
       R"(<Video key="/library/metadata/7" viewOffset="0"/>)", true,
       platform::Dictionary{{"containerKey", std::string(kListPath)},
                            {"key", std::string("/library/metadata/7")},
                            {"address", std::string("127.0.0.1")},
                            {"port", port},
                            {"protocol", std::string("http")},
                            {"machineIdentifier", std::string("media-1")}}},
      {"resume at 90 s",
       R"(<Video key="/library/metadata/7" viewOffset="90000"/>)", true,
       platform::Dictionary{{"containerKey", std::string(kListPath)},
                            {"key", std::string("/library/metadata/7")},
                            {"offset", 90000},
                            {"address", std::string("127.0.0.1")},
                            {"port", port},
                            {"protocol", std::string("http")},
                            {"machineIdentifier", std::string("media-1")}}},
      {"no list: the key stands for the list",
       R"(<Video key="/library/metadata/7"/>)", false,
       platform::Dictionary{{"containerKey", std::string("/library/metadata/7")},
                            {"key", std::string("/library/metadata/7")},
                            {"address", std::string("127.0.0.1")},
                            {"port", port},
                            {"protocol", std::string("http")},
                            {"machineIdentifier", std::string("media-1")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<JXCBaseObject> item;
    Listing l;
    if (c.inList) {
      l = listing(server_, "<MediaContainer>" + c.element + "</MediaContainer>");
      item = l.item;
    } else {
      zelk::test::XMLSnippet xml("<MediaContainer>" + c.element + "</MediaContainer>");
      item = std::dynamic_pointer_cast<JXCBaseObject>(JXCObject::objectForXMLElement(xml.firstChild()));
      ASSERT_TRUE(item);
      // An item in a list gets its server through that list; this one has none, and the address
      // entries are taken from the server.
      item->setServer(server_);
    }
    ASSERT_TRUE(item);
    EXPECT_EQ(item->remotePlayParameters(), c.expected);
  }
}

TEST_F(BaseObjectResolutionTest, RemotePlayParametersOfAccountItemsNameTheNode) {
  auto item = makeRef<JXCMediaObject>();
  // A full URL as key: the parameters keep only its path and query, "/library/metadata/5?x=1", and
  // drop the scheme and host. With no list, the same text serves as containerKey.
  item->setKey(std::string("https://zelk.example/library/metadata/5?x=1"));
  item->setServer(JXMyZelkServerConfig::sharedInstance());
  std::optional<platform::Dictionary> parameters = item->remotePlayParameters();
  ASSERT_TRUE(parameters);
  EXPECT_EQ((*parameters)["key"], platform::Value(std::string("/library/metadata/5?x=1")));
  EXPECT_EQ((*parameters)["containerKey"], platform::Value(std::string("/library/metadata/5?x=1")));
  EXPECT_EQ((*parameters)["machineIdentifier"], platform::Value(std::string("node")));
  // The address and port come from the node's current connection, not from the account server the
  // item belongs to.
  auto node = JXNodeServerConfig::sharedInstance()->currentConnection();
  ASSERT_TRUE(node);
  EXPECT_EQ((*parameters)["address"], node->at("Host"));
  EXPECT_EQ((*parameters)["port"], node->at("Port")) << "as the node stores it";
  EXPECT_EQ((*parameters)["protocol"], platform::Value(std::string("http")));
}

TEST_F(BaseObjectResolutionTest, SyncedCopyNeedsTheDeviceToPublishItself) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setBool(JXPreferSyncedContent, true);
  JXContentManager::sharedManager()->setShareSyncedContent(true);
  // The one switch that is off. Synced content is preferred and shared, but with the mobile server
  // disabled the parameters must still name the media server.
  defaults.setBool(JXCMobileServerEnabledKey, false);
  Listing l = listing(server_, R"(<MediaContainer><Video key="/library/metadata/7"/></MediaContainer>)");
  std::optional<platform::Dictionary> parameters = l.item->remotePlayParameters();
  // The preference and the sharing flag are put back before the ASSERT, which could otherwise
  // leave the test early and carry them into later ones.
  defaults.removeObject(JXPreferSyncedContent);
  JXContentManager::sharedManager()->setShareSyncedContent(false);
  ASSERT_TRUE(parameters);
  EXPECT_EQ((*parameters)["machineIdentifier"], platform::Value(std::string("media-1")));
  EXPECT_EQ((*parameters)["key"], platform::Value(std::string("/library/metadata/7")));
}

}  // namespace
