/*
 * Keeps the one process-wide shell through which calls for alerts, playback, sync and transcode
 * jobs are made. Until install supplies another, current gives a NoShell, whose methods do nothing
 * or return null, false or empty results.
 */
#include "servers/JXServerShell.h"

#include "platform/Guarded.h"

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
  bool hasSyncItemsForServer(const Ref<JXCServer>&) override { return false; }
  bool hasSyncedContainerForServer(const Ref<JXCServer>&, std::string_view) override { return false; }
  void sync() override {}
  void sendPendingEventsForServer(const Ref<JXCServer>&) override {}
  std::vector<Ref<JXCTranscodeJob>> transcodeJobs(const std::vector<Ref<JXCObject>>&) override { return {}; }
};

platform::Guarded<Ref<JXServerShell>>& installed() {
  // Built on first use and never deleted, so the slot stays usable while the process exits.
  static auto* i = new platform::Guarded<Ref<JXServerShell>>(makeRef<NoShell>());
  return *i;
}

}  // namespace

JXServerShell::~JXServerShell() = default;

void JXServerShell::install(Ref<JXServerShell> shell) {
  // A null shell is ignored and the earlier one stays, so the slot always holds an object.
  if (!shell) return;
  installed().set(std::move(shell));
}

Ref<JXServerShell> JXServerShell::current() {
  return installed().get();
}
