// The player progress view: its controls, the time texts, the order of the
// drag protocol through the touch driver, scrubbing speeds, the guards for
// non-finite times and durations; a picture while scrubbing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/ui/kits/ScrubbingSlider.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/UITestSupport.h"
#include "ui/player/JXPlayerProgressView.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Writes down the delegate calls with what the view showed at that moment.
class Protocol : public platform::Object, public JXPlayerProgressViewDelegate {
 public:
  // Entries in call order, such as "begin (seeking)", "move 01:20 (seeking)", "seek 80" and "end".
  std::vector<std::string> calls;
  void progressViewDidSeekToTime(JXPlayerProgressView& v, double time) override {
    // The time is rounded to whole seconds, so 79.6 is written as "seek 80".
    calls.push_back("seek " + std::to_string(static_cast<int>(std::lround(time))) + note(v));
  }
  void progressViewDidBeginDragging(JXPlayerProgressView& v) override { calls.push_back("begin" + note(v)); }
  void progressViewDidMoveSlider(JXPlayerProgressView& v) override {
    // Records the label and not the slider's value, which shows that the text is already up to
    // date when the delegate is told.
    calls.push_back("move " + v.timeLabel()->text() + note(v));
  }
  void progressViewDidEndDragging(JXPlayerProgressView& v) override { calls.push_back("end" + note(v)); }

 private:
  // Samples seeking() during the call itself. This is how the tests see that the state has already
  // ended when the seek is reported.
  static std::string note(JXPlayerProgressView& v) { return v.seeking() ? " (seeking)" : ""; }
};

// Puts a progress view in a window with a recording delegate and drags its thumb through the touch
// driver. show() sets the duration and runs a turn, so the thumb has its place before thumb() is
// asked for it. The tests then compare the recorded calls with the times, labels and slider values
// left in the view; those on layout, text and non-finite input use a bare view without a window.
class ProgressViewTest : public zelk::test::UITest {
 protected:
  void show(double duration) {
    window_ = Window::make();
    view_ = View::make<JXPlayerProgressView>(Rect::make(0, 100, 320, 40));
    protocol_ = makeRef<Protocol>();
    view_->setDelegate(protocol_);
    window_->addSubview(view_);
    window_->makeKeyAndVisible();
    view_->setDuration(duration);
    uitest::turn();
  }
  // The thumb's centre in the window.
  Point thumb() const {
    auto& s = *view_->slider();
    // Read anew on each call, so the point moves with the slider's value; tests store it before
    // they drag.
    Rect r = s.thumbRect();
    return s.convertPointToWindow({r.midX(), r.midY()});
  }
  Ref<Window> window_;
  Ref<JXPlayerProgressView> view_;
  Ref<Protocol> protocol_;
};

TEST_F(ProgressViewTest, ControlsAfterCreation) {
  auto view = View::make<JXPlayerProgressView>(Rect::make(0, 0, 320, 40));
  EXPECT_EQ(toString(view->timeLabel()->frame()), "(0, 0, 50, 40)");
  EXPECT_EQ(toString(view->durationLabel()->frame()), "(270, 0, 50, 40)");
  // Two labels of 50 and a gap of 5 beside each leave 320 - 110 = 210 for the slider; at a width
  // of 480 it gets 370.
  EXPECT_EQ(toString(view->slider()->frame()), "(55, 0, 210, 40)");
  EXPECT_EQ(view->subviews().back(), view->slider());
  EXPECT_EQ(view->timeLabel()->textAlignment(), TextAlignment::right);
  EXPECT_EQ(view->durationLabel()->textAlignment(), TextAlignment::left);
  EXPECT_EQ(view->timeLabel()->font(), Font::boldSystemFont(12));
  EXPECT_EQ(view->timeLabel()->text(), "00:00");
  EXPECT_EQ(view->durationLabel()->text(), "00:00");
  EXPECT_TRUE(view->seekEnabled());
  EXPECT_FALSE(view->seeking());
  // Without a duration the range is empty, which keeps the thumb at the start.
  EXPECT_FLOAT_EQ(view->slider()->maximumValue(), 0);
  EXPECT_TRUE(view->slider()->isContinuous());
  EXPECT_FLOAT_EQ(view->scrubbingSpeed(), 1.0f);
  // The labels keep their width when the bar grows; the slider takes it.
  view->setFrame(Rect::make(0, 0, 480, 40));
  EXPECT_EQ(toString(view->durationLabel()->frame()), "(430, 0, 50, 40)");
  EXPECT_EQ(toString(view->slider()->frame()), "(55, 0, 370, 40)");
}

TEST_F(ProgressViewTest, TimesAndDurationsAsText) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "00:00"}, {125, "02:05"}, {3599, "59:59"}, {3600, "01:00:00"}, {7384.9, "02:03:04"}};
  auto view = View::make<JXPlayerProgressView>(Rect::make(0, 0, 320, 40));
  for (auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    // The duration goes first because it sets the slider's maximum, the upper end for the time
    // that follows.
    view->setDuration(c.seconds);
    view->setTime(c.seconds);
    EXPECT_EQ(view->durationLabel()->text(), c.text);
    EXPECT_EQ(view->timeLabel()->text(), c.text);
    EXPECT_DOUBLE_EQ(view->duration(), c.seconds);
    EXPECT_FLOAT_EQ(view->slider()->maximumValue(), static_cast<float>(c.seconds));
    EXPECT_FLOAT_EQ(view->slider()->value(), static_cast<float>(c.seconds));
  }
}

TEST_F(ProgressViewTest, NonFiniteTimesAndDurationsChangeNothing) {
  auto view = View::make<JXPlayerProgressView>(Rect::make(0, 0, 320, 40));
  // Valid values are set first, so that an ignored bad value can be told from one that resets the
  // view to zero.
  view->setDuration(600);
  view->setTime(125);
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    view->setDuration(bad);
    view->setTime(bad);
    EXPECT_DOUBLE_EQ(view->duration(), 600);
    EXPECT_DOUBLE_EQ(view->time(), 125);
    EXPECT_EQ(view->durationLabel()->text(), "10:00");
    EXPECT_EQ(view->timeLabel()->text(), "02:05");
    EXPECT_FLOAT_EQ(view->slider()->maximumValue(), 600);
    EXPECT_FLOAT_EQ(view->slider()->value(), 125);
  }
}

TEST_F(ProgressViewTest, ADragReportsInOrderAndSeeksOnce) {
  show(600);
  view_->setTime(0);
  uitest::turn();
  uitest::TouchSequence touch(*window_, thumb());
  // Touching the thumb does not move it, so this is still the point where the finger went down.
  Point start = thumb();
  touch.moveTo({start.x + 40, start.y});
  // A time from the player while the finger is down is kept, not shown.
  view_->setTime(300);
  EXPECT_DOUBLE_EQ(view_->time(), 300);
  // The label has to go on showing the time under the finger; 300 seconds would read 05:00.
  const std::string shown = view_->timeLabel()->text();
  const float under = view_->slider()->value();
  EXPECT_NE(shown, "05:00");
  touch.moveTo({start.x + 80, start.y});
  touch.lift();
  // The shortest complete drag is begin, move, seek, end. There may be more moves between, so the
  // last two calls are counted from the end.
  ASSERT_GE(protocol_->calls.size(), 4u);
  EXPECT_EQ(protocol_->calls.front(), "begin (seeking)");
  // rfind with position 0 looks at the start of the text alone, so 0 means that the call begins
  // with this word.
  EXPECT_EQ(protocol_->calls[1].rfind("move ", 0), 0u);
  EXPECT_NE(protocol_->calls[1].find("(seeking)"), std::string::npos);
  const size_t n = protocol_->calls.size();
  EXPECT_EQ(protocol_->calls[n - 1], "end");
  EXPECT_EQ(protocol_->calls[n - 2].rfind("seek ", 0), 0u);
  EXPECT_EQ(protocol_->calls[n - 2].find("(seeking)"), std::string::npos);
  size_t seeks = 0;
  for (auto& c : protocol_->calls) seeks += c.rfind("seek ", 0) == 0;
  EXPECT_EQ(seeks, 1u);
  // Had the 300 from the player reached the slider, the second move would have continued from
  // there; the value grows from where the first move left it.
  EXPECT_GT(view_->slider()->value(), under);
  // The seek target is what the thumb shows; it becomes the stored time.
  EXPECT_DOUBLE_EQ(view_->time(), static_cast<double>(view_->slider()->value()));
  EXPECT_EQ(protocol_->calls[n - 2], "seek " + std::to_string(static_cast<int>(std::lround(view_->time()))));
}

TEST_F(ProgressViewTest, LiftingOutsideTheSliderSeeksLikeInside) {
  show(600);
  uitest::TouchSequence touch(*window_, thumb());
  Point start = thumb();
  touch.moveTo({start.x + 60, start.y});
  // Far below the bar: outside the slider, at the slowest speed.
  touch.moveTo({start.x + 60, start.y + 200});
  // Read before the finger lifts, because the end of the drag sets the speed back to 1.
  EXPECT_FLOAT_EQ(view_->scrubbingSpeed(), 0.1f);
  touch.lift();
  ASSERT_GE(protocol_->calls.size(), 2u);
  EXPECT_EQ(protocol_->calls.back(), "end");
  EXPECT_EQ(protocol_->calls[protocol_->calls.size() - 2].rfind("seek ", 0), 0u);
  EXPECT_FALSE(view_->seeking());
  EXPECT_FLOAT_EQ(view_->scrubbingSpeed(), 1.0f);
}

TEST_F(ProgressViewTest, WithSeekingOffTheSliderTakesNoTouches) {
  show(600);
  view_->setSeekEnabled(false);
  // Turning seeking off blocks the finger but not the player: times set from code still move the
  // label and the slider.
  view_->setTime(60);
  EXPECT_EQ(view_->timeLabel()->text(), "01:00");
  Point start = thumb();
  uitest::drag(*window_, start, {start.x + 80, start.y});
  EXPECT_TRUE(protocol_->calls.empty());
  EXPECT_FALSE(view_->seeking());
  EXPECT_FLOAT_EQ(view_->slider()->value(), 60);
}

TEST_F(ProgressViewTest, BeforeADurationDraggingMovesNothing) {
  show(0);
  Point start = thumb();
  uitest::drag(*window_, start, {start.x + 80, start.y});
  // The value has nowhere to go between 0 and 0, yet the drag still runs through to its closing
  // call.
  EXPECT_FLOAT_EQ(view_->slider()->value(), 0);
  EXPECT_EQ(protocol_->calls.back(), "end");
}

TEST_F(ProgressViewTest, ScrubbingSpeedStepsAtFiftyHundredAndHundredFifty) {
  // A limit belongs to the slower step: 49.9 gives 1.0 and 50 gives 0.5. The sign does not count,
  // so 50 points above the bar slow the drag like 50 below.
  struct Case {
    double distance;
    float speed;
  } cases[] = {{0, 1.0f},   {49.9, 1.0f}, {50, 0.5f},  {99.9, 0.5f}, {100, 0.25f},
               {149, 0.25f}, {150, 0.1f}, {400, 0.1f}, {-50, 0.5f}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.distance);
    EXPECT_FLOAT_EQ(ScrubbingSlider::scrubbingSpeedForDistance(c.distance), c.speed);
  }
}

TEST_F(ProgressViewTest, AHalfSpeedMoveCoversHalfTheValue) {
  show(1000);
  auto& slider = *view_->slider();
  // The thumb's centre can travel the slider's width less the width of the thumb. At full speed, a
  // tenth of that is worth 100 of the 1000 seconds.
  const double track = slider.bounds().width() - slider.thumbRect().width();
  Point start = thumb();
  uitest::TouchSequence touch(*window_, start);
  // Down 60 points first (no horizontal move), then across a tenth of the track.
  touch.moveTo({start.x, start.y + 60});
  EXPECT_FLOAT_EQ(view_->scrubbingSpeed(), 0.5f);
  touch.moveTo({start.x + track / 10, start.y + 60});
  // A tenth of the track at half speed: 100 * 0.5 = 50.
  EXPECT_NEAR(slider.value(), 50, 0.01);
  // Back within 50 points: full speed again.
  touch.moveTo({start.x + track / 10, start.y + 10});
  touch.moveTo({start.x + track / 5, start.y + 10});
  EXPECT_NEAR(slider.value(), 150, 0.01);
  touch.lift();
}

TEST_F(ProgressViewTest, PictureWhileScrubbing) {
  window_ = Window::make();
  useAppLook(window_.get());
  auto bar = View::make<View>(Rect::make(0, 200, 320, 44));
  bar->setBackgroundColor(Color::white(0.1f));
  view_ = View::make<JXPlayerProgressView>(Rect::make(0, 0, 320, 44));
  protocol_ = makeRef<Protocol>();
  view_->setDelegate(protocol_);
  bar->addSubview(view_);
  window_->addSubview(bar);
  window_->makeKeyAndVisible();
  // 2712 seconds read 45:12, and the starting time of 700 reads 11:40.
  view_->setDuration(2712);
  view_->setTime(700);
  uitest::turn();
  uitest::TouchSequence touch(*window_, thumb());
  Point start = thumb();
  // 55 points down lies in the half-speed band from 50 up to 100, so the 50 points across count as
  // 25.
  touch.moveTo({start.x + 50, start.y + 55});
  uitest::turn();
  EXPECT_TRUE(view_->seeking());
  writePicture(*Renderer::renderWindow(*window_), "player-progress-scrubbing", "Player progress view",
               "scrubbing at half speed");
  // The finger stays down until the picture is written, since lifting would end the scrubbing that
  // it shows.
  touch.lift();
}

}  // namespace
