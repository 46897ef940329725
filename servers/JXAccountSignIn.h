// Signing in with a reason for a failure, and stopping a sign-in under way.
//
// signIn() is JXAccountManager::signInWithUser on the shared manager that
// also says why it failed: the service refused the credentials, could not
// be reached (no answer, or none in time), sent an answer that cannot be
// read, answered with a failure of its own, or the person cancelled.
// cancel() stops the sign-in under way (any thread), which then fails as
// cancelled. Blocking; not on the main thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Error.h"

inline constexpr std::string_view JXAccountSignInErrorDomain = "JXAccountSignInErrorDomain";
enum JXAccountSignInError : std::int64_t {
  JXAccountSignInRefused = 1,
  JXAccountSignInUnreachable = 2,
  JXAccountSignInUnreadable = 3,
  JXAccountSignInServiceFailed = 4,
  JXAccountSignInCancelled = 5,
};

struct JXAccountSignIn {
  static bool signIn(std::string_view user, std::string_view password, platform::Error* error);
  static void cancel();
};
