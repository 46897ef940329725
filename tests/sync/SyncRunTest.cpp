// Whole sync runs against a fake account service and a fake media server on
// 127.0.0.1: the states and notifications of a run, what lands in sync
// storage, the clean-up, the storage budget, failures of the server,
// cancellation in each step and right before a new run, and the remove-all
// question answered both ways.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "core/JXCDataAdditions.h"
#include "core/JXCKeepAwake.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "platform/AlertView.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "servers/JXConfigSettings.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncManager.h"
#include "tests/servers/AccountTestSupport.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncFakes.h"
#include "tests/sync/SyncTestShared.h"

using zelk::test::FakeAnswer;
using zelk::test::FakeMediaServer;
using zelk::test::LogCapture;
using zelk::test::offMain;
using zelk::test::partBody;
using zelk::test::ProbeRecord;

namespace {

namespace fs = std::filesystem;

// Counts its holders and remembers the most it had at once.
class RecordingKeepAwake : public platform::Object, public JXCKeepAwake {
 public:
  // Raises the maximum without a lock. When another thread changes `most` in between,
  // compare_exchange_weak fails and loads the new value into `seen`, so the loop either tries
  // again or ends because the stored maximum is already as high. With most at 1 and now at 2, for
  // example, it stores 2 unless another holder has stored 2 or more first.
  void preventSystemSleep() override {
    int now = ++count;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
  }
  // There is no floor at zero: a release too many gives -1, so a count of 0 at the end of a run
  // means that holds and releases were balanced.
  void allowSystemSleep() override { --count; }
  std::atomic<int> count{0}, most{0};
};

// Someone can answer on a screen while this lives.
struct ScreenShown {
  // The flag belongs to the shared application, so it has to be cleared on every way out of a
  // test; the test without a screen relies on finding it false.
  ScreenShown() { UIApplication::sharedApplication().setHasScreen(true); }
  ~ScreenShown() { UIApplication::sharedApplication().setHasScreen(false); }
};

const std::string kFilm = "/library/metadata/1";
const std::string kPartA = "/library/parts/11/a.mkv";
const std::string kPartB = "/library/parts/12/b.mkv";

// Gives each test a signed-in account, one media server and an empty storage. Some tests call
// TearDown and SetUp themselves between their cases, so both must work several times on the same
// fixture object and SetUp has to set again whatever a case may have changed.
class SyncRunTest : public zelk::test::AccountServiceFixture {
 protected:
  void SetUp() override {
    AccountServiceFixture::SetUp();
    ASSERT_TRUE(media_.started());
    signIn();
    record_ = makeRecord("run-srv");
    record_->setVersion(std::string("0.9.8.0"));
    // Kept for TearDown, and read before the next line replaces the servers.
    settings_ = JXConfigSettings::sharedInstance()->servers();
    JXConfigSettings::sharedInstance()->setServers({record_});
    serveList(1);
    // One film with two parts of 200000 and 150000 bytes. Their file ids 31 and 32 come back in
    // the "downloaded" reports. The two states take different ways in later tests: a short file of
    // the "directplay" part is resumed, one of the "transcoded" part is removed.
    media_.setItems(1, {{kFilm, "1700000000",
                         {{kPartA, bodyA_, 31, "directplay", FakeMediaServer::Mode::resume},
                          {kPartB, bodyB_, 32, "transcoded", FakeMediaServer::Mode::resume}}}});
    // High enough for both parts; a case of FailuresAndLimits sets it to 0 to run out of space.
    platform::UserDefaults::standard().setInteger(JXCSyncStorageLimitKey, 100000);
    platform::UserDefaults::standard().removeObject(JXCLastSyncResultKey);
    keepAwake_ = makeRef<RecordingKeepAwake>();
    manager()->setKeepAliveManager(keepAwake_);
    // A short pause keeps the many runs of these tests quick.
    manager()->setServerUpdatePause(0.01);
    // Files and media states left by an earlier test would make parts count as synced already, so
    // both are removed before a run.
    manager()->deleteLocalData();
    manager()->removeMediaStatesForSyncItemId(1);
    manager()->setSyncList(nullptr);
    {
      std::lock_guard lock(mutex_);
      states_.clear();
    }
    // Subscribed last, so that the preparation above adds nothing to the recorded states.
    stateToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        JXCSyncStateDidChangeNotification, [this](const platform::Notification&) {
          int state = manager()->state();
          {
            std::lock_guard lock(mutex_);
            states_.push_back(state);
          }
          // Called after the lock is released: a callback may cancel the run, and the state change
          // that follows could come back into this observer on the same thread, where locking the
          // mutex again would hang. onState_ itself has no lock, so tests set it before they start
          // a run.
          if (onState_) onState_(state);
        });
  }
  // The order matters. Held answers are released first, so that a download waiting for one can
  // end. Then the run is cancelled and waited for, and after that the observer, the list and the
  // files it uses are taken away. The base fixture goes last, as it was set up first.
  void TearDown() override {
    media_.release();
    manager()->cancelSync();
    zelk::test::runUntil([] { return !manager()->runPending(); }, 20);
    stateToken_.reset();
    platform::AlertView::dismissAll();
    // Item 2 is used by one test alone, but its states would outlive that test in the shared
    // manager.
    manager()->removeMediaStatesForSyncItemId(1);
    manager()->removeMediaStatesForSyncItemId(2);
    manager()->setSyncList(nullptr);
    manager()->setKeepAliveManager(nullptr);
    manager()->deleteLocalData();
    JXConfigSettings::sharedInstance()->setServers(settings_);
    AccountServiceFixture::TearDown();
  }

  // Every record made here points to the one fake media server, so two records with different
  // identifiers are two servers to the manager but share a port.
  Ref<ProbeRecord> makeRecord(const std::string& identifier) {
    auto record = JXServerConfig::create<ProbeRecord>();
    record->setIdentifier(identifier);
    record->setFriendlyName(std::string("Den"));
    record->setCurrentConnection(
        record->addConnection("127.0.0.1", std::to_string(media_.port()), JXCConnectionType::discovered));
    return record;
  }

  // An id of 0 or less gives a list without items. The location names film 1 whatever the id is,
  // and the server is the "run-srv" record that SetUp registers.
  void serveList(int id) {
    std::string doc = "<?xml version=\"1.0\"?><SyncList clientIdentifier=\"" + device() +
                      "\" version=\"2\" id=\"1\"><SyncItems>";
    if (id > 0)
      doc += "<SyncItem id=\"" + std::to_string(id) +
             "\" version=\"1\" title=\"Films\" metadataType=\"movie\"><Server machineIdentifier=\"run-srv\"/>"
             "<Location uri=\"library://sec/item/%2Flibrary%2Fmetadata%2F1\"/><Policy scope=\"all\"/>"
             "<Status state=\"complete\"/></SyncItem>";
    service_.set("GET", "/devices/" + device() + "/sync_items.xml", FakeAnswer(200, doc + "</SyncItems></SyncList>"));
  }

  // A list of several items of the server, each "Films <id>".
  void serveLists(const std::vector<int>& ids) {
    // Unlike serveList, the location follows the id here, so item 2 refers to film 2. The answer
    // replaces the one that serveList set for the same path.
    std::string doc = "<?xml version=\"1.0\"?><SyncList clientIdentifier=\"" + device() +
                      "\" version=\"2\" id=\"1\"><SyncItems>";
    for (int id : ids)
      doc += "<SyncItem id=\"" + std::to_string(id) + "\" version=\"1\" title=\"Films " + std::to_string(id) +
             "\" metadataType=\"movie\"><Server machineIdentifier=\"run-srv\"/>"
             "<Location uri=\"library://sec/item/%2Flibrary%2Fmetadata%2F" + std::to_string(id) +
             "\"/><Policy scope=\"all\"/><Status state=\"complete\"/></SyncItem>";
    service_.set("GET", "/devices/" + device() + "/sync_items.xml", FakeAnswer(200, doc + "</SyncItems></SyncList>"));
  }

  // Loads the list, starts a run and waits until its body returned.
  void runSync() {
    // The list is fetched away from the main thread, while the run is started from the test's own
    // thread.
    offMain([] {
      manager()->refreshSyncList();
      return 0;
    });
    ASSERT_TRUE(manager()->sync());
    // A failed assertion leaves this helper but not the test that called it. runPending stays true
    // until the body of the run has returned, which can be later than the return to state 0 after
    // a cancel.
    ASSERT_TRUE(zelk::test::runUntil([] { return !manager()->runPending(); }, 25));
    // The condition is never met, so this simply keeps the main queue running for 0.05 seconds.
    zelk::test::runUntil([] { return false; }, 0.05);  // main-queue posts of the end
  }

  // The server lists no media any more while the device holds a synced
  // film and a part file at `kept`; the list is loaded.
  void listNoMediaWhileSynced(const std::string& kept) {
    // The item stays in the account's list and loses its media: that is what makes the run want to
    // remove everything synced from this server.
    media_.setItems(1, {});
    fs::create_directories(fs::path(kept).parent_path());
    ASSERT_TRUE(platform::FileManager::writeAtomically(kept, "synced before"));
    offMain([] {
      manager()->refreshSyncList();
      return 0;
    });
    // Has to come after the refresh, because the item is looked up in the loaded list.
    manager()->setSyncStateWithKey(kFilm, manager()->syncItemWithId(1), JXCMediaSyncState::synced, true);
  }

  // Gives the plain path of a key. For part keys that carry a query the tests use
  // localPartPathForServer, which gives each query a file name of its own.
  std::string local(const std::string& path) { return manager()->localStoragePathForServer(record_, path); }
  std::string serverFolder(const std::string& id) { return manager()->localStoragePath() + "/sync/" + device() + "/" + id; }
  std::vector<int> states() {
    std::lock_guard lock(mutex_);
    return states_;
  }
  // Asks for the item's keys in one state after the other and returns the first state that has
  // any. The answer is about the film only as long as item 1 has a single one; with several, the
  // earlier state in the loop would win. A missing item and an item without keys in these states
  // both give unknown.
  JXCMediaSyncState filmState() {
    auto item = manager()->syncItemWithId(1);
    if (!item) return JXCMediaSyncState::unknown;
    for (auto state : {JXCMediaSyncState::synced, JXCMediaSyncState::downloading, JXCMediaSyncState::notEnoughSpace,
                       JXCMediaSyncState::failed, JXCMediaSyncState::waitingForConversion})
      if (!manager()->mediaKeysForSyncItem(item, state).empty()) return state;
    return JXCMediaSyncState::unknown;
  }
  std::int64_t lastResult() { return platform::UserDefaults::standard().integerForKey(JXCLastSyncResultKey); }

  FakeMediaServer media_;
  Ref<ProbeRecord> record_;
  std::vector<Ref<JXServerConfig>> settings_;
  Ref<RecordingKeepAwake> keepAwake_;
  // The bodies differ in length and in the second argument, so a part stored under the wrong name
  // does not pass the comparison.
  const std::string bodyA_ = partBody(200000, 1);
  const std::string bodyB_ = partBody(150000, 2);
  // Guards states_, which the observer fills while a test may read it.
  std::mutex mutex_;
  std::vector<int> states_;
  std::function<void(int)> onState_;
  // Declared last and so destroyed first, before the members that the observer's callback uses.
  platform::ObserverToken stateToken_;
};

}  // namespace

TEST_F(SyncRunTest, ACompleteRunMirrorsTheServer) {
  zelk::test::NotificationRecorder seen({JXCSyncDidStartNotification, JXCSyncDidEndNotification,
                                         JXCSyncWasCancelledNotification, JXCSyncJobDidFinishNotification});
  LogCapture log;
  runSync();
  // A run that is not cancelled goes through 1 to 4 in order and returns to 0, the idle state. The
  // tests that cancel or interfere use the same numbers.
  EXPECT_EQ(states(), (std::vector<int>{1, 2, 3, 4, 0}));
  // One finished job for each of the two parts, between the start and the end of the run.
  EXPECT_EQ(seen.seen(), (std::vector<std::string>{"JXCSyncDidStart", "JXCSyncJobDidFinish", "JXCSyncJobDidFinish",
                                                   "JXCSyncDidEnd"}));
  EXPECT_EQ(lastResult(), JXCSyncResultCompleted);
  EXPECT_TRUE(platform::FileManager::readTextFile(local(kPartA)) == bodyA_);
  EXPECT_TRUE(platform::FileManager::readTextFile(local(kPartB)) == bodyB_);
  EXPECT_EQ(platform::FileManager::readTextFile(local(kFilm + "/thumb")), "image of " + kFilm + "/thumb");
  // Three lists are stored compressed: that of the sync item, that of the device with its items,
  // and that of the film itself.
  EXPECT_TRUE(platform::FileManager::fileExists(manager()->localStoragePath() + "/sync/items/1/index.xml.gz"));
  EXPECT_TRUE(platform::FileManager::fileExists(manager()->localStoragePath() + "/sync/" + device() + "/index.xml.gz"));
  EXPECT_TRUE(platform::FileManager::fileExists(local(kFilm) + "/index.xml.gz"));
  EXPECT_EQ(filmState(), JXCMediaSyncState::synced);
  // Each part is reported to the server once, under its own file id.
  EXPECT_EQ(media_.requests("/sync/" + device() + "/run-srv/files/31/downloaded").size(), 1u);
  EXPECT_EQ(media_.requests("/sync/" + device() + "/run-srv/files/32/downloaded").size(), 1u);
  EXPECT_TRUE(manager()->jobs().empty());
  // Held around the whole run, and let go.
  EXPECT_EQ(keepAwake_->most.load(), 1);
  EXPECT_EQ(keepAwake_->count.load(), 0);
  EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
  // The run's own log.
  std::string written = platform::FileManager::readTextFile(manager()->logPath() + "/1.log").value_or("");
  EXPECT_NE(written.find("Starting sync"), std::string::npos);
  EXPECT_NE(written.find("Sync completed in"), std::string::npos);
  EXPECT_EQ(manager()->logFileHandle(), nullptr);
  // The size is given in units of 1024 bytes and cut to a whole number: 200000 / 1024 = 195.3,
  // logged as 195.
  EXPECT_TRUE(log.contains("Part at " + kPartA + " requires 195 Kbytes"));

  // A second run finds the parts on disk (complete on the server now).
  media_.setItems(1, {{kFilm, "1700000000",
                       {{kPartA, bodyA_, 31, "directplaycomplete", FakeMediaServer::Mode::resume},
                        {kPartB, bodyB_, 32, "transcodedcomplete", FakeMediaServer::Mode::resume}}}});
  LogCapture again;
  runSync();
  EXPECT_TRUE(again.contains("Part at " + kPartA + " has already been synced."));
  // The fake server counts over both runs, so 1 means that the second run did not ask for the part
  // again.
  EXPECT_EQ(media_.requests(kPartA).size(), 1u);
  EXPECT_EQ(filmState(), JXCMediaSyncState::synced);
}

// Another part of the program testing the server again (the account's
// servers merged in, a screen refreshing) leaves it untested for the test's
// length. A run reaching its media then waits for that test's answer rather
// than passing the server by until the next run.
TEST_F(SyncRunTest, AServerBeingTestedAgainIsWaitedForNotSkipped) {
  media_.setIdentifier("run-srv");
  // A plain server record instead of a ProbeRecord, whose reachability a test can simply switch:
  // here the real test of the connection has to run and be held halfway.
  auto record = JXServerConfig::create();
  record->setIdentifier(std::string("run-srv"));
  record->setFriendlyName(std::string("Den"));
  record->addConnection("127.0.0.1", std::to_string(media_.port()), JXCConnectionType::discovered);
  JXConfigSettings::sharedInstance()->setServers({record});
  // The first test makes the record reachable, so what the run meets later is the second test and
  // not a server that was never tested.
  offMain([&] { return static_cast<int>(record->resetReachability()); });
  ASSERT_TRUE(record->reachable());

  // The other test, held at its first request until the run waits for it.
  struct Retest {
    FakeMediaServer& media;
    std::thread thread;
    // Opens the gate before joining. If an assertion ends the test early, the thread may still be
    // held at the gate, and the join would wait for it without end.
    ~Retest() {
      media.openGate();
      if (thread.joinable()) thread.join();
    }
  } retest{media_, {}};
  std::atomic<bool> untested{false};
  onState_ = [&](int state) {
    // Starts the second test once, when the run reaches state 3: after that the thread is joinable
    // and further calls return at once.
    if (state != 3 || retest.thread.joinable()) return;
    media_.setGate(std::numeric_limits<size_t>::max(), "/library/sections");
    retest.thread = std::thread([record] { record->resetReachability(); });
    // Blocks the observer until the second test is held at the gate. The flag becomes true only if
    // the record is untested at that moment, which shows that the situation under test really came
    // about.
    untested = media_.waitForGate(10) && !record->reachable();
  };
  LogCapture log;
  offMain([] {
    manager()->refreshSyncList();
    return 0;
  });
  ASSERT_TRUE(manager()->sync());
  // The gate stays closed until the run has logged that it waits; opened earlier, the second test
  // could finish before the run gets to its media. After 10 seconds it is opened anyway, so that
  // the run can end and the checks below report what was missing.
  const bool waited = zelk::test::runUntil(
      [&] { return log.contains("Server run-srv (Den) is being tested - waiting for its reachability"); }, 10);
  media_.openGate();
  ASSERT_TRUE(zelk::test::runUntil([] { return !manager()->runPending(); }, 25));
  EXPECT_TRUE(untested.load());
  EXPECT_TRUE(waited);
  EXPECT_FALSE(log.contains("is not reachable - skipping part sync"));
  EXPECT_EQ(filmState(), JXCMediaSyncState::synced);
  EXPECT_TRUE(platform::FileManager::readTextFile(local(kPartA)) == bodyA_);
}

// Plants one example of each kind of leftover: a part no longer listed, a chain of empty folders,
// the folder of a server without items, and a link that leads out of the storage. The listed parts
// have to survive the same clean-up.
TEST_F(SyncRunTest, CleanUpRemovesWhatIsNoLongerListed) {
  // Known to the settings but named by no sync item, so its whole folder is expected to go, files
  // included.
  auto orphan = makeRecord("gone-srv");
  JXConfigSettings::sharedInstance()->setServers({record_, orphan});
  const std::string stale = local("/library/parts/99/old.mkv");
  fs::create_directories(fs::path(stale).parent_path());
  ASSERT_TRUE(platform::FileManager::writeAtomically(stale, "old"));
  fs::create_directories(serverFolder("run-srv") + "/empty/inner");
  fs::create_directories(serverFolder("gone-srv") + "/library");
  ASSERT_TRUE(platform::FileManager::writeAtomically(serverFolder("gone-srv") + "/library/x", "x"));
  const std::string outside = zelk::test::makeTempDir("kept-outside") + "/keep";
  ASSERT_TRUE(platform::FileManager::writeAtomically(outside, "mine"));
  // Following this link while deleting would remove a file outside the sync folder.
  fs::create_directory_symlink(fs::path(outside).parent_path(), serverFolder("run-srv") + "/link");

  runSync();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(fs::path(stale).parent_path())) << "a folder the removals left empty goes in the same run";
  EXPECT_FALSE(fs::exists(serverFolder("run-srv") + "/empty")) << "a chain of empty folders goes in one run";
  EXPECT_TRUE(fs::exists(serverFolder("run-srv") + "/library/parts/11"));
  EXPECT_FALSE(fs::exists(serverFolder("gone-srv")));
  EXPECT_TRUE(fs::exists(local(kPartA)));
  EXPECT_TRUE(fs::exists(outside)) << "a link in the tree is never followed out";
}

// A part that fails, a missing budget or an unreachable server does not stop a run: it still ends
// as completed, and the film's state tells what is left to do. A sync item's list that answers 404
// or an account list that cannot be fetched stops it, and then the cancel notification is posted
// instead of the end.
TEST_F(SyncRunTest, FailuresAndLimits) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::int64_t result;
    JXCMediaSyncState film;
    const char* logged;
    // Chooses which of the two closing notifications is expected once; the other one must not be
    // posted.
    bool ended;
  };
  const Case cases[] = {
      {"a part answers 500",
       [this] { media_.setMode(kPartB, FakeMediaServer::Mode::error500); }, JXCSyncResultCompleted,
       JXCMediaSyncState::downloading, "Download of /library/parts/12/b.mkv from server run-srv failed: ", true},
      {"a part body is cut", [this] { media_.setMode(kPartA, FakeMediaServer::Mode::cut); },
       JXCSyncResultCompleted, JXCMediaSyncState::downloading, "Download of /library/parts/11/a.mkv", true},
      {"the budget is too small",
       [] { platform::UserDefaults::standard().setInteger(JXCSyncStorageLimitKey, 0); },
       JXCSyncResultCompleted, JXCMediaSyncState::notEnoughSpace, "Not enough space!", true},
      {"a container answers 404", [this] { media_.setFailList(true); }, JXCSyncResultFailed,
       JXCMediaSyncState::unknown, "Container with path /sync/items/1 on server run-srv failed to load (404)", false},
      {"the server is unreachable", [this] { record_->up = false; }, JXCSyncResultCompleted,
       JXCMediaSyncState::unknown, "Server run-srv is unreachable - not probing", true},
      {"the list cannot be fetched",
       [this] {
         // Replaces the list that SetUp serves. The manager has already loaded the good one, so it
         // is the run's own fetch that gets the 404.
         service_.set("GET", "/devices/" + device() + "/sync_items.xml", FakeAnswer(404, "<Response/>"));
       },
       JXCSyncResultCancelled, JXCMediaSyncState::unknown, "Sync cancelled (2)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework has already called SetUp once and calls TearDown after the last case, so
    // each case first closes the state before it and then opens a new one.
    TearDown();
    SetUp();
    // Created after TearDown, whose cancelSync would otherwise be able to add a notification.
    zelk::test::NotificationRecorder seen({JXCSyncDidEndNotification, JXCSyncWasCancelledNotification});
    LogCapture log;
    // The list is loaded while everything still works; arrange then breaks one thing, so the
    // failure strikes the run and not its preparation.
    offMain([] {
      manager()->refreshSyncList();
      return 0;
    });
    c.arrange();
    ASSERT_TRUE(manager()->sync());
    ASSERT_TRUE(zelk::test::runUntil([] { return !manager()->runPending(); }, 25));
    zelk::test::runUntil([] { return false; }, 0.05);
    EXPECT_EQ(lastResult(), c.result);
    EXPECT_EQ(filmState(), c.film);
    EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    auto names = seen.seen();
    EXPECT_EQ(std::count(names.begin(), names.end(), "JXCSyncDidEnd"), c.ended ? 1 : 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "JXCSyncWasCancelled"), c.ended ? 0 : 1);
    EXPECT_EQ(keepAwake_->count.load(), 0);
  }
}

// Cancels from within the state notification itself, the earliest moment of each step. Even in
// state 4 no part may have been requested by then.
TEST_F(SyncRunTest, CancelInEachStep) {
  for (int step : {1, 2, 3, 4}) {
    SCOPED_TRACE("cancelled in state " + std::to_string(step));
    TearDown();
    SetUp();
    std::atomic<bool> once{false};
    onState_ = [step, &once](int state) {
      // The exchange lets the first matching notification cancel and turns later ones away.
      if (state == step && !once.exchange(true)) manager()->cancelSync();
    };
    zelk::test::NotificationRecorder seen({JXCSyncDidEndNotification, JXCSyncWasCancelledNotification});
    runSync();
    // The callback refers to `once`, which lives for one round of the loop, so it is removed
    // before that round ends.
    onState_ = nullptr;
    std::vector<int> expected;
    // The states up to the cancelled step, then idle: a cancel in step 2 expects 1, 2, 0.
    for (int s = 1; s <= step; ++s) expected.push_back(s);
    expected.push_back(0);
    EXPECT_EQ(states(), expected);
    EXPECT_EQ(seen.seen(), (std::vector<std::string>{"JXCSyncWasCancelled"}));
    EXPECT_EQ(lastResult(), JXCSyncResultCancelled);
    EXPECT_TRUE(media_.requests(kPartA).empty()) << "nothing is downloaded after the cancel";
    // Images can be fetched from step 3 on, so the check that none was requested holds for steps 1
    // and 2.
    if (step < 3) {
      EXPECT_TRUE(media_.requests(kFilm + "/thumb").empty());
    }
    EXPECT_EQ(keepAwake_->count.load(), 0);
    EXPECT_TRUE(manager()->cancelled());
  }
}

// The cancel of a run that has ended stays reported but no longer keeps
// state changes quiet.
TEST_F(SyncRunTest, AfterACancelledRunEndsStateChangesAreAnnouncedAgain) {
  onState_ = [](int state) {
    if (state == 2) manager()->cancelSync();
  };
  runSync();
  onState_ = nullptr;
  ASSERT_FALSE(manager()->runPending());
  EXPECT_TRUE(manager()->cancelled());
  // Created after the run has ended, so it hears just the two changes made below.
  zelk::test::NotificationRecorder seen({JXCSyncStateDidChangeNotification});
  // The state is set directly, without a run. 3 and 0 each differ from the state before them, so
  // each is a change to announce, and the manager is idle again at the end.
  manager()->setState(3);
  manager()->setState(0);
  EXPECT_EQ(seen.seen(), (std::vector<std::string>{"JXCSyncStateDidChange", "JXCSyncStateDidChange"}));
}

// Cancels a run in the middle of a download and starts the next one before the first has let go of
// its held answer. The cancel must stay with the first run: a flag shared carelessly between them
// would either stop the second or bring the first back to life.
TEST_F(SyncRunTest, ASyncRightAfterACancelRunsInFull) {
  media_.setMode(kPartA, FakeMediaServer::Mode::slow);
  zelk::test::NotificationRecorder seen({JXCSyncDidEndNotification, JXCSyncWasCancelledNotification});
  offMain([] {
    manager()->refreshSyncList();
    return 0;
  });
  ASSERT_TRUE(manager()->sync());
  // Waits until the slow body is being sent, so that the cancel meets a download under way and not
  // a run that has yet to begin one.
  ASSERT_TRUE(zelk::test::runUntil([&] { return media_.slowStarted(); }, 20));
  manager()->cancelSync();
  ASSERT_TRUE(manager()->hasSyncList());
  EXPECT_TRUE(manager()->sync()) << "idle again: a new run is started";
  EXPECT_FALSE(manager()->cancelled()) << "the new run is not cancelled";
  // Lets the held answer finish. Until then the new run has been asked for while the old download
  // was still open.
  media_.release();
  ASSERT_TRUE(zelk::test::runUntil([] { return !manager()->runPending(); }, 25));
  zelk::test::runUntil([] { return false; }, 0.05);
  // The cancel belongs to the first run and the end to the second; a second cancel or end would
  // mean that the runs were mixed up.
  EXPECT_EQ(seen.seen(), (std::vector<std::string>{"JXCSyncWasCancelled", "JXCSyncDidEnd"}));
  EXPECT_EQ(lastResult(), JXCSyncResultCompleted);
  EXPECT_EQ(filmState(), JXCMediaSyncState::synced);
  EXPECT_TRUE(platform::FileManager::readTextFile(local(kPartA)) == bodyA_);
}

TEST_F(SyncRunTest, TheRemoveAllQuestion) {
  struct Case {
    const char* name;
    bool remove;
  };
  for (const Case c : {Case{"Cancel Sync keeps everything", false}, Case{"Delete removes the server's files", true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Created after SetUp and gone at the end of the round, so that each case asks with a screen
    // and leaves none behind.
    ScreenShown screen;
    const std::string kept = local(kPartA);
    // A failed assertion in the helper returns from the helper alone; this macro stops the test as
    // well, as the question would not come up without that preparation.
    ASSERT_NO_FATAL_FAILURE(listNoMediaWhileSynced(kept));
    ASSERT_TRUE(manager()->sync());
    // The run waits for an answer now, so the test must not wait for its end before a button is
    // tapped.
    ASSERT_TRUE(zelk::test::runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }, 20));
    Ref<platform::AlertView> alert = platform::AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "Remove all synced content?");
    EXPECT_EQ(alert->message(), "All content that has been synced to your " + UIDevice::currentDevice()->model() +
                                    " from Den is about to be removed. Are you sure you want to continue?");
    ASSERT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Cancel Sync", "Delete"}));
    EXPECT_TRUE(manager()->catastropheQuestionOpen());
    // Index 1 is "Delete" in the titles checked above. The other case asks the alert for its
    // cancel button.
    alert->tapButtonAtIndex(c.remove ? 1 : alert->cancelButtonIndex());
    ASSERT_TRUE(zelk::test::runUntil([] { return !manager()->runPending(); }, 25));
    EXPECT_FALSE(manager()->catastropheQuestionOpen());
    EXPECT_EQ(fs::exists(kept), !c.remove);
    EXPECT_EQ(lastResult(), c.remove ? JXCSyncResultCompleted : JXCSyncResultCancelled);
  }
}

TEST_F(SyncRunTest, WithoutAScreenTheRemoveAllQuestionKeepsEverything) {
  // The branch under test depends on this flag, so a screen left by another test must stop this
  // one here.
  ASSERT_FALSE(UIApplication::sharedApplication().hasScreen());
  const std::string kept = local(kPartA);
  ASSERT_NO_FATAL_FAILURE(listNoMediaWhileSynced(kept));
  zelk::test::NotificationRecorder seen({JXCSyncDidEndNotification, JXCSyncWasCancelledNotification});
  LogCapture log;
  ASSERT_TRUE(manager()->sync());
  // Nobody answers anything here: a run that waited for a tap would still be pending after 25
  // seconds.
  ASSERT_TRUE(zelk::test::runUntil([] { return !manager()->runPending(); }, 25)) << "the run ends by itself";
  zelk::test::runUntil([] { return false; }, 0.05);
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  EXPECT_FALSE(manager()->catastropheQuestionOpen());
  EXPECT_TRUE(log.contains("No screen to ask whether to remove all synced content from Den - keeping it."));
  EXPECT_TRUE(fs::exists(kept));
  // Keeping the content counts as a cancel, just like the "Cancel Sync" button.
  EXPECT_EQ(lastResult(), JXCSyncResultCancelled);
  EXPECT_EQ(seen.seen(), (std::vector<std::string>{"JXCSyncWasCancelled"}));
  EXPECT_EQ(keepAwake_->count.load(), 0);
  EXPECT_EQ(manager()->state(), 0);
}

TEST_F(SyncRunTest, APartOfAnotherSizeIsNoCopy) {
  // The answer is complete but half the part's size: a failure, no report.
  media_.setMode(kPartA, FakeMediaServer::Mode::shortBody);
  LogCapture log;
  runSync();
  EXPECT_TRUE(log.contains("Download of " + kPartA + " from server run-srv failed: 100000 bytes instead of 200000"));
  {
    // In the run's own log too, with the failure line of every failed part.
    const std::string runLog = platform::FileManager::readTextFile(manager()->logPath() + "/1.log").value_or("");
    EXPECT_NE(runLog.find("Download of " + kPartA + " from server run-srv failed: 1 200"), std::string::npos);
    EXPECT_NE(runLog.find("Download of " + kPartA + " from server run-srv failed: 100000 bytes instead of 200000"),
              std::string::npos);
  }
  EXPECT_FALSE(fs::exists(local(kPartA))) << "the next attempt starts over";
  // Part A must not be reported as downloaded, while part B of the same film is: one failed part
  // does not hold back the other.
  EXPECT_TRUE(media_.requests("/sync/" + device() + "/run-srv/files/31/downloaded").empty());
  EXPECT_EQ(media_.requests("/sync/" + device() + "/run-srv/files/32/downloaded").size(), 1u);
  EXPECT_EQ(filmState(), JXCMediaSyncState::downloading);

  // A complete part whose file has another size is fetched again: a
  // shorter file of the server's own file resumes, a longer one starts over.
  struct Case {
    const char* name;
    // The bytes placed in the part's file before the run. The shorter one is a true beginning of
    // the body, so the missing rest can be added to it.
    std::string onDisk;
    const char* logged;
    const char* range;
  };
  // With 1000 bytes on disk the request continues at offset 1000, "bytes=1000-". With 200004 bytes
  // there is nothing to continue, so the file is removed and the whole part is requested without a
  // range.
  const Case cases[] = {
      {"shorter", bodyA_.substr(0, 1000), " bytes on disk instead of 200000 - resuming.", "bytes=1000-"},
      {"longer", bodyA_ + "tail", " bytes on disk instead of 200000 - removing.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also puts part A back into resume mode after the short answers above.
    media_.setItems(1, {{kFilm, "1700000000",
                         {{kPartA, bodyA_, 31, "directplaycomplete", FakeMediaServer::Mode::resume},
                          {kPartB, bodyB_, 32, "transcodedcomplete", FakeMediaServer::Mode::resume}}}});
    fs::create_directories(fs::path(local(kPartA)).parent_path());
    ASSERT_TRUE(platform::FileManager::writeAtomically(local(kPartA), c.onDisk));
    // The fake server keeps the requests of earlier runs, so the check below looks for exactly one
    // more.
    const size_t asked = media_.requests(kPartA).size();
    LogCapture again;
    runSync();
    EXPECT_TRUE(again.contains("Part at " + kPartA + " has " + std::to_string(c.onDisk.size()) + c.logged));
    ASSERT_EQ(media_.requests(kPartA).size(), asked + 1);
    EXPECT_EQ(media_.requests(kPartA).back().get_header_value("Range"), c.range);
    EXPECT_TRUE(platform::FileManager::readTextFile(local(kPartA)) == bodyA_);
    EXPECT_TRUE(again.contains("Part at " + kPartB + " has already been synced."));
    EXPECT_EQ(filmState(), JXCMediaSyncState::synced);
  }

  // A converted part whose file is short goes and is converted again.
  media_.setItems(1, {{kFilm, "1700000000",
                       {{kPartA, bodyA_, 31, "directplaycomplete", FakeMediaServer::Mode::resume},
                        {kPartB, bodyB_, 32, "transcodedcomplete", FakeMediaServer::Mode::resume}}}});
  // The same shortage as in the "shorter" case, on the converted part: instead of asking for the
  // rest, the run removes the 10 bytes. The part is not fetched again in this run, so the file is
  // missing at the end and the film goes back to downloading.
  ASSERT_TRUE(platform::FileManager::writeAtomically(local(kPartB), bodyB_.substr(0, 10)));
  LogCapture converted;
  runSync();
  EXPECT_TRUE(converted.contains("Part at " + kPartB + " has 10 bytes on disk instead of 150000 - removing."));
  EXPECT_TRUE(converted.contains("Part at " + kPartB + " claims to be synced, but is not on disk - reprocessing."));
  EXPECT_FALSE(fs::exists(local(kPartB)));
  EXPECT_EQ(filmState(), JXCMediaSyncState::downloading);
}

// Both keys share a path and differ after the question mark. Stored by path alone, the second part
// would overwrite the first, and the sizes of 120000 and 90000 bytes would never both match.
TEST_F(SyncRunTest, PartKeysThatDifferInTheirQueryHaveFilesOfTheirOwn) {
  const std::string low = "/library/parts/11/a.mkv?quality=1", high = "/library/parts/11/a.mkv?quality=2";
  const std::string bodyLow = partBody(120000, 5), bodyHigh = partBody(90000, 6);
  media_.setItems(1, {{kFilm, "1700000000",
                       {{low, bodyLow, 31, "directplay", FakeMediaServer::Mode::resume},
                        {high, bodyHigh, 32, "directplay", FakeMediaServer::Mode::resume}}}});
  // The name without the query, which belongs to neither part and must stay unused.
  const std::string plain = local("/library/parts/11/a.mkv");
  ASSERT_NE(manager()->localPartPathForServer(record_, low), manager()->localPartPathForServer(record_, high));
  runSync();
  EXPECT_TRUE(platform::FileManager::readTextFile(manager()->localPartPathForServer(record_, low)) == bodyLow);
  EXPECT_TRUE(platform::FileManager::readTextFile(manager()->localPartPathForServer(record_, high)) == bodyHigh);
  EXPECT_FALSE(fs::exists(plain));
  EXPECT_EQ(filmState(), JXCMediaSyncState::synced);

  // The next run keeps both (the clean-up knows their names) and finds them.
  media_.setItems(1, {{kFilm, "1700000000",
                       {{low, bodyLow, 31, "directplaycomplete", FakeMediaServer::Mode::resume},
                        {high, bodyHigh, 32, "directplaycomplete", FakeMediaServer::Mode::resume}}}});
  LogCapture again;
  runSync();
  EXPECT_TRUE(again.contains("Part at " + low + " has already been synced."));
  EXPECT_TRUE(again.contains("Part at " + high + " has already been synced."));
  // Still the right bodies after a second clean-up, which would have removed files whose names it
  // could not trace back to a listed part.
  EXPECT_TRUE(platform::FileManager::readTextFile(manager()->localPartPathForServer(record_, low)) == bodyLow);
  EXPECT_TRUE(platform::FileManager::readTextFile(manager()->localPartPathForServer(record_, high)) == bodyHigh);
}

TEST_F(SyncRunTest, AListThatCannotBeReadFailsOnlyItsItem) {
  // Two items; the second one's film and part are its own.
  const std::string film2 = "/library/metadata/2", part2 = "/library/parts/21/c.mkv";
  const std::string body2 = partBody(50000, 3);
  serveLists({1, 2});
  media_.setItems(2, {{film2, "1700000000", {{part2, body2, 41, "directplay", FakeMediaServer::Mode::resume}}}});
  runSync();
  // The baseline: the failure below has to leave an item alone that was fully synced before.
  ASSERT_EQ(filmState(), JXCMediaSyncState::synced);
  // What item 1 has on disk, from its parts and image to its two lists. Each file is checked to
  // exist first, as "still there" would prove nothing otherwise.
  const std::vector<std::string> stored = {local(kPartA), local(kPartB), local(kFilm + "/thumb"),
                                           local(kFilm) + "/index.xml.gz",
                                           manager()->localStoragePath() + "/sync/items/1/index.xml.gz"};
  for (const std::string& file : stored) ASSERT_TRUE(fs::exists(file)) << file;
  ASSERT_TRUE(fs::exists(local(part2)));

  // The first list now ends early (a server bug, an odd name); the second
  // item gains a film.
  media_.setTruncateList(1, true);
  // The new film gives item 2 something to download, which shows that the run goes on past the
  // unreadable list of item 1.
  const std::string film3 = "/library/metadata/3", part3 = "/library/parts/31/d.mkv";
  const std::string body3 = partBody(40000, 4);
  media_.setItems(2, {{film2, "1700000000", {{part2, body2, 41, "directplay", FakeMediaServer::Mode::resume}}},
                      {film3, "1700000000", {{part3, body3, 42, "directplay", FakeMediaServer::Mode::resume}}}});
  zelk::test::NotificationRecorder seen({JXCSyncDidEndNotification, JXCSyncWasCancelledNotification});
  LogCapture log;
  runSync();
  EXPECT_TRUE(log.contains("Container with path /sync/items/1 on server run-srv could not be read - keeping what is "
                           "stored for it."));
  EXPECT_TRUE(log.contains("List of sync item 1 on server run-srv (Den) could not be read - skipping part sync."));
  EXPECT_EQ(seen.seen(), (std::vector<std::string>{"JXCSyncDidEnd"})) << "the run went on";
  // The run posts its end and still stores a failed result. A list that answers 404 is different:
  // there the run is cancelled.
  EXPECT_EQ(lastResult(), JXCSyncResultFailed) << "the person is told of errors";
  for (const std::string& file : stored) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(filmState(), JXCMediaSyncState::synced) << "the media states stay";
  EXPECT_TRUE(platform::FileManager::readTextFile(local(part3)) == body3) << "the other item synced";
  EXPECT_TRUE(fs::exists(local(part2)));
  // The failure is in the run's own log.
  const std::string runLog = platform::FileManager::readTextFile(manager()->logPath() + "/1.log").value_or("");
  EXPECT_NE(runLog.find("/sync/items/1 on server run-srv could not be read"), std::string::npos);

  // Readable again: the item syncs as before.
  media_.setTruncateList(1, false);
  // Nothing else was repaired in between, so the stored files and states of item 1 must be good
  // enough to go on from.
  runSync();
  EXPECT_EQ(lastResult(), JXCSyncResultCompleted);
  EXPECT_EQ(filmState(), JXCMediaSyncState::synced);
}

// A leftover is removed if it has both marks: a name with a leading dot and the ".tmp-" ending,
// and an age that rules out a write still going on. The files planted below each miss one mark or
// lie behind a link, apart from the two that have to go.
TEST_F(SyncRunTest, StaleTemporaryFilesOfAtomicWritesGo) {
  const std::string root = manager()->localStoragePath();
  const std::string folder = root + "/sync/items/42";  // nothing writes here any more
  fs::create_directories(folder);
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Written plainly: an atomic write would itself clear the folder.
  auto plant = [&](const std::string& path, bool stale) {
    std::ofstream(path, std::ios::binary) << "half";
    ASSERT_TRUE(fs::exists(path));
    if (stale) fs::last_write_time(path, hourAgo);
  };
  const std::string outside = zelk::test::makeTempDir("temp-outside");
  plant(folder + "/.index.xml.gz.tmp-AbC123", true);
  // Directly in the storage root, so a search limited to the item folders would miss it.
  plant(root + "/.index.xml.gz.tmp-Zz9y8x", true);
  plant(folder + "/.index.xml.gz.tmp-Fresh1", false);
  plant(folder + "/index.xml.gz.tmp-AbC123", true);  // not the pattern: no leading dot
  plant(folder + "/index.xml.gz", true);
  plant(outside + "/.index.xml.gz.tmp-Out123", true);
  // The file behind this link has the right name and age, so the link alone must be what keeps it.
  fs::create_directory_symlink(outside, folder + "/link");

  runSync();
  EXPECT_FALSE(fs::exists(folder + "/.index.xml.gz.tmp-AbC123"));
  EXPECT_FALSE(fs::exists(root + "/.index.xml.gz.tmp-Zz9y8x"));
  EXPECT_TRUE(fs::exists(folder + "/.index.xml.gz.tmp-Fresh1")) << "a write may still be under way";
  EXPECT_TRUE(fs::exists(folder + "/index.xml.gz.tmp-AbC123"));
  EXPECT_TRUE(fs::exists(folder + "/index.xml.gz"));
  EXPECT_TRUE(fs::exists(outside + "/.index.xml.gz.tmp-Out123")) << "a link is not followed";
}

TEST_F(SyncRunTest, AStoredChildIsResolvedFromItsOwnStoredCopy) {
  // Complete on the server: the first run fetches the film's own list once.
  media_.setItems(1, {{kFilm, "1700000000",
                       {{kPartA, bodyA_, 31, "directplaycomplete", FakeMediaServer::Mode::resume},
                        {kPartB, bodyB_, 32, "directplaycomplete", FakeMediaServer::Mode::resume}}}});
  runSync();
  // The first run needs this one request; the later check for 1 has to show that none was added.
  ASSERT_EQ(media_.requests(kFilm).size(), 1u);
  ASSERT_TRUE(fs::exists(local(kFilm) + "/index.xml.gz"));
  // The stored item list gave the film without its versions.
  const std::string list = "<MediaContainer size=\"1\"><Video key=\"" + kFilm +
                           "\" deferred=\"1\" title=\"Film 1\" updatedAt=\"1700000000\"/></MediaContainer>";
  // Written compressed, like the list that the run itself stored under this name, which it
  // replaces.
  ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(platform::Bytes(list.begin(), list.end()),
                                                      manager()->localStoragePath() + "/sync/items/1/index.xml.gz",
                                                      true));
  LogCapture log;
  runSync();
  // A second request would mean that the run went to the server for the missing parts instead of
  // reading the stored copy.
  EXPECT_EQ(media_.requests(kFilm).size(), 1u) << "unchanged: its stored copy answers for it";
  EXPECT_TRUE(fs::exists(local(kFilm) + "/index.xml.gz"));
  EXPECT_EQ(filmState(), JXCMediaSyncState::synced);
}
