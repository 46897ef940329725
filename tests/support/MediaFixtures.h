// Pictures and videos made by the tests themselves: JPEGs with an EXIF
// block (orientation, "DateTimeOriginal"), PNGs and a short video.
//
// A picture is described upright: four quadrants of distinct flat colours
// (quadrantColor). makeJPEG stores the pixels turned so that a viewer that
// honours the orientation tag shows exactly that upright picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace zelk::test {

struct RGB {
  std::uint8_t r, g, b;
};

// qx, qy: 0 left/top, 1 right/bottom.
RGB quadrantColor(int qx, int qy);

platform::Bytes makeJPEG(int uprightWidth, int uprightHeight, int orientation = 1,
                         std::optional<std::string> dateTimeOriginal = std::nullopt);
platform::Bytes makePNG(int width, int height);
// The same quadrants in the PNG layouts a decoder must expand.
enum class PNGKind { gray8, gray1, palette, rgb16, grayAlpha, rgbKeyedTransparency, interlacedRGBA };
platform::Bytes makePNGOfKind(int width, int height, PNGKind kind);
// A stored video of `seconds` (MPEG-4 part 2 video, stereo AAC audio) in an
// MP4 container; false when it could not be written.
bool makeVideo(const std::string& path, int width, int height, double seconds = 0.5);
// A test pattern (MPEG-4 part 2 video only, 25 frames a second, in
// Matroska): `frames` pictures of the four quadrant colours; from frame
// `mirroredFrom` on the picture is mirrored left for right. Empty when it
// could not be made. Sides: multiples of 32 keep the colours clean.
platform::Bytes makeQuadrantVideo(int width, int height, int frames, int mirroredFrom);
bool writeFile(const std::string& path, const platform::Bytes& bytes);

}  // namespace zelk::test
