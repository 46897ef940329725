/*
 * Decodes JPEG and PNG into RGBA pixels, four bytes each, and scales, crops, turns and re-encodes
 * them. The loading calls of Image meet in decode(), which picks the format from the first bytes,
 * turns the wanted box into stored pixels and runs decodeJpeg() or decodePng(). These write
 * straight into the output buffer or feed a RowScaler row by row, so a large picture can be
 * reduced without being held whole. scalePlan() settles the sizes for loading as well as for
 * resizing a finished Image. Images share one constant pixel buffer, so an operation that leaves
 * the pixels alone makes a new Image without copying them. Orientation travels as a number beside
 * the stored pixels until upright() applies it.
 */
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
#include <deque>
#include <memory>
#include <new>
#include <vector>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

namespace platform {

namespace {

Error imageError(std::int64_t code, std::string text) {
  return Error::withDescription(std::string(kImageErrorDomain), code, std::move(text));
}

// Callers may pass a null error when they don't want the reason; the failure itself shows in their
// null or nullopt result.
void setError(Error* error, std::int64_t code, std::string text) {
  if (error) *error = imageError(code, std::move(text));
}

// libjpeg reports fatal errors through error_exit, which must not return:
// we jump back to the setjmp of the decoding function.
struct JpegError {
  // Must stay the first member: libjpeg only knows the address of the manager, and jpegErrorExit
  // casts that address back to the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Formats the message before the jump, while the libjpeg object still holds the error's
// parameters. The jump lands in the setjmp of the function that owns the JpegError, so that setjmp
// must have run before the first libjpeg call that can fail.
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// Replaces libjpeg's printing of warnings and trace messages to stderr. Damage that libjpeg only
// warns about therefore doesn't end a decode; just error_exit does.
void jpegQuiet(j_common_ptr, int) {}

// jpeg_std_error fills in the whole manager, so our two handlers have to be set after it.
void initJpegError(JpegError& error) {
  jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegQuiet;
  error.message[0] = '\0';
}

struct ScalePlan {
  ImageSize scaled;  // the picture scaled
  ImageSize crop;    // what is kept of it, centred (fill); the same as scaled for fit
};

// The one sizing rule of resizedToFit (fit), thumbnail (fill) and the
// scaled decodes. Never enlarges; a box side <= 0 is unbounded.
ScalePlan scalePlan(ImageSize source, ImageSize box, ImageScaling scaling) {
  const double w = source.width, h = source.height;
  const double boxW = box.width > 0 ? box.width : INFINITY;
  const double boxH = box.height > 0 ? box.height : INFINITY;
  if (scaling == ImageScaling::fit) {
    // The infinite sides make this test and the factor below work unchanged for an unbounded box.
    if (w <= boxW && h <= boxH) return {source, source};
    const double factor = std::min(boxW / w, boxH / h);
    // Rounds down so the result stays inside the box: 400x300 into 100x100 has the factor 0.25 and
    // gives 100x75. The 1e-9 keeps a product that lands just under a whole number from losing a
    // pixel, and a very thin picture keeps at least one pixel a side.
    const ImageSize size{std::max(1, static_cast<int>(std::floor(w * factor + 1e-9))),
                         std::max(1, static_cast<int>(std::floor(h * factor + 1e-9)))};
    return {size, size};
  }
  // Fill takes the larger factor so that both sides cover the box; a side without a bound has no
  // say, and with no bounds at all the factor stays 1.
  double factor = 1;
  if (box.width > 0 && box.height > 0) factor = std::max(boxW / w, boxH / h);
  else if (box.width > 0) factor = boxW / w;
  else if (box.height > 0) factor = boxH / h;
  factor = std::min(1.0, factor);
  // Rounds up, the opposite of fit, so the scaled picture never falls short of the box. 400x300
  // for a 100x100 box has the factor 1/3 and gives 134x100, of which 100x100 is kept.
  const ImageSize size{std::max(1, static_cast<int>(std::ceil(w * factor - 1e-9))),
                       std::max(1, static_cast<int>(std::ceil(h * factor - 1e-9)))};
  // A picture smaller than the box isn't enlarged, so the crop can't exceed the scaled size:
  // 50x200 for a 100x100 box keeps 50x100.
  return {size, {box.width > 0 ? std::min(box.width, size.width) : size.width,
                 box.height > 0 ? std::min(box.height, size.height) : size.height}};
}

// Area-averaging resample fed one source row at a time, top to bottom. It
// holds the result, one reduced line and the sums of the (at most two,
// when reducing) output rows the current source row falls into: never the
// source picture.
class RowScaler {
 public:
  // Works out once, for each output column, which source pixels it covers and with what share, so
  // each row only needs multiplications. Both widths and heights must be at least 1, as they are
  // divided by and used as clamp limits.
  RowScaler(int sourceWidth, int sourceHeight, int width, int height)
      : sourceHeight_(sourceHeight), width_(width), height_(height),
        rowScale_(static_cast<double>(sourceHeight) / height),
        line_(static_cast<std::size_t>(width) * 4),
        out_(static_cast<std::size_t>(width) * height * 4) {
    const double scale = static_cast<double>(sourceWidth) / width;
    taps_.reserve(static_cast<std::size_t>(width) + 1);
    for (int x = 0; x < width; ++x) {
      // Output column x covers the source span from start to end. Reducing 5 pixels to 2 has a
      // scale of 2.5: column 0 spans 0 to 2.5 and takes pixels 0, 1 and 2 with overlaps 1, 1 and
      // 0.5, which become 0.4, 0.4 and 0.2 below.
      const double start = x * scale, end = (x + 1) * scale;
      const int first = std::clamp(static_cast<int>(std::floor(start)), 0, sourceWidth - 1);
      const int last = std::clamp(static_cast<int>(std::ceil(end)) - 1, first, sourceWidth - 1);
      taps_.push_back({first, static_cast<std::size_t>(weights_.size())});
      double total = 0;
      const std::size_t from = weights_.size();
      for (int s = first; s <= last; ++s) {
        const double weight = std::max(0.0, std::min(end, s + 1.0) - std::max(start, static_cast<double>(s)));
        weights_.push_back(static_cast<float>(weight));
        total += weight;
      }
      // Makes the weights of a column add up to 1, so an even area keeps its value. If rounding
      // left no overlap at all, the pixels share equally instead of dividing by zero.
      for (std::size_t i = from; i < weights_.size(); ++i)
        weights_[i] = total > 0 ? static_cast<float>(weights_[i] / total) : 1.0f / static_cast<float>(weights_.size() - from);
    }
    // A closing entry, so that reduceLine() can take the number of weights of the last column as
    // the difference to the next entry too.
    taps_.push_back({0, weights_.size()});
  }

  // Reduces the row across first, then adds it to each output row it overlaps, weighted by the
  // height of the overlap. Rows beyond the source height are ignored.
  void push(const std::uint8_t* row) {
    if (y_ >= sourceHeight_) return;
    reduceLine(row);
    const double top = y_, bottom = y_ + 1.0;
    // Reducing 5 rows to 2 has a rowScale_ of 2.5, so source row 2 spans 2 to 3 and gives 0.5 to
    // output row 0 and 0.5 to row 1. When enlarging, one source row can cover many: from 2 to 8
    // rows, source row 0 feeds output rows 0 to 3.
    const int first = std::clamp(static_cast<int>(std::floor(top / rowScale_)), 0, height_ - 1);
    const int last = std::clamp(static_cast<int>(std::ceil(bottom / rowScale_)) - 1, first, height_ - 1);
    for (int i = first; i <= last; ++i) {
      const double weight = std::min((i + 1) * rowScale_, bottom) - std::max(i * rowScale_, top);
      if (weight <= 0) continue;
      Pending& pending = pendingRow(i);
      for (std::size_t k = 0; k < line_.size(); ++k) pending.sums[k] += static_cast<float>(weight) * line_[k];
      pending.weight += weight;
    }
    // Counted up before the test below, which compares lower edges with the number of source rows
    // taken in. In the 5 to 2 case, output row 0 ends at 2.5 and is written once y_ reaches 3.
    // After the last source row everything pending is written, whatever the rounding.
    ++y_;
    // A row is done once the source has passed its lower edge.
    while (!pending_.empty() &&
           ((pending_.front().row + 1) * rowScale_ <= y_ + 1e-9 || y_ >= sourceHeight_))
      emitFront();
  }

  // Writes what is still pending and gives the result away, so the scaler can't be used
  // afterwards. Output rows that no source row reached stay zero.
  Bytes finish() {
    while (!pending_.empty()) emitFront();
    return std::move(out_);
  }

 private:
  struct Tap {
    // The first source pixel of an output column, and where its run of weights starts in weights_.
    int first;
    std::size_t weightAt;
  };
  struct Pending {
    int row;
    // The source height added so far; emitFront() divides by it to turn the sums into averages.
    double weight;
    std::vector<float> sums;
  };

  void reduceLine(const std::uint8_t* row) {
    for (int x = 0; x < width_; ++x) {
      const Tap& tap = taps_[x];
      const std::size_t count = taps_[x + 1].weightAt - tap.weightAt;
      const float* weight = &weights_[tap.weightAt];
      const std::uint8_t* p = row + static_cast<std::size_t>(tap.first) * 4;
      float r = 0, g = 0, b = 0, a = 0;
      for (std::size_t s = 0; s < count; ++s, p += 4) {
        r += weight[s] * p[0];
        g += weight[s] * p[1];
        b += weight[s] * p[2];
        a += weight[s] * p[3];
      }
      float* target = &line_[static_cast<std::size_t>(x) * 4];
      target[0] = r;
      target[1] = g;
      target[2] = b;
      target[3] = a;
    }
  }

  // Finds the sums of an output row or starts them. Source rows come top to bottom, so new rows
  // are appended in rising order and the front is the first to be complete.
  Pending& pendingRow(int row) {
    for (auto& pending : pending_)
      if (pending.row == row) return pending;
    std::vector<float> sums;
    // Takes the buffer of a finished row where there is one, which saves an allocation for nearly
    // every output row. It still holds old sums and must be cleared.
    if (!spare_.empty()) {
      sums = std::move(spare_.back());
      spare_.pop_back();
      std::fill(sums.begin(), sums.end(), 0.0f);
    } else {
      sums.assign(line_.size(), 0.0f);
    }
    pending_.push_back({row, 0, std::move(sums)});
    return pending_.back();
  }

  void emitFront() {
    Pending& pending = pending_.front();
    std::uint8_t* target = &out_[static_cast<std::size_t>(pending.row) * width_ * 4];
    // Divides by the weight really collected rather than by rowScale_, so rounding in the overlaps
    // doesn't darken or brighten a row.
    const float scale = pending.weight > 0 ? static_cast<float>(1.0 / pending.weight) : 0.0f;
    for (std::size_t k = 0; k < pending.sums.size(); ++k)
      target[k] = static_cast<std::uint8_t>(std::clamp(std::lround(pending.sums[k] * scale), 0L, 255L));
    spare_.push_back(std::move(pending.sums));
    pending_.pop_front();
  }

  int sourceHeight_, width_, height_;
  double rowScale_;
  std::vector<Tap> taps_;
  std::vector<float> weights_;
  // The current source row reduced to the output width, as four floats per pixel; kept as floats
  // so that rounding to bytes happens just once, in emitFront().
  std::vector<float> line_;
  std::deque<Pending> pending_;
  std::vector<std::vector<float>> spare_;
  Bytes out_;
  int y_ = 0;
};

// Lives in decode() rather than in decodeJpeg(), so the libjpeg object can still be freed when a
// C++ exception leaves decodeJpeg(). While `created` is true the object is still to be destroyed;
// each exit that destroys it resets the flag, which prevents a second destroy.
struct JpegDecodeResult {
  jpeg_decompress_struct info;
  bool created = false;
  int width = 0;
  int height = 0;
  std::int64_t errorCode = 0;
  char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg's own working memory (a progressive file keeps all its
// coefficients): past this it stops with an error instead of growing.
constexpr long kJpegWorkingMemory = 256l << 20;

// What one decode is asked for: the box in stored pixels (sides <= 0:
// unbounded; both 0 with `whole`: the picture as it is).
struct DecodeRequest {
  ImageSize box;
  ImageScaling scaling = ImageScaling::fit;
  bool whole = true;
  std::uint64_t maxPixels = Image::kDefaultMaxPixels;
};

// Only trivially destructible locals live in this frame: a longjmp out of
// libjpeg skips no destructor. `out`, `row` and `scaler` belong to the caller.
void decodeJpeg(const std::uint8_t* data, std::size_t size, const DecodeRequest& request, Bytes& out, Bytes& row,
                std::optional<RowScaler>& scaler, JpegDecodeResult& result, JpegError& error) {
  jpeg_decompress_struct& info = result.info;
  initJpegError(error);
  info.err = &error.manager;
  // Every libjpeg error from here on comes back to this branch. The message is copied out because
  // the JpegError is only the working state of this decode.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    result.created = false;
    result.errorCode = kImageErrorCorrupt;
    std::memcpy(result.message, error.message, sizeof(result.message));
    return;
  }
  jpeg_create_decompress(&info);
  result.created = true;
  info.mem->max_memory_to_use = kJpegWorkingMemory;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const std::uint64_t pixels = static_cast<std::uint64_t>(info.image_width) * info.image_height;
  // Tested on the size in the header, before memory for pixels is asked for. The product is taken
  // in 64 bits so that large sides don't wrap around.
  if (pixels > request.maxPixels) {
    jpeg_destroy_decompress(&info);
    result.created = false;
    result.errorCode = kImageErrorTooLarge;
    std::snprintf(result.message, sizeof(result.message), "image of %ux%u pixels is over the limit",
                  info.image_width, info.image_height);
    return;
  }
  // libjpeg has no conversion from CMYK or YCCK to RGBA, so these are refused here with a clear
  // message rather than failing at the start of decompression.
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    result.created = false;
    result.errorCode = kImageErrorUnknownFormat;
    std::snprintf(result.message, sizeof(result.message), "CMYK JPEG images are not supported");
    return;
  }
  // The RGBA output of libjpeg-turbo, with alpha set to 255, which gives the same layout as the
  // PNG path.
  info.out_color_space = JCS_EXT_RGBA;
  const ImageSize source{static_cast<int>(info.image_width), static_cast<int>(info.image_height)};
  const ImageSize target = request.whole ? source : scalePlan(source, request.box, request.scaling).scaled;
  // The smallest scale of M/8 whose output still covers the target.
  info.scale_num = 8;
  info.scale_denom = 8;
  // Shrinking inside libjpeg is far cheaper than decoding every pixel. For 4000x3000 fitted into
  // 1000x1000 the target is 1000x750: 1/8 gives 500x375, too small, and 2/8 gives exactly
  // 1000x750, so no RowScaler is needed. For a 300x225 target 1/8 already covers it and the
  // RowScaler does the rest. A size that doesn't cover puts the numerator back to 8, so full size
  // remains when none of the seven does.
  for (unsigned num = 1; num < 8; ++num) {
    info.scale_num = num;
    jpeg_calc_output_dimensions(&info);
    if (info.output_width >= static_cast<unsigned>(target.width) &&
        info.output_height >= static_cast<unsigned>(target.height))
      break;
    info.scale_num = 8;
  }
  jpeg_start_decompress(&info);
  const int outW = static_cast<int>(info.output_width), outH = static_cast<int>(info.output_height);
  const std::size_t stride = static_cast<std::size_t>(outW) * 4;
  if (outW == target.width && outH == target.height) {
    out.assign(stride * outH, 0);
    while (info.output_scanline < info.output_height) {
      JSAMPROW line = out.data() + stride * info.output_scanline;
      jpeg_read_scanlines(&info, &line, 1);
    }
  } else {
    // Only one decoded row is held here; the scaler keeps the reduced picture, and decode()
    // collects it with finish().
    row.assign(stride, 0);
    scaler.emplace(outW, outH, target.width, target.height);
    while (info.output_scanline < info.output_height) {
      JSAMPROW line = row.data();
      if (jpeg_read_scanlines(&info, &line, 1) == 1) scaler->push(row.data());
    }
  }
  result.width = target.width;
  result.height = target.height;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  result.created = false;
}

// ---- PNG, read row by row through libpng's progressive row interface.

struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

// Held by decode() so that its catch can free the libpng structures. png_destroy_read_struct sets
// the pointers to null, so a non-null `png` means there is still something to free.
struct PngDecodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  int width = 0;
  int height = 0;
  std::int64_t errorCode = 0;
  char message[200] = {};
};

// libpng requires that its error handler doesn't return. The text is copied into the state first,
// as it may not outlive the jump.
[[noreturn]] void pngError(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngDecodeState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof(state->message), "%s", text ? text : "PNG error");
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep into, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // `at` never passes `size`, so the subtraction can't wrap, whereas at + length could overflow.
  // png_error doesn't return, so the copy runs only when enough bytes are left.
  if (source->size - source->at < length) png_error(png, "PNG data ends early");
  std::memcpy(into, source->data + source->at, length);
  source->at += length;
}

// As decodeJpeg: no local with a destructor in the setjmp frame.
void decodePng(const std::uint8_t* data, std::size_t size, const DecodeRequest& request, Bytes& out, Bytes& row,
               std::optional<RowScaler>& scaler, PngDecodeState& state) {
  // libpng keeps a pointer to this local, so all reading has to be over before this function
  // returns.
  PngSource source{data, size, 0};
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
  if (!state.png) {
    state.errorCode = kImageErrorCorrupt;
    std::snprintf(state.message, sizeof(state.message), "PNG reader cannot start");
    return;
  }
  state.info = png_create_info_struct(state.png);
  if (!state.info || setjmp(png_jmpbuf(state.png))) {
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    state.errorCode = kImageErrorCorrupt;
    return;
  }
  png_set_read_fn(state.png, &source, pngRead);
  // Our own limit is checked below; libpng's must not refuse first.
  png_set_user_limits(state.png, 0x7fffffff, 0x7fffffff);
  png_read_info(state.png, state.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(state.png, state.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  const bool interlaced = interlace != PNG_INTERLACE_NONE;
  // Interlaced pictures have a cap of their own because they must be held at full size even when a
  // small result is asked for.
  if (pixels > request.maxPixels || (interlaced && pixels > Image::kInterlacedMaxPixels)) {
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    state.errorCode = kImageErrorTooLarge;
    std::snprintf(state.message, sizeof(state.message), "image of %ux%u pixels is over the limit", width, height);
    return;
  }
  // These steps bring every colour type to 8-bit RGBA. A 4-bit grey picture without transparency
  // is widened to 8 bits, spread to three channels and given an opaque fourth byte. The filler is
  // left out where alpha exists already or comes from a tRNS chunk; adding it there would hide the
  // transparency.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(state.png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(state.png);
  const bool transparency = png_get_valid(state.png, state.info, PNG_INFO_tRNS) != 0;
  if (transparency) png_set_tRNS_to_alpha(state.png);
  if (depth == 16) png_set_scale_16(state.png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(state.png);
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !transparency) png_set_filler(state.png, 0xff, PNG_FILLER_AFTER);
  // Seven passes for an interlaced picture, otherwise one. It and the conversions above must be
  // set before png_read_update_info, which works out the final row size.
  const int passes = png_set_interlace_handling(state.png);
  png_read_update_info(state.png, state.info);
  // The buffers below are sized for four bytes a pixel, so any other row size would make libpng
  // write past them. A row 10 pixels wide must take 40 bytes.
  if (png_get_rowbytes(state.png, state.info) != static_cast<std::size_t>(width) * 4)
    png_error(state.png, "unexpected PNG row layout");
  const ImageSize sourceSize{static_cast<int>(width), static_cast<int>(height)};
  const ImageSize target = request.whole ? sourceSize : scalePlan(sourceSize, request.box, request.scaling).scaled;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  if (passes > 1 || target == sourceSize) {
    // Interlaced rows only settle after the last pass: the picture is held whole (bounded above).
    out.assign(stride * height, 0);
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(state.png, out.data() + stride * y, nullptr);
    if (!(target == sourceSize)) {
      scaler.emplace(sourceSize.width, sourceSize.height, target.width, target.height);
      for (png_uint_32 y = 0; y < height; ++y) scaler->push(out.data() + stride * y);
      // Frees the full-size picture at once; decode() then fills `out` again from the scaler.
      out.clear();
      out.shrink_to_fit();
    }
  } else {
    row.assign(stride, 0);
    scaler.emplace(sourceSize.width, sourceSize.height, target.width, target.height);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(state.png, row.data(), nullptr);
      scaler->push(row.data());
    }
  }
  png_destroy_read_struct(&state.png, &state.info, nullptr);
  state.width = target.width;
  state.height = target.height;
}

// libjpeg allocates the buffer with malloc; the caller owns it and must release it with free, also
// after a failure.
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
  // The colour space has to be set before jpeg_set_defaults, which derives the other settings from
  // it. The fourth byte is skipped, so transparent pixels come out in whatever colour they hold.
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

// Reads just as far as the frame header and decodes no pixels. The file must stand at the start of
// the JPEG data and stays open for the caller to close.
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
  // PNG stores numbers with the highest byte first: 00 00 04 00 is 1024.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
           (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
  };
  const std::uint32_t width = be32(16), height = be32(20);
  // Zero sides are invalid in PNG, and the upper bound keeps the casts to int from turning
  // negative.
  if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) return std::nullopt;
  return ImageSize{static_cast<int>(width), static_cast<int>(height)};
}

// The size is tested before the bytes, so empty or short data is unknown and nothing is read past
// its end.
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
  // The entry must be a 16-bit number with at least one value before its bytes are read as one. A
  // missing, malformed or out-of-range entry counts as 1, the upright position.
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1) return 1;
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
  return value >= 1 && value <= 8 ? value : 1;
}

int orientationOfBytes(const std::uint8_t* bytes, std::size_t size) {
  ExifPtr exif(exif_data_new_from_data(bytes, static_cast<unsigned>(std::min<std::size_t>(size, 0xffffffffu))));
  return orientationOfExif(exif.get());
}

// `box` is of the upright picture; the decoders work in stored pixels.
Ref<Image> decode(const std::uint8_t* bytes, std::size_t size, std::optional<ImageSize> box, ImageScaling scaling,
                  std::uint64_t maxPixels, Error* error, bool cut = true) {
  const ImageFormat format = formatOf(bytes, size);
  if (format == ImageFormat::unknown) {
    setError(error, kImageErrorUnknownFormat, "not a JPEG or PNG image");
    return nullptr;
  }
  const int orientation = format == ImageFormat::jpeg ? orientationOfBytes(bytes, size) : 1;
  DecodeRequest request;
  request.scaling = scaling;
  request.maxPixels = maxPixels;
  if (box) {
    request.whole = false;
    // Orientations 5 to 8 swap the sides. A stored 4000x3000 picture with orientation 6 is
    // 3000x4000 upright, so an upright box of 600x800 becomes 800x600 for the decoder.
    request.box = orientation >= 5 ? ImageSize{box->height, box->width} : *box;
  }
  Bytes out, row;
  std::optional<RowScaler> scaler;
  int width = 0, height = 0;
  // Memory running out while the pixels are allocated is a refusal, not a
  // crash; the decoder's structures are freed on the way out.
  try {
    if (format == ImageFormat::jpeg) {
      JpegDecodeResult result;
      JpegError jpegError;
      try {
        decodeJpeg(bytes, size, request, out, row, scaler, result, jpegError);
      } catch (...) {
        // Reached when an allocation of ours throws, not on a libjpeg error, which has already
        // cleaned up in the setjmp branch.
        if (result.created) jpeg_destroy_decompress(&result.info);
        throw;
      }
      if (result.errorCode) {
        setError(error, result.errorCode, result.message);
        return nullptr;
      }
      width = result.width;
      height = result.height;
    } else {
      PngDecodeState state;
      try {
        decodePng(bytes, size, request, out, row, scaler, state);
      } catch (...) {
        if (state.png) png_destroy_read_struct(&state.png, &state.info, nullptr);
        throw;
      }
      if (state.errorCode) {
        setError(error, state.errorCode, state.message);
        return nullptr;
      }
      width = state.width;
      height = state.height;
    }
    // A scaler exists only where the decoder had to reduce the rows itself; otherwise `out`
    // already holds the final pixels.
    if (scaler) out = scaler->finish();
  } catch (const std::bad_alloc&) {
    setError(error, kImageErrorTooLarge, "not enough memory for the image");
    return nullptr;
  }
  auto image = makeRef<Image>(width, height, std::move(out), orientation);
  if (box && scaling == ImageScaling::fill && cut) {
    // Planning again from the reduced size changes no scale and just yields the crop: 134x100 with
    // a 100x100 box keeps 100x100 from column 17. The box is the one in stored pixels, as the
    // image hasn't been turned yet.
    const ScalePlan plan = scalePlan({width, height}, request.box, scaling);
    if (!(plan.crop == plan.scaled))
      image = image->cropped((width - plan.crop.width) / 2, (height - plan.crop.height) / 2, plan.crop.width,
                             plan.crop.height);
  }
  return image;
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

}  // namespace

Image::Image(int width, int height, Bytes rgba, int orientation)
    : width_(width), height_(height), rgba_(std::make_shared<const Bytes>(std::move(rgba))), orientation_(orientation) {}

// Shares the pixels with another Image. This is sound because the buffer is constant once made.
Image::Image(int width, int height, std::shared_ptr<const Bytes> rgba, int orientation)
    : width_(width), height_(height), rgba_(std::move(rgba)), orientation_(orientation) {}

ImageFormat Image::formatOfData(const Bytes& data) { return formatOf(data.data(), data.size()); }

std::optional<ImageSize> Image::sizeOfData(const Bytes& data) {
  switch (formatOfData(data)) {
    case ImageFormat::png:
      return pngHeaderSize(data.data(), data.size());
    case ImageFormat::jpeg: {
      // Presents the bytes as a file so that data and files share jpegHeaderSize(). The stream is
      // opened for reading only, so the const_cast leads to no write.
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
  // 24 bytes reach to the end of the height in a PNG header, which is all pngHeaderSize() needs.
  std::uint8_t head[24];
  const std::size_t n = std::fread(head, 1, sizeof head, file);
  std::optional<ImageSize> size;
  switch (formatOf(head, n)) {
    case ImageFormat::png:
      size = pngHeaderSize(head, n);
      break;
    case ImageFormat::jpeg:
      // libjpeg has to see the file from its first marker, which the read above has already
      // passed.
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
  return orientationOfBytes(data.data(), data.size());
}

std::optional<double> Image::originalDateOfFile(const std::string& path) {
  ExifPtr exif(exif_data_new_from_file(path.c_str()));
  if (!exif) return std::nullopt;
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
  // The date is 19 characters, as in "1970:01:02 00:00:00". The length is checked because exactly
  // 19 bytes are copied, with no reliance on a terminating zero.
  if (!entry || entry->format != EXIF_FORMAT_ASCII || entry->size < 19) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(entry->data), 19);
  std::tm tm{};
  if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6)
    return std::nullopt;
  // Turns down a blank date such as "0000:00:00 00:00:00", which does parse as six numbers.
  if (tm.tm_year < 1900 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1) return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // The text names no time zone and is taken as UTC, so the result doesn't depend on the machine's
  // zone: the example above gives 86400.
  return static_cast<double>(timegm(&tm));
}

Ref<Image> Image::withData(const Bytes& data, Error* error, std::uint64_t maxPixels) {
  return decode(data.data(), data.size(), std::nullopt, ImageScaling::fit, maxPixels, error);
}

Ref<Image> Image::withContentsOfFile(const std::string& path, Error* error, std::uint64_t maxPixels) {
  auto bytes = readWhole(path, error);
  if (!bytes) return nullptr;
  return decode(bytes->data(), bytes->size(), std::nullopt, ImageScaling::fit, maxPixels, error);
}

Ref<Image> Image::withContentsOfFileScaledToCover(const std::string& path, int minSide, Error* error,
                                                  std::uint64_t maxPixels) {
  auto bytes = readWhole(path, error);
  if (!bytes) return nullptr;
  if (minSide <= 0) return decode(bytes->data(), bytes->size(), std::nullopt, ImageScaling::fit, maxPixels, error);
  // Passing false for `cut` keeps what sticks out of the square: 4000x3000 with a minSide of 600
  // gives 800x600, not 600x600. A picture whose shorter side is already smaller stays as it is.
  return decode(bytes->data(), bytes->size(), ImageSize{minSide, minSide}, ImageScaling::fill, maxPixels, error,
                false);
}

Ref<Image> Image::withDataScaled(const Bytes& data, ImageSize box, ImageScaling scaling, Error* error,
                                 std::uint64_t maxPixels) {
  return decode(data.data(), data.size(), box, scaling, maxPixels, error);
}

Ref<Image> Image::withContentsOfFileScaled(const std::string& path, ImageSize box, ImageScaling scaling,
                                           Error* error, std::uint64_t maxPixels) {
  auto bytes = readWhole(path, error);
  if (!bytes) return nullptr;
  return decode(bytes->data(), bytes->size(), box, scaling, maxPixels, error);
}

Ref<Image> Image::withPixels(int width, int height, Bytes rgba, int orientation) {
  // The rest of the class indexes the buffer by width and height without further checks, so a
  // buffer of any other size is refused with null.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) return nullptr;
  return makeRef<Image>(width, height, std::move(rgba), orientation);
}

ImageSize Image::uprightSize() const {
  return orientation_ >= 5 ? ImageSize{height_, width_} : ImageSize{width_, height_};
}

// Changes only the label; the pixels are shared and not turned. A value outside 1 to 8 becomes 1.
Ref<Image> Image::withOrientation(int orientation) const {
  return makeRef<Image>(width_, height_, rgba_, orientation >= 1 && orientation <= 8 ? orientation : 1);
}

Ref<Image> Image::upright() const {
  if (orientation_ == 1) return makeRef<Image>(width_, height_, rgba_, 1);
  const int w = width_, h = height_;
  const ImageSize size = uprightSize();
  const Bytes& in = *rgba_;
  Bytes out(static_cast<std::size_t>(size.width) * size.height * 4);
  // Walks the upright picture and looks up the stored pixel for each place. With orientation 6 and
  // a stored 4x3 picture the result is 3x4: its top left pixel comes from sx 0, sy 2, the stored
  // bottom left, which is a quarter turn clockwise.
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
                  &in[(static_cast<std::size_t>(sy) * w + sx) * 4], 4);
    }
  }
  return makeRef<Image>(size.width, size.height, std::move(out), 1);
}

// The sizes are of the stored pixels, not the upright picture, and the orientation is carried
// over. Unlike resizedToFit() and thumbnail() this also enlarges. Sides below 1 become 1, as
// RowScaler needs.
Ref<Image> Image::scaled(int width, int height) const {
  width = std::max(1, width);
  height = std::max(1, height);
  if (width == width_ && height == height_) return makeRef<Image>(width_, height_, rgba_, orientation_);
  RowScaler scaler(width_, height_, width, height);
  const std::size_t stride = static_cast<std::size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y) scaler.push(rgba_->data() + stride * y);
  return makeRef<Image>(width, height, scaler.finish(), orientation_);
}

Ref<Image> Image::cropped(int x, int y, int width, int height) const {
  // Keeps the part of the rectangle that lies on the picture: x -10 with a width of 30 leaves
  // columns 0 to 19. When nothing is left the result is null, so callers must be ready for that.
  // Coordinates are in stored pixels.
  const int x0 = std::clamp(x, 0, width_), y0 = std::clamp(y, 0, height_);
  const int x1 = std::clamp(x + std::max(0, width), x0, width_), y1 = std::clamp(y + std::max(0, height), y0, height_);
  if (x1 == x0 || y1 == y0) return nullptr;
  if (x0 == 0 && y0 == 0 && x1 == width_ && y1 == height_) return makeRef<Image>(width_, height_, rgba_, orientation_);
  const int cw = x1 - x0, ch = y1 - y0;
  Bytes out(static_cast<std::size_t>(cw) * ch * 4);
  for (int row = 0; row < ch; ++row)
    std::memcpy(&out[static_cast<std::size_t>(row) * cw * 4],
                &(*rgba_)[(static_cast<std::size_t>(y0 + row) * width_ + x0) * 4], static_cast<std::size_t>(cw) * 4);
  return makeRef<Image>(cw, ch, std::move(out), orientation_);
}

Ref<Image> Image::resizedToFit(double maxWidth, double maxHeight) const {
  // A limit between 0 and 1 is raised to 1, because cutting it down to 0 would turn it into
  // "unbounded" in scalePlan().
  const ImageSize box{maxWidth > 0 ? std::max(1, static_cast<int>(maxWidth)) : 0,
                      maxHeight > 0 ? std::max(1, static_cast<int>(maxHeight)) : 0};
  const ScalePlan plan = scalePlan({width_, height_}, box, ImageScaling::fit);
  return scaled(plan.scaled.width, plan.scaled.height);
}

Ref<Image> Image::thumbnail(int width, int height) const {
  const ScalePlan plan = scalePlan({width_, height_}, {width, height}, ImageScaling::fill);
  Ref<Image> scaledImage = scaled(plan.scaled.width, plan.scaled.height);
  if (plan.crop == plan.scaled) return scaledImage;
  // Cuts equal margins from both sides; with an odd surplus the extra pixel goes from the right or
  // bottom.
  return scaledImage->cropped((plan.scaled.width - plan.crop.width) / 2, (plan.scaled.height - plan.crop.height) / 2,
                              plan.crop.width, plan.crop.height);
}

// Returns empty bytes when encoding fails. No orientation is written, so an image that isn't
// stored upright should go through upright() first if viewers are to show it the right way up.
Bytes Image::JPEGRepresentation(double quality) const {
  JpegEncodeResult result;
  // Maps 0 to 1 onto libjpeg's scale, so 0.8 becomes 80; values outside the range are clamped.
  const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  encodeJpeg(rgba_->data(), width_, height_, q, result);
  Bytes out;
  if (!result.failed && result.buffer) out.assign(result.buffer, result.buffer + result.size);
  std::free(result.buffer);
  return out;
}

Bytes Image::PNGRepresentation() const {
  png_image image;
  // libpng's simplified interface requires its control structure to be zeroed before use.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this call only works out the size needed; the second one writes. The row
  // stride of 0 stands for tightly packed rows, which is how rgba_ is laid out.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba_->data(), 0, nullptr)) return {};
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba_->data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

}  // namespace platform
