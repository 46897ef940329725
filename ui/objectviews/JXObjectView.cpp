/*
 * Binds a catalog object to a reusable cell and keeps its texts, thumbnail and badges current.
 * Subclasses supply measures through metrics() and fill the cell in createControls, updateControls
 * and layoutControls. A binding shows the thumbnail stored on the object or asks JXImageLoader;
 * the answer enters at imageLoaded, is scaled by setThumbImage on the answering thread and reaches
 * the view in setThumbImageMain on the main queue. For that background part boundItem_ and
 * boundContainer_ mirror item_ and container_ under a mutex.
 */
#include "ui/objectviews/JXObjectView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/JXCChannelObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaObject.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"
#include "platform/Image.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/layer/Animation.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/ZelkConnection.h"
#include "core/JXCNetworkEndpoints.h"
#include "sync/JXCCloudSyncManager.h"
#include "sync/JXCSyncManager.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/objectviews/JXObjectViewImages.h"

using platform::ui::Rect;
using platform::ui::Size;

JXObjectViewDelegate::~JXObjectViewDelegate() = default;
// Empty bodies let a delegate override just the events it handles.
void JXObjectViewDelegate::objectViewTapped(JXObjectView&) {}
void JXObjectViewDelegate::objectViewHeld(JXObjectView&) {}
void JXObjectViewDelegate::objectViewDetailButtonTapped(JXObjectView&) {}

namespace {

// Marked as not returning, so the metrics below can end in this call without a return value.
[[noreturn]] void abstractMetric(const char* name) {
  // A layout class that lacks a metric its places ask for is a programming error.
  platform::console(std::string("JXObjectView: the layout class does not answer ") + name);
  std::abort();
}

const JXObjectViewMetrics& baseMetrics() {
  static const auto* metrics = new JXObjectViewMetrics;
  return *metrics;
}

bool isPosterShaped(JXCObjectType type) {
  return type == JXCObjectType::movie || type == JXCObjectType::show || type == JXCObjectType::season;
}

}  // namespace

// ---- Metrics

JXObjectViewMetrics::~JXObjectViewMetrics() = default;
std::string JXObjectViewMetrics::reuseIdentifier() const { return "ObjectViewCell"; }
double JXObjectViewMetrics::rowHeightForContainer(const Ref<JXCContainer>&) const {
  abstractMetric("rowHeightForContainer");
}
long JXObjectViewMetrics::numberOfColumnsForContainer(const Ref<JXCContainer>&, long) const {
  abstractMetric("numberOfColumnsForContainer");
}
Size JXObjectViewMetrics::sizeToFitObjectType(JXCObjectType) const { abstractMetric("sizeToFitObjectType"); }
int JXObjectViewMetrics::thumbSizeForObject(const Ref<JXCBaseObject>&) const { abstractMetric("thumbSizeForObject"); }
bool JXObjectViewMetrics::shouldCropImageForObject(const Ref<JXCBaseObject>&) const { return true; }
bool JXObjectViewMetrics::shouldTotallyCropImageForObject(const Ref<JXCBaseObject>&) const { return false; }
bool JXObjectViewMetrics::drawsHorizontalGridlines() const { return true; }
bool JXObjectViewMetrics::drawsVerticalGridlines() const { return true; }

// A view class without its own metrics gets the base ones, where asking for a row height, column
// count, fitted size or thumbnail size aborts the process.
const JXObjectViewMetrics& JXObjectView::metrics() const { return baseMetrics(); }

// The offered size is ignored; the answer depends on the bound object's kind, and an unbound view
// is measured as unknown.
Size JXObjectView::sizeThatFits(Size) const {
  return metrics().sizeToFitObjectType(item_ ? item_->type() : JXCObjectType::unknown);
}

// ---- Creation

void JXObjectView::initWithFrame(Rect frame) {
  Control::initWithFrame(frame);
  registerObjectViewImages();
  setOpaque(true);
  setContentMode(platform::ui::ContentMode::redraw);
  // Comes before the label loop below, which adds the labels made here and skips those left null.
  // As they are added after the thumbnail, they lie above it.
  createControls();
  activityIndicator_ = platform::ui::ActivityIndicatorView::withStyle(platform::ui::ActivityIndicatorStyle::white);
  activityIndicator_->setCenter({36, 36});
  addSubview(activityIndicator_);
  thumbImageView_ = View::make<platform::ui::ImageView>();
  thumbImageView_->setContentMode(platform::ui::ContentMode::scaleAspectFit);
  thumbImageView_->setOpaque(true);
  addSubview(thumbImageView_);
  progressIndicatorImageView_ = View::make<platform::ui::ImageView>();
  progressIndicatorLabel_ = View::make<platform::ui::Label>();
  progressIndicatorLabel_->setFont(platform::ui::Font::systemFont(13));
  progressIndicatorLabel_->setTextColor(platform::ui::Color::white(0.8f, 1));
  progressIndicatorLabel_->setBackgroundColor(platform::ui::Color::clear());
  progressIndicatorLabel_->setTextAlignment(platform::ui::TextAlignment::center);
  addSubview(progressIndicatorImageView_);
  addSubview(progressIndicatorLabel_);
  syncIndicatorImageView_ = View::make<platform::ui::ImageView>(Rect::make(0, 0, 16, 16));
  addSubview(syncIndicatorImageView_);
  for (auto* label : {&titleLabel, &yearLabel, &summaryLabel, &taglineLabel, &durationLabel, &subtitleLabel})
    if (*label) {
      (*label)->setBackgroundColor(platform::ui::Color::clear());
      addSubview(*label);
    }
  if (sourceIconImage) addSubview(sourceIconImage);
  detailButton_ = View::make<platform::ui::Button>(Rect::make(0, 0, 56, 56));
  detailButton_->setImage(UIImage::imageForCurrentOSNamed("DetailDisclosureButton.png"), platform::ui::kControlStateNormal);
  // The handlers are kept by the view's own button, the view itself and its recognizer. A strong
  // reference in them would form a cycle and the view would never be freed.
  WeakRef<platform::Object> weak = shared_from_this();
  detailButton_->addTarget(platform::ui::kControlEventTouchUpInside, [weak](platform::ui::Control&, const platform::ui::Event*) {
    auto view = std::static_pointer_cast<JXObjectView>(weak.lock());
    if (!view) return;
    if (auto delegate = view->delegate()) delegate->objectViewDetailButtonTapped(*view);
  });
  addSubview(detailButton_);
  if (handlesOwnTaps()) {
    addTarget(platform::ui::kControlEventTouchUpInside, [weak](platform::ui::Control&, const platform::ui::Event*) {
      auto view = std::static_pointer_cast<JXObjectView>(weak.lock());
      if (!view) return;
      if (auto delegate = view->delegate()) delegate->objectViewTapped(*view);
    });
    addGestureRecognizer(makeRef<platform::ui::LongPressGestureRecognizer>([weak](platform::ui::GestureRecognizer& press) {
      // A long press goes through several states; reacting to the first alone reports one hold
      // once.
      if (press.state() != platform::ui::GestureState::began) return;
      auto view = std::static_pointer_cast<JXObjectView>(weak.lock());
      if (!view) return;
      if (auto delegate = view->delegate()) delegate->objectViewHeld(*view);
    }));
  }
}

// The button is null if initWithFrame never ran. It can also outlive the view when someone else
// holds it, so its handlers are removed here.
JXObjectView::~JXObjectView() {
  if (detailButton_) detailButton_->removeAllTargets();
  removeAllTargets();
}

// ---- Binding

Ref<JXCServer> JXObjectView::imageServer() const {
  Ref<JXCServer> server = item_ ? item_->server() : nullptr;
  // Artwork for items of a node server is asked of the shared account server instead, although the
  // URL path still comes from the item.
  if (std::dynamic_pointer_cast<JXNodeServerConfig>(server)) return JXMyZelkServerConfig::sharedInstance();
  return server;
}

MFString JXObjectView::thumb() const { return item_ ? item_->thumb() : std::nullopt; }

// The composite wins over the thumb, including one chosen by a subclass's override of thumb().
// Both the full binding and the rebind shortcut go through here, so they ask for the same picture.
MFString JXObjectView::thumbnailPath() const {
  if (item_ && item_->composite()) return item_->composite();
  return thumb();
}

// Points at the loader interface but shares ownership of the whole view, so the view stays alive
// for as long as the loader holds the pointer.
std::shared_ptr<JXImageLoaderDelegate> JXObjectView::loaderDelegate() {
  return std::shared_ptr<JXImageLoaderDelegate>(selfView(), static_cast<JXImageLoaderDelegate*>(this));
}

// Passes the index to the main binding through bindingIndex_, which is set for the length of that
// call and then cleared; left in place, it would be tried for a later binding by item. A null
// container, or a child that is no JXCBaseObject, binds the view to no item.
void JXObjectView::initializeWithContainer(const Ref<JXCContainer>& container, unsigned index, bool loadThumbs) {
  Ref<JXCBaseObject> item;
  if (container) item = std::dynamic_pointer_cast<JXCBaseObject>(container->childAt(index));
  bindingIndex_ = index;
  initializeWithContainer(container, item, loadThumbs);
  bindingIndex_.reset();
}

// Takes a short path when the same item is bound again and nothing new has to be loaded, and
// otherwise rebuilds the texts, rating, thumbnail and badges. The shows flags go back to their
// defaults first, so each binding starts from the same state whatever the cell showed before.
void JXObjectView::initializeWithContainer(const Ref<JXCContainer>& container, const Ref<JXCBaseObject>& item,
                                           bool loadThumbs) {
  showsThumbs_ = true;
  showsProgressIndicator_ = false;
  showsRating_ = false;
  loadThumbs_ = loadThumbs;
  // Forgetting the earlier request means that a binding which wants loads takes the short path
  // below just when the thumbnail is already stored on the item; otherwise it goes on and asks
  // again.
  if (loadThumbs) loadingImage_ = false;
  const bool same = container == container_ && item == item_;
  container_ = container;
  item_ = item;
  {
    // These copies are what the loader's thread reads. They change together under the lock, so
    // that thread does not race with the unlocked item_ and container_.
    std::lock_guard lock(boundMutex_);
    boundItem_ = item;
    boundContainer_ = container;
  }
  auto thumbImage = item ? std::dynamic_pointer_cast<JXThumbnailImage>(item->thumbImage()) : nullptr;
  const bool section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(item) != nullptr;
  // Library sections take the full path on each binding. For other items the short path needs the
  // same container and item, and either no wish to load, a stored thumbnail or a request under
  // way.
  if (!section && same && (!loadThumbs || thumbImage || loadingImage_)) {
    if (ratingView_) ratingView_->updateRatingFromObject();
    layoutControls();
    layoutOverlays();
    updateControls();
    updateProgressIndicatorImage();
    updateOverlayImage();
    if (thumbImage) {
      thumbImageView_->setAlpha(1);
      thumbImageView_->setImage(thumbImage->image());
    } else if (!loadingImage_ && item) {
      // The same path the full binding loads: the composite over the thumb.
      JXImageLoader::loadCachedImageForURL(item->URLForRelativePath(thumbnailPath()), imageServer(), loaderDelegate(),
                                           thumbSize(), thumbSize(), item);
    }
    return;
  }
  // The flag belongs to the previous item's request. Kept, it would make thumbnailStep believe
  // that the new item is already loading, and the old picture would stay on show under the new
  // title.
  if (!same) {
    loadingImage_ = false;
    thumbImageView_->setImage(nullptr);
  }
  if (item && container) {
    // A bind by index knows the place; any other finds it without copying the list.
    const auto object = std::static_pointer_cast<JXCObject>(item);
    // The tag holds the item's place in its container. The index is checked against the container
    // before use, and a mismatch falls back to the search.
    const bool known = bindingIndex_ && container->childAt(*bindingIndex_) == object;
    detailButton_->setTag(known ? static_cast<long>(*bindingIndex_) : container->indexOfChild(object));
  }
  if (titleLabel) {
    std::string title = item && item->title() ? *item->title() : "";
    // A channel "News" whose source title is "Den" reads "News (Den)".
    if (auto channel = std::dynamic_pointer_cast<JXCChannelObject>(item); channel && channel->sourceTitle())
      title += " (" + *channel->sourceTitle() + ")";
    titleLabel->setText(title);
  }
  if (yearLabel) yearLabel->setText(item ? item->yearString() : "");
  if (summaryLabel) summaryLabel->setText(item ? item->summary().value_or("") : "");
  if (taglineLabel) taglineLabel->setText(item ? item->tagline().value_or("") : "");
  // Zero or negative durations leave an empty text, which the list row's layout takes as a width
  // of 0.
  if (durationLabel)
    durationLabel->setText(item && item->duration() > 0 ? item->durationString().value_or("") : "");
  // Runs after the default texts so that a subclass can replace them, and before the rating,
  // thumbnail and badge steps because it may change the shows flags they read.
  updateControls();
  if (ratingView_) ratingView_->removeFromSuperview();
  ratingView_ = nullptr;
  if (showsRating_) {
    ratingView_ = JXStarRatingView::viewForObject(item);
    addSubview(ratingView_);
  }
  thumbnailStep();
  if (sourceIconImage && item) sourceIconImage->loadImageFromURL(item->sourceIconURL(), item->server(), 32, item);
  updateProgressIndicatorImage();
  updateOverlayImage();
}

// Takes the first case that applies: thumbnails switched off, a picture stored on the item, no
// path to load, a request already under way, and last a new request.
void JXObjectView::thumbnailStep() {
  if (!showsThumbs_) {
    thumbImageView_->setHidden(true);
    return;
  }
  thumbImageView_->setHidden(false);
  auto thumbImage = item_ ? std::dynamic_pointer_cast<JXThumbnailImage>(item_->thumbImage()) : nullptr;
  if (thumbImage) {
    setLoading(false);
    thumbImageView_->setAlpha(1);
    thumbImageView_->setImage(thumbImage->image());
    return;
  }
  const MFString path = thumbnailPath();
  if (!item_ || !path) {
    setLoading(false);
    return;
  }
  // Set for a transcode request but not for a cache lookup, so a lookup that found nothing does
  // not keep a later binding from loading the picture.
  if (loadingImage_) return;
  setLoading(true);
  thumbImageView_->setImage(nullptr);
  Ref<JXCServer> server = imageServer();
  const auto url = item_->URLForRelativePath(path);
  // Without loadThumbs_ the cache alone is asked, except when the server is known and unreachable:
  // that case takes the full load as well. A null server does not count as unreachable.
  if (loadThumbs_ || (server && !server->reachable())) {
    loadingImage_ = true;
    JXImageLoader::loadImageTranscodedFromURL(url, server, loaderDelegate(), thumbSize(), thumbSize(), item_,
                                              kThumbnailLoaderTag);
  } else {
    JXImageLoader::loadCachedImageForURL(url, server, loaderDelegate(), thumbSize(), thumbSize(), item_);
  }
}

// Starting hides the thumbnail behind the spinner, but ending does not bring it back:
// thumbnailStep sets the alpha at once for a stored picture, and setThumbImageMain fades it in.
void JXObjectView::setLoading(bool loading) {
  if (loading) {
    thumbImageView_->setAlpha(0);
    activityIndicator_->startAnimating();
  } else {
    loadingImage_ = false;
    activityIndicator_->stopAnimating();
  }
  if (sourceIconImage) sourceIconImage->setHidden(loading);
}

// ---- Thumbnails

void JXObjectView::imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) {
  // The context is the item passed along with the request. Comparing it with the bound one drops
  // late answers before the costly scaling.
  auto forItem = std::dynamic_pointer_cast<JXCBaseObject>(context);
  {
    std::lock_guard lock(boundMutex_);
    if (!forItem || forItem != boundItem_) return;  // rebound meanwhile
  }
  // The picture as loaded stays beside the processed one, to be shown while
  // a larger one loads; a failed load keeps an earlier one.
  if (image) forItem->setOriginalThumbImage(makeRef<JXThumbnailImage>(image));
  // A nil image is passed on too, because setThumbImageMain has to end the loading state after a
  // failed load.
  setThumbImage(image, forItem);
}

// The edge in pixels of the space for the picture, from the row height less 12 points: a row of 83
// at scale 2 gives 142. It uses the locked container copy because it also runs on the loader's
// thread.
double JXObjectView::thumbnailTarget() const {
  Ref<JXCContainer> container;
  {
    std::lock_guard lock(boundMutex_);
    container = boundContainer_;
  }
  return std::trunc((metrics().rowHeightForContainer(container) - 12) * platform::ui::Screen::mainScale());
}

// Scales the picture to the target edge and hands it to the main queue. Wide pictures are fitted
// by height and may lose their sides, others are fitted whole or, where the metrics ask for it,
// filled to a square. A null or empty picture skips this and goes on as null.
void JXObjectView::setThumbImage(const Ref<platform::ui::Image>& image, const Ref<JXCBaseObject>& forItem) {
  Ref<platform::ui::Image> result;
  if (image && image->pixelWidth() > 0 && image->pixelHeight() > 0) {
    const double t = thumbnailTarget();
    const int edge = std::max(1, static_cast<int>(t));
    auto bitmap = image->bitmap()->upright();
    const double w = bitmap->width(), h = bitmap->height();
    // With an edge of 142, a 400 by 200 picture becomes 284 by 142; where cropping is allowed, 71
    // pixels then go from each side to leave a square. Otherwise it stays 284 wide.
    if (h < w) {
      const int height = edge;
      const int width = std::max(1, static_cast<int>(std::lround(w * height / h)));
      bitmap = bitmap->scaled(width, height);
      if (metrics().shouldCropImageForObject(forItem) && width > edge)
        bitmap = bitmap->cropped((width - edge) / 2, 0, edge, edge);
    } else if (metrics().shouldTotallyCropImageForObject(forItem)) {
      // The height must not be so small that the width falls short of the square. For 299 by 450
      // and a target of 142, 213.7 is cut to 213, which gives back a width of just 141, so the
      // height becomes 214 and the width 142. The crop then starts 36 rows down.
      int height = static_cast<int>(std::trunc(t * h / w));
      if (std::trunc(height * w / h) < t) ++height;
      const int width = std::max(1, static_cast<int>(std::lround(w * height / h)));
      bitmap = bitmap->scaled(width, height);
      bitmap = bitmap->cropped(0, (height - edge) / 2, edge, edge);
    } else {
      bitmap = bitmap->resizedToFit(edge, edge);
    }
    if (bitmap) result = platform::ui::Image::withBitmap(bitmap, image->scale());
  }
  // Held by the block below, so the view cannot be freed before the block has run.
  auto view = std::static_pointer_cast<JXObjectView>(selfView());
  if (platform::DispatchQueue::main().isCurrent()) {
    setThumbImageMain(result, forItem);
  } else {
    platform::DispatchQueue::main().async([view, result, forItem] { view->setThumbImageMain(result, forItem); });
  }
}

void JXObjectView::setThumbImageMain(const Ref<platform::ui::Image>& image, const Ref<JXCBaseObject>& forItem) {
  if (!forItem) return;
  // The picture belongs to the object it was asked for, whatever the view
  // shows now; it is shown only if the view still shows that object.
  if (image) forItem->setThumbImage(makeRef<JXThumbnailImage>(image));
  // A rebind can slip in between the check in imageLoaded and this block, so the item is compared
  // again, here with item_ itself.
  if (forItem != item_) return;
  // A lookup that found nothing, in a binding without loads, leaves the loading state as it is for
  // a later binding that does load.
  if (!image && !loadThumbs_) return;
  thumbImageView_->setImage(image);
  setNeedsLayout();
  auto thumbView = thumbImageView_;
  View::animate(0.3, [thumbView] { thumbView->setAlpha(1); });
  setLoading(false);
}

// Places the thumbnail and returns the width it takes with padding on both sides. Movies, shows
// and seasons get a 2:3 frame, others a square. With a row height of 83 and paddings of 4, h is
// 75, a poster is 50 wide and the result is 58.
unsigned JXObjectView::setImagePaddingWidth(unsigned paddingWidth, unsigned paddingHeight) {
  const double h = std::trunc(rowHeight() - 2.0 * paddingHeight);
  const double w = item_ && isPosterShaped(item_->type()) ? std::round(h / 1.5) : h;
  thumbImageView_->setFrame(Rect::make(paddingWidth, paddingHeight, w, h));
  activityIndicator_->setCenter({std::floor(paddingWidth + w / 2), std::floor(paddingHeight + h / 2)});
  return static_cast<unsigned>(w + 2 * paddingWidth);
}

// ---- Badges

void JXObjectView::updateProgressIndicatorImage() {
  if (!showsProgressIndicator_) {
    progressIndicatorImageView_->setHidden(true);
    return;
  }
  progressIndicatorImageView_->setHidden(false);
  if (!item_) return;
  if (item_->isMedia()) {
    progressIndicatorLabel_->setHidden(true);
    switch (item_->viewState()) {
      case JXCViewState::unwatched:
        progressIndicatorImageView_->setImage(UIImage::imageForCurrentOSNamed("OverlayUnwatched.png"));
        break;
      case JXCViewState::inProgress:
        progressIndicatorImageView_->setImage(UIImage::imageForCurrentOSNamed("OverlayInProgress.png"));
        break;
      default:
        progressIndicatorImageView_->setImage(nullptr);
    }
  } else if (item_->isDirectory()) {
    if (item_->viewState() == JXCViewState::watched) {
      progressIndicatorLabel_->setHidden(true);
      progressIndicatorImageView_->setImage(nullptr);
      return;
    }
    // The number is what is left to watch: 12 leaves with 5 viewed show 7. A directory that is no
    // JXCDirectoryObject has both counts at -1 and gets the badge without a number.
    auto directory = std::dynamic_pointer_cast<JXCDirectoryObject>(item_);
    const std::int32_t leaves = directory ? directory->leafCount() : -1;
    const std::int32_t viewed = directory ? directory->viewedLeafCount() : -1;
    // An absent count (-1) hides the number rather than showing a made-up one.
    const bool known = leaves >= 0 && viewed >= 0;
    progressIndicatorLabel_->setHidden(!known);
    progressIndicatorLabel_->setText(known ? std::to_string(static_cast<long>(leaves) - viewed) : "");
    progressIndicatorImageView_->setImage(UIImage::imageForCurrentOSNamed("OverlayUnwatchedWithNumber.png"));
  }
}

namespace {

// The prefix takes in the whole 127 block, not just its first address, and the IPv6 form is
// accepted with or without brackets.
bool isLoopbackHost(std::string_view host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace

// True for the account server itself, for a server whose current host is that of the account's
// connection, and for one on the configured account endpoint. A server without a connection or
// with an empty host counts as not reached that way.
bool JXObjectView::isReachedThroughAccountService(const JXCServer& server) {
  auto account = JXMyZelkServerConfig::sharedInstance();
  if (&server == account.get()) return true;
  const auto connection = server.currentConnection();
  const auto host = connection ? ZelkConnection::connectionHost(*connection) : std::nullopt;
  if (!host || host->empty()) return false;
  // Hosts on this machine are told apart by their port as well.
  const bool loopback = isLoopbackHost(*host);
  const long port = ZelkConnection::connectionPort(*connection);
  const auto same = [&](std::string_view otherHost, long otherPort) {
    return *host == otherHost && (!loopback || port == otherPort);
  };
  if (const auto accountConnection = account->currentConnection())
    if (const auto accountHost = ZelkConnection::connectionHost(*accountConnection))
      if (same(*accountHost, ZelkConnection::connectionPort(*accountConnection))) return true;
  // Compared as well, so a match does not depend on the account having a connection at the moment.
  const JXCNetworkEndpointValues endpoints = JXCNetworkEndpoints::current();
  return same(endpoints.accountServiceHost, endpoints.accountServicePort);
}

// Chooses one badge by the kind of item. The name stays empty where nothing applies, and the last
// line then clears the badge a reused cell may still carry.
void JXObjectView::updateOverlayImage() {
  std::string name;
  auto manager = JXCSyncManager::sharedManager();
  if (item_ && item_->isMedia()) {
    auto media = std::dynamic_pointer_cast<JXCMediaObject>(item_);
    // Without a sync manager or a media object the state counts as unknown and falls to the
    // default branch, where a cloud copy can still give a badge.
    switch (media && manager ? manager->syncStateForMedia(media) : JXCMediaSyncState::unknown) {
      case JXCMediaSyncState::failed:
      case JXCMediaSyncState::notEnoughSpace: name = "ObjectOverlayError.png"; break;
      case JXCMediaSyncState::downloading:
      case JXCMediaSyncState::waitingForConversion: name = "ObjectOverlayDownloadPending.png"; break;
      case JXCMediaSyncState::synced: name = "ObjectOverlayDownloaded.png"; break;
      default: {
        // Cloud-synced copies count only where the server may serve one.
        auto server = item_->server();
        const bool account = server && server.get() == JXMyZelkServerConfig::sharedInstance().get();
        // The account server is let through without asking shouldAlwaysStream; other servers must
        // not insist on streaming the item.
        if (server && (account || !server->shouldAlwaysStream(item_)) &&
            JXCCloudSyncManager::sharedManager()->syncPathForObject(item_))
          name = "ObjectOverlayCloud.png";
      }
    }
  } else if (std::dynamic_pointer_cast<JXCLibrarySectionObject>(item_)) {
    // The cast of a null item gives null, so item_ is set in this branch. The cloud badge is
    // tested first and hides the downloaded one where both would apply.
    auto server = item_->server();
    if (server && isReachedThroughAccountService(*server))
      name = "ObjectOverlayCloud.png";
    else if (manager && server && item_->path() && manager->hasContainerForServer(server, *item_->path()))
      name = "ObjectOverlayDownloaded.png";
  } else if (std::dynamic_pointer_cast<JXCChannelObject>(item_)) {
    auto server = item_->server();
    // A stored container earns a channel its badge just while the server is unreachable; a key
    // under "/sync/" earns it regardless.
    const bool stored = manager && server && !server->reachable() && item_->path() &&
                        manager->hasContainerForServer(server, *item_->path());
    if (stored || (item_->key() && item_->key()->starts_with("/sync/"))) name = "ObjectOverlayDownloaded.png";
  } else if (item_ && item_->type() == JXCObjectType::playlist && item_->smart()) {
    name = "playlist-cog.png";
  }
  syncIndicatorImageView_->setImage(name.empty() ? nullptr : UIImage::imageNamed(name));
}

// Reads the thumbnail's frame, so it has to follow layoutControls. The badge is 16 points square
// and centred 12 points in from the lower left corner, which leaves a margin of 4.
void JXObjectView::layoutOverlays() {
  if (showsThumbs_) {
    const Rect thumbFrame = thumbImageView_->frame();
    syncIndicatorImageView_->setCenter({thumbFrame.origin.x + 12, thumbFrame.origin.y + thumbFrame.size.height - 12});
  } else {
    syncIndicatorImageView_->setCenter({14, bounds().size.height / 2});
  }
}

// ---- Layout and events

void JXObjectView::layoutSubviews() {
  Control::layoutSubviews();
  // Comes before layoutControls, because subclasses derive frames from the texts and hidden flags
  // set here.
  updateControls();
  platform::ui::Transaction::begin();
  // Keeps the frame changes from being animated by the layers; the setting lasts until the commit
  // below, so new layout steps belong between the two.
  platform::ui::Transaction::setDisableActions(true);
  // Gives the badge its picture's size before layoutControls, and leaves the origin alone.
  if (auto image = progressIndicatorImageView_->image()) {
    Rect frame = progressIndicatorImageView_->frame();
    frame.size = image->size();
    progressIndicatorImageView_->setFrame(frame);
  }
  layoutControls();
  layoutOverlays();
  // Taken after layoutControls, which may have moved the badge, so that the number stays on top of
  // it.
  Rect labelFrame = progressIndicatorImageView_->frame();
  labelFrame.size.height -= 1;
  progressIndicatorLabel_->setFrame(labelFrame);
  platform::ui::Transaction::commit();
}

// Lays the contents out at once instead of waiting for the next layout pass. The check matters
// because createControls has not run when the base initializer sets a frame, and the layout would
// meet null labels.
void JXObjectView::setFrame(Rect frame) {
  Control::setFrame(frame);
  if (!thumbImageView_) return;  // during construction
  updateControls();
  layoutControls();
  layoutOverlays();
}

// Does not call the Control version; it records the state and asks for a redraw.
void JXObjectView::setHighlighted(bool highlighted) {
  highlightedFlag_ = highlighted;
  setNeedsDisplay();
}

std::string JXObjectView::accessibilityText() const {
  const std::string title = item_ && item_->title() ? *item_->title() : "";
  if (item_ && item_->tagline()) return title + ", " + *item_->tagline();
  return title;
}

bool JXObjectView::isHandheld() { return !platform::ui::Device::isTablet(); }

Ref<platform::ui::Label> JXObjectView::centredLabel(const platform::ui::Font& font, float white) {
  auto label = platform::ui::View::make<platform::ui::Label>();
  label->setFont(font);
  label->setTextColor(platform::ui::Color::white(white, 1));
  label->setTextAlignment(platform::ui::TextAlignment::center);
  return label;
}

// The touch goes to Control first, then explicitly to Responder. The four touch methods must stay
// alike: if one dropped its second call, the Responder side would miss part of a touch, such as
// its end.
void JXObjectView::touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
  Control::touchesBegan(touches, event);
  Responder::touchesBegan(touches, event);
}

void JXObjectView::touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
  Control::touchesMoved(touches, event);
  Responder::touchesMoved(touches, event);
}

void JXObjectView::touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
  Control::touchesEnded(touches, event);
  Responder::touchesEnded(touches, event);
}

void JXObjectView::touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
  Control::touchesCancelled(touches, event);
  Responder::touchesCancelled(touches, event);
}
