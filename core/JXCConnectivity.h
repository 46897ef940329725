// The shell's connectivity answers, as the floors below the shell ask them
// (model, servers, content, play queues). The shell installs its answers at
// start-up (app/ZelkMobileStartup.cpp); until then every answer is NO.
// Callable from any thread.
#pragma once

#include <string_view>

#include "platform/Ref.h"

// Posted by the shell off the main thread (object null, no user info).
inline constexpr std::string_view JXCConnectivityDidChange = "JXCConnectivityDidChange";
inline constexpr std::string_view JXCLocalWiFiReachabilityChanged = "JXCLocalWiFiReachabilityChanged";
inline constexpr std::string_view JXCInternetReachabilityChanged = "JXCInternetReachabilityChanged";

// User-defaults keys of the switches.
inline constexpr std::string_view JXCOnlyShowSyncedContentKey = "JXCOnlyShowSyncedContent";
inline constexpr std::string_view JXCUseMobileDataKey = "JXCUseMobileData";
inline constexpr std::string_view JXCMobileServerEnabledKey = "JXCMobileServerEnabled";
inline constexpr std::string_view JXAllowRemotePlayKey = "JXAllowRemotePlay";

class JXCConnectivity {
 public:
  virtual ~JXCConnectivity();

  // The system may use the network.
  virtual bool online() const = 0;
  // Online and the Internet is reachable.
  virtual bool isInternetReachable() const = 0;
  // The user's switch: lists come from synced copies only.
  virtual bool onlyShowSyncedContent() const = 0;
  // This device publishes itself as a media server.
  virtual bool mobileServerEnabled() const = 0;
  // Other clients may control this device's player (and post timelines to
  // it); NO unless the shell says otherwise.
  virtual bool allowRemotePlay() const { return false; }

  static void install(Ref<JXCConnectivity> connectivity);
  // The installed answers (never null).
  static Ref<JXCConnectivity> current();
};
