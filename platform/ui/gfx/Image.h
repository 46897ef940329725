// Images of the toolkit: a decoded bitmap (platform::Image, the one decoder
// of the tree) with a scale (pixels per point), an orientation and cap
// insets for stretching.
//
// Contract:
// - Immutable; every function is safe from any thread.
// - size() is in points with the orientation applied (sides swapped for
//   left and right); the bitmap keeps its pixels as stored.
// - named() finds bundle images: a maker registered under the name (images
//   the application draws itself), else "<resources>/images/<name>.png"
//   (and "<name>@2x.png" at scale 2); nil when neither exists.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Image.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"
#include "platform/ui/core/Geometry.h"

namespace platform::ui {

enum class ImageOrientation {
  up = 0,
  down = 1,
  left = 2,
  right = 3,
  upMirrored = 4,
  downMirrored = 5,
  leftMirrored = 6,
  rightMirrored = 7,
};

// EXIF orientation (1...8) to ours and back.
ImageOrientation orientationFromEXIF(int exif);
int exifFromOrientation(ImageOrientation orientation);

class Image : public Object {
 public:
  static Ref<Image> withBitmap(Ref<platform::Image> bitmap, double scale = 1,
                               ImageOrientation orientation = ImageOrientation::up);
  // Decodes JPEG or PNG; the EXIF orientation becomes the image's.
  static Ref<Image> withData(const Bytes& data, double scale = 1, Error* error = nullptr);
  static Ref<Image> withContentsOfFile(const std::string& path, Error* error = nullptr);
  static Ref<Image> named(std::string_view name);
  using Maker = std::function<Ref<Image>()>;
  // Registers an image the application draws itself; made on first use.
  static void registerNamed(std::string name, Maker maker);

  Image(Ref<platform::Image> bitmap, double scale, ImageOrientation orientation);  // use the factories

  const Ref<platform::Image>& bitmap() const { return bitmap_; }
  int pixelWidth() const { return bitmap_->width(); }
  int pixelHeight() const { return bitmap_->height(); }
  double scale() const { return scale_; }
  ImageOrientation orientation() const { return orientation_; }
  Size size() const;
  const EdgeInsets& capInsets() const { return capInsets_; }
  const std::string& name() const { return name_; }

  // A copy stretched with caps: left and top as given, right and bottom
  // the same minus one point (a one-point stretchable middle).
  Ref<Image> stretchable(double leftCapWidth, double topCapHeight) const;
  Ref<Image> resizable(EdgeInsets capInsets) const;
  Ref<Image> withOrientation(ImageOrientation orientation) const;
  Ref<Image> withName(std::string name) const;

  // The RGBA pixel at (x, y) of the stored bitmap, 0xRRGGBBAA.
  std::uint32_t pixelAt(int x, int y) const;
  Bytes PNGRepresentation() const;
  std::string description() const override;

 private:
  Ref<platform::Image> bitmap_;
  double scale_;
  ImageOrientation orientation_;
  EdgeInsets capInsets_;
  std::string name_;
};

}  // namespace platform::ui
