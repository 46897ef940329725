// The image and button categories of the screens: the system-7 variant of
// a bundle image, resizing to fit or fill a box with the orientation
// applied, decoding, tinting, one-colour images, alpha, a bundle image as a
// coloured mask, and enlarged button touch areas.
//
// Resizing and decoding draw only into bitmaps of their own and may run on
// any thread; the others are called on the main thread.
#pragma once

#include <string_view>

#include "platform/Error.h"
#include "platform/Ref.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/view/View.h"

inline constexpr std::string_view kNSInvalidArgumentException = "NSInvalidArgumentException";

struct UIImage {
  using Image = platform::ui::Image;
  using Size = platform::ui::Size;
  using Quality = platform::ui::InterpolationQuality;

  static Ref<Image> imageNamed(std::string_view name);
  // On system 7 and later the name without its extension plus "-7" first.
  static Ref<Image> imageForCurrentOSNamed(std::string_view name);
  // Aspect fit (1) or fill (2) of the box. Another mode is a programmer's
  // error: null, and `error` (domain "NSInvalidArgumentException") says
  // "Unsupported content mode: %d".
  static Ref<Image> resizedImageWithContentMode(const Ref<Image>& image, platform::ui::ContentMode mode, Size bounds,
                                                Quality quality, platform::Error* error = nullptr);
  static Ref<Image> resizedImage(const Ref<Image>& image, Size newSize, Quality quality);
  static Ref<Image> resizedImage(const Ref<Image>& image, Size newSize, const platform::ui::AffineTransform& transform,
                                 bool drawTransposed, Quality quality);
  static platform::ui::AffineTransform transformForOrientation(const Ref<Image>& image, Size newSize);
  static Ref<Image> decodedImage(const Ref<Image>& image) { return decodedImageWithImage(image); }
  static Ref<Image> decodedImageWithImage(const Ref<Image>& image);
  static Ref<Image> tintedImageWithColor(const Ref<Image>& image, platform::ui::Color color);
  static Ref<Image> jx_imageWithColor(platform::ui::Color color, Size size);
  static Ref<Image> jx_imageWithColor(platform::ui::Color color) { return jx_imageWithColor(color, {1, 1}); }
  static Ref<Image> imageByApplyingAlpha(const Ref<Image>& image, float alpha);
  // The named bundle image used as a mask and filled with the colour.
  static Ref<Image> imageNamedWithColor(std::string_view name, platform::ui::Color color);
};

inline constexpr std::string_view kHitTestEdgeInsetsKey = "HitTestEdgeInsets";

struct UIButton {
  static void setHitTestEdgeInsets(platform::ui::Button& button, platform::ui::EdgeInsets insets);
  static platform::ui::EdgeInsets hitTestEdgeInsets(const platform::ui::Button& button);
  static bool pointInside(const platform::ui::Button& button, platform::ui::Point point,
                          const platform::ui::Event* event);
  // Makes pointInside() above every button's (once, at start-up).
  static void install();
};
