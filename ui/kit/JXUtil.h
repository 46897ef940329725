// Image scaling, iconifying and cropping for the item tiles (class
// operations only), and two small helpers of the toolbar and the server
// screens. Images may be scaled on any thread.
#pragma once

#include <string>

#include "platform/Ref.h"
#include "platform/ui/core/Geometry.h"
#include "platform/ui/gfx/Image.h"

class JXUtil {
 public:
  using Image = platform::ui::Image;
  // A new image of exactly that size in pixels (each side truncated), at
  // scale 1 and upright tag; the source's scale and orientation are not
  // applied. Null for an empty size.
  static Ref<Image> scaleImage(const Ref<Image>& image, platform::ui::Size size);
  static Ref<Image> scaleImage(const Ref<Image>& image, int width, int height);
  static Ref<Image> scaleImageProportional(const Ref<Image>& image, int height);
  // Fits the side chosen by the image's shape (height when taller than
  // wide, else width); the other follows the proportion.
  static Ref<Image> scaleImageProportional(const Ref<Image>& image, int width, int height);
  static Ref<Image> iconifyImageProportional(const Ref<Image>& image, unsigned size);
  // The image's points inside `rect` (origin top left), upright, at the
  // main screen's scale.
  static Ref<Image> imageByCropping(const Ref<Image>& image, platform::ui::Rect rect);
};

// "PlayerIconCast" while the player manager has the cast feature on, else
// "PlayerIconZelk"; read at each call.
std::string playerIconName();
// The localized label of a connection's "ServerType": 1 "Discovered",
// 2 "Manual", 3 "Published", else "Unknown".
std::string connectionSourceName(int sourceType);
