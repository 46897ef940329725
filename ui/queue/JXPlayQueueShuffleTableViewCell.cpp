/*
 * Sets up the shuffle row once, with two image views made from the same picture, one tinted and
 * one as it is. Each highlight change then only swaps which of the two is the accessory view.
 */
#include "ui/queue/JXPlayQueueShuffleTableViewCell.h"

#include "platform/ui/controls/Label.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;

void JXPlayQueueShuffleTableViewCell::initWithStyle(TableViewCellStyle style, std::string reuseIdentifier) {
  TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  setBackgroundColor(UIColor::zelkVeryDarkColor());
  textLabel().setTextColor(Color::white(2.0f / 3.0f));
  textLabel().setHighlightedTextColor(Color::whiteColor());
  auto selected = View::make<View>();
  selected->setBackgroundColor(UIColor::lightOrangeColor());
  setSelectedBackgroundView(selected);
  auto image = UIImage::imageForCurrentOSNamed("Shuffle-big");
  // The tinting is skipped when the image cannot be found, and the view is then made without a
  // picture.
  aAccessoryView_ = ImageView::withImage(image ? UIImage::tintedImageWithColor(image, UIColor::lightOrangeColor()) : nullptr);
  highlightedAccessoryView_ = ImageView::withImage(image);
  setAccessoryView(aAccessoryView_);
}

void JXPlayQueueShuffleTableViewCell::setHighlighted(bool highlighted, bool animated) {
  TableViewCell::setHighlighted(highlighted, animated);
  // The tinted picture has the same orange as the selected background and would vanish on it.
  setAccessoryView(highlighted ? highlightedAccessoryView_ : aAccessoryView_);
}
