// The navigation sheets of the main navigation controller, and the tap
// beside a tablet's form sheet that closes it: each appearance of a form
// sheet puts one JXTapGestureRecognizer on the sheet's window (target and
// delegate the main navigation controller), each disappearance removes it.
// Main thread only.
#pragma once

#include "ui/kit/JXPopoverContainers.h"
#include "platform/ui/view/GestureRecognizer.h"

class JXNavigationController;

class JXTapGestureRecognizer : public platform::ui::TapGestureRecognizer {
 public:
  using TapGestureRecognizer::TapGestureRecognizer;
  // The sheet whose view counts as inside (held weakly: the window keeps
  // the recognizer, and the sheet takes it away when it disappears).
  Ref<platform::ui::ViewController> formSheetViewController() const { return formSheet_.lock(); }
  void setFormSheetViewController(const Ref<platform::ui::ViewController>& c) { formSheet_ = c; }

 private:
  WeakRef<platform::ui::ViewController> formSheet_;
};

class JXPresentationViewController : public JXDismissableKeyboardNavigationController {
 public:
  static Ref<JXPresentationViewController> withRootViewController(const Ref<platform::ui::ViewController>& root);
  ~JXPresentationViewController() override;
  // The controller that presented the sheet (weak: it presents us).
  Ref<JXNavigationController> rootNavigationController() const { return root_.lock(); }
  void setRootNavigationController(const Ref<JXNavigationController>& c) { root_ = c; }
  Ref<JXTapGestureRecognizer> tapGestureRecognizer() const { return tap_.lock(); }
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  WeakRef<JXNavigationController> root_;
  WeakRef<JXTapGestureRecognizer> tap_;
};
