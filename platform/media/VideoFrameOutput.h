// Where the pictures of a queue player go. While at least one output is
// attached to a player (QueuePlayer::addVideoOutput), its current item
// decodes its first video stream on a thread of its own and, as the
// position reaches each frame, turns the newest frame at or before the
// position into an RGBA image there and hands it to every output. An
// output keeps only the newest image; whoever shows it takes it when it
// likes: at the frame notice (main queue, at most one waiting at a time),
// or at its own display tick.
//
// Threads: every function may be called from any thread.
#pragma once

#include <functional>
#include <mutex>

#include "platform/Image.h"
#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform::media {

class VideoFrameOutput : public Object {
 public:
  static Ref<VideoFrameOutput> create();

  // Called on the main queue once a frame newer than the last one taken
  // came (or the picture went away); at most one call waits at a time.
  void setFrameHandler(std::function<void()> handler);
  // A frame (or the end of the picture) not yet taken.
  bool hasNewFrame() const;
  // The newest image (null: none, e.g. the player has no current item) and
  // its time in the item, seconds; it counts as taken.
  Ref<Image> copyFrame(double* itemTime = nullptr);

  // The engine's side: the newest picture of the current item (null: none).
  void publish(Ref<Image> image, double itemTime);

 private:
  mutable std::mutex m_;
  Ref<Image> image_;
  double time_ = 0;
  bool fresh_ = false;
  bool noticeWaiting_ = false;
  std::function<void()> handler_;
};

}  // namespace platform::media
