// The "Add to Playlist..." picker against the fake media server and the
// real play-queue manager: its rows, adding to a playlist and creating one
// through the name prompt (the typed title sent whole), both with a server
// that refuses, the blank name, the empty list, and its picture.
#include <gtest/gtest.h>

#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "tests/ui/queue/QueueTestSupport.h"
#include "ui/queue/JXPlayQueueNavigationController.h"
#include "ui/queue/JXPlaylistSelectionTableViewController.h"
#include "ui/queue/JXPlaylistTableViewCell.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using Picker = JXPlaylistSelectionTableViewController;

namespace {

// Presents the picker over the base fixture's root screen. The picker's requests go to `fake_`,
// and its completions land in `done_`, so a test can check both what was sent and what was
// reported.
class PlaylistPickerTest : public zelk::test::queue::QueueScreenTest {
 protected:
  // A movie of the server's library, and playlists to offer.
  Ref<JXCBaseObject> movie() {
    // `lists_` keeps the container alive after this call; the returned movie is one of its
    // children. Section UUID and key of this movie come back in the `uri` parameter the tests
    // expect.
    lists_.push_back(makeRef<JXCContainer>(server_, std::string("/library/sections/2/all")));
    EXPECT_TRUE(lists_.back()->loadXMLData(
        "<MediaContainer librarySectionUUID=\"uuid-2\"><Video key=\"/library/metadata/55\" ratingKey=\"55\" "
        "type=\"movie\" title=\"Heat\" librarySectionUUID=\"uuid-2\"/></MediaContainer>"));
    return std::dynamic_pointer_cast<JXCBaseObject>(lists_.back()->children().front());
  }
  Ref<JXCPlaylist> playlist(int key, const std::string& title) {
    // Built by the shared play-queue manager from XML, the way server data arrives. The key
    // appears in three places and has to be the same in each, as the path of the PUT is derived
    // from it.
    return JXPlayQueueManager::sharedManager()->playlistFromData(
        platform::format("<MediaContainer><Playlist ratingKey=\"%i\" key=\"/playlists/%i/items\" title=\"%@\" "
                         "playlistType=\"video\" smart=\"0\" composite=\"/playlists/%i/composite/1\"/></MediaContainer>",
                         key, key, title, key),
        server_);
  }
  Ref<Picker> present(std::vector<Ref<JXCPlaylist>> playlists) {
    object_ = movie();
    // The callback captures a copy of the shared pointer instead of the fixture, so it owns the
    // list it writes to.
    auto done = done_;
    // Records the playlist's title with "created" or "added to" in front, which makes the
    // `created` flag visible in the comparison.
    picker_ = Picker::withPlaylists(std::move(playlists), object_, [done](const Ref<JXCPlaylist>& p, bool created) {
      done->push_back((created ? "created " : "added to ") + p->title().value_or("?"));
    });
    nav_ = NavigationController::withRoot<JXPlayQueueNavigationController>(picker_);
    root_->presentViewController(nav_, false);
    uitest::turn();
    uitest::turn();
    return picker_;
  }
  // The navigation bar's button of an item.
  Ref<View> barButton(const Ref<BarButtonItem>& item) {
    // Matches by the item itself rather than by a title, so it works for the plus button as well.
    // Null means the bar has no such button.
    for (auto& button : uitest::findAllOfClass<BarItemButton>(*nav_->navigationBar()))
      if (button->item() == item) return button;
    return nullptr;
  }
  // An ASSERT inside a helper only leaves the helper, not the test, so the tests check for the
  // prompt themselves after calling this.
  void tapPlus() {
    auto plus = barButton(picker_->navigationItem()->rightBarButtonItem());
    ASSERT_TRUE(plus);
    ASSERT_TRUE(uitest::tap(*plus));
  }

  Ref<JXCBaseObject> object_;
  Ref<Picker> picker_;
  std::shared_ptr<std::vector<std::string>> done_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(PlaylistPickerTest, RowsAndTheirLayout) {
  present({playlist(34, "Mix"), playlist(35, "Road")});
  EXPECT_EQ(picker_->title(), "Add to Playlist...");
  auto& table = *picker_->tableView();
  ASSERT_EQ(table.numberOfRowsInSection(0), 2);
  auto cell = std::dynamic_pointer_cast<JXPlaylistTableViewCell>(table.cellForRowAtIndexPath(IndexPath::forRow(1, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->titleLabel()->text(), "Road");
  // Rows are 69 high with a square image of 69 at the left. The title starts at 69 + 10 = 79 and
  // keeps 10 free on the right, so its width is the row's width less 89.
  EXPECT_EQ(cell->frame().height(), 69);
  EXPECT_EQ(cell->compositeView()->frame(), Rect::make(0, 0, 69, 69));
  const double width = cell->contentView()->bounds().width();
  EXPECT_EQ(cell->titleLabel()->frame(), Rect::make(79, 0, width - 89, 69));
  // The separators run the whole width, under the image too.
  Ref<Layer> separator;
  // The separator is a layer, not a view, so it is found by name among the cell's sublayers.
  for (auto& layer : cell->layer().sublayers())
    if (layer->name() == "separator") separator = layer;
  ASSERT_TRUE(separator);
  EXPECT_EQ(separator->frame().minX(), 0);
  EXPECT_EQ(separator->frame().width(), cell->bounds().width());
  // The same playlist again loads nothing anew.
  const auto url = cell->compositeView()->URL();
  cell->setPlaylist(cell->playlist());
  EXPECT_EQ(cell->compositeView()->URL(), url);
}

TEST_F(PlaylistPickerTest, NoPlaylistsShowOneQuietRow) {
  present({});
  auto& table = *picker_->tableView();
  // The empty list still has one row, which holds the message. The row count is therefore not the
  // number of playlists, and a tap on row 0 must not look one up.
  ASSERT_EQ(table.numberOfRowsInSection(0), 1);
  auto cell = table.cellForRowAtIndexPath(IndexPath::forRow(0, 0));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel().text(), "No playlists exist for this media type yet.");
  EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::none);
  ASSERT_TRUE(uitest::tapRow(table, IndexPath::forRow(0, 0)));
  // Leaves time for a request to arrive, so the empty list below means that the tap sent nothing.
  pause(0.2);
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(PlaylistPickerTest, AddingSendsThePutAndACompletionOnlyOnSuccess) {
  present({playlist(34, "Mix")});
  ASSERT_TRUE(uitest::tapRow(*picker_->tableView(), IndexPath::forRow(0, 0)));
  // The completion comes after the server's answer, so the test runs the loop until it is there,
  // for at most 5 seconds.
  ASSERT_TRUE(zelk::test::runUntil([&] { return !done_->empty(); }, 5));
  EXPECT_EQ(done_->front(), "added to Mix");
  auto put = fake_.only("PUT");
  EXPECT_EQ(put.path, "/playlists/34/items");
  EXPECT_EQ(put.param("uri"), "library://uuid-2/item//library/metadata/55");
  EXPECT_TRUE(root_->presentedViewController()) << "the presenter closes the picker, not the picker itself";

  // From here on the same request is refused. The picker is still on screen after the first
  // success, so the second tap uses it again.
  fake_.answer("PUT", "/playlists/34/items", 500, "");
  done_->clear();
  ASSERT_TRUE(uitest::tapRow(*picker_->tableView(), IndexPath::forRow(0, 0)));
  ASSERT_TRUE(zelk::test::runUntil([&] { return !alerts().empty(); }, 5));
  EXPECT_EQ(alerts().back(),
            "Couldn't Add to Playlist / There was a problem adding this object to your playlist. Please try again.");
  // A completion that came late, after the alert, would still be caught by the next check.
  pause(0.2);
  EXPECT_TRUE(done_->empty());
  EXPECT_TRUE(root_->presentedViewController());
}

TEST_F(PlaylistPickerTest, CreatingSendsTheTypedTitleWhole) {
  present({playlist(34, "Mix")});
  tapPlus();
  auto prompt = onlyAlert();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->title().value_or(""), "Create New Playlist");
  EXPECT_EQ(prompt->message().value_or(""), "Enter a name for your new playlist.");
  // Each special character would do damage if it weren't escaped: "&" would start another
  // parameter, "#" would cut the query off, "+" and "%20" would turn into spaces. The spaces at
  // both ends show that the title isn't trimmed.
  const std::string title = "  Rock & Roll=1 #2 +%20? ";
  prompt->textField()->setText(title);
  ASSERT_TRUE(uitest::tapAlertButton("OK"));
  ASSERT_TRUE(zelk::test::runUntil([&] { return !done_->empty(); }, 5));
  // The completion carries the title of the playlist it is given, here "Mix", not the typed text.
  // The typed title is therefore checked on the POST itself.
  EXPECT_EQ(done_->front(), "created Mix");
  auto post = fake_.only("POST");
  EXPECT_EQ(post.path, "/playlists");
  EXPECT_EQ(post.param("title"), title);
  EXPECT_EQ(post.params.count("title"), 1u);
  EXPECT_EQ(post.param("smart"), "0");
  EXPECT_EQ(post.param("type"), "video");
  // The key is still percent-encoded here after the query has been decoded, unlike in the PUT that
  // adds to an existing playlist, where it is plain.
  EXPECT_EQ(post.param("uri"), "library://uuid-2/item/%2Flibrary%2Fmetadata%2F55");
}

TEST_F(PlaylistPickerTest, ABlankNameOrARefusingServerCreatesNothing) {
  present({});
  tapPlus();
  ASSERT_TRUE(onlyAlert());
  // Spaces alone count as blank, although spaces around a real name are sent along.
  onlyAlert()->textField()->setText("   ");
  ASSERT_TRUE(uitest::tapAlertButton("OK"));
  auto blank = onlyAlert();
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->title().value_or(""), "No Text Entered");
  EXPECT_EQ(blank->message().value_or(""), "You should give your playlist a name.");
  // The warning has to be closed first, because the next prompt is looked up as the only alert.
  ASSERT_TRUE(uitest::tapAlertButton("OK"));
  EXPECT_TRUE(fake_.requests().empty());

  // The second half uses a proper name, so the refusal comes from the server and not from the
  // check of the name.
  fake_.answer("POST", "/playlists", 500, "");
  tapPlus();
  ASSERT_TRUE(onlyAlert());
  onlyAlert()->textField()->setText("Road Trip");
  ASSERT_TRUE(uitest::tapAlertButton("OK"));
  ASSERT_TRUE(zelk::test::runUntil([&] { return !alerts().empty(); }, 5));
  EXPECT_EQ(alerts().back(), "Couldn't Create Playlist / There was a problem creating your playlist. Please try again.");
  pause(0.2);
  // Neither the blank name nor the refusal may reach the completion, and the picker stays open for
  // another try.
  EXPECT_TRUE(done_->empty());
  EXPECT_TRUE(root_->presentedViewController());
}

TEST_F(PlaylistPickerTest, CancelClosesThePicker) {
  present({playlist(34, "Mix")});
  auto cancel = barButton(picker_->navigationItem()->leftBarButtonItem());
  ASSERT_TRUE(cancel);
  ASSERT_TRUE(uitest::tap(*cancel));
  // Cancel is the case where the picker closes itself. The closing may be animated, so the test
  // waits for up to 3 seconds.
  ASSERT_TRUE(zelk::test::runUntil([&] { return !root_->presentedViewController(); }, 3));
  EXPECT_TRUE(done_->empty());
}

TEST_F(PlaylistPickerTest, Picture) {
  // The look is applied to the window before the picker is presented in it, so the picture shows
  // the app's colours.
  useAppLook(window_.get());
  present({playlist(34, "Mix"), playlist(35, "Road Trip"), playlist(36, "Late Night Movies")});
  ASSERT_TRUE(uitest::settle());
  writePicture(*Renderer::renderScreen(), "playlist-picker", "Add to playlist", "three playlists");
  tapPlus();
  ASSERT_TRUE(onlyAlert());
  onlyAlert()->textField()->setText("Weekend");
  uitest::turn();
  uitest::turn();
  writePicture(*Renderer::renderScreen(), "playlist-picker-prompt", "Add to playlist",
               "the name prompt of a new playlist");
}

}  // namespace
