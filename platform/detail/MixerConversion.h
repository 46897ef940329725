// Decoded audio to the mixer's format (48 kHz interleaved stereo float) with
// libswresample, and where the converted frames go. Shared by the audio
// decoders. Private to platform/.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct SwrContext;

namespace platform::detail {

// Gets converted frames; answers false to stop the decode under way.
using AudioSink = std::function<bool(const float* frames, size_t count)>;
// Where the next converted frames may go instead of the decoder's own
// buffer: room for `count` frames, or null. The sink then gets that very
// pointer, so a caller that stages frames is spared a copy.
using AudioRoom = std::function<float*(size_t count)>;

// Converts `samples` frames of `in` (null: what the resampler still holds)
// into the room, or into `own` when it offers none, and hands them to the
// sink. A failed conversion counts in `errors`. False only when the sink
// stopped.
bool convertToMixer(SwrContext* swr, const uint8_t* const* in, int samples, std::vector<float>& own,
                    const AudioSink& sink, const AudioRoom& room, std::atomic<std::uint64_t>& errors);

}  // namespace platform::detail
