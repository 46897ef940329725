// The detail screen: the toolbar from the capability rules (kind of item x
// server x account x network), the sync button, the rating panel, the
// watched state and its parents' counts, delete, play with the resume
// sheet and the album load, and the popovers of a tablet; every action
// against the fake media server with the requests it receives.
#include <gtest/gtest.h>

#include "app/JXScreens.h"
#include "ui/kit/JXScreenTable.h"
#include "content/JXDeviceServer.h"
#include "model/JXCDirectoryObject.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/render/Renderer.h"
#include "servers/JXAccountManager.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "tests/ui/detail/DetailTestSupport.h"
#include "platform/ui/controller/TableViewController.h"
#include "ui/detail/JXContainerRefreshing.h"
#include "ui/detail/JXMediaInfoViewController.h"
#include "ui/sync/JXSyncItemViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using zelk::test::runUntil;

namespace {

// The %s is a plain marker that film() replaces, not a printf conversion. It sits inside the Video
// start tag, so whatever replaces it becomes attributes of the movie, not of its Media or Part.
// Requests about this movie are recognised later by its rating key, 7.
const char kMovie[] =
    "<Video key=\"/library/metadata/7\" ratingKey=\"7\" type=\"movie\" title=\"Heat\" year=\"1995\""
    " duration=\"6000000\" rating=\"7.6\" url=\"http://127.0.0.1/share/7\" %s>"
    "<Media id=\"1\"><Part id=\"1\" key=\"/library/parts/1/file.mkv\"/></Media></Video>";

// Replaces the two characters of the marker with the given text, or with nothing. The text goes in
// verbatim, so it must be well-formed attributes and must not repeat one the template has: a
// second rating would be a duplicate attribute, which XML forbids.
std::string film(const std::string& attributes = "") {
  std::string xml = kMovie;
  xml.replace(xml.find("%s"), 2, attributes);
  return xml;
}

// Adds to the shared detail-screen fixture what these tests switch themselves: the account token,
// the sync list and taps on the toolbar. The fake server, the loaded lists and the opening of
// screens come from the base class.
class ItemDetailScreenTest : public zelk::test::detail::DetailScreenTest {
 protected:
  // The token and the sync list live in process-wide singletons and would outlast this fixture, so
  // a later test would start signed in or with a sync list. They are cleared before the base class
  // takes down its own part.
  void TearDown() override {
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject(JXCMyZelkAuthToken);
    JXCSyncManager::sharedManager()->setSyncList(nullptr);
    DetailScreenTest::TearDown();
  }
  // Writes to the same key that TearDown clears. It must run before the toolbar is built, because
  // the share and queue buttons depend on the account.
  static void signIn(bool on) {
    auto& defaults = platform::UserDefaults::standard();
    if (on)
      defaults.setString(std::string(JXCMyZelkAuthToken), "tok-detail");
    else
      defaults.removeObject(JXCMyZelkAuthToken);
  }
  std::vector<zelk::test::FakeMediaServer::Request> requestsTo(const std::string& method, const std::string& path) {
    return fake_.requestsTo(method, path);
  }
  // Taps a toolbar button of the screen through the hit test.
  bool tapButton(const Ref<JXItemDetailViewController>& screen, const Ref<BarButtonItem>& button) {
    // The toolbar has a view only for an item it is showing. A missing navigation controller or a
    // button that is not in the toolbar therefore gives false, and callers assert the result so
    // that a tap on nothing cannot pass unnoticed.
    auto* nav = screen->navigationController();
    if (!nav) return false;
    auto view = nav->toolbar()->viewForItem(button.get());
    return view && uitest::tap(*view);
  }
};

}  // namespace

// Each case sets the account, network, queue, server and sync list, builds a screen without
// presenting it, and compares the button names in order. The sync button is checked apart, because
// it does not belong to the toolbar's names.
TEST_F(ItemDetailScreenTest, TheToolbarFollowsTheCapabilityRules) {
  struct Case {
    const char* name;
    std::string item;
    // Empty means the screen gets no separate item to act on. Otherwise the buttons must follow
    // this item and not the one shown.
    std::string actionItem;
    bool signedIn, online, queued, reachable, syncList;
    std::vector<std::string> buttons;
    bool syncEnabled;
  };
  using V = std::vector<std::string>;
  const std::string show =
      "<Directory key=\"/library/metadata/20/children\" ratingKey=\"20\" type=\"show\" title=\"Wire\""
      " leafCount=\"12\" viewedLeafCount=\"0\" url=\"http://127.0.0.1/share/20\"/>";
  // All 12 episodes are viewed, so only "unwatched" is offered, while the show above with 0 of 12
  // viewed offers only "watched". The opposite states let the season case prove which of the two
  // items the toolbar reads.
  const std::string season =
      "<Directory key=\"/library/metadata/21/children\" ratingKey=\"21\" type=\"season\" title=\"Season 1\""
      " leafCount=\"12\" viewedLeafCount=\"12\"/>";
  // Recommendations carry web addresses: only an item whose key is one
  // can be recommended, so only it offers the button.
  std::string web = film("viewCount=\"0\"");
  // 13 is the length of ratingKey="7" with its quotes, so the whole attribute is swapped and the
  // key attribute before it stays a server path.
  web.replace(web.find("ratingKey=\"7\""), 13, "ratingKey=\"http://127.0.0.1/web/7\"");
  const std::string album =
      "<Directory key=\"/library/metadata/30/children\" ratingKey=\"30\" type=\"album\" title=\"Blue\"/>";
  // The five flags stand in the order signedIn, online, queued, reachable, syncList. For example
  // "already queued" is true, true, true, true, true and loses only the queue button against a
  // plain movie, while "server out of reach" has false in the fourth place and loses only delete.
  // A movie with just a view offset counts as neither watched nor unwatched and offers both
  // changes.
  const Case cases[] = {
      {"unwatched movie, everything possible", film("viewCount=\"0\""), "", true, true, false, true, true,
       V{"play", "queue", "share", "rate", "watched", "delete", "more"}, true},
      {"watched movie", film("viewCount=\"1\""), "", true, true, false, true, true,
       V{"play", "queue", "share", "rate", "unwatched", "delete", "more"}, true},
      {"half-watched movie", film("viewOffset=\"120000\""), "", true, true, false, true, true,
       V{"play", "queue", "share", "rate", "unwatched", "watched", "delete", "more"}, true},
      {"signed out", film(), "", false, true, false, true, true, V{"play", "rate", "watched", "delete", "more"}, true},
      {"no internet", film(), "", true, false, false, true, true, V{"play", "rate", "watched", "delete", "more"}, true},
      {"already queued", film(), "", true, true, true, true, true,
       V{"play", "share", "rate", "watched", "delete", "more"}, true},
      {"server out of reach", film(), "", true, true, false, false, true,
       V{"play", "queue", "share", "rate", "watched", "more"}, true},
      {"before the sync list", film(), "", false, true, false, true, false, V{"play", "rate", "watched", "delete", "more"},
       false},
      {"show", show, "", true, true, false, true, true, V{"queue", "share", "rate", "watched"}, true},
      {"season shown as its show", show, season, false, true, false, true, true, V{"unwatched"}, true},
      {"album", album, "", false, true, false, true, true, V{"play", "rate"}, true},
      {"an item with a web address", web, "", true, true, false, true, true,
       V{"play", "queue", "share", "recommend", "rate", "watched", "delete", "more"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every switch is set again in each pass, because the singletons keep the values of the case
    // before. All of them must be in place before updateToolbarButtons computes the list.
    signIn(c.signedIn);
    zelk::test::content::setOnline(c.online);
    // A null list stands for the time before the sync list has arrived. It disables the sync
    // button and leaves the toolbar as it is: that case expects the same buttons as "signed out".
    JXCSyncManager::sharedManager()->setSyncList(c.syncList ? makeRef<JXCSyncList>() : nullptr);
    if (c.reachable) {
      server_ = fake_.record("srv-detail");
    } else {
      // The unreachable server gets its own identifier, so the lost connection is not left on the
      // record the other cases use.
      server_ = fake_.record("srv-detail-off");
      server_->setCurrentConnection(std::nullopt);
    }
    // Deletion support and ownership are granted in every case, so a missing delete button can
    // only come from the kind of item or the unreachable server.
    server_->setSupportsDeletion(true);
    server_->setOwned(true);
    auto item = load(c.item);
    auto acted = c.actionItem.empty() ? nullptr : load(c.actionItem);
    // The queue holds a second load of the same XML, so the queue button has to disappear by
    // recognising the item and not by comparing pointers. Passing nullopt takes away the queue
    // left by an earlier case.
    JXContentManager::sharedManager()->setQueue(
        c.queued ? std::optional<JXContentManager::Objects>(JXContentManager::Objects{load(c.item)}) : std::nullopt);
    auto screen = JXItemDetailViewController::withItem(item, acted);
    screen->updateToolbarButtons();
    EXPECT_EQ(screen->toolbarButtonNames(), c.buttons);
    EXPECT_EQ(screen->downloadButton()->isEnabled(), c.syncEnabled);
    // Spaces: a flexible one first, a fixed one before every button, then both.
    const auto& items = screen->toolbarItems();
    // Even a toolbar without buttons has three spaces, so this also guards front() and back()
    // below.
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items.front(), JXItemDetailViewController::flexibleSpace());
    EXPECT_EQ(items.back(), JXItemDetailViewController::flexibleSpace());
    // One flexible space leads, each button brings a fixed space with it, and a fixed and a
    // flexible space close the row: 1 + 2n + 2. Seven buttons give 17 items, the show's four give
    // 11.
    EXPECT_EQ(items.size(), 3 + 2 * c.buttons.size());
  }
}

// A sync list is set on purpose: with one, the button is enabled for the fake server's items in
// the test above, so here only the kind of server can disable it.
TEST_F(ItemDetailScreenTest, PseudoServersHaveNoSyncButton) {
  JXCSyncManager::sharedManager()->setSyncList(makeRef<JXCSyncList>());
  // The container is built by hand to bind it to the device server. It goes into lists_ so that it
  // stays alive as long as the item taken from it.
  lists_.push_back(makeRef<JXCContainer>(JXDeviceServer::currentServer(), std::string("/library/sections/1/all")));
  ASSERT_TRUE(lists_.back()->loadXMLData("<MediaContainer>" + film() + "</MediaContainer>"));
  auto item = std::dynamic_pointer_cast<JXCBaseObject>(lists_.back()->children().at(0));
  auto screen = JXItemDetailViewController::withItem(item);
  screen->updateToolbarButtons();
  EXPECT_FALSE(screen->downloadButton()->isEnabled());
}

TEST_F(ItemDetailScreenTest, TheScreenIsBuiltAndReachableByKind) {
  auto item = std::dynamic_pointer_cast<JXCMediaObject>(load(film()));
  JXRegisterScreens();
  // The request carries only the item, in third place. The table can make this screen only after
  // JXRegisterScreens has run.
  auto made = JXScreenTable::make(JXScreenKind::itemDetail, {nullptr, nullptr, item});
  auto screen = std::dynamic_pointer_cast<JXItemDetailViewController>(made);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->actionItem(), screen->item()) << "made with the item alone, it acts on it";
  screen_ = screen;
  JXNavigationController::mainController()->presentNavigationSheetForViewController(screen);
  // The result of the wait is not checked here. If the presentation does not finish in time, the
  // expectations on visibility and the navigation controller below fail instead.
  runUntil([&] { auto* nav = screen->navigationController(); return screen->isVisible() && nav && !nav->isBeingPresented(); }, 5);
  uitest::turn();
  EXPECT_EQ(screen->title(), "Heat");
  EXPECT_TRUE(screen->isVisible());
  ASSERT_TRUE(screen->navigationController());
  EXPECT_FALSE(screen->navigationController()->isToolbarHidden());
  // The header starts right below the bar: nothing of the scroll view lies under it.
  const Rect scroll = screen->scrollView()->convertRectToView(screen->scrollView()->bounds(), nullptr);
  const auto& bar = screen->navigationController()->navigationBar();
  EXPECT_GE(scroll.minY() + screen->scrollView()->contentInset().top, bar->convertRectToView(bar->bounds(), nullptr).maxY());
  // With a top inset, the resting position at the top is minus that inset. An offset of 0 would
  // mean the content had already scrolled under the bar.
  EXPECT_EQ(screen->scrollView()->contentOffset().y, -screen->scrollView()->contentInset().top);
  EXPECT_EQ(screen->backgroundView()->alpha(), 0.075f);
  EXPECT_EQ(screen->scrollView()->contentSize().height, screen->detailView()->mainView()->frame().height());
  EXPECT_GE(screen->scrollView()->indicatorFlashCount(), 1);
}

// Follows a rating from the button to the closed panel: the panel opens on the user's own value, a
// touch sends the new one, and the answer closes the panel, frees the toolbar and updates the
// item.
TEST_F(ItemDetailScreenTest, RatingSendsTheTouchedValueAndClosesThePanel) {
  auto item = load(film("userRating=\"8\""));
  auto screen = open(item);
  ASSERT_TRUE(tapButton(screen, screen->rateButton()));
  ASSERT_TRUE(screen->starRatingControl());
  // The movie also carries rating 7.6, so 8 shows that the user's value wins.
  EXPECT_EQ(screen->starRatingControl()->rating(), 8u) << "the user's own rating";
  EXPECT_FALSE(screen->rateButton()->isEnabled()) << "the toolbar waits";
  ASSERT_TRUE(uitest::settle());
  // The content slides up by 140 to make room for the panel and is back at 0 once it closes. Both
  // positions are read only after the animation has settled, since a value in between would match
  // neither.
  EXPECT_EQ(screen->mainView()->frame().minY(), -140);
  EXPECT_EQ(screen->blockingView()->alpha(), 0.5f);
  // A touch on the third star's right half: 5.
  auto control = screen->starRatingControl();
  // The touch lands at half the control's width, which gives 5, half of the top rating of 10.
  const Point p = control->convertPointToWindow({control->bounds().midX(), 48});
  uitest::tap(*control->window(), p);
  ASSERT_TRUE(runUntil([&] { return !requestsTo("GET", "/:/rate").empty(); }, 10));
  auto rate = requestsTo("GET", "/:/rate").front();
  EXPECT_EQ(rate.param("key"), "7");
  EXPECT_EQ(rate.param("rating"), "5");
  EXPECT_EQ(rate.param("identifier"), "com.zelkapp.plugins.library");
  // The request reaching the server does not mean its answer has been handled. The overlay has to
  // go first, then the closing animation has to end, before the panel and the item can be checked.
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(uitest::settle());
  EXPECT_FALSE(screen->starRatingView()) << "the panel closed";
  EXPECT_EQ(screen->mainView()->frame().minY(), 0);
  EXPECT_TRUE(screen->rateButton()->isEnabled());
  EXPECT_EQ(item->userRating(), 5);
}

TEST_F(ItemDetailScreenTest, ATapOnTheDimmedContentClosesThePanelWithoutSending) {
  auto screen = open(load(film()));
  screen->rateButtonAction();
  // The fraction is cut off, not rounded: 7.6 starts at 7, not at 8.
  EXPECT_EQ(screen->starRatingControl()->rating(), 7u) << "the item's 7.6 without a user rating";
  ASSERT_TRUE(uitest::settle());
  ASSERT_TRUE(uitest::tap(*screen->blockingView()));
  ASSERT_TRUE(uitest::settle());
  EXPECT_FALSE(screen->starRatingView());
  EXPECT_FALSE(screen->blockingView());
  EXPECT_TRUE(screen->scrollView()->isUserInteractionEnabled());
  // Gives a request sent by mistake the time to arrive; without the pause the check for an empty
  // list could pass too early.
  pause(0.1);
  EXPECT_TRUE(requestsTo("GET", "/:/rate").empty());
}

TEST_F(ItemDetailScreenTest, TheStartingRatingAndTheResumeText) {
  struct Rating {
    const char* attributes;
    unsigned value;
  };
  // A user rating wins whenever the attribute is present, even as 0, so userRating 0 with rating 9
  // starts at 0. Without it the general rating is cut to a whole number, 7.6 to 7, and limited to
  // 10, so 14 gives 10. With neither, the start is 0.
  const Rating ratings[] = {{"userRating=\"8\" rating=\"3\"", 8},
                            {"rating=\"7.6\"", 7},
                            {"", 0},
                            {"userRating=\"0\" rating=\"9\"", 0},
                            {"rating=\"14\"", 10}};
  for (const Rating& r : ratings) {
    auto item = load("<Video key=\"/v\" type=\"movie\" " + std::string(r.attributes) + "/>");
    EXPECT_EQ(JXItemDetailViewController::startingRating(*item), r.value) << r.attributes;
  }
  struct Offset {
    long ms;
    const char* text;
  };
  // The division by 1000 drops the rest, so 59999 ms is 59 seconds and reads 00:59. The hours
  // appear only from 3600 seconds on, without a leading zero: 3723 is 3600 + 2 x 60 + 3 and reads
  // 1:02:03.
  const Offset offsets[] = {{59999, "Resume from 00:59"},
                            {3599999, "Resume from 59:59"},
                            {3600000, "Resume from 1:00:00"},
                            {3723000, "Resume from 1:02:03"}};
  for (const Offset& o : offsets) EXPECT_EQ(JXItemDetailViewController::resumeTextForSeconds(o.ms / 1000), o.text);
}

TEST_F(ItemDetailScreenTest, MarkingAMovieWatchedAsksNothingAndRebuildsTheToolbar) {
  auto item = load(film("viewCount=\"0\""));
  auto screen = open(item);
  // The test does not sign in, so queue and share are missing, as in the signed-out case of the
  // toolbar table.
  EXPECT_EQ(screen->toolbarButtonNames(), (std::vector<std::string>{"play", "rate", "watched", "delete", "more"}));
  ASSERT_TRUE(tapButton(screen, screen->markWatchedButton()));
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(runUntil([&] { return !requestsTo("GET", "/:/scrobble").empty(); }, 10));
  EXPECT_EQ(requestsTo("GET", "/:/scrobble").front().param("key"), "7");
  // The toolbar is compared after the overlay has gone, because the button changes sides with the
  // item's new state. The rest of the row must keep its order.
  EXPECT_EQ(screen->toolbarButtonNames(), (std::vector<std::string>{"play", "rate", "unwatched", "delete", "more"}));
  EXPECT_EQ(item->viewState(), JXCViewState::watched);
}

// A show stands for many episodes, so its change is confirmed first, unlike a movie's. Cancel must
// send nothing and must leave the screen able to ask again.
TEST_F(ItemDetailScreenTest, AShowAsksFirstNamingItsTitle) {
  auto show = load("<Directory key=\"/library/metadata/20/children\" ratingKey=\"20\" type=\"show\" title=\"Wire\""
                   " leafCount=\"12\" viewedLeafCount=\"0\"/>");
  auto screen = open(show);
  screen->markWatchedButtonAction();
  auto alert = onlyAlert();
  EXPECT_EQ(alertText(alert),
            "Mark as Watched / Are you sure you want to change the state of Wire to \"watched\"? / Cancel,Change");
  alert->tapButtonAtIndex(0);  // Cancel
  pause(0.2);
  EXPECT_TRUE(requestsTo("GET", "/:/scrobble").empty());
  screen->markWatchedButtonAction();
  onlyAlert()->tapButtonAtIndex(1);  // Change
  ASSERT_TRUE(runUntil([&] { return !requestsTo("GET", "/:/scrobble").empty(); }, 10));
  EXPECT_EQ(requestsTo("GET", "/:/scrobble").front().param("key"), "20");
}

// A parent's count moves only when the episode's state really changes. Marking an unwatched
// episode takes the season from 3 to 4 and the show from 13 to 14; marking it watched again adds
// nothing, so repeated marks cannot drift the counts. An unknown count of -1 must not become 0,
// while the known one beside it still moves.
TEST_F(ItemDetailScreenTest, AnEpisodeMovesItsParentsCountsByItsOldState) {
  struct Case {
    const char* name;
    const char* episodeState;
    bool watched;
    int seasonViewed, showViewed;  // before: 3 and 13 (show -1: unknown)
    int seasonAfter, showAfter;
  };
  const Case cases[] = {
      {"unwatched marked watched", "viewCount=\"0\"", true, 3, 13, 4, 14},
      {"watched marked watched again", "viewCount=\"1\"", true, 3, 13, 3, 13},
      {"watched marked unwatched", "viewCount=\"1\"", false, 3, 13, 2, 12},
      {"unwatched marked unwatched", "viewCount=\"0\"", false, 3, 13, 3, 13},
      {"unknown counts stay unknown", "viewCount=\"0\"", true, 3, -1, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto show = std::dynamic_pointer_cast<JXCDirectoryObject>(
        load("<Directory key=\"/library/metadata/20/children\" ratingKey=\"20\" type=\"show\" title=\"Wire\""
             " leafCount=\"30\"/>"));
    show->setViewedLeafCount(c.showViewed);
    auto season = std::dynamic_pointer_cast<JXCDirectoryObject>(
        load("<Directory key=\"/library/metadata/21/children\" ratingKey=\"21\" type=\"season\" title=\"S1\""
             " leafCount=\"10\" viewedLeafCount=\"3\"/>"));
    season->setViewedLeafCount(c.seasonViewed);
    // At this point lists_.back() is the list the season came from, and after the next load it is
    // the episode's. The two calls chain episode to season to show, which is how the screen
    // reaches both parents. Each must come right after its own load, or the wrong list gets the
    // parent.
    lists_.back()->setSource(show);
    auto episode = load("<Video key=\"/library/metadata/22\" ratingKey=\"22\" type=\"episode\" title=\"Pilot\" duration=\"3000000\" " +
                        std::string(c.episodeState) + "/>");
    lists_.back()->setSource(season);
    auto screen = open(episode);
    if (c.watched)
      screen->markWatchedButtonAction();
    else
      screen->markUnwatchedButtonAction();
    ASSERT_TRUE(waitForOverlays());
    EXPECT_EQ(season->viewedLeafCount(), c.seasonAfter);
    EXPECT_EQ(show->viewedLeafCount(), c.showAfter);
    // Closes the sheet without animation so that the next case can open its own.
    JXNavigationController::mainController()->dismissViewController(false);
    uitest::turn();
  }
}

TEST_F(ItemDetailScreenTest, DeleteNamesTheItemActedOnThroughout) {
  auto shown = load(film());
  auto acted = load("<Video key=\"/library/metadata/8\" ratingKey=\"8\" type=\"movie\" title=\"Ronin\"/>");
  // The item to act on was loaded last, so this is its list and not that of the item shown.
  auto list = lists_.back();
  auto screen = open(shown, acted);
  screen->deleteButtonAction();
  auto alert = onlyAlert();
  EXPECT_EQ(alertText(alert),
            "Are you sure you want to delete \"Ronin\"? / This action will remove files from your server and can't "
            "be undone. / Cancel,Delete");
  alert->tapButtonAtIndex(1);
  ASSERT_TRUE(runUntil([&] { return !JXNavigationController::mainController()->presentedViewController(); }, 10));
  auto deletes = requestsTo("DELETE", "/library/metadata/8");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_TRUE(list->children().empty()) << "the acted-on item left its list";
  // The screen shows movie 7 but acts on movie 8. A delete for 7 would mean the files of the wrong
  // item were removed.
  EXPECT_TRUE(requestsTo("DELETE", "/library/metadata/7").empty());
}

TEST_F(ItemDetailScreenTest, AFailedDeleteSaysSoAndKeepsEverything) {
  // The answer must be set up before the tap, so that the delete meets the error.
  fake_.answer("DELETE", "/library/metadata/7", 500, "");
  auto item = load(film());
  auto screen = open(item);
  ASSERT_TRUE(tapButton(screen, screen->deleteButton()));
  onlyAlert()->tapButtonAtIndex(1);
  // The confirmation and the failure are both alerts, so waiting for any alert would end at once.
  // The failure text starts with the quoted title, the confirmation with "Are you sure".
  ASSERT_TRUE(runUntil([&] { return alertText(onlyAlert()).starts_with("\"Heat\""); }, 10));
  EXPECT_EQ(alertText(onlyAlert()),
            "\"Heat\" couldn't be deleted. / Please check your media server log for more details. / OK");
  EXPECT_EQ(lists_.back()->children().size(), 1u);
  EXPECT_TRUE(screen->isVisible());
}

TEST_F(ItemDetailScreenTest, PlayOffersAResumeOnlyWhereThePlayerKeepsIt) {
  // In progress (past a minute): asked; "Play from beginning" resets first.
  auto item = std::dynamic_pointer_cast<JXCMediaObject>(load(film("viewOffset=\"120000\"")));
  auto screen = open(item);
  ASSERT_TRUE(tapButton(screen, screen->playButton()));
  auto sheets = ActionSheet::visibleSheets();
  ASSERT_EQ(sheets.size(), 1u);
  // 120000 ms are 120 seconds, which gives 02:00 in the first title. The order matters, since the
  // taps below go by index.
  EXPECT_EQ(sheets[0]->buttonTitles(), (std::vector<std::string>{"Resume from 02:00", "Play from beginning", "Cancel"}));
  sheets[0]->tapButtonAtIndex(2);  // Cancel: nothing
  pause(0.4);
  EXPECT_TRUE(screen->isVisible());
  EXPECT_TRUE(fake_.requestsTo("POST", "/playQueues").empty());

  ASSERT_TRUE(tapButton(screen, screen->playButton()));
  ActionSheet::visibleSheets().at(0)->tapButtonAtIndex(1);
  // Checked right after the tap and before any wait: the offset has to be 0 by the time playback
  // starts, or the player could resume after all.
  EXPECT_EQ(item->viewOffset(), 0) << "reset before playback";
  ASSERT_TRUE(runUntil([&] { return !plays().empty(); }, 10));
  EXPECT_FALSE(JXNavigationController::mainController()->presentedViewController()) << "the sheet closed first";
  auto created = fake_.requestsTo("POST", "/playQueues");
  ASSERT_EQ(created.size(), 1u);
  // The path stays percent-encoded inside the uri parameter, so the slashes are looked for as %2F.
  EXPECT_NE(created[0].param("uri").find("%2Flibrary%2Fmetadata%2F7"), std::string::npos) << created[0].param("uri");
}

TEST_F(ItemDetailScreenTest, AnOffsetThePlayerWouldDropPlaysAtOnce) {
  // 30000 ms is half a minute, below the minute from which a resume is offered, so play starts
  // without a sheet.
  auto item = std::dynamic_pointer_cast<JXCMediaObject>(load(film("viewOffset=\"30000\"")));
  auto screen = open(item);
  screen->playButtonAction();
  EXPECT_TRUE(ActionSheet::visibleSheets().empty());
  ASSERT_TRUE(runUntil([&] { return !plays().empty(); }, 10));
}

TEST_F(ItemDetailScreenTest, AnAlbumPlaysItsFirstTrackAfterItsListLoads) {
  // The album itself carries no tracks. Play has to fetch this list first, and the test expects
  // exactly one such request.
  fake_.answer("GET", "/library/metadata/30/children", 200,
               "<MediaContainer><Track key=\"/library/metadata/31\" ratingKey=\"31\" type=\"track\" title=\"One\""
               " parentKey=\"/library/metadata/30\"/><Track key=\"/library/metadata/32\" type=\"track\""
               " title=\"Two\" parentKey=\"/library/metadata/30\"/></MediaContainer>");
  auto album = load("<Directory key=\"/library/metadata/30/children\" ratingKey=\"30\" type=\"album\" title=\"Blue\"/>");
  auto screen = open(album);
  ASSERT_TRUE(tapButton(screen, screen->playButton()));
  ASSERT_TRUE(runUntil([&] { return !plays().empty(); }, 10));
  EXPECT_EQ(fake_.requestsTo("GET", "/library/metadata/30/children").size(), 1u);
  EXPECT_FALSE(JXNavigationController::mainController()->presentedViewController());
}

TEST_F(ItemDetailScreenTest, AnEmptyAlbumPlaysNothingAndStays) {
  fake_.answer("GET", "/library/metadata/30/children", 200, "<MediaContainer/>");
  auto album = load("<Directory key=\"/library/metadata/30/children\" ratingKey=\"30\" type=\"album\" title=\"Blue\"/>");
  auto screen = open(album);
  screen->playButtonAction();
  ASSERT_TRUE(waitForOverlays());
  // The overlay going away only shows that the list has been answered. The pause leaves time for a
  // playback that would wrongly follow.
  pause(0.2);
  EXPECT_TRUE(plays().empty());
  EXPECT_TRUE(screen->isVisible());
}

TEST_F(ItemDetailScreenTest, SyncOpensTheSyncItemScreenInItsOwnNavigation) {
  JXCSyncManager::sharedManager()->setSyncList(makeRef<JXCSyncList>());
  // The local variable hides the helper of the same name from its own declaration on, so the call
  // needs the leading colons.
  auto film = load(::film("allowSync=\"1\""));
  auto screen = open(film);
  ASSERT_TRUE(uitest::tap(*screen->downloadButton())) << "the sync button in the navigation bar";
  // The sync screen may be presented by the detail screen or by the navigation controller around
  // it, so both are asked.
  auto presented = [&]() -> Ref<platform::ui::ViewController> {
    Ref<platform::ui::ViewController> shown = screen->presentedViewController();
    if (!shown && screen->navigationController()) shown = screen->navigationController()->presentedViewController();
    return shown;
  };
  // Ends on an alert as well as on a finished presentation, so a refusal is reported at once with
  // its text and not after the full wait. The message on the next line is evaluated only when that
  // check fails, so onlyAlert() is not called without an alert.
  runUntil([&] { return !platform::AlertView::visibleAlerts().empty() || (presented() && !presented()->isBeingPresented()); }, 5);
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty()) << alertText(onlyAlert());
  Ref<platform::ui::ViewController> shown = presented();
  auto nav = std::dynamic_pointer_cast<platform::ui::NavigationController>(shown);
  ASSERT_TRUE(nav && !nav->viewControllers().empty());
  auto sync = std::dynamic_pointer_cast<JXSyncItemViewController>(nav->viewControllers().front());
  ASSERT_TRUE(sync);
  EXPECT_TRUE(sync->isOwnMode());
  EXPECT_EQ(sync->title(), "Sync");
  ASSERT_TRUE(sync->syncItem());
  EXPECT_EQ(sync->syncItem()->title(), std::optional<std::string>("Heat"));
  EXPECT_FALSE(JXCSyncManager::sharedManager()->containsSyncItem(sync->syncItem())) << "a new item until saved";
  nav->dismissViewController(false);
  platform::ui::testing::turn();
}

TEST_F(ItemDetailScreenTest, SyncSaysWhyAndRecommendAndShareGoToTheirFlows) {
  // Not syncable: no section UUID and no root.
  JXCSyncManager::sharedManager()->setSyncList(makeRef<JXCSyncList>());
  lists_.push_back(makeRef<JXCContainer>(server_, std::string("/library/sections/1/all")));
  ASSERT_TRUE(lists_.back()->loadXMLData("<MediaContainer>" + film() + "</MediaContainer>"));
  auto loose = std::dynamic_pointer_cast<JXCBaseObject>(lists_.back()->children().at(0));
  auto screen = open(loose);
  ASSERT_TRUE(uitest::tap(*screen->downloadButton())) << "the sync button in the navigation bar";
  EXPECT_TRUE(alertText(onlyAlert()).starts_with("Unable to sync / ")) << alertText(onlyAlert());
  // onlyAlert() below expects a single alert, so this one has to go first.
  platform::AlertView::dismissAll();
  // Recommending and sharing hand the item acted on to their own flows.
  for (JXScreenKind kind : {JXScreenKind::recommend, JXScreenKind::share}) {
    Ref<JXCBaseObject> handed;
    // The replacement factory records the item and returns no controller, so nothing is presented.
    // It captures a variable of this loop pass by reference and must be removed before the pass
    // ends, or a later call would write to a dead variable.
    JXScreenTable::setFactory(kind, [&](const JXScreenRequest& request) {
      handed = request.item;
      return Ref<platform::ui::ViewController>();
    });
    if (kind == JXScreenKind::recommend) screen->recommendButtonAction();
    else screen->shareButtonAction();
    EXPECT_EQ(handed, loose);
    JXScreenTable::setFactory(kind, nullptr);
  }
  // The loop has left the recommend factory empty, so the same action now finds no screen and has
  // to explain itself with an alert.
  screen->recommendButtonAction();
  EXPECT_EQ(alertText(onlyAlert()),
            "Unable to recommend / Recommending to friends is not available in this version. / OK");
}

TEST_F(ItemDetailScreenTest, OnATabletASecondTapClosesThePopover) {
  // The device must be a tablet before the screen opens and before the action chooses between a
  // popover and a modal sheet.
  becomeTablet();
  auto screen = open(load(film()));
  screen->moreButtonAction();
  auto popover = screen->presentedPopoverController();
  ASSERT_TRUE(popover);
  EXPECT_TRUE(popover->isPopoverVisible());
  auto nav = std::dynamic_pointer_cast<NavigationController>(popover->contentViewController());
  ASSERT_TRUE(nav);
  EXPECT_TRUE(std::dynamic_pointer_cast<JXMediaInfoViewController>(nav->viewControllers().front()));
  screen->moreButtonAction();
  EXPECT_FALSE(screen->presentedPopoverController());
  // The local reference keeps the popover alive after the screen has let go of it, so its own
  // state can still be checked.
  EXPECT_FALSE(popover->isPopoverVisible());
  // A tap outside is the user's dismissal: the screen forgets the popover.
  screen->moreButtonAction();
  auto again = screen->presentedPopoverController();
  ASSERT_TRUE(again);
  again->tapOutside();
  EXPECT_FALSE(screen->presentedPopoverController());
}

TEST_F(ItemDetailScreenTest, ArtAndPosterComeThroughThePhotoTranscoderAtFixedSizes) {
  auto screen = open(load(film("art=\"/library/metadata/7/art/1\" thumb=\"/library/metadata/7/thumb/1\"")));
  // Collects the sizes asked of the transcoder for pictures whose source address contains the
  // given part, in the order of the requests.
  auto sizes = [this](const std::string& part) {
    std::vector<std::string> out;
    for (const auto& r : fake_.requestsTo("GET", "/photo/:/transcode"))
      if (r.param("url").find(part) != std::string::npos) out.push_back(r.param("width") + "x" + r.param("height"));
    return out;
  };
  ASSERT_TRUE(runUntil([&] { return !sizes("/art/").empty() && !sizes("/thumb/").empty(); }, 10));
  // Comparing the whole list also shows that the picture was requested just once so far, not only
  // at the right size.
  EXPECT_EQ(sizes("/art/"), std::vector<std::string>{"1280x720"});
  EXPECT_EQ(sizes("/thumb/"), std::vector<std::string>{"256x256"}) << "a movie's poster on a phone";
}

TEST_F(ItemDetailScreenTest, TheTrailerPlaysAndTheSheetStays) {
  auto withTrailer = load(
      "<Video key=\"/library/metadata/7\" ratingKey=\"7\" type=\"movie\" title=\"Heat\"><Media id=\"1\"><Part id=\"1\""
      " key=\"/library/parts/1/file.mkv\"/></Media><Extras><Video key=\"/library/metadata/70\" ratingKey=\"70\""
      " type=\"clip\" extraType=\"1\" title=\"Trailer\"/></Extras></Video>");
  auto screen = open(withTrailer);
  auto button = screen->detailView()->playTrailerButton();
  ASSERT_FALSE(button->isHidden());
  ASSERT_TRUE(uitest::tap(*button));
  ASSERT_TRUE(runUntil([&] { return !plays().empty(); }, 10));
  // The queue must be made for the clip, key 70, and not for the movie, key 7, that the screen
  // shows.
  EXPECT_NE(fake_.requestsTo("POST", "/playQueues").front().param("uri").find("%2Flibrary%2Fmetadata%2F70"),
            std::string::npos);
  // Leaves time for a dismissal that would wrongly follow. Playing the movie itself closes the
  // sheet; the trailer must not.
  pause(0.4);
  EXPECT_TRUE(screen->isVisible()) << "the now-playing screen opens above the sheet";
}

TEST_F(ItemDetailScreenTest, OnAPhoneASecondaryScreenIsAModalSheetWithClose) {
  auto screen = open(load(film()));
  ASSERT_TRUE(tapButton(screen, screen->moreButton()));
  // The secondary screen is presented by the sheet's navigation controller, so that is the one to
  // watch when it opens and closes.
  auto* sheet = screen->navigationController();
  ASSERT_TRUE(sheet);
  // Bounded waits, not a fixed pause: a loaded machine can take longer than
  // the transition to finish it.
  runUntil([&] { return sheet->presentedViewController() && !sheet->presentedViewController()->isBeingPresented(); }, 5);
  auto nav = std::dynamic_pointer_cast<NavigationController>(sheet->presentedViewController());
  ASSERT_TRUE(nav);
  auto info = std::dynamic_pointer_cast<JXMediaInfoViewController>(nav->viewControllers().front());
  ASSERT_TRUE(info);
  auto close = info->navigationItem()->leftBarButtonItem();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->title(), "Close");
  close->performAction();
  runUntil([&] { return !sheet->presentedViewController(); }, 5);
  EXPECT_FALSE(sheet->presentedViewController());
  EXPECT_TRUE(screen->isVisible()) << "only the secondary screen closed";
  EXPECT_TRUE(JXNavigationController::mainController()->presentedViewController());
}

namespace {

// A list screen behind the detail screen: counts its reloads and the
// container refreshes asked of it.
class ListBehind : public TableViewController, public JXContainerRefreshing {
 public:
  // A table asks for its row count when it reloads, so counting the calls reveals a reload.
  // Returning 0 means no cells have to be supplied.
  long numberOfRowsInSection(TableView&, long) override {
    ++reloads;
    return 0;
  }
  // Only requests for a refresh count; a call that clears the mark leaves the number alone.
  void setNeedsContainerRefresh(bool needs) override { refreshes += needs ? 1 : 0; }
  int reloads = 0;
  int refreshes = 0;
};

}  // namespace

TEST_F(ItemDetailScreenTest, ASeasonMarkedWatchedMarksTheListsBehindForRefresh) {
  auto lower = makeRef<ListBehind>();
  auto upper = makeRef<ListBehind>();
  auto stack = NavigationController::withRoot(lower);
  stack->pushViewController(upper, false);
  // Asking for the view loads it, so the table exists before it is reloaded. The count is then
  // taken as a baseline, because this first load already asks for rows.
  upper->view();
  upper->tableView()->reloadData();
  const int reloadsBefore = upper->reloads;
  auto season = load("<Directory key=\"/library/metadata/21/children\" ratingKey=\"21\" type=\"season\""
                     " title=\"Season 1\" leafCount=\"10\" viewedLeafCount=\"0\"/>");
  auto screen = open(season);
  screen->setTableViewController(upper);
  screen->markWatchedButtonAction();
  onlyAlert()->tapButtonAtIndex(1);  // Change
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(runUntil([&] { return !requestsTo("GET", "/:/scrobble").empty(); }, 10));
  EXPECT_EQ(requestsTo("GET", "/:/scrobble").front().param("key"), "21");
  // The lower list is never handed to the screen. It is reached through the navigation stack of
  // the upper one, and each list must be marked exactly once.
  EXPECT_EQ(lower->refreshes, 1);
  EXPECT_EQ(upper->refreshes, 1);
  // A reload may wait for the next layout, so the layout is forced before counting. The check asks
  // only for more calls than before, since one reload can ask for the row count several times.
  upper->tableView()->layoutIfNeeded();
  EXPECT_GT(upper->reloads, reloadsBefore) << "the list behind reloads its table";
}
