#include "playback/JXAudioPlayer.h"

#include "playqueues/JXCPlayQueue.h"

JXAudioPlayer::JXAudioPlayer() = default;
JXAudioPlayer::~JXAudioPlayer() = default;

Ref<JXAudioPlayer> JXAudioPlayer::sharedInstance() {
  static std::mutex classLock;
  static Ref<JXAudioPlayer>* shared = nullptr;  // never destroyed
  std::lock_guard lock(classLock);
  if (!shared) shared = new Ref<JXAudioPlayer>(makeRef<JXAudioPlayer>());
  return *shared;
}

Ref<JXCPlayQueue> JXAudioPlayer::playQueue() const {
  std::lock_guard lock(mutex_);
  return playQueue_;
}

void JXAudioPlayer::setPlayQueue(Ref<JXCPlayQueue> queue) {
  std::lock_guard lock(mutex_);
  playQueue_ = std::move(queue);
}
