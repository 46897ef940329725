/*
 * Supplies the section headers of a browsing table and hands back no index path for a row about to
 * be selected. Each header is made on first request, kept in a map under its upper-case title and
 * refreshed whenever the table asks again. One lock guards that map for both the building and the
 * reading side.
 */
#include "ui/browse/JXSectionTableViewController.h"

#include "model/JXCDirectoryObject.h"
#include "platform/ui/core/DeviceTraits.h"
#include "ui/objectviews/JXObjectView.h"

#include <glib.h>

using platform::ui::IndexPath;
using platform::ui::TableView;

namespace {

// Upper case of every script, as the platform's string method gives it.
std::string uppercase(const std::string& text) {
  // The result can differ in length from the input, as "straße" becomes "STRASSE". GLib allocates
  // it, so it is copied before g_free releases it.
  gchar* upper = g_utf8_strup(text.c_str(), static_cast<gssize>(text.size()));
  if (!upper) return text;
  std::string out(upper);
  g_free(upper);
  return out;
}

}  // namespace

JXSectionTableViewController::JXSectionTableViewController(platform::ui::TableViewStyle style)
    : JXMediaTableViewController(style) {}

JXSectionTableViewController::~JXSectionTableViewController() = default;

std::optional<IndexPath> JXSectionTableViewController::willSelectRowAtIndexPath(TableView&, const IndexPath&) {
  return std::nullopt;
}

double JXSectionTableViewController::headerHeight() {
  const bool handheld = JXObjectView::isHandheld();
  if (platform::ui::DeviceTraits::current().flat()) return handheld ? 32 : 40;
  return handheld ? 36 : 44;
}

std::optional<double> JXSectionTableViewController::heightForHeaderInSection(TableView&, long) {
  return headerHeight();
}

Ref<JXCDirectoryObject> JXSectionTableViewController::viewAllObjectForSection(TableView&, long) { return nullptr; }

Ref<platform::ui::View> JXSectionTableViewController::viewForHeaderInSection(TableView& tableView, long section) {
  // Held until the return, so the title and view-all lookups below also run under it.
  std::lock_guard lock(headerLock_);
  const auto title = titleForHeaderInSection(tableView, section);
  if (!title) return nullptr;
  const std::string upper = uppercase(*title);
  // Inserts an empty entry for a new title. Titles that differ only in case share one header, so
  // sections need distinct titles to have their own.
  auto& header = headerViews_[upper];
  if (!header) {
    header = platform::ui::View::make<JXSectionHeaderView>();
    // Set once, since a kept header stays with this screen.
    header->setDelegate(selfRef<JXMediaTableViewController>());
  }
  // A kept header may carry state from earlier use, so alpha, text and directory are all set
  // again; a null directory hides the button.
  header->setAlpha(1);
  header->titleLabel()->setText(upper);
  header->setViewAllObject(viewAllObjectForSection(tableView, section));
  return header;
}

// Returns a copy of the map taken under the lock; the header views in it are the live ones.
std::map<std::string, Ref<JXSectionHeaderView>> JXSectionTableViewController::headerViews() const {
  std::lock_guard lock(headerLock_);
  return headerViews_;
}
