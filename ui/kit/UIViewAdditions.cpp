/*
 * Changes view geometry through centre and frame, and walks the view tree to end editing. Both
 * label methods measure the text with the shared TextMetrics and change the size while keeping the
 * frame's origin.
 */
#include "ui/kit/UIViewAdditions.h"

#include "platform/ui/core/TextMetrics.h"

using platform::ui::Label;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::TextMetrics;
using platform::ui::View;

void UIView::setOrigin(View& view, Point origin) {
  // Bounds are used because a transform alters the frame but not them. Origin (10, 20) with bounds
  // 100 x 40 gives the centre (60, 40).
  Rect b = view.bounds();
  view.setCenter({origin.x + b.width() / 2, origin.y + b.height() / 2});
}

bool UIView::findAndResignFirstResponder(View& view) {
  if (view.isFirstResponder()) {
    view.resignFirstResponder();
    return true;
  }
  // The copy keeps the children alive and the list fixed during the recursion, even if resigning
  // changes the subviews.
  for (auto& sub : std::vector<Ref<View>>(view.subviews()))
    if (findAndResignFirstResponder(*sub)) return true;
  return false;
}

void UILabel::sizeToFitWidth(Label& label, float width) {
  // The single space stands in for one line's height; an empty string has no text to measure.
  std::string text = !label.text().empty() && label.numberOfLines() != 1 ? label.text() : " ";
  Size measured = TextMetrics::current()->sizeOfText(text, label.font(), {width, 9999}, label.lineBreakMode() ==
                                                     platform::ui::LineBreakMode::charWrap
                                                         ? platform::ui::LineBreakMode::charWrap
                                                         : platform::ui::LineBreakMode::wordWrap);
  Rect f = label.frame();
  label.setFrame(Rect::make(f.minX(), f.minY(), width, measured.height));
}

void UILabel::alignTop(Label& label) {
  Rect f = label.frame();
  Size measured = TextMetrics::current()->sizeOfText(label.text(), label.font(), f.size,
                                                     label.lineBreakMode() == platform::ui::LineBreakMode::charWrap
                                                         ? platform::ui::LineBreakMode::charWrap
                                                         : platform::ui::LineBreakMode::wordWrap);
  // A label centres its text vertically, so removing the spare height moves the text to the top. A
  // label that is too short is never grown.
  if (f.height() > measured.height) label.setFrame(Rect::make(f.minX(), f.minY(), f.width(), measured.height));
}
