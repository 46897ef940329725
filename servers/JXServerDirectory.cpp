// The directory of servers: add or merge, removals, the owned and shared
// views, the current server and its re-test, and the connect alert.
#include "servers/JXServerDirectory.h"

#include <algorithm>
#include <cctype>

#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCService.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXConnectionTrust.h"
#include "servers/JXServerConfig.h"
#include "servers/JXServerShell.h"
#include "servers/ZelkConnection.h"
#include "platform/AlertView.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/text/IndexedCollation.h"

namespace {

// Cast to long because it is passed as the priority argument of runOnGlobalQueueAsync.
constexpr long kBackgroundPriority = static_cast<long>(platform::QueuePriority::background);

// Posted, in this order, for a server that left the directory.
constexpr std::string_view kRemovalNotifications[] = {
    "JXCServerLibraryDidUpdate",
    "JXCServerChannelsDidUpdate",
    "JXCServerRecentlyAddedDidUpdate",
    "JXCServerPlaylistsDidUpdateNotification",
    "JXCServerOnDeckDidUpdate",
};

// The block holds the record strongly, so it survives until the test is over even if it leaves the
// directory meanwhile. The result of the test is dropped.
void updateReachabilityInBackground(const Ref<JXServerConfig>& server) {
  runOnGlobalQueueAsync(kBackgroundPriority, [server] { server->updateReachability(); });
}

// Compares with the dictionaries' own ==, whereas removeConnection uses isEqualToConnection to
// recognise the current connection.
bool contains(const std::vector<platform::Dictionary>& list, const platform::Dictionary& connection) {
  return std::find(list.begin(), list.end(), connection) != list.end();
}

// Connections can carry an access token, so they go through the mask before they reach a log line.
platform::Value forLog(const platform::Dictionary& connection) {
  return platform::Value(ZelkConnection::maskedForLog(connection));
}

}  // namespace

// Both the directory and its lock keep a reference to the store, which must therefore outlive
// them.
JXServerDirectory::JXServerDirectory(JXConfigSettings& store) : store_(store), lock_(store) {}

// Gives blocks that run later a strong reference to the store. The store must itself be owned by a
// shared pointer, or shared_from_this throws.
Ref<JXConfigSettings> JXServerDirectory::storeRef() const {
  return std::static_pointer_cast<JXConfigSettings>(store_.shared_from_this());
}

// ---- The directory lock

void JXServerDirectory::Lock::lock() {
  // The same thread may lock again: removeServer, for one, is called with the lock held. The depth
  // counts these holds, and the owner is recorded at the first.
  mutex_.lock();
  if (depth_++ == 0) owner_ = std::this_thread::get_id();
}

// Keeps the same books as lock(); a failed attempt changes nothing.
bool JXServerDirectory::Lock::try_lock() {
  if (!mutex_.try_lock()) return false;
  if (depth_++ == 0) owner_ = std::this_thread::get_id();
  return true;
}

// Only the outermost unlock sends the collected notices. With a depth of 2, the inner call lowers
// it to 1 and just releases the mutex once; the outer call reaches 0, takes the notices, gives up
// ownership and then sends them.
void JXServerDirectory::Lock::unlock() {
  if (--depth_ > 0) {
    mutex_.unlock();
    return;
  }
  std::vector<std::string> pending = std::move(pending_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly for the next
  // holder.
  pending_.clear();
  owner_ = std::thread::id();
  mutex_.unlock();
  // Sent after the mutex is released, so an observer can use the directory, or wait for a thread
  // that does, without a deadlock.
  for (const auto& key : pending) store_.didChangeValueForKey(key);
}

// Reports a changed key to the store's observers: at once if this thread does not hold the
// directory lock, otherwise when its outermost hold ends. Removing five servers under one hold
// thus gives one "servers" notice.
void JXServerDirectory::announce(std::string_view key) {
  if (lock_.heldByCurrentThread()) {
    // Only the holder reaches pending_; one notice per key and hold.
    auto& pending = lock_.pending_;
    if (std::find(pending.begin(), pending.end(), key) == pending.end()) pending.emplace_back(key);
    return;
  }
  store_.didChangeValueForKey(key);
}

// Must be called with the lock held, after each change to the list. It puts a fresh copy in place
// and leaves the old one untouched, so a reader still going through that one is not disturbed.
void JXServerDirectory::publishServersLocked() {
  serversSnapshot_.set(std::make_shared<const std::vector<Ref<JXServerConfig>>>(servers_.records()));
}

// Reads the last published snapshot without taking the directory lock, so it does not wait for a
// long change. Before the first publication the list is empty.
std::vector<Ref<JXServerConfig>> JXServerDirectory::servers() const {
  auto snapshot = serversSnapshot_.get();
  return snapshot ? *snapshot : std::vector<Ref<JXServerConfig>>();
}

// The snapshot is published before the announcement, so an observer that calls servers() in
// response gets the new list.
void JXServerDirectory::setServers(std::vector<Ref<JXServerConfig>> servers) {
  std::lock_guard lock(lock_);
  servers_.replaceWith(std::move(servers));
  publishServersLocked();
  announce("servers");
}

// Appends the records as they are, without looking for known identifiers; merging is the work of
// addOrMergeServer.
void JXServerDirectory::addLoadedServers(const std::vector<Ref<JXServerConfig>>& servers) {
  std::lock_guard lock(lock_);
  servers_.appendAndSort(servers);
  publishServersLocked();
  announce("servers");
}

// Looks in the live list and not in the snapshot, hence the lock.
Ref<JXServerConfig> JXServerDirectory::serverWithIdentifier(const std::optional<std::string>& identifier) const {
  std::lock_guard lock(lock_);
  return servers_.firstWithIdentifier(identifier);
}

// ---- The sorted list

namespace {

// The name's collation key in the person's locale, case ignored.
std::string foldedName(const Ref<JXServerConfig>& server) {
  // A missing server or name sorts like an empty name.
  return platform::text::caseInsensitiveSortKey(server ? server->friendlyName().value_or("") : std::string());
}

}  // namespace

// Pairs each record with its key, sorts the pairs and writes the records back. The sort is stable,
// so servers with equal names keep their order.
void JXServerDirectory::sortByFriendlyName(std::vector<Ref<JXServerConfig>>& servers) {
  // Each name is read and folded once, not once per comparison.
  std::vector<std::pair<std::string, Ref<JXServerConfig>>> keyed;
  keyed.reserve(servers.size());
  // std::move is only a cast here: the reference is moved while the pair is built, after
  // foldedName has already read the record.
  for (auto& server : servers) keyed.emplace_back(foldedName(server), std::move(server));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) servers[i] = std::move(keyed[i].second);
}

// Rebuilds all three parts of the list: the records, their sort keys at the same positions, and
// the identifier index. The records must not be null, since each is asked for its identifier.
void JXServerDirectory::ServerList::replaceWith(std::vector<Ref<JXServerConfig>> records) {
  records_ = std::move(records);
  keys_.clear();
  byIdentifier_.clear();
  for (const auto& record : records_) {
    keys_.push_back(foldedName(record));
    // The index holds plain pointers. They stay valid because records_ owns the records, so an
    // entry must go whenever its record does.
    byIdentifier_.emplace(record->identifier(), record.get());
  }
  sortStably();
}

// New records start at the end and the sort is stable, so among equal names they come after those
// already listed.
void JXServerDirectory::ServerList::appendAndSort(const std::vector<Ref<JXServerConfig>>& records) {
  for (const auto& record : records) {
    records_.push_back(record);
    keys_.push_back(foldedName(record));
    byIdentifier_.emplace(record->identifier(), record.get());
  }
  sortStably();
}

// Sorts positions instead of records, so that records and keys can be rearranged alike. Keys c, a,
// b give the order 1, 2, 0. The identifier index refers to records and not to positions, so it
// needs no change.
void JXServerDirectory::ServerList::sortStably() {
  std::vector<std::size_t> order(records_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return keys_[a] < keys_[b]; });
  std::vector<Ref<JXServerConfig>> records;
  std::vector<std::string> keys;
  records.reserve(order.size());
  keys.reserve(order.size());
  for (std::size_t i : order) {
    // Each position occurs once in the order, so nothing is read after it has been moved away.
    records.push_back(std::move(records_[i]));
    keys.push_back(std::move(keys_[i]));
  }
  records_ = std::move(records);
  keys_ = std::move(keys);
}

// Relies on keys_ being sorted. The upper bound places the record behind those with the same name:
// with keys a, b, b, c, a new b goes to position 3.
void JXServerDirectory::ServerList::insertByName(const Ref<JXServerConfig>& record) {
  std::string key = foldedName(record);
  byIdentifier_.emplace(record->identifier(), record.get());
  const auto at = static_cast<std::size_t>(std::upper_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
  records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at), record);
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), std::move(key));
}

// Compares by identity, not by identifier or name. The list's size stands for "not found", and
// callers test for it.
std::size_t JXServerDirectory::ServerList::indexOf(const JXServerConfig* record) const {
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i].get() == record) return i;
  return records_.size();
}

bool JXServerDirectory::ServerList::contains(const Ref<JXServerConfig>& record) const {
  return record && indexOf(record.get()) < records_.size();
}

// Returns false, with nothing changed, for a null or unlisted record.
bool JXServerDirectory::ServerList::erase(const Ref<JXServerConfig>& record) {
  const std::size_t at = record ? indexOf(record.get()) : records_.size();
  if (at == records_.size()) return false;
  // Every listed copy of the record goes, as std::erase would.
  for (std::size_t i = records_.size(); i-- > at;) {
    // Going from the back, an erased entry shifts only positions that were already checked.
    if (records_[i] != record) continue;
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Matches the pointer and not the identifier, so another record with the same identifier can
  // still be found.
  std::erase_if(byIdentifier_, [&](const auto& entry) { return entry.second == record.get(); });
  return true;
}

// Call this after the record has its new name: it compares a fresh key with the stored one and
// moves the record if they differ. An unlisted record is ignored.
void JXServerDirectory::ServerList::nameChanged(const Ref<JXServerConfig>& record) {
  const std::size_t at = indexOf(record.get());
  if (at == records_.size()) return;
  std::string key = foldedName(record);
  // A change of case alone gives the same key, so the record stays where it is.
  if (key == keys_[at]) return;
  // Holds the record while it is out of the list; the erase below may drop the list's own
  // reference.
  Ref<JXServerConfig> keep = records_[at];
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(at));
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(at));
  // Among records of the same name it keeps its place, as a stable sort would.
  const auto lower = static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
  const auto upper = static_cast<std::size_t>(std::upper_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
  // Any position from lower to upper keeps the keys sorted; the one nearest the old position is
  // used. If a, b, b, c remain and the new key is b, the range is 1 to 3: a record from position 0
  // goes to 1, one from 2 stays at 2, one from 4 goes to 3.
  const std::size_t to = std::clamp(at, lower, upper);
  records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(to), std::move(keep));
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(to), std::move(key));
}

Ref<JXServerConfig> JXServerDirectory::ServerList::firstWithIdentifier(
    const std::optional<std::string>& identifier) const {
  // The identifier is optional and is looked up as it is, so nullopt finds records that were filed
  // without one.
  auto [first, last] = byIdentifier_.equal_range(identifier);
  if (first == last) return nullptr;
  std::size_t best = records_.size();
  // With a single match, one search through the list is enough.
  if (std::next(first) == last) {
    best = indexOf(first->second);
  } else {
    // Several records share the identifier: the first in list order.
    for (auto it = first; it != last; ++it) best = std::min(best, indexOf(it->second));
  }
  return best < records_.size() ? records_[best] : nullptr;
}

// ---- Sync items

void JXServerDirectory::setSyncItemsTest(SyncItemsTest test) {
  syncItemsTest_.set(std::move(test));
}

bool JXServerDirectory::hasSyncItems(const Ref<JXServerConfig>& server) const {
  // Takes its own copy of the test, then calls that. Without an installed test the shell decides.
  SyncItemsTest test = syncItemsTest_.get();
  if (test) return test(server);
  return JXServerShell::current()->hasSyncItemsForServer(server);
}

// ---- Add, merge, remove

void JXServerDirectory::addOrMergeServer(const Ref<JXServerConfig>& server, bool takeOwnedFlag) {
  if (!server) return;
  // This device itself must not show up in its own list of servers.
  if (server->identifier() == UIDevice::currentDevice()->identifier()) return;
  Ref<JXServerConfig> record;
  {
    std::lock_guard lock(lock_);
    if (auto known = servers_.firstWithIdentifier(server->identifier())) {
      // The known record stays and takes over the new details. The one passed in is not listed, so
      // a caller that needs the listed record has to look it up.
      known->setFriendlyName(server->friendlyName());
      // The stored flag is copied only on request; otherwise the known record's ownership is left
      // as it was.
      if (takeOwnedFlag) known->setOwned(server->storedOwned());
      known->setSourceTitle(server->sourceTitle());
      known->setSynced(server->isSynced());
      // A service that is already set is kept; a new one only fills a gap.
      if (!known->service())
        if (auto service = server->service()) known->setService(service);
      for (const auto& connection : server->connections()) {
        const std::string host = ZelkConnection::connectionHost(connection).value_or("");
        const std::string port = ZelkConnection::connectionPortString(connection).value_or("");
        known->addConnection(host, port, ZelkConnection::connectionType(connection),
                             ZelkConnection::connectionAccessToken(connection));
        // The person's word on a typed host goes with it, before the test
        // below probes it.
        auto confirmed = connection.find(std::string(JXCConnectionConfirmedKey));
        if (confirmed != connection.end() && confirmed->second.toBool())
          JXConnectionTrust::confirmConnection(*known, host, port);
      }
      // Comes after setFriendlyName, because the position is worked out from the record's present
      // name.
      servers_.nameChanged(known);
      record = known;
    } else {
      servers_.insertByName(server);
      record = server;
    }
    publishServersLocked();
    announce("servers");
    store_.save();
    // The first owned server is selected when there is no current one. It is not tested here,
    // since that would keep the directory locked for the length of the test.
    if (!currentServer() && record->owned()) setCurrentServer(record, false);
  }
  // Done after the lock is released, in the background, and only if the record has no working
  // connection yet.
  if (!record->currentConnection() || !record->reachable()) updateReachabilityInBackground(record);
}

// Removes one connection and decides what becomes of the record. Unknown servers and connections
// are ignored, which allows callers to work from a list gathered earlier.
void JXServerDirectory::removeConnection(const platform::Dictionary& connection, const Ref<JXServerConfig>& server) {
  if (!server) return;
  std::lock_guard lock(lock_);
  if (!servers_.contains(server)) return;
  if (!contains(server->connections(), connection)) return;
  JXCLOG("Removing connection %@ for server %@", forLog(connection), server);
  // The current connection is cleared first, so the record does not go on using one that is no
  // longer in its list.
  if (auto current = server->currentConnection(); current && ZelkConnection::isEqualToConnection(*current, connection))
    server->setCurrentConnection(std::nullopt);
  server->removeConnection(connection);
  // A server without connections is kept as long as it has sync items. If it stays but lost its
  // current connection, the remaining ones are tested in the background.
  if (server->connections().empty() && !hasSyncItems(server))
    removeServer(server);
  else if (!server->currentConnection())
    updateReachabilityInBackground(server);
  store_.save();
}

void JXServerDirectory::removeServer(const Ref<JXServerConfig>& server) {
  if (!server) return;
  std::lock_guard lock(lock_);  // callers hold it already
  // A null selection is accepted without a test, so the true passed here starts none. It comes
  // first so that the current server is not one the directory has already dropped.
  if (currentServer() == server) setCurrentServer(nullptr, true);
  JXCLOG("Removing server %@", server);
  servers_.erase(server);
  publishServersLocked();
  server->setLibrarySections(std::nullopt);
  server->setChannels(std::nullopt);
  server->setRecentlyAdded(std::nullopt);
  server->setOnDeck(std::nullopt);
  // Loaded objects hold their server, so a list left behind would keep the
  // removed record (and its connectivity observer) alive.
  server->setPlaylists(std::nullopt);
  server->setTranscodeJobs(std::nullopt);
  // Unlike the update notices, this block holds the record strongly: it has left the directory,
  // and observers still need it to know whose lists to clear.
  runOnGlobalQueueAsync(kBackgroundPriority, [server] {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (auto name : kRemovalNotifications) center.post(name, server);
  });
}

// Drops the connections that pass the test. With three connections of which two pass, one stays
// and two are logged as removed. A server left with none is removed as a whole, unless it has sync
// items; then it stays with an empty list.
void JXServerDirectory::removeAllConnectionsPassingTest(
    const std::function<bool(const platform::Dictionary&)>& test) {
  std::lock_guard lock(lock_);
  std::vector<Ref<JXServerConfig>> marked;
  for (const auto& server : std::vector<Ref<JXServerConfig>>(servers_.records())) {
    const std::vector<platform::Dictionary> connections = server->connections();
    std::vector<platform::Dictionary> staying;
    for (const auto& connection : connections)
      if (!test(connection)) staying.push_back(connection);
    if (staying.empty() && !hasSyncItems(server)) {
      JXCLOG("Server %@ has no connections left - removing", server);
      // Removal waits until the loop is over. The record keeps its connections until then.
      marked.push_back(server);
      continue;
    }
    const auto dropped = connections.size() - staying.size();
    if (dropped == 0) continue;
    JXCLOG("Removed %d connections from server %@", dropped, server);
    // Taken inside the directory lock. Code that needs both must use the same order, or two
    // threads could block each other.
    std::lock_guard update(server->updateLock());
    server->setConnections(std::move(staying));
  }
  for (const auto& server : marked) removeServer(server);
}

void JXServerDirectory::removeAllMyZelkConnections() {
  removeAllConnectionsPassingTest([](const platform::Dictionary& connection) {
    return ZelkConnection::connectionType(connection) == JXCConnectionType::myZelk;
  });
}

// Removes connections that pass the test but are missing from the dictionary, which is keyed by
// server identifier. If A and B both pass and only A is listed for the server, B goes.
void JXServerDirectory::removeStaleConnectionsPassingTest(
    const std::function<bool(const platform::Dictionary&)>& test,
    const std::map<std::string, std::vector<platform::Dictionary>>& dictionary) {
  std::vector<std::pair<Ref<JXServerConfig>, std::vector<platform::Dictionary>>> stale;
  {
    std::lock_guard lock(lock_);
    // Stands in for a server the dictionary does not mention: each of its connections that passes
    // the test is then stale.
    static const std::vector<platform::Dictionary> kNone;
    for (const auto& server : servers_.records()) {
      auto listed = dictionary.find(server->identifier().value_or(""));
      const auto& seen = listed == dictionary.end() ? kNone : listed->second;
      std::vector<platform::Dictionary> collected;
      for (const auto& connection : server->connections())
        if (test(connection) && !contains(seen, connection)) collected.push_back(connection);
      if (!collected.empty()) stale.emplace_back(server, std::move(collected));
    }
  }
  // Runs without the lock of the first pass, and each call takes it anew. Things may have changed
  // in between, which is why removeConnection checks the server and the connection again.
  for (const auto& [server, connections] : stale)
    for (const auto& connection : connections) removeConnection(connection, server);
}

std::vector<Ref<JXServerConfig>> JXServerDirectory::serversWithOwnedState(bool owned) const {
  const bool signedIn = JXAccountManager::sharedManager()->authToken().has_value();
  std::vector<Ref<JXServerConfig>> result;
  for (const auto& server : servers()) {
    // Signed out, the owned view also takes in servers that are not roaming, whatever their flag
    // says. The shared view goes by the flag alone.
    if (server->owned() == owned || (owned && !signedIn && !server->roaming())) result.push_back(server);
  }
  return result;
}

// ---- Current server

void JXServerDirectory::resetCurrentServerReachability() {
  JXCLOG("Resetting reachability for the current server");
  Ref<JXServerConfig> current = currentServer();
  // Without a current server there is nothing that could have been lost.
  if (!current) return;
  // Read now, because the alert below still needs the name if the reset ends with no current
  // server.
  const std::string name = current->friendlyName().value_or("");
  // A test already under way is cancelled before the new one starts.
  current->cancelReachabilityUpdate();
  const int result = static_cast<int>(current->resetReachability());
  // The selection is read again after the test, since it may have been cleared meanwhile. An
  // unauthorized result gets the text about authentication; other failures get the one about the
  // network.
  if (!currentServer() || result != JXConfigSettings::kReachabilityTestFinished)
    showAlertForServerName(name, result != JXConfigSettings::kReachabilityTestUnauthorized);
}

// May be called from any thread. Off the main thread it passes the request to the main queue
// through the store, which the block keeps alive, and returns at once.
void JXServerDirectory::showAlertForServerName(const std::string& name, bool wasAuthorized) {
  if (!platform::RunLoop::isMainThread()) {
    Ref<JXConfigSettings> store = storeRef();
    runOnMainQueueAsync([store, name, wasAuthorized] { store->showAlertForServerName(name, wasAuthorized); });
    return;
  }
  // The English text is the lookup key, so changing it here means changing the translations as
  // well. The name is filled in after the lookup.
  const std::string message = platform::format(
      platform::localizedString(
          wasAuthorized ? "Zelk couldn't connect to %@.\n\nPlease check that the media server is running and ensure "
                          "your network settings are correct, or choose a different server."
                        : "Zelk couldn't connect to %@.\n\nThere was a problem authenticating with your media "
                          "server. Please make sure your security settings are correct."),
      name);
  // While an alert is still visible, a further failure adds no second one on top.
  if (auto shown = connectionErrorAlert(); shown && shown->isVisible()) return;
  auto alert = JXServerShell::current()->showAlert(platform::localizedString("Couldn't connect to server"), message,
                                                   platform::localizedString("OK"));
  connectionErrorAlert_.set(std::move(alert));
}

Ref<platform::AlertView> JXServerDirectory::connectionErrorAlert() const {
  return connectionErrorAlert_.get();
}


// Guarded by a small mutex of its own, so it can be read while another thread holds the directory
// lock.
Ref<JXServerConfig> JXServerDirectory::currentServer() const {
  std::lock_guard lock(currentServerMutex_);
  return currentServer_;
}

// Selects a server, or none if null, and returns the result of the test. With checkReachability
// the test runs on the calling thread and the server is accepted only if it finished and the
// server is reachable; without it the server is taken untested and kNoReachabilityTest comes back.
int JXServerDirectory::setCurrentServer(const Ref<JXServerConfig>& server, bool checkReachability) {
  Ref<JXServerConfig> current = currentServer();
  // Choosing the current server again counts as a finished test: nothing is probed, saved or
  // announced.
  if (server && server == current) return JXConfigSettings::kReachabilityTestFinished;
  JXCLOG("Selected server changed to: %@", server);
  if (!server && current) current->setReachabilityChecked(false);

  int result = JXConfigSettings::kNoReachabilityTest;
  if (checkReachability && server) result = static_cast<int>(server->updateReachability());
  const bool accepted =
      !checkReachability || !server || (result == JXConfigSettings::kReachabilityTestFinished && server->reachable());
  if (accepted) {
    // Clearing the selection leaves the last server's identifier in the settings.
    if (server) store_.setLastServer(server->identifier());
    {
      std::lock_guard lock(currentServerMutex_);
      currentServer_ = server;
    }
    // The mutex is already released here, so an observer that is told at once can call
    // currentServer().
    announce("currentServer");
    store_.save();
  } else {
    // A refusal clears the selection, and observers hear of it like of any
    // other change (the screens would otherwise keep showing the old one).
    {
      std::lock_guard lock(currentServerMutex_);
      currentServer_ = nullptr;
    }
    announce("currentServer");
    // The server cannot be null in this branch, because a null one is always accepted above.
    server->setReachabilityChecked(false);
  }
  return result;
}

// ---- LAN discovery

void JXServerDirectory::serviceNameChanged(const Ref<JXCService>& service) {
  Ref<JXServerConfig> record;
  {
    std::lock_guard lock(lock_);
    for (const auto& server : servers_.records())
      if (server->service() == service) {
        record = server;
        break;
      }
    if (!record) {
      JXCLOG("Host %@ has no associated server - update ignored.", service->host());
      return;
    }
    const std::string name = service->name();
    // A record without a name also differs from the service's name and so receives it.
    if (record->friendlyName() != name) {
      record->setFriendlyName(name);
      // The list stays sorted by name.
      servers_.nameChanged(record);
      publishServersLocked();
      announce("servers");
    }
  }
  // Runs whether or not the name changed, and outside the lock, because it makes a request to the
  // server.
  runOnGlobalQueueAsync(kBackgroundPriority, [record] { record->updateProxiedPlayers(); });
}

void JXServerDirectory::removeDiscoveredConnections() {
  // One hold for the whole sweep. removeConnection locks again inside it, and notices collected on
  // the way are sent when this hold ends.
  std::lock_guard lock(lock_);
  // Goes through a copy, because removeConnection may take the server out of the list during the
  // loop.
  for (const auto& server : std::vector<Ref<JXServerConfig>>(servers_.records()))
    for (const auto& connection : server->connections())
      if (ZelkConnection::connectionType(connection) == JXCConnectionType::discovered)
        removeConnection(connection, server);
}
