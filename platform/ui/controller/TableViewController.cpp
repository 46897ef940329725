/*
 * Joins a controller to the table it serves, whether the table is its view or sits inside another
 * root view. The table is looked up through tableView(), which loads the view when needed and
 * fills in a missing data source or delegate; the appearance and editing callbacks go through the
 * same lookup. This repeated connecting matters because a controller cannot hand out weak
 * references to itself until something owns it.
 */
#include "platform/ui/controller/TableViewController.h"

#include "platform/ui/core/DeviceTraits.h"

namespace platform::ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

TableViewController::~TableViewController() {
  // Looks at the view only when it is loaded, so that destroying the controller does not load one.
  // The table can outlive the controller if something else holds it.
  auto table = table_ ? table_ : std::dynamic_pointer_cast<TableView>(isViewLoaded() ? view() : nullptr);
  if (table) {
    table->setDataSource({});
    table->setDelegate({});
  }
}

void TableViewController::connect(TableView& table) {
  // Inside the subclass's constructor the controller is not owned yet; the
  // next use of tableView() connects it.
  auto self = std::dynamic_pointer_cast<TableViewController>(weak_from_this().lock());
  if (!self) return;
  // Only an empty place is filled, so a data source or delegate set elsewhere is kept however
  // often this runs.
  if (!table.dataSource()) table.setDataSource(WeakRef<TableViewDataSource>(self));
  if (!table.delegate()) table.setDelegate(WeakRef<TableViewDelegate>(self));
}

Ref<TableView> TableViewController::tableView() {
  // Must come before table_ is read: loading may run a subclass's loadView, and that may set
  // table_ through setViewHoldingTable.
  const Ref<View>& loaded = view();
  auto table = table_ ? table_ : std::dynamic_pointer_cast<TableView>(loaded);
  if (table) connect(*table);
  return table;
}

void TableViewController::setTableView(Ref<TableView> table) {
  // From here the view itself is the table, so one remembered from inside an earlier root must not
  // be answered.
  table_.reset();
  setView(table);
  if (table) connect(*table);
}

void TableViewController::setViewHoldingTable(Ref<View> root) {
  // The table is taken from the present view before `root` replaces it. If the view is not a
  // table, the one remembered earlier is kept.
  auto table = std::dynamic_pointer_cast<TableView>(isViewLoaded() ? view() : nullptr);
  if (!table) table = table_;
  table_ = table;
  setView(std::move(root));
}

void TableViewController::loadView() {
  auto traits = DeviceTraits::current();
  auto table = View::make<TableView>(Rect::make(0, 0, traits.screenSize.width, traits.screenSize.height), style_);
  table->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  setView(table);
  connect(*table);
}

void TableViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  auto table = tableView();
  if (!table) return;
  // Reached only with a table, so an appearance without one leaves the first load for a later
  // appearance.
  if (!loadedData_) {
    loadedData_ = true;
    table->reloadData();
  }
  if (clearsSelection_)
    for (auto& path : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPath(path, animated);
}

void TableViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  if (auto table = tableView()) table->flashScrollIndicators();
}

void TableViewController::setEditing(bool editing, bool animated) {
  ViewController::setEditing(editing, animated);
  if (auto table = tableView()) table->setEditing(editing, animated);
}

// Without overrides the table has no rows, and so no row for the null cell below to fill.
long TableViewController::numberOfRowsInSection(TableView&, long) { return 0; }

Ref<TableViewCell> TableViewController::cellForRowAtIndexPath(TableView&, const IndexPath&) { return nullptr; }

}  // namespace platform::ui
