// Creates, edits and reads play queues and playlists on media servers and
// hands each new queue to a player. It keeps no state of its own.
//
// The readers turn the body of a 2xx answer into a model object; they read
// no HTTP status, touch no state and may run on any thread.
//
// What the manager needs of the floors above it (the player, the action
// center, the progress overlay, alerts) goes through JXPlayQueueManagerServices,
// installed at start-up (registerSubsystems). Players are opaque here.
//
// Threads: the entry points are called on the main thread by the screens
// and from request threads of the device's HTTP server (the companion
// protocol). Blocking requests run only inside an overlay's work closure on a
// global queue, or on a background thread of the caller; never on the main
// thread. Loading into a player, completions of the overlay operations and
// the answer handlers of the item requests run on the main queue. Overlays
// and alerts asked for off the main thread are shown from the main queue.
//
// Every completion of an operation is called exactly once: with success, or
// with an error (or false) on every failure path, offline included.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/JXCBaseObject.h"
#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXCBaseObject;
class JXCContainer;
class JXCDirectoryObject;
class JXCMediaObject;
class JXCPlayQueue;
class JXCPlayer;
class JXCPlaylist;
class JXCServer;

// Errors of the manager: domain "ZelkMobile".
inline constexpr std::string_view JXPlayQueueManagerErrorDomain = "ZelkMobile";
enum class JXPlayQueueManagerError : long {
  noItemsForLocalQueue = 3004,
  retrievingFailed = 3006,
  creatingFailed = 3007,
};

// What the queue and playlist requests read of a library filter: the
// section or directory filtered, the selected view's key with its filter and
// sort query, and the selected item type's value.
struct JXCPlayQueueFilter {
  Ref<JXCDirectoryObject> source;
  std::optional<std::string> keyAndQueryString;
  std::optional<long> selectedTypeValue;
};

// Installed by the shell. A missing service is logged and skipped, except
// the overlay, which then runs its work on a global queue and its
// completion on the main queue, and the alerts, which are then only logged.
struct JXPlayQueueManagerServices {
  // The player manager's active player.
  std::function<Ref<JXCPlayer>()> activePlayer;
  // The player's active queue.
  std::function<Ref<JXCPlayQueue>(const Ref<JXCPlayer>& player)> activePlayQueue;
  // Hands the queue to the player (installs it in its group). Main thread.
  std::function<void(const Ref<JXCPlayer>& player, const Ref<JXCPlayQueue>& queue)> refreshPlayQueue;
  // Plays the item on the player with the action center's checks. Main thread.
  std::function<void(const Ref<JXCMediaObject>& item, const Ref<JXCPlayer>& player)> playObject;
  // The main navigation controller's progress overlay: `work` on a global
  // queue, then `completion` on the main queue.
  std::function<void(const std::string& text, std::function<void()> work, std::function<void()> completion)> showHUD;
  // An alert with one button. Main thread.
  std::function<void(const std::string& title, const std::string& message, const std::string& button)> showAlert;
};

class JXPlayQueueManager : public platform::Object {
 public:
  using ErrorCompletion = std::function<void(std::optional<platform::Error>)>;
  using PlaylistCompletion = std::function<void(const Ref<JXCPlaylist>&)>;
  using BoolCompletion = std::function<void(bool)>;

  // The one manager, made on first use and never destroyed.
  static Ref<JXPlayQueueManager> sharedManager();
  JXPlayQueueManager();
  ~JXPlayQueueManager() override;

  static void setServices(JXPlayQueueManagerServices services);
  static JXPlayQueueManagerServices services();

  // ---- Answers
  // A server queue read from a play-queue answer: the root's six
  // "playQueue..." attributes and its media children (a window of the
  // server's queue), with the Up Next region built. Null when the body does
  // not parse, is an error "Response" or holds no children.
  Ref<JXCPlayQueue> playQueueFromData(std::string_view body, const Ref<JXCServer>& server,
                                      std::string_view path) const;
  Ref<JXCPlayQueue> playQueueFromData(const platform::Bytes& body, const Ref<JXCServer>& server,
                                      std::string_view path) const;
  // A playlist read from the attributes of the root's first child element
  // (any name); null when there are none.
  Ref<JXCPlaylist> playlistFromData(std::string_view body, const Ref<JXCServer>& server) const;
  Ref<JXCPlaylist> playlistFromData(const platform::Bytes& body, const Ref<JXCServer>& server) const;

  // ---- Loading a queue into a player and the shared helpers
  // Sets the shuffle mode, picks the current and the initial item (steps on
  // the caller's thread), then on the main queue saves the queue as active,
  // hands it to the player and, unless `refresh`, plays its current item.
  // A queue without loaded items is installed but nothing is played.
  void loadPlayQueue(const Ref<JXCPlayQueue>& queue, const Ref<JXCPlayer>& player,
                     const Ref<JXCBaseObject>& originalObject, bool refresh, bool shuffle);
  // The progress overlay around `work` (global queue); `completion` on the
  // main queue afterwards.
  void showHUDWithText(const std::string& text, std::function<void()> work, std::function<void()> completion);
  // An alert with the title, the message and "OK".
  void showFailureHUDWithTitle(const std::string& title, const std::string& text);
  void showNoInternetAlert();
  // True when the object may be played from what the device holds (not a
  // media item, or its server is reachable, or its sync state allows it);
  // false after an alert that says why not.
  bool verifySyncStateForObject(const Ref<JXCBaseObject>& object);
  // "directory", "item" or "".
  static std::string firstPathSegmentForObject(const Ref<JXCBaseObject>& object);
  // "video", "audio", "photo" by object type; nullopt for other types.
  static std::optional<std::string> mediaTypeStringForObject(const Ref<JXCBaseObject>& object);
  static std::optional<std::string> mediaTypeStringForMediaType(JXCPlayQueueMediaType type);

  // ---- Creating queues
  // On the active player, no filter.
  void playNow(const Ref<JXCBaseObject>& object);
  void playNow(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player, const JXCPlayQueueFilter* filter,
               ErrorCompletion completion = nullptr);
  void shuffle(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player, const JXCPlayQueueFilter* filter);
  // Chooses a local or a server queue, makes it and loads it. The
  // completion runs once: on the main queue for the server path and for a
  // container that first had to be loaded, else on the caller's thread.
  void play(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player, bool shuffle,
            const JXCPlayQueueFilter* filter, ErrorCompletion completion);
  // Blocking builders and the POST (background threads only).
  Ref<JXCPlayQueue> createPlayQueueWithObject(const Ref<JXCBaseObject>& object, bool shuffled, bool continuous,
                                              bool smart, bool prefixExtras, const JXCPlayQueueFilter* filter);
  Ref<JXCPlayQueue> createPlayQueueFromPlaylist(const Ref<JXCPlaylist>& playlist, bool shuffled, bool continuous,
                                                const std::optional<std::string>& objectKey);
  Ref<JXCPlayQueue> createPlayQueueWithPath(const std::string& path, const Ref<JXCServer>& server);
  // The request paths the builders send (nullopt: nothing is sent).
  std::optional<std::string> playQueuePathForObject(const Ref<JXCBaseObject>& object, bool shuffled,
                                                    bool continuous, bool smart, bool prefixExtras,
                                                    const JXCPlayQueueFilter* filter);
  std::optional<std::string> playQueuePathForPlaylist(const Ref<JXCPlaylist>& playlist, bool shuffled,
                                                      bool continuous, const std::optional<std::string>& objectKey);

  // ---- Editing queues
  void toggleShuffle(bool shuffle, const Ref<JXCPlayer>& player);
  Ref<JXCPlayQueue> toggleShuffleOnPlayQueue(bool shuffle, const Ref<JXCPlayQueue>& queue);
  void playNext(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player, std::function<void()> success);
  void addToUpNext(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player, std::function<void()> success);
  void addNext(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player, bool playNext,
               std::function<void()> success);
  Ref<JXCPlayQueue> addObject(const Ref<JXCBaseObject>& object, const Ref<JXCPlayQueue>& queue, bool playNext);
  void deleteObjectOnPlayer(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player);
  void moveObjectOnPlayer(const Ref<JXCBaseObject>& object, const Ref<JXCBaseObject>& after,
                          const Ref<JXCPlayer>& player);
  // `done` (may be null) runs once on the main queue: true when the server's
  // copy was loaded into the player.
  void refreshPlayQueue(const Ref<JXCPlayQueue>& queue, const Ref<JXCBaseObject>& center,
                        const Ref<JXCPlayer>& player, BoolCompletion done = nullptr);
  // Plays the queue with that id from its start item (the key). Offline the
  // no-Internet alert and error 3006.
  void retrievePlayQueueWithId(std::int32_t iden, const Ref<JXCServer>& server, const std::string& objectKey,
                               const Ref<JXCPlayer>& player, ErrorCompletion completion = nullptr);
  // The blocking GET, centred on the item when given.
  Ref<JXCPlayQueue> retrievePlayQueueWithIdWithCenterObject(std::int32_t iden, const Ref<JXCServer>& server,
                                                            const Ref<JXCPlayer>& player,
                                                            const Ref<JXCBaseObject>& center);
  void clearPlayQueue(const Ref<JXCPlayQueue>& queue, const Ref<JXCPlayer>& player, std::function<void()> completion);
  Ref<JXCPlayQueue> clearPlayQueue(const Ref<JXCPlayQueue>& queue);

  // ---- Playlists
  // `completion` (may be null) runs once, on the main queue, with the
  // outcome (an extension: the play-media path waits for it).
  void playPlaylist(const Ref<JXCPlaylist>& playlist, const Ref<JXCPlayer>& player, bool shuffled,
                    const std::optional<std::string>& objectKey, ErrorCompletion completion = nullptr);
  void savePlaylistFromPlayQueue(const Ref<JXCPlayQueue>& queue, const std::string& title,
                                 PlaylistCompletion completion);
  void savePlaylistWithObject(const Ref<JXCBaseObject>& object, const std::string& title,
                              PlaylistCompletion completion);
  void saveSmartPlaylistWithFilterController(const JXCPlayQueueFilter& filter, const std::string& title,
                                             PlaylistCompletion completion);
  void deletePlaylist(const Ref<JXCPlaylist>& playlist, std::function<void()> completion);
  void clearPlaylist(const Ref<JXCPlaylist>& playlist, std::function<void()> completion);
  void addObject(const Ref<JXCBaseObject>& object, const Ref<JXCPlaylist>& playlist, PlaylistCompletion completion);
  // Blocking (background threads only).
  Ref<JXCPlaylist> createPlaylistFromPlayQueue(const Ref<JXCPlayQueue>& queue, const std::string& title);
  Ref<JXCPlaylist> createPlaylistWithObject(const Ref<JXCBaseObject>& object, const std::string& title);
  Ref<JXCPlaylist> createSmartPlaylistWithFilterController(const JXCPlayQueueFilter& filter,
                                                           const std::string& title);
  bool deletePlaylist(const Ref<JXCPlaylist>& playlist);
  Ref<JXCPlaylist> clearPlaylist(const Ref<JXCPlaylist>& playlist);
  Ref<JXCPlaylist> addObject(const Ref<JXCBaseObject>& object, const Ref<JXCPlaylist>& playlist);
  // Main thread; asynchronous. `done` (may be null) hears the outcome on
  // the main queue so that the list's owner can reload; a refused change
  // also shows an alert, since the list on screen no longer matches.
  void deleteObjectFromPlaylist(const Ref<JXCBaseObject>& object, const Ref<JXCPlaylist>& playlist,
                                BoolCompletion done = nullptr);
  void moveObjectOnPlaylist(const Ref<JXCBaseObject>& object, const Ref<JXCBaseObject>& after,
                            const Ref<JXCPlaylist>& playlist, BoolCompletion done = nullptr);

  // ---- Item requests on "playQueues" or "playlists"
  // Blocking (background threads only). The emptied or changed collection
  // is a JXCPlayQueue for "playQueues" and a JXCPlaylist for "playlists".
  Ref<platform::Object> clear(const std::string& collection, std::int32_t iden, const Ref<JXCServer>& server);
  bool deleteCollection(const std::string& collection, std::int32_t iden, const Ref<JXCServer>& server);
  Ref<platform::Object> add(const Ref<JXCBaseObject>& object, const std::string& collection, std::int32_t iden,
                            const Ref<JXCServer>& server, bool playNext = false);
  // Asynchronous; the answer is handled on the main queue: with a
  // completion it hears the outcome; without one a play queue's new copy is
  // loaded into the player (refresh), or re-read after a failure or an
  // unreadable answer.
  void deleteFrom(const Ref<JXCBaseObject>& object, const std::string& collection, std::int32_t iden,
                  const Ref<JXCServer>& server, const Ref<JXCPlayer>& player, BoolCompletion completion);
  void move(const Ref<JXCBaseObject>& object, const Ref<JXCBaseObject>& after, const std::string& collection,
            std::int32_t iden, const Ref<JXCServer>& server, const Ref<JXCPlayer>& player,
            BoolCompletion completion);
  // The library URI of an object as the add request sends it (path
  // unencoded inside), before the one encoding of the query.
  static std::string libraryURIForObjectPath(const Ref<JXCBaseObject>& object);

 private:
  Ref<JXCPlayer> activePlayer() const;
  Ref<JXCPlayQueue> activePlayQueue(const Ref<JXCPlayer>& player) const;
  bool internetReachable() const;
  // A playlist change as the user sees it: nothing without the Internet, else
  // `work` (true when it succeeded) under the overlay reading `text`, then
  // `succeeded` on the main queue or an alert with the failure title and text.
  void runPlaylistChange(const std::string& text, std::function<bool()> work, const std::string& failureTitle,
                         const std::string& failureText, std::function<void()> succeeded);
  void playLocalContainer(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player, bool shuffle,
                          const Ref<JXCContainer>& container, const ErrorCompletion& completion);
  void handleItemAnswer(const char* what, const std::string& collection, const Ref<JXCBaseObject>& object,
                        const Ref<JXCServer>& server, const Ref<JXCPlayer>& player, const std::string& path,
                        const BoolCompletion& completion, bool sent, int status, const platform::Error& error,
                        const platform::Bytes& body);
};
