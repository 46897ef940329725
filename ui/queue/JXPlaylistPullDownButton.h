// The flat button of the dark list chrome: a centred accent-coloured text
// with an optional 20-point icon to its left, dark while pressed. What it
// shows is always what its label and image view hold; the platform
// button's own title and image are not used. Main thread only.
#pragma once

#include <string>

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"

class JXPlaylistPullDownButton : public platform::ui::Button {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  // The height of the band that holds such buttons.
  static double height() { return 44.0; }

  void setText(const std::string& text) { setText(text, false); }
  // An unchanged text does nothing; a change fades when animated and lays
  // the button out at once.
  void setText(const std::string& text, bool animated);
  std::string text() const { return textLabel_ ? textLabel_->text() : std::string(); }
  // Null hides the icon and centres the text alone. No layout follows.
  void setImage(Ref<platform::ui::Image> image);
  Ref<platform::ui::Image> image() const { return actionImageView_ ? actionImageView_->image() : nullptr; }
  void setHighlighted(bool highlighted) override;
  void layoutSubviews() override;

  const Ref<platform::ui::Label>& textLabel() const { return textLabel_; }
  const Ref<platform::ui::ImageView>& actionImageView() const { return actionImageView_; }

 private:
  using platform::ui::Button::setImage;
  Ref<platform::ui::Label> textLabel_;
  Ref<platform::ui::ImageView> actionImageView_;
};
