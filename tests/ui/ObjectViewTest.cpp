// The object view base: thumbnail frames and processing, the quick and full
// bindings, badges, and the rebind race.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "core/JXCContainer.h"
#include "model/JXCDirectoryObject.h"
#include "platform/Image.h"
#include "platform/ImageCache.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/view/Window.h"
#include "core/JXCNetworkEndpoints.h"
#include "model/JXCLibrarySectionObject.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCCloudSyncManager.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "ui/objectviews/JXIconObjectView.h"
#include "ui/objectviews/JXImageLoader.h"
#include "ui/objectviews/JXObjectView.h"

using namespace platform::ui;

namespace {

// A layout with the metrics its tests choose.
struct TestMetrics : JXObjectViewMetrics {
  // With the default of 80 the thumbnail edge is (80 - 12) x 2 = 136 pixels. A test that needs
  // another height sets it after making the view and before binding it.
  double rowHeight = 80;
  // On its own this cuts pictures wider than tall down to the square; with it off, a 400 x 300
  // picture keeps its shape and comes out 181 x 136.
  bool crop = true;
  // Extends the cut to pictures taller than wide: a 300 x 400 picture becomes 136 x 136 instead of
  // 102 x 136.
  bool totallyCrop = false;
  double rowHeightForContainer(const Ref<JXCContainer>&) const override { return rowHeight; }
  // The size asked of the transcoder, and so part of the cache key. The composite test builds its
  // key with 100 x 100 and would miss the cache if this value changed alone.
  int thumbSizeForObject(const Ref<JXCBaseObject>&) const override { return 100; }
  bool shouldCropImageForObject(const Ref<JXCBaseObject>&) const override { return crop; }
  bool shouldTotallyCropImageForObject(const Ref<JXCBaseObject>&) const override { return totallyCrop; }
};

class TestObjectView : public JXObjectView {
 public:
  // Returns the view's own member by reference, so a change to testMetrics counts from the next
  // time the view asks, and no two views share metrics.
  const JXObjectViewMetrics& metrics() const override { return testMetrics; }
  TestMetrics testMetrics;
};

// Makes an opaque picture of one colour with green and blue at zero. The red value serves as the
// picture's identity: tests read it back to tell whose picture a view shows.
Ref<Image> solid(int width, int height, std::uint8_t red) {
  platform::Bytes rgba;
  for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {red, 0, 0, 255});
  return Image::withBitmap(platform::Image::withPixels(width, height, std::move(rgba)));
}

// Fails loudly on a bad index, since at() throws; a child that is not a JXCBaseObject comes back
// as null.
Ref<JXCBaseObject> childAt(const Ref<JXCContainer>& list, std::size_t index) {
  return std::dynamic_pointer_cast<JXCBaseObject>(list->children().at(index));
}

// The HTTP server runs just in tests that call startTranscoder(). The others bind without the
// network, or use objects that have no picture to ask for.
class ObjectViewTest : public zelk::test::ObjectViewsTest {
 protected:
  // The server stops before the base fixture is torn down, because its handler captures this and
  // reads server_ while it waits. Stopping also cuts a "/slow" wait short, as the loop looks at
  // stopping() every 5 ms.
  void TearDown() override {
    server_.stop();
    ObjectViewsTest::TearDown();
  }
  // The transcoder answers a square picture whose red is the number in the
  // source's last piece; sources under "/slow" wait 300 ms.
  void startTranscoder() {
    // For the source "/slow/10" the wait is 60 rounds of 5 ms, then the text after the last slash,
    // "10", becomes red 10. Sources must therefore end in a number from 0 to 255: stoi throws on
    // other text, and a larger number wraps in the byte.
    server_.http().Get("/photo/:/transcode", [this](const testhttp::Request& req, testhttp::Response& res) {
      const std::string source = req.get_param_value("url");
      if (source.find("/slow") != std::string::npos)
        for (int i = 0; i < 60 && !server_.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const int red = std::stoi(source.substr(source.rfind('/') + 1));
      platform::Bytes rgba;
      for (int i = 0; i < 64 * 64; ++i) rgba.insert(rgba.end(), {std::uint8_t(red), 0, 0, 255});
      const auto png = platform::Image::withPixels(64, 64, std::move(rgba))->PNGRepresentation();
      res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    // A failed ASSERT leaves just this helper, not the test that called it. The fixture's server
    // is replaced on the next line, so tests call startTranscoder() before they build their lists.
    ASSERT_TRUE(server_.start());
    server = std::make_shared<zelk::test::ImageTestServer>("server-1", server_.url(""), true);
  }
  Ref<JXCContainer> list(const std::string& children) { return ObjectViewsTest::list("", children); }
  // Counts requests that reached the server, so a picture served from the cache or kept on its
  // object leaves the number unchanged.
  std::size_t transcodes() { return server_.requests("/photo/:/transcode").size(); }
  // Reads the top left pixel, whose red sits in the highest byte. The answer -1 means no picture
  // and cannot be mistaken for a real red of 0 to 255.
  int redShown(const Ref<TestObjectView>& view) {
    auto image = view->thumbImageView()->image();
    return image ? static_cast<int>(image->pixelAt(0, 0) >> 24) : -1;
  }

  zelk::test::LoopbackHTTPServer server_;
};

}  // namespace

// The padding is taken off both sides of the row: 100 - 2 x 5 leaves a height of 90. A movie or
// show is two thirds as wide, 60, and an album is square, 90. The returned width adds the side
// padding back: 60 + 2 x 10 = 80, and 90 + 2 x 10 = 110.
TEST_F(ObjectViewTest, TheThumbnailFrameFollowsTheRowHeightAndTheObjectsShape) {
  struct Case {
    const char* type;
    std::string frame;
    unsigned width;
  };
  const Case cases[] = {
      {"movie", "(10, 5, 60, 90)", 80},
      {"show", "(10, 5, 60, 90)", 80},
      {"album", "(10, 5, 90, 90)", 110},
  };
  // This local server hides the fixture's member of the same name.
  auto server = std::make_shared<zelk::test::ImageTestServer>("s", "http://127.0.0.1:1", true);
  for (const auto& c : cases) {
    auto container = makeRef<JXCContainer>(server, std::string("/x"));
    ASSERT_TRUE(container->loadXMLData(std::string("<MediaContainer><Directory key=\"/a\" type=\"") + c.type +
                                       "\"/></MediaContainer>"));
    auto view = View::make<TestObjectView>(Rect::make(0, 0, 320, 100));
    // Set before the binding, so that the row height is in place when the view first works out its
    // layout.
    view->testMetrics.rowHeight = 100;
    view->initializeWithContainer(container, 0u, false);
    EXPECT_EQ(view->setImagePaddingWidth(10, 5), c.width) << c.type;
    EXPECT_EQ(toString(view->thumbImageView()->frame()), c.frame) << c.type;
  }
}

// The picture is scaled first and cut second. A 400 x 300 picture brought to height 136 is 136 x
// 400 / 300 = 181 wide, and cropping then takes it to 136. The fitted portrait gets 136 x 300 /
// 400 = 102 for its width.
TEST_F(ObjectViewTest, ThumbnailsAreScaledAndCutToTheRowsEdge) {
  struct Case {
    const char* name;
    int width, height;
    bool crop, totallyCrop;
    int expectedWidth, expectedHeight;
  };
  // Row height 80 at scale 2: T = (80 - 12) x 2 = 136.
  const Case cases[] = {
      {"landscape, cropped", 400, 300, true, false, 136, 136},
      {"landscape, not cropped", 400, 300, false, false, 181, 136},
      {"portrait, totally cropped", 300, 400, true, true, 136, 136},
      {"portrait, fitted", 300, 400, true, false, 102, 136},
      {"square", 500, 500, true, false, 136, 136},
  };
  auto server = std::make_shared<zelk::test::ImageTestServer>("s", "http://127.0.0.1:1", true);
  auto container = makeRef<JXCContainer>(server, std::string("/x"));
  ASSERT_TRUE(container->loadXMLData("<MediaContainer><Directory key=\"/a\" type=\"album\"/></MediaContainer>"));
  for (const auto& c : cases) {
    auto view = View::make<TestObjectView>(Rect::make(0, 0, 320, 80));
    view->testMetrics.crop = c.crop;
    view->testMetrics.totallyCrop = c.totallyCrop;
    // The network is allowed here, but the album has no picture attributes, so no load competes
    // with the picture handed over below.
    view->initializeWithContainer(container, 0u, true);
    EXPECT_EQ(view->thumbnailTarget(), 136);
    view->setThumbImage(solid(c.width, c.height, 50), view->item());  // main thread: shown at once
    auto shown = view->thumbImageView()->image();
    ASSERT_TRUE(shown) << c.name;
    EXPECT_EQ(shown->pixelWidth(), c.expectedWidth) << c.name;
    EXPECT_EQ(shown->pixelHeight(), c.expectedHeight) << c.name;
    // Kept on the object, so the next binding shows it at once.
    auto kept = std::dynamic_pointer_cast<JXThumbnailImage>(view->item()->thumbImage());
    ASSERT_TRUE(kept) << c.name;
    // Compares pointers: the object holds the very image on screen, not an equal copy.
    EXPECT_EQ(kept->image(), shown);
    // All cases share one container and thus one object. Without this reset the next case would
    // start with the picture processed under the previous crop settings.
    view->item()->setThumbImage(nullptr);
  }
}

// Two moments are covered: an answer that arrives after the rebind, and a picture already past the
// loader's check whose last step is still queued for the main thread.
TEST_F(ObjectViewTest, ARebindWhileThePictureIsMadeNeverShowsTheOldObjectsPicture) {
  startTranscoder();
  auto container = list("<Directory key=\"/a\" type=\"album\" thumb=\"/slow/10\"/>"
                        "<Directory key=\"/b\" type=\"album\" thumb=\"/fast/200\"/>");
  auto a = childAt(container, 0), b = childAt(container, 1);
  auto view = View::make<TestObjectView>(Rect::make(0, 0, 320, 80));
  view->initializeWithContainer(container, a, true);
  // The slow source holds A's answer back for 300 ms, so the load is still open here and the
  // rebind below happens in the middle of it.
  EXPECT_TRUE(view->loadingImage());
  view->initializeWithContainer(container, b, true);
  ASSERT_TRUE(zelk::test::runUntil([&] { return view->thumbImageView()->image() != nullptr; }, 10));
  EXPECT_EQ(redShown(view), 200);
  // A's slow answer arrives and is dropped: B's picture stays.
  ASSERT_TRUE(zelk::test::runUntil([&] { return transcodes() == 2; }, 10));
  // 400 ms outlasts the 300 ms delay. The run loop is then drained, because an answer still
  // sitting in the queue would let the checks below pass without testing anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  platform::RunLoop::main().runPending();
  EXPECT_EQ(redShown(view), 200);
  EXPECT_FALSE(view->loadingImage());

  // The narrower race: A's picture passed the loader's check and is being
  // made when the view is rebound to B; the main-thread step must drop it.
  auto other = View::make<TestObjectView>(Rect::make(0, 0, 320, 80));
  other->initializeWithContainer(container, a, false);
  // Its cache lookup finds A's first picture; let that answer land first.
  JXImageLoader::imageCache().waitUntilIdle();
  platform::RunLoop::main().runPending();
  // Called off the main thread, setThumbImage makes the picture on the worker and queues the
  // showing, unlike the direct call in the scaling test. Red 77 differs from A's served 10 and B's
  // 200, so it can be traced.
  std::thread worker([&] { other->setThumbImage(solid(64, 64, 77), a); });
  worker.join();  // the main-thread step is queued now
  // The rebind comes after the join and before the queue is run, which fixes the order of the race
  // instead of leaving it to timing.
  other->initializeWithContainer(container, b, false);
  platform::RunLoop::main().runPending();
  // Checks that 77 is absent rather than that 200 is present, since what matters is that the stale
  // step did not draw, whatever the view shows for B.
  EXPECT_NE(redShown(other), 77);
  // The picture was A's, so A keeps it for its next view.
  auto kept = std::dynamic_pointer_cast<JXThumbnailImage>(a->thumbImage());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->image()->pixelAt(0, 0) >> 24, 77u);
}

// Thumb and composite carry different reds, 10 and 30, so the colour on screen tells which path
// was looked up or loaded. Both kinds of binding must choose the composite, or a picture cached by
// one would be missed by the other.
TEST_F(ObjectViewTest, TheQuickBindingLooksUpTheCompositeAsTheFullOneLoadsIt) {
  startTranscoder();
  auto container = list("<Playlist key=\"/p\" type=\"playlist\" thumb=\"/thumb/10\" composite=\"/composite/30\"/>");
  auto playlist = childAt(container, 0);
  auto view = View::make<TestObjectView>(Rect::make(0, 0, 320, 80));
  // While scrolling: only the cache is asked, and it is empty.
  view->initializeWithContainer(container, playlist, false);
  // The lookup runs in the background and its answer is delivered through the main run loop, so
  // both are drained before the view is declared empty.
  JXImageLoader::imageCache().waitUntilIdle();
  platform::RunLoop::main().runPending();
  EXPECT_FALSE(view->thumbImageView()->image());
  EXPECT_EQ(transcodes(), 0u);
  // The composite arrives in the cache (another view loaded it).
  const auto url = playlist->URLForRelativePath(playlist->composite());
  // The key comes from the full transcoder URL, size included. The path, the server and the 100 x
  // 100 size must all match what the view asks for.
  const auto key = JXImageLoader::cacheKeyForURL(JXImageLoader::transcoderURLWithSource(url, server, 100, 100), server);
  JXImageLoader::imageCache().setObject(solid(64, 64, 30)->bitmap(), key);
  // The same binding again takes the quick road, and finds the composite.
  view->initializeWithContainer(container, playlist, false);
  ASSERT_TRUE(zelk::test::runUntil([&] { return view->thumbImageView()->image() != nullptr; }, 10));
  EXPECT_EQ(redShown(view), 30);
  // Still no request, which proves that the picture came out of the cache.
  EXPECT_EQ(transcodes(), 0u);
  // A full binding with the network loads the composite, not the thumb.
  auto fresh = View::make<TestObjectView>(Rect::make(0, 0, 320, 80));
  // Both stores have to be emptied, the picture on the object and the image cache; either could
  // otherwise supply the composite and no request would be made.
  playlist->setThumbImage(nullptr);
  JXImageLoader::clearCache();
  fresh->initializeWithContainer(container, playlist, true);
  ASSERT_TRUE(zelk::test::runUntil([&] { return fresh->thumbImageView()->image() != nullptr; }, 10));
  EXPECT_EQ(redShown(fresh), 30);
  // The count was zero until the full binding, so the first recorded request is the one that
  // binding made.
  EXPECT_NE(server_.requests("/photo/:/transcode").at(0).get_param_value("url").find("/composite/30"),
            std::string::npos);
}

// The label shows leaves minus viewed leaves, 12 - 5 = 7. A count of -1 stands for an absent one;
// taken as a number it would give 12 - (-1) = 13, so either -1 must hide the label and leave its
// text empty.
TEST_F(ObjectViewTest, TheUnwatchedNumberIsHiddenWhenACountIsAbsent) {
  struct Case {
    const char* attributes;
    bool shown;
    std::string text;
  };
  const Case cases[] = {
      {"leafCount=\"12\" viewedLeafCount=\"5\"", true, "7"},
      {"leafCount=\"-1\" viewedLeafCount=\"5\"", false, ""},
      {"leafCount=\"12\" viewedLeafCount=\"-1\"", false, ""},
  };
  auto server = std::make_shared<zelk::test::ImageTestServer>("s", "http://127.0.0.1:1", true);
  for (const auto& c : cases) {
    auto container = makeRef<JXCContainer>(server, std::string("/x"));
    ASSERT_TRUE(container->loadXMLData(std::string("<MediaContainer><Directory key=\"/d\" type=\"show\" ") +
                                       c.attributes + "/></MediaContainer>"));
    auto view = View::make<TestObjectView>(Rect::make(0, 0, 320, 80));
    view->initializeWithContainer(container, 0u, false);
    // The indicator is switched on in every case, so a hidden label can be put down to the counts.
    view->setShowsProgressIndicator(true);
    view->updateProgressIndicatorImage();
    EXPECT_EQ(!view->progressIndicatorLabel()->isHidden(), c.shown) << c.attributes;
    EXPECT_EQ(view->progressIndicatorLabel()->text(), c.text) << c.attributes;
  }
}

// Even a full binding with the network allowed must not start the spinner or mark the view as
// loading when the object names no picture, as no answer would ever come to end that state.
TEST_F(ObjectViewTest, AnObjectWithoutPicturesAsksNothing) {
  startTranscoder();
  auto container = list("<Directory key=\"/a\" type=\"album\"/>");
  auto view = View::make<TestObjectView>(Rect::make(0, 0, 320, 80));
  view->initializeWithContainer(container, 0u, true);
  EXPECT_FALSE(view->loadingImage());
  EXPECT_FALSE(view->activityIndicator()->isAnimating());
  // Lets pending cache work finish first, so that a request it might lead to is not missed by the
  // count.
  JXImageLoader::imageCache().waitUntilIdle();
  EXPECT_EQ(transcodes(), 0u);
}

// The base can be instantiated, and its defaults accept a null object. The two size methods have
// no default and end the process; EXPECT_DEATH runs each in a child process and looks for the
// method's name in the error output.
TEST(ObjectViewDeathTest, AnAbstractMetricStopsTheProgram) {
  JXObjectViewMetrics base;
  EXPECT_EQ(base.reuseIdentifier(), "ObjectViewCell");
  EXPECT_TRUE(base.shouldCropImageForObject(nullptr));
  EXPECT_FALSE(base.shouldTotallyCropImageForObject(nullptr));
  EXPECT_DEATH(base.rowHeightForContainer(nullptr), "rowHeightForContainer");
  EXPECT_DEATH(base.thumbSizeForObject(nullptr), "thumbSizeForObject");
}

namespace {

// A media server that may or may not serve synced copies of its items.
class StreamingChoiceServer : public zelk::test::ImageTestServer {
 public:
  explicit StreamingChoiceServer(bool alwaysStream)
      : ImageTestServer("cloud-server", "http://127.0.0.1:1", true), alwaysStream_(alwaysStream) {}
  // Ignores the object: one answer holds for the whole server, so each case makes a server of its
  // own.
  bool shouldAlwaysStream(const Ref<JXCBaseObject>&) override { return alwaysStream_; }

 private:
  bool alwaysStream_;
};

// Turns a missing badge into an empty string, so that tables can state "no badge" as a plain
// value.
std::string badgeName(const Ref<JXObjectView>& view) {
  auto image = view->syncIndicatorImageView()->image();
  return image ? image->name() : "";
}

}  // namespace

// For a media server the lookup goes in two steps: the container's section "uuid-1" maps to
// "/sync/prefix", and the item's key must be in the list under that prefix. So
// "/library/metadata/4" gets the badge and "/library/metadata/5" does not. For the account's own
// record the "/sync/" key decides instead.
TEST_F(ObjectViewTest, APlayableItemShowsTheCloudBadgeWhereTheAccountHoldsASyncedCopy) {
  struct Case {
    const char* name;
    bool accountItem;
    bool alwaysStream;
    const char* key;
    std::string badge;
  };
  const Case cases[] = {
      {"a synced path of a cloud section", false, false, "/library/metadata/4", "ObjectOverlayCloud.png"},
      {"a path the section did not sync", false, false, "/library/metadata/5", ""},
      {"a server that always streams the item", false, true, "/library/metadata/4", ""},
      {"the account's own synced item", true, true, "/sync/7/item/3", "ObjectOverlayCloud.png"},
      {"an account item outside its sync area", true, true, "/library/metadata/9", ""},
  };
  auto cloud = JXCCloudSyncManager::sharedManager();
  // The manager is shared by the whole process, so these records outlive the test unless they are
  // cleared; clearAllData() below does that as well as testing the sign-out.
  cloud->setSyncPathMap(JXCCloudSyncManager::SyncPathMap{{"uuid-1", "/sync/prefix"}});
  cloud->setSyncedPathLists(JXCCloudSyncManager::SyncedPathLists{{"/sync/prefix", {"/library/metadata/4"}}});
  for (const auto& c : cases) {
    // Both branches are cast to Ref<JXCServer> because the conditional operator needs a common
    // type. The alwaysStream value has no effect on account items, which use the shared account
    // record.
    Ref<JXCServer> owner = c.accountItem ? Ref<JXCServer>(JXMyZelkServerConfig::sharedInstance())
                                         : Ref<JXCServer>(std::make_shared<StreamingChoiceServer>(c.alwaysStream));
    auto container = makeRef<JXCContainer>(owner, std::string("/library/sections/1/all"));
    ASSERT_TRUE(container->loadXMLData(std::string("<MediaContainer librarySectionUUID=\"uuid-1\"><Video key=\"") +
                                       c.key + "\" type=\"movie\" title=\"Film\"/></MediaContainer>"));
    auto view = View::make<TestObjectView>(Rect::make(0, 0, 320, 80));
    view->initializeWithContainer(container, 0u, false);
    EXPECT_EQ(badgeName(view), c.badge) << c.name;
    if (!c.badge.empty()) {
      EXPECT_EQ(toString(view->syncIndicatorImageView()->image()->size()), "(16, 16)") << c.name;
    }
  }
  // Signing out forgets the account's record: the badge goes at the next binding.
  cloud->clearAllData();
  auto container = makeRef<JXCContainer>(Ref<JXCServer>(std::make_shared<StreamingChoiceServer>(false)),
                                         std::string("/library/sections/1/all"));
  ASSERT_TRUE(container->loadXMLData("<MediaContainer librarySectionUUID=\"uuid-1\"><Video key=\"/library/metadata/4\" "
                                     "type=\"movie\"/></MediaContainer>"));
  // A new view and container are bound, so the empty badge comes from the cleared records and not
  // from a state left in an older view.
  auto view = View::make<TestObjectView>(Rect::make(0, 0, 320, 80));
  view->initializeWithContainer(container, 0u, false);
  EXPECT_EQ(badgeName(view), "");
}

// The decision rests on host and port together: the third server shares the account service's host
// but not its port, and gets no badge.
TEST_F(ObjectViewTest, ALibrarySectionReachedThroughTheAccountServiceShowsTheCloudBadge) {
  // The endpoints are global to the process. They are saved here and put back at the end, so that
  // later tests see the values they expect.
  const JXCNetworkEndpointValues saved = JXCNetworkEndpoints::current();
  JXCNetworkEndpointValues endpoints = saved;
  endpoints.accountServiceHost = "127.0.0.1";
  endpoints.accountServicePort = 4431;
  JXCNetworkEndpoints::set(endpoints);
  auto record = [](const std::string& host, const std::string& port) {
    auto server = JXServerConfig::create<JXServerConfig>();
    server->setIdentifier("section-" + host + "-" + port);
    // Each record gets the same connection type, including the two that must show no badge, so the
    // type alone cannot be what decides.
    server->setCurrentConnection(server->addConnection(host, port, JXCConnectionType::myZelk));
    return server;
  };
  struct Case {
    const char* name;
    Ref<JXCServer> server;
    bool cloud;
  };
  const Case cases[] = {
      {"the account service record", JXMyZelkServerConfig::sharedInstance(), true},
      {"at the account service's host and port", record("127.0.0.1", "4431"), true},
      {"another server on this machine", record("127.0.0.1", "32400"), false},
      {"a server elsewhere", record("10.0.0.7", "32400"), false},
  };
  for (const Case& c : cases) {
    // The rule is checked first by itself and then through a bound view, which separates a wrong
    // decision from a badge that was not drawn.
    EXPECT_EQ(JXObjectView::isReachedThroughAccountService(*c.server), c.cloud) << c.name;
    auto container = makeRef<JXCContainer>(c.server, std::string("/library/sections"));
    // The section is built by hand, with its server set explicitly, and not parsed from XML as in
    // the other tests.
    auto section = makeRef<JXCLibrarySectionObject>();
    section->setServer(c.server);
    section->setKey(std::string("/library/sections/1"));
    section->setTitle(std::string("Movies"));
    container->setChildren({section});
    auto view = View::make<TestObjectView>(Rect::make(0, 0, 320, 80));
    view->initializeWithContainer(container, 0u, false);
    EXPECT_EQ(badgeName(view), c.cloud ? "ObjectOverlayCloud.png" : "") << c.name;
  }
  JXCNetworkEndpoints::set(saved);
}

TEST_F(ObjectViewTest, PictureOfTheCloudBadgeOnTiles) {
  // Lives until the end of the test, so the tiles are both laid out and rendered with the same
  // text metrics.
  ScopedTextMetrics pango(std::make_shared<PangoTextMetrics>());
  auto cloud = JXCCloudSyncManager::sharedManager();
  cloud->setSyncPathMap(JXCCloudSyncManager::SyncPathMap{{"uuid-1", "/sync/prefix"}});
  cloud->setSyncedPathLists(
      JXCCloudSyncManager::SyncedPathLists{{"/sync/prefix", {"/library/metadata/4", "/library/metadata/5"}}});
  auto container = makeRef<JXCContainer>(Ref<JXCServer>(std::make_shared<StreamingChoiceServer>(false)),
                                         std::string("/library/sections/1/all"));
  ASSERT_TRUE(container->loadXMLData(
      "<MediaContainer librarySectionUUID=\"uuid-1\" viewGroup=\"movie\">"
      "<Video key=\"/library/metadata/4\" type=\"movie\" title=\"The Long Voyage\" year=\"1940\"/>"
      "<Video key=\"/library/metadata/5\" type=\"movie\" title=\"Night Trains\" year=\"1952\"/>"
      "</MediaContainer>"));
  auto window = Window::make(Rect::make(0, 0, 320, 240));
  useAppLook(window.get());
  window->setBackgroundColor(Color::black());
  const double height = JXIconObjectView::classMetrics().rowHeightForContainer(container);
  for (unsigned i = 0; i < 2; ++i) {
    // The tiles start at x = 10 and x = 160 and are 150 wide, so the second ends at 310, inside
    // the 320 wide window.
    auto view = View::make<JXIconObjectView>(Rect::make(10 + i * 150.0, 20, 150, height));
    view->initializeWithContainer(container, i, false);
    // Fitting keeps the poster's shape: 1000 x 1500 within 256 x 256 comes out about 171 x 256.
    auto decoded = platform::Image::withDataScaled(zelk::test::makeJPEG(1000, 1500), {256, 256},
                                                   platform::ImageScaling::fit);
    // On the main thread the picture is shown at once, so the tile is complete before it is laid
    // out and rendered.
    view->setThumbImage(Image::withBitmap(decoded), view->item());
    view->layoutIfNeeded();
    view->layoutSubviews();
    EXPECT_EQ(badgeName(view), "ObjectOverlayCloud.png");
    window->addSubview(view);
  }
  window->makeKeyAndVisible();
  writePicture(*Renderer::renderWindow(*window), "object-views-cloud-badge-phone", "Object views: cloud badge",
               "phone, movies the account holds synced copies of");
  // Removes the records from the shared manager so that they do not give badges to items in later
  // tests.
  cloud->clearAllData();
}

// An object holds two pictures, the answer as it came and the one processed for the row. The low
// row makes them differ in size, 64 against 36, so a mix-up would show.
TEST_F(ObjectViewTest, TheObjectKeepsItsPictureAsLoadedBesideTheProcessedOne) {
  startTranscoder();
  auto container = list("<Directory key=\"/a\" type=\"album\" thumb=\"/fast/40\"/>"
                        "<Directory key=\"/b\" type=\"album\" thumb=\"/fast/90\"/>");
  auto a = childAt(container, 0), b = childAt(container, 1);
  auto view = View::make<TestObjectView>(Rect::make(0, 0, 320, 30));
  view->testMetrics.rowHeight = 30;  // T = (30 - 12) x 2 = 36
  view->initializeWithContainer(container, a, true);
  ASSERT_TRUE(zelk::test::runUntil([&] { return view->thumbImageView()->image() != nullptr; }, 10));
  // As the transcoder answered it (64 x 64), and as shown.
  auto original = std::dynamic_pointer_cast<JXThumbnailImage>(a->originalThumbImage());
  ASSERT_TRUE(original);
  EXPECT_EQ(original->image()->pixelWidth(), 64);
  EXPECT_EQ(original->image()->pixelHeight(), 64);
  EXPECT_EQ(original->image()->pixelAt(0, 0) >> 24, 40u);
  auto shown = std::dynamic_pointer_cast<JXThumbnailImage>(a->thumbImage());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->image()->pixelWidth(), 36);
  // B has not been loaded yet, and A's answer must not have been stored on it.
  EXPECT_FALSE(b->originalThumbImage());

  // A failed load keeps the picture the object already holds.
  view->imageLoaded(nullptr, a);
  platform::RunLoop::main().runPending();
  EXPECT_EQ(a->originalThumbImage(), original);

  // An answer for an object the view no longer shows is dropped whole.
  view->initializeWithContainer(container, b, false);
  // Here the object check comes before anything is stored, so A's original stays as it was. In the
  // rebind race A did keep its new picture, because that one had already passed this check.
  view->imageLoaded(solid(32, 32, 7), a);
  platform::RunLoop::main().runPending();
  EXPECT_EQ(a->originalThumbImage(), original);
  EXPECT_FALSE(b->originalThumbImage());
}

// Eight bindings, four views bound twice, must lead to one request. The 300 ms delay keeps that
// request open while the second round is bound, so sharing is tested and not just the cache.
TEST_F(ObjectViewTest, RowsOfOnePictureShareOneRequestAndAReloadedListAsksNoMore) {
  startTranscoder();
  // Four rows with the same poster (the episodes of one show), slow to come.
  const std::string rows = "<Directory key=\"/e1\" type=\"album\" thumb=\"/slow/60\"/>"
                           "<Directory key=\"/e2\" type=\"album\" thumb=\"/slow/60\"/>"
                           "<Directory key=\"/e3\" type=\"album\" thumb=\"/slow/60\"/>"
                           "<Directory key=\"/e4\" type=\"album\" thumb=\"/slow/60\"/>";
  auto first = list(rows);
  // The views are kept, because the same four are bound again for the reload, as a table reuses
  // its cells.
  std::vector<Ref<TestObjectView>> views;
  for (unsigned i = 0; i < 4; ++i) {
    views.push_back(View::make<TestObjectView>(Rect::make(0, 0, 320, 80)));
    views.back()->initializeWithContainer(first, i, true);
  }
  // Bound again while the picture is on its way, as a table reload does.
  for (unsigned i = 0; i < 4; ++i) views[i]->initializeWithContainer(first, i, true);
  auto allShown = [&] {
    return std::all_of(views.begin(), views.end(), [&](const auto& v) { return redShown(v) == 60; });
  };
  ASSERT_TRUE(zelk::test::runUntil(allShown, 10));
  EXPECT_EQ(transcodes(), 1u);

  // The list loaded again: new objects without pictures, bound at once.
  auto again = list(rows);
  for (unsigned i = 0; i < 4; ++i) views[i]->initializeWithContainer(again, i, true);
  ASSERT_TRUE(zelk::test::runUntil(allShown, 10));
  // The new objects hold no pictures of their own, so an unchanged count means that the cache
  // served all four rows.
  EXPECT_EQ(transcodes(), 1u);
}

// The place is found by object identity, not by key: the object from the other list has the key
// "/b", as the child at index 1 does, and still gets -1.
TEST_F(ObjectViewTest, TheDetailButtonTagIsTheObjectsPlaceInItsList) {
  auto container = list("<Directory key=\"/a\" type=\"album\"/><Directory key=\"/b\" type=\"album\"/>"
                        "<Directory key=\"/c\" type=\"album\"/>");
  auto elsewhere = list("<Directory key=\"/b\" type=\"album\"/>");
  auto view = View::make<TestObjectView>(Rect::make(0, 0, 320, 80));
  struct Case {
    const char* name;
    // Each case binds the same view, so a binding must replace the tag left by the one before: 2,
    // then 1, then -1.
    std::function<void()> bind;
    long tag;
  };
  const Case cases[] = {
      {"by index", [&] { view->initializeWithContainer(container, 2u, false); }, 2},
      {"by object", [&] { view->initializeWithContainer(container, childAt(container, 1), false); }, 1},
      {"an object of another list", [&] { view->initializeWithContainer(container, childAt(elsewhere, 0), false); }, -1},
  };
  for (const auto& c : cases) {
    c.bind();
    EXPECT_EQ(view->detailButton()->tag(), c.tag) << c.name;
  }
}
