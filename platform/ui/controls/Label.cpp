/*
 * Holds a text with its style and draws it in drawDefaultLook(). The setters store a value and
 * mark the view for redrawing, some only when the value differs; text is measured only for drawing
 * or in sizeThatFits(). Drawing takes its font from fontForDrawing(), which may shrink a single
 * line, while sizeThatFits() measures with the full font.
 */
#include "platform/ui/controls/Label.h"

#include <algorithm>

#include "platform/ui/core/MainThread.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace platform::ui {

namespace {
const char* alignmentName(TextAlignment a) {
  switch (a) {
    case TextAlignment::left: return "left";
    case TextAlignment::center: return "center";
    case TextAlignment::right: return "right";
  }
  return "left";
}
}  // namespace

void Label::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setUserInteractionEnabled(false);
}

void Label::setText(std::string text) {
  checkMainThread("Label::setText");
  if (text == text_) return;
  text_ = std::move(text);
  setNeedsDisplay();
}

void Label::setFont(const Font& font) {
  if (font == font_) return;
  font_ = font;
  setNeedsDisplay();
}

void Label::setTextColor(Color c) {
  if (c == textColor_) return;
  textColor_ = c;
  setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
  // Done before the comparison, so -1 on a label already at 0 causes no redraw.
  n = n < 0 ? 0 : n;
  if (n == numberOfLines_) return;
  numberOfLines_ = n;
  setNeedsDisplay();
}
void Label::setLineBreakMode(LineBreakMode m) {
  if (m == lineBreakMode_) return;
  lineBreakMode_ = m;
  setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool on) {
  adjustsFontSize_ = on;
  setNeedsDisplay();
}

void Label::setMinimumScaleFactor(double factor) {
  minimumScale_ = std::clamp(factor, 0.0, 1.0);
  setNeedsDisplay();
}

Font Label::fontForDrawing() const {
  const double room = bounds().width();
  // Shrinking applies only to a label of exactly one line; with 0 or several lines the font keeps
  // its size.
  if (!adjustsFontSize_ || numberOfLines_ != 1 || text_.empty() || room <= 0) return font_;
  auto metrics = TextMetrics::current();
  const double wide = metrics->width(text_, font_);
  if (wide <= room) return font_;
  const double smallest = font_.pointSize * minimumScale_;
  Font f = font_;
  // A 20-point font, text 200 wide and room for 150 give 20 * 150 / 200 = 15. With a minimum scale
  // of 0.5 the size stays at 10 or above, even if the text is then still too wide.
  f.pointSize = std::max(smallest, font_.pointSize * room / wide);
  // Measured widths do not scale exactly with the size: step down until it fits.
  for (int i = 0; i < 40 && f.pointSize - 0.25 >= smallest && metrics->width(text_, f) > room; ++i)
    f.pointSize -= 0.25;
  return f;
}

Size Label::sizeThatFits(Size size) const {
  auto metrics = TextMetrics::current();
  // A single line ignores the proposed width; otherwise the text is wrapped to size.width.
  Size constraint{numberOfLines_ == 1 ? 0 : size.width, 0};
  LineBreakMode mode = numberOfLines_ == 1 ? LineBreakMode::clip : LineBreakMode::wordWrap;
  return metrics->sizeOfText(text_, font_, constraint, mode, numberOfLines_);
}

void Label::drawDefaultLook(const Layer&, GraphicsContext& context) const {
  Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
  // Halves the alpha of whichever colour was chosen, such as 0.8 to 0.4; the shadow colour is not
  // dimmed.
  if (!enabled_) color = color.withAlpha(color.alpha * 0.5f);
  LineBreakMode mode = lineBreakMode_;
  // Modes other than the two wrapping ones are kept for a single line only; with 0 or several
  // lines they give way to word wrap.
  if (numberOfLines_ != 1 && (mode != LineBreakMode::wordWrap && mode != LineBreakMode::charWrap))
    mode = LineBreakMode::wordWrap;
  const Font font = fontForDrawing();
  if (shadowColor_ && !highlighted_) {
    // Shifted but the same size as the bounds, so the shadow breaks its lines as the text does; it
    // is drawn first to lie beneath.
    Rect shadow = bounds();
    shadow.origin = {shadow.minX() + shadowOffset_.width, shadow.minY() + shadowOffset_.height};
    context.drawText(text_, shadow, font, *shadowColor_, alignment_, mode, numberOfLines_);
  }
  context.drawText(text_, bounds(), font, color, alignment_, mode, numberOfLines_);
}

void Label::setShadowColor(std::optional<Color> c) {
  shadowColor_ = c;
  setNeedsDisplay();
}

void Label::setShadowOffset(Size offset) {
  shadowOffset_ = offset;
  setNeedsDisplay();
}

void Label::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  out.push_back("text=\"" + text_ + "\"");
  out.push_back("font=" + font_.description());
  out.push_back("color=" + textColor_.description());
  // Line count, alignment and shadow are listed only when they differ from one line, left and
  // none.
  if (numberOfLines_ != 1) out.push_back("lines=" + std::to_string(numberOfLines_));
  if (alignment_ != TextAlignment::left) out.push_back(std::string("align=") + alignmentName(alignment_));
  if (shadowColor_)
    out.push_back("shadow=" + shadowColor_->description() + "@" + toString(Point{shadowOffset_.width, shadowOffset_.height}));
}

}  // namespace platform::ui
