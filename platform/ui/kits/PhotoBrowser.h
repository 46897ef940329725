// The photo browser: a controller whose chrome is its navigation
// controller's bar and toolbar (previous and next buttons around a strip of
// thumbnails, the scrubber), over an album of photo pages that pages
// sideways. A tap on the photo toggles the chrome.
//
// - AlbumView keeps page views only for the centre page and its two
//   neighbours; pages that leave go to a queue of reusable views by reuse
//   identifier. It asks its data source for the count, the page view and the
//   photo at an index (with the photo's size kind, whether it is still
//   loading and its pixel dimensions); a late image is handed in with
//   didLoadPhotoAtIndex. The delegate hears before and after the centre
//   page changes by scrolling or moveToPageAtIndex; setCenterPageIndex moves
//   without telling.
// - PhotoScrubber shows as many thumbnail slots as fit (sampled evenly over
//   the photos when not all fit), asks its data source once per slot and
//   reload, takes late thumbnails with didLoadThumbnail, and sends
//   value-changed with the chosen index on a tap or drag.
// - PhotoBrowserController's hooks: chromeTitle (default "%ld of %ld"),
//   setChromeVisible (bars shown or hidden), chromeDidHide, and the album's
//   page-change calls; updateChrome sets the title and the buttons' states.
// Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ref.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/scroll/ScrollView.h"

namespace platform::ui {

class AlbumView;
class PhotoPageView;
class PhotoScrubber;

enum class PhotoSize { thumbnail = 0, fullSize = 1 };

struct PhotoInfo {
  PhotoSize size = PhotoSize::thumbnail;
  bool loading = false;
  std::optional<Size> pixelSize;
};

class PhotoPageViewDelegate {
 public:
  virtual ~PhotoPageViewDelegate();
  virtual void photoPageViewDidDoubleTap(PhotoPageView& page, Point location) = 0;
};

// One page: the photo fitted into it (never past its pixel size unless
// allowed), zoomed twice by a double tap.
class PhotoPageView : public View {
 public:
  void initWithFrame(Rect frame) override;
  void layoutSubviews() override;

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
  long index() const { return index_; }
  void setIndex(long index) { index_ = index; }
  const Ref<Image>& image() const { return imageView_->image(); }
  void setImage(const Ref<Image>& image, const PhotoInfo& info);
  const PhotoInfo& photoInfo() const { return info_; }
  const Ref<ImageView>& imageView() const { return imageView_; }
  double zoomScale() const { return zoomScale_; }
  void setZoomScale(double scale);
  bool zoomsBeyondPixelSize() const { return zoomsBeyondPixelSize_; }
  void setZoomsBeyondPixelSize(bool on);
  PhotoPageViewDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<PhotoPageViewDelegate> delegate) { delegate_ = std::move(delegate); }

 private:
  std::string reuseIdentifier_;
  long index_ = -1;
  Ref<ImageView> imageView_;
  PhotoInfo info_;
  double zoomScale_ = 1;
  bool zoomsBeyondPixelSize_ = false;
  WeakRef<PhotoPageViewDelegate> delegate_;
};

class AlbumViewDataSource {
 public:
  virtual ~AlbumViewDataSource();
  virtual long numberOfPhotosInAlbumView(AlbumView& album) = 0;
  virtual Ref<Image> photoAtIndex(AlbumView& album, long index, PhotoInfo& info) = 0;
  virtual Ref<PhotoPageView> pageViewAtIndex(AlbumView& album, long index) = 0;
};

class AlbumViewDelegate {
 public:
  virtual ~AlbumViewDelegate();
  virtual void albumViewWillChangeCenterPage(AlbumView& /*album*/) {}
  virtual void albumViewDidChangeCenterPage(AlbumView& /*album*/) {}
};

class AlbumView : public ScrollView, public PhotoPageViewDelegate {
 public:
  void initWithFrame(Rect frame) override;
  void layoutSubviews() override;

  AlbumViewDataSource* dataSource() const { return dataSource_.lock().get(); }
  void setDataSource(WeakRef<AlbumViewDataSource> d) { dataSource_ = std::move(d); }
  AlbumViewDelegate* albumDelegate() const { return albumDelegate_.lock().get(); }
  void setAlbumDelegate(WeakRef<AlbumViewDelegate> d) { albumDelegate_ = std::move(d); }

  long numberOfPages() const { return count_; }
  long centerPageIndex() const { return center_; }
  void setCenterPageIndex(long index);
  Ref<PhotoPageView> centerPage() const;
  std::vector<Ref<PhotoPageView>> visiblePages() const;
  void moveToPageAtIndex(long index, bool animated, bool updateVisiblePagesWhileScrolling);
  void reloadData();
  bool zoomsBeyondPixelSize() const { return zoomsBeyondPixelSize_; }
  void setZoomsBeyondPixelSize(bool on) { zoomsBeyondPixelSize_ = on; }
  Ref<PhotoPageView> dequeueReusablePage(const std::string& identifier);
  void didLoadPhotoAtIndex(long index, const Ref<Image>& image, PhotoSize size);
  // Page views made by the data source so far (for reuse checks).
  size_t reusablePageCount() const;

  void photoPageViewDidDoubleTap(PhotoPageView& page, Point location) override;

 protected:
  void contentOffsetDidChange() override;

 private:
  void tile();
  long pageAtOffset() const;
  WeakRef<AlbumViewDataSource> dataSource_;
  WeakRef<AlbumViewDelegate> albumDelegate_;
  long count_ = 0;
  long center_ = 0;
  bool silent_ = false;
  std::optional<long> movingTo_;
  bool zoomsBeyondPixelSize_ = false;
  Size laidOutSize_;
  std::map<long, Ref<PhotoPageView>> pages_;
  std::map<std::string, std::vector<Ref<PhotoPageView>>> reusable_;
};

class PhotoScrubberDataSource {
 public:
  virtual ~PhotoScrubberDataSource();
  virtual long numberOfPhotosInScrubber(PhotoScrubber& scrubber) = 0;
  virtual Ref<Image> thumbnailAtIndex(PhotoScrubber& scrubber, long index) = 0;
};

class PhotoScrubber : public Control {
 public:
  static constexpr double kSlotSide = 26;
  static constexpr double kSlotGap = 2;

  void layoutSubviews() override;
  PhotoScrubberDataSource* dataSource() const { return dataSource_.lock().get(); }
  void setDataSource(WeakRef<PhotoScrubberDataSource> d) { dataSource_ = std::move(d); }
  void reloadData();
  void didLoadThumbnail(const Ref<Image>& image, long index);
  long selectedIndex() const { return selected_; }
  void setSelectedIndex(long index);
  // The photo index of each slot shown.
  const std::vector<long>& shownIndexes() const { return shown_; }
  Ref<Image> thumbnailShownForIndex(long index) const;

 protected:
  bool beginTracking(const Touch& touch, const Event& event) override;
  bool continueTracking(const Touch& touch, const Event& event) override;

 private:
  void choose(double x);
  void fill();
  WeakRef<PhotoScrubberDataSource> dataSource_;
  long count_ = 0;
  long selected_ = 0;
  std::vector<long> shown_;
  std::vector<Ref<ImageView>> slots_;
  std::map<long, Ref<Image>> thumbnails_;
  std::map<long, bool> asked_;
  Ref<View> marker_;
};

class PhotoBrowserController : public ViewController, public AlbumViewDelegate {
 public:
  void loadView() override;
  void viewWillAppear(bool animated) override;
  // The album reaches under the toolbar, which is drawn over the photos.
  void viewDidLayoutSubviews() override;

  const Ref<AlbumView>& albumView();
  const Ref<PhotoScrubber>& scrubber();
  const Ref<BarButtonItem>& previousButton() const { return previous_; }
  const Ref<BarButtonItem>& nextButton() const { return next_; }
  // The chrome's toolbar: the navigation controller's (null without one).
  Ref<View> toolbarView() const;
  bool isChromeHidden() const { return chromeHidden_; }

  // Hooks.
  virtual std::string chromeTitle();
  virtual void setChromeVisible(bool visible, bool animated);
  virtual void chromeDidHide() {}
  void toggleChrome();
  // Title and button states.
  void updateChrome();
  void previousPhoto();
  void nextPhoto();

  void albumViewWillChangeCenterPage(AlbumView& album) override;
  void albumViewDidChangeCenterPage(AlbumView& album) override;

 protected:
  // The browser's own title for the centre page.
  std::string defaultChromeTitle();

 private:
  Ref<AlbumView> album_;
  Ref<PhotoScrubber> scrubber_;
  Ref<BarButtonItem> previous_;
  Ref<BarButtonItem> next_;
  bool chromeHidden_ = false;
};

}  // namespace platform::ui
