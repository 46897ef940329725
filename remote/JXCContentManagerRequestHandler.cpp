/*
 * Lends the content manager two callbacks for its library routes, one answering with a container
 * and one with a photo asset. Each narrows the generic response to the device server's own type
 * before sending.
 */
#include "remote/JXCContentManagerRequestHandler.h"

#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "remote/JXCHTTPServer.h"

JXCContentManagerRequestHandler::JXCContentManagerRequestHandler(Ref<JXContentManager> manager)
    : manager_(manager ? std::move(manager) : JXContentManager::sharedManager()) {}

JXCContentManagerRequestHandler::~JXCContentManagerRequestHandler() = default;

void JXCContentManagerRequestHandler::registerRoutesWithServer(JXCHTTPServer& server) {
  // Every response of the device server is a JXCHTTPServerResponse.
  JXCLibraryAnswers answers;
  answers.object = [](platform::HTTPServerResponse& response, const Ref<JXCContainer>& container) {
    // This cast is unchecked: a server that creates another response type would make it undefined
    // behaviour.
    auto& device = static_cast<JXCHTTPServerResponse&>(response);
    if (container) {
      device.respondWithObject(*container);
    } else {
      // A null container is answered with empty XML data instead of being dereferenced.
      device.respondWithXMLData({});
    }
  };
  answers.asset = [](platform::HTTPServerResponse& response, const Ref<platform::PhotoAsset>& asset) {
    static_cast<JXCHTTPServerResponse&>(response).respondWithAsset(asset);
  };
  manager_->registerRoutesWithServer(server, std::move(answers));
}
