/*
 * Paints a cell's colours by hand for its normal and highlighted states. Selection and touch
 * highlighting both run through the platform's setter first and then setHighlight, which colours
 * the background and the labels from the cell's stored defaults. shouldHighlight_ gates only the
 * switch to the highlighted look.
 */
#include "ui/kit/JXStyledTableViewCell.h"

#include "platform/ui/controls/ImageView.h"
#include "platform/ui/core/DeviceTraits.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;

namespace {
bool seven() { return DeviceTraits::current().systemVersion >= 7.0; }
}  // namespace

JXStyledTableViewCell::Color JXStyledTableViewCell::defaultBackgroundColorOfClass() {
  return UIColor::zelkDarkerColor();
}

Font JXStyledTableViewCell::textFontForOS() { return seven() ? Font::systemFont(17) : Font::boldSystemFont(17); }

void JXStyledTableViewCell::initWithStyle(Style style, std::string reuseIdentifier) {
  TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  // Set again here, as setSelectionStyle may later turn it off. The platform's setter is called
  // with its class name because this class's override would clear the flag instead.
  shouldHighlight_ = true;
  // The platform's own look stays off; this class paints its highlight.
  TableViewCell::setSelectionStyle(TableViewCellSelectionStyle::none);
  // Both defaults must be stored before setHighlight(false), which paints from them.
  defaultTextColor_ = classDefaultTextColor();
  defaultBackgroundColor_ = classDefaultBackgroundColor();
  textLabel().setTextColor(defaultTextColor_);
  setHighlight(false);
}

void JXStyledTableViewCell::setDefaultBackgroundColor(Color c) {
  defaultBackgroundColor_ = c;
  setHighlighted(isHighlighted(), false);
}

void JXStyledTableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
  shouldHighlight_ = style != TableViewCellSelectionStyle::none;
}

void JXStyledTableViewCell::setHighlight(bool on) {
  setBackgroundColor(on ? UIColor::lightOrangeColor() : defaultBackgroundColor_);
  textLabel().setTextColor(on ? Color::whiteColor() : defaultTextColor_);
  // The detail label may be null, so it is checked before use.
  if (auto* detail = detailTextLabel()) detail->setTextColor(on ? Color::whiteColor() : Color::white(0.7f));
}

void JXStyledTableViewCell::setSelected(bool selected, bool animated) {
  TableViewCell::setSelected(selected, animated);
  // Switching off is painted even when shouldHighlight_ is false, so a cell that lost the flag
  // while lit still returns to its normal colours.
  if (!selected || shouldHighlight_) setHighlight(selected);
}

void JXStyledTableViewCell::setHighlighted(bool highlighted, bool animated) {
  TableViewCell::setHighlighted(highlighted, animated);
  if (!highlighted || shouldHighlight_) setHighlight(highlighted);
}

void JXStyledTableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
  TableViewCell::setAccessoryType(type);
  if (seven()) return;
  const char* name = type == TableViewCellAccessoryType::disclosureIndicator ? "AccessoryDisclosureIndicator.png"
                     : type == TableViewCellAccessoryType::checkmark           ? "AccessoryCheckmark.png"
                                                                                : nullptr;
  // Before 7.0 a picture stands in for the two known types. Any other type sets a null view, so a
  // reused cell does not keep its earlier picture.
  setAccessoryView(name ? ImageView::withImage(UIImage::imageNamed(name)) : nullptr);
}
