#include "core/JXCHTTPCookieStorageAdditions.h"

#include "platform/HTTPCookieStorage.h"

void JXCHTTPCookieStorageAdditions::clearAllCookies(platform::HTTPCookieStorage& storage) {
  // Walk a copy: the storage changes under the loop.
  for (const auto& cookie : storage.cookies()) storage.deleteCookie(cookie);
}

void JXCHTTPCookieStorageAdditions::clearAllCookies() { clearAllCookies(platform::HTTPCookieStorage::shared()); }
