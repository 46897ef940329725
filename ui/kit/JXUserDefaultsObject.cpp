/*
 * Builds an object whose key table forwards the named keys to the standard user defaults; no value
 * is cached, so a read asks the defaults each time.
 */
#include "ui/kit/JXUserDefaultsObject.h"

#include "platform/UserDefaults.h"
#include "platform/Value.h"

Ref<JXUserDefaultsObject> JXUserDefaultsObject::withKeys(std::initializer_list<std::string_view> keys) {
  auto object = makeRef<JXUserDefaultsObject>();
  for (std::string_view key : keys) {
    // The closures outlive this call and the viewed characters may not, so each closure keeps its
    // own copy of the name.
    std::string name(key);
    object->table_.add(
        name, [name](const platform::Object&) { return platform::UserDefaults::standard().objectForKey(name); },
        [name](platform::Object&, const platform::Value& value) {
          platform::UserDefaults::standard().setObject(name, value);
          return platform::KVStatus::ok;
        });
  }
  return object;
}
