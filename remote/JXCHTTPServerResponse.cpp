/*
 * Builds the answers in layers: an error becomes a response object, an object becomes XML bytes,
 * and respondWithXMLData adds the headers before it hands the bytes to the base class. An asset
 * takes another way and replaces the inner response itself.
 */
#include "remote/JXCHTTPServerResponse.h"

#include "core/JXCResponseObject.h"
#include "core/JXCXMLDocument.h"
#include "core/UIDevice.h"
#include "remote/JXCAsyncAssetResponse.h"

JXCHTTPServerResponse::~JXCHTTPServerResponse() = default;

void JXCHTTPServerResponse::respondWithXMLData(platform::Bytes data) {
  setHeader("Content-type", "text/xml");
  setHeader("X-Zelk-Client-Identifier", UIDevice::currentDevice()->identifier());
  respondWithData(std::move(data));
}

void JXCHTTPServerResponse::respondWithXMLElement(JXCXMLNodePtr element) {
  respondWithXMLData(JXCXMLDocument::dataWithRootElement(std::move(element)));
}

void JXCHTTPServerResponse::respondWithObject(const JXCModelFoundation& object) {
  respondWithXMLData(object.XMLData());
}

void JXCHTTPServerResponse::respondWithError(long code, std::string status) {
  auto reply = makeRef<JXCResponseObject>();
  reply->setCode(static_cast<std::int32_t>(code));
  reply->setStatus(std::move(status));
  // The HTTP status is fixed: code 404 travels in the document while the status line says 500.
  setStatusCode(500);
  respondWithObject(*reply);
}

void JXCHTTPServerResponse::respondWithAsset(Ref<platform::PhotoAsset> asset) {
  setInnerResponse(makeRef<JXCAsyncAssetResponse>(std::move(asset)));
}
