/*
 * Shows a rating by laying a filled star strip, cut to a width that matches the value, under a
 * strip of star outlines. updateRatingFromObject picks the value and the tint, and layoutSubviews
 * turns the value into the width. Both strips are drawn in code and registered as named images,
 * which has to happen before a view asks for them.
 */
#include "ui/detail/JXStarRatingView.h"

#include "ui/detail/JXStarImages.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "ui/detail/JXDetailImages.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"

using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Image;
using platform::ui::Path;
using platform::ui::Rect;
using platform::ui::Size;

namespace {

// Five stars of 16 points from the image's left edge, which the width rule
// of the filled strip (8 points a unit) relies on.
Ref<Image> drawStars(bool filled) {
  auto c = GraphicsContext::imageContext({80, 16}, false, 2);
  if (!c) return nullptr;
  for (int star = 0; star < 5; ++star) {
    // Centres lie at 8, 24, 40, 56 and 72, the middle of each 16-point cell.
    Path p = detailStarPath({star * 16 + 8.0, 8.5}, 7.0, 3.0);
    if (filled) {
      c->setFillColor(Color::whiteColor());
      c->fillPath(p);
    } else {
      p.setLineWidth(1);
      c->setStrokeColor(Color::white(1, 0.6f));
      c->strokePath(p);
    }
  }
  return c->makeImage();
}

}  // namespace

void registerStarImages() {
  static std::once_flag once;
  // Each view calls this on creation, so the flag keeps the registration to a single run.
  std::call_once(once, [] {
    Image::registerNamed("star-fill", [] { return drawStars(true); });
    Image::registerNamed("star-empty", [] { return drawStars(false); });
  });
}

Ref<JXStarRatingView> JXStarRatingView::viewForObject(const Ref<JXCBaseObject>& object) {
  auto view = View::make<JXStarRatingView>(Rect::make(0, 0, 0, 0));
  view->setObject(object);
  view->updateRatingFromObject();
  view->sizeToFit();
  return view;
}

void JXStarRatingView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  registerStarImages();
  fullStars_ = platform::ui::ImageView::withImage(UIImage::imageNamed("star-fill.png"));
  // Left alignment keeps the strip unscaled when its frame narrows, and clipping then cuts off the
  // stars on the right.
  fullStars_->setContentMode(platform::ui::ContentMode::left);
  fullStars_->setClipsToBounds(true);
  addSubview(fullStars_);
  emptyStars_ = platform::ui::ImageView::withImage(UIImage::imageNamed("star-empty.png"));
  // Added after the filled strip so that the outlines lie on top of it.
  addSubview(emptyStars_);
  ratingValue_ = 0.5f;
  setOpaque(false);
}

void JXStarRatingView::updateRatingFromObject() {
  // A user rating of 0 or more wins over the item's own; a negative one falls through to rating().
  // Without an object the current value stays.
  if (object_ && object_->userRating() >= 0) {
    ratingValue_ = object_->userRating();
    const Color accent = UIColor::lightOrangeColor();
    fullStars_->setImage(UIImage::imageNamedWithColor("star-fill.png", accent));
    emptyStars_->setImage(UIImage::imageNamedWithColor("star-empty.png", accent));
  } else if (object_) {
    ratingValue_ = object_->rating();
  }
  // The filled width is only worked out in layoutSubviews, so a new value needs another pass to
  // show.
  setNeedsLayout();
}

Size JXStarRatingView::sizeThatFits(Size) const {
  const auto& image = emptyStars_ ? emptyStars_->image() : nullptr;
  return image ? image->size() : Size{0, 0};
}

void JXStarRatingView::layoutSubviews() {
  // No base layout: the two strips are placed here alone.
  const bool hidden = object_ && object_->rating() <= 0 && object_->userRating() <= 0;
  // Both strips vanish when neither rating is above 0; a view without an object keeps them
  // visible.
  fullStars_->setHidden(hidden);
  emptyStars_->setHidden(hidden);
  const auto& image = emptyStars_->image();
  Rect frame = Rect::make(0, 0, 0, 0);
  if (image) frame.size = image->size();
  emptyStars_->setFrame(frame);
  // Each unit uncovers 8 points; a value of 0 or less uncovers nothing.
  frame.size.width = std::max(0.0, 8.0 * ratingValue_ - 1);
  // A value of 7 gives 55 points: three whole stars (48) and 7 points of the fourth, about half of
  // it.
  fullStars_->setFrame(frame);
}
