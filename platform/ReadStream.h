// Read streams: the bytes of an HTTP(S) GET or of a local file, read by the
// owner on its run loop as they arrive.
//
// An HTTP stream runs its transfer on a private thread over libcurl and puts
// the body into a bounded ring; while the ring is full the transfer waits
// (the connection's window closes) until a quarter of it is free again, so
// a slow reader throttles the download, memory stays bounded, and a reader
// taking small pieces wakes the transfer once per quarter, not per read. A file stream reads with pread() from an offset.
//
// Contract:
// - Set properties, the client and the run loop before open(). Events reach
//   the client on that run loop only, one at a time, never inside open() or
//   read(): bytes-available when bytes are waiting (again after a read that
//   left some, and whenever new ones arrive), then once end-encountered or
//   error-occurred after the last byte was read.
// - read() takes what is waiting without blocking: the count, 0 when nothing
//   is waiting (or at the end), -1 after an error.
// - close() (also on destruction) stops the transfer and waits for its
//   thread; no event is delivered after it returned.
// - Redirects (at most 16, http and https only) are followed when asked;
//   TLS peer and host verification are always on and use the trust file of
//   URLConnection; no proxy. The Range field, like every field set on the
//   request, goes along to the redirect target.
// - responseHeader() holds the final answer's status and header fields once
//   its body starts (or it ended without one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/URLRequest.h"
#include "platform/URLResponse.h"

namespace platform {

class RunLoop;

enum class ReadStreamEvent { hasBytesAvailable = 2, errorOccurred = 8, endEncountered = 16 };

class ReadStream : public Object {
 public:
  using Client = std::function<void(ReadStream& stream, ReadStreamEvent event)>;

  static constexpr size_t kDefaultRingCapacity = 256 * 1024;

  // A GET of the request's URL and header fields over HTTP/1.1.
  static Ref<ReadStream> withHTTPRequest(URLRequest request);
  static Ref<ReadStream> withFile(std::string path);
  ~ReadStream() override;

  // File streams only: where reading starts. False on an HTTP stream.
  bool setFileCurrentOffset(int64_t offset);
  // HTTP streams only. False on a file stream.
  bool setShouldAutoredirect(bool follow);
  // HTTP streams: the ring between the transfer and the reader.
  void setRingCapacity(size_t bytes);

  void setClient(Client client);
  void scheduleInRunLoop(Ref<RunLoop> loop);

  // False when the stream cannot start (bad URL or scheme, missing file).
  bool open();
  void close();

  bool hasBytesAvailable() const;
  long read(uint8_t* buffer, size_t maxLength);

  std::optional<HTTPURLResponse> responseHeader() const;
  // The failure after error-occurred (kURLErrorDomain or POSIX).
  Error streamError() const;
  bool isFile() const;

  struct Impl;
  explicit ReadStream(std::shared_ptr<Impl> impl);  // use the factories

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
