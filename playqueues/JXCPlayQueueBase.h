// What play queues and playlists have in common: the server that holds them
// and their media type. No lock: built on one thread, then used on the main
// thread (see JXCPlayQueue.h).
#pragma once

#include "model/JXCBaseObject.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCServer;

class JXCPlayQueueBase : public platform::Object {
 public:
  JXCPlayQueueBase();
  ~JXCPlayQueueBase() override;

  virtual Ref<JXCServer> server() const { return server_; }
  // 0 until a subclass sets it.
  virtual JXCPlayQueueMediaType mediaType() const { return mediaType_; }

  // The object's own media type is the queue's, or its type code is one a
  // queue of this media type plays (albums in a music queue, seasons in a
  // video queue, ...).
  bool typeIsCompatibleWithObject(const Ref<JXCBaseObject>& object) const;

 protected:
  Ref<JXCServer> server_;
  JXCPlayQueueMediaType mediaType_ = static_cast<JXCPlayQueueMediaType>(0);
};
