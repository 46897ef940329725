// The root object: identity, description, equality and the key-value surface
// that screens bind to. Derive system classes from platform::Object (directly
// or through their base) and hold them by Ref<T>.
//
// Key-value access goes through a per-class KeyTable (see KeyValue.h); a class
// that is bound by key path overrides keyTable(). Change observation is the
// small callback mechanism of observeValue()/didChangeValueForKey(): callbacks
// run synchronously on the thread that reported the change.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ObserverToken.h"
#include "platform/Ref.h"

namespace platform {

class KeyTable;
class Value;
enum class KVStatus;
struct KVResult;

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Text the formatter prints for %@. Default: "<ClassName: 0x...>".
  virtual std::string description() const;
  virtual std::string className() const;
  // Identity unless a class defines value equality.
  virtual bool isEqual(const Object* other) const { return other == this; }

  // Key-value coding. Unknown keys give KVStatus::unknownKey, never a crash.
  virtual const KeyTable* keyTable() const { return nullptr; }
  KVResult valueForKey(std::string_view key) const;
  KVStatus setValueForKey(std::string_view key, const Value& value);
  // "a.b.c": every step but the last must yield an object; reading may also
  // step into a dictionary (a missing entry reads as null).
  KVResult valueForKeyPath(std::string_view keyPath) const;
  KVStatus setValueForKeyPath(std::string_view keyPath, const Value& value);

  // Change observation of one key. With `initial` the callback runs once at
  // once. The token unregisters when destroyed; removing during a change
  // notice is safe.
  using ChangeCallback = std::function<void(std::string_view key)>;
  [[nodiscard]] ObserverToken observeValue(std::string_view key, ChangeCallback callback,
                                           bool initial = false);
  // Tells the observers of `key` that its value changed. Call it without
  // holding locks that observers may need.
  void didChangeValueForKey(std::string_view key);

 protected:
  template <class T>
  Ref<T> selfRef() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  Ref<const T> selfRef() const {
    return std::static_pointer_cast<const T>(shared_from_this());
  }
  template <class T>
  WeakRef<T> weakSelf() {
    return std::static_pointer_cast<T>(shared_from_this());
  }

 private:
  struct Observers;
  mutable std::mutex observersMutex_;
  std::shared_ptr<Observers> observers_;
};

// The class name of a C++ type, demangled and without namespaces.
std::string demangledClassName(const std::type_info& type);

}  // namespace platform
