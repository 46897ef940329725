// "/photo/:/transcode?url=...&width=...&height=...": a picture fetched by
// URL, turned upright, fitted into the box (never enlarged; a missing or
// non-positive side is unbounded) and answered as PNG without a content
// type; 404 when no picture comes.
//
// The URL is parsed, never matched by prefix. Only two kinds are fetched:
// - this server itself (http, 127.0.0.1 or localhost, its listening port):
//   the route is dispatched in-process, no network involved;
// - a connection address (scheme, host, port) of a media server in the
//   directory: one GET that follows no redirect and stops past the size
//   cap.
// Anything else is refused. Pictures over the pixel cap are refused from
// their header, before decoding. Caps are user defaults:
// "JXCPhotoTranscoderMaxBytes" (50 MB) and "JXCPhotoTranscoderMaxPixels"
// (100 megapixels).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Image.h"
#include "platform/Logging.h"
#include "platform/Ref.h"
#include "remote/JXCHTTPRequestHandler.h"


class JXCPhotoTranscoder : public JXCHTTPRequestHandler {
 public:
  static platform::LogLevel& logLevel();
  static std::uint64_t maxBytes();
  static std::uint64_t maxPixels();

  void registerRoutesWithServer(JXCHTTPServer& server) override;

  // The picture at `url` decoded into `box` (sides <= 0: unbounded), its
  // orientation tag kept; null when none.
  static Ref<platform::Image> pictureForURL(JXCHTTPServer& server, const std::string& url,
                                            platform::ImageSize box = {});
};
