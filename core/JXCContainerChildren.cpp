// Being written.
#include "core/JXCContainer.h"

void JXCContainer::linkObjectsToRoot() {}
bool JXCContainer::loadMoreObjects() { return false; }
bool JXCContainer::appendObjectsFromContainer(const Ref<JXCContainer>&) { return false; }
