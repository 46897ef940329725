/*
 * Drives a three-section table from a few members: the new-album flag, the chosen album, the
 * loaded list and the last chosen row. A background load fills the list, and its result is applied
 * on the main thread. A tap first goes through willSelectRowAtIndexPath, which may hold it back
 * behind a question, and then through didSelectRowAtIndexPath, which hands it to one of three
 * choose methods. Each of these changes the members before it opens a table update, because the
 * table asks the row-count methods for the new state when the batch ends.
 */
#include "ui/upload/JXCameraUploadAlbumsViewController.h"

#include <algorithm>

#include "ui/kit/JXMainNavigation.h"
#include "cameraupload/JXCameraUploadManager.h"
#include "core/JXCContainer.h"
#include "core/JXCLog.h"
#include "model/JXCBaseObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXTextFieldTableCell.h"
#include "ui/upload/JXCameraUploadResetQuestion.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

// Each pair is section, then row. kNoneRow also serves as the starting value of
// lastSelectedIndexPath_, so "nothing chosen yet" and "None chosen" look the same.
constexpr IndexPath kNoneRow{0, 0}, kNewAlbumRow{1, 0}, kNameRow{1, 1};

// Ends the batch opened by the caller. The members already hold the new state, so when the batch
// is refused, a full reload still shows the right rows, only without the animation.
void commit(TableView& table) {
  if (auto result = table.endUpdates(); !result.ok()) {
    JXCLOG("Album list update refused: %@", result.description());
    table.reloadData();
  }
}

}  // namespace

JXCameraUploadAlbumsViewController::JXCameraUploadAlbumsViewController(Ref<JXCLibrarySectionObject> section)
    : currentSection_(std::move(section)) {}

JXCameraUploadAlbumsViewController::~JXCameraUploadAlbumsViewController() = default;

// Works on its argument and locals only, with no access to the screen, so it can run off the main
// thread. A null section, a missing path or a list that did not load gives an empty result with
// selectedRow -1. A section path of "/x/3", for example, is read from "/x/3/all".
JXCameraUploadAlbumsViewController::LoadedAlbums JXCameraUploadAlbumsViewController::loadAlbums(
    const Ref<JXCLibrarySectionObject>& section) {
  LoadedAlbums out;
  if (!section || !section->path()) return out;
  auto container = makeRef<JXCContainer>(section->server(), platform::format("%@/%@", *section->path(), "all"));
  container->load();
  if (!container->loaded()) return out;
  for (const auto& child : container->children())
    if (auto object = std::dynamic_pointer_cast<JXCBaseObject>(child); object && object->isDirectory())
      out.albums.push_back(object);
  if (out.albums.empty()) return out;
  // The engine keeps only a name, so the stored album is found again by title. With titles A, B, B
  // and a stored "B", the loop stops at index 1, and selectedRow is 1.
  if (auto stored = JXCameraUploadManager::instance()->currentAlbum()) {
    for (size_t i = 0; i < out.albums.size(); ++i) {
      if (out.albums[i]->title() == *stored) {
        out.selected = out.albums[i];
        out.selectedRow = static_cast<long>(i);
        break;
      }
    }
  }
  return out;
}

void JXCameraUploadAlbumsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Album"));
  lastSelectedIndexPath_ = kNoneRow;
  // This holder is shared by both closures: the worker fills it and the completion empties it. The
  // worker captures the section instead of the screen, and the completion holds the screen weakly,
  // so leaving during the load drops the result.
  auto loaded = std::make_shared<LoadedAlbums>();
  const Ref<JXCLibrarySectionObject> section = currentSection_;
  WeakRef<JXCameraUploadAlbumsViewController> weak = weakSelf<JXCameraUploadAlbumsViewController>();
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Loading Albums"), [section, loaded] { *loaded = loadAlbums(section); },
      [weak, loaded, section] {
        auto self = weak.lock();
        // The list is of the section this screen shows.
        if (!self || self->currentSection_ != section) return;
        self->applyAlbums(std::move(*loaded));
      });
}

void JXCameraUploadAlbumsViewController::applyAlbums(LoadedAlbums loaded) {
  albumsLoaded_ = true;
  albums_ = std::move(loaded.albums);
  // A choice the user made while the list loaded stays.
  if (lastSelectedIndexPath_ == kNoneRow && !newAlbum_ && loaded.selected) {
    selectedAlbum_ = loaded.selected;
    // Section 2 lists albums_ in order, so the index in the vector is also the row. Recording it
    // here makes a tap on the stored album count as no change.
    lastSelectedIndexPath_ = {2, loaded.selectedRow};
  }
  if (isViewLoaded()) tableView()->reloadData();
}

long JXCameraUploadAlbumsViewController::numberOfSectionsInTableView(TableView&) { return 3; }

// The second row of section 1 follows newAlbum_, so any change of that flag must come with a
// matching insert or delete of kNameRow in the same batch.
long JXCameraUploadAlbumsViewController::numberOfRowsInSection(TableView&, long section) {
  switch (section) {
    case 0:
      return 1;
    case 1:
      return newAlbum_ ? 2 : 1;
    case 2:
      return static_cast<long>(albums_.size());
    default:
      return 0;
  }
}

Ref<TableViewCell> JXCameraUploadAlbumsViewController::cellForRowAtIndexPath(TableView& table,
                                                                             const IndexPath& path) {
  auto check = [](bool on) { return on ? TableViewCellAccessoryType::checkmark : TableViewCellAccessoryType::none; };
  if (path == kNoneRow)
    return JXDefaultTableViewCell::cellForTableView(table, localizedString("None (add directly to library)"), nullptr,
                                                    check(!selectedAlbum_ && !newAlbum_));
  if (path == kNewAlbumRow)
    return JXDefaultTableViewCell::cellForTableView(table, localizedString("New Album"), nullptr, check(newAlbum_));
  if (path == kNameRow) {
    auto cell = JXTextFieldTableCell::reusableCellForTableView(table);
    cell->setLabelWidth(130);
    cell->setLabelLeftMargin(30);
    cell->textLabel().setText(localizedString("Album Name"));
    const Ref<TextField>& field = cell->textField();
    field->setTag(path.row);
    cell->usePlainNameEntry();
    WeakRef<JXCameraUploadAlbumsViewController> weak = weakSelf<JXCameraUploadAlbumsViewController>();
    // The screen holds the field through albumTextField_, and the field holds this closure. A
    // strong capture would close a cycle and keep both alive.
    field->shouldChangeCharacters = [weak](TextField& f, TextRange range, const std::string& replacement) {
      auto self = weak.lock();
      return self ? self->textFieldShouldChangeCharacters(f, range, replacement) : true;
    };
    albumTextField_ = field;
    return cell;
  }
  // Sections 0 and 1 have been dealt with above, so the row is an index into albums_.
  const Ref<JXCBaseObject>& album = albums_.at(static_cast<size_t>(path.row));
  return JXDefaultTableViewCell::cellForTableView(table, album->title().value_or(""), nullptr,
                                                  check(album == selectedAlbum_));
}

std::optional<IndexPath> JXCameraUploadAlbumsViewController::willSelectRowAtIndexPath(TableView& table,
                                                                                     const IndexPath& path) {
  // A tap on the current choice or on the name row changes nothing that is stored, so neither
  // raises the question.
  if (path == lastSelectedIndexPath_ || path == kNameRow) return path;
  if (!JXCameraUploadManager::instance()->hasPreviousUploads()) return path;
  auto self = selfRef<JXCameraUploadAlbumsViewController>();
  Ref<TableView> kept = std::static_pointer_cast<TableView>(table.selfView());
  // Returning nullopt below stops the table's own selection, so the closure makes the choice later
  // by calling didSelectRowAtIndexPath itself. It holds the screen and the table strongly, since
  // either could otherwise be gone by the time the question is answered.
  JXAskToResetCameraUploads([self, kept, path] { self->didSelectRowAtIndexPath(*kept, path); });
  return std::nullopt;
}

void JXCameraUploadAlbumsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
  table.deselectRowAtIndexPath(path, true);
  if (path == kNameRow) return;
  if (path == kNoneRow) {
    if (lastSelectedIndexPath_ == kNoneRow) return;
    chooseNone(table);
  } else if (path == kNewAlbumRow) {
    if (lastSelectedIndexPath_ == kNewAlbumRow) return;
    chooseNewAlbum(table);
  } else if (path.section == 2 && path.row >= 0 && path.row < static_cast<long>(albums_.size())) {
    chooseAlbum(table, path.row);
  } else {
    return;
  }
  // Reached only after a choice was carried out; the early returns leave the old row in place. The
  // next tap is compared with this value.
  lastSelectedIndexPath_ = path;
}

// Empties the field before letting go of it, because cellForRowAtIndexPath sets no text and a
// reused cell could bring the old name back. With the reference gone, createAlbum and the delayed
// focus both do nothing.
void JXCameraUploadAlbumsViewController::forgetNameField() {
  if (albumTextField_) {
    albumTextField_->setText("");
    if (albumTextField_->isFirstResponder()) albumTextField_->resignFirstResponder();
  }
  albumTextField_.reset();
}

void JXCameraUploadAlbumsViewController::chooseNone(TableView& table) {
  navigationItem()->setRightBarButtonItem(nullptr);
  createButton_.reset();
  forgetNameField();
  selectedAlbum_.reset();
  newAlbum_ = false;
  JXCameraUploadManager::instance()->saveCurrentAlbum(nullptr);
  updateAfterPlainChoice(table);
}

void JXCameraUploadAlbumsViewController::chooseAlbum(TableView& table, long row) {
  // "Create" belongs to a new album only: with an existing one it would
  // have no field to read.
  navigationItem()->setRightBarButtonItem(nullptr);
  createButton_.reset();
  forgetNameField();
  // The Ref comes from albums_ itself, which the checkmark test relies on: it compares objects,
  // not titles, so of two albums with one title only the tapped one is checked.
  selectedAlbum_ = albums_[static_cast<size_t>(row)];
  newAlbum_ = false;
  JXCameraUploadManager::instance()->saveCurrentAlbum(selectedAlbum_);
  updateAfterPlainChoice(table);
}

void JXCameraUploadAlbumsViewController::updateAfterPlainChoice(TableView& table) {
  // Asks the table what it shows now, as newAlbum_ is already false here. With 2 rows shown, one
  // is deleted and the data source then answers 1, so the counts agree.
  const bool nameRowShown = table.numberOfRowsInSection(1) > 1;
  table.beginUpdates();
  if (nameRowShown) table.deleteRowsAtIndexPaths({kNameRow}, TableViewRowAnimation::fade);
  table.reloadRowsAtIndexPaths({kNoneRow, kNewAlbumRow}, TableViewRowAnimation::fade);
  table.reloadSections({2}, TableViewRowAnimation::fade);
  commit(table);
}

void JXCameraUploadAlbumsViewController::chooseNewAlbum(TableView& table) {
  WeakRef<JXCameraUploadAlbumsViewController> weak = weakSelf<JXCameraUploadAlbumsViewController>();
  createButton_ = BarButtonItem::withTitle(localizedString("Create"), BarButtonItemStyle::plain, [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->createAlbum();
  });
  createButton_->setEnabled(false);
  navigationItem()->setRightBarButtonItem(createButton_);
  newAlbum_ = true;
  selectedAlbum_.reset();
  const bool nameRowShown = table.numberOfRowsInSection(1) > 1;
  // Taken before the batch, so these are positions from before the insert. Reloading them redraws
  // whichever checkmark is on screen; rows further down are built from the new state when they
  // scroll in.
  const std::vector<IndexPath> visible = table.indexPathsForVisibleRows();
  table.beginUpdates();
  if (!nameRowShown) table.insertRowsAtIndexPaths({kNameRow}, TableViewRowAnimation::fade);
  table.reloadRowsAtIndexPaths(visible, TableViewRowAnimation::fade);
  commit(table);
  // The field exists only once the table has built the name row, hence the delay and the null
  // check. If another row is chosen within the 0.3 seconds, forgetNameField has cleared the field
  // and nothing takes the focus.
  platform::DispatchQueue::main().after(platform::Seconds(0.3), [weak] {
    auto self = weak.lock();
    if (self && self->albumTextField_) self->albumTextField_->becomeFirstResponder();
  });
}

// Runs before the edit is applied, so the text is still the old one. If the last character is as
// long as the whole text, there is just one character, and an empty replacement removes it: "a"
// disables the button, while "ab" leaves it as it is. Any typed text enables it.
bool JXCameraUploadAlbumsViewController::textFieldShouldChangeCharacters(TextField& field, TextRange,
                                                                        const std::string& replacement) {
  if (!createButton_) return true;
  const std::string& text = field.text();
  if (!text.empty() && lastCharacterLength(text) == text.size() && replacement.empty()) {
    createButton_->setEnabled(false);
  } else if (!replacement.empty()) {
    createButton_->setEnabled(true);
  }
  return true;
}

void JXCameraUploadAlbumsViewController::createAlbum() {
  if (!albumTextField_ || albumTextField_->text().empty()) return;
  JXCameraUploadManager::instance()->saveCurrentAlbumName(albumTextField_->text());
  if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
