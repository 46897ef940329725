/*
 * Opens an existing file for writing and owns its descriptor until close().
 */
#include "platform/FileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

Ref<FileHandle> FileHandle::forWritingAtPath(const std::string& path, Error* error) {
  // Neither O_CREAT nor O_TRUNC is given: a missing file is an error, and old content stays until
  // overwritten from offset 0.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, Error::posix(errno, path));
    return nullptr;
  }
  auto handle = makeRef<FileHandle>(fd);
  handle->path_ = path;
  return handle;
}

FileHandle::FileHandle(int fd) : fd_(fd) {}

FileHandle::~FileHandle() { close(); }

bool FileHandle::write(std::string_view bytes, Error* error) {
  if (fd_ < 0) return setError(error, Error::posix(EBADF, path_));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return setError(error, Error::posix(errno, path_));
    }
    // After 4 of 10 bytes were taken, the next round offers the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void FileHandle::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  // Marks the handle closed, so the destructor's close() does nothing and write() reports EBADF.
  fd_ = -1;
}

}  // namespace platform
