/*
 * Works on files and directories through POSIX calls and std::filesystem, and edits paths as plain
 * text. Operations that take an Error report through fail(), which turns an errno value and a path
 * into an Error and returns false; errno therefore has to be saved before any clean-up call that
 * could change it. writeAtomically() ties several parts together: it clears old leftovers from the
 * folder, fills a locked temporary file and renames it over the target. The path functions at the
 * end never touch the disk; directory creation and atomic writes build on them.
 */
#include "platform/FileManager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/AppIdentity.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Linux lets ordinary processes set their own attributes only in the "user." namespace, hence the
// prefix.
std::string excludeAttribute() { return "user." + AppIdentity::current().attributePrefix + ".exclude-from-backup"; }

// A missing item is the file domain's "no such file"; everything else keeps
// its errno.
Error fileError(int code, const std::string& path) {
  Error e = Error::posix(code, path);
  if (code == ENOENT) {
    // A copy of the dictionary carries the system's text over to the new domain and code.
    Dictionary info = e.userInfo();
    e = Error(std::string(kCocoaErrorDomain), kFileNoSuchFileError, std::move(info));
  }
  e.userInfo().insert_or_assign("NSFilePath", Value(path));
  return e;
}

bool fail(Error* error, int code, const std::string& path) { return setError(error, fileError(code, path)); }

// lstat() looks at the link itself, so a dangling symbolic link counts as existing here, while
// fileExists() follows it and answers false.
bool existsNoFollow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// On false, errno still holds the code of the failed write, so the caller must read it before
// making another call.
bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Keeps at least one character: "/a//" gives "/a", and "///" gives "/" rather than an empty path.
std::string_view stripTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool FileManager::fileExists(const std::string& path, bool* isDirectory) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    if (isDirectory) *isDirectory = false;
    return false;
  }
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileManager::createDirectory(const std::string& path, bool withIntermediates, Error* error) {
  if (path.empty()) return fail(error, ENOENT, path);
  bool isDir = false;
  if (fileExists(path, &isDir)) {
    if (isDir && withIntermediates) return true;
    // An existing directory is an error only when intermediates were not asked for; any other kind
    // of item in the way gives ENOTDIR.
    return fail(error, isDir ? EEXIST : ENOTDIR, path);
  }
  if (withIntermediates) {
    // For "a/b/c" with only "a" present, the call recurses to make "a/b" first. The recursion ends
    // at a parent that exists, at "/" or at the empty parent of a bare name.
    std::string parent = deletingLastPathComponent(path);
    if (!parent.empty() && parent != path && !fileExists(parent)) {
      if (!createDirectory(parent, true, error)) return false;
    }
  }
  if (::mkdir(path.c_str(), 0700) != 0) {
    int code = errno;
    // Another thread may have made it in the meantime.
    if (code == EEXIST && withIntermediates && fileExists(path, &isDir) && isDir) return true;
    return fail(error, code, path);
  }
  return true;
}

bool FileManager::removeItem(const std::string& path, Error* error) {
  // remove_all() treats a missing path as success, so absence has to be detected here. The check
  // does not follow links, which lets a dangling link be removed too.
  if (path.empty() || !existsNoFollow(path)) return fail(error, ENOENT, path);
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return fail(error, ec.value(), path);
  return true;
}

bool FileManager::moveItem(const std::string& from, const std::string& to, Error* error) {
  if (from.empty() || !existsNoFollow(from)) return fail(error, ENOENT, from);
  if (to.empty()) return fail(error, ENOENT, to);
  // Like the platform's move: never replaces what is at the destination.
  if (existsNoFollow(to)) return fail(error, EEXIST, to);
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  int code = errno;
  // rename() cannot cross file systems and answers EXDEV; only then is the item copied, and the
  // source is removed only after the copy succeeded.
  if (code != EXDEV) return fail(error, code, from);
  if (!copyItem(from, to, error)) return false;
  return removeItem(from, error);
}

bool FileManager::copyItem(const std::string& from, const std::string& to, Error* error) {
  if (from.empty() || !existsNoFollow(from)) return fail(error, ENOENT, from);
  if (to.empty()) return fail(error, ENOENT, to);
  if (existsNoFollow(to)) return fail(error, EEXIST, to);
  std::error_code ec;
  // Directories are copied with their contents, and symbolic links are recreated as links instead
  // of being followed.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return fail(error, ec.value(), to);
  return true;
}

std::optional<Bytes> FileManager::readFile(const std::string& path, Error* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail(error, errno, path);
    return std::nullopt;
  }
  Bytes data;
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    // open() with O_RDONLY succeeds on a directory, so it is turned away here with a clear code.
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      fail(error, EISDIR, path);
      return std::nullopt;
    }
    // The size is only a hint to avoid reallocations. The loop reads until read() returns 0, so a
    // file that grew or reports size 0 is still read to its end.
    if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  }
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      fail(error, code, path);
      return std::nullopt;
    }
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  ::close(fd);
  return data;
}

// The bytes are taken over unchanged, with no check of their encoding. An empty file gives an
// empty string; nullopt means the read failed.
std::optional<std::string> FileManager::readTextFile(const std::string& path, Error* error) {
  auto bytes = readFile(path, error);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool FileManager::isAtomicWriteTemporaryName(std::string_view name) {
  // ".<name>.tmp-XXXXXX", as mkstemp fills it in.
  constexpr std::string_view kMarker = ".tmp-";
  constexpr size_t kRandom = 6;
  // The shortest match has 13 characters: a dot, one name character, the 5 of the marker and 6
  // random ones. In ".a.tmp-Ab12Cd" the marker starts at 13 - 6 - 5 = 2.
  if (name.size() < 1 + 1 + kMarker.size() + kRandom || name.front() != '.') return false;
  const size_t marker = name.size() - kRandom - kMarker.size();
  if (name.substr(marker, kMarker.size()) != kMarker) return false;
  return std::all_of(name.end() - kRandom, name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

size_t FileManager::removeStaleAtomicWriteTemporaries(const std::string& folder, Seconds minimumAge) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  // File times are measured on this clock, so the age must be computed with it and not with the
  // system or steady clock.
  const auto now = fs::file_time_type::clock::now();
  size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!isAtomicWriteTemporaryName(name) || !it->is_regular_file(ec)) continue;
    // A writer holds its temporary file locked and has just made it; a file
    // that is old and unlocked was left by a write that never finished.
    const auto modified = it->last_write_time(ec);
    if (ec || now - modified < std::chrono::duration_cast<fs::file_time_type::duration>(minimumAge)) continue;
    const std::string path = it->path().string();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // LOCK_NB makes a file that a writer still holds fail at once instead of stalling the
    // clean-up; it is then neither deleted nor counted.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

bool FileManager::writeAtomically(const std::string& path, std::string_view bytes, Error* error) {
  if (path.empty()) return fail(error, ENOENT, path);
  std::string folder = deletingLastPathComponent(path);
  if (folder.empty()) folder = ".";
  // Leftovers of writes cut short (a killed process) go when the folder is
  // next written.
  removeStaleAtomicWriteTemporaries(folder);
  // The temporary file lives next to the target so rename() stays within
  // one file system and is atomic; mkstemp makes it 0600.
  std::string temp = appendingPathComponent(folder, "." + lastPathComponent(path) + ".tmp-XXXXXX");
  // mkostemp() replaces the six X characters in place, so from here on temp holds the real file
  // name.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, errno, path);
  // Locked while it is written, so no clean-up takes it for a leftover.
  ::flock(fd, LOCK_EX);
  // The code is passed by value: errno is read before close() and unlink() run and may overwrite
  // it. The error names the target, not the temporary file.
  auto abandon = [&](int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(error, code, path);
  };
  if (::fchmod(fd, 0600) != 0) return abandon(errno);
  if (!writeAll(fd, bytes)) return abandon(errno);
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on incomplete content.
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return fail(error, code, path);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return fail(error, code, path);
  }
  // Make the rename itself durable.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::vector<std::string> FileManager::contentsOfDirectory(const std::string& path, Error* error) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) {
    fail(error, ec.value(), path);
    return names;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  // A failed increment also turns the iterator into the end iterator, so the loop can stop without
  // reaching its own check. Testing again here keeps a partial listing from passing as complete.
  if (ec) {
    fail(error, ec.value(), path);
    return {};
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::uint64_t> FileManager::fileSize(const std::string& path, bool* isDirectory) {
  struct stat st;
  // Cleared first, so the flag is false when stat() fails as well.
  if (isDirectory) *isDirectory = false;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return static_cast<std::uint64_t>(st.st_size);
}

bool FileManager::setExcludedFromBackup(const std::string& path, bool excluded, Error* error) {
  if (excluded) {
    // Flags of 0 create the attribute or replace an existing one, so excluding an item twice
    // succeeds.
    if (::setxattr(path.c_str(), excludeAttribute().c_str(), "1", 1, 0) != 0) return fail(error, errno, path);
    return true;
  }
  // ENODATA means the attribute was not set, which is already the wanted state.
  if (::removexattr(path.c_str(), excludeAttribute().c_str()) != 0 && errno != ENODATA)
    return fail(error, errno, path);
  return true;
}

bool FileManager::isExcludedFromBackup(const std::string& path) {
  char value[8];
  // The attribute's presence decides; its value is not looked at.
  return ::getxattr(path.c_str(), excludeAttribute().c_str(), value, sizeof value) >= 0;
}

bool FileManager::fileSystemSpace(const std::string& path, std::uint64_t* freeBytes,
                                  std::uint64_t* totalBytes) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return false;
  // f_bavail counts blocks open to unprivileged processes, in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes. Widening before the multiplication keeps the product in 64 bits.
  if (freeBytes) *freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  if (totalBytes) *totalBytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
  return true;
}

std::string FileManager::lastPathComponent(std::string_view path) {
  path = stripTrailingSlashes(path);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "/a/b/" gives "/a", "/a" gives "/", and a bare "a" gives an empty string, which callers must
// handle. Stripping the result again turns "a//b" into "a".
std::string FileManager::deletingLastPathComponent(std::string_view path) {
  path = stripTrailingSlashes(path);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(stripTrailingSlashes(path.substr(0, slash)));
}

// Exactly one slash joins the parts: "/a/" and "/b/" give "/a/b", and "/" and "b" give "/b". An
// empty path adds no slash, so a relative component stays relative.
std::string FileManager::appendingPathComponent(std::string_view path, std::string_view component) {
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  std::string out(stripTrailingSlashes(path));
  if (component.empty()) return out;
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(stripTrailingSlashes(component));
  return out;
}

std::string FileManager::pathExtension(std::string_view path) {
  std::string name = lastPathComponent(path);
  auto dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return "";
  // Only the text after the last dot counts: "a.tar.gz" gives "gz", and "a." gives an empty
  // string.
  return name.substr(dot + 1);
}

}  // namespace platform
