/*
 * Keeps images in two stores, each bounded in bytes and dropping its least recently used entries
 * first: decoded pictures in memory under their key, and encoded files on disk named by the
 * SHA-256 of the key. A lookup tries memory, then the disk index, and a picture decoded from disk
 * is put back into memory. One mutex guards both stores, while encoding, decoding and writing
 * temporaries run outside it. Methods ending in Locked expect the caller to hold that mutex. The
 * disk index is built from the folder on first need, with file times giving the order of use.
 */
#include "platform/ImageCache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/OperationQueue.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// SHA-256 gives 32 bytes, so 64 lowercase hex digits. Files with other names are neither counted
// nor evicted.
bool isEntryName(const std::string& name) {
  return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Temporaries: ".<hash>.tmp-<pid>-<n>"; a kill leaves them behind.
bool isTemporaryName(const std::string& name) {
  return name.size() > 1 && name[0] == '.' && name.find(".tmp-") != std::string::npos;
}

// Alpha is the fourth byte of each RGBA pixel, so the scan starts at 3 and stops at the first
// value below 255.
bool isOpaque(const Image& image) {
  const Bytes& pixels = image.pixels();
  for (std::size_t i = 3; i < pixels.size(); i += 4)
    if (pixels[i] != 255) return false;
  return true;
}

// JPEG cannot store alpha, so a single translucent pixel is enough to choose PNG.
Bytes encodeEntry(const Image& image) {
  return isOpaque(image) ? image.JPEGRepresentation(0.9) : image.PNGRepresentation();
}

bool writeFileFully(const std::string& path, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes: if 4096 of 10000 are taken, the next call starts at
    // offset 4096 with 5904 left.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0;
}

// Memory is charged for decoded pixels at 4 bytes each, so 1000 x 1000 counts as 4,000,000 however
// small its file is.
std::uint64_t pixelBytes(const Image& image) { return static_cast<std::uint64_t>(image.pixels().size()); }

}  // namespace

std::string ImageCache::hashOfKey(const std::string& key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xAF becomes "af".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

Ref<ImageCache> ImageCache::create(std::string name, std::string folder) {
  if (folder.empty()) folder = Folders::caches() + "/" + name;
  return makeRef<ImageCache>(std::move(name), std::move(folder));
}

ImageCache::ImageCache(std::string name, std::string folder)
    : name_(std::move(name)), folder_(std::move(folder)), queue_(OperationQueue::create(name_)) {
  queue_->setMaxConcurrentOperationCount(kQueueWidth);
}

// Work on the queue holds the cache, so nothing waits here.
ImageCache::~ImageCache() = default;

std::string ImageCache::fileForKey(const std::string& key) const { return folder_ + "/" + hashOfKey(key); }

void ImageCache::loadIndexLocked() {
  if (indexed_) return;
  // Set before the scan, so the folder is read once even if it cannot be opened; the index then
  // just starts empty.
  indexed_ = true;
  FileManager::createDirectory(folder_, true);
  struct Found {
    std::string hash;
    std::uint64_t size;
    timespec time;
  };
  std::vector<Found> found;
  std::error_code ec;
  const std::time_t now = std::time(nullptr);
  for (const auto& item : fs::directory_iterator(folder_, ec)) {
    const std::string name = item.path().filename().string();
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the regular-file test below and stays
    // out of the index.
    if (::lstat(item.path().c_str(), &st) != 0) continue;
    if (isTemporaryName(name)) {
      // A writer renames within moments; an old one was cut short.
      if (now - st.st_mtim.tv_sec > 60) ::unlink(item.path().c_str());
      continue;
    }
    if (!S_ISREG(st.st_mode) || !isEntryName(name)) continue;
    found.push_back({name, static_cast<std::uint64_t>(st.st_size), st.st_mtim});
  }
  // Oldest first, so the front of diskOrder_ is the next entry to evict.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.time.tv_sec != b.time.tv_sec ? a.time.tv_sec < b.time.tv_sec : a.time.tv_nsec < b.time.tv_nsec;
  });
  for (auto& entry : found) {
    // Starting from the newest time found makes later stamps sort after the existing files, even
    // if the clock was set back.
    lastStamp_ = std::max(lastStamp_, static_cast<std::int64_t>(entry.time.tv_sec) * 1'000'000'000 + entry.time.tv_nsec);
    diskOrder_.push_back({entry.hash, entry.size});
    disk_[entry.hash] = std::prev(diskOrder_.end());
    diskBytes_ += entry.size;
  }
  evictLocked();
}

void ImageCache::rememberLocked(const std::string& key, const Ref<Image>& image) {
  // The old entry goes first, so its bytes are not counted twice and an image too large to keep
  // does not leave the previous one behind.
  if (auto at = memory_.find(key); at != memory_.end()) {
    memoryBytes_ -= at->second.size;
    memoryOrder_.erase(at->second.order);
    memory_.erase(at);
  }
  const std::uint64_t size = pixelBytes(*image);
  if (size > memoryLimit_) return;
  memoryOrder_.push_back(key);
  memory_[key] = MemoryEntry{image, size, std::prev(memoryOrder_.end())};
  memoryBytes_ += size;
  evictLocked();
}

// The hash is taken by value because callers pass diskOrder_.front().hash, which the erase
// destroys before the path for unlink is built.
void ImageCache::forgetDiskLocked(std::string hash, bool removeFile) {
  auto at = disk_.find(hash);
  if (at == disk_.end()) return;
  diskBytes_ -= at->second->size;
  diskOrder_.erase(at->second);
  disk_.erase(at);
  if (removeFile) ::unlink((folder_ + "/" + hash).c_str());
}

// The file's time keeps the order of use for the next launch: strictly
// increasing, since the file system's own clock is coarse.
void ImageCache::stampLocked(const std::string& path) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // If the last stamp was 5,000,000,000 and the clock reads the same, this gives 5,000,000,001,
  // stored as 5 s and 1 ns.
  const std::int64_t nanoseconds = std::max(static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec,
                                            lastStamp_ + 1);
  lastStamp_ = nanoseconds;
  const timespec times[2] = {{nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000},
                             {nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void ImageCache::evictLocked() {
  while (diskBytes_ > diskLimit_ && !diskOrder_.empty()) forgetDiskLocked(diskOrder_.front().hash, true);
  // With a limit of 100 and entries of 40, 50 and 30 from oldest to newest, the total of 120 drops
  // to 80 by removing only the first.
  while (memoryBytes_ > memoryLimit_ && !memoryOrder_.empty()) {
    auto at = memory_.find(memoryOrder_.front());
    memoryBytes_ -= at->second.size;
    memory_.erase(at);
    memoryOrder_.pop_front();
  }
}

Ref<Image> ImageCache::objectForKeyNow(const std::string& key) {
  const std::string hash = hashOfKey(key);
  {
    std::lock_guard lock(mutex_);
    loadIndexLocked();
    if (auto at = memory_.find(key); at != memory_.end()) {
      // splice moves the node to the recent end without invalidating the iterator held in the map.
      memoryOrder_.splice(memoryOrder_.end(), memoryOrder_, at->second.order);
      return at->second.image;
    }
    auto at = disk_.find(hash);
    if (at == disk_.end()) return nullptr;
    diskOrder_.splice(diskOrder_.end(), diskOrder_, at->second);
  }
  // The lock is released here, so a slow read and decode does not hold up other callers.
  const std::string path = folder_ + "/" + hash;
  auto image = Image::withContentsOfFile(path, nullptr, kMaxEntryPixels);
  std::lock_guard lock(mutex_);
  if (!image) {
    // A file that is gone, unreadable or over kMaxEntryPixels leaves the index, so the next lookup
    // misses without trying to decode it.
    forgetDiskLocked(hash, true);
    return nullptr;
  }
  stampLocked(path);
  rememberLocked(key, image);
  return image;
}

void ImageCache::objectForKey(std::string key, Completion completion) {
  // The block owns a reference, keeping the cache alive until the work is done. On a miss the
  // completion still runs, with a null image.
  auto self = std::static_pointer_cast<ImageCache>(shared_from_this());
  queue_->addOperationWithBlock([self, key = std::move(key), completion = std::move(completion)] {
    auto image = self->objectForKeyNow(key);
    if (completion) completion(*self, key, image);
  });
}

// Never touches the disk or its index, so null means only that the image is not in memory.
Ref<Image> ImageCache::objectInMemoryForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto at = memory_.find(key);
  if (at == memory_.end()) return nullptr;
  memoryOrder_.splice(memoryOrder_.end(), memoryOrder_, at->second.order);
  return at->second.image;
}

void ImageCache::setObject(const Ref<Image>& image, const std::string& key) {
  if (!image || image->width() <= 0 || image->height() <= 0) return;
  {
    std::lock_guard lock(mutex_);
    loadIndexLocked();
    rememberLocked(key, image);
  }
  storeOnDisk(image, key);
}

void ImageCache::storeOnDisk(const Ref<Image>& image, const std::string& key) {
  const std::string hash = hashOfKey(key);
  // Encoding is slow and needs no shared state, so it comes before the lock.
  const Bytes encoded = encodeEntry(*image);
  std::string temporary;
  bool keep = false;
  {
    std::lock_guard lock(mutex_);
    loadIndexLocked();
    keep = !encoded.empty() && encoded.size() <= diskLimit_;
    // An entry that cannot be stored also removes the key's older file; otherwise a later lookup
    // could bring back the replaced picture.
    if (!keep) forgetDiskLocked(hash, true);
    char suffix[48];
    // Process id and counter keep two writers of the same key off each other's temporary.
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%llu", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(++writes_));
    temporary = folder_ + "/." + hash + suffix;
  }
  if (!keep) return;
  if (!writeFileFully(temporary, encoded)) return;
  std::lock_guard lock(mutex_);
  // rename replaces the old file in one step, so a reader finds either the old or the new picture,
  // not half of one. Holding the lock keeps file and index in step.
  if (::rename(temporary.c_str(), (folder_ + "/" + hash).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  stampLocked(folder_ + "/" + hash);
  // Drops only the old accounting, since the path already holds the new file. It must precede the
  // insert, which would overwrite the iterator leading to the old size.
  forgetDiskLocked(hash, false);
  diskOrder_.push_back({hash, encoded.size()});
  disk_[hash] = std::prev(diskOrder_.end());
  diskBytes_ += encoded.size();
  evictLocked();
}

void ImageCache::setObjectAsync(Ref<Image> image, std::string key) {
  if (!image || image->width() <= 0 || image->height() <= 0) return;
  {
    // Found at once: a load that asks again meanwhile must not miss.
    std::lock_guard lock(mutex_);
    // The folder is not indexed here, so the caller does not wait for a scan; storeOnDisk does
    // that on the queue.
    rememberLocked(key, image);
  }
  auto self = std::static_pointer_cast<ImageCache>(shared_from_this());
  queue_->addOperationWithBlock(
      [self, image = std::move(image), key = std::move(key)] { self->storeOnDisk(image, key); });
}

void ImageCache::removeAllObjects() {
  std::lock_guard lock(mutex_);
  // Indexing first lets files from earlier runs be removed too.
  loadIndexLocked();
  while (!diskOrder_.empty()) forgetDiskLocked(diskOrder_.front().hash, true);
  memory_.clear();
  memoryOrder_.clear();
  memoryBytes_ = 0;
}

void ImageCache::waitUntilIdle() { queue_->waitUntilAllOperationsAreFinished(); }

void ImageCache::setDiskByteLimit(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  diskLimit_ = bytes;
  // Before indexing there is nothing to evict; loadIndexLocked applies the limit when it finishes.
  if (indexed_) evictLocked();
}

std::uint64_t ImageCache::diskByteLimit() const {
  std::lock_guard lock(mutex_);
  return diskLimit_;
}

void ImageCache::setMemoryByteLimit(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  memoryLimit_ = bytes;
  evictLocked();
}

// Not const: the first call may scan the folder and evict down to the limit before answering.
std::uint64_t ImageCache::diskBytes() {
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  return diskBytes_;
}

std::uint64_t ImageCache::memoryBytes() const {
  std::lock_guard lock(mutex_);
  return memoryBytes_;
}

std::size_t ImageCache::diskEntryCount() {
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  return disk_.size();
}

}  // namespace platform
