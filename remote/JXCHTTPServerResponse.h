// The response a route of the device HTTP server fills, with the device's
// own answer operations. Each operation replaces the answer the response
// held. Filled by one thread at a time (the route's).
#pragma once

#include <cstdint>
#include <string>

#include "core/JXCXMLAdditions.h"
#include "platform/HTTPServer.h"

class JXCModelFoundation;
namespace platform {
class PhotoAsset;
}

class JXCHTTPServerResponse : public platform::HTTPServerResponse {
 public:
  using platform::HTTPServerResponse::HTTPServerResponse;
  ~JXCHTTPServerResponse() override;

  // "Content-type" "text/xml", "X-Zelk-Client-Identifier" the device
  // identifier, then the data; status 200 unless one was set before.
  void respondWithXMLData(platform::Bytes data);
  // A new document whose root is `element`, serialised.
  void respondWithXMLElement(JXCXMLNodePtr element);
  // The object's XML document.
  void respondWithObject(const JXCModelFoundation& object);
  // Status 500 and a "Response" document with `code` and `status`.
  void respondWithError(long code, std::string status);
  // The asset's stored bytes, streamed (JXCAsyncAssetResponse); no extra
  // header. A null asset answers an empty body.
  void respondWithAsset(Ref<platform::PhotoAsset> asset);
};
