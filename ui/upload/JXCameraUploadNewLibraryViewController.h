// Creating a photo library for camera upload: a name (starting as "Mobile
// Photos") and one of the servers camera upload can use (the first chosen
// at the start). "Create" asks the server for the section behind the main
// navigation controller's overlay, off the main thread; a created section
// becomes the engine's target, the server's sections are read again, and
// the screen returns to its return target (the camera-upload settings
// screen that opened the picker, found by instance, in the settings and in
// the opt-in wizard alike).
//
// Refused before anything is sent, with an alert: an empty name, a name
// holding "/" or ".." (the name is also the folder the server makes), and
// no server. A failed creation says so and stays, and leaves the engine's
// target, copied list and staging folder alone. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ObserverToken.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/TextField.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXCObject;
class JXServerConfig;

class JXCameraUploadNewLibraryViewController : public JXStyledTableViewController {
 public:
  static constexpr const char* kDefaultLibraryName = "Mobile Photos";

  JXCameraUploadNewLibraryViewController();
  ~JXCameraUploadNewLibraryViewController() override;

  const std::vector<Ref<JXServerConfig>>& servers() const { return servers_; }
  const Ref<platform::ui::TextField>& libraryTextField() const { return libraryTextField_; }
  const Ref<JXServerConfig>& selectedServer() const { return selectedServer_; }
  const Ref<platform::ui::BarButtonItem>& createButton() const { return createButton_; }
  // The screen to go back to once a library was made; without one (or when
  // it has left the stack) this screen only pops itself.
  void setReturnTarget(WeakRef<platform::ui::ViewController> target) { returnTarget_ = std::move(target); }
  Ref<platform::ui::ViewController> returnTarget() const { return returnTarget_.lock(); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

  void createSection();
  bool textFieldShouldChangeCharacters(platform::ui::TextField& field, platform::ui::TextRange range,
                                       const std::string& replacement);
  void librariesUpdated();
  void registerForNotifications();
  void unregisterNotifications();

  // Why a library name cannot be sent (English), or nullopt when it can.
  static std::optional<std::string> refusalOfName(const std::string& name);

 private:
  void finishCreation(const Ref<JXCObject>& created, const WeakRef<JXServerConfig>& server);
  void returnToTarget();

  std::vector<Ref<JXServerConfig>> servers_;
  Ref<platform::ui::TextField> libraryTextField_;
  Ref<JXServerConfig> selectedServer_;
  Ref<platform::ui::BarButtonItem> createButton_;
  WeakRef<platform::ui::ViewController> returnTarget_;
  platform::ObserverToken librariesObserver_;
  bool creating_ = false;
};
