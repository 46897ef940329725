// The information updates of a media-server record against a small media
// server on 127.0.0.1: the lists, their log lines and notifications, the
// transcode-queue poll and the photo section request.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCError.h"
#include "core/JXCLog.h"
#include "core/JXCObject.h"
#include "model/JXCBaseObject.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCTranscodeJob.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

using zelk::test::runUntil;

namespace {

// The properties test compares version, multi-user support, transcoding support, server class,
// account and mapping state with these attributes.
constexpr const char* kRoot =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<MediaContainer size="0" friendlyName="Den" machineIdentifier="abc123" version="0.9.9.4-1a2b"
    allowMediaDeletion="1" multiuser="1" transcoderAudio="1" transcoderVideoQualities="0,1,2"
    myZelkUsername="owner@example.com" myZelkMappingState="mapped" serverClass="primary"/>)";

// The keys are relative: "1" must come out as /library/sections/1. Only the second section has its
// own sourceTitle, so the source title test can see both a missing and an existing one.
constexpr const char* kSections =
    R"(<MediaContainer size="2" title1="Libraries">
  <Directory key="1" type="movie" title="Movies" uuid="6e1a0c44-0000-4b1c-9a3e-1f2e3d4c5b6a" allowSync="1"/>
  <Directory key="2" type="artist" title="Music" uuid="b1b2b3b4-0000-4000-8000-123456789abc" sourceTitle="Own shelf"/>
</MediaContainer>)";

// The identifier and the media tag attributes stand on the container alone, and the list test
// expects to find them on the items.
constexpr const char* kRecentlyAdded =
    R"(<MediaContainer size="2" identifier="com.zelkapp.plugins.library"
    mediaTagPrefix="/system/bundle/media/flags/" mediaTagVersion="1388350000">
  <Video ratingKey="101" key="/library/metadata/101" type="movie" title="The Long Road" librarySectionID="1"/>
  <Directory ratingKey="200" key="/library/metadata/200/children" type="season" title="Season 1"/>
</MediaContainer>)";

constexpr const char* kPlaylists =
    R"(<MediaContainer size="1" identifier="com.zelkapp.plugins.library"
    mediaTagPrefix="/system/bundle/media/flags/" mediaTagVersion="1388350000">
  <Playlist ratingKey="300" key="/playlists/300/items" type="playlist" title="Favourites" playlistType="video"/>
</MediaContainer>)";

constexpr const char* kOnDeck =
    R"(<MediaContainer size="1" identifier="com.zelkapp.plugins.library"
    mediaTagPrefix="/system/bundle/media/flags/" mediaTagVersion="1388350000">
  <Video ratingKey="102" key="/library/metadata/102" type="episode" title="Pilot" viewOffset="1200"/>
</MediaContainer>)";

constexpr const char* kChannels =
    R"(<MediaContainer size="2" title1="Channels">
  <Directory key="/video/news" title="News" identifier="com.zelkapp.plugins.news" platforms="iOS"/>
  <Directory key="/music/radio" title="Radio" identifier="com.zelkapp.plugins.radio" platforms=""/>
</MediaContainer>)";

constexpr const char* kClients =
    R"(<MediaContainer size="2">
  <Server name="Living Room" host="127.0.0.1" address="127.0.0.1" port="32500" machineIdentifier="player-1"
      version="1.0.3" protocol="zelk" product="Zelk Home Theater" protocolVersion="1"
      protocolCapabilities="timeline,playback"/>
  <Server name="Kitchen" address="127.0.0.1" port="32501" machineIdentifier="player-2" version="1.0"/>
</MediaContainer>)";

// The second job is at 100 percent and still counts as a job: the poll test expects two.
constexpr const char* kTwoJobs =
    R"(<MediaContainer size="2">
  <TranscodeJob generatorID="3" key="/sync/transcodeJobs/3" ratingKey="101" title="The Long Road" progress="42.5"/>
  <TranscodeJob generatorID="4" key="/sync/transcodeJobs/4" title="Daily" progress="100.0"/>
</MediaContainer>)";

// Serves as the empty queue and, in the photo section test, as a successful answer that contains
// no section.
constexpr const char* kNoJobs = R"(<MediaContainer size="0"/>)";

constexpr const char* kNewPhotoSection =
    R"(<MediaContainer size="1">
  <Directory key="7" type="photo" title="Camera Roll" uuid="77777777-0000-4000-8000-000000000007"/>
</MediaContainer>)";

// The request paths (without query) of every list.
const std::vector<std::string>& listPaths() {
  // The library sections path is left out on purpose of the checks that use this: tests of the
  // item lists expect no request on these paths, while sections may have been asked for.
  static const std::vector<std::string> paths = {"/library/recentlyAdded", "/playlists/all", "/library/onDeck",
                                                 "/channels/all",          "/clients",       "/sync/transcodeQueue"};
  return paths;
}

// A media server whose answers each test sets per path.
class FakeMediaServer {
 public:
  // Registers the handlers once and fills in a default answer for each path. A handler looks its
  // answer up when a request comes in, so a later set() changes the next answer without restarting
  // the server.
  FakeMediaServer() {
    set("/", 200, kRoot);
    set("/library/sections", 200, kSections);
    set("/library/recentlyAdded", 200, kRecentlyAdded);
    set("/playlists/all", 200, kPlaylists);
    set("/library/onDeck", 200, kOnDeck);
    set("/channels/all", 200, kChannels);
    set("/clients", 200, kClients);
    set("/sync/transcodeQueue", 200, kNoJobs);
    set("POST /library/sections", 200, kNewPhotoSection);
    for (const char* path : {"/", "/library/sections", "/library/recentlyAdded", "/playlists/all", "/library/onDeck",
                             "/channels/all", "/clients", "/sync/transcodeQueue"}) {
      // The handler runs long after the loop has ended, so it captures its own copy of the path.
      std::string key = path;
      http_.http().Get(path, [this, key](const testhttp::Request& req, testhttp::Response& res) {
        // The hook is copied under the lock and called after the lock is released. It may
        // therefore take its time or call set() without blocking on the same mutex.
        std::function<void(const std::string&)> hook;
        {
          std::lock_guard lock(mutex_);
          hook = onRequest_;
        }
        if (hook) hook(req.path);
        answer(key, res);
      });
    }
    http_.http().Post("/library/sections", [this](const testhttp::Request&, testhttp::Response& res) {
      answer("POST /library/sections", res);
    });
  }

  bool start() { return http_.start(); }
  void stop() { http_.stop(); }
  std::string port() const { return std::to_string(http_.port()); }
  std::vector<testhttp::Request> requests(const std::string& path) { return http_.requests(path); }
  size_t count(const std::string& path) { return http_.requests(path).size(); }

  // The key is the bare path for GET and "POST " plus the path for POST, so both methods can
  // answer differently on /library/sections. Status and body are replaced together under the lock,
  // so a request cannot see half of a change.
  void set(const std::string& key, int status, std::string body) {
    std::lock_guard lock(mutex_);
    replies_[key] = {status, std::move(body)};
  }
  // Called on the server's thread before a GET is answered.
  void setOnRequest(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    onRequest_ = std::move(hook);
  }

 private:
  // Holds the lock until the body has been handed over, because the structured binding refers to
  // the entry in the map, not to a copy.
  void answer(const std::string& key, testhttp::Response& res) {
    std::lock_guard lock(mutex_);
    auto& [status, body] = replies_[key];
    res.status = status;
    res.set_content(body, "text/xml");
  }

  zelk::test::LoopbackHTTPServer http_;
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> replies_;
  std::function<void(const std::string&)> onRequest_;
};

// The messages of every log line while it lives.
class LogCapture {
 public:
  // The sink captures the shared state and not the capture object, so a line still being delivered
  // while the sink is removed has valid memory to write to.
  LogCapture() : state_(std::make_shared<State>()) {
    id_ = JXCLog::addSink([state = state_](const JXCLogLine& line) {
      std::lock_guard lock(state->mutex);
      state->lines.emplace_back(line.message);
    });
  }
  ~LogCapture() { JXCLog::removeSink(id_); }
  // Compares whole messages, so the expected text must be complete, including the formatted record
  // and item count.
  size_t count(const std::string& message) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<size_t>(std::count(state_->lines.begin(), state_->lines.end(), message));
  }
  bool contains(const std::string& message) const { return count(message) > 0; }

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_;
  int id_ = 0;
};

// The notifications of the given names, with the sender and the queue they came on.
class NotificationCapture {
 public:
  struct Seen {
    std::string name;
    // Kept as a bare address for comparison and not as a reference, so a capture does not keep a
    // record alive. It must not be dereferenced.
    const void* object;
    bool onBackgroundQueue;
    bool onMainThread;
  };

  // No sender is given, so notices from other records are captured too; callers compare the object
  // to pick out their own. As with the log, the callbacks share ownership of the state.
  explicit NotificationCapture(const std::vector<std::string>& names) : state_(std::make_shared<State>()) {
    for (const auto& name : names)
      tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [state = state_](const platform::Notification& n) {
            // Queue and thread are read inside the callback, since they describe the delivery and
            // cannot be found out later.
            Seen seen{n.name, n.object.get(),
                      platform::DispatchQueue::global(platform::QueuePriority::background).isCurrent(),
                      platform::RunLoop::isMainThread()};
            std::lock_guard lock(state->mutex);
            state->seen.push_back(std::move(seen));
          }));
  }
  // Copies the matches in order of arrival, so front() is the oldest and back() the newest at the
  // time of the call.
  std::vector<Seen> seen(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    std::vector<Seen> out;
    for (const auto& s : state_->seen)
      if (s.name == name) out.push_back(s);
    return out;
  }
  size_t count(const std::string& name) const { return seen(name).size(); }

 private:
  struct State {
    std::mutex mutex;
    std::vector<Seen> seen;
  };
  std::shared_ptr<State> state_;
  std::vector<platform::ObserverToken> tokens_;
};

const std::vector<std::string>& listNotifications() {
  // There is no entry for the proxied players, so tests of those look at the request count or the
  // list instead.
  static const std::vector<std::string> names = {
      "JXCServerLibraryDidUpdate", "JXCServerRecentlyAddedDidUpdate", "JXCServerPlaylistsDidUpdateNotification",
      "JXCServerOnDeckDidUpdate",  "JXCServerChannelsDidUpdate",      "JXCServerTranscodeQueueDidUpdate"};
  return names;
}

// The updates block: run them off the main thread, as their callers do.
template <class F>
void offMain(F f) {
  // get() waits for the work to end and passes on an exception. Lambdas given here may therefore
  // capture the test's locals by reference.
  std::async(std::launch::async, std::move(f)).get();
}

// Sync runs started (the sync manager says why each one stops at once: the
// tests have no sync items).
size_t syncRuns(const LogCapture& log) {
  // Both messages are added up, because a run that starts while another is going on ends with the
  // second message and would be missed otherwise.
  return log.count("No sync items - aborting") + log.count("Sync already in progress - aborting");
}

// Gives each test its own fake server and builds records that already point at it. Records are
// collected so that TearDown can break the links between them and their list items.
class ServerUpdatesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ZelkMobileAppDelegate::sharedDelegate()->setupReachability(); }

  void SetUp() override {
    // Starts signed out, so whether a record counts as owned depends on how record() sets it up
    // and not on leftover account data.
    JXAccountManager::sharedManager()->clearAllAccountData();
    setOnlyShowSyncedContent(false);
    // Has to run before record(), which reads the server's port.
    ASSERT_TRUE(server_.start());
  }

  void TearDown() override {
    // Lists bind their objects to the record; let go of them so the records go too.
    for (auto& r : records_) {
      r->setLibrarySections(std::nullopt);
      r->setRecentlyAdded(std::nullopt);
      r->setPlaylists(std::nullopt);
      r->setOnDeck(std::nullopt);
      r->setChannels(std::nullopt);
      r->setProxiedPlayers(std::nullopt);
    }
    records_.clear();
    server_.stop();
  }

  // The switch without its connectivity notification, which would make every
  // live record test its connections again.
  static void setOnlyShowSyncedContent(bool on) {
    // Writes the stored default directly; the value outlives a test, which is why SetUp sets it to
    // false again.
    platform::UserDefaults::standard().setBool(JXCOnlyShowSyncedContentKey, on);
  }

  // A record whose current connection is the fake server. A shared record is
  // mapped to another account.
  Ref<JXServerConfig> record(bool owned, bool local) {
    auto r = JXServerConfig::create();
    r->setIdentifier(std::string("abc123"));
    r->setFriendlyName(std::string("Den"));
    auto c = r->addConnection("127.0.0.1", server_.port(), JXCConnectionType::discovered);
    r->setCurrentConnection(c);
    r->setReachabilityChecked(true);
    r->setLocal(local);
    if (owned)
      r->setOwned(true);
    else
      r->setMyZelkAccount(std::string("friend@example.com"));
    // This list holds a strong reference until TearDown, so a test that wants the record to be
    // released must clear it first.
    records_.push_back(r);
    return r;
  }

  // Formats with the record itself, so the expected line contains the same text for the record as
  // the logged one.
  static std::string line(std::string_view format, const Ref<JXServerConfig>& r) { return platform::format(format, r); }
  static std::string line(std::string_view format, const Ref<JXServerConfig>& r, int n) {
    return platform::format(format, r, n);
  }

  // Waits for one more notification of that name for the record.
  static bool posted(const NotificationCapture& notes, const std::string& name, const Ref<JXServerConfig>& r,
                     size_t times = 1) {
    // Counts from the start of the capture, not from this call: to wait for a second notice the
    // caller passes 2. Extra notices do not fail it, because the test is for at least that many.
    return runUntil(
        [&] {
          size_t n = 0;
          // The comparison adds 1 for a notice sent by this record and 0 for one sent by another.
          for (const auto& s : notes.seen(name)) n += s.object == r.get();
          return n >= times;
        },
        5.0);
  }

  FakeMediaServer server_;
  std::vector<Ref<JXServerConfig>> records_;
};

}  // namespace

// ---- Properties and library sections

TEST_F(ServerUpdatesTest, PropertiesComeFromTheRootAndAFailedLoadClearsOnlyTheMapping) {
  // Loads the properties three times: with a good answer, with status 500, and without a current
  // connection. The 500 is an answer from the server, so it clears account and mapping, while
  // version and multi-user support stay as learned before.
  auto r = record(true, true);
  offMain([&] { r->updateProperties(); });
  EXPECT_EQ(r->version(), "0.9.9.4-1a2b");
  EXPECT_TRUE(r->supportsMultiUser());
  EXPECT_TRUE(r->supportsAudioTranscoding());
  EXPECT_TRUE(r->supportsVideoTranscoding());
  EXPECT_EQ(r->serverClass(), "primary");
  EXPECT_EQ(r->myZelkAccount(), "owner@example.com");
  EXPECT_EQ(r->mappingState(), JXCMappingState::mapped);

  server_.set("/", 500, "oops");
  offMain([&] { r->updateProperties(); });
  EXPECT_EQ(r->myZelkAccount(), std::nullopt);
  EXPECT_EQ(r->mappingState(), JXCMappingState::unknown);
  EXPECT_EQ(r->version(), "0.9.9.4-1a2b");
  EXPECT_TRUE(r->supportsMultiUser());

  // Without a current connection nothing is asked, and nothing learned.
  server_.set("/", 200, kRoot);
  // The failed load above removed the account, so it is put back to make a wrong change visible
  // after the next call.
  r->setMyZelkAccount(std::string("owner@example.com"));
  r->setCurrentConnection(std::nullopt);
  // Earlier loads have already asked for the root, so the check compares with this count and not
  // with zero.
  size_t before = server_.count("/");
  offMain([&] { r->updateProperties(); });
  EXPECT_EQ(server_.count("/"), before);
  EXPECT_EQ(r->myZelkAccount(), "owner@example.com");
}

// Signed out, a server mapped to another account is shared; losing the
// mapping to a failed connection would make it owned (the account's token,
// deletion). No answer keeps the mapping; only an answer replaces it.
TEST_F(ServerUpdatesTest, NoAnswerKeepsTheAccountMappingSoASharedServerStaysShared) {
  auto r = record(false, true);
  // Sets a known state on top of the other account's name, so the test can tell a kept mapping
  // from one reset to unknown.
  r->setMappingState(JXCMappingState::mapped);
  ASSERT_FALSE(r->owned());
  // Nothing listens on the discard port: the load fails without a status.
  r->setCurrentConnection(r->addConnection("127.0.0.1", "9", JXCConnectionType::discovered));
  offMain([&] { r->updateProperties(); });
  EXPECT_EQ(r->myZelkAccount(), "friend@example.com");
  EXPECT_EQ(r->mappingState(), JXCMappingState::mapped);
  EXPECT_FALSE(r->owned());
  // The dictionary form of the record has to agree with owned(), since a record built from it
  // would otherwise turn into an owned one.
  EXPECT_FALSE(r->dictionary().at("owned").toBool());
}

TEST_F(ServerUpdatesTest, LibrarySectionsAreBoundToTheRecord) {
  LogCapture log;
  NotificationCapture notes(listNotifications());
  auto r = record(true, true);
  offMain([&] { r->updateLibrarySections(); });

  auto sections = r->librarySections();
  ASSERT_TRUE(sections);
  ASSERT_EQ(sections->size(), 2u);
  // The server sent only "1" and "2"; the full paths show that the keys were resolved against the
  // path of the request.
  const char* keys[] = {"/library/sections/1", "/library/sections/2"};
  for (size_t i = 0; i < 2; ++i) {
    auto section = std::dynamic_pointer_cast<JXCBaseObject>((*sections)[i]);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->key(), keys[i]);
    // The section must point to the record it was loaded for, and the next line checks that it no
    // longer refers to the parsed container.
    EXPECT_EQ(section->server().get(), r.get());
    EXPECT_EQ(section->container(), nullptr);
  }
  EXPECT_TRUE(log.contains(line("Updated library section list for %@ (%d items)", r, 2)));
  ASSERT_TRUE(posted(notes, "JXCServerLibraryDidUpdate", r));
  // Safe to take the front because the wait above has already seen a notice, and this test has
  // only one record to send them.
  auto seen = notes.seen("JXCServerLibraryDidUpdate").front();
  EXPECT_TRUE(seen.onBackgroundQueue);
  EXPECT_FALSE(seen.onMainThread);
}

TEST_F(ServerUpdatesTest, SourceTitleOfTheRecordIsCopiedOntoTheSections) {
  struct Case {
    const char* label;
    std::optional<std::string> recordTitle;
    std::optional<std::string> first, second;
  };
  // A title on the record replaces the title of both sections, even the second one's own. An empty
  // title works like a missing one: the first section stays without a title and the second keeps
  // "Own shelf".
  const std::vector<Case> cases = {
      {"set", std::string("Anna's Library"), std::string("Anna's Library"), std::string("Anna's Library")},
      {"empty", std::string(""), std::nullopt, std::string("Own shelf")},
      {"missing", std::nullopt, std::nullopt, std::string("Own shelf")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = record(false, true);
    // Must be set before the update, which copies the title while it builds the list.
    r->setSourceTitle(c.recordTitle);
    offMain([&] { r->updateLibrarySections(); });
    auto sections = r->librarySections();
    ASSERT_TRUE(sections);
    ASSERT_EQ(sections->size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<JXCBaseObject>((*sections)[0])->sourceTitle(), c.first);
    EXPECT_EQ(std::dynamic_pointer_cast<JXCBaseObject>((*sections)[1])->sourceTitle(), c.second);
  }
}

TEST_F(ServerUpdatesTest, FailedLibrarySectionsLoadLeavesNoList) {
  LogCapture log;
  NotificationCapture notes(listNotifications());
  auto r = record(true, true);
  offMain([&] { r->updateLibrarySections(); });
  ASSERT_TRUE(r->librarySections());
  ASSERT_TRUE(posted(notes, "JXCServerLibraryDidUpdate", r, 1));

  // The good load has posted once, so the 404 waits for a total of 2 and the 500 for a total of 3.
  size_t posts = 1;
  for (int status : {404, 500}) {
    SCOPED_TRACE(status);
    server_.set("/library/sections", status, "<html>no</html>");
    // The capture runs through both rounds and the record is the same, so the error line must grow
    // by one from this count.
    size_t logged = log.count(line("Error loading library section list for %@", r));
    offMain([&] { r->updateLibrarySections(); });
    EXPECT_FALSE(r->librarySections());
    EXPECT_EQ(log.count(line("Error loading library section list for %@", r)), logged + 1);
    EXPECT_TRUE(posted(notes, "JXCServerLibraryDidUpdate", r, ++posts));
  }
}

// ---- Lists of items

TEST_F(ServerUpdatesTest, ItemListsOfAnOwnedServer) {
  struct Case {
    const char* label;
    // Member pointers let one loop run all three updates and read the list that belongs to each.
    void (JXServerConfig::*update)();
    JXServerConfig::ObjectList (JXServerConfig::*list)() const;
    // Without the query, because the fake server registers and counts requests by path alone; the
    // query is compared separately below.
    std::string path;   // request path
    // With the query, since the items are expected to remember the complete path they were loaded
    // from.
    std::string containerPath;
    std::map<std::string, std::string> query;
    const char* successLine;
    const char* errorLine;
    const char* notification;
    size_t items;
  };
  const std::vector<Case> cases = {
      {"recently added", &JXServerConfig::updateRecentlyAdded, &JXServerConfig::recentlyAdded,
       "/library/recentlyAdded", "/library/recentlyAdded?unwatched=1", {{"unwatched", "1"}},
       "Updated recently added content list for %@ (%d items)", "Error loading recently added content list for %@",
       "JXCServerRecentlyAddedDidUpdate", 2},
      {"playlists", &JXServerConfig::updatePlaylists, &JXServerConfig::playlists, "/playlists/all",
       "/playlists/all?type=15&sort=titleSort", {{"type", "15"}, {"sort", "titleSort"}},
       "Updated playlists content list for %@ (%d items)", "Error loading playlists content list for %@",
       "JXCServerPlaylistsDidUpdateNotification", 1},
      {"on deck", &JXServerConfig::updateOnDeck, &JXServerConfig::onDeck, "/library/onDeck", "/library/onDeck", {},
       "Updated on deck content list for %@ (%d items)", "Error loading on deck content list for %@",
       "JXCServerOnDeckDidUpdate", 1},
  };
  LogCapture log;
  NotificationCapture notes(listNotifications());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = record(true, false);  // owned: loaded even from outside the LAN
    // The inner parentheses are needed: the call operator binds tighter than .*, so the member
    // must be selected first.
    offMain([&] { ((*r).*c.update)(); });

    auto requests = server_.requests(c.path);
    // Exactly one holds although the server is shared by the rows, because each row uses a
    // different path.
    ASSERT_EQ(requests.size(), 1u);
    for (const auto& [name, value] : c.query) EXPECT_EQ(requests[0].get_param_value(name.c_str()), value) << name;

    auto list = ((*r).*c.list)();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), c.items);
    for (const auto& object : *list) {
      auto item = std::dynamic_pointer_cast<JXCBaseObject>(object);
      ASSERT_TRUE(item);
      EXPECT_EQ(item->server().get(), r.get());
      EXPECT_EQ(item->container(), nullptr);
      EXPECT_EQ(item->containerPath(), c.containerPath);
      EXPECT_EQ(item->identifier(), "com.zelkapp.plugins.library");
      EXPECT_EQ(item->mediaFlagPrefix(), "/system/bundle/media/flags/");
      // The attribute text from the container arrives on the item as a number.
      EXPECT_EQ(item->mediaFlagVersion(), 1388350000);
    }
    EXPECT_TRUE(log.contains(line(c.successLine, r, static_cast<int>(c.items))));
    ASSERT_TRUE(posted(notes, c.notification, r));
    // The newest notice is the one from the load just made; it must come on the background queue
    // like that of the sections.
    EXPECT_TRUE(notes.seen(c.notification).back().onBackgroundQueue);

    // A failed load replaces the list by none and still tells the observers.
    server_.set(c.path, 404, "");
    offMain([&] { ((*r).*c.update)(); });
    EXPECT_FALSE(((*r).*c.list)());
    EXPECT_TRUE(log.contains(line(c.errorLine, r)));
    EXPECT_TRUE(posted(notes, c.notification, r, 2));
  }
}

TEST_F(ServerUpdatesTest, SharedServerFromOutsideTheLANGetsNoItemLists) {
  LogCapture log;
  NotificationCapture notes(listNotifications());
  auto r = record(false, false);
  // Confirms both halves of the setup: neither ownership nor the local network would allow the
  // lists to be loaded.
  ASSERT_FALSE(r->owned());
  ASSERT_TRUE(r->roaming());
  // Lists of an earlier update are dropped.
  JXServerConfig::ObjectList stale = std::vector<Ref<JXCObject>>{makeRef<JXCBaseObject>()};
  // Filled by hand, so that an empty list after the updates must come from clearing and not from
  // never having had one.
  r->setRecentlyAdded(stale);
  r->setPlaylists(stale);
  r->setOnDeck(stale);
  r->setChannels(stale);

  offMain([&] {
    r->updateRecentlyAdded();
    r->updatePlaylists();
    r->updateOnDeck();
    r->updateChannels();
    r->updateProxiedPlayers();
  });
  EXPECT_FALSE(r->recentlyAdded());
  EXPECT_FALSE(r->playlists());
  EXPECT_FALSE(r->onDeck());
  EXPECT_FALSE(r->channels());  // nothing of "/channels/all" is stored for it
  EXPECT_FALSE(r->proxiedPlayers());
  for (const auto& path : listPaths()) {
    // The transcode queue update is not among the calls above, so its path says nothing about this
    // case.
    if (path == "/sync/transcodeQueue") continue;
    EXPECT_EQ(server_.count(path), 0u) << path;
  }
  // Online is 1 and roaming is 1, so the line shows that being away from the local network is the
  // reason, not a missing connection.
  EXPECT_TRUE(log.contains(platform::format("Not updating proxied players for %@ (online = %d, roaming = %d)", r, 1, 1)));
  for (const char* name : {"JXCServerRecentlyAddedDidUpdate", "JXCServerPlaylistsDidUpdateNotification",
                           "JXCServerOnDeckDidUpdate", "JXCServerChannelsDidUpdate"})
    EXPECT_TRUE(posted(notes, name, r)) << name;

  // The same shared server on the LAN gets its lists.
  r->setLocal(true);
  // Being local is the only thing that changed; the record is still not owned. One On Deck item
  // and two channels now arrive from the default answers.
  offMain([&] {
    r->updateOnDeck();
    r->updateChannels();
  });
  ASSERT_TRUE(r->onDeck());
  EXPECT_EQ(r->onDeck()->size(), 1u);
  ASSERT_TRUE(r->channels());
  EXPECT_EQ(r->channels()->size(), 2u);
}

// ---- Channels and proxied players

TEST_F(ServerUpdatesTest, ChannelsAreBoundToTheRecord) {
  LogCapture log;
  NotificationCapture notes(listNotifications());
  auto r = record(true, true);
  offMain([&] { r->updateChannels(); });
  auto channels = r->channels();
  ASSERT_TRUE(channels);
  ASSERT_EQ(channels->size(), 2u);
  for (const auto& object : *channels) {
    EXPECT_EQ(object->server().get(), r.get());
    EXPECT_EQ(std::dynamic_pointer_cast<JXCBaseObject>(object)->container(), nullptr);
  }
  EXPECT_TRUE(log.contains(line("Updated channel list for %@", r)));
  EXPECT_TRUE(posted(notes, "JXCServerChannelsDidUpdate", r));

  server_.set("/channels/all", 500, "");
  offMain([&] { r->updateChannels(); });
  EXPECT_FALSE(r->channels());
  EXPECT_TRUE(log.contains(line("Error loading channel list for %@", r)));
  // Asks for a total of 2: one notice from the good load and one from the failed load.
  EXPECT_TRUE(posted(notes, "JXCServerChannelsDidUpdate", r, 2));

  // Only-synced browsing: the live list is not loaded (and there is no stored copy).
  server_.set("/channels/all", 200, kChannels);
  setOnlyShowSyncedContent(true);
  // The two loads above have already used this path, so only a rise over this count would mean a
  // new request.
  size_t before = server_.count("/channels/all");
  offMain([&] { r->updateChannels(); });
  // Switched back before the checks, so the stored setting does not stay on if one of them fails.
  setOnlyShowSyncedContent(false);
  EXPECT_EQ(server_.count("/channels/all"), before);
  EXPECT_FALSE(r->channels());
}

TEST_F(ServerUpdatesTest, ProxiedPlayersOfALocalServer) {
  LogCapture log;
  auto r = record(true, true);
  offMain([&] { r->updateProxiedPlayers(); });
  EXPECT_TRUE(log.contains(line("Updating proxied players for %@", r)));
  auto players = r->proxiedPlayers();
  ASSERT_TRUE(players);
  // The second entry has no protocol attributes and is still listed.
  EXPECT_EQ(players->size(), 2u);

  server_.set("/clients", 404, "");
  offMain([&] { r->updateProxiedPlayers(); });
  // A failed load clears the players that the first load found, so no outdated ones remain.
  EXPECT_FALSE(r->proxiedPlayers());
}

// ---- Transcode queue

TEST_F(ServerUpdatesTest, TranscodeQueuePollRunsWhileThereAreJobs) {
  // Time for the poll timer moves only through advance(), so a 60 second interval passes without
  // waiting. The scoped object ends the replacement when the test leaves.
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  LogCapture log;
  NotificationCapture notes(listNotifications());
  auto r = record(true, true);
  // The rest of the test depends on this default: the steps of 59 and 1 seconds below add up to
  // exactly one interval.
  EXPECT_EQ(r->transcodeQueueUpdateInterval(), 60.0);

  // None to none: no sync run, no poll.
  offMain([&] { r->updateTranscodeQueue(); });
  // An empty queue is stored as no list, so the next update can compare having jobs with having
  // none.
  EXPECT_FALSE(r->transcodeJobs());
  EXPECT_TRUE(posted(notes, "JXCServerTranscodeQueueDidUpdate", r));
  EXPECT_TRUE(log.contains(line("Updating the transcode queue for server %@", r)));

  // Jobs: a poll is scheduled on the main run loop after the interval.
  server_.set("/sync/transcodeQueue", 200, kTwoJobs);
  offMain([&] { r->updateTranscodeQueue(); });
  ASSERT_TRUE(r->transcodeJobs());
  EXPECT_EQ(r->transcodeJobs()->size(), 2u);
  // The timer is set up on the main run loop after the update has returned on its own thread, so
  // it has to be waited for.
  ASSERT_TRUE(runUntil([&] { return r->transcodeQueueUpdateTimer() != nullptr; }));
  EXPECT_EQ(r->transcodeQueueUpdateTimer()->interval().count(), 60.0);
  // Two requests so far: the one with the empty queue and the one that found the jobs.
  EXPECT_EQ(server_.count("/sync/transcodeQueue"), 2u);

  // One second short of the interval, so no poll may start; the following second completes it and
  // brings request number 3.
  clock.advance(platform::Seconds(59));
  zelk::test::runUntil([] { return false; }, 0.1);
  EXPECT_EQ(server_.count("/sync/transcodeQueue"), 2u);
  clock.advance(platform::Seconds(1));
  ASSERT_TRUE(runUntil([&] { return server_.count("/sync/transcodeQueue") == 3; }));
  // Jobs remain: the next poll follows.
  ASSERT_TRUE(runUntil([&] { return r->transcodeQueueUpdateTimer() != nullptr; }));
  // A sync run belongs to the change from some jobs to none, so polling with jobs still present
  // must not start one.
  EXPECT_EQ(syncRuns(log), 0u);

  // The jobs are done: one sync run, and polling stops.
  ASSERT_TRUE(posted(notes, "JXCServerTranscodeQueueDidUpdate", r, 3));
  // Changed only after the third notice, when the poll in progress has finished; its result and
  // the next one cannot be mixed up.
  server_.set("/sync/transcodeQueue", 200, kNoJobs);
  clock.advance(platform::Seconds(60));
  ASSERT_TRUE(runUntil([&] { return server_.count("/sync/transcodeQueue") == 4; }));
  // The fourth notice marks the end of the update, after which the stored jobs can be checked
  // without a race with the load.
  ASSERT_TRUE(posted(notes, "JXCServerTranscodeQueueDidUpdate", r, 4));
  EXPECT_FALSE(r->transcodeJobs());
  EXPECT_TRUE(runUntil([&] { return syncRuns(log) >= 1; }, 2.0));
  EXPECT_EQ(r->transcodeQueueUpdateTimer(), nullptr);
  // Five intervals' worth of time: a forgotten timer would send a fifth request here.
  clock.advance(platform::Seconds(300));
  zelk::test::runUntil([] { return false; }, 0.2);
  EXPECT_EQ(server_.count("/sync/transcodeQueue"), 4u);
  // Still exactly one after the long wait, so the end of the jobs was not reported twice.
  EXPECT_EQ(syncRuns(log), 1u);
}

TEST_F(ServerUpdatesTest, IntervalChangeReplacesAPendingPollByAnUpdateNow) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  NotificationCapture notes(listNotifications());
  auto r = record(true, true);

  // No poll pending: the value is only stored.
  r->setTranscodeQueueUpdateInterval(10);
  zelk::test::runUntil([] { return false; }, 0.1);
  EXPECT_EQ(r->transcodeQueueUpdateInterval(), 10.0);
  // Without a pending poll a new interval must not cause a request by itself.
  EXPECT_EQ(server_.count("/sync/transcodeQueue"), 0u);
  // Returns to 60, so the first poll below is scheduled with a value that differs from the later
  // 10.
  r->setTranscodeQueueUpdateInterval(60);

  server_.set("/sync/transcodeQueue", 200, kTwoJobs);
  offMain([&] { r->updateTranscodeQueue(); });
  ASSERT_TRUE(runUntil([&] { return r->transcodeQueueUpdateTimer() != nullptr; }));
  // Kept so that the later checks can see that this timer was stopped and that another object took
  // its place.
  auto first = r->transcodeQueueUpdateTimer();
  EXPECT_EQ(first->interval().count(), 60.0);

  // A poll is pending: it is replaced by an update now, which schedules the
  // next poll with the new interval.
  r->setTranscodeQueueUpdateInterval(10);
  // Checked directly after the call, so the old timer must be stopped by the setter itself and not
  // by the update that follows.
  EXPECT_FALSE(first->isValid());
  ASSERT_TRUE(runUntil([&] { return server_.count("/sync/transcodeQueue") == 2; }));
  ASSERT_TRUE(runUntil([&] {
    // Read once into a local, so the null check and the comparison look at the same timer even if
    // it is replaced in between.
    auto t = r->transcodeQueueUpdateTimer();
    return t && t != first;
  }));
  EXPECT_EQ(r->transcodeQueueUpdateTimer()->interval().count(), 10.0);
  // Ten seconds are enough for the third request, which proves that the new interval is really in
  // use and not just stored.
  clock.advance(platform::Seconds(10));
  ASSERT_TRUE(runUntil([&] { return server_.count("/sync/transcodeQueue") == 3; }));

  // End the poll: an empty queue after forgetting the jobs (no sync run).
  ASSERT_TRUE(runUntil([&] { return r->transcodeQueueUpdateTimer() != nullptr; }));
  ASSERT_TRUE(posted(notes, "JXCServerTranscodeQueueDidUpdate", r, 3));
  // The order matters. The empty answer and the forgotten jobs come first, then the interval
  // change triggers the update through the pending timer. The update goes from no jobs to no jobs,
  // so it neither starts a sync run nor schedules another poll.
  server_.set("/sync/transcodeQueue", 200, kNoJobs);
  r->setTranscodeJobs(std::nullopt);
  r->setTranscodeQueueUpdateInterval(60);
  ASSERT_TRUE(posted(notes, "JXCServerTranscodeQueueDidUpdate", r, 4));
  EXPECT_EQ(r->transcodeQueueUpdateTimer(), nullptr);
}

// ---- Photo section

TEST_F(ServerUpdatesTest, PhotoSectionNameIsStrictlyEscaped) {
  struct Case {
    std::string name;
    std::string escaped;
  };
  // A space becomes %20, & becomes %26 and = becomes %3D; left as they are, the last two would
  // split the query. The letter Ä is two bytes in UTF-8, C3 and 84, and each is escaped on its
  // own.
  const std::vector<Case> cases = {
      {"Camera Roll", "Camera%20Roll"},
      {"Fotos & Filme=1", "Fotos%20%26%20Filme%3D1"},
      {"Ännas Bilder", "%C3%84nnas%20Bilder"},
  };
  auto r = record(true, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh error for each name, so the message printed on failure cannot come from an earlier
    // round.
    platform::Error error;
    Ref<JXCObject> section;
    offMain([&] { section = r->createPhotoSectionWithName(c.name, &error); });
    ASSERT_TRUE(section) << error.description();
    EXPECT_EQ(section->server().get(), r.get());
    // The title comes from the fixed answer of the fake server, so it is the same for all three
    // names.
    EXPECT_EQ(std::dynamic_pointer_cast<JXCBaseObject>(section)->title(), "Camera Roll");

    // Requests on this path add up over the rounds, so the newest one belongs to the current name.
    auto request = server_.requests("/library/sections").back();
    EXPECT_EQ(request.method, "POST");
    // The name is sent both as location and as name. The constant scanner value uses plus signs
    // for spaces, while the escaped name uses %20.
    std::string expected = "/library/sections?type=photo&agent=com.zelkapp.agents.none&scanner=Zelk+Photo+Scanner"
                           "&language=xn&location=" +
                           c.escaped + "&name=" + c.escaped + "&relative=1";
    // Compares only the beginning of the target, so further parameters may follow.
    EXPECT_EQ(request.target.compare(0, expected.size(), expected), 0) << request.target;
    // Decoding must give back the original name, which shows that nothing was escaped twice or
    // lost.
    EXPECT_EQ(request.get_param_value("name"), c.name);
    EXPECT_EQ(request.get_param_value("location"), c.name);
  }
}

TEST_F(ServerUpdatesTest, PhotoSectionFailures) {
  auto r = record(true, true);
  // The server refuses: nil with the request's error.
  server_.set("POST /library/sections", 500, "<html/>");
  platform::Error error;
  Ref<JXCObject> section;
  offMain([&] { section = r->createPhotoSectionWithName("Camera Roll", &error); });
  EXPECT_FALSE(section);
  // The HTTP status is passed on as the code of the error.
  EXPECT_EQ(error.code(), 500);

  // An answer without a section: nil, no error.
  server_.set("POST /library/sections", 200, kNoJobs);
  // A separate object, because the first one still holds the 500 and could not show that this call
  // reports no error.
  platform::Error none;
  offMain([&] { section = r->createPhotoSectionWithName("Camera Roll", &none); });
  EXPECT_FALSE(section);
  EXPECT_EQ(none.code(), 0);

  // The closure forms answer on the main thread.
  server_.set("POST /library/sections", 500, "");
  // Set last in the failure closure. The test reads the other two variables only after it has seen
  // this flag.
  std::atomic<bool> failed{false};
  bool failedOnMain = false;
  std::int64_t code = 0;
  // Called directly from the test's thread, unlike the blocking form, and the answer comes later
  // through one of the two closures.
  r->createPhotoSectionWithName(
      "Camera Roll", [&](Ref<JXCObject>) { ADD_FAILURE() << "no section was made"; },
      [&](platform::Error e) {
        failedOnMain = platform::RunLoop::isMainThread();
        code = e.code();
        failed = true;
      });
  ASSERT_TRUE(runUntil([&] { return failed.load(); }));
  EXPECT_TRUE(failedOnMain);
  EXPECT_EQ(code, 500);

  server_.set("POST /library/sections", 200, kNewPhotoSection);
  Ref<JXCObject> created;
  bool createdOnMain = false;
  // The failure closure may be null when the caller does not want to hear of errors; here a
  // failure would show as the wait below running out.
  r->createPhotoSectionWithName(
      "Camera Roll",
      [&](Ref<JXCObject> s) {
        created = s;
        createdOnMain = platform::RunLoop::isMainThread();
      },
      nullptr);
  ASSERT_TRUE(runUntil([&] { return created != nullptr; }));
  EXPECT_TRUE(createdOnMain);
}

// ---- Full update

TEST_F(ServerUpdatesTest, FullUpdateReturnsAfterPropertiesAndSections) {
  NotificationCapture notes(listNotifications());
  auto r = record(true, true);
  // The call returns only when properties and sections are loaded, because those two are checked
  // next without any waiting.
  offMain([&] { r->updateAllInformation(); });
  // Ready when it returns.
  EXPECT_EQ(r->version(), "0.9.9.4-1a2b");
  ASSERT_TRUE(r->librarySections());
  EXPECT_EQ(r->librarySections()->size(), 2u);
  // The others follow on their own.
  for (const auto& name : listNotifications()) EXPECT_TRUE(posted(notes, name, r)) << name;
  EXPECT_TRUE(runUntil([&] { return r->recentlyAdded() && r->playlists() && r->onDeck() && r->channels(); }));
  // The players have no notification in the list above, so the request is the sign that their
  // update ran as well.
  EXPECT_TRUE(runUntil([&] { return server_.count("/clients") == 1; }));
}

TEST_F(ServerUpdatesTest, TasksOfAReleasedRecordDoNothing) {
  // Hold every pool thread while the record is released, so its six list
  // updates are still queued when it goes.
  struct Gate {
    // Guards the open flag; the counter is atomic because it is changed and read without this lock
    // as well.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> running{0};
  };
  auto gate = std::make_shared<Gate>();
  // More blockers than the pool should have threads, with room for it to grow. With 4 threads and
  // 4 processors this gives 4 + 8 + 32 = 44. The max covers hardware_concurrency() returning 0.
  size_t blockers = platform::poolStats().threads + 2 * std::max(2u, std::thread::hardware_concurrency()) + 32;
  auto holdPool = [gate, blockers] {
    for (size_t i = 0; i < blockers; ++i) {
      // Counted before the task is queued, so a blocker that has not started yet is included when
      // the test later waits for zero.
      gate->running++;
      platform::DispatchQueue::global(platform::QueuePriority::high).async([gate] {
        std::unique_lock lock(gate->mutex);
        // The five second limit keeps a failed test from blocking the pool for good, since the
        // gate might then never be opened.
        gate->cv.wait_for(lock, std::chrono::seconds(5), [&] { return gate->open; });
        gate->running--;
      });
    }
  };
  std::atomic<bool> held{false};
  // The sections answer leaves while the record waits for it: hold the pool then.
  server_.setOnRequest([&](const std::string& path) {
    // exchange() returns the earlier value, so the pool is held only once even if the sections
    // were asked for again.
    if (path == "/library/sections" && !held.exchange(true)) holdPool();
  });
  // A list of sections would bind them to the record and keep it; none loads here.
  server_.set("/library/sections", 404, "");

  NotificationCapture notes(listNotifications());
  auto r = record(true, true);
  // Removes the fixture's strong reference; with it in place the record could not go away before
  // TearDown.
  records_.clear();
  WeakRef<JXServerConfig> weak = r;
  // Serves only to compare with the sender of captured notices and is never dereferenced, since
  // the record is gone by then.
  const void* address = r.get();
  bool goneAtOnce = false;
  // Moves the last strong reference of the test into the lambda, which must be mutable to reset
  // it. Nothing outside keeps the record alive after that.
  offMain([&, r = std::move(r)]() mutable {
    r->updateAllInformation();
    r.reset();
    // Checked in the same place, while the list updates are still stuck behind the blockers. An
    // expired reference here means that the queued tasks do not own the record.
    goneAtOnce = weak.expired();
  });
  EXPECT_TRUE(held.load());
  EXPECT_TRUE(goneAtOnce);
  {
    // The flag changes under the mutex, so a blocker cannot miss the wake-up between testing the
    // flag and going to sleep.
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->cv.notify_all();
  // All blockers have left, so the pool is free to reach the updates queued behind them. The gate
  // itself stays valid through the copies the tasks hold.
  ASSERT_TRUE(runUntil([&] { return gate->running.load() == 0; }));
  // Work queued after the updates runs after them.
  std::atomic<bool> after{false};
  platform::DispatchQueue::global(platform::QueuePriority::defaultPriority).async([&] { after = true; });
  ASSERT_TRUE(runUntil([&] { return after.load(); }));
  zelk::test::runUntil([] { return false; }, 0.2);

  // The one root request was made for the properties while the record was still alive.
  EXPECT_EQ(server_.count("/"), 1u);
  for (const auto& path : listPaths()) EXPECT_EQ(server_.count(path), 0u) << path;
  for (const auto& name : listNotifications()) {
    // The sections were loaded before the record was released, so their notice is allowed; the
    // others belong to the updates that must do nothing.
    if (name == "JXCServerLibraryDidUpdate") continue;
    size_t forRecord = 0;
    // Only notices from the released record's address count; other senders are left out of the
    // sum.
    for (const auto& seen : notes.seen(name)) forRecord += seen.object == address;
    EXPECT_EQ(forRecord, 0u) << name;
  }
}
