// The sync item screen over the real sync manager and sync list service
// against the fake account service: own and pushed mode, section numbering,
// the limit texts, Save, Stop and the update on pop with their failures,
// and the unsynced content from stored containers with Retry.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "sync/JXCSyncLocation.h"
#include "sync/JXCSyncPolicy.h"
#include "sync/JXCSyncStatus.h"
#include "sync/JXMediaGroup.h"
#include "tests/ui/sync/SyncItemScreenTestSupport.h"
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

// Checks the sync item screen by what it shows, what it sends and what the manager holds
// afterwards. A typical test lists items through the fake service, opens the screen as a sheet or
// from the settings, sets the answer for the next request, taps, lets the request settle and then
// compares rows, alerts and recorded requests. As a sheet the screen edits a copy of a listed item
// and sends it on Save; pushed, it edits the listed item itself and sends it on leaving. The later
// tests also store containers and sync states, from which the screen builds its groups of unsynced
// media. Section numbers and texts are tested without a window.
Ref<JXCSyncItem> newItem(JXCSyncItemType type, JXCSyncLocationType kind, const char* title = "Films") {
  auto item = makeRef<JXCSyncItem>();
  item->setTitle(std::string(title));
  item->setMetadataType(type);
  item->location()->setType(kind);
  return item;
}

class SyncItemScreenTest : public zelk::test::SyncItemScreenFixture {
 protected:
  void TearDown() override {
    // Releases the screen first, while the manager, window and services of the base fixture are
    // still there.
    screen_.reset();
    SyncItemScreenFixture::TearDown();
  }
  // Own mode, as the library and detail screens open it on a phone.
  Ref<JXSyncItemViewController> presentOwn(const Ref<JXCSyncItem>& item) {
    // Puts a plain controller underneath, so that the sheet has something to be presented over.
    showScreen(makeRef<platform::ui::ViewController>());
    screen_ = makeRef<JXSyncItemViewController>(item);
    JXNavigationController::mainController()->presentNavigationSheetForViewController(screen_);
    uitest::wait(0.6);
    return screen_;
  }
  // Pushed mode, from the sync settings' item row.
  Ref<JXSyncItemViewController> pushFromSettings(long row) {
    auto settings = showKind<JXSyncSettingsViewController>(JXScreenKind::syncSettings);
    uitest::turn();
    // The settings list the items in section 2, in the order they were served: with ids 12 and 13,
    // row 1 opens 13.
    EXPECT_TRUE(uitest::tapRow(*settings->tableView(), {2, row}));
    uitest::wait(0.6);
    // The cast gives null when another kind of screen is on top, so a caller that needs the screen
    // should assert on the result.
    screen_ = std::dynamic_pointer_cast<JXSyncItemViewController>(JXNavigationController::mainController()->topViewController());
    return screen_;
  }
  bool presented() { return JXNavigationController::mainController()->presentedSheet() != nullptr; }
  // Flattens the table into lines that can be compared at once. A header becomes "0: Films", or
  // "1: -" when there is none, and a row becomes "  Limit = 10 movies", "  All Media (checked)" or
  // "  [Stop Syncing]". Cells are asked of the screen, not of the table, so rows that are scrolled
  // out of sight are included.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto table = screen_->tableView();
    for (long s = 0; s < table->numberOfSections(); ++s) {
      out.push_back(std::to_string(s) + ": " + screen_->titleForHeaderInSection(*table, s).value_or("-"));
      for (long r = 0; r < table->numberOfRowsInSection(s); ++r) {
        auto cell = screen_->cellForRowAtIndexPath(*table, {s, r});
        std::string line = "  " + (cell ? cell->textLabel().text() : std::string("?"));
        if (auto button = std::dynamic_pointer_cast<JXButtonTableCell>(cell))
          line += "[" + button->button()->titleForState(kControlStateNormal).value_or("") + "]";
        if (cell && cell->detailTextLabel() && !cell->detailTextLabel()->text().empty())
          line += " = " + cell->detailTextLabel()->text();
        if (cell && cell->accessoryType() == TableViewCellAccessoryType::checkmark) line += " (checked)";
        out.push_back(line);
      }
    }
    return out;
  }
  Ref<JXSyncItemViewController> screen_;
};

TEST(SyncItemScreenSections, NumberedByLocationAndKind) {
  struct Case {
    const char* name;
    JXCSyncItemType type;
    JXCSyncLocationType kind;
    int include, limit, quality, firstGroup;
  };
  // -1 stands for a section that is absent, and each absent one moves the rest up. An album folder
  // has no include section, so limit, quality and the first group are 0, 1 and 2. A single episode
  // has no limit either, which leaves quality at 0 and the groups starting at 1.
  const Case cases[] = {
      {"movie folder", JXCSyncItemType::movie, JXCSyncLocationType::directory, 0, 1, 2, 3},
      {"show folder", JXCSyncItemType::episode, JXCSyncLocationType::directory, 0, 1, 2, 3},
      {"album folder", JXCSyncItemType::track, JXCSyncLocationType::directory, -1, 0, 1, 2},
      {"photo folder", JXCSyncItemType::photo, JXCSyncLocationType::directory, -1, 0, 1, 2},
      {"single episode", JXCSyncItemType::episode, JXCSyncLocationType::item, -1, -1, 0, 1},
  };
  for (const auto& c : cases) {
    JXSyncItemViewController screen(newItem(c.type, c.kind));
    EXPECT_EQ(screen.includeSectionIndex(), c.include) << c.name;
    EXPECT_EQ(screen.limitSectionIndex(), c.limit) << c.name;
    EXPECT_EQ(screen.qualitySectionIndex(), c.quality) << c.name;
    EXPECT_EQ(screen.firstGroupSectionIndex(), c.firstGroup) << c.name;
  }
}

TEST(SyncItemScreenLimit, TextsByScopeAndKind) {
  struct Case {
    JXCSyncPolicyScope scope;
    int value;
    JXCSyncItemType type;
    const char* text;
  };
  // With scope all the value is ignored, so 7 still reads "None". Durations are in minutes: 90 is
  // one hour and 30 minutes, and 120 keeps its "0 minutes", while 45 has no hour part at all. A
  // count or an hour of exactly 1 takes the singular, and an unknown type falls back to "items".
  const Case cases[] = {
      {JXCSyncPolicyScope::all, 7, JXCSyncItemType::movie, "None"},
      {JXCSyncPolicyScope::count, 1, JXCSyncItemType::track, "1 track"},
      {JXCSyncPolicyScope::count, 25, JXCSyncItemType::unknown, "25 items"},
      {JXCSyncPolicyScope::count, 3, JXCSyncItemType::episode, "3 episodes"},
      {JXCSyncPolicyScope::count, 1, JXCSyncItemType::clip, "1 clip"},
      {JXCSyncPolicyScope::count, 2, JXCSyncItemType::photo, "2 photos"},
      {JXCSyncPolicyScope::duration, 90, JXCSyncItemType::movie, "1 hour, 30 minutes"},
      {JXCSyncPolicyScope::duration, 120, JXCSyncItemType::movie, "2 hours, 0 minutes"},
      {JXCSyncPolicyScope::duration, 60, JXCSyncItemType::movie, "1 hour, 0 minutes"},
      {JXCSyncPolicyScope::duration, 45, JXCSyncItemType::movie, "45 minutes"},
      {JXCSyncPolicyScope::duration, 1, JXCSyncItemType::movie, "1 minute"},
  };
  for (const auto& c : cases) {
    auto item = newItem(c.type, JXCSyncLocationType::directory);
    item->policy()->setScope(c.scope);
    item->policy()->setValue(c.value);
    EXPECT_EQ(JXSyncItemViewController::limitText(*item), c.text);
  }
}

TEST_F(SyncItemScreenTest, AutomaticSyncFollowsTheTwoSwitchesAndTheWiFi) {
  auto& d = platform::UserDefaults::standard();
  struct Case {
    bool onModify, overCellular, wifi, expected;
  };
  // The local Wi-Fi is reachable here.
  const Case cases[] = {{false, true, true, false}, {false, false, true, false}, {true, true, true, true},
                        {true, false, true, true}};
  for (const auto& c : cases) {
    d.setBool("JXSyncOnModifyItem", c.onModify);
    d.setBool(std::string(JXSyncOverCellularKey), c.overCellular);
    EXPECT_EQ(ZelkMobileAppDelegate::sharedDelegate()->isLocalWiFiReachable(), c.wifi);
    EXPECT_EQ(JXSyncItemViewController::shouldAutoSync(), c.expected);
  }
  // The defaults outlive this test, so both keys are put back for the ones that follow.
  d.setBool("JXSyncOnModifyItem", false);
  d.removeObject(std::string(JXSyncOverCellularKey));
}

TEST_F(SyncItemScreenTest, OwnModeNewItemSavesThenCloses) {
  useAppLook(nullptr);  // the fixture makes the window later
  auto item = newItem(JXCSyncItemType::movie, JXCSyncLocationType::directory, "Films");
  // A new item does not come from the manager's list, so it has to be told which server it belongs
  // to before it can be sent.
  item->setServer(record_);
  presentOwn(item);
  EXPECT_EQ(screen_->title(), "Sync");
  EXPECT_TRUE(uitest::findByText(*window_, "Save"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"0: Films", "  All Media (checked)", "  Unwatched Media", "1: -",
                                              "  Limit = 10 movies", "2: -", "  Quality = Highest"}));
  writePicture(*Renderer::renderWindow(*window_), "sync-item-own", "Sync item", "own mode, a new movie folder");

  // The include choice changes the item only.
  ASSERT_TRUE(uitest::tapRow(*screen_->tableView(), {0, 1}));
  uitest::turn();
  // Unlike a listed item, a new one is edited directly, so the choice shows on the very object the
  // test passed in.
  EXPECT_TRUE(item->policy()->unwatched());
  EXPECT_EQ(rows()[2], "  Unwatched Media (checked)");
  // The choice must stay local until Save. The answer for the POST is set up only after this
  // check.
  EXPECT_EQ(service_.requests(syncItemsPath()).size(), 0u);

  service_.set("POST", syncItemsPath(), FakeAnswer(200, "<SyncItem id=\"31\" version=\"1\"/>"));
  ASSERT_TRUE(uitest::tap(*uitest::findByText(*window_, "Save")));
  ASSERT_TRUE(settle());
  auto post = service_.last(syncItemsPath());
  ASSERT_TRUE(post);
  // The unwatched choice made in the table has to arrive in the request, not just in the local
  // policy.
  EXPECT_NE(rawQuery(*post).find("SyncItem[Policy][unwatched]=1"), std::string::npos);
  EXPECT_TRUE(manager_->containsSyncItem(item));
  EXPECT_FALSE(presented()) << "the sheet closes after the save";
  EXPECT_TRUE(JXNavigationController::mainController()->calloutView()) << "the first item shows the sync tip";
}

TEST_F(SyncItemScreenTest, AFailedSaveKeepsTheScreenAndShowsNoTip) {
  useAppLook(nullptr);  // the fixture makes the window later
  struct Case {
    const char* name;
    bool listed;
    const char* alert;
  };
  // The two rows take different ways to the service: a new item is created with POST, a listed one
  // is updated with PUT. Both are set to fail in each pass, and the alert's title tells which was
  // tried.
  const Case cases[] = {{"new", false, "Unable to sync"}, {"listed", true, "Unable to update"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serveList(c.listed ? std::vector<std::string>{syncItemXML(12, "Films")} : std::vector<std::string>{});
    auto item = c.listed ? manager_->syncItemWithId(12) : newItem(JXCSyncItemType::movie, JXCSyncLocationType::directory);
    ASSERT_TRUE(item);
    service_.set("POST", syncItemsPath(), FakeAnswer(500, "broken"));
    service_.set("PUT", syncItemsPath() + "/12", FakeAnswer(500, "broken"));
    presentOwn(item);
    ASSERT_TRUE(uitest::tap(*uitest::findByText(*window_, "Save")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(alertTitles(), std::vector<std::string>{c.alert});
    EXPECT_TRUE(presented()) << "the screen stays for another try";
    EXPECT_FALSE(JXNavigationController::mainController()->calloutView());
    // A failed save must not change the list: the new item is not added, giving 0, and the listed
    // one stays, giving 1.
    EXPECT_EQ(manager_->allSyncItems()->size(), c.listed ? 1u : 0u);
    if (!c.listed) writePicture(*Renderer::renderScreen(), "sync-item-save-failed", "Sync item", "own mode, save failed");
    // Clears the alert and the sheet, so that the second pass finds neither an old title in
    // alertTitles() nor a sheet already presented.
    platform::AlertView::dismissAll();
    JXNavigationController::mainController()->dismissPresentedNavigationSheet();
    uitest::wait(0.6);
  }
}

TEST_F(SyncItemScreenTest, OwnModeEditsACopyOfAListedItemUntilTheServiceTookIt) {
  useAppLook(nullptr);  // the fixture makes the window later
  serveList({syncItemXML(12, "Films"), syncItemXML(13, "Shows", "episode")});
  auto listed = manager_->syncItemWithId(12);
  ASSERT_TRUE(listed);
  presentOwn(listed);
  EXPECT_EQ(screen_->title(), "Sync");
  EXPECT_NE(screen_->syncItem(), listed) << "a copy";
  auto dump = rows();
  EXPECT_EQ(dump.back(), "  [Stop Syncing]") << "the stop section is last";
  // Include, limit, quality and stop make four.
  EXPECT_EQ(screen_->tableView()->numberOfSections(), 4) << "no unsynced content in own mode";
  writePicture(*Renderer::renderWindow(*window_), "sync-item-own-listed", "Sync item", "own mode, an item of the list");

  // Closed without Save: the list's item is untouched.
  ASSERT_TRUE(uitest::tapRow(*screen_->tableView(), {0, 1}));
  // The tap changed the screen's copy. If the screen held the listed item itself, the change would
  // be in the list before anyone had saved it.
  EXPECT_FALSE(listed->policy()->unwatched());
  JXNavigationController::mainController()->dismissPresentedNavigationSheet();
  uitest::wait(0.6);
  EXPECT_FALSE(listed->policy()->unwatched());

  // Saved: the change lands on the listed item.
  presentOwn(listed);
  ASSERT_TRUE(uitest::tapRow(*screen_->tableView(), {0, 1}));
  service_.set("PUT", syncItemsPath() + "/12", FakeAnswer(200, "<SyncItem id=\"12\" version=\"2\"/>"));
  ASSERT_TRUE(uitest::tap(*uitest::findByText(*window_, "Save")));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(alertTitles().empty());
  EXPECT_TRUE(listed->policy()->unwatched());
  // The number comes from the service's answer, so the listed item takes over the new version
  // together with the edited policy.
  EXPECT_EQ(listed->version(), 2);
  EXPECT_FALSE(presented());
  EXPECT_FALSE(JXNavigationController::mainController()->calloutView()) << "not the first item: no tip";
}

TEST_F(SyncItemScreenTest, PushedModeSendsTheChangeWhenPopped) {
  serveList({syncItemXML(12, "Films"), syncItemXML(13, "Shows", "episode")});
  ASSERT_TRUE(pushFromSettings(1));
  auto item = manager_->syncItemWithId(13);
  // The same object, not an equal one. This is why leaving the screen has to send the change: the
  // list already shows it.
  EXPECT_EQ(screen_->syncItem(), item) << "pushed mode edits the item in place";
  EXPECT_EQ(screen_->title(), "Shows");
  EXPECT_FALSE(uitest::findByText(*window_, "Save"));
  EXPECT_EQ(rows().back(), "  [Stop Syncing]");

  // Quality: the sub-screen edits the item; the row shows it on return.
  ASSERT_TRUE(uitest::tapRow(*screen_->tableView(), {2, 0}));
  uitest::wait(0.6);
  auto quality = std::dynamic_pointer_cast<JXSyncQualitySettingsViewController>(
      JXNavigationController::mainController()->topViewController());
  ASSERT_TRUE(quality);
  // Row 3 of the sub-screen is the low quality. It writes to the item at once, before going back.
  ASSERT_TRUE(uitest::tapRow(*quality->tableView(), {0, 3}));
  EXPECT_EQ(item->videoQuality(), JXCSyncQuality::low);
  JXNavigationController::mainController()->popViewControllerAnimated(false);
  uitest::wait(0.6);
  // Counted through the flattened table: include header 0, its two rows 1 and 2, limit header 3,
  // limit 4, quality header 5, quality 6.
  EXPECT_EQ(rows()[6], "  Quality = Low");
  EXPECT_TRUE(service_.requests(syncItemsPath() + "/13").empty()) << "nothing sent before leaving";

  service_.set("PUT", syncItemsPath() + "/13", FakeAnswer(500, "broken"));
  JXNavigationController::mainController()->popViewControllerAnimated(false);
  // The update leaves after the pop, so the loop is run until the request has been recorded;
  // last() is read only then.
  ASSERT_TRUE(runUntil([&] { return !service_.requests(syncItemsPath() + "/13").empty(); }, 10));
  auto put = service_.last(syncItemsPath() + "/13");
  EXPECT_NE(rawQuery(*put).find("SyncItem[MediaSettings][videoQuality]=24"), std::string::npos) << rawQuery(*put);
  // The alert has to come even though the screen that made the change has already been left.
  EXPECT_TRUE(runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }, 10));
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Unable to update"}) << "a lost change is reported";
}

TEST_F(SyncItemScreenTest, StopInPushedModeFailsInPlaceThenPopsWithoutAnUpdate) {
  useAppLook(nullptr);  // the fixture makes the window later
  serveList({syncItemXML(12, "Films")});
  ASSERT_TRUE(pushFromSettings(0));
  // Stop is the last section. The index is worked out once and used for both attempts, since a
  // refused stop leaves the sections as they are.
  const long stop = screen_->tableView()->numberOfSections() - 1;
  service_.set("DELETE", syncItemsPath() + "/12", FakeAnswer(500, "broken"));
  ASSERT_TRUE(uitest::tap(*std::dynamic_pointer_cast<JXButtonTableCell>(screen_->tableView()->cellForRowAtIndexPath({stop, 0}))->button()));
  uitest::turn();
  writePicture(*Renderer::renderScreen(), "sync-item-stop-sheet", "Sync item", "pushed mode, stop confirmation");
  ASSERT_TRUE(uitest::tapSheetButton("Stop Syncing"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Unable to stop syncing"});
  EXPECT_EQ(JXNavigationController::mainController()->topViewController(), screen_) << "the screen stays";
  EXPECT_TRUE(screen_->syncItem());
  // Without this the old title would still be there when alertTitles() is expected to be empty
  // after the second attempt.
  platform::AlertView::dismissAll();

  service_.set("DELETE", syncItemsPath() + "/12", FakeAnswer(200, ""));
  ASSERT_TRUE(uitest::tap(*std::dynamic_pointer_cast<JXButtonTableCell>(screen_->tableView()->cellForRowAtIndexPath({stop, 0}))->button()));
  uitest::turn();
  ASSERT_TRUE(uitest::tapSheetButton("Stop Syncing"));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(alertTitles().empty());
  // The screen lets go of its item once the service has removed it. Popping normally sends an
  // update, and there must be none for an item that no longer exists.
  EXPECT_FALSE(screen_->syncItem());
  EXPECT_NE(JXNavigationController::mainController()->topViewController(), screen_) << "popped";
  EXPECT_EQ(manager_->allSyncItems()->size(), 0u);
  // Gives a wrongly sent PUT time to arrive before the requests are counted.
  platform::RunLoop::main().runFor(platform::Seconds(0.3));
  // One DELETE was refused and one accepted. Both went to the same path that a PUT would use, so a
  // stray update would make it three.
  EXPECT_TRUE(service_.requests(syncItemsPath() + "/12").size() == 2u) << "two DELETEs, no PUT";
  for (const auto& r : service_.requests(syncItemsPath() + "/12")) EXPECT_EQ(r.method, "DELETE");
}

// ---- Unsynced content

class UnsyncedContentTest : public SyncItemScreenTest {
 protected:
  // A stored offline copy of a key: the zlib stream of its container.
  void store(const std::string& key, const std::string& child) {
    const std::string xml = "<MediaContainer size=\"1\">" + child + "</MediaContainer>";
    // compressBound gives the largest size the stream can have. compress then writes the real
    // length back into size, and the resize below cuts off the unused rest, so no zero bytes
    // follow the stream in the file.
    uLongf size = compressBound(xml.size());
    std::string out(size, '\0');
    // The assertion returns from this helper only. The calling test goes on, but is already marked
    // as failed.
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(xml.data()), xml.size()), Z_OK);
    out.resize(size);
    const std::string path = manager_->localContainerPathForServer(record_, key);
    // An ofstream creates the file but not the folders above it. The path comes from the manager,
    // so the container lies where the screen's own lookup for this key expects it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << out;
  }
  void state(const Ref<JXCSyncItem>& item, const std::string& key, int state) {
    manager_->setSyncStateWithKey(key, item, static_cast<JXCMediaSyncState>(state), false);
  }
  Ref<JXSyncItemViewController> showLoaded(long row) {
    pushFromSettings(row);
    // The stored containers are read after the push, so the groups are complete only once loaded()
    // is true. The short wait that follows lets the table take them in.
    EXPECT_TRUE(runUntil([&] { return screen_->loaded(); }, 5));
    uitest::wait(0.3);
    return screen_;
  }
  // One number sets the key, the title, the index and the sync id. episode(5, 12) gives
  // /library/metadata/5, "Pilot 5", index 5 and sync id 40 + 5 = 45, owned by sync item 12.
  static std::string episode(int n, int syncItemId) {
    return "<Video key=\"/library/metadata/" + std::to_string(n) + "\" type=\"episode\" title=\"Pilot " +
           std::to_string(n) + "\" parentIndex=\"1\" index=\"" + std::to_string(n) +
           "\" grandparentTitle=\"The Show\"><Media id=\"1\"><Part id=\"1\" key=\"/library/parts/" + std::to_string(n) +
           "/f.mkv\" syncId=\"" + std::to_string(40 + n) + "\" syncItemId=\"" + std::to_string(syncItemId) +
           "\"/></Media></Video>";
  }
};

TEST_F(UnsyncedContentTest, GroupsByStateFromStoredContainersWithFooters) {
  useAppLook(nullptr);  // the fixture makes the window later
  serveList({syncItemXML(12, "Shows", "clip")});
  auto item = manager_->syncItemWithId(12);
  ASSERT_TRUE(item && item->server());
  for (int n : {5, 6, 7, 8, 9}) store("/library/metadata/" + std::to_string(n), episode(n, 12));
  state(item, "/library/metadata/5", 4);
  state(item, "/library/metadata/6", 3);
  state(item, "/library/metadata/7", 2);
  state(item, "/library/metadata/8", 5);
  // State 1 belongs to no group: key 9 has a stored container like the others, yet must not appear
  // below.
  state(item, "/library/metadata/9", 1);
  showLoaded(0);
  auto groups = screen_->mediaGroups();
  ASSERT_TRUE(groups);
  std::vector<int> states;
  for (const auto& g : *groups) states.push_back(g->syncState());
  // The groups have a fixed order of states that follows neither the numbers nor the order in
  // which they were set. State 4, the failed one, comes last, at index 3.
  EXPECT_EQ(states, (std::vector<int>{3, 2, 5, 4}));
  EXPECT_EQ(screen_->failedMediaGroupIndex(), 3);
  // A clip folder has no include section, so limit is 0, quality 1 and the groups start at 2. The
  // failed group at index 3 is therefore section 2 + 3 = 5, with stop after it at 6. The title
  // "Unsynced Content" stands over the first group only.
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "0: Movies - Shows", "  Limit = 5 clips", "1: -", "  Quality = Highest", "2: Unsynced Content",
                        "  S01E06 - Pilot 6 = The Show", "3: -", "  S01E07 - Pilot 7 = The Show", "4: -",
                        "  S01E08 - Pilot 8 = The Show", "5: -", "  S01E05 - Pilot 5 = The Show", "6: -",
                        "  [Stop Syncing]"}));
  auto table = screen_->tableView();
  // Each footer belongs to a state: section 2 shows state 3, section 3 state 2, section 4 state 5
  // and section 5 state 4.
  EXPECT_EQ(screen_->titleForFooterInSection(*table, 2),
            "These items were still being converted by the server last time you synced your iPhone.");
  EXPECT_EQ(screen_->titleForFooterInSection(*table, 3),
            "These items have been processed by your server, but haven't been synced to your iPhone yet.");
  EXPECT_EQ(screen_->titleForFooterInSection(*table, 4),
            "These items have been processed by your server, but there isn't enough space on your iPhone to sync them.");
  EXPECT_EQ(screen_->titleForFooterInSection(*table, 5), "The server was unable to process these items for your iPhone.");
  // Media rows carry a second line and need 52 points; the settings rows keep 44.
  EXPECT_EQ(screen_->heightForRowAtIndexPath(*table, {2, 0}), 52);
  EXPECT_EQ(screen_->heightForRowAtIndexPath(*table, {0, 0}), 44);
  // The failed row is near the end of the table and has to be on screen before its Retry control
  // can be tapped.
  table->scrollToRowAtIndexPath({5, 0}, TableViewScrollPosition::middle, false);
  uitest::turn();
  auto failedRow = table->cellForRowAtIndexPath({5, 0});
  ASSERT_TRUE(failedRow);
  auto retry = std::dynamic_pointer_cast<SegmentedControl>(failedRow->accessoryView());
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->isMomentary());
  // Retry is offered for failed media. A row still being converted has no such control.
  EXPECT_FALSE(screen_->cellForRowAtIndexPath(*table, {2, 0})->accessoryView());
  writePicture(*Renderer::renderWindow(*window_), "sync-item-unsynced", "Sync item", "pushed mode, unsynced content in each state");

  // A refused request keeps the row.
  failFileActions_ = true;
  ASSERT_TRUE(uitest::tap(*retry));
  ASSERT_TRUE(settle());
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Unable to retry"});
  platform::AlertView::dismissAll();
  EXPECT_EQ(table->numberOfRowsInSection(5), 1);

  // Offline, nothing is asked.
  record_->up = false;
  // The refusal is still switched on, so the different title shows that the screen stopped at the
  // server's state and did not get as far as a request.
  ASSERT_TRUE(uitest::tap(*retry));
  uitest::turn();
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Server Offline"});
}

TEST_F(UnsyncedContentTest, RetryRemovesRowsThenTheSection) {
  serveList({syncItemXML(12, "Shows", "clip")});
  auto item = manager_->syncItemWithId(12);
  ASSERT_TRUE(item);
  store("/library/metadata/5", episode(5, 12));
  store("/library/metadata/6", episode(6, 12));
  // Key 3 has a state but no stored container. Its group still takes a section, which puts the
  // failed group at index 1 and in section 3.
  state(item, "/library/metadata/3", 3);
  state(item, "/library/metadata/5", 4);
  state(item, "/library/metadata/6", 4);
  showLoaded(0);
  auto table = screen_->tableView();
  ASSERT_EQ(table->numberOfRowsInSection(3), 2);
  EXPECT_EQ(screen_->failedMediaGroupIndex(), 1);
  // Looks the control up again on each call, because after a removal the same row number belongs
  // to another cell.
  auto retryOf = [&](long row) {
    return std::dynamic_pointer_cast<SegmentedControl>(table->cellForRowAtIndexPath({3, row})->accessoryView());
  };
  // The keys come in the manager's order; the second row's Retry moves up.
  ASSERT_TRUE(retryOf(0));
  EXPECT_EQ(retryOf(0)->segmentedControlStyle(), SegmentedControlStyle::bar);
  EXPECT_TRUE(retryOf(0)->isMomentary());
  // Which of the two keys comes first is not fixed here, so the titles are read from the table and
  // the expected sync ids are derived from them: "Pilot 5" gives 45, the other 46.
  const std::string first = table->cellForRowAtIndexPath({3, 0})->textLabel().text();
  const std::string second = table->cellForRowAtIndexPath({3, 1})->textLabel().text();
  auto syncIdOf = [](const std::string& title) { return title == "S01E05 - Pilot 5" ? "45" : "46"; };
  const std::string files = "/sync/" + zelk::test::syncDevice() + "/srv-den/files/";
  ASSERT_TRUE(uitest::tap(*retryOf(0)));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(alertTitles().empty()) << alertTitles().front();
  EXPECT_EQ(media_.requests(files + syncIdOf(first) + "/transcode").size(), 1u);
  EXPECT_EQ(table->numberOfRowsInSection(3), 1);
  // The remaining row has moved up, so the next tap goes to row 0 again.
  EXPECT_EQ(table->cellForRowAtIndexPath({3, 0})->textLabel().text(), second);
  EXPECT_EQ(JXNavigationController::mainController()->HUD() ? 1 : 0, 1) << "the check-mark overlay";
  // The overlay from the first success would still cover the table and take the second tap.
  uitest::wait(2.3);  // until the check-mark overlay has gone
  ASSERT_TRUE(uitest::tap(*retryOf(0)));
  ASSERT_TRUE(settle());
  EXPECT_EQ(media_.requests(files + syncIdOf(second) + "/transcode").size(), 1u);
  // With its last row gone the failed group disappears as a whole, and -1 says there is none.
  EXPECT_EQ(screen_->failedMediaGroupIndex(), -1);
  EXPECT_EQ(table->numberOfSections(), 4) << "settings 2, one group, stop";
  uitest::wait(2.5);  // the check-mark overlay hides itself
}

TEST_F(UnsyncedContentTest, WithoutMediaKeysTheServersStatusShows) {
  useAppLook(nullptr);  // the fixture makes the window later
  struct Case {
    const char* status;
    const char* row;
    const char* detail;
    const char* footer;
    double height;
  };
  // The items here have no media keys, so one row describes the server's status instead. A
  // complete item is split by its count: 0 means there is nothing to get, 4 means the content
  // waits for the next sync. The row grows from 44 to 52 only where a failure text, "Disk full",
  // fills the second line.
  const Case cases[] = {
      {"state=\"complete\" itemsCount=\"0\"", "No content available", "",
       "Your server doesn't currently have any content available for this item.", 44},
      {"state=\"complete\" itemsCount=\"4\"", "Waiting to download", "",
       "This content will be downloaded next time you sync your iPhone.", 44},
      {"state=\"pending\"", "Waiting for processing", "",
       "This content is in a queue waiting for conversion to a format that can be played on your iPhone.", 44},
      {"state=\"processing\"", "Processing for iPhone", "",
       "Your server is converting this content to a format that can be played on your iPhone.", 44},
      {"state=\"failed\" failure=\"Disk full\"", "Processing failed", "Disk full",
       "Your server encountered an error while processing this content.", 52},
      {"state=\"unknown\"", "State unknown", "",
       "There is no information available for this item. Please make sure your server is online and try syncing again.", 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    serveList({syncItemXML(12, "Films", "movie", "directory", "scope=\"all\"", c.status)});
    pushFromSettings(0);
    ASSERT_TRUE(screen_);
    uitest::turn();
    // True in each row, even where the server's status is known: the flag goes with the absence of
    // media states, not with the server's "unknown".
    EXPECT_TRUE(screen_->stateUnknown());
    auto table = screen_->tableView();
    // Include, limit, quality, the status at index 3 and stop.
    ASSERT_EQ(table->numberOfSections(), 5);
    EXPECT_EQ(screen_->titleForHeaderInSection(*table, 3), "Sync Information");
    auto cell = table->cellForRowAtIndexPath({3, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel().text(), c.row);
    EXPECT_EQ(cell->detailTextLabel()->text(), c.detail);
    EXPECT_EQ(screen_->titleForFooterInSection(*table, 3), c.footer);
    EXPECT_EQ(screen_->heightForRowAtIndexPath(*table, {3, 0}), c.height);
    if (std::string(c.row) == "Processing failed")
      writePicture(*Renderer::renderWindow(*window_), "sync-item-status", "Sync item", "pushed mode, no media, status failed");
    // Empties the navigation stack and then releases the screen, so the next pass opens a fresh
    // one on the newly served list.
    JXNavigationController::mainController()->setViewControllers({});
    uitest::turn();
    screen_.reset();
  }
}

TEST(UnsyncedContentTexts, RowsFollowTheObjectsType) {
  auto container = makeRef<JXCContainer>(nullptr, std::string("/x"));
  ASSERT_TRUE(container->loadXMLData(std::string_view(
      "<MediaContainer>"
      "<Video type=\"episode\" title=\"Pilot\" parentIndex=\"1\" index=\"5\" grandparentTitle=\"The Show\"/>"
      "<Video type=\"movie\" title=\"Film\"/>"
      "<Video type=\"movie\" title=\"Dated\" year=\"1999\"/>"
      "<Track type=\"track\" title=\"Song\" grandparentTitle=\"Artist\" parentTitle=\"Album\"/>"
      "<Video type=\"clip\" title=\"Trailer\" tagline=\"Soon\"/>"
      "<Photo type=\"photo\" title=\"Beach\" parentTitle=\"Summer\"/>"
      "</MediaContainer>")));
  // The first text names the object, the second adds where it belongs. Season 1 and episode 5 are
  // padded to "S01E05". A movie shows its year, or nothing if it has none, and a track joins
  // artist and album with a dash.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"S01E05 - Pilot", "The Show"}, {"Film", ""},        {"Dated", "1999"},
      {"Song", "Artist - Album"},     {"Trailer", "Soon"}, {"Beach", "Summer"}};
  auto children = container->children();
  // Stops on a wrong count, as the loop below indexes the children by the length of the expected
  // list.
  ASSERT_EQ(children.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(JXSyncItemViewController::textsForObject(std::dynamic_pointer_cast<JXCMediaObject>(children[i])), expected[i]);
  // A null object, which is also what a failed cast gives, yields two empty texts instead of a
  // crash.
  EXPECT_EQ(JXSyncItemViewController::textsForObject(nullptr), (std::pair<std::string, std::string>{}));
}

TEST(MediaGroupText, DescribesStateKeysAndObjects) {
  auto group = makeRef<JXMediaGroup>(4, JXMediaGroup::Keys{"/a", "/b"});
  std::string text = group->description();
  // The address differs from run to run, so only the text before it is compared here and the part
  // after it is searched for separately.
  EXPECT_EQ(text.rfind("<JXMediaGroup: 0x", 0), 0u) << text;
  EXPECT_NE(text.find("syncState=4 keys=(/a, /b) mediaObjects={}>"), std::string::npos) << text;
}

}  // namespace
