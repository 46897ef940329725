// The home screen settings: reorder and toggle in memory, "Default", and
// both keys saved and the notice posted on every leave.
#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/ui/testing/Input.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "ui/settings/JXHomeScreenSettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

using Keys = std::vector<std::string>;

// The position in this list is the row on screen, and the expected titles in the first test follow
// the same order. A key inserted here shifts the row numbers the tests tap.
const Keys kDefaultOrder = {"ownedSections", "sharedSections", "channels", "onDeck",
                            "recentlyAdded", "queue",          "recommendations", "playlists"};
// These keys sit at rows 0, 3 and 4 of the default order. The list has an order of its own, which
// changes as rows are toggled.
const Keys kDefaultEnabled = {"ownedSections", "onDeck", "recentlyAdded"};

// Wraps the keys as string values in the array type the defaults store takes, keeping their order
// and any duplicates.
platform::Array arrayOf(const Keys& keys) {
  platform::Array a;
  for (auto& k : keys) a.emplace_back(k);
  return a;
}

// Reads a key back as plain strings so it can be compared with a Keys list. A missing key gives an
// empty list. Every element must be a string, since the value is dereferenced directly.
Keys stored(std::string_view key) {
  Keys keys;
  if (auto list = platform::UserDefaults::standard().arrayForKey(key))
    for (auto& v : *list) keys.push_back(*v.string());
  return keys;
}

// Opens the home screen settings over another screen, changes them, and compares the lists held by
// the controller with those in the user defaults before and after leaving. The observer counts the
// change notices, so a test can tell one save from several. Registered defaults stand behind the
// two keys and the stored values are removed in SetUp, so a test begins with the default lists
// unless it stores its own.
class HomeScreenSettingsTest : public zelk::test::SettingsScreenTest {
 protected:
  void SetUp() override {
    SettingsScreenTest::SetUp();
    // The packaged defaults of the two keys, as the launch registers them.
    platform::UserDefaults::standard().registerDefaults(
        {{std::string(JXHomeScreenSectionOrderKey), platform::Value(arrayOf(kDefaultOrder))},
         {std::string(JXHomeScreenEnabledSectionsKey), platform::Value(arrayOf(kDefaultEnabled))}});
    auto& defaults = platform::UserDefaults::standard();
    // Removing a stored value uncovers the registered one beneath it. Without this, lists saved by
    // an earlier test would hide the defaults.
    defaults.removeObject(JXHomeScreenSectionOrderKey);
    defaults.removeObject(JXHomeScreenEnabledSectionsKey);
    posts_ = 0;
    // The callback writes to this fixture, so the token must be released before the fixture goes
    // away; TearDown does that.
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        JXHomeScreenSettingsDidChange, [this](const platform::Notification&) { ++posts_; });
  }
  void TearDown() override {
    // Released first, so notices posted while the base class takes the screens down no longer
    // reach the counter.
    observer_.reset();
    SettingsScreenTest::TearDown();
  }
  // Shows the settings on top of a first screen, so that it can be left.
  Ref<JXHomeScreenSettingsViewController> open() {
    // A navigation controller does not pop its root, so a plain screen goes underneath to make
    // leaving possible.
    show(makeRef<JXStyledTableViewController>());
    auto screen = makeRef<JXHomeScreenSettingsViewController>();
    JXNavigationController::mainController()->pushViewController(screen, false);
    uitest::turn();
    return screen;
  }
  // Pops without animation and turns the loop once, so the saving and posting tied to leaving are
  // done when the caller checks.
  void leave() {
    JXNavigationController::mainController()->popViewControllerAnimated(false);
    uitest::turn();
  }
  // Looks at the editing accessory because this table stays in editing mode, where the ordinary
  // accessory is not the one displayed. The row must be on screen, as the cell comes from the
  // table.
  bool checked(TableView& table, long row) {
    return table.cellForRowAtIndexPath({0, row})->editingAccessoryType() == TableViewCellAccessoryType::checkmark;
  }
  int posts_ = 0;
  platform::ObserverToken observer_;
};

TEST_F(HomeScreenSettingsTest, ShowsEveryKeyInOrderWithTheEnabledOnesChecked) {
  auto screen = open();
  auto table = screen->tableView();
  EXPECT_EQ(screen->title(), "Home Screen");
  EXPECT_TRUE(table->isEditing());
  // Tables ignore row taps while editing unless this is set, and the toggling depends on those
  // taps.
  EXPECT_TRUE(table->allowsSelectionDuringEditing());
  EXPECT_EQ(screen->navigationItem()->rightBarButtonItem()->title(), "Default");
  EXPECT_EQ(screen->titleForHeaderInSection(*table, 0), "Sections");
  ASSERT_EQ(table->numberOfRowsInSection(0), 8);
  const Keys titles = {"My Library", "Shared Libraries", "Channels", "On Deck",
                       "Recently Added", "Queue", "Recommendations", "Playlists"};
  for (long row = 0; row < 8; ++row) {
    auto cell = table->dataSource()->cellForRowAtIndexPath(*table, {0, row});
    EXPECT_EQ(cell->textLabel().text(), titles[size_t(row)]);
    EXPECT_TRUE(cell->showsReorderControl());
    // The rows at which the three enabled keys stand in the default order.
    const bool on = row == 0 || row == 3 || row == 4;
    EXPECT_EQ(cell->editingAccessoryType() == TableViewCellAccessoryType::checkmark, on) << row;
  }
  // No delete or insert control may appear beside the rows, though the table is in editing mode
  // for the sake of reordering.
  EXPECT_EQ(screen->editingStyleForRowAtIndexPath(*table, {0, 0}), TableViewCellEditingStyle::none);
  // An unknown key gives an empty title, so a stale key in the stored order has no text but does
  // no other harm here.
  EXPECT_EQ(JXHomeScreenSettingsViewController::titleForKey("unknown"), "");
}

TEST_F(HomeScreenSettingsTest, LeavingWithoutAChangeStillSavesAndPostsOnce) {
  open();
  // Opening alone posts nothing, so the single post counted below comes from leaving.
  EXPECT_EQ(posts_, 0);
  leave();
  EXPECT_EQ(posts_, 1);
  EXPECT_EQ(stored(JXHomeScreenSectionOrderKey), kDefaultOrder);
  EXPECT_EQ(stored(JXHomeScreenEnabledSectionsKey), kDefaultEnabled);
}

TEST_F(HomeScreenSettingsTest, DraggingTheFirstRowToTheEndStoresTheNewOrderOnLeaving) {
  auto screen = open();
  auto table = screen->tableView();
  // The target is the row's final position. Taking out row 0 moves the other seven up by one, and
  // the moved key ends at index 7.
  ASSERT_TRUE(uitest::moveRow(*table, {0, 0}, {0, 7}));
  Keys order(kDefaultOrder.begin() + 1, kDefaultOrder.end());
  order.push_back("ownedSections");
  EXPECT_EQ(screen->orderedKeys(), order);
  // Reordering leaves the enabled list alone, even though the moved key is one of the enabled
  // ones.
  EXPECT_EQ(screen->enabledKeys(), kDefaultEnabled);
  EXPECT_EQ(stored(JXHomeScreenSectionOrderKey), kDefaultOrder) << "nothing written before leaving";
  leave();
  EXPECT_EQ(stored(JXHomeScreenSectionOrderKey), order);
  EXPECT_EQ(stored(JXHomeScreenEnabledSectionsKey), kDefaultEnabled);
  EXPECT_EQ(posts_, 1);
}

TEST_F(HomeScreenSettingsTest, TogglingMovesAKeyToTheEndOfTheEnabledOnes) {
  auto screen = open();
  auto table = screen->tableView();
  // The enabled list starts as ownedSections, onDeck, recentlyAdded. This tap takes out the first,
  // the next appends sharedSections, and the third appends ownedSections again, now at the end
  // instead of its old place.
  ASSERT_TRUE(tapRow(*table, {0, 0}));  // My Library off
  EXPECT_FALSE(checked(*table, 0));
  ASSERT_TRUE(tapRow(*table, {0, 1}));  // Shared Libraries on
  ASSERT_TRUE(tapRow(*table, {0, 0}));  // My Library on again
  EXPECT_TRUE(checked(*table, 0));
  EXPECT_EQ(screen->enabledKeys(), (Keys{"onDeck", "recentlyAdded", "sharedSections", "ownedSections"}));
  EXPECT_EQ(screen->orderedKeys(), kDefaultOrder);
  EXPECT_FALSE(table->indexPathForSelectedRow());
  leave();
  EXPECT_EQ(stored(JXHomeScreenEnabledSectionsKey),
            (Keys{"onDeck", "recentlyAdded", "sharedSections", "ownedSections"}));
}

TEST_F(HomeScreenSettingsTest, TurningEverythingOffRestoresTheDefaultsOnLeaving) {
  // Stores an order unlike the default one. With the default order already in place, the check
  // that leaving restores it would pass without anything being restored.
  platform::UserDefaults::standard().setObject(JXHomeScreenSectionOrderKey,
                                               platform::Value(arrayOf({"queue", "ownedSections", "onDeck",
                                                                        "recentlyAdded", "channels", "playlists",
                                                                        "sharedSections", "recommendations"})));
  auto screen = open();
  auto table = screen->tableView();
  // Toggling does not move rows, so going through them by index reaches every key once. With this
  // order the enabled keys are at rows 1, 2 and 3, and those are the ones tapped.
  for (long row = 0; row < 8; ++row)
    if (checked(*table, row)) {
      ASSERT_TRUE(tapRow(*table, {0, row}));
    }
  // The list really is empty while the screen is open; the defaults come back on leaving and not
  // at the last tap.
  EXPECT_TRUE(screen->enabledKeys().empty());
  leave();
  EXPECT_EQ(stored(JXHomeScreenSectionOrderKey), kDefaultOrder);
  EXPECT_EQ(stored(JXHomeScreenEnabledSectionsKey), kDefaultEnabled);
  EXPECT_EQ(posts_, 1);
}

TEST_F(HomeScreenSettingsTest, DefaultReadsThePackagedKeysAgainAndLeavingWritesThem) {
  // Differs from the packaged list, so the effect of the button is visible.
  platform::UserDefaults::standard().setObject(JXHomeScreenEnabledSectionsKey, platform::Value(arrayOf({"queue"})));
  auto screen = open();
  EXPECT_EQ(screen->enabledKeys(), Keys{"queue"});
  screen->navigationItem()->rightBarButtonItem()->performAction();
  EXPECT_EQ(screen->enabledKeys(), kDefaultEnabled);
  // The controller's list changes at once, as checked above, while the table gets time to redraw
  // before its checkmark is read.
  uitest::wait(0.5);
  EXPECT_TRUE(checked(*screen->tableView(), 0));
  leave();
  EXPECT_EQ(stored(JXHomeScreenEnabledSectionsKey), kDefaultEnabled);
  // Pressing the button and then leaving adds up to one notice, so the button posts none of its
  // own.
  EXPECT_EQ(posts_, 1);
}

}  // namespace
