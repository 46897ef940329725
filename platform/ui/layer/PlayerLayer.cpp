/*
 * Binds a queue player to a layer through a video output of its own and keeps the newest picture
 * ready for drawing. The output's frame handler calls updateFrame(), which stores the picture and
 * its time and reports the change; drawing then only reads the stored picture, placed by
 * videoRect(). Rebinding drops output, picture and time together.
 */
#include "platform/ui/layer/PlayerLayer.h"

#include <algorithm>

#include "platform/media/QueuePlayer.h"
#include "platform/media/VideoFrameOutput.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Path.h"

namespace platform::ui {

PlayerLayer::PlayerLayer() { setBackgroundColor(Color::black()); }

PlayerLayer::~PlayerLayer() {
  if (player_ && output_) player_->removeVideoOutput(output_);
  if (output_) output_->setFrameHandler(nullptr);
}

void PlayerLayer::setPlayer(Ref<media::QueuePlayer> player) {
  checkMainThread("PlayerLayer::setPlayer");
  if (player == player_) return;
  if (player_ && output_) player_->removeVideoOutput(output_);
  if (output_) output_->setFrameHandler(nullptr);
  output_ = nullptr;
  player_ = std::move(player);
  frame_ = nullptr;
  frameTime_ = 0;
  if (player_) {
    // A fresh output per player: nothing of the old one's pictures arrives late.
    output_ = media::VideoFrameOutput::create();
    // The handler holds the layer weakly: a strong reference would close a cycle from layer to
    // output to handler and keep the layer alive. shared_from_this() needs an owned layer, so a
    // constructor cannot bind a player.
    std::weak_ptr<PlayerLayer> weak = std::static_pointer_cast<PlayerLayer>(shared_from_this());
    output_->setFrameHandler([weak] {
      if (auto layer = weak.lock()) layer->updateFrame();
    });
    player_->addVideoOutput(output_);
  }
  changed();
}

void PlayerLayer::setVideoGravity(ContentsGravity gravity) {
  checkMainThread("PlayerLayer::setVideoGravity");
  if (gravity != ContentsGravity::resize && gravity != ContentsGravity::resizeAspectFill)
    gravity = ContentsGravity::resizeAspect;
  if (gravity == videoGravity_) return;
  videoGravity_ = gravity;
  changed();
}

void PlayerLayer::updateFrame() {
  checkMainThread("PlayerLayer::updateFrame");
  // A notice without a new frame changes nothing; a new frame without a bitmap clears the picture.
  if (!output_ || !output_->hasNewFrame()) return;
  double time = 0;
  Ref<platform::Image> bitmap = output_->copyFrame(&time);
  frame_ = bitmap ? Image::withBitmap(std::move(bitmap)) : nullptr;
  frameTime_ = time;
  changed();
}

Rect PlayerLayer::videoRect() const {
  if (!frame_) return {};
  const Rect b = bounds();
  const Size s = frame_->size();
  if (videoGravity_ == ContentsGravity::resize || s.width <= 0 || s.height <= 0) return b;
  // Bounds 320 x 480 and a 640 x 360 picture give fx 0.5 and fy 1.33: aspect draws 320 x 180 at y
  // 150, fill draws 853 x 480 from x -267.
  const double fx = b.width() / s.width, fy = b.height() / s.height;
  const double f = videoGravity_ == ContentsGravity::resizeAspectFill ? std::max(fx, fy) : std::min(fx, fy);
  const double w = s.width * f, h = s.height * f;
  return Rect::make(b.midX() - w / 2, b.midY() - h / 2, w, h);
}

void PlayerLayer::drawOwnContent(GraphicsContext& context) const {
  if (!frame_) return;
  context.save();
  context.clipToPath(Path::rect(bounds()));  // a filling picture is cropped
  context.drawImage(*frame_, videoRect());
  context.restore();
}

}  // namespace platform::ui
