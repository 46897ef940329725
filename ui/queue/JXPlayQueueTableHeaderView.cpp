/*
 * Builds and lays out the bar of three buttons above the list and passes their taps to a weakly
 * held delegate. The editing flag drives both the first button's text and the layout, so
 * setEditing() changes the flag first and then lays out with animation. Taps reach the bar's
 * methods through handlers that hold it weakly.
 */
#include "ui/queue/JXPlayQueueTableHeaderView.h"

#include "core/UIDevice.h"

using namespace platform::ui;

Ref<JXPlayQueueTableHeaderView> JXPlayQueueTableHeaderView::withDeleteButton(bool deleteButton, Rect frame) {
  auto bar = View::make<JXPlayQueueTableHeaderView>(frame);
  bar->build(deleteButton);
  return bar;
}

void JXPlayQueueTableHeaderView::build(bool deleteButton) {
  setBackgroundColor(Color::clear());
  editing_ = false;
  // The null checks here and below keep a repeated build from adding a second set of views. The
  // frosted ground goes in first so that the dark layer and the buttons lie above it.
  if (!frostedView_) {
    frostedView_ = View::make<Toolbar>();
    frostedView_->setBarStyle(BarStyle::black);
    // Translucency is turned on only from system version 7 up.
    frostedView_->setTranslucent(UIDevice::currentDevice()->OSVersion() >= 7.0f);
    addSubview(frostedView_);
    darkenedView_ = View::make<View>();
    darkenedView_->setBackgroundColor(Color::black());
    darkenedView_->setAlpha(0.3f);
    addSubview(darkenedView_);
  }
  // The bar owns the buttons and they hold these handlers, so a strong reference here would form a
  // cycle that keeps the bar alive.
  WeakRef<JXPlayQueueTableHeaderView> weak = std::static_pointer_cast<JXPlayQueueTableHeaderView>(selfView());
  // Turns a member function into a button handler that does nothing once the bar is gone.
  auto target = [weak](void (JXPlayQueueTableHeaderView::*method)(Button&)) {
    return [weak, method](Control& sender, const Event*) {
      if (auto self = weak.lock()) ((*self).*method)(static_cast<Button&>(sender));
    };
  };
  if (!editButton_) {
    editButton_ = View::make<JXPlaylistPullDownButton>();
    editButton_->setText("Edit");
    editButton_->addTarget(kControlEventTouchUpInside, target(&JXPlayQueueTableHeaderView::editButtonTapped));
    addSubview(editButton_);
  }
  if (!clearButton_) {
    clearButton_ = View::make<JXPlaylistPullDownButton>();
    clearButton_->setText("Clear");
    clearButton_->addTarget(kControlEventTouchUpInside, target(&JXPlayQueueTableHeaderView::clearButtonTapped));
    addSubview(clearButton_);
  }
  if (!saveOrDeleteButton_) {
    saveOrDeleteButton_ = View::make<JXPlaylistPullDownButton>();
    // The same flag picks the text and the action, and both stay fixed for the life of the button.
    saveOrDeleteButton_->setText(deleteButton ? "Delete" : "Save");
    saveOrDeleteButton_->addTarget(kControlEventTouchUpInside,
                                   target(deleteButton ? &JXPlayQueueTableHeaderView::deleteButtonTapped
                                                       : &JXPlayQueueTableHeaderView::saveButtonTapped));
    addSubview(saveOrDeleteButton_);
  }
}

void JXPlayQueueTableHeaderView::layoutSubviews() {
  View::layoutSubviews();
  layoutSubviewsAnimated(false);
}

void JXPlayQueueTableHeaderView::layoutSubviewsAnimated(bool animated) {
  // The one layout block serves both cases; a plain layout pass runs it with a duration of 0.
  View::animate(animated ? 0.3 : 0.0, [this] {
    const double w = bounds().width(), h = bounds().height();
    if (frostedView_) {
      frostedView_->setFrame(Rect::make(0, 0, w, h));
      darkenedView_->setFrame(frostedView_->frame());
    }
    const double third = w / 3;
    // Each button starts where the one before it ends. At a width of 320 they start at 0, 106.7
    // and 213.3; in edit mode the first is 320 wide, which pushes the others to 320 and 426.7,
    // past the right edge. The top point is left free of buttons.
    editButton_->setFrame(Rect::make(0, 1, editing_ ? w : third, h - 1));
    clearButton_->setFrame(Rect::make(editButton_->frame().maxX(), 1, third, h - 1));
    saveOrDeleteButton_->setFrame(Rect::make(clearButton_->frame().maxX(), 1, third, h - 1));
  });
}

void JXPlayQueueTableHeaderView::setEditing(bool editing) {
  // An unchanged value ends here, so an owner can pass the state back to the bar without starting
  // another animation.
  if (editing == editing_) return;
  editing_ = editing;
  editButton_->setText(editing ? "Done" : "Edit");
  layoutSubviewsAnimated(true);
}

void JXPlayQueueTableHeaderView::setShouldEnableEditButton(bool enable) {
  editButton_->setEnabled(enable);
  // The fade shows the disabled state; it must change together with the enabled flag.
  editButton_->setAlpha(enable ? 1.0f : 0.4f);
}

void JXPlayQueueTableHeaderView::setShouldEnableClearButton(bool enable) {
  clearButton_->setEnabled(enable);
  clearButton_->setAlpha(enable ? 1.0f : 0.4f);
}

void JXPlayQueueTableHeaderView::editButtonTapped(Button& button) {
  auto* d = delegate();
  if (!d || !d->respondsToEditButtonTapped()) return;
  // The flag is flipped before the call, so the delegate reads the new state from isEditing().
  setEditing(!editing_);
  d->editButtonTapped(button);
}

void JXPlayQueueTableHeaderView::clearButtonTapped(Button& button) {
  if (auto* d = delegate()) d->clearButtonTapped(button);
}

void JXPlayQueueTableHeaderView::saveButtonTapped(Button& button) {
  if (auto* d = delegate()) d->saveButtonTapped(button);
}

void JXPlayQueueTableHeaderView::deleteButtonTapped(Button& button) {
  if (auto* d = delegate()) d->deleteButtonTapped(button);
}
