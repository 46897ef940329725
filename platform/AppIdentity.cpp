/*
 * Stores the application's identity behind a mutex; set() replaces it whole and current() returns
 * a copy, so no reader sees a mix of two identities.
 */
#include "platform/AppIdentity.h"

#include <mutex>

namespace platform {

namespace {

struct Stored {
  std::mutex mutex;
  AppIdentity identity;
};

Stored& stored() {
  static auto* s = new Stored;
  return *s;
}

}  // namespace

void AppIdentity::set(AppIdentity identity) {
  auto& s = stored();
  std::lock_guard lock(s.mutex);
  s.identity = std::move(identity);
}

AppIdentity AppIdentity::current() {
  auto& s = stored();
  std::lock_guard lock(s.mutex);
  return s.identity;
}

}  // namespace platform
