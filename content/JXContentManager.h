// The content manager: the one place that hands out the container to show
// for a server path, live from the server or the stored offline copy from
// sync storage, with the play state still waiting to be reported laid over
// it; it also keeps and replays the play-state events of servers that could
// not be reached.
//
// Pending events: a four-level store, server identifier -> item identifier
// -> item key -> event name -> arguments (texts, with "updatedAt"), one
// property-list file per server in <documents>/Events, named
// "<server identifier>.plist" (the identifier percent-encoded, so it can
// never name a place outside that folder). The files are read back
// asynchronously when the manager is made.
//
// One instance per process (sharedManager), made on first use. Every
// operation may be called from any thread. The store is guarded by the
// event lock; the decision about an event and a replay run on the
// background queue and hold that lock for their whole length, including
// their blocking requests.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXCBaseObject;
class JXCContainer;
class JXCObject;
class JXCServer;

// User default: the device's own server publishes the synced items.
inline constexpr std::string_view JXCShareSyncedContentKey = "JXCShareSyncedContent";

class JXContentManager : public platform::Object {
 public:
  static Ref<JXContentManager> sharedManager();
  ~JXContentManager() override;

  // A new, unloaded container for the server path when the server is
  // reachable, the device online, and the device not limited to synced
  // content (or the server not a media-server record); else the stored
  // offline copy, or null when none is stored. Stored view states are laid
  // over the children of what is returned.
  Ref<JXCContainer> containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                       const Ref<JXCContainer>& parent);
  // The server the play-state events of the item go to: the recorded
  // server of its sync item for a synced item of the device's server, the
  // account service for an item of the lookup node, else its own server.
  Ref<JXCServer> serverForObject(const Ref<JXCBaseObject>& object) const;
  // Applies the pending play-state events to the objects' view state.
  void updateObjectArrayWithStoredViewState(const std::vector<Ref<JXCObject>>& objects);

  // ---- Play-state events
  // Queues the decision, on the background queue, between sending the
  // event now (reachable server, not limited to synced content) and storing
  // it. Events of servers that are neither owned nor multi-user, and of no
  // server, are dropped (logged).
  void generateEvent(std::string name, const Ref<JXCServer>& server, std::string key, std::string identifier,
                     std::optional<platform::Dictionary> arguments = std::nullopt);
  // Replays the play-state events stored for the server, asynchronously,
  // then deletes its stored file whatever the outcome of the sends.
  void sendPendingEventsForServer(const Ref<JXCServer>& server);
  // The pending event of that name for the item; nullopt when none.
  std::optional<platform::Dictionary> argumentsForEvent(std::string_view name, const Ref<JXCBaseObject>& object);
  // Drops one stored event, saving the server's file when there was one.
  void clearPendingEvent(std::string_view name, const Ref<JXCServer>& server, std::string_view key,
                         std::string_view identifier);

  // "/:/<name>?key=<key>&identifier=<identifier>" then "&<name>=<value>"
  // per argument; the key and the values percent-encoded.
  static std::string pathWithEvent(std::string_view name, std::string_view key, std::string_view identifier,
                                   const platform::Dictionary& arguments);
  // A "/sync/<device>/<server>/..." key of at least six "/"-pieces becomes
  // the server's own key (the text from the "/" after the server id).
  static std::string processKey(std::string_view key);
  // <localStoragePath>/<encoded server identifier>.plist; nullopt for a
  // server without identifier.
  std::optional<std::string> eventStoragePathForServer(const Ref<JXCServer>& server) const;
  // Reads every file of the events folder into the store (creating the
  // folder when it is missing). Done once at start, asynchronously; files
  // that cannot be read are logged and left on disk.
  void loadPendingEvents();

  const std::string& localStoragePath() const { return localStoragePath_; }
  // A copy of the in-memory store.
  platform::Dictionary pendingEvents() const;

  // The user default "JXCShareSyncedContent".
  bool shareSyncedContent() const;
  void setShareSyncedContent(bool on);

 private:
  JXContentManager();

  // All with eventLock_ held.
  void sendEvent(std::string_view name, const Ref<JXCServer>& server, std::string_view key,
                 std::string_view identifier, const platform::Dictionary& arguments);
  void storeEvent(std::string_view name, const Ref<JXCServer>& server, std::string_view key,
                  std::string_view identifier, const platform::Dictionary& arguments);
  platform::Dictionary* keyDictionaryForServer(const Ref<JXCServer>& server, std::string_view identifier,
                                               std::string_view key);
  void saveDictionaryForServer(const Ref<JXCServer>& server);
  void deleteDictionaryForServer(const Ref<JXCServer>& server);

  mutable std::recursive_mutex eventLock_;
  platform::Dictionary pendingEvents_;  // under eventLock_
  std::string localStoragePath_;
};
