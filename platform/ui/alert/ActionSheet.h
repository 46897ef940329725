// Action sheets: a title and a column of buttons for a choice.
//
// - Buttons in the order added; destructiveButtonIndex and
//   cancelButtonIndex name two of them (-1: none).
// - On a phone the sheet rises from the bottom of the window it is shown in
//   (the view's, the toolbar's or the bar item's); on a tablet it sits in a
//   popover by the rectangle or bar item, without its cancel button, and a
//   tap outside it is the cancel button (cancelButtonIndex, -1 without one).
//   showInView and showFromToolbar on a tablet show it by the middle of the
//   view.
// - A tap on a button: clickedButtonAtIndex, then the sheet goes, then
//   willDismiss and didDismiss with the index. dismissWithClickedButtonIndex
//   (the program's) calls willDismiss and didDismiss only.
// - visibleSheets() lists the sheets on screen, oldest first.
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/ui/core/Geometry.h"

namespace platform::ui {

class BarButtonItem;
class Toolbar;
class View;
class Window;

class ActionSheet : public Object {
 public:
  using IndexHandler = std::function<void(ActionSheet& sheet, long buttonIndex)>;
  explicit ActionSheet(std::optional<std::string> title = std::nullopt);
  ~ActionSheet() override;

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
  long addButtonWithTitle(std::string title);
  const std::vector<std::string>& buttonTitles() const { return buttons_; }
  std::optional<std::string> buttonTitleAtIndex(long index) const;
  long numberOfButtons() const { return long(buttons_.size()); }
  long cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(long i) { cancelIndex_ = i; }
  long destructiveButtonIndex() const { return destructiveIndex_; }
  void setDestructiveButtonIndex(long i) { destructiveIndex_ = i; }

  // The delegate's calls.
  IndexHandler clickedButtonAtIndex;
  IndexHandler willDismissWithButtonIndex;
  IndexHandler didDismissWithButtonIndex;

  virtual void showInView(View& view);
  virtual void showFromToolbar(Toolbar* toolbar);
  virtual void showFromTabBar(View& tabBar);
  virtual void showFromRect(Rect rect, View& view, bool animated);
  virtual void showFromBarButtonItem(BarButtonItem& item, bool animated);
  virtual void dismissWithClickedButtonIndex(long index, bool animated);
  bool isVisible() const { return visible_; }

  // A tap on a button (what a touch on its view does).
  void tapButtonAtIndex(long index);
  // A tap outside the sheet (tablets: the cancel button).
  void tapOutside();

  Ref<Window> window() const { return window_; }
  Ref<View> panel() const { return panel_; }
  Ref<View> buttonView(long index) const;
  // Where a tablet sheet points (in window coordinates); empty on phones.
  Rect anchorRect() const { return anchor_; }

  static std::vector<Ref<ActionSheet>> visibleSheets();
  static void dismissAll();

 private:
  void present(View* in, Rect anchorInWindow, bool popover);
  void takeDown();
  std::optional<std::string> title_;
  std::vector<std::string> buttons_;
  long cancelIndex_ = -1, destructiveIndex_ = -1;
  bool visible_ = false;
  bool popover_ = false;
  Ref<Window> window_;
  Ref<View> panel_;
  std::vector<Ref<View>> buttonViews_;
  Rect anchor_;
};

}  // namespace platform::ui
