// Helpers of the play-queue tests.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/JXCConnectivity.h"
#include "model/JXCMediaObject.h"
#include "platform/UserDefaults.h"
#include "playqueues/JXCPlayQueue.h"
#include "tests/support/ModelTestSupport.h"

namespace zelk::test {

// A media object read from one element.
inline Ref<JXCMediaObject> mediaItem(const std::string& xml) {
  XMLSnippet snippet(xml);
  return JXCMediaObject::withXMLElement(snippet.root());
}

// Forgets the shuffle and repeat modes stored for every media type.
inline void clearStoredModes() {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(JXShuffleModeKey, platform::Dictionary());
  defaults.setObject(JXRepeatModeKey, platform::Dictionary());
}

// The keys of a list of items, in order.
inline std::vector<std::string> keysOf(const std::vector<Ref<JXCMediaObject>>& objects) {
  std::vector<std::string> keys;
  for (const auto& object : objects) keys.push_back(object ? object->key().value_or("") : "");
  return keys;
}

// Installs connectivity answers with a settable Internet reachability while
// it lives, then puts back the answers installed before.
class ScopedConnectivity {
 public:
  explicit ScopedConnectivity(bool internet) : previous_(JXCConnectivity::current()), fake_(makeRef<Fake>()) {
    fake_->internet = internet;
    JXCConnectivity::install(fake_);
  }
  ~ScopedConnectivity() { JXCConnectivity::install(previous_); }
  ScopedConnectivity(const ScopedConnectivity&) = delete;
  ScopedConnectivity& operator=(const ScopedConnectivity&) = delete;

  void setInternetReachable(bool internet) { fake_->internet = internet; }

 private:
  struct Fake final : JXCConnectivity {
    bool online() const override { return internet; }
    bool isInternetReachable() const override { return internet; }
    bool onlyShowSyncedContent() const override { return false; }
    bool mobileServerEnabled() const override { return false; }
    std::atomic<bool> internet{false};
  };
  Ref<JXCConnectivity> previous_;
  Ref<Fake> fake_;
};

}  // namespace zelk::test
