// The home content merged across servers: library sections, channels,
// recently added, on deck and playlists, rebuilt whole from every server's
// lists when one of them announces a change, and the account's queue and
// recommendations.
#include <algorithm>
#include <cctype>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCLog.h"
#include "model/JXCBaseObject.h"
#include "model/JXCChannelObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXQueueRootObject.h"
#include "model/JXRecommendationsRootObject.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "content/JXContentManagerInternal.h"

namespace {

using Objects = JXContentManager::Objects;

void post(std::string_view name) { platform::NotificationCenter::defaultCenter().post(name); }

// An object of another class and one without a title both give an empty string, and so sort to the
// front.
std::string titleOf(const Ref<JXCObject>& object) {
  auto item = std::dynamic_pointer_cast<JXCBaseObject>(object);
  return item ? item->title().value_or(std::string()) : std::string();
}

bool lessCaseInsensitive(const std::string& a, const std::string& b) {
  // Folds case byte by byte: "apple" comes before "Banana", where a plain "<" would put the
  // capital first. The casts keep std::tolower away from negative values.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

void sortByTitle(Objects& list) {
  // Each title is read once and travels with its object. That spares a cast and a copy per
  // comparison, and a title that changes during the sort cannot upset the order.
  std::vector<std::pair<std::string, Ref<JXCObject>>> keyed;
  keyed.reserve(list.size());
  // std::move is just a cast here: the object is moved inside emplace_back, after titleOf has read
  // it.
  for (auto& object : list) keyed.emplace_back(titleOf(object), std::move(object));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return lessCaseInsensitive(a.first, b.first); });
  list.clear();
  for (auto& [title, object] : keyed) list.push_back(std::move(object));
}

// Appends the named list of every server, in directory order.
Objects collect(JXServerConfig::ObjectList (JXServerConfig::*list)() const) {
  // The caller names the list by member pointer, so one walk serves several merges. A server whose
  // list is null adds nothing.
  Objects all;
  for (const Ref<JXServerConfig>& server : JXConfigSettings::sharedInstance()->servers())
    if (JXServerConfig::ObjectList items = ((*server).*list)()) all.insert(all.end(), items->begin(), items->end());
  return all;
}

}  // namespace

void JXContentManager::serverLibraryDidUpdate(const platform::Notification& notification) {
  JXCLOG("Received notification of library section update for %@", notification.object);
  {
    // Held for the whole rebuild, so that of two notifications the later rebuild also stores its
    // result last. The directory lock is taken inside this one; code that takes them the other way
    // round can deadlock.
    std::lock_guard lock(libraryLock_);
    Objects owned, shared;
    std::unordered_set<std::string> liveUUIDs;
    {
      auto settings = JXConfigSettings::sharedInstance();
      // The directory cannot change during the walk.
      std::lock_guard directory(settings->serversLock());
      // Read once, so the whole walk follows one value of the setting.
      const bool onlySynced = content_detail::onlyShowSyncedContent();
      for (const Ref<JXServerConfig>& server : settings->servers()) {
        JXServerConfig::ObjectList sections = server->librarySections();
        // A section counts as shared only when its server is not owned, is roaming, has
        // connections and has a current one. If one of these fails, the sections go to the owned
        // list.
        const bool toOwned = server->owned() || !server->roaming() || server->connections().empty() ||
                             !server->currentConnection();
        if (sections) (toOwned ? owned : shared).insert((toOwned ? owned : shared).end(), sections->begin(),
                                                        sections->end());
        // Only a reachable server's UUIDs are noted. For an unreachable server, or when the device
        // shows synced content alone, the cloud entry below is added as well.
        if (sections && server->reachable() && !onlySynced) {
          for (const auto& object : *sections)
            if (auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(object))
              if (MFString uuid = section->uuid()) liveUUIDs.insert(*uuid);
        }
      }
    }
    for (const auto& [uuid, section] : cloudLibrarySections()) {
      if (!section || liveUUIDs.count(uuid)) continue;  // a reachable server lists it itself
      (section->cloudShared() ? shared : owned).push_back(section);
    }
    // Sorting waits until the cloud sections are in, so they take their place among the servers'
    // own.
    sortByTitle(owned);
    sortByTitle(shared);
    setOwnedLibrarySections(std::move(owned));
    setSharedLibrarySections(std::move(shared));
  }
  // After the lock: an observer may wait for another rebuild.
  post(JXCLibrarySectionsDidUpdate);
}

void JXContentManager::serverChannelsDidUpdate(const platform::Notification& notification) {
  {
    std::lock_guard lock(channelsLock_);
    JXCLOG("Received notification of channel update for %@", notification.object);
    std::vector<Ref<JXCChannelObject>> list;
    // These count the kept channels per title and per key. The second pass uses them to decide
    // which channels need a label to tell them apart.
    std::unordered_map<std::string, int> perTitle, perKey;
    // Equal channels share class, identifier and key: one hash look-up each
    // instead of a walk over the list built so far.
    std::unordered_set<std::string> seen;
    const auto& plugins = importPluginIdentifiers();
    // Servers must be added in order of preference, because of equal channels the first one stays.
    auto add = [&](const Ref<JXServerConfig>& server) {
      if (!server) return;
      JXServerConfig::ObjectList channels = server->channels();
      if (!channels) return;
      for (const Ref<JXCObject>& object : *channels) {
        auto channel = std::dynamic_pointer_cast<JXCChannelObject>(object);
        if (!channel) continue;
        MFString key = channel->key();
        if (!key) continue;
        MFString identifier = channel->identifier();
        std::string identity;
        const JXCChannelObject& kind = *channel;
        // The zero bytes keep the fields apart: without them "ab" with "c" would equal "a" with
        // "bc". typeid on a reference gives the object's real class, so channels of different
        // classes do not merge.
        if (identifier) identity = std::string(typeid(kind).name()) + '\0' + *identifier + '\0' + *key;
        const bool duplicate = identifier && seen.count(identity);
        // A repeated channel is dropped unless share() is set, in which case it appears beside the
        // first. A channel without an identifier never counts as a repeat.
        if (duplicate && !channel->share()) continue;
        if (identifier) seen.insert(std::move(identity));
        if (!identifier || std::find(plugins.begin(), plugins.end(), *identifier) == plugins.end())
          channel->setHasStoreServices(true);
        // A channel without a title clashes with nothing.
        if (MFString title = channel->title()) ++perTitle[*title];
        // Counted after the duplicates are skipped, so a dropped channel does not make the
        // remaining one look ambiguous.
        ++perKey[*key];
        list.push_back(std::move(channel));
      }
    };
    auto settings = JXConfigSettings::sharedInstance();
    Ref<JXServerConfig> current = settings->currentServer();
    add(current);
    const std::vector<Ref<JXServerConfig>> servers = settings->servers();
    // After the current server come the others that do not roam, then the roaming ones. The
    // current server is left out here: a second visit would list its shared channels twice and
    // raise the counts.
    for (bool roaming : {false, true})
      for (const Ref<JXServerConfig>& server : servers)
        if (server->roaming() == roaming && !(current && server->isEqual(current.get()))) add(server);

    // Labels need the final counts, so this pass waits until every server has been added.
    for (const Ref<JXCChannelObject>& channel : list) {
      MFString title = channel->title();
      if (!title || perTitle[*title] < 2) {
        // The channel objects belong to the servers' lists and may carry a tagline from an earlier
        // rebuild, so a title that is unique now has it cleared.
        channel->setTagline(std::nullopt);
      } else {
        const std::string key = channel->key().value_or(std::string());
        const std::pair<std::string_view, std::string_view> kinds[] = {
            {"/video", "Video"}, {"/music", "Audio"}, {"/photos", "Pictures"}, {"/applications", "Application"}};
        // The key's prefix tells equal titles apart: two channels called "News" under
        // "/video/news" and "/music/news" become "Video" and "Audio".
        for (const auto& [prefix, kind] : kinds) {
          if (key.starts_with(prefix)) {
            channel->setTagline(platform::localizedString(kind));
            break;
          }
        }
      }
      // Two channels with the same key get the same tagline, so the server's name tells them apart
      // instead.
      if (perKey[channel->key().value_or(std::string())] < 2) {
        channel->setSourceTitle(std::nullopt);
      } else {
        Ref<JXCServer> server = channel->server();
        channel->setSourceTitle(server ? server->friendlyName() : std::nullopt);
      }
    }
    Objects merged(list.begin(), list.end());
    sortByTitle(merged);
    setChannels(std::move(merged));
  }
  post(JXCChannelsDidUpdate);
}

void JXContentManager::serverRecentlyAddedDidUpdate(const platform::Notification& notification) {
  JXCLOG("Received notification of recently added update for %@", notification.object);
  {
    std::lock_guard lock(recentlyAddedLock_);
    Objects all = collect(&JXServerConfig::recentlyAdded);
    // Dates are read once and sorted along with their objects, as sortByTitle does with titles.
    std::vector<std::pair<double, Ref<JXCObject>>> dated;
    dated.reserve(all.size());
    for (auto& object : all) {
      auto item = std::dynamic_pointer_cast<JXCBaseObject>(object);
      MFDate added = item ? item->addedAt() : std::nullopt;
      // Undated items go last.
      dated.emplace_back(added ? added->timeIntervalSince1970() : -1e300, std::move(object));
    }
    // Newest first. The sort is stable, so items with the same date, and the undated ones at the
    // end, keep directory order.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    Objects sorted;
    sorted.reserve(dated.size());
    for (auto& [when, object] : dated) sorted.push_back(std::move(object));
    setRecentlyAdded(std::move(sorted));
  }
  post(JXCRecentlyAddedDidUpdate);
}

void JXContentManager::serverOnDeckDidUpdate(const platform::Notification& notification) {
  JXCLOG("Received notification of on deck update for %@", notification.object);
  {
    std::lock_guard lock(onDeckLock_);
    // No sorting: the servers' lists are joined in directory order, and each keeps its own order.
    setOnDeck(collect(&JXServerConfig::onDeck));
  }
  post(JXCOnDeckDidUpdate);
}

void JXContentManager::serverPlaylistsDidUpdate(const platform::Notification& notification) {
  JXCLOG("Received notification of playlists update for %@", notification.object);
  {
    std::lock_guard lock(playlistLock_);
    setPlaylists(collect(&JXServerConfig::playlists));
  }
  post(JXCPlaylistsDidUpdateNotification);
}

void JXContentManager::accountDidSignInOrOut(const platform::Notification&) {
  // The reload blocks on two requests: never on the notifying thread, which
  // may be the main thread.
  Ref<JXContentManager> self = std::static_pointer_cast<JXContentManager>(shared_from_this());
  platform::DispatchQueue::global(platform::QueuePriority::background).async(
      [self] { self->updateQueueAndRecommendations(); });
  // Shared sections depend on the account, so signing out clears them at once, without waiting for
  // a rebuild. Signing in sends the account events that were held back.
  if (!JXAccountManager::sharedManager()->authToken()) {
    // Not under libraryLock_: the sign-out may come from a thread that holds
    // the directory lock, which a merge takes inside libraryLock_.
    setSharedLibrarySections(std::nullopt);
    post(JXCLibrarySectionsDidUpdate);
  } else {
    sendPendingAccountEvents();
  }
}

void JXContentManager::connectivityDidChange(const platform::Notification&) {
  Ref<JXContentManager> self = std::static_pointer_cast<JXContentManager>(shared_from_this());
  // Runs in the background because the reload waits for the network. It is started whether the
  // device went online or offline; updateQueueAndRecommendations checks that itself.
  platform::DispatchQueue::global(platform::QueuePriority::background).async(
      [self] { self->updateQueueAndRecommendations(); });
  sendPendingAccountEvents();
}

void JXContentManager::accountStateDidUpdate(const platform::Notification&) { sendPendingAccountEvents(); }

void JXContentManager::updateQueueAndRecommendations() {
  {
    std::lock_guard lock(queueAndRecommendationsLock_);
    // Tested under the lock when the job runs, not when the notification came, so of several
    // queued reloads the last one follows the state at that moment.
    if (JXAccountManager::sharedManager()->authToken() && online()) {
      populateArrayWithKey("queue", "queue", JXQueueRootObject::sharedInstance());
      populateArrayWithKey("recommendations", "recommendations", JXRecommendationsRootObject::sharedInstance());
    } else {
      // Signed out or offline, both lists are reset to "no value", so nothing from the last
      // account stays visible.
      setQueue(std::nullopt);
      setRecommendations(std::nullopt);
    }
  }
  // Posted in both cases, since clearing is a change too, and after the lock is released, so an
  // observer can start another reload.
  post(JXCQueueDidUpdate);
  post(JXCRecommendationsDidUpdate);
}

void JXContentManager::populateArrayWithKey(std::string_view key, std::string_view playlist,
                                            const Ref<JXCRootObject>& root) {
  Ref<JXCServer> account = JXMyZelkServerConfig::sharedInstance();
  // The key chooses the setter at the end and the playlist chooses the address: "queue" loads
  // "/playlists/queue/all" from the account's server.
  auto container = makeRef<JXCContainer>(account, platform::format("/playlists/%@/all", playlist));
  container->load();
  std::optional<Objects> items;
  // After a failed load the items stay without a value, and the setter then replaces the old list
  // with none. An empty list, by contrast, means that the load succeeded and found nothing.
  if (container->loaded()) {
    items = container->children();
    for (const Ref<JXCObject>& child : *items) {
      // Server and root are set on each child before the list is stored, so readers do not meet
      // items that lack them.
      child->setServer(account);
      if (auto item = std::dynamic_pointer_cast<JXCBaseObject>(child)) item->setRoot(root);
    }
  }
  if (key == "queue") {
    setQueue(std::move(items));
  } else if (key == "recommendations") {
    setRecommendations(std::move(items));
  }
}
