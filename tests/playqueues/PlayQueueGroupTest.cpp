// The queues of one player, the saved active-queue records and the restore
// from them, with the services above the group played by fakes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "model/JXCMediaObject.h"
#include "playback/JXCPlayer.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlayQueueGroup.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "tests/playqueues/PlayQueueTestSupport.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using platform::Dictionary;
using platform::Value;
using zelk::test::runUntil;
using zelk::test::mediaItem;
using zelk::test::XMLSnippet;

namespace {

// Each of these media types has its own user-defaults record. SetUp resets exactly these keys, so
// a record missing here would carry its flag from one test into the next.
constexpr const char* kRecordKeys[] = {"kPlayQueueAudioIdentificationKey", "kPlayQueuePhotoIdentificationKey",
                                       "kPlayQueueVideoIdentificationKey"};

// With reachable false the server still has an address, but no current connection and no finished
// reachability check; the restore then treats it as offline. The server is not entered in the
// settings: a test that wants it found by identifier has to pass it to setServers itself.
Ref<JXServerConfig> knownServer(const std::string& identifier, bool reachable) {
  auto server = JXServerConfig::create();
  server->setIdentifier(identifier);
  server->setFriendlyName(std::string("Group ") + identifier);
  auto connection = server->addConnection("10.0.0.20", "32400", JXCConnectionType::manual);
  if (reachable) {
    server->setCurrentConnection(connection);
    server->setReachabilityChecked(true);
  }
  return server;
}

// The queue has no items and belongs to no group. It writes no record until savePlayQueueAsActive
// is called on it.
Ref<JXCPlayQueue> queue(JXCPlayQueueMediaType type, std::int32_t iden, const Ref<JXCServer>& server) {
  auto q = makeRef<JXCPlayQueue>();
  q->setMediaType(type);
  q->setIden(iden);
  q->setVersion(1);
  q->setServer(server);
  return q;
}

// A missing record reads as an empty dictionary, so a comparison fails on the contents instead of
// on an empty optional.
Dictionary record(const char* key) {
  return platform::UserDefaults::standard().dictionaryForKey(key).value_or(Dictionary());
}

// The fakes only note what they are asked to do. A test plays the server's part itself, by
// installing a queue in the group and calling the stored done callback.
class PlayQueueGroupTest : public ::testing::Test {
 protected:
  // Keeping done lets a test choose when a refresh ends, with which result and on which thread.
  struct Refresh {
    Ref<JXCPlayQueue> queue;
    Ref<JXCPlayer> player;
    std::function<void(bool)> done;
  };
  struct Alert {
    std::string title, message, button;
  };

  // RestoresThatEndInAnAlert also calls this between its cases. It renews the records, the
  // services, the player and the group, but leaves plays_, refreshes_ and alerts_ as they are.
  void SetUp() override {
    // Comes before the reset below, so that the seeding cannot fall between that reset and the
    // records a test writes.
    makeRef<JXCPlayQueue>();  // the class seeds the records once
    // A false flag with no queue id is also the state that the "fresh installation" case relies
    // on, as its save step does nothing.
    for (const char* key : kRecordKeys)
      platform::UserDefaults::standard().setObject(key, Dictionary{{"kPlayQueueActiveKey", false}});
    JXCPlayQueueGroupServices services;
    services.playObject = [this](const Ref<JXCMediaObject>& object, const Ref<JXCPlayer>& player) {
      plays_.push_back({object, player});
    };
    services.refreshPlayQueue = [this](const Ref<JXCPlayQueue>& q, const Ref<JXCPlayer>& player,
                                       std::function<void(bool)> done) {
      refreshes_.push_back({q, player, std::move(done)});
    };
    services.showAlert = [this](const std::string& title, const std::string& message, const std::string& button) {
      alerts_.push_back({title, message, button});
    };
    JXCPlayQueueGroup::setServices(std::move(services));
    player_ = makeRef<JXCPlayer>();
    group_ = makeRef<JXCPlayQueueGroup>(player_);
  }
  void TearDown() override {
    // The services belong to the class, not to one group, and the lambdas hold this fixture's
    // address. They have to be replaced before the fixture is destroyed.
    JXCPlayQueueGroup::setServices({});
    JXConfigSettings::sharedInstance()->setServers({});
    // The empty block is there only to be waited for: it takes its turn behind work already on the
    // save queue, so that saving the server list does not trail into the next test.
    JXConfigSettings::sharedInstance()->saveQueue()->sync([] {});
  }
  // The one alert shown since the last call, as "title / message / button".
  std::string takeAlert() {
    // With no alert or several, the count is returned as text. It matches no expected alert and so
    // shows up in the failure message; the list is not cleared in that case.
    if (alerts_.size() != 1) return "alerts shown: " + std::to_string(alerts_.size());
    Alert a = alerts_.front();
    alerts_.clear();
    return a.title + " / " + a.message + " / " + a.button;
  }

  Ref<JXCPlayer> player_;
  Ref<JXCPlayQueueGroup> group_;
  std::vector<std::pair<Ref<JXCMediaObject>, Ref<JXCPlayer>>> plays_;
  std::vector<Refresh> refreshes_;
  std::vector<Alert> alerts_;
};

TEST_F(PlayQueueGroupTest, SavingAsActiveReplacesTheRecordAndClearsTheOthers) {
  auto server = knownServer("srv-g1", true);
  queue(JXCPlayQueueMediaType::video, 30, server)->savePlayQueueAsActive(true);
  queue(JXCPlayQueueMediaType::audio, 12, server)->savePlayQueueAsActive(true);
  // The whole dictionary is compared, so an extra key in the record fails the test as well as a
  // wrong value.
  EXPECT_EQ(record("kPlayQueueAudioIdentificationKey"),
            (Dictionary{{"kPlayQueueIdKey", std::int64_t{12}},
                        {"kPlayQueueServerIdentifierKey", "srv-g1"},
                        {"kPlayQueueActiveKey", true}}));
  // The video record keeps its id and server, not its flag.
  EXPECT_EQ(record("kPlayQueueVideoIdentificationKey"),
            (Dictionary{{"kPlayQueueIdKey", std::int64_t{30}},
                        {"kPlayQueueServerIdentifierKey", "srv-g1"},
                        {"kPlayQueueActiveKey", false}}));
  EXPECT_EQ(record("kPlayQueuePhotoIdentificationKey"), (Dictionary{{"kPlayQueueActiveKey", false}}));
  // isActive goes by the record of the media type alone: this queue has id 1 and no server while
  // the record holds 12 and srv-g1, and it still counts as active.
  EXPECT_TRUE(queue(JXCPlayQueueMediaType::audio, 1, nullptr)->isActive());
  EXPECT_FALSE(queue(JXCPlayQueueMediaType::video, 1, nullptr)->isActive());

  // Saving with NO still clears the others: nothing is active then.
  queue(JXCPlayQueueMediaType::photo, 5, server)->savePlayQueueAsActive(false);
  for (const char* key : kRecordKeys) EXPECT_EQ(record(key)["kPlayQueueActiveKey"], Value(false)) << key;

  // A local queue keeps the unset id; without a server there is no entry;
  // a queue of no media type has no record.
  queue(JXCPlayQueueMediaType::audio, JXCPlayQueue::kUnset, nullptr)->savePlayQueueAsActive(true);
  // 2147483647 is kUnset, written out here to pin down the number that ends up on disk.
  EXPECT_EQ(record("kPlayQueueAudioIdentificationKey"),
            (Dictionary{{"kPlayQueueIdKey", std::int64_t{2147483647}}, {"kPlayQueueActiveKey", true}}));
  // A queue without a record must not clear the others either: the audio flag set just above
  // survives this save.
  queue(JXCPlayQueueMediaType::none, 9, server)->savePlayQueueAsActive(true);
  EXPECT_EQ(record("kPlayQueueAudioIdentificationKey")["kPlayQueueActiveKey"], Value(true));
  EXPECT_FALSE(queue(JXCPlayQueueMediaType::none, 9, server)->isActive());
}

// The type passed to refreshPlayQueue picks the slot, and asking for type none means asking for
// the active queue.
TEST_F(PlayQueueGroupTest, SlotsByMediaTypeAndTheActiveQueue) {
  auto audio = queue(JXCPlayQueueMediaType::audio, 1, nullptr);
  auto video = queue(JXCPlayQueueMediaType::video, 2, nullptr);
  group_->refreshPlayQueue(audio, JXCPlayQueueMediaType::audio);
  group_->refreshPlayQueue(video, JXCPlayQueueMediaType::video);
  group_->refreshPlayQueue(video, JXCPlayQueueMediaType::none);  // installs nothing
  EXPECT_EQ(group_->allQueues(), (std::vector<Ref<JXCPlayQueue>>{audio, video}));
  EXPECT_EQ(group_->playQueueWithMediaType(JXCPlayQueueMediaType::audio), audio);
  EXPECT_EQ(group_->playQueueWithMediaType(JXCPlayQueueMediaType::video), video);
  EXPECT_EQ(group_->playQueueWithMediaType(JXCPlayQueueMediaType::photo), nullptr);
  // Both slots are filled, but SetUp left every flag false, so there is no active queue to answer
  // with.
  EXPECT_EQ(group_->playQueueWithMediaType(JXCPlayQueueMediaType::none), nullptr);  // none active

  video->savePlayQueueAsActive(true);
  EXPECT_EQ(group_->playQueueWithMediaType(JXCPlayQueueMediaType::none), video);
  // A type value of 0 has to get the same answer as none, the active queue.
  EXPECT_EQ(group_->playQueueWithMediaType(static_cast<JXCPlayQueueMediaType>(0)), video);
  EXPECT_TRUE(plays_.empty());  // no restore asked: nothing plays

  // A cleared queue empties its slot.
  group_->refreshPlayQueue(nullptr, JXCPlayQueueMediaType::audio);
  EXPECT_EQ(group_->allQueues(), (std::vector<Ref<JXCPlayQueue>>{video}));
  EXPECT_EQ(group_->player(), player_);
}

TEST_F(PlayQueueGroupTest, RebuildingFromTheRecords) {
  auto server = knownServer("srv-g2", true);
  JXConfigSettings::sharedInstance()->setServers({server});
  queue(JXCPlayQueueMediaType::audio, 12, server)->savePlayQueueAsActive(true);
  // The id is stored as text with trailing letters. Its leading digits are used, so "44abc" is
  // expected to come back as 44.
  platform::UserDefaults::standard().setObject("kPlayQueueVideoIdentificationKey",
                                               Dictionary{{"kPlayQueueIdKey", "44abc"}, {"kPlayQueueActiveKey", false}});
  auto photo = queue(JXCPlayQueueMediaType::photo, 3, nullptr);
  group_->setImagePlayQueue(photo);

  // The records name a server only by its identifier, so the server list has to be set before this
  // call for the audio queue to find its server.
  group_->loadPlayQueuesFromDisk();
  ASSERT_TRUE(group_->audioPlayQueue());
  EXPECT_EQ(group_->audioPlayQueue()->iden(), 12);
  EXPECT_EQ(group_->audioPlayQueue()->server(), std::static_pointer_cast<JXCServer>(server));
  EXPECT_EQ(group_->audioPlayQueue()->mediaType(), JXCPlayQueueMediaType::audio);
  // The record holds no items; they come only with a refresh from the server.
  EXPECT_TRUE(group_->audioPlayQueue()->allObjects().empty());
  EXPECT_TRUE(group_->audioPlayQueue()->isActive());
  // Without a server identifier the rebuilt queue has no server.
  ASSERT_TRUE(group_->videoPlayQueue());
  EXPECT_EQ(group_->videoPlayQueue()->iden(), 44);
  EXPECT_EQ(group_->videoPlayQueue()->server(), nullptr);
  // A slot that holds a queue is left alone.
  EXPECT_EQ(group_->imagePlayQueue(), photo);
}

TEST_F(PlayQueueGroupTest, RestoresThatEndInAnAlert) {
  auto offline = knownServer("srv-offline", false);
  JXConfigSettings::sharedInstance()->setServers({offline});
  struct Case {
    const char* name;
    std::function<void()> save;
    std::string alert;
  };
  const std::string noQueue = "No Play Queue Found / Go play some media to create one! / OK";
  const std::string serverOffline = "Server Offline / Bring your server online to retrieve this play queue. / OK";
  // An id of 0 and the unset id both mean that there is no queue on a server to fetch. This is
  // decided before the server is looked at: srv-x is not in the server list, yet the alert is
  // about the queue. With id 8 the queue itself is acceptable, and the restore fails either
  // because srv-gone is not in the list or because srv-offline is listed without a connection.
  const Case cases[] = {
      {"fresh installation", [] {}, "No Active Play Queues / Go play some media to create one! / OK"},
      {"queue id 0",
       [&] { queue(JXCPlayQueueMediaType::audio, 0, knownServer("srv-x", true))->savePlayQueueAsActive(true); },
       noQueue},
      {"local queue",
       [&] {
         queue(JXCPlayQueueMediaType::video, JXCPlayQueue::kUnset, knownServer("srv-x", true))
             ->savePlayQueueAsActive(true);
       },
       noQueue},
      {"server no longer known",
       [&] { queue(JXCPlayQueueMediaType::audio, 8, knownServer("srv-gone", true))->savePlayQueueAsActive(true); },
       serverOffline},
      {"server unreachable", [&] { queue(JXCPlayQueueMediaType::photo, 8, offline)->savePlayQueueAsActive(true); },
       serverOffline},
  };
  for (const Case& c : cases) {
    // A new group is needed for each case, because a slot that already holds a queue is not
    // rebuilt from its record and would hide the one saved next.
    SetUp();
    JXConfigSettings::sharedInstance()->setServers({offline});
    c.save();
    group_->fetchActivePlayQueueFromServer();
    EXPECT_EQ(takeAlert(), c.alert) << c.name;
    EXPECT_TRUE(refreshes_.empty()) << c.name;
    // A restore that ends in an alert must not leave the flag set, or the next queue to be
    // installed would start playing by itself.
    EXPECT_FALSE(group_->shouldResumeMedia()) << c.name;
  }
}

TEST_F(PlayQueueGroupTest, RestoreAfterARestartResumesTheQueue) {
  auto server = knownServer("srv-g3", true);
  JXConfigSettings::sharedInstance()->setServers({server});
  queue(JXCPlayQueueMediaType::audio, 12, server)->savePlayQueueAsActive(true);

  // The records are on disk: another reader of the file sees them, and the
  // store reads them back.
  auto& defaults = platform::UserDefaults::standard();
  // A second store opened on the same path can know only what has been written to the file, not
  // what the shared store holds in memory.
  platform::UserDefaults reread(defaults.path());
  EXPECT_EQ(reread.dictionaryForKey("kPlayQueueAudioIdentificationKey").value_or(Dictionary())["kPlayQueueIdKey"],
            Value(std::int64_t{12}));
  defaults.reload();

  // A new player and group stand for the restarted program. They share nothing with the saving
  // side but the records, the server list and the services set for the class.
  auto player = makeRef<JXCPlayer>();
  auto group = makeRef<JXCPlayQueueGroup>(player);
  group->fetchActivePlayQueueFromServer();
  EXPECT_TRUE(alerts_.empty());
  ASSERT_EQ(refreshes_.size(), 1u);
  EXPECT_EQ(refreshes_[0].queue->iden(), 12);
  EXPECT_EQ(refreshes_[0].queue->server(), std::static_pointer_cast<JXCServer>(server));
  EXPECT_EQ(refreshes_[0].player, player);
  // The flag stays set from the request until a queue is installed or the refresh fails.
  EXPECT_TRUE(group->shouldResumeMedia());

  // The server's copy arrives through the player and plays.
  auto copy = queue(JXCPlayQueueMediaType::audio, 12, server);
  auto track = mediaItem(R"(<Track key="/library/metadata/1" playQueueItemID="3"/>)");
  copy->setAllObjects({track});
  copy->setCurrentObject(track, false);
  // The install is what starts playback and uses up the flag. ARestoredVideoStartsPaused never
  // calls done and still sees its item played.
  group->refreshPlayQueue(copy, JXCPlayQueueMediaType::audio);
  refreshes_[0].done(true);
  ASSERT_EQ(plays_.size(), 1u);
  EXPECT_EQ(plays_[0].first, track);
  EXPECT_EQ(plays_[0].second, player);
  EXPECT_FALSE(track->shouldStartPaused());  // only video starts paused
  EXPECT_FALSE(group->shouldResumeMedia());
  EXPECT_EQ(group->audioPlayQueue(), copy);

  // The next install plays nothing.
  group->refreshPlayQueue(copy, JXCPlayQueueMediaType::audio);
  EXPECT_EQ(plays_.size(), 1u);
}

// The paused mark is put on the media object itself, which is why the test reads it from the movie
// and not from the player.
TEST_F(PlayQueueGroupTest, ARestoredVideoStartsPaused) {
  auto server = knownServer("srv-g4", true);
  JXConfigSettings::sharedInstance()->setServers({server});
  queue(JXCPlayQueueMediaType::video, 21, server)->savePlayQueueAsActive(true);
  group_->fetchActivePlayQueueFromServer();
  ASSERT_EQ(refreshes_.size(), 1u);
  auto copy = queue(JXCPlayQueueMediaType::video, 21, server);
  auto movie = mediaItem(R"(<Video key="/library/metadata/2"/>)");
  copy->setAllObjects({movie});
  copy->setCurrentObject(movie, false);
  group_->refreshPlayQueue(copy, JXCPlayQueueMediaType::video);
  ASSERT_EQ(plays_.size(), 1u);
  EXPECT_TRUE(movie->shouldStartPaused());
}

TEST_F(PlayQueueGroupTest, AFailedRestoreDoesNotPlayTheNextInstall) {
  auto server = knownServer("srv-g5", true);
  JXConfigSettings::sharedInstance()->setServers({server});
  queue(JXCPlayQueueMediaType::audio, 12, server)->savePlayQueueAsActive(true);
  // Has another id than the queue being restored, so any play seen later comes from the resume
  // flag and not from a matching queue.
  auto unrelated = queue(JXCPlayQueueMediaType::audio, 99, server);
  auto track = mediaItem(R"(<Track key="/library/metadata/9"/>)");
  unrelated->setAllObjects({track});
  unrelated->setCurrentObject(track, false);

  // Failure reported on the main thread.
  group_->fetchActivePlayQueueFromServer();
  ASSERT_EQ(refreshes_.size(), 1u);
  refreshes_[0].done(false);
  EXPECT_FALSE(group_->shouldResumeMedia());
  group_->refreshPlayQueue(unrelated, JXCPlayQueueMediaType::audio);
  EXPECT_TRUE(plays_.empty());

  // Failure reported from a request thread: it reaches the group on the main queue.
  group_->fetchActivePlayQueueFromServer();
  ASSERT_EQ(refreshes_.size(), 2u);
  // join only guarantees that done has returned. The group's flag changes later, when the main
  // queue runs, so the test has to keep that queue going with runUntil before it looks.
  std::thread reporter([done = refreshes_[1].done] { done(false); });
  reporter.join();
  EXPECT_TRUE(runUntil([&] { return !group_->shouldResumeMedia(); }));
  group_->refreshPlayQueue(unrelated, JXCPlayQueueMediaType::audio);
  EXPECT_TRUE(plays_.empty());

  // A late failure of an earlier restore leaves a newer one alone.
  group_->fetchActivePlayQueueFromServer();
  // Two restores are now pending, refreshes_[2] and refreshes_[3]. The failure of the first must
  // not cancel the second, so the flag stays set and the next install plays, although its id is 99
  // and not 12.
  group_->fetchActivePlayQueueFromServer();
  ASSERT_EQ(refreshes_.size(), 4u);
  refreshes_[2].done(false);
  EXPECT_TRUE(group_->shouldResumeMedia());
  group_->refreshPlayQueue(unrelated, JXCPlayQueueMediaType::audio);
  EXPECT_EQ(plays_.size(), 1u);
}

// Each service may be absent, and the group has to check before calling: an empty std::function
// throws when it is called.
TEST_F(PlayQueueGroupTest, MissingServicesAreSkipped) {
  auto server = knownServer("srv-g6", true);
  JXConfigSettings::sharedInstance()->setServers({server});
  queue(JXCPlayQueueMediaType::audio, 12, server)->savePlayQueueAsActive(true);
  JXCPlayQueueGroup::setServices({});
  group_->fetchActivePlayQueueFromServer();  // no refresher: nothing to wait for
  // No refresh was started, so nothing would ever clear the flag; left set, it would make a later
  // unrelated install play.
  EXPECT_FALSE(group_->shouldResumeMedia());
  // Set by hand, since the fetch above did not leave it set.
  group_->setShouldResumeMedia(true);
  auto copy = queue(JXCPlayQueueMediaType::audio, 12, server);
  auto track = mediaItem(R"(<Track key="/library/metadata/1"/>)");
  copy->setAllObjects({track});
  copy->setCurrentObject(track, false);
  group_->refreshPlayQueue(copy, JXCPlayQueueMediaType::audio);  // no player service
  // The install uses up the flag even when there is no service to play the item.
  EXPECT_FALSE(group_->shouldResumeMedia());
  // Takes away the only active flag, so that the next fetch ends where an alert would be shown.
  platform::UserDefaults::standard().setObject("kPlayQueueAudioIdentificationKey",
                                               Dictionary{{"kPlayQueueActiveKey", false}});
  group_->fetchActivePlayQueueFromServer();  // no alert presenter
  // No fake is installed to fill alerts_, so the real check is that the call above returned
  // without throwing.
  EXPECT_TRUE(alerts_.empty());
}

}  // namespace
