// The three play queues of one player (audio, video, photo): which queue
// belongs to a media type or is marked active, installing the queue the
// loader hands over, and restoring the last active queue after a restart
// from the saved active-queue records (JXCPlayQueue::savePlayQueueAsActive).
//
// The group sits below the player and the shell: it holds its player
// weakly and only hands it on; playing an item, re-reading a queue from its
// server and showing alerts go through services that the floors above
// install at start-up (setServices).
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/JXCBaseObject.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCMediaObject;
class JXCPlayQueue;
class JXCPlayer;

// What the group asks of the floors above it. A missing service is logged
// and skipped.
struct JXCPlayQueueGroupServices {
  // Plays the item on the player, with the checks of the action center.
  std::function<void(const Ref<JXCMediaObject>& item, const Ref<JXCPlayer>& player)> playObject;
  // Re-reads the queue from its server around no particular item and loads
  // the copy into the player (which installs it in its group). `done` runs
  // once, with false when the copy could not be had (no Internet, the
  // request failed, the answer was unusable).
  std::function<void(const Ref<JXCPlayQueue>& queue, const Ref<JXCPlayer>& player, std::function<void(bool)> done)>
      refreshPlayQueue;
  // An alert with a title, a message and one button that closes it.
  std::function<void(const std::string& title, const std::string& message, const std::string& button)> showAlert;
};

class JXCPlayQueueGroup : public platform::Object {
 public:
  static void setServices(JXCPlayQueueGroupServices services);
  static JXCPlayQueueGroupServices services();

  // Keeps the player weakly; no queues yet.
  explicit JXCPlayQueueGroup(const WeakRef<JXCPlayer>& player = {});
  ~JXCPlayQueueGroup() override;

  Ref<JXCPlayer> player() const { return player_.lock(); }
  void setPlayer(const WeakRef<JXCPlayer>& player) { player_ = player; }
  Ref<JXCPlayQueue> audioPlayQueue() const { return audioPlayQueue_; }
  void setAudioPlayQueue(Ref<JXCPlayQueue> queue) { audioPlayQueue_ = std::move(queue); }
  Ref<JXCPlayQueue> videoPlayQueue() const { return videoPlayQueue_; }
  void setVideoPlayQueue(Ref<JXCPlayQueue> queue) { videoPlayQueue_ = std::move(queue); }
  Ref<JXCPlayQueue> imagePlayQueue() const { return imagePlayQueue_; }
  void setImagePlayQueue(Ref<JXCPlayQueue> queue) { imagePlayQueue_ = std::move(queue); }
  // Set between a restore request and the installation of the restored
  // queue; cleared too when the restore fails.
  bool shouldResumeMedia() const { return shouldResumeMedia_; }
  void setShouldResumeMedia(bool resume) { shouldResumeMedia_ = resume; }

  // The queues present, in the order audio, video, image.
  std::vector<Ref<JXCPlayQueue>> allQueues() const;
  // The queue of that type; for any other value the first queue whose
  // record is active, else null.
  Ref<JXCPlayQueue> playQueueWithMediaType(JXCPlayQueueMediaType type) const;
  // Installs the queue (null empties the slot) by `type`; when a restore
  // asked for it, plays the queue's current item (a video starts paused).
  void refreshPlayQueue(const Ref<JXCPlayQueue>& queue, JXCPlayQueueMediaType type);
  // Fills empty slots with empty queues rebuilt from the saved records.
  void loadPlayQueuesFromDisk();
  // The restore: re-reads the queue whose record is active from its server
  // and resumes it; alerts when there is none, it was a local queue or its
  // server is offline.
  void fetchActivePlayQueueFromServer();

 private:
  Ref<JXCPlayQueue>* slotForMediaType(JXCPlayQueueMediaType type);

  WeakRef<JXCPlayer> player_;
  Ref<JXCPlayQueue> audioPlayQueue_;
  Ref<JXCPlayQueue> videoPlayQueue_;
  Ref<JXCPlayQueue> imagePlayQueue_;
  bool shouldResumeMedia_ = false;
  // Tells a late failure of an earlier restore from the current one.
  std::uint64_t restoreGeneration_ = 0;
};
