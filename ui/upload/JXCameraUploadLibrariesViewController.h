// The photo library picker of camera upload: "New Library" (which opens the
// new-library screen) over every photo section the engine can use, the
// chosen one checked (by identity). A choice is told to the delegate, which
// saves it. Moving to another library after earlier uploads first asks
// whether to keep the record of uploaded photos ("Continue") or to clear it
// ("Start Over"). The picker never closes itself.
//
// The sections are read again when the screen appears and on every server
// library update while it is shown (the checked object stays). Main thread;
// the update notice may come on any thread and only queues the refresh.
#pragma once

#include <vector>

#include "platform/ObserverToken.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXCLibrarySectionObject;
class JXCameraUploadLibrariesViewController;

class JXCameraUploadLibrariesDelegate {
 public:
  virtual ~JXCameraUploadLibrariesDelegate() = default;
  virtual void libraryDelegateViewController(JXCameraUploadLibrariesViewController& picker,
                                             const Ref<JXCLibrarySectionObject>& section) = 0;
};

class JXCameraUploadLibrariesViewController : public JXStyledTableViewController {
 public:
  JXCameraUploadLibrariesViewController();
  ~JXCameraUploadLibrariesViewController() override;

  const std::vector<Ref<JXCLibrarySectionObject>>& libraries() const { return libraries_; }
  Ref<JXCameraUploadLibrariesDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(WeakRef<JXCameraUploadLibrariesDelegate> delegate) { delegate_ = std::move(delegate); }
  const Ref<JXCLibrarySectionObject>& selectedSection() const { return selectedSection_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                  const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

  void librariesUpdated();
  void registerForNotifications();
  void unregisterNotifications();

 private:
  void showResetAlert(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath);

  std::vector<Ref<JXCLibrarySectionObject>> libraries_;
  WeakRef<JXCameraUploadLibrariesDelegate> delegate_;
  Ref<JXCLibrarySectionObject> selectedSection_;
  platform::ObserverToken librariesObserver_;
};
