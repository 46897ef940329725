// JXImageLoader: every piece of server artwork, asked of the owning
// server's photo transcoder at a bounding box, kept in the process-wide
// image cache "JXImageCache" (memory and disk) and handed to a delegate
// with the caller's context object.
//
// Contract:
// - Every load ends with exactly one delegate call: the image, or nil on
//   any failure (no URL, no server, a refused or undecodable answer, a
//   network failure, a cancel by tag). Only a nil for a missing URL or
//   server comes on the calling thread, before the call returns; every
//   other answer comes on a background thread.
// - The cache key is computed from the transcode URL built without the
//   account service's parameters, so no token reaches a key; on disk the
//   entries are named by a SHA-256 of the key.
// - A failed load caches nothing. Loads of one key while its download is
//   under way share that one request (each is still told once); a picture
//   is in the memory cache before the loads are told, so a rebind after
//   that never asks the server again while the picture stays cached.
// - Downloads run at most kDownloadWidth at once per server (scheme, host
//   and port of the request), so a server that never answers holds up only
//   its own pictures; a cancel by tag also answers nil at once for loads of
//   that tag still waiting for their turn. A load that joined a download is
//   told nil at its end when its own tag was cancelled meanwhile; a cancel
//   of the download's tag never takes the picture from the loads it was
//   not meant for (the download runs again, untagged, for them).
// - Decoding is bounded: answers and synced files are decoded straight into
//   the box, with a pixel limit past which an image is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform {
class ImageCache;
namespace ui {
class Image;
}
}  // namespace platform

class JXCServer;

class JXImageLoaderDelegate {
 public:
  virtual ~JXImageLoaderDelegate();
  // image: nil on failure; context: the caller's contextInfo, unchanged.
  virtual void imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) = 0;
};

class JXImageLoader {
 public:
  static constexpr std::uint64_t kDiskLimit = 262'144'000;
  static constexpr long kDownloadWidth = 6;
  // The base the server's own images are moved onto: the media server as it
  // sees itself.
  static constexpr const char* kLoopbackBase = "http://127.0.0.1:32400";
  // Decoded answers and synced files past this many pixels are missing.
  static constexpr std::uint64_t kMaxPixels = 64ull << 20;

  static std::string cacheKeyForURL(const std::optional<std::string>& url, const Ref<JXCServer>& server);
  static std::optional<std::string> transcoderURLWithSource(const std::optional<std::string>& source,
                                                            const Ref<JXCServer>& server, std::int32_t width,
                                                            std::int32_t height);
  static void loadImageTranscodedFromURL(const std::optional<std::string>& source, const Ref<JXCServer>& server,
                                         const std::shared_ptr<JXImageLoaderDelegate>& delegate, std::int32_t width,
                                         std::int32_t height, const Ref<platform::Object>& contextInfo,
                                         std::int32_t loaderTag = 0);
  static void loadCachedImageForURL(const std::optional<std::string>& source, const Ref<JXCServer>& server,
                                    const std::shared_ptr<JXImageLoaderDelegate>& delegate, std::int32_t width,
                                    std::int32_t height, const Ref<platform::Object>& contextInfo);
  static void clearCache();

  // The one image cache of the process.
  static platform::ImageCache& imageCache();

 private:
  // The transcode URL; with `accountParameters` false the account service's
  // parameters are left out (the form the cache key is made from).
  static std::optional<std::string> transcoderURL(const std::optional<std::string>& source,
                                                  const Ref<JXCServer>& server, std::int32_t width,
                                                  std::int32_t height, bool accountParameters);
};
