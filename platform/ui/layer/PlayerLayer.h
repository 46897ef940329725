// A layer that shows the pictures of a media engine's queue player. It
// attaches a video output to its player and, on the main queue after each
// new frame, takes the newest one; the picture is drawn inside the bounds
// by the video gravity: resizeAspect (the default: the whole picture,
// bars of the background on the rest), resizeAspectFill (the bounds filled,
// the picture cropped) or resize (stretched). The background is black.
//
// Contract: main thread only (checked), like every layer.
#pragma once

#include <optional>

#include "platform/Ref.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/layer/Layer.h"

namespace platform::media {
class QueuePlayer;
class VideoFrameOutput;
}  // namespace platform::media

namespace platform::ui {

class PlayerLayer : public Layer {
 public:
  static Ref<PlayerLayer> make() { return makeRef<PlayerLayer>(); }
  PlayerLayer();
  ~PlayerLayer() override;

  const Ref<media::QueuePlayer>& player() const { return player_; }
  // Null unbinds; the same player again changes nothing.
  void setPlayer(Ref<media::QueuePlayer> player);
  // resize, resizeAspect or resizeAspectFill; other values read as resizeAspect.
  ContentsGravity videoGravity() const { return videoGravity_; }
  void setVideoGravity(ContentsGravity gravity);

  // The picture shown (null before the first frame and once the player has
  // no current item) and its time in the item.
  const Ref<Image>& currentFrame() const { return frame_; }
  double currentFrameTime() const { return frameTime_; }
  bool isReadyForDisplay() const { return frame_ != nullptr; }
  // Where the picture lies in the bounds (it may reach past them when
  // filling); empty without a picture.
  Rect videoRect() const;
  // Takes the newest frame now (the frame notice does it by itself).
  void updateFrame();

  void drawOwnContent(GraphicsContext& context) const override;
  std::string typeName() const override { return "PlayerLayer"; }

 private:
  Ref<media::QueuePlayer> player_;
  Ref<media::VideoFrameOutput> output_;
  ContentsGravity videoGravity_ = ContentsGravity::resizeAspect;
  Ref<Image> frame_;
  double frameTime_ = 0;
};

}  // namespace platform::ui
