/*
 * Counts played seconds with a repeating timer and passes the total to a background job that sends
 * the analytics event. Changing the tracked object drives everything: the timer stops, the old
 * object is submitted with its count, the count returns to 0 and a new timer starts. The lock is
 * recursive because the setters hold it while calling the timer methods, which take it again.
 */
#include "playback/JXCUsageTracker.h"

#include "core/JXCDispatch.h"
#include "core/JXCStringAdditions.h"
#include "model/JXCMediaObject.h"
#include "platform/Analytics.h"
#include "platform/Logging.h"
#include "platform/RunLoop.h"

namespace {

platform::LogLevel gTrackerLogLevel{platform::kLogLevelVerbose};

std::mutex gHookMutex;
std::function<void()>& beforeSubmitHook() {
  static auto* hook = new std::function<void()>;
  return *hook;
}

}  // namespace

JXCUsageTracker::JXCUsageTracker() = default;

JXCUsageTracker::~JXCUsageTracker() {
  std::lock_guard lock(mutex_);
  setMediaLocked(nullptr, true);
}

int JXCUsageTracker::ddLogLevel() { return gTrackerLogLevel.load(); }
void JXCUsageTracker::ddSetLogLevel(int level) { gTrackerLogLevel.store(level); }

void JXCUsageTracker::setBeforeSubmit(std::function<void()> hook) {
  std::lock_guard lock(gHookMutex);
  beforeSubmitHook() = std::move(hook);
}

Ref<JXCMediaObject> JXCUsageTracker::media() const {
  std::lock_guard lock(mutex_);
  return media_;
}

void JXCUsageTracker::setMedia(const Ref<JXCMediaObject>& media) {
  std::lock_guard lock(mutex_);
  setMediaLocked(media, false);
}

void JXCUsageTracker::setMediaLocked(const Ref<JXCMediaObject>& media, bool fromDestructor) {
  clearTimer();
  if (media_) {
    int count = count_.load();
    ZLOG_INFO(gTrackerLogLevel.load(), "Submitting tracked usage (%ld seconds) of %@", long(count), media_);
    Ref<JXCMediaObject> tracked = media_;
    // Object and count are captured by value before the reset below, so the job needs no tracker
    // and also works when the destructor queued it.
    runInBackgroundAsync([tracked, count] { submit(tracked, count); });
  }
  media_ = media;
  count_.store(0);
  if (media_ && !fromDestructor) {
    ZLOG_INFO(gTrackerLogLevel.load(), "Tracking usage of %@", media_);
    scheduleTimer();
  }
}

void JXCUsageTracker::pause() {
  std::lock_guard lock(mutex_);
  ZLOG_INFO(gTrackerLogLevel.load(), "Paused usage tracking of %@", media_);
  clearTimer();
}

void JXCUsageTracker::resume() {
  std::lock_guard lock(mutex_);
  ZLOG_INFO(gTrackerLogLevel.load(), "Resumed usage tracking of %@", media_);
  scheduleTimer();
}

void JXCUsageTracker::submit() { setMedia(nullptr); }

void JXCUsageTracker::submit(const Ref<JXCMediaObject>& media, int count) {
  if (!media) return;
  std::function<void()> hook;
  {
    std::lock_guard lock(gHookMutex);
    // The hook is copied and then called without the lock, so it may itself call setBeforeSubmit.
    hook = beforeSubmitHook();
  }
  if (hook) hook();
  platform::AnalyticsTracker::defaultTracker().sendEvent(
      "Playback", JXCStringAdditions::stringWithObjectType(media->type()).value_or(""), media->identifier(), count);
}

void JXCUsageTracker::scheduleTimer() {
  std::lock_guard lock(mutex_);
  // Resuming while the timer runs changes nothing, so no second is counted twice.
  if (timer_) return;
  WeakRef<JXCUsageTracker> weak = weakSelf<JXCUsageTracker>();
  timer_ = platform::RunLoopTimer::scheduled(platform::Seconds(1.0), true, [weak](platform::RunLoopTimer&) {
    if (auto self = weak.lock()) self->timerFired();
  });
}

void JXCUsageTracker::clearTimer() {
  std::lock_guard lock(mutex_);
  if (!timer_) return;
  timer_->invalidate();
  timer_ = nullptr;
}

void JXCUsageTracker::timerFired() {
  std::lock_guard lock(mutex_);
  // A tick that waited for the lock while clearTimer ran finds no timer and is not counted.
  if (timer_) count_.fetch_add(1);
}
