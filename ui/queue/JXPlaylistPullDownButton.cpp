/*
 * Shows a text and an optional icon as one centred group inside a button. initWithFrame has to run
 * first, since the setters and the layout use the label and image view it creates. Changing the
 * text triggers a layout at once because the group's width depends on it.
 */
#include "ui/queue/JXPlaylistPullDownButton.h"

#include "platform/Localization.h"
#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/layer/AnimationGroup.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

void JXPlaylistPullDownButton::initWithFrame(Rect frame) {
  Button::initWithFrame(frame);
  if (!textLabel_) {
    textLabel_ = View::make<Label>();
    textLabel_->setBackgroundColor(Color::clear());
    textLabel_->setTextColor(UIColor::lightOrangeColor());
    textLabel_->setTextAlignment(TextAlignment::center);
    addSubview(textLabel_);
  }
  if (!actionImageView_) {
    actionImageView_ = View::make<ImageView>();
    addSubview(actionImageView_);
  }
}

void JXPlaylistPullDownButton::setText(const std::string& text, bool animated) {
  // Texts are values here, so an equal text counts as the same one.
  const std::string localized = platform::localizedString(text);
  // The label holds the localized string, so the comparison is made after the lookup, not on the
  // text passed in.
  if (textLabel_->text() == localized) return;
  if (animated) {
    auto fade = Transition::make();
    fade->type = "fade";
    fade->duration = 0.3;
    fade->timingFunction = "linear";
    // The transition is attached before the text changes so that it covers the swap from old to
    // new.
    textLabel_->layer().addAnimation(fade, "animateTextChange");
  }
  textLabel_->setText(localized);
  layoutSubviews();
}

void JXPlaylistPullDownButton::setImage(Ref<Image> image) {
  if (actionImageView_->image() != image) actionImageView_->setImage(std::move(image));
}

void JXPlaylistPullDownButton::setHighlighted(bool highlighted) {
  Button::setHighlighted(highlighted);
  setBackgroundColor(highlighted ? Color::black().withAlpha(0.9f) : Color::clear());
}

void JXPlaylistPullDownButton::layoutSubviews() {
  Button::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  const std::string& text = textLabel_->text();
  const double tw = text.empty() ? 0 : TextMetrics::current()->advance(text, textLabel_->font());
  const bool hasImage = actionImageView_->image() != nullptr;
  const double gap = hasImage ? 10 : 0;
  // Text width, gap and the 20-point icon form the centred group. With w 200 and tw 70, content is
  // 100, so the icon starts at 50 and the text runs from 80 to 150.
  const double content = tw + gap + 20;
  if (hasImage) {
    actionImageView_->setFrame(Rect::make(w / 2 - content / 2, h / 2 - 10, 20, 20));
    textLabel_->setFrame(Rect::make(actionImageView_->frame().maxX() + gap, 0, tw, h));
  } else {
    textLabel_->setFrame(Rect::make(w / 2 - tw / 2, 0, tw, h));
  }
}
