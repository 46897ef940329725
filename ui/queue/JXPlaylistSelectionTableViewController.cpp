/*
 * Presents a fixed list of playlists and turns a choice into a request to the shared manager. A
 * tapped row sends the object to an existing playlist; the plus button passes a null playlist
 * through the same method, which then asks for a name and requests a new one. Both replies meet in
 * finished(), which tells the presenter first and then refreshes the server. An empty list is
 * shown as one message row, so the table methods treat that case separately.
 */
#include "ui/queue/JXPlaylistSelectionTableViewController.h"

#include <algorithm>

#include "model/JXCBaseObject.h"
#include "platform/Localization.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/NavigationItem.h"
#include "playqueues/JXCPlaylist.h"
#include "playqueues/JXPlayQueueManager.h"
#include "servers/JXServerConfig.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/queue/JXPlaylistTableViewCell.h"

using namespace platform::ui;
using platform::localizedString;

// The fields are filled before the view loads, since viewDidLoad() looks at the list to choose the
// separator colour. The object is held weakly, so the caller must keep it alive while the picker
// is open.
Ref<JXPlaylistSelectionTableViewController> JXPlaylistSelectionTableViewController::withPlaylists(
    std::vector<Ref<JXCPlaylist>> playlists, const Ref<JXCBaseObject>& object, Completion completion) {
  auto screen = makeRef<JXPlaylistSelectionTableViewController>();
  screen->playlists_ = std::move(playlists);
  screen->object_ = object;
  screen->completion_ = std::move(completion);
  return screen;
}

JXPlaylistSelectionTableViewController::JXPlaylistSelectionTableViewController()
    : TableViewController(TableViewStyle::plain) {
  setTitle(localizedString("Add to Playlist..."));
}

JXPlaylistSelectionTableViewController::~JXPlaylistSelectionTableViewController() = default;

void JXPlaylistSelectionTableViewController::viewDidLoad() {
  TableViewController::viewDidLoad();
  auto table = tableView();
  table->setBackgroundColor(UIColor::zelkVeryDarkColor());
  // With no playlists the separators are made clear, so no line is drawn under the message row.
  table->setSeparatorColor(playlists_.empty() ? Color::clear() : Color::white(1, 0.2f));
  // An empty footer stops a plain table from drawing separators for blank rows below the last one.
  table->setTableFooterView(View::make<View>());
  table->setRowHeight(JXPlaylistTableViewCell::height());
  table->setSeparatorInset({});
  // The screen's navigation item holds these buttons, so their handlers take a weak reference to
  // avoid a cycle.
  WeakRef<JXPlaylistSelectionTableViewController> weak = weakSelf<JXPlaylistSelectionTableViewController>();
  navigationItem()->setLeftBarButtonItem(
      BarButtonItem::withTitle(localizedString("Cancel"), BarButtonItemStyle::plain, [weak](BarButtonItem&) {
        if (auto screen = weak.lock()) screen->dismissSelf();
      }));
  navigationItem()->setRightBarButtonItem(BarButtonItem::withSystemItem(BarButtonSystemItem::add, [weak](BarButtonItem&) {
    if (auto screen = weak.lock()) screen->createNewPlaylist();
  }));
}

void JXPlaylistSelectionTableViewController::createNewPlaylist() { addObjectToPlaylist(nullptr); }

// A null playlist stands for "make a new one". That route only opens the prompt and returns; the
// request is sent later, by createPlaylistNamed(), once a name has been entered.
void JXPlaylistSelectionTableViewController::addObjectToPlaylist(const Ref<JXCPlaylist>& playlist) {
  WeakRef<JXPlaylistSelectionTableViewController> weak = weakSelf<JXPlaylistSelectionTableViewController>();
  if (!playlist) {
    JXAlertView::showNamePrompt(
        "Create New Playlist", "Enter a name for your new playlist.",
        [weak](const std::string& name) {
          if (auto screen = weak.lock()) screen->createPlaylistNamed(name);
        },
        JXAlertView::BlankNameAlert{"No Text Entered", "You should give your playlist a name."});
    return;
  }
  JXPlayQueueManager::sharedManager()->addObject(object(), playlist, [weak](const Ref<JXCPlaylist>& added) {
    // The lock also holds the screen for the length of the call, so it stays alive even if the
    // completion dismisses it.
    if (auto screen = weak.lock()) screen->finished(added, false);
  });
}

void JXPlaylistSelectionTableViewController::createPlaylistNamed(const std::string& name) {
  WeakRef<JXPlaylistSelectionTableViewController> weak = weakSelf<JXPlaylistSelectionTableViewController>();
  JXPlayQueueManager::sharedManager()->savePlaylistWithObject(object(), name, [weak](const Ref<JXCPlaylist>& created) {
    if (auto screen = weak.lock()) screen->finished(created, true);
  });
}

// The completion may be empty and is checked before the call. A null playlist, or one whose server
// is not a JXServerConfig, ends here without a refresh, because the cast then gives null.
void JXPlaylistSelectionTableViewController::finished(const Ref<JXCPlaylist>& playlist, bool created) {
  if (completion_) completion_(playlist, created);
  if (auto server = std::dynamic_pointer_cast<JXServerConfig>(playlist ? playlist->server() : nullptr))
    server->updateAllInformation();
}

void JXPlaylistSelectionTableViewController::dismissSelf() {
  dismissViewController(true);
}

long JXPlaylistSelectionTableViewController::numberOfRowsInSection(TableView&, long) {
  // The message needs a row of its own: 0 playlists give 1 row, 3 give 3. The size is cast so that
  // both arguments of max have the same type.
  return std::max<long>(1, static_cast<long>(playlists_.size()));
}

Ref<TableViewCell> JXPlaylistSelectionTableViewController::cellForRowAtIndexPath(TableView& table,
                                                                                const IndexPath& indexPath) {
  if (playlists_.empty()) {
    auto cell = table.dequeueReusableCellWithIdentifier(kNoPlaylistsIdentifier);
    if (!cell) cell = TableViewCell::withStyle<TableViewCell>(TableViewCellStyle::defaultStyle, kNoPlaylistsIdentifier);
    cell->setBackgroundColor(table.backgroundColor());
    auto& label = cell->textLabel();
    label.setTextColor(Color::white(2.0f / 3.0f));
    label.setFont(Font::italicSystemFont(13));
    label.setLineBreakMode(LineBreakMode::wordWrap);
    // Zero means no limit on lines, so the message can wrap as far as it needs.
    label.setNumberOfLines(0);
    label.setTextAlignment(TextAlignment::center);
    label.setText("No playlists exist for this media type yet.");
    cell->setSelectionStyle(TableViewCellSelectionStyle::none);
    return cell;
  }
  // The two kinds of row use different identifiers, so the message cell is not handed back as a
  // playlist cell. An empty reuse queue gives null, which passes through the cast and leads to a
  // new cell.
  auto cell = std::dynamic_pointer_cast<JXPlaylistTableViewCell>(table.dequeueReusableCellWithIdentifier(kPlaylistCellIdentifier));
  if (!cell)
    cell = TableViewCell::withStyle<JXPlaylistTableViewCell>(TableViewCellStyle::defaultStyle, kPlaylistCellIdentifier);
  // A negative row would turn into a huge unsigned value here, so the single comparison below
  // rejects both ends of the range.
  const auto row = static_cast<std::size_t>(indexPath.row);
  cell->setPlaylist(row < playlists_.size() ? playlists_[row] : nullptr);
  return cell;
}

std::optional<double> JXPlaylistSelectionTableViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
  return JXPlaylistTableViewCell::height();
}

void JXPlaylistSelectionTableViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const auto row = static_cast<std::size_t>(indexPath.row);
  // On the message row this test is 0 < 0, so tapping it adds nothing.
  if (row < playlists_.size()) addObjectToPlaylist(playlists_[row]);
}
