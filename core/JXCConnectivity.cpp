#include "core/JXCConnectivity.h"

#include <mutex>

namespace {

class NoConnectivity final : public JXCConnectivity {
 public:
  bool online() const override { return false; }
  bool isInternetReachable() const override { return false; }
  bool onlyShowSyncedContent() const override { return false; }
  bool mobileServerEnabled() const override { return false; }
};

struct Installed {
  std::mutex mutex;
  Ref<JXCConnectivity> connectivity = makeRef<NoConnectivity>();
};

Installed& installed() {
  static auto* i = new Installed;
  return *i;
}

}  // namespace

JXCConnectivity::~JXCConnectivity() = default;

void JXCConnectivity::install(Ref<JXCConnectivity> connectivity) {
  if (!connectivity) return;
  auto& i = installed();
  std::lock_guard lock(i.mutex);
  i.connectivity = std::move(connectivity);
}

Ref<JXCConnectivity> JXCConnectivity::current() {
  auto& i = installed();
  std::lock_guard lock(i.mutex);
  return i.connectivity;
}
