// Share and Recommend from the item detail sheet, on a phone and on a
// tablet, against the fake account service: their screens open over the
// sheet (the share screen, the service sheet, the friends list as a sheet
// of the detail screen on a phone and as its popover on a tablet); and a
// second sheet asked for while one is up shows once the first has gone.
#include <gtest/gtest.h>

#include "ui/kit/JXScreenTable.h"
#include "model/JXCSharingServiceObject.h"
#include "platform/UserDefaults.h"
#include "platform/ui/alert/ActionSheet.h"
#include "platform/ui/controller/NavigationController.h"
#include "servers/JXAccountManager.h"
#include "tests/servers/FakeAccountService.h"
#include "tests/ui/detail/DetailTestSupport.h"
#include "ui/account/JXRecommendationTableViewController.h"
#include "ui/account/JXShareViewController.h"

using namespace platform::ui;
using zelk::test::runUntil;

namespace {

// A movie of the library whose key is a web address: it can be shared and
// recommended.
const char kWebMovie[] =
    "<Video key=\"/library/metadata/7\" ratingKey=\"http://127.0.0.1/web/7\" type=\"movie\" title=\"Heat\""
    " duration=\"6000000\" url=\"http://127.0.0.1/share/7\">"
    "<Media id=\"1\"><Part id=\"1\" key=\"/library/parts/1/file.mkv\"/></Media></Video>";

std::string services(int count) {
  std::string body = "<MediaContainer>";
  const char* names[] = {"Twitter", "Facebook"};
  for (int i = 0; i < count; ++i)
    body += std::string("<SharingService id=\"") + std::to_string(i + 1) + "\" title=\"" + names[i] +
            "\" maxLength=\"140\" linked=\"1\"/>";
  return body + "</MediaContainer>";
}

class DetailSheetFlows : public zelk::test::detail::DetailScreenTest,
                         public ::testing::WithParamInterface<bool /* tablet */> {
 protected:
  void SetUp() override {
    DetailScreenTest::SetUp();
    ASSERT_TRUE(account_.started());
    if (GetParam()) becomeTablet();
    auto& d = platform::UserDefaults::standard();
    d.setString(JXCMyZelkAuthToken, "tok-1");
    d.setString(JXCMyZelkUsername, "ann");
    d.setString(JXCMyZelkEmailKey, "ann@example.com");
    account_.set("GET", "/zms/friends/all",
                 {200, R"(<MediaContainer><User id="2" title="Bob" recommendationsPlaylistId="rec-2"/></MediaContainer>)"});
    account_.set("GET", "/zms/friends/requested", {200, "<MediaContainer/>"});
    account_.set("GET", "/zms/social/networks", {200, services(1)});
    // The flows as the launch installs them.
    JXScreenTable::setFactory(JXScreenKind::share, [](const JXScreenRequest& request) {
      JXShareViewController::shareObject(request.item, request);
      return Ref<ViewController>();
    });
    JXScreenTable::setFactory(JXScreenKind::recommend, [](const JXScreenRequest& request) {
      JXRecommendationTableViewController::recommendObject(request.item, request);
      return Ref<ViewController>();
    });
  }
  void TearDown() override {
    JXScreenTable::setFactory(JXScreenKind::share, nullptr);
    JXScreenTable::setFactory(JXScreenKind::recommend, nullptr);
    JXAccountManager::sharedManager()->clearAllAccountData();
    DetailScreenTest::TearDown();
  }
  // The screen on top of what the detail sheet presents, once it shows.
  template <class T>
  Ref<T> shownOverTheSheet(const Ref<JXItemDetailViewController>& detail) {
    Ref<T> found;
    runUntil([&] {
      auto* sheet = detail->navigationController();
      if (!sheet || !detail->view()->window()) return false;  // the detail sheet went
      auto nav = std::dynamic_pointer_cast<NavigationController>(sheet->presentedViewController());
      found = nav ? std::dynamic_pointer_cast<T>(nav->topViewController()) : nullptr;
      return found && found->isVisible() && !nav->isBeingPresented();
    }, 5);
    return found;
  }

  zelk::test::FakeAccountService account_;
};

TEST_P(DetailSheetFlows, ShareWithOneLinkedServiceOpensTheShareScreenOverTheSheet) {
  auto detail = open(load(kWebMovie));
  detail->shareButtonAction();
  auto share = shownOverTheSheet<JXShareViewController>(detail);
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->service()->title(), "Twitter");
  EXPECT_EQ(JXNavigationController::mainController()->presentedViewController().get(), detail->navigationController());
}

// Each sheet keeps its own size over the other: on a tablet the detail
// sheet is the platform's centred form sheet and the share sheet over it the
// smaller one it asks for; on a phone both fill the screen.
TEST_P(DetailSheetFlows, TheSheetsKeepTheirSizesOverEachOther) {
  auto detail = open(load(kWebMovie));
  detail->shareButtonAction();
  auto share = shownOverTheSheet<JXShareViewController>(detail);
  ASSERT_NE(share, nullptr);
  ASSERT_TRUE(runUntil([&] { return !share->navigationController()->isBeingPresented(); }, 5));
  auto onScreen = [](ViewController& c) { return c.view()->convertRectToView(c.view()->bounds(), nullptr); };
  ASSERT_NE(share->view()->window(), nullptr);
  const Rect window = share->view()->window()->bounds();
  if (!GetParam()) {
    // The detail sheet waits off screen, under the share screen.
    EXPECT_EQ(onScreen(*share->navigationController()), window);
    return;
  }
  auto centred = [&](double w, double h) {
    return Rect::make((window.width() - w) / 2, (window.height() - h) / 2, w, h);
  };
  EXPECT_EQ(onScreen(*detail->navigationController()), centred(540, 620));
  EXPECT_EQ(onScreen(*share->navigationController()), centred(480, 396));
  // The share screen's body fits its sheet.
  EXPECT_EQ(share->view()->frame().width(), 480);
  share->cancel();
  ASSERT_TRUE(runUntil([&] { return detail->navigationController()->presentedViewController() == nullptr; }, 5));
  EXPECT_EQ(onScreen(*detail->navigationController()), centred(540, 620));
}

TEST_P(DetailSheetFlows, ShareWithTwoServicesAsksWhichFromTheSheet) {
  account_.set("GET", "/zms/social/networks", {200, services(2)});
  auto detail = open(load(kWebMovie));
  detail->shareButtonAction();
  ASSERT_TRUE(runUntil([] { return !ActionSheet::visibleSheets().empty(); }, 5));
  auto sheet = ActionSheet::visibleSheets().front();
  ASSERT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Twitter", "Facebook", "Cancel"}));
  sheet->tapButtonAtIndex(1);
  auto share = shownOverTheSheet<JXShareViewController>(detail);
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->service()->title(), "Facebook");
}

TEST_P(DetailSheetFlows, RecommendOpensTheFriendsListAsTheDetailScreensOwn) {
  auto detail = open(load(kWebMovie));
  detail->recommendButtonAction();
  if (!GetParam()) {
    // A phone: a sheet over the detail sheet, which stays.
    auto list = shownOverTheSheet<JXRecommendationTableViewController>(detail);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->friends().size(), 1u);
    return;
  }
  // A tablet: a popover from the recommend button, not a sheet.
  ASSERT_TRUE(runUntil([&] { return detail->presentedPopoverController() != nullptr; }, 5));
  auto popover = detail->presentedPopoverController();
  EXPECT_TRUE(popover->isPopoverVisible());
  auto nav = std::dynamic_pointer_cast<NavigationController>(popover->contentViewController());
  ASSERT_NE(nav, nullptr);
  auto list = std::dynamic_pointer_cast<JXRecommendationTableViewController>(nav->viewControllers().front());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->friends().size(), 1u);
  EXPECT_EQ(detail->navigationController()->presentedViewController(), nullptr);
  EXPECT_TRUE(detail->view()->window());
}

// A sheet asked for while another is up (a toolbar button, a push): the
// first goes, then the second shows.
TEST_P(DetailSheetFlows, ASecondSheetShowsOnceTheFirstHasGone) {
  auto detail = open(load(kWebMovie));
  auto main = JXNavigationController::mainController();
  auto second = makeRef<ViewController>();
  second->setTitle("Second");
  main->presentNavigationSheetForViewController(second);
  ASSERT_TRUE(runUntil([&] { return second->isVisible() && !main->presentedViewController()->isBeingPresented(); },
                       5));
  EXPECT_FALSE(detail->view()->window());
  auto nav = std::dynamic_pointer_cast<NavigationController>(main->presentedViewController());
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->topViewController(), second);
  // And a third asked for while the second is still rising.
  auto third = makeRef<ViewController>();
  main->presentNavigationSheetForViewController(third);
  auto fourth = makeRef<ViewController>();
  main->presentNavigationSheetForViewController(fourth);
  ASSERT_TRUE(runUntil([&] { return fourth->isVisible() && !main->presentedViewController()->isInTransition(); }, 5));
  EXPECT_FALSE(second->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Devices, DetailSheetFlows, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tablet" : "Phone"; });

}  // namespace
