/*
 * Creates the channel list's root on the first sharedInstance() call and hands out that same
 * object afterwards, so identity comparisons hold.
 */
#include "model/JXChannelsRootObject.h"

JXC_DEFINE_CLASS(JXChannelsRootObject)

JXChannelsRootObject::JXChannelsRootObject() = default;
JXChannelsRootObject::~JXChannelsRootObject() = default;

Ref<JXChannelsRootObject> JXChannelsRootObject::sharedInstance() {
  // Never destroyed, like every shared instance.
  static auto* instance = new Ref<JXChannelsRootObject>(new JXChannelsRootObject());
  return *instance;
}
