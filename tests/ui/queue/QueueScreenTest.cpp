// The play-queue screen against the real play-queue manager and the fake
// media server: sections and the row <-> item mapping of both modes, cells
// and heights, taps, deletes (down to an empty list), drags, the header
// bar's commands with the version gate, the now-playing tracking and the
// window diff after a server refresh.
#include <gtest/gtest.h>

#include "app/JXScreens.h"
#include "ui/kit/JXScreenTable.h"
#include "content/JXDeviceServer.h"
#include "core/UIApplication.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/render/Renderer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/ui/queue/QueueTestSupport.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/player/JXPlayerImages.h"
#include "ui/player/JXPlayerViewController.h"
#include "platform/ui/testing/Input.h"
#include "ui/queue/JXPlayQueueEditView.h"
#include "ui/queue/JXPlayQueueNavigationController.h"
#include "ui/queue/JXPlayQueueShuffleTableViewCell.h"
#include "ui/queue/JXPlayQueueTableViewCell.h"
#include "ui/queue/JXPlayQueueTableViewSectionHeaderView.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using zelk::test::queue::items;
using zelk::test::queue::window;
using QueueScreen = JXPlayQueueTableViewController;
using zelk::test::runUntil;

namespace {

// Fixture for the queue screen's tests. A test builds a queue from fake server data, puts the
// screen on show and then either calls the screen's table methods directly or sends simulated
// touches, comparing rows, titles and recorded requests. Changes to the model are asserted at
// once, while server traffic and delayed interface work are awaited with runUntil or a short
// pause. Play-queue tests go through showQueue or installQueue and the player; playlist tests hand
// their queue straight to the screen and leave queue_ unset.
class PlayQueueScreenTest : public zelk::test::queue::QueueScreenTest {
 protected:
  // Ten songs 101-110, the third current; Up Next through `lastAdded`.
  Ref<QueueScreen> showQueue(int lastAdded = -1, int count = 10, int selected = 103) {
    // The 2 is the version the queue starts with, so the refresh tests count from there. A
    // lastAdded of -1 marks no Up Next item, which gives a single section. The queue must be
    // installed before the screen is made from the player.
    queue_ = installQueue(window(items(count), selected, 2, lastAdded));
    return show(QueueScreen::withPlayer(player_));
  }
  // Asks the screen for a fresh header instead of reading the one on display, so a change made to
  // the queue after showing is seen. "(none)" stands for no header view as well as for a view of
  // another type.
  std::string headerText(long section) {
    auto header = std::dynamic_pointer_cast<JXPlayQueueTableViewSectionHeaderView>(
        screen_->viewForHeaderInSection(table(), section));
    return header ? header->label()->text() : "(none)";
  }
  // Kept so that a test can change the current or initial item behind the screen's back, as
  // playback would.
  Ref<JXCPlayQueue> queue_;
};

// ---- Sections and the mapping

TEST_F(PlayQueueScreenTest, QueueWithoutUpNextShowsEverythingUnderUpNext) {
  showQueue();
  EXPECT_EQ(shape(), "10");
  EXPECT_EQ(headerText(0), "Up Next");
  EXPECT_EQ(headerText(1), "(none)");
  EXPECT_EQ(screen_->heightForHeaderInSection(table(), 0), 26.0);
  EXPECT_EQ(screen_->heightForHeaderInSection(table(), 1), 0.0);
  // Ids start at 101, so the current item 103 sits at row 2.
  EXPECT_EQ(screen_->oldNowPlayingIndex(), IndexPath::forRow(2, 0));
  EXPECT_EQ(screen_->title(), "Now Playing");
}

TEST_F(PlayQueueScreenTest, UpNextAndBackToSections) {
  showQueue(105);
  // The second section's header takes its title from the queue's initial object, so one has to be
  // set before the text is read below.
  queue_->setInitialObject(queue_->allObjects().at(0));
  // Up Next runs from the first row through 105, including the songs before the current one; 106
  // to 110 form the second section.
  EXPECT_EQ(shape(), "5,5");
  EXPECT_EQ(titles(), "Song 101 Song 102 Song 103 Song 104 Song 105|Song 106 Song 107 Song 108 Song 109 Song 110");
  EXPECT_EQ(headerText(0), "Up Next");
  EXPECT_EQ(headerText(1), "Back To: Song 101");
  EXPECT_EQ(screen_->heightForHeaderInSection(table(), 1), 26.0);
  EXPECT_EQ(screen_->heightForHeaderInSection(table(), 2), 0.0);
}

TEST_F(PlayQueueScreenTest, UpNextToTheEndIsOneSection) {
  // The last added item is also the last of the window, so nothing is left for a "Back To" section
  // and it is dropped, not shown empty.
  showQueue(110);
  EXPECT_EQ(shape(), "10");
  EXPECT_EQ(headerText(1), "(none)");
}

TEST_F(PlayQueueScreenTest, EmptyQueueShowsOneEmptySection) {
  auto queue = makeRef<JXCPlayQueue>();
  queue->setMediaType(JXCPlayQueueMediaType::audio);
  // With no queue at all the table still reports one section, and the screen must answer its row
  // and data questions without an item to look at.
  show(QueueScreen::withPlayQueue(nullptr));
  EXPECT_EQ(table().numberOfSections(), 1);
  EXPECT_TRUE(screen_->tableData().empty());
}

TEST_F(PlayQueueScreenTest, HeaderBarSitsBelowTheBarsAndTheRowsBelowItInBothOrientations) {
  struct Case {
    const char* name;
    InterfaceOrientation orientation;
    double barsBottom;  // status bar and navigation bar
  };
  // Portrait comes twice so that the layout is also proved after turning back, when insets left
  // over from landscape would show up.
  const Case cases[] = {
      {"portrait", InterfaceOrientation::portrait, 64},
      {"landscape right", InterfaceOrientation::landscapeRight, 52},
      {"landscape left", InterfaceOrientation::landscapeLeft, 52},
      {"portrait again", InterfaceOrientation::portrait, 64},
  };
  // The first song is the current one, so bringing the now-playing row into view leaves the list
  // at its top.
  showQueue(-1, 10, 101);
  EXPECT_EQ(screen_->tableHeader()->superview(), screen_->view().get());
  // Converting to a null view gives window coordinates; a minY of 0 means the view starts at the
  // top edge of the window, behind the status bar.
  EXPECT_EQ(screen_->view()->convertRectToView(screen_->view()->bounds(), nullptr).minY(), 0)
      << "the view runs under the bars";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(uitest::rotate(c.orientation));
    uitest::turn();
    const double width = screen_->view()->bounds().width();
    EXPECT_EQ(width, isLandscape(c.orientation) ? 568 : 320);
    EXPECT_EQ(toString(screen_->tableHeader()->frame()), toString(Rect::make(0, c.barsBottom, width, 44)));
    auto bar = nav_->navigationBar();
    EXPECT_EQ(bar->convertRectToView(bar->bounds(), screen_->view().get()).maxY(), c.barsBottom);
    // The space above the rows is split in two: the frame starts 44 down for the header bar, and
    // the content inset adds the height of the bars. In portrait that makes 44 + 64 = 108.
    EXPECT_EQ(table().frame().minY(), 44);
    EXPECT_EQ(table().contentInset().top, c.barsBottom);
    // At rest at the top the "Up Next" band starts right below the header
    // bar; scrolled rows pass beneath it and the bars.
    table().setContentOffset({0, -table().contentInset().top});
    // Converted to the screen's view, since a rect inside the table moves with the scroll offset
    // and could not be compared with the bars.
    const Rect first = table().convertRectToView(table().rectForHeaderInSection(0), screen_->view().get());
    EXPECT_EQ(first.minY(), c.barsBottom + 44);
  }
  // The now-playing row scrolled to the top lands below the header bar too.
  root_->dismissViewController(false);
  uitest::turn();
  // Thirty rows leave enough content below row 9 for it to be scrolled right to the top; with ten
  // rows the list would end first.
  showQueue(-1, 30, 110);
  const Rect now = table().convertRectToView(table().rectForRowAtIndexPath({0, 9}), screen_->view().get());
  EXPECT_EQ(now.minY(), 64 + 44);
}

// One drawn row and the item expected behind it. In a playlist the drawn rows start with Shuffle,
// so item positions are one lower than row numbers.
struct MappingCase {
  const char* name;
  bool playlist;
  int lastAdded;  // queue mode only
  IndexPath row;
  const char* item;  // the title mediaObjectAtIndexPath answers, "" for none
};

// Checks the mapping in both directions: from drawn row to item, then from that item back to its
// position. Rows past the end and sections that don't exist must give no item instead of failing.
TEST_F(PlayQueueScreenTest, RowToItemMappingInBothModes) {
  const MappingCase cases[] = {
      {"queue first row", false, -1, {0, 0}, "Song 101"},
      {"queue last row", false, -1, {0, 9}, "Song 110"},
      {"queue past the end", false, -1, {0, 10}, ""},
      {"queue second section", false, 104, {1, 0}, "Song 105"},
      {"queue missing section", false, -1, {1, 0}, ""},
      {"playlist shuffle row", true, -1, {0, 0}, ""},
      {"playlist first item", true, -1, {0, 1}, "Song 101"},
      {"playlist last item", true, -1, {0, 10}, "Song 110"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.playlist) {
      show(QueueScreen::withPlayQueue(playlistQueue(items(10))));
    } else {
      showQueue(c.lastAdded);
    }
    auto item = screen_->mediaObjectAtIndexPath(c.row);
    // An item lacking a title becomes "?", so it can't be mistaken for a missing item, which
    // becomes the empty string.
    EXPECT_EQ(item ? item->title().value_or("?") : "", c.item);
    if (item) {
      // The data position: in a playlist one row above where it is drawn.
      auto back = screen_->indexPathForMediaObject(item);
      ASSERT_TRUE(back);
      // Playlist "Song 101" is drawn at row 1 but comes back as row 0, whereas in a queue both
      // numbers agree. Code that turns an item into a table row must add the Shuffle row itself.
      EXPECT_EQ(back->row, c.row.row - (c.playlist ? 1 : 0));
      EXPECT_EQ(back->section, c.row.section);
    }
    // Each case presents its own screen from the same root, so the previous one has to be gone
    // first.
    root_->dismissViewController(false);
    uitest::turn();
  }
}

TEST_F(PlayQueueScreenTest, PlaylistRowsHeightsAndCells) {
  show(QueueScreen::withPlayQueue(playlistQueue(items(3))));
  EXPECT_EQ(screen_->title(), "Mix");
  // Three items plus the Shuffle row. The heights below differ for the same reason: row 0 is the
  // 44-point command row, the others are audio tracks.
  EXPECT_EQ(shape(), "4");
  EXPECT_EQ(screen_->heightForRowAtIndexPath(table(), {0, 0}), 44.0);
  EXPECT_EQ(screen_->heightForRowAtIndexPath(table(), {0, 1}), 69.0);
  EXPECT_EQ(screen_->heightForHeaderInSection(table(), 0), 0.0);
  EXPECT_FALSE(screen_->viewForHeaderInSection(table(), 0));
  // The casts prove the cell class as well as the content; a plain cell with the right text would
  // fail here.
  auto shuffle = std::dynamic_pointer_cast<JXPlayQueueShuffleTableViewCell>(table().cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(shuffle);
  EXPECT_EQ(shuffle->textLabel().text(), "Shuffle");
  auto track = std::dynamic_pointer_cast<JXPlayQueueTrackTableViewCell>(table().cellForRowAtIndexPath({0, 1}));
  ASSERT_TRUE(track);
  EXPECT_EQ(track->mediaTitle()->text(), "Song 101");
  EXPECT_EQ(track->grandparentTitle()->text(), "Artist");
  EXPECT_EQ(track->time()->text(), "03:05");
  EXPECT_EQ(track->reuseIdentifier(), "AudioCellIdentifier");
}

TEST_F(PlayQueueScreenTest, EmptyPlaylistShowsItsOneRow) {
  show(QueueScreen::withPlayQueue(playlistQueue("")));
  // The one row is the message itself. An empty playlist has no Shuffle row, so row 0 changes its
  // meaning with the item count.
  EXPECT_EQ(shape(), "1");
  auto cell = table().cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel().text(), "There are no items in this playlist yet.");
  // The empty queue's media type is none: the video row's height.
  EXPECT_EQ(screen_->heightForRowAtIndexPath(table(), {0, 0}), 75.0);
  EXPECT_FALSE(screen_->canEditRowAtIndexPath({0, 0}));
  EXPECT_EQ(table().separatorColor(), Color::clear());
  // The tap reaches the row, but the message stands for no item and must not start playback. The
  // pause gives a wrongly sent request time to arrive before the list of requests is read.
  EXPECT_TRUE(uitest::tapRow(table(), {0, 0}));
  pause(0.1);
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(PlayQueueScreenTest, VideoQueueUsesVideoRowsAndTheNowPlayingMark) {
  // The false makes the items videos: 201 to 203, with 202 current, hence row 1 as the marked one.
  queue_ = installQueue(window(items(3, 201, false), 202));
  show(QueueScreen::withPlayer(player_));
  auto current = std::dynamic_pointer_cast<JXPlayQueueVideoTableViewCell>(table().cellForRowAtIndexPath({0, 1}));
  auto other = std::dynamic_pointer_cast<JXPlayQueueVideoTableViewCell>(table().cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(current && other);
  // The mark exists in both video cells and is switched through its alpha, so a reused cell has to
  // set it either way.
  EXPECT_EQ(current->nowPlayingView()->alpha(), 1.0f);
  EXPECT_EQ(other->nowPlayingView()->alpha(), 0.0f);
  EXPECT_EQ(screen_->heightForRowAtIndexPath(table(), {0, 0}), 75.0);
}

// ---- Taps

TEST_F(PlayQueueScreenTest, TappingAnotherRowPlaysItFromTheStartOnce) {
  showQueue();
  auto item = screen_->mediaObjectAtIndexPath({0, 5});
  // A resume position is set so that its reset is visible; with an untouched item an offset of 0
  // would prove nothing.
  item->setViewOffset(60000);
  EXPECT_TRUE(uitest::tapRow(table(), {0, 5}));
  // This flag is the lock behind the refused second tap. It stays set until the current item
  // changes, so a tap can't start two items in a row.
  EXPECT_TRUE(screen_->disableCellSelection());
  EXPECT_EQ(item->viewOffset(), 0);
  // A second tap while the first is pending is refused.
  EXPECT_FALSE(screen_->willSelectRowAtIndexPath(table(), {0, 6}));
  // The current item moves: the mark follows and taps work again 0.4 s later.
  queue_->setCurrentObject(queue_->allObjects().at(5));
  EXPECT_TRUE(runUntil([this] { return screen_->oldNowPlayingIndex() == IndexPath::forRow(5, 0); }, 5));
  EXPECT_TRUE(runUntil([this] { return !screen_->disableCellSelection(); }, 3));
}

TEST_F(PlayQueueScreenTest, TappingTheNowPlayingRowOfMusicDoesNothing) {
  showQueue();
  // Row 2 holds the current song. The tap is delivered, yet it neither takes the selection lock
  // nor moves to another screen.
  EXPECT_TRUE(uitest::tapRow(table(), {0, 2}));
  EXPECT_FALSE(screen_->disableCellSelection());
  EXPECT_EQ(nav_->topViewController(), screen_);
}

TEST_F(PlayQueueScreenTest, ShuffleRowAndItemRowPlayThePlaylist) {
  show(QueueScreen::withPlayQueue(playlistQueue(items(3))));
  EXPECT_TRUE(uitest::tapRow(table(), {0, 0}));
  ASSERT_TRUE(runUntil([this] { return !fake_.requestsTo("POST", "/playQueues").empty(); }, 5));
  // The Shuffle row asks for a new play queue made from the playlist, with shuffle on and no
  // particular item.
  auto first = fake_.requestsTo("POST", "/playQueues").back();
  EXPECT_EQ(first.param("shuffle"), "1");
  // A parameter the request lacks reads as "(absent)", so this proves that some playlist id was
  // sent without fixing its value.
  EXPECT_NE(first.param("playlistID"), "(absent)");
  // Row 2 is the second item, 102, because Shuffle takes row 0. The key checked below would name
  // 103 if the offset were forgotten.
  EXPECT_TRUE(uitest::tapRow(table(), {0, 2}));
  // Waiting for a count of two makes sure that the last request is the new one and not the shuffle
  // request again.
  ASSERT_TRUE(runUntil([this] { return fake_.requestsTo("POST", "/playQueues").size() == 2; }, 5));
  auto second = fake_.requestsTo("POST", "/playQueues").back();
  EXPECT_EQ(second.param("shuffle"), "0");
  EXPECT_EQ(second.param("key"), "/library/metadata/102");
}

// ---- Editing

TEST_F(PlayQueueScreenTest, NowPlayingRowCannotBeEditedOrMoved) {
  showQueue();
  // Row 2 is the current song 103, and both editing and moving are refused for it; the row right
  // after it stays editable.
  EXPECT_FALSE(screen_->canEditRowAtIndexPath(table(), {0, 2}));
  EXPECT_FALSE(screen_->canMoveRowAtIndexPath(table(), {0, 2}));
  EXPECT_TRUE(screen_->canEditRowAtIndexPath(table(), {0, 3}));
}

TEST_F(PlayQueueScreenTest, SmartPlaylistAllowsNoEdits) {
  // The second argument makes the playlist a smart one.
  show(QueueScreen::withPlayQueue(playlistQueue(items(3), true)));
  EXPECT_FALSE(screen_->canEditRowAtIndexPath({0, 1}));
  EXPECT_FALSE(screen_->tableHeader()->editButton()->isEnabled());
  EXPECT_EQ(screen_->tableHeader()->clearButton()->alpha(), 0.4f);
  // This button removes the playlist as a whole, which is not an edit of its items, so it stays
  // usable while Edit is off and Clear is dimmed.
  EXPECT_TRUE(screen_->tableHeader()->saveOrDeleteButton()->isEnabled());
}

TEST_F(PlayQueueScreenTest, DeletingARowChangesTheModelThenAsksTheServer) {
  // The answer has to be registered before the swipe, since the deletion sends its request without
  // further input.
  fake_.answer("DELETE", "/playQueues/12/items/106", 200, window(items(9), 103, 3));
  showQueue();
  EXPECT_TRUE(uitest::tap(*screen_->tableHeader()->editButton()));
  EXPECT_TRUE(table().isEditing());
  EXPECT_EQ(screen_->tableHeader()->editButton()->text(), "Done");
  EXPECT_TRUE(uitest::tap(*screen_->tableHeader()->editButton()));
  EXPECT_FALSE(table().isEditing());
  // A left swipe deletes outside editing.
  EXPECT_TRUE(uitest::swipeToDelete(table(), {0, 5}));
  // No wait comes before these checks: row and model change at once, and the DELETE follows on its
  // own. Row 5 is item 106, the id in the awaited path.
  EXPECT_EQ(shape(), "9");
  EXPECT_TRUE(screen_->madeQueueEdit());
  EXPECT_EQ(queue_->allObjects().size(), 9u);
  ASSERT_TRUE(runUntil([this] { return !fake_.requestsTo("DELETE", "/playQueues/12/items/106").empty(); }, 5));
}

TEST_F(PlayQueueScreenTest, DeletingTheOnlyUpNextItemMergesTheSections) {
  // Up Next ends at 104, right after the current 103.
  showQueue(104);
  EXPECT_EQ(shape(), "4,6");
  screen_->setEditing(true, false);
  // Row 3 is 104, the only Up Next item after the current song. Once it is gone Up Next ends at
  // the now-playing song, so both sections become one: 4 + 6 - 1 = 9 rows.
  screen_->commitEditingStyle(table(), TableViewCellEditingStyle::deleteStyle, {0, 3});
  // The merge has to come from row and section updates that match the new counts, not from falling
  // back on a reload of the whole table.
  EXPECT_EQ(screen_->fullReloadCount(), 0);
  EXPECT_EQ(shape(), "9");
  EXPECT_EQ(titles(), "Song 101 Song 102 Song 103 Song 105 Song 106 Song 107 Song 108 Song 109 Song 110");
}

TEST_F(PlayQueueScreenTest, DeletingTheLastPlaylistRowLeavesTheEmptyRow) {
  show(QueueScreen::withPlayQueue(playlistQueue(items(1))));
  // One item plus Shuffle. Deleting the item also takes the Shuffle row away and brings in the
  // message, so the count goes from 2 to 1 and not to 0.
  EXPECT_EQ(shape(), "2");
  screen_->setEditing(true, false);
  screen_->commitEditingStyle(table(), TableViewCellEditingStyle::deleteStyle, {0, 1});
  EXPECT_EQ(shape(), "1");
  EXPECT_TRUE(screen_->tableData().empty());
  EXPECT_EQ(table().cellForRowAtIndexPath({0, 0})->textLabel().text(), "There are no items in this playlist yet.");
  EXPECT_EQ(table().separatorColor(), Color::clear());
  pause(0.1);
}

TEST_F(PlayQueueScreenTest, DeletingTheLastQueueRowLeavesAnEmptySection) {
  // A queue whose current item is not in the window.
  queue_ = installQueue(window(items(1), 999));
  show(QueueScreen::withPlayer(player_));
  // No row is the now-playing one, so the protection of that row doesn't stand in the way and the
  // last row can be deleted.
  ASSERT_FALSE(screen_->oldNowPlayingIndex());
  screen_->commitEditingStyle(table(), TableViewCellEditingStyle::deleteStyle, {0, 0});
  // Unlike an empty playlist, an empty queue shows no message row: the section stays with zero
  // rows.
  EXPECT_EQ(shape(), "0");
  EXPECT_TRUE(screen_->tableData().empty());
}

// A drag from one row to a proposed one and the target the screen answers. An answer equal to the
// starting row means the drop is refused.
struct DragCase {
  const char* name;
  bool playlist;
  int lastAdded;
  IndexPath from, proposed, answered;
};

// The border between the sections is what the rules protect. Row 3 may not take the last Up Next
// place (0,4), yet a row from the rest may be dropped there, and the last Up Next row may move up
// but not to (1,0). With no Up Next the last row is an ordinary target. A playlist corrects
// Shuffle to row 1 instead of refusing.
TEST_F(PlayQueueScreenTest, DragTargetRules) {
  // Queue: Up Next 101-105 (rows 0-4), the rest 106-110 (section 1).
  const DragCase cases[] = {
      {"within the rest", false, 105, {1, 0}, {1, 3}, {1, 3}},
      {"onto the last Up Next position", false, 105, {0, 3}, {0, 4}, {0, 3}},
      {"within Up Next elsewhere", false, 105, {0, 4}, {0, 3}, {0, 3}},
      {"up just past the last Up Next row", false, 105, {1, 2}, {0, 5}, {1, 2}},
      {"up into Up Next", false, 105, {1, 2}, {0, 4}, {0, 4}},
      {"the last Up Next row down to the top of the rest", false, 105, {0, 4}, {1, 0}, {0, 4}},
      {"another Up Next row down to the top of the rest", false, 105, {0, 3}, {1, 0}, {1, 0}},
      {"no Up Next: the last row", false, -1, {0, 3}, {0, 9}, {0, 9}},
      {"playlist onto the Shuffle row", true, -1, {0, 3}, {0, 0}, {0, 1}},
      {"playlist elsewhere", true, -1, {0, 3}, {0, 5}, {0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.playlist) show(QueueScreen::withPlayQueue(playlistQueue(items(10))));
    else showQueue(c.lastAdded);
    EXPECT_EQ(screen_->targetIndexPathForMove(c.from, c.proposed), c.answered);
    root_->dismissViewController(false);
    uitest::turn();
  }
}

// A move and the item that must come right before the moved one afterwards. Both paths are drawn
// rows, so playlist rows count from 1.
struct PredecessorCase {
  const char* name;
  bool playlist;
  int lastAdded;
  IndexPath from, to;
  const char* after;  // "" for the top
};

// The direction matters because the moved row leaves its old place. In a queue, moving row 5 up to
// 3 puts it after row 2, "Song 103"; moving row 3 down to 5 shifts the rows between up, so it
// follows old row 5, "Song 106". Coming from another section shifts nothing in the target: (1,2)
// follows (1,1), "Song 107". The top of the rest follows the last Up Next item, "Song 105".
TEST_F(PlayQueueScreenTest, PredecessorOfAMove) {
  const PredecessorCase cases[] = {
      {"to the top of a queue", false, -1, {0, 5}, {0, 0}, ""},
      {"up within a section", false, -1, {0, 5}, {0, 3}, "Song 103"},
      {"down within a section", false, -1, {0, 3}, {0, 5}, "Song 106"},
      {"up to the top of the rest", false, 105, {1, 3}, {1, 0}, "Song 105"},
      {"down to the top of the rest", false, 105, {0, 3}, {1, 0}, "Song 105"},
      {"down into the rest", false, 105, {0, 3}, {1, 2}, "Song 107"},
      {"to the top of a playlist", true, -1, {0, 5}, {0, 1}, ""},
      {"up in a playlist", true, -1, {0, 5}, {0, 3}, "Song 102"},
      {"down in a playlist", true, -1, {0, 2}, {0, 5}, "Song 105"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.playlist) show(QueueScreen::withPlayQueue(playlistQueue(items(10))));
    else showQueue(c.lastAdded);
    auto after = screen_->predecessorForMove(c.from, c.to);
    // No predecessor means the very top and reads as the empty string; "?" keeps an untitled item
    // apart from that.
    EXPECT_EQ(after ? after->title().value_or("?") : "", c.after);
    root_->dismissViewController(false);
    uitest::turn();
  }
}

TEST_F(PlayQueueScreenTest, DroppingOnTheShuffleRowMovesToTheTopOfThePlaylist) {
  show(QueueScreen::withPlayQueue(playlistQueue(items(4))));
  screen_->setEditing(true, false);
  // Row 3 is the third item, 103. The drop on row 0 is turned into row 1, the first place an item
  // can have.
  EXPECT_TRUE(uitest::moveRow(table(), {0, 3}, {0, 0}));
  EXPECT_EQ(titles(), "Song 103 Song 101 Song 102 Song 104");
  ASSERT_TRUE(runUntil([this] {
    for (const auto& r : fake_.requests())
      if (r.method == "PUT" && r.path.find("/move") != std::string::npos) return true;
    return false;
  }, 5));
  for (const auto& r : fake_.requests()) {
    if (r.method == "PUT" && r.path.find("/move") != std::string::npos) {
      // A move to the top is expressed by leaving "after" out, not by sending it empty.
      EXPECT_FALSE(r.has("after"));
    }
  }
}

// ---- Header bar commands

TEST_F(PlayQueueScreenTest, EditAndDoneFollowTheTableHoweverEditingEnds) {
  showQueue();
  auto bar = screen_->tableHeader();
  EXPECT_TRUE(uitest::tap(*bar->editButton()));
  EXPECT_TRUE(screen_->isEditing());
  // The table and the bar hold separate editing states, so each is checked on its own here and
  // below.
  EXPECT_TRUE(bar->isEditing());
  // A current-item change ends editing: the bar says "Edit" again.
  queue_->setCurrentObject(queue_->allObjects().at(4));
  EXPECT_TRUE(runUntil([this] { return !table().isEditing(); }, 5));
  EXPECT_FALSE(bar->isEditing());
  EXPECT_EQ(bar->editButton()->text(), "Edit");
  // A single tap must start editing again. Had the bar kept its old state, this tap would have
  // meant "Done".
  EXPECT_TRUE(uitest::tap(*bar->editButton()));
  EXPECT_TRUE(table().isEditing());
}

TEST_F(PlayQueueScreenTest, LongPressOnTheBarOpensTheEditPanelWhoseRowsWorkTheBar) {
  showQueue();
  auto bar = screen_->tableHeader();
  EXPECT_FALSE(screen_->isEditPanelShown());
  EXPECT_TRUE(uitest::longPress(*bar));
  // The press took the touch: the Clear button under it sent nothing.
  EXPECT_TRUE(platform::ui::ActionSheet::visibleSheets().empty());
  ASSERT_TRUE(screen_->isEditPanelShown());
  auto panel = screen_->editPanel();
  // The panel hangs directly under the bar and takes its width.
  EXPECT_EQ(toString(panel->frame()), toString(Rect::make(0, bar->frame().maxY(), bar->frame().width(), 132)));
  EXPECT_TRUE(uitest::tap(*panel->editButton()));
  EXPECT_FALSE(screen_->isEditPanelShown());
  EXPECT_TRUE(screen_->isEditing());
  EXPECT_TRUE(bar->isEditing());
  EXPECT_EQ(bar->editButton()->text(), "Done");
  EXPECT_TRUE(uitest::tap(*bar->editButton()));
  EXPECT_FALSE(screen_->isEditing());

  EXPECT_TRUE(uitest::longPress(*bar));
  ASSERT_TRUE(screen_->isEditPanelShown());
  // The panel object from the first long press is tapped again after closing and reopening, so the
  // screen has to keep using that same one.
  EXPECT_TRUE(uitest::tap(*panel->clearButton()));
  uitest::turn();
  auto sheets = platform::ui::ActionSheet::visibleSheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets.front()->buttonTitleAtIndex(sheets.front()->destructiveButtonIndex()), "Clear Play Queue");
  // Cancelling leaves the queue uncleared and takes the sheet off the screen before the next long
  // press.
  sheets.front()->tapButtonAtIndex(sheets.front()->cancelButtonIndex());
  uitest::turn();

  EXPECT_TRUE(uitest::longPress(*bar));
  EXPECT_TRUE(uitest::tap(*panel->saveButton()));
  auto prompt = onlyAlert();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->title(), std::optional<std::string>("Save as Playlist"));
  platform::AlertView::dismissAll();
  // A second long press closes an open panel.
  EXPECT_TRUE(uitest::longPress(*bar));
  EXPECT_TRUE(uitest::longPress(*bar));
  EXPECT_FALSE(screen_->isEditPanelShown());
}

TEST_F(PlayQueueScreenTest, PlaylistsHaveNoEditPanel) {
  show(QueueScreen::withPlayQueue(playlistQueue(items(3))));
  // The result of the press is left unchecked, since what counts is that no panel gets shown or
  // even created.
  uitest::longPress(*screen_->tableHeader());
  EXPECT_FALSE(screen_->isEditPanelShown());
  EXPECT_FALSE(screen_->editPanel());
}

// One kind of server and whether clearing is expected to be refused as outdated.
struct GateCase {
  const char* name;
  int server;  // 0 none, 1 old record, 2 new record, 3 the device's own server
  bool playlist;
  bool outdated;
};

TEST_F(PlayQueueScreenTest, ClearVersionGate) {
  const GateCase cases[] = {
      {"no server", 0, false, false},
      {"0.9.9.10", 1, false, true},
      {"0.9.9.11", 2, false, false},
      {"the device itself", 3, false, true},
      {"a playlist of an old server", 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<JXCPlayQueue> queue;
    if (c.playlist) {
      queue = playlistQueue(items(2));
    } else {
      queue = installQueue(window(items(3), 102));
    }
    Ref<JXCServer> server;
    if (c.server == 1) server = fake_.record("srv-old", "0.9.9.10");
    if (c.server == 2) server = fake_.record("srv-new", "0.9.9.11");
    if (c.server == 3) server = JXDeviceServer::currentServer();
    // The server of the queue's container comes first: none here.
    if (!c.playlist) queue->setContainer(nullptr);
    // Set before the screen is made, for playlists as well, so that the playlist case really runs
    // with the old server.
    queue->setServer(server);
    show(c.playlist ? QueueScreen::withPlayQueue(queue) : QueueScreen::withPlayer(player_));
    EXPECT_EQ(screen_->clearIsOutdated(), c.outdated);
    EXPECT_TRUE(uitest::tap(*screen_->tableHeader()->clearButton()));
    uitest::turn();
    // The null check comes first because in the accepted cases there is no alert to ask for a
    // title.
    const bool alertShown = onlyAlert() && onlyAlert()->title() == std::optional<std::string>("Server Outdated");
    EXPECT_EQ(alertShown, c.outdated);
    // Exactly one of the two appears: the alert when outdated, otherwise the sheet asking for
    // confirmation.
    EXPECT_EQ(platform::ui::ActionSheet::visibleSheets().size(), c.outdated ? 0u : 1u);
    platform::AlertView::dismissAll();
    // Open sheets are counted globally, so one left over would spoil the next case's count.
    platform::ui::ActionSheet::dismissAll();
    root_->dismissViewController(false);
    uitest::turn();
  }
}

TEST_F(PlayQueueScreenTest, ClearPlaylistAsksThenEmptiesTheList) {
  show(QueueScreen::withPlayQueue(playlistQueue(items(3))));
  EXPECT_TRUE(uitest::tap(*screen_->tableHeader()->clearButton()));
  uitest::turn();
  auto sheets = platform::ui::ActionSheet::visibleSheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets.front()->buttonTitleAtIndex(sheets.front()->destructiveButtonIndex()), "Clear Playlist");
  sheets.front()->tapButtonAtIndex(sheets.front()->destructiveButtonIndex());
  // Waits for the data and the table together, as the list counts as cleared once the message row
  // has replaced Shuffle and the items.
  ASSERT_TRUE(runUntil([this] { return screen_->tableData().empty() && shape() == "1"; }, 5));
  EXPECT_FALSE(fake_.requestsTo("DELETE", "/playlists/34/items").empty());
  EXPECT_EQ(table().cellForRowAtIndexPath({0, 0})->textLabel().text(), "There are no items in this playlist yet.");
}

TEST_F(PlayQueueScreenTest, SaveAsPlaylistRefusesABlankName) {
  showQueue();
  EXPECT_TRUE(uitest::tap(*screen_->tableHeader()->saveOrDeleteButton()));
  auto prompt = onlyAlert();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->title(), std::optional<std::string>("Save as Playlist"));
  // Spaces alone count as no name, so the check can't be a plain test for an empty string.
  prompt->textField()->setText("   ");
  prompt->tapButtonAtIndex(prompt->firstOtherButtonIndex());
  // The refusal must be the single alert left, which means that the prompt has gone by now.
  auto refusal = onlyAlert();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->title(), std::optional<std::string>("No Text Entered"));
  platform::AlertView::dismissAll();
  pause(0.1);
  EXPECT_TRUE(fake_.requestsTo("POST", "/playlists").empty());
}

TEST_F(PlayQueueScreenTest, SaveAsPlaylistKeepsTheNameAsTyped) {
  showQueue();
  EXPECT_TRUE(uitest::tap(*screen_->tableHeader()->saveOrDeleteButton()));
  auto prompt = onlyAlert();
  ASSERT_TRUE(prompt);
  prompt->textField()->setText("  Road Trip");
  prompt->tapButtonAtIndex(prompt->firstOtherButtonIndex());
  ASSERT_TRUE(runUntil([this] { return !fake_.requestsTo("POST", "/playlists").empty(); }, 5));
  // The leading spaces are still there: trimming serves to detect a blank name and doesn't change
  // what is sent.
  EXPECT_EQ(fake_.requestsTo("POST", "/playlists").front().param("title"), "  Road Trip");
}

TEST_F(PlayQueueScreenTest, DeletePlaylistAsksThenLeaves) {
  // Built by hand instead of through show, because the screen needs another one beneath it to go
  // back to after the deletion.
  auto list = makeRef<ViewController>();
  screen_ = QueueScreen::withPlayQueue(playlistQueue(items(2)));
  nav_ = NavigationController::withRoot(list);
  root_->presentViewController(nav_, false);
  uitest::turn();
  nav_->pushViewController(screen_, false);
  uitest::turn();
  EXPECT_TRUE(uitest::tap(*screen_->tableHeader()->saveOrDeleteButton()));
  uitest::turn();
  auto sheets = platform::ui::ActionSheet::visibleSheets();
  ASSERT_EQ(sheets.size(), 1u);
  sheets.front()->tapButtonAtIndex(sheets.front()->destructiveButtonIndex());
  ASSERT_TRUE(runUntil([this, list] { return nav_->topViewController() == list; }, 5));
  EXPECT_FALSE(fake_.requestsTo("DELETE", "/playlists/34").empty());
}

// ---- Refresh

TEST_F(PlayQueueScreenTest, RefreshWithTheSameItemsOnlyTakesTheVersion) {
  showQueue();
  // The same ten items and current song under version 7, where the screen shows version 2. The
  // jump alone is no reason to reload while the screen has made no edit of its own.
  auto same = JXPlayQueueManager::sharedManager()->playQueueFromData(window(items(10), 103, 7), server_, "/playQueues/12");
  player_->refreshPlayQueue(same);
  pause(0.1);
  EXPECT_EQ(screen_->currentPlayQueueVersion(), 7);
  EXPECT_EQ(screen_->fullReloadCount(), 0);
  EXPECT_EQ(shape(), "10");
}

TEST_F(PlayQueueScreenTest, WindowThatSlidByOneAnimatesOneDeletionAndOneInsertion) {
  showQueue();
  // The current item moved on first: its reload runs before the diff.
  queue_->setCurrentObject(queue_->allObjects().at(3));
  // The new window holds 102 to 111: 101 leaves at the front and 111 arrives at the end. The count
  // stays 10, so the titles have to show that the rows really moved.
  auto slid = serverQueue(window(items(10, 102), 104, 3));
  player_->refreshPlayQueue(slid);
  pause(0.1);
  EXPECT_EQ(screen_->fullReloadCount(), 0);
  EXPECT_EQ(shape(), "10");
  EXPECT_EQ(titles().substr(0, 8), "Song 102");
  // In the new window 104 is the third item, so the stored now-playing row must follow the items
  // and not keep its old number, 3.
  EXPECT_EQ(screen_->oldNowPlayingIndex(), IndexPath::forRow(2, 0));
}

TEST_F(PlayQueueScreenTest, RefreshThatChangesOnlyTheMiddleReloadsTheRows) {
  showQueue();
  // The same ends, two items inside swapped: no row leaves or arrives.
  auto swapped = serverQueue(window(items(1) + items(1, 103) + items(1, 102) + items(7, 104), 103, 3));
  player_->refreshPlayQueue(swapped);
  // A comparison by arrivals and departures finds nothing to do here, and without a reload the
  // rows would keep their old order on screen.
  EXPECT_TRUE(runUntil([this] { return screen_->fullReloadCount() == 1; }, 5));
  EXPECT_EQ(shape(), "10");
  // Three titles of 8 characters with two spaces between them make 26.
  EXPECT_EQ(titles().substr(0, 26), "Song 101 Song 103 Song 102");
  // Row 1 has to be on screen, because the table hands out cells just for visible rows.
  table().scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::top, false);
  uitest::turn();
  auto cell = table().cellForRowAtIndexPath({0, 1});
  ASSERT_TRUE(cell);
  // Looks into the drawn cell itself, since the titles above could be right while the cell still
  // shows the old song.
  EXPECT_NE(platform::ui::dumpViewTree(*cell).find("Song 103"), std::string::npos);
}

TEST_F(PlayQueueScreenTest, RefreshAfterAnOwnEditOfAnotherVersionReloadsAndAsksAgain) {
  // The server takes the deletion: one version up, diffed.
  fake_.answer("DELETE", "/playQueues/12/items/107", 200, window(items(6) + items(3, 108), 103, 3));
  showQueue();
  screen_->commitEditingStyle(table(), TableViewCellEditingStyle::deleteStyle, {0, 6});
  // Waits until the server's answer has been taken in: row 6 was 107, and version 3 brings the
  // nine songs without it.
  ASSERT_TRUE(runUntil([this] { return screen_->currentPlayQueueVersion() == 3; }, 5));
  EXPECT_EQ(screen_->fullReloadCount(), 0);
  EXPECT_EQ(shape(), "9");
  // Both counts are taken after the deletion has settled, so that what is compared below comes
  // from the foreign refresh alone.
  const auto before = fake_.requestsTo("GET", "/playQueues/12").size();
  const int reloads = screen_->fullReloadCount();
  // A version two above the shown one: somebody else changed the queue too.
  auto other = JXPlayQueueManager::sharedManager()->playQueueFromData(window(items(8, 101), 103, 9), server_, "/playQueues/12");
  player_->refreshPlayQueue(other);
  EXPECT_TRUE(runUntil([this, reloads] { return screen_->fullReloadCount() == reloads + 1; }, 5));
  EXPECT_TRUE(runUntil([this, before] { return fake_.requestsTo("GET", "/playQueues/12").size() > before; }, 5));
}

TEST_F(PlayQueueScreenTest, BecomingActiveReloadsAndAsksTheServer) {
  showQueue();
  const auto before = fake_.requestsTo("GET", "/playQueues/12").size();
  platform::NotificationCenter::defaultCenter().post(UIApplicationDidBecomeActiveNotification);
  // Checked without waiting: the reload happens while the notification is being posted, and the
  // request to the server follows later.
  EXPECT_EQ(screen_->fullReloadCount(), 1);
  EXPECT_TRUE(runUntil([this, before] { return fake_.requestsTo("GET", "/playQueues/12").size() > before; }, 5));
}

TEST_F(PlayQueueScreenTest, AFullReloadOfAQueueMadeHereSaysWhyItAsksNoServer) {
  auto local = playlistQueue(items(3));
  show(QueueScreen::withPlayQueue(local));
  // Count and log capture start once the screen is up, so requests and messages from showing it
  // play no part.
  const auto before = fake_.requests().size();
  zelk::test::LogCapture log;
  screen_->reloadData();
  EXPECT_TRUE(runUntil([&] { return log.contains("was not created on the server - nothing to refresh"); }, 5));
  EXPECT_EQ(fake_.requests().size(), before) << "no request for a queue the server never made";
}

TEST_F(PlayQueueScreenTest, VideoQueueScreenClosesOnItsOwnCurrentItemChangeOnly) {
  queue_ = installQueue(window(items(3, 201, false), 202));
  screen_ = QueueScreen::withPlayer(player_);
  auto playerScreen = makeRef<ViewController>();
  nav_ = NavigationController::withRoot<JXPlayQueueNavigationController>(playerScreen);
  root_->presentViewController(nav_, false);
  uitest::turn();
  // The cast is needed to reach the navigation controller's own push, which takes the screen
  // alone; nav_ has the base type.
  std::static_pointer_cast<JXPlayQueueNavigationController>(nav_)->pushViewController(screen_);
  uitest::turn();
  // Another queue's change leaves the screen where it is.
  auto other = makeRef<JXCPlayQueue>();
  // The notification's sender names the queue that changed, and the screen has to compare it with
  // its own before closing.
  platform::NotificationCenter::defaultCenter().post(JXPlayQueueCurrentObjectDidChangeNotification, other);
  // Long enough for a wrongly started close to show before the top screen is checked.
  pause(0.3);
  EXPECT_EQ(nav_->topViewController(), screen_);
  queue_->setCurrentObject(queue_->allObjects().at(2));
  // For video the screen gives way to the player beneath it, where a music queue stays open and
  // moves its mark.
  EXPECT_TRUE(runUntil([this, playerScreen] { return nav_->topViewController() == playerScreen; }, 3));
}

}  // namespace

namespace {

// ---- Reachable from the now-playing screen

TEST_F(PlayQueueScreenTest, NowPlayingQueueButtonPushesTheQueueScreen) {
  JXRegisterScreens();
  registerPlayerImages();
  // Uses the app delegate's own local player instead of the fixture's, because the queue screen
  // has to receive the very player behind the now-playing screen.
  auto local = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->localPlayer();
  auto playerScreen = JXBasePlayerViewController::withPlayer<JXPlayerViewController>(local, JXCTimelineType::music);
  auto nav = NavigationController::withRoot<JXPlayQueueNavigationController>(playerScreen);
  nav_ = nav;
  root_->presentViewController(nav_, false);
  uitest::turn();
  ASSERT_FALSE(playerScreen->queueButton()->isHidden());
  EXPECT_TRUE(uitest::tap(*playerScreen->queueButton()));
  auto queueScreen = std::dynamic_pointer_cast<JXPlayQueueTableViewController>(nav->topViewController());
  ASSERT_TRUE(queueScreen);
  EXPECT_TRUE(queueScreen->isPlayQueueView());
  EXPECT_EQ(queueScreen->player(), std::static_pointer_cast<JXCPlayer>(local));
  // Read right after the tap, before another turn, while the push transition is still attached to
  // the layer under its key.
  auto push = std::dynamic_pointer_cast<Transition>(nav->view()->layer().animationForKey("transition"));
  ASSERT_TRUE(push);
  EXPECT_EQ(push->type, "moveIn");
  // The close button goes back to the player screen.
  uitest::turn();
  auto close = queueScreen->navigationItem()->leftBarButtonItem();
  ASSERT_TRUE(close);
  // Calls the closing method directly; of the bar button just its presence is checked.
  queueScreen->dismissSelf();
  EXPECT_TRUE(runUntil([nav, playerScreen] { return nav->topViewController() == playerScreen; }, 3));
  // Replaces the installed playlist screens with an empty set, so that this setup doesn't carry
  // over into later tests.
  JXPlaylistScreens::install({});
}

}  // namespace
