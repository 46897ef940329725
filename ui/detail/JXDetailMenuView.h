// JXDetailMenuView: a self-drawn row of equal segments, each a grey title
// above the middle line and a white value below it, on a stretched
// background with a divider between neighbours. It keeps no selection: a
// touch that ends on it tells the delegate the index of the segment under
// the lift. A touch that ends outside the menu tells nothing. Main thread
// only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/gfx/Image.h"
#include "platform/ui/view/View.h"

class JXDetailMenuView;

class JXDetailMenuViewDelegate {
 public:
  virtual ~JXDetailMenuViewDelegate();
  virtual void detailMenu(JXDetailMenuView& menu, unsigned long index) = 0;
};

class JXDetailMenuView : public platform::ui::View {
 public:
  void initWithFrame(platform::ui::Rect frame) override;

  // Appends a segment and asks for a redraw.
  void addSegmentWithTitle(std::string title, std::string value);
  // Replaces a value without a redraw (the caller asks for one).
  void setValue(std::string value, unsigned long segment);
  // (s x index, 0, s, height) with s = width / number of segments; not
  // limited to the segments there are.
  platform::ui::Rect frameForSegment(unsigned long index) const;
  double segmentWidth() const;

  const std::vector<std::string>& titles() const { return titles_; }
  const std::vector<std::string>& values() const { return values_; }
  std::shared_ptr<JXDetailMenuViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<JXDetailMenuViewDelegate>& delegate) { delegate_ = delegate; }

  void layoutSubviews() override;
  bool hasDrawRect() const override { return true; }
  void drawRect(platform::ui::GraphicsContext& context, platform::ui::Rect rect) override;
  void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
  void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  Ref<platform::ui::Image> backgroundImage_;
  Ref<platform::ui::Image> dividerImage_;
  std::vector<std::string> titles_;
  std::vector<std::string> values_;
  std::weak_ptr<JXDetailMenuViewDelegate> delegate_;
};
