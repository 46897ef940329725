/*
 * Drives a player through connections that live purely in memory and checks which one it makes
 * active, what it tells its delegate and which names it shows. Connections are ranked by priority
 * number, the lowest winning, and matched by identifier and class. Adding, removing, activating
 * and resigning change the choice, and the recording delegate turns the resulting callbacks into a
 * list of strings whose order is compared. The last test covers the play queue group that belongs
 * to a player.
 */
#include "playback/JXCPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/JXCBaseObject.h"
#include "playback/JXCPlayQueueGroupAdapter.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlayQueueGroup.h"
#include "platform/Error.h"

namespace {

// Supplies the values the base class works with when it compares connections; identifier and
// priority are set per test, so two objects can stand for the same machine.
class FakeConnection : public JXCPlayerConnection {
 public:
  FakeConnection(std::string identifier, long priority, std::string clientName = "Fake")
      : identifier_(std::move(identifier)), priority_(priority), clientName_(std::move(clientName)) {}
  long priority() const override { return priority_; }
  std::optional<std::string> identifier() const override { return identifier_; }
  std::optional<std::string> friendlyName() const override { return "Fake " + identifier_; }
  std::optional<std::string> clientName() const override { return clientName_; }

 protected:
  // Asks whether the other object is of this class or derived from it. Because the receiver
  // decides, equality between a class and its subclass is not symmetric.
  bool isKindOfReceiverClass(const platform::Object* other) const override {
    return dynamic_cast<const FakeConnection*>(other) != nullptr;
  }

 private:
  std::string identifier_;
  long priority_;
  std::string clientName_;
};

// A different transport with the same identifiers.
class OtherFakeConnection : public FakeConnection {
 public:
  using FakeConnection::FakeConnection;

 protected:
  // Narrows the test to this class: a plain FakeConnection is refused here, while FakeConnection
  // accepts this one.
  bool isKindOfReceiverClass(const platform::Object* other) const override {
    return dynamic_cast<const OtherFakeConnection*>(other) != nullptr;
  }
};

// Records the activation calls and errors the player reports.
class RecordingDelegate : public JXCPlayerDelegate {
 public:
  std::vector<std::string> calls;
  void playerDidActivateConnection(const Ref<JXCPlayer>&, const Ref<JXCPlayerConnection>& c) override {
    calls.push_back("activate " + name(c));
  }
  void playerDidDeactivateConnection(const Ref<JXCPlayer>&, const Ref<JXCPlayerConnection>& c) override {
    calls.push_back("deactivate " + name(c));
  }
  void playerDidReceiveError(const Ref<JXCPlayer>&, const platform::Error& e) override {
    calls.push_back("error " + e.domain());
  }
  // Left out of the record, so the expected lists hold nothing but activation, errors and
  // disconnects.
  void playerWillStartPlaybackWithConnection(const Ref<JXCPlayer>&, const Ref<JXCPlayerConnection>&) override {}
  void playerDidChangeState(const Ref<JXCPlayer>&, const Ref<JXCTimelineObject>&) override {}
  void playerDidReceiveMetadata(const Ref<JXCPlayer>&, const Ref<JXCMediaObject>&,
                                const Ref<JXCTimelineObject>&) override {}
  void playerDidDisconnect(const Ref<JXCPlayer>&) override { calls.push_back("disconnect"); }

 private:
  static std::string name(const Ref<JXCPlayerConnection>& c) {
    // The player may report a null connection, which is written as "none".
    return c ? c->friendlyName().value_or("?") : std::string("none");
  }
};

TEST(PlayerConnectionTest, PriorityOrderAndEquality) {
  FakeConnection lan("m", 0), cast("m", 50), otherMachine("n", 0);
  OtherFakeConnection derived("m", 50);
  // A lower number sorts first: 0 against 50 gives -1. Two machines with the same priority compare
  // as 0 without being equal.
  EXPECT_EQ(lan.compare(cast), -1);
  EXPECT_EQ(cast.compare(lan), 1);
  EXPECT_EQ(lan.compare(otherMachine), 0);
  // Equality leaves the priority out; the shared identifier "m" is enough.
  EXPECT_TRUE(lan.isEqual(&cast));
  EXPECT_FALSE(lan.isEqual(&otherMachine));
  EXPECT_FALSE(lan.isEqual(nullptr));
  EXPECT_TRUE(lan.isEqual(&derived)) << "a derived class counts as the receiver's";
  EXPECT_FALSE(derived.isEqual(&lan));
  lan.becomeActiveConnection();
  lan.resignActiveConnection();
  EXPECT_FALSE(lan.active());
  EXPECT_EQ(lan.volumeWithMediaType(JXCPlayQueueMediaType::audio), 0.0f);
}

TEST(PlayerTest, TheLowestPriorityNumberIsTheActiveConnection) {
  auto player = makeRef<JXCPlayer>();
  auto delegate = makeRef<RecordingDelegate>();
  player->setDelegate(delegate);
  auto cast = makeRef<FakeConnection>("cast", 50);
  auto lan = makeRef<FakeConnection>("lan", 0);
  // The weaker connection is added first, so the result shows that the list is sorted and the
  // choice made again on the second call.
  player->addConnection(cast);
  player->addConnection(lan);
  EXPECT_EQ(player->activeConnection(), lan);
  EXPECT_EQ(player->connections(), (std::vector<Ref<JXCPlayerConnection>>{lan, cast}));
  EXPECT_EQ(lan->player(), player);
  EXPECT_TRUE(delegate->calls.empty()) << "an inactive player only stores its choice";
  EXPECT_EQ(player->identifier(), "lan");

  player->becomeActivePlayer();
  EXPECT_TRUE(lan->active());
  EXPECT_FALSE(cast->active());
  // Taking out the active connection of an active player moves the role to the next best. By the
  // time the change is reported the old one is gone, hence "deactivate none" before the activation
  // of the other.
  player->removeConnection(lan);
  EXPECT_EQ(player->activeConnection(), cast);
  EXPECT_FALSE(lan->active());
  EXPECT_FALSE(lan->delegate());
  EXPECT_TRUE(cast->active());
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"activate Fake lan", "deactivate none", "activate Fake cast"}));

  delegate->calls.clear();
  // The player resigns and its connection is deactivated with it, this time reported by name.
  player->resignActivePlayer();
  EXPECT_FALSE(player->active());
  EXPECT_FALSE(cast->active());
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"deactivate Fake cast"}));
  player->removeConnection(cast);
  EXPECT_FALSE(player->activeConnection());
  // The identifier is taken from the active connection, so without one there is none.
  EXPECT_FALSE(player->identifier());
  EXPECT_FALSE(player->canPlay(nullptr));
}

TEST(PlayerTest, AnEqualConnectionDoesNotChangeTheActiveOne) {
  auto player = makeRef<JXCPlayer>();
  auto delegate = makeRef<RecordingDelegate>();
  player->setDelegate(delegate);
  auto first = makeRef<FakeConnection>("m", 0);
  player->addConnection(first);
  player->becomeActivePlayer();
  delegate->calls.clear();
  // Equal identifier and equal priority are no reason to switch: the first connection stays active
  // and the delegate hears nothing.
  player->addConnection(makeRef<FakeConnection>("m", 0));
  EXPECT_EQ(player->activeConnection(), first);
  EXPECT_TRUE(delegate->calls.empty());

  // Removing by an equal object takes both out, the active one included.
  player->removeConnection(makeRef<FakeConnection>("m", 0));
  EXPECT_TRUE(player->connections().empty());
  EXPECT_FALSE(player->activeConnection());
  EXPECT_FALSE(first->active());
}

TEST(PlayerTest, OnlyTheActiveConnectionsErrorsReachTheDelegate) {
  auto player = makeRef<JXCPlayer>();
  auto delegate = makeRef<RecordingDelegate>();
  player->setDelegate(delegate);
  auto best = makeRef<FakeConnection>("a", 0);
  // Same identifier but another class and a worse priority, so it is kept as a spare beside the
  // active connection.
  auto spare = makeRef<OtherFakeConnection>("a", 50);
  player->addConnection(best);
  player->addConnection(spare);
  player->playerConnectionDidReceiveError(spare, platform::Error("Spare", 1));
  player->playerConnectionDidReceiveError(best, platform::Error("Best", 1));
  // A disconnect is passed on even from the spare, unlike its error, which is missing from the
  // list.
  player->playerConnectionDidDisconnect(spare);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"error Best", "disconnect"}));
}

TEST(PlayerTest, OurOwnProductIsShownByItsLocalizedName) {
  auto player = makeRef<JXCPlayer>();
  player->addConnection(makeRef<FakeConnection>("a", 0, "Zelk/iOS"));
  // The slash form is turned into a display name; the other client's name below comes through
  // unchanged.
  EXPECT_EQ(player->clientName(), "Zelk for iOS");
  auto other = makeRef<JXCPlayer>();
  other->addConnection(makeRef<FakeConnection>("b", 0, "Zelk for Roku"));
  EXPECT_EQ(other->clientName(), "Zelk for Roku");
  EXPECT_NE(other->description().find("identifier = b"), std::string::npos) << other->description();
}

}  // namespace

TEST(PlayerTest, EachPlayerKeepsItsQueuesInAPlayQueueGroupOfItsOwn) {
  // Installed before the player is created, so that the group it hands out is the adapter the cast
  // expects.
  JXCPlayQueueGroupAdapter::install();  // as start-up does
  auto player = JXCPlayer::create();
  auto adapter = std::dynamic_pointer_cast<JXCPlayQueueGroupAdapter>(player->playQueueGroup());
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->group()->player(), player);
  // A second call returns the same adapter, so queues stored through it are found again; another
  // player gets a different one.
  EXPECT_EQ(player->playQueueGroup(), adapter) << "made once";
  EXPECT_NE(JXCPlayer::create()->playQueueGroup(), adapter);

  auto music = makeRef<JXCPlayQueue>();
  // The media type picks the slot within the group, so it has to be set before the queue is handed
  // over.
  music->setMediaType(JXCPlayQueueMediaType::audio);
  player->refreshPlayQueue(music);
  EXPECT_EQ(adapter->group()->audioPlayQueue(), music);
  EXPECT_EQ(player->playQueueWithMediaType(JXCPlayQueueMediaType::audio), music);
  player->clearPlayQueue(music);
  // Clearing by the queue object empties the slot for its type.
  EXPECT_EQ(player->playQueueWithMediaType(JXCPlayQueueMediaType::audio), nullptr);
}
