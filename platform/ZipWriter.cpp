/*
 * Streams entries into a zip archive through minizip and remembers the first failure. The order is
 * create(), then beginEntry(), write() and endEntry() for each entry, then close(); addBytes() and
 * addFile() bundle the middle three. Errors from minizip pass through fail(), after which no new
 * entry or write is accepted, and close() hands the kept error to the caller.
 */
#include "platform/ZipWriter.h"

#include <minizip/zip.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Zip times are local calendar fields. minizip counts months from 0 as struct tm does, but takes
// the full year, so 124 becomes 2024.
zip_fileinfo infoFor(Date when) {
  zip_fileinfo info{};
  std::time_t t = static_cast<std::time_t>(when.timeIntervalSince1970());
  std::tm local{};
  localtime_r(&t, &local);
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  return info;
}

}  // namespace

std::unique_ptr<ZipWriter> ZipWriter::create(const std::string& path, Error* error) {
  std::remove(path.c_str());
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) {
    setError(error, Error::posix(errno ? errno : EIO, path));
    return nullptr;
  }
  chmod(path.c_str(), 0600);
  std::unique_ptr<ZipWriter> writer(new ZipWriter());
  writer->zip_ = z;
  return writer;
}

// Releases the handle when close() was not called; close() clears zip_, so the archive is not
// closed twice.
ZipWriter::~ZipWriter() {
  if (zip_) zipClose(static_cast<zipFile>(zip_), nullptr);
}

// Keeps the first error, as later ones are usually its consequences. A code of 0 becomes EIO,
// because minizip can fail without setting errno; callers reset errno first so that no stale value
// is reported.
bool ZipWriter::fail(int code, std::string_view context) {
  if (!failed_) error_ = Error::posix(code ? code : EIO, context);
  failed_ = true;
  return false;
}

bool ZipWriter::beginEntry(std::string_view name, Date modified) {
  if (failed_ || !zip_) return false;
  if (entryOpen_ && !endEntry()) return false;
  zip_fileinfo info = infoFor(modified);
  std::string entry(name);
  errno = 0;
  int rc = zipOpenNewFileInZip64(static_cast<zipFile>(zip_), entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1);
  if (rc != ZIP_OK) return fail(errno, entry);
  entryOpen_ = true;
  return true;
}

bool ZipWriter::write(const void* bytes, std::size_t length) {
  if (failed_ || !entryOpen_) return false;
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    // minizip takes an unsigned length, so large buffers go in pieces of at most 1 MiB: 2.5 MiB
    // makes three calls.
    unsigned piece = static_cast<unsigned>(std::min<std::size_t>(length, 1u << 20));
    errno = 0;
    if (zipWriteInFileInZip(static_cast<zipFile>(zip_), p, piece) != ZIP_OK) return fail(errno, "zip write");
    p += piece;
    length -= piece;
  }
  return true;
}

bool ZipWriter::endEntry() {
  if (!entryOpen_) return !failed_;
  // Cleared before the call, so an entry whose closing failed is not closed again by beginEntry()
  // or close().
  entryOpen_ = false;
  errno = 0;
  if (zipCloseFileInZip(static_cast<zipFile>(zip_)) != ZIP_OK) return fail(errno, "zip entry");
  return !failed_;
}

bool ZipWriter::addBytes(std::string_view name, std::string_view bytes) {
  return beginEntry(name, Date::now()) && write(bytes) && endEntry();
}

bool ZipWriter::addFile(std::string_view name, const std::string& path) {
  if (failed_) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // A source that cannot be opened, a symbolic link included, returns false without failing the
  // writer, so the archive can still take other entries.
  if (fd < 0) return false;
  struct stat st{};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && beginEntry(name, Date(static_cast<double>(st.st_mtime)));
  if (ok) {
    std::vector<char> buffer(1 << 16);
    ssize_t n;
    while (ok && (n = ::read(fd, buffer.data(), buffer.size())) > 0) ok = write(buffer.data(), static_cast<std::size_t>(n));
    // endEntry() stands first so that it runs even when a write has failed.
    ok = endEntry() && ok;
  }
  ::close(fd);
  return ok;
}

bool ZipWriter::close(Error* error) {
  if (!zip_) return setError(error, error_), false;
  if (entryOpen_) endEntry();
  errno = 0;
  // Runs after a failure too, because it also frees minizip's handle.
  int rc = zipClose(static_cast<zipFile>(zip_), nullptr);
  zip_ = nullptr;
  if (rc != ZIP_OK) fail(errno, "zip close");
  if (failed_) {
    setError(error, error_);
    return false;
  }
  return true;
}

}  // namespace platform
