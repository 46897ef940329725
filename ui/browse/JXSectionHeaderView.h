// JXSectionHeaderView: the bar above a titled section: the title in
// capitals on a translucent background and, while the section has a
// directory of all its items, a small button at the right end that opens
// it through the screen (its delegate). Main thread.
#pragma once

#include <memory>

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/view/View.h"

class JXCDirectoryObject;
class JXMediaTableViewController;

class JXSectionHeaderView : public platform::ui::View {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  void setFrame(platform::ui::Rect frame) override;

  // Stores the directory and shows the button exactly while there is one.
  void setViewAllObject(const Ref<JXCDirectoryObject>& object);
  const Ref<JXCDirectoryObject>& viewAllObject() const { return viewAllObject_; }
  // Asks the delegate to open the view-all directory, with no source view.
  void viewAllButtonTapped();

  const Ref<platform::ui::Label>& titleLabel() const { return titleLabel_; }
  const Ref<platform::ui::View>& backgroundView() const { return backgroundView_; }
  const Ref<platform::ui::Button>& viewAllButton() const { return viewAllButton_; }
  std::shared_ptr<JXMediaTableViewController> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<JXMediaTableViewController>& delegate) { delegate_ = delegate; }

 private:
  Ref<platform::ui::Label> titleLabel_;
  Ref<platform::ui::View> backgroundView_;
  Ref<platform::ui::Button> viewAllButton_;
  Ref<JXCDirectoryObject> viewAllObject_;
  std::weak_ptr<JXMediaTableViewController> delegate_;
};
