/*
 * Makes sample pictures and films in code with libjpeg, libpng, libexif and FFmpeg, so that tests
 * can check decoded pixels against known colours. The still images and the quadrant video paint
 * one colour per quarter, taken from quadrantColor, which shows a turned or mirrored picture at
 * once; makeVideo draws a plain grey ramp with a tone instead. Still images are filled into a
 * pixel buffer and encoded to memory. The video makers open encoder and muxer, write the header,
 * push frames through drain, flush it with a null frame and then write the trailer. Both silence
 * FFmpeg's log for the whole process.
 */
#include "tests/support/MediaFixtures.h"

#include <libexif/exif-data.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace zelk::test {

// The table is indexed row first: (0,0) top left is red, (1,0) top right green, (0,1) bottom left
// blue, (1,1) bottom right near white. Both indices must be 0 or 1, as nothing checks them.
RGB quadrantColor(int qx, int qy) {
  static constexpr RGB kColors[2][2] = {{{230, 30, 30}, {30, 200, 30}}, {{30, 30, 230}, {240, 240, 240}}};
  return kColors[qy][qx];
}

namespace {

// The EXIF block: orientation and, when given, "DateTimeOriginal".
platform::Bytes exifBlock(int orientation, const std::optional<std::string>& date) {
  ExifData* exif = exif_data_new();
  // Option, data type and byte order come before exif_data_fix, which adds the mandatory tags
  // according to them.
  exif_data_set_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_data_type(exif, EXIF_DATA_TYPE_COMPRESSED);
  exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
  exif_data_fix(exif);
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!entry) {
    entry = exif_entry_new();
    // The entry joins its directory before it is initialised, because exif_entry_initialize reads
    // the byte order through the parent. The directory keeps a reference of its own, so the
    // pointer stays usable after the unref.
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_entry_unref(entry);
  }
  exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(orientation));
  if (date) {
    ExifEntry* when = exif_entry_new();
    exif_content_add_entry(exif->ifd[EXIF_IFD_EXIF], when);
    exif_entry_initialize(when, EXIF_TAG_DATE_TIME_ORIGINAL);
    // Initialising allocates the tag's fixed size, so the old contents are cleared and a longer
    // date is cut to leave a final NUL. "2020:01:02 03:04:05" has 19 characters and fills 19 of
    // the 20 bytes.
    std::memset(when->data, 0, when->size);
    std::memcpy(when->data, date->data(), std::min<std::size_t>(date->size(), when->size - 1));
    exif_entry_unref(when);
  }
  // libexif allocates the buffer and the caller frees it, once the bytes are copied out.
  unsigned char* buffer = nullptr;
  unsigned int length = 0;
  exif_data_save_data(exif, &buffer, &length);
  platform::Bytes out(buffer, buffer + length);
  std::free(buffer);
  exif_data_unref(exif);
  return out;
}

}  // namespace

// W and H are the upright size, as a viewer that honours the tag shows it. Orientations 5 to 8
// swap the axes, so a 40x20 picture with orientation 6 is stored as 20x40. The orientation should
// be 1 to 8.
platform::Bytes makeJPEG(int W, int H, int orientation, std::optional<std::string> dateTimeOriginal) {
  const bool swapped = orientation >= 5;
  const int w = swapped ? H : W, h = swapped ? W : H;
  // Stored pixel (sx, sy) shows upright pixel (vx, vy): the EXIF table
  // names the sides on which stored row 0 and column 0 are seen.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int sy = 0; sy < h; ++sy) {
    for (int sx = 0; sx < w; ++sx) {
      int vx = sx, vy = sy;
      // With W=40, H=20 and orientation 6, stored pixel (0,0) maps to upright (39,0), the top
      // right corner, and so is painted green. Orientation 1 keeps the coordinates as they are.
      switch (orientation) {
        case 2: vx = W - 1 - sx; break;
        case 3: vx = W - 1 - sx; vy = H - 1 - sy; break;
        case 4: vy = H - 1 - sy; break;
        case 5: vx = sy; vy = sx; break;
        case 6: vx = W - 1 - sy; vy = sx; break;
        case 7: vx = W - 1 - sy; vy = H - 1 - sx; break;
        case 8: vx = sy; vy = H - 1 - sx; break;
        default: break;
      }
      // Integer division gives 0 for the first half and 1 for the rest, and cannot reach 2 while
      // vx < W. With W=5, column 2 gives 4/5=0 and column 3 gives 6/5=1, so an odd middle column
      // counts as left.
      const RGB c = quadrantColor(vx * 2 / W, vy * 2 / H);
      auto* p = &rgb[(static_cast<std::size_t>(sy) * w + sx) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  // The error manager is set before jpeg_create_compress, which may already report through it. The
  // standard one ends the process on a fatal error, hence no failure path below.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, libjpeg allocates and grows the memory itself. Pointer and size
  // are final after jpeg_finish_compress, and the memory is then ours to free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality follows because the
  // defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  const auto exif = exifBlock(orientation, dateTimeOriginal);
  // Extra markers must go between jpeg_start_compress and the first scanline. The saved EXIF data
  // already begins with its "Exif" header, so it serves as the APP1 payload unchanged.
  jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = &rgb[static_cast<std::size_t>(info.next_scanline) * w * 3];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  platform::Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

platform::Bytes makePNG(int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const RGB c = quadrantColor(x * 2 / width, y * 2 / height);
      auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call has no buffer and just reports the size needed; the second fills the buffer and
  // sets size to the bytes really written. A row stride of 0 means tightly packed rows.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  platform::Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

namespace {

// libpng calls this repeatedly while encoding; the io pointer is the Bytes object handed to
// png_set_write_fn, and each piece goes on its end.
void appendPNGBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<platform::Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

}  // namespace

// Packs the rows in the kind's own sample layout and hands them to libpng without conversions, so
// the file really has that colour type and depth. The result is empty when libpng reports an
// error.
platform::Bytes makePNGOfKind(int width, int height, PNGKind kind) {
  int colorType = PNG_COLOR_TYPE_RGB_ALPHA, depth = 8, channels = 4;
  switch (kind) {
    case PNGKind::gray8: colorType = PNG_COLOR_TYPE_GRAY; channels = 1; break;
    case PNGKind::gray1: colorType = PNG_COLOR_TYPE_GRAY; depth = 1; channels = 1; break;
    case PNGKind::palette: colorType = PNG_COLOR_TYPE_PALETTE; channels = 1; break;
    case PNGKind::rgb16: colorType = PNG_COLOR_TYPE_RGB; depth = 16; channels = 3; break;
    case PNGKind::grayAlpha: colorType = PNG_COLOR_TYPE_GRAY_ALPHA; channels = 2; break;
    case PNGKind::rgbKeyedTransparency: colorType = PNG_COLOR_TYPE_RGB; channels = 3; break;
    case PNGKind::interlacedRGBA: break;
  }
  // Bits are rounded up to whole bytes: 10 pixels of gray1 need (10+7)/8 = 2 bytes, 10 pixels of
  // rgb16 need 60.
  const std::size_t stride = (static_cast<std::size_t>(width) * channels * depth + 7) / 8;
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height), std::vector<std::uint8_t>(stride));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int qx = x * 2 / width, qy = y * 2 / height;
      const RGB c = quadrantColor(qx, qy);
      // The weights keep the four quarters apart in grey: red gives 90, green 132, blue 50 and
      // near white 240.
      const std::uint8_t gray = static_cast<std::uint8_t>((c.r * 3 + c.g * 6 + c.b) / 10);
      auto& row = rows[static_cast<std::size_t>(y)];
      switch (kind) {
        case PNGKind::gray8: row[x] = gray; break;
        // The leftmost pixel sits in the highest bit: x=9 sets 0x40 in byte 1. One bit cannot hold
        // four colours, so the left half stays black and the right half is white.
        case PNGKind::gray1: if (qx == 1) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); break;
        // The index must match the order in which the palette is filled below: 0 red, 1 green, 2
        // blue, 3 near white.
        case PNGKind::palette: row[x] = static_cast<std::uint8_t>(qy * 2 + qx); break;
        case PNGKind::rgb16:
          for (int k = 0; k < 3; ++k) {
            const std::uint8_t v = k == 0 ? c.r : k == 1 ? c.g : c.b;
            // Repeating the byte scales 8 bits to 16 exactly (230, or 0xE6, becomes 0xE6E6) and
            // makes the byte order irrelevant.
            row[x * 6 + k * 2] = v;
            row[x * 6 + k * 2 + 1] = v;
          }
          break;
        // The top half is opaque and the bottom half about half transparent, so lost alpha shows
        // up.
        case PNGKind::grayAlpha: row[x * 2] = gray; row[x * 2 + 1] = qy == 0 ? 255 : 128; break;
        case PNGKind::rgbKeyedTransparency: row[x * 3] = c.r; row[x * 3 + 1] = c.g; row[x * 3 + 2] = c.b; break;
        case PNGKind::interlacedRGBA:
          row[x * 4] = c.r; row[x * 4 + 1] = c.g; row[x * 4 + 2] = c.b; row[x * 4 + 3] = 255;
          break;
      }
    }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  // Every local with a destructor is made before the setjmp below.
  platform::Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here with a nonzero value, so the writer is released and
  // an empty result returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, appendPNGBytes, nullptr);
  // The header comes before palette and transparency, since the colour type decides how those are
  // read.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colorType,
               kind == PNGKind::interlacedRGBA ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4];
  for (int q = 0; q < 4; ++q) {
    const RGB c = quadrantColor(q % 2, q / 2);
    palette[q] = {c.r, c.g, c.b};
  }
  if (kind == PNGKind::palette) png_set_PLTE(png, info, palette, 4);
  png_color_16 key{};
  const RGB first = quadrantColor(0, 0);
  // The key is the top left colour, so that quarter decodes as transparent while the other three
  // stay opaque.
  key.red = first.r;
  key.green = first.g;
  key.blue = first.b;
  if (kind == PNGKind::rgbKeyedTransparency) png_set_tRNS(png, info, nullptr, 0, &key);
  png_write_info(png, info);
  // png_write_image runs the Adam7 passes itself, so interlaced pictures use the same full rows as
  // the others.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Replaces an existing file. When the open fails the stream stays in its failed state, the write
// does nothing and the result is false.
bool writeFile(const std::string& path, const platform::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

namespace {

// Sends one frame and writes whatever packets are ready, which may be none, as encoders can hold
// frames back. A null frame flushes the encoder, which then accepts no more. After a failed write
// it goes on emptying the encoder and returns false at the end.
bool drain(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  if (avcodec_send_frame(codec, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  bool ok = true;
  while (avcodec_receive_packet(codec, packet) == 0) {
    // The muxer may choose its own time base when the header is written, so timestamps are
    // converted here: frame 3 at 1/25 s becomes 120 in a stream counted in milliseconds.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // The writer takes over the packet's data and leaves the packet blank, ready for the next
    // receive.
    if (av_interleaved_write_frame(format, packet) < 0) ok = false;
  }
  av_packet_free(&packet);
  return ok;
}

}  // namespace

bool makeVideo(const std::string& path, int width, int height, double seconds) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0) return false;
  // Such a container keeps the codec headers in its own header instead of in the stream. The
  // encoders must know this before avcodec_open2.
  const bool globalHeader = format->oformat->flags & AVFMT_GLOBALHEADER;

  const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!videoCodec || !audioCodec) {
    avformat_free_context(format);
    return false;
  }
  AVStream* videoStream = avformat_new_stream(format, nullptr);
  AVCodecContext* video = avcodec_alloc_context3(videoCodec);
  video->width = width;
  video->height = height;
  video->time_base = {1, 25};
  video->framerate = {25, 1};
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->gop_size = 12;
  if (globalHeader) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVStream* audioStream = avformat_new_stream(format, nullptr);
  AVCodecContext* audio = avcodec_alloc_context3(audioCodec);
  audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  audio->sample_rate = 44100;
  av_channel_layout_default(&audio->ch_layout, 2);
  audio->bit_rate = 64000;
  audio->time_base = {1, 44100};
  if (globalHeader) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  bool ok = avcodec_open2(video, videoCodec, nullptr) >= 0 && avcodec_open2(audio, audioCodec, nullptr) >= 0;
  if (ok) {
    // Copied after opening, because the encoder fills in its header data then; the muxer needs it
    // for avformat_write_header.
    avcodec_parameters_from_context(videoStream->codecpar, video);
    videoStream->time_base = video->time_base;
    avcodec_parameters_from_context(audioStream->codecpar, audio);
    audioStream->time_base = audio->time_base;
    ok = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
  }
  if (ok) {
    AVFrame* frame = av_frame_alloc();
    frame->format = video->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    // At least one frame is made: 2 seconds give 50, 0.01 seconds would give 0 and gives 1.
    const int frames = std::max(1, static_cast<int>(seconds * 25));
    for (int i = 0; i < frames && ok; ++i) {
      // The encoder may still hold a reference to the last picture, so the buffer is copied if
      // shared before it is overwritten.
      av_frame_make_writable(frame);
      // Each frame is 8 steps brighter than the one before, which lets tests tell frames apart.
      // memset keeps the low byte, so frame 30 (16+240=256) starts again from 0.
      for (int y = 0; y < height; ++y) std::memset(frame->data[0] + y * frame->linesize[0], 16 + i * 8, width);
      for (int y = 0; y < height / 2; ++y) {
        // Chroma planes have half the width and height, and 128 in both means no colour.
        std::memset(frame->data[1] + y * frame->linesize[1], 128, width / 2);
        std::memset(frame->data[2] + y * frame->linesize[2], 128, width / 2);
      }
      frame->pts = i;
      ok = drain(format, video, videoStream, frame);
    }
    ok = ok && drain(format, video, videoStream, nullptr);
    av_frame_free(&frame);

    AVFrame* sound = av_frame_alloc();
    sound->format = audio->sample_fmt;
    // The AAC encoder sets frame_size when it is opened and expects that many samples per frame.
    sound->nb_samples = audio->frame_size;
    sound->sample_rate = audio->sample_rate;
    av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
    av_frame_get_buffer(sound, 0);
    // With a frame size of 1024, one second gives 44100/1024, cut to 43 chunks, slightly less than
    // the full second.
    const int chunks = std::max(1, static_cast<int>(seconds * 44100 / audio->frame_size));
    for (int n = 0; n < chunks && ok; ++n) {
      av_frame_make_writable(sound);
      for (int c = 0; c < 2; ++c) {
        auto* samples = reinterpret_cast<float*>(sound->data[c]);
        // The phase counts from the start of the track, not of the chunk, so the 440 Hz tone runs
        // on without clicks. Samples are planar: each channel has its own array.
        for (int s = 0; s < audio->frame_size; ++s)
          samples[s] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440 * (n * audio->frame_size + s) / 44100.0));
      }
      // The time base is one sample, so chunk 2 starts at 2048 when the frame size is 1024.
      sound->pts = static_cast<std::int64_t>(n) * audio->frame_size;
      ok = drain(format, audio, audioStream, sound);
    }
    ok = ok && drain(format, audio, audioStream, nullptr);
    av_frame_free(&sound);
    // Written even after a failed frame, since the header is out and the muxer has to finish; it
    // must come before the file is closed.
    if (av_write_trailer(format) < 0) ok = false;
    avio_closep(&format->pb);
  }
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  avformat_free_context(format);
  return ok;
}

// Frames with an index from mirroredFrom on have left and right swapped: 0 mirrors the whole film,
// a value of at least frames mirrors nothing. Returns the Matroska file's bytes, or none on
// failure.
platform::Bytes makeQuadrantVideo(int width, int height, int frames, int mirroredFrom) {
  av_log_set_level(AV_LOG_QUIET);
  // mkstemp writes the chosen name into this array, so it must be writable. The descriptor is
  // closed at once because the muxer opens the file by its path.
  char path[] = "/tmp/quadrant-video-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "matroska", path) < 0) {
    unlink(path);
    return {};
  }
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVStream* stream = avformat_new_stream(format, nullptr);
  AVCodecContext* video = codec ? avcodec_alloc_context3(codec) : nullptr;
  bool ok = video != nullptr;
  if (ok) {
    video->width = width;
    video->height = height;
    video->time_base = {1, 25};
    video->framerate = {25, 1};
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->gop_size = 10;
    video->flags |= AV_CODEC_FLAG_QSCALE;  // a fixed fine quantiser: flat colours stay flat
    video->global_quality = FF_QP2LAMBDA * 2;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(video, codec, nullptr) >= 0;
  }
  if (ok) {
    avcodec_parameters_from_context(stream->codecpar, video);
    stream->time_base = {1, 1000};
    ok = avio_open(&format->pb, path, AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
  }
  // BT.601, limited range: what a decoder assumes of an untagged stream.
  auto yuv = [](RGB c, int plane) {
    // Near white (240,240,240) gives luma 16+219*240/255, rounded to 222, and 128 in both chroma
    // planes, as their weights sum to zero.
    const double r = c.r, g = c.g, b = c.b;
    const double v = plane == 0 ? 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255
                     : plane == 1 ? 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255
                                  : 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
  };
  if (ok) {
    AVFrame* frame = av_frame_alloc();
    frame->format = video->pix_fmt;
    frame->width = width;
    frame->height = height;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int i = 0; i < frames && ok; ++i) {
      av_frame_make_writable(frame);
      const bool mirrored = i >= mirroredFrom;
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? width : width / 2, h = plane == 0 ? height : height / 2;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // The halves are measured in each plane's own width, so the edges coincide: for a
            // width of 64, luma changes at column 32 and chroma at 16.
            int qx = x * 2 < w ? 0 : 1;
            if (mirrored) qx = 1 - qx;
            frame->data[plane][y * frame->linesize[plane] + x] = yuv(quadrantColor(qx, y * 2 < h ? 0 : 1), plane);
          }
      }
      frame->pts = i;
      // With a fixed quantiser the encoder takes the quality from the frame, so the context's
      // value is repeated on each one.
      frame->quality = video->global_quality;
      ok = drain(format, video, stream, frame);
    }
    ok = ok && drain(format, video, stream, nullptr);
    av_frame_free(&frame);
    if (av_write_trailer(format) < 0) ok = false;
  }
  // Closing flushes the buffered output, so it has to happen before the file is read back. pb is
  // null when the file was not opened.
  if (format->pb) avio_closep(&format->pb);
  avcodec_free_context(&video);
  avformat_free_context(format);
  platform::Bytes bytes;
  if (ok) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The temporary file is removed on success and failure alike.
  unlink(path);
  return bytes;
}

}  // namespace zelk::test
