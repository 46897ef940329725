// Table views: a scroll view of rows in sections, plain or grouped.
//
// Contract (main thread only):
// - The data source gives the numbers and the cells; the delegate heights,
//   header and footer views and hears selection. Both are held weakly. The
//   table asks the numbers and heights on reloadData (first done at the
//   first layout), after a batch update and when its width changes (so
//   headers and footers are measured again); reloadData drops the cells and
//   the next layout pass asks for those in view. It asks a cell only for a
//   row that comes into view and drops cells that leave it into a reuse pool
//   by identifier. dequeueReusableCellWithIdentifier() hands out the most
//   recently pooled cell of that identifier (after prepareForReuse), or null.
// - A table whose background the program never set shows none in a
//   popover's window (the panel's colour shows through).
// - Header and footer views are asked anew (viewFor...InSection, else made
//   from the title) whenever their section comes into view and on every
//   reload; none is kept out of view.
// - A tap on a row (a touch that lifts without dragging) selects it:
//   will-select (which may redirect or refuse), the old row deselected, the
//   new one selected, did-select. reloadData keeps the selection of rows
//   that still exist.
// - Editing: each row shows the editing control of its style and, when the
//   data source can move it, a reorder control. Tapping the delete control
//   shows the confirmation button; tapping that commits the deletion to the
//   data source. A left swipe on a row outside editing does the same when
//   the data source commits edits. Dragging a reorder control moves the
//   row: the delegate may retarget it, the data source is told, the table
//   takes the move into its own numbers without asking again.
// - Batch updates (beginUpdates ... endUpdates, or one update call alone):
//   deletions and reloads name rows and sections as they were before,
//   insertions as they are after; every surviving section's row count
//   after must be the count before, minus the rows deleted and moved out,
//   plus those inserted and moved in; the section count likewise. A batch
//   that breaks a rule is refused whole: nothing changes, and endUpdates()
//   returns the reason. An unchecked refusal (the result dropped without
//   reading it, or an update call made outside a batch) is a violation of
//   the toolkit's rules (a test failure under the driver's strict mode).
// - Row separators run along each row's bottom edge between the left and
//   right of separatorInset (top and bottom unused; left kTextMargin unless
//   set); the last row of a grouped section runs edge to edge.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/scroll/ScrollView.h"
#include "platform/ui/table/TableViewCell.h"

namespace platform::ui {

class TableView;
class Label;

// An index title drawn as the search symbol (a magnifier) instead of text.
inline constexpr const char* kTableViewIndexSearch = "{search}";

struct IndexPath {
  long section = 0;
  long row = 0;
  static IndexPath forRow(long row, long section) { return {section, row}; }
  auto operator<=>(const IndexPath&) const = default;
  std::string description() const;  // "[section, row]"
};

enum class TableViewStyle { plain = 0, grouped = 1 };
enum class TableViewScrollPosition { none = 0, top = 1, middle = 2, bottom = 3 };
enum class TableViewRowAnimation { fade = 0, right, left, top, bottom, none, middle, automatic = 100 };
enum class TableViewCellSeparatorStyle { none = 0, singleLine = 1, singleLineEtched = 2 };

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource();
  virtual long numberOfSectionsInTableView(TableView& /*tableView*/) { return 1; }
  virtual long numberOfRowsInSection(TableView& tableView, long section) = 0;
  virtual Ref<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;
  virtual std::optional<std::string> titleForHeaderInSection(TableView& /*tableView*/, long /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<std::string> titleForFooterInSection(TableView& /*tableView*/, long /*section*/) {
    return std::nullopt;
  }
  virtual bool canEditRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) { return true; }
  // Whether commitEditingStyle is implemented (it enables swipe to delete).
  virtual bool commitsEditing() const { return false; }
  virtual void commitEditingStyle(TableView& /*tableView*/, TableViewCellEditingStyle /*style*/,
                                  const IndexPath& /*indexPath*/) {}
  // Whether moveRowAtIndexPath is implemented; rows are movable only then.
  virtual bool movesRows() const { return false; }
  virtual bool canMoveRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {
    return movesRows();
  }
  virtual void moveRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*from*/, const IndexPath& /*to*/) {}
  virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView& /*tableView*/) { return {}; }
  virtual long sectionForSectionIndexTitle(TableView& /*tableView*/, const std::string& /*title*/, long index) {
    return index;
  }
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // nullopt: the table's rowHeight (sectionHeaderHeight, ...).
  virtual std::optional<double> heightForRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {
    return std::nullopt;
  }
  virtual std::optional<double> heightForHeaderInSection(TableView& /*tableView*/, long /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<double> heightForFooterInSection(TableView& /*tableView*/, long /*section*/) {
    return std::nullopt;
  }
  virtual Ref<View> viewForHeaderInSection(TableView& /*tableView*/, long /*section*/) { return nullptr; }
  virtual Ref<View> viewForFooterInSection(TableView& /*tableView*/, long /*section*/) { return nullptr; }
  virtual void willDisplayCell(TableView& /*tableView*/, TableViewCell& /*cell*/, const IndexPath& /*indexPath*/) {}
  virtual bool shouldHighlightRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {
    return true;
  }
  // Another path redirects the selection; nullopt refuses it.
  virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView& /*tableView*/, const IndexPath& indexPath) {
    return indexPath;
  }
  virtual void didSelectRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {}
  virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView& /*tableView*/,
                                                              const IndexPath& indexPath) {
    return indexPath;
  }
  virtual void didDeselectRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {}
  virtual void accessoryButtonTappedForRowWithIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {}
  virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView& /*tableView*/,
                                                                  const IndexPath& /*indexPath*/) {
    return TableViewCellEditingStyle::deleteStyle;
  }
  virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView& /*tableView*/,
                                                                        const IndexPath& /*indexPath*/) {
    return "Delete";
  }
  virtual void willBeginEditingRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {}
  virtual void didEndEditingRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {}
  virtual IndexPath targetIndexPathForMoveFromRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*from*/,
                                                             const IndexPath& proposed) {
    return proposed;
  }
};

// The verdict on a batch update. Reading it (ok(), description(), the bool)
// marks it checked; a refusal destroyed unchecked is reported.
class TableUpdateResult {
 public:
  TableUpdateResult() = default;
  explicit TableUpdateResult(std::string refusal) : refusal_(std::move(refusal)) {}
  TableUpdateResult(TableUpdateResult&& other) noexcept;
  TableUpdateResult& operator=(TableUpdateResult&& other) noexcept;
  TableUpdateResult(const TableUpdateResult&) = delete;
  TableUpdateResult& operator=(const TableUpdateResult&) = delete;
  ~TableUpdateResult();
  bool ok() const {
    checked_ = true;
    return refusal_.empty();
  }
  explicit operator bool() const { return ok(); }
  // Empty when accepted.
  const std::string& description() const {
    checked_ = true;
    return refusal_;
  }

 private:
  void reportIfUnchecked();
  std::string refusal_;
  mutable bool checked_ = false;
};

class TableView : public ScrollView {
 public:
  static constexpr double kPlainHeaderHeight = 22;
  static constexpr double kGroupedTitleHeight = 38;
  static constexpr double kGroupedGapHeight = 10;
  static constexpr double kIndexWidth = 15;

  // View::make<TableView>(frame, style).
  explicit TableView(TableViewStyle style = TableViewStyle::plain) : style_(style) {}
  ~TableView() override;
  void initWithFrame(Rect frame) override;

  TableViewStyle style() const { return style_; }
  TableViewDataSource* dataSource() const { return dataSource_.lock().get(); }
  void setDataSource(WeakRef<TableViewDataSource> dataSource);
  TableViewDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<TableViewDelegate> delegate);

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h);
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double h) { sectionFooterHeight_ = h; }
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle s);
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(Color c);
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(EdgeInsets inset);
  const Ref<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(Ref<View> view);
  const Ref<View>& tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(Ref<View> view);
  const Ref<View>& tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(Ref<View> view);

  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool on) { allowsSelection_ = on; }
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool on) { allowsSelectionDuringEditing_ = on; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }

  void reloadData();
  long numberOfSections() const;
  long numberOfRowsInSection(long section) const;
  Rect rectForSection(long section) const;
  Rect rectForRowAtIndexPath(const IndexPath& indexPath) const;
  Rect rectForHeaderInSection(long section) const;
  Rect rectForFooterInSection(long section) const;
  // In the table's own coordinates (content coordinates).
  std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
  // The visible cell of the row, else null (never asks the data source).
  Ref<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
  std::vector<Ref<TableViewCell>> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  // The header and footer views shown now (null when out of view or none).
  Ref<View> headerViewForSection(long section) const;
  Ref<View> footerViewForSection(long section) const;
  Ref<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
  size_t reusePoolSize(const std::string& identifier) const;
  void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const;
  // Without delegate calls.
  void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                            TableViewScrollPosition position);
  void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

  bool isEditing() const { return editing_; }
  void setEditing(bool editing, bool animated = false);
  // The row whose delete confirmation shows, if any.
  std::optional<IndexPath> indexPathShowingDeleteConfirmation() const;

  void beginUpdates();
  [[nodiscard]] TableUpdateResult endUpdates();
  // begin, the work, end.
  [[nodiscard]] TableUpdateResult performBatchUpdates(const std::function<void()>& updates);
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void moveRowAtIndexPath(const IndexPath& from, const IndexPath& to);
  void insertSections(const std::set<long>& sections, TableViewRowAnimation animation);
  void deleteSections(const std::set<long>& sections, TableViewRowAnimation animation);
  void reloadSections(const std::set<long>& sections, TableViewRowAnimation animation);

  // The section index shown at the right edge (null without titles).
  const Ref<View>& sectionIndexView() const { return indexView_; }
  // The index's colours (appearance keys of class "TableView" of the same
  // names, taken when not set): its titles (else the tint), its ground and
  // its ground while touched.
  const std::optional<Color>& sectionIndexColor() const { return indexColor_; }
  void setSectionIndexColor(std::optional<Color> c);
  const std::optional<Color>& sectionIndexBackgroundColor() const { return indexBackground_; }
  void setSectionIndexBackgroundColor(std::optional<Color> c);
  const std::optional<Color>& sectionIndexTrackingBackgroundColor() const { return indexTracking_; }
  void setSectionIndexTrackingBackgroundColor(std::optional<Color> c);
  void applyAppearance() override;

  void layoutSubviews() override;
  // A table that keeps the default background has none in a popover.
  void setBackgroundColor(std::optional<Color> color) override;
  void didMoveToWindow() override;
  void describeAttributes(std::vector<std::string>& out) const override;

  // From the cells' controls.
  void accessoryButtonTapped(TableViewCell& cell);
  void editingControlTapped(TableViewCell& cell);
  void deleteConfirmed(TableViewCell& cell);
  // From the section index.
  void sectionIndexTapped(long index);

 protected:
  void trackingTouchBegan(const Touch& touch) override;
  void trackingTouchEndedWithoutDrag(const Touch& touch) override;
  void trackingTouchCancelled() override;
  void didBeginDragging() override;
  bool shouldDragForTouch(const Touch& touch, Point translation) override;
  bool trackingTouchMoved(const Touch& touch) override;

 private:
  struct Section {
    long rows = 0;
    double top = 0, headerHeight = 0, footerHeight = 0;
    std::vector<double> rowTops;  // rows + 1 entries, from the section's top
  };
  struct Updates {
    std::set<IndexPath> inserts, deletes, reloads;
    std::vector<std::pair<IndexPath, IndexPath>> moves;
    std::set<long> insertSections, deleteSections, reloadSections;
  };
  using PathMap = std::function<std::optional<IndexPath>(const IndexPath&)>;

  void ensureLoaded();
  void loadGeometry();
  void layoutCells();
  void dropCell(const Ref<TableViewCell>& cell);
  void configureCell(TableViewCell& cell, const IndexPath& path);
  Ref<View> makeHeaderFooter(long section, bool header);
  void dropHeadersAndFooters();
  void remap(const PathMap& map, const std::set<IndexPath>& replaced);
  std::string validate(const Updates& u, long newSections, const std::vector<long>& newCounts,
                       std::vector<long>* sectionMap) const;
  TableUpdateResult apply(const Updates& u);
  void updateIndexView();
  void hideSwipeConfirmation();
  void select(const IndexPath& path);
  void finishMove(Point location);
  Ref<TableViewCell> cellOfTouch(const Touch& touch) const;
  double contentWidth() const;

  TableViewStyle style_;
  WeakRef<TableViewDataSource> dataSource_;
  WeakRef<TableViewDelegate> delegate_;
  double rowHeight_ = TableViewCell::kDefaultHeight;
  double sectionHeaderHeight_ = -1;  // -1: by style
  double sectionFooterHeight_ = -1;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::singleLine;
  Color separatorColor_ = Color::white(0.78f);
  EdgeInsets separatorInset_{0, TableViewCell::kTextMargin, 0, 0};
  Ref<View> backgroundView_;
  Ref<View> tableHeaderView_;
  Ref<View> tableFooterView_;
  bool allowsSelection_ = true;
  bool allowsSelectionDuringEditing_ = false;
  bool allowsMultipleSelection_ = false;
  bool editing_ = false;

  bool loaded_ = false;
  bool reloading_ = false;
  double geometryWidth_ = 0;
  bool ownBackground_ = false;  // set by the program, kept in popovers
  std::optional<Color> indexColor_, indexBackground_, indexTracking_;  // the width the heights were asked for
  std::vector<Section> sections_;
  std::map<IndexPath, Ref<TableViewCell>> visible_;
  std::map<long, Ref<View>> headers_, footers_;
  std::map<std::string, std::vector<Ref<TableViewCell>>> pool_;
  std::set<IndexPath> selected_;

  int updateDepth_ = 0;
  Updates pending_;

  std::optional<IndexPath> touchedRow_;
  std::optional<IndexPath> swipeRow_;
  std::optional<IndexPath> movingRow_;
  bool swallowTouch_ = false;
  std::vector<std::string> indexTitles_;
  Ref<View> indexView_;
};

}  // namespace platform::ui
