// The device's own library on its HTTP server: the photo library as server
// XML, its thumbnails and media, and the synced items below "/sync".
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <thread>

#include "content/JXContentManager.h"
#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCDataAdditions.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXOperationMonitor.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/AlertView.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/Format.h"
#include "platform/Image.h"
#include "platform/Localization.h"
#include "platform/PhotoLibrary.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXNetUtils.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"

namespace {

namespace fs = std::filesystem;
using platform::HTTPParameters;

// The shell's switch that publishes the device as a media server.
constexpr std::string_view kMobileServerEnabledKey = "JXCMobileServerEnabled";
// A photo request that the library never answers gives up after this.
constexpr platform::Seconds kLibraryWait{20};

// The mutex and the root string are allocated on first use and never deleted, so a thread that is
// still working while the process exits cannot touch a destroyed static. This mutex guards
// libraryRoot(), so take it around every read or write of that value.
std::mutex& libraryRootMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::optional<std::string>& libraryRoot() {
  static auto* root = new std::optional<std::string>;
  return *root;
}

// Read from the user defaults on each call, so flipping the switch affects the next request
// without registering the routes again.
bool published() { return platform::UserDefaults::standard().boolForKey(kMobileServerEnabledKey); }

// The gate of every library route.
bool libraryOpen() { return published() && JXAccountManager::sharedManager()->authToken().has_value(); }

// A route of a device that does not publish itself refuses outright, so a
// peer that still knows the address gets nothing, not even an empty list.
template <class Handler>
auto refusedUnlessPublished(Handler handler) {
  // The closure keeps its own copy of the handler and asks published() per request, not at
  // registration. It does not look at the account token: handlers still have to test libraryOpen()
  // themselves.
  return [handler](platform::HTTPServerRequest& request, platform::HTTPServerResponse& response) {
    if (!published()) {
      response.setStatusCode(403);
      response.respondWithData({});
      return;
    }
    handler(request, response);
  };
}

// The model name goes through the string table because it ends up in titles and in the alert that
// the user reads.
std::string modelName() { return platform::localizedString(UIDevice::currentDevice()->model()); }

// Waits, off the library's queue, for the request that `start` makes.
bool waitForLibrary(const Ref<JXOperationMonitor>& monitor) {
  // A timeout and a refused request both come back as false. After a timeout the library may still
  // call back, so callers keep their results in shared cells that the callbacks own too, and leave
  // those cells alone when this returns false.
  if (!monitor->waitForCompletion(kLibraryWait)) {
    JXCLOG("The photo library did not answer in time");
    return false;
  }
  return monitor->wasSuccessful();
}

// "<id>.<ext>": the key without its last extension, and that extension.
std::pair<std::string, std::string> splitKey(std::string_view key) {
  // Searching from the end keeps dots inside the id: "A.B.JPG" splits into "A.B" and "JPG". A key
  // without a dot becomes the id, with an empty extension.
  const auto dot = key.rfind('.');
  if (dot == std::string_view::npos) return {std::string(key), std::string()};
  return {std::string(key.substr(0, dot)), std::string(key.substr(dot + 1))};
}

std::string lowercase(std::string text) {
  // std::tolower is undefined for negative values, which a plain char can hold for bytes above
  // 127, hence the cast to unsigned char first.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Ref<JXCContainer> libraryContainer() {
  return JXCContainer::containerWithIdentifier(std::string(JXCLibraryPluginIdentifier));
}

// The canonical place of `path` when it lies inside the canonical `root`.
std::optional<fs::path> insideRoot(const std::string& path, const std::string& root) {
  std::error_code ec;
  // canonical() resolves symbolic links and ".." and fails for a path that does not exist. An
  // empty result therefore means either "not there" or "outside the root", and callers cannot tell
  // which.
  const fs::path canonicalRoot = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path target = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  // The paths are compared component by component, not as text. With root "/a/sync", the target
  // "/a/sync2/x" stops at "sync" against "sync2" and is refused, though a plain prefix test would
  // accept it. The root itself counts as inside.
  auto [rootEnd, targetIt] = std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), target.begin(), target.end());
  if (rootEnd != canonicalRoot.end()) return std::nullopt;
  return target;
}

std::optional<std::string> contentTypeForPath(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"xml", "text/xml"},        {"html", "text/html"},      {"txt", "text/plain"},
      {"css", "text/css"},        {"js", "application/javascript"}, {"json", "application/json"},
      {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},     {"png", "image/png"},
      {"gif", "image/gif"},       {"mp4", "video/mp4"},       {"m4v", "video/x-m4v"},
      {"mov", "video/quicktime"}, {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"},
      {"ts", "video/mp2t"},       {"mp3", "audio/mpeg"},      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},       {"flac", "audio/flac"},     {"srt", "text/plain"},
  };
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "/a.b/file" has no extension. For no
  // extension, or one missing from the table, the result is empty and the caller sets no header.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  const std::string ext = lowercase(std::string(path.substr(dot + 1)));
  for (auto& [e, type] : kTypes)
    if (e == ext) return std::string(type);
  return std::nullopt;
}

}  // namespace

// ---- The handle

Ref<platform::PhotoLibrary> JXContentManager::assetsLibrary() const {
  // Hands out a strong reference taken under the lock. Callers that use the library fetch it once
  // into a local and work with that, so a request under way keeps its library even when sharing is
  // switched off meanwhile.
  std::lock_guard lock(assetsLibraryMutex_);
  return assetsLibrary_;
}

// Null clears the handle, which is how destroyAssetsLibrary works. References already handed out
// stay valid.
void JXContentManager::setAssetsLibrary(Ref<platform::PhotoLibrary> library) {
  std::lock_guard lock(assetsLibraryMutex_);
  assetsLibrary_ = std::move(library);
}

// The root is read when a library is created, so a change here does not move a library that
// already exists. Without a value, createAssetsLibrary falls back to the platform's default root.
void JXContentManager::setAssetsLibraryRoot(std::optional<std::string> root) {
  std::lock_guard lock(libraryRootMutex());
  libraryRoot() = std::move(root);
}

// May be called repeatedly: it does nothing while sharing is off or when a library is already in
// place.
void JXContentManager::createAssetsLibrary() {
  if (!shareAssets()) return;
  std::optional<std::string> root;
  {
    // The root is copied in a scope of its own, so this method does not hold the root mutex and
    // the library mutex together and sets up no lock order between them.
    std::lock_guard lock(libraryRootMutex());
    root = libraryRoot();
  }
  Ref<platform::PhotoLibrary> library;
  {
    // Checked and stored under one lock: callers switching sharing on at
    // once make one library, and the user is asked once.
    std::lock_guard lock(assetsLibraryMutex_);
    if (assetsLibrary_) return;
    library = platform::PhotoLibrary::create(root.value_or(platform::PhotoLibrary::defaultRoot()));
    assetsLibrary_ = library;
  }
  // The error callback holds a weak reference: it can tell later whether this library is still the
  // current one, without keeping a dropped library alive.
  std::weak_ptr<platform::PhotoLibrary> asked = library;
  // The first request is what asks the user for access.
  library->enumerateGroups(
      platform::kPhotoGroupAll, [](const Ref<platform::PhotoAssetGroup>&) {},
      [asked](const platform::Error& error) {
        JXCLOG("Failed to enumerate assets: %@", error);
        // The alert is user interface and belongs on the main queue, so the whole reaction to the
        // refusal moves there.
        runOnMainQueueAsync([asked] {
          auto manager = JXContentManager::sharedManager();
          // A library dropped since (sharing switched off, perhaps on again
          // with a library of its own) has nothing left to refuse.
          auto current = manager->assetsLibrary();
          // If the asked library is gone, lock() gives null, which differs from any current
          // library, so the late refusal is ignored. The test for null comes first because two
          // nulls would compare equal.
          if (!current || current != asked.lock()) return;
          auto alert = makeRef<platform::AlertView>(
              platform::localizedString("Unable to access photo library"),
              platform::format(platform::localizedString(
                                   "Zelk was unable to access your %@'s photo library. Please make sure that Zelk is "
                                   "allowed to access your photos in the Privacy section of the Settings app."),
                               modelName()),
              platform::localizedString("OK"));
          alert->show();
          // Turning sharing off makes createAssetsLibrary return early until the setting is
          // switched on again.
          manager->setShareAssets(false);
        });
      });
}

void JXContentManager::destroyAssetsLibrary() { setAssetsLibrary(nullptr); }

std::string JXContentManager::assetURLForKey(std::string_view key) {
  auto [id, ext] = splitKey(key);
  return platform::format("assets-library://asset/asset.%@?id=%@&ext=%@", ext, id, ext);
}

std::string JXContentManager::groupURLForID(std::string_view groupID) {
  return platform::format("assets-library://group/?id=%@", groupID);
}

std::string JXContentManager::titleForAssetType(std::string_view assetType) {
  // The translated pattern is chosen first and the model name is filled in afterwards, so "iPad"
  // gives "iPad Photos" in English. Any word other than "videos" takes the photo wording.
  return platform::format(platform::localizedString(assetType == "videos" ? "%@ Videos" : "%@ Photos"), modelName());
}

std::string JXContentManager::allAssetsTitleForAssetType(std::string_view assetType) {
  return platform::localizedString(assetType == "videos" ? "All Videos" : "All Photos");
}

// ---- XML builders

Ref<JXCContainer> JXContentManager::getLibraryWithParameters(const HTTPParameters&) {
  // Null stands for a closed library, which callers must tell apart from a container without
  // children.
  if (!libraryOpen()) return nullptr;
  auto container = libraryContainer();
  // The key is relative to "/library" and leads to the "/library/sections" route registered below.
  container->addObject(JXCDirectoryObject::directoryWithKey("sections", platform::localizedString("Sections")));
  return container;
}

Ref<JXCContainer> JXContentManager::getLibrarySectionsWithParameters(const HTTPParameters&) {
  if (!libraryOpen()) return nullptr;
  auto container = libraryContainer();
  std::vector<Ref<JXCBaseObject>> sections;
  // Synced sections come first, then the device's own photos and videos. Each source has its own
  // sharing switch, so with both off the result is a container with no children, not null.
  if (shareSyncedContent()) {
    auto sync = JXCSyncManager::sharedManager();
    for (const Ref<JXServerConfig>& server : JXConfigSettings::sharedInstance()->servers()) {
      // This asks the sync manager for the sections listing it holds for the server. A server
      // without one is skipped and the others still appear.
      auto stored = sync->containerForServer(server, "/library/sections", nullptr);
      if (!stored) continue;
      for (const Ref<JXCObject>& object : stored->children()) {
        auto child = std::dynamic_pointer_cast<JXCBaseObject>(object);
        if (!child) continue;
        // The path is preferred and the key stands in for it. An object with neither could not be
        // addressed by a peer and is left out.
        MFString path = child->path();
        if (!path) path = child->key();
        if (!path) continue;
        // The key is replaced by the sync path for this server, so that the entry leads to the
        // synced copy. The child object itself is changed, not a copy of it.
        child->setKey(sync->syncPathForServer(server, *path));
        sections.push_back(child);
      }
    }
  }
  // Both tests are needed: the setting may be on while no library has been created, and then the
  // sections would lead to lists that come back null.
  if (shareAssets() && assetsLibrary()) {
    struct Section {
      const char* key;
      const char* word;
      JXCObjectType type;
      const char* thumb;
    };
    // The two keys must match the "/library/photos" and "/library/videos" routes, which a peer
    // opens next.
    for (const Section& s : {Section{"/library/photos", "photos", JXCObjectType::photo, "/:/resources/photo.png"},
                             Section{"/library/videos", "videos", JXCObjectType::movie, "/:/resources/video.png"}}) {
      auto section = makeRef<JXCLibrarySectionObject>();
      section->setKey(std::string(s.key));
      section->setTitle(titleForAssetType(s.word));
      section->setType(s.type);
      section->setAgent(std::string("com.zelkapp.agents.none"));
      section->setThumb(std::string(s.thumb));
      sections.push_back(section);
    }
  }
  // Titles compare by plain "<", so capitals sort before small letters and an untitled section
  // comes first. The sort is stable: sections with equal titles keep the order in which they were
  // collected.
  std::stable_sort(sections.begin(), sections.end(), [](const Ref<JXCBaseObject>& a, const Ref<JXCBaseObject>& b) {
    return a->title().value_or("") < b->title().value_or("");
  });
  container->setChildren({sections.begin(), sections.end()});
  return container;
}

Ref<JXCContainer> JXContentManager::getSystemLibrarySectionsWithParameters(const HTTPParameters& parameters) {
  // Starts from the ordinary section list and adds what a peer needs to address this device: its
  // name, identifier, host, port and version. A closed library ends here with null.
  auto container = getLibrarySectionsWithParameters(parameters);
  if (!container) return nullptr;
  auto device = UIDevice::currentDevice();
  const auto host = JXNetUtils::ipAddressForWifi();
  const auto version = UIApplication::sharedApplication().version();
  // The port the device's HTTP server really listens on.
  const auto port = static_cast<std::int32_t>(JXDeviceServer::currentServer()->port());
  for (const Ref<JXCObject>& child : container->children()) {
    // The server fields are set on library sections. A synced entry of another class stays in the
    // list unchanged.
    auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(child);
    if (!section) continue;
    section->setPath(section->key());
    section->setServerName(device->name());
    section->setMachineIdentifier(device->identifier());
    section->setHost(host);
    section->setPort(port);
    section->setServerVersion(version);
  }
  return container;
}

Ref<JXCContainer> JXContentManager::getLibraryPhotosWithParameters(const HTTPParameters& parameters) {
  if (!libraryOpen()) return nullptr;
  // Two arguments pick the overload that lists the ways into the library; the overload with a
  // group ID lists the assets themselves.
  return getLibraryAssets("photos", parameters);
}

Ref<JXCContainer> JXContentManager::getLibraryVideosWithParameters(const HTTPParameters& parameters) {
  if (!libraryOpen()) return nullptr;
  return getLibraryAssets("videos", parameters);
}

Ref<JXCContainer> JXContentManager::getLibraryAssets(std::string_view assetType, const HTTPParameters&) {
  // This level asks the photo library for nothing. It tests that the handle exists and then
  // returns fixed entries whose relative keys match the "all", "faces" and "events" routes.
  if (!libraryOpen() || !assetsLibrary()) return nullptr;
  auto container = libraryContainer();
  container->setType(JXCContainerType::secondary);
  container->setTitles({titleForAssetType(assetType)});
  container->addObject(JXCDirectoryObject::directoryWithKey("all", allAssetsTitleForAssetType(assetType)));
  // Faces and events are offered for photos; videos get the single "all" entry.
  if (assetType == "photos") {
    container->addObject(JXCDirectoryObject::directoryWithKey("faces", platform::localizedString("By Face")));
    container->addObject(JXCDirectoryObject::directoryWithKey("events", platform::localizedString("By Event")));
  }
  return container;
}

Ref<JXCContainer> JXContentManager::getLibraryAlbumGroupsWithAssetType(std::string_view assetType,
                                                                       const HTTPParameters& parameters) {
  // The pattern "/library/:assetType/all" also matches "/library/sections/all", so "sections"
  // arrives here as if it were an asset type. It must be caught before the group look-ups. A word
  // that is none of the three gives null.
  if (assetType == "sections") return getLibrarySectionsWithParameters(parameters);
  if (assetType == "videos") return getLibraryGroupsWithType(18, assetType, parameters);
  if (assetType == "photos") return getLibraryGroupsWithType(50, assetType, parameters);
  return nullptr;
}

Ref<JXCContainer> JXContentManager::getLibraryFaceGroupsWithAssetType(std::string_view assetType,
                                                                      const HTTPParameters& parameters) {
  return getLibraryGroupsWithType(platform::kPhotoGroupFaces, assetType, parameters);
}

Ref<JXCContainer> JXContentManager::getLibraryEventGroupsWithAssetType(std::string_view assetType,
                                                                       const HTTPParameters& parameters) {
  return getLibraryGroupsWithType(platform::kPhotoGroupEvent, assetType, parameters);
}

Ref<JXCContainer> JXContentManager::getLibraryGroupsWithType(unsigned groupTypes, std::string_view assetType,
                                                             const HTTPParameters&) {
  // The handle is fetched once, before the checks, and that same reference is used to the end,
  // even if the member is cleared in between.
  auto library = assetsLibrary();
  if (!libraryOpen() || !library) return nullptr;
  auto container = libraryContainer();
  container->setType(JXCContainerType::photoAlbum);
  container->setTitles({titleForAssetType(assetType), allAssetsTitleForAssetType(assetType)});
  auto monitor = makeRef<JXOperationMonitor>();
  // Written by the library's steps before they complete the monitor, read after the wait.
  auto groups = std::make_shared<std::vector<Ref<JXCObject>>>();
  const std::string word(assetType);
  // The enumeration is started on a background queue while this thread waits on the monitor.
  // Everything is captured by value, so the library, monitor and vector outlive this call if the
  // wait times out.
  runInBackgroundAsync([=] {
    library->enumerateGroups(
        groupTypes,
        [=](const Ref<platform::PhotoAssetGroup>& group) {
          // A null group marks the end of the enumeration, and only then is the list whole.
          // Completing the monitor earlier would let the waiting thread take the vector while it
          // is still being filled.
          if (!group) {
            monitor->complete(true);
            return;
          }
          // The identifier is part of the child's key and thumbnail path, so a group without one
          // could not be opened.
          if (group->identifier().empty()) return;
          // For "photos" and group "G1" the key is "/library/photos/groups/G1/children" and the
          // thumbnail "/library/groups/G1/thumb". Both must stay in step with the routes
          // registered below.
          auto directory = JXCDirectoryObject::directoryWithKey(
              platform::format("/library/%@/groups/%@/children", word, group->identifier()), group->name());
          directory->setType(JXCObjectType::photoAlbum);
          directory->setThumb(platform::format("/library/groups/%@/thumb", group->identifier()));
          groups->push_back(directory);
        },
        [=](const platform::Error& error) {
          JXCLOG("Unable to enumerate asset groups: %@", error);
          monitor->complete(false);
        });
  });
  // On failure or timeout the groups found so far are dropped: a peer gets no container rather
  // than a list that looks complete. After success nothing more is written, so the vector can be
  // moved out.
  if (!waitForLibrary(monitor)) return nullptr;
  container->setChildren(std::move(*groups));
  return container;
}

Ref<JXCContainer> JXContentManager::getLibraryAssets(std::string_view assetType, std::string_view groupID,
                                                     const HTTPParameters&) {
  auto library = assetsLibrary();
  if (!libraryOpen() || !library) return nullptr;
  // Any word other than "photos" selects videos.
  const auto filter = assetType == "photos" ? platform::PhotoAssetType::photo : platform::PhotoAssetType::video;
  auto container = libraryContainer();
  container->setType(JXCContainerType::photo);
  container->setViewMode(std::string("131633"));
  auto monitor = makeRef<JXOperationMonitor>();
  auto items = std::make_shared<std::vector<Ref<JXCObject>>>();
  auto titles = std::make_shared<std::vector<std::string>>();
  // The callbacks build metadata through the manager, so they hold a strong reference to it.
  // shared_from_this() requires that a shared pointer owns the manager.
  auto self = std::static_pointer_cast<JXContentManager>(shared_from_this());
  const std::string url = groupURLForID(groupID);
  const std::string title = titleForAssetType(assetType);
  runInBackgroundAsync([=] {
    library->groupForURL(
        url,
        [=](const Ref<platform::PhotoAssetGroup>& group) {
          // A group that cannot be found counts as a failure, so the caller gets null and not an
          // empty album.
          if (!group) {
            monitor->complete(false);
            return;
          }
          *titles = {title, group->name()};
          // The lambda captures by reference and the monitor completes on the next statement. Both
          // depend on enumerateAssets returning after the last asset; an asynchronous one would
          // need captures by value and another end signal.
          group->enumerateAssets([&](const Ref<platform::PhotoAsset>& asset) {
            if (!asset) return;
            if (asset->type() == filter) items->push_back(self->metadataObjectForAsset(asset));
          });
          monitor->complete(true);
        },
        [=](const platform::Error&) { monitor->complete(false); });
  });
  if (!waitForLibrary(monitor)) return nullptr;
  container->setTitles(*titles);
  container->setChildren(std::move(*items));
  return container;
}

Ref<JXCContainer> JXContentManager::getLibraryAssetMetadata(std::string_view key, const HTTPParameters& parameters) {
  // Uses the media look-up for the gate and the wait, so null covers a closed library, an unknown
  // key and a timeout alike.
  auto asset = getLibraryAssetMedia(key, parameters);
  if (!asset) return nullptr;
  auto container = libraryContainer();
  container->addObject(metadataObjectForAsset(asset));
  return container;
}

Ref<JXCMediaObject> JXContentManager::metadataObjectForAsset(const Ref<platform::PhotoAsset>& asset) const {
  // The id and extension are taken from the asset's own URL: "?id=A1&ext=JPG" gives the key
  // "A1.JPG". The key keeps the extension's case because assetURLForKey rebuilds the URL from it;
  // the media container gets a lowercase copy.
  const std::string id = platform::PhotoLibrary::queryItem(asset->url(), "id").value_or("");
  const std::string ext = platform::PhotoLibrary::queryItem(asset->url(), "ext").value_or("");
  const std::string key = id + "." + ext;
  const bool photo = asset->type() == platform::PhotoAssetType::photo;

  // The tree is built from the inside out: the part names the file to fetch, the version describes
  // its format, and the media object carries the keys that peers use.
  auto part = makeRef<JXCMediaPart>();
  part->setKey("/library/assets/media/" + key);
  part->setFile(std::string());

  auto version = makeRef<JXCMediaItem>();
  version->setMediaContainer(lowercase(ext));
  auto representation = asset->defaultRepresentation();
  // A missing representation and unknown dimensions are treated alike: width and height become 0.
  const auto dimensions = representation ? representation->dimensions() : std::nullopt;
  version->setWidth(dimensions ? dimensions->width : 0);
  version->setHeight(dimensions ? dimensions->height : 0);

  // Streaming flags and codecs apply to videos. A photo skips this block, so its file is not
  // examined for media info.
  if (!photo) {
    part->setOptimizedForStreaming(true);
    version->setOptimizedForStreaming(true);
    // What the file really holds; nothing when it cannot be read.
    if (auto info = asset->mediaInfo()) {
      // Each field is optional on its own: a video without sound still reports its video codec and
      // leaves the audio fields unset.
      if (info->videoCodec) version->setVideoCodec(*info->videoCodec);
      if (info->audioCodec) version->setAudioCodec(*info->audioCodec);
      if (info->audioChannels) version->setAudioChannels(std::to_string(*info->audioChannels));
    }
  }
  version->setParts({part});

  auto media = makeRef<JXCMediaObject>();
  media->setItems({version});
  media->setType(photo ? JXCObjectType::photo : JXCObjectType::clip);
  media->setRatingKey(key);
  media->setKey("/library/metadata/" + key);
  media->setThumb("/library/assets/thumb/" + key);
  media->setTitle(std::string());
  return media;
}

// ---- Byte builders

namespace {

// Looks the asset up from the calling thread and waits for the answer.
Ref<platform::PhotoAsset> lookUpAsset(const Ref<platform::PhotoLibrary>& library, std::string_view key) {
  auto monitor = makeRef<JXOperationMonitor>();
  // The cell is shared with the callback, since a late answer may arrive after this function has
  // returned.
  auto cell = std::make_shared<Ref<platform::PhotoAsset>>();
  library->assetForURL(
      JXContentManager::assetURLForKey(key),
      [=](const Ref<platform::PhotoAsset>& asset) {
        *cell = asset;
        // The cell is filled before the monitor completes, and a null asset completes it as
        // failed. A successful wait therefore means that the cell holds an asset.
        monitor->complete(asset != nullptr);
      },
      [=](const platform::Error&) { monitor->complete(false); });
  if (!waitForLibrary(monitor)) return nullptr;
  return *cell;
}

}  // namespace

platform::Bytes JXContentManager::dataForImage(const Ref<platform::Image>& image, double, int orientation) {
  // No picture gives empty bytes, not a failure. For an existing asset without a thumbnail the
  // route then sends an empty body instead of a 404.
  if (!image) return {};
  // The orientation is applied first, because upright() works on the image that carries it. The
  // result is encoded as JPEG at quality 0.8.
  return image->withOrientation(orientation)->upright()->JPEGRepresentation(0.8);
}

std::optional<platform::Bytes> JXContentManager::getLibraryAssetGroupThumbnail(std::string_view groupID,
                                                                             const HTTPParameters&) {
  auto library = assetsLibrary();
  if (!libraryOpen() || !library) return std::nullopt;
  auto monitor = makeRef<JXOperationMonitor>();
  auto cell = std::make_shared<platform::Bytes>();
  library->groupForURL(
      groupURLForID(groupID),
      [=](const Ref<platform::PhotoAssetGroup>& group) {
        // A missing group fails the request and ends as nullopt. A group without a poster image
        // succeeds with empty bytes.
        if (!group) {
          monitor->complete(false);
          return;
        }
        *cell = dataForImage(group->posterImage(), 1.0, 1);
        monitor->complete(true);
      },
      [=](const platform::Error&) { monitor->complete(false); });
  if (!waitForLibrary(monitor)) return std::nullopt;
  return *cell;
}

std::optional<platform::Bytes> JXContentManager::getLibraryAssetThumbnail(std::string_view key,
                                                                        const HTTPParameters&) {
  auto library = assetsLibrary();
  if (!libraryOpen() || !library) return std::nullopt;
  // The handle checked above is passed on rather than fetched again, so the look-up uses the same
  // library that passed the test.
  auto asset = lookUpAsset(library, key);
  if (!asset) return std::nullopt;
  return dataForImage(asset->thumbnail(), 1.0, 1);
}

// Returns the asset and not its bytes, so the media route can leave the sending to the answer
// function it was given.
Ref<platform::PhotoAsset> JXContentManager::getLibraryAssetMedia(std::string_view key, const HTTPParameters&) {
  auto library = assetsLibrary();
  if (!libraryOpen() || !library) return nullptr;
  return lookUpAsset(library, key);
}

// ---- Routes

namespace {

// The queries a synced key may have had, most exact first, ending with none:
// the raw query, the query without the client's own "X-Zelk-" fields, "".
std::vector<std::string> queriesOfSyncedKey(std::string_view raw) {
  // For "a=1&X-Zelk-Foo=t&b=2" the result is that text, then "a=1&b=2", then "". For "a=1&b=2" the
  // filtered form equals the raw one, so two entries remain.
  std::vector<std::string> out;
  if (!raw.empty()) out.emplace_back(raw);
  std::string kept;
  size_t at = 0;
  // The last item has no "&" after it, so end becomes raw.size() and the step to end + 1 leaves
  // the loop. After a trailing "&" one more turn sees an empty item and drops it.
  while (at <= raw.size() && !raw.empty()) {
    size_t end = raw.find('&', at);
    if (end == std::string_view::npos) end = raw.size();
    const std::string_view item = raw.substr(at, end - at);
    // Without "=" the whole item is its name. The lowercase copy serves the comparison; the item
    // is kept as it was sent, because the stored name depends on its exact text.
    std::string name(item.substr(0, item.find('=')));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!item.empty() && !name.starts_with("x-zelk-")) {
      if (!kept.empty()) kept += '&';
      kept += item;
    }
    at = end + 1;
  }
  // Skipped when nothing was filtered out, or when nothing is left: the raw query or the final
  // empty one already covers that case.
  if (!kept.empty() && kept != raw) out.push_back(kept);
  out.emplace_back();
  return out;
}

}  // namespace

void JXContentManager::registerRoutesWithServer(platform::HTTPServer& server, JXCLibraryAnswers answers) {
  // The manager lives as long as the process.
  JXContentManager* self = this;
  using Request = platform::HTTPServerRequest;
  using Response = platform::HTTPServerResponse;
  // The handlers and these helpers copy the answer functions, because they run long after this
  // method has returned.
  auto xml = [answers](Response& response, const Ref<JXCContainer>& container) { answers.object(response, container); };
  // An absent parameter becomes an empty string, so the builders never receive a missing value.
  auto param = [](const Request& request, std::string_view name) { return request.param(name).value_or(""); };

  server.get("/library", refusedUnlessPublished([=](Request& request, Response& response) {
    xml(response, self->getLibraryWithParameters(request.params()));
  }));
  server.get("/library/sections", refusedUnlessPublished([=](Request& request, Response& response) {
    xml(response, self->getLibrarySectionsWithParameters(request.params()));
  }));
  server.get("/system/library/sections", refusedUnlessPublished([=](Request& request, Response& response) {
    xml(response, self->getSystemLibrarySectionsWithParameters(request.params()));
  }));
  server.get("/library/photos", refusedUnlessPublished([=](Request& request, Response& response) {
    xml(response, self->getLibraryPhotosWithParameters(request.params()));
  }));
  server.get("/library/videos", refusedUnlessPublished([=](Request& request, Response& response) {
    xml(response, self->getLibraryVideosWithParameters(request.params()));
  }));
  server.get("/library/:assetType/all", refusedUnlessPublished([=](Request& request, Response& response) {
    xml(response, self->getLibraryAlbumGroupsWithAssetType(param(request, "assetType"), request.params()));
  }));
  server.get("/library/:assetType/faces", refusedUnlessPublished([=](Request& request, Response& response) {
    xml(response, self->getLibraryFaceGroupsWithAssetType(param(request, "assetType"), request.params()));
  }));
  server.get("/library/:assetType/events", refusedUnlessPublished([=](Request& request, Response& response) {
    xml(response, self->getLibraryEventGroupsWithAssetType(param(request, "assetType"), request.params()));
  }));
  server.get("/library/:assetType/groups/:group/children", refusedUnlessPublished([=](Request& request, Response& response) {
    xml(response, self->getLibraryAssets(param(request, "assetType"), param(request, "group"), request.params()));
  }));
  // A closed gate answers an empty 200 as peers expect; a group or asset
  // that does not exist answers 404 (an empty response).
  auto closed = [self] { return !libraryOpen() || !self->assetsLibrary(); };
  server.get("/library/groups/:group/thumb", refusedUnlessPublished([=](Request& request, Response& response) {
    if (closed()) return response.respondWithData({});
    if (auto data = self->getLibraryAssetGroupThumbnail(param(request, "group"), request.params()))
      response.respondWithData(std::move(*data));
  }));
  server.get("/library/metadata/:key", refusedUnlessPublished([=](Request& request, Response& response) {
    if (closed()) return xml(response, nullptr);
    if (auto container = self->getLibraryAssetMetadata(param(request, "key"), request.params()))
      xml(response, container);
  }));
  server.get("/library/assets/thumb/:key", refusedUnlessPublished([=](Request& request, Response& response) {
    if (closed()) return response.respondWithData({});
    if (auto data = self->getLibraryAssetThumbnail(param(request, "key"), request.params()))
      response.respondWithData(std::move(*data));
  }));
  server.get("/library/assets/media/:key", refusedUnlessPublished([=](Request& request, Response& response) {
    if (closed()) return response.respondWithData({});
    if (auto asset = self->getLibraryAssetMedia(param(request, "key"), request.params()))
      answers.asset(response, asset);
  }));
  server.get("/sync/*", refusedUnlessPublished([=](Request& request, Response& response) {
    // Any way out of this route without an answer is the server's 404.
    const std::string rest = param(request, "*");
    // The wrapper has tested the publishing switch; the account and the setting for synced content
    // are tested here. Returning without an answer gives the peer a 404.
    if (rest.empty() || !libraryOpen() || !self->shareSyncedContent()) return;
    // The server has percent-decoded the path: "%2e%2e" is ".." here.
    const std::string relative = "/sync/" + rest;
    // Whole components are compared, so a name like "a..b" passes. The test comes before the path
    // is handed to the sync manager, and insideRoot checks the real location again afterwards.
    for (const auto& piece : fs::path(relative))
      if (piece == "..") return;
    auto sync = JXCSyncManager::sharedManager();
    std::error_code ec;
    // A part whose key has a query is stored under a name of its own: the
    // key asked for as it stands, then without the fields a client adds
    // to every request, then the plain location.
    std::optional<fs::path> inside;
    // The first candidate that exists wins, so a part stored under its exact query is preferred to
    // one stored under a shorter query or none.
    for (const std::string& query : queriesOfSyncedKey(request.query())) {
      const std::string location = query.empty() ? sync->localStoragePathWithRelativePath(relative)
                                                 : sync->localPartPathWithSyncPath(relative, relative + "?" + query);
      // A name that is not there (or leads outside) is no candidate.
      inside = insideRoot(location, sync->localStoragePath());
      // With a query only a regular file counts; without one a directory will do, and is answered
      // by its listing below. The empty query comes last and overwrites `inside`, so a directory
      // met on an earlier turn cannot leak out of the loop.
      if (inside && (query.empty() || fs::is_regular_file(*inside, ec))) break;
    }
    if (!inside) return;
    if (fs::is_regular_file(*inside, ec)) {
      auto file = platform::HTTPFileResponse::withPath(inside->string());
      if (!file) return;
      // An unknown extension sends the file without a Content-Type set here, not with a guessed
      // one.
      if (auto type = contentTypeForPath(inside->string())) response.setHeader("Content-Type", *type);
      response.setInnerResponse(file);
      return;
    }
    // A directory is answered with its stored "index.xml.gz". The file is resolved against the
    // root once more, since the listing could itself be a link that leads elsewhere.
    auto listing = insideRoot((*inside / "index.xml.gz").string(), sync->localStoragePath());
    if (!listing || !fs::is_regular_file(*listing, ec)) return;
    auto data = JXCDataAdditions::dataWithContentsOfCompressedFile(listing->string());
    // A listing that exists but cannot be read gives an empty body, not a 404.
    response.respondWithData(data.value_or(platform::Bytes{}));
  }));
}
