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

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCServer;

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

 private:
  JXCSyncManager();

  std::string localStoragePath_;
  std::string localStatePath_;
};
