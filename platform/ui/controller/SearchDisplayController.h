// The search display controller: a search bar over a screen (its contents
// controller) and a table of results that shows while the bar holds text.
//
// Contract (main thread only):
// - The controller takes over the bar's callbacks and passes each on to its
//   search bar delegate, and its scope bar: hidden until a search begins.
// - Beginning: the bar asks to begin editing; the search bar delegate's
//   shouldBeginEditing may refuse; then willBeginSearch, the controller is
//   active, didBeginSearch. While active the bar shows its cancel button
//   (and its scope bar when it has scope titles) and stands at the top of
//   the contents view: a bar that is its table's header is scrolled there
//   and grows in place; a bar anywhere else (a subview of a header that
//   hides above the first row, say) moves over the contents view, at the
//   top of its visible area, over a background of the bar's style. The scroll view that held the bar stops
//   scrolling, and the part of the contents view below the bar is dimmed.
// - Text: the first non-empty text of a search makes the results table, once
//   for the controller's life (didLoadSearchResultsTableView, with the
//   results data source and delegate set), then shouldReloadTableForSearchString
//   (reloads the table when true), then willShow, the table goes in below
//   the bar, didShow. Later texts only ask shouldReload; an empty text hides
//   the table (willHide, didHide). A scope change asks
//   shouldReloadTableForSearchScope.
// - Ending (setActive(false), the cancel button, or a tap on the dimmed
//   part): willEndSearch; when the table shows, willHide,
//   didHide; the bar loses its text, focus, cancel button and scope bar and
//   goes back where it was (a moved bar into its old superview, at its old
//   place among the siblings, in its old frame), the scroll view scrolls
//   again; inactive; didEndSearch.
// - unloadSearchResultsTableView() (the owner, before it goes): ends an
//   active search, then willUnloadSearchResultsTableView and the table goes.
// The delegates are held weakly.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/ui/controls/SearchBar.h"
#include "platform/ui/table/TableView.h"

namespace platform::ui {

class ScrollView;
class SearchDisplayController;
class ViewController;

class SearchBarDelegate {
 public:
  virtual ~SearchBarDelegate();
  virtual bool searchBarShouldBeginEditing(SearchBar& /*bar*/) { return true; }
  virtual bool searchBarShouldEndEditing(SearchBar& /*bar*/) { return true; }
  virtual void searchBarTextDidChange(SearchBar& /*bar*/, const std::string& /*text*/) {}
  virtual void searchBarSearchButtonClicked(SearchBar& /*bar*/) {}
  virtual void searchBarCancelButtonClicked(SearchBar& /*bar*/) {}
  virtual void searchBarSelectedScopeButtonIndexDidChange(SearchBar& /*bar*/, long /*index*/) {}
};

class SearchDisplayDelegate {
 public:
  virtual ~SearchDisplayDelegate();
  virtual void searchDisplayControllerWillBeginSearch(SearchDisplayController& /*controller*/) {}
  virtual void searchDisplayControllerDidBeginSearch(SearchDisplayController& /*controller*/) {}
  virtual void searchDisplayControllerWillEndSearch(SearchDisplayController& /*controller*/) {}
  virtual void searchDisplayControllerDidEndSearch(SearchDisplayController& /*controller*/) {}
  virtual void didLoadSearchResultsTableView(SearchDisplayController& /*controller*/, TableView& /*table*/) {}
  virtual void willUnloadSearchResultsTableView(SearchDisplayController& /*controller*/, TableView& /*table*/) {}
  virtual void willShowSearchResultsTableView(SearchDisplayController& /*controller*/, TableView& /*table*/) {}
  virtual void didShowSearchResultsTableView(SearchDisplayController& /*controller*/, TableView& /*table*/) {}
  virtual void willHideSearchResultsTableView(SearchDisplayController& /*controller*/, TableView& /*table*/) {}
  virtual void didHideSearchResultsTableView(SearchDisplayController& /*controller*/, TableView& /*table*/) {}
  virtual bool shouldReloadTableForSearchString(SearchDisplayController& /*controller*/,
                                                const std::string& /*text*/) {
    return true;
  }
  virtual bool shouldReloadTableForSearchScope(SearchDisplayController& /*controller*/, long /*scope*/) {
    return true;
  }
};

class SearchDisplayController : public Object {
 public:
  // The bar and the screen are held: the bar strongly, the screen weakly.
  SearchDisplayController(Ref<SearchBar> searchBar, WeakRef<ViewController> contentsController);
  ~SearchDisplayController() override;

  const Ref<SearchBar>& searchBar() const { return searchBar_; }
  ViewController* searchContentsController() const { return contents_.lock().get(); }

  void setDelegate(WeakRef<SearchDisplayDelegate> delegate) { delegate_ = std::move(delegate); }
  SearchDisplayDelegate* delegate() const { return delegate_.lock().get(); }
  void setSearchBarDelegate(WeakRef<SearchBarDelegate> delegate) { barDelegate_ = std::move(delegate); }
  void setSearchResultsDataSource(WeakRef<TableViewDataSource> dataSource);
  void setSearchResultsDelegate(WeakRef<TableViewDelegate> delegate);

  bool isActive() const { return active_; }
  void setActive(bool active, bool animated = false);

  // The results table, made on the first text of a search (null before).
  const Ref<TableView>& searchResultsTableView() const { return results_; }
  // Whether the results table is in view now.
  bool isShowingResults() const { return showing_; }
  void unloadSearchResultsTableView();

 private:
  void textDidChange(const std::string& text);
  void ensureResultsTable();
  void showResults();
  void hideResults();
  ScrollView* scrollViewOfBar() const;
  bool barIsTableHeader() const;
  void resizeBar(Rect frame);
  void moveBarOverContents(View& host);
  void putBarBack();
  Rect areaBelowBar() const;

  Ref<SearchBar> searchBar_;
  WeakRef<ViewController> contents_;
  WeakRef<SearchDisplayDelegate> delegate_;
  WeakRef<SearchBarDelegate> barDelegate_;
  WeakRef<TableViewDataSource> resultsDataSource_;
  WeakRef<TableViewDelegate> resultsDelegate_;
  Ref<TableView> results_;
  Ref<View> dimming_;
  bool active_ = false;
  bool showing_ = false;
  bool ending_ = false;
  bool beginning_ = false;  // asked by the bar, which is becoming first responder
  // The bar's callbacks outlive this controller when the bar does.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool scrolled_ = true;  // the scroll view's own setting, put back at the end
  WeakRef<ScrollView> scroll_;  // the scroll view that held the bar when the search began
  double barHeight_ = SearchBar::kHeight;
  // Where a bar that is no table header sat before the search moved it.
  struct Home {
    WeakRef<View> superview;
    size_t index = 0;
    Rect frame;
  };
  std::optional<Home> home_;
  Ref<View> backdrop_;  // behind a moved bar
};

}  // namespace platform::ui
