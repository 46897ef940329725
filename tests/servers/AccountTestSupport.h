// Shared set-up of the account-service tests: a pinned phone, the packaged
// build version, a signed-out account, reachable networks, a fake account
// service, and a recorder of the account notifications.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "platform/DeviceProfile.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"
#include "platform/Plist.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXMyZelkServerConfig.h"
#include "tests/servers/FakeAccountService.h"

namespace zelk::test {

// Blocking calls run off the main thread, as their callers do.
template <class F>
auto offMain(F f) {
  return std::async(std::launch::async, std::move(f)).get();
}

// Records the names of the notifications it observes, in order.
class NotificationRecorder {
 public:
  explicit NotificationRecorder(std::vector<std::string_view> names) {
    for (auto name : names)
      tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, [this](const platform::Notification& n) {
            std::lock_guard lock(mutex_);
            seen_.push_back(n.name);
            objects_.push_back(n.object.get());
          }));
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<const platform::Object*> objects() {
    std::lock_guard lock(mutex_);
    return objects_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
    objects_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::vector<const platform::Object*> objects_;
  std::vector<platform::ObserverToken> tokens_;
};

inline platform::DeviceProfile accountTestPhone() {
  platform::DeviceProfile p;
  p.machine = "iPhone5,2";
  p.model = "iPhone";
  p.name = "Anna's Phone";
  p.systemName = "iPhone OS";
  p.systemVersion = "7.1.2";
  p.screenWidth = 320;
  p.screenHeight = 568;
  p.screenScale = 2;
  return p;
}

// An account document as the service answers sign-in, sign-up and refresh.
inline std::string accountDocument(const std::string& token = "tok-1", const std::string& attributes =
                                                                           R"( id="42" cloudSyncDevice="dev-1")") {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<user" + attributes +
                    ">\n  <username>ann</username>\n  <email>ann@example.com</email>\n";
  if (!token.empty()) doc += "  <authentication-token>" + token + "</authentication-token>\n";
  return doc + "</user>\n";
}

// Over any test base (the screens' tests use the UI fixture).
template <class Base = ::testing::Test>
class AccountServiceFixtureOver : public Base {
 protected:
  static void SetUpTestSuite() {
    // The build version comes from the packaged Info.plist, read once per process.
    savedResourceRoot() = platform::Folders::resourceRoot();
    std::string dir = makeTempDir("resources");
    platform::Dictionary info;
    info.emplace("CFBundleVersion", "3.4.1.100");
    ASSERT_TRUE(platform::Plist::writeFile(platform::Value(info), dir + "/Info.plist"));
    platform::Folders::setResourceRoot(dir);
  }
  // Later suites in the process read their resources from where they were.
  static void TearDownTestSuite() { platform::Folders::setResourceRoot(savedResourceRoot()); }

  void SetUp() override {
    ASSERT_TRUE(service_.started());
    platform::DeviceProfile::setCurrent(accountTestPhone());
    ZelkMobileAppDelegate::sharedDelegate()->setupReachability();
    setOnline(true);
    accounts()->clearAllAccountData();
    platform::UserDefaults::standard().removeObject(JXCCloudSyncDevice);
    client()->setAPNSToken(std::nullopt);
    JXMyZelkServerConfig::setUseStagingServer(false);
    offMain([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });  // signed out: clears the requests
    // Last: a UI base counts observers from here, after the shared ones above.
    Base::SetUp();
  }

  void TearDown() override {
    accounts()->clearAllAccountData();
    platform::UserDefaults::standard().removeObject(JXCCloudSyncDevice);
    JXAccountManager::setSignUpAccessCode("");
    setOnline(true);
    platform::DeviceProfile::resetCurrent();
    Base::TearDown();
  }

  static Ref<JXAccountManager> accounts() { return JXAccountManager::sharedManager(); }
  static Ref<JXMyZelkServerConfig> client() { return JXMyZelkServerConfig::sharedInstance(); }

  static void setOnline(bool online) {
    auto delegate = ZelkMobileAppDelegate::sharedDelegate();
    for (const auto& watcher : {delegate->localWiFiReachability(), delegate->internetReachability()}) {
      if (online)
        watcher->setReachableViaWiFi();
      else
        watcher->setNotReachable();
    }
  }

  // Signed in without talking to the service.
  static void signIn(const std::string& token = "tok-1") {
    auto& d = platform::UserDefaults::standard();
    d.setString(JXCMyZelkAuthToken, token);
    d.setString(JXCMyZelkUsername, "ann");
    d.setString(JXCMyZelkEmailKey, "ann@example.com");
    d.setString(JXCMyZelkAccountID, "42");
  }

  FakeAccountService service_;

 private:
  static std::string& savedResourceRoot() {
    static std::string root;
    return root;
  }
};

class AccountServiceFixture : public AccountServiceFixtureOver<> {};

}  // namespace zelk::test
