#include <gtest/gtest.h>

#include <cstdlib>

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
      const int x = image.width() / 4 + qx * image.width() / 2;
      const int y = image.height() / 4 + qy * image.height() / 2;
      const auto* p = &image.pixels()[(static_cast<std::size_t>(y) * image.width() + x) * 4];
      const auto want = quadrantColor(qx, qy);
      if (std::abs(p[0] - want.r) > 40 || std::abs(p[1] - want.g) > 40 || std::abs(p[2] - want.b) > 40)
        return ::testing::AssertionFailure() << "quadrant " << qx << "," << qy << " is " << int(p[0]) << ","
                                             << int(p[1]) << "," << int(p[2]);
    }
  return ::testing::AssertionSuccess();
}

}  // namespace

class ImageOrientationTest : public ::testing::TestWithParam<int> {};

TEST_P(ImageOrientationTest, DecodesTheTagAndTurnsUpright) {
  const int orientation = GetParam();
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
  EXPECT_EQ(upright->orientation(), 1);
  EXPECT_EQ(ImageSize(upright->width(), upright->height()), (ImageSize{64, 48}));
  EXPECT_TRUE(quadrantsUpright(*upright));
}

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
  auto small = Image::withData(makePNG(60, 40))->thumbnail(150, 150);
  EXPECT_EQ(ImageSize(small->width(), small->height()), (ImageSize{60, 40}));
}

TEST(ImageTest, ScaledDecodingCoversTheAskedSide) {
  const std::string path = zelk::test::makeTempDir("scaled") + "/big.jpg";
  ASSERT_TRUE(zelk::test::writeFile(path, makeJPEG(1600, 1200)));
  auto image = Image::withContentsOfFileScaledToCover(path, 150);
  ASSERT_TRUE(image);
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
  platform::Bytes truncated(jpeg.begin(), jpeg.begin() + 20);
  auto png = makePNG(32, 32);
  platform::Bytes brokenPNG(png.begin(), png.begin() + 40);
  const Case cases[] = {
      {"empty", {}, platform::kImageErrorUnknownFormat},
      {"text", {'h', 'e', 'l', 'l', 'o'}, platform::kImageErrorUnknownFormat},
      {"cut JPEG", truncated, platform::kImageErrorCorrupt},
      {"cut PNG", brokenPNG, platform::kImageErrorCorrupt},
  };
  for (const auto& c : cases) {
    platform::Error error;
    EXPECT_FALSE(Image::withData(c.data, &error)) << c.name;
    EXPECT_EQ(error.domain(), platform::kImageErrorDomain) << c.name;
    EXPECT_EQ(error.code(), c.code) << c.name;
  }
}

TEST(ImageTest, ThePixelCapRefusesBeforeDecoding) {
  for (const auto& data : {makeJPEG(100, 100), makePNG(100, 100)}) {
    platform::Error error;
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
  EXPECT_EQ(*date, 1614834367.0);
  EXPECT_FALSE(Image::originalDateOfFile(dir + "/plain.jpg"));
  EXPECT_FALSE(Image::originalDateOfFile(dir + "/missing.jpg"));
}
