/*
 * Builds bar items and the buttons that show them. The factories fill a new item's fields
 * directly, as no bar owns it yet; the setters store a value and then ask the owning bar for a
 * layout through changed(). A BarItemButton copies what it shows from its item, so a later change
 * to the item reaches the button when update() runs again. A tap goes from the button's
 * touch-up-inside target to performAction(), which runs the item's action.
 */
#include "platform/ui/controls/BarButtonItem.h"

#include "platform/ui/core/MainThread.h"

namespace platform::ui {

Ref<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
  auto item = makeRef<BarButtonItem>();
  item->title_ = std::move(title);
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

Ref<BarButtonItem> BarButtonItem::withImage(Ref<Image> image, BarButtonItemStyle style, Action action) {
  auto item = makeRef<BarButtonItem>();
  item->image_ = std::move(image);
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

Ref<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system, Action action) {
  auto item = makeRef<BarButtonItem>();
  item->systemItem_ = system;
  item->action_ = std::move(action);
  // The done style is what makes BarItemButton::update() choose the bold font; the other system
  // items keep the plain style.
  if (system == BarButtonSystemItem::done) item->style_ = BarButtonItemStyle::done;
  return item;
}

Ref<BarButtonItem> BarButtonItem::withCustomView(Ref<View> view) {
  auto item = makeRef<BarButtonItem>();
  item->customView_ = std::move(view);
  return item;
}

Ref<BarButtonItem> BarButtonItem::flexibleSpace() { return withSystemItem(BarButtonSystemItem::flexibleSpace, {}); }

Ref<BarButtonItem> BarButtonItem::fixedSpace(double width) {
  auto item = withSystemItem(BarButtonSystemItem::fixedSpace, {});
  item->width_ = width;
  return item;
}

BarButtonItem::~BarButtonItem() = default;

void BarButtonItem::changed() {
  checkMainThread("BarButtonItem");
  // The owner is held weakly, so an item that is in no bar, or whose bar is gone, just keeps its
  // new value.
  if (auto bar = owner_.lock()) bar->setNeedsLayout();
}

void BarButtonItem::setTitle(std::string t) {
  title_ = std::move(t);
  changed();
}
void BarButtonItem::setImage(Ref<Image> i) {
  image_ = std::move(i);
  changed();
}
void BarButtonItem::setStyle(BarButtonItemStyle s) {
  style_ = s;
  changed();
}
void BarButtonItem::setWidth(double w) {
  width_ = w;
  changed();
}
void BarButtonItem::setCustomView(Ref<View> v) {
  customView_ = std::move(v);
  changed();
}
void BarButtonItem::setEnabled(bool e) {
  enabled_ = e;
  changed();
}
void BarButtonItem::setTintColor(std::optional<Color> c) {
  tintColor_ = c;
  changed();
}

std::string BarButtonItem::displayedTitle() const {
  // An image without a title yields the empty title, so a system item given an image does not also
  // show its word. With neither, a save item yields "Save".
  if (!title_.empty() || image_) return title_;
  switch (systemItem_) {
    case BarButtonSystemItem::done: return "Done";
    case BarButtonSystemItem::cancel: return "Cancel";
    case BarButtonSystemItem::edit: return "Edit";
    case BarButtonSystemItem::save: return "Save";
    case BarButtonSystemItem::add: return "+";
    case BarButtonSystemItem::action: return "\u2191";  // the share arrow
    // Spaces, refresh, stop, trash and none have no text here.
    default: return "";
  }
}

void BarButtonItem::performAction() {
  if (!enabled_ || !action_) return;
  // The action may drop the last other reference to this item, so one is held until it returns.
  // shared_from_this() needs the item to be owned by a Ref already, as the factories arrange.
  auto keep = std::static_pointer_cast<BarButtonItem>(shared_from_this());
  // Runs a copy, because the action may call setAction() and so replace the function while it is
  // still running.
  auto action = action_;
  action(*this);
}

Ref<BarItemButton> BarItemButton::forItem(const Ref<BarButtonItem>& item) {
  auto button = View::make<BarItemButton>();
  button->setButtonType(ButtonType::system);
  button->item_ = item;
  // The button's item_ is the owning reference; the handler only borrows the item and does nothing
  // once it is gone.
  WeakRef<BarButtonItem> weak = item;
  button->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
    if (auto i = weak.lock()) i->performAction();
  });
  // Must follow the assignment of item_, which update() dereferences without a check.
  button->update();
  return button;
}

void BarItemButton::update() {
  setTitle(item_->displayedTitle(), kControlStateNormal);
  setImage(item_->image(), kControlStateNormal);
  setEnabled(item_->isEnabled());
  setTintColor(item_->tintColor());
  titleLabel()->setFont(item_->style() == BarButtonItemStyle::done ? Font::boldSystemFont(17) : Font::systemFont(17));
  setAccessibilityLabel(item_->displayedTitle());
}

void BarItemButton::describeAttributes(std::vector<std::string>& out) const {
  Button::describeAttributes(out);
  if (item_->image()) out.push_back("image=" + item_->image()->description());
  if (auto& tint = ownTintColor()) out.push_back("tint=" + tint->description());
}

}  // namespace platform::ui
