/*
 * Builds a header from background layers, optional buttons and an optional search bar, and works
 * out their frames from its own bounds in one routine. Layout passes call that routine directly,
 * while the start and end of search editing run it inside an animation, after changing the flag
 * that decides the buttons' alpha. Button taps go out through a weakly held delegate. Drag ends
 * take a separate path: they compare the pull with half the header's height and animate the
 * table's top inset.
 */
#include "ui/queue/JXPlaylistPulldownActionsView.h"

#include "core/UIDevice.h"
#include "platform/ui/controls/SearchBar.h"
#include "platform/ui/scroll/ScrollView.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;

namespace {
constexpr double kMargin = 1;
}  // namespace

JXPlaylistPulldownActionsViewDelegate::~JXPlaylistPulldownActionsViewDelegate() = default;

Ref<JXPlaylistPulldownActionsView> JXPlaylistPulldownActionsView::withSearchBar(const Ref<SearchBar>& searchBar,
                                                                                bool buttonsEnabled) {
  auto header = View::make<JXPlaylistPulldownActionsView>();
  header->build(searchBar, buttonsEnabled);
  return header;
}

// The bar is tested for null before its frame is read. A bar 44 points high gives 44 without
// buttons, or 44 plus the button height with them.
double JXPlaylistPulldownActionsView::heightFor(const SearchBar* searchBar, bool buttonsEnabled) {
  if (!searchBar) return JXPlaylistPullDownButton::height();
  return searchBar->frame().height() + (buttonsEnabled ? JXPlaylistPullDownButton::height() : 0);
}

void JXPlaylistPulldownActionsView::build(const Ref<SearchBar>& searchBar, bool buttonsEnabled) {
  setBackgroundColor(Color::clear());
  expanded_ = false;
  fadeOutForSearch_ = false;
  frostedView_ = View::make<Toolbar>();
  frostedView_->setBarStyle(BarStyle::black);
  frostedView_->setTranslucent(UIDevice::currentDevice()->OSVersion() >= 7.0f);
  addSubview(frostedView_);
  darkenedView_ = View::make<View>();
  darkenedView_->setBackgroundColor(Color::black());
  darkenedView_->setAlpha(0.5f);
  addSubview(darkenedView_);
  if (buttonsEnabled) {
    // The header holds the buttons and they hold their handlers, so a strong reference captured
    // here would form a cycle and keep the header alive.
    WeakRef<JXPlaylistPulldownActionsView> weak = std::static_pointer_cast<JXPlaylistPulldownActionsView>(selfView());
    auto button = [&](const char* text, const char* image, void (JXPlaylistPulldownActionsView::*method)(Button&)) {
      auto made = View::make<JXPlaylistPullDownButton>();
      made->setBackgroundColor(Color::clear());
      made->setText(text);
      made->setImage(UIImage::tintedImageWithColor(UIImage::imageForCurrentOSNamed(image), UIColor::lightOrangeColor()));
      made->addTarget(kControlEventTouchUpInside, [weak, method](Control& sender, const Event*) {
        // The member pointer selects which of the header's methods the tap runs. Once the header
        // is gone the lock gives null and the tap is dropped.
        if (auto self = weak.lock()) ((*self).*method)(static_cast<Button&>(sender));
      });
      addSubview(made);
      return made;
    };
    playButton_ = button("Play", "SmallPlay", &JXPlaylistPulldownActionsView::playButtonTapped);
    shuffleButton_ = button("Shuffle", "Shuffle-big", &JXPlaylistPulldownActionsView::shuffleButtonTapped);
  }
  if (searchBar) {
    searchBar_ = searchBar;
    addSubview(searchBar_);
  }
  lineView_ = View::make<JXPlaylistPulldownActionsLine>();
  lineView_->setAlpha(0.35f);
  addSubview(lineView_);
}

void JXPlaylistPulldownActionsView::layoutSubviews() {
  View::layoutSubviews();
  layoutSubviewsAnimated(false);
}

void JXPlaylistPulldownActionsView::layoutSubviewsAnimated(bool animated) {
  if (!animated) {
    layoutNow();
    return;
  }
  WeakRef<JXPlaylistPulldownActionsView> weak = std::static_pointer_cast<JXPlaylistPulldownActionsView>(selfView());
  View::animate(kLayoutDuration, [weak] {
    if (auto self = weak.lock()) self->layoutNow();
  });
}

// Without buttons the band is 0. With w = 320, h = 100 and a band of, say, 44, top is 56: Play
// gets x 0, y 57, 159 x 42, and Shuffle starts at 160 and runs to the right edge, leaving a gap of
// one point between them.
void JXPlaylistPulldownActionsView::layoutNow() {
  const double w = bounds().size.width;
  const double h = bounds().size.height;
  const double band = hasButtons() ? JXPlaylistPullDownButton::height() : 0;
  const double top = h - band;
  if (frostedView_) frostedView_->setFrame(Rect::make(0, 0, w, h));
  if (darkenedView_ && frostedView_) darkenedView_->setFrame(frostedView_->frame());
  // While searching the bar stands over the list, outside the header.
  if (searchBar_ && searchBar_->superview() == this) {
    // Only the width follows the header; the bar keeps the position and height it already had.
    const Rect bar = searchBar_->frame();
    searchBar_->setFrame(Rect::make(bar.minX(), bar.minY(), w, bar.height()));
  }
  if (playButton_) playButton_->setFrame(Rect::make(0, top + kMargin, w / 2 - kMargin, band - 2 * kMargin));
  // Shuffle is placed from Play's frame, so Play must have been given its new frame first.
  if (shuffleButton_ && playButton_)
    shuffleButton_->setFrame(Rect::make(playButton_->frame().maxX() + kMargin, top + kMargin, w / 2, band - 2 * kMargin));
  if (lineView_) lineView_->setFrame(Rect::make(0, h - 0.5, w, 0.5));
  // The fade is opt-in. While it is off, a layout pass leaves the buttons' alpha alone, and
  // setting the flag shows no effect until the next pass.
  if (hasButtons() && fadeOutForSearch_) {
    const float alpha = searchBarActive_ ? 0.0f : 1.0f;
    playButton_->setAlpha(alpha);
    shuffleButton_->setAlpha(alpha);
  }
}

void JXPlaylistPulldownActionsView::playButtonTapped(Button& sender) {
  if (auto listener = delegate()) listener->playButtonTapped(sender);
}

void JXPlaylistPulldownActionsView::shuffleButtonTapped(Button& sender) {
  if (auto listener = delegate()) listener->shuffleButtonTapped(sender);
}

bool JXPlaylistPulldownActionsView::searchBarShouldBeginEditing(SearchBar&) {
  // Set before the layout call, because layoutNow() reads this flag to choose the buttons' alpha.
  searchBarActive_ = true;
  layoutSubviewsAnimated(true);
  return true;
}

bool JXPlaylistPulldownActionsView::searchBarShouldEndEditing(SearchBar&) {
  searchBarActive_ = false;
  layoutSubviewsAnimated(true);
  return true;
}

// Example with h = 100 and a top inset of 64: lifting the finger at offset -120 gives a pull of
// -56, below -50, so the inset grows to 164. Later, at offset -110, the pull is 54, above 50, and
// the inset returns to 64. Checking expanded_ keeps a header marked as expanded from adding its
// height again.
void JXPlaylistPulldownActionsView::scrollViewDidEndDragging(ScrollView& scrollView, bool) {
  const EdgeInsets inset = scrollView.contentInset();
  const double h = bounds().size.height;
  const double pull = scrollView.contentOffset().y + inset.top;
  if (pull < -h / 2 && !expanded_)
    setInsetTop(scrollView, inset.top + h, true);
  else if (pull > h / 2 && expanded_)
    setInsetTop(scrollView, inset.top - h, false);
}

// The table's bottom inset is read first and written back unchanged, while the side insets become
// 0. Both callbacks hold weak references, so the table or the header may go away during the
// animation.
void JXPlaylistPulldownActionsView::setInsetTop(ScrollView& scrollView, double top, bool expanded) {
  WeakRef<JXPlaylistPulldownActionsView> weak = std::static_pointer_cast<JXPlaylistPulldownActionsView>(selfView());
  WeakRef<ScrollView> table = std::static_pointer_cast<ScrollView>(scrollView.selfView());
  const double bottom = scrollView.contentInset().bottom;
  // The inset is set at once either way, so the flag follows it even when a
  // touch cuts the animation short.
  View::animate(
      kExpandDuration, 0, AnimationCurve::easeOut,
      [table, top, bottom] {
        if (auto list = table.lock()) list->setContentInset({top, 0, bottom, 0});
      },
      [weak, expanded](bool) {
        if (auto self = weak.lock()) self->expanded_ = expanded;
      });
}
