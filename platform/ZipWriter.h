// A zip archive written entry by entry (minizip underneath): every entry is
// deflated at the default level. Entries are streamed: an entry is begun,
// written in pieces and ended, so no whole file is held in memory.
// The first failed write makes the writer failed for good; close() then
// reports it, and the caller owns the removal of the partial file.
// Not thread-safe: one thread writes one archive.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

class ZipWriter {
 public:
  // Creates (replacing) the archive at `path`; null with the error on failure.
  static std::unique_ptr<ZipWriter> create(const std::string& path, Error* error = nullptr);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // An entry dated `modified`; ends an entry still open.
  bool beginEntry(std::string_view name, Date modified);
  bool write(const void* bytes, std::size_t length);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  bool endEntry();
  // One entry from memory, dated now.
  bool addBytes(std::string_view name, std::string_view bytes);
  // One entry copied from a regular file, dated with its modification time.
  bool addFile(std::string_view name, const std::string& path);
  // Ends the archive; false when anything failed (the file is then broken).
  bool close(Error* error = nullptr);
  bool failed() const { return failed_; }

 private:
  ZipWriter() = default;
  bool fail(int code, std::string_view context);
  void* zip_ = nullptr;
  bool entryOpen_ = false;
  bool failed_ = false;
  Error error_;
};

}  // namespace platform
