/*
 * Runs one swr_convert into the caller's room or, failing that, the decoder's own vector, and
 * hands the sink that same pointer.
 */
#include "platform/detail/MixerConversion.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace platform::detail {

bool convertToMixer(SwrContext* swr, const uint8_t* const* in, int samples, std::vector<float>& own,
                    const AudioSink& sink, const AudioRoom& room, std::atomic<std::uint64_t>& errors) {
  // An upper bound; the sink gets the n frames really written. At two floats a frame, 1000 frames
  // need 2000 floats.
  const int space = swr_get_out_samples(swr, in ? samples : 0);
  if (space <= 0) return true;
  float* target = room ? room(size_t(space)) : nullptr;
  if (!target) {
    if (own.size() < size_t(space) * 2) own.resize(size_t(space) * 2);
    target = own.data();
  }
  uint8_t* dst = reinterpret_cast<uint8_t*>(target);
  const int n = swr_convert(swr, &dst, space, in ? const_cast<const uint8_t**>(in) : nullptr, in ? samples : 0);
  if (n < 0) {
    ++errors;
    return true;
  }
  return n == 0 || sink(target, size_t(n));
}

}  // namespace platform::detail
