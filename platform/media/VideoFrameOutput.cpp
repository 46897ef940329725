/*
 * Keeps one picture behind a mutex and hands it from the publishing thread to the one that shows
 * it. A notice on the main queue is skipped when copyFrame took the picture first.
 */
#include "platform/media/VideoFrameOutput.h"

#include "platform/Dispatch.h"

namespace platform::media {

Ref<VideoFrameOutput> VideoFrameOutput::create() { return makeRef<VideoFrameOutput>(); }

void VideoFrameOutput::setFrameHandler(std::function<void()> handler) {
  std::lock_guard lock(m_);
  handler_ = std::move(handler);
}

bool VideoFrameOutput::hasNewFrame() const {
  std::lock_guard lock(m_);
  return fresh_;
}

Ref<Image> VideoFrameOutput::copyFrame(double* itemTime) {
  std::lock_guard lock(m_);
  fresh_ = false;
  if (itemTime) *itemTime = time_;
  return image_;
}

void VideoFrameOutput::publish(Ref<Image> image, double itemTime) {
  Ref<Image> old;
  {
    std::lock_guard lock(m_);
    if (!image && !image_) return;  // nothing shown, nothing to take away
    old = std::move(image_);  // released outside the lock
    image_ = std::move(image);
    time_ = itemTime;
    fresh_ = true;
    if (noticeWaiting_ || !handler_) return;
    noticeWaiting_ = true;
  }
  // Weak, so a queued notice does not keep the output alive.
  std::weak_ptr<VideoFrameOutput> weak = std::static_pointer_cast<VideoFrameOutput>(shared_from_this());
  DispatchQueue::main().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void()> handler;
    {
      std::lock_guard lock(self->m_);
      // Cleared before the freshness test, so a later publish can queue its own notice.
      self->noticeWaiting_ = false;
      if (!self->fresh_) return;
      handler = self->handler_;
    }
    // Called with the lock released: the mutex is not recursive, and a handler that calls
    // copyFrame would deadlock.
    if (handler) handler();
  });
}

}  // namespace platform::media
