#include "platform/Object.h"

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

struct Object::Observers {
  struct Entry {
    std::string key;
    ChangeCallback callback;
    std::atomic<bool> active{true};
  };
  std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> entries;
};

Object::Object() = default;
Object::~Object() = default;

std::string demangledClassName(const std::type_info& type) {
  int status = 0;
  char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && raw) ? raw : type.name();
  std::free(raw);
  auto colon = name.rfind("::");
  if (colon != std::string::npos) name = name.substr(colon + 2);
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
  if (!entry->set) return KVStatus::readOnly;
  return entry->set(*this, value);
}

KVResult Object::valueForKeyPath(std::string_view keyPath) const {
  auto dot = keyPath.find('.');
  if (dot == std::string_view::npos) return valueForKey(keyPath);
  KVResult head = valueForKey(keyPath.substr(0, dot));
  if (!head.ok()) return head;
  Ref<Object> next = head.value.object();
  if (!next) return {KVStatus::unavailable, {}};
  return next->valueForKeyPath(keyPath.substr(dot + 1));
}

KVStatus Object::setValueForKeyPath(std::string_view keyPath, const Value& value) {
  auto dot = keyPath.find('.');
  if (dot == std::string_view::npos) return setValueForKey(keyPath, value);
  KVResult head = valueForKey(keyPath.substr(0, dot));
  if (!head.ok()) return head.status;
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
  if (initial) entry->callback(entry->key);
  std::weak_ptr<Observers::Entry> weakEntry = entry;
  // The token may outlive us: it holds the list weakly, so unregistering after
  // our death is harmless.
  std::weak_ptr<Observers> weakList = list;
  return ObserverToken([weakEntry, weakList] {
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
