/*
 * Asks the sound server for its playback streams with a private libpulse main loop that the
 * calling thread turns by hand. The call first turns the loop until the context is ready, then
 * until collect() has seen the end of the list. One deadline covers both stages, and the callback
 * runs only inside those turns.
 */
#include "platform/SoundServerStreams.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

struct Query {
  std::vector<SoundServerStream> streams;
  bool done = false;
};

// Called once per stream and a last time with a nonzero eol, which carries no stream and ends the
// list.
void collect(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
  auto* query = static_cast<Query*>(data);
  if (eol != 0 || !info) {
    query->done = true;
    return;
  }
  SoundServerStream stream;
  stream.corked = info->corked != 0;
  if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)) {
    char* end = nullptr;
    const long value = std::strtol(pid, &end, 10);
    // Only a whole positive number counts: "1234" is taken, while "12x", "0" and an empty text
    // leave processID unset.
    if (end != pid && *end == '\0' && value > 0) stream.processID = static_cast<pid_t>(value);
  }
  query->streams.push_back(stream);
}

}  // namespace

std::optional<std::vector<SoundServerStream>> soundServerPlaybackStreams(double wait) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
  // Declared before the context, so it is destroyed after it; the context uses this loop's API.
  std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), pa_mainloop_free);
  if (!loop) return std::nullopt;
  std::unique_ptr<pa_context, decltype(&pa_context_unref)> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), "sound-server-streams"), pa_context_unref);
  if (!context) return std::nullopt;
  // Never start a server of our own only to ask it.
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return std::nullopt;

  // One turn of the loop, waiting no longer than the deadline; false once it passed.
  auto turn = [&] {
    // Worked out anew for each turn in the microseconds that prepare expects, so many small events
    // cannot stretch the wait.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (pa_mainloop_prepare(loop.get(), static_cast<int>(left)) < 0) return false;
    if (pa_mainloop_poll(loop.get()) < 0) return false;
    return pa_mainloop_dispatch(loop.get()) >= 0;
  };

  std::optional<std::vector<SoundServerStream>> result;
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context.get());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state) || !turn()) {
      pa_context_disconnect(context.get());
      return std::nullopt;
    }
  }
  Query query;
  if (pa_operation* operation = pa_context_get_sink_input_info_list(context.get(), collect, &query)) {
    while (!query.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING && turn()) {
    }
    pa_operation_unref(operation);
    // A list cut off by the deadline is dropped, not returned in part. An empty list therefore
    // means that the server answered and has no streams.
    if (query.done) result = std::move(query.streams);
  }
  pa_context_disconnect(context.get());
  return result;
}

// A stream without a process ID counts as another process's, because an empty optional differs
// from every `self`.
bool otherProcessPlays(const std::vector<SoundServerStream>& streams, pid_t self) {
  for (const auto& stream : streams)
    if (!stream.corked && stream.processID != self) return true;
  return false;
}

}  // namespace platform
