// The frosted band above each section of a play queue: one line of light
// grey text (the list screen sets it) over a black toolbar, with a faint
// hairline along its bottom edge. Main thread only.
#pragma once

#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/view/View.h"

// The hairline: light grey, shown at alpha 0.3 by the header.
class JXPlayQueueTableViewSectionHeaderLine : public platform::ui::View {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  bool hasDrawRect() const override { return true; }
  void drawRect(platform::ui::GraphicsContext& context, platform::ui::Rect rect) override;
};

class JXPlayQueueTableViewSectionHeaderView : public platform::ui::View {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  void layoutSubviews() override;
  bool hasDrawRect() const override { return true; }
  void drawRect(platform::ui::GraphicsContext& context, platform::ui::Rect rect) override;

  const Ref<platform::ui::Label>& label() const { return label_; }
  const Ref<platform::ui::Toolbar>& frostedView() const { return frostedView_; }
  const Ref<JXPlayQueueTableViewSectionHeaderLine>& line() const { return line_; }

 private:
  Ref<platform::ui::Label> label_;
  Ref<platform::ui::Toolbar> frostedView_;
  Ref<JXPlayQueueTableViewSectionHeaderLine> line_;
};
