// Helpers of the play-queue tests.
#pragma once

#include <atomic>

#include "core/JXCConnectivity.h"

namespace zelk::test {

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
