// The filter screen of a library section: the section's fixed views
// ("statics"), and while the "all" view is chosen (enhanced filtering) its
// item types, filters, sorts and a row that saves the current choice as a
// smart playlist on the server, in one grouped table. Every change goes
// into the section's filter controller at once; notifyDelegate() saves the
// controller and tells the catalog, which reloads the section, whenever the
// selection differs from the one last saved (after each change, when the
// screen shows again, when it leaves, when a pick-list popover closes).
//
// Table sections: 0 statics always; with enhanced filtering 1 "Type" (only
// when the section has types), 2 "Filter", 3 "Sort", 4 "Smart Playlist"
// (only when the server keeps playlists). Table section S > 0 is logical S
// with types, else S + 1.
//
// A string or integer filter opens its value pick list: pushed on a phone,
// in a popover by its row on a tablet. The screen shows as the application
// frame's side panel and closes itself through the frame. Main thread only.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/ui/controller/PopoverController.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXCFilterController;
class JXCPlaylist;
class JXEnhancedFilterViewController;
struct JXCPlayQueueFilter;

class JXEnhancedFilterViewControllerDelegate {
 public:
  virtual ~JXEnhancedFilterViewControllerDelegate();
  // The screen saved a changed selection of `controller`.
  virtual void enhancedFilterViewController(JXEnhancedFilterViewController& screen,
                                            JXCFilterController& controller) = 0;
};

class JXEnhancedFilterViewController : public JXStyledTableViewController {
 public:
  enum class LogicalSection { statics = 0, types = 1, filters = 2, sorts = 3, smartPlaylist = 4 };

  static Ref<JXEnhancedFilterViewController> withFilterController(const Ref<JXCFilterController>& controller);
  JXEnhancedFilterViewController();
  ~JXEnhancedFilterViewController() override;

  // What the play-queue manager reads of a filter controller.
  static JXCPlayQueueFilter playQueueFilterFor(const JXCFilterController& controller);

  const Ref<JXCFilterController>& filterController() const { return filterController_; }
  Ref<JXEnhancedFilterViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<JXEnhancedFilterViewControllerDelegate>& delegate) { delegate_ = delegate; }
  const Ref<platform::ui::PopoverController>& presentedPopoverController() const { return presentedPopover_; }
  bool displayed() const { return displayed_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void willRotateToInterfaceOrientation(platform::ui::InterfaceOrientation to, double duration) override;
  void dismissSelf();
  bool playlistsSectionEnabled() const;
  void notifyDelegate();
  void popoverControllerDidDismissPopover(platform::ui::PopoverController& popover);

  // The logical section of a table section, and back (nullopt: not shown).
  LogicalSection logicalSection(long section) const;
  std::optional<long> tableSection(LogicalSection logical) const;
  // The smart playlist step after "OK" with a name that is not blank.
  void saveSmartPlaylistNamed(const std::string& name);
  // The success alert's "OK": the panel closes, the playlist opens 0.4 s later.
  void openSavedPlaylist(const Ref<JXCPlaylist>& playlist);

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  bool canEditRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  bool commitsEditing() const override { return true; }
  platform::ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(
      platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  std::string titleForDeleteConfirmationButtonForRowAtIndexPath(platform::ui::TableView& table,
                                                                const platform::ui::IndexPath& indexPath) override;
  void commitEditingStyle(platform::ui::TableView& table, platform::ui::TableViewCellEditingStyle style,
                          const platform::ui::IndexPath& indexPath) override;

 private:
  void didSelectStatic(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath);
  void didSelectType(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath);
  void didSelectFilter(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath);
  void didSelectSort(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath);
  void askForSmartPlaylistName();
  void showValueList(const Ref<platform::ui::ViewController>& list, const platform::ui::IndexPath& indexPath);
  // One batch; a refused batch reloads the whole table instead.
  void applyUpdates(const std::function<void(platform::ui::TableView&)>& updates);
  std::set<long> filterAndSortSections() const;

  Ref<JXCFilterController> filterController_;
  WeakRef<JXEnhancedFilterViewControllerDelegate> delegate_;
  Ref<platform::ui::PopoverController> presentedPopover_;
  bool displayed_ = false;
};
