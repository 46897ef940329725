// The photo viewer: the photos of one container page by page, a strip of
// thumbnails in the toolbar, a caption under each photo, its title, and
// "Save Photo" into the device's photo library. While on screen it is the
// local player's image player: photo commands act on it and it reports the
// photo it shows, so the local player can publish a photo timeline.
//
// - The play queue's current object follows the page shown, so reports and
//   the skip capabilities ("skipNext", "skipPrevious") are those of the
//   shown photo.
// - Full-size photos are asked at twice the screen's height in pixels,
//   scrubber thumbnails at 32 points x scale, both square, through the
//   image loader; each kept in a cache by the photo's cache URL (emptied on
//   a memory warning). A photo or thumbnail already on its way is not asked
//   again.
// - "Save Photo" saves the centre photo's full-size image only; until it
//   has arrived the Save button is disabled and nothing is saved.
// - Loader answers arrive on the loader's thread and move to the main
//   queue before they touch the queue, a cache or a view.
// Main thread only otherwise.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ObserverToken.h"
#include "platform/PhotoLibrary.h"
#include "platform/ui/kits/PhotoBrowser.h"
#include "playback/JXCLocalPlayer.h"
#include "ui/objectviews/JXImageLoader.h"

class JXActionSheet;
class JXCContainer;
class JXCMediaObject;
class JXCPlayQueue;

// The context of one load: the photo and what is asked.
class JXPhotoContext : public platform::Object {
 public:
  enum Type : int { kThumbnail = 1, kFullSize = 2 };
  static Ref<JXPhotoContext> contextWithObject(const Ref<JXCMediaObject>& object, int type);
  const Ref<JXCMediaObject>& object() const { return object_; }
  int type() const { return type_; }

 private:
  Ref<JXCMediaObject> object_;
  int type_ = 0;
};

class JXPhotoViewController : public platform::ui::PhotoBrowserController,
                              public JXCImagePlayerViewController,
                              public platform::ui::AlbumViewDataSource,
                              public platform::ui::PhotoScrubberDataSource,
                              public JXImageLoaderDelegate {
 public:
  static constexpr double kThumbnailPoints = 32;

  static Ref<JXPhotoViewController> withContainer(const Ref<JXCContainer>& container,
                                                  const Ref<JXCBaseObject>& object);
  ~JXPhotoViewController() override;

  const Ref<JXCPlayQueue>& playQueue() const { return playQueue_; }
  const std::map<std::string, Ref<platform::ui::Image>>& thumbnails() const { return thumbnails_; }
  const std::map<std::string, Ref<platform::ui::Image>>& fullSizeImages() const { return fullSizeImages_; }
  // A photo or thumbnail has been asked for and has not arrived yet.
  bool hasLoadsUnderWay() const { return !loading_.empty(); }
  std::shared_ptr<JXActionSheet> actionSheet() const { return actionSheet_.lock(); }
  const Ref<platform::ui::BarButtonItem>& saveButton() const { return saveButton_; }
  // Pixel sides asked of the loader.
  static int fullSizeSide();
  static int thumbnailSide();
  // Where "Save Photo" writes (the device's photo library unless replaced).
  void setPhotoLibrary(Ref<platform::PhotoLibrary> library) { photoLibrary_ = std::move(library); }

  void saveCurrentImage();
  void setupLongPressGestureOnImage();
  void imageLongPressed(platform::ui::GestureRecognizer& recognizer);
  void imageDidFinishSaving(const std::optional<platform::Error>& error);
  std::vector<std::string> imagePlayerViewControllerControllableAttributes();

  // JXImageLoaderDelegate: any thread.
  void imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) override;

  // JXCImagePlayerViewController
  Ref<JXCMediaObject> currentImagePlayerViewControllerObject() override;
  bool imagePlayerViewControllerHasNextObject() override;
  bool imagePlayerViewControllerHasPreviousObject() override;
  void imagePlayerViewControllerShouldDismiss() override;
  void imagePlayerViewControllerShouldSkipNext() override;
  void imagePlayerViewControllerShouldSkipPrevious() override;
  void imagePlayerViewControllerShouldSkipTo(const std::string& key) override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void didReceiveMemoryWarning() override;
  void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;

  // The browser's roles.
  long numberOfPhotosInAlbumView(platform::ui::AlbumView& album) override;
  Ref<platform::ui::Image> photoAtIndex(platform::ui::AlbumView& album, long index,
                                        platform::ui::PhotoInfo& info) override;
  Ref<platform::ui::PhotoPageView> pageViewAtIndex(platform::ui::AlbumView& album, long index) override;
  long numberOfPhotosInScrubber(platform::ui::PhotoScrubber& scrubber) override;
  Ref<platform::ui::Image> thumbnailAtIndex(platform::ui::PhotoScrubber& scrubber, long index) override;
  void albumViewWillChangeCenterPage(platform::ui::AlbumView& album) override;
  void albumViewDidChangeCenterPage(platform::ui::AlbumView& album) override;
  std::string chromeTitle() override;
  void setChromeVisible(bool visible, bool animated) override;
  void chromeDidHide() override;

 private:
  Ref<JXCMediaObject> objectAtIndex(long index) const;
  long indexOfObject(const Ref<JXCMediaObject>& object) const;
  Ref<JXCLocalPlayer> localPlayer() const;
  std::shared_ptr<JXCImagePlayerViewController> asImagePlayer();
  // Starts a load unless one for the photo and kind is on its way.
  void load(const Ref<JXCMediaObject>& object, int type);
  void imageArrived(const Ref<platform::ui::Image>& image, const Ref<JXPhotoContext>& context);
  void reportStart();
  void reportStop();

  Ref<JXCPlayQueue> playQueue_;
  std::map<std::string, Ref<platform::ui::Image>> thumbnails_;
  std::map<std::string, Ref<platform::ui::Image>> fullSizeImages_;
  std::set<std::pair<std::string, int>> loading_;
  std::weak_ptr<JXActionSheet> actionSheet_;
  Ref<platform::ui::BarButtonItem> saveButton_;
  Ref<platform::PhotoLibrary> photoLibrary_;
  std::shared_ptr<JXImageLoaderDelegate> loads_;
};
