// The device HTTP server's start-up and its two root routes.
#include "app/ZelkMobileAppDelegate.h"
#include "remote/JXCKeepAliveManager.h"

#include <cassert>

#include "content/JXDeviceServer.h"
#include "core/JXCKeepAwake.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/JXCRootContainer.h"
#include "core/JXCXMLDocument.h"
#include "core/UIDevice.h"
#include "model/JXCDirectoryObject.h"
#include "remote/JXCBundledResourceRequestHandler.h"
#include "remote/JXCContentManagerRequestHandler.h"
#include "remote/JXCHTTPServer.h"
#include "remote/JXCPhotoTranscoder.h"
#include "remote/JXCRemoteControlRequestHandler.h"
#include "remote/JXCTimelineRequestHandler.h"
#include "remote/JXCZelkPlayerConnection.h"
#include "platform/RunLoop.h"

namespace {

constexpr std::string_view kProduct = "Zelk/iOS";
constexpr std::string_view kPlatform = "iOS";

// "/": a secondary server with one library.
void answerRoot(JXCHTTPServerRequest&, JXCHTTPServerResponse& response) {
  auto device = UIDevice::currentDevice();
  auto root = makeRef<JXCRootContainer>();
  root->setMachineIdentifier(device->identifier());
  root->setFriendlyName(device->name());
  root->setServerClass(JXDeviceServer::serverClass());
  root->addObject(JXCDirectoryObject::directoryWithKey("library", "Library"));
  response.respondWithObject(*root);
}

// "/resources": this device as a player and as a server, streamed into
// its bytes (those of the same libxml2 tree, without building it).
void answerResources(JXCHTTPServerRequest&, JXCHTTPServerResponse& response) {
  auto device = UIDevice::currentDevice();
  const std::string name = device->name();
  const std::string identifier = device->identifier();
  const std::string version = device->systemVersion();
  JXCXMLWriter writer;
  writer.startElement("MediaContainer");

  writer.startElement("Player");
  writer.attribute("title", name);
  writer.attribute("product", kProduct);
  writer.attribute("protocolVersion", "1");
  writer.attribute("protocolCapabilities", "playback,timeline");
  writer.attribute("machineIdentifier", identifier);
  writer.attribute("platform", kPlatform);
  writer.attribute("platformVersion", version);
  writer.endElement();

  writer.startElement("Server");
  writer.attribute("title", name);
  writer.attribute("product", kProduct);
  writer.attribute("machineIdentifier", identifier);
  writer.attribute("platform", kPlatform);
  writer.attribute("platformVersion", version);
  writer.endElement();

  writer.endElement();
  response.respondWithXMLData(writer.finish());
}

}  // namespace

platform::LogLevel& ZelkMobileAppDelegate::logLevel() {
  static auto* level = new platform::LogLevel(platform::kLogLevelDebug);
  return *level;
}

Ref<JXCKeepAwake> ZelkMobileAppDelegate::keepAliveManager() const {
  std::lock_guard lock(mutex_);
  if (!keepAliveManager_) keepAliveManager_ = JXCKeepAliveManager::create();
  return keepAliveManager_;
}

void ZelkMobileAppDelegate::setupHTTPServer() {
  assert(platform::RunLoop::isMainThread() && "the HTTP server is set up on the main thread");
  auto server = makeRef<JXCHTTPServer>(keepAliveManager());
  {
    std::lock_guard lock(mutex_);
    if (httpServer_) return;
    httpServer_ = server;
  }
  const auto endpoints = JXCNetworkEndpoints::current();
  server->setPort(endpoints.deviceServerPort);
  server->setListenAddress(endpoints.deviceServerAddress);
  platform::Error error;
  server->start(&error);
  if (!error.isEmpty()) {
    ZLOG_ERROR(logLevel().load(), "Error starting HTTP server: %@", error);
    ZLOG_NOTICE("HTTP server not running: %@", error);
  } else {
    ZLOG_INFO(logLevel().load(), "HTTP Server running on port %d", static_cast<int>(server->listeningPort()));
    ZLOG_NOTICE("HTTP server on %@:%d", server->listenAddress(), static_cast<int>(server->listeningPort()));
  }
  // The request handlers of the other subsystems in their order: remote
  // control, timelines, bundled resources, the content manager, the photo
  // transcoder.
  server->addRequestHandler(makeRef<JXCRemoteControlRequestHandler>(controllerManager()));
  server->addRequestHandler(makeRef<JXCTimelineRequestHandler>(playerManager()));
  server->addRequestHandler(makeRef<JXCBundledResourceRequestHandler>());
  server->addRequestHandler(makeRef<JXCContentManagerRequestHandler>());
  server->addRequestHandler(makeRef<JXCPhotoTranscoder>());
  // Both answer from memory, so they need no hop off the io thread.
  server->get("/", answerRoot, JXCHTTPServer::RouteKind::nonBlocking);
  server->get("/resources", answerResources, JXCHTTPServer::RouteKind::nonBlocking);
  // Controlled players post their timelines to the port this server listens
  // on, and the device's server record names that port too.
  WeakRef<JXCHTTPServer> weak = server;
  JXCZelkPlayerConnection::setTimelinePortSource([weak]() -> long {
    auto running = weak.lock();
    return running && running->isRunning() ? static_cast<long>(running->listeningPort()) : 0;
  });
  JXDeviceServer::setPortSource([weak]() -> int {
    auto running = weak.lock();
    return running && running->isRunning() ? static_cast<int>(running->listeningPort()) : 0;
  });
}

Ref<JXCHTTPServer> ZelkMobileAppDelegate::httpServer() const {
  std::lock_guard lock(mutex_);
  return httpServer_;
}
