// The mini player: a compact remote control of the active player when that
// player is not this device. It shows the item (artwork, two lines), offers
// previous, play/pause and next (stepping within a video, skipping tracks
// otherwise), opens the now-playing screen and gives playback back to this
// device with "Disconnect". The shell shows it in a popover on a tablet and
// in a form sheet on a phone, as the root of a navigation controller; it
// closes itself in whichever way it was shown when the player disconnects.
// Make it with JXBasePlayerViewController::withPlayer. Main thread only.
#pragma once

#include "platform/ui/controls/Label.h"
#include "ui/player/JXBasePlayerViewController.h"
#include "ui/player/JXMiniPlayerButton.h"
#include "ui/player/JXMiniPlayerButtonsView.h"
#include "ui/player/JXMiniPlayerMetadataButton.h"

class JXMiniPlayerViewController : public JXBasePlayerViewController {
 public:
  void viewDidLoad() override;
  // The view reaches under its navigation bar: its top 44 points are the bar's.
  void viewDidLayoutSubviews() override;
  // 284 x 256 on a phone, 284 x 212 on a tablet.
  platform::ui::Size contentSizeForViewInPopover() const override;

  void playerDidReceiveMetadata(const Ref<JXCMediaObject>& metadata, const Ref<JXCTimelineObject>& timeline) override;
  void playerDidUpdateStateForSelectedTimeline(const Ref<JXCTimelineObject>& timeline) override;
  void playerDidDisconnect(const platform::Notification& notification) override;
  void dismissWhenNothingIsActive() override { dismiss(); }

  bool playerIsPlaying() const;
  void updateButtonImages();
  void dismiss();

  // Actions.
  void showNowPlayingView();
  void togglePlayPause();
  void next();
  void previous();
  void disconnect();

  const Ref<JXMiniPlayerMetadataButton>& metadataButton() const { return metadataButton_; }
  const Ref<platform::ui::Label>& noMediaPlayingLabel() const { return noMediaPlayingLabel_; }
  const Ref<JXMiniPlayerButtonsView>& playbackButtonsView() const { return playbackButtonsView_; }
  const Ref<JXMiniPlayerButton>& navigationButton() const { return navigationButton_; }
  const Ref<JXMiniPlayerButton>& disconnectButton() const { return disconnectButton_; }

 private:
  bool videoSelected() const;
  Ref<JXMiniPlayerMetadataButton> metadataButton_;
  Ref<platform::ui::Label> noMediaPlayingLabel_;
  Ref<JXMiniPlayerButtonsView> playbackButtonsView_;
  Ref<JXMiniPlayerButton> navigationButton_;
  Ref<JXMiniPlayerButton> disconnectButton_;
};
