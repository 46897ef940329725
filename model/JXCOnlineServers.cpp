/*
 * Keeps two getter functions through which the model reaches servers it does not own.
 */
#include "model/JXCOnlineServers.h"

#include <atomic>

#include "servers/JXCServer.h"

namespace {

std::atomic<JXCOnlineServers::Getter> gAccountService{nullptr};
std::atomic<JXCOnlineServers::Getter> gLookupNode{nullptr};

}  // namespace

void JXCOnlineServers::install(JXCOnlineServers servers) {
  // Each store is atomic by itself, so a concurrent reader may briefly see one new getter and one
  // old.
  gAccountService.store(servers.accountService);
  gLookupNode.store(servers.lookupNode);
}

Ref<JXCServer> JXCOnlineServers::currentAccountService() {
  // Loaded once, so the pointer tested is the pointer called.
  const Getter get = gAccountService.load();
  return get ? get() : nullptr;
}

Ref<JXCServer> JXCOnlineServers::currentLookupNode() {
  const Getter get = gLookupNode.load();
  return get ? get() : nullptr;
}

bool JXCOnlineServers::isAccountService(const Ref<JXCServer>& server) {
  return server && server == currentAccountService();
}
