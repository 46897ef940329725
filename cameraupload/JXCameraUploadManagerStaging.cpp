// The camera roll: counting, copy passes into the staging folder, staging
// names and the created date of a staged photo.
#include <fcntl.h>
#include <libexif/exif-data.h>
#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <memory>

#include "cameraupload/JXCameraUploadManager.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "platform/Console.h"
#include "platform/FileManager.h"
#include "platform/NotificationCenter.h"
#include "platform/PhotoLibrary.h"

namespace {

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char can
// hold in a name that is not ASCII. Lower case makes "IMG_1.JPG" and "IMG_1.jpg" pass the same
// tests.
std::string lowerExtension(std::string_view name) {
  std::string ext = platform::FileManager::pathExtension(name);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The upload loop makes the same test on its own. The two must agree: if this accepted a kind the
// loop passes over, such a file would keep the staging folder looking unfinished and the run would
// go idle instead of copying on.
bool isUploadable(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  const std::string ext = lowerExtension(name);
  return ext == "jpg" || ext == "png";
}

// Cuts at the last dot only, so "a.b.jpg" gives "a.b"; a name without a dot comes back whole.
std::string deletingExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// The photos of the camera roll (the filter that admits photos only).
std::vector<Ref<platform::PhotoAsset>> photosOf(const Ref<platform::PhotoAssetGroup>& group) {
  std::vector<Ref<platform::PhotoAsset>> photos;
  for (auto& asset : group->assets())
    if (asset && asset->type() == platform::PhotoAssetType::photo) photos.push_back(asset);
  return photos;
}

// Gives back the reference that exif_data_new_from_file hands out, so each early return of the
// reader releases the data.
struct ExifFree {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

// ---- Names

std::optional<std::string> JXCameraUploadManager::stagingNameForAsset(const platform::PhotoAsset& asset) {
  auto representation = asset.defaultRepresentation();
  if (!representation) return std::nullopt;
  const std::string filename = representation->filename();
  if (filename.empty()) return std::nullopt;
  // The id keeps two photos with the same file name apart in the folder and in the uploaded list.
  // A URL without one still gives a usable name, with nothing after the "#".
  const std::string id = platform::PhotoLibrary::queryItem(representation->url(), "id").value_or("");
  const std::string ext = platform::FileManager::pathExtension(filename);
  // "IMG_0001.JPG" with id "ABC" becomes "IMG_0001#ABC.JPG". The extension goes last so that tests
  // on the staged file's kind still work, and it keeps its case.
  std::string name = platform::format("%@#%@", deletingExtension(filename), id);
  if (!ext.empty()) name += "." + ext;
  return name;
}

// Builds the path only; the file need not exist. It is null when the asset has no representation
// or no file name.
std::optional<std::string> JXCameraUploadManager::filePathForAsset(const platform::PhotoAsset& asset) const {
  auto name = stagingNameForAsset(asset);
  if (!name) return std::nullopt;
  return platform::FileManager::appendingPathComponent(stagingFolder_, *name);
}

std::string JXCameraUploadManager::originalFilenameForFile(std::string_view name) {
  // The last "#" is the one the staging name added, so a stem with its own survives: "a#b#ABC.JPG"
  // gives "a#b.JPG".
  const auto hash = name.rfind('#');
  if (hash == std::string_view::npos) return std::string(name);
  std::string original(name.substr(0, hash));
  // Read from the part after the "#", so a dot inside the stem is not taken for an extension:
  // "v1.2#ABC" gives "v1.2".
  const std::string ext = platform::FileManager::pathExtension(name.substr(hash + 1));
  if (!ext.empty()) original += "." + ext;
  return original;
}

std::string JXCameraUploadManager::fileURLForPath(std::string_view path) {
  std::string url = "file://";
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Works byte by byte, so a UTF-8 character becomes several escapes. The result is the key of the
  // queued list and of carriers_, compared as plain text: one path must give one spelling, and
  // changing the unescaped set would stop saved entries from matching.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // High half first, then low: "#" is 0x23 and becomes "%23".
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::optional<std::string> JXCameraUploadManager::pathForFileURL(std::string_view url) {
  // Any other scheme gives null, which handleEndedTransfer takes as a task description that names
  // no staged file. The 7 below is the length of this prefix.
  if (url.rfind("file://", 0) != 0) return std::nullopt;
  return JXCStringAdditions::percentDecodedString(url.substr(7));
}

// ---- Dates

std::optional<platform::Dictionary> JXCameraUploadManager::exifInfoForFile(const std::string& path) {
  std::unique_ptr<ExifData, ExifFree> exif(exif_data_new_from_file(path.c_str()));
  if (!exif) {
    JXCLOG("Error reading file: %@", path);
    return std::nullopt;
  }
  // The original date is stored in this directory, not in the main image directory.
  ExifContent* content = exif->ifd[EXIF_IFD_EXIF];
  if (!content) return std::nullopt;
  platform::Dictionary info;
  for (unsigned i = 0; i < content->count; ++i) {
    ExifEntry* entry = content->entries[i];
    // Numeric entries hold raw binary values that would make no sense as text.
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data) continue;
    const char* name = exif_tag_get_name_in_ifd(entry->tag, EXIF_IFD_EXIF);
    if (!name) continue;
    // The size of an ASCII entry counts its closing NUL, which would otherwise become part of the
    // text.
    std::string text(reinterpret_cast<const char*>(entry->data), entry->size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    info.emplace(name, platform::Value(std::move(text)));
  }
  return info;
}

std::optional<platform::Date> JXCameraUploadManager::dateFromCreatedString(std::string_view text) {
  std::tm tm{};
  const std::string copy(text);
  const char* end = strptime(copy.c_str(), "%Y:%m:%d %H:%M:%S", &tm);
  // The whole text must match: anything left after the seconds, such as a fraction, is refused.
  if (!end || *end != '\0') return std::nullopt;
  // Lets mktime work out whether summer time applied on that date; the zero from the initialiser
  // would put summer photos an hour off.
  tm.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&tm);
  // mktime returns -1 for failure, but -1 is also a real time, 23:59:59 UTC on 31 December 1969.
  // Years count from 1900 and months from 0, hence 69 and 11 for that day.
  if (seconds == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
    return std::nullopt;
  return platform::Date(static_cast<double>(seconds));
}

std::optional<platform::Date> JXCameraUploadManager::createdDateForFile(const std::string& path) {
  // Each step that fails (no EXIF, no such tag, a text that does not parse) falls through to the
  // file's time.
  if (lowerExtension(path) == "jpg") {
    if (auto info = exifInfoForFile(path))
      if (const std::string* text = (*info)["DateTimeOriginal"].string())
        if (auto date = dateFromCreatedString(*text)) return date;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The copy set the modification time to the photo's date.
  return platform::Date(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
}

// ---- Counting

void JXCameraUploadManager::calculateNumberOfPhotosRemaining(std::function<void(std::int32_t)> completion) {
  // A negative value means nothing has been counted yet; a count of 0 or more is answered without
  // going through the library.
  if (const std::int32_t count = remaining_.load(); count >= 0) {
    if (completion) completion(count);
    return;
  }
  // Each group adds its own count to this, so it has to leave -1 first: 5 photos would otherwise
  // read as 4.
  remaining_ = 0;
  auto self = selfRef<JXCameraUploadManager>();
  auto done = std::make_shared<bool>(false);
  library_->enumerateGroups(
      platform::kPhotoGroupSavedPhotos,
      [self, completion, done](const Ref<platform::PhotoAssetGroup>& group) {
        // A null group marks the end of the enumeration. The shared flag keeps the completion from
        // being called again should another null follow.
        if (!group) {
          if (!*done && completion) completion(self->remaining_.load());
          *done = true;
          return;
        }
        std::int32_t count = 0;
        for (auto& asset : photosOf(group)) {
          auto name = stagingNameForAsset(*asset);
          // The same tests as in copyPass, so the count covers what the passes would take. The
          // uploaded list is keyed by staging name, the copied list by asset URL.
          if (!name || self->hasUploadedPhotoWithName(*name) || self->hasCopiedPhotoForURL(asset->url())) continue;
          ++count;
        }
        self->remaining_ += count;
      },
      [self, completion](const platform::Error&) {
        JXCLOG("User didn't allow access to photos");
        if (completion) completion(self->remaining_.load());
      });
}

// ---- Copy passes

bool JXCameraUploadManager::hasUnprocessedPhotos() const {
  // Looks at the folder, not at the lists, so a file already queued counts too. That is why
  // endRunIfStuck asks for the queued list first.
  for (auto& name : platform::FileManager::contentsOfDirectory(stagingFolder_))
    if (isUploadable(name)) return true;
  return false;
}

void JXCameraUploadManager::preparePhotos() {
  std::uint64_t run;
  bool active;
  {
    // stop() clears the switch and moves the generation together.
    std::lock_guard lock(runMutex_);
    run = runGeneration_.load();
    active = isActive();
  }
  if (!active) {
    // No pass will follow that could answer a waiting background fetch.
    answerFetchHandler();
    return;
  }
  // The pass under way hands over to the next step itself.
  if (copying_.exchange(true)) return;
  JXCLOG("Starting copy phase");
  auto self = selfRef<JXCameraUploadManager>();
  // Tells the null group that ends a normal enumeration from one that comes alone. Without it an
  // empty library would leave copying_ set and the run would never finish.
  auto sawRoll = std::make_shared<bool>(false);
  library_->enumerateGroups(
      platform::kPhotoGroupSavedPhotos,
      [self, sawRoll, run](const Ref<platform::PhotoAssetGroup>& group) {
        if (group) {
          *sawRoll = true;
          self->copyPass(photosOf(group), run);
        } else if (!*sawRoll) {
          self->copyPass({}, run);  // no camera roll: nothing to copy
        }
      },
      [self](const platform::Error&) {
        JXCLOG("User didn't allow access to photos");
        // No copyPass runs on this path to clear the flag; left set, it would turn away each later
        // pass.
        self->copying_ = false;
        self->goIdle("no access to the photos");
      });
}

// A photo that cannot be read or written is skipped without being listed, so a later pass tries it
// again. A pass that copied something hands over to the upload loop, which comes back for the next
// pass.
void JXCameraUploadManager::copyPass(const std::vector<Ref<platform::PhotoAsset>>& assets, std::uint64_t run) {
  int copied = 0;
  for (auto& asset : assets) {
    // A scope per photo: its bytes are gone before the next one is read.
    auto name = stagingNameForAsset(*asset);
    if (!name) continue;  // no file name, no staging name
    if (hasUploadedPhotoWithName(*name)) continue;
    if (hasCopiedPhotoForURL(asset->url())) continue;
    auto representation = asset->defaultRepresentation();
    platform::Error readError;
    std::optional<platform::Bytes> bytes =
        representation ? representation->getBytes(0, representation->size(), &readError) : std::nullopt;
    // No bytes are an error unless the photo itself has size 0. A missing representation leaves
    // bytes null, so the second half is never evaluated on a null pointer.
    if (!bytes || (bytes->empty() && representation->size() > 0)) {
      JXCLOG("Error occured copying data: %@", readError.localizedDescription());
      continue;
    }
    const std::string path = platform::FileManager::appendingPathComponent(stagingFolder_, *name);
    platform::console(platform::format("Using temporary path: %@", path));
    platform::Error writeError;
    const bool written = platform::FileManager::writeAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &writeError);
    bytes.reset();
    if (!written) {
      JXCLOG("Error writing file to path: %@ - %@", path, writeError.localizedDescription());
      continue;
    }
    const double date = asset->date().timeIntervalSince1970();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(date);
    // The part after the point becomes nanoseconds: 1000.25 gives 1000 s and 250000000 ns.
    // createdDateForFile reads this back for png files and for jpg files without a usable EXIF
    // date.
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((date - static_cast<double>(static_cast<time_t>(date))) * 1e9);
    // The cast cuts towards zero, so a date before 1970 such as -1.5 leaves a fraction of -0.5,
    // and utimensat refuses negative nanoseconds.
    if (times[0].tv_nsec < 0) times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    JXCLOG("Copied file to: %@", path);
    // Listed only once the file is written, so a failed copy is not taken as done. Saving waits
    // for the end of the pass, which writes the list once instead of once per photo.
    addToList(List::copied, asset->url(), false);
    ++copied;
    // Tested after a copy, so a pass takes at least one readable photo even when time is short.
    // Skipped photos do not count towards the limit.
    if (copied >= kPhotosPerPass || !hasMoreBackgroundTime()) break;
  }
  auto self = selfRef<JXCameraUploadManager>();
  runOnMainQueueAsync([self] { self->saveList(List::copied); });
  // Has to come before the upload loop is asked for: that loop may call preparePhotos from the
  // upload queue, which would return at once with the flag still set and leave the run standing.
  copying_ = false;
  if (copied > 0) {
    // Carries the generation read when the pass began, so a stop during the copying makes the loop
    // send nothing.
    uploadCopiedPhotos(run);
    return;
  }
  JXCLOG("No photos copied.");
  endBackgroundTimeSession();  // before the run reads as over
  active_ = false;
  platform::NotificationCenter::defaultCenter().post(JXCameraUploadDidFinishUploadingPhotosNotification);
  answerFetchHandler();
}
