// The pieces of the play-queue screens as numbers: the pull-down button,
// the header bar in both states, the section header, the row cells with
// the edit shift, the now-playing indicators, the queue navigation's
// transitions by orientation (on the manual clock), and the now-playing
// screen's queue button reaching the queue screen.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "servers/JXMyZelkServerConfig.h"
#include "sync/JXCCloudSyncManager.h"
#include "sync/JXCSyncManager.h"

#include "model/JXCMediaObject.h"
#include "platform/Clock.h"
#include "platform/ui/core/Geometry.h"
#include "platform/ui/gfx/Image.h"
#include "tests/ui/queue/QueueTestSupport.h"
#include "ui/player/JXPlayerImages.h"
#include "ui/player/JXPlayerViewController.h"
#include "platform/ui/core/DeviceTraits.h"
#include "ui/queue/JXPlayQueueEditView.h"
#include "ui/queue/JXPlayQueueNavigationController.h"
#include "ui/queue/JXPlayQueueNowPlayingIndicatorView.h"
#include "ui/queue/JXPlayQueueTableHeaderView.h"
#include "ui/queue/JXPlayQueueTableViewCell.h"
#include "ui/queue/JXPlayQueueTableViewSectionHeaderView.h"
#include "ui/kit/JXKitImages.h"
#include "ui/queue/JXPlaylistIconObjectView.h"
#include "ui/queue/JXPlaylistPullDownButton.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Rectangles are compared in printed form, so a failed check shows both of them in full.
std::string text(const Rect& r) { return toString(r); }

// Gives each test a visible window with an empty root controller. Views that need touches or a
// real layout go in through place(); others are made loose and laid out by hand.
class QueuePiecesTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    // Object views ask the shared sync stores, which observe for the process:
    // made before the fixture counts observers.
    JXCSyncManager::sharedManager();
    JXCCloudSyncManager::sharedManager();
    JXMyZelkServerConfig::sharedInstance();
    UITest::SetUp();
    registerQueueImages();
    window_ = Window::make();
    root_ = makeRef<ViewController>();
    ViewController::setRootViewController(*window_, root_);
    window_->makeKeyAndVisible();
    uitest::turn();
  }
  void TearDown() override {
    // The controller is detached and both references are dropped before the base class does its
    // own closing work. The check covers a SetUp that stopped before the window was made.
    if (window_) ViewController::setRootViewController(*window_, nullptr);
    root_.reset();
    window_.reset();
    UITest::TearDown();
  }
  // Adds the view to the root view and turns the run loop once, so that its first layout has
  // happened before a test reads frames or taps.
  void place(const Ref<View>& view) {
    root_->view()->addSubview(view);
    uitest::turn();
  }
  Ref<Window> window_;
  Ref<ViewController> root_;
};

// ---- Edit panel

class PanelHeard : public platform::Object, public JXPlayQueueEditViewDelegate {
 public:
  bool answersSave = true;
  std::vector<std::string> calls;
  // Stands in for a delegate that leaves one message out: with answersSave false it denies
  // saveButtonTapped and admits the others.
  bool respondsTo(Message m) const override { return m != Message::saveButtonTapped || answersSave; }
  // The tag is recorded with the name, so a call that arrives with the wrong button shows up in
  // the list.
  void editButtonTapped(Button& b) override { calls.push_back("edit " + std::to_string(b.tag())); }
  void clearButtonTapped(Button& b) override { calls.push_back("clear " + std::to_string(b.tag())); }
  void saveButtonTapped(Button& b) override { calls.push_back("save " + std::to_string(b.tag())); }
};

TEST_F(QueuePiecesTest, EditPanelRowsSeparatorsAndShadow) {
  // 132 points is exactly three rows of 44.
  auto panel = View::make<JXPlayQueueEditView>(Rect::make(0, 0, 320, 132));
  place(panel);
  EXPECT_EQ(text(panel->editButton()->frame()), text(Rect::make(0, 0, 320, 44)));
  EXPECT_EQ(text(panel->clearButton()->frame()), text(Rect::make(0, 44, 320, 44)));
  EXPECT_EQ(text(panel->saveButton()->frame()), text(Rect::make(0, 88, 320, 44)));
  ASSERT_EQ(panel->lineSeparators().size(), 2u);
  // Each line lies on the boundary between two rows. It starts 50 points in but keeps the full
  // width of 320, so it runs to 370, past the panel's right edge.
  EXPECT_EQ(text(panel->lineSeparators()[0]->frame()), text(Rect::make(50, 44, 320, 1)));
  EXPECT_EQ(text(panel->lineSeparators()[1]->frame()), text(Rect::make(50, 88, 320, 1)));
  for (const auto& line : panel->lineSeparators()) EXPECT_FLOAT_EQ(line->alpha(), 0.5f);
  const std::pair<Ref<Button>, const char*> rows[] = {
      {panel->editButton(), "Edit"}, {panel->clearButton(), "Clear All Items"}, {panel->saveButton(), "Save as Playlist"}};
  // Tags count up from 0 in row order; the delegate test below relies on them for "edit 0", "clear
  // 1" and "save 2".
  long tag = 0;
  for (const auto& [button, title] : rows) {
    SCOPED_TRACE(title);
    EXPECT_EQ(button->currentTitle(), title);
    EXPECT_EQ(button->tag(), tag++);
    EXPECT_EQ(button->contentHorizontalAlignment(), ControlContentHorizontalAlignment::left);
    // The icon 10 points in, the title 20 past the icon.
    EXPECT_EQ(button->imageView()->frame().minX(), 10);
    // The icon's right edge is at 10 plus its width, so 10 points are left between icon and title.
    // A 24-point icon would end at 34 and its title start at 44.
    EXPECT_EQ(button->titleLabel()->frame().minX(), button->imageView()->frame().width() + 20);
    EXPECT_TRUE(button->backgroundImageForState(kControlStateHighlighted));
  }
  // The shadow: an explicit path 10 points past each side, rasterised.
  const Layer& layer = panel->layer();
  EXPECT_FLOAT_EQ(layer.shadowOpacity(), 0.7f);
  EXPECT_EQ(layer.shadowRadius(), 6);
  EXPECT_EQ(layer.shadowOffset().height, 1);
  ASSERT_TRUE(layer.shadowPath());
  EXPECT_EQ(text(layer.shadowPath()->bounds()), text(Rect::make(-10, 0, 340, 132)));
  EXPECT_TRUE(layer.shouldRasterize());
  // A rasterised layer is drawn to a bitmap first. At a scale below the screen's, the whole panel
  // would look blurred.
  EXPECT_EQ(layer.rasterizationScale(), DeviceTraits::current().scale);
}

TEST_F(QueuePiecesTest, EditPanelSeparatorsFollowTheFinger) {
  // The panel starts at y 100, so that window points and panel points differ and a mix-up between
  // them would fail.
  auto panel = View::make<JXPlayQueueEditView>(Rect::make(0, 100, 320, 132));
  place(panel);
  auto alphas = [&] {
    return std::to_string(int(panel->lineSeparators()[0]->alpha() * 10)) + "," +
           std::to_string(int(panel->lineSeparators()[1]->alpha() * 10));
  };
  struct Case {
    const char* name;
    Point down;
    std::string whileDown;
    std::vector<Point> moves;
  };
  // The middle of each row in window coordinates: 100 for the panel's top plus 22, 66 and 110.
  const Point edit{160, 122}, clear{160, 166}, save{160, 210};
  // A pressed row hides the line along its own lower edge: Edit the one at 44, Clear the one at
  // 88. Save is the last row and has no line below it, so both stay. The point at y 420 is far
  // below the panel, which ends at 232.
  const Case cases[] = {
      {"Edit hides the upper line", edit, "0,5", {}},
      {"Clear hides the lower line", clear, "5,0", {}},
      {"Save hides none", save, "5,5", {}},
      {"Clear, then dragged out", clear, "5,0", {{160, 420}}},
      {"Clear, out and back in", clear, "5,0", {{160, 420}, {160, 166}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::TouchSequence touch(*window_, c.down);
    EXPECT_EQ(alphas(), c.whileDown);
    for (const auto& p : c.moves) touch.moveTo(p);
    // One move means that the finger is now outside, where both lines must be back before the
    // lift. The case with two moves ends inside the row again, and its lines are compared after
    // the lift.
    if (c.moves.size() == 1) {
      EXPECT_EQ(alphas(), "5,5") << "dragging out shows the lines";
    }
    touch.lift();
    EXPECT_EQ(alphas(), "5,5");
  }
  // A row held down is darker: its highlighted background shows.
  uitest::TouchSequence touch(*window_, clear);
  EXPECT_TRUE(panel->clearButton()->isHighlighted());
  EXPECT_TRUE(panel->clearButton()->currentImage());
  touch.lift();
}

TEST_F(QueuePiecesTest, EditPanelTellsOnlyADelegateThatAnswers) {
  auto panel = View::make<JXPlayQueueEditView>(Rect::make(0, 100, 320, 132));
  place(panel);
  // No delegate: the tap only highlights and moves the lines.
  EXPECT_TRUE(uitest::tap(*panel->editButton()));
  // The panel is given a weak reference, so this local one is what keeps the delegate alive for
  // the rest of the test.
  auto heard = makeRef<PanelHeard>();
  heard->answersSave = false;
  panel->setDelegate(WeakRef<JXPlayQueueEditViewDelegate>(heard));
  EXPECT_TRUE(uitest::tap(*panel->editButton()));
  EXPECT_TRUE(uitest::tap(*panel->clearButton()));
  // The tap itself lands, but the delegate denies the message, so no "save" is recorded.
  EXPECT_TRUE(uitest::tap(*panel->saveButton()));
  EXPECT_EQ(heard->calls, (std::vector<std::string>{"edit 0", "clear 1"}));
  // The delegate changes its answer without being set again. The next tap must reach it, so the
  // panel may not remember an answer from the time of setDelegate.
  heard->answersSave = true;
  EXPECT_TRUE(uitest::tap(*panel->saveButton()));
  EXPECT_EQ(heard->calls.back(), "save 2");
  for (const auto& line : panel->lineSeparators()) EXPECT_FLOAT_EQ(line->alpha(), 0.5f);
}

// ---- Pull-down button

TEST_F(QueuePiecesTest, PullDownButtonCentresTextAndIcon) {
  auto button = View::make<JXPlaylistPullDownButton>(Rect::make(0, 0, 200, 44));
  EXPECT_EQ(JXPlaylistPullDownButton::height(), 44.0);
  button->setText("Play");  // 4 characters at 17 points: 34 wide
  button->layoutSubviews();
  // Without an icon the text alone is centred: (200 - 34) / 2 = 83.
  EXPECT_EQ(text(button->textLabel()->frame()), text(Rect::make(83, 0, 34, 44)));
  const Rect before = button->actionImageView()->frame();
  button->setImage(Image::named("Shuffle-big"));
  button->layoutSubviews();
  // 34 + 10 + 20 = 64 wide, centred.
  EXPECT_EQ(text(button->actionImageView()->frame()), text(Rect::make(68, 12, 20, 20)));
  // The group starts at (200 - 64) / 2 = 68. The icon takes 20 and the gap 10, which puts the text
  // at 98. The icon is centred vertically by (44 - 20) / 2 = 12.
  EXPECT_EQ(text(button->textLabel()->frame()), text(Rect::make(98, 0, 34, 44)));
  button->setText("");
  button->layoutSubviews();
  // The gap of 10 still counts when the text is empty: icon and gap are 30 wide, so the icon
  // starts 15 left of the middle.
  EXPECT_EQ(button->actionImageView()->frame().minX(), 100 - 15);
  button->setImage(nullptr);
  button->setText("Edit");
  // No layout is run after these two setters, so the icon keeps the frame from the pass before.
  EXPECT_EQ(text(button->actionImageView()->frame()), text(Rect::make(85, 12, 20, 20)));
  (void)before;
}

TEST_F(QueuePiecesTest, PullDownButtonFadesOnlyOnAChange) {
  auto button = View::make<JXPlaylistPullDownButton>(Rect::make(0, 0, 100, 44));
  button->setText("Edit", true);
  EXPECT_TRUE(button->textLabel()->layer().animationForKey("animateTextChange"));
  // Cleared by hand, since the first fade would otherwise still be on the layer and hide whether
  // the second call added one.
  button->textLabel()->layer().removeAllAnimations();
  button->setText("Edit", true);
  EXPECT_FALSE(button->textLabel()->layer().animationForKey("animateTextChange"));
  button->setHighlighted(true);
  EXPECT_EQ(button->backgroundColor(), Color::black().withAlpha(0.9f));
  button->setHighlighted(false);
  EXPECT_EQ(button->backgroundColor(), Color::clear());
}

// ---- Header bar

class RecordingHeaderDelegate : public JXPlayQueueTableHeaderViewDelegate {
 public:
  explicit RecordingHeaderDelegate(bool answersEdit = true) : answersEdit_(answersEdit) {}
  bool respondsToEditButtonTapped() const override { return answersEdit_; }
  void editButtonTapped(Button&) override { calls.push_back("edit"); }
  void clearButtonTapped(Button&) override { calls.push_back("clear"); }
  void saveButtonTapped(Button&) override { calls.push_back("save"); }
  void deleteButtonTapped(Button&) override { calls.push_back("delete"); }
  std::vector<std::string> calls;

 private:
  bool answersEdit_;
};

TEST_F(QueuePiecesTest, HeaderBarThirdsAndEditMode) {
  auto bar = JXPlayQueueTableHeaderView::withDeleteButton(false, Rect::make(0, 0, 320, 44));
  auto delegate = std::make_shared<RecordingHeaderDelegate>();
  bar->setDelegate(delegate);
  place(bar);
  // The three buttons share the width evenly, about 106.67 points each. They start at y 1 and are
  // 43 high, which leaves the top point of the bar free.
  const double third = 320.0 / 3;
  EXPECT_EQ(text(bar->editButton()->frame()), text(Rect::make(0, 1, third, 43)));
  EXPECT_EQ(text(bar->clearButton()->frame()), text(Rect::make(third, 1, third, 43)));
  EXPECT_EQ(text(bar->saveOrDeleteButton()->frame()), text(Rect::make(2 * third, 1, third, 43)));
  EXPECT_EQ(text(bar->frostedView()->frame()), text(Rect::make(0, 0, 320, 44)));
  EXPECT_EQ(bar->darkenedView()->alpha(), 0.3f);
  EXPECT_TRUE(uitest::tap(*bar->editButton()));
  EXPECT_TRUE(bar->isEditing());
  EXPECT_EQ(bar->editButton()->text(), "Done");
  // While editing, the first button grows to the full width as Done, and the other two are pushed
  // out to the right by that same width, keeping their distance: 0 + 320 for Clear, one third
  // further for the last.
  EXPECT_EQ(text(bar->editButton()->frame()), text(Rect::make(0, 1, 320, 43)));
  EXPECT_EQ(bar->clearButton()->frame().minX(), 320);
  // Compared with a tolerance because the position is a sum of fractions, which need not come out
  // bit for bit the same.
  EXPECT_NEAR(bar->saveOrDeleteButton()->frame().minX(), 320 + third, 1e-9);
  EXPECT_TRUE(uitest::tap(*bar->editButton()));
  EXPECT_EQ(bar->editButton()->text(), "Edit");
  EXPECT_EQ(text(bar->editButton()->frame()), text(Rect::make(0, 1, third, 43)));
  EXPECT_TRUE(uitest::tap(*bar->saveOrDeleteButton()));
  // Entering and leaving editing each send the edit message, so the delegate hears it twice and
  // must ask the bar which way it went.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"edit", "edit", "save"}));
}

// The bar switches itself to editing only when its delegate answers the Edit message. Otherwise
// the tap still lands on the button, but title and state stay, so the bar cannot show Done over
// rows that are not being edited.
TEST_F(QueuePiecesTest, HeaderBarEditWithoutAnAnsweringDelegateChangesNothing) {
  auto bar = JXPlayQueueTableHeaderView::withDeleteButton(true, Rect::make(0, 0, 320, 44));
  auto delegate = std::make_shared<RecordingHeaderDelegate>(false);
  bar->setDelegate(delegate);
  place(bar);
  EXPECT_TRUE(uitest::tap(*bar->editButton()));
  EXPECT_FALSE(bar->isEditing());
  EXPECT_EQ(bar->editButton()->text(), "Edit");
  EXPECT_EQ(bar->saveOrDeleteButton()->text(), "Delete");
  EXPECT_TRUE(uitest::tap(*bar->saveOrDeleteButton()));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"delete"}));
}

TEST_F(QueuePiecesTest, DisabledClearIsDimmedAndSendsNothing) {
  auto bar = JXPlayQueueTableHeaderView::withDeleteButton(false, Rect::make(0, 0, 320, 44));
  auto delegate = std::make_shared<RecordingHeaderDelegate>();
  bar->setDelegate(delegate);
  place(bar);
  bar->setShouldEnableClearButton(false);
  EXPECT_EQ(bar->clearButton()->alpha(), 0.4f);
  // The result of the tap is not compared; what counts is that no message comes out of the
  // disabled button.
  uitest::tap(*bar->clearButton());
  EXPECT_TRUE(delegate->calls.empty());
  bar->setShouldEnableClearButton(true);
  EXPECT_EQ(bar->clearButton()->alpha(), 1.0f);
  EXPECT_TRUE(uitest::tap(*bar->clearButton()));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"clear"}));
}

TEST_F(QueuePiecesTest, SectionHeaderBandAndHairline) {
  auto header = View::make<JXPlayQueueTableViewSectionHeaderView>(Rect::make(0, 0, 320, 26));
  header->layoutSubviews();
  EXPECT_EQ(text(header->frostedView()->frame()), text(Rect::make(0, 0, 320, 26)));
  // The line sits inside the band along its lower edge: 26 - 0.5 = 25.5.
  EXPECT_EQ(text(header->line()->frame()), text(Rect::make(0, 25.5, 320, 0.5)));
  EXPECT_EQ(text(header->label()->frame()), text(Rect::make(10, 0, 300, 26)));
  EXPECT_EQ(header->line()->alpha(), 0.3f);
  EXPECT_EQ(header->label()->font().pointSize, 13);
}

// ---- Row cells

Ref<JXCMediaObject> item(const std::string& attributes, bool video = false) {
  auto list = makeRef<JXCContainer>(nullptr, std::string("/library/sections/1/all"));
  // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one.
  EXPECT_TRUE(list->loadXMLData(std::string("<MediaContainer><") + (video ? "Video" : "Track") + " " + attributes +
                                "/></MediaContainer>"));
  // The lists are kept until the process ends, so that an item never outlives the list it was read
  // from.
  static std::vector<Ref<JXCContainer>> keep;
  keep.push_back(list);
  return std::dynamic_pointer_cast<JXCMediaObject>(list->children().at(0));
}

// Builds a row outside any table. The frame comes first because the layout measures from it, and
// editing is set without animation. The last step lays the row out by hand, since no window does
// it, so the caller can read final frames at once.
template <class Cell>
Ref<Cell> cell(const Ref<JXCMediaObject>& media, bool nowPlaying = false, bool editing = false, double width = 320) {
  auto c = TableViewCell::withStyle<Cell>(TableViewCellStyle::defaultStyle, "test");
  c->setFrame(Rect::make(0, 0, width, Cell::height()));
  c->setNowPlaying(nowPlaying);
  c->setMediaObject(media);
  c->setEditing(editing, false);
  c->layoutSubviews();
  return c;
}

TEST_F(QueuePiecesTest, TrackRowLayout) {
  auto c = cell<JXPlayQueueTrackTableViewCell>(
      item("key=\"/l/1\" title=\"Song\" grandparentTitle=\"Artist\" parentTitle=\"Album\" duration=\"185000\""));
  EXPECT_EQ(JXPlayQueueTrackTableViewCell::height(), 69);
  EXPECT_EQ(text(c->coverImage()->frame()), text(Rect::make(0, 0, 69, 69)));
  // Line heights are asked from the current text metrics, so the expected frames hold whatever
  // metrics the tests run with.
  const double lh = TextMetrics::current()->lineHeight(Font::boldSystemFont(12));
  const double lh12 = TextMetrics::current()->lineHeight(Font::systemFont(12));
  // The text starts 15 points past the 69-point cover, at 84, and leaves 70 free on the right for
  // the duration: 320 - 84 - 70 = 166. Each further line starts 2 points below the one above.
  EXPECT_EQ(text(c->mediaTitle()->frame()), text(Rect::make(84, 10, 320 - 84 - 70, lh)));
  EXPECT_EQ(c->grandparentTitle()->frame().minY(), 10 + lh + 2);
  EXPECT_EQ(c->parentTitle()->frame().minY(), 10 + lh + 2 + lh12 + 2);
  // 40 wide and 15 from the right edge: 320 - 15 - 40 = 265.
  EXPECT_EQ(text(c->time()->frame()), text(Rect::make(265, 0, 40, 69)));
  // The duration is in milliseconds: 185000 is 185 seconds, or 3 minutes and 5 seconds.
  EXPECT_EQ(c->time()->text(), "03:05");
  EXPECT_EQ(c->nowPlayingView()->alpha(), 0.0f);
}

TEST_F(QueuePiecesTest, DurationShrinksToFitItsWidth) {
  // A hundred hours is wider than the 40 points the label has.
  auto c = cell<JXPlayQueueTrackTableViewCell>(item("key=\"/l/1\" title=\"Long\" duration=\"360000000\""));
  const auto& time = *c->time();
  EXPECT_TRUE(time.adjustsFontSizeToFitWidth());
  const double room = time.bounds().width();
  EXPECT_EQ(room, 40);
  // Checks the premise first: at its nominal font the text must be too wide, or the shrinking
  // below would prove nothing.
  EXPECT_GT(TextMetrics::current()->width(time.text(), time.font()), room) << time.text();
  const Font drawn = time.fontForDrawing();
  EXPECT_LT(drawn.pointSize, 10);
  EXPECT_LE(TextMetrics::current()->width(time.text(), drawn), room);
  // A short one keeps the 10-point font.
  auto shortOne = cell<JXPlayQueueTrackTableViewCell>(item("key=\"/l/2\" title=\"Short\" duration=\"5000\""));
  EXPECT_EQ(shortOne->time()->fontForDrawing().pointSize, 10);
}

TEST_F(QueuePiecesTest, TrackRowPrefersTheOriginalTitleAndShowsTheMark) {
  auto c = cell<JXPlayQueueTrackTableViewCell>(
      item("key=\"/l/1\" title=\"Song\" originalTitle=\"Guest\" grandparentTitle=\"Artist\""), true);
  // A track's own originalTitle takes the line that otherwise shows the grandparentTitle.
  EXPECT_EQ(c->grandparentTitle()->text(), "Guest");
  EXPECT_EQ(c->nowPlayingView()->alpha(), 1.0f);
  auto bars = std::dynamic_pointer_cast<JXPlayQueueTrackNowPlayingIndicatorView>(c->nowPlayingView());
  ASSERT_TRUE(bars);
  EXPECT_TRUE(bars->rect1()->animationForKey("animate"));
  // Highlighting a row can clear the backgrounds of the views in it. The indicator must keep its
  // own, or its bars would stand on the bare cover.
  c->setHighlighted(true, false);
  EXPECT_EQ(c->nowPlayingView()->backgroundColor(), JXPlayQueueNowPlayingIndicatorView::defaultBackgroundColor());
}

TEST_F(QueuePiecesTest, EditingShiftsTheCoverAndHidesTheDuration) {
  auto media = item("key=\"/l/1\" title=\"Song\" grandparentTitle=\"Artist\"");
  auto c = cell<JXPlayQueueTrackTableViewCell>(media, false, true);
  // Layout runs again and again on a live row. The shift must be worked out from fixed positions
  // each time; adding 10 to the last frame would give 20, then 30.
  for (int pass = 0; pass < 3; ++pass) {
    c->layoutSubviews();
    EXPECT_EQ(text(c->coverImage()->frame()), text(Rect::make(10, 0, 69, 69)));
    EXPECT_EQ(text(c->nowPlayingView()->frame()), text(Rect::make(0, 0, 69, 69)));
    // The duration waits just beyond the right edge at 320, faded out, which leaves that space to
    // the editing controls.
    EXPECT_EQ(text(c->time()->frame()), text(Rect::make(320, 0, 40, 69)));
    EXPECT_EQ(c->time()->alpha(), 0.0f);
    // The text starts at 10 + 69 + 15 = 94 and keeps 90 points free on the right: 320 - 94 - 90 =
    // 136.
    EXPECT_EQ(c->mediaTitle()->frame().width(), 320 - 94 - 90);
  }
  c->setEditing(false, false);
  c->layoutSubviews();
  EXPECT_EQ(c->time()->alpha(), 1.0f);
  EXPECT_EQ(c->coverImage()->frame().minX(), 0);
}

// One video row: the text expected on its third line and the top of its title, which depends on
// how many lines have text.
struct VideoLineCase {
  const char* name;
  const char* attributes;
  const char* third;
  double titleTop;
};

TEST_F(QueuePiecesTest, VideoRowLines) {
  // Season and episode are padded to two digits, and without an episode number the whole third
  // line is empty. The title starts at 13 when a show name follows it and at 21 when it stands
  // alone, so the text stays near the middle of the 75-point row.
  const VideoLineCase cases[] = {
      {"episode", "type=\"episode\" title=\"Pilot\" grandparentTitle=\"Show\" parentIndex=\"2\" index=\"5\"", "S02 E05", 13},
      {"movie, no date", "type=\"movie\" title=\"Film\"", "", 21},
      {"episode without number", "type=\"episode\" title=\"Pilot\" grandparentTitle=\"Show\" parentIndex=\"2\"", "", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = cell<JXPlayQueueVideoTableViewCell>(item(std::string("key=\"/l/1\" ") + c.attributes, true));
    EXPECT_EQ(row->parentTitle()->text(), c.third);
    EXPECT_EQ(row->mediaTitle()->frame().minY(), c.titleTop);
    EXPECT_EQ(text(row->coverImage()->frame()), text(Rect::make(0, 0, 50, 75)));
  }
  auto added = cell<JXPlayQueueVideoTableViewCell>(item("key=\"/l/2\" type=\"movie\" title=\"New\" addedAt=\"1000000\"", true));
  // rfind from position 0 can match only at the very start, so this tests the leading word and
  // leaves the format of the date open.
  EXPECT_EQ(added->parentTitle()->text().rfind("Added ", 0), 0u);
  auto released = cell<JXPlayQueueVideoTableViewCell>(
      item("key=\"/l/3\" type=\"movie\" title=\"Old\" originallyAvailableAt=\"1999-03-31\"", true));
  EXPECT_EQ(released->parentTitle()->text().rfind("Released ", 0), 0u);
}

// An empty line has no height, but the 2-point gap after it remains: title at 10, next line at 12,
// the one after at 14.
TEST_F(QueuePiecesTest, EmptyLinesTakeNoRoom) {
  auto c = cell<JXPlayQueueTrackTableViewCell>(item("key=\"/l/1\" title=\"\" parentTitle=\"Album\""));
  EXPECT_EQ(c->mediaTitle()->frame().height(), 0);
  EXPECT_EQ(c->grandparentTitle()->frame().minY(), 12);
  EXPECT_EQ(c->grandparentTitle()->frame().height(), 0);
  EXPECT_EQ(c->parentTitle()->frame().minY(), 14);
}

// ---- Indicators

TEST_F(QueuePiecesTest, BarsOfA69PointIndicator) {
  auto bars = View::make<JXPlayQueueTrackNowPlayingIndicatorView>(Rect::make(0, 0, 69, 69));
  bars->layoutSubviews();
  // The path lies on each layer's left edge: a bar covers position - 6 ... position.
  EXPECT_EQ(bars->rect2()->position().x - 6, 31.5);
  EXPECT_EQ(bars->rect2()->position().x, 37.5);
  EXPECT_EQ(bars->rect2()->position().y - 20, 24.5);
  EXPECT_EQ(bars->rect2()->position().y, 44.5);
  EXPECT_EQ(bars->rect1()->position().x, 37.5 - 9);
  EXPECT_EQ(bars->rect3()->position().x, 37.5 + 9);
  // Anchored at the bottom, so a bar that is scaled in height grows and shrinks from its foot.
  EXPECT_EQ(bars->rect1()->anchorPoint().y, 1.0);
  EXPECT_EQ(bars->backgroundColor(), JXPlayQueueNowPlayingIndicatorView::defaultBackgroundColor());
}

TEST_F(QueuePiecesTest, StartingTwiceLeavesOneAnimationPerBar) {
  auto bars = View::make<JXPlayQueueTrackNowPlayingIndicatorView>(Rect::make(0, 0, 69, 69));
  bars->startAnimating();
  // Holding the first group keeps its memory in use, so the second cannot get the same address and
  // the comparison of the two is meaningful.
  auto first = std::dynamic_pointer_cast<AnimationGroup>(bars->rect1()->animationForKey("animate"));
  bars->startAnimating();
  auto second = std::dynamic_pointer_cast<AnimationGroup>(bars->rect1()->animationForKey("animate"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(bars->rect1()->animationKeys().size(), 1u);
  ASSERT_EQ(second->animations.size(), 2u);
  // Within a group, animations run side by side unless delayed. The second waits for exactly the
  // length of the first, so the bar goes one way and then back.
  EXPECT_EQ(second->animations[1]->delay, second->animations[0]->duration);
  // The duration is checked as a range from 0.25 to 0.35 seconds, not as one value.
  EXPECT_GE(second->animations[0]->duration, 0.25);
  EXPECT_LE(second->animations[0]->duration, 0.35);
  EXPECT_GE(second->repeatCount, kRepeatForever);
  bars->stopAnimating();
  EXPECT_TRUE(bars->rect1()->animationKeys().empty());
  EXPECT_TRUE(bars->rect3()->animationKeys().empty());
}

TEST_F(QueuePiecesTest, PulsingTriangle) {
  auto tri = View::make<JXPlayQueueVideoNowPlayingIndicatorView>(Rect::make(0, 0, 50, 75));
  tri->layoutSubviews();
  EXPECT_EQ(tri->playTri()->position().x, 25);
  EXPECT_EQ(tri->playTri()->position().y, 37.5);
  EXPECT_EQ(text(tri->playTri()->bounds()), text(Rect::make(0, 0, 20, 20)));
  tri->startAnimating();
  auto group = std::dynamic_pointer_cast<AnimationGroup>(tri->playTri()->animationForKey("animate"));
  ASSERT_TRUE(group);
  // Two halves of one second each: scale and opacity start together, and the third animation
  // begins at 1.0, when the first half is over.
  EXPECT_EQ(group->duration, 2.0);
  ASSERT_EQ(group->animations.size(), 4u);
  EXPECT_EQ(group->animations[0]->keyPath(), "transform.scale");
  EXPECT_EQ(group->animations[1]->keyPath(), "opacity");
  EXPECT_EQ(group->animations[2]->delay, 1.0);
  tri->stopAnimating();
  EXPECT_TRUE(tri->playTri()->animationKeys().empty());
  // After a stop the triangle must be fully opaque, not left at some point of the pulse.
  EXPECT_EQ(tri->playTri()->opacity(), 1.0f);
}

// ---- Queue navigation

struct SubtypeCase {
  InterfaceOrientation orientation;
  const char* push;
  const char* pop;
};

TEST_F(QueuePiecesTest, TransitionDirectionByOrientation) {
  const SubtypeCase cases[] = {
      {InterfaceOrientation::portrait, "fromTop", "fromBottom"},
      {InterfaceOrientation::portraitUpsideDown, "fromBottom", "fromTop"},
      {InterfaceOrientation::landscapeRight, "fromLeft", "fromRight"},
      {InterfaceOrientation::landscapeLeft, "fromRight", "fromLeft"},
      {static_cast<InterfaceOrientation>(7), "fromTop", "fromTop"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JXPlayQueueNavigationController::transitionSubtypeForOrientation(c.orientation, true), c.push);
    EXPECT_EQ(JXPlayQueueNavigationController::transitionSubtypeForOrientation(c.orientation, false), c.pop);
  }
}

TEST_F(QueuePiecesTest, PushMovesInAndPopRevealsAfterATenthOfASecond) {
  // Time stands still until the test advances it, so the delay before a pop can be checked on both
  // sides without real waiting.
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  auto first = makeRef<ViewController>();
  auto nav = NavigationController::withRoot<JXPlayQueueNavigationController>(first);
  root_->presentViewController(nav, false);
  uitest::turn();
  auto second = makeRef<ViewController>();
  nav->pushViewController(second);
  EXPECT_EQ(nav->topViewController(), second);
  auto push = std::dynamic_pointer_cast<Transition>(nav->view()->layer().animationForKey("transition"));
  ASSERT_TRUE(push);
  EXPECT_EQ(push->type, "moveIn");
  EXPECT_EQ(push->subtype, "fromTop");
  EXPECT_EQ(push->duration, 0.35);
  EXPECT_EQ(push->timingFunction, "easeOut");
  // Half a second is longer than the push's 0.35, so the pop starts after the first transition has
  // run its time.
  clock.advance(platform::Seconds(0.5));
  nav->popViewController();
  clock.advance(platform::Seconds(0.05));
  // At 0.05 seconds the old controller must still be on top. The next step makes it 0.11, just
  // past the tenth of a second, and the pop has happened.
  EXPECT_EQ(nav->topViewController(), second);
  clock.advance(platform::Seconds(0.06));
  EXPECT_EQ(nav->topViewController(), first);
  // Push and pop use the same key, so this is read only after the pop has taken place; before that
  // it could still be the push.
  auto pop = std::dynamic_pointer_cast<Transition>(nav->view()->layer().animationForKey("transition"));
  ASSERT_TRUE(pop);
  EXPECT_EQ(pop->type, "reveal");
  EXPECT_EQ(pop->subtype, "fromBottom");
  EXPECT_EQ(pop->duration, 0.3);
  root_->dismissViewController(false);
  // Lets remaining timers run out while the manual clock is still in force; it goes out of scope
  // at the end of the test.
  clock.advance(platform::Seconds(1));
}

// ---- Playlist tile

TEST_F(QueuePiecesTest, PlaylistTileOnAPhone) {
  auto list = makeRef<JXCContainer>(nullptr, std::string("/playlists"));
  ASSERT_TRUE(list->loadXMLData("<MediaContainer><Playlist ratingKey=\"34\" key=\"/playlists/34/items\" "
                                "title=\"Mix\" playlistType=\"audio\"/></MediaContainer>"));
  auto object = std::dynamic_pointer_cast<JXCBaseObject>(list->children().at(0));
  ASSERT_TRUE(object);
  const auto& m = JXPlaylistIconObjectView::classMetrics();
  EXPECT_EQ(m.reuseIdentifier(), "PlaylistIconObjectViewCell");
  EXPECT_EQ(m.rowHeightForContainer(list), 104.0);
  EXPECT_EQ(toString(m.sizeToFitObjectType(JXCObjectType::playlist)), toString(Size{100, 104}));
  EXPECT_EQ(m.thumbSizeForObject(object), 128);
  EXPECT_FALSE(m.drawsHorizontalGridlines());
  auto tile = View::make<JXPlaylistIconObjectView>(Rect::make(0, 0, 100, 104));
  tile->initializeWithContainer(list, object, false);
  tile->layoutSubviews();
  // Before the image: a square, centred on whole points.
  EXPECT_EQ(text(tile->thumbImageView()->frame()), text(Rect::make(21, 14, 57, 57)));
  // The title's top is 2 points above the image's lower edge: 14 + 57 - 2 = 69. The subtitle
  // follows 12 points further down.
  EXPECT_EQ(text(tile->titleLabel->frame()), text(Rect::make(10, 69, 80, 30)));
  EXPECT_EQ(text(tile->subtitleLabel->frame()), text(Rect::make(10, 81, 80, 30)));
  EXPECT_EQ(tile->titleLabel->text(), "Mix");
  EXPECT_TRUE(tile->detailButton()->isHidden());
  // A 2:1 image is wider than the tile.
  tile->thumbImageView()->setImage(drawnKitImage({40, 20}, [](GraphicsContext&, Rect) {}));
  tile->layoutControls();
  // The height stays 57 and the width follows the image, 114. Centring gives (100 - 114) / 2 = -7,
  // so it sticks out by 7 points on each side.
  EXPECT_EQ(text(tile->thumbImageView()->frame()), text(Rect::make(-7, 14, 114, 57)));
  tile->thumbImageView()->setImage(nullptr);
  tile->setShowsProgressIndicator(true);
  tile->layoutControls();
  // The progress indicator takes a 25-point square in place of the image. (100 - 25) / 2 = 37.5 is
  // cut to 37, and the title moves up with it: 14 + 25 - 2 = 37.
  EXPECT_EQ(text(tile->thumbImageView()->frame()), text(Rect::make(37, 14, 25, 25)));
  EXPECT_EQ(tile->titleLabel->frame().minY(), 37);
}

}  // namespace
