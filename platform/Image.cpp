#include "platform/Image.h"

#include <libexif/exif-data.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

namespace platform {

namespace {

Error imageError(std::int64_t code, std::string text) {
  return Error::withDescription(std::string(kImageErrorDomain), code, std::move(text));
}

void setError(Error* error, std::int64_t code, std::string text) {
  if (error) *error = imageError(code, std::move(text));
}

// libjpeg reports fatal errors through error_exit, which must not return:
// we jump back to the setjmp of the decoding function.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

void initJpegError(JpegError& error) {
  jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegQuiet;
  error.message[0] = '\0';
}

struct JpegDecodeResult {
  int width = 0;
  int height = 0;
  std::int64_t errorCode = 0;
  char message[JMSG_LENGTH_MAX] = {};
};

// Only trivially destructible locals live in this frame: a longjmp out of
// libjpeg skips no destructor. `out` belongs to the caller.
void decodeJpeg(const std::uint8_t* data, std::size_t size, int minSide, std::uint64_t maxPixels, Bytes& out,
                JpegDecodeResult& result) {
  jpeg_decompress_struct info;
  JpegError error;
  initJpegError(error);
  info.err = &error.manager;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    result.errorCode = kImageErrorCorrupt;
    std::memcpy(result.message, error.message, sizeof(result.message));
    return;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const std::uint64_t pixels = static_cast<std::uint64_t>(info.image_width) * info.image_height;
  if (pixels > maxPixels) {
    jpeg_destroy_decompress(&info);
    result.errorCode = kImageErrorTooLarge;
    std::snprintf(result.message, sizeof(result.message), "image of %ux%u pixels is over the limit",
                  info.image_width, info.image_height);
    return;
  }
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    result.errorCode = kImageErrorUnknownFormat;
    std::snprintf(result.message, sizeof(result.message), "CMYK JPEG images are not supported");
    return;
  }
  info.out_color_space = JCS_EXT_RGBA;
  info.scale_num = 1;
  info.scale_denom = 1;
  if (minSide > 0) {
    for (unsigned denom : {8u, 4u, 2u}) {
      if ((info.image_width + denom - 1) / denom >= static_cast<unsigned>(minSide) &&
          (info.image_height + denom - 1) / denom >= static_cast<unsigned>(minSide)) {
        info.scale_denom = denom;
        break;
      }
    }
  }
  jpeg_start_decompress(&info);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
  out.assign(stride * info.output_height, 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  result.width = static_cast<int>(info.output_width);
  result.height = static_cast<int>(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

struct JpegEncodeResult {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool failed = false;
};

void encodeJpeg(const std::uint8_t* rgba, int width, int height, int quality, JpegEncodeResult& result) {
  jpeg_compress_struct info;
  JpegError error;
  initJpegError(error);
  info.err = &error.manager;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    result.failed = true;
    return;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &result.buffer, &result.size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgba + stride * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
}

std::optional<ImageSize> jpegHeaderSize(std::FILE* file) {
  jpeg_decompress_struct info;
  JpegError error;
  initJpegError(error);
  info.err = &error.manager;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  ImageSize size{static_cast<int>(info.image_width), static_cast<int>(info.image_height)};
  jpeg_destroy_decompress(&info);
  return size;
}

// A PNG's size sits in its IHDR chunk at bytes 16..23.
std::optional<ImageSize> pngHeaderSize(const std::uint8_t* bytes, std::size_t size) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 24 || std::memcmp(bytes, kSignature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
    return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
           (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
  };
  const std::uint32_t width = be32(16), height = be32(20);
  if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) return std::nullopt;
  return ImageSize{static_cast<int>(width), static_cast<int>(height)};
}

ImageFormat formatOf(const std::uint8_t* bytes, std::size_t size) {
  if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageFormat::jpeg;
  if (size >= 8 && bytes[0] == 0x89 && std::memcmp(bytes + 1, "PNG", 3) == 0) return ImageFormat::png;
  return ImageFormat::unknown;
}

struct ExifDataDeleter {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifPtr = std::unique_ptr<ExifData, ExifDataDeleter>;

int orientationOfExif(ExifData* exif) {
  if (!exif) return 1;
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1) return 1;
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
  return value >= 1 && value <= 8 ? value : 1;
}

Ref<Image> decode(const std::uint8_t* bytes, std::size_t size, int minSide, std::uint64_t maxPixels, Error* error) {
  switch (formatOf(bytes, size)) {
    case ImageFormat::jpeg: {
      Bytes pixels;
      JpegDecodeResult result;
      decodeJpeg(bytes, size, minSide, maxPixels, pixels, result);
      if (result.errorCode) {
        setError(error, result.errorCode, result.message);
        return nullptr;
      }
      ExifPtr exif(exif_data_new_from_data(bytes, static_cast<unsigned>(std::min<std::size_t>(size, 0xffffffffu))));
      return makeRef<Image>(result.width, result.height, std::move(pixels), orientationOfExif(exif.get()));
    }
    case ImageFormat::png: {
      png_image image;
      std::memset(&image, 0, sizeof image);
      image.version = PNG_IMAGE_VERSION;
      if (!png_image_begin_read_from_memory(&image, bytes, size)) {
        setError(error, kImageErrorCorrupt, image.message);
        return nullptr;
      }
      if (static_cast<std::uint64_t>(image.width) * image.height > maxPixels) {
        png_image_free(&image);
        setError(error, kImageErrorTooLarge, "image is over the pixel limit");
        return nullptr;
      }
      image.format = PNG_FORMAT_RGBA;
      Bytes pixels(PNG_IMAGE_SIZE(image));
      if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        setError(error, kImageErrorCorrupt, image.message);
        png_image_free(&image);
        return nullptr;
      }
      return makeRef<Image>(static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels), 1);
    }
    case ImageFormat::unknown:
      break;
  }
  setError(error, kImageErrorUnknownFormat, "not a JPEG or PNG image");
  return nullptr;
}

std::optional<Bytes> readWhole(const std::string& path, Error* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    if (error) *error = Error::posix(errno, path);
    return std::nullopt;
  }
  Bytes bytes;
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

// One pass of an area-averaging resample along one axis: `lines` lines of
// `from` samples become lines of `to` samples (steps in floats).
struct AxisLayout {
  std::size_t sampleStep;
  std::size_t lineStep;
};

void resampleAxis(const float* in, AxisLayout inLayout, float* out, AxisLayout outLayout, int from, int to,
                  int lines) {
  const double scale = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double start = i * scale, end = (i + 1) * scale;
    const int first = std::clamp(static_cast<int>(std::floor(start)), 0, from - 1);
    const int last = std::clamp(static_cast<int>(std::ceil(end)) - 1, first, from - 1);
    for (int line = 0; line < lines; ++line) {
      float acc[4] = {0, 0, 0, 0};
      double total = 0;
      for (int s = first; s <= last; ++s) {
        double weight = std::min(end, s + 1.0) - std::max(start, static_cast<double>(s));
        if (weight <= 0) weight = first == last ? 1.0 : 0.0;
        if (weight <= 0) continue;
        const float* p = in + line * inLayout.lineStep + static_cast<std::size_t>(s) * inLayout.sampleStep;
        for (int c = 0; c < 4; ++c) acc[c] += static_cast<float>(weight) * p[c];
        total += weight;
      }
      float* target = out + line * outLayout.lineStep + static_cast<std::size_t>(i) * outLayout.sampleStep;
      for (int c = 0; c < 4; ++c) target[c] = total > 0 ? acc[c] / static_cast<float>(total) : 0;
    }
  }
}

}  // namespace

Image::Image(int width, int height, Bytes rgba, int orientation)
    : width_(width), height_(height), rgba_(std::move(rgba)), orientation_(orientation) {}

ImageFormat Image::formatOfData(const Bytes& data) { return formatOf(data.data(), data.size()); }

std::optional<ImageSize> Image::sizeOfData(const Bytes& data) {
  switch (formatOfData(data)) {
    case ImageFormat::png:
      return pngHeaderSize(data.data(), data.size());
    case ImageFormat::jpeg: {
      std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data.data()), data.size(), "rb");
      if (!file) return std::nullopt;
      auto size = jpegHeaderSize(file);
      std::fclose(file);
      return size;
    }
    case ImageFormat::unknown:
      break;
  }
  return std::nullopt;
}

std::optional<ImageSize> Image::sizeOfFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::uint8_t head[24];
  const std::size_t n = std::fread(head, 1, sizeof head, file);
  std::optional<ImageSize> size;
  switch (formatOf(head, n)) {
    case ImageFormat::png:
      size = pngHeaderSize(head, n);
      break;
    case ImageFormat::jpeg:
      std::rewind(file);
      size = jpegHeaderSize(file);
      break;
    case ImageFormat::unknown:
      break;
  }
  std::fclose(file);
  return size;
}

int Image::orientationOfData(const Bytes& data) {
  if (formatOfData(data) != ImageFormat::jpeg) return 1;
  ExifPtr exif(exif_data_new_from_data(data.data(), static_cast<unsigned>(std::min<std::size_t>(data.size(), 0xffffffffu))));
  return orientationOfExif(exif.get());
}

std::optional<double> Image::originalDateOfFile(const std::string& path) {
  ExifPtr exif(exif_data_new_from_file(path.c_str()));
  if (!exif) return std::nullopt;
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
  if (!entry || entry->format != EXIF_FORMAT_ASCII || entry->size < 19) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(entry->data), 19);
  std::tm tm{};
  if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6)
    return std::nullopt;
  if (tm.tm_year < 1900 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1) return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<double>(timegm(&tm));
}

Ref<Image> Image::withData(const Bytes& data, Error* error, std::uint64_t maxPixels) {
  return decode(data.data(), data.size(), 0, maxPixels, error);
}

Ref<Image> Image::withContentsOfFile(const std::string& path, Error* error, std::uint64_t maxPixels) {
  return withContentsOfFileScaledToCover(path, 0, error, maxPixels);
}

Ref<Image> Image::withContentsOfFileScaledToCover(const std::string& path, int minSide, Error* error,
                                                  std::uint64_t maxPixels) {
  auto bytes = readWhole(path, error);
  if (!bytes) return nullptr;
  return decode(bytes->data(), bytes->size(), minSide, maxPixels, error);
}

Ref<Image> Image::withPixels(int width, int height, Bytes rgba, int orientation) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) return nullptr;
  return makeRef<Image>(width, height, std::move(rgba), orientation);
}

ImageSize Image::uprightSize() const {
  return orientation_ >= 5 ? ImageSize{height_, width_} : ImageSize{width_, height_};
}

Ref<Image> Image::withOrientation(int orientation) const {
  return makeRef<Image>(width_, height_, rgba_, orientation >= 1 && orientation <= 8 ? orientation : 1);
}

Ref<Image> Image::upright() const {
  if (orientation_ == 1) return makeRef<Image>(width_, height_, rgba_, 1);
  const int w = width_, h = height_;
  const ImageSize size = uprightSize();
  Bytes out(static_cast<std::size_t>(size.width) * size.height * 4);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      int sx = x, sy = y;
      switch (orientation_) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      std::memcpy(&out[(static_cast<std::size_t>(y) * size.width + x) * 4],
                  &rgba_[(static_cast<std::size_t>(sy) * w + sx) * 4], 4);
    }
  }
  return makeRef<Image>(size.width, size.height, std::move(out), 1);
}

Ref<Image> Image::scaled(int width, int height) const {
  width = std::max(1, width);
  height = std::max(1, height);
  if (width == width_ && height == height_) return makeRef<Image>(width_, height_, rgba_, orientation_);
  const std::size_t n = rgba_.size();
  std::vector<float> source(n);
  for (std::size_t i = 0; i < n; ++i) source[i] = rgba_[i];
  // Horizontal: height_ lines of width_ pixels -> width pixels.
  std::vector<float> across(static_cast<std::size_t>(width) * height_ * 4);
  resampleAxis(source.data(), {4, static_cast<std::size_t>(width_) * 4}, across.data(),
               {4, static_cast<std::size_t>(width) * 4}, width_, width, height_);
  // Vertical: width columns of height_ pixels -> height pixels.
  std::vector<float> down(static_cast<std::size_t>(width) * height * 4);
  resampleAxis(across.data(), {static_cast<std::size_t>(width) * 4, 4}, down.data(),
               {static_cast<std::size_t>(width) * 4, 4}, height_, height, width);
  Bytes out(down.size());
  for (std::size_t i = 0; i < down.size(); ++i)
    out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(down[i]), 0L, 255L));
  return makeRef<Image>(width, height, std::move(out), orientation_);
}

Ref<Image> Image::resizedToFit(double maxWidth, double maxHeight) const {
  const double boxW = maxWidth > 0 ? maxWidth : INFINITY;
  const double boxH = maxHeight > 0 ? maxHeight : INFINITY;
  if (width_ <= boxW && height_ <= boxH) return makeRef<Image>(width_, height_, rgba_, orientation_);
  const double factor = std::min(boxW / width_, boxH / height_);
  const int w = std::max(1, static_cast<int>(std::floor(width_ * factor + 1e-9)));
  const int h = std::max(1, static_cast<int>(std::floor(height_ * factor + 1e-9)));
  return scaled(w, h);
}

Ref<Image> Image::thumbnail(int width, int height) const {
  const double factor = std::min(1.0, std::max(static_cast<double>(width) / width_, static_cast<double>(height) / height_));
  const int sw = std::max(1, static_cast<int>(std::ceil(width_ * factor - 1e-9)));
  const int sh = std::max(1, static_cast<int>(std::ceil(height_ * factor - 1e-9)));
  Ref<Image> scaledImage = scaled(sw, sh);
  const int cw = std::min(width, sw), ch = std::min(height, sh);
  if (cw == sw && ch == sh) return scaledImage;
  const int x0 = (sw - cw) / 2, y0 = (sh - ch) / 2;
  Bytes out(static_cast<std::size_t>(cw) * ch * 4);
  for (int y = 0; y < ch; ++y)
    std::memcpy(&out[static_cast<std::size_t>(y) * cw * 4],
                &scaledImage->rgba_[(static_cast<std::size_t>(y0 + y) * sw + x0) * 4], static_cast<std::size_t>(cw) * 4);
  return makeRef<Image>(cw, ch, std::move(out), orientation_);
}

Bytes Image::JPEGRepresentation(double quality) const {
  JpegEncodeResult result;
  const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  encodeJpeg(rgba_.data(), width_, height_, q, result);
  Bytes out;
  if (!result.failed && result.buffer) out.assign(result.buffer, result.buffer + result.size);
  std::free(result.buffer);
  return out;
}

Bytes Image::PNGRepresentation() const {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba_.data(), 0, nullptr)) return {};
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba_.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

}  // namespace platform
