/*
 * Implements key-value access, key paths and change observation for the root object. Reads and
 * writes look the key up in the class's KeyTable and answer a status; a key path repeats the
 * lookup step by step through the values it meets. Observers live in a shared list created on
 * first use, which tokens refer to weakly. didChangeValueForKey() copies the matching entries
 * under the list's lock and calls them after releasing it, so callbacks may register and
 * unregister.
 */
#include "platform/Object.h"

#include "platform/ObserverCount.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#include <vector>

#include "platform/KeyValue.h"
#include "platform/Value.h"

namespace platform {

// The list has a mutex of its own, so that a token can unregister without touching the Object,
// which may be gone by then.
struct Object::Observers {
  struct Entry {
    std::string key;
    ChangeCallback callback;
    // Cleared on unregistering, so that a notice already holding a copy of the entry skips it.
    std::atomic<bool> active{true};
  };
  std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> entries;
};

Object::Object() = default;
Object::~Object() = default;

std::string demangledClassName(const std::type_info& type) {
  int status = 0;
  // Given no buffer, __cxa_demangle allocates the result with malloc, hence the free() below. On
  // failure raw is null, which free() accepts, and the mangled name is used.
  char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && raw) ? raw : type.name();
  std::free(raw);
  // Drop the namespaces of the class itself, not those inside template arguments.
  auto bracket = name.find('<');
  // The search ends at the first '<'. In "platform::Box<std::string>" the bracket is at 13, so the
  // "::" at 8 is found and "Box<std::string>" remains.
  auto colon = name.rfind("::", bracket == std::string::npos ? std::string::npos : bracket);
  if (colon != std::string::npos && (bracket == std::string::npos || colon < bracket))
    name = name.substr(colon + 2);
  return name;
}

std::string Object::className() const { return demangledClassName(typeid(*this)); }

std::string Object::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
  return "<" + className() + buf;
}

KVResult Object::valueForKey(std::string_view key) const {
  const KeyTable* table = keyTable();
  const KeyTable::Entry* entry = table ? table->find(key) : nullptr;
  if (!entry) return {KVStatus::unknownKey, {}};
  return {KVStatus::ok, entry->get(*this)};
}

KVStatus Object::setValueForKey(std::string_view key, const Value& value) {
  const KeyTable* table = keyTable();
  const KeyTable::Entry* entry = table ? table->find(key) : nullptr;
  if (!entry) return KVStatus::unknownKey;
  // An entry without a setter marks a read-only key.
  if (!entry->set) return KVStatus::readOnly;
  return entry->set(*this, value);
}

namespace {
// One step of a key path into a value: an object's key, or a dictionary entry.
KVResult stepInto(const Value& value, std::string_view key) {
  if (Ref<Object> next = value.object()) return next->valueForKey(key);
  if (const Dictionary* d = value.dictionary()) {
    auto it = d->find(key);
    // The null value counts as a successful read; a further step into it then gives unavailable.
    if (it == d->end()) return {KVStatus::ok, Value()};
    return {KVStatus::ok, it->second};
  }
  return {KVStatus::unavailable, {}};
}
}  // namespace

KVResult Object::valueForKeyPath(std::string_view keyPath) const {
  auto dot = keyPath.find('.');
  if (dot == std::string_view::npos) return valueForKey(keyPath);
  KVResult current = valueForKey(keyPath.substr(0, dot));
  std::string_view rest = keyPath.substr(dot + 1);
  // Objects and dictionaries may be walked through; anything else ends the path.
  while (current.ok()) {
    // For "a.b.c", "a" was read above; the first pass takes "b" and leaves "c", the second finds
    // no dot, takes "c" and returns.
    dot = rest.find('.');
    std::string_view key = rest.substr(0, dot);
    current = stepInto(current.value, key);
    if (dot == std::string_view::npos) return current;
    rest = rest.substr(dot + 1);
  }
  return current;
}

KVStatus Object::setValueForKeyPath(std::string_view keyPath, const Value& value) {
  auto dot = keyPath.find('.');
  if (dot == std::string_view::npos) return setValueForKey(keyPath, value);
  KVResult head = valueForKey(keyPath.substr(0, dot));
  if (!head.ok()) return head.status;
  // Writing passes through objects alone: a dictionary on the way answers unavailable, although
  // reading steps into it.
  Ref<Object> next = head.value.object();
  if (!next) return KVStatus::unavailable;
  return next->setValueForKeyPath(keyPath.substr(dot + 1), value);
}

ObserverToken Object::observeValue(std::string_view key, ChangeCallback callback, bool initial) {
  auto entry = std::make_shared<Observers::Entry>();
  entry->key = std::string(key);
  entry->callback = std::move(callback);
  std::shared_ptr<Observers> list;
  {
    std::lock_guard lock(observersMutex_);
    if (!observers_) observers_ = std::make_shared<Observers>();
    list = observers_;
  }
  {
    std::lock_guard lock(list->mutex);
    list->entries.push_back(entry);
  }
  // Called after registration and with no lock held, so a change reported in between is not missed
  // and the callback may use this object freely.
  if (initial) entry->callback(entry->key);
  std::weak_ptr<Observers::Entry> weakEntry = entry;
  // The token may outlive us: it holds the list weakly, so unregistering after
  // our death is harmless.
  std::weak_ptr<Observers> weakList = list;
  liveObserverRegistrations().fetch_add(1, std::memory_order_relaxed);
  return ObserverToken([weakEntry, weakList] {
    // Counted down before the early return, so that the total stays right when the object died
    // first.
    liveObserverRegistrations().fetch_sub(1, std::memory_order_relaxed);
    auto list = weakList.lock();
    auto e = weakEntry.lock();
    if (!list || !e) return;
    e->active = false;
    std::lock_guard lock(list->mutex);
    auto& v = list->entries;
    v.erase(std::remove(v.begin(), v.end(), e), v.end());
  });
}

void Object::didChangeValueForKey(std::string_view key) {
  std::vector<std::shared_ptr<Observers::Entry>> matching;
  std::shared_ptr<Observers> list;
  {
    std::lock_guard lock(observersMutex_);
    list = observers_;
  }
  if (!list) return;
  {
    std::lock_guard lock(list->mutex);
    for (auto& e : list->entries)
      if (e->key == key) matching.push_back(e);
  }
  for (auto& e : matching)
    if (e->active) e->callback(key);
}

}  // namespace platform
