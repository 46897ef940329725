/*
 * Holds what one level of a navigation stack shows and tells its bar when that changes. Each
 * setter stores its value and ends in changed(), which reaches the bar through the weak reference
 * left by setOwner.
 */
#include "platform/ui/controls/NavigationItem.h"

namespace platform::ui {

Ref<NavigationItem> NavigationItem::withTitle(std::string title) {
  auto item = makeRef<NavigationItem>();
  item->title_ = std::move(title);
  return item;
}

// Does nothing while the item has no living bar; the bar reads the stored values at its next
// layout anyway.
void NavigationItem::changed() {
  if (auto bar = owner_.lock()) {
    bar->setNeedsLayout();
    // A prompt changes the bar's height, and so its container's layout.
    if (bar->superview()) bar->superview()->setNeedsLayout();
  }
}

void NavigationItem::setTitle(std::string t) {
  title_ = std::move(t);
  changed();
}
void NavigationItem::setTitleView(Ref<View> v) {
  titleView_ = std::move(v);
  changed();
}
void NavigationItem::setPrompt(std::string p) {
  prompt_ = std::move(p);
  changed();
}
void NavigationItem::setLeftBarButtonItems(std::vector<Ref<BarButtonItem>> items) {
  left_ = std::move(items);
  changed();
}
// Replaces the whole list: one item makes a list of one, null an empty list.
void NavigationItem::setLeftBarButtonItem(Ref<BarButtonItem> item) {
  setLeftBarButtonItems(item ? std::vector<Ref<BarButtonItem>>{item} : std::vector<Ref<BarButtonItem>>{});
}
void NavigationItem::setRightBarButtonItems(std::vector<Ref<BarButtonItem>> items) {
  right_ = std::move(items);
  changed();
}
void NavigationItem::setRightBarButtonItem(Ref<BarButtonItem> item) {
  setRightBarButtonItems(item ? std::vector<Ref<BarButtonItem>>{item} : std::vector<Ref<BarButtonItem>>{});
}
void NavigationItem::setBackBarButtonItem(Ref<BarButtonItem> item) {
  back_ = std::move(item);
  changed();
}
void NavigationItem::setHidesBackButton(bool h) {
  hidesBack_ = h;
  changed();
}

}  // namespace platform::ui
