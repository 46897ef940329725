/*
 * Turns the button indexes of a platform action sheet back into closures. The factories add
 * buttons in a fixed order and store either a dismiss block or a list of actions; when the sheet
 * reports its dismissal, didDismiss picks the closure from the index. Each show override first
 * hands the sheet to JXScreenServices as the current one, then calls the platform's version, and
 * dismissWithClickedButtonIndex clears that entry. The helpers at the end choose the way of
 * showing by device kind.
 */
#include "ui/kit/JXActionSheet.h"

#include "ui/kit/JXScreenServices.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/view/Window.h"

using platform::ui::Rect;
using platform::ui::View;

JXActionSheet::JXActionSheet(std::optional<std::string> title) : ActionSheet(std::move(title)) {}

void JXActionSheet::adopt() {
  own_ = true;
  JXActionSheet* raw = this;
  // The closure is stored in the sheet itself, so it captures a raw pointer: a Ref here would make
  // the sheet keep itself alive.
  didDismissWithButtonIndex = [raw](platform::ui::ActionSheet& sheet, long index) { raw->didDismiss(sheet, index); };
}

Ref<JXActionSheet> JXActionSheet::withTitles(std::optional<std::string> title, std::optional<std::string> cancel,
                                             std::optional<std::string> destructive,
                                             const std::vector<std::string>& others, DismissBlock dismissBlock) {
  auto sheet = makeRef<JXActionSheet>(std::move(title));
  sheet->initWithTitles(std::move(cancel), std::move(destructive), others, std::move(dismissBlock));
  return sheet;
}

void JXActionSheet::initWithTitles(std::optional<std::string> cancel, std::optional<std::string> destructive,
                                   const std::vector<std::string>& others, DismissBlock dismissBlock) {
  adopt();
  for (auto& t : others) addButtonWithTitle(t);
  // The value returned by addButtonWithTitle becomes the special index, so it stays right however
  // many titles came before. With two others, counting from 0, destructive is 2 and cancel is 3.
  if (destructive) setDestructiveButtonIndex(addButtonWithTitle(*destructive));
  if (cancel) setCancelButtonIndex(addButtonWithTitle(*cancel));
  setDismissBlock(std::move(dismissBlock));
}

Ref<JXActionSheet> JXActionSheet::withActions(std::optional<std::string> title, std::optional<std::string> cancel,
                                              std::vector<Ref<JXAction>> actions) {
  auto sheet = makeRef<JXActionSheet>(std::move(title));
  sheet->adopt();
  // A null or untitled action still gets a button, with an empty title, because didDismiss uses
  // the button index directly as the position in the list. Skipping one would shift every later
  // action.
  for (auto& a : actions) sheet->addButtonWithTitle(a && a->title() ? *a->title() : "");
  if (cancel) sheet->setCancelButtonIndex(sheet->addButtonWithTitle(*cancel));
  sheet->setActions(std::move(actions));
  return sheet;
}

JXActionSheet::DismissBlock JXActionSheet::dismissBlock() const {
  std::lock_guard lock(mutex_);
  return dismissBlock_;
}
void JXActionSheet::setDismissBlock(DismissBlock b) {
  std::lock_guard lock(mutex_);
  dismissBlock_ = std::move(b);
}
std::vector<Ref<JXAction>> JXActionSheet::actions() const {
  std::lock_guard lock(mutex_);
  return actions_;
}
void JXActionSheet::setActions(std::vector<Ref<JXAction>> a) {
  std::lock_guard lock(mutex_);
  actions_ = std::move(a);
}

void JXActionSheet::registerWithDelegate() {
  JXScreenServices::shared()->setCurrentActionSheet(selfRef<JXActionSheet>());
}

void JXActionSheet::showInView(View& view) {
  registerWithDelegate();
  ActionSheet::showInView(view);
}
void JXActionSheet::showFromToolbar(platform::ui::Toolbar* toolbar) {
  registerWithDelegate();
  ActionSheet::showFromToolbar(toolbar);
}
void JXActionSheet::showFromTabBar(View& tabBar) {
  registerWithDelegate();
  ActionSheet::showFromTabBar(tabBar);
}
void JXActionSheet::showFromRect(Rect rect, View& view, bool animated) {
  registerWithDelegate();
  ActionSheet::showFromRect(rect, view, animated);
}
void JXActionSheet::showFromBarButtonItem(platform::ui::BarButtonItem& item, bool animated) {
  registerWithDelegate();
  ActionSheet::showFromBarButtonItem(item, animated);
}

void JXActionSheet::dismissWithClickedButtonIndex(long index, bool animated) {
  JXScreenServices::shared()->setCurrentActionSheet(nullptr);
  ActionSheet::dismissWithClickedButtonIndex(index, animated);
}

void JXActionSheet::didDismiss(platform::ui::ActionSheet& sheet, long index) {
  if (&sheet != this || index == cancelButtonIndex()) return;
  // Works on a copy taken under the lock, so a block may call setActions without deadlocking on
  // the mutex or changing the list being read.
  auto list = actions();
  // A non-empty action list wins over the dismiss block, even when the index has no usable action.
  // With three actions, index 1 runs the second and index 3 runs nothing.
  if (!list.empty()) {
    if (index >= 0 && index < long(list.size()) && list[size_t(index)])
      if (auto block = list[size_t(index)]->block()) block();
    return;
  }
  if (auto block = dismissBlock()) block(*this, index);
}

void UIViewControllerActionSheet::showActionSheet(platform::ui::ViewController& controller, JXActionSheet& sheet,
                                                  View* view) {
  if (!platform::ui::DeviceTraits::current().tablet) {
    auto* nav = controller.navigationController();
    sheet.showFromToolbar(nav ? nav->toolbar().get() : nullptr);
    return;
  }
  // Without a view the sheet is anchored to a zero rectangle in the key window; with no key window
  // either, nothing is shown.
  Rect r = view ? view->bounds().insetBy(10, 10) : Rect{};
  if (view) sheet.showFromRect(r, *view, true);
  else if (auto key = platform::ui::Window::keyWindow()) sheet.showFromRect(Rect{}, *key, true);
}

void UIViewControllerActionSheet::showActionSheet(platform::ui::ViewController& controller, JXActionSheet& sheet,
                                                  Rect rect, View* view) {
  if (!platform::ui::DeviceTraits::current().tablet) {
    auto* nav = controller.navigationController();
    // The toolbar is preferred; with neither a toolbar nor a view nothing is shown.
    if (nav && nav->toolbar()) sheet.showFromToolbar(nav->toolbar().get());
    else if (view) sheet.showInView(*view);
    return;
  }
  if (view) sheet.showFromRect(rect, *view, true);
}
