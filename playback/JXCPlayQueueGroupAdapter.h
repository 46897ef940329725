// A player's play queues as the play-queue group of playqueues/ keeps them:
// the player's side of the group, installed as every player's maker at
// start-up (install()).
#pragma once

#include "playback/JXCPlayerPlayQueueGroup.h"
#include "platform/Ref.h"

class JXCPlayQueueGroup;

class JXCPlayQueueGroupAdapter final : public JXCPlayerPlayQueueGroup {
 public:
  explicit JXCPlayQueueGroupAdapter(Ref<JXCPlayQueueGroup> group);
  // Players made from now on get a group of their own through this adapter.
  static void install();

  const Ref<JXCPlayQueueGroup>& group() const { return group_; }

  Ref<JXCPlayQueue> playQueueWithMediaType(JXCPlayQueueMediaType type) const override;
  void refreshPlayQueue(const Ref<JXCPlayQueue>& queue, JXCPlayQueueMediaType type) override;
  void fetchActivePlayQueueFromServer() override;
  Ref<JXCMediaObject> currentObject(const Ref<JXCPlayQueue>& queue) const override;
  void setCurrentObject(const Ref<JXCPlayQueue>& queue, const Ref<JXCMediaObject>& item) override;
  // The play-queue manager re-reads the server queue centred on its current
  // item and loads the copy into the group's player (a refresh).
  void centerWindow(const Ref<JXCPlayQueue>& queue) override;

 private:
  Ref<JXCPlayQueueGroup> group_;
};
