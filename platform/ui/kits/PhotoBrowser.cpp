/*
 * Shows photos as sideways pages, with a thumbnail strip and bars that follow the centre page.
 * Movement runs through the album's content offset: a drag, a button or the scrubber changes it,
 * contentOffsetDidChange() works out the new centre page, tile() swaps page views in and out, and
 * the delegate call leads to updateChrome(). That in turn sets the scrubber's selection, which
 * sends no event, so the circle ends there. Counts are read from the data sources only in
 * reloadData(), so it must be called whenever the number of photos changes.
 */
#include "platform/ui/kits/PhotoBrowser.h"

#include <algorithm>
#include <cmath>

#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/view/GestureRecognizer.h"

namespace platform::ui {

PhotoPageViewDelegate::~PhotoPageViewDelegate() = default;
AlbumViewDataSource::~AlbumViewDataSource() = default;
AlbumViewDelegate::~AlbumViewDelegate() = default;
PhotoScrubberDataSource::~PhotoScrubberDataSource() = default;

// ---- PhotoPageView

void PhotoPageView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::black());
  setClipsToBounds(true);
  imageView_ = View::make<ImageView>(bounds());
  imageView_->setContentMode(ContentMode::scaleAspectFit);
  addSubview(imageView_);
  auto doubleTap = makeRef<TapGestureRecognizer>([this](GestureRecognizer& r) {
    if (auto d = delegate()) d->photoPageViewDidDoubleTap(*this, r.locationInView(this));
  });
  doubleTap->numberOfTapsRequired = 2;
  addGestureRecognizer(doubleTap);
}

// Layout must run again because the fitted size depends on the photo's dimensions, which may
// differ from the last photo's.
void PhotoPageView::setImage(const Ref<Image>& image, const PhotoInfo& info) {
  info_ = info;
  imageView_->setImage(image);
  setNeedsLayout();
}

void PhotoPageView::setZoomScale(double scale) {
  zoomScale_ = std::max(1.0, scale);
  setNeedsLayout();
}

void PhotoPageView::setZoomsBeyondPixelSize(bool on) {
  zoomsBeyondPixelSize_ = on;
  setNeedsLayout();
}

void PhotoPageView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  Size fit{b.width(), b.height()};
  // The stated pixel size wins over the image's own, so a small thumbnail is laid out at the size
  // the full photo will have. With neither known, the image view fills the page.
  Size photo = info_.pixelSize.value_or(image() ? image()->size() : Size{0, 0});
  if (photo.width > 0 && photo.height > 0) {
    // The smaller ratio keeps the whole photo inside. In 320x480 a 1600x1200 photo gets min(0.2,
    // 0.4) = 0.2, so 320x240. A 100x50 photo would get 3.2 but is held at 1 unless zooming beyond
    // the pixel size is allowed.
    double ratio = std::min(b.width() / photo.width, b.height() / photo.height);
    if (!zoomsBeyondPixelSize_) ratio = std::min(ratio, 1.0);
    fit = {photo.width * ratio, photo.height * ratio};
  }
  // Zoom multiplies the fitted size around the page's centre: 320x240 at zoom 2 becomes 640x480
  // with its left edge at -160, and the page clips the rest.
  fit = {fit.width * zoomScale_, fit.height * zoomScale_};
  imageView_->setFrame(Rect::make(b.midX() - fit.width / 2, b.midY() - fit.height / 2, fit.width, fit.height));
}

// ---- AlbumView

void AlbumView::initWithFrame(Rect frame) {
  ScrollView::initWithFrame(frame);
  setPagingEnabled(true);
  setShowsHorizontalScrollIndicator(false);
  setShowsVerticalScrollIndicator(false);
  setBackgroundColor(Color::black());
}

// Rounds to the nearest page, so the answer changes halfway between two: at a width of 320, offset
// 150 is page 0 and 170 is page 1. The early return avoids dividing by a zero width and clamping
// to an upper bound of -1.
long AlbumView::pageAtOffset() const {
  const double w = bounds().width();
  if (w <= 0 || count_ == 0) return 0;
  return std::clamp<long>(std::lround(contentOffset().x / w), 0, count_ - 1);
}

void AlbumView::setCenterPageIndex(long index) {
  if (count_ > 0) index = std::clamp<long>(index, 0, count_ - 1);
  else index = 0;
  // Keeps contentOffsetDidChange() from treating this move as a scroll, which would call the
  // delegate. center_ is set before tile(), which picks its pages around it.
  silent_ = true;
  center_ = index;
  setContentOffset({index * bounds().width(), 0});
  silent_ = false;
  tile();
}

Ref<PhotoPageView> AlbumView::centerPage() const {
  auto it = pages_.find(center_);
  return it == pages_.end() ? nullptr : it->second;
}

// Returns every page held, in index order, including neighbours that are wholly scrolled out of
// sight.
std::vector<Ref<PhotoPageView>> AlbumView::visiblePages() const {
  std::vector<Ref<PhotoPageView>> out;
  for (auto& [i, page] : pages_) out.push_back(page);
  return out;
}

void AlbumView::moveToPageAtIndex(long index, bool animated, bool updateVisiblePagesWhileScrolling) {
  if (count_ == 0) return;
  index = std::clamp<long>(index, 0, count_ - 1);
  // Holds back page changes until the animation arrives. A move from page 0 to 5 would otherwise
  // tile and report each page passed on the way.
  if (!updateVisiblePagesWhileScrolling && animated) movingTo_ = index;
  setContentOffset({index * bounds().width(), 0}, animated);
}

void AlbumView::contentOffsetDidChange() {
  if (silent_) return;
  if (movingTo_) {
    // Pages stay until the move has arrived.
    if (std::fabs(contentOffset().x - *movingTo_ * bounds().width()) > 0.5) return;
    movingTo_.reset();
  }
  long page = pageAtOffset();
  if (page == center_) return;
  // The first call comes while center_ still names the old page; the second comes after tile(),
  // when the new page has been asked for and the index is up to date.
  if (auto d = albumDelegate()) d->albumViewWillChangeCenterPage(*this);
  center_ = page;
  tile();
  if (auto d = albumDelegate()) d->albumViewDidChangeCenterPage(*this);
}

void AlbumView::reloadData() {
  // Pages go into the reuse queue before the data source is asked again, so it can dequeue them
  // for the new contents.
  for (auto& [i, page] : pages_) {
    page->removeFromSuperview();
    reusable_[page->reuseIdentifier()].push_back(page);
  }
  pages_.clear();
  auto* source = dataSource();
  count_ = source ? std::max(0L, source->numberOfPhotosInAlbumView(*this)) : 0;
  const Rect b = bounds();
  setContentSize({count_ * b.width(), b.height()});
  // Recorded here so that the next layoutSubviews() does not repeat the work for the same size.
  laidOutSize_ = b.size;
  // Keeps the place where possible: centre page 9 stays 9 if it still exists and becomes 3 when
  // only 4 photos remain.
  setCenterPageIndex(center_);
}

void AlbumView::tile() {
  auto* source = dataSource();
  if (!source) return;
  const Rect b = bounds();
  // The range shrinks at both ends of the album. With no photos, last is -1 and first is 0, so the
  // loop that adds pages does not run.
  const long first = std::max(0L, center_ - 1), last = std::min(count_ - 1, center_ + 1);
  // Pages out of range are queued before new ones are requested, so one that just left on one side
  // can come back on the other.
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (it->first < first || it->first > last) {
      it->second->removeFromSuperview();
      reusable_[it->second->reuseIdentifier()].push_back(it->second);
      it = pages_.erase(it);
    } else {
      ++it;
    }
  }
  for (long i = first; i <= last; ++i) {
    if (pages_.count(i)) continue;
    Ref<PhotoPageView> page = source->pageViewAtIndex(*this, i);
    if (!page) continue;
    page->setIndex(i);
    // A reused page may still be zoomed from its previous photo.
    page->setZoomScale(1);
    page->setFrame(Rect::make(i * b.width(), 0, b.width(), b.height()));
    // Entered before the photo is requested, so that the check afterwards can tell whether this
    // page still stands at this index. The image is set even when null, which keeps a reused page
    // from showing its former photo.
    pages_[i] = page;
    addSubview(page);
    PhotoInfo info;
    Ref<Image> image = source->photoAtIndex(*this, i, info);
    // The data source may have reloaded meanwhile.
    if (pages_.count(i) && pages_[i] == page) page->setImage(image, info);
  }
}

void AlbumView::layoutSubviews() {
  ScrollView::layoutSubviews();
  const Rect b = bounds();
  // Only a change of size needs work here; a change of the bounds' origin alone does not.
  if (b.size == laidOutSize_) return;
  laidOutSize_ = b.size;
  setContentSize({count_ * b.width(), b.height()});
  for (auto& [i, page] : pages_) page->setFrame(Rect::make(i * b.width(), 0, b.width(), b.height()));
  silent_ = true;
  // The offset is taken from the centre page because the old one no longer fits. Page 2 sits at
  // 640 when pages are 320 wide; at 480 wide that offset would round to page 1, and the right one
  // is 960.
  setContentOffset({center_ * b.width(), 0});
  silent_ = false;
}

// The page comes back with its old index, frame, zoom and photo; tile() replaces these once the
// data source returns it.
Ref<PhotoPageView> AlbumView::dequeueReusablePage(const std::string& identifier) {
  auto it = reusable_.find(identifier);
  if (it == reusable_.end() || it->second.empty()) return nullptr;
  Ref<PhotoPageView> page = it->second.back();
  it->second.pop_back();
  return page;
}

size_t AlbumView::reusablePageCount() const {
  size_t n = 0;
  for (auto& [id, list] : reusable_) n += list.size();
  return n;
}

// An image for a page no longer held is dropped; tile() asks for the photo again when the page
// returns. The pixel size from the earlier request is kept, so a full-size image takes its
// thumbnail's place without changing the layout.
void AlbumView::didLoadPhotoAtIndex(long index, const Ref<Image>& image, PhotoSize size) {
  auto it = pages_.find(index);
  if (it == pages_.end()) return;
  PhotoInfo info = it->second->photoInfo();
  info.size = size;
  info.loading = false;
  it->second->setImage(image, info);
}

// Switches between fitted and double size. tile() does not set a page's delegate, so this runs
// only for pages that were given the album as theirs.
void AlbumView::photoPageViewDidDoubleTap(PhotoPageView& page, Point) {
  page.setZoomScale(page.zoomScale() > 1 ? 1 : 2);
}

// ---- PhotoScrubber

void PhotoScrubber::reloadData() {
  auto* source = dataSource();
  count_ = source ? std::max(0L, source->numberOfPhotosInScrubber(*this)) : 0;
  thumbnails_.clear();
  asked_.clear();
  shown_.clear();
  setNeedsLayout();
}

void PhotoScrubber::layoutSubviews() {
  Control::layoutSubviews();
  const double w = bounds().width();
  // The last slot needs no gap after it, hence the extra gap on the width: at 200 points, 202 / 28
  // gives 7 slots, which take up 194.
  const long fits = std::max(0L, static_cast<long>(std::floor((w + kSlotGap) / (kSlotSide + kSlotGap))));
  const long slots = std::min(count_, fits);
  std::vector<long> shown;
  // Spreads the slots over all photos: 20 photos in 7 slots give 0, 2, 5, 8, 11, 14, 17. When all
  // photos fit, each slot shows its own index.
  for (long k = 0; k < slots; ++k) shown.push_back(k * count_ / slots);
  // The strip follows the shown photo: the slot of the last sample at or
  // before it shows that very photo, and is the one framed.
  long framed = 0;
  if (slots > 0) {
    // selected_ is stored unchecked, so it is clamped here. With the samples above and photo 9
    // selected, the slot holding 8 is framed and shows 9 instead, which keeps the indexes in
    // rising order.
    const long selected = std::clamp(selected_, 0L, count_ - 1);
    while (framed + 1 < slots && shown[static_cast<size_t>(framed + 1)] <= selected) ++framed;
    shown[static_cast<size_t>(framed)] = selected;
  }
  if (shown != shown_) shown_ = std::move(shown);
  while (static_cast<long>(slots_.size()) < slots) {
    auto slot = View::make<ImageView>();
    slot->setContentMode(ContentMode::scaleAspectFill);
    slot->setClipsToBounds(true);
    slot->setBackgroundColor(Color::white(0.2f));
    // Touches must reach the scrubber itself, which tracks them across the whole strip.
    slot->setUserInteractionEnabled(false);
    addSubview(slot);
    slots_.push_back(slot);
  }
  while (static_cast<long>(slots_.size()) > slots) {
    slots_.back()->removeFromSuperview();
    slots_.pop_back();
  }
  const double total = slots * kSlotSide + std::max(0L, slots - 1) * kSlotGap;
  double x = std::round((w - total) / 2);
  const double y = std::round((bounds().height() - kSlotSide) / 2);
  for (long k = 0; k < slots; ++k) {
    slots_[k]->setFrame(Rect::make(x + k * (kSlotSide + kSlotGap), y, kSlotSide, kSlotSide));
  }
  // Runs once slots_ and shown_ have the same length, since it pairs them by position.
  fill();
  if (!marker_) {
    marker_ = View::make();
    marker_->setUserInteractionEnabled(false);
    marker_->layer().setBorderWidth(2);
    marker_->layer().setBorderColor(Color::whiteColor());
    addSubview(marker_);
  }
  marker_->setHidden(slots == 0);
  if (slots > 0) {
    marker_->setFrame(slots_[static_cast<size_t>(framed)]->frame().insetBy(-2, -2));
    // Slots added in a later layout would otherwise cover the marker.
    bringSubviewToFront(marker_.get());
  }
}

void PhotoScrubber::fill() {
  auto* source = dataSource();
  for (size_t k = 0; k < shown_.size() && k < slots_.size(); ++k) {
    long index = shown_[k];
    if (!thumbnails_.count(index) && source && !asked_[index]) {
      // Marked before the call, so a source that returns null and delivers later is not asked at
      // every layout. Until then the slot has no image and shows its grey background.
      asked_[index] = true;
      if (auto image = source->thumbnailAtIndex(*this, index)) thumbnails_[index] = image;
    }
    auto it = thumbnails_.find(index);
    slots_[k]->setImage(it == thumbnails_.end() ? nullptr : it->second);
  }
}

// The thumbnail is kept even if no slot shows its photo now, so a later layout can use it. A null
// image changes nothing.
void PhotoScrubber::didLoadThumbnail(const Ref<Image>& image, long index) {
  if (!image) return;
  thumbnails_[index] = image;
  for (size_t k = 0; k < shown_.size() && k < slots_.size(); ++k)
    if (shown_[k] == index) slots_[k]->setImage(image);
}

Ref<Image> PhotoScrubber::thumbnailShownForIndex(long index) const {
  for (size_t k = 0; k < shown_.size() && k < slots_.size(); ++k)
    if (shown_[k] == index) return slots_[k]->image();
  return nullptr;
}

// Sends no value-changed event; only choose() does. updateChrome() relies on this to follow the
// album without moving it again.
void PhotoScrubber::setSelectedIndex(long index) {
  selected_ = index;
  setNeedsLayout();
}

void PhotoScrubber::choose(double x) {
  if (slots_.empty() || count_ == 0) return;
  const double start = slots_.front()->frame().minX(), end = slots_.back()->frame().maxX();
  // Maps the strip to all photos, not just the sampled ones. With a strip from 3 to 197 and 20
  // photos, x = 100 is a share of 0.5 and picks photo 10. Touches beyond either end pick the first
  // or last photo.
  double share = end > start ? (x - start) / (end - start) : 0;
  long index = std::clamp<long>(static_cast<long>(std::floor(share * count_)), 0, count_ - 1);
  if (index == selected_) return;
  setSelectedIndex(index);
  sendActionsForControlEvents(kControlEventValueChanged);
}

bool PhotoScrubber::beginTracking(const Touch& touch, const Event&) {
  choose(touch.locationInView(this).x);
  return true;
}

bool PhotoScrubber::continueTracking(const Touch& touch, const Event&) {
  choose(touch.locationInView(this).x);
  return true;
}

// ---- PhotoBrowserController

void PhotoBrowserController::loadView() {
  auto root = View::make(Rect::make(0, 0, 320, 480));
  root->setBackgroundColor(Color::black());
  album_ = View::make<AlbumView>(root->bounds());
  album_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  album_->setAlbumDelegate(weakSelf<PhotoBrowserController>());
  // The closures are kept by objects this controller owns, so a strong reference would keep the
  // controller alive for good.
  WeakRef<PhotoBrowserController> weak = weakSelf<PhotoBrowserController>();
  auto tap = makeRef<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->toggleChrome();
  });
  album_->addGestureRecognizer(tap);
  root->addSubview(album_);
  setView(root);

  scrubber_ = View::make<PhotoScrubber>(Rect::make(0, 0, 200, 44));
  scrubber_->addTarget(kControlEventValueChanged, [weak](Control& sender, const Event*) {
    // Moves without animation so the album keeps up with the finger.
    if (auto self = weak.lock()) self->album_->moveToPageAtIndex(static_cast<PhotoScrubber&>(sender).selectedIndex(), false, true);
  });
  previous_ = BarButtonItem::withTitle("\u25C0", BarButtonItemStyle::plain, [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->previousPhoto();
  });
  next_ = BarButtonItem::withTitle("\u25B6", BarButtonItemStyle::plain, [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->nextPhoto();
  });
  setToolbarItems({previous_, BarButtonItem::flexibleSpace(), BarButtonItem::withCustomView(scrubber_),
                   BarButtonItem::flexibleSpace(), next_});
}

// Asking for view() first makes sure loadView() has created the album.
const Ref<AlbumView>& PhotoBrowserController::albumView() {
  view();
  return album_;
}

const Ref<PhotoScrubber>& PhotoBrowserController::scrubber() {
  view();
  return scrubber_;
}

Ref<View> PhotoBrowserController::toolbarView() const {
  auto* nav = navigationController();
  return nav ? nav->toolbar() : nullptr;
}

void PhotoBrowserController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) {
    // The bars belong to the navigation controller, so this screen's own state is applied to them
    // each time it appears.
    nav->setToolbarHidden(chromeHidden_);
    nav->setNavigationBarHidden(chromeHidden_);
    // The scrubber takes the toolbar's width between the two buttons.
    double w = nav->view()->bounds().width();
    scrubber_->setFrame(Rect::make(0, 0, std::max(0.0, w - 120), 44));
  }
}

void PhotoBrowserController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  Rect b = view()->bounds();
  auto* nav = navigationController();
  const double under = nav && !nav->isToolbarHidden() ? nav->toolbar()->frame().height() : 0;
  album_->setFrame(Rect::make(b.minX(), b.minY(), b.width(), b.height() + under));
}

std::string PhotoBrowserController::defaultChromeTitle() {
  return format(localizedString("%ld of %ld"), album_->centerPageIndex() + 1, album_->numberOfPages());
}

std::string PhotoBrowserController::chromeTitle() { return defaultChromeTitle(); }

void PhotoBrowserController::updateChrome() {
  view();
  setTitle(chromeTitle());
  previous_->setEnabled(album_->centerPageIndex() > 0);
  next_->setEnabled(album_->centerPageIndex() + 1 < album_->numberOfPages());
  scrubber_->setSelectedIndex(album_->centerPageIndex());
}

// The state is stored even without a navigation controller, and viewWillAppear() applies it later.
// chromeDidHide() runs on every call that hides, also when the bars were hidden already.
void PhotoBrowserController::setChromeVisible(bool visible, bool animated) {
  chromeHidden_ = !visible;
  if (auto* nav = navigationController()) {
    nav->setToolbarHidden(!visible, animated);
    nav->setNavigationBarHidden(!visible, animated);
  }
  if (!visible) chromeDidHide();
}

// The hidden flag serves directly as the new visibility: hidden bars become visible and the other
// way round.
void PhotoBrowserController::toggleChrome() { setChromeVisible(chromeHidden_, true); }

// Needs the view to be loaded, as it uses the album directly. At the first page it does nothing.
void PhotoBrowserController::previousPhoto() {
  if (album_->centerPageIndex() > 0) album_->moveToPageAtIndex(album_->centerPageIndex() - 1, true, true);
}

void PhotoBrowserController::nextPhoto() {
  if (album_->centerPageIndex() + 1 < album_->numberOfPages())
    album_->moveToPageAtIndex(album_->centerPageIndex() + 1, true, true);
}

void PhotoBrowserController::albumViewWillChangeCenterPage(AlbumView&) {}

void PhotoBrowserController::albumViewDidChangeCenterPage(AlbumView&) { updateChrome(); }

}  // namespace platform::ui
