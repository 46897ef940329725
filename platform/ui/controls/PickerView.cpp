/*
 * Shows columns of rows that the user turns to choose one row in each. Setters mark the picker as
 * not loaded; the next query or layout calls load, which matches the wheels to the data source and
 * gives each its row count and height. A wheel makes row views only for the visible range, through
 * makeRowView, and recycles them in a pool. When a turn ends the wheel settles on a row, and a
 * choice made by the user goes through wheelDidSettle to the delegate.
 */
#include "platform/ui/controls/PickerView.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/ui/controls/Label.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/scroll/ScrollView.h"

namespace platform::ui {

PickerViewDataSource::~PickerViewDataSource() = default;
PickerViewDelegate::~PickerViewDelegate() = default;

namespace {

// Row labels the picker makes itself, so that only they are reused as such.
class PickerTitleLabel : public Label {};

}  // namespace

// One component: rows of one height in a scroll view whose middle line is
// the selection. The content insets let the first and the last row reach
// that line.
class PickerView::Wheel : public ScrollView {
 public:
  // Needs selfView, so it runs after the wheel is made. snap_ holds the delegate object for as
  // long as the wheel lives, while the object points back weakly to avoid a cycle.
  void setup(PickerView* owner, long component) {
    owner_ = std::static_pointer_cast<PickerView>(owner->selfView());
    component_ = component;
    setShowsVerticalScrollIndicator(false);
    setShowsHorizontalScrollIndicator(false);
    setBackgroundColor(std::nullopt);
    setScrollsToTop(false);
    auto d = makeRef<Snap>();
    d->wheel = std::static_pointer_cast<Wheel>(selfView());
    snap_ = d;
    setDelegate(snap_);
  }

  long component() const { return component_; }
  long rows() const { return rows_; }
  double rowHeight() const { return rowHeight_; }
  long selected() const { return rows_ > 0 ? selected_ : -1; }
  bool isTurning() const { return isDragging() || isDecelerating() || snapping_; }

  // New numbers: every row view goes back to the pool, the selection stays
  // inside the rows.
  void configure(long rows, double rowHeight) {
    rows_ = std::max(0L, rows);
    // The height is a divisor in the row calculations, so zero or less falls back to the default.
    rowHeight_ = rowHeight > 0 ? rowHeight : defaultRowHeight();
    // With row 7 selected and only 5 rows left, the selection becomes row 4. Without rows it is 0,
    // which selected() reports as -1.
    selected_ = std::clamp(selected_, 0L, std::max(0L, rows_ - 1));
    for (auto& [row, view] : shown_) retire(view);
    shown_.clear();
    fitToBounds();
  }

  // Insets and offset after a change of the numbers or the bounds.
  void fitToBounds() {
    // In a wheel 216 high with rows of 32 the inset is 92. Row 0 then rests at offset -92, with
    // its middle at the wheel's middle line.
    double pad = std::max(0.0, (bounds().height() - rowHeight_) / 2);
    setContentInset({pad, 0, pad, 0});
    setContentSize({bounds().width(), double(rows_) * rowHeight_});
    snapping_ = false;
    userTurn_ = false;
    // Comes after the insets, which offsetForRow reads. The jump is not animated, and the flags
    // cleared above end any turn under way.
    setContentOffset(offsetForRow(selected_));
    setNeedsLayout();
  }

  void select(long row, bool animated) {
    if (rows_ == 0) return;
    selected_ = std::clamp(row, 0L, rows_ - 1);
    // Keeps settle from telling the delegate about a selection made in code.
    userTurn_ = false;
    moveTo(selected_, animated);
  }

  Point offsetForRow(long row) const { return {contentOffset().x, double(row) * rowHeight_ - contentInset().top}; }
  // The inverse of offsetForRow, rounded to the nearest row. With an inset of 92 and rows of 32,
  // offset -50 gives 42 / 32 = 1.3, so row 1. Offsets beyond the ends give the first or last row;
  // no rows give -1.
  long rowAtOffset(double y) const {
    if (rows_ == 0) return -1;
    return std::clamp(long(std::lround((y + contentInset().top) / rowHeight_)), 0L, rows_ - 1);
  }
  bool restsOnRow() const {
    long row = rowAtOffset(contentOffset().y);
    // The tolerance absorbs rounding in the offsets; an exact comparison could make settle start
    // another move for a difference nobody sees. A wheel without rows counts as at rest.
    return row < 0 || std::abs(offsetForRow(row).y - contentOffset().y) < 1e-6;
  }

  Ref<View> viewForRow(long row) const {
    auto it = shown_.find(row);
    return it == shown_.end() ? nullptr : it->second;
  }

  void layoutSubviews() override {
    ScrollView::layoutSubviews();
    auto owner = owner_.lock();
    if (!owner || rows_ == 0) return;
    Rect b = bounds();
    long first = std::max(0L, long(std::floor(b.minY() / rowHeight_)));
    // A row that begins exactly at the lower edge is left out: with maxY 96 and rows of 32,
    // ceil(3) - 1 makes row 2 the last.
    long last = std::min(rows_ - 1, long(std::ceil(b.maxY() / rowHeight_)) - 1);
    // Rows out of sight are retired before new ones are made, so their views can be used again in
    // this same pass.
    for (auto it = shown_.begin(); it != shown_.end();) {
      if (it->first < first || it->first > last) {
        retire(it->second);
        it = shown_.erase(it);
      } else {
        ++it;
      }
    }
    for (long row = first; row <= last; ++row) {
      if (shown_.count(row)) continue;
      Ref<View> reusing;
      if (!pool_.empty()) {
        reusing = pool_.back();
        pool_.pop_back();
      }
      auto view = owner->makeRowView(row, component_, reusing);
      if (!view) continue;
      view->setFrame(Rect::make(0, double(row) * rowHeight_, b.width(), rowHeight_));
      addSubview(view);
      shown_[row] = view;
    }
  }

  void describeAttributes(std::vector<std::string>& out) const override {
    ScrollView::describeAttributes(out);
    out.push_back("component=" + std::to_string(component_));
    out.push_back("rows=" + std::to_string(rows_));
    out.push_back("selected=" + std::to_string(selected()));
  }

 protected:
  // From here the movement counts as the user's, until settle reports it or code selects a row.
  // dragged_ tells a mere touch from a drag when the touch is cancelled.
  void trackingTouchBegan(const Touch&) override {
    snapping_ = false;
    userTurn_ = true;
    dragged_ = false;
  }
  void didBeginDragging() override { dragged_ = true; }
  void trackingTouchEndedWithoutDrag(const Touch& touch) override {
    if (rows_ == 0) return;
    // The location includes the scroll offset, so dividing gives the row directly: y 70 with rows
    // of 32 is row 2. A tap above the first or below the last row goes to the row nearest the
    // middle.
    long tapped = long(std::floor(touch.locationInView(this).y / rowHeight_));
    if (tapped < 0 || tapped >= rows_) tapped = rowAtOffset(contentOffset().y);
    moveTo(tapped, true);
  }
  void trackingTouchCancelled() override {
    // A touch that caught a turning wheel and went away: rest on a row.
    if (!dragged_) moveTo(rowAtOffset(contentOffset().y), true);
  }

 private:
  struct Snap : Object, ScrollViewDelegate {
    WeakRef<Wheel> wheel;
    void scrollViewWillEndDragging(ScrollView&, Point, Point* target) override {
      // Moves the end of the glide onto a row. With an inset of 92 and rows of 32, a target of 10
      // is nearest row 3 and becomes 3 * 32 - 92 = 4.
      if (auto w = wheel.lock(); w && w->rows_ > 0) *target = w->offsetForRow(w->rowAtOffset(target->y));
    }
    void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) override {
      // When the wheel still glides, settling waits for scrollViewDidEndDecelerating.
      if (auto w = wheel.lock(); w && !willDecelerate) w->settle();
    }
    void scrollViewDidEndDecelerating(ScrollView&) override {
      if (auto w = wheel.lock()) w->settle();
    }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override {
      if (auto w = wheel.lock()) {
        // Cleared first, because settle may start another move that sets it again.
        w->snapping_ = false;
        w->settle();
      }
    }
  };

  void moveTo(long row, bool animated) {
    Point target = offsetForRow(row);
    // With no distance to cover there is no animation to wait for, so settle is called here
    // directly. Otherwise it follows from scrollViewDidEndScrollingAnimation.
    if (!animated || target == contentOffset()) {
      snapping_ = false;
      setContentOffset(target);
      settle();
      return;
    }
    snapping_ = true;
    setContentOffset(target, true);
  }

  // At rest: onto the nearest row first, then the user's choice is told.
  void settle() {
    if (rows_ == 0) return;
    // Off a row, the wheel only starts moving to the nearest one; settle runs again once it gets
    // there, and userTurn_ survives until then.
    if (!restsOnRow()) {
      moveTo(rowAtOffset(contentOffset().y), true);
      return;
    }
    long row = rowAtOffset(contentOffset().y);
    // Reads and clears the flag in one step, so one turn is reported at most once, and a turn back
    // to the same row not at all.
    bool user = std::exchange(userTurn_, false);
    if (row == selected_) return;
    // Stored before the owner is told, so a delegate that asks for the selected row during the
    // call gets the new one.
    selected_ = row;
    if (user)
      if (auto owner = owner_.lock()) owner->wheelDidSettle(component_, row);
  }

  void retire(const Ref<View>& view) {
    view->removeFromSuperview();
    pool_.push_back(view);
    // Caps the pool at 16 views; the oldest is dropped first.
    if (pool_.size() > 16) pool_.erase(pool_.begin());
  }

  WeakRef<PickerView> owner_;
  Ref<Snap> snap_;
  long component_ = 0;
  long rows_ = 0;
  double rowHeight_ = 32;
  long selected_ = 0;
  bool snapping_ = false;
  bool userTurn_ = false;
  bool dragged_ = false;
  std::map<long, Ref<View>> shown_;
  std::vector<Ref<View>> pool_;
};

double PickerView::defaultRowHeight() { return DeviceTraits::current().flat() ? 32 : 44; }

PickerView::PickerView() = default;
PickerView::~PickerView() = default;

void PickerView::initWithFrame(Rect frame) {
  // Only a frame with neither width nor height gets the natural size; one with either of them is
  // kept as given.
  if (frame.size.width <= 0 && frame.size.height <= 0) frame.size = {kNaturalWidth, kNaturalHeight};
  View::initWithFrame(frame);
  setBackgroundColor(std::nullopt);
  setClipsToBounds(true);
  // The lines must exist before a wheel is made, since load inserts wheels beneath the top one.
  for (auto* line : {&topLine_, &bottomLine_}) {
    *line = View::make<View>();
    (*line)->setBackgroundColor(Color::white(0.78f));
    (*line)->setUserInteractionEnabled(false);
    (*line)->setHidden(true);
    addSubview(*line);
  }
}

// Asked on first use, so that a data source may finish its own set-up first.
void PickerView::setDataSource(WeakRef<PickerViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  loaded_ = false;
  setNeedsLayout();
}

void PickerView::setDelegate(WeakRef<PickerViewDelegate> delegate) {
  delegate_ = std::move(delegate);
  loaded_ = false;
  setNeedsLayout();
}

void PickerView::setShowsSelectionIndicator(bool on) {
  showsSelectionIndicator_ = on;
  topLine_->setHidden(!on);
  bottomLine_->setHidden(!on);
}

void PickerView::setTitleFont(const Font& font) {
  titleFont_ = font;
  loaded_ = false;
  setNeedsLayout();
}

void PickerView::setTitleColor(Color color) {
  titleColor_ = color;
  loaded_ = false;
  setNeedsLayout();
}

void PickerView::ensureLoaded() const {
  // Lets const queries load on demand, so that a count or selection asked for before the first
  // layout is already right.
  if (!loaded_) const_cast<PickerView*>(this)->load();
}

void PickerView::load() {
  checkMainThread("PickerView::reloadAllComponents");
  // Set before the data source is asked, so that a query it makes on the picker does not start
  // load again.
  loaded_ = true;
  auto source = dataSource_.lock();
  long n = source ? std::max(0L, source->numberOfComponentsInPickerView(*this)) : 0;
  // Surplus wheels go from the end and the others are kept, so their selections survive a reload
  // as far as the new row counts allow.
  while (long(wheels_.size()) > n) {
    wheels_.back()->removeFromSuperview();
    wheels_.pop_back();
  }
  while (long(wheels_.size()) < n) {
    auto wheel = View::make<Wheel>(Rect::make(0, 0, 0, bounds().height()));
    wheel->setup(this, long(wheels_.size()));
    // Below the lines, which would otherwise be covered by the wheels' rows.
    insertSubviewBelow(wheel, topLine_.get());
    wheels_.push_back(wheel);
  }
  auto d = delegate_.lock();
  for (auto& w : wheels_) {
    long rows = source ? source->numberOfRowsInComponent(*this, w->component()) : 0;
    auto height = d ? d->rowHeightForComponent(*this, w->component()) : std::nullopt;
    w->configure(rows, height.value_or(defaultRowHeight()));
  }
  placeWheels();
  setNeedsLayout();
}

void PickerView::reloadAllComponents() { load(); }

void PickerView::reloadComponent(long component) {
  // May itself load everything on first use. After that only this wheel is configured again, and
  // the others keep their views and offsets.
  ensureLoaded();
  if (component < 0 || component >= long(wheels_.size())) return;
  auto source = dataSource_.lock();
  auto d = delegate_.lock();
  auto& w = wheels_[size_t(component)];
  long rows = source ? source->numberOfRowsInComponent(*this, component) : 0;
  auto height = d ? d->rowHeightForComponent(*this, component) : std::nullopt;
  w->configure(rows, height.value_or(defaultRowHeight()));
}

long PickerView::numberOfComponents() const {
  ensureLoaded();
  return long(wheels_.size());
}

long PickerView::numberOfRowsInComponent(long component) const {
  ensureLoaded();
  return component >= 0 && component < long(wheels_.size()) ? wheels_[size_t(component)]->rows() : 0;
}

Size PickerView::rowSizeForComponent(long component) const {
  ensureLoaded();
  if (component < 0 || component >= long(wheels_.size())) return {};
  auto& w = wheels_[size_t(component)];
  return {w->bounds().width(), w->rowHeight()};
}

void PickerView::selectRow(long row, long component, bool animated) {
  checkMainThread("PickerView::selectRow");
  ensureLoaded();
  if (component < 0 || component >= long(wheels_.size())) return;
  // The wheel clamps the row, so one past the end selects the last; a component out of range was
  // ignored above.
  wheels_[size_t(component)]->select(row, animated);
}

long PickerView::selectedRowInComponent(long component) const {
  ensureLoaded();
  return component >= 0 && component < long(wheels_.size()) ? wheels_[size_t(component)]->selected() : -1;
}

Ref<View> PickerView::viewForRow(long row, long component) const {
  ensureLoaded();
  if (component < 0 || component >= long(wheels_.size())) return nullptr;
  // Makes any rows still waiting for layout. A row outside the visible range has no view and gives
  // null.
  wheels_[size_t(component)]->layoutIfNeeded();
  return wheels_[size_t(component)]->viewForRow(row);
}

Ref<ScrollView> PickerView::wheelForComponent(long component) const {
  ensureLoaded();
  return component >= 0 && component < long(wheels_.size()) ? wheels_[size_t(component)] : nullptr;
}

bool PickerView::isTurning() const {
  return std::any_of(wheels_.begin(), wheels_.end(), [](auto& w) { return w->isTurning(); });
}

void PickerView::setFrame(Rect frame) {
  Size old = bounds().size;
  View::setFrame(frame);
  // Wheel frames depend on the size alone, so a plain move leaves them untouched.
  if (bounds().size != old) placeWheels();
}

void PickerView::setBounds(Rect b) {
  Size old = bounds().size;
  View::setBounds(b);
  if (bounds().size != old) placeWheels();
}

void PickerView::placeWheels() {
  // Setting the frame during initialization can lead here before the lines are made.
  if (!topLine_) return;
  Rect b = bounds();
  double rowHeight = defaultRowHeight();
  auto d = delegate_.lock();
  size_t n = wheels_.size();
  std::vector<std::optional<double>> asked(n);
  double fixed = 0;
  size_t open = 0;
  for (size_t i = 0; i < n; ++i) {
    if (d) asked[i] = d->widthForComponent(*this, long(i));
    if (asked[i]) fixed += std::max(0.0, *asked[i]);
    else ++open;
  }
  double gaps = n > 1 ? kComponentSpacing * double(n - 1) : 0;
  // Components without a width of their own share what is left. If margin and spacing were both
  // 10, a picker 320 wide with one component of 100 and one open would give the open one 320 - 20
  // - 10 - 100 = 190.
  double share = open ? std::max(0.0, (b.width() - 2 * kSideMargin - gaps - fixed) / double(open)) : 0;
  double total = gaps;
  for (auto& a : asked) total += a ? std::max(0.0, *a) : share;
  // Centres the group; one wider than the picker starts at the left edge and runs over the right.
  double x = b.minX() + std::max(0.0, (b.width() - total) / 2);
  for (size_t i = 0; i < n; ++i) {
    double w = asked[i] ? std::max(0.0, *asked[i]) : share;
    Size old = wheels_[i]->bounds().size;
    wheels_[i]->setFrame(Rect::make(std::round(x), b.minY(), std::round(w), b.height()));
    // This method runs in each layout pass, and fitToBounds ends a turn and resets the offset, so
    // it is called only for a new size.
    if (wheels_[i]->bounds().size != old) wheels_[i]->fitToBounds();
    x += w + kComponentSpacing;
    rowHeight = wheels_[i]->rowHeight();
  }
  // The lines follow the last wheel's row height, or the default without wheels. At height 216 and
  // rows of 32 they lie at 92 and 123.5.
  double top = std::round(b.minY() + (b.height() - rowHeight) / 2);
  topLine_->setFrame(Rect::make(b.minX(), top, b.width(), 0.5));
  bottomLine_->setFrame(Rect::make(b.minX(), top + rowHeight - 0.5, b.width(), 0.5));
}

void PickerView::layoutSubviews() {
  View::layoutSubviews();
  ensureLoaded();
  placeWheels();
}

// The delegate's own view comes first and may be the recycled one it is offered. Otherwise a label
// shows its title, or stays blank without one. The cast gives null for a recycled view the
// delegate supplied, so such a view is not filled with text.
Ref<View> PickerView::makeRowView(long row, long component, Ref<View> reusing) {
  auto d = delegate_.lock();
  if (d)
    if (auto view = d->viewForRow(*this, row, component, reusing)) return view;
  auto label = std::dynamic_pointer_cast<PickerTitleLabel>(reusing);
  if (!label) {
    label = View::make<PickerTitleLabel>();
    label->setTextAlignment(TextAlignment::center);
    label->setBackgroundColor(std::nullopt);
  }
  // Set on each use, as a recycled label still carries the font, colour and text of its former
  // row.
  label->setFont(titleFont_);
  label->setTextColor(titleColor_);
  label->setText(d ? d->titleForRow(*this, row, component).value_or("") : "");
  return label;
}

void PickerView::wheelDidSettle(long component, long row) {
  // The delegate may drop the last reference to the picker in its callback; this one keeps it
  // alive until the call returns.
  Ref<View> keep = selfView();
  if (auto d = delegate_.lock()) d->didSelectRow(*this, row, component);
}

Size PickerView::sizeThatFits(Size) const { return {kNaturalWidth, kNaturalHeight}; }

void PickerView::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  std::string rows;
  for (auto& w : wheels_) rows += (rows.empty() ? "" : ", ") + std::to_string(w->selected());
  out.push_back("selected=[" + rows + "]");
  if (showsSelectionIndicator_) out.push_back("indicator");
}

}  // namespace platform::ui
