/*
 * Holds a list of keys and a map from key to media object behind one mutex, with the sync state
 * fixed at construction. Getters return copies taken under the lock, so a caller's list or map
 * does not follow later changes. The list and the map are independent: replacing the keys leaves
 * stored objects in place, and storing an object adds no key.
 */
#include "sync/JXMediaGroup.h"

#include <cstdio>

#include "model/JXCMediaObject.h"
#include "platform/Format.h"

JXMediaGroup::JXMediaGroup(int syncState, Keys keys) : syncState_(syncState), keys_(std::move(keys)) {}

JXMediaGroup::~JXMediaGroup() = default;

JXMediaGroup::Keys JXMediaGroup::keys() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

void JXMediaGroup::setKeys(Keys keys) {
  std::lock_guard lock(mutex_);
  keys_ = std::move(keys);
}

JXMediaGroup::Objects JXMediaGroup::mediaObjects() const {
  std::lock_guard lock(mutex_);
  return mediaObjects_;
}

Ref<JXCMediaObject> JXMediaGroup::mediaObjectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = mediaObjects_.find(key);
  // Null means either no entry or an entry that holds null.
  return it == mediaObjects_.end() ? nullptr : it->second;
}

void JXMediaGroup::setMediaObject(const std::string& key, Ref<JXCMediaObject> object) {
  std::lock_guard lock(mutex_);
  mediaObjects_[key] = std::move(object);
}

void JXMediaGroup::removeMediaObject(const std::string& key) {
  std::lock_guard lock(mutex_);
  mediaObjects_.erase(key);
}

std::string JXMediaGroup::description() const {
  // Held while the objects describe themselves, so their descriptions must not call back into this
  // group: the mutex is not recursive.
  std::lock_guard lock(mutex_);
  std::string keys = "(";
  for (size_t i = 0; i < keys_.size(); ++i) keys += (i ? ", " : "") + keys_[i];
  keys += ")";
  std::string objects = "{";
  for (const auto& [key, object] : mediaObjects_)
    objects += (objects.size() > 1 ? "; " : "") + key + " = " + (object ? object->description() : std::string("nil"));
  objects += "}";
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return platform::format("<%@: %@ syncState=%d keys=%@ mediaObjects=%@>", std::string("JXMediaGroup"),
                          std::string(address), syncState_, keys, objects);
}
