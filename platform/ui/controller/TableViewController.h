// Table view controllers: a controller whose view is a table it serves as
// data source and delegate.
//
// - The view loads as a table of the style given at creation, as large as
//   the screen, with flexible width and height; the controller becomes its
//   data source and delegate (once the controller is owned, if the view is
//   touched inside the subclass's own set-up).
// - Appearing: the first appearance loads the table's data; every one
//   deselects the selected row (animated) when clearsSelectionOnViewWillAppear
//   is on; the appearance flashes the scroll indicators.
// - A subclass may put the table inside a root view of its own
//   (setViewHoldingTable, from its loadView): tableView() still answers the
//   table.
// - setEditing passes the state on to the table.
// - At its end the controller lets go of the table's data source and
//   delegate.
// Main thread only.
#pragma once

#include "platform/ui/controller/ViewController.h"
#include "platform/ui/table/TableView.h"

namespace platform::ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
 public:
  explicit TableViewController(TableViewStyle style = TableViewStyle::plain);
  ~TableViewController() override;

  TableViewStyle tableViewStyle() const { return style_; }
  // The view, loaded on first use.
  Ref<TableView> tableView();
  void setTableView(Ref<TableView> table);
  // `root` becomes the view; the table loaded so far stays the table (the
  // caller puts it inside `root`).
  void setViewHoldingTable(Ref<View> root);
  bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
  void setClearsSelectionOnViewWillAppear(bool on) { clearsSelection_ = on; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  using ViewController::setEditing;
  void setEditing(bool editing, bool animated) override;

  long numberOfRowsInSection(TableView& tableView, long section) override;
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

 private:
  void connect(TableView& table);
  TableViewStyle style_;
  bool clearsSelection_ = true;
  bool loadedData_ = false;
  Ref<TableView> table_;  // set when the table sits inside a root view of its own
};

}  // namespace platform::ui
