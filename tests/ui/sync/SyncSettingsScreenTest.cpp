// The sync settings screen over the real sync manager: sections with and
// without items, the storage footer's signed arithmetic, the slider texts,
// dragging items and the reconciliation of the order with the engine's list.
#include <gtest/gtest.h>

#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "platform/DeviceProfile.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "servers/JXConfigSettings.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/ui/sync/SyncScreenTestSupport.h"
#include "ui/kit/JXSliderTableCell.h"
#include "ui/kit/JXSliderViewController.h"
#include "ui/sync/JXSyncSettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Gives the shared sync manager a list of hand-made items, shows the settings screen through the
// base fixture and reads it back, through its table or by calling its data source methods
// directly. A list set before show() is what the screen starts from; one set afterwards stands for
// the engine's list changing under it. show() waits for the background size measurement, because
// the storage footer depends on it. The order and the footer arithmetic are also checked as static
// functions without a screen, and the slider tests swap in a device profile with a known disk.
Ref<JXCSyncItem> item(int id, const char* title) {
  auto i = makeRef<JXCSyncItem>();
  i->setSyncItemId(id);
  i->setTitle(std::string(title));
  i->setRootTitle(std::string("Movies"));
  return i;
}

// Reduces items to their ids, so an expected order can be written as plain numbers and compared by
// value, not by object.
std::vector<int> ids(const JXSyncSettingsViewController::Items& items) {
  std::vector<int> out;
  for (const auto& i : items) out.push_back(i->id());
  return out;
}

class SyncSettingsScreenTest : public zelk::test::SyncScreenTest {
 protected:
  void SetUp() override {
    SyncScreenTest::SetUp();
    // The limit is counted in megabytes, so 2048 stands for 2 GB. It is written before any screen
    // exists, and showOn() later replaces it for the slider tests.
    platform::UserDefaults::standard().setInteger(JXCSyncStorageLimitKey, 2048);
  }
  void TearDown() override {
    // This reference goes first: the base then empties the navigation and the window, and a screen
    // still held here would outlive that and the last run of the main queue.
    screen_.reset();
    SyncScreenTest::TearDown();
  }
  // Puts a whole new list in place and never edits the old one, so it can also be called while a
  // screen is up.
  void setItems(JXCSyncList::Items items) {
    auto list = makeRef<JXCSyncList>();
    list->setSyncItems(std::move(items));
    manager_->setSyncList(list);
  }
  Ref<JXSyncSettingsViewController> show() {
    screen_ = showKind<JXSyncSettingsViewController>(JXScreenKind::syncSettings);
    // The used size is measured in the background, and a footer read earlier could miss it. The
    // wait gives up after five seconds; the turn that follows lets the screen act on the result.
    platform::RunLoop::main().runUntil([&] { return !screen_->calculatingDataSize(); }, platform::Seconds(5));
    uitest::turn();
    return screen_;
  }
  // Asks the screen itself and not the table, so nullopt means that the section has no footer.
  std::optional<std::string> footer(long section) { return screen_->titleForFooterInSection(*screen_->tableView(), section); }

  Ref<JXSyncSettingsViewController> screen_;
};

// No list is set, so the item section stays but holds one placeholder row, and the fourth section
// seen with items is absent.
TEST_F(SyncSettingsScreenTest, WithoutItemsThreeSectionsAndThePlaceholder) {
  show();
  auto table = screen_->tableView();
  EXPECT_EQ(screen_->title(), "Sync Settings");
  EXPECT_TRUE(table->isEditing());
  EXPECT_EQ(table->numberOfSections(), 3);
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);  // the test phone has no cellular interface
  EXPECT_EQ(table->numberOfRowsInSection(2), 1);
  auto placeholder = table->cellForRowAtIndexPath({2, 0});
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->textLabel().text(), "No synced content");
  EXPECT_EQ(screen_->titleForHeaderInSection(*table, 2), "Synced Content");
  EXPECT_EQ(footer(2), std::nullopt);
  // The placeholder sits in the item section but stands for no item, so there is nothing a drag
  // could reorder.
  EXPECT_FALSE(screen_->canMoveRowAtIndexPath(*table, {2, 0}));
  auto storage = footer(1);
  ASSERT_TRUE(storage);
  // The amount in front of these words depends on what was measured during the run, so just the
  // fixed part is compared.
  EXPECT_NE(storage->find("currently in use."), std::string::npos) << *storage;
}

TEST_F(SyncSettingsScreenTest, ItemsAreListedAndDragsLandInTheirSection) {
  setItems({item(1, "Film One"), item(2, "Album Two"), item(3, "Show Three")});
  show();
  auto table = screen_->tableView();
  EXPECT_EQ(table->numberOfSections(), 4);
  EXPECT_EQ(table->numberOfRowsInSection(2), 3);
  EXPECT_EQ(screen_->heightForRowAtIndexPath(*table, {2, 0}), 52);
  EXPECT_EQ(screen_->heightForRowAtIndexPath(*table, {0, 0}), 44);
  EXPECT_EQ(footer(2), "Drag items to change their priority. Items at the top of the list will be synced first.");
  auto row = table->cellForRowAtIndexPath({2, 1});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->textLabel().text(), "Album Two");
  ASSERT_TRUE(row->detailTextLabel());
  EXPECT_EQ(row->detailTextLabel()->text(), "Movies");
  // The table is in editing mode for the drag handles alone; this style keeps delete and insert
  // controls off the rows.
  EXPECT_EQ(screen_->editingStyleForRowAtIndexPath(*table, {2, 0}), TableViewCellEditingStyle::none);

  // A drop proposed in another section is turned into the first row of the item section, whether
  // it comes from above (0, 1) or from below (3). Inside the section the proposed row stands.
  for (long section : {0L, 1L, 3L})
    EXPECT_EQ(screen_->targetIndexPathForMoveFromRowAtIndexPath(*table, {2, 2}, {section, 0}), (IndexPath{2, 0}));
  EXPECT_EQ(screen_->targetIndexPathForMoveFromRowAtIndexPath(*table, {2, 2}, {2, 1}), (IndexPath{2, 1}));

  // Dropping a row where it came from must not mark the order as changed, or leaving the screen
  // would send an order nobody altered.
  screen_->moveRowAtIndexPath(*table, {2, 1}, {2, 1});
  EXPECT_FALSE(screen_->syncItemOrderChanged());
  // The item is taken out first and then put in: 1, 2, 3 without its last is 1, 2, and 3 at row 0
  // gives 3, 1, 2.
  screen_->moveRowAtIndexPath(*table, {2, 2}, {2, 0});
  EXPECT_EQ(ids(screen_->syncItems()), (std::vector<int>{3, 1, 2}));
  EXPECT_TRUE(screen_->syncItemOrderChanged());
  // Taking 3 out of 3, 1, 2 leaves two items, so row 5 lies past the end and 3 goes last.
  screen_->moveRowAtIndexPath(*table, {2, 0}, {2, 5});  // past the end: appended
  EXPECT_EQ(ids(screen_->syncItems()), (std::vector<int>{1, 2, 3}));
}

// The drag leaves the screen with 3, 1, 2 while the manager's list becomes something else. In the
// first case the list is 1, 4 when the screen goes, so the order that fits is 1, 4; in the second
// nothing is left to order.
TEST_F(SyncSettingsScreenTest, LeavingAfterTheListChangedSendsOnlyAReconciledOrder) {
  struct Case {
    const char* name;
    JXCSyncList::Items listWhenLeaving;
  };
  const Case cases[] = {
      {"an item gone and one added", {item(1, "Film One"), item(4, "New Four")}},
      {"the list emptied", {}},
  };
  for (const auto& c : cases) {
    setItems({item(1, "Film One"), item(2, "Album Two"), item(3, "Show Three")});
    show();
    screen_->moveRowAtIndexPath(*screen_->tableView(), {2, 2}, {2, 0});
    ASSERT_TRUE(screen_->syncItemOrderChanged());
    setItems(c.listWhenLeaving);
    // Starts after the drag and the new list, so it holds what leaving the screen logs and nothing
    // from the preparation.
    zelk::test::LogCapture log;
    // Emptying the navigation takes the screen away, which is when it deals with a changed order.
    // screen_ still holds the object, so its flag can be read afterwards.
    JXNavigationController::mainController()->setViewControllers({});
    uitest::turn();
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !screen_->syncItemOrderChanged(); },
                                                   platform::Seconds(10)))
        << c.name;
    // The old order 3, 1, 2 against the list 1, 4 would lack 4 and bring in 2 and 3, the two
    // things these messages complain of.
    EXPECT_FALSE(log.contains("Item array must contain all existing items.")) << c.name;
    EXPECT_FALSE(log.contains("Item array cannot contain new items.")) << c.name;
    EXPECT_EQ(manager_->state(), 0) << c.name;  // idle before: no new run
    screen_.reset();
  }
}

// The result holds exactly the ids of the current list: those also in mine come first, in my
// order, and the others follow in the list's order.
TEST(SyncSettingsOrder, TheUploadedOrderFollowsTheEnginesCurrentList) {
  struct Case {
    std::vector<int> mine, current, expected;
  };
  const Case cases[] = {
      {{3, 1, 2}, {1, 2, 3}, {3, 1, 2}},
      {{3, 1, 2}, {1, 3}, {3, 1}},           // an item gone meanwhile is dropped
      {{2, 1}, {1, 2, 4}, {2, 1, 4}},        // a new one is appended
      {{2, 1}, {}, {}},                      // nothing left: nothing to send
      {{}, {5, 6}, {5, 6}},
  };
  for (const auto& c : cases) {
    JXSyncSettingsViewController::Items mine, current;
    // The two lists are built from separate objects with equal ids, so a match has to be made by
    // id; comparing references would find nothing in common.
    for (int id : c.mine) mine.push_back(item(id, "mine"));
    for (int id : c.current) current.push_back(item(id, "current"));
    EXPECT_EQ(ids(JXSyncSettingsViewController::reconciledOrder(mine, current)), c.expected);
  }
}

TEST(SyncSettingsStorage, TheFooterIsSigned) {
  constexpr std::uint64_t MB = 1 << 20;
  struct Case {
    std::uint64_t used;
    // The limit is in megabytes while used and free are in bytes, so it must be scaled before the
    // subtraction. It is signed because the difference may fall below zero.
    std::int64_t limit;
    std::uint64_t free;
    const char* footer;
  };
  // Available is the smaller of limit minus used and free minus 100 MB. 2048 - 512 is 1536 MB, or
  // 1.50 GB. 2048 - 3000 is -952, which unsigned would wrap to a huge amount and here reads as no
  // space. Exactly zero is still "0 MB available": 50 MB free gives -50 and no space, 100 MB free
  // gives 0.
  const Case cases[] = {
      {512 * MB, 2048, 10000 * MB, "512 MB currently in use.\n1.50 GB available."},
      {3000 * MB, 2048, 10000 * MB, "2.93 GB currently in use.\nNo space available."},  // limit below use
      {0, 2048, 50 * MB, "0 MB currently in use.\nNo space available."},                // free below 100 MB
      {0, 2048, 100 * MB, "0 MB currently in use.\n0 MB available."},
      {100 * MB, 100, 10000 * MB, "100 MB currently in use.\n0 MB available."},
      // Synced, but less than a megabyte: not "0 MB".
      {100 * 1024, 2048, 10000 * MB, "Less than 1 MB currently in use.\n2.00 GB available."},
      {430 * 1024, 2048, 10000 * MB, "Less than 1 MB currently in use.\n2.00 GB available."},
      {MB - 1, 2048, 10000 * MB, "Less than 1 MB currently in use.\n2.00 GB available."},
      {MB, 2048, 10000 * MB, "1 MB currently in use.\n2.00 GB available."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JXSyncSettingsViewController::storageFooter(c.used, c.limit, c.free), c.footer);
}

// The key path has no influence on the answers. Values are megabytes, shown in gigabytes with one
// decimal: 2560 / 1024 is 2.5.
TEST_F(SyncSettingsScreenTest, SliderRangeAndText) {
  show();
  EXPECT_EQ(screen_->sliderMinimumValueForKeyPath("ignored"), 1024);
  // The upper end follows the disk of the profile in use, so its exact value is left to the tests
  // that set that profile.
  EXPECT_GT(screen_->sliderMaximumValueForKeyPath("ignored"), 0);
  EXPECT_EQ(screen_->sliderTextForKeyPath("ignored", 1024), "1.0 GB");
  EXPECT_EQ(screen_->sliderTextForKeyPath("ignored", 2560), "2.5 GB");
}

// The slider reaches the size of the disk, not what is free on it: on a
// 252 GB disk with 64 GB free, the limit the launch gives (half the disk)
// reads 126.0 GB and the slider goes up to the whole disk; what may still be
// synced is the footer's "available", the smaller of the two.
class StorageSliderTest : public SyncSettingsScreenTest {
 protected:
  static constexpr std::uint64_t kMB = 1ull << 20;
  // 258020 / 1024 rounds to 252.0 and half of it, 129010, to 126.0. The free figure is 64 * 1024 +
  // 100, so that exactly 64 GB remain once the footer holds back its 100 MB.
  static constexpr std::uint64_t kDiskMB = 258020, kFreeMB = 65636;

  void SetUp() override {
    // A copy, taken before anything else, because setCurrent replaces the profile for the whole
    // process.
    saved_ = *platform::DeviceProfile::current();
    SyncSettingsScreenTest::SetUp();
  }
  void TearDown() override {
    // The screen is torn down while the test's profile is still in force; the saved one returns
    // when nothing shown can react to it.
    SyncSettingsScreenTest::TearDown();
    platform::DeviceProfile::setCurrent(saved_);
  }
  // The profile decides both the disk figures and whether the slider sits in the row (tablet) or
  // on its own screen (phone). Profile and limit have to be set before show(), which builds the
  // screen from them.
  void showOn(bool tablet) {
    auto profile = tablet ? platform::ui::tabletProfile() : platform::ui::phoneProfile();
    profile.totalDiskBytes = kDiskMB * kMB;
    profile.freeDiskBytes = kFreeMB * kMB;
    platform::DeviceProfile::setCurrent(profile);
    platform::UserDefaults::standard().setInteger(JXCSyncStorageLimitKey, kDiskMB / 2);
    show();
  }
  void expectTheWholeDisk(JXSliderTableCell& slider) {
    // Both 258020 and 129010 are below 2^24, so a float holds them exactly and equality is a fair
    // test.
    EXPECT_EQ(slider.cellSlider()->maximumValue(), float(kDiskMB));
    EXPECT_EQ(slider.cellSlider()->minimumValue(), 1024.0f);
    EXPECT_EQ(slider.cellSlider()->value(), float(kDiskMB / 2));
    EXPECT_EQ(screen_->sliderTextForKeyPath("ignored", int(kDiskMB)), "252.0 GB");
    auto storage = footer(1);
    ASSERT_TRUE(storage);
    // The leading line break ties the match to the start of the footer's second line, so a longer
    // number ending in 64.00 would not pass.
    EXPECT_NE(storage->find("\n64.00 GB available."), std::string::npos) << *storage;
  }
  platform::DeviceProfile saved_;
};

TEST_F(StorageSliderTest, OnAPhoneTheSliderScreenReachesTheWholeDisk) {
  showOn(false);
  auto table = screen_->tableView();
  // The row shows the value and opens the slider on a screen of its own.
  auto row = table->cellForRowAtIndexPath({1, 0});
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->detailTextLabel());
  EXPECT_EQ(row->detailTextLabel()->text(), "126.0 GB");
  ASSERT_TRUE(uitest::tapRow(*table, {1, 0}));
  auto main = JXNavigationController::mainController();
  // Looks at the top screen anew on each call, since the tap's push may not have finished; until
  // then the cast gives null.
  auto editor = [&] { return std::dynamic_pointer_cast<JXSliderViewController>(main->topViewController()); };
  platform::RunLoop::main().runUntil([&] { return editor() != nullptr; }, platform::Seconds(5));
  ASSERT_TRUE(editor());
  uitest::turn();
  auto slider = std::dynamic_pointer_cast<JXSliderTableCell>(editor()->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(slider);
  expectTheWholeDisk(*slider);
  for (const auto& cut : cutTexts()) ADD_FAILURE() << "cut: " << cut;
}

TEST_F(StorageSliderTest, OnATabletTheRowsSliderReachesTheWholeDisk) {
  showOn(true);
  // The data source's cell: the row as the table gets it.
  auto row = screen_->cellForRowAtIndexPath(*screen_->tableView(), {1, 0});
  ASSERT_TRUE(row);
  auto slider = std::dynamic_pointer_cast<JXSliderTableCell>(row);
  ASSERT_TRUE(slider) << typeid(*row).name();
  expectTheWholeDisk(*slider);
}

// window_ is filled in before show(), so showScreen() uses this window with its look and makes
// none of its own. The second picture comes from a fresh screen, shown after the list was removed.
TEST_F(SyncSettingsScreenTest, Pictures) {
  window_ = Window::make();
  useAppLook(window_.get());
  setItems({item(1, "Film One"), item(2, "Album Two"), item(3, "Show Three")});
  show();
  writePicture(*Renderer::renderWindow(*window_), "sync-settings-items", "Sync settings", "with items, editing");
  manager_->setSyncList(nullptr);
  screen_.reset();
  show();
  writePicture(*Renderer::renderWindow(*window_), "sync-settings-empty", "Sync settings", "no synced content");
}

// The shared check posts 1000 notices twice and expects one reload for each burst, read from the
// screen's own counter.
TEST_F(SyncSettingsScreenTest, ABurstOfProgressNoticesIsOneReload) {
  show();
  expectOneReloadPerBurstOfProgressNotices([&] { return screen_->reloadsOnMain(); });
}

}  // namespace
