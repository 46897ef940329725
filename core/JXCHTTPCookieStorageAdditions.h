// The JXAdditions of the cookie storage.
#pragma once

namespace platform {
class HTTPCookieStorage;
}

struct JXCHTTPCookieStorageAdditions {
  // Deletes every cookie of `storage` (the account manager clears the shared
  // storage when signing in, signing up and signing out). Safe from any thread.
  static void clearAllCookies(platform::HTTPCookieStorage& storage);
  // The same for HTTPCookieStorage::shared().
  static void clearAllCookies();
};
