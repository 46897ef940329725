// Pictures of the play-queue screens for people to look at: a music queue
// with Up Next and "Back To", a video queue, a playlist, editing, an empty
// playlist, and the header bar in both states.
#include <gtest/gtest.h>

#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "ui/queue/JXPlayQueueEditView.h"
#include "tests/ui/queue/QueueTestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using zelk::test::queue::items;
using zelk::test::queue::window;
using QueueScreen = JXPlayQueueTableViewController;

namespace {

// Each test puts a screen in the fixture's window and saves what it looks like. The assertions
// here guard the steps on the way to a picture, and the look itself is left to whoever opens it.
class PlayQueuePicturesTest : public zelk::test::queue::QueueScreenTest {
 protected:
  // Renders the whole window, bars included, after two turns of the run loop, so that work queued
  // by the first turn is also done before the picture is taken.
  void snap(const std::string& name, const std::string& state) {
    uitest::turn();
    uitest::turn();
    writePicture(*Renderer::renderWindow(*window_), name, "Play queue", state);
  }
};

TEST_F(PlayQueuePicturesTest, MusicQueue) {
  useAppLook(window_.get());
  auto queue = installQueue(window(items(10), 103, 2, 105));
  // The initial object is the first item while the playing one is 103, the third, so the two
  // differ. It is set before the screen is made from the player.
  queue->setInitialObject(queue->allObjects().at(0));
  show(QueueScreen::withPlayer(player_));
  snap("queue-music", "music queue: Up Next and Back To, the third song playing");
  // The bar and the rows hold separate editing states, so both are switched by hand here. The
  // picture waits until the movement has settled, or it would catch the bar halfway.
  screen_->tableHeader()->setEditing(true);
  screen_->setEditing(true, false);
  ASSERT_TRUE(uitest::settle());
  snap("queue-music-editing", "music queue while editing: Done across the bar, delete and reorder controls");
}

TEST_F(PlayQueuePicturesTest, RowsBeneathTheFrostedBarsAndLandscape) {
  useAppLook(window_.get());
  installQueue(window(items(20), 101));
  show(QueueScreen::withPlayer(player_));
  auto& table = *screen_->tableView();
  // Half a row under the header bar, more under the navigation bar.
  table.setContentOffset({0, table.contentOffset().y + 100});
  snap("queue-music-scrolled", "music queue scrolled: rows frosted beneath the header bar and the navigation bar");
  ASSERT_TRUE(uitest::rotate(InterfaceOrientation::landscapeRight));
  // The top inset is read again after the rotation. An offset of minus that inset puts the first
  // row just below the bars.
  table.setContentOffset({0, -table.contentInset().top});
  snap("queue-music-landscape", "music queue, phone landscape: the status bar above the bars, the header bar below");
  ASSERT_TRUE(uitest::rotate(InterfaceOrientation::portrait));
}

TEST_F(PlayQueuePicturesTest, VideoQueue) {
  useAppLook(window_.get());
  installQueue(window(items(4, 201, false), 202));
  show(QueueScreen::withPlayer(player_));
  snap("queue-video", "video queue: posters, the second movie playing");
}

TEST_F(PlayQueuePicturesTest, Playlist) {
  useAppLook(window_.get());
  show(QueueScreen::withPlayQueue(playlistQueue(items(6))));
  snap("queue-playlist", "playlist: the Shuffle row, then the items; Edit, Clear, Delete");
}

TEST_F(PlayQueuePicturesTest, EmptyPlaylist) {
  useAppLook(window_.get());
  show(QueueScreen::withPlayQueue(playlistQueue("")));
  snap("queue-playlist-empty", "empty playlist");
}

TEST_F(PlayQueuePicturesTest, HeaderBarStates) {
  useAppLook(window_.get());
  auto bar = JXPlayQueueTableHeaderView::withDeleteButton(false, Rect::make(0, 0, 320, 44));
  root_->view()->setBackgroundColor(Color::white(0.1f));
  root_->view()->addSubview(bar);
  uitest::turn();
  // Here the bar alone is rendered, not the window around it.
  writePicture(*Renderer::renderView(*bar), "queue-header-bar", "Queue header bar", "normal: Edit, Clear, Save");
  bar->setEditing(true);
  ASSERT_TRUE(uitest::settle());
  bar->layoutSubviewsAnimated(false);
  uitest::turn();
  writePicture(*Renderer::renderView(*bar), "queue-header-bar-editing", "Queue header bar", "editing: Done");
}

TEST_F(PlayQueuePicturesTest, EditPanel) {
  useAppLook(window_.get());
  installQueue(window(items(10), 103, 2, 105));
  show(QueueScreen::withPlayer(player_));
  uitest::longPress(*screen_->tableHeader());
  // Stops the test if the long press opened no panel, since the lines below use the panel
  // directly.
  ASSERT_TRUE(screen_->isEditPanelShown());
  snap("queue-edit-panel", "music queue with the edit panel under the bar (a long press on the bar)");
  // The panel's rows are 44 points high, so y 66 is the middle of the second one (44 to 88).
  // Touches are given in window coordinates, hence the conversion. The finger stays down until the
  // lift, so the picture shows the pressed state.
  uitest::TouchSequence touch(*window_, screen_->editPanel()->convertPointToWindow({160, 66}));
  snap("queue-edit-panel-pressed", "edit panel with a finger on Clear All Items: the row darker, its line gone");
  touch.lift();
  // The lift ends as a tap on Clear All Items. An action sheet open by now is closed so that it
  // does not outlast the test.
  platform::ui::ActionSheet::dismissAll();
}

}  // namespace
