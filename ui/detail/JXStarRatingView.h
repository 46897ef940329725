// JXStarRatingView: a read-only rating of 0..10 as five stars, two units a
// star: the filled strip cut off at the value lies beneath the empty strip.
// The user's own rating, when there is one, is shown in the accent colour
// instead of the item's. The view is exactly as large as its empty-star
// image. Main thread only.
#pragma once

#include "model/JXCBaseObject.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/view/View.h"

class JXStarRatingView : public platform::ui::View {
 public:
  // A view of the object's rating, sized to fit.
  static Ref<JXStarRatingView> viewForObject(const Ref<JXCBaseObject>& object);

  void initWithFrame(platform::ui::Rect frame) override;
  // Reads the value from the object and asks for a layout pass.
  void updateRatingFromObject();
  platform::ui::Size sizeThatFits(platform::ui::Size size) const override;
  void layoutSubviews() override;

  // Setting these does not lay the view out by itself.
  float ratingValue() const { return ratingValue_; }
  void setRatingValue(float value) { ratingValue_ = value; }
  const Ref<JXCBaseObject>& object() const { return object_; }
  void setObject(Ref<JXCBaseObject> object) { object_ = std::move(object); }
  const Ref<platform::ui::ImageView>& fullStars() const { return fullStars_; }
  void setFullStars(Ref<platform::ui::ImageView> view) { fullStars_ = std::move(view); }
  const Ref<platform::ui::ImageView>& emptyStars() const { return emptyStars_; }
  void setEmptyStars(Ref<platform::ui::ImageView> view) { emptyStars_ = std::move(view); }

 private:
  float ratingValue_ = 0.5f;
  Ref<platform::ui::ImageView> fullStars_;
  Ref<platform::ui::ImageView> emptyStars_;
  Ref<JXCBaseObject> object_;
};
