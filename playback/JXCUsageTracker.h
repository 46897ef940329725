// How many seconds one media object is really played on this device. Each
// local player keeps a tracker and tells it which object plays, when it
// pauses and resumes, and when it ends; the total goes to the analytics
// client as one "Playback" event when the object stops being tracked.
//
// Counting is a 1 s repeating timer on the run loop of the thread that
// starts it (the players call on the main thread): only full seconds count,
// and a resumed timer starts a fresh second.
//
// Threads: setMedia, pause, resume, the ticks and reads of `media` hold the
// tracker's lock; the event is sent on the background queue with the object
// and count taken when tracking ended.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCMediaObject;
namespace platform {
class RunLoopTimer;
}

class JXCUsageTracker : public platform::Object {
 public:
  JXCUsageTracker();
  // Submits what it still tracks.
  ~JXCUsageTracker() override;

  // All levels at first; the tracker logs at the information level.
  static int ddLogLevel();
  static void ddSetLogLevel(int level);
  // Run on the background queue before each event: the application shell
  // counts the session's playbacks and sets the analytics dimensions.
  static void setBeforeSubmit(std::function<void()> hook);

  Ref<JXCMediaObject> media() const;
  // Ends the tracking of the previous object (submitting its count) and
  // starts counting the new one (none: just ends).
  void setMedia(const Ref<JXCMediaObject>& media);
  void pause();
  void resume();
  // setMedia(nullptr).
  void submit();
  // The analytics event for an object: "Playback", the text of its type,
  // its identifier, the seconds.
  static void submit(const Ref<JXCMediaObject>& media, int count);

  void scheduleTimer();
  void clearTimer();
  void timerFired();

  int count() const { return count_.load(); }

 private:
  void setMediaLocked(const Ref<JXCMediaObject>& media, bool fromDestructor);

  mutable std::recursive_mutex mutex_;
  Ref<JXCMediaObject> media_;
  Ref<platform::RunLoopTimer> timer_;
  std::atomic<int> count_{0};
};
