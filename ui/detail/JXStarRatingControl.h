// JXStarRatingControl: five 48-point stars (empty, half or full) that a
// finger sets in half-star steps, 0..10. The stars follow the finger while
// it moves; when it lifts the delegate is told, also when the rating did
// not change. A touch sequence the system cancels puts back the rating it
// found and tells nobody. The control sends no control events. Main thread
// only.
#pragma once

#include <array>

#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/ImageView.h"

class JXStarRatingControl;

class JXStarRatingDelegate {
 public:
  virtual ~JXStarRatingDelegate();
  virtual void starRatingControlDidChangeRating(JXStarRatingControl& control) = 0;
};

class JXStarRatingControl : public platform::ui::Control {
 public:
  static constexpr double kStarSize = 48;

  void initWithFrame(platform::ui::Rect frame) override;

  unsigned rating() const { return rating_; }
  // Values above 10 are taken as 10. Updates the stars; tells no delegate.
  void setRating(unsigned rating);
  double starSpacing() const { return starSpacing_; }
  // Takes effect at the next layout.
  void setStarSpacing(double spacing) { starSpacing_ = spacing; }
  platform::ui::Color starColor() const { return starColor_; }
  // Recolours the three star images, keeping which stars are full.
  void setStarColor(platform::ui::Color color);
  std::shared_ptr<JXStarRatingDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<JXStarRatingDelegate>& delegate) { delegate_ = delegate; }
  const std::array<Ref<platform::ui::ImageView>, 5>& stars() const { return stars_; }
  // 0 empty, 1 half, 2 full, per star.
  int starFill(size_t index) const;

  // The rating a touch at x (control coordinates) gives.
  unsigned ratingForX(double x) const;

  void layoutSubviews() override;
  void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
  void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
  void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
  void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  double rowWidth() const { return 5 * kStarSize + 4 * starSpacing_; }
  double rowLeft() const;
  void setRatingFromTouches(const platform::ui::TouchSet& touches);
  void updateStars();

  double starSpacing_ = 8.0;
  unsigned rating_ = 0;
  unsigned ratingAtTouchStart_ = 0;
  platform::ui::Color starColor_ = platform::ui::Color::whiteColor();
  std::weak_ptr<JXStarRatingDelegate> delegate_;
  std::array<Ref<platform::ui::ImageView>, 5> stars_;
  Ref<platform::ui::Image> emptyImage_, halfImage_, fullImage_;
};
