// The record's observers: connectivity, view offsets of its library items
// and playback on the active player keep its connection and lists current.
#include "core/JXCConnectivity.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "servers/JXServerConfig.h"
#include "servers/JXServerShell.h"

namespace {

// The block that posts these names runs later and holds them as string views, so they must refer
// to storage that outlives the observer call, as these constants do.
constexpr std::string_view kOnDeckDidUpdate = "JXCServerOnDeckDidUpdate";
constexpr std::string_view kRecentlyAddedDidUpdate = "JXCServerRecentlyAddedDidUpdate";

}  // namespace

// Stops a running test first, since it was started under the previous connectivity state. Online
// then means a fresh test in the background; offline means dropping the connection and updating
// the information without a test.
void JXServerConfig::connectivityDidChange(const platform::Notification&) {
  if (checkingReachability()) cancelReachabilityUpdate();

  auto self = std::static_pointer_cast<JXServerConfig>(weak_from_this().lock());
  if (!self) return;
  if (JXCConnectivity::current()->online()) {
    // Held weakly, so a queued test does not keep alive a record that is dropped before the block
    // runs.
    WeakRef<JXServerConfig> weak = self;
    runInBackgroundAsync([weak] {
      if (auto record = weak.lock()) record->resetReachability();
    });
    return;
  }

  // Cleared before the update starts, so that updateAllInformation does not find the old
  // connection still set.
  setCurrentConnection(std::nullopt);
  // The update blocks on its requests: never on the main thread.
  if (platform::RunLoop::isMainThread())
    runInBackgroundAsync([self] { self->updateAllInformation(); });
  else
    updateAllInformation();
}

// Carries a changed view offset over to the entries with the same key in On Deck and Recently
// Added, then announces the lists that had one.
void JXServerConfig::mediaObjectViewStateDidChange(const platform::Notification& notification) {
  auto item = std::dynamic_pointer_cast<JXCMediaObject>(notification.object);
  // Must be settled before the lookup below, which compares keys alone and would also match
  // another server's item with an equal key.
  if (!item || item->server().get() != this || item->identifier() != JXCLibraryPluginIdentifier) return;
  auto self = std::static_pointer_cast<JXServerConfig>(weak_from_this().lock());
  if (!self) return;

  if (!item->key()) return;
  const std::string key = *item->key();
  const std::int32_t offset = item->viewOffset();
  std::vector<std::string_view> posts;
  // An item found in On Deck but not in Recently Added leaves one name in posts, so just that list
  // is announced.
  for (auto [list, name] : {std::pair{onDeck(), kOnDeckDidUpdate}, std::pair{recentlyAdded(), kRecentlyAddedDidUpdate}}) {
    auto entry = mediaObjectWithKey(key, list);
    if (!entry) continue;
    // Without notification, or the change would come back here.
    entry->setViewOffset(offset, false);
    posts.push_back(name);
  }
  if (posts.empty()) return;
  // One block, so that On Deck is announced before Recently Added.
  runInBackgroundAsync([self, posts] {
    for (auto name : posts) platform::NotificationCenter::defaultCenter().post(name, self);
  });
}

// Acts on changes of state, not on repeats. For the sequence playing, playing, stopped, the first
// call flags the lists that hold a played item, the second does nothing and the third starts the
// flagged updates.
void JXServerConfig::activePlayerStateDidChange(const platform::Notification& notification) {
  std::optional<JXServerShell::ActivePlayback> playback = JXServerShell::current()->activePlayback(notification.object);
  if (!playback) return;
  auto self = std::static_pointer_cast<JXServerConfig>(weak_from_this().lock());
  if (!self) return;

  const bool active = playback->active;
  if (active && !activePlayerIsPlaying()) {
    setActivePlayerIsPlaying(true);
    const auto deck = onDeck();
    const auto added = recentlyAdded();
    for (const auto& timeline : playback->timelines) {
      if (!timeline->key()) continue;
      const std::string key = *timeline->key();
      // The list is flagged here and not updated yet; the update is started by the branch that
      // handles the end of playback.
      if (mediaObjectWithKey(key, deck)) {
        JXCLOG("Server %@ needs On Deck update after playing item with key %@", self, key);
        setNeedsOnDeckUpdate(true);
      }
      if (mediaObjectWithKey(key, added)) {
        JXCLOG("Server %@ needs Recently Added update after playing item with key %@", self, key);
        setNeedsRecentlyAddedUpdate(true);
      }
    }
  } else if (!active && activePlayerIsPlaying()) {
    setActivePlayerIsPlaying(false);
    if (needsOnDeckUpdate()) {
      runInBackgroundAsync([self] {
        JXCLOG("Updating On Deck for %@ after playback", self);
        self->updateOnDeck();
      });
    }
    if (needsRecentlyAddedUpdate()) {
      runInBackgroundAsync([self] {
        JXCLOG("Updating Recently Added for %@ after playback", self);
        self->updateRecentlyAdded();
      });
    }
  }
}

// Returns the first match in list order. A null list gives null, and entries that are not media
// objects or have no key are passed over.
Ref<JXCMediaObject> JXServerConfig::mediaObjectWithKey(std::string_view key, const ObjectList& list) {
  if (!list) return nullptr;
  for (const auto& object : *list) {
    auto media = std::dynamic_pointer_cast<JXCMediaObject>(object);
    if (media && media->key() && *media->key() == key) return media;
  }
  return nullptr;
}
