#include "content/JXContentManager.h"

#include <cstdlib>

#include "app/ZelkMobileAppDelegate.h"
#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "servers/JXCServer.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"

namespace {

using platform::Dictionary;
using platform::Value;

bool isAccountService(const Ref<JXCServer>& server) {
  return dynamic_cast<const JXMyZelkServerConfig*>(server.get()) != nullptr;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The server identifier a store file stands for; nullopt for a name that no
// identifier is written as (a bad escape, a NUL, or a "/").
std::optional<std::string> identifierForFileName(std::string_view stem) {
  std::string out;
  for (size_t i = 0; i < stem.size(); ++i) {
    if (stem[i] != '%') {
      out += stem[i];
      continue;
    }
    if (i + 2 >= stem.size()) return std::nullopt;
    int hi = hexValue(stem[i + 1]), lo = hexValue(stem[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// A stored level as a dictionary; null when the file holds something else
// there.
const Dictionary* dictionaryAt(const Dictionary& dictionary, std::string_view key) {
  auto it = dictionary.find(key);
  return it == dictionary.end() ? nullptr : it->second.dictionary();
}

std::string argumentText(const Value& value) { return value.toString().value_or(std::string()); }

}  // namespace

Ref<JXContentManager> JXContentManager::sharedManager() {
  // Created on first use and never destroyed: background work may still
  // reach it while the process ends.
  static const Ref<JXContentManager>* manager = [] {
    auto* m = new Ref<JXContentManager>(new JXContentManager());
    Ref<JXContentManager> self = *m;
    platform::DispatchQueue::global(platform::QueuePriority::background).async([self] { self->loadPendingEvents(); });
    return m;
  }();
  return *manager;
}

JXContentManager::JXContentManager()
    : localStoragePath_(platform::FileManager::appendingPathComponent(platform::Folders::documents(), "Events")) {}

JXContentManager::~JXContentManager() = default;

// ---- Container access

Ref<JXCContainer> JXContentManager::containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                                       const Ref<JXCContainer>& parent) {
  JXCLOG("Loading container at %@ on server %@", path, server);
  Ref<ZelkMobileAppDelegate> delegate = ZelkMobileAppDelegate::sharedDelegate();
  const bool live = server && server->reachable() && delegate->online() &&
                    (!delegate->onlyShowSyncedContent() || !dynamic_cast<const JXServerConfig*>(server.get()));
  Ref<JXCContainer> container;
  if (live) {
    container = makeRef<JXCContainer>(server, std::string(path), parent);
  } else {
    container = JXCSyncManager::sharedManager()->containerForServer(server, path, parent);
    if (container) {
      JXCLOG("Server %@ is not reachable - returning synced content for %@", server, path);
    } else {
      JXCLOG("Nothing to return for %@ on server %@", path, server);
      return nullptr;
    }
  }
  updateObjectArrayWithStoredViewState(container->children());
  return container;
}

Ref<JXCServer> JXContentManager::serverForObject(const Ref<JXCBaseObject>& object) const {
  if (!object) return nullptr;
  Ref<JXCServer> server = object->server();
  if (server && server == JXDeviceServer::currentServer() && object->isMedia()) {
    auto media = std::dynamic_pointer_cast<JXCMediaObject>(object);
    if (!media) return nullptr;
    JXCMediaObject::Items items = media->items();
    if (items.empty()) return nullptr;
    JXCMediaItem::Parts parts = items.front()->parts();
    if (parts.empty()) return nullptr;
    return JXCSyncManager::sharedManager()->serverForSyncItemWithId(parts.front()->syncItemId());
  }
  if (dynamic_cast<const JXNodeServerConfig*>(server.get())) return JXMyZelkServerConfig::sharedInstance();
  return server;
}

void JXContentManager::updateObjectArrayWithStoredViewState(const std::vector<Ref<JXCObject>>& objects) {
  for (const Ref<JXCObject>& object : objects) {
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(object);
    if (!item) continue;
    auto media = std::dynamic_pointer_cast<JXCMediaObject>(item);
    auto directory = media ? nullptr : std::dynamic_pointer_cast<JXCDirectoryObject>(item);
    if (!media && !directory) continue;
    if (argumentsForEvent("scrobble", item)) {
      if (media) {
        if (media->viewCount() == 0) media->setViewCount(1);
        media->setViewOffset(0);
      } else if (directory->viewedLeafCount() < directory->leafCount()) {
        directory->setViewedLeafCount(directory->leafCount());
      }
    } else if (argumentsForEvent("unscrobble", item)) {
      if (media) {
        if (media->viewCount() > 0) media->setViewCount(0);
        media->setViewOffset(0);
      } else if (directory->viewedLeafCount() > 0) {
        directory->setViewedLeafCount(0);
      }
    } else if (media) {
      if (std::optional<Dictionary> timeline = argumentsForEvent("timeline", item)) {
        auto time = timeline->find("time");
        if (time != timeline->end()) media->setViewOffset(static_cast<std::int32_t>(time->second.toInt()));
      }
    }
  }
}

// ---- Sharing switch

bool JXContentManager::shareSyncedContent() const {
  return platform::UserDefaults::standard().boolForKey(JXCShareSyncedContentKey);
}

void JXContentManager::setShareSyncedContent(bool on) {
  JXCLOG("%@ synced content sharing", on ? "Enabling" : "Disabling");
  platform::UserDefaults::standard().setBool(JXCShareSyncedContentKey, on);
}

// ---- Play-state events

std::string JXContentManager::processKey(std::string_view key) {
  if (key.substr(0, 6) != "/sync/") return std::string(key);
  size_t pieces = 1, fourthSlash = std::string_view::npos, slashes = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] != '/') continue;
    ++pieces;
    if (++slashes == 4) fourthSlash = i;
  }
  if (pieces < 6 || fourthSlash == std::string_view::npos) return std::string(key);
  return std::string(key.substr(fourthSlash));
}

std::string JXContentManager::pathWithEvent(std::string_view name, std::string_view key, std::string_view identifier,
                                            const Dictionary& arguments) {
  std::string path = platform::format("/:/%@?key=%@&identifier=%@", name, JXCStringAdditions::URLEncodedString(key),
                                      identifier);
  for (const auto& [argument, value] : arguments)
    path += platform::format("&%@=%@", argument, JXCStringAdditions::URLEncodedString(argumentText(value)));
  return path;
}

std::optional<std::string> JXContentManager::eventStoragePathForServer(const Ref<JXCServer>& server) const {
  std::optional<std::string> identifier = server ? server->identifier() : std::nullopt;
  if (!identifier || identifier->empty()) return std::nullopt;
  // Encoded, so that no identifier can name a file outside the folder.
  return platform::FileManager::appendingPathComponent(localStoragePath_,
                                                       JXCStringAdditions::URLEncodedString(*identifier) + ".plist");
}

Dictionary JXContentManager::pendingEvents() const {
  std::lock_guard lock(eventLock_);
  return pendingEvents_;
}

void JXContentManager::loadPendingEvents() {
  std::lock_guard lock(eventLock_);
  bool isDirectory = false;
  if (!platform::FileManager::fileExists(localStoragePath_, &isDirectory)) {
    platform::FileManager::createDirectory(localStoragePath_, true);
    return;
  }
  if (!isDirectory) return;
  for (const std::string& name : platform::FileManager::contentsOfDirectory(localStoragePath_)) {
    std::string file = platform::FileManager::appendingPathComponent(localStoragePath_, name);
    std::string extension = platform::FileManager::pathExtension(name);
    std::string stem = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    std::optional<std::string> identifier = identifierForFileName(stem);
    if (!identifier) continue;
    platform::Error error;
    std::optional<Value> stored = platform::Plist::readFile(file, &error);
    if (!stored || !stored->dictionary()) {
      JXCLOG("Unable to read pending events from %@: %@", file, stored ? std::string("not a dictionary") : error.description());
      continue;
    }
    pendingEvents_[*identifier] = std::move(*stored);
  }
}

void JXContentManager::generateEvent(std::string name, const Ref<JXCServer>& server, std::string key,
                                     std::string identifier, std::optional<Dictionary> arguments) {
  Ref<JXContentManager> self = std::static_pointer_cast<JXContentManager>(shared_from_this());
  platform::DispatchQueue::global(platform::QueuePriority::background).async(
      [self, name = std::move(name), server, key = std::move(key), identifier = std::move(identifier),
       arguments = std::move(arguments)] {
        std::lock_guard lock(self->eventLock_);
        if (!server) {
          JXCLOG("Unable to send \"%@\" event for \"%@\" - no server record.", name, key);
          return;
        }
        if (!isAccountService(server) && !server->owned() && !server->supportsMultiUser()) {
          JXCLOG("Not sending \"%@\" event for \"%@\" to server %@ (%@) - server is not owned", name, key,
                 server->identifier(), server->friendlyName());
          return;
        }
        const std::string processed = processKey(key);
        if (server->reachable() && !platform::UserDefaults::standard().boolForKey(JXCOnlyShowSyncedContentKey)) {
          self->sendEvent(name, server, processed, identifier, arguments.value_or(Dictionary{}));
          return;
        }
        Dictionary stored = arguments.value_or(Dictionary{});
        stored["updatedAt"] =
            std::to_string(static_cast<long long>(platform::Date::now().timeIntervalSince1970()));
        self->storeEvent(name, server, processed, identifier, stored);
      });
}

void JXContentManager::sendEvent(std::string_view name, const Ref<JXCServer>& server, std::string_view key,
                                 std::string_view identifier, const Dictionary& arguments) {
  std::string path = pathWithEvent(name, key, identifier, arguments);
  JXCLOG("Sending \"%@\" event for \"%@\" to server %@ (%@) with arguments %@", name, key, server->identifier(),
         server->friendlyName(), Value(arguments).description());
  platform::Error error;
  if (!server->dataForPath(path, &error))
    JXCLOG("Failed to send \"%@\" event for \"%@\": %@", name, key, error.description());
}

void JXContentManager::storeEvent(std::string_view name, const Ref<JXCServer>& server, std::string_view key,
                                  std::string_view identifier, const Dictionary& arguments) {
  JXCLOG("Storing \"%@\" event for \"%@\" for server %@ (%@) with arguments %@", name, key, server->identifier(),
         server->friendlyName(), Value(arguments).description());
  Dictionary* events = keyDictionaryForServer(server, identifier, key);
  if (!events) return;  // no place in the store: not kept
  (*events)[std::string(name)] = arguments;
  saveDictionaryForServer(server);
}

Dictionary* JXContentManager::keyDictionaryForServer(const Ref<JXCServer>& server, std::string_view identifier,
                                                     std::string_view key) {
  std::optional<std::string> serverID = server ? server->identifier() : std::nullopt;
  if (!serverID || serverID->empty() || identifier.empty() || key.empty()) return nullptr;
  Value* level = &pendingEvents_[*serverID];
  for (std::string_view name : {identifier, key}) {
    if (!level->dictionary()) *level = Dictionary{};
    level = &(*level->dictionary())[std::string(name)];
  }
  if (!level->dictionary()) *level = Dictionary{};
  return level->dictionary();
}

void JXContentManager::saveDictionaryForServer(const Ref<JXCServer>& server) {
  std::optional<std::string> file = eventStoragePathForServer(server);
  if (!file) return;
  auto it = pendingEvents_.find(*server->identifier());
  if (it == pendingEvents_.end()) return;
  platform::FileManager::createDirectory(localStoragePath_, true);
  platform::Error error;
  // A failed write leaves memory ahead of the file until the next write.
  if (!platform::Plist::writeFile(it->second, *file, &error))
    JXCLOG("Unable to write pending events to %@: %@", *file, error.description());
}

void JXContentManager::deleteDictionaryForServer(const Ref<JXCServer>& server) {
  std::optional<std::string> file = eventStoragePathForServer(server);
  if (file && platform::FileManager::fileExists(*file)) platform::FileManager::removeItem(*file);
}

void JXContentManager::clearPendingEvent(std::string_view name, const Ref<JXCServer>& server, std::string_view key,
                                         std::string_view identifier) {
  std::lock_guard lock(eventLock_);
  Dictionary* events = keyDictionaryForServer(server, identifier, processKey(key));
  if (!events) return;
  auto it = events->find(name);
  if (it == events->end()) return;
  events->erase(it);
  saveDictionaryForServer(server);
}

std::optional<Dictionary> JXContentManager::argumentsForEvent(std::string_view name,
                                                              const Ref<JXCBaseObject>& object) {
  Ref<JXCServer> server = serverForObject(object);
  if (!server) return std::nullopt;
  std::optional<std::string> serverID = server->identifier();
  MFString identifier = object->identifier();
  MFString rawKey = name == "timeline" ? object->key() : object->ratingKey();
  if (!serverID || !identifier || !rawKey) return std::nullopt;
  std::lock_guard lock(eventLock_);
  const Dictionary* level = dictionaryAt(pendingEvents_, *serverID);
  if (level) level = dictionaryAt(*level, *identifier);
  if (level) level = dictionaryAt(*level, processKey(*rawKey));
  if (level) level = dictionaryAt(*level, name);
  if (!level) return std::nullopt;
  return *level;
}

void JXContentManager::sendPendingEventsForServer(const Ref<JXCServer>& server) {
  if (!server) return;
  Ref<JXContentManager> self = std::static_pointer_cast<JXContentManager>(shared_from_this());
  platform::DispatchQueue::global(platform::QueuePriority::background).async([self, server] {
    std::lock_guard lock(self->eventLock_);
    std::optional<std::string> serverID = server->identifier();
    if (!serverID) return;
    auto entry = self->pendingEvents_.find(*serverID);
    if (entry == self->pendingEvents_.end() || !entry->second.dictionary()) return;
    const Dictionary events = *entry->second.dictionary();
    JXCLOG("Sending pending events for server %@ (%@)", serverID, server->friendlyName());
    for (const auto& [identifier, keys] : events) {
      if (!keys.dictionary()) continue;
      for (const auto& [key, names] : *keys.dictionary()) {
        if (!names.dictionary()) continue;
        for (const auto& [name, value] : *names.dictionary()) {
          const Dictionary arguments = value.dictionary() ? *value.dictionary() : Dictionary{};
          if (name != "timeline") {
            self->sendEvent(name, server, key, identifier, arguments);
            continue;
          }
          // A stored progress report goes out as "progress" on the item's
          // rating key; without one there is nothing to name the item by.
          auto ratingKey = arguments.find("ratingKey");
          if (ratingKey == arguments.end() || argumentText(ratingKey->second).empty()) {
            JXCLOG("Dropping stored \"timeline\" event for \"%@\" - no rating key", key);
            continue;
          }
          Dictionary progress;
          if (auto time = arguments.find("time"); time != arguments.end()) progress["time"] = time->second;
          self->sendEvent("progress", server, argumentText(ratingKey->second), identifier, progress);
        }
      }
    }
    self->deleteDictionaryForServer(server);
    self->pendingEvents_.erase(*serverID);
  });
}
