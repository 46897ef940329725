// The offline sync engine's manager. This file holds what the rest of the
// system asks of sync storage today: where the mirror of a server path lies
// (the folder tree under "SyncStorage" in the documents folder) and its file
// URL. The sync list, runs and media states come with the engine itself.
//
// Layout: a server path P of server S has the sync path
// "/sync/<device id>/<S's identifier>P" (a path that already begins with
// "/sync" is its own sync path); its location is the storage root followed
// by the percent-encoded pieces of the sync path, the query dropped.
//
// Threads: the path operations are pure functions of their arguments and the
// storage root; call them from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCContainer;
class JXCMediaObject;
class JXCServer;
class JXCSyncItem;

class JXCSyncManager : public platform::Object {
 public:
  // The one manager, made on first use.
  static Ref<JXCSyncManager> sharedManager();
  ~JXCSyncManager() override;

  // <documents>/SyncStorage; not created in advance.
  const std::string& localStoragePath() const { return localStoragePath_; }
  // <documents>/SyncState; created with the manager.
  const std::string& localStatePath() const { return localStatePath_; }

  // The path itself when it begins with "/sync", else
  // "/sync/<device id>/<server id><path>".
  std::string syncPathForServer(const Ref<JXCServer>& server, std::string_view relativePath) const;
  // The location of a sync path below the storage root. Pieces "." and ".."
  // are encoded like any other text, so no path names a place above the
  // root.
  std::string localStoragePathWithRelativePath(std::string_view syncPath) const;
  std::string localStoragePathForServer(const Ref<JXCServer>& server, std::string_view relativePath) const;
  // The file URL of that location, whether or not a file is there.
  std::string localURLForServer(const Ref<JXCServer>& server, std::string_view path) const;

  // Whether a "file://" URL names a place inside the storage root once ".."
  // and symbolic links are followed. False for other URLs and other hosts.
  bool isLocalStorageURL(std::string_view fileURL) const;

  // ---- Offline copies
  // The stored copy of a server list, bound to this device's own server;
  // null when nothing is stored. Never loaded over the network.
  Ref<JXCContainer> containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                       const Ref<JXCContainer>& parent);
  bool hasContainerForServer(const Ref<JXCServer>& server, std::string_view path) const;
  // The stored copy of a synced item; null unless the item is synced.
  Ref<JXCMediaObject> syncedObjectForMedia(const Ref<JXCMediaObject>& media);

  // ---- Sync items and runs
  // The sync items whose server equals `server`, in list order.
  std::vector<Ref<JXCSyncItem>> syncItemsForServer(const Ref<JXCServer>& server) const;
  // Starts a sync run on a background queue unless there is nothing to
  // sync or a run is under way.
  void sync();

 private:
  JXCSyncManager();

  std::string localStoragePath_;
  std::string localStatePath_;
};
