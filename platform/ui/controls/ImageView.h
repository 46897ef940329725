// Image views: show an image in their content mode (scale to fill by
// default; a stretchable image is stretched by its caps). Not interactive
// by default; sizeThatFits is the image's size.
#pragma once

#include "platform/ui/gfx/Image.h"
#include "platform/ui/view/View.h"

namespace platform::ui {

class ImageView : public View {
 public:
  // A view of the image's size at the origin.
  static Ref<ImageView> withImage(Ref<Image> image);
  void initWithFrame(Rect frame) override;

  const Ref<Image>& image() const { return image_; }
  virtual void setImage(Ref<Image> image);
  const Ref<Image>& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(Ref<Image> image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  void setContentMode(ContentMode mode) override;

  Size sizeThatFits(Size size) const override;
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  void update();
  Ref<Image> image_;
  Ref<Image> highlightedImage_;
  bool highlighted_ = false;
};

ContentsGravity gravityForContentMode(ContentMode mode);

}  // namespace platform::ui
