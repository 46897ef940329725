// The recommendation screen against the fake account service: the friends
// load (none and a failed load have their own alerts), ticking, and sends
// in the order of ticking that stop at the first failure.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "model/JXCBaseObject.h"
#include "model/JXCUserObject.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/NavigationItem.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/ui/account/AccountScreenTestSupport.h"
#include "ui/account/JXFriendsViewController.h"
#include "ui/account/JXRecommendationTableViewController.h"
#include "ui/account/JXUserTableViewCell.h"
#include "ui/kit/JXColoredBarButtonItem.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using Strings = std::vector<std::string>;

namespace {

// Prepares the recommendation screen from canned friend lists, ticks rows by tapping and checks
// which playlists received a POST. prepare() runs the screen's factory on a worker thread while
// the main loop keeps turning, and gives null when the outcome is an alert instead of a screen. A
// test therefore sets its answers first, shows a root controller, prepares, and then presents the
// result as a sheet. The friends are served as Cy, al, Bea, so neither the sorted order of the
// rows nor the order of ticking can match by accident.
constexpr const char* kFriends = R"(<MediaContainer>
  <User id="1" title="Cy" recommendationsPlaylistId="pc"/><User id="2" title="al" recommendationsPlaylistId="pa"/>
  <User id="3" title="Bea" recommendationsPlaylistId="pb"/></MediaContainer>)";

class Recommendation : public zelk::test::AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    signIn();
    item_ = makeRef<JXCBaseObject>();
    // The key is a full address, which makes the item one that can be recommended; a bare key such
    // as "1234" is refused.
    item_->setRatingKey(std::string("https://media.example.com/library/metadata/7"));
    item_->setTitle(std::string("The Long Goodbye"));
  }
  Ref<JXRecommendationTableViewController> prepare() {
    auto nav = JXNavigationController::mainController();
    // A local copy, so that the lambda captures the reference itself and not the fixture.
    auto item = item_;
    // Off the main thread, which stays free to make the screen.
    auto result = std::async(std::launch::async, [item, nav] {
      return JXRecommendationTableViewController::preparedViewControllerForObject(item, nav);
    });
    // Polls with a zero wait so that the main loop runs between looks; blocking on the future here
    // would stall work the factory needs from the main thread. The ready state is reached only
    // because std::launch::async forces a thread: a deferred future would report deferred each
    // time.
    EXPECT_TRUE(zelk::test::runUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10));
    return result.get();
  }
  // Groups by playlist in the fixed order pa, pb, pc, so it tells who was sent to and how often,
  // not in what order. A request counts whatever its answer: Cy first and then a failing al gives
  // {"pa", "pc"}.
  std::vector<std::string> sentTo() {
    std::vector<std::string> out;
    for (const char* p : {"pa", "pb", "pc"})
      for (auto& r : service_.requests(std::string("/zms/playlists/") + p + "/items")) out.push_back(p), (void)r;
    return out;
  }
  Ref<JXCBaseObject> item_;
};

TEST_F(Recommendation, NoFriendsAndAFailedLoadAreDifferentAlerts) {
  service_.set("GET", "/zms/friends/all", {200, "<MediaContainer/>"});
  service_.set("GET", "/zms/friends/requested", {200, "<MediaContainer/>"});
  show(makeRef<ViewController>());
  EXPECT_EQ(prepare(), nullptr);
  // The alert is looked for only after another turn of the main loop.
  uitest::turn();
  EXPECT_EQ(alertTexts(), Strings{"You haven't added any friends yet | Would you like to add some now?"});
  EXPECT_EQ(AlertView::visibleAlerts()[0]->buttonTitles(), (Strings{"No, thanks", "Add Friend"}));
  // "Add Friend" opens the friends screen with its prompt.
  ASSERT_TRUE(uitest::tapAlertButton("Add Friend"));
  uitest::wait(0.8);
  auto friends = std::dynamic_pointer_cast<JXFriendsViewController>(
      JXNavigationController::mainController()->presentedViewController());
  ASSERT_NE(friends, nullptr);
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(AlertView::visibleAlerts()[0]->title(), "Add friend");
  // Removes the prompt so that the second half counts only its own alert.
  AlertView::dismissAll();
  ASSERT_TRUE(settle());

  // Only the friends list changes to a failure; the answer for sent requests stays as set above.
  service_.set("GET", "/zms/friends/all", {500, ""});
  EXPECT_EQ(prepare(), nullptr);
  uitest::turn();
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(AlertView::visibleAlerts()[0]->title(), "Unable to load your friends");
  EXPECT_EQ(AlertView::visibleAlerts()[0]->buttonTitles(), Strings{"OK"});
}

TEST_F(Recommendation, OnlyItemsTheAdditionCanSendAreOffered) {
  EXPECT_TRUE(JXRecommendationTableViewController::canRecommendObject(item_));
  auto local = makeRef<JXCBaseObject>();
  // A key without a host.
  local->setRatingKey(std::string("1234"));
  EXPECT_FALSE(JXRecommendationTableViewController::canRecommendObject(local));
  EXPECT_FALSE(JXRecommendationTableViewController::canRecommendObject(nullptr));
}

TEST_F(Recommendation, SendsInTickOrderAndStopsAtTheFirstFailure) {
  service_.set("GET", "/zms/friends/all", {200, kFriends});
  service_.set("GET", "/zms/friends/requested", {200, "<MediaContainer/>"});
  service_.set("POST", "/zms/playlists/pc/items", {201, ""});
  service_.set("POST", "/zms/playlists/pa/items", {500, ""});
  // Bea's playlist would accept the item, so a missing request there can only mean that the
  // sending stopped at al.
  service_.set("POST", "/zms/playlists/pb/items", {201, ""});
  show(makeRef<ViewController>());
  auto screen = prepare();
  ASSERT_NE(screen, nullptr);
  // The height is 152: 44 for each of the three friends, plus 20.
  EXPECT_EQ(screen->contentSizeForViewInPopover(), (Size{320, 44 * 3 + 20}));
  JXNavigationController::mainController()->presentNavigationSheetForViewController(screen);
  uitest::wait(0.6);
  // Sorted without regard to case, so "al" comes before "Bea". The "-" is the dump's mark for a
  // section without a header.
  EXPECT_EQ(dump(*screen->tableView()), (Strings{"0: -", "  al", "  Bea", "  Cy"}));
  EXPECT_FALSE(screen->sendButton()->isEnabled());
  // Tick Cy, then al, then Bea; untick and tick Bea again.
  for (long row : {2L, 0L, 1L, 1L, 1L}) ASSERT_TRUE(uitest::tapRow(*screen->tableView(), {0, row}));
  EXPECT_TRUE(screen->sendButton()->isEnabled());
  // Five taps leave three friends, because Bea's three taps tick, untick and tick her again.
  ASSERT_EQ(screen->selectedFriends().size(), 3u);
  // Cy is in the last row but was ticked first, so the selection keeps the order of ticking and
  // not that of the table.
  EXPECT_EQ(screen->selectedFriends()[0]->title(), "Cy");
  EXPECT_EQ(screen->tableView()->cellForRowAtIndexPath({0, 2})->accessoryType(), TableViewCellAccessoryType::checkmark);
  writePicture(*Renderer::renderScreen(), "recommend-friends", "Recommend", "three friends ticked");
  screen->send();
  ASSERT_TRUE(settle());
  // Cy got it, al failed, Bea after al got nothing.
  EXPECT_EQ(sentTo(), (Strings{"pa", "pc"}));
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(AlertView::visibleAlerts()[0]->title(), "Unable to recommend");
  EXPECT_EQ(AlertView::visibleAlerts()[0]->message(),
            "Something went wrong while attempting to recommend this item to al. Please try again later.\n\n"
            "Error code: 500");
  EXPECT_EQ(JXNavigationController::mainController()->presentedViewController(), nullptr);  // closed anyway
}

// The avatars as the screen draws them: the first row's is rounded at its
// top-left corner and the last row's at its bottom-left, also right after a
// tick reloads the rows (the reused cells show their old avatars until the
// new ones come).
TEST_F(Recommendation, TheDrawnAvatarsRoundTheCornersOfTheirRows) {
  service_.set("GET", "/zms/friends/all", {200, kFriends});
  service_.set("GET", "/zms/friends/requested", {200, "<MediaContainer/>"});
  show(makeRef<ViewController>());
  auto screen = prepare();
  ASSERT_NE(screen, nullptr);
  JXNavigationController::mainController()->presentNavigationSheetForViewController(screen);
  uitest::wait(0.6);
  auto table = screen->tableView();
  // The default avatar's light ground, or the dark row behind a cut corner.
  auto cornersDrawn = [&](long row) {
    auto cell = std::dynamic_pointer_cast<JXUserTableViewCell>(table->cellForRowAtIndexPath({0, row}));
    // The lambda returns a string, so it can't use ASSERT; it records the failure and returns a
    // value that matches no expected corner.
    EXPECT_NE(cell, nullptr);
    if (!cell) return std::string("?");
    auto picture = Renderer::renderScreen();
    // Pixels per point, since the frame below is in points and the picture is read in pixels.
    const double scale = double(picture->pixelWidth()) / platform::ui::Screen::mainBounds().width();
    const Rect frame = cell->imageView().convertRectToView(cell->imageView().bounds(), nullptr);
    auto light = [&](double x, double y) {
      const std::uint32_t p = picture->pixelAt(int(x * scale), int(y * scale));
      return ((p >> 24) & 0xff) > 150;
    };
    std::string out;
    // Samples just inside the corner, where rounding shows the row behind. The bottom sample
    // mirrors the top one: an avatar from 0 to 64 is read at 1 and at 62.
    out += light(frame.minX() + 1, frame.minY() + 1) ? "square" : "round";
    out += "/";
    out += light(frame.minX() + 1, frame.maxY() - 2) ? "square" : "round";
    return out;
  };
  // Each entry is top-left, then bottom-left. The middle row touches neither end of the list and
  // keeps both corners square.
  const Strings expected{"round/square", "square/square", "square/round"};
  EXPECT_EQ((Strings{cornersDrawn(0), cornersDrawn(1), cornersDrawn(2)}), expected);
  // A tick reloads the rows; the drawn corners are those of the rows at once.
  ASSERT_TRUE(uitest::tapRow(*table, {0, 2}));
  // Deliberately no wait after the tap, so this sees the reused cells before new avatars can
  // arrive; the check after the wait covers the replaced ones.
  EXPECT_EQ((Strings{cornersDrawn(0), cornersDrawn(1), cornersDrawn(2)}), expected);
  uitest::wait(0.3);
  EXPECT_EQ((Strings{cornersDrawn(0), cornersDrawn(1), cornersDrawn(2)}), expected);
}

TEST_F(Recommendation, UntickingTheLastDisablesSend) {
  service_.set("GET", "/zms/friends/all", {200, kFriends});
  service_.set("GET", "/zms/friends/requested", {200, "<MediaContainer/>"});
  show(makeRef<ViewController>());
  auto screen = prepare();
  ASSERT_NE(screen, nullptr);
  JXNavigationController::mainController()->presentNavigationSheetForViewController(screen);
  uitest::wait(0.6);
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), {0, 0}));
  EXPECT_TRUE(screen->sendButton()->isEnabled());
  // A second tap on the same row takes the tick back, and with no one ticked there is nothing to
  // send.
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), {0, 0}));
  EXPECT_FALSE(screen->sendButton()->isEnabled());
  EXPECT_TRUE(screen->selectedFriends().empty());
}

}  // namespace
