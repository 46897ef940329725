/*
 * Builds a panel of three equal rows with two separators and passes taps on the rows to a
 * delegate. One number ties it together: a button's type is its index in kRows, its tag, its
 * position from the top and, for the first two, the index of the separator beneath it. Touch
 * events take two paths, one to the row's action and one that hides or restores the separators.
 */
#include "ui/queue/JXPlayQueueEditView.h"

#include "platform/Localization.h"
#include "platform/ui/core/DeviceTraits.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/queue/JXQueueImages.h"

using namespace platform::ui;
using Message = JXPlayQueueEditViewDelegate::Message;

namespace {
// The title serves as the key for localizedString, and the action is a member of the panel, called
// when the row is tapped.
struct RowKind {
  const char* title;
  void (JXPlayQueueEditView::*action)(Button&);
};

// The order matters: initWithFrame asks for types 0, 1 and 2 by number, and layoutSubviews places
// the buttons in that same order.
const RowKind kRows[] = {
    {"Edit", &JXPlayQueueEditView::editButtonTapped},
    {"Clear All Items", &JXPlayQueueEditView::clearButtonTapped},
    {"Save as Playlist", &JXPlayQueueEditView::saveButtonTapped},
};
}  // namespace

void JXPlayQueueEditView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  // Comes before the buttons are made, since buttonWithType looks up its image by name.
  registerQueueImages();
  setBackgroundColor(UIColor::colorFromHexString("222222"));
  auto& l = layer();
  l.setShadowColor(Color::black());
  l.setShadowOffset({0, 1});
  l.setShadowRadius(6);
  l.setShadowOpacity(0.7f);
  // An explicit path, 10 points past each side, so nothing is worked out
  // from the content while the panel moves.
  l.setShadowPath(Path::rect(Rect::make(frame.minX() - 10, frame.minY(), frame.width() + 20, frame.height())));
  l.setShouldRasterize(true);
  // A rasterized layer is drawn at scale 1 unless told otherwise, which would look blurred on a
  // screen with a scale of 2 or more.
  l.setRasterizationScale(DeviceTraits::current().scale);
  if (!editButton_) editButton_ = buttonWithType(0);
  if (!clearButton_) clearButton_ = buttonWithType(1);
  if (!saveButton_) saveButton_ = buttonWithType(2);
  for (const auto& b : {editButton_, clearButton_, saveButton_}) addSubview(b);
  lineSeparators_.clear();
  // Three rows have two gaps. The lines are added after the buttons, so they lie on top and a
  // highlighted row's background doesn't cover them.
  for (int i = 0; i < 2; ++i) {
    auto line = View::make<View>();
    line->setBackgroundColor(UIColor::colorFromHexString("181818"));
    line->setAlpha(0.5f);
    addSubview(line);
    lineSeparators_.push_back(line);
  }
}

Ref<Button> JXPlayQueueEditView::buttonWithType(int type) {
  // Guards the table lookup; any type other than 0, 1 or 2 gives null instead of a button.
  if (type < 0 || type > 2) return nullptr;
  const RowKind& kind = kRows[type];
  auto button = Button::withType(ButtonType::custom);
  button->setContentHorizontalAlignment(ControlContentHorizontalAlignment::left);
  button->setTitle(platform::localizedString(kind.title), kControlStateNormal);
  button->titleLabel()->setFont(Font::systemFont(15));
  button->setTitleEdgeInsets({0, 20, 0, 0});
  button->setBackgroundImage(UIImage::jx_imageWithColor(UIColor::colorFromHexString("181818")),
                             kControlStateHighlighted);
  button->setImage(UIImage::imageByApplyingAlpha(Image::named("editPanelButton.png"), 0.4f), kControlStateNormal);
  button->setImageEdgeInsets({0, 10, 0, 0});
  // hideLines finds the separator by this tag, so it must stay equal to the row's position.
  button->setTag(type);
  WeakRef<JXPlayQueueEditView> weak = std::static_pointer_cast<JXPlayQueueEditView>(selfView());
  // Wraps a panel method as an event handler that does nothing once the panel is gone. The cast to
  // Button holds because the handlers are added only to the button made here.
  auto target = [weak](void (JXPlayQueueEditView::*method)(Button&)) {
    return [weak, method](Control& sender, const Event*) {
      if (auto self = weak.lock()) ((*self).*method)(static_cast<Button&>(sender));
    };
  };
  button->addTarget(kControlEventTouchUpInside, target(kind.action));
  // Lifting the finger inside the row triggers both this and the action above; lifting or dragging
  // outside only brings the lines back.
  button->addTarget(kControlEventTouchUpInside | kControlEventTouchUpOutside | kControlEventTouchDragOutside,
                    [weak](Control&, const Event*) {
                      if (auto self = weak.lock()) self->showLines();
                    });
  // Dragging back into the row hides its line again, after dragging out had restored it.
  button->addTarget(kControlEventTouchDown | kControlEventTouchDragInside, target(&JXPlayQueueEditView::hideLines));
  return button;
}

void JXPlayQueueEditView::layoutSubviews() {
  View::layoutSubviews();
  // For a height of 132 the rows start at 0, 44 and 88, and the separators lie at 44 and 88, so
  // separator i marks the lower edge of row i.
  const double w = bounds().width(), row = bounds().height() / 3;
  editButton_->setFrame(Rect::make(0, 0, w, row));
  clearButton_->setFrame(Rect::make(0, row, w, row));
  saveButton_->setFrame(Rect::make(0, 2 * row, w, row));
  for (std::size_t i = 0; i < lineSeparators_.size(); ++i)
    lineSeparators_[i]->setFrame(Rect::make(50, double(i + 1) * row, w, 1));
}

void JXPlayQueueEditView::editButtonTapped(Button& sender) {
  // A tap is dropped silently when the delegate is gone or does not answer this message; the other
  // two actions follow the same rule.
  if (auto* d = delegate(); d && d->respondsTo(Message::editButtonTapped)) d->editButtonTapped(sender);
}

void JXPlayQueueEditView::clearButtonTapped(Button& sender) {
  if (auto* d = delegate(); d && d->respondsTo(Message::clearButtonTapped)) d->clearButtonTapped(sender);
}

void JXPlayQueueEditView::saveButtonTapped(Button& sender) {
  if (auto* d = delegate(); d && d->respondsTo(Message::saveButtonTapped)) d->saveButtonTapped(sender);
}

void JXPlayQueueEditView::showLines() {
  // Restores every line without asking which was hidden; 0.5 must match the alpha set in
  // initWithFrame.
  for (auto& line : lineSeparators_) line->setAlpha(0.5f);
}

void JXPlayQueueEditView::hideLines(Button& sender) {
  // Tag 0 hides the line under "Edit" and tag 1 the one under "Clear All Items". Tag 2 matches
  // none, as the last row has no line below it.
  for (std::size_t i = 0; i < lineSeparators_.size(); ++i)
    if (long(i) == sender.tag()) lineSeparators_[i]->setAlpha(0);
}
