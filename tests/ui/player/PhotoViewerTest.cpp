// The photo viewer against a loopback photo transcoder: opening on a photo,
// the queue's current object and the skip capabilities following the pages,
// titles, request counts while paging through 20 photos (twice, and after a
// memory warning), no second request for a photo on its way, "Save Photo"
// saving only the full-size photo, skip commands, the caption well, page
// reuse; a picture with the scrubber and a caption.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/JXScreens.h"
#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "app/ZelkMobileAppDelegate.h"
#include "ui/player/JXMiniPlayerViewController.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXProgressHUD.h"
#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/PhotoLibrary.h"
#include "platform/ui/alert/ActionSheet.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/Input.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "playqueues/JXCPlayQueue.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "ui/kit/JXKitImages.h"
#include "ui/player/JXPhotoView.h"
#include "ui/player/JXPhotoViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using zelk::test::runUntil;

namespace {

// Drives a photo viewer in a window against an HTTP server in this process that answers transcode
// requests with small PNGs. album() builds a container from XML, show() puts the viewer on screen,
// and pageTo() moves it; requests(), total() and fullSizeHeld() then compare what reached the
// server with what the viewer holds. The local player belongs to the application delegate and
// outlives a test, so TearDown has to take the viewer out of it. Loads finish through the main run
// loop, so waits for them run turns inside their conditions.
class PhotoViewerTest : public zelk::test::ObjectViewsTest {
 protected:
  void SetUp() override {
    ObjectViewsTest::SetUp();
    // Strict counting is off while the warm-up below creates the objects that stay for the whole
    // process, and starts again at the end of SetUp with those already made.
    endStrictModeEarly();
    local_ = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->localPlayer();
    // Timelines of the photos name a server nobody needs to look up here.
    local_->state()->setServerLookup([](auto&&...) -> Ref<JXServer> { return nullptr; });
    platform::RunLoop::main().runPending();
    registerKitImages();
    transcoder_.http().Get("/photo/:/transcode", [this](const testhttp::Request& req, testhttp::Response& res) {
      // Holds the answer back for delay_ seconds, sleeping in slices of 5 ms. Checking stopping()
      // between slices keeps a long delay from holding up the server's stop in TearDown.
      const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(delay_.load());
      while (std::chrono::steady_clock::now() < until && !transcoder_.stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // std::stoi throws when width is missing or not a number, so a request to this route has to
      // carry one.
      const int width = std::stoi(req.get_param_value("width"));
      // The picture stays tiny whatever is asked: width 2272 gives 64 by 48, width 40 gives 40 by
      // 40.
      const auto png = zelk::test::makePNG(std::min(width, 64), std::min(width, 48));
      res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    // The route is registered before the start, and the address is read after it. A failed start
    // ends SetUp here and skips the test body, but TearDown still runs, which is why it checks
    // viewer_ and nav_ for null.
    ASSERT_TRUE(transcoder_.start());
    photos_ = std::make_shared<zelk::test::ImageTestServer>("photos-1", transcoder_.url(""), true);
    // What the local player and the sheets make on first use lives for the
    // process: made once before the strict count.
    static int serial = 0;
    // The first test in the process uses /library/parts/t1/, the second /library/parts/t2/, and so
    // on.
    parts_ = "/library/parts/t" + std::to_string(++serial) + "/";
    // The warm-up keys lie outside /library/parts/, so requests() leaves them out and the counts
    // of a test start at zero.
    show(album(2, {}, "/warm-up/parts/"), 0);
    // Taking the root away first lets the viewer leave the screen and give up its place in the
    // local player while its window still exists; the references are dropped after that.
    ViewController::setRootViewController(*window_, nullptr);
    viewer_.reset();
    nav_.reset();
    window_.reset();
    platform::RunLoop::main().runPending();
    restartStrictMode();
  }
  // The order matters: the viewer leaves the player and the window first, then the server stops
  // answering, then the image cache finishes its work, and a last run of the main loop handles
  // what these steps queued before the base class does its own checks.
  void TearDown() override {
    // The cast brings the viewer to the interface type the player stores, so both sides compare as
    // the same pointer type. Another image player is left alone.
    if (viewer_ && local_->imagePlayer().get() == static_cast<JXCImagePlayerViewController*>(viewer_.get()))
      local_->setImagePlayer(nullptr);
    // A set nav_ implies a set window_, because show() makes the window first. A test that fills
    // window_ without nav_ has to detach its root controller itself.
    if (nav_) ViewController::setRootViewController(*window_, nullptr);
    viewer_.reset();
    nav_.reset();
    window_.reset();
    transcoder_.stop();
    JXImageLoader::imageCache().waitUntilIdle();
    platform::RunLoop::main().runPending();
    ObjectViewsTest::TearDown();
  }
  // A container of `count` photos; `untitled` lists those without a title.
  // Part keys are new in every test: the image cache is shared by the
  // process, and a late store of an earlier test must not answer for this one.
  Ref<JXCContainer> album(int count, std::vector<int> untitled = {}, std::string parts = {}) {
    if (parts.empty()) parts = parts_;
    std::string children;
    // Numbers start at 1 while page indexes start at 0: index 2 is the photo with key
    // /library/metadata/3, title "Photo 3" and caption "At the lake, day 3". The untitled list
    // uses the 1-based numbers too.
    for (int i = 1; i <= count; ++i) {
      // An untitled photo lacks the title attribute altogether, which is not the same as an empty
      // title.
      bool titled = std::find(untitled.begin(), untitled.end(), i) == untitled.end();
      children += "<Photo type=\"photo\" ratingKey=\"" + std::to_string(i) + "\" key=\"/library/metadata/" +
                  std::to_string(i) + "\"" + (titled ? " title=\"Photo " + std::to_string(i) + "\"" : "") +
                  " summary=\"At the lake, day " + std::to_string(i) +
                  "\"><Media width=\"4000\" height=\"3000\"><Part key=\"" + parts + std::to_string(i) +
                  "/file.jpg\"/></Media></Photo>";
    }
    auto container = makeRef<JXCContainer>(photos_, std::string("/library/metadata/100/children"));
    // A fatal assertion cannot be used in a function that returns a value, so a parse failure is
    // recorded here and the container is still returned.
    EXPECT_TRUE(container->loadXMLData("<MediaContainer size=\"" + std::to_string(count) + "\">" + children +
                                       "</MediaContainer>"));
    return container;
  }
  // Takes a 0-based index and does not check it against the size. The result is null when the
  // child is not a media object.
  Ref<JXCMediaObject> photo(const Ref<JXCContainer>& container, int index) {
    return std::dynamic_pointer_cast<JXCMediaObject>(container->children()[static_cast<size_t>(index)]);
  }
  // Replaces window_, viewer_ and nav_ without detaching an earlier root, so a test that calls it
  // twice clears the first window before the second call. The closing turn lets the viewer appear
  // and report itself before the first check.
  void show(const Ref<JXCContainer>& container, int index) {
    window_ = Window::make();
    viewer_ = JXPhotoViewController::withContainer(container, photo(container, index));
    nav_ = NavigationController::withRoot(viewer_);
    ViewController::setRootViewController(*window_, nav_);
    window_->makeKeyAndVisible();
    uitest::turn();
  }
  // Full-size (or thumbnail) requests per photo part.
  std::map<std::string, int> requests(bool fullSize) {
    std::map<std::string, int> counts;
    // The width parameter tells the two kinds of request apart: 2272 for a full-size photo, 64 for
    // a thumbnail. It is compared as text, just as it arrives in the query.
    const std::string side = std::to_string(fullSize ? JXPhotoViewController::fullSizeSide()
                                                     : JXPhotoViewController::thumbnailSide());
    for (auto& r : transcoder_.requests("/photo/:/transcode"))
      if (r.get_param_value("width") == side && r.get_param_value("url").find("/library/parts/") != std::string::npos)
        ++counts[r.get_param_value("url")];
    return counts;
  }
  // Adds up the counts per photo, so a repeated request shows even when the number of different
  // photos is unchanged: 20 photos with one asked twice give 21.
  int total(bool fullSize) {
    int n = 0;
    for (auto& [url, count] : requests(fullSize)) n += count;
    return n;
  }
  // Looks the photo up by its cache URL, the key of the viewer's full-size map. The index is a
  // 0-based place in the play queue and has to be in range.
  bool fullSizeHeld(int index) {
    return viewer_->fullSizeImages().count(viewer_->playQueue()->allObjects()[static_cast<size_t>(index)]->cacheURL());
  }
  // One turn after the move is enough for the queue, title and timeline to follow, so callers
  // check them straight away. Image loads may still be running.
  void pageTo(long index) {
    viewer_->albumView()->moveToPageAtIndex(index, false, true);
    uitest::turn();
  }
  // A timeline without a list reads as an empty one, so an empty result covers both cases.
  std::vector<std::string> controllable() {
    return local_->state()->imageTimeline()->controllable().value_or(std::vector<std::string>{});
  }

  // The route handler captures this fixture and reads delay_ on a server thread. The server
  // therefore has to be stopped before the fields are destroyed, which TearDown does.
  zelk::test::LoopbackHTTPServer transcoder_;
  std::string parts_;
  // Seconds by which answers are held back; 0 answers at once. It is atomic because a test writes
  // it on the main thread while server threads read it.
  std::atomic<double> delay_{0};
  Ref<zelk::test::ImageTestServer> photos_;
  Ref<JXCLocalPlayer> local_;
  Ref<Window> window_;
  Ref<NavigationController> nav_;
  Ref<JXPhotoViewController> viewer_;
};

TEST_F(PhotoViewerTest, OpensOnThePhotoAndReportsIt) {
  auto container = album(10);
  show(container, 2);
  EXPECT_EQ(viewer_->albumView()->centerPageIndex(), 2);
  EXPECT_EQ(local_->imagePlayer().get(), static_cast<JXCImagePlayerViewController*>(viewer_.get()));
  auto timeline = local_->state()->imageTimeline();
  EXPECT_EQ(timeline->state(), JXCTimelineState::playing);
  EXPECT_EQ(timeline->key(), "/library/metadata/3");
  // The comparison covers the order as well as the names. Index 2 of 10 has a neighbour on both
  // sides, so both skips are offered.
  EXPECT_EQ(controllable(), (std::vector<std::string>{"skipNext", "skipPrevious"}));
  EXPECT_EQ(viewer_->title(), "Photo 3");
  // The product is 2272. Together with the 64 below, this pins the two widths by which requests()
  // sorts what the server saw.
  EXPECT_EQ(JXPhotoViewController::fullSizeSide(), 568 * 2 * 2);
  EXPECT_EQ(JXPhotoViewController::thumbnailSide(), 64);
}

TEST_F(PhotoViewerTest, TheQueueAndTheSkipsFollowThePages) {
  auto container = album(10);
  show(container, 0);
  // The first page has nothing before it, so the previous skip is missing; on page 9, the last of
  // ten, the next skip is missing instead.
  EXPECT_EQ(controllable(), (std::vector<std::string>{"skipNext"}));
  pageTo(9);
  EXPECT_EQ(viewer_->playQueue()->currentObject(), photo(container, 9));
  EXPECT_EQ(local_->state()->imageTimeline()->key(), "/library/metadata/10");
  EXPECT_EQ(controllable(), (std::vector<std::string>{"skipPrevious"}));
  EXPECT_EQ(viewer_->title(), "Photo 10");
  // A skip command from a controller moves one page back.
  viewer_->imagePlayerViewControllerShouldSkipPrevious();
  // Moves by command are given half a second to come to rest, unlike pageTo(), which is read after
  // a single turn.
  uitest::wait(0.5);
  EXPECT_EQ(viewer_->albumView()->centerPageIndex(), 8);
  EXPECT_EQ(viewer_->playQueue()->currentObject(), photo(container, 8));
  EXPECT_EQ(controllable(), (std::vector<std::string>{"skipNext", "skipPrevious"}));
  // A key that is in the queue moves there; one that is not changes nothing.
  viewer_->imagePlayerViewControllerShouldSkipTo("/library/metadata/4");
  uitest::wait(0.5);
  EXPECT_EQ(viewer_->albumView()->centerPageIndex(), 3);
  viewer_->imagePlayerViewControllerShouldSkipTo("/library/metadata/77");
  // The wait comes before the check even though nothing should happen, so that a wrong move would
  // have time to show.
  uitest::wait(0.5);
  EXPECT_EQ(viewer_->albumView()->centerPageIndex(), 3);
}

// A swipe to the next photo: the thumbnail strip frames the photo shown, and
// the framed slot shows that photo's thumbnail.
TEST_F(PhotoViewerTest, TheThumbnailStripFollowsASwipe) {
  show(album(12), 0);
  auto strip = viewer_->scrubber();
  ASSERT_TRUE(strip);
  // Finds the photo under the frame by position. Image views are counted as slots in subview
  // order, and slot n stands for shownIndexes()[n]; other subviews do not advance the count. With
  // shown indexes 0, 2, 4 and the frame centred on the third image view, the result is 4. It is -1
  // when the frame is hidden or no slot lies within one point of its centre.
  const auto framedIndex = [&]() -> long {
    // The frame is the strip's topmost subview; the slot under it is framed.
    const auto& subviews = strip->subviews();
    if (subviews.empty() || subviews.back()->isHidden()) return -1;
    const Rect marker = subviews.back()->frame();
    const auto& shown = strip->shownIndexes();
    long slot = 0;
    for (const auto& v : subviews) {
      if (v == subviews.back()) break;
      if (dynamic_cast<ImageView*>(v.get()) == nullptr) continue;
      if (std::fabs(v->frame().midX() - marker.midX()) < 1 && slot < static_cast<long>(shown.size()))
        return shown[static_cast<size_t>(slot)];
      ++slot;
    }
    return -1;
  };
  // With fewer slots than photos, a slot number is not a photo number, so the mapping through
  // shownIndexes() is really used below.
  ASSERT_GT(strip->shownIndexes().size(), 1u);
  ASSERT_LT(strip->shownIndexes().size(), 12u) << "fewer slots than photos";
  EXPECT_EQ(framedIndex(), 0);
  for (long next : {1L, 2L}) {
    const Rect b = window_->bounds();
    // The finger goes down at 80 percent of the width and moves left in six equal steps to 20
    // percent: in a window 320 points wide, from x 256 to x 64.
    uitest::TouchSequence swipe(*window_, {b.width() * 0.8, b.height() / 2});
    for (int i = 1; i <= 6; ++i) {
      // The pause spreads the moves over time, as a real finger would, instead of delivering them
      // in one instant.
      uitest::wait(0.016);
      swipe.moveTo({b.width() * (0.8 - 0.6 * i / 6), b.height() / 2});
    }
    swipe.lift();
    ASSERT_TRUE(runUntil([&] { return viewer_->albumView()->centerPageIndex() == next; }, 5))
        << "the swipe moves to photo " << next;
    // The centre page can change before the movement has ended. The wait lets it settle, and the
    // layout then puts the frame in its final place before it is measured.
    uitest::wait(0.5);
    strip->layoutIfNeeded();
    EXPECT_EQ(strip->selectedIndex(), next);
    EXPECT_EQ(framedIndex(), next) << "the strip frames the photo shown";
  }
}

TEST_F(PhotoViewerTest, OnePhotoHasNothingToSkipTo) {
  // A single page is both first and last, so neither skip may be offered and both buttons are off.
  show(album(1), 0);
  EXPECT_TRUE(controllable().empty());
  EXPECT_FALSE(viewer_->previousButton()->isEnabled());
  EXPECT_FALSE(viewer_->nextButton()->isEnabled());
}

TEST_F(PhotoViewerTest, AnUntitledPhotoShowsItsPlace) {
  // The 3 in the list is the third photo, which index 2 opens. Paging on to a titled photo then
  // shows that the place text does not stick.
  show(album(10, {3}), 2);
  EXPECT_EQ(viewer_->title(), "3 of 10");
  pageTo(3);
  EXPECT_EQ(viewer_->title(), "Photo 4");
}

TEST_F(PhotoViewerTest, RequestCountsWhilePagingTwiceAndAfterAMemoryWarning) {
  auto container = album(20);
  show(container, 0);
  for (long i = 0; i < 20; ++i) {
    pageTo(i);
    // Waiting for the page's own photo before moving on gives every photo time to arrive, so the
    // counts below do not depend on how fast the server answers.
    ASSERT_TRUE(runUntil([&] {
      uitest::turn();
      return fullSizeHeld(static_cast<int>(i));
    }, 10)) << i;
  }
  // The strip's thumbnails may still be on their way.
  auto settled = [&] {
    return runUntil([&] {
      uitest::turn();
      return !viewer_->hasLoadsUnderWay();
    }, 10);
  };
  ASSERT_TRUE(settled());
  auto first = requests(true);
  // Twenty different parts with a count of one each: being a neighbour first and the centre later
  // must not cost a second request.
  EXPECT_EQ(first.size(), 20u);
  for (auto& [url, n] : first) EXPECT_EQ(n, 1) << url;
  // How many thumbnails the strip asks for depends on its slots, so the number is bounded here and
  // then kept as the reference for the way back.
  const int thumbs = total(false);
  EXPECT_GT(thumbs, 0);
  EXPECT_LE(thumbs, 20);
  // Back again: everything comes from the viewer's own caches (the loader's
  // are emptied, so a request would reach the transcoder).
  JXImageLoader::clearCache();
  for (long i = 19; i >= 0; --i) pageTo(i);
  ASSERT_TRUE(settled());
  EXPECT_EQ(total(true), 20);
  EXPECT_EQ(total(false), thumbs);
  // A memory warning empties both caches: each photo not on a page now is
  // asked once more when the album asks for it.
  uitest::memoryWarning();
  EXPECT_TRUE(viewer_->fullSizeImages().empty());
  EXPECT_TRUE(viewer_->thumbnails().empty());
  // The pass starts at page 1 because page 0 is on screen when the warning comes. Waiting for
  // photo i + 1 relies on the viewer loading the neighbour ahead.
  for (long i = 1; i < 20; ++i) {
    pageTo(i);
    ASSERT_TRUE(runUntil([&] {
      uitest::turn();
      // The last page, 19, has no next photo, so 19 + 1 >= 20 ends its wait at once.
      return i + 1 >= 20 || fullSizeHeld(static_cast<int>(i + 1));
    }, 10)) << i;
  }
  auto again = requests(true);
  for (int i = 1; i <= 20; ++i) {
    // The number stands between slashes, so photo 1 does not match the part of photo 11.
    const std::string part = parts_ + std::to_string(i) + "/file.jpg";
    int n = 0;
    for (auto& [url, count] : again)
      if (url.find(part) != std::string::npos) n = count;
    EXPECT_EQ(n, i <= 2 ? 1 : 2) << part;  // pages 1 and 2 were on screen throughout
  }
}

TEST_F(PhotoViewerTest, APhotoOnItsWayIsNotAskedAgain) {
  // Half a second is far longer than the turns between the moves below, so the pages come back
  // while their first requests are still unanswered.
  delay_ = 0.5;
  auto container = album(6);
  show(container, 0);
  // Page 2 is the furthest centre, which makes photo 3 the furthest neighbour; indexes 4 and 5
  // must not be asked for at all.
  for (long i : {1, 0, 1, 0, 1, 2, 1}) pageTo(i);
  ASSERT_TRUE(runUntil([&] {
    uitest::turn();
    return fullSizeHeld(0) && fullSizeHeld(1) && fullSizeHeld(2) && fullSizeHeld(3);
  }, 15));
  for (auto& [url, n] : requests(true)) EXPECT_EQ(n, 1) << url;
  EXPECT_EQ(requests(true).size(), 4u);  // pages 0 to 3 have been a centre or a neighbour
}

TEST_F(PhotoViewerTest, SavePhotoSavesOnlyTheFullSizePhoto) {
  delay_ = 0.6;
  // The library lives in a new temporary folder and is handed over before any save, so the files
  // checked below come from this test.
  auto library = platform::PhotoLibrary::create(zelk::test::makeTempDir("photo-save"));
  show(album(3), 0);
  viewer_->setPhotoLibrary(library);
  ASSERT_TRUE(viewer_->saveButton());
  EXPECT_FALSE(viewer_->saveButton()->isEnabled());
  // A long press while the photo is still on its way: the sheet opens, but
  // there is nothing full-size to save.
  viewer_->saveCurrentImage();
  EXPECT_TRUE(uitest::tapSheetButton("Save Photo"));
  // Half of the server's delay: long enough for a wrong save to be written, short enough that the
  // photo should still be on its way.
  uitest::wait(0.3);
  platform::RunLoop::main().runPending();
  // Even the folder must be missing, which rules out a saved thumbnail under any file name.
  EXPECT_FALSE(std::filesystem::exists(library->root() + "/Camera Roll"));
  ASSERT_TRUE(runUntil([&] {
    uitest::turn();
    return fullSizeHeld(0);
  }, 10));
  EXPECT_TRUE(viewer_->saveButton()->isEnabled());
  // A second sheet replaces an open one.
  viewer_->saveCurrentImage();
  auto firstSheet = viewer_->actionSheet();
  viewer_->saveCurrentImage();
  EXPECT_NE(viewer_->actionSheet(), firstSheet);
  EXPECT_FALSE(firstSheet->isVisible());
  EXPECT_TRUE(uitest::tapSheetButton("Save Photo"));
  // The number 0001 also shows that the earlier tap, made before the photo had arrived, left no
  // file behind.
  ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(library->root() + "/Camera Roll/IMG_0001.JPG"); }, 10));
  // The completion overlay says so (and is put away, so nothing outlives the test).
  ASSERT_TRUE(runUntil([&] {
    auto hud = JXNavigationController::mainController()->HUD();
    return hud && hud->labelText() == std::optional<std::string>("Saved");
  }, 10));
  JXNavigationController::mainController()->HUD()->hide(false);
  ASSERT_TRUE(runUntil([&] {
    uitest::turn();
    return !JXNavigationController::mainController()->HUD();
  }, 5));
  auto saved = platform::Image::withContentsOfFile(library->root() + "/Camera Roll/IMG_0001.JPG");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->width(), 64u);  // the full-size answer, not the thumbnail
}

TEST_F(PhotoViewerTest, CaptionWellAndPageReuse) {
  auto page = View::make<JXPhotoView>(Rect::make(0, 0, 320, 480));
  // No caption and an empty caption both have to hide the well, or an empty band would lie over
  // the photo.
  page->setCaption(std::nullopt);
  EXPECT_TRUE(page->captionWell()->isHidden());
  page->setCaption(std::string(""));
  EXPECT_TRUE(page->captionWell()->isHidden());
  page->setCaption(std::string("At the lake"));
  EXPECT_FALSE(page->captionWell()->isHidden());
  page->layoutIfNeeded();
  const double oneLine = page->captionWell()->frame().height();
  // The bottom edge stays at 480 - 44 = 436 for one line and for many, so a longer caption makes
  // the well grow upwards.
  EXPECT_DOUBLE_EQ(page->captionWell()->frame().maxY(), 480 - 44);
  std::string longCaption;
  // Forty times 20 characters make 800, far more than fits on one line at a width of 320.
  for (int i = 0; i < 40; ++i) longCaption += "the water was still ";
  page->setCaption(longCaption);
  page->layoutIfNeeded();
  EXPECT_GT(page->captionWell()->frame().height(), oneLine);
  EXPECT_DOUBLE_EQ(page->captionWell()->frame().maxY(), 480 - 44);
  // The label keeps 10 points to each side of the well. Comparing the rectangles as text makes a
  // failure readable.
  EXPECT_EQ(toString(page->captionLabel()->frame()),
            toString(page->captionWell()->bounds().insetBy(EdgeInsets{10, 10, 10, 10})));
  // Paging keeps at most three pages and reuses the ones that left.
  show(album(10), 0);
  // Collects the different page objects seen. Without reuse, ten photos would need ten of them;
  // the bound of five below leaves some room above the three visible at once.
  std::set<PhotoPageView*> made;
  for (long i = 0; i < 10; ++i) {
    pageTo(i);
    EXPECT_LE(viewer_->albumView()->visiblePages().size(), 3u);
    for (auto& p : viewer_->albumView()->visiblePages()) made.insert(p.get());
  }
  EXPECT_LE(made.size(), 5u);
  // The loop ends on index 9, so a reused page must carry the caption of day 10 and not one from
  // an earlier photo.
  auto centre = std::dynamic_pointer_cast<JXPhotoView>(viewer_->albumView()->centerPage());
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->caption(), "At the lake, day 10");
}

TEST_F(PhotoViewerTest, RotatingWithTheChromeHiddenKeepsItHidden) {
  show(album(3), 1);
  viewer_->setChromeVisible(false, false);
  EXPECT_TRUE(nav_->isToolbarHidden());
  EXPECT_TRUE(nav_->isNavigationBarHidden());
  // Rotation lays the bars out again, which must not bring them back. Showing them afterwards
  // proves that they were hidden and not lost.
  ASSERT_TRUE(uitest::rotate(InterfaceOrientation::landscapeLeft));
  EXPECT_TRUE(nav_->isToolbarHidden());
  EXPECT_TRUE(nav_->isNavigationBarHidden());
  viewer_->setChromeVisible(true, false);
  EXPECT_FALSE(nav_->isToolbarHidden());
  EXPECT_FALSE(nav_->isNavigationBarHidden());
}

TEST_F(PhotoViewerTest, LeavingStopsTheReportsAndTheImagePlayer) {
  show(album(3), 1);
  // viewer_ still holds the viewer here, so the player is cleared because the viewer leaves the
  // screen and not because it is destroyed.
  ViewController::setRootViewController(*window_, makeRef<ViewController>());
  EXPECT_EQ(local_->imagePlayer(), nullptr);
  EXPECT_EQ(local_->state()->imageTimeline()->state(), JXCTimelineState::stopped);
  EXPECT_TRUE(local_->state()->imageTimeline()->continuing());
}

TEST_F(PhotoViewerTest, PictureWithScrubberAndCaption) {
  // Does the work of show() by hand, because the look of the window and the black bars have to be
  // set before the viewer appears.
  window_ = Window::make();
  useAppLook(window_.get());
  auto container = album(12);
  viewer_ = JXPhotoViewController::withContainer(container, photo(container, 4));
  nav_ = NavigationController::withRoot(viewer_);
  nav_->navigationBar()->setBarStyle(BarStyle::black);
  nav_->toolbar()->setBarStyle(BarStyle::black);
  ViewController::setRootViewController(*window_, nav_);
  window_->makeKeyAndVisible();
  uitest::turn();
  // The picture is taken only once the photo and at least five thumbnails have arrived, so that it
  // does not show empty slots by chance.
  ASSERT_TRUE(runUntil([&] {
    uitest::turn();
    return fullSizeHeld(4) && viewer_->thumbnails().size() >= 5;
  }, 10));
  uitest::turn();
  writePicture(*Renderer::renderWindow(*window_), "photo-viewer-phone", "Photo viewer",
               "phone, the fifth of twelve photos with its caption and the scrubber");
}

}  // namespace

namespace {

TEST_F(PhotoViewerTest, TheFrameMakesTheViewerAndTheMiniPlayerByKind) {
  JXRegisterScreens();
  auto container = album(4);
  // The arguments are player, container and object, in that order; the photo viewer gets no player
  // and the mini player gets nothing else. The viewer is kept in a local variable and is not put
  // in a window, so TearDown has nothing to detach.
  auto made = JXScreenTable::make(JXScreenKind::photo, {nullptr, container, photo(container, 1)});
  auto viewer = std::dynamic_pointer_cast<JXPhotoViewController>(made);
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->playQueue()->allObjects().size(), 4u);
  EXPECT_EQ(viewer->playQueue()->currentObject(), photo(container, 1));
  auto mini = JXScreenTable::make(JXScreenKind::miniPlayer, {local_, nullptr, nullptr});
  EXPECT_TRUE(std::dynamic_pointer_cast<JXMiniPlayerViewController>(mini));
}

}  // namespace

namespace {

TEST_F(PhotoViewerTest, ThePhotoTheLocalPlayerPlaysOpensTheViewer) {
  JXRegisterScreens();
  // The main controller is shared by the process, so this test has to leave it with nothing
  // presented and outside the window.
  auto main = JXNavigationController::mainController();
  window_ = Window::make();
  ViewController::setRootViewController(*window_, main);
  window_->makeKeyAndVisible();
  uitest::turn();
  auto container = album(5);
  // Only the photo is handed over. That the viewer opens on page 3 shows that it found the rest of
  // the container through it.
  ZelkMobileAppDelegate::sharedDelegate()->localPlayerWillPlay(photo(container, 3));
  uitest::wait(0.5);
  auto sheet = std::dynamic_pointer_cast<NavigationController>(main->presentedViewController());
  ASSERT_TRUE(sheet);
  // Keeping the viewer in the fixture lets TearDown remove it from the local player if a check
  // below ends the test early.
  viewer_ = std::dynamic_pointer_cast<JXPhotoViewController>(sheet->topViewController());
  ASSERT_TRUE(viewer_);
  EXPECT_EQ(viewer_->albumView()->centerPageIndex(), 3);
  EXPECT_EQ(local_->imagePlayer().get(), static_cast<JXCImagePlayerViewController*>(viewer_.get()));
  // The player's stop command closes it.
  viewer_->imagePlayerViewControllerShouldDismiss();
  uitest::wait(0.5);
  EXPECT_EQ(main->presentedViewController(), nullptr);
  EXPECT_EQ(local_->imagePlayer(), nullptr);
  // nav_ stays null in this test, so TearDown would not detach the shared controller from the
  // window.
  ViewController::setRootViewController(*window_, nullptr);
}

}  // namespace

namespace {

TEST_F(PhotoViewerTest, ALongPressOpensOneSheetWhereTheDeviceShowsIt) {
  show(album(3), 0);
  // Held well past the press duration: one sheet, not one per moment held.
  EXPECT_TRUE(uitest::longPress(*viewer_->albumView(), 1.5));
  EXPECT_EQ(ActionSheet::visibleSheets().size(), 1u);
  EXPECT_TRUE(ActionSheet::visibleSheets().front()->anchorRect().isEmpty());  // a phone's rises from the toolbar
  ActionSheet::dismissAll();
  uitest::wait(0.1);
  // The phone viewer is gone completely before the device profile changes, so the next window and
  // viewer are built from the start as on a tablet.
  ViewController::setRootViewController(*window_, nullptr);
  viewer_.reset();
  nav_.reset();
  window_.reset();
  // On a tablet the sheet points at the Save button.
  platform::DeviceProfile::setCurrent(tabletProfile());
  show(album(3), 0);
  viewer_->saveCurrentImage();
  ASSERT_EQ(ActionSheet::visibleSheets().size(), 1u);
  Rect anchor = ActionSheet::visibleSheets().front()->anchorRect();
  // The bar makes its own view for an item, so the button is found by the item it stands for and
  // its frame is then compared with the anchor.
  auto button = uitest::findFirst(*nav_->navigationBar(), [&](View& v) {
    auto* b = dynamic_cast<BarItemButton*>(&v);
    return b && b->item() == viewer_->saveButton();
  });
  ASSERT_TRUE(button);
  EXPECT_EQ(toString(anchor), toString(button->convertRectToView(button->bounds(), nullptr)));
  ActionSheet::dismissAll();
}

}  // namespace
