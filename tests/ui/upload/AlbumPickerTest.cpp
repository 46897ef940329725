// The album picker: loading "<section>/all" (directories only, in order),
// the stored album checked (the first of equal titles), a failed load, the
// three choices with their table updates, the "Create" button (gone once an
// existing album is chosen), and the reset question.
#include <gtest/gtest.h>

#include "platform/Plist.h"
#include "tests/ui/upload/UploadTestSupport.h"
#include "ui/upload/JXCameraUploadAlbumsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using namespace zelk::test;

namespace {

using Texts = std::vector<std::string>;

// The sections differ on purpose: index 0 holds three albums, two of them with the same title, so
// a check found by title can be told from a check on a wrong row; index 1 holds no album.
class AlbumPickerTest : public zelk::test::UploadScreensTest {
 protected:
  // The base SetUp runs first and the sections are in place before the server is registered. Tests
  // that loop over cases call this again by hand, on the same attic_ object.
  void SetUp() override {
    UploadScreensTest::SetUp();
    attic_.addSection("Camera Roll", {"Summer", "Winter", "Summer"}, 3);
    attic_.addSection("Empty");
    addServer(attic_, "Attic");
  }
  // Opens the picker on the photo section with this index; at() throws when there is no such
  // section. It returns after the overlays are gone and the load has ended, so a test can read the
  // table straight away. The checks are EXPECT because a function that returns a value can't use
  // ASSERT.
  Ref<JXCameraUploadAlbumsViewController> open(long section = 0) {
    auto sections = photoSections();
    screen_ = makeRef<JXCameraUploadAlbumsViewController>(sections.at(size_t(section)));
    // Pushed over another screen, as the settings screen pushes it.
    nav_ = present(makeRef<ViewController>());
    nav_->pushViewController(screen_, false);
    waitVisible(screen_);
    EXPECT_TRUE(waitForOverlays());
    EXPECT_TRUE(runUntil([&] { return screen_->albumsLoaded(); }));
    uitest::turn();
    return screen_;
  }
  TableView& table() { return *screen_->tableView(); }
  // Collects the checked rows of the three sections in table order. Comparing the whole list
  // catches a missing check as well as a second one left behind.
  std::vector<platform::ui::IndexPath> checks() {
    std::vector<platform::ui::IndexPath> out;
    for (long s = 0; s < 3; ++s)
      for (long r = 0; r < table().numberOfRowsInSection(s); ++r)
        if (accessory(table(), {s, r}) == TableViewCellAccessoryType::checkmark) out.push_back({s, r});
    return out;
  }
  Texts albumTexts() {
    Texts out;
    for (long r = 0; r < table().numberOfRowsInSection(2); ++r) out.push_back(cellText(table(), {2, r}));
    return out;
  }
  // Reads the engine's stored name, not the screen's state, so a test can tell what is saved from
  // what the table shows.
  static std::optional<std::string> stored() { return JXCameraUploadManager::instance()->currentAlbum(); }
  Ref<BarButtonItem> createButton() { return screen_->navigationItem()->rightBarButtonItem(); }

  zelk::test::FakePhotoServer attic_{"attic"};
  Ref<JXCameraUploadAlbumsViewController> screen_;
  Ref<NavigationController> nav_;
};

TEST_F(AlbumPickerTest, LoadsTheDirectoriesOfTheSectionInOrder) {
  open();
  EXPECT_EQ(screen_->title(), "Album");
  // One row for "None", one for "New Album", and one for each of the three directories.
  EXPECT_EQ(rowCounts(table()), (std::vector<long>{1, 1, 3}));
  EXPECT_EQ(cellText(table(), {0, 0}), "None (add directly to library)");
  EXPECT_EQ(cellText(table(), {1, 0}), "New Album");
  EXPECT_EQ(albumTexts(), (Texts{"Summer", "Winter", "Summer"}));
  EXPECT_EQ(checks(), (std::vector<platform::ui::IndexPath>{{0, 0}}));
}

TEST_F(AlbumPickerTest, TheStoredAlbumIsCheckedTheFirstOfEqualTitles) {
  struct Case {
    const char* name;
    std::optional<std::string> album;
    std::vector<platform::ui::IndexPath> checked;
  } cases[] = {
      {"none stored", std::nullopt, {{0, 0}}},
      {"the second title", std::string("Winter"), {{2, 1}}},
      {"two of that title", std::string("Summer"), {{2, 0}}},
      {"a new album not listed yet", std::string("Trips"), {{0, 0}}},
      {"case matters", std::string("winter"), {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is stored before the screen opens, so the check comes from the load and not from a
    // tap.
    JXCameraUploadManager::instance()->saveCurrentAlbumName(c.album);
    open();
    EXPECT_EQ(checks(), c.checked);
    EXPECT_EQ(stored(), c.album);  // an unlisted name stays stored
    // Ends this case's fixture and builds the next by hand. The last SetUp is matched by the
    // TearDown that the test framework runs itself.
    TearDown();
    SetUp();
  }
}

TEST_F(AlbumPickerTest, AnEmptySectionAndAFailedLoadOfferNoneAndNewAlbum) {
  open(1);
  EXPECT_EQ(rowCounts(table()), (std::vector<long>{1, 1, 0}));
  EXPECT_EQ(checks(), (std::vector<platform::ui::IndexPath>{{0, 0}}));
  // The first picker has to be gone before open() presents another one; the wait gives the
  // dismissal time to end.
  JXNavigationController::mainController()->dismissViewController(false);
  uitest::wait(0.3);
  attic_.setAlbumsStatus(500);
  open(0);
  // A failed load looks like an empty section. open() has also seen albumsLoaded() turn true, so
  // that flag means the load ended, not that it succeeded.
  EXPECT_EQ(rowCounts(table()), (std::vector<long>{1, 1, 0}));
  EXPECT_TRUE(alertTexts().empty());
}

TEST_F(AlbumPickerTest, ANewAlbumIsStoredOnCreate) {
  // With "Winter" stored beforehand, the test can show that choosing "New Album" leaves the old
  // name in place until "Create".
  JXCameraUploadManager::instance()->saveCurrentAlbumName(std::string("Winter"));
  open();
  ASSERT_TRUE(tap(table(), {1, 0}));
  uitest::turn();
  EXPECT_TRUE(screen_->newAlbum());
  // Section 1 grows from one row to two: the name field appears under "New Album".
  EXPECT_EQ(rowCounts(table()), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(cellText(table(), {1, 1}), "Album Name");
  EXPECT_EQ(checks(), (std::vector<platform::ui::IndexPath>{{1, 0}}));
  ASSERT_NE(createButton(), nullptr);
  EXPECT_EQ(createButton()->title(), "Create");
  EXPECT_FALSE(createButton()->isEnabled());
  EXPECT_EQ(stored(), "Winter");  // nothing stored before "Create"
  // The field takes the focus after 0.3 s.
  ASSERT_TRUE(runUntil([&] { return screen_->albumTextField() && screen_->albumTextField()->isFirstResponder(); }));
  uitest::type("S");
  EXPECT_TRUE(createButton()->isEnabled());
  uitest::deleteBackward();
  EXPECT_FALSE(createButton()->isEnabled());
  uitest::type("Summer 2014");
  EXPECT_TRUE(createButton()->isEnabled());
  // Tapping "New Album" again changes nothing.
  ASSERT_TRUE(tap(table(), {1, 0}));
  EXPECT_EQ(screen_->albumTextField()->text(), "Summer 2014");
  // The button is found and tapped in the navigation controller's view, which proves that it is on
  // screen as well as set on the navigation item.
  auto button = uitest::findByText(*nav_->view(), "Create");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(uitest::tap(*button));
  EXPECT_EQ(stored(), "Summer 2014");
  // The picker leaves the stack after storing. That needs a screen beneath it, which open() has
  // pushed it over.
  ASSERT_TRUE(runUntil([&] { return nav_->topViewController() != screen_; }));
}

TEST_F(AlbumPickerTest, AnEmptiedNameCreatesNothing) {
  open();
  ASSERT_TRUE(tap(table(), {1, 0}));
  ASSERT_TRUE(runUntil([&] { return screen_->albumTextField() && screen_->albumTextField()->isFirstResponder(); }));
  uitest::type("Trips");
  auto field = screen_->albumTextField();
  // The whole name replaced by nothing: the button stays enabled...
  ASSERT_TRUE(field->shouldChangeCharacters(*field, TextRange{0, 5}, ""));
  // shouldChangeCharacters only asks for permission, so the test must change the text itself. The
  // range {0, 5} covers the five letters of "Trips".
  field->setText("");
  EXPECT_TRUE(createButton()->isEnabled());
  // ... and does nothing.
  createButton()->performAction();
  uitest::turn();
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(nav_->topViewController(), screen_);
}

TEST_F(AlbumPickerTest, AnExistingAlbumAfterNewAlbumRemovesCreate) {
  open();
  ASSERT_TRUE(tap(table(), {1, 0}));
  ASSERT_TRUE(runUntil([&] { return screen_->albumTextField() != nullptr; }));
  uitest::type("Tr");
  // An existing album is stored by the tap itself; no "Create" is needed, and the half-typed "Tr"
  // is dropped with its row.
  ASSERT_TRUE(tap(table(), {2, 1}));
  uitest::turn();
  EXPECT_EQ(stored(), "Winter");
  EXPECT_FALSE(screen_->newAlbum());
  EXPECT_EQ(screen_->albumTextField(), nullptr);
  EXPECT_EQ(createButton(), nullptr);
  EXPECT_EQ(uitest::findByText(*nav_->view(), "Create"), nullptr);
  EXPECT_EQ(rowCounts(table()), (std::vector<long>{1, 1, 3}));
  EXPECT_EQ(checks(), (std::vector<platform::ui::IndexPath>{{2, 1}}));
  // The chosen album again: stored again, still checked.
  ASSERT_TRUE(tap(table(), {2, 1}));
  EXPECT_EQ(stored(), "Winter");
  // "None" removes the stored name.
  ASSERT_TRUE(tap(table(), {0, 0}));
  uitest::turn();
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(checks(), (std::vector<platform::ui::IndexPath>{{0, 0}}));
  EXPECT_EQ(screen_->lastSelectedIndexPath(), (platform::ui::IndexPath{0, 0}));
}

TEST_F(AlbumPickerTest, TheResetQuestionBeforeAChange) {
  auto engine = JXCameraUploadManager::instance();
  // Leaves exactly one name in the engine's record of uploads, which is what makes the screen ask.
  // An ASSERT in here ends the lambda, not the test.
  auto recordUpload = [&] {
    engine->clearUploadedPhotoURLs();
    platform::Array names{platform::Value(std::string("IMG_0001#1.jpg"))};
    ASSERT_TRUE(platform::Plist::writeFile(platform::Value(names), engine->pathForUploadedPhotoURLsStore()));
  };
  recordUpload();
  open();
  // The current choice asks nothing.
  ASSERT_TRUE(tap(table(), {0, 0}));
  EXPECT_TRUE(alertTexts().empty());
  tap(table(), {2, 0});
  ASSERT_EQ(alertTexts().size(), 1u);
  // While the question is open the choice is still pending and nothing is stored.
  EXPECT_EQ(stored(), std::nullopt);
  ASSERT_TRUE(uitest::tapAlertButton("Continue"));
  uitest::turn();
  EXPECT_EQ(stored(), "Summer");
  // "Continue" keeps the record, so the next change asks again; "Start Over" below clears it.
  EXPECT_TRUE(engine->hasPreviousUploads());
  tap(table(), {2, 1});
  ASSERT_TRUE(uitest::tapAlertButton("Start Over"));
  uitest::turn();
  EXPECT_EQ(stored(), "Winter");
  EXPECT_FALSE(engine->hasPreviousUploads());
}

}  // namespace
