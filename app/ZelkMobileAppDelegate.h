// The application delegate: the owner of the connectivity answer (two
// reachability watchers, one for the local Wi-Fi network and one for the
// Internet, and the user's mobile-data switch) and of the user switches
// that subsystems read through it.
//
// This file holds the connectivity part and the switches read by the server
// layer; launch, lifecycle and the services the delegate owns come with the
// application shell.
//
// Threads: the answers may be read from any thread; they only read the
// watchers and the user defaults. The watchers report on their own serial
// queues, so "JXCLocalWiFiReachabilityChanged", "JXCInternetReachabilityChanged"
// and "JXCConnectivityDidChange" are posted off the main thread (object
// null, no user info).
#pragma once

#include <mutex>
#include <string_view>

#include "core/JXCConnectivity.h"
#include "platform/Logging.h"
#include "platform/ObserverToken.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCControllerManager;
class JXCHTTPServer;
class JXCKeepAwake;
class JXCPlayerManager;
class JXCServiceAdvertizer;
namespace platform {
class Reachability;
namespace ui {
class Window;
}
}

// The notice names and user-defaults keys of the connectivity answer and the
// switches are in core/JXCConnectivity.h, where the lower floors read them.

class ZelkMobileAppDelegate : public platform::Object {
 public:
  // The delegate of the application, created on first use, never destroyed.
  static Ref<ZelkMobileAppDelegate> sharedDelegate();

  // Creates and starts the two watchers (once; later calls do nothing).
  // Until it ran every connectivity answer is NO.
  void setupReachability();
  Ref<platform::Reachability> localWiFiReachability() const;
  Ref<platform::Reachability> internetReachability() const;

  // The system may use the network: the local Wi-Fi is reachable, or mobile
  // data is allowed and the Internet is reachable.
  bool online() const;
  // Online and on the local Wi-Fi.
  bool isLocalWiFiReachable() const;
  // Online and the Internet is reachable.
  bool isInternetReachable() const;

  // The switches read their user default on every call. The two setters
  // store the value (also an unchanged one) and then post
  // "JXCConnectivityDidChange" from a background queue.
  bool onlyShowSyncedContent() const;
  void setOnlyShowSyncedContent(bool on);
  bool useMobileData() const;
  void setUseMobileData(bool on);
  // This device publishes itself as a media server.
  bool mobileServerEnabled() const;
  // Starts (on) or stops (off) the server responder, stores the value, then
  // posts "JXCMobileServerStateDidChange" (object: the delegate) here.
  void setMobileServerEnabled(bool on);
  // Other clients may control this device's player: the routes under
  // "/player/", timeline posts and the player responder.
  bool allowRemotePlay() const;
  // Starts (on) or stops (off) the player responder, then stores the value.
  void setAllowRemotePlay(bool on);

  // The application's one player manager, made on first use.
  Ref<JXCPlayerManager> playerManager() const;

  // The counted keep-awake of the HTTP server's connections (and later the
  // sync run), made on first use.
  Ref<JXCKeepAwake> keepAliveManager() const;
  // The device's HTTP server (app/ZelkMobileAppDelegateHTTPServer.cpp):
  // created, started on the device-server port and address of
  // JXCNetworkEndpoints (32400; 127.0.0.1 while confined to loopback), with
  // the root routes "/" and "/resources". A failed start is logged; the
  // routes are registered either way. Main thread, once.
  void setupHTTPServer();
  // Null before setupHTTPServer().
  Ref<JXCHTTPServer> httpServer() const;

  // The registry of controllers of the local player, made on first use; a
  // change of the active player sends every subscribed controller a
  // disconnect notice.
  Ref<JXCControllerManager> controllerManager() const;

  // The discovery responders as server ("zelk/media-server") and as player
  // ("zelk/media-player"), on the group, ports and bind address of
  // JXCNetworkEndpoints, with their header lines; each started when its
  // switch is on. Main thread, once (after setupHTTPServer()).
  void setupServiceAdvertizers();
  // Null before setupServiceAdvertizers().
  Ref<JXCServiceAdvertizer> serverAdvertizer() const;
  Ref<JXCServiceAdvertizer> playerAdvertizer() const;
  // The lifecycle's part: entering the background stops both responders,
  // returning to the foreground starts each whose switch is on.
  void stopServiceAdvertizers();
  void startServiceAdvertizers();
  static platform::LogLevel& logLevel();

  // The application window (null until the launch makes it).
  Ref<platform::ui::Window> window() const;
  void setWindow(Ref<platform::ui::Window> window);
  // The dark look with the orange accent, through the appearance proxies
  // (app/ZelkMobileAppDelegateAppearance.cpp): once at launch, after the
  // window exists. Main thread.
  void setupAppearance();

  ZelkMobileAppDelegate();  // use sharedDelegate()
  ~ZelkMobileAppDelegate() override;

 private:
  Ref<platform::ui::Window> window_;  // main thread
  mutable std::mutex mutex_;
  Ref<platform::Reachability> localWiFiReachability_;
  Ref<platform::Reachability> internetReachability_;
  // Re-entrant: linking the new manager's local player may post, and an
  // observer may ask for the manager again.
  mutable std::recursive_mutex playerManagerMutex_;
  mutable Ref<JXCPlayerManager> playerManager_;
  mutable Ref<JXCKeepAwake> keepAliveManager_;
  Ref<JXCHTTPServer> httpServer_;
  mutable Ref<JXCControllerManager> controllerManager_;
  mutable platform::ObserverToken activePlayerObserver_;
  Ref<JXCServiceAdvertizer> serverAdvertizer_;
  Ref<JXCServiceAdvertizer> playerAdvertizer_;
};
