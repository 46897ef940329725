// Play-state events: the reports that make them, their decision between
// sending now and storing, the pending-event store with its files, and the
// replay of what could not be delivered.
#include <utility>

#include "content/JXContentManager.h"
#include "content/JXContentManagerInternal.h"
#include "core/JXCError.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaObject.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Plist.h"
#include "platform/Text.h"
#include "servers/JXCServer.h"
#include "servers/JXAccountManager.h"
#include "servers/JXMyZelkServerConfig.h"

namespace {

using platform::Dictionary;
using platform::Value;

using platform::text::hexValue;

// The server identifier a store file stands for; nullopt for a name that no
// identifier is written as (a bad escape, a NUL, or a "/").
std::optional<std::string> identifierForFileName(std::string_view stem) {
  // Decodes "%" escapes back to bytes, the reverse of the encoding in storagePathForIdentifier, so
  // the name of a store file is the only record of its server. An empty result is refused, since
  // an empty identifier has no place in the store.
  std::string out;
  for (size_t i = 0; i < stem.size(); ++i) {
    if (stem[i] != '%') {
      out += stem[i];
      continue;
    }
    // An escape needs two characters after the "%". In "a%3" the "%" is at 1 and 1 + 2 reaches the
    // size 3, so the name is refused; "a%3A" passes and gives 3 * 16 + 10 = 58, a ":".
    if (i + 2 >= stem.size()) return std::nullopt;
    int hi = hexValue(stem[i + 1]), lo = hexValue(stem[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two digits just used; the loop's own step then passes the "%".
    i += 2;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Gives null both for a missing key and for a value that is not a dictionary, so lookups can walk
// down level by level. The pointer leads into the argument and lasts only as long as that entry
// does.
const Dictionary* dictionaryAt(const Dictionary& dictionary, std::string_view key) {
  auto it = dictionary.find(key);
  return it == dictionary.end() ? nullptr : it->second.dictionary();
}

std::string argumentText(const Value& value) { return value.toString().value_or(std::string()); }

// The key of one place of the store in the sequence table.
std::string placeKey(std::string_view server, std::string_view identifier, std::string_view key,
                     std::string_view name) {
  // A NUL ends each of the first three parts, hence the 3 extra bytes. Without it "ab" + "c" and
  // "a" + "bc" would share one key, and a clear of one event could block another.
  std::string out;
  out.reserve(server.size() + identifier.size() + key.size() + name.size() + 3);
  for (std::string_view part : {server, identifier, key}) {
    out += part;
    out += '\0';
  }
  out += name;
  return out;
}

// Removes the event and the levels it leaves empty; true when it was there.
bool removeEvent(Dictionary& store, const std::string& server, const std::string& identifier, const std::string& key,
                 const std::string& name) {
  // The four levels are server, identifier, key and event name. A level that is missing or is not
  // a dictionary means the event is not there, and nothing changes.
  auto s = store.find(server);
  if (s == store.end() || !s->second.dictionary()) return false;
  Dictionary& identifiers = *s->second.dictionary();
  auto i = identifiers.find(identifier);
  if (i == identifiers.end() || !i->second.dictionary()) return false;
  Dictionary& keys = *i->second.dictionary();
  auto k = keys.find(key);
  if (k == keys.end() || !k->second.dictionary()) return false;
  Dictionary& names = *k->second.dictionary();
  if (!names.erase(name)) return false;
  // Pruned from the inside out, because a level can only become empty once the one below it has
  // gone. The order also keeps the iterators valid: each erase removes an entry whose contents are
  // no longer used.
  if (names.empty()) keys.erase(k);
  if (keys.empty()) identifiers.erase(i);
  if (identifiers.empty()) store.erase(s);
  return true;
}

// Whole seconds since 1970 as text; the fraction is cut off, so 1700000000.9 becomes "1700000000".
std::string updatedAtNow() {
  return std::to_string(static_cast<long long>(platform::Date::now().timeIntervalSince1970()));
}

Ref<JXCServer> accountService() { return JXMyZelkServerConfig::sharedInstance(); }

}  // namespace

// ---- Paths and keys

std::string JXContentManager::processKey(std::string_view key) {
  // Strips the sync prefix so that a synced item and its original share one place in the store.
  // "/sync/a/b/library/metadata/5" has its fourth slash at index 9 and becomes
  // "/library/metadata/5". Other keys come back unchanged.
  if (key.substr(0, 6) != "/sync/") return std::string(key);
  size_t pieces = 1, fourthSlash = std::string_view::npos, slashes = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] != '/') continue;
    ++pieces;
    if (++slashes == 4) fourthSlash = i;
  }
  // Six pieces mean at least five slashes, so something must follow the part that starts at the
  // fourth slash. "/sync/a/b/c" has five pieces and is returned whole.
  if (pieces < 6 || fourthSlash == std::string_view::npos) return std::string(key);
  return std::string(key.substr(fourthSlash));
}

std::string JXContentManager::pathWithEvent(std::string_view name, std::string_view key, std::string_view identifier,
                                            const Dictionary& arguments) {
  // Identifiers and argument names come from server XML as much as the
  // values do: none of them may add a query item or change the path.
  using S = JXCStringAdditions;
  // The name "rate" with key "5", identifier "abc" and a rating of 8 gives
  // "/:/rate?key=5&identifier=abc&rating=8".
  std::string path = platform::format("/:/%@?key=%@&identifier=%@", S::URLEncodedString(name),
                                      S::URLEncodedString(key), S::URLEncodedString(identifier));
  // An argument without a text form is still sent, with nothing after its "=".
  for (const auto& [argument, value] : arguments)
    path += platform::format("&%@=%@", S::URLEncodedString(argument), S::URLEncodedString(argumentText(value)));
  return path;
}

std::string JXContentManager::storagePathForIdentifier(std::string_view serverID) const {
  // Encoded, so that no identifier can name a file outside the folder.
  return platform::FileManager::appendingPathComponent(localStoragePath_,
                                                       JXCStringAdditions::URLEncodedString(serverID) + ".plist");
}

std::optional<std::string> JXContentManager::eventStoragePathForServer(const Ref<JXCServer>& server) const {
  // A null server and a server without an identifier are treated alike: neither has a store file.
  std::optional<std::string> identifier = server ? server->identifier() : std::nullopt;
  if (!identifier || identifier->empty()) return std::nullopt;
  return storagePathForIdentifier(*identifier);
}

// ---- The store

Dictionary JXContentManager::pendingEvents() const {
  // Returns a copy made under the lock, so the caller can read it while the store goes on
  // changing.
  std::lock_guard lock(eventLock_);
  return pendingEvents_;
}

void JXContentManager::loadPendingEvents() {
  // The store's queue is the store's only writer.
  storeQueue_->sync([this] { loadPendingEventsOnStoreQueue(); });
}

void JXContentManager::loadPendingEventsOnStoreQueue() {
  // Merges the files into the store in memory and never overwrites an event already there. What is
  // loaded gets no entry in sequences_, so any numbered store or clear that comes later wins over
  // it.
  storeQueue_->assertIsCurrent();
  bool isDirectory = false;
  // With no folder there is nothing to load; it is created and the store stays as it is.
  if (!platform::FileManager::fileExists(localStoragePath_, &isDirectory)) {
    platform::FileManager::createDirectory(localStoragePath_, true);
    return;
  }
  if (!isDirectory) return;
  // Read outside the lock; the merge below is memory work only.
  std::vector<std::pair<std::string, Dictionary>> loaded;
  for (const std::string& name : platform::FileManager::contentsOfDirectory(localStoragePath_)) {
    std::string file = platform::FileManager::appendingPathComponent(localStoragePath_, name);
    std::string extension = platform::FileManager::pathExtension(name);
    // Cuts the extension and its dot: "abc.plist" has 9 characters, and 9 - 5 - 1 leaves the 3 of
    // "abc".
    std::string stem = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    std::optional<std::string> identifier = identifierForFileName(stem);
    if (!identifier || stem.starts_with(".")) continue;  // also the writer's temporary files
    platform::Error error;
    std::optional<Value> stored = platform::Plist::readFile(file, &error);
    // A file that cannot be read is logged and left on disk, and the remaining files are still
    // loaded.
    if (!stored || !stored->dictionary()) {
      JXCLOG("Unable to read pending events from %@: %@", file,
             stored ? std::string("not a dictionary") : error.description());
      continue;
    }
    loaded.emplace_back(std::move(*identifier), std::move(*stored->dictionary()));
  }
  std::lock_guard lock(eventLock_);
  for (auto& [serverID, entry] : loaded) {
    for (const auto& [identifier, keys] : entry) {
      // File contents are not assumed to have the right shape: a level that is not a dictionary is
      // skipped, and its neighbours are still merged.
      if (!keys.dictionary()) continue;
      for (const auto& [key, names] : *keys.dictionary()) {
        if (!names.dictionary()) continue;
        for (const auto& [name, arguments] : *names.dictionary()) {
          // A place this process already stored into or cleared knows better.
          if (sequences_.count(placeKey(serverID, identifier, key, name))) continue;
          // Null when the identifier or the key is empty; such an entry is not taken over. An
          // event without an argument dictionary is kept with an empty one, since the event itself
          // still has to be sent.
          Dictionary* events = keyDictionaryForServer(serverID, identifier, key);
          if (events && !events->count(name)) (*events)[name] = arguments.dictionary() ? arguments : Value(Dictionary{});
        }
      }
    }
  }
}

// Finds the dictionary of event names for one place and creates the levels on the way; a level of
// another type is replaced by an empty dictionary. The caller must hold eventLock_, as the result
// points into pendingEvents_, and should put an event in it, since created levels would otherwise
// stay behind empty.
Dictionary* JXContentManager::keyDictionaryForServer(std::string_view serverID, std::string_view identifier,
                                                     std::string_view key) {
  if (serverID.empty() || identifier.empty() || key.empty()) return nullptr;
  Value* level = &pendingEvents_[std::string(serverID)];
  // Each pass makes sure the current level is a dictionary before stepping into it: first the
  // server's, then the identifier's. The key's own level is checked after the loop.
  for (std::string_view name : {identifier, key}) {
    if (!level->dictionary()) *level = Dictionary{};
    level = &(*level->dictionary())[std::string(name)];
  }
  if (!level->dictionary()) *level = Dictionary{};
  return level->dictionary();
}

// The caller must hold eventLock_, which guards dirtyServers_. A server already in the set has a
// write waiting, and that write will pick up this change too.
void JXContentManager::scheduleSaveForServer(const std::string& serverID) {
  // One write per burst of changes: the write takes the state it finds.
  if (!dirtyServers_.insert(serverID).second) return;
  // The block holds a strong reference, so the manager lives until the write has run.
  Ref<JXContentManager> self = std::static_pointer_cast<JXContentManager>(shared_from_this());
  storeQueue_->async([self, serverID] { self->writeFileForServer(serverID); });
}

void JXContentManager::writeFileForServer(const std::string& serverID) {
  storeQueue_->assertIsCurrent();
  {
    std::lock_guard lock(eventLock_);
    // Taken out before the entry is read, so a change that follows this write finds the server
    // unmarked and queues a write of its own.
    dirtyServers_.erase(serverID);
  }
  // Every change of the store runs on this queue, so the entry cannot change
  // while it is written and needs neither the lock nor a copy: lookups on
  // other threads only read, and never wait for the disk.
  const Value* entry = nullptr;
  auto it = pendingEvents_.find(serverID);
  if (it != pendingEvents_.end() && it->second.dictionary() && !it->second.dictionary()->empty())
    entry = &it->second;
  const std::string file = storagePathForIdentifier(serverID);
  // Once the last event of a server is gone its file must go too, or the next load would bring
  // back events already delivered or cleared.
  if (!entry) {
    if (platform::FileManager::fileExists(file)) platform::FileManager::removeItem(file);
    return;
  }
  // Done before each write, so a save does not depend on an earlier load having made the folder.
  platform::FileManager::createDirectory(localStoragePath_, true);
  platform::Error error;
  // Atomic: a cut-short write leaves the previous file whole.
  if (!platform::Plist::writeFile(*entry, file, &error))
    JXCLOG("Unable to write pending events to %@: %@", file, error.description());
}

// The empty block runs after the blocks queued before it, so writes already waiting at the call
// have finished when this returns. It must not be called on the store's queue, which would then
// wait for itself.
void JXContentManager::flushPendingEventFiles() { storeQueue_->sync([] {}); }

void JXContentManager::storeEvent(std::string_view name, const Ref<JXCServer>& server, std::string_view key,
                                  std::string_view identifier, Dictionary arguments, std::uint64_t sequence) {
  // The server must not be null here; generateEvent has checked it before queueing the store.
  std::optional<std::string> serverID = server->identifier();
  JXCLOG("Storing \"%@\" event for \"%@\" for server %@ (%@) with arguments %@", name, key, serverID,
         server->friendlyName(), Value(arguments).description());
  if (!serverID || serverID->empty() || identifier.empty() || key.empty()) return;  // no place: not kept
  storeQueue_->assertIsCurrent();
  std::lock_guard lock(eventLock_);
  // A place seen for the first time starts at 0. Say a scrobble numbered 4 fails slowly while a
  // clear numbered 6 is applied: the place then holds 6, and the late store is turned away because
  // 4 < 6.
  std::uint64_t& last = sequences_[placeKey(*serverID, identifier, key, name)];
  if (sequence < last) return;  // a later event of that name, or a clear, came first
  last = sequence;
  // Cannot be null, as the three parts were checked above. The new arguments replace the old ones,
  // so a place keeps one event per name: of many progress reports only the latest waits.
  Dictionary* events = keyDictionaryForServer(*serverID, identifier, key);
  (*events)[std::string(name)] = Value(std::move(arguments));
  scheduleSaveForServer(*serverID);
}

void JXContentManager::clearPendingEvent(std::string_view name, const Ref<JXCServer>& server, std::string_view key,
                                         std::string_view identifier) {
  std::optional<std::string> serverID = server ? server->identifier() : std::nullopt;
  // generateEvent files events under the processed key, so the clear has to use the same form or
  // it would miss events of synced items.
  const std::string processed = processKey(key);
  if (!serverID || serverID->empty() || identifier.empty() || processed.empty()) return;
  // Numbered now, applied on the store's queue: the caller (often the main
  // thread) never waits for the event lock, and the number keeps the order
  // against stores generated before and after it.
  dropStoredEvent(*serverID, std::string(identifier), processed, std::string(name), nextSequence());
}

void JXContentManager::dropStoredEvent(std::string serverID, std::string identifier, std::string key,
                                       std::string name, std::uint64_t sequence) {
  // Shared by clears, which bring a fresh number, and by delivered events, which bring their own.
  // Both remove what is stored up to that number and leave newer events alone.
  Ref<JXContentManager> self = std::static_pointer_cast<JXContentManager>(shared_from_this());
  storeQueue_->async([self, serverID = std::move(serverID), identifier = std::move(identifier), key = std::move(key),
                      name = std::move(name), sequence] {
    std::lock_guard lock(self->eventLock_);
    std::uint64_t& last = self->sequences_[placeKey(serverID, identifier, key, name)];
    if (sequence < last) return;  // a later event of that name came first
    // Recorded even when nothing is stored: an older event may still be on its way to the store
    // and must be refused when it arrives. The entry also keeps a later load from restoring this
    // place out of a file.
    last = sequence;
    // The file is rewritten only if something was really removed, so clearing an absent event
    // costs no disk access.
    if (removeEvent(self->pendingEvents_, serverID, identifier, key, name)) self->scheduleSaveForServer(serverID);
  });
}

std::optional<Dictionary> JXContentManager::argumentsForEvent(std::string_view name,
                                                              const Ref<JXCBaseObject>& object) {
  Ref<JXCServer> server = serverForObject(object);
  if (!server) return std::nullopt;
  std::optional<std::string> serverID = server->identifier();
  MFString identifier = object->identifier();
  // Must match the reports: markProgressWithMedia files "timeline" under the object's key, while
  // the other events go under the rating key.
  MFString rawKey = name == "timeline" ? object->key() : object->ratingKey();
  if (!serverID || !identifier || !rawKey) return std::nullopt;
  const std::string key = processKey(*rawKey);
  std::lock_guard lock(eventLock_);
  // Walks the four levels and stops at the first missing one. The result is returned as a copy,
  // because a pointer into the store would outlive the lock.
  const Dictionary* level = dictionaryAt(pendingEvents_, *serverID);
  if (level) level = dictionaryAt(*level, *identifier);
  if (level) level = dictionaryAt(*level, key);
  if (level) level = dictionaryAt(*level, name);
  if (!level) return std::nullopt;
  return *level;
}

// ---- Deciding and sending

void JXContentManager::generateEvent(std::string name, const Ref<JXCServer>& server, std::string key,
                                     std::string identifier, std::optional<Dictionary> arguments) {
  // Numbered here, in the caller's order: the decisions may run in any order.
  const std::uint64_t sequence = nextSequence();
  // Returns without waiting for the network: the decision and the sending run on a background
  // queue, with copies of the text and arguments and strong references to the manager and server.
  Ref<JXContentManager> self = std::static_pointer_cast<JXContentManager>(shared_from_this());
  platform::DispatchQueue::global(platform::QueuePriority::background).async(
      [self, name = std::move(name), server, key = std::move(key), identifier = std::move(identifier),
       arguments = std::move(arguments), sequence] {
        // Without a server there is neither an address to send to nor an identifier to store
        // under, so the event is dropped.
        if (!server) {
          JXCLOG("Unable to send \"%@\" event for \"%@\" - no server record.", name, key);
          return;
        }
        // Dropped rather than stored: the check looks at the kind of server, not at whether it can
        // be reached now.
        if (!content_detail::isAccountService(server) && !server->owned() && !server->supportsMultiUser()) {
          JXCLOG("Not sending \"%@\" event for \"%@\" to server %@ (%@) - server is not owned", name, key,
                 server->identifier(), server->friendlyName());
          return;
        }
        const std::string processed = processKey(key);
        Dictionary values = arguments.value_or(Dictionary{});
        // When the server is unreachable or only synced content is shown, no send is tried and the
        // event goes straight to the store below.
        if (server->reachable() && !content_detail::onlyShowSyncedContent()) {
          const SendOutcome outcome = self->sendEvent(name, server, processed, identifier, values);
          if (outcome == SendOutcome::delivered) {
            // A stored older event of that name must not overtake this one
            // in a later replay.
            if (auto serverID = server->identifier(); serverID && !serverID->empty())
              self->dropStoredEvent(*serverID, identifier, processed, name, sequence);
            // The account service answered: what it missed before goes now,
            // after the drop above (the store's queue runs in order).
            if (content_detail::isAccountService(server))
              self->storeQueue_->async([self] { self->sendPendingAccountEvents(); });
          }
          // Delivered and refused events both end here. Only a failed one, which may succeed
          // later, goes on to be stored.
          if (outcome != SendOutcome::failed) return;
          // Not delivered: kept for the next replay.
        }
        // Added only to events that are stored, so a replay can tell the server when the event
        // took place. The direct attempt above is sent without it.
        values["updatedAt"] = updatedAtNow();
        // Stores go one at a time through the store's queue, so the threads
        // that look up or clear on the main thread meet one holder of the
        // event lock at most, not a crowd of pool threads.
        self->storeQueue_->async([self, name, server, processed, identifier, values = std::move(values), sequence] {
          self->storeEvent(name, server, processed, identifier, values, sequence);
        });
      });
}

JXContentManager::SendOutcome JXContentManager::sendEvent(std::string_view name, const Ref<JXCServer>& server,
                                                          std::string_view key, std::string_view identifier,
                                                          const Dictionary& arguments) {
  // Waits for the server's answer, so it belongs on a background thread with no lock held. It
  // leaves the store alone; callers act on the outcome.
  std::string path = pathWithEvent(name, key, identifier, arguments);
  JXCLOG("Sending \"%@\" event for \"%@\" to server %@ (%@) with arguments %@", name, key, server->identifier(),
         server->friendlyName(), Value(arguments).description());
  platform::Error error;
  if (server->dataForPath(path, &error)) return SendOutcome::delivered;
  // The domain is checked first because the code is an HTTP status only there. A 404 counts as
  // refused and is not repeated; a 500 or a lost connection counts as failed and may be tried
  // again.
  if (error.domain() == JXCHTTPErrorDomain && error.code() >= 400 && error.code() < 500) {
    // The server understood and refused: sending it again cannot succeed.
    JXCLOG("Server refused \"%@\" event for \"%@\": %@", name, key, error.description());
    return SendOutcome::refused;
  }
  JXCLOG("Failed to send \"%@\" event for \"%@\": %@", name, key, error.description());
  return SendOutcome::failed;
}

void JXContentManager::sendPendingEventsForServer(const Ref<JXCServer>& server) {
  if (!server) return;
  std::optional<std::string> serverID = server->identifier();
  if (!serverID || serverID->empty()) return;
  Ref<JXContentManager> self = std::static_pointer_cast<JXContentManager>(shared_from_this());
  platform::DispatchQueue::global(platform::QueuePriority::background).async([self, server, id = *serverID] {
    {
      std::lock_guard lock(self->eventLock_);
      // replaying_ holds the servers with a replay under way. If this one is already there, the
      // request is only noted and the running replay picks it up at the end of its round.
      if (!self->replaying_.insert(id).second) {
        // The running replay goes round once more: never two sends of one event.
        self->replayRequested_.insert(id);
        return;
      }
    }
    self->replayPendingEvents(server, id);
  });
}

bool JXContentManager::hasPendingEventsForServer(const std::string& serverID) const {
  std::lock_guard lock(eventLock_);
  // Takes eventLock_ itself, so it must not be called with that lock held.
  const Dictionary* entry = dictionaryAt(pendingEvents_, serverID);
  return entry && !entry->empty();
}

void JXContentManager::sendPendingAccountEvents() {
  Ref<JXCServer> account = accountService();
  std::optional<std::string> accountID = account ? account->identifier() : std::nullopt;
  // Cheap checks come first: this runs after each event delivered to the account service, usually
  // with nothing waiting.
  if (!accountID || accountID->empty() || !hasPendingEventsForServer(*accountID)) return;
  // Without a connection or a sign-in token a replay is not started; the events stay stored for a
  // later call.
  if (!online() || content_detail::onlyShowSyncedContent() || !JXAccountManager::sharedManager()->authToken()) return;
  sendPendingEventsForServer(account);
}

void JXContentManager::replayPendingEvents(const Ref<JXCServer>& server, const std::string& serverID) {
  struct Stored {
    std::string identifier, key, name;
    Dictionary arguments;
    std::uint64_t sequence;
  };
  // Each round takes a snapshot under the lock, sends it without the lock, then removes what is
  // finished. Another round follows only if one was requested meanwhile, so events that keep
  // failing do not make it spin.
  for (;;) {
    std::vector<Stored> events;
    {
      std::lock_guard lock(eventLock_);
      if (const Dictionary* entry = dictionaryAt(pendingEvents_, serverID)) {
        for (const auto& [identifier, keys] : *entry) {
          if (!keys.dictionary()) continue;
          for (const auto& [key, names] : *keys.dictionary()) {
            if (!names.dictionary()) continue;
            for (const auto& [name, value] : *names.dictionary()) {
              // The number identifies the exact version being sent. An event loaded from a file
              // has none and counts as 0.
              auto seq = sequences_.find(placeKey(serverID, identifier, key, name));
              events.push_back({identifier, key, name, value.dictionary() ? *value.dictionary() : Dictionary{},
                                seq == sequences_.end() ? 0 : seq->second});
            }
          }
        }
      }
    }
    // An empty snapshot still goes on to the merge below, since that is where the server leaves
    // replaying_.
    if (!events.empty()) JXCLOG("Sending pending events for server %@ (%@)", serverID, server->friendlyName());

    // Sent with no lock held; the outcome is merged back below.
    std::vector<const Stored*> done;
    for (const Stored& event : events) {
      SendOutcome outcome;
      if (event.name != "timeline") {
        outcome = sendEvent(event.name, server, event.key, event.identifier, event.arguments);
      } else {
        // A stored progress report goes out as "progress" on the item's
        // rating key; without one there is nothing to name the item by.
        auto ratingKey = event.arguments.find("ratingKey");
        // Counted as refused so that it is removed from the store; a failed outcome would bring it
        // back in each replay.
        if (ratingKey == event.arguments.end() || argumentText(ratingKey->second).empty()) {
          JXCLOG("Skipping stored \"timeline\" event for \"%@\" - no rating key", event.key);
          outcome = SendOutcome::refused;
        } else {
          // Only the time is passed on; state, duration and the other stored arguments are left
          // out of the replayed report.
          Dictionary progress;
          if (auto time = event.arguments.find("time"); time != event.arguments.end()) progress["time"] = time->second;
          outcome = sendEvent("progress", server, argumentText(ratingKey->second), event.identifier, progress);
        }
      }
      // Failed events are left out and so stay stored. The pointers lead into events, which is not
      // changed for the rest of the round.
      if (outcome != SendOutcome::failed) done.push_back(&event);
    }

    bool more = false;
    // Removal runs on the store's queue like the other changes, because file writes read the store
    // there without the lock. The replay therefore has to run on a different queue, as it waits
    // here.
    storeQueue_->sync([&] {
      std::lock_guard lock(eventLock_);
      bool changed = false;
      for (const Stored* event : done) {
        auto seq = sequences_.find(placeKey(serverID, event->identifier, event->key, event->name));
        // A newer event of that name stored meanwhile stays.
        if ((seq == sequences_.end() ? 0 : seq->second) != event->sequence) continue;
        changed |= removeEvent(pendingEvents_, serverID, event->identifier, event->key, event->name);
      }
      if (changed) scheduleSaveForServer(serverID);
      // Decided under the same lock that sendPendingEventsForServer takes. A request either
      // arrives before this and causes another round, or comes after the server has left
      // replaying_ and starts its own replay; none is lost in between.
      more = replayRequested_.erase(serverID) > 0;
      if (!more) replaying_.erase(serverID);
    });
    if (!more) return;
  }
}

// ---- Reports

void JXContentManager::markProgressWithMedia(const Ref<JXCMediaObject>& media, std::int32_t time,
                                             JXCProgressState state, bool notifyMyZelk, bool updateViewOffset) {
  if (!media) return;
  Ref<JXCServer> server = serverForObject(media);
  const bool toAccount = content_detail::isAccountService(server);
  const std::string identifier = media->identifier().value_or(std::string());
  const std::string ratingKey = media->ratingKey().value_or(std::string());
  // Numbers are stored as text, ready for the query string and the store file.
  Dictionary arguments{{"time", std::to_string(time)},
                       {"state", JXCStringAdditions::stringWithProgressState(state)},
                       {"playQueueItemID", std::to_string(media->playQueueItemID())}};
  if (notifyMyZelk && (media->shouldScrobbleToMyZelk() || toAccount)) {
    Ref<JXCServer> account = accountService();
    // New progress makes a waiting watched or unwatched mark out of date; replaying it later would
    // undo the position reported here.
    clearPendingEvent("scrobble", account, ratingKey, JXCMyZelkPluginIdentifier);
    clearPendingEvent("unscrobble", account, ratingKey, JXCMyZelkPluginIdentifier);
    // Sent with the three common arguments only: the event takes a copy, and the server's extra
    // ones are added further down.
    generateEvent("progress", account, ratingKey, std::string(JXCMyZelkPluginIdentifier), arguments);
  }
  if (!toAccount) {
    std::int32_t duration = media->duration();
    // An unknown or negative duration is reported as "0".
    arguments["duration"] = std::to_string(duration < 1 ? 0 : duration);
    // Kept with the event because "timeline" is filed under the media key; a later replay needs
    // the rating key to name the item.
    if (MFString key = media->ratingKey()) arguments["ratingKey"] = *key;
    if (MFString url = media->url()) arguments["url"] = *url;
    clearPendingEvent("scrobble", server, ratingKey, identifier);
    clearPendingEvent("unscrobble", server, ratingKey, identifier);
    generateEvent("timeline", server, media->key().value_or(std::string()), identifier, arguments);
  }
  if (updateViewOffset) media->setViewOffset(time);
}

void JXContentManager::scrobbleObject(const Ref<JXCBaseObject>& object) { markWatched(object, true); }

void JXContentManager::unscrobbleObject(const Ref<JXCBaseObject>& object) { markWatched(object, false); }

// Scrobble and unscrobble are mirror images: each event clears the pending
// other one (and a pending timeline or account progress) before it is sent.
void JXContentManager::markWatched(const Ref<JXCBaseObject>& object, bool watched) {
  if (!object) return;
  const char* event = watched ? "scrobble" : "unscrobble";
  const char* opposite = watched ? "unscrobble" : "scrobble";
  Ref<JXCServer> server = serverForObject(object);
  const bool toAccount = content_detail::isAccountService(server);
  const std::string identifier = object->identifier().value_or(std::string());
  const std::string ratingKey = object->ratingKey().value_or(std::string());
  if (!toAccount) {
    // Uses the object's key and not its rating key, since that is where markProgressWithMedia
    // files "timeline".
    clearPendingEvent("timeline", server, object->key().value_or(std::string()), identifier);
    // The clear takes its number now, so an opposite event generated earlier is refused even if
    // its failed send reaches the store after this.
    clearPendingEvent(opposite, server, ratingKey, identifier);
    generateEvent(event, server, ratingKey, identifier);
  }
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(object);
  if (media && (media->shouldScrobbleToMyZelk() || toAccount)) {
    Ref<JXCServer> account = accountService();
    clearPendingEvent("progress", account, ratingKey, JXCMyZelkPluginIdentifier);
    clearPendingEvent(opposite, account, ratingKey, JXCMyZelkPluginIdentifier);
    generateEvent(event, account, ratingKey, std::string(JXCMyZelkPluginIdentifier));
  }
  if (media) {
    media->setViewOffset(0);
    // Watching again adds to the count, from 2 to 3 for example, while unwatching sets it to 0
    // whatever it was.
    media->setViewCount(watched ? media->viewCount() + 1 : 0);
  } else if (auto directory = std::dynamic_pointer_cast<JXCDirectoryObject>(object)) {
    // A directory counts watched leaves: with 12 leaves it goes to 12 or to 0.
    directory->setViewedLeafCount(watched ? directory->leafCount() : 0);
  }
  // Must follow the changes above, because updatePlaylistArray copies the counters from the object
  // into the matching list entry.
  if (std::optional<Objects> list = queue()) updatePlaylistArray(*list, object, JXCQueueDidUpdate);
  if (std::optional<Objects> list = recommendations()) updatePlaylistArray(*list, object, JXCRecommendationsDidUpdate);
}

void JXContentManager::rateObject(const Ref<JXCBaseObject>& object, std::int32_t rating) {
  if (!object) return;
  // Nothing needs clearing first: a newer rating that has to be stored replaces the older one at
  // the same place.
  generateEvent("rate", serverForObject(object), object->ratingKey().value_or(std::string()),
                object->identifier().value_or(std::string()), Dictionary{{"rating", std::to_string(rating)}});
  // Set at once, without waiting to learn whether the server took the rating.
  object->setUserRating(static_cast<float>(rating));
}

void JXContentManager::updatePlaylistArray(const Objects& objects, const Ref<JXCBaseObject>& object,
                                           std::optional<std::string_view> notification) {
  if (!object) return;
  Ref<JXCBaseObject> copy;
  // Only the first equal element is updated. If none is found, or it is not a JXCBaseObject,
  // nothing changes and no notification is posted.
  for (const Ref<JXCObject>& element : objects) {
    if (element && element->isEqual(object.get())) {
      copy = std::dynamic_pointer_cast<JXCBaseObject>(element);
      break;
    }
  }
  if (!copy) return;
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(object);
  auto mediaCopy = std::dynamic_pointer_cast<JXCMediaObject>(copy);
  auto directory = std::dynamic_pointer_cast<JXCDirectoryObject>(object);
  auto directoryCopy = std::dynamic_pointer_cast<JXCDirectoryObject>(copy);
  // Counters are copied only between two objects of the same kind; a mixed pair is left as it is.
  if (media && mediaCopy) {
    mediaCopy->setViewOffset(media->viewOffset());
    mediaCopy->setViewCount(media->viewCount());
  } else if (directory && directoryCopy) {
    directoryCopy->setViewedLeafCount(directory->viewedLeafCount());
  }
  // Posted after the copy, so observers that read the list see the new counters. Without a name
  // the update stays silent.
  if (notification) platform::NotificationCenter::defaultCenter().post(*notification);
}
