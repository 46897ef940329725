#include "servers/JXServerShell.h"

#include <mutex>

namespace {

class NoShell final : public JXServerShell {
 public:
  Ref<platform::AlertView> showAlert(std::optional<std::string>, std::optional<std::string>,
                                     std::optional<std::string>) override {
    return nullptr;
  }
  void restoreAudioPlayModes(std::optional<long>, std::optional<long>) override {}
  std::optional<ActivePlayback> activePlayback(const Ref<platform::Object>&) override { return std::nullopt; }
  void updateProxiedPlayersForLegacyServer(const Ref<JXServerConfig>&) override {}
};

struct Installed {
  std::mutex mutex;
  Ref<JXServerShell> shell = makeRef<NoShell>();
};

Installed& installed() {
  static auto* i = new Installed;
  return *i;
}

}  // namespace

JXServerShell::~JXServerShell() = default;

void JXServerShell::install(Ref<JXServerShell> shell) {
  if (!shell) return;
  auto& i = installed();
  std::lock_guard lock(i.mutex);
  i.shell = std::move(shell);
}

Ref<JXServerShell> JXServerShell::current() {
  auto& i = installed();
  std::lock_guard lock(i.mutex);
  return i.shell;
}
