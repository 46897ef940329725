/*
 * Keeps one connectivity object for the whole process behind a guard, beginning with one that
 * answers false to everything, so callers can ask before anything is installed.
 */
#include "core/JXCConnectivity.h"

#include "platform/Guarded.h"

namespace {

class NoConnectivity final : public JXCConnectivity {
 public:
  bool online() const override { return false; }
  bool isInternetReachable() const override { return false; }
  bool onlyShowSyncedContent() const override { return false; }
  bool mobileServerEnabled() const override { return false; }
};

platform::Guarded<Ref<JXCConnectivity>>& installed() {
  static auto* i = new platform::Guarded<Ref<JXCConnectivity>>(makeRef<NoConnectivity>());
  return *i;
}

}  // namespace

JXCConnectivity::~JXCConnectivity() = default;

void JXCConnectivity::install(Ref<JXCConnectivity> connectivity) {
  // Ignoring null is what lets callers use current() without a test.
  if (!connectivity) return;
  installed().set(std::move(connectivity));
}

Ref<JXCConnectivity> JXCConnectivity::current() {
  return installed().get();
}
