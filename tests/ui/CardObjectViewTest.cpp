// The card look of the object view: its metrics per device and its layout,
// and a picture of cards with decoded thumbnails.
#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "platform/Image.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/view/Window.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "ui/objectviews/JXCardObjectView.h"
#include "ui/objectviews/JXImageLoader.h"

using namespace platform::ui;

namespace {

// Cards are built from small XML lists and compared, label by label and frame by frame, with fixed
// expectations for phone and tablet. The helper makes a card at the row height the metrics give
// for its container, binds it to one child and lays it out, so a test can read the frames at once.
// The device profile is shared state that the metrics consult, so a test for the tablet has to set
// it before it asks for a card or a metric. The last test draws three cards with real images into
// a picture.
class CardObjectViewTest : public zelk::test::ObjectViewsTest {
 protected:
  // The index picks the child of the container, and the false asks for no thumbnails, so no image
  // loading is set off by the binding. The width is left to the caller because it depends on the
  // number of columns, while the height comes from the metrics. Each call makes a new view, so a
  // later change to the server or the profile shows only in cards made after it.
  Ref<JXCardObjectView> card(const Ref<JXCContainer>& container, unsigned index, double width) {
    auto view = View::make<JXCardObjectView>(
        Rect::make(0, 0, width, JXCardObjectView::classMetrics().rowHeightForContainer(container)));
    view->initializeWithContainer(container, index, false);
    view->layoutIfNeeded();
    return view;
  }
};

}  // namespace

TEST_F(CardObjectViewTest, MetricsPerDeviceAndOrientation) {
  struct Case {
    const char* name;
    bool tablet;
    const char* containerType;
    long orientation;
    double rowHeight;
    long columns;
    int thumbSize;
  };
  // The row height and the thumbnail size follow the device alone. The columns also depend on the
  // content and the orientation: movies on a tablet get 2 in the orientations 1 and 2 and 3 in
  // orientation 4, while episodes keep a single column either way.
  const Case cases[] = {
      {"phone, movies, portrait", false, "movie", 1, 75, 1, 256},
      {"phone, movies, landscape", false, "movie", 3, 75, 1, 256},
      {"tablet, movies, portrait", true, "movie", 1, 175, 2, 512},
      {"tablet, movies, upside down", true, "movie", 2, 175, 2, 512},
      {"tablet, movies, landscape", true, "movie", 4, 175, 3, 512},
      {"tablet, episodes, portrait", true, "episode", 1, 175, 1, 512},
      {"tablet, episodes, landscape", true, "episode", 3, 175, 1, 512},
  };
  // One reference serves all the cases although the profile changes between them, so the metrics
  // must work out their values at each call and not keep those of the first device.
  const auto& metrics = JXCardObjectView::classMetrics();
  for (const auto& c : cases) {
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile() : phoneProfile());
    auto container = list(std::string("viewGroup=\"") + c.containerType + "\"", "");
    EXPECT_EQ(metrics.rowHeightForContainer(container), c.rowHeight) << c.name;
    EXPECT_EQ(metrics.numberOfColumnsForContainer(container, c.orientation), c.columns) << c.name;
    // A null object is valid here; the size is still the one for the device.
    EXPECT_EQ(metrics.thumbSizeForObject(nullptr), c.thumbSize) << c.name;
    EXPECT_EQ(metrics.reuseIdentifier(), "CardObjectViewCell");
  }
}

TEST_F(CardObjectViewTest, EpisodeSubtitlesAndThePhoneLayout) {
  struct Case {
    const char* name;
    std::string attributes;  // of the list
    std::string child;
    std::string title, subtitle, second;
    std::string titleFrame, subtitleFrame;
    bool summaryShown;
  };
  // Movie text starts at 58 and episode text at 83, which is 25 further in. Titles end at 275 (58
  // + 217 or 83 + 192), except for the watched movie, whose title ends at 300. With mixedParents
  // the show's name becomes the title, the numbers 2 and 5 become "S02 E05" and the episode's own
  // title moves to the second subtitle. Season 0 in the last case comes with an empty subtitle.
  const Case cases[] = {
      {"a movie", "", "<Video key=\"/m\" duration=\"7200000\" type=\"movie\" title=\"Film\" summary=\"Plot.\"/>", "Film", "", "",
       "(58, 5, 217, 20)", "", true},
      {"a watched movie runs closer to the edge", "",
       "<Video key=\"/m\" duration=\"7200000\" type=\"movie\" title=\"Film\" viewCount=\"1\"/>", "Film", "", "", "(58, 5, 242, 20)", "",
       true},
      {"an episode on deck", "mixedParents=\"1\"",
       "<Video key=\"/e\" duration=\"1800000\" type=\"episode\" title=\"Pilot\" grandparentTitle=\"Show\" parentIndex=\"2\" index=\"5\"/>",
       "Show", "S02 E05", "Pilot", "(83, 11, 192, 20)", "(83, 30, 192, 20)", false},
      {"an episode without numbers", "",
       "<Video key=\"/e\" duration=\"1800000\" type=\"episode\" title=\"Special\" parentIndex=\"0\" index=\"3\"/>", "Special", "", "",
       "(83, 5, 192, 20)", "", true},
  };
  for (const auto& c : cases) {
    auto view = card(list(c.attributes, c.child), 0, 320);
    EXPECT_EQ(view->titleLabel->text(), c.title) << c.name;
    EXPECT_EQ(view->subtitleLabel->text(), c.subtitle) << c.name;
    EXPECT_EQ(view->secondSubtitleLabel->text(), c.second) << c.name;
    EXPECT_EQ(toString(view->titleLabel->frame()), c.titleFrame) << c.name;
    // An empty frame in the table means that the case has no subtitle, so the place of that label
    // is left unchecked.
    if (!c.subtitleFrame.empty()) {
      EXPECT_EQ(toString(view->subtitleLabel->frame()), c.subtitleFrame) << c.name;
    }
    // This is about the label being hidden, not about its text: the watched movie has no summary
    // and its label still counts as shown. Only the card with two subtitle lines hides it.
    EXPECT_EQ(!view->summaryLabel->isHidden(), c.summaryShown) << c.name;
    // The centre lies 20 points from the right and the bottom edge of the card: 320 - 20 = 300 and
    // 75 - 20 = 55.
    EXPECT_EQ(toString(view->detailButton()->center()), "(300, 55)") << c.name;
  }
}

TEST_F(CardObjectViewTest, TheDetailButtonAndTheBadgeFollowTheObject) {
  auto container = list("", "<Directory key=\"/d\" type=\"show\" title=\"Show\"/>"
                            "<Directory key=\"/d2\" type=\"show\" title=\"Show\" summary=\"About.\"/>"
                            "<Video key=\"/m\" duration=\"7200000\" type=\"movie\" title=\"Film\"/>");
  EXPECT_TRUE(card(container, 0, 320)->detailButton()->isHidden());   // a directory without a summary
  EXPECT_FALSE(card(container, 1, 320)->detailButton()->isHidden());  // with one
  EXPECT_FALSE(card(container, 2, 320)->detailButton()->isHidden());  // a playable item always
  // The cards below are made after this change, so they are bound while the server counts as
  // unreachable. The first and the third child then differ: the show loses its progress indicator
  // and the movie keeps it.
  server->reachable_ = false;
  EXPECT_FALSE(card(container, 0, 320)->showsProgressIndicator());  // a show on an unreachable server
  EXPECT_TRUE(card(container, 2, 320)->showsProgressIndicator());
}

TEST_F(CardObjectViewTest, TheTabletLayout) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  auto view = card(list("mixedParents=\"1\"",
                        "<Video key=\"/e\" duration=\"1800000\" type=\"episode\" title=\"Pilot\" grandparentTitle=\"Show\" "
                        "parentIndex=\"1\" index=\"2\" summary=\"Text.\"/>"),
                   0, 384);
  EXPECT_TRUE(view->showsRating());
  // The side is the row height less 10 points above and below: 175 - 20 = 155.
  EXPECT_EQ(toString(view->thumbImageView()->frame()), "(10, 10, 155, 155)");  // an episode: square
  // The text starts 13 points past the thumbnail, at 10 + 155 + 13 = 178. The title ends at 339,
  // which is 45 short of the card's edge, while the subtitles run the full way: 178 + 206 = 384.
  EXPECT_EQ(toString(view->titleLabel->frame()), "(178, 6, 161, 30)");
  EXPECT_EQ(toString(view->subtitleLabel->frame()), "(178, 29, 206, 25)");
  EXPECT_EQ(toString(view->secondSubtitleLabel->frame()), "(178, 47, 206, 25)");
  EXPECT_FALSE(view->summaryLabel->isHidden());
  // The lines start at 6, 29, 47 and 67, closer together than the labels are high, so neighbouring
  // frames overlap by a few points. A change to one height therefore doesn't move the next line by
  // itself.
  EXPECT_EQ(view->summaryLabel->frame().origin.y, 67);
}

TEST_F(CardObjectViewTest, PictureOfCardsWithDecodedThumbnails) {
  // The Pango metrics replace the current ones for as long as this object lives, so it stands
  // before the first layout and lasts until the picture is drawn.
  ScopedTextMetrics pango(std::make_shared<PangoTextMetrics>());
  auto container = list("mixedParents=\"1\"",
                        "<Video key=\"/m\" duration=\"7200000\" type=\"movie\" title=\"The Long Voyage\" year=\"1940\" "
                        "summary=\"Merchant seamen on a freighter carrying explosives across the Atlantic.\"/>"
                        "<Video key=\"/e\" duration=\"1800000\" type=\"episode\" title=\"The Hunt\" grandparentTitle=\"North Shore\" "
                        "parentIndex=\"2\" index=\"5\" summary=\"A storm closes the harbour.\"/>"
                        "<Video key=\"/w\" type=\"movie\" title=\"Watched Film\" viewCount=\"1\" "
                        "summary=\"Seen already.\"/>");
  auto window = Window::make(Rect::make(0, 0, 320, 260));
  useAppLook(window.get());
  window->setBackgroundColor(Color::black());
  // One size for each child: upright, wide and square. Fitted into 256 by 256 they come to about
  // 171 by 256, 256 by 144 and 256 by 256, so the picture shows how a card places each shape.
  const int sizes[][2] = {{1200, 1800}, {1600, 900}, {800, 800}};
  for (unsigned i = 0; i < 3; ++i) {
    auto view = card(container, i, 320);
    view->setBackgroundColor(Color::white(0.12f, 1));
    // The cards start at 20, 100 and 180 with gaps of 5 points, and the last one ends at 255,
    // inside the window's 260.
    view->setFrame(Rect::make(0, 20 + i * 80.0, 320, 75));  // below the status bar
    // A real JPEG, decoded and handed over as the loader would.
    auto decoded = platform::Image::withDataScaled(zelk::test::makeJPEG(sizes[i][0], sizes[i][1]), {256, 256},
                                                   platform::ImageScaling::fit);
    ASSERT_TRUE(decoded);
    view->setThumbImage(Image::withBitmap(decoded), view->item());
    // The helper has already laid the card out without an image, so it is laid out again now that
    // it has one.
    view->layoutIfNeeded();
    window->addSubview(view);
  }
  window->makeKeyAndVisible();
  writePicture(*Renderer::renderWindow(*window), "object-views-cards-phone", "Object views: cards", "phone, with decoded thumbnails");
}
