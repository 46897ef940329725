// The image view, the flag view and the poster view.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Image.h"
#include "platform/ImageCache.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/view/Window.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "ui/objectviews/JXFlagView.h"
#include "sync/JXCSyncManager.h"
#include "ui/objectviews/JXImageLoader.h"
#include "ui/objectviews/JXImageView.h"
#include "ui/objectviews/JXPosterView.h"

using namespace platform::ui;

namespace {

// A flat image of the given aspect ratio (width : height = aspect : 1).
Ref<Image> flagImage(double aspect) {
  // The height is fixed at 10, so an aspect of 2 gives 20 x 10 pixels and the cast cuts off a
  // fraction of a pixel. The pixel values don't matter, since the layout tests look at the shape
  // alone.
  const int height = 10, width = static_cast<int>(aspect * height);
  platform::Bytes rgba(static_cast<std::size_t>(width) * height * 4, 200);
  return Image::withBitmap(platform::Image::withPixels(width, height, std::move(rgba)));
}

// The image is set but no frame is, so a position found later on such a flag comes from the flag
// view's layout.
Ref<ImageView> flagWith(double aspect) {
  auto view = View::make<ImageView>();
  view->setImage(flagImage(aspect));
  return view;
}

// Counts the calls so that a test can tell one answer from two, which the image left in the view
// would not show.
class CountingDelegate : public JXImageViewDelegate {
 public:
  void imageViewDidLoadImage(JXImageView&) override { ++calls; }
  int calls = 0;
};

class ImageViewsTest : public zelk::test::ObjectViewsTest {
 protected:
  // The server stops before the base class waits for the image cache to become idle. Stopping also
  // ends the delay loop of a slow answer, so the wait does not have to sit through it.
  void TearDown() override {
    server_.stop();
    ObjectViewsTest::TearDown();
  }
  // A transcoder whose answers for sources under "/slow" wait 300 ms.
  void startTranscoder() {
    // The answer depends on the address passed in the "url" parameter, not on the route: "/slow"
    // delays it, "/missing" turns it into a 404, and other sources get a picture at once.
    server_.http().Get("/photo/:/transcode", [this](const testhttp::Request& req, testhttp::Response& res) {
      // The wait is 60 steps of 5 ms, 300 ms in all. Checking stopping() at each step lets a test
      // end without waiting for the rest.
      if (req.get_param_value("url").find("/slow") != std::string::npos)
        for (int i = 0; i < 60 && !server_.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (req.get_param_value("url").find("/missing") != std::string::npos) {
        res.status = 404;
        return;
      }
      // The picture is a square whose side is the requested width. The pixel width of a loaded
      // image therefore tells which size was asked for.
      const int width = std::stoi(req.get_param_value("width"));
      const auto png = zelk::test::makePNG(width, width);
      res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    ASSERT_TRUE(server_.start());
    // This replaces the record made by the base fixture, whose address nothing answers. It must
    // come after start(), because the URL is taken from the running server.
    server = std::make_shared<zelk::test::ImageTestServer>("server-1", server_.url(""), true);
  }
  std::size_t transcodes() { return server_.requests("/photo/:/transcode").size(); }

  zelk::test::LoopbackHTTPServer server_;
};

}  // namespace

TEST_F(ImageViewsTest, FlagsSpreadOverTheWidthAndNeverGetANegativeWidth) {
  struct Case {
    const char* name;
    double width;
    std::vector<double> aspects;
    std::vector<std::string> frames;
  };
  // Flags take their width from the height of 20 and their aspect. In the first case 40 + 20 + 60
  // = 120 leaves 180, shared by four gaps of 45: x is 45, then 45 + 40 + 45 = 130, then 195. In
  // the second 140 does not fit in 100, so gaps are 4 and the last flag gets 100 - 92 = 8. In the
  // third the middle flag gets 60 - 48 = 12, and the last would start at 64, past the edge, so its
  // width is held at 0.
  const Case cases[] = {
      {"room to spare", 300, {2, 1, 3}, {"(45, 0, 40, 20)", "(130, 0, 20, 20)", "(195, 0, 60, 20)"}},
      {"too wide: gap 4, the last narrowed", 100, {2, 2, 3}, {"(4, 0, 40, 20)", "(48, 0, 40, 20)", "(92, 0, 8, 20)"}},
      {"no room left for the last", 60, {2, 2, 3}, {"(4, 0, 40, 20)", "(48, 0, 12, 20)", "(64, 0, 0, 20)"}},
  };
  for (const auto& c : cases) {
    auto view = View::make<JXFlagView>(Rect::make(0, 0, c.width, 20));
    std::vector<Ref<ImageView>> flags;
    for (double aspect : c.aspects) flags.push_back(flagWith(aspect));
    view->setFlagURLs({}, nullptr, flags);
    // The second, direct layout must give the same frames. A narrowed flag has to be measured by
    // its image again and not by the frame it was given before.
    view->layoutIfNeeded();
    view->layoutSubviews();
    ASSERT_EQ(view->flagImageViews().size(), c.frames.size()) << c.name;
    for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(toString(flags[i]->frame()), c.frames[i]) << c.name << " " << i;
  }
}

TEST_F(ImageViewsTest, FlagsWithoutAnImageTakeNoRoomAndHiddenOnesKeepTheirFrame) {
  auto view = View::make<JXFlagView>(Rect::make(0, 0, 300, 20));
  auto empty = View::make<ImageView>(Rect::make(1, 2, 3, 4));
  auto hidden = flagWith(1);
  // An odd frame that no layout would produce, so a changed one shows at once. Were the hidden
  // flag counted, the gaps would be (300 - 60) / 3 = 80 and the shown flag would start at 180
  // instead of 130.
  hidden->setFrame(Rect::make(7, 7, 7, 7));
  hidden->setHidden(true);
  auto shown = flagWith(2);
  view->setFlagURLs({}, nullptr, {empty, hidden, shown});
  view->layoutSubviews();
  EXPECT_EQ(toString(shown->frame()), "(130, 0, 40, 20)");  // alone: (300 - 40) / 2
  EXPECT_EQ(toString(hidden->frame()), "(7, 7, 7, 7)");
  EXPECT_EQ(toString(empty->frame()), "(1, 2, 3, 4)");
  // Without a server nothing is added, and everything before is removed.
  view->setFlagURLs({"http://x/flag.png"}, nullptr);
  EXPECT_TRUE(view->flagImageViews().empty());
  EXPECT_TRUE(view->subviews().empty());
}

TEST_F(ImageViewsTest, FlagsLoadAt128PixelsAndARemovedFlagIgnoresItsAnswer) {
  startTranscoder();
  auto view = View::make<JXFlagView>(Rect::make(0, 0, 300, 20));
  view->setFlagURLs({server_.url("/slow/studio.png")}, server);
  // Holding the first flag keeps it alive after the next call removes it from the view, so the
  // test can still look at its image.
  auto first = view->flagImageViews().at(0);
  view->setFlagURLs({server_.url("/rating.png")}, server);
  auto second = view->flagImageViews().at(0);
  // Waiting for both requests as well as the second image makes sure that the slow load really
  // reached the server before its answer is judged.
  ASSERT_TRUE(zelk::test::runUntil([&] { return second->image() != nullptr && transcodes() == 2; }, 10));
  EXPECT_EQ(second->image()->pixelWidth(), 128);
  // The slow answer for the removed flag arrives and changes nothing.
  JXImageLoader::imageCache().waitUntilIdle();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Work queued for the main thread during the 400 ms sleep runs here. Without this turn the check
  // on the removed flag would pass even if a late answer were about to fill it.
  platform::RunLoop::main().runPending();
  EXPECT_FALSE(first->image());
  EXPECT_EQ(view->flagImageViews().size(), 1u);
  EXPECT_EQ(server_.requests("/photo/:/transcode")[0].get_param_value("width"), "128");
}

TEST_F(ImageViewsTest, AnImageViewAsksScreenPixelsAndKeepsOnlyItsLatestAnswer) {
  startTranscoder();
  auto view = View::make<JXImageView>(Rect::make(0, 0, 32, 32));
  auto delegate = std::make_shared<CountingDelegate>();
  view->setDelegate(delegate);
  auto firstContext = makeRef<platform::Object>();
  auto secondContext = makeRef<platform::Object>();
  // The first request is slow; a second one for another URL follows at once.
  view->loadImageFromURL(server_.url("/slow/a.png"), server, 32, firstContext);
  // The sizes differ so that the answers can be told apart: 32 points ask for 64 pixels and 16
  // points for 32 at scale 2. The 64 pixel picture must never end up in the view.
  view->loadImageFromURL(server_.url("/b.png"), server, 16, secondContext);
  ASSERT_TRUE(zelk::test::runUntil([&] { return delegate->calls >= 1; }, 10));
  ASSERT_TRUE(view->image());
  EXPECT_EQ(view->image()->pixelWidth(), 32);  // 16 points at scale 2
  // The first answer comes later and is dropped.
  ASSERT_TRUE(zelk::test::runUntil([&] { return transcodes() == 2; }, 10));
  // Longer than the 300 ms delay, so the first answer has arrived by the time the loop runs and
  // the checks follow.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  platform::RunLoop::main().runPending();
  EXPECT_EQ(view->image()->pixelWidth(), 32);
  // Still one call: the dropped answer is not reported to the delegate either.
  EXPECT_EQ(delegate->calls, 1);
  for (const auto& request : server_.requests("/photo/:/transcode"))  // in whatever order they came
    EXPECT_EQ(request.get_param_value("width"),
              request.get_param_value("url").find("/slow/a.png") != std::string::npos ? "64" : "32");
  EXPECT_EQ(view->context(), secondContext);

  // The URL it shows again: no request, the image stays.
  view->loadImageFromURL(server_.url("/b.png"), server, 16, secondContext);
  platform::RunLoop::main().runPending();
  EXPECT_TRUE(view->image());
  EXPECT_EQ(transcodes(), 2u);

  // A failed load empties the view and still tells the delegate.
  view->loadImageFromURL(server_.url("/missing.png"), server, 16, secondContext);
  // The count goes from 1 to 2 because the repeated load of "/b.png" above made no call.
  ASSERT_TRUE(zelk::test::runUntil([&] { return delegate->calls == 2; }, 10));
  EXPECT_FALSE(view->image());
  // A nil URL leaves the view empty and asks nothing.
  view->loadImageFromURL(std::nullopt, server, 16, nullptr);
  // The three requests are "/slow/a.png", "/b.png" and "/missing.png"; neither the repeated URL
  // nor the nil one adds to them.
  EXPECT_EQ(transcodes(), 3u);
}

TEST_F(ImageViewsTest, APosterViewHoldsItsPoster) {
  auto poster = View::make<JXPosterView>(Rect::make(0, 0, 100, 150));
  EXPECT_FALSE(poster->poster());
  auto image = flagWith(1);
  poster->setPoster(image);
  EXPECT_EQ(poster->poster(), image);
}

TEST_F(ImageViewsTest, PictureOfAPosterAndItsFlags) {
  auto window = Window::make(Rect::make(0, 0, 320, 260));
  useAppLook(window.get());
  window->setBackgroundColor(Color::white(0.12f, 1));
  auto poster = View::make<JXPosterView>(Rect::make(20, 30, 120, 180));
  auto posterImage = View::make<ImageView>(poster->bounds());
  posterImage->setContentMode(ContentMode::scaleAspectFit);
  // 1000 x 1500 fits 240 x 360 exactly, both being 2:3, and that is the 120 x 180 poster at two
  // pixels a point.
  posterImage->setImage(Image::withBitmap(platform::Image::withDataScaled(
      zelk::test::makeJPEG(1000, 1500), {240, 360}, platform::ImageScaling::fit)));
  poster->setPoster(posterImage);
  // The test adds the subview itself, so the picture does not rest on setPoster doing it.
  poster->addSubview(posterImage);
  window->addSubview(poster);
  // Flags as the server's transcoder would answer them: decoded pictures of three shapes.
  std::vector<Ref<ImageView>> flags;
  // The shapes are 2:1, 1:1 and about 3:1. At a height of 24 they are about 48, 24 and 71 points
  // wide, which fits in 320 with gaps of about 44.
  for (auto [width, height] : {std::pair{128, 64}, {64, 64}, {128, 43}}) {
    auto flag = View::make<ImageView>();
    flag->setContentMode(ContentMode::scaleAspectFit);
    flag->setImage(Image::withBitmap(platform::Image::withData(zelk::test::makePNG(width, height))));
    flags.push_back(flag);
  }
  auto flagView = View::make<JXFlagView>(Rect::make(0, 225, 320, 24));
  flagView->setFlagURLs({}, nullptr, flags);
  flagView->layoutSubviews();
  window->addSubview(flagView);
  window->makeKeyAndVisible();
  writePicture(*Renderer::renderWindow(*window), "object-views-poster-and-flags", "Object views: poster and flags", "phone");
}
