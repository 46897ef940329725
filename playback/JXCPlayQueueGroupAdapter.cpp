/*
 * Passes a player's requests for its play queues on to its JXCPlayQueueGroup, while current-item
 * requests go straight to the queue. install() sets the maker that JXCPlayer calls the first time
 * a player needs its group.
 */
#include "playback/JXCPlayQueueGroupAdapter.h"

#include "model/JXCMediaObject.h"
#include "playback/JXCPlayer.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlayQueueGroup.h"
#include "playqueues/JXPlayQueueManager.h"

JXCPlayQueueGroupAdapter::JXCPlayQueueGroupAdapter(Ref<JXCPlayQueueGroup> group) : group_(std::move(group)) {}

void JXCPlayQueueGroupAdapter::install() {
  JXCPlayer::setPlayQueueGroupMaker([](const Ref<JXCPlayer>& player) -> Ref<JXCPlayerPlayQueueGroup> {
    return std::make_shared<JXCPlayQueueGroupAdapter>(makeRef<JXCPlayQueueGroup>(player));
  });
}

Ref<JXCPlayQueue> JXCPlayQueueGroupAdapter::playQueueWithMediaType(JXCPlayQueueMediaType type) const {
  return group_->playQueueWithMediaType(type);
}

void JXCPlayQueueGroupAdapter::refreshPlayQueue(const Ref<JXCPlayQueue>& queue, JXCPlayQueueMediaType type) {
  group_->refreshPlayQueue(queue, type);
}

void JXCPlayQueueGroupAdapter::fetchActivePlayQueueFromServer() { group_->fetchActivePlayQueueFromServer(); }

Ref<JXCMediaObject> JXCPlayQueueGroupAdapter::currentObject(const Ref<JXCPlayQueue>& queue) const {
  // A null queue has no current object, and setting one on it below does nothing.
  return queue ? queue->currentObject() : nullptr;
}

void JXCPlayQueueGroupAdapter::setCurrentObject(const Ref<JXCPlayQueue>& queue, const Ref<JXCMediaObject>& item) {
  if (queue) queue->setCurrentObject(item);
}

void JXCPlayQueueGroupAdapter::centerWindow(const Ref<JXCPlayQueue>& queue) {
  if (!queue) return;
  // This goes to the shared manager rather than through group_, which is asked only for the player
  // the refresh is meant for.
  JXPlayQueueManager::sharedManager()->refreshPlayQueue(queue, queue->currentObject(), group_->player());
}
