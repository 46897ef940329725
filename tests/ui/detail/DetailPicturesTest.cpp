// Pictures of the detail screen for people to look at: a movie, an
// episode, an album and a show on a phone and a tablet, the rating panel
// and the stream chooser open. The checks here only make sure the state
// shown is the one named.
#include <gtest/gtest.h>

#include "platform/DeviceProfile.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/render/Renderer.h"
#include "tests/ui/detail/DetailTestSupport.h"
#include "ui/detail/JXDetailMenuView.h"
#include "ui/objectviews/JXPosterView.h"
#include "ui/player/JXStreamPickerViewController.h"

using namespace platform::ui;
using zelk::test::runUntil;
namespace uitest = platform::ui::testing;

namespace {

// Each test parses a library item from XML, opens the detail screen on it through shoot, and hands
// the rendered screen to writePicture under a name of its own. The fixture's window and the one
// main navigation controller carry the screen, so a tablet test calls becomeTablet, which replaces
// the window, before it calls shoot. Tests that show a phone and a tablet in turn dismiss the
// first sheet in between. Panels and pickers are opened by the action or tap a user would make,
// and the test waits for the movement to end before it draws.
const char kSummary[] =
    " summary=\"A group of professional bank robbers start to feel the heat from police when they unknowingly"
    " leave a clue at their latest heist, while the detective in charge closes in.\"";

// The attributes drive what the tests look for: 2400000 of 10200000 is the partly watched state,
// rating 8.2 opens the panel at 8, the streams fill the audio and subtitle segments, and the clip
// under Extras brings the trailer button. The summary is spliced in before the closing bracket, so
// it must stay an attribute with its leading space.
std::string movie() {
  return std::string("<Video key=\"/library/metadata/7\" ratingKey=\"7\" type=\"movie\" title=\"Heat\" year=\"1995\""
                     " rating=\"8.2\" duration=\"10200000\" viewOffset=\"2400000\"") +
         kSummary +
         "><Media id=\"1\"><Part id=\"1\" key=\"/library/parts/1/file.mkv\">"
         "<Stream id=\"10\" streamType=\"1\" codec=\"h264\"/>"
         "<Stream id=\"11\" streamType=\"2\" language=\"English\" codec=\"dca\" channels=\"6\" index=\"1\" selected=\"1\"/>"
         "<Stream id=\"12\" streamType=\"2\" language=\"French\" codec=\"aac\" channels=\"2\" index=\"2\"/>"
         "<Stream id=\"13\" streamType=\"3\" language=\"English\" codec=\"srt\" index=\"3\"/>"
         "</Part></Media><Genre tag=\"Crime\"/>"
         "<Extras><Video key=\"/library/metadata/70\" type=\"clip\" extraType=\"1\" title=\"Trailer\"/></Extras>"
         "</Video>";
}

// Draws a plain colour with a faint band low down, so that scaling or cropping shows in the
// picture. At 200 by 300 the band starts at (20, 210) and is 160 by 24.
Ref<Image> poster(double width, double height, Color colour) {
  auto context = GraphicsContext::imageContext({width, height}, true, 1);
  context->setFillColor(colour);
  context->fillRect(Rect::make(0, 0, width, height));
  context->setFillColor(Color::white(1, 0.25f));
  context->fillRect(Rect::make(width * 0.1, height * 0.7, width * 0.8, height * 0.08));
  return context->makeImage();
}

class DetailPicturesTest : public zelk::test::detail::DetailScreenTest {
 protected:
  void SetUp() override {
    DetailScreenTest::SetUp();
    // Comes after the base SetUp, which is what creates window_.
    useAppLook(window_.get());
  }
  // Opens the screen with a poster in place and waits for its layout.
  Ref<JXItemDetailViewController> shoot(const Ref<JXCBaseObject>& item, const Ref<Image>& picture,
                                        const Ref<JXCBaseObject>& acted = nullptr) {
    auto screen = open(item, acted);
    // The image is handed straight to the view, so no picture depends on a download. A null
    // picture leaves the poster as the screen set it up.
    if (picture) screen->detailView()->imageLoaded(picture, screen->detailView()->posterView()->poster());
    // The pause keeps the run loop going for a fixed 0.1 s, and the turn after it takes up what is
    // still due before anything is drawn.
    pause(0.1);
    uitest::turn();
    return screen;
  }
};

}  // namespace

TEST_F(DetailPicturesTest, MovieOnAPhone) {
  auto screen = shoot(load(movie()), poster(200, 300, Color{0.55f, 0.2f, 0.1f, 1}));
  EXPECT_FALSE(screen->detailView()->playTrailerButton()->isHidden());
  writePicture(*Renderer::renderScreen(), "detail-movie-phone", "Item detail", "movie, phone, partly watched, with a trailer");
}

TEST_F(DetailPicturesTest, MovieOnATablet) {
  // Has to precede shoot: it changes the device profile and builds a new window, and would dismiss
  // a sheet already up.
  becomeTablet();
  shoot(load(movie()), poster(200, 300, Color{0.55f, 0.2f, 0.1f, 1}));
  writePicture(*Renderer::renderScreen(), "detail-movie-tablet", "Item detail", "movie, tablet form sheet");
}

TEST_F(DetailPicturesTest, EpisodeOnAPhone) {
  auto episode = load(std::string("<Video key=\"/library/metadata/22\" ratingKey=\"22\" type=\"episode\""
                                  " title=\"The Target\" grandparentTitle=\"The Wire\" userRating=\"9\""
                                  " originallyAvailableAt=\"2002-06-02\" duration=\"3480000\" viewCount=\"1\"") +
                      kSummary + "><Media id=\"2\"><Part id=\"2\" key=\"/library/parts/2/e.mkv\"/></Media></Video>");
  // The artwork is 16:9 here, unlike the upright 2:3 posters of the movie and the show.
  shoot(episode, poster(320, 180, Color{0.1f, 0.3f, 0.4f, 1}));
  writePicture(*Renderer::renderScreen(), "detail-episode-phone", "Item detail", "episode, phone, poster over the column");
}

TEST_F(DetailPicturesTest, AlbumOnAPhone) {
  auto album = load("<Directory key=\"/library/metadata/30/children\" ratingKey=\"30\" type=\"album\" title=\"Blue\""
                    " year=\"1971\" leafCount=\"10\" rating=\"9\"><Genre tag=\"Folk\"/></Directory>");
  shoot(album, poster(300, 300, Color{0.15f, 0.25f, 0.6f, 1}));
  writePicture(*Renderer::renderScreen(), "detail-album-phone", "Item detail", "album, phone");
}

TEST_F(DetailPicturesTest, ShowOnAPhoneAndATablet) {
  const std::string show =
      std::string("<Directory key=\"/library/metadata/20/children\" ratingKey=\"20\" type=\"show\" title=\"The Wire\""
                  " year=\"2002\" leafCount=\"60\" viewedLeafCount=\"23\" rating=\"9.3\"") +
      kSummary + "><Genre tag=\"Drama\"/></Directory>";
  auto screen = shoot(load(show), poster(200, 300, Color{0.3f, 0.3f, 0.1f, 1}));
  // The third field row counts what is left: 60 episodes less 23 viewed gives 37. With fewer than
  // three rows, at() throws and the test fails.
  EXPECT_EQ(screen->detailView()->fieldTexts().at(2).second, "37 Unwatched");
  writePicture(*Renderer::renderScreen(), "detail-show-phone", "Item detail", "show, phone, 37 episodes unwatched");
  // The phone sheet leaves without animation, so nothing is presented or moving when becomeTablet
  // swaps the window.
  JXNavigationController::mainController()->dismissViewController(false);
  uitest::turn();
  becomeTablet();
  shoot(load(show), poster(200, 300, Color{0.3f, 0.3f, 0.1f, 1}));
  writePicture(*Renderer::renderScreen(), "detail-show-tablet", "Item detail", "show, tablet form sheet");
}

TEST_F(DetailPicturesTest, TheRatingPanel) {
  auto screen = shoot(load(movie()), poster(200, 300, Color{0.55f, 0.2f, 0.1f, 1}));
  screen->rateButtonAction();
  ASSERT_TRUE(uitest::settle());
  // Asserted rather than expected, because the next line dereferences the control.
  ASSERT_TRUE(screen->starRatingControl());
  EXPECT_EQ(screen->starRatingControl()->rating(), 8u);
  writePicture(*Renderer::renderScreen(), "detail-rating-panel", "Item detail", "rating panel open at 8");
  // Closes the panel and lets it settle, so that teardown does not meet it half open.
  screen->cancelRating();
  EXPECT_TRUE(uitest::settle());
}

TEST_F(DetailPicturesTest, TheStreamPickerOpen) {
  auto screen = shoot(load(movie()), poster(200, 300, Color{0.55f, 0.2f, 0.1f, 1}));
  auto menu = screen->detailView()->detailMenuView();
  ASSERT_TRUE(menu && menu->window());
  // Segment frames are in the menu's own coordinates, while the tap takes window coordinates;
  // converting to a null view gives the latter.
  Rect r = menu->convertRectToView(menu->frameForSegment(0), nullptr);
  uitest::tap(*menu->window(), {r.midX(), r.midY()});
  auto picker = screen->detailView()->streamPicker();
  ASSERT_TRUE(picker && picker->selectionViewController());
  auto sheet = picker->selectionViewController();
  // Waits until the sheet has finished rising: the picture should show it at rest, and a dismissal
  // asked for during the rise is refused.
  ASSERT_TRUE(runUntil([&] { return !sheet->isBeingPresented(); }, 5));
  uitest::turn();
  writePicture(*Renderer::renderScreen(), "detail-stream-menu", "Item detail", "audio picker open, phone");
  picker->cancelSelection();
  // The picker's sheet must be fully gone before the detail sheet beneath it is dismissed.
  ASSERT_TRUE(runUntil([&] { return !sheet->presentingViewController() && !sheet->isBeingDismissed(); }, 5));

  JXNavigationController::mainController()->dismissViewController(false);
  uitest::turn();
  becomeTablet();
  // becomeTablet made a new window, so the look given to the first one in SetUp is applied again.
  useAppLook(window_.get());
  auto tablet = shoot(load(movie()), poster(200, 300, Color{0.55f, 0.2f, 0.1f, 1}));
  // The menu and the rectangle are fetched afresh, since the earlier ones belong to the dismissed
  // phone screen.
  menu = tablet->detailView()->detailMenuView();
  ASSERT_TRUE(menu && menu->window());
  r = menu->convertRectToView(menu->frameForSegment(1), nullptr);
  uitest::tap(*menu->window(), {r.midX(), r.midY()});
  // On a tablet the choice opens in a popover instead of a sheet, so it is looked for among the
  // visible popovers.
  ASSERT_EQ(PopoverController::visiblePopovers().size(), 1u);
  ASSERT_TRUE(uitest::settle());
  writePicture(*Renderer::renderScreen(), "detail-stream-menu-tablet", "Item detail", "subtitle wheel open, tablet");
}
