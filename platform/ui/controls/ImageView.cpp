/*
 * Shows an image as the contents of the view's layer and leaves the scaling to the layer. The
 * image setters store their value and call update(), the one place that picks an image and hands
 * it over. setContentMode() keeps the layer's gravity in step with the content mode. The image
 * setters leave the frame alone; withImage() sizes the view once, when it is made.
 */
#include "platform/ui/controls/ImageView.h"

#include "platform/ui/core/MainThread.h"

namespace platform::ui {

ContentsGravity gravityForContentMode(ContentMode mode) {
  switch (mode) {
    case ContentMode::scaleToFill:
    // redraw has no gravity of its own and stretches like scaleToFill.
    case ContentMode::redraw: return ContentsGravity::resize;
    case ContentMode::scaleAspectFit: return ContentsGravity::resizeAspect;
    case ContentMode::scaleAspectFill: return ContentsGravity::resizeAspectFill;
    case ContentMode::center: return ContentsGravity::center;
    case ContentMode::top: return ContentsGravity::top;
    case ContentMode::bottom: return ContentsGravity::bottom;
    case ContentMode::left: return ContentsGravity::left;
    case ContentMode::right: return ContentsGravity::right;
    case ContentMode::topLeft: return ContentsGravity::topLeft;
    case ContentMode::topRight: return ContentsGravity::topRight;
    case ContentMode::bottomLeft: return ContentsGravity::bottomLeft;
    case ContentMode::bottomRight: return ContentsGravity::bottomRight;
  }
  return ContentsGravity::resize;
}

Ref<ImageView> ImageView::withImage(Ref<Image> image) {
  // The size is read before the image is moved away below; a null image gives an empty view.
  Size s = image ? image->size() : Size{};
  auto view = View::make<ImageView>(Rect{{0, 0}, s});
  view->setImage(std::move(image));
  return view;
}

void ImageView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setUserInteractionEnabled(false);
}

void ImageView::setImage(Ref<Image> image) {
  checkMainThread("ImageView::setImage");
  image_ = std::move(image);
  update();
}

void ImageView::setHighlightedImage(Ref<Image> image) {
  highlightedImage_ = std::move(image);
  update();
}

void ImageView::setHighlighted(bool h) {
  highlighted_ = h;
  update();
}

void ImageView::setContentMode(ContentMode mode) {
  View::setContentMode(mode);
  layer().setContentsGravity(gravityForContentMode(mode));
}

// The highlighted image needs both the flag and an image to be set; otherwise image_ is shown.
void ImageView::update() { layer().setContents(highlighted_ && highlightedImage_ ? highlightedImage_ : image_); }

// Measures image_ even while the highlighted image shows.
Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

void ImageView::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  out.push_back("image=" + (image_ ? image_->description() : std::string("nil")));
}

}  // namespace platform::ui
