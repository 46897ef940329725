/*
 * Supplies the table callbacks shared by a family of screens, with section views and heights
 * passed on to JXStyledTableSections. Each callback asks the screen for the section's title and
 * works out the margins afresh, so both may change between reloads. The view and the height of a
 * section are separate requests, and they agree only while title and margins stay the same between
 * them. Selecting a row either pushes a slider editor or falls through to the base class.
 */
#include "ui/kit/JXStyledTableViewController.h"

#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "platform/ui/controller/NavigationController.h"
#include "ui/kit/JXSliderViewController.h"
#include "ui/kit/JXSliderViewTableCell.h"
#include "ui/kit/JXStyledTableSections.h"

using namespace platform::ui;

JXStyledTableViewController::JXStyledTableViewController(TableViewStyle style) : JXTableViewController(style) {}

void JXStyledTableViewController::viewDidLoad() {
  JXTableViewController::viewDidLoad();
  JXStyledTableSections::styleTable(*tableView());
}

void JXStyledTableViewController::viewWillAppear(bool animated) {
  JXTableViewController::viewWillAppear(animated);
  // The rows are requested again at each appearance, so a value changed in a pushed editor can
  // show on return.
  tableView()->reloadData();
}

void JXStyledTableViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  JXTableViewController::didRotateFromInterfaceOrientation(from);
  // Headers and footers are measured for the new width.
  if (UIDevice::currentDevice()->handheld()) tableView()->reloadData();
}

long JXStyledTableViewController::numberOfSectionsInTableView(TableView&) { return 1; }

// With one section and no rows the base is a valid empty table; a subclass that reports rows here
// must also override cellForRowAtIndexPath.
long JXStyledTableViewController::numberOfRowsInSection(TableView&, long) { return 0; }

Ref<TableViewCell> JXStyledTableViewController::cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  JXCLOG("Request for invalid table view cell in %@ at %ld,%ld - will crash.", platform::demangledClassName(typeid(*this)),
         indexPath.row, indexPath.section);
  return nullptr;
}

// Handhelds are narrow whatever the controller. Elsewhere a screen without a navigation controller
// is wide, and one inside it is wide only if that navigation controller's own presentation style
// is a form sheet.
bool JXStyledTableViewController::hasWideMargins() {
  if (UIDevice::currentDevice()->handheld()) return false;
  auto* nav = navigationController();
  return !nav || nav->modalPresentationStyle() == ModalPresentationStyle::formSheet;
}

Font JXStyledTableViewController::headerFont() const { return JXStyledTableSections::headerFont(); }

// Measures against this screen's own table, while the section callbacks below use the table passed
// to them.
Size JXStyledTableViewController::headerConstraintSize() {
  return JXStyledTableSections::headerConstraintSize(*tableView(), hasWideMargins());
}

Size JXStyledTableViewController::sizeForHeader(const std::optional<std::string>& title) {
  return JXStyledTableSections::sizeForHeader(title, *tableView(), hasWideMargins());
}

Ref<View> JXStyledTableViewController::viewForHeaderInSection(TableView& table, long section) {
  return JXStyledTableSections::viewForHeader(titleForHeaderInSection(table, section), table, hasWideMargins());
}

std::optional<double> JXStyledTableViewController::heightForHeaderInSection(TableView& table, long section) {
  return JXStyledTableSections::heightForHeader(titleForHeaderInSection(table, section), table, hasWideMargins());
}

Ref<View> JXStyledTableViewController::viewForFooterInSection(TableView& table, long section) {
  return JXStyledTableSections::viewForFooter(titleForFooterInSection(table, section), table, hasWideMargins());
}

std::optional<double> JXStyledTableViewController::heightForFooterInSection(TableView& table, long section) {
  return JXStyledTableSections::heightForFooter(titleForFooterInSection(table, section), table, hasWideMargins());
}

// Opens the editor only if the row's cell is a slider-view cell and this screen also implements
// JXSliderDelegate. The cell is requested straight from the screen's own method, so that method
// must set object, key path and title completely on every call, as the editor is set up from them.
void JXStyledTableViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  // The data source's cell, not the one on display.
  auto slider = std::dynamic_pointer_cast<JXSliderViewTableCell>(cellForRowAtIndexPath(table, indexPath));
  auto delegate = std::dynamic_pointer_cast<JXSliderDelegate>(selfRef<JXStyledTableViewController>());
  if (slider && delegate) {
    auto editor = JXSliderViewController::withObject(slider->object(), slider->keyPath());
    editor->setTitle(slider->textLabel().text());
    editor->setDelegate(delegate);
    if (auto* nav = navigationController()) nav->pushViewController(editor, true);
    return;
  }
  // Other rows, and slider rows of a screen that is no slider delegate, get the base handling,
  // which focuses a text field.
  JXTableViewController::didSelectRowAtIndexPath(table, indexPath);
}
