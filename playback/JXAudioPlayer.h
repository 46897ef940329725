// The process-wide music player of this device.
//
// For now it only holds the audio play queue (media type audio) that music
// plays from; playback itself comes with the streaming audio player. Until
// the local player keeps the queues of every media type, whoever loads an
// audio queue hands it here with setPlayQueue().
//
// Threads: the queue reference may be read and replaced from any thread; the
// queue itself belongs to the main thread once it is handed over.
#pragma once

#include <mutex>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCPlayQueue;

class JXAudioPlayer : public platform::Object {
 public:
  // Created on first use under the class lock, never destroyed.
  static Ref<JXAudioPlayer> sharedInstance();

  // The audio play queue, or null when there is none.
  Ref<JXCPlayQueue> playQueue() const;
  void setPlayQueue(Ref<JXCPlayQueue> queue);

  JXAudioPlayer();  // use sharedInstance()
  ~JXAudioPlayer() override;

 private:
  mutable std::mutex mutex_;
  Ref<JXCPlayQueue> playQueue_;
};
