/*
 * Presents a directory tree of pictures and films as groups and assets. Folders under the root
 * become groups, and library.plist adds events and faces that point to files in the same tree.
 * Identifiers are derived from relative paths and names, so a URL handed out earlier is resolved
 * by scanning again and comparing. Enumeration, lookup and saving run on the library's serial
 * queue after a check for refused access; group and asset callbacks run on that queue, while a
 * save's result goes to the main queue. Sizes, dimensions and similar facts come from a
 * process-wide cache shared by the assets.
 */
#include "platform/PhotoLibrary.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Image.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCameraRoll = "Camera Roll";
constexpr std::string_view kLibraryPlist = "library.plist";

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 may be.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Decides which files count as assets: an extension outside these lists gives nullopt and the
// scans leave the file out.
std::optional<PhotoAssetType> typeForExtension(std::string_view extension) {
  const std::string ext = lower(extension);
  if (ext == "jpg" || ext == "jpeg" || ext == "png") return PhotoAssetType::photo;
  if (ext == "mov" || ext == "mp4" || ext == "m4v") return PhotoAssetType::video;
  return std::nullopt;
}

std::string extensionOf(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while
  // "x/IMG_0001.JPG" gives "JPG" with its case kept.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(path.substr(dot + 1));
}

// A name-based UUID (version 5 layout) from the SHA-1 of the text.
std::string uuidForText(std::string_view text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // Puts the version digit 5 into the high half of the byte: 0xC7 becomes 0x57.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
  // Sets the top two bits to 10, the variant: 0xC7 becomes 0x87, so this digit is 8, 9, A or B.
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Uses the first 16 of the 20 digest bytes; the dashes before bytes 4, 6, 8 and 10 group the
  // digits 8-4-4-4-12.
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

// Facts read from a file, valid while its size and modification time stay.
struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t mtimeNanos = 0;
  std::optional<ImageSize> dimensions;
  // 1 is the EXIF value for an upright picture and stays when nothing else is read.
  int orientation = 1;
  std::optional<double> exifDate;
  // Tells "not read yet" from "read, but the file has no date", which both leave exifDate empty.
  bool exifDateRead = false;
  std::optional<MediaProbeResult> probe;
};

// Remembers facts by path. The mutex covers the map alone and files are read without it, so a slow
// file does not hold up other threads; two threads may then read the same file, and the later
// result replaces the earlier.
class FactCache {
 public:
  static FactCache& shared() {
    static auto* cache = new FactCache;
    return *cache;
  }

  // Reads the facts on first use (or when the file changed).
  std::optional<FileFacts> factsFor(const std::string& path, PhotoAssetType type) {
    struct stat st {};
    // Gives nullopt for a missing file or anything but a regular one, which callers treat as "no
    // facts".
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Whole nanoseconds, so that a rewrite within the same second is noticed: 2 s and 5 ns give
    // 2,000,000,005.
    const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    {
      std::lock_guard lock(mutex_);
      auto it = facts_.find(path);
      if (it != facts_.end() && it->second.size == static_cast<std::uint64_t>(st.st_size) &&
          it->second.mtimeNanos == mtime)
        return it->second;
    }
    FileFacts facts;
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.mtimeNanos = mtime;
    if (type == PhotoAssetType::photo) {
      facts.dimensions = Image::sizeOfFile(path);
      // A PNG keeps orientation 1 without being opened again, as does a photo whose size could not
      // be read.
      if (facts.dimensions && lower(extensionOf(path)) != "png") {
        // The orientation sits in the EXIF block at the file's start.
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file) {
          Bytes head(256 * 1024);
          // Cut to what was read, so a file shorter than 262,144 bytes does not leave zeros at the
          // end for the parser.
          head.resize(std::fread(head.data(), 1, head.size(), file));
          std::fclose(file);
          facts.orientation = Image::orientationOfData(head);
        }
      }
    } else {
      facts.probe = probeMediaFile(path);
      // A probe without a picture size is still kept; just the dimensions stay empty.
      if (facts.probe && facts.probe->width > 0 && facts.probe->height > 0)
        facts.dimensions = ImageSize{facts.probe->width, facts.probe->height};
    }
    std::lock_guard lock(mutex_);
    // Bounds the memory by starting over: the map can reach 100,001 entries, and the next
    // insertion empties it first.
    if (facts_.size() > 100'000) facts_.clear();
    // Replaces the whole entry, so for a changed file exifDateRead is false again and the date
    // will be read anew.
    facts_[path] = facts;
    return facts;
  }

  std::optional<double> exifDateFor(const std::string& path) {
    {
      std::lock_guard lock(mutex_);
      auto it = facts_.find(path);
      if (it != facts_.end() && it->second.exifDateRead) return it->second.exifDate;
    }
    auto date = Image::originalDateOfFile(path);
    std::lock_guard lock(mutex_);
    auto it = facts_.find(path);
    // The date is stored just where factsFor() has already made an entry; without one it is read
    // from the file at each call.
    if (it != facts_.end()) {
      it->second.exifDate = date;
      it->second.exifDateRead = true;
    }
    return date;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, FileFacts, std::less<>> facts_;
};

std::mutex& accessMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
// Hands out a reference, so callers must hold accessMutex() for as long as they use it. An empty
// value means no override.
std::optional<bool>& accessOverride() {
  static auto* value = new std::optional<bool>;
  return *value;
}

Error accessDeniedError() {
  return Error::withDescription(std::string(kPhotoLibraryErrorDomain), kPhotoLibraryAccessDenied,
                                "User denied access");
}

// Lists the media files directly inside one folder, sorted by name so that the order does not
// depend on the file system. Links, hidden files and subfolders are left out, and a folder that
// cannot be opened gives an empty list.
std::vector<Ref<PhotoAsset>> assetsOfFolder(const std::string& root, const std::string& folderName) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(root) / folderName, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status does not follow links, so a link to a picture is not a regular file here. A
    // failed status skips this one entry, since increment() sets ec afresh before the loop tests
    // it.
    const auto status = it->symlink_status(ec);
    if (ec || !fs::is_regular_file(status)) continue;
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (!typeForExtension(extensionOf(name))) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  std::vector<Ref<PhotoAsset>> assets;
  for (auto& name : names)
    assets.push_back(makeRef<PhotoAsset>(root, folderName + "/" + name, *typeForExtension(extensionOf(name))));
  return assets;
}

// A relative path of library.plist that names a file inside the root.
std::optional<std::string> checkedRelativePath(const std::string& root, const std::string& relative) {
  // Joining an absolute path to the root would replace the root altogether.
  if (relative.empty() || relative[0] == '/') return std::nullopt;
  // Compares whole components: "a/../b.jpg" is rejected, while "a..b.jpg" is an ordinary name.
  for (auto& piece : fs::path(relative))
    if (piece == "..") return std::nullopt;
  std::error_code ec;
  // Looks at the last component without following it, so an entry that is itself a link is
  // dropped, as in the folder scan.
  const auto status = fs::symlink_status(fs::path(root) / relative, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  if (!typeForExtension(extensionOf(relative))) return std::nullopt;
  return relative;
}

}  // namespace

// ---- Representation

PhotoAssetRepresentation::PhotoAssetRepresentation(std::string path, std::string url, std::uint64_t size,
                                                   std::optional<ImageSize> dimensions, int orientation)
    : path_(std::move(path)), url_(std::move(url)), size_(size), dimensions_(dimensions), orientation_(orientation) {}

std::string PhotoAssetRepresentation::filename() const { return fs::path(path_).filename().string(); }

// Reads up to length bytes from offset and answers as many as the file has: with 1000 bytes,
// offset 900 and length 200 give 100 bytes, and an offset at or past the end gives an empty
// result, not an error. The buffer is allocated at full length first, so callers should ask for
// pieces of a large file.
std::optional<Bytes> PhotoAssetRepresentation::getBytes(std::uint64_t offset, std::size_t length, Error* error) const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = Error::posix(errno, path_);
    return std::nullopt;
  }
  Bytes bytes(length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    // A signal interrupted the read before any data came; the same range is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is taken before close(), which may overwrite it.
      if (error) *error = Error::posix(errno, path_);
      ::close(fd);
      return std::nullopt;
    }
    // Zero means end of file; without this the loop would never end when length reaches past it.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

Ref<Image> PhotoAssetRepresentation::fullResolutionImage(Error* error, std::uint64_t maxPixels) const {
  return Image::withContentsOfFile(path_, error, maxPixels);
}

Ref<Image> PhotoAssetRepresentation::imageFittingSize(ImageSize box, Error* error, std::uint64_t maxPixels) const {
  return Image::withContentsOfFileScaled(path_, box, ImageScaling::fit, error, maxPixels);
}

// ---- Asset

PhotoAsset::PhotoAsset(std::string root, std::string relativePath, PhotoAssetType type)
    : path_((fs::path(root) / relativePath).string()),
      relativePath_(std::move(relativePath)),
      identifier_(PhotoLibrary::assetIdentifierForPath(relativePath_)),
      extension_(extensionOf(relativePath_)),
      type_(type) {
  // The id and ext items are what assetForURL() reads back to find the asset again.
  url_ = "assets-library://asset/asset." + extension_ + "?id=" + identifier_ + "&ext=" + extension_;
}

Date PhotoAsset::date() const {
  // A photo's own recorded date wins over the file's modification time, which copying may change.
  // Videos, and photos without such a date, use the file time; if that cannot be read either, the
  // result is a default Date.
  if (type_ == PhotoAssetType::photo)
    if (auto exif = FactCache::shared().exifDateFor(path_)) return Date(*exif);
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return Date();
  // Adds the nanoseconds as a fraction: 500,000,000 become 0.5 seconds.
  return Date(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
}

int PhotoAsset::orientation() const {
  auto facts = FactCache::shared().factsFor(path_, type_);
  return facts ? facts->orientation : 1;
}

Ref<PhotoAssetRepresentation> PhotoAsset::defaultRepresentation() const {
  auto facts = FactCache::shared().factsFor(path_, type_);
  // Null when the file is gone. Otherwise the representation carries the size, dimensions and
  // orientation known at this moment and does not follow later changes.
  if (!facts) return nullptr;
  return makeRef<PhotoAssetRepresentation>(path_, url_, facts->size, facts->dimensions, facts->orientation);
}

Ref<Image> PhotoAsset::thumbnail() const {
  if (type_ != PhotoAssetType::photo) return nullptr;
  // Decoded straight into the square: a huge or lying file costs the thumbnail's memory or is refused.
  auto image = Image::withContentsOfFileScaled(path_, {kPhotoThumbnailSide, kPhotoThumbnailSide}, ImageScaling::fill);
  if (!image) return nullptr;
  return image->upright();
}

std::optional<MediaProbeResult> PhotoAsset::mediaInfo() const {
  if (type_ != PhotoAssetType::video) return std::nullopt;
  auto facts = FactCache::shared().factsFor(path_, type_);
  // Empty both for a vanished file and for one that could not be probed.
  return facts ? facts->probe : std::nullopt;
}

std::string PhotoAsset::description() const { return "<PhotoAsset " + url_ + ">"; }

// ---- Group

PhotoAssetGroup::PhotoAssetGroup(std::string name, PhotoGroupType type, std::string identifier,
                                 std::vector<Ref<PhotoAsset>> assets)
    : name_(std::move(name)), type_(type), identifier_(std::move(identifier)), assets_(std::move(assets)) {}

std::string PhotoAssetGroup::url() const { return "assets-library://group/?id=" + identifier_; }

void PhotoAssetGroup::enumerateAssets(const std::function<void(const Ref<PhotoAsset>&)>& step) const {
  for (auto& asset : assets_) step(asset);
  // The null asset marks the end, so step must expect it; an empty group makes this one call
  // alone.
  step(nullptr);
}

// Takes the first asset that yields a thumbnail. Videos and undecodable photos answer null and are
// passed over, so the cost grows with the number of such files at the front.
Ref<Image> PhotoAssetGroup::posterImage() const {
  for (auto& asset : assets_)
    if (auto image = asset->thumbnail()) return image;
  return nullptr;
}

// ---- Library

std::string PhotoLibrary::defaultRoot() { return Folders::dataRoot() + "/PhotoLibrary"; }

Ref<PhotoLibrary> PhotoLibrary::create(std::string root) { return makeRef<PhotoLibrary>(std::move(root)); }

PhotoLibrary::PhotoLibrary(std::string root)
    : root_(std::move(root)), queue_(SerialQueue::create("PhotoLibrary", QueuePriority::defaultPriority)) {}

PhotoLibrary::~PhotoLibrary() = default;

// An empty value removes the override and leaves the decision to the user defaults again.
void PhotoLibrary::setAccessRefused(std::optional<bool> refused) {
  std::lock_guard lock(accessMutex());
  accessOverride() = refused;
}

bool PhotoLibrary::accessRefused() {
  {
    // Held just for the override; the block ends before the user defaults are asked, so the two
    // locks are not nested.
    std::lock_guard lock(accessMutex());
    if (accessOverride()) return *accessOverride();
  }
  return UserDefaults::standard().boolForKey("PhotoLibraryAccessRefused");
}

std::string PhotoLibrary::assetIdentifierForPath(std::string_view relativePath) {
  // The prefix keeps assets apart from groups, events and faces of the same text. Changing a
  // file's contents keeps its identifier, while renaming or moving it makes a new one.
  return uuidForText("asset:" + std::string(relativePath));
}

// Finds the first item of that name, without percent-decoding. In "x?id=7&ext=JPG#top" the
// fragment is cut off first, then "ext" gives "JPG". An item without '=' gives an empty string, a
// missing one nullopt.
std::optional<std::string> PhotoLibrary::queryItem(std::string_view url, std::string_view name) {
  const auto question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(question + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return std::nullopt;
}

// Builds the groups from disk at each call, in a fixed order: camera roll, albums by name, events,
// faces. The types mask picks among them, and a group without assets is still listed.
std::vector<Ref<PhotoAssetGroup>> PhotoLibrary::scanGroups(unsigned types) const {
  std::vector<Ref<PhotoAssetGroup>> groups;
  std::error_code ec;
  if (types & kPhotoGroupSavedPhotos) {
    // A missing camera roll, or a link in its place, gives no group.
    if (fs::is_directory(fs::symlink_status(fs::path(root_) / kCameraRoll, ec)))
      groups.push_back(makeRef<PhotoAssetGroup>(std::string(kCameraRoll), kPhotoGroupSavedPhotos,
                                                uuidForText("group:" + std::string(kCameraRoll)),
                                                assetsOfFolder(root_, std::string(kCameraRoll))));
  }
  if (types & kPhotoGroupAlbum) {
    std::vector<std::string> folders;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
      // A separate error code keeps an unreadable entry from being taken for a failure of the
      // iteration itself.
      std::error_code statusError;
      if (!fs::is_directory(it->symlink_status(statusError))) continue;
      std::string name = it->path().filename().string();
      // The camera roll has its own group type and must not show up again as an album.
      if (name == kCameraRoll || name.empty() || name[0] == '.') continue;
      folders.push_back(std::move(name));
    }
    std::sort(folders.begin(), folders.end());
    for (auto& name : folders)
      groups.push_back(makeRef<PhotoAssetGroup>(name, kPhotoGroupAlbum, uuidForText("group:" + name),
                                                assetsOfFolder(root_, name)));
  }
  if (types & (kPhotoGroupEvent | kPhotoGroupFaces)) {
    const std::string plistPath = (fs::path(root_) / kLibraryPlist).string();
    if (fs::exists(plistPath, ec)) {
      auto plist = Plist::readFile(plistPath);
      // Events and faces have the same layout in the plist, so one loop serves both; the prefix
      // separates an event from a face with the same name.
      for (auto [kind, key, prefix] : {std::tuple{kPhotoGroupEvent, "events", "event:"},
                                       std::tuple{kPhotoGroupFaces, "faces", "face:"}}) {
        // A plist that could not be read adds no groups, but the folder groups found above are
        // still answered.
        if (!(types & kind) || !plist) continue;
        const Array* entries = (*plist)[key].array();
        if (!entries) continue;
        for (auto& entry : *entries) {
          const std::string* name = entry["name"].string();
          if (!name) continue;
          std::vector<Ref<PhotoAsset>> assets;
          if (const Array* paths = entry["assets"].array()) {
            for (auto& path : *paths) {
              const std::string* relative = path.string();
              if (!relative) continue;
              // A path that fails the check is dropped on its own; the group keeps its other
              // assets, in the plist's order.
              if (auto checked = checkedRelativePath(root_, *relative))
                assets.push_back(makeRef<PhotoAsset>(root_, *checked, *typeForExtension(extensionOf(*checked))));
            }
          }
          groups.push_back(makeRef<PhotoAssetGroup>(*name, kind, uuidForText(prefix + *name), std::move(assets)));
        }
      }
    }
  }
  return groups;
}

void PhotoLibrary::writeImageToSavedPhotosAlbum(Ref<Image> image, SaveResult done) {
  // The captured reference keeps the library alive until the queued work has run.
  auto self = std::static_pointer_cast<PhotoLibrary>(shared_from_this());
  // Each way out of the block below goes through this once: a path without an error, or an error
  // without a path.
  auto answer = [done](std::optional<std::string> path, std::optional<Error> error) {
    if (done) DispatchQueue::main().async([done, path, error] { done(path, error); });
  };
  queue_->async([self, image = std::move(image), answer] {
    if (accessRefused()) return answer(std::nullopt, accessDeniedError());
    Bytes jpeg = image ? image->JPEGRepresentation(0.9) : Bytes{};
    // Covers both a missing image and one that could not be encoded, before any folder is created.
    if (jpeg.empty()) return answer(std::nullopt, Error(std::string(kPhotoLibraryErrorDomain), kPhotoLibraryDataUnavailable));
    const std::string folder = self->root_ + "/Camera Roll";
    Error error;
    if (!FileManager::createDirectory(folder, true, &error)) return answer(std::nullopt, error);
    // After the highest "IMG_NNNN" of the roll, whatever its extension, as a
    // camera numbers its pictures; never over an existing file.
    int next = 1;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      // With "IMG_0041.MOV" as the highest, atoi reads 41 and stops at the dot, so the next name
      // is "IMG_0042.JPG". A name without digits after the underscore counts as 0 and leaves the
      // start at 1.
      if (name.size() > 4 && name.compare(0, 4, "IMG_") == 0) next = std::max(next, std::atoi(name.c_str() + 4) + 1);
    }
    // Tries at most 1000 numbers and then reports failure. The format pads to four digits but does
    // not cut, so 10000 gives five.
    for (int n = next; n < next + 1000; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.JPG", n);
      std::string path = folder + "/" + name;
      if (std::filesystem::exists(path, ec)) continue;
      std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
      if (!FileManager::writeAtomically(path, bytes, &error)) return answer(std::nullopt, error);
      // Answers the path relative to the root, the form that assetIdentifierForPath() takes.
      return answer(std::string("Camera Roll/") + name, std::nullopt);
    }
    answer(std::nullopt, Error(std::string(kPhotoLibraryErrorDomain), kPhotoLibraryDataUnavailable));
  });
}

// Calls step for each group on the library's queue, then once with null as the end mark. When
// access is refused, failure is called instead and no null step follows, so a caller waiting for
// the end must handle both.
void PhotoLibrary::enumerateGroups(unsigned types, GroupStep step, Failure failure) {
  auto self = std::static_pointer_cast<PhotoLibrary>(shared_from_this());
  queue_->async([self, types, step = std::move(step), failure = std::move(failure)] {
    if (accessRefused()) {
      if (failure) failure(accessDeniedError());
      return;
    }
    for (auto& group : self->scanGroups(types))
      if (step) step(group);
    if (step) step(nullptr);
  });
}

void PhotoLibrary::groupForURL(std::string url, GroupStep result, Failure failure) {
  auto self = std::static_pointer_cast<PhotoLibrary>(shared_from_this());
  queue_->async([self, url = std::move(url), result = std::move(result), failure = std::move(failure)] {
    if (accessRefused()) {
      if (failure) failure(accessDeniedError());
      return;
    }
    Ref<PhotoAssetGroup> found;
    // rfind with position 0 tests for a prefix without searching further.
    if (url.rfind("assets-library://group/", 0) == 0) {
      if (auto id = queryItem(url, "id"); id && !id->empty())
        for (auto& group : self->scanGroups(kPhotoGroupAll))
          if (group->identifier() == *id) {
            found = group;
            break;
          }
    }
    // A foreign, malformed or unknown URL is not a failure: the result is called with null.
    if (result) result(found);
  });
}

void PhotoLibrary::assetForURL(std::string url, AssetStep result, Failure failure) {
  auto self = std::static_pointer_cast<PhotoLibrary>(shared_from_this());
  queue_->async([self, url = std::move(url), result = std::move(result), failure = std::move(failure)] {
    if (accessRefused()) {
      if (failure) failure(accessDeniedError());
      return;
    }
    Ref<PhotoAsset> found;
    auto id = queryItem(url, "id");
    auto ext = queryItem(url, "ext");
    if (url.rfind("assets-library://asset/", 0) == 0 && id && !id->empty() && ext) {
      // Event and face groups are left out, as they refer to files by the same relative paths:
      // such an asset is found through the folder it lies directly in. The extension must match
      // too, ignoring case.
      for (auto& group : self->scanGroups(kPhotoGroupSavedPhotos | kPhotoGroupAlbum)) {
        for (auto& asset : group->assets())
          if (asset->identifier() == *id && lower(asset->extension()) == lower(*ext)) {
            found = asset;
            break;
          }
        // The break above leaves just the inner loop; this one ends the search through the groups.
        if (found) break;
      }
    }
    if (result) result(found);
  });
}

}  // namespace platform
