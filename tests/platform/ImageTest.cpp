/*
 * Exercises image decoding, encoding and pixel operations, mostly on pictures built in memory.
 * Many of them carry a known colour in each quadrant, so quadrantsUpright() can tell from four
 * samples whether a decoded, turned or scaled result still shows the right picture the right way
 * up. Whole decodes, orientation, resizing, errors and the pixel cap come first; then come
 * decoding straight into a box, exact arithmetic on hand-made pixels and the refusal of huge
 * pictures. The last test decodes in a forked child with a capped address space, so that memory
 * use itself decides the result.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Image.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

using platform::Image;
using platform::ImageSize;
using zelk::test::makeJPEG;
using zelk::test::makePNG;
using zelk::test::quadrantColor;

namespace {

// The colour at the centre of quadrant (qx, qy) matches within JPEG noise.
::testing::AssertionResult quadrantsUpright(const Image& image) {
  for (int qy = 0; qy < 2; ++qy)
    for (int qx = 0; qx < 2; ++qx) {
      // The samples sit at one quarter and three quarters of each side: a picture 64 wide is read
      // at x = 16 and x = 48, far from the edges where JPEG blurs one colour into the next.
      const int x = image.width() / 4 + qx * image.width() / 2;
      const int y = image.height() / 4 + qy * image.height() / 2;
      // Pixels are four bytes each in rows without padding, so pixel (x, y) starts at (y * width +
      // x) * 4.
      const auto* p = &image.pixels()[(static_cast<std::size_t>(y) * image.width() + x) * 4];
      const auto want = quadrantColor(qx, qy);
      if (std::abs(p[0] - want.r) > 40 || std::abs(p[1] - want.g) > 40 || std::abs(p[2] - want.b) > 40)
        return ::testing::AssertionFailure() << "quadrant " << qx << "," << qy << " is " << int(p[0]) << ","
                                             << int(p[1]) << "," << int(p[2]);
    }
  return ::testing::AssertionSuccess();
}

}  // namespace

// The parameter is the EXIF orientation, 1 to 8; the fixture holds no state of its own.
class ImageOrientationTest : public ::testing::TestWithParam<int> {};

TEST_P(ImageOrientationTest, DecodesTheTagAndTurnsUpright) {
  const int orientation = GetParam();
  // The size passed is the upright one. Orientations 5 to 8 swap the axes, so with 6 the file
  // stores 48 x 64 and turning it gives back 64 x 48.
  const auto jpeg = makeJPEG(64, 48, orientation);
  EXPECT_EQ(Image::orientationOfData(jpeg), orientation);
  auto image = Image::withData(jpeg);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->orientation(), orientation);
  // Stored pixels keep the file's layout; the upright size is the picture's.
  const ImageSize stored = orientation >= 5 ? ImageSize{48, 64} : ImageSize{64, 48};
  EXPECT_EQ(ImageSize(image->width(), image->height()), stored);
  EXPECT_EQ(image->uprightSize(), (ImageSize{64, 48}));
  EXPECT_EQ(Image::sizeOfData(jpeg), stored);
  auto upright = image->upright();
  // The turned image must report 1, or a later upright() would turn it a second time.
  EXPECT_EQ(upright->orientation(), 1);
  EXPECT_EQ(ImageSize(upright->width(), upright->height()), (ImageSize{64, 48}));
  EXPECT_TRUE(quadrantsUpright(*upright));
}

// The end of Range is exclusive, so this runs orientations 1 to 8.
INSTANTIATE_TEST_SUITE_P(EveryExifOrientation, ImageOrientationTest, ::testing::Range(1, 9));

TEST(ImageTest, PNGRoundTripsExactly) {
  const auto png = makePNG(40, 30);
  EXPECT_EQ(Image::formatOfData(png), platform::ImageFormat::png);
  EXPECT_EQ(Image::sizeOfData(png), (ImageSize{40, 30}));
  auto image = Image::withData(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->orientation(), 1);
  auto again = Image::withData(image->PNGRepresentation());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pixels(), image->pixels());
}

TEST(ImageTest, JPEGEncodingStartsWithTheMarkerAndDecodes) {
  auto image = Image::withData(makePNG(50, 20));
  ASSERT_TRUE(image);
  const auto jpeg = image->JPEGRepresentation(0.8);
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  auto decoded = Image::withData(jpeg);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(quadrantsUpright(*decoded));
  // A lower quality gives a smaller file.
  EXPECT_LT(image->JPEGRepresentation(0.1).size(), image->JPEGRepresentation(1.0).size());
}

TEST(ImageTest, ResizeFitsTheBoxKeepsTheRatioAndNeverEnlarges) {
  auto image = Image::withData(makePNG(400, 300));
  ASSERT_TRUE(image);
  struct Case {
    double width, height;
    ImageSize expected;
  };
  // The smaller of the two side ratios decides, and it never goes above one. For 400 x 100 the
  // ratios are 1 and 1/3, so the width becomes 400 / 3 = 133.3, kept as 133. A side of zero sets
  // no bound.
  const Case cases[] = {
      {200, 200, {200, 150}},   // width binds
      {400, 100, {133, 100}},   // height binds
      {1000, 1000, {400, 300}}, // already inside: unchanged
      {400, 300, {400, 300}},   // exactly the box
      {0, 150, {200, 150}},     // no width: unbounded across
      {100, 0, {100, 75}},      // no height: unbounded down
      {0, 0, {400, 300}},       // no box at all
  };
  for (const auto& c : cases) {
    auto resized = image->resizedToFit(c.width, c.height);
    EXPECT_EQ(ImageSize(resized->width(), resized->height()), c.expected) << c.width << "x" << c.height;
  }
  EXPECT_TRUE(quadrantsUpright(*image->resizedToFit(200, 200)));
}

TEST(ImageTest, ThumbnailIsCutFromTheMiddleAndNeverEnlarged) {
  auto image = Image::withData(makePNG(400, 200));
  auto thumb = image->thumbnail(150, 150);
  EXPECT_EQ(ImageSize(thumb->width(), thumb->height()), (ImageSize{150, 150}));
  // A picture smaller than the box keeps its own size, so callers cannot count on a thumbnail
  // being exactly 150 x 150.
  auto small = Image::withData(makePNG(60, 40))->thumbnail(150, 150);
  EXPECT_EQ(ImageSize(small->width(), small->height()), (ImageSize{60, 40}));
}

TEST(ImageTest, ScaledDecodingCoversTheAskedSide) {
  const std::string path = zelk::test::makeTempDir("scaled") + "/big.jpg";
  ASSERT_TRUE(zelk::test::writeFile(path, makeJPEG(1600, 1200)));
  auto image = Image::withContentsOfFileScaledToCover(path, 150);
  ASSERT_TRUE(image);
  // The shorter side is the one that has to reach 150: 1200 / 8 = 150 just does, and 1600 / 8 =
  // 200 goes past it.
  EXPECT_EQ(ImageSize(image->width(), image->height()), (ImageSize{200, 150}));  // 1/8
  auto whole = Image::withContentsOfFile(path);
  EXPECT_EQ(ImageSize(whole->width(), whole->height()), (ImageSize{1600, 1200}));
}

TEST(ImageTest, BadInputIsAClearError) {
  struct Case {
    const char* name;
    platform::Bytes data;
    std::int64_t code;
  };
  auto jpeg = makeJPEG(32, 32);
  // Twenty bytes keep the marker that identifies a JPEG but no picture, so the error is corrupt
  // data and not an unknown format.
  platform::Bytes truncated(jpeg.begin(), jpeg.begin() + 20);
  auto png = makePNG(32, 32);
  // Forty bytes hold the 8-byte signature, the 25-byte IHDR chunk and 7 bytes of what follows: the
  // size can be read, the pixels cannot.
  platform::Bytes brokenPNG(png.begin(), png.begin() + 40);
  const Case cases[] = {
      {"empty", {}, platform::kImageErrorUnknownFormat},
      {"text", {'h', 'e', 'l', 'l', 'o'}, platform::kImageErrorUnknownFormat},
      {"cut JPEG", truncated, platform::kImageErrorCorrupt},
      {"cut PNG", brokenPNG, platform::kImageErrorCorrupt},
  };
  for (const auto& c : cases) {
    // A new error for each case, so a code left by the one before cannot pass for this one.
    platform::Error error;
    EXPECT_FALSE(Image::withData(c.data, &error)) << c.name;
    EXPECT_EQ(error.domain(), platform::kImageErrorDomain) << c.name;
    EXPECT_EQ(error.code(), c.code) << c.name;
  }
}

TEST(ImageTest, ThePixelCapRefusesBeforeDecoding) {
  for (const auto& data : {makeJPEG(100, 100), makePNG(100, 100)}) {
    platform::Error error;
    // The cap is inclusive: 100 x 100 is 10,000 pixels, refused at 9,999 and accepted at 10,000.
    EXPECT_FALSE(Image::withData(data, &error, 9'999));
    EXPECT_EQ(error.code(), platform::kImageErrorTooLarge);
    EXPECT_TRUE(Image::withData(data, nullptr, 10'000));
  }
}

TEST(ImageTest, ReadsTheOriginalDateFromExif) {
  const std::string dir = zelk::test::makeTempDir("dates");
  ASSERT_TRUE(zelk::test::writeFile(dir + "/dated.jpg", makeJPEG(16, 16, 1, "2021:03:04 05:06:07")));
  ASSERT_TRUE(zelk::test::writeFile(dir + "/plain.jpg", makeJPEG(16, 16)));
  auto date = Image::originalDateOfFile(dir + "/dated.jpg");
  ASSERT_TRUE(date);
  // The EXIF text names no time zone and is read as UTC: midnight of that day is 1,614,816,000,
  // and 05:06:07 adds 18,367 seconds.
  EXPECT_EQ(*date, 1614834367.0);
  // A file without the tag and a file that does not exist both give an empty result, not a zero
  // date.
  EXPECT_FALSE(Image::originalDateOfFile(dir + "/plain.jpg"));
  EXPECT_FALSE(Image::originalDateOfFile(dir + "/missing.jpg"));
}

// ---- Decoding into a box

namespace {

// A null image gives a default size, so a failed decode shows up as a size mismatch and not as a
// crash.
ImageSize sizeOf(const Ref<Image>& image) { return image ? ImageSize{image->width(), image->height()} : ImageSize{}; }

}  // namespace

TEST(ImageScaledDecodeTest, LandsInTheAskedBoxForEveryFormat) {
  struct Case {
    const char* name;
    platform::Bytes data;
    // The box is meant for the upright picture, also when the file stores it turned, and a zero
    // side leaves that direction unbounded.
    ImageSize box;
    platform::ImageScaling scaling;
    ImageSize upright;  // of the result once upright
  };
  const auto jpeg = makeJPEG(1600, 1200);
  const auto turned = makeJPEG(1600, 1200, 6);  // stored 1200 x 1600
  const auto png = makePNG(1000, 500);
  // Fit keeps the ratio: 1600 x 1200 into 333 x 100 is bound by the height, 1/12, and 1600 / 12
  // gives 133. Fill covers the box and cuts the excess, but does not enlarge: in 3200 x 100 the
  // width stays 1600 and only the height is cut to 100.
  const Case cases[] = {
      {"JPEG fit", jpeg, {256, 256}, platform::ImageScaling::fit, {256, 192}},
      {"JPEG fill", jpeg, {256, 256}, platform::ImageScaling::fill, {256, 256}},
      {"JPEG fit, odd box", jpeg, {333, 100}, platform::ImageScaling::fit, {133, 100}},
      {"JPEG fit, width only", jpeg, {400, 0}, platform::ImageScaling::fit, {400, 300}},
      {"JPEG inside the box", jpeg, {4000, 4000}, platform::ImageScaling::fit, {1600, 1200}},
      {"JPEG fill wider than the picture", jpeg, {3200, 100}, platform::ImageScaling::fill, {1600, 100}},
      {"turned JPEG fit", turned, {256, 256}, platform::ImageScaling::fit, {256, 192}},
      {"turned JPEG fill", turned, {300, 100}, platform::ImageScaling::fill, {300, 100}},
      {"PNG fit", png, {100, 100}, platform::ImageScaling::fit, {100, 50}},
      {"PNG fill", png, {100, 100}, platform::ImageScaling::fill, {100, 100}},
      {"PNG 1 x 1", png, {1, 1}, platform::ImageScaling::fill, {1, 1}},
  };
  for (const auto& c : cases) {
    platform::Error error;
    auto image = Image::withDataScaled(c.data, c.box, c.scaling, &error);
    ASSERT_TRUE(image) << c.name << ": " << error.description();
    auto upright = image->upright();
    EXPECT_EQ(sizeOf(upright), c.upright) << c.name;
    // In the 1 x 1 result all four sample points fall on the same pixel, so quadrant colours can
    // only be compared in larger ones.
    if (c.upright.width >= 8 && c.upright.height >= 8) {
      EXPECT_TRUE(quadrantsUpright(*upright)) << c.name;
    }
  }
}

TEST(ImageScaledDecodeTest, EveryPNGLayoutExpandsToRGBA) {
  using zelk::test::PNGKind;
  // The plain PNG of the same size is the reference that the colour-preserving layouts must match
  // byte for byte.
  const auto whole = Image::withData(makePNG(64, 32));
  ASSERT_TRUE(whole);
  struct Case {
    const char* name;
    PNGKind kind;
  };
  const Case cases[] = {
      {"gray", PNGKind::gray8},          {"1-bit gray", PNGKind::gray1},   {"palette", PNGKind::palette},
      {"16-bit RGB", PNGKind::rgb16},    {"gray and alpha", PNGKind::grayAlpha},
      {"keyed transparency", PNGKind::rgbKeyedTransparency},             {"interlaced", PNGKind::interlacedRGBA},
  };
  for (const auto& c : cases) {
    const auto data = zelk::test::makePNGOfKind(64, 32, c.kind);
    ASSERT_FALSE(data.empty()) << c.name;
    platform::Error error;
    auto image = Image::withData(data, &error);
    ASSERT_TRUE(image) << c.name << ": " << error.description();
    ASSERT_EQ(sizeOf(image), (ImageSize{64, 32})) << c.name;
    // Row 8, column 8 and row 24, column 56 of a 64 x 32 picture: both lie well inside opposite
    // quadrants.
    const auto* top = &image->pixels()[(8 * 64 + 8) * 4];     // top-left quadrant
    const auto* bottom = &image->pixels()[(24 * 64 + 56) * 4];  // bottom-right quadrant
    // What can be expected depends on what a layout is able to store: gray loses the hue, so only
    // equal channels are checked, and the alpha layouts are judged by their alpha bytes.
    switch (c.kind) {
      case PNGKind::gray8:
      case PNGKind::gray1:
        EXPECT_TRUE(top[0] == top[1] && top[1] == top[2]) << c.name;
        EXPECT_EQ(top[3], 255) << c.name;
        break;
      case PNGKind::grayAlpha:
        EXPECT_EQ(top[3], 255) << c.name;
        EXPECT_EQ(bottom[3], 128) << c.name;
        break;
      case PNGKind::rgbKeyedTransparency:
        EXPECT_EQ(top[3], 0) << c.name;  // the keyed colour is see-through
        EXPECT_EQ(bottom[3], 255) << c.name;
        break;
      default:
        EXPECT_TRUE(quadrantsUpright(*image)) << c.name;
        // Palette, 16-bit and interlaced files all have to end as the same 8-bit RGBA, with no
        // tolerance, since PNG loses nothing.
        EXPECT_EQ(image->pixels(), whole->pixels()) << c.name;
    }
    // Scaled, the same layout gives the same picture reduced.
    auto small = Image::withDataScaled(data, {16, 16}, platform::ImageScaling::fit, &error);
    ASSERT_TRUE(small) << c.name;
    EXPECT_EQ(sizeOf(small), (ImageSize{16, 8})) << c.name;
  }
}

TEST(ImageScaledDecodeTest, ReductionAveragesAndKeepsFlatColoursExact) {
  // A 4 x 2 picture: left half black, right half white; to 2 x 1 each side
  // keeps its colour; to 1 x 1 the mean.
  platform::Bytes rgba;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const std::uint8_t v = x < 2 ? 0 : 255;
      rgba.insert(rgba.end(), {v, v, v, 255});
    }
  auto image = Image::withPixels(4, 2, rgba);
  ASSERT_TRUE(image);
  auto half = image->scaled(2, 1);
  EXPECT_EQ(half->pixels(), (platform::Bytes{0, 0, 0, 255, 255, 255, 255, 255}));
  auto one = image->scaled(1, 1);
  // The mean of 0 and 255 is 127.5, which has to round up to 128; cutting off the fraction would
  // give 127.
  EXPECT_EQ(one->pixels(), (platform::Bytes{128, 128, 128, 255}));
  // Three to two: the middle pixel is shared half and half.
  auto three = Image::withPixels(3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255});
  // Each output pixel covers one and a half source pixels: (0 + 90 / 2) / 1.5 = 30 on the left and
  // (90 / 2 + 180) / 1.5 = 150 on the right.
  EXPECT_EQ(three->scaled(2, 1)->pixels(), (platform::Bytes{30, 30, 30, 255, 150, 150, 150, 255}));
}

TEST(ImageScaledDecodeTest, CropCutsTheRectangleClippedToThePicture) {
  // Pixel (x, y) holds x in red and y in green.
  platform::Bytes rgba;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) rgba.insert(rgba.end(), {std::uint8_t(x), std::uint8_t(y), 0, 255});
  auto image = Image::withPixels(8, 6, rgba);
  struct Case {
    int x, y, width, height;
    ImageSize size;
    int firstX, firstY;
  };
  // Clipping shortens the rectangle and does not shift it: 4 x 3 at (-2, -1) covers columns -2 to
  // 1 and rows -1 to 1, of which columns 0 and 1 and rows 0 and 1 remain.
  const Case cases[] = {
      {2, 1, 3, 2, {3, 2}, 2, 1},    // inside
      {-2, -1, 4, 3, {2, 2}, 0, 0},  // over the top-left corner
      {6, 4, 10, 10, {2, 2}, 6, 4},  // over the bottom-right corner
      {0, 0, 8, 6, {8, 6}, 0, 0},    // the whole picture
  };
  for (const auto& c : cases) {
    auto cut = image->cropped(c.x, c.y, c.width, c.height);
    ASSERT_TRUE(cut) << c.x << "," << c.y;
    EXPECT_EQ(sizeOf(cut), c.size) << c.x << "," << c.y;
    EXPECT_EQ(cut->pixels()[0], c.firstX);
    EXPECT_EQ(cut->pixels()[1], c.firstY);
    // As each pixel holds its own position, the first and last pixels together show that both the
    // origin and the step from row to row are right.
    const auto* last = &cut->pixels()[cut->pixels().size() - 4];
    EXPECT_EQ(last[0], c.firstX + c.size.width - 1);
    EXPECT_EQ(last[1], c.firstY + c.size.height - 1);
  }
  // Column 8 is the first one outside a picture 8 wide; a rectangle with nothing left after
  // clipping gives null, not an empty image.
  EXPECT_FALSE(image->cropped(8, 0, 4, 4));   // right of the picture
  EXPECT_FALSE(image->cropped(0, 0, 0, 4));   // nothing wide
}

TEST(ImageScaledDecodeTest, UprightAtOrientationOneSharesThePixels) {
  auto image = Image::withData(makePNG(40, 30));
  ASSERT_TRUE(image);
  // Addresses are compared, not contents: the images share one buffer, so changing the tag copies
  // no pixels, and a write through one of them would show in the others. Only a real turn makes a
  // new buffer.
  EXPECT_EQ(&image->upright()->pixels(), &image->pixels());
  EXPECT_EQ(&image->withOrientation(3)->pixels(), &image->pixels());
  EXPECT_NE(&image->withOrientation(3)->upright()->pixels(), &image->pixels());
}

namespace {

platform::Bytes fixtureBytes(const std::string& relative) {
  // A file that cannot be opened gives empty bytes and no error, so callers have to check what
  // they got.
  std::ifstream file(zelk::test::fixturePath(relative), std::ios::binary);
  return platform::Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The fuzzer's 12 KB file lacks the first byte of the PNG signature; with
// it restored it is a valid PNG of 10,000 x 10,000 pixels.
platform::Bytes hundredMegapixelPNG() {
  auto bytes = fixtureBytes("platform/images/photo-100-megapixel.png");
  bytes.insert(bytes.begin(), 0x89);
  return bytes;
}

// A PNG of the declared size whose pixel data is cut off after the header.
platform::Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height, int interlace) {
  platform::Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto be32 = [&](std::uint32_t v) {
    // PNG stores its integers with the high byte first.
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  auto chunk = [&](const char* type, platform::Bytes data) {
    be32(static_cast<std::uint32_t>(data.size()));
    // The length field counts the data alone, while the CRC covers the type and the data, so its
    // start is noted after the length has been written.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
  };
  platform::Bytes header;
  for (std::uint32_t v : {width, height})
    for (int shift : {24, 16, 8, 0}) header.push_back(static_cast<std::uint8_t>(v >> shift));
  // With the two sizes these five bytes make up the 13 of an IHDR: 8 bits a channel, RGBA, the
  // standard compression and filter methods, then the interlace flag.
  header.insert(header.end(), {8, 6, 0, 0, static_cast<std::uint8_t>(interlace)});
  chunk("IHDR", header);
  // The data is a zlib header with nothing after it, so a decoder that gets past the size check
  // runs out of input.
  chunk("IDAT", {0x78, 0xda});
  return out;
}

}  // namespace

TEST(ImageScaledDecodeTest, AHundredMegapixelPNGIsRefusedFromItsHeader) {
  const auto asFound = fixtureBytes("platform/images/photo-100-megapixel.png");
  // Pins the fixture, so a missing or replaced file fails here and not in a puzzling way further
  // down.
  ASSERT_EQ(asFound.size(), 12'226u);
  platform::Error error;
  EXPECT_FALSE(Image::withData(asFound, &error));
  EXPECT_EQ(error.code(), platform::kImageErrorUnknownFormat);

  const auto png = hundredMegapixelPNG();
  // Reading the size applies no cap, so callers can learn the dimensions of a picture that the
  // decoder will refuse.
  ASSERT_EQ(Image::sizeOfData(png), (ImageSize{10'000, 10'000}));
  for (bool scaled : {false, true}) {
    error = {};
    EXPECT_FALSE(scaled ? Image::withDataScaled(png, {150, 150}, platform::ImageScaling::fill, &error)
                        : Image::withData(png, &error));
    EXPECT_EQ(error.code(), platform::kImageErrorTooLarge);
  }
  // A large interlaced PNG cannot be read row by row and has its own, lower limit.
  const auto interlaced = zelk::test::makePNGOfKind(64, 64, zelk::test::PNGKind::interlacedRGBA);
  EXPECT_TRUE(Image::withDataScaled(interlaced, {8, 8}, platform::ImageScaling::fit));
  // Both headers declare 25 million pixels. The interlaced one is over its limit; the other passes
  // the size check and fails only when its data ends, which shows that the two limits differ.
  for (auto [interlace, code] : {std::pair{1, platform::kImageErrorTooLarge}, {0, platform::kImageErrorCorrupt}}) {
    error = {};
    EXPECT_FALSE(Image::withDataScaled(pngHeaderOnly(5'000, 5'000, interlace), {8, 8}, platform::ImageScaling::fit,
                                       &error));
    EXPECT_EQ(error.code(), code) << "interlace " << interlace;  // not interlaced: refused only for its missing data
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Decoding into a small box never holds the picture: a child whose address
// space allows 96 MiB more than it has decodes pictures whose whole pixels
// would take 384 MiB.
TEST(ImageScaledDecodeTest, AScaledDecodeHoldsTheResultNotThePicture) {
  // Both inputs are built before the fork, so making them does not count against the child's
  // limit.
  const auto png = hundredMegapixelPNG();
  const auto jpeg = makeJPEG(8000, 6000);  // 48 megapixels, 183 MiB of pixels
  // Measures the address space already mapped, in bytes, because RLIMIT_AS caps the total and not
  // the growth. The figure is read inside the child, just before the limit is set.
  auto addressSpace = [] {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (status && std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmSize: %ld kB", &kb) == 1) break;
    if (status) std::fclose(status);
    return static_cast<rlim_t>(kb) * 1024;
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{addressSpace() + (96u << 20), addressSpace() + (96u << 20)};
    setrlimit(RLIMIT_AS, &limit);
    // The cap is raised to exactly 10,000 x 10,000 pixels, so the size check lets the picture
    // through and memory is the only obstacle left.
    auto thumb = Image::withDataScaled(png, {100, 100}, platform::ImageScaling::fill, nullptr, 100'000'000);
    auto photo = Image::withDataScaled(jpeg, {100, 100}, platform::ImageScaling::fit);
    // The control: decoding the whole picture must fail under the same limit, or the two successes
    // above would prove nothing. The failure has to come back as null, since a crash would fail
    // the test.
    const bool whole = Image::withData(png, nullptr, 100'000'000) != nullptr;
    // _exit leaves without running the exit handlers inherited from the parent; the exit code is
    // the child's only report.
    _exit(thumb && thumb->width() == 100 && photo && photo->width() == 100 && !whole ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
