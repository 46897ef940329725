#include "ui/player/JXPhotoViewController.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenServices.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "playback/JXCPlayerManager.h"
#include "playqueues/JXCPlayQueue.h"
#include "ui/kit/JXAction.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/objectviews/JXObjectView.h"
#include "ui/player/JXPhotoView.h"

using namespace platform::ui;

namespace {

Ref<JXCMediaPart> firstPart(const Ref<JXCMediaObject>& object, Ref<JXCMediaItem>* item = nullptr) {
  if (!object) return nullptr;
  auto items = object->items();
  if (items.empty() || !items.front()) return nullptr;
  if (item) *item = items.front();
  auto parts = items.front()->parts();
  return parts.empty() ? nullptr : parts.front();
}

Ref<Image> thumbOf(const Ref<JXCMediaObject>& object) {
  auto held = std::dynamic_pointer_cast<JXThumbnailImage>(object ? object->originalThumbImage() : nullptr);
  return held ? held->image() : nullptr;
}

// Takes the loader's answers for a viewer it holds weakly: a load still on
// its way never keeps the viewer alive, nor ends it on the loader's thread.
class PhotoLoads : public JXImageLoaderDelegate {
 public:
  explicit PhotoLoads(WeakRef<JXPhotoViewController> viewer) : viewer_(std::move(viewer)) {}
  // The loader's thread: the viewer is looked at only on the main queue.
  void imageLoaded(const Ref<Image>& image, const Ref<platform::Object>& context) override {
    runOnMainQueueAsync([viewer = viewer_, image, context] {
      if (auto self = viewer.lock()) self->imageLoaded(image, context);
    });
  }

 private:
  WeakRef<JXPhotoViewController> viewer_;
};

}  // namespace

Ref<JXPhotoContext> JXPhotoContext::contextWithObject(const Ref<JXCMediaObject>& object, int type) {
  auto context = makeRef<JXPhotoContext>();
  context->object_ = object;
  context->type_ = type;
  return context;
}

Ref<JXPhotoViewController> JXPhotoViewController::withContainer(const Ref<JXCContainer>& container,
                                                                const Ref<JXCBaseObject>& object) {
  auto viewer = makeRef<JXPhotoViewController>();
  viewer->playQueue_ = JXCPlayQueue::playQueueWithContainer(container);
  if (!viewer->playQueue_) viewer->playQueue_ = makeRef<JXCPlayQueue>();
  Ref<JXCBaseObject> media = object ? object->asMedia() : nullptr;
  viewer->playQueue_->setCurrentObject(std::dynamic_pointer_cast<JXCMediaObject>(media), false);
  return viewer;
}

JXPhotoViewController::~JXPhotoViewController() = default;

int JXPhotoViewController::fullSizeSide() {
  auto traits = DeviceTraits::current();
  return static_cast<int>(traits.screenSize.height * traits.scale * 2);
}

int JXPhotoViewController::thumbnailSide() {
  return static_cast<int>(kThumbnailPoints * DeviceTraits::current().scale);
}

Ref<JXCLocalPlayer> JXPhotoViewController::localPlayer() const {
  auto manager = JXScreenServices::shared()->playerManager();
  return manager ? manager->localPlayer() : nullptr;
}

std::shared_ptr<JXCImagePlayerViewController> JXPhotoViewController::asImagePlayer() {
  return std::shared_ptr<JXCImagePlayerViewController>(selfRef<JXPhotoViewController>());
}

Ref<JXCMediaObject> JXPhotoViewController::objectAtIndex(long index) const {
  const auto& all = playQueue_->allObjects();
  if (index < 0 || index >= static_cast<long>(all.size())) return nullptr;
  return all[static_cast<size_t>(index)];
}

long JXPhotoViewController::indexOfObject(const Ref<JXCMediaObject>& object) const {
  const auto& all = playQueue_->allObjects();
  auto it = std::find(all.begin(), all.end(), object);
  return it == all.end() ? -1 : static_cast<long>(it - all.begin());
}

// ---- View lifecycle

void JXPhotoViewController::viewDidLoad() {
  PhotoBrowserController::viewDidLoad();
  albumView()->setDataSource(weakSelf<JXPhotoViewController>());
  scrubber()->setDataSource(weakSelf<JXPhotoViewController>());
  setupLongPressGestureOnImage();
}

void JXPhotoViewController::setupLongPressGestureOnImage() {
  WeakRef<JXPhotoViewController> weak = weakSelf<JXPhotoViewController>();
  albumView()->addGestureRecognizer(makeRef<LongPressGestureRecognizer>([weak](GestureRecognizer& r) {
    if (auto self = weak.lock()) self->imageLongPressed(r);
  }));
}

void JXPhotoViewController::imageLongPressed(GestureRecognizer& recognizer) {
  if (recognizer.state() == GestureState::began) saveCurrentImage();
}

void JXPhotoViewController::viewWillAppear(bool animated) {
  PhotoBrowserController::viewWillAppear(animated);
  if (auto* nav = navigationController()) {
    nav->navigationBar()->setBackgroundImage(nullptr, 0);
    nav->toolbar()->setBackgroundImage(nullptr, 0, 0);
  }
  WeakRef<JXPhotoViewController> weak = weakSelf<JXPhotoViewController>();
  saveButton_ = BarButtonItem::withSystemItem(BarButtonSystemItem::action, [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->saveCurrentImage();
  });
  saveButton_->setEnabled(false);
  navigationItem()->setRightBarButtonItem(saveButton_);
  albumView()->reloadData();
  scrubber()->reloadData();
  scrubber()->setNeedsLayout();
  if (auto local = localPlayer()) local->setImagePlayer(asImagePlayer());
  if (auto current = playQueue_->currentObject()) {
    long index = playQueue_->indexOfNowPlayingObject();
    if (index >= 0 && index < static_cast<long>(playQueue_->allObjects().size()))
      albumView()->setCenterPageIndex(index);
    (void)current;
  }
  updateChrome();
}

void JXPhotoViewController::viewDidAppear(bool animated) {
  PhotoBrowserController::viewDidAppear(animated);
  reportStart();
}

void JXPhotoViewController::viewWillDisappear(bool animated) {
  PhotoBrowserController::viewWillDisappear(animated);
  auto local = localPlayer();
  if (!local || local->imagePlayer().get() != static_cast<JXCImagePlayerViewController*>(this)) return;
  reportStop();
  local->setImagePlayer(nullptr);
}

void JXPhotoViewController::didReceiveMemoryWarning() {
  PhotoBrowserController::didReceiveMemoryWarning();
  thumbnails_.clear();
  fullSizeImages_.clear();
}

void JXPhotoViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  PhotoBrowserController::didRotateFromInterfaceOrientation(from);
  if (isChromeHidden()) {
    setChromeVisible(true, false);
    setChromeVisible(false, false);
  }
}

// ---- Reports to the local player

std::vector<std::string> JXPhotoViewController::imagePlayerViewControllerControllableAttributes() {
  std::vector<std::string> words;
  if (imagePlayerViewControllerHasNextObject()) words.emplace_back(JXCControllableSkipNext);
  if (imagePlayerViewControllerHasPreviousObject()) words.emplace_back(JXCControllableSkipPrevious);
  return words;
}

void JXPhotoViewController::reportStart() {
  auto object = currentImagePlayerViewControllerObject();
  auto local = localPlayer();
  if (object && local) local->imagePlayerDidStartPlayingImage(asImagePlayer(), object,
                                                              imagePlayerViewControllerControllableAttributes());
}

void JXPhotoViewController::reportStop() {
  auto object = currentImagePlayerViewControllerObject();
  auto local = localPlayer();
  if (object && local) local->imagePlayerWillStopPlayingImage(asImagePlayer(), object, true);
}

void JXPhotoViewController::albumViewWillChangeCenterPage(AlbumView& album) {
  PhotoBrowserController::albumViewWillChangeCenterPage(album);
  reportStop();
}

void JXPhotoViewController::albumViewDidChangeCenterPage(AlbumView& album) {
  PhotoBrowserController::albumViewDidChangeCenterPage(album);
  // The queue follows the page, so the skip capabilities are the shown photo's.
  if (auto object = currentImagePlayerViewControllerObject()) playQueue_->setCurrentObject(object);
  reportStart();
}

// ---- The image-player protocol

Ref<JXCMediaObject> JXPhotoViewController::currentImagePlayerViewControllerObject() {
  if (!isViewLoaded()) return nullptr;
  return objectAtIndex(albumView()->centerPageIndex());
}

bool JXPhotoViewController::imagePlayerViewControllerHasNextObject() { return playQueue_->hasNextObject(); }

bool JXPhotoViewController::imagePlayerViewControllerHasPreviousObject() { return playQueue_->hasPreviousObject(); }

void JXPhotoViewController::imagePlayerViewControllerShouldDismiss() {
  if (auto* nav = navigationController()) nav->dismissViewController(true);
  else dismissViewController(true);
}

void JXPhotoViewController::imagePlayerViewControllerShouldSkipNext() { nextPhoto(); }

void JXPhotoViewController::imagePlayerViewControllerShouldSkipPrevious() { previousPhoto(); }

void JXPhotoViewController::imagePlayerViewControllerShouldSkipTo(const std::string& key) {
  const auto& all = playQueue_->allObjects();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] && all[i]->key() == key) {
      albumView()->moveToPageAtIndex(static_cast<long>(i), true, false);
      return;
    }
}

// ---- Photos and thumbnails

long JXPhotoViewController::numberOfPhotosInAlbumView(AlbumView&) {
  return static_cast<long>(playQueue_->allObjects().size());
}

long JXPhotoViewController::numberOfPhotosInScrubber(PhotoScrubber&) {
  return static_cast<long>(playQueue_->allObjects().size());
}

void JXPhotoViewController::load(const Ref<JXCMediaObject>& object, int type) {
  Ref<JXCMediaPart> part = firstPart(object);
  if (!part) return;
  auto key = std::make_pair(object->cacheURL(), type);
  if (!loading_.insert(key).second) return;
  const int side = type == JXPhotoContext::kFullSize ? fullSizeSide() : thumbnailSide();
  if (!loads_) loads_ = std::make_shared<PhotoLoads>(weakSelf<JXPhotoViewController>());
  JXImageLoader::loadImageTranscodedFromURL(part->URL(), part->server(), loads_, side, side,
                                            JXPhotoContext::contextWithObject(object, type));
}

Ref<Image> JXPhotoViewController::photoAtIndex(AlbumView&, long index, PhotoInfo& info) {
  Ref<JXCMediaObject> object = objectAtIndex(index);
  if (!object) return nullptr;
  Ref<JXCMediaItem> item;
  firstPart(object, &item);
  if (item && item->width() > 0 && item->height() > 0)
    info.pixelSize = Size{static_cast<double>(item->width()), static_cast<double>(item->height())};
  auto it = fullSizeImages_.find(object->cacheURL());
  if (it != fullSizeImages_.end()) {
    if (saveButton_) saveButton_->setEnabled(true);
    info.size = PhotoSize::fullSize;
    return it->second;
  }
  if (saveButton_) saveButton_->setEnabled(false);
  info.size = PhotoSize::thumbnail;
  info.loading = true;
  load(object, JXPhotoContext::kFullSize);
  return thumbOf(object);
}

Ref<Image> JXPhotoViewController::thumbnailAtIndex(PhotoScrubber&, long index) {
  Ref<JXCMediaObject> object = objectAtIndex(index);
  if (!object) return nullptr;
  Ref<Image> image = thumbOf(object);
  if (!image)
    if (auto it = thumbnails_.find(object->cacheURL()); it != thumbnails_.end()) image = it->second;
  if (!image) load(object, JXPhotoContext::kThumbnail);
  return image;
}

void JXPhotoViewController::imageLoaded(const Ref<Image>& image, const Ref<platform::Object>& context) {
  auto photo = std::dynamic_pointer_cast<JXPhotoContext>(context);
  if (!photo) return;
  WeakRef<JXPhotoViewController> weak = weakSelf<JXPhotoViewController>();
  runOnMainQueueAsync([weak, image, photo] {
    if (auto self = weak.lock()) self->imageArrived(image, photo);
  });
}

void JXPhotoViewController::imageArrived(const Ref<Image>& image, const Ref<JXPhotoContext>& context) {
  const Ref<JXCMediaObject>& object = context->object();
  if (!object) return;
  loading_.erase(std::make_pair(object->cacheURL(), context->type()));
  if (!image) return;
  const long index = indexOfObject(object);
  if (index < 0) return;
  if (context->type() == JXPhotoContext::kThumbnail) {
    thumbnails_[object->cacheURL()] = image;
    scrubber()->didLoadThumbnail(image, index);
    return;
  }
  fullSizeImages_[object->cacheURL()] = image;
  if (index == albumView()->centerPageIndex() && saveButton_) saveButton_->setEnabled(true);
  albumView()->didLoadPhotoAtIndex(index, image, PhotoSize::fullSize);
}

Ref<PhotoPageView> JXPhotoViewController::pageViewAtIndex(AlbumView& album, long index) {
  static const std::string kIdentifier = "JXPhotoView";
  auto page = std::dynamic_pointer_cast<JXPhotoView>(album.dequeueReusablePage(kIdentifier));
  if (!page) {
    page = View::make<JXPhotoView>(album.bounds());
    page->setReuseIdentifier(kIdentifier);
  }
  page->setDelegate(WeakRef<AlbumView>(std::static_pointer_cast<AlbumView>(album.selfView())));
  page->setZoomsBeyondPixelSize(album.zoomsBeyondPixelSize());
  Ref<JXCMediaObject> object = objectAtIndex(index);
  page->setCaption(object ? object->summary() : std::nullopt);
  return page;
}

// ---- Chrome

std::string JXPhotoViewController::chromeTitle() {
  Ref<JXCMediaObject> object = objectAtIndex(albumView()->centerPageIndex());
  if (!object) return defaultChromeTitle();
  if (saveButton_) saveButton_->setEnabled(fullSizeImages_.count(object->cacheURL()) > 0);
  auto title = object->title();
  return title && !title->empty() ? *title : defaultChromeTitle();
}

void JXPhotoViewController::setChromeVisible(bool visible, bool animated) {
  auto* nav = navigationController();
  if (nav && nav->isToolbarHidden() && visible) nav->setNavigationBarHidden(false, false);
  PhotoBrowserController::setChromeVisible(visible, animated);
  auto pages = albumView()->visiblePages();
  View::animate(0.3, [&] {
    for (auto& page : pages)
      if (auto photo = std::dynamic_pointer_cast<JXPhotoView>(page)) photo->captionWell()->setAlpha(visible ? 1.0f : 0.0f);
  });
}

void JXPhotoViewController::chromeDidHide() {
  PhotoBrowserController::chromeDidHide();
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(nav->isToolbarHidden());
}

// ---- Saving

void JXPhotoViewController::saveCurrentImage() {
  if (auto open = actionSheet_.lock()) open->dismissWithClickedButtonIndex(open->cancelButtonIndex(), true);
  WeakRef<JXPhotoViewController> weak = weakSelf<JXPhotoViewController>();
  auto save = JXAction::actionWithTitle(platform::localizedString("Save Photo"), [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Only the full-size photo is saved; a thumbnail on the page is not it.
    Ref<JXCMediaObject> object = self->currentImagePlayerViewControllerObject();
    auto it = object ? self->fullSizeImages_.find(object->cacheURL()) : self->fullSizeImages_.end();
    if (it == self->fullSizeImages_.end() || !it->second || !it->second->bitmap()) return;
    if (!self->photoLibrary_) self->photoLibrary_ = platform::PhotoLibrary::create();
    self->photoLibrary_->writeImageToSavedPhotosAlbum(
        it->second->bitmap(), [weak](const std::optional<std::string>&, const std::optional<platform::Error>& error) {
          if (auto self = weak.lock()) self->imageDidFinishSaving(error);
        });
  });
  auto sheet = JXActionSheet::withActions(std::nullopt, platform::localizedString("Cancel"), {save});
  actionSheet_ = sheet;
  if (UIDevice::currentDevice()->handheld()) {
    auto* nav = navigationController();
    sheet->showFromToolbar(nav ? nav->toolbar().get() : nullptr);
  } else if (saveButton_) {
    sheet->showFromBarButtonItem(*saveButton_, true);
  }
}

void JXPhotoViewController::imageDidFinishSaving(const std::optional<platform::Error>& error) {
  auto main = JXMainNavigation::mainController();
  if (error) {
    main->showFailureHUDWithText(platform::localizedString("Failed to\nsave photo"));
    JXCLOG("Photo save failure: %@", error->localizedDescription());
    return;
  }
  main->showCompletionHUDWithText(platform::localizedString("Saved"));
}
