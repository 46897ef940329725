// The slider editor: a one-row grouped screen holding a slider cell bound
// to a key path of an object, titled and described by its delegate. Every
// change goes to the object when the finger lifts; the screen keeps only
// the text of the value it opened with.
#pragma once

#include <climits>
#include <string>

#include "ui/kit/JXSliderDelegate.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXSliderViewController : public JXStyledTableViewController {
 public:
  static Ref<JXSliderViewController> withObject(const Ref<platform::Object>& object, std::string keyPath);

  JXSliderDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<JXSliderDelegate> delegate) { delegate_ = std::move(delegate); }
  Ref<platform::Object> object() const { return object_.lock(); }
  const std::string& keyPath() const { return keyPath_; }
  const std::string& text() const { return text_; }

  // INT_MAX stands for the object's current value.
  void updateCellLabelForValue(int value);

  void viewWillAppear(bool animated) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;

 private:
  WeakRef<JXSliderDelegate> delegate_;
  WeakRef<platform::Object> object_;
  std::string keyPath_;
  std::string text_;
};
