// The settings store's directory of known media servers: the list, its
// index by identifier, the directory lock, the current server, the connect
// alert and the account-service refresh. The store owns one and keeps the
// directory's calls on itself as forwarders (see JXConfigSettings.h for the
// threading and lock rules, which are this class's).
//
// The directory reaches its store for three things only: saving, the
// "lastServer" setting, and the change notices, which go out with the
// store as their object.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Guarded.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXCService;
class JXConfigSettings;
class JXServerConfig;

namespace platform {
namespace ui {
class AlertView;
}  // namespace ui
using ui::AlertView;
}  // namespace platform

class JXServerDirectory {
 public:
  explicit JXServerDirectory(JXConfigSettings& store);
  JXServerDirectory(const JXServerDirectory&) = delete;
  JXServerDirectory& operator=(const JXServerDirectory&) = delete;

  // Recursive. Change notices raised while a thread holds it wait until
  // that thread's outermost hold ends, then go out in the order raised.
  class Lock {
   public:
    void lock();
    bool try_lock();
    void unlock();
    bool heldByCurrentThread() const { return owner_.load() == std::this_thread::get_id(); }

   private:
    friend class JXServerDirectory;
    explicit Lock(JXConfigSettings& store) : store_(store) {}
    JXConfigSettings& store_;
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;                     // under mutex_
    std::vector<std::string> pending_;  // keys to announce, under mutex_
  };

  Lock& lock() const { return lock_; }
  // Sends the store's change notice of `key` now, or, while this thread
  // holds the lock, once it lets go.
  void announce(std::string_view key);

  // ---- The list
  std::vector<Ref<JXServerConfig>> servers() const;
  void setServers(std::vector<Ref<JXServerConfig>> servers);
  // Records read from the file join the list, which is then sorted.
  void addLoadedServers(const std::vector<Ref<JXServerConfig>>& servers);
  // The first listed record with this identifier, or null; under the lock.
  Ref<JXServerConfig> serverWithIdentifier(const std::optional<std::string>& identifier) const;
  void addOrMergeServer(const Ref<JXServerConfig>& server, bool takeOwnedFlag);
  void removeConnection(const platform::Dictionary& connection, const Ref<JXServerConfig>& server);
  void removeServer(const Ref<JXServerConfig>& server);
  void removeAllConnectionsPassingTest(const std::function<bool(const platform::Dictionary&)>& test);
  void removeAllMyZelkConnections();
  void removeStaleConnectionsPassingTest(const std::function<bool(const platform::Dictionary&)>& test,
                                         const std::map<std::string, std::vector<platform::Dictionary>>& dictionary);
  std::vector<Ref<JXServerConfig>> serversWithOwnedState(bool owned) const;
  using SyncItemsTest = std::function<bool(const Ref<JXServerConfig>&)>;
  void setSyncItemsTest(SyncItemsTest test);
  bool hasSyncItems(const Ref<JXServerConfig>& server) const;
  static void sortByFriendlyName(std::vector<Ref<JXServerConfig>>& servers);

  // ---- LAN discovery
  // The record of the service takes its new name, and its place by it.
  void serviceNameChanged(const Ref<JXCService>& service);
  void removeDiscoveredConnections();

  // ---- The current server and the connect alert
  Ref<JXServerConfig> currentServer() const;
  int setCurrentServer(const Ref<JXServerConfig>& server, bool checkReachability);
  void resetCurrentServerReachability();
  void showAlertForServerName(const std::string& name, bool wasAuthorized);
  Ref<platform::AlertView> connectionErrorAlert() const;

  // ---- The account's server list (servers/JXServerDirectoryMyZelk.cpp)
  void updateMyZelkServersAndNotify(bool notify);

 private:
  // The records in list order (by friendly name in the locale's collation,
  // case ignored; ties in the order they came), with each name's key kept so
  // that placing a record copies no names, and an index by identifier.
  // Names change through the
  // directory (merge, discovery), which re-places the record.
  class ServerList {
   public:
    const std::vector<Ref<JXServerConfig>>& records() const { return records_; }
    // Takes the records and sorts them by name, stably: the list is always
    // in name order, whoever sets it.
    void replaceWith(std::vector<Ref<JXServerConfig>> records);
    // Appends and sorts the whole list, stably.
    void appendAndSort(const std::vector<Ref<JXServerConfig>>& records);
    // At its place by name, after the records of the same name.
    void insertByName(const Ref<JXServerConfig>& record);
    bool erase(const Ref<JXServerConfig>& record);
    // Re-places a listed record after its name changed.
    void nameChanged(const Ref<JXServerConfig>& record);
    Ref<JXServerConfig> firstWithIdentifier(const std::optional<std::string>& identifier) const;
    bool contains(const Ref<JXServerConfig>& record) const;

   private:
    std::size_t indexOf(const JXServerConfig* record) const;
    void sortStably();
    std::vector<Ref<JXServerConfig>> records_;
    std::vector<std::string> keys_;  // collation keys of the names, parallel to records_
    std::multimap<std::optional<std::string>, JXServerConfig*> byIdentifier_;
  };

  // Publishes servers_ as the snapshot readers see; under the lock.
  void publishServersLocked();
  Ref<JXConfigSettings> storeRef() const;

  JXConfigSettings& store_;
  mutable Lock lock_;
  ServerList servers_;  // under lock_
  platform::Guarded<std::shared_ptr<const std::vector<Ref<JXServerConfig>>>> serversSnapshot_;  // leaf lock
  platform::Guarded<SyncItemsTest> syncItemsTest_;                                             // leaf lock
  platform::Guarded<Ref<platform::AlertView>> connectionErrorAlert_;                           // leaf lock
  mutable std::mutex currentServerMutex_;  // leaf lock
  Ref<JXServerConfig> currentServer_;
  std::recursive_mutex updatingMyZelkServers_;  // held for a whole refresh
};
