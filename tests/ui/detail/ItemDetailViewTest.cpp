// The header of the detail screen: the layout arithmetic per device,
// orientation and poster column, the field rows per kind of item, the
// flags, the poster delivered off the main thread, and the stream choice
// through the stream picker (the table sheet on a phone, the wheel in a
// popover on a tablet) against the fake media server (one request per
// part behind the overlay, a refused part put back with an alert, no
// subtitle cleared everywhere).
#include <gtest/gtest.h>

#include <cmath>

#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaPart.h"
#include "model/JXCMediaStream.h"
#include "platform/DeviceProfile.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/controller/TableViewController.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/PickerDriver.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/ui/detail/DetailTestSupport.h"
#include "ui/detail/JXDetailFieldView.h"
#include "ui/detail/JXDetailInfoView.h"
#include "ui/detail/JXDetailMenuView.h"
#include "ui/objectviews/JXFlagView.h"
#include "ui/objectviews/JXPosterView.h"
#include "ui/player/JXStreamPickerViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using zelk::test::runUntil;

namespace {

// Builds one part whose four streams are numbered from firstId: video, English audio (selected),
// French audio, English subtitle (selected). With firstId 10 the French stream is 12, with 20 it
// is 22; the ids expected in the tests below come from this. frenchIndex goes into the index
// attribute of the French stream alone.
std::string streams(int part, int firstId, const std::string& frenchIndex = "2") {
  const std::string p = std::to_string(part);
  auto id = [firstId](int n) { return std::to_string(firstId + n); };
  return "<Part id=\"" + p + "\" key=\"/library/parts/" + p + "/file.mkv\" duration=\"3000000\">"
         "<Stream id=\"" + id(0) + "\" streamType=\"1\" codec=\"h264\" index=\"0\"/>"
         "<Stream id=\"" + id(1) + "\" streamType=\"2\" language=\"English\" codec=\"aac\" channels=\"2\" index=\"1\""
         " selected=\"1\"/>"
         "<Stream id=\"" + id(2) + "\" streamType=\"2\" language=\"French\" codec=\"ac3\" channels=\"6\" index=\"" +
         frenchIndex + "\"/>"
         "<Stream id=\"" + id(3) + "\" streamType=\"3\" language=\"English\" codec=\"srt\" index=\"3\" selected=\"1\"/>"
         "</Part>";
}

// One version with two parts: part 1 holds streams 10 to 13, part 2 streams 20 to 23. Only the
// second part takes secondFrenchIndex, so a value other than 2 makes its French stream differ from
// the first part's. The text in extra is pasted into the Video tag right after the summary, so it
// must begin with a space and hold whole attributes.
std::string detailMovie(const std::string& secondFrenchIndex = "2", const std::string& extra = "") {
  return "<Video key=\"/library/metadata/7\" ratingKey=\"7\" type=\"movie\" title=\"Heat\" year=\"1995\""
         " rating=\"7.6\" duration=\"6000000\" viewCount=\"1\" summary=\"A thief and a detective.\"" + extra + ">"
         "<Media id=\"1\" videoResolution=\"1080\">" + streams(1, 10) + streams(2, 20, secondFrenchIndex) +
         "</Media><Genre tag=\"Crime\"/><Genre tag=\"Drama\"/></Video>";
}

Ref<Image> picture(double width, double height) {
  auto context = GraphicsContext::imageContext({width, height}, true, 1);
  context->setFillColor(Color{0.2f, 0.3f, 0.5f, 1});
  context->fillRect(Rect::make(0, 0, width, height));
  return context->makeImage();
}

// The helpers follow a choice from start to end: header opens the screen, choose taps the menu and
// a table row, pickerClosed waits for the table to leave, and puts and selected read what reached
// the server and what the model holds. An ASSERT inside a helper returns from that helper only;
// the test itself goes on.
class ItemDetailViewTest : public zelk::test::detail::DetailScreenTest {
 protected:
  Ref<JXItemDetailView> header(const Ref<JXCBaseObject>& item, const Ref<JXCBaseObject>& actionItem = nullptr) {
    return open(item, actionItem)->detailView();
  }
  // The selected stream of each part of the first version.
  static std::vector<std::string> selected(const Ref<JXCBaseObject>& item, int type) {
    // One entry per part, in part order: {"12", "21"} means stream 12 in the first part and 21 in
    // the second. "none" marks a part without a selected stream of that type, "?" a selected
    // stream without an id.
    std::vector<std::string> out;
    auto media = std::dynamic_pointer_cast<JXCMediaObject>(item);
    for (const auto& part : media->items().at(0)->parts()) {
      auto s = part->selectedStreamWithType(type);
      out.push_back(s ? s->id().value_or("?") : "none");
    }
    return out;
  }
  static std::string debugState(const Ref<JXItemDetailView>& view) {
    auto main = JXNavigationController::mainController();
    // The controller and its navigation controller may be null when a test has gone wrong, so both
    // are tested before use; the flags print as 0 or 1.
    auto c = view->viewController();
    std::string out = " main presented=" + std::to_string(bool(main->presentedViewController()));
    out += " main in window=" + std::to_string(main->view()->window() != nullptr);
    out += " sheet=" + std::to_string(c && c->navigationController());
    if (c && c->navigationController()) {
      auto* n = c->navigationController();
      out += " sheet presenting=" + std::to_string(n->presentingViewController() != nullptr);
      out += " sheet view window=" + std::to_string(n->view()->window() != nullptr);
      out += " sheet presented=" + std::to_string(bool(n->presentedViewController()));
      out += " beingPresented=" + std::to_string(n->isBeingPresented());
    }
    out += " visible=" + std::to_string(c && c->isVisible());
    return out;
  }
  // Taps a segment of the menu through the window's hit test.
  static void tapSegment(const Ref<JXItemDetailView>& view, long segment) {
    auto menu = view->detailMenuView();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->window()) << "the menu is on screen" << debugState(view);
    // A null target converts to window coordinates, which the tap needs because it is sent to the
    // window and not to the menu. The hit test then has to find the menu at the segment's centre,
    // so a view lying over it would take the tap.
    Rect r = menu->convertRectToView(menu->frameForSegment(segment), nullptr);
    uitest::tap(*menu->window(), {r.midX(), r.midY()});
  }
  // Until a presented sheet has finished rising or closing.
  static bool settled(const Ref<ViewController>& controller) {
    // All three states have to be over in the same pass. The result is returned, not asserted, so
    // that the caller decides whether to stop.
    return runUntil([&] { return !controller->isBeingPresented() && !controller->isBeingDismissed() &&
                                 !controller->isInTransition(); }, 5);
  }
  // The phone's picker: opened by a tap on the segment, then a tap on the
  // table row with that title; back when the table has gone and the detail
  // screen is on screen again.
  void choose(const Ref<JXItemDetailView>& view, long segment, const std::string& title) {
    // The order matters: the picker is read after the tap that opens it, and its sheet has to come
    // to rest before a row is tapped. The method returns right after the row's tap, when the table
    // may still be closing and the requests still running, so callers wait with waitForOverlays
    // and pickerClosed before they read the results.
    tapSegment(view, segment);
    auto picker = view->streamPicker();
    ASSERT_TRUE(picker);
    auto sheet = picker->selectionViewController();
    ASSERT_TRUE(sheet) << "the table sheet is shown";
    ASSERT_TRUE(settled(sheet));
    auto table = std::dynamic_pointer_cast<TableViewController>(sheet->topViewController());
    ASSERT_TRUE(table);
    // Stays -1 when no title matches, and the check below then fails with the wanted title in its
    // message instead of tapping a wrong row. Among equal titles the last one wins, as the loop
    // does not stop at a match.
    long row = -1;
    for (long r = 0; r < picker->numberOfRows(); ++r)
      if (picker->titleForStreamAtIndex(r) == title) row = r;
    ASSERT_GE(row, 0) << title;
    ASSERT_TRUE(uitest::tapRow(*table->tableView(), IndexPath::forRow(row, 0)));
  }
  // Until the picker's table sheet has gone and the screen shows again.
  bool pickerClosed(const Ref<JXItemDetailView>& view) {
    // The picker is looked up again on each pass, and a missing picker or sheet counts as closed.
    // That alone is not enough: the screen must also be visible and its view back in a window, or
    // the next tap on the menu would have no window to go to.
    return runUntil([&] {
      auto picker = view->streamPicker();
      auto sheet = picker ? picker->selectionViewController() : nullptr;
      return (!sheet || (!sheet->presentingViewController() && !sheet->isBeingDismissed())) && screen_ &&
             screen_->isVisible() && view->window();
    }, 5);
  }
  std::vector<zelk::test::FakeMediaServer::Request> puts() const {
    // Keeps the order of the fake server's list, so that tests can match sent[0] with the first
    // part. Other methods are left out and do not disturb the counts.
    std::vector<zelk::test::FakeMediaServer::Request> out;
    for (const auto& r : fake_.requests())
      if (r.method == "PUT") out.push_back(r);
    return out;
  }
};

}  // namespace

TEST_F(ItemDetailViewTest, LayoutFollowsDeviceOrientationAndPosterColumn) {
  struct Case {
    const char* name;
    bool tablet;
    bool landscape;
    const char* item;
    double viewWidth;
    // Expected.
    double mainX, mainY, w, posterW, posterH, infoX, infoY, infoW, fieldsW, titleW, metadataX, metadataY;
  };
  const std::string film = detailMovie();
  const std::string episode =
      "<Video key=\"/library/metadata/9\" type=\"episode\" title=\"Pilot\" contentRating=\"TV-14\"/>";
  // The widths follow from the view: 320 less two margins of 12 leaves 296. Beside a movie's
  // poster the info starts at 120 and runs 5 past the column, 296 - 120 + 5 = 181. An episode's
  // poster fills the column, 296 by 444, and the info lies 20 below it, 10 wider than the column;
  // its fields take 0.6 of that, 306 * 0.6 = 183.6, and the flags start where they end. A
  // metadataY of -1 means that the flags lie below the fields and their place is computed in the
  // loop.
  const Case cases[] = {
      {"phone portrait movie", false, false, "movie", 320, 12, 20, 296, 110, 165, 120, 0, 181, 181, 80, 0, -1},
      {"phone landscape movie", false, true, "movie", 480, 48, 20, 384, 110, 165, 120, 0, 269, 269, 80, 0, -1},
      {"phone portrait episode", false, false, "episode", 320, 12, 20, 296, 296, 444, 0, 464, 306, 183.6, 90, 183.6, 20},
      {"tablet movie", true, false, "movie", 540, 48, 40, 444, 200, 300, 210, 0, 239, 239, 110, 0, -1},
      {"tablet episode", true, true, "episode", 540, 48, 40, 444, 444, 666, 0, 686, 454, 272.4, 130, 272.4, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Device and orientation are set before the screen is made, so that both the building of the
    // views and their layout see this case's values. They are global and would otherwise carry
    // over from the case before.
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile() : phoneProfile());
    Application::shared().setStatusBarOrientation(c.landscape ? InterfaceOrientation::landscapeRight
                                                               : InterfaceOrientation::portrait);
    auto item = load(std::string(c.item) == "movie" ? film : episode, "mediaTagPrefix=\"/flags/\" mediaTagVersion=\"5\"");
    auto screen = JXItemDetailViewController::withItem(item);
    screen->view();
    auto view = screen->detailView();
    ASSERT_TRUE(view);
    // The image has to be there before the layout, which takes the poster's height from its
    // proportions: 110 * 150 / 100 = 165 on a phone, 200 * 150 / 100 = 300 on a tablet.
    view->posterView()->poster()->setImage(picture(100, 150));
    view->setFrame(Rect::make(0, 0, c.viewWidth, 0));
    view->layoutSubviews();
    const Rect main = view->mainView()->frame();
    EXPECT_EQ(main.minX(), c.mainX);
    EXPECT_EQ(main.minY(), c.mainY);
    EXPECT_EQ(main.width(), c.w);
    EXPECT_EQ(toString(view->posterView()->frame()), toString(Rect::make(0, 0, c.posterW, c.posterH)));
    const Rect info = view->infoView()->frame();
    EXPECT_EQ(info.minX(), c.infoX);
    EXPECT_EQ(info.minY(), c.infoY);
    EXPECT_NEAR(info.width(), c.infoW, 1e-9);
    // Compared with a tolerance because 183.6 and 272.4 have no exact binary form.
    EXPECT_NEAR(view->fieldView()->frame().width(), c.fieldsW, 1e-9);
    EXPECT_EQ(view->fieldView()->frame().minY(), c.tablet ? 16 : 8);
    for (const auto& row : view->fieldView()->subviews())
      EXPECT_EQ(std::dynamic_pointer_cast<JXDetailFieldView>(row)->titleWidth(), c.titleW);
    const Rect flags = view->metadataFlagView()->frame();
    EXPECT_NEAR(flags.minX(), c.metadataX, 1e-9);
    if (c.metadataY >= 0) {
      EXPECT_EQ(flags.minY(), c.metadataY);
    } else {
      EXPECT_EQ(flags.minY(), view->fieldView()->frame().maxY() + (c.tablet ? 30 : 10));
    }
    // The column's bottom is the media flags' bottom plus twice the margin.
    EXPECT_EQ(main.height(), view->mediaFlagView()->frame().maxY() + 2 * c.mainY);
    // The menu (an item without versions gets one version of its own key),
    // then the summary below it, then the media flags.
    ASSERT_TRUE(view->detailMenuView());
    const Rect menu = view->detailMenuView()->frame();
    const bool column = std::string(c.item) == "movie";
    const double g = c.tablet ? 30 : 20;
    const double menuY = column ? c.posterH + (c.tablet ? 40 : 30) : info.maxY() + (c.tablet ? 20 : 10);
    EXPECT_EQ(toString(menu), toString(Rect::make(0, menuY, c.w, c.tablet ? 48 : 40)));
    // A phone movie whose info is no taller than the poster gets 165 + 20 + 40 + 20 + 8 = 253,
    // which is 18 below the menu's bottom at 195 + 40. Taller info moves the summary down but not
    // the menu, whose place depends on the poster alone. For an episode the menu hangs from the
    // info instead, so both move with its height.
    const double summaryY = column ? std::max(c.posterH, info.height()) + g + menu.height() + g + (c.tablet ? 0 : 8)
                                   : c.posterH + info.height() + g + 10 + menu.height() + g;
    EXPECT_EQ(view->summaryView()->frame().minY(), summaryY);
    const Rect media = view->mediaFlagView()->frame();
    EXPECT_EQ(media.minX(), c.tablet ? 20 : 0);
    EXPECT_EQ(media.minY(), view->summaryView()->frame().maxY() + (c.tablet ? 50 : 30));
    EXPECT_EQ(media.height(), column ? 24 : 0) << "the resolution flag of the movie";
    EXPECT_EQ(view->metadataFlagView()->frame().height(), column ? 0 : 28) << "the episode's content rating flag";
  }
}

TEST_F(ItemDetailViewTest, WithoutAPosterNothingIsDividedByItsSize) {
  auto item = load("<Video key=\"/library/metadata/9\" type=\"episode\" title=\"Pilot\"/>");
  auto screen = JXItemDetailViewController::withItem(item);
  screen->view();
  auto view = screen->detailView();
  struct Case {
    const char* name;
    Ref<Image> image;
  };
  // The second case has an image object but no bitmap, so a null check on the image does not catch
  // it. An episode is used because its info is placed below the poster: with an empty poster only
  // the gap of 20 remains.
  const Case cases[] = {{"none", nullptr}, {"a picture without pixels", Image::withBitmap(nullptr)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->posterView()->poster()->setImage(c.image);
    view->setFrame(Rect::make(0, 0, 320, 0));
    view->layoutSubviews();
    EXPECT_EQ(toString(view->posterView()->frame()), "(0, 0, 0, 0)");
    EXPECT_EQ(view->infoView()->frame().minY(), 20);
    // A height worked out as 0 / 0 would be NaN, and NaN passes through every sum into the
    // column's height, so this one check covers the whole chain.
    EXPECT_FALSE(std::isnan(view->mainView()->frame().height()));
  }
}

TEST_F(ItemDetailViewTest, FieldRowsPerKindOfItem) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::string item;
    std::string actionItem;  // empty: the item
    Rows rows;
  };
  // Times are in milliseconds: 6000000 is 1h 40m, an offset of 120000 is 2m 00s. A rating is
  // reported as "*" whatever its value, so these rows prove that it is there, not how high it is.
  // Of two genres the first is shown, and an episode with an air date gets no year row. Episodes
  // are counted as total less watched, 12 - 9 = 3; with none left, or the watched count unknown,
  // the plain total stands. With a season as action item its counts are used, 12 - 2 = 10, not the
  // show's 60 - 10.
  const Case cases[] = {
      {"movie", detailMovie("2", " recommender=\"Ann\""), "",
       {{"Rating:", "*"}, {"Year:", "1995"}, {"Duration:", "1h 40m"}, {"Genre:", "Crime"}, {"Status:", "Watched"},
        {"From:", "Ann"}}},
      {"episode in progress",
       "<Video key=\"/library/metadata/9\" type=\"episode\" title=\"Pilot\" userRating=\"3\" year=\"2008\""
       " originallyAvailableAt=\"2008-01-20\" duration=\"3000000\" viewOffset=\"120000\"/>",
       "",
       {{"Rating:", "*"}, {"Air Date:", "(the model's text)"}, {"Duration:", "50m 00s"}, {"Status:", "At 2m 00s"}}},
      {"episode without an air date",
       "<Video key=\"/library/metadata/10\" type=\"episode\" title=\"Second\" duration=\"3000000\"/>", "",
       {{"Duration:", "50m 00s"}, {"Status:", "Unwatched"}}},
      {"episode with an air date in another form",
       "<Video key=\"/library/metadata/11\" type=\"episode\" title=\"Third\" originallyAvailableAt=\"20/01/2008\""
       " duration=\"3000000\"/>",
       "",
       {{"Duration:", "50m 00s"}, {"Status:", "Unwatched"}}},
      {"show, all watched",
       "<Directory key=\"/library/metadata/20/children\" type=\"show\" title=\"Wire\" year=\"2002\""
       " leafCount=\"12\" viewedLeafCount=\"12\"/>",
       "",
       {{"Year:", "2002"}, {"Episodes:", "12"}}},
      {"show, some unwatched",
       "<Directory key=\"/library/metadata/20/children\" type=\"show\" title=\"Wire\" leafCount=\"12\""
       " viewedLeafCount=\"9\"/>",
       "",
       {{"Episodes:", "3 Unwatched"}}},
      {"show, watched count unknown",
       "<Directory key=\"/library/metadata/20/children\" type=\"show\" title=\"Wire\" leafCount=\"12\"/>", "",
       {{"Episodes:", "12"}}},
      {"album", "<Directory key=\"/library/metadata/30/children\" type=\"album\" title=\"Blue\" leafCount=\"10\"/>",
       "", {{"Length:", "10 tracks"}}},
      {"show shown for its season",
       "<Directory key=\"/library/metadata/20/children\" type=\"show\" title=\"Wire\" leafCount=\"60\""
       " viewedLeafCount=\"10\"/>",
       "<Directory key=\"/library/metadata/21/children\" type=\"season\" title=\"Season 1\" leafCount=\"12\""
       " viewedLeafCount=\"2\"/>",
       {{"Episodes:", "10 Unwatched"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = load(c.item);
    auto acted = c.actionItem.empty() ? nullptr : load(c.actionItem);
    auto screen = JXItemDetailViewController::withItem(item, acted);
    screen->view();
    // A copy, since the table is const: the air date's placeholder is replaced by the model's own
    // text, so the test checks that the row is present and passes the text on, whatever its
    // format.
    Rows rows = c.rows;
    for (auto& row : rows)
      if (row.first == "Air Date:") row.second = item->originallyAvailableAtString().value_or("");
    EXPECT_EQ(screen->detailView()->fieldTexts(), rows);
  }
}

TEST_F(ItemDetailViewTest, FlagListsEndBeforeTheirFirstMissingURL) {
  auto withFlags = load(detailMovie(), "mediaTagPrefix=\"/system/bundle/media/flags/\" mediaTagVersion=\"5\"");
  auto urls = JXItemDetailView::mediaFlagURLsForItem(withFlags);
  ASSERT_EQ(urls.size(), 1u) << "only the resolution: the codec attribute is missing next";
  EXPECT_NE(urls[0].find("videoResolution/1080"), std::string::npos) << urls[0];
  // Both codecs are sent, so a list that merely skipped missing entries would hold two URLs here.
  // The resolution comes first and is missing, so the list ends before it begins.
  auto codecsOnly = load(
      "<Video key=\"/v\" type=\"movie\"><Media videoCodec=\"h264\" audioCodec=\"aac\"><Part id=\"1\" key=\"/p\"/>"
      "</Media></Video>",
      "mediaTagPrefix=\"/flags/\" mediaTagVersion=\"5\"");
  EXPECT_TRUE(JXItemDetailView::mediaFlagURLsForItem(codecsOnly).empty()) << "no resolution, no flags at all";
  auto studioOnly = load("<Video key=\"/v\" type=\"movie\" studio=\"Warner\"/>", "mediaTagPrefix=\"/flags/\"");
  EXPECT_TRUE(JXItemDetailView::metadataFlagURLsForItem(studioOnly).empty()) << "no content rating first";
}

TEST_F(ItemDetailViewTest, APosterFromAnotherThreadIsShownOnlyOnTheMainQueue) {
  auto screen = open(load(detailMovie()));
  auto view = screen->detailView();
  auto poster = view->posterView()->poster();
  ASSERT_FALSE(poster->image());
  auto image = picture(100, 150);
  // Atomic because the worker writes it while the test's thread polls it. It tells only that both
  // calls have returned; the image itself is waited for separately.
  std::atomic<bool> delivered{false};
  platform::DispatchQueue::global().async([view, image, poster, &delivered] {
    view->imageLoaded(image, poster);
    // The context object says which view an image belongs to.
    view->imageLoaded(image, makeRef<platform::Object>());  // another context: ignored
    delivered = true;
  });
  ASSERT_TRUE(runUntil([&] { return delivered.load(); }, 5));
  ASSERT_TRUE(runUntil([&] { return poster->image() == image; }, 5));
  pause(0.05);
  EXPECT_EQ(view->posterView()->frame().width(), 110);
  EXPECT_EQ(view->posterView()->frame().height(), 165);
  view->imageLoaded(picture(10, 10), makeRef<platform::Object>());
  EXPECT_EQ(poster->image(), image);
}

TEST_F(ItemDetailViewTest, AStreamChoiceGoesToEveryPartBehindTheOverlay) {
  auto item = load(detailMovie());
  auto view = header(item);
  ASSERT_EQ(view->detailMenuView()->values(), (std::vector<std::string>{"English (AAC Stereo)", "English"}));
  choose(view, 0, "French (AC3 5.1)");
  // The requests run on a worker: the overlay is up when the choice returns.
  EXPECT_EQ(JXNavigationController::mainController()->visibleHUDTexts(), std::vector<std::string>{"Setting"});
  // The row's tap has already ended the choice, while the table may still be closing and the
  // requests still wait for their answers. The overlay has to be gone before the requests are
  // counted.
  EXPECT_FALSE(view->streamPickerActive());
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(pickerClosed(view)) << "the table sheet closed";
  auto sent = puts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/library/parts/1");
  EXPECT_EQ(sent[0].param("audioStreamID"), "12");
  EXPECT_EQ(sent[1].path, "/library/parts/2");
  EXPECT_EQ(sent[1].param("audioStreamID"), "22");
  // The second part gets 22 and not 12: the chosen stream is looked up in each part by its
  // properties, since ids differ between parts.
  EXPECT_EQ(selected(item, 2), (std::vector<std::string>{"12", "22"}));
  EXPECT_EQ(view->detailMenuView()->values().at(0), "French (AC3 5.1)");
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

TEST_F(ItemDetailViewTest, APartWithoutAnEqualStreamIsNotTouched) {
  // The French stream of part 2 now has index 5 where the chosen one has 2. That single difference
  // makes them unequal, so part 2 gets no request and keeps its English stream 21.
  auto item = load(detailMovie("5"));
  auto view = header(item);
  choose(view, 0, "French (AC3 5.1)");
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(pickerClosed(view));
  auto sent = puts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/library/parts/1");
  EXPECT_EQ(selected(item, 2), (std::vector<std::string>{"12", "21"}));
}

TEST_F(ItemDetailViewTest, ARefusedPartIsPutBackWithAnAlert) {
  struct Case {
    const char* name;
    const char* refusedPath;
    std::vector<std::string> selected;
    const char* menu;
  };
  // The parts stand or fall one by one. With the second refused, part 1 keeps the new 12 and part
  // 2 returns to 21. With the first refused, part 1 returns to 11, yet the request for part 2
  // still goes out and 22 stays.
  const Case cases[] = {
      {"second part refused", "/library/parts/2", {"12", "21"}, "French (AC3 5.1)"},
      {"first part refused", "/library/parts/1", {"11", "22"}, "English (AAC Stereo)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both answers are set back to 200 first, as the fake server outlives a pass of the loop and
    // would still refuse the part from the case before. The refusal has to come last to replace
    // one of them.
    fake_.answer("PUT", "/library/parts/1", 200, "");
    fake_.answer("PUT", "/library/parts/2", 200, "");
    fake_.answer("PUT", c.refusedPath, 500, "");
    auto item = load(detailMovie());
    auto view = header(item);
    choose(view, 0, "French (AC3 5.1)");
    ASSERT_TRUE(waitForOverlays());
    ASSERT_TRUE(pickerClosed(view));
    EXPECT_EQ(selected(item, 2), c.selected);
    EXPECT_EQ(view->detailMenuView()->values().at(0), c.menu) << "the menu shows what the first part holds";
    EXPECT_EQ(alertText(onlyAlert()),
              "Unable to select streams / The server did not take the new stream selection. / OK");
    platform::AlertView::dismissAll();
    // The screen of this pass is taken down without animation, because the next pass opens its own
    // on the same main controller.
    JXNavigationController::mainController()->dismissViewController(false);
    platform::ui::testing::turn();
    ASSERT_FALSE(JXNavigationController::mainController()->presentedViewController());
  }
}

TEST_F(ItemDetailViewTest, NoSubtitleClearsEveryPart) {
  auto item = load(detailMovie("2"));
  auto view = header(item);
  choose(view, 1, "None");
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(pickerClosed(view));
  auto sent = puts();
  ASSERT_EQ(sent.size(), 2u);
  // An empty id is how "no subtitle" is sent; the parts start with streams 13 and 23 selected.
  for (const auto& r : sent) EXPECT_EQ(r.param("subtitleStreamID"), "") << r.path;
  EXPECT_EQ(selected(item, 3), (std::vector<std::string>{"none", "none"}));
  EXPECT_EQ(view->detailMenuView()->values().at(1), "None");
}

TEST_F(ItemDetailViewTest, SharedContentOfASingleUserServerOnlyExplains) {
  auto shared = makeRef<zelk::test::content::FakeServer>("shared", fake_.port(), true);
  shared->owned_ = false;
  // Kept in the fixture's list so that the container outlives this statement and stays alive while
  // the screen shows its item.
  lists_.push_back(makeRef<JXCContainer>(shared, std::string("/library/sections/1/all")));
  ASSERT_TRUE(lists_.back()->loadXMLData("<MediaContainer identifier=\"com.zelkapp.plugins.library\">" + detailMovie() +
                                         "</MediaContainer>"));
  auto item = std::dynamic_pointer_cast<JXCBaseObject>(lists_.back()->children().at(0));
  auto view = header(item);
  // The plain tap is used here and not choose, which insists on a picker and would fail.
  tapSegment(view, 0);
  EXPECT_EQ(alertText(onlyAlert()),
            "Unable to select streams / Alternative streams can't be selected for shared content from this "
            "server. / OK");
  EXPECT_FALSE(view->streamPicker()) << "no picker opens";
  EXPECT_FALSE(view->viewController()->navigationController()->presentedViewController());
  EXPECT_FALSE(view->streamPickerActive());
}

TEST_F(ItemDetailViewTest, OnATabletTheWheelPointsInsideTheTouchedSegment) {
  // Has to come before the screen is opened, so that it is built for the tablet.
  becomeTablet();
  auto view = header(load(detailMovie()));
  auto menu = view->detailMenuView();
  tapSegment(view, 1);
  EXPECT_TRUE(view->streamPickerActive());
  Rect expected = menu->convertRectToView(menu->frameForSegment(1), view.get());
  // The popover points at a rectangle 8 inside the segment at top and bottom: a segment 48 high
  // gives one 32 high.
  expected.origin.y += 8;
  expected.size.height -= 16;
  EXPECT_EQ(toString(view->streamPickerOriginRect()), toString(expected));
  ASSERT_EQ(PopoverController::visiblePopovers().size(), 1u);
  auto popover = PopoverController::visiblePopovers().front();
  EXPECT_EQ(popover, view->streamPicker()->popoverController());
  EXPECT_EQ(popover->popoverContentSize(), (Size{320, 256}));
  // The panel hangs below the place it points at.
  const Rect anchor = view->convertRectToView(expected, nullptr);
  const Rect panel = popover->panel()->frame();
  EXPECT_GE(panel.minY(), anchor.maxY());
  // Row 0 is "None", so the only subtitle stream of the part is row 1.
  EXPECT_EQ(view->streamPicker()->pickerView()->selectedRowInComponent(0), 1) << "the current subtitle";
  // After a rotation the same popover is shown again from the stored place.
  view->didRotateFromInterfaceOrientation(InterfaceOrientation::portrait);
  ASSERT_EQ(PopoverController::visiblePopovers().size(), 1u);
  EXPECT_EQ(PopoverController::visiblePopovers().front(), popover);
  EXPECT_EQ(toString(popover->panel()->frame()), toString(panel));
  EXPECT_TRUE(view->streamPickerActive());
  EXPECT_TRUE(uitest::tapOutside());
  EXPECT_FALSE(view->streamPickerActive()) << "a cancel ends the choice";
  EXPECT_TRUE(puts().empty());
}

TEST_F(ItemDetailViewTest, OnATabletSelectOnTheWheelSetsEveryPart) {
  becomeTablet();
  auto item = load(detailMovie());
  auto view = header(item);
  tapSegment(view, 0);
  auto picker = view->streamPicker();
  ASSERT_TRUE(picker && picker->pickerView());
  ASSERT_EQ(PopoverController::visiblePopovers().size(), 1u);
  // Audio has no "None" row: row 0 is the current English stream, row 1 the French one. The choice
  // is made by "Select" below.
  EXPECT_EQ(uitest::turnWheel(*picker->pickerView(), 0, 1), 1);
  auto select = uitest::findByText(*PopoverController::visiblePopovers().front()->window(), "Select");
  ASSERT_TRUE(select);
  EXPECT_TRUE(uitest::tap(*select));
  EXPECT_FALSE(view->streamPickerActive());
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(runUntil([] { return PopoverController::visiblePopovers().empty(); }, 5));
  auto sent = puts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].param("audioStreamID"), "12");
  EXPECT_EQ(sent[1].param("audioStreamID"), "22");
  EXPECT_EQ(view->detailMenuView()->values().at(0), "French (AC3 5.1)");
}

TEST_F(ItemDetailViewTest, ThePhoneTableCancelsOrHasNothingToOffer) {
  // "Cancel" on the table: nothing is sent, the menu keeps its value.
  auto view = header(load(detailMovie()));
  tapSegment(view, 0);
  auto sheet = view->streamPicker()->selectionViewController();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(settled(sheet));
  EXPECT_EQ(sheet->topViewController()->title(), "Audio Stream");
  auto cancel = uitest::findByText(*sheet->view(), "Cancel");
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(uitest::tap(*cancel));
  EXPECT_FALSE(view->streamPickerActive());
  ASSERT_TRUE(pickerClosed(view));
  EXPECT_TRUE(puts().empty());
  EXPECT_EQ(view->detailMenuView()->values().at(0), "English (AAC Stereo)");

  // One audio stream only: the picker explains and ends the choice.
  auto single = load(
      "<Video key=\"/library/metadata/8\" ratingKey=\"8\" type=\"movie\" title=\"Ronin\"><Media id=\"2\">"
      "<Part id=\"3\" key=\"/library/parts/3/file.mkv\"><Stream id=\"30\" streamType=\"2\" language=\"English\""
      " codec=\"aac\" channels=\"2\" selected=\"1\"/></Part></Media></Video>");
  // The first screen has to leave the main controller before another can be opened on it.
  JXNavigationController::mainController()->dismissViewController(false);
  platform::ui::testing::turn();
  auto other = header(single);
  tapSegment(other, 0);
  EXPECT_EQ(alertText(onlyAlert()),
            "No alternative streams / There aren't any alternative audio streams available for this video. / OK");
  EXPECT_FALSE(other->streamPickerActive());
  EXPECT_FALSE(other->viewController()->navigationController()->presentedViewController());
  EXPECT_TRUE(puts().empty());
}
