// The camera upload settings: the switch (tag 10, locked for 1 s after each
// change), a progress row while the engine is on and running, and the
// library, album and mobile-data rows. The library and album can be changed
// only while camera upload is off; on a wizard page they always can, the
// switch and progress rows are hidden, and a "Next"/"Done" button hands
// control back to the wizard.
//
// The screen drives JXCameraUploadManager and never uploads itself. The
// enabled state lives only in JXCameraUploadEnabledKey; the selection lives
// in the engine and is read again on every appearance and library update.
//
// Row counts are a snapshot taken when the table is reloaded or updated, so
// an engine that stops on its own never changes what the table was told
// before it is told again. A library that has to be made first ("Mobile
// Photos" on the first compatible server) is made behind the main
// navigation controller's overlay, off the main thread; a failed creation
// says so and leaves the engine's target, copied list and staging folder as
// they were.
//
// Main thread; the engine's notices come on any thread and only queue work
// on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ObserverToken.h"
#include "platform/ui/gfx/Image.h"
#include "ui/kit/JXStyledTableViewController.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/shell/JXFeature.h"
#include "ui/upload/JXCameraUploadLibrariesViewController.h"

class JXCLibrarySectionObject;
class JXServerConfig;
class JXUploadPhotoTableViewCell;
class JXUserDefaultsObject;
namespace platform {
struct Notification;
}

class JXCameraUploadSettingsViewController : public JXStyledTableViewController,
                                             public JXCameraUploadLibrariesDelegate,
                                             public JXSwitchTableCellDelegate,
                                             public JXCustomFeatureConfirmationPageViewController {
 public:
  static constexpr long kSwitchTag = 10;
  static constexpr double kSwitchLockout = 1.0;
  // Moves the wizard on: the wizard's navigation controller's nextPage
  // with this page.
  using NextPageHandler = std::function<void(platform::ui::ViewController& page)>;

  // The stand-alone screen (the settings root's "Camera Upload").
  JXCameraUploadSettingsViewController();
  // As a page of the feature opt-in wizard when `wizard` is true.
  static Ref<JXCameraUploadSettingsViewController> usingWizard(bool wizard);
  ~JXCameraUploadSettingsViewController() override;

  // The wizard page's protocol: set by the wizard before the page shows.
  bool last() const override { return last_; }
  void setLast(bool last) override { last_ = last; }
  bool wizard() const { return wizard_; }
  void setNextPageHandler(NextPageHandler handler) { nextPageHandler_ = std::move(handler); }

  const Ref<JXCLibrarySectionObject>& selectedSection() const { return selectedSection_; }
  const Ref<JXServerConfig>& selectedServer() const { return selectedServer_; }
  const Ref<platform::ui::Image>& currentPhoto() const { return currentPhoto_; }
  const std::optional<std::string>& statusString() const { return statusString_; }
  std::int32_t statusPhotosRemaining() const { return statusPhotosRemaining_; }
  // A library is being made on the server.
  bool isCreatingLibrary() const { return creatingLibrary_; }
  // The switch is locked after a change.
  bool isSwitchLocked() const { return switchLocked_; }

  // The action of the wizard's "Next"/"Done" button.
  void nextPage();

  void libraryDelegateViewController(JXCameraUploadLibrariesViewController& picker,
                                     const Ref<JXCLibrarySectionObject>& section) override;
  void tableCellSwitchValueChanged(JXSwitchTableCell& cell) override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

  // The notice handlers.
  void librariesUpdated();
  void didStartUploadForFile(const platform::Notification& notification);
  void didFinishUploadingPhotos();

  static std::string defaultLibraryName() { return "Mobile Photos"; }
  bool canChangeSettings() const;
  // The engine's album, else "None".
  std::string currentAlbum() const;

 private:
  struct RowCounts {
    long switchSection = 0;
    long librarySection = 0;
    bool operator==(const RowCounts&) const = default;
  };
  void initUsingWizard(bool wizard);
  RowCounts liveRowCounts() const;
  // Takes the snapshot, then reloads.
  void reloadTable();
  void loadSections();
  void startUpload();
  void stopUpload();
  void setUploadManagerActive(bool active);
  // Starts making the default library when there is a server but no
  // section; `done` then runs on the main queue with the new section (null
  // on failure). False (and `done` never runs) when nothing is to be made.
  bool createLibraryIfNeeded(std::function<void(const Ref<JXCLibrarySectionObject>&)> done);
  void enableSwitch();
  bool didDismissPhotoUploadSettingsScreen() const;
  void addObservers();
  void removeObservers();
  void configureProgressCell(JXUploadPhotoTableViewCell& cell) const;
  void configureLibraryCell(platform::ui::TableViewCell& cell) const;

  bool last_ = false;
  bool wizard_ = false;
  Ref<JXCLibrarySectionObject> selectedSection_;
  Ref<JXServerConfig> selectedServer_;
  Ref<platform::ui::Image> currentPhoto_;
  std::optional<std::string> statusString_;
  std::int32_t statusPhotosRemaining_ = 0;

  NextPageHandler nextPageHandler_;
  RowCounts rows_;
  bool creatingLibrary_ = false;
  bool switchLocked_ = false;
  Ref<JXUserDefaultsObject> defaults_;
  std::vector<platform::ObserverToken> observers_;
};
