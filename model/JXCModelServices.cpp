/*
 * Holds the one set of services the model calls upon, shared by all threads through a guarded
 * reference. It starts out as a stand-by object that answers with null, false or empty text, so
 * callers need not test whether anything is installed, only what they get back.
 */
#include "model/JXCModelServices.h"

#include "platform/Guarded.h"
#include "servers/JXCServer.h"

namespace {

class NoServices final : public JXCModelServices {
 public:
  Ref<JXCServer> deviceServer() override { return nullptr; }
  Ref<JXCContainer> containerForServer(const Ref<JXCServer>&, std::string_view, const Ref<JXCContainer>&) override {
    return nullptr;
  }
  Ref<JXCContainer> syncedContainerForServer(const Ref<JXCServer>&, std::string_view,
                                             const Ref<JXCContainer>&) override {
    return nullptr;
  }
  bool shareSyncedContent() override { return false; }
  Ref<JXCMediaObject> syncedObjectForMedia(const Ref<JXCMediaObject>&) override { return nullptr; }
  std::string syncPathForServer(const Ref<JXCServer>&, std::string_view) override { return {}; }
  bool isLocalStorageURL(std::string_view) override { return false; }
  std::string localURLForServer(const Ref<JXCServer>&, std::string_view) override { return {}; }
  Ref<JXCServer> bestServer() override { return nullptr; }
};

platform::Guarded<Ref<JXCModelServices>>& installed() {
  // Created on first use and never deleted, so it remains usable while other static objects are
  // being destroyed.
  static auto* i = new platform::Guarded<Ref<JXCModelServices>>(makeRef<NoServices>());
  return *i;
}

}  // namespace

JXCModelServices::~JXCModelServices() = default;

void JXCModelServices::install(Ref<JXCModelServices> services) {
  // Ignoring null keeps the promise that current() never returns it.
  if (!services) return;
  installed().set(std::move(services));
}

Ref<JXCModelServices> JXCModelServices::current() {
  return installed().get();
}

bool JXCModelServices::isDeviceServer(const Ref<JXCServer>& server) {
  // The null test matters: with no device server, two nulls would compare equal.
  return server && server == current()->deviceServer();
}
