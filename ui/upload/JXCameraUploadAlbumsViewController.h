// The album picker of camera upload: "None (add directly to library)",
// "New Album" with its name row, and the albums (directories) the photo
// section already holds, loaded from "<section path>/all" behind the main
// navigation controller's overlay off the main thread and applied on main.
// The choice is stored in the engine as a plain album name: "None" and an
// existing album at once, a new album when "Create" is tapped (which also
// closes the screen). After earlier uploads, a change of choice first asks
// whether to start over. The "Create" button exists only while "New Album"
// is the choice. Main thread.
#pragma once

#include <vector>

#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/table/TableView.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXCBaseObject;
class JXCLibrarySectionObject;

class JXCameraUploadAlbumsViewController : public JXStyledTableViewController {
 public:
  explicit JXCameraUploadAlbumsViewController(Ref<JXCLibrarySectionObject> section);
  ~JXCameraUploadAlbumsViewController() override;

  const Ref<JXCLibrarySectionObject>& currentSection() const { return currentSection_; }
  const std::vector<Ref<JXCBaseObject>>& albums() const { return albums_; }
  bool newAlbum() const { return newAlbum_; }
  const Ref<JXCBaseObject>& selectedAlbum() const { return selectedAlbum_; }
  const Ref<platform::ui::TextField>& albumTextField() const { return albumTextField_; }
  const platform::ui::IndexPath& lastSelectedIndexPath() const { return lastSelectedIndexPath_; }
  // True once the album list has been applied (loaded or failed).
  bool albumsLoaded() const { return albumsLoaded_; }

  void viewDidLoad() override;

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                  const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

  bool textFieldShouldChangeCharacters(platform::ui::TextField& field, platform::ui::TextRange range,
                                       const std::string& replacement);
  void createAlbum();

  struct LoadedAlbums {
    std::vector<Ref<JXCBaseObject>> albums;
    Ref<JXCBaseObject> selected;  // the first album titled as the stored name
    long selectedRow = -1;
  };
  // Blocking: the directories of the section's "all" list, in its order,
  // and the stored album among them. Any thread.
  static LoadedAlbums loadAlbums(const Ref<JXCLibrarySectionObject>& section);

 private:
  void applyAlbums(LoadedAlbums loaded);
  void chooseNone(platform::ui::TableView& table);
  void chooseNewAlbum(platform::ui::TableView& table);
  void chooseAlbum(platform::ui::TableView& table, long row);
  // Deletes the name row when shown, reloads the first two rows and the
  // albums: the update of "None" and of an album.
  void updateAfterPlainChoice(platform::ui::TableView& table);
  void forgetNameField();

  Ref<JXCLibrarySectionObject> currentSection_;
  std::vector<Ref<JXCBaseObject>> albums_;
  bool newAlbum_ = false;
  Ref<JXCBaseObject> selectedAlbum_;
  Ref<platform::ui::TextField> albumTextField_;
  platform::ui::IndexPath lastSelectedIndexPath_{0, 0};
  Ref<platform::ui::BarButtonItem> createButton_;
  bool albumsLoaded_ = false;
};
