// The delegate's remote-control part: the controller manager, the remote
// play and mobile server switches, and the two discovery responders.
#include <cassert>
#include <cstdint>

#include "app/ZelkMobileAppDelegate.h"
#include "content/JXDeviceServer.h"
#include "core/JXCConnectivity.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "platform/Date.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "remote/JXCControllerManager.h"
#include "remote/JXCHTTPServer.h"
#include "remote/JXCServiceAdvertizer.h"

namespace {

constexpr std::string_view kMobileServerStateDidChange = "JXCMobileServerStateDidChange";

}  // namespace

// Makes the manager on the first call. The check and the creation share one lock, so two threads
// asking at once get the same manager. playerManager() is called before the lock is taken and so
// does not run under mutex_.
Ref<JXCControllerManager> ZelkMobileAppDelegate::controllerManager() const {
  auto players = playerManager();
  std::lock_guard lock(mutex_);
  if (!controllerManager_) {
    controllerManager_ = JXCControllerManager::create(players->localPlayer());
    // The observer holds the manager weakly, so the registration does not keep it alive. Only
    // notifications sent by `players` count, and each one disconnects the controllers, which were
    // driving the player that was active before.
    WeakRef<JXCControllerManager> weak = controllerManager_;
    activePlayerObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        JXCPlayerManagerActivePlayerDidChange, players, [weak](const platform::Notification&) {
          if (auto manager = weak.lock()) manager->disconnectAllControllers();
        });
  }
  return controllerManager_;
}

bool ZelkMobileAppDelegate::allowRemotePlay() const {
  return platform::UserDefaults::standard().boolForKey(JXAllowRemotePlayKey);
}

// Before setupServiceAdvertizers() has run there is no responder, and only the switch is stored;
// the setup reads it later and starts the player responder if it is on.
void ZelkMobileAppDelegate::setAllowRemotePlay(bool on) {
  if (auto advertizer = playerAdvertizer()) {
    if (on)
      advertizer->start();
    else
      advertizer->stop();
  }
  platform::UserDefaults::standard().setBool(JXAllowRemotePlayKey, on);
}

void ZelkMobileAppDelegate::setMobileServerEnabled(bool on) {
  if (auto advertizer = serverAdvertizer()) {
    if (on)
      advertizer->start();
    else
      advertizer->stop();
  }
  platform::UserDefaults::standard().setBool(JXCMobileServerEnabledKey, on);
  // Posted after the switch is stored, so an observer that asks mobileServerEnabled() gets the new
  // value.
  platform::NotificationCenter::defaultCenter().post(kMobileServerStateDidChange, selfRef<ZelkMobileAppDelegate>());
}

void ZelkMobileAppDelegate::setupServiceAdvertizers() {
  assert(platform::RunLoop::isMainThread() && "the responders are set up on the main thread");
  const auto endpoints = JXCNetworkEndpoints::current();
  auto device = UIDevice::currentDevice();
  const std::string identifier = device->identifier();
  const std::string version = UIApplication::sharedApplication().version().value_or("");
  // Whole seconds since 1970; the cast drops the fraction, so 1700000000.9 becomes "1700000000".
  // Both responders send this same value.
  const std::string updatedAt =
      std::to_string(static_cast<std::int64_t>(platform::Date::now().timeIntervalSince1970()));
  // The port the device server listens on (32400 in the product).
  std::uint16_t devicePort = endpoints.deviceServerPort;
  // A running HTTP server may listen on another port than the configured one, and its port wins.
  // With 32400 configured and the server on 32401, "Port" says 32401. The headers take the port as
  // it is during this call.
  if (auto server = httpServer(); server && server->isRunning()) devicePort = server->listeningPort();
  const std::string port = std::to_string(devicePort);

  auto server = makeRef<JXCServiceAdvertizer>("zelk/media-server", endpoints.discoveryMulticastGroup,
                                              endpoints.serverAdvertiserPort);
  server->setBindAddress(endpoints.advertiserBindAddress);
  server->setHeaders({{"Port", port},
                      {"Updated-At", updatedAt},
                      {"Version", version},
                      {"Server-Class", JXDeviceServer::serverClass()},
                      {"Resource-Identifier", identifier}});

  // Announces the same port and identifier as the server responder, but has its own advertiser
  // port.
  auto player = makeRef<JXCServiceAdvertizer>("zelk/media-player", endpoints.discoveryMulticastGroup,
                                              endpoints.playerAdvertiserPort);
  player->setBindAddress(endpoints.advertiserBindAddress);
  player->setHeaders({{"Port", port},
                      {"Name", device->name()},
                      {"Version", version},
                      {"Product", "Zelk/iOS"},
                      {"Protocol", "zelk"},
                      {"Protocol-Version", "1"},
                      {"Protocol-Capabilities", "playback,timeline,playqueues"},
                      {"Device-Class", "mobile"},
                      {"Resource-Identifier", identifier},
                      {"Updated-At", updatedAt}});
  {
    std::lock_guard lock(mutex_);
    // A second call keeps the first pair, drops the two new responders and starts nothing. Testing
    // one field is enough here because both are set under the same lock.
    if (serverAdvertizer_) return;
    serverAdvertizer_ = server;
    playerAdvertizer_ = player;
  }
  // Started after the lock is released, and only where the stored switch is on.
  if (mobileServerEnabled()) server->start();
  if (allowRemotePlay()) player->start();
}

// Hands out a reference taken under the lock, so callers can start or stop the responder without
// holding mutex_.
Ref<JXCServiceAdvertizer> ZelkMobileAppDelegate::serverAdvertizer() const {
  std::lock_guard lock(mutex_);
  return serverAdvertizer_;
}

Ref<JXCServiceAdvertizer> ZelkMobileAppDelegate::playerAdvertizer() const {
  std::lock_guard lock(mutex_);
  return playerAdvertizer_;
}

// Leaves the stored switches alone, which lets startServiceAdvertizers() bring back just the
// responders that were allowed.
void ZelkMobileAppDelegate::stopServiceAdvertizers() {
  if (auto advertizer = playerAdvertizer()) advertizer->stop();
  if (auto advertizer = serverAdvertizer()) advertizer->stop();
}

void ZelkMobileAppDelegate::startServiceAdvertizers() {
  if (auto advertizer = playerAdvertizer(); advertizer && allowRemotePlay()) advertizer->start();
  if (auto advertizer = serverAdvertizer(); advertizer && mobileServerEnabled()) advertizer->start();
}
