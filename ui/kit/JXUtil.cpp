/*
 * Scales and crops images by drawing them into new bitmap contexts, and supplies two small lookups
 * of display names. The scaling helpers only work out a target width and height; the drawing is
 * done in the scaleImage() that takes a Size, and its null for an unusable size passes back
 * through them. Cropping has a drawing path of its own.
 */
#include "ui/kit/JXUtil.h"

#include "ui/kit/JXScreenServices.h"
#include "playback/JXCPlayerManager.h"
#include "platform/Localization.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/gfx/GraphicsContext.h"

using platform::ui::GraphicsContext;
using platform::ui::Rect;
using platform::ui::Size;

Ref<JXUtil::Image> JXUtil::scaleImage(const Ref<Image>& image, Size size) {
  // The negated comparisons also refuse NaN, which a plain "less than 1" test would let through. A
  // side below 1 would truncate to 0 pixels.
  if (!image || !(size.width >= 1) || !(size.height >= 1)) return nullptr;
  auto width = static_cast<unsigned>(size.width), height = static_cast<unsigned>(size.height);
  auto context = GraphicsContext::bitmapContext(static_cast<int>(width), static_cast<int>(height));
  if (!context) return nullptr;
  Rect all = Rect::make(0, 0, width, height);
  context->clearRect(all);
  context->drawBitmap(*image, all);
  return Image::withBitmap(context->makeImage()->bitmap(), 1);
}

Ref<JXUtil::Image> JXUtil::scaleImage(const Ref<Image>& image, int width, int height) {
  return scaleImage(image, Size{static_cast<double>(static_cast<float>(width)), static_cast<double>(static_cast<float>(height))});
}

Ref<JXUtil::Image> JXUtil::scaleImageProportional(const Ref<Image>& image, int height) {
  if (!image) return nullptr;
  Size s = image->size();
  float factor = static_cast<float>(height) / static_cast<float>(s.height);
  // Truncated, not rounded: a 100 by 30 image at height 20 has a factor of about 0.667 and becomes
  // 66 wide.
  int width = static_cast<int>(static_cast<float>(s.width) * factor);
  return scaleImage(image, width, height);
}

Ref<JXUtil::Image> JXUtil::scaleImageProportional(const Ref<Image>& image, int width, int height) {
  if (!image) return nullptr;
  Size s = image->size();
  // Fitted to 100 by 100, a 200 by 400 image becomes 50 by 100 and a 400 by 200 image 100 by 50; a
  // square one takes the width branch. Only the chosen side is held to its limit: 400 by 300 asked
  // for as 100 by 50 gives 100 by 75.
  if (s.height > s.width) {
    float factor = static_cast<float>(height) / static_cast<float>(s.height);
    return scaleImage(image, static_cast<int>(static_cast<float>(s.width) * factor), height);
  }
  float factor = static_cast<float>(width) / static_cast<float>(s.width);
  return scaleImage(image, width, static_cast<int>(static_cast<float>(s.height) * factor));
}

// With equal limits the longer side becomes `size` and the other is no longer than that. A very
// thin image can come out null: 1000 by 5 at size 100 has a height of 0.5, which truncates to 0.
Ref<JXUtil::Image> JXUtil::iconifyImageProportional(const Ref<Image>& image, unsigned size) {
  return scaleImageProportional(image, static_cast<int>(size), static_cast<int>(size));
}

Ref<JXUtil::Image> JXUtil::imageByCropping(const Ref<Image>& image, Rect rect) {
  if (!image) return nullptr;
  auto context = GraphicsContext::imageContext(rect.size, false, platform::ui::DeviceTraits::current().scale);
  if (!context) return nullptr;
  Size s = image->size();
  context->clipToRect(Rect::make(0, 0, rect.width(), rect.height()));
  // The flip makes y run upwards from the image's bottom edge, so the positive rect.minY() below
  // moves the picture up. For an image 100 high and minY 20 it is drawn from 20 to 120, its top
  // lands at 100 - 120 = -20, and row 20 becomes the first row of the result.
  context->translate(0, s.height);
  context->scaleBy(1, -1);
  context->drawBitmap(*image, Rect::make(-rect.minX(), rect.minY(), s.width, s.height));
  return context->makeImage();
}

std::string playerIconName() {
  auto manager = JXScreenServices::shared()->playerManager();
  // Without a player manager the second name is used.
  return manager && manager->chromecastEnabled() ? "PlayerIconCast" : "PlayerIconZelk";
}

std::string connectionSourceName(int sourceType) {
  switch (sourceType) {
    case 1: return platform::localizedString("Discovered");
    case 2: return platform::localizedString("Manual");
    case 3: return platform::localizedString("Published");
    default: return platform::localizedString("Unknown");
  }
}
