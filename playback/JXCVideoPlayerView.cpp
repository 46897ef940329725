/*
 * Keeps a player layer pointed at the queue player that the bound video player has now. Binding
 * hands over the present queue player and then observes the "player" value; a later change only
 * signals playerChanged, which reads the value afresh. The zoom state lives in the layer's gravity
 * alone, so there is no second copy to keep in step.
 */
#include "playback/JXCVideoPlayerView.h"

#include "platform/Dispatch.h"
#include "platform/RunLoop.h"
#include "platform/media/QueuePlayer.h"
#include "playback/JXCVideoPlayer.h"

using platform::ui::ContentsGravity;
using platform::ui::PlayerLayer;

Ref<JXCVideoPlayerView> JXCVideoPlayerView::withFrame(platform::ui::Rect frame,
                                                      const Ref<JXCVideoPlayer>& videoPlayer) {
  // Binding waits until a Ref owns the view: setVideoPlayer calls shared_from_this, which throws
  // inside a constructor.
  auto view = View::make<JXCVideoPlayerView>(frame);
  view->setVideoPlayer(videoPlayer);
  return view;
}

JXCVideoPlayerView::~JXCVideoPlayerView() {
  playerToken_ = {};
  playerLayer().setPlayer(nullptr);
}

PlayerLayer& JXCVideoPlayerView::playerLayer() const { return static_cast<PlayerLayer&>(layer()); }

void JXCVideoPlayerView::setVideoPlayer(const Ref<JXCVideoPlayer>& videoPlayer) {
  if (videoPlayer == videoPlayer_) return;
  if (videoPlayer_) {
    playerToken_ = {};
    playerLayer().setPlayer(nullptr);
  }
  videoPlayer_ = videoPlayer;
  if (!videoPlayer_) return;
  playerLayer().setPlayer(videoPlayer_->player());
  // Held weakly, so a change that was queued for the main thread and runs after the view is gone
  // does nothing.
  std::weak_ptr<JXCVideoPlayerView> weak = std::static_pointer_cast<JXCVideoPlayerView>(shared_from_this());
  playerToken_ = videoPlayer_->observeValue("player", [weak](std::string_view) {
    if (platform::RunLoop::isMainThread()) {
      if (auto self = weak.lock()) self->playerChanged();
      return;
    }
    platform::DispatchQueue::main().async([weak] {
      if (auto self = weak.lock()) self->playerChanged();
    });
  });
}

void JXCVideoPlayerView::playerChanged() {
  // The queue player of now, also when several changes came before this turn.
  playerLayer().setPlayer(videoPlayer_ ? videoPlayer_->player() : nullptr);
}

bool JXCVideoPlayerView::videoZoomed() const {
  return playerLayer().videoGravity() == ContentsGravity::resizeAspectFill;
}

void JXCVideoPlayerView::setVideoZoomed(bool zoomed) {
  playerLayer().setVideoGravity(zoomed ? ContentsGravity::resizeAspectFill : ContentsGravity::resizeAspect);
}

void JXCVideoPlayerView::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  if (videoZoomed()) out.emplace_back("zoomed");
}
