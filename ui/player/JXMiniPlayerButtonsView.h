// The mini player's row of previous, play/pause and next: each a third of
// the row wide, 1 point apart, so the last ends 2 points past the row's
// right edge. Main thread only.
#pragma once

#include "platform/ui/view/View.h"
#include "ui/player/JXMiniPlayerButton.h"

class JXMiniPlayerButtonsView : public platform::ui::View {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  void layoutSubviews() override;

  const Ref<JXMiniPlayerButton>& previousButton() const { return previousButton_; }
  const Ref<JXMiniPlayerButton>& playPauseButton() const { return playPauseButton_; }
  const Ref<JXMiniPlayerButton>& nextButton() const { return nextButton_; }

 private:
  Ref<JXMiniPlayerButton> previousButton_;
  Ref<JXMiniPlayerButton> playPauseButton_;
  Ref<JXMiniPlayerButton> nextButton_;
};
