/*
 * Pairs a decoded bitmap with a scale, an orientation, cap insets and a name, and finds such
 * images by name. Decoding from bytes or a file ends in withBitmap(), which turns away a null
 * bitmap, so the methods use bitmap_ unchecked. The copying methods wrap the same bitmap in a new
 * object and set its fields before handing it out. named() looks in the cache, then among the
 * registered makers, then in the resource folder, sharing its maps with registerNamed() under one
 * mutex.
 */
#include "platform/ui/gfx/Image.h"

#include <map>
#include <mutex>

#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/ui/core/DeviceTraits.h"

namespace platform::ui {

namespace {

// The mutex guards both maps. made is keyed by the exact name asked for, and std::less<> lets a
// string_view be looked up without building a string.
struct NamedImages {
  std::mutex mutex;
  std::map<std::string, Image::Maker, std::less<>> makers;
  std::map<std::string, Ref<Image>, std::less<>> made;
};
// Allocated once and never freed, so lookups still work while static objects are being destroyed
// at exit.
NamedImages& namedImages() {
  static auto* n = new NamedImages;
  return *n;
}

}  // namespace

ImageOrientation orientationFromEXIF(int exif) {
  switch (exif) {
    case 2: return ImageOrientation::upMirrored;
    case 3: return ImageOrientation::down;
    case 4: return ImageOrientation::downMirrored;
    case 5: return ImageOrientation::leftMirrored;
    case 6: return ImageOrientation::right;
    case 7: return ImageOrientation::rightMirrored;
    case 8: return ImageOrientation::left;
    default: return ImageOrientation::up;
  }
}

int exifFromOrientation(ImageOrientation o) {
  switch (o) {
    case ImageOrientation::up: return 1;
    case ImageOrientation::upMirrored: return 2;
    case ImageOrientation::down: return 3;
    case ImageOrientation::downMirrored: return 4;
    case ImageOrientation::leftMirrored: return 5;
    case ImageOrientation::right: return 6;
    case ImageOrientation::rightMirrored: return 7;
    case ImageOrientation::left: return 8;
  }
  return 1;
}

// A scale of zero, below zero or NaN becomes 1, because size() divides by it.
Image::Image(Ref<platform::Image> bitmap, double scale, ImageOrientation orientation)
    : bitmap_(std::move(bitmap)), scale_(scale > 0 ? scale : 1), orientation_(orientation) {}

Ref<Image> Image::withBitmap(Ref<platform::Image> bitmap, double scale, ImageOrientation orientation) {
  if (!bitmap) return nullptr;
  return makeRef<Image>(std::move(bitmap), scale, orientation);
}

Ref<Image> Image::withData(const Bytes& data, double scale, Error* error) {
  auto bitmap = platform::Image::withData(data, error);
  if (!bitmap) return nullptr;
  // Read before the call, since the bitmap is moved away in its arguments.
  auto o = orientationFromEXIF(bitmap->orientation());
  return withBitmap(std::move(bitmap), scale, o);
}

Ref<Image> Image::withContentsOfFile(const std::string& path, Error* error) {
  auto bitmap = platform::Image::withContentsOfFile(path, error);
  if (!bitmap) return nullptr;
  double scale = path.find("@2x.") != std::string::npos ? 2 : 1;
  auto o = orientationFromEXIF(bitmap->orientation());
  return withBitmap(std::move(bitmap), scale, o);
}

void Image::registerNamed(std::string name, Maker maker) {
  auto& n = namedImages();
  std::lock_guard lock(n.mutex);
  // Drops the image already made under this name, so the next named() runs the new maker. It must
  // precede the insertion, which moves the name away.
  n.made.erase(name);
  n.makers[std::move(name)] = std::move(maker);
}

Ref<Image> Image::named(std::string_view name) {
  if (name.empty()) return nullptr;
  auto& n = namedImages();
  Maker maker;
  {
    // The lock covers only the lookups. Makers and file reading run without it, so a maker may
    // itself call named(); one thread can't lock a std::mutex twice.
    std::lock_guard lock(n.mutex);
    if (auto it = n.made.find(name); it != n.made.end()) return it->second;
    if (auto it = n.makers.find(name); it != n.makers.end()) maker = it->second;
    // "Name.png" finds the maker of "Name".
    if (!maker && name.size() > 4 && name.substr(name.size() - 4) == ".png")
      if (auto it = n.makers.find(name.substr(0, name.size() - 4)); it != n.makers.end()) maker = it->second;
  }
  Ref<Image> image;
  // A maker that returns null ends the search: no file is tried.
  if (maker) {
    image = maker();
  } else {
    std::string base(name);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
    std::string folder = Folders::resourceRoot() + "/images/";
    std::vector<std::string> candidates;
    if (DeviceTraits::current().scale >= 2) candidates.push_back(folder + base + "@2x.png");
    candidates.push_back(folder + base + ".png");
    for (auto& path : candidates) {
      if (!FileManager::fileExists(path)) continue;
      image = withContentsOfFile(path);
      if (image) break;
    }
  }
  // A miss isn't stored, so the next call searches again.
  if (!image) return nullptr;
  image = image->withName(std::string(name));
  std::lock_guard lock(n.mutex);
  n.made.emplace(std::string(name), image);
  return image;
}

// 100 x 50 pixels at scale 2, turned right, measure 25 x 50 points.
Size Image::size() const {
  double w = bitmap_->width() / scale_, h = bitmap_->height() / scale_;
  switch (orientation_) {
    case ImageOrientation::left:
    case ImageOrientation::right:
    case ImageOrientation::leftMirrored:
    case ImageOrientation::rightMirrored:
      return {h, w};
    default:
      return {w, h};
  }
}

Ref<Image> Image::resizable(EdgeInsets capInsets) const {
  auto copy = makeRef<Image>(bitmap_, scale_, orientation_);
  copy->capInsets_ = capInsets;
  copy->name_ = name_;
  return copy;
}

Ref<Image> Image::stretchable(double leftCapWidth, double topCapHeight) const {
  Size s = size();
  EdgeInsets caps{topCapHeight, leftCapWidth, 0, 0};
  // A width of 21 with a left cap of 10 gets a right cap of 21 - 10 - 1 = 10, leaving one point
  // between. The floor of 0 covers a cap as wide as the image.
  if (leftCapWidth > 0) caps.right = std::max(0.0, s.width - leftCapWidth - 1);
  if (topCapHeight > 0) caps.bottom = std::max(0.0, s.height - topCapHeight - 1);
  return resizable(caps);
}

Ref<Image> Image::withOrientation(ImageOrientation orientation) const {
  auto copy = makeRef<Image>(bitmap_, scale_, orientation);
  copy->capInsets_ = capInsets_;
  copy->name_ = name_;
  return copy;
}

Ref<Image> Image::withName(std::string name) const {
  auto copy = makeRef<Image>(bitmap_, scale_, orientation_);
  copy->capInsets_ = capInsets_;
  copy->name_ = std::move(name);
  return copy;
}

std::uint32_t Image::pixelAt(int x, int y) const {
  // Outside the bitmap the answer is 0, the same as for a fully transparent black pixel.
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
  const auto& px = bitmap_->pixels();
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(pixelWidth()) + static_cast<size_t>(x)) * 4;
  return (std::uint32_t(px[i]) << 24) | (std::uint32_t(px[i + 1]) << 16) | (std::uint32_t(px[i + 2]) << 8) |
         std::uint32_t(px[i + 3]);
}

Bytes Image::PNGRepresentation() const { return bitmap_->PNGRepresentation(); }

std::string Image::description() const {
  Size s = size();
  std::string text = name_.empty() ? "image" : "\"" + name_ + "\"";
  return text + " " + formatNumber(s.width) + "x" + formatNumber(s.height) + "@" + formatNumber(scale_);
}

}  // namespace platform::ui
