// The mini player's item button: the item's artwork and two lines of text
// (the show and "Season %ld, Episode %ld" for an episode, title and year for
// a movie, title and parent's title otherwise). The artwork slot keeps the
// picture's proportions when it is narrower than high, is square otherwise,
// and has no width until a picture with a size has arrived.
// Main thread only.
#pragma once

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "ui/objectviews/JXImageView.h"

class JXCBaseObject;

class JXMiniPlayerMetadataButton : public platform::ui::Button, public JXImageViewDelegate {
 public:
  static constexpr int kThumbSize = 128;

  void initWithFrame(platform::ui::Rect frame) override;
  void layoutSubviews() override;

  const Ref<JXCBaseObject>& metadata() const { return metadata_; }
  void setMetadata(const Ref<JXCBaseObject>& item);
  // The artwork slot's width for an image of `imageSize` at height `height`.
  static double thumbWidth(platform::ui::Size imageSize, double height);

  const Ref<JXImageView>& thumbImageView() const { return thumbImageView_; }
  const Ref<platform::ui::Label>& metadataTitleLabel() const { return metadataTitleLabel_; }
  const Ref<platform::ui::Label>& metadataSubtitleLabel() const { return metadataSubtitleLabel_; }

  void imageViewDidLoadImage(JXImageView& imageView) override;

 private:
  Ref<JXCBaseObject> metadata_;
  Ref<JXImageView> thumbImageView_;
  Ref<platform::ui::Label> metadataTitleLabel_;
  Ref<platform::ui::Label> metadataSubtitleLabel_;
};
