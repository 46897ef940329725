/*
 * Provides the single root object of the queue list. Its key, title and server are computed in
 * overrides instead of being stored, so the title and server follow the current localization and
 * account service at each call.
 */
#include "model/JXQueueRootObject.h"

#include "model/JXCOnlineServers.h"
#include "platform/Localization.h"

JXC_DEFINE_CLASS(JXQueueRootObject)

JXQueueRootObject::JXQueueRootObject() = default;
JXQueueRootObject::~JXQueueRootObject() = default;

Ref<JXQueueRootObject> JXQueueRootObject::sharedInstance() {
  // Never destroyed, like every shared instance.
  static auto* instance = new Ref<JXQueueRootObject>(new JXQueueRootObject());
  return *instance;
}

MFString JXQueueRootObject::key() const { return std::string("/playlists/queue"); }

MFString JXQueueRootObject::title() const { return platform::localizedString("Queue"); }

Ref<JXCServer> JXQueueRootObject::server() const { return JXCOnlineServers::currentAccountService(); }
