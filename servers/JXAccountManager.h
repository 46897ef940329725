// The signed-in state of the user's account at the online account service.
// It keeps nothing in memory: the account lives in the standard user
// defaults, so it survives restarts, and everything that needs the token,
// user name, e-mail or account id asks for it when it needs it.
//
// This file holds the account state and its clearing; the operations that
// talk to the account service arrive with the account-service client.
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Object.h"
#include "platform/Ref.h"

inline constexpr std::string_view JXCMyZelkAuthToken = "JXCMyZelkAuthToken";
inline constexpr std::string_view JXCMyZelkUsername = "JXCMyZelkUsername";
inline constexpr std::string_view JXCMyZelkEmailKey = "JXCMyZelkEmailKey";
inline constexpr std::string_view JXCMyZelkAccountID = "JXCMyZelkAccountID";
inline constexpr std::string_view JXCCloudSyncDevice = "JXCCloudSyncDevice";

class JXAccountManager : public platform::Object {
 public:
  // The one manager of the process, created on first use.
  static Ref<JXAccountManager> sharedManager();

  // The texts stored under their keys, or nullopt. Signed in exactly while
  // authToken is set.
  std::optional<std::string> authToken() const;
  std::optional<std::string> username() const;
  std::optional<std::string> email() const;
  std::optional<std::string> accountID() const;
  std::optional<std::string> cloudSyncDevice() const;

  // Removes token, e-mail, user name and account id; the cloud-sync device
  // stays.
  void clearAllAccountData();

  JXAccountManager();  // use sharedManager()
  ~JXAccountManager() override;
};
