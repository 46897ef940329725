/*
 * Loads named images, derives new ones by drawing into a fresh graphics context, and widens the
 * area in which buttons take touches. Resizing goes through a chain: the content-mode call works
 * out a size, the next overload derives the orientation transform, and the last one draws. The
 * drawing methods leave their source image alone and return null when it is null or no context can
 * be made. On the button side, insets are stored on the button itself and read back by
 * pointInside(), which takes effect for buttons once install() has set the hook.
 */
#include "ui/kit/UIImageAdditions.h"

#include <cmath>
#include <numbers>
#include <string>

#include "core/UIDevice.h"
#include "platform/Format.h"
#include "platform/ui/core/DeviceTraits.h"

using platform::ui::AffineTransform;
using platform::ui::BlendMode;
using platform::ui::Color;
using platform::ui::ContentMode;
using platform::ui::DeviceTraits;
using platform::ui::GraphicsContext;
using platform::ui::ImageOrientation;
using platform::ui::Rect;
using platform::ui::Size;

Ref<UIImage::Image> UIImage::imageNamed(std::string_view name) { return Image::named(name); }

// Only a dot after the last slash counts as an extension: "icons/play.png" is tried as
// "icons/play-7", while "v1.2/play" keeps its dot and is tried as "v1.2/play-7". If that variant
// is absent, the full original name is loaded, extension included.
Ref<UIImage::Image> UIImage::imageForCurrentOSNamed(std::string_view name) {
  if (UIDevice::currentDevice()->OSVersion() >= 7.0f) {
    std::string base(name);
    size_t slash = base.rfind('/');
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
    if (auto image = imageNamed(base + "-7")) return image;
  }
  return imageNamed(name);
}

Ref<UIImage::Image> UIImage::resizedImageWithContentMode(const Ref<Image>& image, ContentMode mode, Size bounds,
                                                         Quality quality, platform::Error* error) {
  if (!image) return nullptr;
  Size s = image->size();
  // One ratio scales both sides, so the proportions hold. A 400 x 200 image in a 100 x 100 box has
  // ratios 0.25 and 0.5: fit takes the smaller and gives 100 x 50, fill takes the larger and gives
  // 200 x 100. Fill does not crop, so its result may exceed the box.
  double horizontal = bounds.width / s.width, vertical = bounds.height / s.height;
  double ratio;
  switch (mode) {
    case ContentMode::scaleAspectFit: ratio = std::min(horizontal, vertical); break;
    case ContentMode::scaleAspectFill: ratio = std::max(horizontal, vertical); break;
    default:
      if (error)
        *error = platform::Error::withDescription(std::string(kNSInvalidArgumentException), 0,
                                                  platform::format("Unsupported content mode: %d", static_cast<int>(mode)));
      return nullptr;
  }
  return resizedImage(image, Size{s.width * ratio, s.height * ratio}, quality);
}

// The four left and right orientations are a quarter turn away from upright, so their bitmap has
// to be drawn into a rectangle with swapped sides; the transform then turns it into newSize.
Ref<UIImage::Image> UIImage::resizedImage(const Ref<Image>& image, Size newSize, Quality quality) {
  if (!image) return nullptr;
  bool transposed = false;
  switch (image->orientation()) {
    case ImageOrientation::left:
    case ImageOrientation::leftMirrored:
    case ImageOrientation::right:
    case ImageOrientation::rightMirrored: transposed = true; break;
    default: break;
  }
  return resizedImage(image, newSize, transformForOrientation(image, newSize), transposed, quality);
}

Ref<UIImage::Image> UIImage::resizedImage(const Ref<Image>& image, Size newSize, const AffineTransform& transform,
                                          bool drawTransposed, Quality quality) {
  if (!image) return nullptr;
  Rect newRect = Rect::make(0, 0, newSize.width, newSize.height).integral();
  // For a 100 x 50 result of a quarter-turned image, the bitmap is drawn 50 wide and 100 high, and
  // the rotation in the transform lays it over the 100 x 50 context.
  Rect transposedRect = Rect::make(0, 0, newRect.height(), newRect.width());
  auto context = GraphicsContext::bitmapContext(static_cast<int>(newRect.width()), static_cast<int>(newRect.height()));
  if (!context) return nullptr;
  // The transform and the quality apply to later drawing only, so both must be set before
  // drawBitmap().
  context->concat(transform);
  context->setInterpolationQuality(quality);
  context->drawBitmap(*image, drawTransposed ? transposedRect : newRect);
  return Image::withBitmap(context->makeImage()->bitmap(), 1);
}

// Rotation alone would swing the image out of the context, so each turn is paired with a shift
// that brings it back to the origin. For right with newSize 100 x 50, a point (x, y) becomes (y,
// 50 - x), which maps the 50 x 100 drawing onto 100 x 50.
AffineTransform UIImage::transformForOrientation(const Ref<Image>& image, Size newSize) {
  AffineTransform t;
  double w = newSize.width, h = newSize.height;
  switch (image->orientation()) {
    case ImageOrientation::down:
    case ImageOrientation::downMirrored: t = t.translated(w, h).rotated(std::numbers::pi); break;
    case ImageOrientation::left:
    case ImageOrientation::leftMirrored: t = t.translated(w, 0).rotated(std::numbers::pi / 2); break;
    case ImageOrientation::right:
    case ImageOrientation::rightMirrored: t = t.translated(0, h).rotated(-std::numbers::pi / 2); break;
    case ImageOrientation::up:
    case ImageOrientation::upMirrored: break;
  }
  // Mirroring is added after the turn but acts on the image before it. That is why the
  // quarter-turned cases shift by h: at that stage the drawing is still h wide.
  switch (image->orientation()) {
    case ImageOrientation::upMirrored:
    case ImageOrientation::downMirrored: t = t.translated(w, 0).scaled(-1, 1); break;
    case ImageOrientation::leftMirrored:
    case ImageOrientation::rightMirrored: t = t.translated(h, 0).scaled(-1, 1); break;
    default: break;
  }
  return t;
}

// Drawing forces the pixel data to be decoded now instead of at first display. The context is
// measured in pixels, not in the image's own size, so no resolution is lost.
Ref<UIImage::Image> UIImage::decodedImageWithImage(const Ref<Image>& image) {
  if (!image) return nullptr;
  auto context = GraphicsContext::bitmapContext(image->pixelWidth(), image->pixelHeight());
  if (!context) return nullptr;
  context->drawBitmap(*image, Rect::make(0, 0, image->pixelWidth(), image->pixelHeight()));
  return Image::withBitmap(context->makeImage()->bitmap(), 1);
}

Ref<UIImage::Image> UIImage::tintedImageWithColor(const Ref<Image>& image, Color color) {
  if (!image) return nullptr;
  Size s = image->size();
  auto context = GraphicsContext::imageContext(s, false, DeviceTraits::current().scale);
  if (!context) return nullptr;
  Rect all = Rect::make(0, 0, s.width, s.height);
  // These two steps turn the y axis over: with a height of 40, y = 0 lands on 40 and y = 40 on 0.
  context->translate(0, s.height);
  context->scaleBy(1, -1);
  context->setBlendMode(BlendMode::normal);
  context->drawBitmap(*image, all);
  // sourceIn keeps the fill only where the context already has alpha, so the image must be drawn
  // first. Its shape and soft edges stay, and its colours are replaced.
  context->setBlendMode(BlendMode::sourceIn);
  context->setFillColor(color);
  context->fillRect(all);
  return context->makeImage();
}

Ref<UIImage::Image> UIImage::jx_imageWithColor(Color color, Size size) {
  auto context = GraphicsContext::imageContext(size, false, DeviceTraits::current().scale);
  if (!context) return nullptr;
  context->setFillColor(color);
  context->fillRect(Rect{{0, 0}, size});
  return context->makeImage();
}

Ref<UIImage::Image> UIImage::imageByApplyingAlpha(const Ref<Image>& image, float alpha) {
  if (!image) return nullptr;
  Size s = image->size();
  auto context = GraphicsContext::imageContext(s, false, DeviceTraits::current().scale);
  if (!context) return nullptr;
  Rect all = Rect::make(0, 0, s.width, s.height);
  // The same flip as in tintedImageWithColor() with the steps the other way round, hence the
  // negative shift: both map y to height - y.
  context->scaleBy(1, -1);
  context->translate(0, -s.height);
  context->setBlendMode(BlendMode::multiply);
  // The factor multiplies the image's own alpha, so a half-transparent pixel drawn with 0.5 ends
  // at 0.25.
  context->setAlpha(alpha);
  context->drawBitmap(*image, all);
  return context->makeImage();
}

Ref<UIImage::Image> UIImage::imageNamedWithColor(std::string_view name, Color color) {
  auto image = imageNamed(name);
  if (!image) return nullptr;
  Size s = image->size();
  auto context = GraphicsContext::imageContext(s, false, DeviceTraits::current().scale);
  if (!context) return nullptr;
  Rect all = Rect::make(0, 0, s.width, s.height);
  context->setInterpolationQuality(Quality::high);
  context->setFillColor(color);
  context->translate(0, s.height);
  context->scaleBy(1, -1);
  context->setBlendMode(BlendMode::multiply);
  // The flip must come before the clip, because the mask is placed under the current transform,
  // and the clip before the fill, which it limits to the image's shape.
  context->clipToMask(all, *image);
  context->fillRect(all);
  return context->makeImage();
}

void UIButton::setHitTestEdgeInsets(platform::ui::Button& button, platform::ui::EdgeInsets insets) {
  button.setAssociatedObject(std::string(kHitTestEdgeInsetsKey), insets);
}

platform::ui::EdgeInsets UIButton::hitTestEdgeInsets(const platform::ui::Button& button) {
  // The pointer form of any_cast yields null for a value of another type, so both a missing and a
  // foreign value end as zero insets, which pointInside() reads as no change.
  if (auto* v = button.associatedObject(std::string(kHitTestEdgeInsetsKey)))
    if (auto* insets = std::any_cast<platform::ui::EdgeInsets>(v)) return *insets;
  return {};
}

bool UIButton::pointInside(const platform::ui::Button& button, platform::ui::Point point,
                           const platform::ui::Event* event) {
  auto insets = hitTestEdgeInsets(button);
  // Custom insets count only for an enabled, visible button; otherwise the control's own test
  // decides. Negative insets enlarge the area: -10 on each side turns a 30 x 30 button into a 50 x
  // 50 target.
  if (insets.isZero() || !button.isEnabled() || button.isHidden()) return button.controlPointInside(point, event);
  return button.bounds().insetBy(insets).contains(point);
}

// The hook returns a definite answer for every button, so falling back to the control's own test
// is left to pointInside().
void UIButton::install() {
  platform::ui::Button::setPointInsideHook(
      [](const platform::ui::Button& b, platform::ui::Point p, const platform::ui::Event* e) -> std::optional<bool> {
        return UIButton::pointInside(b, p, e);
      });
}
