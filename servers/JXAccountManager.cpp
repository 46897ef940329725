#include "servers/JXAccountManager.h"

#include "platform/UserDefaults.h"

namespace {
std::optional<std::string> stored(std::string_view key) {
  return platform::UserDefaults::standard().stringForKey(key);
}
}  // namespace

JXAccountManager::JXAccountManager() = default;
JXAccountManager::~JXAccountManager() = default;

Ref<JXAccountManager> JXAccountManager::sharedManager() {
  static Ref<JXAccountManager>* manager = new Ref<JXAccountManager>(makeRef<JXAccountManager>());
  return *manager;
}

std::optional<std::string> JXAccountManager::authToken() const { return stored(JXCMyZelkAuthToken); }
std::optional<std::string> JXAccountManager::username() const { return stored(JXCMyZelkUsername); }
std::optional<std::string> JXAccountManager::email() const { return stored(JXCMyZelkEmailKey); }
std::optional<std::string> JXAccountManager::accountID() const { return stored(JXCMyZelkAccountID); }
std::optional<std::string> JXAccountManager::cloudSyncDevice() const { return stored(JXCCloudSyncDevice); }

void JXAccountManager::clearAllAccountData() {
  auto& defaults = platform::UserDefaults::standard();
  for (auto key : {JXCMyZelkAuthToken, JXCMyZelkEmailKey, JXCMyZelkUsername, JXCMyZelkAccountID})
    defaults.removeObject(key);
}
