// What a player uses of its play queues: the play-queue group (one queue per
// media type, and the one marked active), the current item of a queue, and
// the play-queue manager's reload of a queue around its current item.
//
// The player makes its group once, with the maker installed at start-up
// (JXCPlayer::setPlayQueueGroupMaker); until one is installed a player has
// no queues and its queue operations do nothing. Main thread.
#pragma once

#include "platform/Ref.h"

class JXCMediaObject;
class JXCPlayQueue;
enum class JXCPlayQueueMediaType : long;

class JXCPlayerPlayQueueGroup {
 public:
  virtual ~JXCPlayerPlayQueueGroup();
  // 1 audio, 2 photo, 3 video; any other value: the queue marked active, or
  // null.
  virtual Ref<JXCPlayQueue> playQueueWithMediaType(JXCPlayQueueMediaType type) const = 0;
  // Installs the queue for the media type (null empties the slot).
  virtual void refreshPlayQueue(const Ref<JXCPlayQueue>& queue, JXCPlayQueueMediaType type) = 0;
  // Restores the saved queues and refreshes the active one from its server.
  virtual void fetchActivePlayQueueFromServer() = 0;
  virtual Ref<JXCMediaObject> currentObject(const Ref<JXCPlayQueue>& queue) const = 0;
  // Makes the item current; the queue tells its observers.
  virtual void setCurrentObject(const Ref<JXCPlayQueue>& queue, const Ref<JXCMediaObject>& item) = 0;
  // Reloads the server queue around its current item for the group's player.
  virtual void centerWindow(const Ref<JXCPlayQueue>& queue) = 0;
};
