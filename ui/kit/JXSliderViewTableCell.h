// A disclosure row showing the value text of a bound number; selecting it
// on a styled screen that answers for sliders opens the slider editor.
#pragma once

#include "ui/kit/JXSliderDelegate.h"
#include "ui/kit/JXStyledTableViewCell.h"

inline constexpr const char* kJXSliderViewTableCellIdentifier = "SliderViewTableCell";

class JXSliderViewTableCell : public JXStyledTableViewCell {
 public:
  static Ref<JXSliderViewTableCell> reusableCellForTableView(platform::ui::TableView& table,
                                                             WeakRef<JXSliderDelegate> delegate);
  void initWithStyle(Style style, std::string reuseIdentifier) override;

  Ref<platform::Object> object() const { return object_.lock(); }
  void setObject(const Ref<platform::Object>& object);
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(std::string keyPath);
  JXSliderDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<JXSliderDelegate> delegate) { delegate_ = std::move(delegate); }

 private:
  void bind();
  WeakRef<platform::Object> object_;
  std::string keyPath_;
  WeakRef<JXSliderDelegate> delegate_;
};
