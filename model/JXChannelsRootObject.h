// The fixed root of the channel list the device assembles from its servers.
// One instance per process, made on first use; screens tell which content
// area a list belongs to by comparing its root with it by identity. It has
// no key, title or server of its own.
#pragma once

#include "model/JXCRootObject.h"

class JXChannelsRootObject : public JXCRootObject {
  JXC_CLASS(JXChannelsRootObject, JXCRootObject)
 public:
  ~JXChannelsRootObject() override;
  static Ref<JXChannelsRootObject> sharedInstance();

 private:
  JXChannelsRootObject();
};
