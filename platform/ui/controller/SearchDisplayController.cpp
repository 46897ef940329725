/*
 * Runs a search over a screen by taking the search bar's callbacks, passing each to the bar's
 * delegate and then driving its own state from them. Editing or a program call leads to setActive,
 * which arranges the bar, freezes the scroll view around it and adds the dimming; text changes
 * then make, reload, show or hide the results table. Ending undoes those steps from what was saved
 * at the beginning: the bar's home or height and the scroll view's setting. The active, beginning
 * and ending flags keep the bar's and the delegates' calls back into this code from starting a
 * step twice.
 */
#include "platform/ui/controller/SearchDisplayController.h"

#include <algorithm>

#include "platform/ui/controller/ViewController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/scroll/ScrollView.h"

namespace platform::ui {

namespace {

// The bar's own style of background behind a bar lifted over the
// contents: a bar tinted clear to show the header it sat in would let
// the rows show through.
class BarBackdrop : public View {
 public:
  // Set from the search bar's style when the bar is moved; the tint passed to the drawing is
  // empty, so the bar's own tint plays no part.
  BarStyle style = BarStyle::defaultStyle;
  void drawDefaultLook(const Layer&, GraphicsContext& context) const override {
    drawBarBackground(context, bounds(), style, std::nullopt, nullptr, false);
  }
};

}  // namespace

SearchBarDelegate::~SearchBarDelegate() = default;
SearchDisplayDelegate::~SearchDisplayDelegate() = default;

SearchDisplayController::SearchDisplayController(Ref<SearchBar> searchBar, WeakRef<ViewController> contentsController)
    : searchBar_(std::move(searchBar)), contents_(std::move(contentsController)) {
  // The bar lives as long as this controller holds it; its callbacks reach
  // the controller only while it lives.
  // The scope bar shows while searching only (see setActive).
  searchBar_->setShowsScopeBar(false);
  // The bar is held by this controller, so its callbacks capture a plain pointer: a strong
  // reference would make a cycle. Another owner can keep the bar longer, which is why each
  // callback tests the shared flag before it touches `self`.
  auto* self = this;
  auto guard = [alive = alive_] { return *alive; };
  searchBar_->shouldBeginEditing = [self, guard](SearchBar& bar) {
    if (!guard()) return true;
    if (auto d = self->barDelegate_.lock())
      if (!d->searchBarShouldBeginEditing(bar)) return false;
    // When the program began the search, active_ is already true by the time the bar asks, so the
    // search is not begun twice. When the bar asks first, beginning_ stops setActive from making
    // it first responder again while it is becoming so.
    if (!self->active_) {
      self->beginning_ = true;
      self->setActive(true, true);
      self->beginning_ = false;
    }
    return true;
  };
  searchBar_->shouldEndEditing = [self, guard](SearchBar& bar) {
    if (!guard()) return true;
    // The delegate is asked even while a search is ending, but its refusal then has no effect: the
    // bar must give up focus for setActive(false) to finish.
    if (auto d = self->barDelegate_.lock()) return d->searchBarShouldEndEditing(bar) || self->ending_;
    return true;
  };
  searchBar_->textDidChange = [self, guard](SearchBar& bar, const std::string& text) {
    if (!guard()) return;
    // The delegate hears the text first, so it can update its data before the results table
    // reloads from it.
    if (auto d = self->barDelegate_.lock()) d->searchBarTextDidChange(bar, text);
    self->textDidChange(text);
  };
  searchBar_->searchButtonClicked = [self, guard](SearchBar& bar) {
    if (!guard()) return;
    if (auto d = self->barDelegate_.lock()) d->searchBarSearchButtonClicked(bar);
  };
  searchBar_->cancelButtonClicked = [self, guard](SearchBar& bar) {
    if (!guard()) return;
    // Told before the search ends, while the bar still holds its text.
    if (auto d = self->barDelegate_.lock()) d->searchBarCancelButtonClicked(bar);
    self->setActive(false, true);
  };
  searchBar_->selectedScopeButtonIndexDidChange = [self, guard](SearchBar& bar, long index) {
    if (!guard()) return;
    if (auto d = self->barDelegate_.lock()) d->searchBarSelectedScopeButtonIndexDidChange(bar, index);
    auto d = self->delegate_.lock();
    // Without a results table nothing is asked; with a table and no delegate the reload goes
    // ahead.
    if (self->results_ && (!d || d->shouldReloadTableForSearchScope(*self, index))) self->results_->reloadData();
  };
}

SearchDisplayController::~SearchDisplayController() {
  *alive_ = false;
  if (results_) results_->removeFromSuperview();
  if (dimming_) dimming_->removeFromSuperview();
  // A search cut short leaves no bar over the contents, nor a list that cannot scroll.
  putBarBack();
  // scroll_ is set only during a search and reset at its end, so this does nothing when no search
  // is running.
  if (auto scroll = scroll_.lock()) scroll->setScrollEnabled(scrolled_);
}

// Kept as well as passed on, since the table may not exist yet; ensureResultsTable hands it over
// when it makes one.
void SearchDisplayController::setSearchResultsDataSource(WeakRef<TableViewDataSource> dataSource) {
  resultsDataSource_ = std::move(dataSource);
  if (results_) results_->setDataSource(resultsDataSource_);
}

void SearchDisplayController::setSearchResultsDelegate(WeakRef<TableViewDelegate> delegate) {
  resultsDelegate_ = std::move(delegate);
  if (results_) results_->setDelegate(resultsDelegate_);
}

// Only a bar that is itself the header counts. One nested inside a header view has that view as
// its superview, and is moved over the contents instead.
bool SearchDisplayController::barIsTableHeader() const {
  auto* table = dynamic_cast<TableView*>(searchBar_->superview());
  return table && table->tableHeaderView() == searchBar_;
}

void SearchDisplayController::resizeBar(Rect frame) {
  searchBar_->setFrame(frame);
  // A table lays its rows out below its header again when it is set anew.
  if (barIsTableHeader()) static_cast<TableView*>(searchBar_->superview())->setTableHeaderView(searchBar_);
}

ScrollView* SearchDisplayController::scrollViewOfBar() const {
  for (View* v = searchBar_->superview(); v; v = v->superview())
    if (auto* scroll = dynamic_cast<ScrollView*>(v)) return scroll;
  return nullptr;
}

// The contents view, or its superview when the contents view scrolls (the
// overlay must not scroll with the rows, nor sit under their headers).
static View* hostView(ViewController* contents) {
  // Checked so that asking for the host does not load the contents view. With no host, a search
  // still becomes active, but without dimming and without moving the bar.
  if (!contents || !contents->isViewLoaded()) return nullptr;
  View* view = contents->view().get();
  if (dynamic_cast<ScrollView*>(view) && view->superview()) return view->superview();
  return view;
}

// The contents view's area in the host's coordinates.
static Rect contentsArea(ViewController* contents, View* host) {
  View* view = contents->view().get();
  return view == host ? host->bounds() : view->convertRectToView(view->bounds(), host);
}

// The bar leaves its place for the top of the contents view, over the
// rows and the results; its frame there follows the host's width.
void SearchDisplayController::moveBarOverContents(View& host) {
  // The superview, index and frame must be noted before the bar is added to the host, since that
  // takes it out of its old place.
  View* parent = searchBar_->superview();
  Home home;
  home.frame = searchBar_->frame();
  if (parent) {
    home.superview = parent->selfView();
    const auto& siblings = parent->subviews();
    home.index = size_t(std::find(siblings.begin(), siblings.end(), searchBar_) - siblings.begin());
  }
  home_ = home;
  const Rect area = contentsArea(searchContentsController(), &host);
  // setActive has already switched the scope bar on, so the height is asked with it showing, at
  // the full width of the contents area.
  const double height = searchBar_->sizeThatFits({area.width(), home.frame.height()}).height;
  const Rect frame = Rect::make(area.minX(), area.minY(), area.width(), height);
  auto backdrop = View::make<BarBackdrop>(frame);
  backdrop->style = searchBar_->barStyle();
  backdrop->setAutoresizingMask(kAutoresizingFlexibleWidth);
  // Added before the bar so that it lies behind it.
  host.addSubview(backdrop);
  backdrop_ = backdrop;
  host.addSubview(searchBar_);
  searchBar_->setFrame(frame);
}

// Can be called at any time: with no home recorded it only drops the backdrop. The index was
// counted with the bar in the list, so it fits the list without it: from [a, bar, b] the index is
// 1, and inserting at 1 into [a, b] gives the old order. If the old superview is gone, the bar
// just leaves the host.
void SearchDisplayController::putBarBack() {
  if (backdrop_) backdrop_->removeFromSuperview();
  backdrop_ = nullptr;
  if (!home_) return;
  const Home home = *home_;
  home_.reset();
  if (auto parent = home.superview.lock())
    parent->insertSubview(searchBar_, home.index);
  else
    searchBar_->removeFromSuperview();
  searchBar_->setFrame(home.frame);
}

Rect SearchDisplayController::areaBelowBar() const {
  auto* contents = searchContentsController();
  View* host = hostView(contents);
  if (!host) return {};
  const Rect bar = searchBar_->convertRectToView(searchBar_->bounds(), host);
  const Rect whole = contentsArea(contents, host);
  // With contents from 0 to 480 and the bar's bottom at 44, the area starts at 44 and is 436 high.
  // A bar ending above the contents leaves the whole area, and one reaching past their bottom
  // leaves a height of zero rather than a negative one.
  const double top = std::max(bar.maxY(), whole.minY());
  return Rect::make(whole.minX(), top, whole.width(), std::max(0.0, whole.maxY() - top));
}

void SearchDisplayController::setActive(bool active, bool animated) {
  // While ending_ is set, calls made from delegates or from the bar losing focus are ignored, so
  // the ending runs once.
  if (active == active_ || ending_) return;
  // A delegate may let go of the controller during the calls below; this reference keeps it alive
  // to the end.
  auto keep = selfRef<SearchDisplayController>();
  if (active) {
    if (auto d = delegate_.lock()) d->searchDisplayControllerWillBeginSearch(*this);
    active_ = true;
    // Taken before the scope bar can make the bar taller; a bar that was not moved gets this
    // height back at the end.
    barHeight_ = searchBar_->frame().height();
    searchBar_->setShowsCancelButton(true, animated);
    const bool header = barIsTableHeader();
    View* host = hostView(searchContentsController());
    if (!searchBar_->scopeButtonTitles().empty()) {
      searchBar_->setShowsScopeBar(true);
      // Only a bar that stays in its place is resized here; one about to move is sized by
      // moveBarOverContents.
      if (header || !host) {
        Rect frame = searchBar_->frame();
        frame.size.height = searchBar_->sizeThatFits(frame.size).height;
        resizeBar(frame);
      }
    }
    auto* scroll = scrollViewOfBar();
    scroll_ = scroll ? std::static_pointer_cast<ScrollView>(scroll->selfView()) : nullptr;
    if (scroll) {
      if (header) {
        // In the scroll view's content coordinates: a header bar at 0 under a top inset of 64
        // gives an offset of -64, which puts the bar just below the inset.
        const Rect bar = searchBar_->convertRectToView(searchBar_->bounds(), scroll);
        scroll->setContentOffset({scroll->contentOffset().x, bar.minY() - scroll->contentInset().top});
      }
      // The setting is saved first, so a scroll view that was already disabled stays so after the
      // search.
      scrolled_ = scroll->isScrollEnabled();
      scroll->setScrollEnabled(false);
    }
    if (!header && host) moveBarOverContents(*host);
    if (host) {
      // Made after the bar has been scrolled or moved, because areaBelowBar measures from where
      // the bar stands now.
      auto dimming = Button::withType(ButtonType::custom, areaBelowBar());
      dimming->setBackgroundColor(Color::rgb(0, 0, 0, 0.4f));
      dimming->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
      // The controller holds the button, so the button's action holds the controller weakly to
      // avoid a cycle.
      WeakRef<SearchDisplayController> weak = keep;
      (void)dimming->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = weak.lock()) self->setActive(false, true);
      });
      // A bar moved over the contents stays above the dimming and the results.
      if (home_)
        host->insertSubviewBelow(dimming, searchBar_.get());
      else
        host->addSubview(dimming);
      dimming_ = dimming;
    }
    if (!beginning_) searchBar_->becomeFirstResponder();
    if (auto d = delegate_.lock()) d->searchDisplayControllerDidBeginSearch(*this);
    return;
  }
  ending_ = true;
  if (auto d = delegate_.lock()) d->searchDisplayControllerWillEndSearch(*this);
  if (showing_) hideResults();
  // The results are hidden before this, so if clearing the text calls textDidChange, showing_ is
  // already false and the hide callbacks are not sent twice.
  searchBar_->setText("");
  searchBar_->resignFirstResponder();
  searchBar_->setShowsCancelButton(false, animated);
  if (searchBar_->showsScopeBar()) {
    searchBar_->setShowsScopeBar(false);
    // Must be tested before putBarBack, which clears home_. A moved bar gets its height back from
    // its saved frame instead.
    if (!home_) {
      Rect frame = searchBar_->frame();
      frame.size.height = barHeight_;
      resizeBar(frame);
    }
  }
  putBarBack();
  if (auto scroll = scroll_.lock()) scroll->setScrollEnabled(scrolled_);
  scroll_.reset();
  if (dimming_) dimming_->removeFromSuperview();
  dimming_ = nullptr;
  // Both flags are cleared before the last callback, so a delegate may begin a new search from it.
  active_ = false;
  ending_ = false;
  if (auto d = delegate_.lock()) d->searchDisplayControllerDidEndSearch(*this);
}

void SearchDisplayController::ensureResultsTable() {
  if (results_) return;
  results_ = View::make<TableView>(Rect{}, TableViewStyle::plain);
  results_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  results_->setDataSource(resultsDataSource_);
  results_->setDelegate(resultsDelegate_);
  // Told after the data source and delegate are set and before the first reload, so the delegate
  // can still change them or the table's look.
  if (auto d = delegate_.lock()) d->didLoadSearchResultsTableView(*this, *results_);
}

void SearchDisplayController::textDidChange(const std::string& text) {
  if (!active_) return;
  if (text.empty()) {
    if (showing_) hideResults();
    return;
  }
  auto keep = selfRef<SearchDisplayController>();
  ensureResultsTable();
  auto d = delegate_.lock();
  // Reloaded before it is shown, so the table does not come into view with the rows of an earlier
  // text.
  if (!d || d->shouldReloadTableForSearchString(*this, text)) results_->reloadData();
  if (!showing_) showResults();
}

void SearchDisplayController::showResults() {
  View* host = hostView(searchContentsController());
  if (auto d = delegate_.lock()) d->willShowSearchResultsTableView(*this, *results_);
  // Measured at each showing, after the delegate's call, so a frame set by willShow is replaced.
  results_->setFrame(areaBelowBar());
  if (host) {
    if (dimming_)
      host->insertSubviewAbove(results_, dimming_.get());
    else
      host->addSubview(results_);
  }
  showing_ = true;
  if (auto d = delegate_.lock()) d->didShowSearchResultsTableView(*this, *results_);
}

void SearchDisplayController::hideResults() {
  if (auto d = delegate_.lock()) d->willHideSearchResultsTableView(*this, *results_);
  // The table is only taken out of view and kept, so the next text in this or a later search uses
  // it again.
  results_->removeFromSuperview();
  showing_ = false;
  if (auto d = delegate_.lock()) d->didHideSearchResultsTableView(*this, *results_);
}

void SearchDisplayController::unloadSearchResultsTableView() {
  auto keep = selfRef<SearchDisplayController>();
  // Ends the search first, so the hide callbacks come before the unload callback, which still
  // receives the table.
  if (active_) setActive(false, false);
  if (!results_) return;
  if (auto d = delegate_.lock()) d->willUnloadSearchResultsTableView(*this, *results_);
  results_->removeFromSuperview();
  results_ = nullptr;
}

}  // namespace platform::ui
