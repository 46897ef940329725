// Labels: a text in one font and colour, on as many lines as allowed
// (numberOfLines 0: any number), broken and truncated by lineBreakMode,
// measured with TextMetrics::current(). A shadow colour draws the text once
// more beneath it, moved by the shadow offset (default (0, -1)). A
// single-line label that adjusts its font size to fit its width draws a
// text too wide for it in a smaller size, down to minimumScaleFactor of the
// font's (0: as small as it takes), and truncates only below that. Not
// interactive by default.
#pragma once

#include <string>

#include "platform/ui/core/Font.h"
#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/view/View.h"

namespace platform::ui {

class Label : public View {
 public:
  void initWithFrame(Rect frame) override;

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  Color textColor() const { return textColor_; }
  void setTextColor(Color c);
  std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<Color> c) { highlightedTextColor_ = c; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int n);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode m);
  const std::optional<Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> c);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset);

  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool on);
  double minimumScaleFactor() const { return minimumScale_; }
  void setMinimumScaleFactor(double factor);
  // The font the text is drawn in: font(), or smaller when it shrinks to fit.
  Font fontForDrawing() const;

  // Single-line labels ignore the width; others wrap within it.
  Size sizeThatFits(Size size) const override;
  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;
  std::string displayedText() const override { return text_; }

 private:
  std::string text_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  std::optional<Color> highlightedTextColor_;
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -1};
  bool highlighted_ = false;
  bool enabled_ = true;
  TextAlignment alignment_ = TextAlignment::left;
  int numberOfLines_ = 1;
  LineBreakMode lineBreakMode_ = LineBreakMode::truncateTail;
  bool adjustsFontSize_ = false;
  double minimumScale_ = 0;
};

}  // namespace platform::ui
