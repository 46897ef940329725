// The pictures' check for cut text: a label whose text does not fit its box
// in the drawn face is reported, one that fits, a hidden one or one outside
// the screen is not, and a wrapping label is cut only when lines are left out.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/controls/Label.h"
#include "platform/ui/view/Window.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;

namespace {

class CutTextsTest : public zelk::test::UITest {
 protected:
  Ref<Label> add(const std::string& text, Rect frame, int lines = 1) {
    auto label = View::make<Label>(frame);
    label->setFont(Font::systemFont(17));
    label->setNumberOfLines(lines);
    label->setText(text);
    window_->addSubview(label);
    return label;
  }
  bool reported(const std::string& text) {
    auto cuts = cutTexts();
    return std::find(cuts.begin(), cuts.end(), text) != cuts.end();
  }
  Ref<Window> window_;
};

TEST_F(CutTextsTest, ReportsTheLabelsThatDoNotFit) {
  window_ = Window::make();
  useAppLook(window_.get());
  window_->makeKeyAndVisible();
  struct Case {
    const char* text;
    Rect frame;
    int lines;
    bool cut;
  };
  const Case cases[] = {
      {"Mobile Media Server", Rect::make(0, 0, 60, 22), 1, true},
      {"Password", Rect::make(0, 30, 200, 22), 1, false},
      {"Add a connection manually, then choose its port", Rect::make(0, 60, 120, 22), 0, true},
      {"A text that wraps onto a second line", Rect::make(0, 90, 160, 60), 0, false},
      {"Sync Settings for a long show title", Rect::make(0, 160, 120, 22), 2, true},
  };
  for (const auto& c : cases) add(c.text, c.frame, c.lines);
  for (const auto& c : cases) EXPECT_EQ(reported(c.text), c.cut) << c.text;
}

TEST_F(CutTextsTest, HiddenAndOffScreenLabelsAreNotReported) {
  window_ = Window::make();
  useAppLook(window_.get());
  window_->makeKeyAndVisible();
  add("Hidden Media Server", Rect::make(0, 0, 40, 22))->setHidden(true);
  add("Faded Media Server", Rect::make(0, 30, 40, 22))->setAlpha(0);
  add("Far Away Media Server", Rect::make(5000, 0, 40, 22));
  EXPECT_TRUE(cutTexts().empty());
}

}  // namespace
