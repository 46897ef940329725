// Still images: decoding (JPEG over libjpeg-turbo, PNG over libpng), the
// EXIF orientation (libexif), turning upright, aspect-fit and aspect-fill
// resizing, and JPEG and PNG encoding.
//
// Contract:
// - An Image is immutable RGBA pixels (8 bits a channel) plus the EXIF
//   orientation its file carried (1..8, 1 = up); width() and height() are
//   of the stored pixels. upright() applies the orientation.
// - Decoding refuses, before any pixel is decoded, an image whose header
//   names more than maxPixels pixels (the header is read first).
// - Resizing never enlarges: an image already inside the box is returned
//   as it is. A box side of 0 or less leaves that side unbounded.
// - Every function is safe from any thread; nothing is shared.
#pragma once

#include <cstdint>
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

class Image : public Object {
 public:
  // 100 megapixels.
  static constexpr std::uint64_t kDefaultMaxPixels = 100'000'000;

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
  // A JPEG decoded at the smallest libjpeg scale (1/8 .. 1) whose sides
  // still cover `minSide`; other formats decode whole.
  static Ref<Image> withContentsOfFileScaledToCover(const std::string& path, int minSide,
                                                    Error* error = nullptr,
                                                    std::uint64_t maxPixels = kDefaultMaxPixels);
  // Pixels as they are, orientation 1.
  static Ref<Image> withPixels(int width, int height, Bytes rgba, int orientation = 1);

  Image(int width, int height, Bytes rgba, int orientation);  // use the factories

  int width() const { return width_; }
  int height() const { return height_; }
  int orientation() const { return orientation_; }
  // The size once upright (sides swapped for orientations 5..8).
  ImageSize uprightSize() const;
  const Bytes& pixels() const { return rgba_; }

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

  // quality 0...1.
  Bytes JPEGRepresentation(double quality) const;
  Bytes PNGRepresentation() const;

 private:
  int width_;
  int height_;
  Bytes rgba_;
  int orientation_;
};

}  // namespace platform
