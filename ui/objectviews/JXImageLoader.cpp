#include "ui/objectviews/JXImageLoader.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cctype>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/JXCDataLoader.h"
#include "core/JXCDictionaryAdditions.h"
#include "core/JXCStringAdditions.h"
#include "platform/Image.h"
#include "platform/ImageCache.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/ui/gfx/Image.h"
#include "servers/JXCServer.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"

JXImageLoaderDelegate::~JXImageLoaderDelegate() = default;

namespace {

std::string lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The path of an absolute URL (or of a bare path), without query or fragment.
std::string pathOfURL(std::string_view url) {
  std::string_view rest = url;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
    const auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

bool isFileURL(std::string_view url) { return url.starts_with("file://"); }

// Text that can stand as a URL: an absolute URL without spaces or controls.
bool isURLText(std::string_view text) {
  if (text.find("://") == std::string_view::npos) return false;
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

Ref<JXCServer> effectiveServer(const Ref<JXCServer>& server) {
  if (server && server.get() == JXNodeServerConfig::sharedInstance().get())
    return JXMyZelkServerConfig::sharedInstance();
  return server;
}

// Where a request goes: scheme, host and port, lower case ("" for none).
std::string originOfURL(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const auto end = url.find_first_of("/?#", scheme + 3);
  return lowercase(url.substr(0, end));
}

// The download slots of one server: each blocking transfer holds one for
// as long as it lasts, so a server that takes connections and never answers
// holds up its own pictures only, never another server's.
platform::OperationQueue& downloadQueue(const std::string& origin) {
  static auto* mutex = new std::mutex;
  static auto* queues = new std::unordered_map<std::string, Ref<platform::OperationQueue>>();
  std::lock_guard lock(*mutex);
  auto& queue = (*queues)[origin];
  if (!queue) {
    queue = platform::OperationQueue::create("JXImageLoader " + origin);
    queue->setMaxConcurrentOperationCount(JXImageLoader::kDownloadWidth);
  }
  return *queue;
}

// Answers with no network that still come off the caller's thread.
platform::OperationQueue& answerQueue() {
  static auto* queue = new Ref<platform::OperationQueue>(platform::OperationQueue::create("JXImageLoader answers"));
  return **queue;
}

// Counts cancels per tag, so loads still waiting for a download slot learn
// of a cancel given before they started, and cancels the loaders of that tag
// between their check and the moment they listen for cancels themselves.
class TagCancels {
 public:
  static TagCancels& shared() {
    static auto* cancels = new TagCancels;
    return *cancels;
  }
  std::uint64_t generation(std::int32_t tag) {
    std::lock_guard lock(mutex_);
    return generations_[tag];
  }
  // Follows `loader` while it loads, unless `tag` was cancelled since `generation`.
  bool follow(std::int32_t tag, std::uint64_t generation, JXCDataLoader* loader) {
    std::lock_guard lock(mutex_);
    if (generations_[tag] != generation) return false;
    loading_.emplace(tag, loader);
    return true;
  }
  void unfollow(std::int32_t tag, JXCDataLoader* loader) {
    std::lock_guard lock(mutex_);
    for (auto [it, end] = loading_.equal_range(tag); it != end; ++it)
      if (it->second == loader) {
        loading_.erase(it);
        return;
      }
  }

 private:
  TagCancels() {
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        JXCDataLoaderShouldCancel, [this](const platform::Notification& notification) {
          auto it = notification.userInfo.find("tag");
          if (it == notification.userInfo.end()) return;
          const auto tag = static_cast<std::int32_t>(it->second.toInt(0));
          std::lock_guard lock(mutex_);
          ++generations_[tag];
          for (auto [at, end] = loading_.equal_range(tag); at != end; ++at) at->second->cancel();
        });
  }
  std::mutex mutex_;
  std::unordered_map<std::int32_t, std::uint64_t> generations_;
  std::unordered_multimap<std::int32_t, JXCDataLoader*> loading_;  // held by download() while listed
  platform::ObserverToken token_;
};

// One load from the call until its delegate is told; everything it holds is
// released after that.
struct Load {
  std::shared_ptr<JXImageLoaderDelegate> delegate;
  Ref<platform::Object> context;
  Ref<JXCServer> server;
  std::string url;
  std::string key;
  std::optional<std::string> localPath;  // the synced copy, confined to sync storage
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t tag = 0;
  std::uint64_t generation = 0;

  void tell(const Ref<platform::Image>& bitmap) const {
    Ref<platform::ui::Image> image;
    if (bitmap) image = platform::ui::Image::withBitmap(bitmap);
    delegate->imageLoaded(image, context);
  }
  platform::ImageSize box() const { return {std::max(0, width), std::max(0, height)}; }
};

// One transfer of one picture (one cache key) and every load that asks for
// that key while it is under way: each is told when it ends, so a screen
// that binds the same picture in several rows, or binds its rows again
// while they load, makes one request.
struct Download {
  std::string key;
  std::string url;
  Ref<JXCServer> server;
  platform::ImageSize box;
  // The tag the transfer is cancelled by (0: none) and its cancel count
  // when the download began. Any load of the key joins; one whose own tag
  // was cancelled is told nil at the end, and when a cancel of the
  // download's tag stopped the transfer, it runs again, untagged, for the
  // loads that were not cancelled.
  std::int32_t tag = 0;
  std::uint64_t generation = 0;
  std::vector<std::shared_ptr<Load>> loads;  // guarded by Downloads' lock
};

class Downloads {
 public:
  static Downloads& shared() {
    static auto* downloads = new Downloads;
    return *downloads;
  }

  // The load joins the transfer of its key, is answered from memory when
  // one just ended, or starts one.
  void add(const std::shared_ptr<Load>& load) {
    std::shared_ptr<Download> started;
    Ref<platform::Image> hit;
    {
      std::lock_guard lock(mutex_);
      auto at = running_.find(load->key);
      if (at != running_.end()) {
        at->second->loads.push_back(load);
        return;
      }
      // A transfer that ended stored its picture before it left the list.
      hit = JXImageLoader::imageCache().objectInMemoryForKey(load->key);
      if (!hit) {
        started = std::make_shared<Download>();
        started->key = load->key;
        started->url = load->url;
        started->server = load->server;
        started->box = load->box();
        started->tag = load->tag;
        started->generation = load->generation;
        started->loads.push_back(load);
        running_[load->key] = started;
      }
    }
    if (hit) {
      load->tell(hit);
      return;
    }
    downloadQueue(originOfURL(started->url)).addOperationWithBlock([this, started] { run(started); });
  }

 private:
  static bool cancelled(const Load& load) {
    return load.tag > 0 && TagCancels::shared().generation(load.tag) != load.generation;
  }

  void run(const std::shared_ptr<Download>& download) {
    Ref<platform::Image> bitmap = transfer(*download);
    if (bitmap) JXImageLoader::imageCache().setObjectAsync(bitmap, download->key);
    const bool stoppedByTag = !bitmap && download->tag > 0 &&
                              TagCancels::shared().generation(download->tag) != download->generation;
    std::vector<std::shared_ptr<Load>> told;
    bool again = false;
    {
      std::lock_guard lock(mutex_);
      if (stoppedByTag) {
        // The loads a cancel of the download's tag was not meant for keep it.
        std::vector<std::shared_ptr<Load>> kept;
        for (auto& load : download->loads) (cancelled(*load) ? told : kept).push_back(std::move(load));
        download->loads = std::move(kept);
        again = !download->loads.empty();
        if (again) download->tag = 0;
      }
      if (!again) {
        if (auto at = running_.find(download->key); at != running_.end() && at->second == download)
          running_.erase(at);
        for (auto& load : download->loads) told.push_back(std::move(load));
        download->loads.clear();
      }
    }
    // A load whose tag was cancelled after it joined gets nil, as it would have alone.
    for (const auto& load : told) load->tell(cancelled(*load) ? nullptr : bitmap);
    if (again) downloadQueue(originOfURL(download->url)).addOperationWithBlock([this, download] { run(download); });
  }

  // The blocking request and the decoding; nil on any failure.
  static Ref<platform::Image> transfer(const Download& download) {
    std::optional<platform::URLRequest> request = download.server->URLRequestForURL(download.url);
    if (!request) return nullptr;
    auto loader = makeRef<JXCDataLoader>(*request, nullptr);
    if (download.tag > 0) {
      loader->setTag(download.tag);
      if (!TagCancels::shared().follow(download.tag, download.generation, loader.get())) return nullptr;
    }
    loader->load();
    if (download.tag > 0) TagCancels::shared().unfollow(download.tag, loader.get());
    if (!loader->loaded()) return nullptr;
    Ref<platform::Image> bitmap;
    if (auto data = loader->data())
      bitmap = platform::Image::withDataScaled(*data, download.box, platform::ImageScaling::fit, nullptr,
                                               JXImageLoader::kMaxPixels);
    return bitmap ? bitmap->upright() : nullptr;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Download>> running_;
};

void answerMiss(const std::shared_ptr<Load>& load) {
  if (load->localPath) {
    // The synced copy, scaled on the device (the server is not there to do it).
    auto bitmap = platform::Image::withContentsOfFileScaled(*load->localPath, load->box(), platform::ImageScaling::fit,
                                                            nullptr, JXImageLoader::kMaxPixels);
    if (bitmap) {
      bitmap = bitmap->upright();
      JXImageLoader::imageCache().setObject(bitmap, load->key);
    }
    load->tell(bitmap);
    return;
  }
  // The download waits for a slot of its server's queue, so blocked
  // transfers never hold up the cache's lookups.
  Downloads::shared().add(load);
}

}  // namespace

platform::ImageCache& JXImageLoader::imageCache() {
  static auto* cache = [] {
    TagCancels::shared();  // watching cancels from the first use on
    auto* made = new Ref<platform::ImageCache>(platform::ImageCache::create("JXImageCache"));
    (*made)->setDiskByteLimit(kDiskLimit);
    return made;
  }();
  return **cache;
}

std::string JXImageLoader::cacheKeyForURL(const std::optional<std::string>& url, const Ref<JXCServer>& server) {
  std::string text = url.value_or("");
  if (auto start = text.find("url="); start != std::string::npos) {
    std::size_t end = text.size();
    for (std::string_view stop : {"&X-Zelk-", "&auth_token"})
      if (auto at = text.find(stop, start); at != std::string::npos) end = std::min(end, at);
    text = text.substr(start, end - start);
  }
  std::optional<std::string> identifier = server ? server->identifier() : std::nullopt;
  return identifier.value_or("(null)") + "?" + text;
}

std::optional<std::string> JXImageLoader::transcoderURL(const std::optional<std::string>& source,
                                                        const Ref<JXCServer>& server, std::int32_t width,
                                                        std::int32_t height, bool accountParameters) {
  if (!server || !source) return std::nullopt;
  std::optional<std::string> base = server->urlString();
  if (!base) return std::nullopt;
  if (!server->reachable()) {
    auto manager = JXCSyncManager::sharedManager();
    const std::string path = pathOfURL(*source);
    if (manager && manager->hasResourceForServer(server, path) &&
        manager->containedStoragePathForServer(server, path))
      return manager->localURLForServer(server, path);
  }
  std::string text = *source;
  if (lowercase(text).starts_with(lowercase(*base))) {
    const std::size_t cut = base->ends_with("/") ? base->size() - 1 : base->size();
    auto config = std::dynamic_pointer_cast<JXServerConfig>(server);
    const bool synced = config && config->isSynced();
    std::optional<std::string> newBase = kLoopbackBase;
    if (synced) newBase = JXMyZelkServerConfig::sharedInstance()->urlString();
    if (newBase) {
      std::string rebased = *newBase + text.substr(cut);
      if (synced && accountParameters)
        if (auto query = JXCDictionaryAdditions::queryStringValue(JXMyZelkServerConfig::sharedInstance()->URLParameters()))
          rebased = JXCStringAdditions::stringByAppendingQueryString(rebased, *query);
      if (isURLText(rebased)) text = std::move(rebased);
    }
  }
  const std::string path = "/photo/:/transcode?url=" + JXCStringAdditions::URLEncodedString(text) +
                           "&width=" + std::to_string(width) + "&height=" + std::to_string(height);
  return server->URLForPath(path);
}

std::optional<std::string> JXImageLoader::transcoderURLWithSource(const std::optional<std::string>& source,
                                                                  const Ref<JXCServer>& server, std::int32_t width,
                                                                  std::int32_t height) {
  return transcoderURL(source, server, width, height, true);
}

void JXImageLoader::loadImageTranscodedFromURL(const std::optional<std::string>& source,
                                               const Ref<JXCServer>& givenServer,
                                               const std::shared_ptr<JXImageLoaderDelegate>& delegate,
                                               std::int32_t width, std::int32_t height,
                                               const Ref<platform::Object>& contextInfo, std::int32_t loaderTag) {
  if (!delegate) return;
  if (!source || !givenServer) {
    delegate->imageLoaded(nullptr, contextInfo);
    return;
  }
  auto load = std::make_shared<Load>();
  load->delegate = delegate;
  load->context = contextInfo;
  load->server = effectiveServer(givenServer);
  load->width = width;
  load->height = height;
  load->tag = loaderTag;
  if (loaderTag > 0) load->generation = TagCancels::shared().generation(loaderTag);
  std::optional<std::string> url = transcoderURL(source, load->server, width, height, true);
  if (!url) {
    answerQueue().addOperationWithBlock([load] { load->tell(nullptr); });
    return;
  }
  load->url = *url;
  load->key = cacheKeyForURL(transcoderURL(source, load->server, width, height, false), load->server);
  if (isFileURL(load->url)) {
    // The synced copy's location comes from sync storage's own confinement.
    auto manager = JXCSyncManager::sharedManager();
    load->localPath = manager->containedStoragePathForServer(load->server, pathOfURL(*source));
    assert(load->localPath && manager->isLocalStorageURL(load->url));
    if (!load->localPath) {
      answerQueue().addOperationWithBlock([load] { load->tell(nullptr); });
      return;
    }
  }
  imageCache().objectForKey(load->key, [load](platform::ImageCache&, const std::string&,
                                              const Ref<platform::Image>& hit) {
    if (hit && hit->width() > 0 && hit->height() > 0) {
      load->tell(hit);
      return;
    }
    answerMiss(load);
  });
}

void JXImageLoader::loadCachedImageForURL(const std::optional<std::string>& source, const Ref<JXCServer>& givenServer,
                                          const std::shared_ptr<JXImageLoaderDelegate>& delegate, std::int32_t width,
                                          std::int32_t height, const Ref<platform::Object>& contextInfo) {
  if (!delegate) return;
  const Ref<JXCServer>& server = givenServer;
  const std::string key = cacheKeyForURL(transcoderURL(source, server, width, height, false), server);
  imageCache().objectForKey(key, [delegate, contextInfo](platform::ImageCache&, const std::string&,
                                                         const Ref<platform::Image>& hit) {
    delegate->imageLoaded(hit ? platform::ui::Image::withBitmap(hit) : nullptr, contextInfo);
  });
}

void JXImageLoader::clearCache() { imageCache().removeAllObjects(); }
