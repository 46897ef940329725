// libFuzzer target: pictures come from servers, the disk cache and the photo
// library. Built only by scripts/fuzz-images.sh, never by the normal build.
// The first byte picks the box; every decode must refuse or give pixels
// of the size it reports, within a small pixel limit.
#include <cstddef>
#include <cstdint>

#include "platform/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int side = 1 + data[0] % 64;
  const platform::Bytes bytes(data + 1, data + size);
  constexpr std::uint64_t kLimit = 1 << 22;
  auto check = [](const Ref<platform::Image>& image) {
    if (!image) return;
    if (image->width() <= 0 || image->height() <= 0 ||
        image->pixels().size() != static_cast<std::size_t>(image->width()) * image->height() * 4)
      __builtin_trap();
    auto upright = image->upright();
    if (upright->pixels().size() != image->pixels().size()) __builtin_trap();
  };
  check(platform::Image::withData(bytes, nullptr, kLimit));
  for (auto scaling : {platform::ImageScaling::fit, platform::ImageScaling::fill}) {
    auto image = platform::Image::withDataScaled(bytes, {side, side}, scaling, nullptr, kLimit);
    check(image);
    if (image && (image->uprightSize().width > side || image->uprightSize().height > side) &&
        scaling == platform::ImageScaling::fill)
      __builtin_trap();
  }
  return 0;
}
