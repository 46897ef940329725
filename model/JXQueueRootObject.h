// The fixed root of the user's queue playlist on the account service.
// One instance per process, made on first use; screens tell which content
// area a list belongs to by comparing its root with it by identity. Never
// built from XML and never changed.
#pragma once

#include "model/JXCRootObject.h"

class JXQueueRootObject : public JXCRootObject {
  JXC_CLASS(JXQueueRootObject, JXCRootObject)
 public:
  ~JXQueueRootObject() override;
  static Ref<JXQueueRootObject> sharedInstance();

  // "/playlists/queue", on every call.
  MFString key() const override;
  // The localized text of "Queue", looked up on every call.
  MFString title() const override;
  // The account-service client, on every call, whatever the current server.
  Ref<JXCServer> server() const override;

 private:
  JXQueueRootObject();
};
