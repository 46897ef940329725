// The view that shows the picture of a video player: its layer is a player
// layer bound to the video player's current queue player, and it follows
// the video player to each new queue player it makes. Zoomed, the picture
// fills the view and is cropped; otherwise it fits inside with bars.
//
// Threads: main thread, like every view. A video player that changes its
// queue player on another thread is followed on the main queue.
#pragma once

#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/ui/layer/PlayerLayer.h"
#include "platform/ui/view/View.h"

class JXCVideoPlayer;

class JXCVideoPlayerView : public platform::ui::View {
 public:
  // The view with the frame, then bound to the video player (may be null).
  static Ref<JXCVideoPlayerView> withFrame(platform::ui::Rect frame, const Ref<JXCVideoPlayer>& videoPlayer);
  JXCVideoPlayerView() = default;  // use withFrame
  ~JXCVideoPlayerView() override;

  const Ref<JXCVideoPlayer>& videoPlayer() const { return videoPlayer_; }
  // Unbinds the old video player's queue player from the layer and binds
  // the new one's (null: none); the same video player again is harmless.
  void setVideoPlayer(const Ref<JXCVideoPlayer>& videoPlayer);
  platform::ui::PlayerLayer& playerLayer() const;
  // Held in the layer's video gravity: fill when zoomed, fit otherwise.
  bool videoZoomed() const;
  void setVideoZoomed(bool zoomed);

  void describeAttributes(std::vector<std::string>& out) const override;

 protected:
  Ref<platform::ui::Layer> makeLayer() const override { return platform::ui::PlayerLayer::make(); }

 private:
  void playerChanged();

  Ref<JXCVideoPlayer> videoPlayer_;
  platform::ObserverToken playerToken_;
};
