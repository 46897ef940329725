// The camera upload settings: rows per engine state and device, the switch
// with its lockout on the manual clock, library creation against the fake
// photo server (made off the main thread; a failure leaves the engine's
// lists alone), the locked rows, the mobile-data switch, the wizard page and
// the way in from the settings root.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/FileManager.h"
#include "platform/Plist.h"
#include "platform/NotificationCenter.h"
#include "platform/PhotoLibrary.h"
#include "tests/support/MediaFixtures.h"
#include "tests/ui/upload/UploadTestSupport.h"
#include "ui/settings/JXSettingsViewController.h"
#include "ui/upload/JXCameraUploadAlbumsViewController.h"
#include "ui/upload/JXCameraUploadLibrariesViewController.h"
#include "ui/upload/JXCameraUploadNewLibraryViewController.h"
#include "ui/upload/JXCameraUploadSettingsViewController.h"
#include "ui/upload/JXUploadPhotoTableViewCell.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using namespace zelk::test;

namespace {

using Texts = std::vector<std::string>;

// The fake server starts without sections and unregistered, because the tests differ in just that:
// whether a server is known, whether it has a photo section, and whether its version is accepted.
class CameraUploadSettingsTest : public zelk::test::UploadScreensTest {
 protected:
  // Shows the given screen, such as a wizard page set up by the test, or a plain one when none is
  // given. It also fills screen_, which table() and switchCell() dereference, so they must not be
  // used before it.
  Ref<JXCameraUploadSettingsViewController> open(Ref<JXCameraUploadSettingsViewController> screen = nullptr) {
    screen_ = screen ? screen : makeRef<JXCameraUploadSettingsViewController>();
    nav_ = present(screen_);
    return screen_;
  }
  TableView& table() { return *screen_->tableView(); }
  // Null when the first row is missing or is not a switch cell, as on a wizard page, where section
  // 0 is empty. The tests fetch the cell again after a reload, since the table may then show the
  // row with another one.
  Ref<JXSwitchTableCell> switchCell() {
    return std::dynamic_pointer_cast<JXSwitchTableCell>(table().cellForRowAtIndexPath({0, 0}));
  }
  // Reads the saved setting itself, so a test sees what would outlive the screen and not just the
  // position of the switch.
  static bool enabled() { return platform::UserDefaults::standard().boolForKey(JXCameraUploadEnabledKey); }

  zelk::test::FakePhotoServer fake_{"attic-photos"};
  Ref<JXCameraUploadSettingsViewController> screen_;
  Ref<NavigationController> nav_;
};

TEST_F(CameraUploadSettingsTest, RowsPerStateAndDevice) {
  struct Case {
    const char* name;
    bool wizard, cellular, server, on;
    // Row counts of sections 0 and 1. Section 1 has one row, plus one for a compatible server and
    // one for a cellular device: 1 + 1 + 1 = 3 with both. With cellular but no server the count is
    // 2, and the second row is "Album", not the cellular switch.
    std::vector<long> rows;
    Texts library;  // texts of section 1
  } cases[] = {
      {"off, no server, no cellular", false, false, false, false, {1, 1}, {"No servers available"}},
      {"off, no server, cellular", false, true, false, false, {1, 2}, {"No servers available", "Album"}},
      {"off, server, cellular", false, true, true, false, {1, 3}, {"Library", "Album", "Use Cellular Data"}},
      {"off, server, no cellular", false, false, true, false, {1, 2}, {"Library", "Album"}},
      {"wizard, server, cellular", true, true, true, false, {0, 3}, {"Library", "Album", "Use Cellular Data"}},
      {"wizard, no server, no cellular", true, false, false, false, {0, 1}, {"No servers available"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device and the server are set before the screen is made, so the rows reflect them from
    // the first load.
    platform::DeviceProfile::setCurrent(uploadDevice(c.cellular));
    if (c.server) {
      fake_.addSection("Camera Roll");
      addServer(fake_, "Attic");
    }
    auto screen = open(JXCameraUploadSettingsViewController::usingWizard(c.wizard));
    EXPECT_EQ(screen->title(), "Camera Upload");
    EXPECT_EQ(rowCounts(table()), c.rows);
    Texts texts;
    for (long r = 0; r < table().numberOfRowsInSection(1); ++r) texts.push_back(cellText(table(), {1, r}));
    EXPECT_EQ(texts, c.library);
    // A wizard page has no row in section 0, so there is no cell to ask.
    if (!c.wizard) {
      EXPECT_EQ(cellText(table(), {0, 0}), "Camera Upload");
    }
    if (c.server) {
      // Nothing has been saved in this test; the screen offers the first photo section by itself
      // and shows it as "title (server)".
      EXPECT_EQ(detailText(table(), {1, 0}), "Camera Roll (Attic)");
    } else {
      EXPECT_EQ(detailText(table(), {1, 0}), "");
    }
    if (table().numberOfRowsInSection(1) > 1) {
      EXPECT_EQ(detailText(table(), {1, 1}), "None");
    }
    TearDown();
    SetUp();
  }
}

TEST_F(CameraUploadSettingsTest, TheSwitchIsLockedForOneSecondOnTheManualClock) {
  open();
  platform::ManualClock clock;
  // Declared after the clock, so it is destroyed first and the manual clock is still alive while
  // it is installed.
  platform::ScopedClock scoped(clock);
  auto cell = switchCell();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->tag(), JXCameraUploadSettingsViewController::kSwitchTag);
  EXPECT_FALSE(cell->isOn());
  // One tap has two effects at once: the setting is saved and the switch is disabled.
  ASSERT_TRUE(uitest::tap(*cell->cellSwitch()));
  EXPECT_TRUE(enabled());
  EXPECT_FALSE(cell->cellSwitch()->isEnabled());
  // A second flip inside the lockout does nothing.
  uitest::tap(*cell->cellSwitch());
  EXPECT_TRUE(enabled());
  // Time moves only through advance(), so the lockout can be measured exactly: 0.5 here, 0.95
  // after the next step, where the switch is still locked, and 1.0 after the last, where it opens.
  clock.advance(platform::Seconds(0.5));
  // A reload inside the lockout keeps it.
  table().reloadData();
  uitest::turn();
  // Asks the table for the cell again, because the reload may have replaced the one held in cell.
  // The lock must therefore come from the screen's state, not from the old cell.
  EXPECT_FALSE(switchCell()->cellSwitch()->isEnabled());
  clock.advance(platform::Seconds(0.45));
  EXPECT_FALSE(switchCell()->cellSwitch()->isEnabled());
  clock.advance(platform::Seconds(0.05));
  uitest::turn();
  EXPECT_TRUE(switchCell()->cellSwitch()->isEnabled());
  ASSERT_TRUE(uitest::tap(*switchCell()->cellSwitch()));
  EXPECT_FALSE(enabled());
  // The second flip started a lockout of its own; it runs out here, before the manual clock goes
  // away with the test.
  clock.advance(platform::Seconds(1));
  uitest::turn();
}

TEST_F(CameraUploadSettingsTest, SwitchingOnWithoutAPhotoSectionMakesTheLibraryOffTheMainThread) {
  addServer(fake_, "Attic");  // compatible, no photo section yet
  open();
  // No such library exists yet. The row already shows the name and the server that switching on
  // would use.
  EXPECT_EQ(detailText(table(), {1, 0}), "Mobile Photos (Attic)");
  // The server keeps the creation request waiting, which gives the test time to look at the screen
  // in between. If the request ran on the main thread, the wait below could not turn it.
  fake_.holdCreations(true);
  ASSERT_TRUE(uitest::tap(*switchCell()->cellSwitch()));
  // The request waits at the server while the main thread turns.
  ASSERT_TRUE(runUntil([&] { return !JXNavigationController::mainController()->visibleHUDTexts().empty(); }));
  EXPECT_EQ(JXNavigationController::mainController()->visibleHUDTexts(), Texts{"Creating..."});
  EXPECT_TRUE(screen_->isCreatingLibrary());
  fake_.holdCreations(false);
  ASSERT_TRUE(waitForOverlays());
  // One flip of the switch sends exactly one request.
  ASSERT_EQ(fake_.creations().size(), 1u);
  auto request = fake_.creations().front();
  EXPECT_EQ(request.fields["type"], "photo");
  EXPECT_EQ(request.fields["name"], "Mobile Photos");
  EXPECT_EQ(request.fields["location"], "Mobile Photos");
  EXPECT_EQ(request.fields["agent"], "com.zelkapp.agents.none");
  EXPECT_EQ(request.fields["scanner"], "Zelk Photo Scanner");
  EXPECT_EQ(request.fields["relative"], "1");
  // The new section is the target; the upload waits for the refreshed list.
  auto engine = JXCameraUploadManager::instance();
  // The identifier of the new section is saved as soon as it is made, before the engine has a
  // section object for it.
  EXPECT_EQ(engine->savedLocationID(), fake_.sections().front().location);
  EXPECT_FALSE(engine->isActive());
  // The text alone proves nothing, since it read the same before the library existed.
  // selectedSection() is set once the refreshed list holds the real section.
  ASSERT_TRUE(runUntil([&] { return detailText(table(), {1, 0}) == "Mobile Photos (Attic)" && screen_->selectedSection(); }));
  EXPECT_TRUE(alertTexts().empty());
}

TEST_F(CameraUploadSettingsTest, AFailedCreationLeavesTheCopiedListAndTheStagingFolderAlone) {
  addServer(fake_, "Attic");
  fake_.setCreateStatus(500);
  auto engine = JXCameraUploadManager::instance();
  // A photo staged and copied for the earlier target.
  const std::string staged = engine->photosTemporaryFolder() + "/IMG_0001#7.jpg";
  ASSERT_TRUE(zelk::test::writeFile(staged, zelk::test::makeJPEG(8, 8)));
  // Any number that the fake server did not hand out would do; finding 99 again at the end shows
  // that the saved target was not touched.
  platform::UserDefaults::standard().setInteger(JXCameraUploadLocationIDKey, 99);
  platform::Array copied{platform::Value(std::string("assets-library://asset/asset.JPG?id=7&ext=JPG"))};
  ASSERT_TRUE(platform::Plist::writeFile(platform::Value(copied), engine->pathForCopiedPhotosURLsStore()));
  open();
  ASSERT_TRUE(uitest::tap(*switchCell()->cellSwitch()));
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(waitForAlert());
  // The message names both the library and the server, and this list also proves that a single
  // alert is shown.
  EXPECT_EQ(alertTexts(),
            Texts{"Unable to Create Library | The library \"Mobile Photos\" could not be created on Attic."});
  EXPECT_TRUE(platform::FileManager::fileExists(staged));
  EXPECT_TRUE(platform::FileManager::fileExists(engine->pathForCopiedPhotosURLsStore()));
  // The target is still the earlier one and no run has started, although the switch was flipped.
  EXPECT_EQ(engine->savedLocationID(), 99);
  EXPECT_FALSE(engine->isActive());
  EXPECT_EQ(screen_->selectedSection(), nullptr);
}

TEST_F(CameraUploadSettingsTest, SwitchingOffForgetsTheSectionAndRemovesTheProgressRow) {
  fake_.addSection("Camera Roll");
  addServer(fake_, "Attic");
  auto engine = JXCameraUploadManager::instance();
  // The section and the setting are saved before the screen opens, so it starts in the switched-on
  // state without a tap and without the lockout.
  engine->saveCurrentSection(photoSections().front());
  platform::UserDefaults::standard().setBool(JXCameraUploadEnabledKey, true);
  // A transfer held at the server keeps the run going while the row shows.
  zelk::test::writeFile(engine->photosTemporaryFolder() + "/BIG#1.jpg", [] {
    auto jpeg = zelk::test::makeJPEG(16, 16);
    // Zeros after the image bring the file to 2 << 20 = 2097152 bytes, so the transfer is large
    // while the picture stays tiny.
    jpeg.resize(2 << 20, 0);
    return jpeg;
  }());
  // The staged file is "BIG#1.jpg", but the server sees it as "BIG.jpg": the part from the number
  // sign to the extension is not in the uploaded name.
  fake_.holdUpload("BIG.jpg");
  open();
  // Both conditions have to hold at the same moment: the engine is running and the table has
  // gained its second row.
  ASSERT_TRUE(runUntil([&] { return engine->isActive() && table().numberOfRowsInSection(0) == 2; }));
  auto progress = std::dynamic_pointer_cast<JXUploadPhotoTableViewCell>(table().cellForRowAtIndexPath({0, 1}));
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(table().rectForRowAtIndexPath({0, 1}).height(), 54);
  EXPECT_EQ(progress->titleLabel()->text(), "Uploading...");
  // This is the text before the first notice with a photo count has reached the screen.
  EXPECT_EQ(progress->subtitleLabel()->text(), "Processing photos");
  EXPECT_TRUE(progress->activityIndicator()->isAnimating());
  // A notice from the engine (posted off the main thread).
  platform::Dictionary info;
  info["image"] = platform::Value(zelk::test::solidImage(40, 40, Color::rgb(0.2f, 0.6f, 1)));
  info["remainingPhotos"] = platform::Value(static_cast<long long>(5));
  // get() blocks the main thread until post() has returned. A screen that waited for the main
  // thread inside its handler would hang here; it has to pass the work on and return.
  std::async(std::launch::async, [&] {
    platform::NotificationCenter::defaultCenter().post(JXCameraUploadDidStartUploadingPhotoNotification, nullptr, info);
  }).get();
  // The new count arrives only when the main thread turns again, so it is awaited and not read at
  // once.
  ASSERT_TRUE(runUntil([&] { return screen_->statusPhotosRemaining() == 5; }));
  uitest::turn();
  // Fetched again, because the update may have reloaded the row with another cell.
  progress = std::dynamic_pointer_cast<JXUploadPhotoTableViewCell>(table().cellForRowAtIndexPath({0, 1}));
  EXPECT_EQ(progress->subtitleLabel()->text(), "5 photos remaining");
  EXPECT_NE(progress->photoView()->image(), nullptr);
  // Library and album are locked while camera upload is on.
  EXPECT_EQ(accessory(table(), {1, 0}), TableViewCellAccessoryType::none);
  // The tap should have no effect, so there is nothing to wait for; the fixed pause gives a
  // wrongly opened picker time to show up before the top screen is compared.
  tap(table(), {1, 0});
  uitest::wait(0.5);
  EXPECT_EQ(topOf(nav_), screen_);

  ASSERT_TRUE(uitest::tap(*switchCell()->cellSwitch()));
  EXPECT_FALSE(enabled());
  // Switching off drops the saved section as well as the setting, so a later start has to choose
  // its target again.
  EXPECT_FALSE(engine->hasSectionSaved());
  EXPECT_FALSE(engine->isActive());
  ASSERT_TRUE(runUntil([&] { return table().numberOfRowsInSection(0) == 1; }));
  // Released only after the row has gone, which shows that switching off does not wait for the
  // transfer still held at the server.
  fake_.releaseHold();
  // With camera upload off, the library row can be opened again.
  EXPECT_EQ(accessory(table(), {1, 0}), TableViewCellAccessoryType::disclosureIndicator);
}

TEST_F(CameraUploadSettingsTest, AFinishedRunRemovesTheRowAndARunWithoutTargetIsPaused) {
  // The server is known but its version is too low, so the screen behaves as if there were none.
  addServer(fake_, "Attic", std::string("0.9.8.12"));  // too old: no compatible server
  open();
  EXPECT_EQ(cellText(table(), {1, 0}), "No servers available");
  ASSERT_TRUE(uitest::tap(*switchCell()->cellSwitch()));
  // Nothing to make, nothing to save; the run starts and finds no photo.
  EXPECT_TRUE(fake_.creations().empty());
  // Switching on could not fix a target, yet the run still starts and has to end by itself.
  EXPECT_FALSE(JXCameraUploadManager::instance()->hasSectionSaved());
  ASSERT_TRUE(runUntil([&] { return !JXCameraUploadManager::instance()->isActive(); }));
  ASSERT_TRUE(runUntil([&] { return table().numberOfRowsInSection(0) == 1; }));
  // No status text is left over once the run has ended, so a later progress row does not begin
  // with an old one.
  EXPECT_FALSE(screen_->statusString());
}

// As a person meets it: the switch on the screen picks the server's photo
// library, and the photos of the camera roll arrive there with their EXIF
// dates while the progress row shows.
TEST_F(CameraUploadSettingsTest, SwitchedOnThePhotosOfTheCameraRollArriveAtTheLibrary) {
  // Without cellular the table has just the library and album rows in section 1, and the test does
  // not depend on the cellular setting.
  platform::DeviceProfile::setCurrent(uploadDevice(false));
  fake_.addSection("Camera");
  addServer(fake_, "Attic");
  // The photo library reads from a folder on disk, so placing files there fills the camera roll.
  const std::string roll = platform::PhotoLibrary::defaultRoot() + "/Camera Roll";
  std::filesystem::create_directories(roll);
  // The destructor removes the folder even when an ASSERT leaves the test early; otherwise the
  // photos would still be there for the tests that follow.
  struct RollCleanup {
    std::string path;
    ~RollCleanup() { std::filesystem::remove_all(path); }
  } cleanup{roll};
  const char* dates[] = {"2014:01:01 00:00:00", "2014:06:15 12:30:00", "2015:03:02 08:00:00"};
  for (int i = 0; i < 3; ++i) {
    // Three different dates, so that the set compared at the end has three entries and a mixed-up
    // or missing date is noticed.
    auto jpeg = zelk::test::makeJPEG(16, 16, 1, dates[i]);
    if (i == 2) jpeg.resize(1 << 20, 0);  // big enough to show the row while it goes
    ASSERT_TRUE(zelk::test::writeFile(roll + "/IMG_000" + std::to_string(i + 1) + ".JPG", jpeg));
  }
  // The hold is set before the switch is tapped, because the photo could otherwise be through
  // before the test looks.
  fake_.holdUpload("IMG_0003.JPG");
  open();
  EXPECT_EQ(detailText(table(), {1, 0}), "Camera (Attic)");
  ASSERT_TRUE(uitest::tap(*switchCell()->cellSwitch()));
  auto engine = JXCameraUploadManager::instance();
  // A photo section exists, so it becomes the target at once, without a request to create one.
  EXPECT_EQ(engine->savedLocationID(), fake_.sections().front().location);
  ASSERT_TRUE(fake_.waitForHold(20));
  ASSERT_TRUE(runUntil([&] { return table().numberOfRowsInSection(0) == 2; }));
  // A lambda rather than a variable: the row is redrawn as photos go, and each call asks for the
  // cell that is shown now.
  auto progress = [&] {
    return std::dynamic_pointer_cast<JXUploadPhotoTableViewCell>(table().cellForRowAtIndexPath({0, 1}));
  };
  ASSERT_NE(progress(), nullptr);
  // The row says "Preparing..." until a photo has gone: the other two pass
  // the held one (the session runs them side by side), and the screen hears
  // of each on the main queue.
  ASSERT_TRUE(runUntil([&] { return fake_.accepted().size() == 2; }, 20));
  // The count goes down with each; the held photo is the one left.
  EXPECT_TRUE(runUntil([&] {
    // The cell can be missing for a moment, so it is tested before its labels are read; two photos
    // of three have gone, which leaves 3 - 2 = 1.
    auto cell = progress();
    return cell && cell->titleLabel()->text() == "Uploading..." &&
           cell->subtitleLabel()->text() == "1 photos remaining";
  })) << progress()->titleLabel()->text() << " / " << progress()->subtitleLabel()->text();
  fake_.releaseHold();
  // Accepting the third photo is not the end of the run; the engine still has to finish, so both
  // are awaited.
  ASSERT_TRUE(runUntil([&] { return fake_.accepted().size() == 3 && !engine->isActive(); }, 30));
  // Sets, because the photos run side by side and may arrive in any order.
  std::set<std::string> names, created;
  for (auto& upload : fake_.accepted()) {
    // Checks that the complete file arrived, which matters most for the photo that was held
    // halfway.
    EXPECT_TRUE(upload.whole) << upload.fields["filename"];
    EXPECT_EQ(upload.fields["locationID"], std::to_string(fake_.sections().front().location));
    names.insert(upload.fields["filename"]);
    created.insert(upload.fields["createdAt"]);
  }
  EXPECT_EQ(names, (std::set<std::string>{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}));
  // Each photo's EXIF date, read in this machine's zone.
  std::set<std::string> expected;
  for (const char* date : dates) {
    // The engine's own parser gives the expected value, so the test holds in any time zone. It
    // doesn't check the parser itself, only that the date in the photo is the one sent, as whole
    // seconds since 1970.
    auto when = JXCameraUploadManager::dateFromCreatedString(date);
    ASSERT_TRUE(when);
    expected.insert(std::to_string(static_cast<long long>(when->timeIntervalSince1970())));
  }
  EXPECT_EQ(created, expected);
  ASSERT_TRUE(runUntil([&] { return table().numberOfRowsInSection(0) == 1; }));
  // The engine's record holds the three photos too; this is what later makes a change of target
  // ask about a reset.
  EXPECT_EQ(engine->uploadedPhotoURLs().size(), 3u);
}

TEST_F(CameraUploadSettingsTest, TheCellularSwitchOnlyWritesItsKey) {
  platform::DeviceProfile::setCurrent(uploadDevice(true));
  fake_.addSection("Camera Roll");
  addServer(fake_, "Attic");
  open();
  // The row may be shown by a cell that was the camera-upload switch before.
  table().reloadData();
  uitest::turn();
  // Row 2 of section 1 exists only with both a server and a cellular device, which is why the test
  // sets up both.
  auto cellular = std::dynamic_pointer_cast<JXSwitchTableCell>(table().cellForRowAtIndexPath({1, 2}));
  ASSERT_NE(cellular, nullptr);
  // The two switches share a cell class, so the tag and the delegate tell them apart. A leftover
  // tag or delegate on a reused cell would make this switch act as the camera upload one.
  EXPECT_NE(cellular->tag(), JXCameraUploadSettingsViewController::kSwitchTag);
  EXPECT_EQ(cellular->delegate(), nullptr);
  ASSERT_TRUE(uitest::tap(*cellular->cellSwitch()));
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(JXCameraUploadUseCellularDataKey));
  EXPECT_FALSE(enabled());
  EXPECT_FALSE(JXCameraUploadManager::instance()->isActive());
  // The one-second lockout belongs to the camera upload switch; this switch must not set it off.
  EXPECT_TRUE(switchCell()->cellSwitch()->isEnabled());
}

TEST_F(CameraUploadSettingsTest, TheWizardPage) {
  fake_.addSection("Camera Roll");
  addServer(fake_, "Attic");
  auto engine = JXCameraUploadManager::instance();
  // Plain pointers are enough here: they are only compared with the page, which the test keeps
  // alive.
  std::vector<ViewController*> moved;
  auto page = JXCameraUploadSettingsViewController::usingWizard(true);
  // The handler is given the page itself, and the list keeps one entry per call, so a double move
  // would show as well.
  page->setNextPageHandler([&moved](ViewController& p) { moved.push_back(&p); });
  // Set before the page opens, since it decides whether the button reads "Next" or "Done".
  page->setLast(false);
  open(page);
  auto next = page->navigationItem()->rightBarButtonItem();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->title(), "Next");
  EXPECT_EQ(table().numberOfRowsInSection(0), 0);
  // Library and album can be opened on a page, also while switched on.
  platform::UserDefaults::standard().setBool(JXCameraUploadEnabledKey, true);
  table().reloadData();
  uitest::turn();
  // The plain settings screen locks this row while camera upload is on; a wizard page has no
  // switch to turn it off with, and keeps the row open.
  EXPECT_EQ(accessory(table(), {1, 0}), TableViewCellAccessoryType::disclosureIndicator);
  ASSERT_TRUE(tap(table(), {1, 1}));
  uitest::wait(0.5);
  EXPECT_NE(std::dynamic_pointer_cast<JXCameraUploadAlbumsViewController>(topOf(nav_)), nullptr);
  // The album picker is still loading when it appears; its overlay has to go before the picker is
  // popped.
  waitForOverlays();
  nav_->popViewControllerAnimated(false);
  uitest::wait(0.3);

  // Not the last page: "Next" moves on and starts only what was on.
  platform::UserDefaults::standard().setBool(JXCameraUploadEnabledKey, false);
  next->performAction();
  // The page doesn't move by itself: it calls the handler once and passes itself.
  EXPECT_EQ(moved, std::vector<ViewController*>{page.get()});
  EXPECT_FALSE(enabled());
  EXPECT_FALSE(engine->isActive());

  // The last page: "Done" switches camera upload on and starts it.
  nav_->pushViewController(makeRef<ViewController>(), false);
  uitest::wait(0.3);
  // The change is made while another screen covers the page, so the button is read after the page
  // has appeared again with its new role.
  page->setLast(true);
  nav_->popViewControllerAnimated(false);
  uitest::wait(0.3);
  auto done = page->navigationItem()->rightBarButtonItem();
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->title(), "Done");
  done->performAction();
  // One call for "Next" and one for "Done".
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_TRUE(enabled());
  // "Done" also saved the target, which nothing had done before: the first photo section.
  EXPECT_EQ(engine->savedLocationID(), fake_.sections().front().location);
}

TEST_F(CameraUploadSettingsTest, TheLastWizardPageMakesTheLibraryWhenNoneExists) {
  addServer(fake_, "Attic");  // no photo section yet
  auto page = JXCameraUploadSettingsViewController::usingWizard(true);
  int moves = 0;
  page->setNextPageHandler([&moves](ViewController&) { ++moves; });
  page->setLast(true);
  open(page);
  page->navigationItem()->rightBarButtonItem()->performAction();
  // The wizard moves on at once and does not wait for the library; the creation is still running
  // when this is checked.
  EXPECT_EQ(moves, 1);
  ASSERT_TRUE(waitForOverlays());
  ASSERT_EQ(fake_.creations().size(), 1u);
  EXPECT_EQ(fake_.creations().front().fields["name"], "Mobile Photos");
  auto engine = JXCameraUploadManager::instance();
  EXPECT_TRUE(enabled());
  // Known by its identifier first; the section object follows when the server's list has been read
  // again, which the wait below is for.
  EXPECT_EQ(engine->savedLocationID(), fake_.sections().front().location);
  // The server lists the new section again, and the engine finds it.
  ASSERT_TRUE(runUntil([&] { return engine->currentSection() != nullptr; }));
  EXPECT_EQ(engine->currentSection()->title(), "Mobile Photos");
}

TEST_F(CameraUploadSettingsTest, ReachedFromTheSettingsRootAndBackAfterANewLibrary) {
  // The way in from the settings root is tested with a signed-in account, unlike the tests above,
  // which open the screen directly.
  signIn();
  addServer(fake_, "Attic");
  auto nav = present(makeRef<JXSettingsViewController>());
  auto root = nav->topViewController();
  auto rootTable = std::dynamic_pointer_cast<TableViewController>(root)->tableView();
  ASSERT_TRUE(tap(*rootTable, {0, 6}));
  // The push takes time, so the type of the top screen is awaited; waitVisible then makes sure it
  // takes taps before the next one is sent.
  ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<JXCameraUploadSettingsViewController>(topOf(nav)) != nullptr; }));
  auto settings = std::dynamic_pointer_cast<JXCameraUploadSettingsViewController>(topOf(nav));
  waitVisible(settings);
  // The wish for foreground upload is set by opening this screen, not by switching camera upload
  // on.
  EXPECT_TRUE(JXCameraUploadManager::instance()->shouldUseForgroundUpload());
  ASSERT_TRUE(tap(*settings->tableView(), {1, 0}));
  ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<JXCameraUploadLibrariesViewController>(topOf(nav)) != nullptr; }));
  auto picker = topOf(nav);
  waitVisible(picker);
  // Row 0 of section 0 in the library picker is "New Library".
  ASSERT_TRUE(tap(*std::dynamic_pointer_cast<TableViewController>(picker)->tableView(), {0, 0}));
  ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<JXCameraUploadNewLibraryViewController>(topOf(nav)) != nullptr; }));
  auto creator = std::dynamic_pointer_cast<JXCameraUploadNewLibraryViewController>(topOf(nav));
  waitVisible(creator);
  creator->createButton()->performAction();
  ASSERT_TRUE(waitForOverlays());
  // After a successful creation both the creator and the picker leave the stack, and the same
  // settings object is on top again, not a new one.
  ASSERT_TRUE(runUntil([&] { return topOf(nav) == settings && settings->isVisible(); }));
  // The settings root and the camera upload settings are what remains.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  // As the text can match before the list is refreshed, the selected section is awaited too.
  ASSERT_TRUE(runUntil([&] { return detailText(*settings->tableView(), {1, 0}) == "Mobile Photos (Attic)" && settings->selectedSection(); }));
  // Still covered by pickers, the foreground wish stays; leaving ends it.
  nav->popViewControllerAnimated(false);
  // The wish ends when the screen has really gone, so the pop gets time to finish.
  uitest::wait(0.3);
  EXPECT_FALSE(JXCameraUploadManager::instance()->shouldUseForgroundUpload());
}

}  // namespace
