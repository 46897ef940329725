// An open file for writing, in the manner of the platform's file handles:
// opened on a file that exists, each write goes straight to the file at the
// handle's position (no buffering of our own), close() ends it.
//
// Threads: one writer at a time (callers serialise); close() may come from
// any thread once writes have stopped. The destructor closes.
#pragma once

#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform {

class FileHandle : public Object {
 public:
  // Null when the file does not exist or cannot be opened for writing.
  static Ref<FileHandle> forWritingAtPath(const std::string& path, Error* error = nullptr);
  ~FileHandle() override;

  // Writes all of `bytes` (retrying short writes); false on an error.
  bool write(std::string_view bytes, Error* error = nullptr);
  void close();
  bool isOpen() const { return fd_ >= 0; }

  explicit FileHandle(int fd);  // takes the descriptor; use forWritingAtPath()

 private:
  int fd_;
  std::string path_;
};

}  // namespace platform
