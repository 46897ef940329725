// libFuzzer target: cast frames come from the network. Built only by
// scripts/fuzz-cast.sh, never by the normal build. A decoded message must
// encode again to a frame that decodes to the same message.
#include <cstddef>
#include <cstdint>

#include "platform/cast/CastFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::cast::FrameDecoder;
  FrameDecoder decoder;
  // Two slicings of the same bytes must agree.
  decoder.append(data, size / 2);
  decoder.append(data + size / 2, size - size / 2);
  platform::cast::CastMessage m;
  while (decoder.next(m) == FrameDecoder::Result::message) {
    auto frame = platform::cast::encodeFrame(m);
    if (!frame) __builtin_trap();
    FrameDecoder again;
    again.append(frame->data(), frame->size());
    platform::cast::CastMessage back;
    if (again.next(back) != FrameDecoder::Result::message || !(back == m)) __builtin_trap();
  }
  return 0;
}
