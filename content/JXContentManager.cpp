// Being written.
#include "content/JXContentManager.h"

#include <mutex>

#include "core/JXCContainer.h"

Ref<JXContentManager> JXContentManager::sharedManager() {
  static std::once_flag once;
  static Ref<JXContentManager> manager;
  std::call_once(once, [] { manager = Ref<JXContentManager>(new JXContentManager()); });
  return manager;
}

JXContentManager::JXContentManager() = default;
JXContentManager::~JXContentManager() = default;

Ref<JXCContainer> JXContentManager::containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                                       const Ref<JXCContainer>& parent) {
  return makeRef<JXCContainer>(server, std::string(path), parent);
}

void JXContentManager::sendPendingEventsForServer(const Ref<JXCServer>&) {}
void JXContentManager::updateObjectArrayWithStoredViewState(const std::vector<Ref<JXCObject>>&) {}
bool JXContentManager::shareSyncedContent() const { return false; }
void JXContentManager::setShareSyncedContent(bool) {}
