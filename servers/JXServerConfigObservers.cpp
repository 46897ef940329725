// Being written: the record's observers.
#include "servers/JXServerConfig.h"

#include "model/JXCMediaObject.h"

void JXServerConfig::connectivityDidChange(const platform::Notification&) {}
void JXServerConfig::mediaObjectViewStateDidChange(const platform::Notification&) {}
void JXServerConfig::activePlayerStateDidChange(const platform::Notification&) {}
Ref<JXCMediaObject> JXServerConfig::mediaObjectWithKey(std::string_view, const ObjectList&) { return nullptr; }
