// Still images: decoding (JPEG over libjpeg-turbo, PNG over libpng), the
// EXIF orientation (libexif), turning upright, aspect-fit and aspect-fill
// resizing, and JPEG and PNG encoding.
//
// Contract:
// - An Image is immutable RGBA pixels (8 bits a channel) plus the EXIF
//   orientation its file carried (1..8, 1 = up); width() and height() are
//   of the stored pixels. upright() applies the orientation.
// - Decoding refuses, before any pixel is decoded, an image whose header
//   names more than maxPixels pixels (the header is read first); an
//   interlaced PNG, which cannot be read row by row, is refused past
//   kInterlacedMaxPixels.
// - A scaled decode goes straight into the asked box: JPEG at the smallest
//   libjpeg scale that still covers it, PNG row by row, each row reduced as
//   it arrives, so memory holds the result and a few rows, never the
//   whole picture.
// - Resizing never enlarges: an image already inside the box is returned
//   as it is. A box side of 0 or less leaves that side unbounded.
// - Pixels are shared between images that do not change them (upright()
//   at orientation 1, withOrientation(), a resize that changes nothing).
// - Every function is safe from any thread; nothing is shared mutably.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"

namespace platform {

inline constexpr std::string_view kImageErrorDomain = "ImageErrorDomain";
enum ImageErrorCode : std::int64_t {
  kImageErrorUnknownFormat = 1,
  kImageErrorCorrupt = 2,
  kImageErrorTooLarge = 3,
};

struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};

enum class ImageFormat { unknown, jpeg, png };

// fit: the whole picture inside the box; fill: the box covered and cut
// to it, centred.
enum class ImageScaling { fit, fill };

class Image : public Object {
 public:
  // 64 Mi pixels: a 64-megapixel photo still decodes.
  static constexpr std::uint64_t kDefaultMaxPixels = 64ull << 20;
  // 16 Mi pixels (64 MiB of pixels held whole while the passes arrive).
  static constexpr std::uint64_t kInterlacedMaxPixels = 16ull << 20;

  static ImageFormat formatOfData(const Bytes& data);
  // The pixel size from the headers alone; nullopt when unreadable.
  static std::optional<ImageSize> sizeOfData(const Bytes& data);
  static std::optional<ImageSize> sizeOfFile(const std::string& path);
  // The EXIF orientation of JPEG data (1 when it has none).
  static int orientationOfData(const Bytes& data);
  // The EXIF "DateTimeOriginal" as seconds since 1970 (read as UTC).
  static std::optional<double> originalDateOfFile(const std::string& path);

  static Ref<Image> withData(const Bytes& data, Error* error = nullptr,
                             std::uint64_t maxPixels = kDefaultMaxPixels);
  static Ref<Image> withContentsOfFile(const std::string& path, Error* error = nullptr,
                                       std::uint64_t maxPixels = kDefaultMaxPixels);
  // Scaled (never enlarged) until the shorter side is `minSide`; nothing
  // is cut off.
  static Ref<Image> withContentsOfFileScaledToCover(const std::string& path, int minSide,
                                                    Error* error = nullptr,
                                                    std::uint64_t maxPixels = kDefaultMaxPixels);
  // Decoded into the box of the upright picture (sides swapped for the
  // stored pixels of orientations 5..8); never enlarged. The orientation
  // tag stays: upright() then turns only the small result.
  static Ref<Image> withDataScaled(const Bytes& data, ImageSize box, ImageScaling scaling, Error* error = nullptr,
                                   std::uint64_t maxPixels = kDefaultMaxPixels);
  static Ref<Image> withContentsOfFileScaled(const std::string& path, ImageSize box, ImageScaling scaling,
                                             Error* error = nullptr, std::uint64_t maxPixels = kDefaultMaxPixels);
  // Pixels as they are, orientation 1.
  static Ref<Image> withPixels(int width, int height, Bytes rgba, int orientation = 1);

  Image(int width, int height, Bytes rgba, int orientation);  // use the factories
  Image(int width, int height, std::shared_ptr<const Bytes> rgba, int orientation);

  int width() const { return width_; }
  int height() const { return height_; }
  int orientation() const { return orientation_; }
  // The size once upright (sides swapped for orientations 5..8).
  ImageSize uprightSize() const;
  const Bytes& pixels() const { return *rgba_; }

  // The same image with a new orientation tag (the pixels stay).
  Ref<Image> withOrientation(int orientation) const;
  // Pixels turned so orientation 1 shows the picture as meant.
  Ref<Image> upright() const;
  // Fitted into the box keeping the aspect ratio; never enlarged.
  Ref<Image> resizedToFit(double maxWidth, double maxHeight) const;
  // Scaled to cover width x height (never enlarged) and cut to it centred.
  Ref<Image> thumbnail(int width, int height) const;
  // Exactly width x height, area-averaged (the aspect ratio is not kept).
  Ref<Image> scaled(int width, int height) const;
  // The rectangle cut out of the stored pixels (clipped to them); nil when
  // nothing is left.
  Ref<Image> cropped(int x, int y, int width, int height) const;

  // quality 0...1.
  Bytes JPEGRepresentation(double quality) const;
  Bytes PNGRepresentation() const;

 private:
  int width_;
  int height_;
  std::shared_ptr<const Bytes> rgba_;
  int orientation_;
};

}  // namespace platform
