// What the model floor asks of the floors above it: this device's own
// server record, the lists of a server path (the content manager's live ones
// and the stored offline copies), the synced copies of media and where their
// files lie, and the best server to play from. The shell installs it at
// start-up (app/ZelkMobileStartup.cpp); until then there is no device
// server, no list, no synced copy and no best server. Callable from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Ref.h"

class JXCContainer;
class JXCMediaObject;
class JXCServer;

class JXCModelServices {
 public:
  virtual ~JXCModelServices();

  // This device's own server record.
  virtual Ref<JXCServer> deviceServer() = 0;
  // The content manager's list of `path` on `server` (not loaded yet).
  virtual Ref<JXCContainer> containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                               const Ref<JXCContainer>& parent) = 0;
  // The stored offline copy of that list; null when none is stored.
  virtual Ref<JXCContainer> syncedContainerForServer(const Ref<JXCServer>& server, std::string_view path,
                                                     const Ref<JXCContainer>& parent) = 0;
  // The device server offers the synced content to players.
  virtual bool shareSyncedContent() = 0;
  // The stored copy of a synced item; null unless it is synced.
  virtual Ref<JXCMediaObject> syncedObjectForMedia(const Ref<JXCMediaObject>& media) = 0;
  // Where a list of `server` lies in the sync storage.
  virtual std::string syncPathForServer(const Ref<JXCServer>& server, std::string_view relativePath) = 0;
  // The file URL lies inside the sync storage.
  virtual bool isLocalStorageURL(std::string_view fileURL) = 0;
  // The file URL of a stored file of `server`.
  virtual std::string localURLForServer(const Ref<JXCServer>& server, std::string_view path) = 0;
  // The best media server known now.
  virtual Ref<JXCServer> bestServer() = 0;

  static void install(Ref<JXCModelServices> services);
  // The installed services (never null).
  static Ref<JXCModelServices> current();
  // `server` is this device's own server record (never true for null).
  static bool isDeviceServer(const Ref<JXCServer>& server);
};
