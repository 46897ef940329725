// JXObjectView: the view of one media object of one container, the base of
// every tile, row and card layout. It binds the object, shows its
// thumbnail (loaded through the image loader, scaled and cut off the main
// thread), the watch-progress and sync badges, and reports taps, holds and
// the detail button to its delegate.
//
// Contract:
// - Main thread, except imageLoaded and the thumbnail processing, which run
//   on the loader's thread; only the main-thread step touches views and the
//   object's thumbnail.
// - The binding an answer belongs to travels with it (the object it was
//   asked for) through the processing and is checked again on the main
//   thread before the picture is stored on that object or shown: a rebound
//   view never shows another object's picture.
// - Class metrics live in a JXObjectViewMetrics of each layout class; asking
//   one the class lacks stops the program (a programming error).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCImage.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "ui/detail/JXStarRatingView.h"
#include "ui/objectviews/JXImageLoader.h"
#include "ui/objectviews/JXImageView.h"

class JXCServer;
class JXObjectView;

class JXObjectViewDelegate {
 public:
  virtual ~JXObjectViewDelegate();
  virtual void objectViewTapped(JXObjectView& view);
  virtual void objectViewHeld(JXObjectView& view);
  virtual void objectViewDetailButtonTapped(JXObjectView& view);
};

// The class metrics of a layout class; the base answers the ones it has and
// stops the program for the abstract ones.
class JXObjectViewMetrics {
 public:
  virtual ~JXObjectViewMetrics();
  virtual std::string reuseIdentifier() const;
  virtual double rowHeightForContainer(const Ref<JXCContainer>& container) const;
  virtual long numberOfColumnsForContainer(const Ref<JXCContainer>& container, long orientation) const;
  virtual platform::ui::Size sizeToFitObjectType(JXCObjectType type) const;
  virtual int thumbSizeForObject(const Ref<JXCBaseObject>& object) const;
  virtual bool shouldCropImageForObject(const Ref<JXCBaseObject>& object) const;
  virtual bool shouldTotallyCropImageForObject(const Ref<JXCBaseObject>& object) const;
  virtual bool drawsHorizontalGridlines() const;
  virtual bool drawsVerticalGridlines() const;
};

// A thumbnail as the model keeps it on its object, processed or as loaded.
class JXThumbnailImage : public JXCImage {
 public:
  explicit JXThumbnailImage(Ref<platform::ui::Image> image) : image_(std::move(image)) {}
  const Ref<platform::ui::Image>& image() const { return image_; }

 private:
  Ref<platform::ui::Image> image_;
};

class JXObjectView : public platform::ui::Control, public JXImageLoaderDelegate {
 public:
  static constexpr std::int32_t kThumbnailLoaderTag = 1;
  // Phones take the handheld metric tables; tablets the others.
  static bool isHandheld();

  void initWithFrame(platform::ui::Rect frame) override;
  ~JXObjectView() override;

  // ---- Binding
  virtual void initializeWithContainer(const Ref<JXCContainer>& container, const Ref<JXCBaseObject>& item,
                                       bool loadThumbs);
  virtual void initializeWithContainer(const Ref<JXCContainer>& container, unsigned index, bool loadThumbs);

  // ---- Class metrics, asked of this view's class
  virtual const JXObjectViewMetrics& metrics() const;
  double rowHeight() const { return metrics().rowHeightForContainer(container_); }
  int thumbSize() const { return metrics().thumbSizeForObject(item_); }
  bool shouldCropImage() const { return metrics().shouldCropImageForObject(item_); }
  bool shouldTotallyCropImage() const { return metrics().shouldTotallyCropImageForObject(item_); }
  platform::ui::Size sizeThatFits(platform::ui::Size size) const override;

  // ---- Hooks of the layouts
  virtual void createControls() {}
  virtual void updateControls() {}
  virtual void layoutControls() {}
  virtual void layoutOverlays();
  virtual void updateProgressIndicatorImage();
  virtual void updateOverlayImage();
  // A library section of this server gets the cloud badge: the server is the
  // account service, or is reached at its current host or its public host.
  static bool isReachedThroughAccountService(const JXCServer& server);
  // The thumbnail's relative path; the object's own by default.
  virtual MFString thumb() const;
  // Places the thumbnail at the insets; the width it takes with both insets.
  virtual unsigned setImagePaddingWidth(unsigned paddingWidth, unsigned paddingHeight);
  virtual void setLoading(bool loading);
  void layoutSubviews() override;
  void setFrame(platform::ui::Rect frame) override;
  void setHighlighted(bool highlighted) override;
  // The touches also go on up the responder chain, so the scroll view the
  // view lies in (a strip, a table) can be dragged from the view; the
  // view's own tap and hold fail once the finger has moved.
  void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
  void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
  void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
  void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
  bool highlightedFlag() const { return highlightedFlag_; }
  std::string accessibilityText() const;

  // ---- Image loader role (the loader's thread)
  void imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) override;
  // Scales and cuts `image` for `forItem` on the calling thread, then stores
  // and shows it on the main thread if the view still shows `forItem`.
  void setThumbImage(const Ref<platform::ui::Image>& image, const Ref<JXCBaseObject>& forItem);
  // The thumbnail edge in pixels: trunc((row height - 12) x screen scale),
  // for the binding as the loader's thread sees it.
  double thumbnailTarget() const;

  // ---- Fields
  const Ref<JXCContainer>& container() const { return container_; }
  const Ref<JXCBaseObject>& item() const { return item_; }
  std::shared_ptr<JXObjectViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<JXObjectViewDelegate>& delegate) { delegate_ = delegate; }
  const Ref<platform::ui::Button>& detailButton() const { return detailButton_; }
  const Ref<platform::ui::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
  const Ref<platform::ui::ImageView>& thumbImageView() const { return thumbImageView_; }
  const Ref<platform::ui::ImageView>& progressIndicatorImageView() const { return progressIndicatorImageView_; }
  const Ref<platform::ui::Label>& progressIndicatorLabel() const { return progressIndicatorLabel_; }
  const Ref<platform::ui::ImageView>& syncIndicatorImageView() const { return syncIndicatorImageView_; }
  // The star rating, present only while showsRating (set by a full binding).
  const Ref<JXStarRatingView>& ratingView() const { return ratingView_; }
  bool showsThumbs() const { return showsThumbs_; }
  void setShowsThumbs(bool on) { showsThumbs_ = on; }
  bool showsProgressIndicator() const { return showsProgressIndicator_; }
  void setShowsProgressIndicator(bool on) { showsProgressIndicator_ = on; }
  bool showsRating() const { return showsRating_; }
  void setShowsRating(bool on) { showsRating_ = on; }
  bool loadingImage() const { return loadingImage_; }
  bool loadThumbs() const { return loadThumbs_; }

  // Labels a layout creates in createControls (null when it has none).
  Ref<platform::ui::Label> titleLabel, yearLabel, summaryLabel, taglineLabel, durationLabel, subtitleLabel;
  Ref<JXImageView> sourceIconImage;

 protected:
  // A centred one-line label in the font, white at the given brightness.
  static Ref<platform::ui::Label> centredLabel(const platform::ui::Font& font, float white);
  // Whether this class gets the view's own tap and hold (queue and
  // recommendation rows detect them themselves).
  virtual bool handlesOwnTaps() const { return true; }

 private:
  void thumbnailStep();
  void setThumbImageMain(const Ref<platform::ui::Image>& image, const Ref<JXCBaseObject>& forItem);
  Ref<JXCServer> imageServer() const;
  // The path the thumbnail comes from: the composite when there is one.
  MFString thumbnailPath() const;
  std::shared_ptr<JXImageLoaderDelegate> loaderDelegate();

  Ref<JXCContainer> container_;
  Ref<JXCBaseObject> item_;
  // The object the view shows, as the loader's thread reads it.
  mutable std::mutex boundMutex_;
  Ref<JXCBaseObject> boundItem_;
  Ref<JXCContainer> boundContainer_;
  std::weak_ptr<JXObjectViewDelegate> delegate_;
  Ref<platform::ui::Button> detailButton_;
  Ref<platform::ui::ActivityIndicatorView> activityIndicator_;
  Ref<platform::ui::ImageView> thumbImageView_;
  Ref<platform::ui::ImageView> progressIndicatorImageView_;
  Ref<platform::ui::Label> progressIndicatorLabel_;
  Ref<platform::ui::ImageView> syncIndicatorImageView_;
  Ref<JXStarRatingView> ratingView_;
  bool showsThumbs_ = true;
  bool showsProgressIndicator_ = false;
  bool showsRating_ = false;
  bool loadingImage_ = false;
  bool loadThumbs_ = false;
  bool highlightedFlag_ = false;
  // The place a bind by index already knows, for the detail button's tag.
  std::optional<unsigned> bindingIndex_;
};
