/*
 * Restyles the platform search bar and adds a spinner to its text field. initWithFrame() sets the
 * bar's colours and calls configureSubviews(), which makes the spinner and finds the field;
 * layoutSubviews() later puts the spinner in place. The spinner exists only once that setup has
 * run, so startActivity() and stopActivity() must come after it.
 */
#include "ui/search/JXSearchBar.h"

#include "core/UIDevice.h"

using platform::ui::ActivityIndicatorStyle;
using platform::ui::ActivityIndicatorView;
using platform::ui::AffineTransform;
using platform::ui::BarStyle;
using platform::ui::Color;
using platform::ui::KeyboardAppearance;
using platform::ui::Point;
using platform::ui::View;

namespace {

bool flatSearchBar() { return UIDevice::currentDevice()->OSVersion() >= 7.0f; }

}  // namespace

void JXSearchBar::initWithFrame(Rect frame) {
  SearchBar::initWithFrame(frame);
  if (flatSearchBar()) {
    setBackgroundColor(Color::clear());
    // The platform's black-translucent style.
    setBarStyle(BarStyle::black);
    setTranslucent(true);
    setBarTintColor(Color::clear());
  } else {
    setBarStyle(BarStyle::black);
    setTranslucent(true);
  }
  configureSubviews();
}

void JXSearchBar::configureSubviews() {
  activityIndicator_ = ActivityIndicatorView::withStyle(ActivityIndicatorStyle::white);
  // Stopping hides the opaque square as well, which uncovers the icon again.
  activityIndicator_->setHidesWhenStopped(true);
  // An opaque square over the icon while it spins.
  activityIndicator_->setBackgroundColor(flatSearchBar() ? Color::black() : Color::white(0.15f));
  activityIndicator_->setTransform(AffineTransform::scaling(0.8, 0.8));
  // Looked up once and kept; when none is found, the styling and the placing are skipped and the
  // spinner runs without being in the bar.
  searchTextField_ = searchBarTextField();
  if (searchTextField_) {
    searchTextField_->setTextColor(Color::white(0.9f));
    searchTextField_->setKeyboardAppearance(KeyboardAppearance::dark);
  }
}

Ref<JXSearchBar::TextField> JXSearchBar::searchBarTextField() const {
  const View* start = this;
  if (flatSearchBar()) {
    if (subviews().empty()) return nullptr;
    start = subviews().front().get();
  }
  for (const auto& view : start->subviews())
    if (auto field = std::dynamic_pointer_cast<TextField>(view)) return field;
  return nullptr;
}

void JXSearchBar::layoutSubviews() {
  SearchBar::layoutSubviews();
  if (!searchTextField_) return;
  const Ref<View>& leftView = searchTextField_->leftView();
  if (!leftView) return;
  // Moving it into the view it already is in keeps a single spinner there.
  leftView->addSubview(activityIndicator_);
  const Rect b = leftView->bounds();
  // Placed by its centre, because the scaling also changes the spinner's frame; adding minX and
  // minY keeps it centred even when the bounds do not start at 0.
  activityIndicator_->setCenter(Point{b.minX() + b.width() / 2, b.minY() + b.height() / 2});
}

void JXSearchBar::startActivity() { activityIndicator_->startAnimating(); }

void JXSearchBar::stopActivity() { activityIndicator_->stopAnimating(); }
