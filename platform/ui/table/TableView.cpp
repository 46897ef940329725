/*
 * Shows a sectioned list inside a scroll view and keeps cells just for the rows that overlap the
 * bounds. loadGeometry() asks the data source and the delegate for counts and heights and caches
 * them in sections_; the rect and hit-test methods compute from that cache, and layoutCells()
 * matches visible_, headers_ and footers_ to the bounds on each layout pass. Setters that make the
 * cache stale clear loaded_, and the next layout or count query reloads. The touch hooks turn a
 * touch into a selection, a row move, a swipe or a plain scroll through touchedRow_, movingRow_,
 * swipeRow_ and swallowTouch_. For a batch update the data source must already hold the new data
 * when endUpdates() runs: apply() compares its new counts with the old sections_, and remap()
 * carries cells and selection over.
 */
#include "platform/ui/table/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/view/Appearance.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

namespace {

std::string num(long v) { return std::to_string(v); }

// The index's search symbol: a magnifier in the index colour.
class IndexSearchGlyph : public View {
 public:
  explicit IndexSearchGlyph(Color ink) : ink_(ink) {}
  std::string className() const override { return "SectionIndexSearch"; }
  void drawRect(GraphicsContext& c, Rect) override {
    const Rect b = bounds();
    // The symbol fills a 9-point square centred in the bounds, with its corner rounded to whole
    // points. In bounds of 20 by 14 the centre is (10, 7), so x = round(5.5) = 6 and y =
    // round(2.5) = 3.
    const double side = 9, x = std::round(b.midX() - side / 2), y = std::round(b.midY() - side / 2);
    Path glyph = Path::ellipse(Rect::make(x, y, 6.5, 6.5));
    // The handle starts on the rim of the 6.5-point circle: at 45 degrees the rim lies about 5.55
    // from the corner of the circle's box.
    glyph.moveTo({x + 5.5, y + 5.5});
    glyph.lineTo({x + side, y + side});
    glyph.setLineWidth(1.6);
    c.setStrokeColor(ink_);
    c.strokePath(glyph);
  }

 private:
  Color ink_;
};

// The index strip at the right edge: one label a title; a touch picks the
// title under it.
class SectionIndexView : public View {
 public:
  // A plain pointer back to the owner: the table holds this view in indexView_, so a Ref here
  // would make a cycle.
  explicit SectionIndexView(TableView* table) : table_(table) {}
  void setTitles(const std::vector<std::string>& titles) {
    // The strip is rebuilt from nothing each time. The ink is fixed into the labels here, so a new
    // index or tint colour shows after the next call.
    for (auto& l : labels_) l->removeFromSuperview();
    labels_.clear();
    const Color ink = table_->sectionIndexColor().value_or(table_->tintColor());
    for (auto& t : titles) {
      if (t == kTableViewIndexSearch) {
        auto glyph = View::make<IndexSearchGlyph>(Rect{}, ink);
        glyph->setBackgroundColor(std::nullopt);
        addSubview(glyph);
        // The glyph takes a place in labels_ like any label, because pick() passes the position in
        // labels_ on as the title's index. Leaving it out would shift the titles after it by one.
        labels_.push_back(glyph);
        continue;
      }
      auto label = View::make<Label>();
      label->setText(t);
      label->setFont(Font::boldSystemFont(11));
      label->setTextColor(ink);
      label->setTextAlignment(TextAlignment::center);
      label->setBackgroundColor(std::nullopt);
      addSubview(label);
      labels_.push_back(label);
    }
    setNeedsLayout();
  }
  std::string className() const override { return "SectionIndex"; }
  void layoutSubviews() override {
    Rect b = bounds();
    // The titles form a stack of 14-point bands centred in the height. With 26 titles in 400
    // points the stack is 364 high and starts at (400 - 364) / 2 = 18.
    double h = 14, top = std::round((b.height() - h * double(labels_.size())) / 2);
    for (size_t i = 0; i < labels_.size(); ++i) labels_[i]->setFrame(Rect::make(0, top + h * double(i), b.width(), h));
  }
  void touchesBegan(const TouchSet& touches, const Event&) override {
    // The touch picks a title as soon as it lands, and again on each move, so sliding along the
    // strip walks through the sections without lifting.
    track(true);
    pick(touches);
  }
  void touchesMoved(const TouchSet& touches, const Event&) override { pick(touches); }
  void touchesEnded(const TouchSet&, const Event&) override { track(false); }
  void touchesCancelled(const TouchSet&, const Event&) override { track(false); }
  // The ground: the tracking colour while a finger is on the index.
  void track(bool on) {
    // Without a tracking colour the ordinary ground stays during the touch. Both colours are read
    // from the table at this moment, so track(false) also serves to take over a changed ground.
    setBackgroundColor(on && table_->sectionIndexTrackingBackgroundColor() ? table_->sectionIndexTrackingBackgroundColor()
                                                                             : table_->sectionIndexBackgroundColor());
  }

 private:
  void pick(const TouchSet& touches) {
    if (touches.empty() || labels_.empty()) return;
    Point p = touches.front()->locationInView(this);
    for (size_t i = 0; i < labels_.size(); ++i) {
      Rect f = labels_[i]->frame();
      // Just y counts, so a finger that slides sideways off the strip goes on picking. The bands
      // are half open: with bands 18 to 32 and 32 to 46, y = 32 belongs to the second. Above or
      // below the stack nothing is picked.
      if (p.y >= f.minY() && p.y < f.maxY()) {
        table_->sectionIndexTapped(long(i));
        return;
      }
    }
  }
  TableView* table_;
  std::vector<Ref<View>> labels_;
};

}  // namespace

std::string IndexPath::description() const { return "[" + num(section) + ", " + num(row) + "]"; }

TableViewDataSource::~TableViewDataSource() = default;

TableUpdateResult::TableUpdateResult(TableUpdateResult&& other) noexcept
    : refusal_(std::move(other.refusal_)), checked_(other.checked_) {
  // The source is left empty and marked as checked, so a refusal that moves from one object to
  // another is reported by its last holder and not by the ones it passed through.
  other.refusal_.clear();
  other.checked_ = true;
}

TableUpdateResult& TableUpdateResult::operator=(TableUpdateResult&& other) noexcept {
  if (this != &other) {
    // The verdict about to be overwritten is lost after this, so it is reported first if nobody
    // looked at it.
    reportIfUnchecked();
    refusal_ = std::move(other.refusal_);
    checked_ = other.checked_;
    other.refusal_.clear();
    other.checked_ = true;
  }
  return *this;
}

TableUpdateResult::~TableUpdateResult() { reportIfUnchecked(); }

void TableUpdateResult::reportIfUnchecked() {
  // An empty refusal means the update was accepted and needs no check. The flag is set afterwards
  // so that one refusal is reported at most once.
  if (!checked_ && !refusal_.empty()) reportViolation("unchecked table update refusal: " + refusal_);
  checked_ = true;
}

TableView::~TableView() = default;

void TableView::initWithFrame(Rect frame) {
  ScrollView::initWithFrame(frame);
  // The base setter is called by name because the table's own one sets ownBackground_, and then
  // didMoveToWindow() would no longer clear this default colour in a popover.
  View::setBackgroundColor(style_ == TableViewStyle::grouped ? Color::rgb(0.94f, 0.94f, 0.96f) : Color::whiteColor());
  setAlwaysBounceVertical(true);
}

void TableView::setBackgroundColor(std::optional<Color> color) {
  // Set even when the colour is nullopt: the caller has chosen, and the popover rule must leave
  // that choice alone.
  ownBackground_ = true;
  View::setBackgroundColor(std::move(color));
}

void TableView::applyAppearance() {
  ScrollView::applyAppearance();
  const std::string cls = "TableView";
  // Fills a slot just while it is empty, so a colour set on the table itself wins over the
  // appearance value. A value taken here fills the slot too, and a later pass does not replace it.
  auto take = [&](std::optional<Color>& slot, const char* key) {
    if (!slot)
      if (auto v = Appearance::valueFor<Color>(*this, cls, key)) slot = *v;
  };
  take(indexColor_, "sectionIndexColor");
  take(indexBackground_, "sectionIndexBackgroundColor");
  take(indexTracking_, "sectionIndexTrackingBackgroundColor");
  // The labels carry their colour from when they were built, so they have to be built again.
  if (indexView_) updateIndexView();
}

void TableView::setSectionIndexColor(std::optional<Color> c) {
  indexColor_ = c;
  if (indexView_) updateIndexView();
}

void TableView::setSectionIndexBackgroundColor(std::optional<Color> c) {
  indexBackground_ = c;
  if (indexView_) updateIndexView();
}

// No rebuild is needed here: the strip reads this colour when a touch begins.
void TableView::setSectionIndexTrackingBackgroundColor(std::optional<Color> c) { indexTracking_ = c; }

void TableView::didMoveToWindow() {
  ScrollView::didMoveToWindow();
  // In a popover the panel's own colour shows through the table's default.
  if (!ownBackground_ && window() && window()->windowLevel() == kPopoverWindowLevel)
    View::setBackgroundColor(std::nullopt);
}

void TableView::setDataSource(WeakRef<TableViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  // The reload waits for the next layout pass or count query, so setting the data source and the
  // delegate one after the other costs one reload. Until then the old geometry and cells stay.
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setDelegate(WeakRef<TableViewDelegate> delegate) {
  delegate_ = delegate;
  // The same object is handed to the scroll view under its scroll interface, so that it hears both
  // the row callbacks and the scroll callbacks.
  ScrollView::setDelegate(WeakRef<ScrollViewDelegate>(delegate.lock()));
  // Heights come from the delegate, so the cached geometry no longer holds.
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setRowHeight(double h) {
  if (h == rowHeight_) return;  // the rows stand where they are: nothing to ask again
  rowHeight_ = h;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
  separatorStyle_ = s;
  // Cells out of sight need nothing: configureCell() gives them the current style when they come
  // back. The same holds for the separator's colour and inset.
  for (auto& [path, cell] : visible_) configureCell(*cell, path);
}

void TableView::setSeparatorColor(Color c) {
  separatorColor_ = c;
  for (auto& [path, cell] : visible_) configureCell(*cell, path);
}

void TableView::setSeparatorInset(EdgeInsets inset) {
  separatorInset_ = inset;
  for (auto& [path, cell] : visible_) configureCell(*cell, path);
}

void TableView::setBackgroundView(Ref<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // It goes to the very back. layoutCells() counts on that and inserts new cells directly above
  // it.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void TableView::setTableHeaderView(Ref<View> view) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  // The header's height is where the first section starts, so each section's top moves with it.
  // Before the first load there is nothing to correct; the reload will measure it.
  if (loaded_) loadGeometry();
  setNeedsLayout();
}

void TableView::setTableFooterView(Ref<View> view) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_);
  if (loaded_) loadGeometry();
  setNeedsLayout();
}

double TableView::contentWidth() const {
  // Rows, headers and footers leave the index strip's width free while there are titles. The
  // result depends on indexTitles_, so rects taken before loadGeometry() has refreshed the titles
  // may have the old width.
  return std::max(0.0, bounds().width() - (indexTitles_.empty() ? 0 : kIndexWidth));
}

// The numbers, the heights and the content size, asked anew.
void TableView::loadGeometry() {
  // Remembered so that layoutSubviews() can tell when the width has changed and the heights must
  // be asked again.
  geometryWidth_ = bounds().width();
  auto ds = dataSource_.lock();
  auto dg = delegate_.lock();
  // Negative counts from the data source are taken as zero; the vector size and the loops below
  // rely on that.
  long count = ds ? std::max(0L, ds->numberOfSectionsInTableView(*this)) : 0;
  std::vector<Section> sections(static_cast<size_t>(count));
  double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
  bool grouped = style_ == TableViewStyle::grouped;
  for (long s = 0; s < count; ++s) {
    Section& sec = sections[size_t(s)];
    sec.rows = std::max(0L, ds->numberOfRowsInSection(*this, s));
    sec.top = y;
    auto defaultHeight = [&](bool header) {
      // A negative fixed height means that none was set. Then the title decides: a grouped table
      // leaves a gap even without one, while a plain table gives an untitled header or footer no
      // height.
      double fixed = header ? sectionHeaderHeight_ : sectionFooterHeight_;
      if (fixed >= 0) return fixed;
      auto title = header ? ds->titleForHeaderInSection(*this, s) : ds->titleForFooterInSection(*this, s);
      bool hasTitle = title && !title->empty();
      if (grouped) return hasTitle ? kGroupedTitleHeight : kGroupedGapHeight;
      if (hasTitle) return kPlainHeaderHeight;
      return 0.0;
    };
    std::optional<double> hh = dg ? dg->heightForHeaderInSection(*this, s) : std::nullopt;
    std::optional<double> fh = dg ? dg->heightForFooterInSection(*this, s) : std::nullopt;
    // The delegate's answer comes first, then the fixed height, then the title rule. A negative
    // result becomes zero, which keeps the tops in ascending order.
    sec.headerHeight = std::max(0.0, hh ? *hh : defaultHeight(true));
    sec.footerHeight = std::max(0.0, fh ? *fh : defaultHeight(false));
    // One entry more than there are rows: the tops are relative to the section and the last entry
    // is the end of the last row. A header of 20 and two rows of 44 give {20, 64, 108}; a footer
    // of 10 makes the section 118 high. The entries must never descend, because they are searched
    // by halving.
    sec.rowTops.assign(size_t(sec.rows) + 1, 0);
    double r = sec.headerHeight;
    for (long row = 0; row < sec.rows; ++row) {
      sec.rowTops[size_t(row)] = r;
      std::optional<double> h = dg ? dg->heightForRowAtIndexPath(*this, {s, row}) : std::nullopt;
      r += std::max(0.0, h ? *h : rowHeight_);
    }
    sec.rowTops[size_t(sec.rows)] = r;
    y += r + sec.footerHeight;
  }
  // The new list is built aside and put in place here, so a data source or delegate that asks the
  // table about its sections during the loop gets the old, complete numbers and not half-filled
  // ones.
  sections_ = std::move(sections);
  if (tableFooterView_) {
    Rect f = tableFooterView_->frame();
    // The footer view follows the last section and keeps its own height; just its place and width
    // are the table's.
    tableFooterView_->setFrame(Rect::make(0, y, bounds().width(), f.height()));
    y += f.height();
  }
  if (tableHeaderView_) {
    Rect f = tableHeaderView_->frame();
    tableHeaderView_->setFrame(Rect::make(0, 0, bounds().width(), f.height()));
  }
  // The titles have to be in place before cells are laid out, because they decide whether
  // contentWidth() gives room to the strip.
  indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
  updateIndexView();
  setContentSize({bounds().width(), y});
}

void TableView::updateIndexView() {
  // The strip exists only while there are titles. An empty list takes it out of the view tree as
  // well as out of indexView_.
  if (indexTitles_.empty()) {
    if (indexView_) indexView_->removeFromSuperview();
    indexView_.reset();
    return;
  }
  if (!indexView_) {
    indexView_ = View::make<SectionIndexView>({}, this);
    addSubview(indexView_);
  }
  // The cast holds because indexView_ is created just above and nowhere else, always as a
  // SectionIndexView. Resetting the ground first also brings in a changed background colour.
  static_cast<SectionIndexView&>(*indexView_).track(false);
  static_cast<SectionIndexView&>(*indexView_).setTitles(indexTitles_);
}

void TableView::ensureLoaded() {
  if (!loaded_) reloadData();
}

void TableView::reloadData() {
  checkMainThread("TableView::reloadData");
  // A data source or delegate that calls reloadData() from one of the callbacks below is ignored,
  // since the running reload is already asking for everything.
  if (reloading_) return;
  reloading_ = true;
  // Keeps the table alive to the end of the method, even if a callback gives up the last outside
  // reference. The other methods that take selfView() do so for the same reason.
  Ref<View> keep = selfView();
  // Set before the callbacks run: a count query from inside them goes through ensureLoaded() and
  // must find the table loaded.
  loaded_ = true;
  // Done while visible_ still holds the cell, since the cell is looked up there by its path.
  hideSwipeConfirmation();
  // The loop runs over a copy, so a change to visible_ while a cell is being removed does not
  // disturb it.
  for (auto& [path, cell] : std::map<IndexPath, Ref<TableViewCell>>(visible_)) dropCell(cell);
  visible_.clear();
  dropHeadersAndFooters();
  loadGeometry();
  // The selection survives where its row still exists.
  for (auto it = selected_.begin(); it != selected_.end();) {
    // A selection is kept by its number alone. A selected [0, 3] stays as long as section 0 has at
    // least four rows, even if other content now stands there; batch updates, by contrast, let the
    // selection move with its row.
    if (it->section < long(sections_.size()) && it->row < sections_[size_t(it->section)].rows)
      ++it;
    else
      it = selected_.erase(it);
  }
  // The cells come in the next layout pass, as on the platform.
  setNeedsLayout();
  reloading_ = false;
}

long TableView::numberOfSections() const {
  // A const query may be the first use of the table, so it loads the geometry on demand. The cast
  // is confined to that lazy load.
  const_cast<TableView*>(this)->ensureLoaded();
  return long(sections_.size());
}

long TableView::numberOfRowsInSection(long section) const {
  const_cast<TableView*>(this)->ensureLoaded();
  if (section < 0 || section >= long(sections_.size())) return 0;
  return sections_[size_t(section)].rows;
}

Rect TableView::rectForSection(long section) const {
  // The rect methods do not load anything: before the first load sections_ is empty and they
  // return an empty rect, the same answer as for an index out of range.
  if (section < 0 || section >= long(sections_.size())) return {};
  const Section& s = sections_[size_t(section)];
  return Rect::make(0, s.top, contentWidth(), s.rowTops.back() + s.footerHeight);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& p) const {
  if (p.section < 0 || p.section >= long(sections_.size())) return {};
  const Section& s = sections_[size_t(p.section)];
  if (p.row < 0 || p.row >= s.rows) return {};
  double top = s.top + s.rowTops[size_t(p.row)];
  // The height is the distance to the next top, which for the last row is the extra end entry in
  // rowTops.
  return Rect::make(0, top, contentWidth(), s.top + s.rowTops[size_t(p.row) + 1] - top);
}

Rect TableView::rectForHeaderInSection(long section) const {
  if (section < 0 || section >= long(sections_.size())) return {};
  const Section& s = sections_[size_t(section)];
  return Rect::make(0, s.top, contentWidth(), s.headerHeight);
}

Rect TableView::rectForFooterInSection(long section) const {
  if (section < 0 || section >= long(sections_.size())) return {};
  const Section& s = sections_[size_t(section)];
  return Rect::make(0, s.top + s.rowTops.back(), contentWidth(), s.footerHeight);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  for (size_t si = 0; si < sections_.size(); ++si) {
    const Section& s = sections_[si];
    double y = p.y - s.top;
    // Points in a header or footer fall outside the first and last top and belong to no row. The x
    // of the point is not looked at.
    if (y < s.rowTops.front() || y >= s.rowTops.back()) continue;
    // Finds the first top beyond y; the row before it holds the point. With tops {20, 64, 108} and
    // y = 64 that is index 2, so row 1. Rows without height share a top with their neighbour: in
    // {20, 20, 64}, y = 20 gives row 1, the one that has height.
    auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), y);
    long row = long(it - s.rowTops.begin()) - 1;
    if (row >= 0 && row < s.rows) return IndexPath{long(si), row};
  }
  return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  // A search through the cells on show. A cell that has left the table has no path, and the
  // callers treat that as nothing to do.
  for (auto& [path, c] : visible_)
    if (c.get() == &cell) return path;
  return std::nullopt;
}

Ref<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& p) const {
  auto it = visible_.find(p);
  // Null for a row that is out of sight as well as for one that does not exist; callers must be
  // ready for both.
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<Ref<TableViewCell>> TableView::visibleCells() const {
  std::vector<Ref<TableViewCell>> out;
  for (auto& [path, c] : visible_) out.push_back(c);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (auto& [path, c] : visible_) out.push_back(path);
  return out;
}

Ref<View> TableView::headerViewForSection(long section) const {
  auto it = headers_.find(section);
  return it == headers_.end() ? nullptr : it->second;
}

Ref<View> TableView::footerViewForSection(long section) const {
  auto it = footers_.find(section);
  return it == footers_.end() ? nullptr : it->second;
}

Ref<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  checkMainThread("TableView::dequeueReusableCellWithIdentifier");
  auto it = pool_.find(identifier);
  // Null tells the data source to make a new cell. A pooled cell leaves the pool here, so it
  // cannot be handed out twice.
  if (it == pool_.end() || it->second.empty()) return nullptr;
  Ref<TableViewCell> cell = it->second.back();
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

size_t TableView::reusePoolSize(const std::string& identifier) const {
  auto it = pool_.find(identifier);
  return it == pool_.end() ? 0 : it->second.size();
}

void TableView::dropCell(const Ref<TableViewCell>& cell) {
  cell->removeFromSuperview();
  // The touch and confirmation states are cleared before pooling, so they do not turn up on the
  // next row that uses the cell.
  cell->setHighlighted(false, false);
  cell->hideDeleteConfirmation();
  // A cell without an identifier cannot be asked for again, so it is not kept.
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::dropHeadersAndFooters() {
  for (auto& [s, v] : headers_) v->removeFromSuperview();
  for (auto& [s, v] : footers_) v->removeFromSuperview();
  headers_.clear();
  footers_.clear();
}

void TableView::configureCell(TableViewCell& cell, const IndexPath& path) {
  auto ds = dataSource_.lock();
  auto dg = delegate_.lock();
  // Used for new cells and again after changes of style, editing or position. The path must lie
  // within sections_, because the section is indexed below without a check. The data source and
  // delegate are asked about editing each time.
  cell.setTable(this);
  cell.setFrame(rectForRowAtIndexPath(path));
  // Selection lives in selected_ by path, not in the cell, so a reused cell gets the state of the
  // row it now shows.
  cell.setSelected(selected_.count(path) > 0, false);
  bool canEdit = ds && ds->canEditRowAtIndexPath(*this, path);
  // For a row that can be edited the delegate names the style, and without a delegate it is
  // delete. A row that cannot be edited shows none, and the delegate is not asked.
  cell.setEditingStyleShown(canEdit && dg ? dg->editingStyleForRowAtIndexPath(*this, path)
                            : canEdit     ? TableViewCellEditingStyle::deleteStyle
                                          : TableViewCellEditingStyle::none);
  cell.setShowsReorderControl(ds && ds->canMoveRowAtIndexPath(*this, path));
  cell.setEditing(editing_, false);
  const Section& s = sections_[size_t(path.section)];
  bool last = path.row == s.rows - 1;
  // The last row of a grouped section closes the group with a line over the full width. In a plain
  // table the last row keeps the inset like the others.
  bool edgeToEdge = last && style_ == TableViewStyle::grouped;
  cell.setSeparator(separatorStyle_ != TableViewCellSeparatorStyle::none, separatorColor_,
                    edgeToEdge ? 0 : separatorInset_.left, edgeToEdge ? 0 : separatorInset_.right);
}

Ref<View> TableView::makeHeaderFooter(long section, bool header) {
  Rect r = header ? rectForHeaderInSection(section) : rectForFooterInSection(section);
  // A header or footer without height gets no view, and the delegate is not asked for one.
  if (r.height() <= 0) return nullptr;
  auto dg = delegate_.lock();
  // The delegate's view comes first; a null answer falls back to the title. A null result of this
  // method is not remembered, so layoutCells() asks again on a later pass while the place is in
  // sight.
  Ref<View> view = dg ? (header ? dg->viewForHeaderInSection(*this, section) : dg->viewForFooterInSection(*this, section))
                      : nullptr;
  if (!view) {
    auto ds = dataSource_.lock();
    auto title = !ds ? std::nullopt
                 : header ? ds->titleForHeaderInSection(*this, section)
                          : ds->titleForFooterInSection(*this, section);
    if (!title || title->empty()) return nullptr;
    view = View::make(r);
    auto label = View::make<Label>();
    label->setText(*title);
    label->setBackgroundColor(std::nullopt);
    if (style_ == TableViewStyle::plain) {
      view->setBackgroundColor(Color::white(0.97f));
      label->setFont(Font::boldSystemFont(14));
      label->setFrame(Rect::make(TableViewCell::kTextMargin, 0, r.width() - 2 * TableViewCell::kTextMargin, r.height()));
    } else {
      view->setBackgroundColor(std::nullopt);
      label->setFont(Font::systemFont(14));
      label->setTextColor(Color::white(0.43f));
      double lh = std::ceil(label->sizeThatFits({}).height);
      // A grouped title sits next to its rows: a header's text ends 6 points above the bottom, a
      // footer's starts 6 points below the top. In a header 38 high with a line of 17, y = 38 - 17
      // - 6 = 15.
      double y = header ? r.height() - lh - 6 : 6;
      label->setFrame(Rect::make(TableViewCell::kTextMargin, y, r.width() - 2 * TableViewCell::kTextMargin, lh));
    }
    label->setAutoresizingMask(kAutoresizingFlexibleWidth);
    view->addSubview(label);
  }
  // The table's rect replaces whatever frame the delegate's view came with, so its height must be
  // given through the height callbacks.
  view->setFrame(r);
  return view;
}

void TableView::layoutCells() {
  // Without loaded geometry the rects would be empty and the visible cells would be dropped.
  if (!loaded_) return;
  Ref<View> keep = selfView();
  Rect b = bounds();
  auto ds = dataSource_.lock();
  // Cells and headers that left the view go first, so their row's
  // replacement can reuse them.
  for (auto it = visible_.begin(); it != visible_.end();) {
    Rect r = rectForRowAtIndexPath(it->first);
    // A row that merely touches an edge of the bounds counts as out of sight. The creation loop
    // below uses the same edges, so a cell is not dropped and made again in one pass.
    if (r.height() <= 0 || r.maxY() <= b.minY() || r.minY() >= b.maxY()) {
      Ref<TableViewCell> cell = it->second;
      // The entry is erased, and the iterator moved on, before the cell is handed to dropCell(),
      // so a lookup during the removal no longer finds the row.
      it = visible_.erase(it);
      dropCell(cell);
    } else {
      ++it;
    }
  }
  auto prune = [&](std::map<long, Ref<View>>& views, bool header) {
    for (auto it = views.begin(); it != views.end();) {
      Rect r = header ? rectForHeaderInSection(it->first) : rectForFooterInSection(it->first);
      if (r.height() <= 0 || r.maxY() <= b.minY() || r.minY() >= b.maxY()) {
        it->second->removeFromSuperview();
        it = views.erase(it);
      } else {
        ++it;
      }
    }
  };
  prune(headers_, true);
  prune(footers_, false);
  // Without a data source the pass still clears what has left the view, but there is nobody to ask
  // for new cells.
  if (!ds) return;
  auto dg = delegate_.lock();
  for (long si = 0; si < long(sections_.size()); ++si) {
    Rect sr = rectForSection(si);
    if (sr.maxY() <= b.minY() || sr.minY() >= b.maxY()) continue;
    for (bool header : {true, false}) {
      auto& views = header ? headers_ : footers_;
      Rect r = header ? rectForHeaderInSection(si) : rectForFooterInSection(si);
      // Headers and footers scroll with their section; they are not held at the edge of the view.
      // One that is already shown is not asked for again.
      if (views.count(si) || r.height() <= 0 || r.maxY() <= b.minY() || r.minY() >= b.maxY()) continue;
      if (auto v = makeHeaderFooter(si, header)) {
        views[si] = v;
        addSubview(v);
      }
    }
    const Section& s = sections_[size_t(si)];
    // The first row that reaches into the bounds, found among the row tops,
    // so a step costs the rows in sight, not the rows above them.
    const double inSection = b.minY() - s.top;
    // The end entry is left out of the search, so the result is a row. With tops {20, 64, 108} and
    // the bounds starting 70 into the section, the search stops behind 64 and gives row 1. When
    // the bounds start above the first row the result is -1, which the next line raises to 0.
    long firstRow = long(std::upper_bound(s.rowTops.begin(), s.rowTops.end() - 1, inSection) - s.rowTops.begin()) - 1;
    firstRow = std::max(0L, firstRow);
    for (long row = firstRow; row < s.rows; ++row) {
      IndexPath path{si, row};
      Rect r = rectForRowAtIndexPath(path);
      if (r.maxY() <= b.minY()) continue;
      // The tops ascend, so no later row of this section can be in sight either.
      if (r.minY() >= b.maxY()) break;
      if (r.height() <= 0) continue;
      auto it = visible_.find(path);
      if (it != visible_.end()) {
        // A row already on show keeps its cell and just takes the current rect; the data source is
        // not asked again.
        it->second->setFrame(r);
        continue;
      }
      Ref<TableViewCell> cell = ds->cellForRowAtIndexPath(*this, path);
      if (!cell) {
        reportViolation("table data source gave no cell for row " + path.description());
        continue;
      }
      // Entered before it is configured and before the delegate hears of it, so that a lookup by
      // path or by cell from those callbacks finds it.
      visible_[path] = cell;
      configureCell(*cell, path);
      // New cells go below the other subviews but above the background view. At index 0 with a
      // background view present they would vanish behind it.
      if (backgroundView_)
        insertSubviewAbove(cell, backgroundView_.get());
      else
        insertSubview(cell, 0);
      // Told last, so what the delegate changes on the cell is not overwritten by configureCell().
      if (dg) dg->willDisplayCell(*this, *cell, path);
    }
  }
  // Headers are added on top as they come into sight and would otherwise cover the strip.
  if (indexView_) bringSubviewToFront(indexView_.get());
}

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // Must come before the width check: the load records the width, and a first pass would otherwise
  // measure the geometry twice.
  ensureLoaded();
  Rect b = bounds();
  // Header and footer heights follow the width: measured again on a change.
  if (b.width() != geometryWidth_ && !reloading_) {
    // The old views were made for the old width. Dropping them makes layoutCells() build new ones
    // from the new rects, while the cells stay and just get new frames.
    dropHeadersAndFooters();
    loadGeometry();
  }
  // The bounds origin is the scroll offset, so placing the background and the strip by the bounds
  // again on each pass keeps them still on screen while the rows move.
  if (backgroundView_) backgroundView_->setFrame(b);
  if (indexView_) indexView_->setFrame(Rect::make(b.maxX() - kIndexWidth, b.minY(), kIndexWidth, b.height()));
  layoutCells();
}

void TableView::scrollToRowAtIndexPath(const IndexPath& p, TableViewScrollPosition position, bool animated) {
  ensureLoaded();
  Rect r = rectForRowAtIndexPath(p);
  // A row that does not exist, or has no height, leaves the table where it is.
  if (r.height() <= 0) return;
  Rect b = bounds();
  Point o = contentOffset();
  // The row lands in the part the insets leave in sight (not under bars
  // the table runs beneath).
  const EdgeInsets inset = contentInset();
  // The height left between the insets. With bounds 480 high and insets of 64 and 50 it is 366. A
  // row from 1000 to 1044 then gives an offset of 936 for top, 1022 - 183 - 64 = 775 for middle
  // and 1044 - 366 - 64 = 614 for bottom.
  const double shown = b.height() - inset.top - inset.bottom;
  switch (position) {
    case TableViewScrollPosition::none: scrollRectToVisible(r, animated); return;
    case TableViewScrollPosition::top: o.y = r.minY() - inset.top; break;
    case TableViewScrollPosition::middle: o.y = r.midY() - shown / 2 - inset.top; break;
    case TableViewScrollPosition::bottom: o.y = r.maxY() - shown - inset.top; break;
  }
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // Rows near either end cannot reach the wished place without leaving the scrollable range, so
  // the offset stops at the end. The clamp needs lo.y to be no greater than hi.y, which the scroll
  // view's contract gives.
  o.y = std::clamp(o.y, lo.y, hi.y);
  setContentOffset(o, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& p, bool, TableViewScrollPosition position) {
  ensureLoaded();
  // A null path clears the selection even when several rows may be selected. Selecting from code
  // sends no delegate callbacks; those belong to taps, in select().
  if (!allowsMultipleSelection_ || !p) {
    for (auto& old : std::set<IndexPath>(selected_))
      if (auto c = cellForRowAtIndexPath(old)) c->setSelected(false, false);
    selected_.clear();
  }
  // The old selection is already gone here, so asking for a row past the end leaves a
  // single-selection table with nothing selected.
  if (!p || p->section >= long(sections_.size()) || p->row >= sections_[size_t(p->section)].rows) return;
  selected_.insert(*p);
  if (auto c = cellForRowAtIndexPath(*p)) c->setSelected(true, false);
  if (position != TableViewScrollPosition::none) scrollToRowAtIndexPath(*p, position, false);
}

void TableView::deselectRowAtIndexPath(const IndexPath& p, bool animated) {
  // Works for rows out of sight too: the set is what counts, and a cell is updated just if there
  // is one. The delegate is not told.
  selected_.erase(p);
  if (auto c = cellForRowAtIndexPath(p)) c->setSelected(false, animated);
}

void TableView::select(const IndexPath& tapped) {
  Ref<View> keep = selfView();
  auto dg = delegate_.lock();
  // The delegate may turn the tap down with nullopt or send it to another row; from here on only
  // the target counts.
  std::optional<IndexPath> target = dg ? dg->willSelectRowAtIndexPath(*this, tapped) : tapped;
  if (!target) return;
  // With multiple selection a tap on a selected row takes it out again. Without it such a tap
  // leaves the row selected and reports did-select once more.
  if (allowsMultipleSelection_ && selected_.count(*target)) {
    std::optional<IndexPath> off = dg ? dg->willDeselectRowAtIndexPath(*this, *target) : target;
    if (!off) return;
    deselectRowAtIndexPath(*off, false);
    if (dg) dg->didDeselectRowAtIndexPath(*this, *off);
    return;
  }
  if (!allowsMultipleSelection_) {
    // A copy, because deselecting erases from selected_ during the loop.
    for (auto& old : std::set<IndexPath>(selected_)) {
      if (old == *target) continue;
      std::optional<IndexPath> off = dg ? dg->willDeselectRowAtIndexPath(*this, old) : old;
      // The delegate has refused to let this row go, so it stays selected next to the new one.
      if (!off) continue;
      deselectRowAtIndexPath(*off, false);
      if (dg) dg->didDeselectRowAtIndexPath(*this, *off);
    }
  }
  // The check comes after the callbacks: the target may come from the delegate, and the rows may
  // have changed while it was being asked.
  if (target->section >= long(sections_.size()) || target->row >= sections_[size_t(target->section)].rows) return;
  selected_.insert(*target);
  if (auto c = cellForRowAtIndexPath(*target)) c->setSelected(true, false);
  if (dg) dg->didSelectRowAtIndexPath(*this, *target);
}

Ref<TableViewCell> TableView::cellOfTouch(const Touch& touch) const {
  // The touch may lie on a label or control deep inside the cell, so the search climbs through the
  // superviews and stops at the table.
  for (View* v = touch.view.get(); v && v != this; v = v->superview())
    if (auto* cell = dynamic_cast<TableViewCell*>(v)) return std::static_pointer_cast<TableViewCell>(cell->selfView());
  return nullptr;
}

void TableView::trackingTouchBegan(const Touch& touch) {
  touchedRow_.reset();
  movingRow_.reset();
  swallowTouch_ = false;
  if (swipeRow_) {
    // A touch anywhere but the confirmation button closes it.
    hideSwipeConfirmation();
    // The rest of this touch, up to its lift, is ignored as well; otherwise closing the
    // confirmation would also select the row under the finger.
    swallowTouch_ = true;
    return;
  }
  auto cell = cellOfTouch(touch);
  auto path = cell ? indexPathForCell(*cell) : std::nullopt;
  if (!path) return;
  // The touched view must be the reorder control itself. The row's data stays where it is until
  // the finger lifts and finishMove() runs.
  if (editing_ && cell->reorderControl() && touch.view == cell->reorderControl()) {
    movingRow_ = path;
    return;
  }
  if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_) {
    touchedRow_ = path;  // kept for a swipe, but nothing highlights
    return;
  }
  touchedRow_ = path;
  auto dg = delegate_.lock();
  // The delegate's no stops the highlight alone: touchedRow_ is already set, so lifting still goes
  // on to select().
  if (!dg || dg->shouldHighlightRowAtIndexPath(*this, *path)) cell->setHighlighted(true, false);
}

bool TableView::trackingTouchMoved(const Touch& touch) {
  // Returning true keeps the scroll view from dragging, so neither a swallowed touch nor a row
  // being moved scrolls the content.
  if (swallowTouch_) return true;
  if (movingRow_) {
    if (auto cell = cellForRowAtIndexPath(*movingRow_)) {
      Rect f = cell->frame();
      Point p = touch.locationInView(this);
      // The cell follows the finger up and down and keeps its x. It comes to the front so that it
      // passes over its neighbours.
      cell->setCenter({f.midX(), p.y});
      bringSubviewToFront(cell.get());
    }
    return true;
  }
  return false;
}

bool TableView::shouldDragForTouch(const Touch& touch, Point t) {
  // Only a mostly horizontal pull to the left, on a touched row outside editing, can be a swipe. A
  // translation of (-12, 5) passes; (-12, 12) is a tie and scrolls, as does (12, 5).
  if (!touchedRow_ || editing_ || std::abs(t.x) <= std::abs(t.y) || t.x >= 0) return true;
  // A left swipe on a row: the delete confirmation, when the row allows it.
  auto ds = dataSource_.lock();
  auto dg = delegate_.lock();
  IndexPath path = *touchedRow_;
  if (!ds || !ds->commitsEditing() || !ds->canEditRowAtIndexPath(*this, path)) return true;
  auto style = dg ? dg->editingStyleForRowAtIndexPath(*this, path) : TableViewCellEditingStyle::deleteStyle;
  if (style != TableViewCellEditingStyle::deleteStyle) return true;
  auto cell = cellForRowAtIndexPath(path);
  if (!cell) return true;
  (void)touch;
  cell->setHighlighted(false, false);
  // With touchedRow_ empty and swallowTouch_ set, the moves and the lift that follow neither
  // scroll nor select the row.
  touchedRow_.reset();
  swallowTouch_ = true;
  // Set before the delegate hears that editing begins: it is the mark by which
  // hideSwipeConfirmation() and deleteConfirmed() know to send the matching end.
  swipeRow_ = path;
  if (dg) dg->willBeginEditingRowAtIndexPath(*this, path);
  cell->showDeleteConfirmation(dg ? dg->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, path) : "Delete");
  return false;
}

void TableView::trackingTouchEndedWithoutDrag(const Touch& touch) {
  Ref<View> keep = selfView();
  if (swallowTouch_) {
    swallowTouch_ = false;
    return;
  }
  if (movingRow_) {
    finishMove(touch.locationInView(this));
    return;
  }
  if (!touchedRow_) return;
  IndexPath path = *touchedRow_;
  // Cleared before the selection callbacks run, so that they find no touch in progress.
  touchedRow_.reset();
  if (auto cell = cellForRowAtIndexPath(path)) cell->setHighlighted(false, false);
  // Asked again here because a row is also remembered while selection is off, for the sake of a
  // swipe.
  if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_) return;
  select(path);
}

void TableView::trackingTouchCancelled() {
  if (touchedRow_)
    if (auto cell = cellForRowAtIndexPath(*touchedRow_)) cell->setHighlighted(false, false);
  if (movingRow_) {
    movingRow_.reset();
    // Nothing has been told to the data source yet, so undoing a move means just putting the cells
    // back on their rows.
    layoutCells();
    for (auto& [path, cell] : visible_) cell->setFrame(rectForRowAtIndexPath(path));
  }
  touchedRow_.reset();
  swallowTouch_ = false;
}

void TableView::didBeginDragging() {
  // The touch has become a scroll. Forgetting the row takes the highlight away and keeps the lift
  // from selecting it.
  if (touchedRow_)
    if (auto cell = cellForRowAtIndexPath(*touchedRow_)) cell->setHighlighted(false, false);
  touchedRow_.reset();
}

void TableView::finishMove(Point location) {
  // Called only while movingRow_ holds a row. It is cleared first, so the move counts as over
  // during the callbacks below.
  IndexPath from = *movingRow_;
  movingRow_.reset();
  auto ds = dataSource_.lock();
  auto dg = delegate_.lock();
  // The row under the finger, else the nearest end of the table.
  std::optional<IndexPath> proposed = indexPathForRowAtPoint(location);
  if (!proposed) {
    for (long s = 0; s < long(sections_.size()) && !proposed; ++s) {
      Rect r = rectForSection(s);
      if (location.y >= r.minY() && location.y < r.maxY())
        proposed = IndexPath{s, location.y < r.minY() + sections_[size_t(s)].headerHeight ? 0 : sections_[size_t(s)].rows};
    }
  }
  if (!proposed) {
    long last = long(sections_.size()) - 1;
    proposed = location.y < 0 ? IndexPath{0, 0} : IndexPath{last, std::max(0L, sections_[size_t(last)].rows - 1)};
  }
  // Moving within a section, the end of it is its last row.
  if (proposed->section == from.section) proposed->row = std::min(proposed->row, sections_[size_t(from.section)].rows - 1);
  // The delegate has the last word on the destination and may send the row somewhere else or back
  // to where it came from.
  IndexPath to = dg ? dg->targetIndexPathForMoveFromRowAtIndexPath(*this, from, *proposed) : *proposed;
  // The number of rows the target section has after the move. A section of 3 takes a row from
  // outside at 0 to 3, but its own rows just at 0 to 2.
  long targetRows = sections_[size_t(to.section)].rows + (to.section == from.section ? 0 : 1);
  if (to.section < 0 || to.section >= long(sections_.size()) || to.row < 0 || to.row >= targetRows) to = from;
  if (to != from && ds) {
    // The data source moves its data first, because apply() reads the new counts from it and
    // checks the move against them.
    ds->moveRowAtIndexPath(*this, from, to);
    Updates u;
    u.moves.push_back({from, to});
    // The data source has moved the row; the table follows with the same
    // rules as a batch move.
    auto result = apply(u);
    // When the counts do not fit the move, the table is rebuilt from what the data source now
    // says.
    if (!result.ok()) reloadData();
  }
  // Needed even when nothing moved: the dragged cell still stands where the finger left it.
  for (auto& [path, cell] : visible_) cell->setFrame(rectForRowAtIndexPath(path));
  setNeedsLayout();
}

void TableView::setEditing(bool editing, bool animated) {
  checkMainThread("TableView::setEditing");
  ensureLoaded();
  // Closed before the mode changes, so the delegate gets the end of the swipe before the cells
  // take their new state.
  hideSwipeConfirmation();
  editing_ = editing;
  for (auto& [path, cell] : visible_) {
    configureCell(*cell, path);
    cell->setEditing(editing, animated);
  }
}

std::optional<IndexPath> TableView::indexPathShowingDeleteConfirmation() const {
  // The cells are asked, not swipeRow_, because the editing control can open a confirmation too
  // and does not set swipeRow_.
  for (auto& [path, cell] : visible_)
    if (cell->showingDeleteConfirmation()) return path;
  return std::nullopt;
}

void TableView::hideSwipeConfirmation() {
  if (!swipeRow_) return;
  IndexPath path = *swipeRow_;
  // Cleared before the delegate is told, so that a reload from inside the callback returns at once
  // here and does not send the end twice.
  swipeRow_.reset();
  if (auto cell = cellForRowAtIndexPath(path)) cell->hideDeleteConfirmation();
  if (auto dg = delegate_.lock()) dg->didEndEditingRowAtIndexPath(*this, path);
}

void TableView::accessoryButtonTapped(TableViewCell& cell) {
  auto path = indexPathForCell(cell);
  if (!path) return;
  if (auto dg = delegate_.lock()) dg->accessoryButtonTappedForRowWithIndexPath(*this, *path);
}

void TableView::editingControlTapped(TableViewCell& cell) {
  auto path = indexPathForCell(cell);
  auto ds = dataSource_.lock();
  if (!path || !ds) return;
  auto dg = delegate_.lock();
  auto style = dg ? dg->editingStyleForRowAtIndexPath(*this, *path) : TableViewCellEditingStyle::deleteStyle;
  // An insert is committed at the first tap. A delete first opens the confirmation, and a second
  // tap on the control closes it again.
  if (style == TableViewCellEditingStyle::insert) {
    ds->commitEditingStyle(*this, style, *path);
    return;
  }
  if (cell.showingDeleteConfirmation()) {
    cell.hideDeleteConfirmation();
    return;
  }
  // One confirmation at a time: opening this one closes those on the other visible rows.
  for (auto& [p, c] : visible_) c->hideDeleteConfirmation();
  cell.showDeleteConfirmation(dg ? dg->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, *path) : "Delete");
}

void TableView::deleteConfirmed(TableViewCell& cell) {
  Ref<View> keep = selfView();
  // Committing will often delete the row, which drops the cell whose button is being handled; this
  // reference keeps it until the method ends.
  Ref<View> keepCell = cell.selfView();
  // The path is taken before the commit, since afterwards the cell may stand for another row or
  // for none.
  auto path = indexPathForCell(cell);
  auto ds = dataSource_.lock();
  cell.hideDeleteConfirmation();
  bool swiped = swipeRow_.has_value();
  // Cleared before the commit: a reload or update inside it must not find an open swipe and send
  // the end of editing on its own. The end is sent below, once, and just for a confirmation opened
  // by a swipe.
  swipeRow_.reset();
  swallowTouch_ = false;
  if (!path || !ds) return;
  ds->commitEditingStyle(*this, TableViewCellEditingStyle::deleteStyle, *path);
  if (swiped)
    if (auto dg = delegate_.lock()) dg->didEndEditingRowAtIndexPath(*this, *path);
}

void TableView::sectionIndexTapped(long index) {
  auto ds = dataSource_.lock();
  if (!ds || index < 0 || index >= long(indexTitles_.size())) return;
  // Titles and sections need not match one to one, so the data source translates. An answer out of
  // range leaves the table where it is.
  long section = ds->sectionForSectionIndexTitle(*this, indexTitles_[size_t(index)], index);
  if (section < 0 || section >= long(sections_.size())) return;
  Point o = contentOffset();
  // A late section may not be able to reach the top. With 1000 points of content, bounds of 400
  // and no insets, a section starting at 800 stops at the offset 600.
  o.y = std::clamp(rectForSection(section).minY(), minimumContentOffset().y, maximumContentOffset().y);
  setContentOffset(o);
}

// Batch updates.

void TableView::beginUpdates() {
  checkMainThread("TableView::beginUpdates");
  // Loading here puts the numbers from before the batch into sections_. The caller should
  // therefore change its data after this call; otherwise a first load would already read the new
  // counts and the check would fail.
  ensureLoaded();
  // Batches nest. Just the outermost one starts a fresh record; the inner ones add to it.
  if (updateDepth_++ == 0) pending_ = {};
}

TableUpdateResult TableView::endUpdates() {
  checkMainThread("TableView::endUpdates");
  if (updateDepth_ == 0) return TableUpdateResult("endUpdates without beginUpdates");
  // An inner end gives an empty verdict, since nothing has been checked yet. The outermost end
  // carries the verdict for the whole batch.
  if (--updateDepth_ > 0) return {};
  // Taken out before it is applied, so a batch started from a callback begins with a clean record.
  Updates u = std::move(pending_);
  pending_ = {};
  return apply(u);
}

TableUpdateResult TableView::performBatchUpdates(const std::function<void()>& updates) {
  beginUpdates();
  if (updates) updates();
  return endUpdates();
}

namespace {
// An update call outside a batch is a batch of its own; its verdict cannot
// be read, so a refusal is reported as unchecked.
template <class F>
void alone(TableView& table, int depth, F&& record) {
  // Inside a batch the call is just recorded. Its depth is passed in because updateDepth_ is the
  // table's own and this helper stands outside the class.
  if (depth > 0) {
    record();
    return;
  }
  table.beginUpdates();
  record();
  TableUpdateResult dropped = table.endUpdates();
}
}  // namespace

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
  // Inserted rows are numbered as they stand after the whole batch, and deleted or reloaded rows
  // as they stood before it, whatever the order of the calls. Sets are used, so naming a row twice
  // counts once.
  alone(*this, updateDepth_, [&] { pending_.inserts.insert(paths.begin(), paths.end()); });
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
  alone(*this, updateDepth_, [&] { pending_.deletes.insert(paths.begin(), paths.end()); });
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
  alone(*this, updateDepth_, [&] { pending_.reloads.insert(paths.begin(), paths.end()); });
}

void TableView::moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) {
  // The start is numbered as before the batch and the destination as after it.
  alone(*this, updateDepth_, [&] { pending_.moves.push_back({from, to}); });
}

void TableView::insertSections(const std::set<long>& sections, TableViewRowAnimation) {
  alone(*this, updateDepth_, [&] { pending_.insertSections.insert(sections.begin(), sections.end()); });
}

void TableView::deleteSections(const std::set<long>& sections, TableViewRowAnimation) {
  alone(*this, updateDepth_, [&] { pending_.deleteSections.insert(sections.begin(), sections.end()); });
}

void TableView::reloadSections(const std::set<long>& sections, TableViewRowAnimation) {
  alone(*this, updateDepth_, [&] { pending_.reloadSections.insert(sections.begin(), sections.end()); });
}

// Checks a batch against the numbers before (sections_) and after; fills
// the old-to-new section map (-1: deleted or reloaded) when accepted.
std::string TableView::validate(const Updates& u, long newSections, const std::vector<long>& newCounts,
                                std::vector<long>* sectionMap) const {
  // Each check relies on the ones before it: section numbers are checked before the map is built,
  // and a path's section before its rows are looked up. The first conflict found is returned as
  // text, and an empty string means the batch is accepted.
  long oldSections = long(sections_.size());
  auto oldRows = [&](long s) { return sections_[size_t(s)].rows; };
  for (long s : u.deleteSections)
    if (s < 0 || s >= oldSections)
      return "attempt to delete section " + num(s) + ", but there are only " + num(oldSections) +
             " sections before the update";
  for (long s : u.reloadSections) {
    if (s < 0 || s >= oldSections)
      return "attempt to reload section " + num(s) + ", but there are only " + num(oldSections) +
             " sections before the update";
    if (u.deleteSections.count(s)) return "attempt to delete and reload the same section (" + num(s) + ")";
  }
  for (long s : u.insertSections)
    if (s < 0 || s >= newSections)
      return "attempt to insert section " + num(s) + " but there are only " + num(newSections) +
             " sections after the update";
  // Reloaded sections do not change the number. Three sections with one deleted and two inserted
  // must come out as 3 - 1 + 2 = 4.
  long expected = oldSections - long(u.deleteSections.size()) + long(u.insertSections.size());
  if (newSections != expected)
    return "Invalid update: invalid number of sections. The number of sections contained in the table view after "
           "the update (" +
           num(newSections) + ") must be equal to the number of sections contained in the table view before the "
                              "update (" +
           num(oldSections) + "), plus or minus the number of sections inserted or deleted (" +
           num(long(u.insertSections.size())) + " inserted, " + num(long(u.deleteSections.size())) + " deleted).";
  // Surviving sections, in order, old to new.
  std::vector<long> map(size_t(oldSections), -1);
  {
    // Survivors keep their order and fill the new numbers that no inserted section takes. With
    // four sections, 1 deleted and one inserted at 0, the old 0, 2 and 3 become 1, 2 and 3. A
    // reloaded section gets its new number here as well; apply() deals with its rows.
    long n = 0;
    for (long o = 0; o < oldSections; ++o) {
      if (u.deleteSections.count(o)) continue;
      while (u.insertSections.count(n)) ++n;
      map[size_t(o)] = n++;
    }
  }
  // Deletes, reloads and the start of a move are checked against the numbers before the update;
  // inserts and the end of a move go through newPath() and the numbers after it.
  auto oldPath = [&](const IndexPath& p, const char* what) -> std::string {
    if (p.section < 0 || p.section >= oldSections)
      return std::string("attempt to ") + what + " row " + num(p.row) + " from section " + num(p.section) +
             ", but there are only " + num(oldSections) + " sections before the update";
    if (p.row < 0 || p.row >= oldRows(p.section))
      return std::string("attempt to ") + what + " row " + num(p.row) + " from section " + num(p.section) +
             " which only contains " + num(oldRows(p.section)) + " rows before the update";
    return {};
  };
  auto newPath = [&](const IndexPath& p, const char* what) -> std::string {
    if (p.section < 0 || p.section >= newSections)
      return std::string("attempt to ") + what + " row " + num(p.row) + " into section " + num(p.section) +
             ", but there are only " + num(newSections) + " sections after the update";
    if (p.row < 0 || p.row >= newCounts[size_t(p.section)])
      return std::string("attempt to ") + what + " row " + num(p.row) + " into section " + num(p.section) +
             ", but there are only " + num(newCounts[size_t(p.section)]) + " rows in section " + num(p.section) +
             " after the update";
    return {};
  };
  for (auto& p : u.deletes)
    if (auto e = oldPath(p, "delete"); !e.empty()) return e;
  for (auto& p : u.reloads) {
    if (auto e = oldPath(p, "reload"); !e.empty()) return e;
    if (u.deletes.count(p)) return "attempt to delete and reload the same index path (" + p.description() + ")";
  }
  for (auto& p : u.inserts)
    if (auto e = newPath(p, "insert"); !e.empty()) return e;
  std::set<IndexPath> movedFrom, movedTo;
  for (auto& [from, to] : u.moves) {
    if (auto e = oldPath(from, "move"); !e.empty()) return e;
    if (auto e = newPath(to, "move"); !e.empty()) return e;
    // A moved row keeps its cell, so it cannot also be deleted or replaced, on its own or with its
    // section.
    if (u.deletes.count(from) || u.reloads.count(from) || u.deleteSections.count(from.section) ||
        u.reloadSections.count(from.section))
      return "attempt to move index path " + from.description() + " that is also deleted or reloaded";
    if (u.inserts.count(to) || u.insertSections.count(to.section) || u.reloadSections.count(to.section))
      return "attempt to move a row to index path " + to.description() + " that is also inserted";
    // The insert fails when the path is already in the set, which is how a second move of the same
    // row shows up; the next line does the same for destinations.
    if (!movedFrom.insert(from).second) return "attempt to move index path " + from.description() + " twice";
    if (!movedTo.insert(to).second) return "attempt to move two rows to index path " + to.description();
  }
  // Row counts of the surviving sections that are not reloaded.
  for (long o = 0; o < oldSections; ++o) {
    long n = map[size_t(o)];
    // The contents of a reloaded section are read anew, so its row count is free to change.
    if (n < 0 || u.reloadSections.count(o)) continue;
    auto count = [&](auto& set, long s) {
      return long(std::count_if(set.begin(), set.end(), [&](const IndexPath& p) { return p.section == s; }));
    };
    long deleted = count(u.deletes, o), inserted = count(u.inserts, n);
    long movedOut = long(std::count_if(u.moves.begin(), u.moves.end(), [&](auto& m) { return m.first.section == o; }));
    long movedIn = long(std::count_if(u.moves.begin(), u.moves.end(), [&](auto& m) { return m.second.section == n; }));
    // Five rows with two deleted, one inserted and one moved in must give 5 - 2 + 1 + 1 = 5. A
    // move within the section counts once out and once in and cancels out.
    long want = oldRows(o) - deleted + inserted - movedOut + movedIn;
    if (newCounts[size_t(n)] != want)
      return "Invalid update: invalid number of rows in section " + num(n) +
             ". The number of rows contained in an existing section after the update (" + num(newCounts[size_t(n)]) +
             ") must be equal to the number of rows contained in that section before the update (" + num(oldRows(o)) +
             "), plus or minus the number of rows inserted or deleted from that section (" + num(inserted) +
             " inserted, " + num(deleted) + " deleted) and plus or minus the number of rows moved into or out of "
             "that section (" +
             num(movedIn) + " moved in, " + num(movedOut) + " moved out).";
  }
  if (sectionMap) *sectionMap = std::move(map);
  return {};
}

TableUpdateResult TableView::apply(const Updates& u) {
  ensureLoaded();
  Ref<View> keep = selfView();
  auto ds = dataSource_.lock();
  long newSections = ds ? std::max(0L, ds->numberOfSectionsInTableView(*this)) : 0;
  std::vector<long> counts;
  for (long s = 0; s < newSections; ++s) counts.push_back(std::max(0L, ds->numberOfRowsInSection(*this, s)));
  std::vector<long> map;
  // A refused batch returns before anything is touched, so the cells, the selection and sections_
  // stay as they were.
  if (auto refusal = validate(u, newSections, counts, &map); !refusal.empty()) return TableUpdateResult(refusal);

  // Old rows to new: moves directly; in each surviving section the rows
  // that stay, in order, onto the new rows that are not inserted.
  std::map<IndexPath, IndexPath> rows;
  // Moves are entered first, so that the loop below passes over the moved rows and leaves their
  // destinations free.
  for (auto& [from, to] : u.moves) rows[from] = to;
  std::set<IndexPath> movedTo;
  for (auto& m : u.moves) movedTo.insert(m.second);
  std::set<IndexPath> replaced(u.reloads.begin(), u.reloads.end());
  for (long o = 0; o < long(sections_.size()); ++o) {
    long n = map[size_t(o)];
    if (n < 0) continue;
    bool reloadAll = u.reloadSections.count(o) > 0;
    // The next new row to give out. With four rows, row 1 deleted and one inserted at 0, the old
    // rows 0, 2 and 3 become 1, 2 and 3.
    long nr = 0;
    for (long r = 0; r < sections_[size_t(o)].rows; ++r) {
      IndexPath from{o, r};
      if (u.deletes.count(from) || rows.count(from)) continue;
      while (u.inserts.count({n, nr}) || movedTo.count({n, nr})) ++nr;
      IndexPath to{n, nr++};
      rows[from] = to;
      // The rows of a reloaded section are still mapped, so that the selection can follow them,
      // but their cells are replaced.
      if (reloadAll) replaced.insert(from);
    }
  }
  remap([&](const IndexPath& p) -> std::optional<IndexPath> {
        auto it = rows.find(p);
        // A row without an entry was deleted, with its section or on its own, and loses its cell
        // and its selection.
        if (it == rows.end()) return std::nullopt;
        return it->second;
      },
      replaced);
  return {};
}

void TableView::remap(const PathMap& map, const std::set<IndexPath>& replaced) {
  // Built as a new map because old and new paths overlap: writing row 1 to row 2 in place would
  // overwrite the cell of the old row 2 before its turn.
  std::map<IndexPath, Ref<TableViewCell>> cells;
  for (auto& [path, cell] : visible_) {
    auto to = map(path);
    if (to && !replaced.count(path))
      cells[*to] = cell;
    else
      dropCell(cell);
  }
  visible_ = std::move(cells);
  std::set<IndexPath> selection;
  // The selection ignores the replaced set: a reloaded row gets a new cell but stays selected.
  for (auto& p : selected_)
    if (auto to = map(p)) selection.insert(*to);
  selected_ = std::move(selection);
  // Headers and footers are keyed by section number, which may now mean another section, so they
  // are dropped and made again.
  dropHeadersAndFooters();
  loadGeometry();
  // Comes after loadGeometry(), because the frame and the last-row separator are worked out from
  // the new sections_. layoutCells() then drops the cells that have moved out of sight and fills
  // the gaps.
  for (auto& [path, cell] : visible_) configureCell(*cell, path);
  layoutCells();
}

void TableView::describeAttributes(std::vector<std::string>& out) const {
  ScrollView::describeAttributes(out);
  out.push_back(style_ == TableViewStyle::grouped ? "grouped" : "plain");
  if (editing_) out.push_back("editing");
}

}  // namespace platform::ui
