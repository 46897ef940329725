// One opened media input of libavformat, shared by the file probe and the
// media engine: bounded probing, an interrupt flag that makes every blocking
// read return at once, a read time-out, TLS verification against the URL
// loader's authorities, and a record of failed nested opens (HLS segments),
// which the demuxer itself would skip. Private to platform/.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/MediaProbe.h"

namespace platform::detail {

struct MediaInputOptions {
  std::int64_t probeSize = 0;        // bytes; 0: libavformat's default
  std::int64_t analyzeDuration = 0;  // microseconds; 0: libavformat's default
  double readTimeout = 0;            // seconds without data before a read fails; 0: none
};

class MediaInput {
 public:
  MediaInput();
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  // Opens and probes the URL (or plain path); 0 or a negative AVERROR.
  int open(const std::string& url, const MediaInputOptions& options = {});
  AVFormatContext* context() const { return context_; }
  // Streams, codecs and duration of an opened input.
  MediaProbeResult describe() const;

  // Any thread: the blocking call under way and every later one return.
  void interrupt() { interrupted_ = true; }
  bool interrupted() const { return interrupted_; }
  // The first error of an open made after the input itself was open (a
  // segment or rendition that could not be fetched); 0 when none.
  int nestedOpenError() const { return nestedOpenError_; }

  static void quietLogging();

 private:
  static void addTLSOptions(AVDictionary** options);
  static int onInterrupt(void* opaque);
  static int ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options);

  AVFormatContext* context_ = nullptr;
  std::atomic<bool> interrupted_{false};
  std::atomic<int> opens_{0};
  std::atomic<int> nestedOpenError_{0};
  int (*defaultOpen_)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
};

}  // namespace platform::detail
