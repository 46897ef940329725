// What a navigation bar shows for one level of a navigation stack: a title
// (or title view), left and right items and the back item used by the
// level above it.
#pragma once

#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/ui/controls/BarButtonItem.h"

namespace platform::ui {

class NavigationItem : public Object {
 public:
  static Ref<NavigationItem> withTitle(std::string title);
  const std::string& title() const { return title_; }
  void setTitle(std::string t);
  const Ref<View>& titleView() const { return titleView_; }
  void setTitleView(Ref<View> v);
  const std::string& prompt() const { return prompt_; }
  void setPrompt(std::string p);
  const std::vector<Ref<BarButtonItem>>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<Ref<BarButtonItem>> items);
  Ref<BarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  void setLeftBarButtonItem(Ref<BarButtonItem> item);
  const std::vector<Ref<BarButtonItem>>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<Ref<BarButtonItem>> items);
  Ref<BarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setRightBarButtonItem(Ref<BarButtonItem> item);
  const Ref<BarButtonItem>& backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(Ref<BarButtonItem> item);
  bool hidesBackButton() const { return hidesBack_; }
  void setHidesBackButton(bool h);

  void setOwner(View* bar) { owner_ = bar ? bar->selfView() : nullptr; }

 private:
  void changed();
  std::string title_;
  Ref<View> titleView_;
  std::string prompt_;
  std::vector<Ref<BarButtonItem>> left_, right_;
  Ref<BarButtonItem> back_;
  bool hidesBack_ = false;
  WeakRef<View> owner_;
};

}  // namespace platform::ui
