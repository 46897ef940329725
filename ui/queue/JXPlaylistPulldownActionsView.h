// The header that hides above the first row of a list and shows when the
// list is pulled down: a band with "Play" and "Shuffle" side by side and,
// optionally, the screen's search bar above it, over a dark frosted
// background with a hairline at the bottom.
//
// The host (the catalog screen) frames it at y = -height in its table,
// forwards the table's drag ends and its search bar's begin and end of
// editing. The header never moves itself: the pull rule only changes the
// table's top inset, which makes room for it (pull = offset y + top inset;
// below -height/2 it expands, above height/2 it collapses, each over
// 0.25 s; `expanded` changes when the animation ends). Main thread only.
#pragma once

#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/view/View.h"
#include "ui/queue/JXPlaylistPullDownButton.h"
#include "ui/queue/JXPlaylistPulldownActionsLine.h"

namespace platform::ui {
class Button;
class ScrollView;
class SearchBar;
}  // namespace platform::ui

class JXPlaylistPulldownActionsViewDelegate {
 public:
  virtual ~JXPlaylistPulldownActionsViewDelegate();
  virtual void playButtonTapped(platform::ui::Button& sender) = 0;
  virtual void shuffleButtonTapped(platform::ui::Button& sender) = 0;
};

class JXPlaylistPulldownActionsView : public platform::ui::View {
 public:
  static constexpr double kExpandDuration = 0.25;
  static constexpr double kLayoutDuration = 0.3;

  // The header with the search bar (or none) and, when enabled, the buttons.
  static Ref<JXPlaylistPulldownActionsView> withSearchBar(const Ref<platform::ui::SearchBar>& searchBar,
                                                          bool buttonsEnabled);
  // Its height: the search bar's plus the band, the bar's alone, or the band alone.
  static double heightFor(const platform::ui::SearchBar* searchBar, bool buttonsEnabled);

  Ref<JXPlaylistPulldownActionsViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<JXPlaylistPulldownActionsViewDelegate>& delegate) { delegate_ = delegate; }
  const Ref<JXPlaylistPullDownButton>& playButton() const { return playButton_; }
  const Ref<JXPlaylistPullDownButton>& shuffleButton() const { return shuffleButton_; }
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded) { expanded_ = expanded; }
  bool shouldFadeOutButtonsForSearch() const { return fadeOutForSearch_; }
  void setShouldFadeOutButtonsForSearch(bool fade) { fadeOutForSearch_ = fade; }
  bool hasButtons() const { return playButton_ && shuffleButton_; }
  const Ref<platform::ui::SearchBar>& searchBar() const { return searchBar_; }
  bool isSearchBarActive() const { return searchBarActive_; }
  const Ref<platform::ui::Toolbar>& frostedView() const { return frostedView_; }
  const Ref<platform::ui::View>& darkenedView() const { return darkenedView_; }
  const Ref<JXPlaylistPulldownActionsLine>& lineView() const { return lineView_; }

  void layoutSubviews() override;
  void layoutSubviewsAnimated(bool animated);
  void playButtonTapped(platform::ui::Button& sender);
  void shuffleButtonTapped(platform::ui::Button& sender);
  bool searchBarShouldBeginEditing(platform::ui::SearchBar& searchBar);
  bool searchBarShouldEndEditing(platform::ui::SearchBar& searchBar);
  // The pull rule, when the finger lifts from the host's table.
  void scrollViewDidEndDragging(platform::ui::ScrollView& scrollView, bool willDecelerate);

 private:
  void build(const Ref<platform::ui::SearchBar>& searchBar, bool buttonsEnabled);
  void layoutNow();
  void setInsetTop(platform::ui::ScrollView& scrollView, double top, bool expanded);

  WeakRef<JXPlaylistPulldownActionsViewDelegate> delegate_;
  Ref<JXPlaylistPullDownButton> playButton_;
  Ref<JXPlaylistPullDownButton> shuffleButton_;
  bool expanded_ = false;
  bool fadeOutForSearch_ = false;
  Ref<platform::ui::SearchBar> searchBar_;
  bool searchBarActive_ = false;
  Ref<platform::ui::Toolbar> frostedView_;
  Ref<platform::ui::View> darkenedView_;
  Ref<JXPlaylistPulldownActionsLine> lineView_;
};
