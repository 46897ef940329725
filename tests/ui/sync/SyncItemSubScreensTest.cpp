// The screens the sync item screen and the sync settings open: the limit
// picker (defaults by kind, the two pickers over the dimming control, the
// value kept when leaving), the quality screens and automatic sync; and the
// sync settings' rows that open them, Delete All and the order upload
// against the fake account service.
#include <gtest/gtest.h>

#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/DatePicker.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/PickerDriver.h"
#include "platform/ui/testing/TableDriver.h"
#include "sync/JXCSyncLocation.h"
#include "sync/JXCSyncPolicy.h"
#include "tests/ui/sync/SyncItemScreenTestSupport.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/sync/JXAutoSyncSettingsViewController.h"
#include "ui/sync/JXSyncItemLimitViewController.h"
#include "ui/sync/JXSyncItemViewController.h"
#include "ui/sync/JXSyncQualitySettingsViewController.h"
#include "ui/sync/JXSyncSettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using zelk::test::FakeAnswer;
using zelk::test::runUntil;
using zelk::test::syncItemsPath;
using zelk::test::syncItemXML;

namespace {

// Builds an item by hand, with no id and without adding it to the manager's list, so the limit
// screen treats it as new. Policy and qualities are left alone for a test to set before it makes
// the screen.
Ref<JXCSyncItem> newItem(JXCSyncItemType type) {
  auto item = makeRef<JXCSyncItem>();
  item->setTitle(std::string("Things"));
  item->setMetadataType(type);
  item->location()->setType(JXCSyncLocationType::directory);
  return item;
}

// Adds to the fixture a way to stack a screen on an item screen, a text dump of a table, and a
// list of the screens a test has shown.
class SyncSubScreensTest : public zelk::test::SyncItemScreenFixture {
 protected:
  // The references must go before the base TearDown. It empties the navigation stack and then ends
  // the strict count, and a screen still held here would be alive, with its observers, at that
  // moment.
  void TearDown() override {
    shownScreens_.clear();
    SyncItemScreenFixture::TearDown();
  }
  // The screen pushed on an item screen, as the item screen pushes it.
  template <class T>
  Ref<T> pushOnItemScreen(const Ref<JXCSyncItem>& item, Ref<T> screen) {
    // The owner is made for the same item and stays below the pushed screen, so a later pop
    // returns to it as it would in the app. The wait lets the push settle before a test taps or
    // measures.
    auto owner = makeRef<JXSyncItemViewController>(item);
    showScreen(owner);
    JXNavigationController::mainController()->pushViewController(screen, false);
    uitest::wait(0.4);
    shownScreens_.push_back(owner);
    shownScreens_.push_back(screen);
    return screen;
  }
  // Flattens the table in section order, so an index counts across sections: with four rows per
  // section, entry 4 is row 0 of section 1. A full line reads "label = detail (checked)".
  std::vector<std::string> texts(TableView& table) {
    std::vector<std::string> out;
    for (long s = 0; s < table.numberOfSections(); ++s)
      for (long r = 0; r < table.numberOfRowsInSection(s); ++r) {
        // A row without a cell becomes "?" rather than being skipped, which keeps the later
        // indexes in step with the rows.
        auto cell = table.cellForRowAtIndexPath({s, r});
        std::string line = cell ? cell->textLabel().text() : "?";
        // An empty detail text is left out, so a row without a value reads as its bare label.
        if (cell && cell->detailTextLabel() && !cell->detailTextLabel()->text().empty())
          line += " = " + cell->detailTextLabel()->text();
        if (cell && cell->accessoryType() == TableViewCellAccessoryType::checkmark) line += " (checked)";
        out.push_back(line);
      }
    return out;
  }
  // Keeps shown screens alive after they are popped, until TearDown lets them go.
  std::vector<Ref<ViewController>> shownScreens_;
};

// ---- Limit picker

TEST_F(SyncSubScreensTest, LimitDefaultsByKind) {
  // The values expected for one kind of item. Durations are in minutes, so 360 is six hours; a
  // photo has duration 0 and two rows, because its duration row is missing.
  struct Case {
    JXCSyncItemType type;
    int maximum, count, duration;
    long rows;
  };
  const Case cases[] = {
      {JXCSyncItemType::unknown, 100, 10, 20, 3}, {JXCSyncItemType::movie, 100, 10, 360, 3},
      {JXCSyncItemType::episode, 200, 15, 240, 3}, {JXCSyncItemType::track, 250, 50, 600, 3},
      {JXCSyncItemType::photo, 300, 100, 0, 2},   {JXCSyncItemType::clip, 200, 25, 20, 3},
  };
  for (const auto& c : cases) {
    auto item = newItem(c.type);
    // With the scope on count, 77 would show up as the count if the screen read this policy. For a
    // movie the expected count is still 10.
    item->policy()->setScope(JXCSyncPolicyScope::count);
    item->policy()->setValue(77);  // a new item starts from the defaults all the same
    auto limit = JXSyncItemLimitViewController::withSyncItem(item);
    EXPECT_EQ(limit->maximumCount(), c.maximum);
    EXPECT_EQ(limit->countValue(), c.count);
    EXPECT_EQ(limit->durationValue(), c.duration);
    EXPECT_EQ(limit->numberOfRowsInSection(*limit->tableView(), 0), c.rows);
    EXPECT_EQ(limit->countPicker()->numberOfRowsInComponent(0), c.maximum);
    // Row 0 of the wheel stands for one item, so a count of 10 selects row 9, and a maximum of 100
    // gives rows for 1 to 100.
    EXPECT_EQ(limit->countPicker()->selectedRowInComponent(0), c.count - 1);
  }
  // A listed item starts from its own policy.
  serveList({syncItemXML(12, "Films", "movie", "directory", "scope=\"count\" value=\"7\"")});
  // The item comes from the manager after the list was loaded, so its count of 7 replaces the
  // movie default of 10. Its policy says nothing about duration, which keeps the default of 360
  // minutes.
  auto limit = JXSyncItemLimitViewController::withSyncItem(manager_->syncItemWithId(12));
  EXPECT_EQ(limit->countValue(), 7);
  EXPECT_EQ(limit->durationValue(), 360);
}

// Follows one value through the screen: the wheel changes the count, hiding the picker refreshes
// the row's text, and popping the screen puts the count into the item's policy.
TEST_F(SyncSubScreensTest, CountPickerFollowsTheWheelAndIsWrittenOnLeaving) {
  useAppLook(nullptr);  // the fixture makes the window later
  auto item = newItem(JXCSyncItemType::movie);
  auto limit = pushOnItemScreen(item, JXSyncItemLimitViewController::withSyncItem(item));
  EXPECT_EQ(limit->title(), "Limit");
  EXPECT_EQ(texts(*limit->tableView()),
            (std::vector<std::string>{"None", "By number of items = 10 (checked)", "By duration"}));
  writePicture(*Renderer::renderWindow(*window_), "sync-limit-count", "Sync limit", "by number of items");
  ASSERT_TRUE(uitest::tapRow(*limit->tableView(), {0, 1}));
  uitest::wait(0.4);
  ASSERT_TRUE(limit->blockingView());
  EXPECT_TRUE(limit->countPicker()->superview());
  EXPECT_FALSE(limit->tableView()->isScrollEnabled());
  // The picker is placed in the table's scrolled coordinates. Its bottom edge is the view's height
  // plus the scroll offset, which puts it at the visible bottom; scrolling is off while it shows,
  // so a drag cannot move it away.
  EXPECT_DOUBLE_EQ(limit->countPicker()->frame().maxY(), limit->view()->frame().height() + limit->tableView()->contentOffset().y);
  EXPECT_FLOAT_EQ(limit->blockingView()->alpha(), 1);
  writePicture(*Renderer::renderWindow(*window_), "sync-limit-count-picker", "Sync limit", "number picker shown");
  // Three rows on from row 9 is row 12, which stands for 13. The count follows at once, before the
  // picker is hidden.
  uitest::turnWheel(*limit->countPicker(), 0, 3);
  EXPECT_EQ(limit->countValue(), 13);
  // A touch on the dimming control hides the picker.
  const Point above = limit->blockingView()->convertPointToWindow({160, limit->tableView()->contentOffset().y + 20});
  // The point lies 20 below the visible top, well above the picker. The tap returns the view it
  // hit, which proves that the dimming control and not a table row took the touch.
  EXPECT_EQ(uitest::tap(*window_, above), limit->blockingView());
  // Hiding takes time; the dimming control and the picker are checked for removal after the wait.
  uitest::wait(0.5);
  EXPECT_FALSE(limit->blockingView());
  EXPECT_FALSE(limit->countPicker()->superview());
  EXPECT_TRUE(limit->tableView()->isScrollEnabled());
  EXPECT_EQ(texts(*limit->tableView())[1], "By number of items = 13 (checked)");
  // The policy is checked after the pop, because leaving the screen is the step that hands the
  // value over.
  JXNavigationController::mainController()->popViewControllerAnimated(false);
  uitest::turn();
  EXPECT_EQ(item->policy()->scope(), JXCSyncPolicyScope::count);
  EXPECT_EQ(item->policy()->value(), 13);
}

TEST_F(SyncSubScreensTest, DurationPickerOpensOnTheDefaultAndKeepsAtLeastFiveMinutes) {
  useAppLook(nullptr);  // the fixture makes the window later
  auto item = newItem(JXCSyncItemType::movie);
  // Starting from no limit shows that tapping the duration row also moves the check mark to it.
  item->policy()->setScope(JXCSyncPolicyScope::all);
  auto limit = pushOnItemScreen(item, JXSyncItemLimitViewController::withSyncItem(item));
  writePicture(*Renderer::renderWindow(*window_), "sync-limit-none", "Sync limit", "none");
  ASSERT_TRUE(uitest::tapRow(*limit->tableView(), {0, 2}));
  uitest::wait(0.4);
  EXPECT_TRUE(limit->datePicker()->superview());
  EXPECT_EQ(limit->datePicker()->datePickerMode(), DatePickerMode::countDownTimer);
  // The picker counts in seconds and the screen in minutes: 360 minutes are 21600 seconds, shown
  // in the row as 06:00.
  EXPECT_DOUBLE_EQ(limit->datePicker()->countDownDuration(), 360 * 60);
  EXPECT_EQ(texts(*limit->tableView())[2], "By duration = 06:00 (checked)");
  writePicture(*Renderer::renderWindow(*window_), "sync-limit-duration-picker", "Sync limit", "duration picker shown");
  // Sets the picker without a wheel event, so the 90 minutes can reach the screen only by being
  // read from the picker when it is hidden.
  limit->datePicker()->setCountDownDuration(90 * 60);
  limit->hideView();
  uitest::wait(0.5);
  EXPECT_EQ(limit->durationValue(), 90);
  EXPECT_EQ(texts(*limit->tableView())[2], "By duration = 01:30 (checked)");

  // Less than five minutes is kept as five.
  ASSERT_TRUE(uitest::tapRow(*limit->tableView(), {0, 2}));
  uitest::wait(0.4);
  // 60 seconds are one minute, below the lower bound, so the kept duration is 5. This time the
  // picker is closed through pickerViewTapped, which has to apply the same bound.
  limit->datePicker()->setCountDownDuration(60);
  limit->pickerViewTapped();
  uitest::wait(0.5);
  EXPECT_EQ(limit->durationValue(), 5);
}

// Here nothing hides the picker before the screen goes, so leaving must itself take over the value
// that the wheels show.
TEST_F(SyncSubScreensTest, LeavingWhileTheDurationPickerShowsKeepsThePickedValue) {
  auto item = newItem(JXCSyncItemType::movie);
  auto limit = pushOnItemScreen(item, JXSyncItemLimitViewController::withSyncItem(item));
  ASSERT_TRUE(uitest::tapRow(*limit->tableView(), {0, 2}));
  uitest::wait(0.4);
  // The wheel of hours turned back by four: 2 hours.
  uitest::turnWheel(*limit->datePicker()->pickerView(), 0, -4);
  // Six hours less four are two, so the picker holds 7200 seconds and the policy later gets 120
  // minutes.
  EXPECT_DOUBLE_EQ(limit->datePicker()->countDownDuration(), 120 * 60);
  JXNavigationController::mainController()->popViewControllerAnimated(false);
  uitest::turn();
  EXPECT_EQ(item->policy()->scope(), JXCSyncPolicyScope::duration);
  EXPECT_EQ(item->policy()->value(), 120);
}

TEST_F(SyncSubScreensTest, NoneKeepsThePolicyValue) {
  auto item = newItem(JXCSyncItemType::photo);
  // 42 differs from the photo default of 100. If it survives, leaving with "None" has changed the
  // scope and written no count over the value.
  item->policy()->setValue(42);
  auto limit = pushOnItemScreen(item, JXSyncItemLimitViewController::withSyncItem(item));
  EXPECT_EQ(texts(*limit->tableView()).size(), 2u) << "no duration for photos";
  ASSERT_TRUE(uitest::tapRow(*limit->tableView(), {0, 0}));
  uitest::wait(0.4);
  // "None" has no value to pick, so its row must not bring up the dimming control.
  EXPECT_FALSE(limit->blockingView());
  JXNavigationController::mainController()->popViewControllerAnimated(false);
  uitest::turn();
  EXPECT_EQ(item->policy()->scope(), JXCSyncPolicyScope::all);
  EXPECT_EQ(item->policy()->value(), 42);
}

// ---- Quality and automatic sync

TEST_F(SyncSubScreensTest, DefaultQualitySectionsAreIndependent) {
  useAppLook(nullptr);  // the fixture makes the window later
  auto& d = platform::UserDefaults::standard();
  // The standard defaults are shared between tests. Clearing the keys makes the audio and picture
  // sections start without a stored value.
  for (auto key : {JXCSyncQualityVideoKey, JXCSyncQualityAudioKey, JXCSyncQualityPictureKey}) d.removeObject(std::string(key));
  d.setInteger(std::string(JXCSyncQualityVideoKey), 2);
  auto quality = makeRef<JXSyncQualitySettingsViewController>();
  showScreen(quality);
  shownScreens_.push_back(quality);
  auto table = quality->tableView();
  EXPECT_EQ(quality->title(), "Default Quality");
  EXPECT_EQ(table->numberOfSections(), 3);
  EXPECT_EQ(quality->titleForHeaderInSection(*table, 1), "Audio");
  EXPECT_EQ(quality->titleForFooterInSection(*table, 0), std::nullopt);
  EXPECT_EQ(quality->titleForFooterInSection(*table, 2),
            "Changes to quality settings will not affect content already synced to your iPhone.");
  // The stored number is the row in its section: 2 is the third row, "Medium". Entry 4 of the
  // flattened list is the first audio row, where a missing value puts the check mark.
  EXPECT_EQ(texts(*table)[2], "Medium (checked)");
  EXPECT_EQ(texts(*table)[4], "Highest (checked)") << "a key without a value reads 0";
  writePicture(*Renderer::renderWindow(*window_), "sync-quality-default", "Sync quality", "default qualities");
  // Row 3 of the audio section stores 3 under the audio key. The video key must keep its 2 and the
  // picture key its 0, and the check mark moves within the audio section.
  ASSERT_TRUE(uitest::tapRow(*table, {1, 3}));
  EXPECT_EQ(d.integerForKey(std::string(JXCSyncQualityAudioKey)), 3);
  EXPECT_EQ(d.integerForKey(std::string(JXCSyncQualityVideoKey)), 2);
  EXPECT_EQ(d.integerForKey(std::string(JXCSyncQualityPictureKey)), 0);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 3})->accessoryType(), TableViewCellAccessoryType::checkmark);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->accessoryType(), TableViewCellAccessoryType::none);
  // Sections 0 to 2 have a key each; the first index past them gives none.
  EXPECT_EQ(JXSyncQualitySettingsViewController::keyForSection(3), std::nullopt);
  for (auto key : {JXCSyncQualityVideoKey, JXCSyncQualityAudioKey, JXCSyncQualityPictureKey}) d.removeObject(std::string(key));
}

TEST_F(SyncSubScreensTest, ItemQualityFollowsTheKindAndSetsAllThree) {
  useAppLook(nullptr);  // the fixture makes the window later
  auto item = newItem(JXCSyncItemType::track);
  // For a track the check mark comes from the audio quality, so setting just that one is enough to
  // check "High".
  item->setAudioQuality(JXCSyncQuality::high);
  auto quality = pushOnItemScreen(item, makeRef<JXSyncQualitySettingsViewController>(item));
  auto table = quality->tableView();
  EXPECT_EQ(quality->title(), "Quality");
  EXPECT_EQ(table->numberOfSections(), 1);
  EXPECT_EQ(quality->titleForHeaderInSection(*table, 0), std::nullopt);
  EXPECT_TRUE(quality->titleForFooterInSection(*table, 0));
  EXPECT_EQ(texts(*table), (std::vector<std::string>{"Highest", "High (checked)", "Medium", "Low"}));
  writePicture(*Renderer::renderWindow(*window_), "sync-quality-item", "Sync quality", "one item (a track)");
  ASSERT_TRUE(uitest::tapRow(*table, {0, 2}));
  // The one choice goes to the three qualities together, including the two that this screen does
  // not show for a track.
  EXPECT_EQ(item->videoQuality(), JXCSyncQuality::medium);
  EXPECT_EQ(item->audioQuality(), JXCSyncQuality::medium);
  EXPECT_EQ(item->pictureQuality(), JXCSyncQuality::medium);
}

TEST_F(SyncSubScreensTest, AutomaticSyncSwitchesWriteTheirDefaults) {
  useAppLook(nullptr);  // the fixture makes the window later
  auto& d = platform::UserDefaults::standard();
  // The two settings start with opposite values, so a switch bound to the wrong key would show the
  // wrong state.
  d.setBool("JXSyncAutomatically", false);
  d.setBool("JXSyncOnModifyItem", true);
  auto autoSync = makeRef<JXAutoSyncSettingsViewController>();
  showScreen(autoSync);
  shownScreens_.push_back(autoSync);
  EXPECT_EQ(autoSync->title(), "Sync Automatically");
  auto table = autoSync->tableView();
  ASSERT_EQ(table->numberOfSections(), 1);
  ASSERT_EQ(table->numberOfRowsInSection(0), 2);
  auto opening = std::dynamic_pointer_cast<JXSwitchTableCell>(table->cellForRowAtIndexPath({0, 0}));
  auto modifying = std::dynamic_pointer_cast<JXSwitchTableCell>(table->cellForRowAtIndexPath({0, 1}));
  ASSERT_TRUE(opening && modifying);
  EXPECT_EQ(opening->textLabel().text(), "When Opening Zelk");
  EXPECT_FALSE(opening->isOn());
  EXPECT_TRUE(modifying->isOn());
  writePicture(*Renderer::renderWindow(*window_), "sync-automatically", "Sync automatically", "two switches");
  ASSERT_TRUE(uitest::tap(*opening->cellSwitch()));
  EXPECT_TRUE(d.boolForKey("JXSyncAutomatically"));
  ASSERT_TRUE(uitest::tap(*modifying->cellSwitch()));
  // This leaves the setting at false, the value the fixture's SetUp gave it, so just the other key
  // is removed below.
  EXPECT_FALSE(d.boolForKey("JXSyncOnModifyItem"));
  d.removeObject("JXSyncAutomatically");
}

// ---- The sync settings screen's rows, Delete All and the order

TEST_F(SyncSubScreensTest, SettingsRowsOpenTheirScreens) {
  useAppLook(nullptr);  // the fixture makes the window later
  serveList({syncItemXML(12, "Films"), syncItemXML(13, "Shows", "episode")});
  // Leaving an item screen sends its item.
  service_.set("PUT", syncItemsPath() + "/12", FakeAnswer(200, "<SyncItem id=\"12\" version=\"2\"/>"));
  service_.set("PUT", syncItemsPath() + "/13", FakeAnswer(200, "<SyncItem id=\"13\" version=\"2\"/>"));
  auto settings = showKind<JXSyncSettingsViewController>(JXScreenKind::syncSettings);
  uitest::turn();
  auto main = JXNavigationController::mainController();
  struct Case {
    IndexPath row;
    const char* title;
  };
  // Section 2 lists the synced items in the served order, so row 1 is "Shows" and row 0 is
  // "Films".
  const Case cases[] = {{{0, 0}, "Default Quality"}, {{0, 1}, "Sync Automatically"}, {{2, 1}, "Shows"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(uitest::tapRow(*settings->tableView(), c.row)) << c.title;
    uitest::wait(0.6);
    // Makes sure that a screen was pushed before its title is compared and it is popped; otherwise
    // the pop would act on the settings screen.
    ASSERT_NE(main->topViewController(), settings) << c.title;
    EXPECT_EQ(main->topViewController()->title(), c.title);
    main->popViewControllerAnimated(false);
    uitest::wait(0.3);
  }
  // "Films" is opened last and stays on top, because its screen is examined further than by title.
  ASSERT_TRUE(uitest::tapRow(*settings->tableView(), {2, 0}));
  uitest::wait(0.6);
  auto item = std::dynamic_pointer_cast<JXSyncItemViewController>(main->topViewController());
  ASSERT_TRUE(item);
  // The pushed screen must work on the manager's own item object, so that edits reach the list.
  EXPECT_EQ(item->syncItem(), manager_->syncItemWithId(12));
  EXPECT_FALSE(item->isOwnMode());
  writePicture(*Renderer::renderWindow(*window_), "sync-item-pushed", "Sync item", "pushed mode from the sync settings");
}

TEST_F(SyncSubScreensTest, DeleteAllRemovesEveryItemThroughTheService) {
  serveList({syncItemXML(12, "Films"), syncItemXML(13, "Shows", "episode")});
  service_.set("DELETE", syncItemsPath() + "/12", FakeAnswer(200, ""));
  service_.set("DELETE", syncItemsPath() + "/13", FakeAnswer(200, ""));
  auto settings = showKind<JXSyncSettingsViewController>(JXScreenKind::syncSettings);
  uitest::turn();
  auto table = settings->tableView();
  // With items listed, the delete button has a section of its own, number 3, after the items. Once
  // the list is empty that section goes and three remain.
  ASSERT_EQ(table->numberOfSections(), 4);
  auto button = std::dynamic_pointer_cast<JXButtonTableCell>(table->cellForRowAtIndexPath({3, 0}));
  ASSERT_TRUE(button);
  // Cancel changes nothing.
  ASSERT_TRUE(uitest::tap(*button->button()));
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Are you sure you want to delete your synced content?"});
  ASSERT_TRUE(uitest::tapAlertButton("Cancel"));
  uitest::turn();
  // After Cancel both items are still listed and the service has seen no request for item 12.
  EXPECT_EQ(manager_->allSyncItems()->size(), 2u);
  EXPECT_TRUE(service_.requests(syncItemsPath() + "/12").empty());

  ASSERT_TRUE(uitest::tap(*button->button()));
  ASSERT_TRUE(uitest::tapAlertButton("Delete"));
  // Waits until the progress overlay is gone and a little longer, so the requests are counted
  // after the deletion has run.
  ASSERT_TRUE(settle());
  EXPECT_EQ(service_.requests(syncItemsPath() + "/12").size(), 1u);
  EXPECT_EQ(service_.requests(syncItemsPath() + "/13").size(), 1u);
  EXPECT_EQ(manager_->allSyncItems()->size(), 0u);
  EXPECT_TRUE(settings->syncItems().empty());
  // The data size is worked out again in the background after the deletion. The table's sections
  // are read once that has ended.
  EXPECT_TRUE(runUntil([&] { return !settings->calculatingDataSize(); }, 5));
  uitest::turn();
  EXPECT_EQ(table->numberOfSections(), 3);
  EXPECT_EQ(table->cellForRowAtIndexPath({2, 0})->textLabel().text(), "No synced content");
}

// The user's order is made on one list and sent against another: ids that are gone drop out, new
// ones follow at the end, and an empty list sends nothing.
TEST_F(SyncSubScreensTest, TheOrderUploadReconcilesWithTheCurrentList) {
  struct Case {
    const char* name;
    std::vector<std::string> listWhenLeaving;
    const char* ids;  // nullptr: nothing sent
  };
  const Case cases[] = {
      {"unchanged list", {syncItemXML(1, "One"), syncItemXML(2, "Two"), syncItemXML(3, "Three")}, "ids=3,1,2"},
      {"an item gone and a new one", {syncItemXML(1, "One"), syncItemXML(3, "Three"), syncItemXML(4, "Four")},
       "ids=3,1,4"},
      {"emptied", {}, nullptr},
  };
  service_.set("PUT", syncItemsPath() + "/order", FakeAnswer(200, ""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is served afresh for each case, since the case before left it reordered or
    // replaced.
    serveList({syncItemXML(1, "One"), syncItemXML(2, "Two"), syncItemXML(3, "Three")});
    auto settings = showKind<JXSyncSettingsViewController>(JXScreenKind::syncSettings);
    uitest::turn();
    // Moving the third row to the top turns 1, 2, 3 into 3, 1, 2. If the list then becomes 1, 3,
    // 4, item 2 drops out and 4 is appended, giving 3, 1, 4.
    settings->moveRowAtIndexPath(*settings->tableView(), {2, 2}, {2, 0});
    serveList(c.listWhenLeaving);
    // The fake service keeps its requests across the cases, so a new upload is recognised by the
    // count going up by one.
    const size_t before = service_.requests(syncItemsPath() + "/order").size();
    // Emptying the navigation stack makes the settings screen leave, and that starts the upload.
    JXNavigationController::mainController()->setViewControllers({});
    uitest::turn();
    // The flag clears in the emptied case too, so it serves as the end signal whether or not a
    // request was sent.
    ASSERT_TRUE(runUntil([&] { return !settings->syncItemOrderChanged(); }, 10));
    auto sent = service_.requests(syncItemsPath() + "/order");
    if (!c.ids) {
      EXPECT_EQ(sent.size(), before);
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1);
    // Just the start of the query is compared, because other parameters may follow the ids. The
    // raw text is used so that the commas are checked as they were sent.
    EXPECT_EQ(rawQuery(sent.back()).substr(0, std::string(c.ids).size()), c.ids);
    auto all = manager_->allSyncItems();
    ASSERT_TRUE(all && !all->empty());
    // The manager's own list has to take the new order as well, with the moved item first.
    EXPECT_EQ(all->front()->id(), 3);
  }
}

}  // namespace
