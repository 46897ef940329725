// The content manager: the one place that hands out the container to show
// for a server path, live from the server or the stored offline copy from
// sync storage, with the play state still waiting to be reported laid over
// it. It also reports play-state events (keeping those that could not be
// delivered), edits the account's playlists, and keeps the home content
// merged across all servers.
//
// Pending events: a four-level store, server identifier -> item identifier
// -> item key -> event name -> arguments (texts, with "updatedAt"), one
// property-list file per server in <documents>/Events, named
// "<server identifier>.plist" (the identifier percent-encoded, so it can
// never name a place outside that folder). Files are written atomically on
// the store's own serial queue, which also reads them back once when the
// manager is made (before any write).
//
// Delivery: an event that cannot be sent now, or whose send fails (no
// answer, time-out, a status of 500 or above), is stored; a replay removes
// only what was delivered or refused with a 4xx status (never deliverable).
// Of two events of one name for one item, the one generated later wins, and
// a clear removes every event of that name generated before it.
//
// Locks (content/JXContentManager*.cpp):
// - eventLock_ guards the store in memory. It is held only for memory work:
//   never across an HTTP request or a file write, so a thread that looks
//   up, clears or reports never waits for the network or the disk. Every
//   change of the store (load, store, clear, a replay's removals) runs on
//   the store's queue, which also writes the files, so a write reads the
//   store without the lock; clears are numbered by the caller and applied
//   there, so the main thread never waits for the lock to clear.
// - one lock per merged list (libraryLock_, channelsLock_, onDeckLock_,
//   recentlyAddedLock_, playlistLock_, queueAndRecommendationsLock_)
//   serialises rebuilds of that list; the library merge also holds the
//   directory lock of the settings store inside libraryLock_. The merged
//   notifications are posted after the list lock is released, so an
//   observer may wait for another thread that rebuilds the same list.
// - listsMutex_ is the leaf lock of the list fields; getters hand out
//   copies and never wait for a rebuild.
//
// One instance per process (sharedManager), made on first use, never
// destroyed. Every operation may be called from any thread; the blocking
// ones (playlist edits, deleteObject, updateQueueAndRecommendations) never on
// the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/JXCEnums.h"
#include "platform/Error.h"
#include "platform/HTTPServer.h"
#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXCBaseObject;
class JXCContainer;
class JXCLibrarySectionObject;
class JXCMediaObject;
class JXCObject;
class JXCRootObject;
class JXCServer;
class JXOperationMonitor;
namespace platform {
class Image;
class PhotoAsset;
class PhotoLibrary;
class SerialQueue;
struct Notification;
}  // namespace platform

// User defaults: the device's own server publishes the synced items / the
// photo library.
inline constexpr std::string_view JXCShareSyncedContentKey = "JXCShareSyncedContent";
inline constexpr std::string_view JXCShareAssetsKey = "JXCShareAssets";

// Posted with no object after the rebuild of a merged list.
inline constexpr std::string_view JXCLibrarySectionsDidUpdate = "JXCLibrarySectionsDidUpdate";
inline constexpr std::string_view JXCChannelsDidUpdate = "JXCChannelsDidUpdate";
inline constexpr std::string_view JXCRecentlyAddedDidUpdate = "JXCRecentlyAddedDidUpdate";
inline constexpr std::string_view JXCOnDeckDidUpdate = "JXCOnDeckDidUpdate";
inline constexpr std::string_view JXCPlaylistsDidUpdateNotification = "JXCPlaylistsDidUpdateNotification";
inline constexpr std::string_view JXCQueueDidUpdate = "JXCQueueDidUpdate";
inline constexpr std::string_view JXCRecommendationsDidUpdate = "JXCRecommendationsDidUpdate";

// Errors of the playlist edits: code 1 an item without playlist item id,
// code 2 an item whose rating key is not a web address, else the HTTP
// status of the refusal.
inline constexpr std::string_view JXMyZelkErrorDomain = "JXMyZelkErrorDomain";

// The identifier under which progress and watched state are mirrored to the
// account service.
inline constexpr std::string_view JXCMyZelkPluginIdentifier = "com.zelkapp.plugins.myzelk";

// How the device's HTTP server answers; the floor that owns the server
// gives them to registerRoutesWithServer.
struct JXCLibraryAnswers {
  // The object's XML with the device's headers; null: those headers and an
  // empty body.
  std::function<void(platform::HTTPServerResponse&, const Ref<JXCContainer>&)> object;
  // The asset's stored bytes, streamed.
  std::function<void(platform::HTTPServerResponse&, const Ref<platform::PhotoAsset>&)> asset;
};

class JXContentManager : public platform::Object {
 public:
  using Objects = std::vector<Ref<JXCObject>>;
  using CloudLibrarySections = std::map<std::string, Ref<JXCLibrarySectionObject>, std::less<>>;

  static Ref<JXContentManager> sharedManager();
  ~JXContentManager() override;

  // ---- What the floors above provide (installed at start-up)
  // Whether the device may use the network; the application shell installs
  // its answer. Until then the device counts as offline.
  static void setOnlineTest(std::function<bool()> test);
  static bool online();
  // The account's cloud-synced library sections by UUID; the sync engine
  // installs its answer. Until then there are none.
  static void setCloudLibrarySectionsSource(std::function<CloudLibrarySections()> source);
  static CloudLibrarySections cloudLibrarySections();
  // The built-in import plug-ins, whose channels keep their store flag.
  static const std::vector<std::string>& importPluginIdentifiers();

  // ---- Container access
  // A new, unloaded container for the server path when the server is
  // reachable, the device online, and the device not limited to synced
  // content (or the server not a media-server record); else the stored
  // offline copy, or null when none is stored. Stored view states are laid
  // over the children of what is returned.
  Ref<JXCContainer> containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                       const Ref<JXCContainer>& parent);
  // Reloads the container's children on the background queue; returns at
  // once. The monitor completes with success when offline or already
  // loaded (unless forced) and after a reload, without it when the reload
  // failed or the container has no path.
  Ref<JXOperationMonitor> refreshContainer(const Ref<JXCContainer>& container, bool force = false);
  // The server the play-state events of the item go to: the recorded
  // server of its sync item for a synced item of the device's server, the
  // account service for an item of the lookup node, else its own server.
  Ref<JXCServer> serverForObject(const Ref<JXCBaseObject>& object) const;
  // Applies the pending play-state events to the objects' view state.
  void updateObjectArrayWithStoredViewState(const std::vector<Ref<JXCObject>>& objects);

  // ---- Play-state reports (content/JXContentManagerEvents.cpp); none of
  // them waits for the network.
  // A progress report, time in milliseconds.
  void markProgressWithMedia(const Ref<JXCMediaObject>& media, std::int32_t time, JXCProgressState state,
                             bool notifyMyZelk, bool updateViewOffset);
  void scrobbleObject(const Ref<JXCBaseObject>& object);
  void unscrobbleObject(const Ref<JXCBaseObject>& object);
  void rateObject(const Ref<JXCBaseObject>& object, std::int32_t rating);
  // Copies the item's watched state into the first equal element of the
  // list and posts the notification (when given); nothing when none is equal.
  void updatePlaylistArray(const Objects& objects, const Ref<JXCBaseObject>& object,
                           std::optional<std::string_view> notification);

  // ---- Play-state events
  // Queues the decision, on the background queue, between sending the
  // event now (reachable server, not limited to synced content) and storing
  // it. Events of servers that are neither owned nor multi-user, and of no
  // server, are dropped (logged).
  void generateEvent(std::string name, const Ref<JXCServer>& server, std::string key, std::string identifier,
                     std::optional<platform::Dictionary> arguments = std::nullopt);
  // Replays the server's stored events on the background queue; what was
  // delivered (or refused with a 4xx status) leaves the store, the rest
  // stays for the next replay. One replay per server at a time: a call
  // while one runs makes it go round once more.
  void sendPendingEventsForServer(const Ref<JXCServer>& server);
  // The account service is never refreshed like a media server: its stored
  // events are replayed when it may be reachable again (online, signed in,
  // not only synced content): on a connectivity change, a sign-in, an
  // account-state update, and after an event reached it.
  void sendPendingAccountEvents();
  // The pending event of that name for the item; nullopt when none.
  std::optional<platform::Dictionary> argumentsForEvent(std::string_view name, const Ref<JXCBaseObject>& object);
  // Drops one stored event (and every one of that name generated before).
  // Applied on the store's queue: a lookup sees it once that queue has run it
  // (flushPendingEventFiles waits for that).
  void clearPendingEvent(std::string_view name, const Ref<JXCServer>& server, std::string_view key,
                         std::string_view identifier);

  // "/:/<name>?key=<key>&identifier=<identifier>" then "&<name>=<value>"
  // per argument; every name and value percent-encoded.
  static std::string pathWithEvent(std::string_view name, std::string_view key, std::string_view identifier,
                                   const platform::Dictionary& arguments);
  // A "/sync/<device>/<server>/..." key of at least six "/"-pieces becomes
  // the server's own key (the text from the "/" after the server id).
  static std::string processKey(std::string_view key);
  // <localStoragePath>/<encoded server identifier>.plist; nullopt for a
  // server without identifier.
  std::optional<std::string> eventStoragePathForServer(const Ref<JXCServer>& server) const;
  // Reads every file of the events folder into the store (creating the
  // folder when it is missing); what the store learned since start wins
  // over the files. Done once at start on the store's queue; files that
  // cannot be read are logged and left on disk.
  void loadPendingEvents();
  // Waits until the store's files hold what the store held when called.
  void flushPendingEventFiles();

  const std::string& localStoragePath() const { return localStoragePath_; }
  // A copy of the in-memory store.
  platform::Dictionary pendingEvents() const;

  // ---- Playlist edits (content/JXContentManagerPlaylists.cpp; blocking)
  bool addURLToQueue(std::string_view url, platform::Error* error = nullptr);
  // Whether addObject can send the item: its key is a web address.
  static bool canAddObjectToPlaylist(const Ref<JXCBaseObject>& object);
  bool addObject(const Ref<JXCBaseObject>& object, std::string_view playlist, platform::Error* error = nullptr);
  bool removeObject(const Ref<JXCBaseObject>& object, std::string_view playlist, platform::Error* error = nullptr);
  bool deleteObject(const Ref<JXCBaseObject>& object);

  // ---- Merged home content (content/JXContentManagerMerges.cpp)
  void serverLibraryDidUpdate(const platform::Notification& notification);
  void serverChannelsDidUpdate(const platform::Notification& notification);
  void serverRecentlyAddedDidUpdate(const platform::Notification& notification);
  void serverOnDeckDidUpdate(const platform::Notification& notification);
  void serverPlaylistsDidUpdate(const platform::Notification& notification);
  // Reload queue and recommendations on the background queue (blocking
  // loads never run on the notifying or the main thread).
  void accountDidSignInOrOut(const platform::Notification& notification);
  void connectivityDidChange(const platform::Notification& notification);
  void accountStateDidUpdate(const platform::Notification& notification);
  // Loads both playlists of the account (blocking), or clears them when
  // signed out or offline; posts both notifications.
  void updateQueueAndRecommendations();
  // Loads "/playlists/<playlist>/all" of the account service into the
  // property of that name ("queue" or "recommendations"); blocking.
  void populateArrayWithKey(std::string_view key, std::string_view playlist, const Ref<JXCRootObject>& root);

  // ---- The lists (copies)
  Objects ownedLibrarySections() const;
  void setOwnedLibrarySections(Objects list);
  // nullopt after a sign-out until the next library update.
  std::optional<Objects> sharedLibrarySections() const;
  void setSharedLibrarySections(std::optional<Objects> list);
  Objects channels() const;
  void setChannels(Objects list);
  Objects onDeck() const;
  void setOnDeck(Objects list);
  Objects recentlyAdded() const;
  void setRecentlyAdded(Objects list);
  Objects playlists() const;
  void setPlaylists(Objects list);
  std::optional<Objects> queue() const;
  void setQueue(std::optional<Objects> list);
  std::optional<Objects> recommendations() const;
  void setRecommendations(std::optional<Objects> list);

  // ---- The device's own library (content/JXContentManagerLibrary.cpp)
  // The routes of "/library", "/system/library/sections" and "/sync/*".
  // While the device does not publish itself ("JXCMobileServerEnabled" off)
  // every route answers 403 with an empty body, whatever the sharing
  // switches say. Published but signed out, every route is closed (the XML
  // routes answer an empty body, the others 404); photo routes also need
  // the library handle, "/sync/*" synced-content sharing.
  void registerRoutesWithServer(platform::HTTPServer& server, JXCLibraryAnswers answers);

  // The photo library while asset sharing is on; null otherwise.
  Ref<platform::PhotoLibrary> assetsLibrary() const;
  void setAssetsLibrary(Ref<platform::PhotoLibrary> library);
  // Makes the handle when sharing is on and there is none (one handle
  // however many threads call at once); asks for access at once: a refusal
  // shows an alert and switches sharing off, unless that handle was dropped
  // meanwhile.
  void createAssetsLibrary();
  void destroyAssetsLibrary();
  // Where createAssetsLibrary makes its library; default the platform's.
  static void setAssetsLibraryRoot(std::optional<std::string> root);

  static std::string assetURLForKey(std::string_view key);
  static std::string groupURLForID(std::string_view groupID);
  static std::string titleForAssetType(std::string_view assetType);
  static std::string allAssetsTitleForAssetType(std::string_view assetType);

  // The XML builders; null when their gate is closed or the library fails.
  Ref<JXCContainer> getLibraryWithParameters(const platform::HTTPParameters& parameters);
  Ref<JXCContainer> getLibrarySectionsWithParameters(const platform::HTTPParameters& parameters);
  Ref<JXCContainer> getSystemLibrarySectionsWithParameters(const platform::HTTPParameters& parameters);
  Ref<JXCContainer> getLibraryPhotosWithParameters(const platform::HTTPParameters& parameters);
  Ref<JXCContainer> getLibraryVideosWithParameters(const platform::HTTPParameters& parameters);
  Ref<JXCContainer> getLibraryAssets(std::string_view assetType, const platform::HTTPParameters& parameters);
  Ref<JXCContainer> getLibraryAlbumGroupsWithAssetType(std::string_view assetType,
                                                       const platform::HTTPParameters& parameters);
  Ref<JXCContainer> getLibraryFaceGroupsWithAssetType(std::string_view assetType,
                                                      const platform::HTTPParameters& parameters);
  Ref<JXCContainer> getLibraryEventGroupsWithAssetType(std::string_view assetType,
                                                       const platform::HTTPParameters& parameters);
  Ref<JXCContainer> getLibraryGroupsWithType(unsigned groupTypes, std::string_view assetType,
                                             const platform::HTTPParameters& parameters);
  Ref<JXCContainer> getLibraryAssets(std::string_view assetType, std::string_view groupID,
                                     const platform::HTTPParameters& parameters);
  Ref<JXCContainer> getLibraryAssetMetadata(std::string_view key, const platform::HTTPParameters& parameters);
  Ref<JXCMediaObject> metadataObjectForAsset(const Ref<platform::PhotoAsset>& asset) const;

  // The byte builders; nullopt / null when the library fails or finds
  // nothing. A found group or asset without a picture gives empty data.
  std::optional<platform::Bytes> getLibraryAssetGroupThumbnail(std::string_view groupID,
                                                               const platform::HTTPParameters& parameters);
  std::optional<platform::Bytes> getLibraryAssetThumbnail(std::string_view key,
                                                          const platform::HTTPParameters& parameters);
  Ref<platform::PhotoAsset> getLibraryAssetMedia(std::string_view key, const platform::HTTPParameters& parameters);
  // JPEG at quality 0.8 of the image turned by `orientation`.
  static platform::Bytes dataForImage(const Ref<platform::Image>& image, double scale, int orientation);

  // ---- Sharing switches (user defaults; unset reads as off)
  bool shareSyncedContent() const;
  void setShareSyncedContent(bool on);
  bool shareAssets() const;
  void setShareAssets(bool on);
  // "shareSyncedContent" and "shareAssets" for the settings screens' cells.
  const platform::KeyTable* keyTable() const override;

 private:
  void markWatched(const Ref<JXCBaseObject>& object, bool watched);
  JXContentManager();
  void registerObservers();

  // How a send ended.
  enum class SendOutcome { delivered, refused, failed };
  SendOutcome sendEvent(std::string_view name, const Ref<JXCServer>& server, std::string_view key,
                        std::string_view identifier, const platform::Dictionary& arguments);
  void storeEvent(std::string_view name, const Ref<JXCServer>& server, std::string_view key,
                  std::string_view identifier, platform::Dictionary arguments, std::uint64_t sequence);
  void replayPendingEvents(const Ref<JXCServer>& server, const std::string& serverID);
  bool hasPendingEventsForServer(const std::string& serverID) const;
  // Removes the stored event of that place unless a later store or clear
  // came; on the store's queue.
  void dropStoredEvent(std::string serverID, std::string identifier, std::string key, std::string name,
                       std::uint64_t sequence);
  void loadPendingEventsOnStoreQueue();

  // With eventLock_ held.
  platform::Dictionary* keyDictionaryForServer(std::string_view serverID, std::string_view identifier,
                                               std::string_view key);
  void scheduleSaveForServer(const std::string& serverID);
  // On the store's queue.
  void writeFileForServer(const std::string& serverID);
  std::string storagePathForIdentifier(std::string_view serverID) const;

  std::uint64_t nextSequence() { return sequence_.fetch_add(1) + 1; }

  mutable std::recursive_mutex eventLock_;
  // Changed only on storeQueue_, under eventLock_; read under eventLock_
  // elsewhere, or without it on storeQueue_.
  platform::Dictionary pendingEvents_;
  // Place (server, identifier, key, name) -> sequence of its last store or
  // clear in this process; under eventLock_.
  std::map<std::string, std::uint64_t, std::less<>> sequences_;
  std::set<std::string, std::less<>> dirtyServers_;      // under eventLock_
  std::set<std::string, std::less<>> replaying_;         // under eventLock_
  std::set<std::string, std::less<>> replayRequested_;   // under eventLock_
  std::atomic<std::uint64_t> sequence_{0};
  Ref<platform::SerialQueue> storeQueue_;
  std::string localStoragePath_;

  std::mutex libraryLock_, channelsLock_, onDeckLock_, recentlyAddedLock_, playlistLock_;
  std::recursive_mutex queueAndRecommendationsLock_;

  mutable std::mutex listsMutex_;
  Objects ownedLibrarySections_;
  std::optional<Objects> sharedLibrarySections_ = Objects{};
  Objects channels_, onDeck_, recentlyAdded_, playlists_;
  std::optional<Objects> queue_, recommendations_;

  std::vector<platform::ObserverToken> observers_;

  mutable std::mutex assetsLibraryMutex_;
  Ref<platform::PhotoLibrary> assetsLibrary_;
};
