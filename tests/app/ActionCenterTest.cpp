// The action center: playing an item on a player after its checks, and
// sharing through a fake account service on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "app/JXActionCenter.h"
#include "app/JXNavigationController.h"
#include "core/JXCContainer.h"
#include "core/UIDevice.h"
#include "model/JXCSharingServiceObject.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerConnection.h"
#include "platform/AlertView.h"
#include "platform/RunLoop.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncManager.h"
#include "tests/playqueues/PlayQueueServerFake.h"
#include "tests/servers/FakeAccountService.h"

using zelk::test::FakeMediaServer;
using zelk::test::runUntil;

namespace {

// A player connection without a device behind it. A test sets capable or fail to choose the
// outcome and reads plays to learn whether the action center got as far as calling play().
class BoxConnection : public JXCPlayerConnection {
 public:
  long priority() const override { return 10; }
  std::optional<std::string> identifier() const override { return std::string("box-1"); }
  std::optional<std::string> friendlyName() const override { return std::string("Living Room"); }
  std::optional<std::string> clientName() const override { return std::string("Box"); }
  bool canPlay(const Ref<JXCBaseObject>&) const override { return capable; }
  bool play(const Ref<JXCBaseObject>&, const Ref<JXCTranscodeParameters>&, platform::Error* error) override {
    // Counted before the failure check, so a failing attempt counts as a play too.
    ++plays;
    if (fail && error) {
      *error = platform::Error("Box", 9,
                               platform::Dictionary{{std::string(platform::kLocalizedDescriptionKey), "Box is busy"},
                                                    {std::string(platform::kLocalizedFailureReasonKey), "Try later"}});
    }
    return !fail;
  }

  bool capable = true;
  bool fail = false;
  // Atomic, so the count can be raised on one thread while the test polls it on another.
  std::atomic<int> plays{0};
};

// Flattens an alert to "title / message / first button", with an absent part as empty text, so
// that one comparison covers the three: a player error reads "Box is busy / Try later / OK".
std::string alertText(const Ref<platform::AlertView>& alert) {
  return alert->title().value_or("") + " / " + alert->message().value_or("") + " / " +
         (alert->buttonTitles().empty() ? std::string() : alert->buttonTitles().front());
}

// Gives each test a fake media server and a player whose connection is the box above. Alerts and
// sync states live in shared objects, so they are cleared around the tests.
class ActionCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_.started());
    platform::AlertView::dismissAll();
    player_ = JXCPlayer::create();
    box_ = std::make_shared<BoxConnection>();
    player_->addConnection(box_);
  }
  void TearDown() override {
    platform::AlertView::dismissAll();
    // Drops what recordSyncState() filed under this id, which would otherwise stay in the shared
    // manager for later tests.
    JXCSyncManager::sharedManager()->removeMediaStatesForSyncItemId(451);
    // The condition never holds, so this only gives work still queued a short time to run before
    // the members go away.
    runUntil([] { return false; }, 0.05);
  }
  // A movie of a server that is reachable or not, kept alive with its list.
  Ref<JXCBaseObject> movie(bool reachable) {
    server_ = fake_.record(reachable ? "srv-ac" : "srv-ac-off");
    // Without a current connection the server counts as unreachable, which is what brings the sync
    // state into play.
    if (!reachable) server_->setCurrentConnection(std::nullopt);
    list_ = makeRef<JXCContainer>(server_, std::string("/library/sections/1/all"));
    list_->loadXMLData("<MediaContainer><Video key=\"/library/metadata/2\" type=\"movie\" title=\"Two\"/>"
                       "</MediaContainer>");
    return std::dynamic_pointer_cast<JXCBaseObject>(list_->children().at(0));
  }
  // Files the state under the key that movie() gives its item and the identifier of its
  // unreachable server. Call it before play(), which consults the state.
  void recordSyncState(JXCMediaSyncState state) {
    auto item = makeRef<JXCSyncItem>();
    item->setSyncItemId(451);
    item->setServerMachineIdentifier(std::string("srv-ac-off"));
    JXCSyncManager::sharedManager()->setSyncStateWithKey("/library/metadata/2", item, state, false);
  }
  static std::vector<Ref<platform::AlertView>> alerts() { return platform::AlertView::visibleAlerts(); }

  FakeMediaServer fake_;
  Ref<JXServerConfig> server_;
  Ref<JXCContainer> list_;
  Ref<JXCPlayer> player_;
  Ref<BoxConnection> box_;
};

}  // namespace

TEST_F(ActionCenterTest, APlayerThatCannotPlayTheItemIsRefusedWithAnAlert) {
  box_->capable = false;
  JXActionCenter::defaultCenter()->play(movie(true), player_);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alertText(alerts().front()), "Unable to play media / Living Room is not capable of playing this item. / OK");
  // The refusal comes before the "Loading" text is put up, unlike a failure reported by the player
  // itself.
  EXPECT_TRUE(JXNavigationController::mainController()->visibleHUDTexts().empty());
  // Playing starts asynchronously. Checking the count at once would pass even with a play still
  // queued, so the loop runs first.
  runUntil([] { return false; }, 0.05);
  EXPECT_EQ(box_->plays.load(), 0);
}

TEST_F(ActionCenterTest, TheSyncStateDecidesOnlyWhileTheServerIsUnreachable) {
  // The alert texts contain the device model, so the expected ones are built from the same source.
  const std::string model = UIDevice::currentDevice()->model();
  struct Case {
    const char* name;
    bool reachable;
    JXCMediaSyncState state;
    std::string alert;  // empty: it plays
  };
  // Three states stop playback, each with its own message; synced and serverFetching let it
  // through. The last row reuses notEnoughSpace, which stops the first row, to show that a
  // reachable server makes it irrelevant.
  const Case cases[] = {
      {"not enough space", false, JXCMediaSyncState::notEnoughSpace,
       "Unable to play \"Two\" / There wasn't enough space on your " + model + " to sync this item. / OK"},
      {"still downloading", false, JXCMediaSyncState::downloading,
       "Unable to play \"Two\" / This item hasn't been synced to your " + model + " yet. / OK"},
      {"the transcode failed", false, JXCMediaSyncState::failed,
       "Unable to play \"Two\" / The server was unable to transcode this item for your " + model + ". / OK"},
      {"synced", false, JXCMediaSyncState::synced, ""},
      {"the server still fetching", false, JXCMediaSyncState::serverFetching, ""},
      {"a reachable server", true, JXCMediaSyncState::notEnoughSpace, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Alerts and the play count carry over from the previous row, and the checks below expect
    // exactly one of either.
    platform::AlertView::dismissAll();
    box_->plays = 0;
    Ref<JXCBaseObject> item = movie(c.reachable);
    recordSyncState(c.state);
    JXActionCenter::defaultCenter()->play(item, player_);
    if (c.alert.empty()) {
      EXPECT_TRUE(runUntil([&] { return box_->plays.load() == 1; }));
      EXPECT_TRUE(alerts().empty());
    } else {
      ASSERT_EQ(alerts().size(), 1u);
      EXPECT_EQ(alertText(alerts().front()), c.alert);
      runUntil([] { return false; }, 0.05);
      EXPECT_EQ(box_->plays.load(), 0);
    }
  }
}

TEST_F(ActionCenterTest, APlayerErrorIsShownWithItsDescriptionAndReason) {
  box_->fail = true;
  // The navigation controller is shared, so its count may already be above zero; the test compares
  // against this starting value.
  const std::size_t nowPlaying = JXNavigationController::mainController()->nowPlayingRequests();
  JXActionCenter::defaultCenter()->play(movie(true), player_);
  // Seen as soon as play() returns: the player's answer arrives only later, while the loop runs.
  EXPECT_EQ(JXNavigationController::mainController()->visibleHUDTexts(), std::vector<std::string>{"Loading"});
  ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
  // The error's description becomes the title and its failure reason the message.
  EXPECT_EQ(alertText(alerts().front()), "Box is busy / Try later / OK");
  EXPECT_TRUE(JXNavigationController::mainController()->visibleHUDTexts().empty());
  EXPECT_EQ(JXNavigationController::mainController()->nowPlayingRequests(), nowPlaying)
      << "a player that is not the active one shows no now-playing screen";
}

TEST_F(ActionCenterTest, AShareIsAFormPostToTheAccountService) {
  zelk::test::FakeAccountService account;
  const std::string path = "/zms/social/networks/twitter/share";
  account.set("POST", path, zelk::test::FakeAnswer(200, ""));
  list_ = makeRef<JXCContainer>(fake_.record(), std::string("/x"));
  // The XML parser turns &amp; into a plain ampersand, so the item's url ends in "?id=2&x=1"
  // before it is encoded for the form.
  list_->loadXMLData("<MediaContainer><Video key=\"/library/metadata/2\" type=\"movie\" "
                     "url=\"https://example.com/m?id=2&amp;x=1\"/>"
                     "<SharingService key=\"twitter\" title=\"Twitter\"/></MediaContainer>");
  auto item = std::dynamic_pointer_cast<JXCBaseObject>(list_->children().at(0));
  auto service = std::dynamic_pointer_cast<JXCSharingServiceObject>(list_->children().at(1));
  ASSERT_NE(service, nullptr);

  platform::Error error;
  EXPECT_TRUE(JXActionCenter::defaultCenter()->share(item, service, std::string("Fish & chips"), &error));
  auto sent = account.last(path);
  ASSERT_TRUE(sent);
  // Reserved characters inside a value are percent-encoded, so the ampersand in "Fish & chips"
  // becomes %26 and cannot be read as a field separator. Spaces become %20, not a plus sign.
  EXPECT_EQ(sent->body, "url=https%3A%2F%2Fexample.com%2Fm%3Fid%3D2%26x%3D1&message=Fish%20%26%20chips");

  account.set("POST", path, zelk::test::FakeAnswer(201, ""));
  // A 201 answer counts as a failure here, although it is in the 2xx range, and the status becomes
  // the error's code.
  EXPECT_FALSE(JXActionCenter::defaultCenter()->share(item, service, std::string(), &error));
  EXPECT_TRUE(error.is("JXMyZelkErrorDomain", 201));
  // An empty message leaves the whole field out, not just its value.
  EXPECT_EQ(account.last(path)->body, "url=https%3A%2F%2Fexample.com%2Fm%3Fid%3D2%26x%3D1");
  EXPECT_FALSE(JXActionCenter::defaultCenter()->share(item, service, std::nullopt, nullptr)) << "no out-error";
}

TEST_F(ActionCenterTest, FailedRemovalsAlertWithTheErrorCode) {
  zelk::test::FakeAccountService account;
  // The item's id, "abc", ends the path; the list name before it tells the queue from the
  // recommendations.
  account.set("DELETE", "/zms/playlists/queue/items/abc", zelk::test::FakeAnswer(404, ""));
  account.set("DELETE", "/zms/playlists/recommendations/items/abc", zelk::test::FakeAnswer(500, ""));
  list_ = makeRef<JXCContainer>(fake_.record(), std::string("/x"));
  list_->loadXMLData("<MediaContainer><Video key=\"/library/metadata/2\" type=\"movie\" id=\"abc\"/></MediaContainer>");
  auto item = std::dynamic_pointer_cast<JXCBaseObject>(list_->children().at(0));

  JXActionCenter::defaultCenter()->removeFromQueue(item);
  EXPECT_EQ(JXNavigationController::mainController()->visibleHUDTexts(), std::vector<std::string>{"Removing"});
  ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
  EXPECT_EQ(alertText(alerts().front()),
            "Unable to remove from queue / Something went wrong while attempting to remove this item from your "
            "queue. Please try again later.\n\nError code: 404 / OK");

  // The first alert has to go, or the next wait would end at once on it and the checks would read
  // the wrong text.
  platform::AlertView::dismissAll();
  JXActionCenter::defaultCenter()->removeRecommendation(item);
  ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
  EXPECT_EQ(alerts().front()->title(), "Unable to remove recommendation");
  // Only the beginning is compared, since what follows "Error: " is not fixed by this test.
  EXPECT_TRUE(alerts().front()->message().value_or("").starts_with(
      "Something went wrong while attempting to remove this recommendation. Please try again later.\n\nError: "));
}
