// The device's photo library, kept in a folder below the data root
// ("<data root>/PhotoLibrary" unless another root is given):
// - "Camera Roll/" is the camera roll (group type 16); every other folder
//   directly below the root is an album (type 2). Their photos (.jpg,
//   .jpeg, .png) and videos (.mov, .mp4, .m4v) are the assets, in file-name
//   order; other files, folders and symbolic links are left out.
// - An optional "library.plist" at the root lists events (type 4) and faces
//   (type 8): {"events": [{"name": ..., "assets": ["Camera Roll/x.jpg"]}],
//   "faces": [...]}, asset paths relative to the root.
// - An asset's identifier is a UUID made from the SHA-1 of its relative
//   path, a group's from its kind and name: stable, nothing is written.
//   URLs: "assets-library://asset/asset.<EXT>?id=<id>&ext=<EXT>" (the
//   file's own extension) and "assets-library://group/?id=<id>".
// - Date: EXIF "DateTimeOriginal", else the file's modification time;
//   orientation from EXIF; pixel sizes from the image headers (videos:
//   their container), cached per path, size and modification time.
//
// Threads: lookups and enumerations run on the library's own serial queue
// and answer there, never on the calling thread; a group enumeration ends
// with a call with null. Assets and groups are immutable snapshots, safe
// on any thread. Access may be refused (setAccessRefused, or the user
// default "PhotoLibraryAccessRefused"): every request then fails with
// kPhotoLibraryAccessDenied.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/Image.h"
#include "platform/MediaProbe.h"
#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform {

class Image;
class SerialQueue;

inline constexpr std::string_view kPhotoLibraryErrorDomain = "PhotoLibraryErrorDomain";
enum PhotoLibraryErrorCode : std::int64_t {
  kPhotoLibraryAccessDenied = -3311,
  kPhotoLibraryDataUnavailable = -3310,
};

// Group kinds, a bit set.
enum PhotoGroupType : unsigned {
  kPhotoGroupAlbum = 2,
  kPhotoGroupEvent = 4,
  kPhotoGroupFaces = 8,
  kPhotoGroupSavedPhotos = 16,
  kPhotoGroupPhotoStream = 32,
  kPhotoGroupAll = 0xFFFFFFFFu,
};

enum class PhotoAssetType { photo, video };

// The side of the square thumbnails.
inline constexpr int kPhotoThumbnailSide = 150;

// The stored file of an asset.
class PhotoAssetRepresentation : public Object {
 public:
  PhotoAssetRepresentation(std::string path, std::string url, std::uint64_t size, std::optional<ImageSize> dimensions,
                           int orientation);
  const std::string& path() const { return path_; }
  const std::string& url() const { return url_; }
  std::string filename() const;
  std::uint64_t size() const { return size_; }
  // Of the stored pixels (not turned upright); nullopt when unreadable.
  std::optional<ImageSize> dimensions() const { return dimensions_; }
  int orientation() const { return orientation_; }
  // Up to `length` bytes from `offset`; fewer at the end; nullopt when the
  // file cannot be read.
  std::optional<Bytes> getBytes(std::uint64_t offset, std::size_t length, Error* error = nullptr) const;
  // Decoded at full size with its orientation tag (photos only).
  Ref<Image> fullResolutionImage(Error* error = nullptr, std::uint64_t maxPixels = Image::kDefaultMaxPixels) const;
  // Decoded straight into the box of the upright picture (sides <= 0:
  // unbounded), the orientation tag kept.
  Ref<Image> imageFittingSize(ImageSize box, Error* error = nullptr,
                              std::uint64_t maxPixels = Image::kDefaultMaxPixels) const;

 private:
  std::string path_, url_;
  std::uint64_t size_;
  std::optional<ImageSize> dimensions_;
  int orientation_;
};

class PhotoAsset : public Object {
 public:
  PhotoAsset(std::string root, std::string relativePath, PhotoAssetType type);
  PhotoAssetType type() const { return type_; }
  const std::string& identifier() const { return identifier_; }
  // The file's own extension ("JPG").
  const std::string& extension() const { return extension_; }
  const std::string& url() const { return url_; }
  const std::string& relativePath() const { return relativePath_; }
  const std::string& path() const { return path_; }
  Date date() const;
  int orientation() const;
  // Null when the file has gone.
  Ref<PhotoAssetRepresentation> defaultRepresentation() const;
  // 150x150, upright, cut from the middle; null for videos and unreadable
  // photos.
  Ref<Image> thumbnail() const;
  // Videos: what the container holds; nullopt when it cannot be read.
  std::optional<MediaProbeResult> mediaInfo() const;

  std::string description() const override;

 private:
  std::string path_, relativePath_, identifier_, extension_, url_;
  PhotoAssetType type_;
};

class PhotoAssetGroup : public Object {
 public:
  PhotoAssetGroup(std::string name, PhotoGroupType type, std::string identifier, std::vector<Ref<PhotoAsset>> assets);
  const std::string& name() const { return name_; }
  PhotoGroupType type() const { return type_; }
  const std::string& identifier() const { return identifier_; }
  std::string url() const;
  std::size_t numberOfAssets() const { return assets_.size(); }
  const std::vector<Ref<PhotoAsset>>& assets() const { return assets_; }
  // Each asset in order, then null.
  void enumerateAssets(const std::function<void(const Ref<PhotoAsset>&)>& step) const;
  // The thumbnail of the group's first asset that has one; null when none.
  Ref<Image> posterImage() const;

 private:
  std::string name_;
  PhotoGroupType type_;
  std::string identifier_;
  std::vector<Ref<PhotoAsset>> assets_;
};

class PhotoLibrary : public Object {
 public:
  using GroupStep = std::function<void(const Ref<PhotoAssetGroup>&)>;
  using AssetStep = std::function<void(const Ref<PhotoAsset>&)>;
  using Failure = std::function<void(const Error&)>;

  // "<data root>/PhotoLibrary".
  static std::string defaultRoot();
  static Ref<PhotoLibrary> create(std::string root = defaultRoot());
  explicit PhotoLibrary(std::string root);  // use create()
  ~PhotoLibrary() override;

  const std::string& root() const { return root_; }

  // Every group whose kind is in `types`, in order (camera roll, albums by
  // folder name, events, faces), then null.
  void enumerateGroups(unsigned types, GroupStep step, Failure failure);
  // The group, or null when no group has that URL.
  void groupForURL(std::string url, GroupStep result, Failure failure);
  // The asset, or null when no asset has that URL.
  void assetForURL(std::string url, AssetStep result, Failure failure);

  // Writes the image into the camera roll as a new JPEG file, "IMG_NNNN.JPG"
  // after the highest number there (never over another), on the library's queue; `done` runs on the main queue with
  // the relative path, or the error (access refused, a failed write).
  using SaveResult = std::function<void(const std::optional<std::string>& relativePath, const std::optional<Error>&)>;
  void writeImageToSavedPhotosAlbum(Ref<Image> image, SaveResult done);

  // The test hook of the access prompt: true refuses every request.
  static void setAccessRefused(std::optional<bool> refused);
  static bool accessRefused();

  static std::string assetIdentifierForPath(std::string_view relativePath);
  // The "id" and "ext" query items of a library URL.
  static std::optional<std::string> queryItem(std::string_view url, std::string_view name);

 private:
  std::vector<Ref<PhotoAssetGroup>> scanGroups(unsigned types) const;
  std::string root_;
  Ref<SerialQueue> queue_;
};

}  // namespace platform
