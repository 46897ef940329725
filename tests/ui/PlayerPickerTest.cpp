// The player picker's table: this device alone, then with other players by
// name; checks, icons, the popover size, the choice and the reload when
// players come and go; a dump and a picture.
#include <gtest/gtest.h>

#include "app/ZelkMobileAppDelegate.h"
#include "platform/RunLoop.h"
#include "platform/ui/testing/TableDriver.h"
#include "playback/JXCLocalPlayer.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXStyledTableSections.h"
#include "ui/remote/JXPlayerSelectionViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

class Choice : public platform::Object, public JXPlayerSelectionViewControllerDelegate {
 public:
  std::vector<std::string> heard;
  void playerSelectionViewControllerDidSelectPlayer(JXPlayerSelectionViewController&,
                                                    const Ref<JXCPlayer>& player) override {
    heard.push_back("select " + player->friendlyName().value_or("?"));
  }
  void playerSelectionViewControllerDidCancelSelection(JXPlayerSelectionViewController&) override {
    heard.push_back("cancel");
  }
};

class PlayerPickerTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // The rows' icons ask the shared delegate's manager, which observes the
    // lifecycle for the process: made outside the strict count.
    endStrictModeEarly();
    ZelkMobileAppDelegate::sharedDelegate()->playerManager();
    restartStrictMode();
    manager_ = JXCPlayerManager::create();
    window_ = Window::make();
    window_->makeKeyAndVisible();
    choice_ = makeRef<Choice>();
  }
  void TearDown() override {
    if (picker_) picker_->stopObservingPlayers();
    table_.reset();
    window_.reset();
    picker_.reset();
    manager_.reset();
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }
  Ref<JXCPlayer> add(const std::string& name) {
    auto player = manager_->addOrMergeConnection(makeRef<zelk::test::RecordingConnection>(name));
    platform::RunLoop::main().runPending();
    return player;
  }
  void show() {
    picker_ = JXPlayerSelectionViewController::withPlayerManager(manager_);
    picker_->setDelegate(choice_);
    table_ = View::make<TableView>(window_->bounds(), TableViewStyle::plain);
    JXStyledTableSections::styleTable(*table_);
    picker_->setTableView(table_);
    table_->setDataSource(picker_);
    table_->setDelegate(picker_);
    window_->addSubview(table_);
    picker_->startObservingPlayers();
    uitest::turn();
  }

  Ref<JXCPlayerManager> manager_;
  Ref<Window> window_;
  Ref<Choice> choice_;
  Ref<JXPlayerSelectionViewController> picker_;
  Ref<TableView> table_;
};

TEST_F(PlayerPickerTest, ThisDeviceAloneIsCheckedAndThePopoverIsOneRowHigh) {
  show();
  EXPECT_EQ(picker_->title(), "Choose a Player");
  EXPECT_EQ(table_->numberOfSections(), 1);
  EXPECT_EQ(table_->numberOfRowsInSection(0), 1);
  auto cell = table_->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::checkmark);
  EXPECT_EQ(cell->imageView().image()->name(), "PlayerIconLocal");
  EXPECT_EQ(picker_->contentSizeForViewInPopover(), (Size{320, 64}));
}

TEST_F(PlayerPickerTest, OtherPlayersFollowByNameInTallerRows) {
  add("Zeta");
  add("Alpha");
  add("beta");
  show();
  ASSERT_EQ(table_->numberOfSections(), 2);
  ASSERT_EQ(table_->numberOfRowsInSection(1), 3);
  std::vector<std::string> names;
  for (long r = 0; r < 3; ++r) names.push_back(table_->cellForRowAtIndexPath({1, r})->textLabel().text());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zeta", "beta"}));  // case-sensitive order
  auto row = table_->cellForRowAtIndexPath({1, 0});
  EXPECT_EQ(row->detailTextLabel()->text(), "Test");
  EXPECT_EQ(row->imageView().image()->name(), "PlayerIconZelk");
  EXPECT_EQ(table_->rectForRowAtIndexPath({1, 0}).height(), 54);
  EXPECT_EQ(table_->rectForRowAtIndexPath({0, 0}).height(), 44);
  // 44 + 20 + 20 + 3 rows of 54.
  EXPECT_EQ(picker_->contentSizeForViewInPopover(), (Size{320, 44 + 20 + 20 + 3 * 54}));
}

TEST_F(PlayerPickerTest, ATapReportsThePlayerAndCloseReportsCancel) {
  auto alpha = add("Alpha");
  show();
  EXPECT_TRUE(uitest::tapRow(*table_, {1, 0}));
  EXPECT_EQ(choice_->heard, std::vector<std::string>{"select Alpha"});
  EXPECT_EQ(table_->indexPathForSelectedRow(), std::nullopt);
  picker_->dismissView();
  EXPECT_EQ(choice_->heard.back(), "cancel");
  // The active player is checked when the cell is made.
  manager_->setActivePlayer(alpha);
  table_->reloadData();
  EXPECT_EQ(table_->cellForRowAtIndexPath({1, 0})->accessoryType(), TableViewCellAccessoryType::checkmark);
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 0})->accessoryType(), TableViewCellAccessoryType::none);
}

TEST_F(PlayerPickerTest, APlayerThatGoesLeavesAfterTheReload) {
  auto connection = makeRef<zelk::test::RecordingConnection>("Alpha");
  manager_->addOrMergeConnection(connection);
  platform::RunLoop::main().runPending();
  show();
  ASSERT_EQ(table_->numberOfSections(), 2);
  manager_->removeConnection(connection);
  platform::RunLoop::main().runUntil([&] { return table_->numberOfSections() == 1; }, platform::Seconds(5));
  EXPECT_EQ(table_->numberOfSections(), 1);
  EXPECT_EQ(picker_->contentSizeForViewInPopover(), (Size{320, 64}));
}

TEST_F(PlayerPickerTest, ScreenDumpAndPicture) {
  add("Living Room");
  add("Bedroom");
  show();
  auto dump = dumpViewTree(*table_);
  EXPECT_NE(dump.find("text=\"Bedroom\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("reuse=\"JXStyledTableViewCell3\""), std::string::npos) << dump;
  writePicture(*Renderer::renderWindow(*window_), "player-picker");
}

}  // namespace
