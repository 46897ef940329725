/*
 * Maps touches on a centred row of five stars to a rating and draws that rating with three tinted
 * images. Touches go through ratingForX to setRating, which stores the value and has updateStars
 * choose an image per star. rowLeft and rowWidth serve both layout and touch mapping, so the drawn
 * stars and the touched positions stay in step.
 */
#include "ui/detail/JXStarRatingControl.h"

#include <algorithm>
#include <cmath>

#include "ui/detail/JXDetailImages.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;

JXStarRatingDelegate::~JXStarRatingDelegate() = default;

void JXStarRatingControl::initWithFrame(Rect frame) {
  Control::initWithFrame(frame);
  registerDetailImages();
  // Loads the images the loop below needs; the stars do not exist yet, which is why updateStars
  // skips empty slots.
  setStarColor(Color::whiteColor());
  starSpacing_ = 8.0;
  for (auto& star : stars_) {
    star = View::make<ImageView>(Rect::make(0, 0, kStarSize, kStarSize));
    star->setContentMode(ContentMode::scaleToFill);
    star->setImage(emptyImage_);
    addSubview(star);
  }
  updateStars();
}

void JXStarRatingControl::setRating(unsigned rating) {
  rating_ = std::min(rating, 10u);
  updateStars();
}

void JXStarRatingControl::setStarColor(Color color) {
  starColor_ = color;
  emptyImage_ = UIImage::imageNamedWithColor("RatingStarEmpty.png", color);
  halfImage_ = UIImage::imageNamedWithColor("RatingStarHalf.png", color);
  fullImage_ = UIImage::imageNamedWithColor("RatingStarFull.png", color);
  updateStars();
}

int JXStarRatingControl::starFill(size_t i) const {
  // With a rating of 5, stars 0 and 1 are full (5 >= 2 and 4), star 2 is half (5 >= 5) and the
  // rest are empty.
  if (rating_ >= 2 * (i + 1)) return 2;
  if (rating_ >= 2 * i + 1) return 1;
  return 0;
}

void JXStarRatingControl::updateStars() {
  for (size_t i = 0; i < stars_.size(); ++i) {
    if (!stars_[i]) continue;
    const int fill = starFill(i);
    stars_[i]->setImage(fill == 2 ? fullImage_ : fill == 1 ? halfImage_ : emptyImage_);
  }
}

double JXStarRatingControl::rowLeft() const { return std::round((bounds().width() - rowWidth()) / 2); }

void JXStarRatingControl::layoutSubviews() {
  Control::layoutSubviews();
  const double x0 = rowLeft();
  const double y = std::round(bounds().height() / 2);
  for (size_t i = 0; i < stars_.size(); ++i)
    stars_[i]->setCenter({x0 + kStarSize / 2 + (starSpacing_ + kStarSize) * double(i), y});
}

unsigned JXStarRatingControl::ratingForX(double x) const {
  // With a spacing of 8 the row is 272 points wide, so 100 points into it gives 3.67 and a rating
  // of 3.
  double v = (x - rowLeft()) / rowWidth() * 10;
  // Clamping comes before the unsigned cast, which could not hold a negative value; a finger left
  // of the row gives 0, one past its right end 10.
  v = std::clamp(v, 0.0, 10.0);
  return static_cast<unsigned>(std::trunc(v));
}

void JXStarRatingControl::setRatingFromTouches(const TouchSet& touches) {
  if (touches.empty()) return;
  const unsigned next = ratingForX(touches.front()->locationInView(this).x);
  if (next != rating_) setRating(next);
}

void JXStarRatingControl::touchesBegan(const TouchSet& touches, const Event&) {
  // Must be saved before the first touch changes the rating, or a cancel would have nothing to
  // return to.
  ratingAtTouchStart_ = rating_;
  setRatingFromTouches(touches);
}

void JXStarRatingControl::touchesMoved(const TouchSet& touches, const Event&) { setRatingFromTouches(touches); }

void JXStarRatingControl::touchesEnded(const TouchSet& touches, const Event&) {
  // The last position is applied first, so the delegate reads the final rating.
  setRatingFromTouches(touches);
  if (auto d = delegate()) d->starRatingControlDidChangeRating(*this);
}

void JXStarRatingControl::touchesCancelled(const TouchSet&, const Event&) {
  // The system took the touch away: what the finger did does not count.
  setRating(ratingAtTouchStart_);
}

void JXStarRatingControl::describeAttributes(std::vector<std::string>& out) const {
  Control::describeAttributes(out);
  out.push_back(" rating=" + std::to_string(rating_));
}
