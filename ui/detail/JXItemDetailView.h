// JXItemDetailView: the header of the item detail screen. One item with its
// poster, the trailer button, the labelled field rows, the metadata and
// media flags, the "Audio"/"Subtitles" menu and the summary, laid out in a
// column whose width and margins depend on the device and orientation.
//
// Choosing a stream marks it on every part of the first version at once
// and sends one request per part behind the main navigation controller's
// progress overlay, on a worker; a part the server refused is put back, the
// menu then shows what the first part holds, and an alert says so. No
// subtitle clears the subtitle of every part.
//
// Threads: main only, except imageLoaded, which the image loader may call
// on its own queue and which moves to the main queue before touching a
// view.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/JXCBaseObject.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/view/View.h"
#include "ui/detail/JXDetailMenuView.h"
#include "ui/objectviews/JXImageLoader.h"
#include "ui/player/JXStreamPickerViewControllerDelegate.h"

class JXCMediaStream;
class JXDetailInfoView;
class JXFlagView;
class JXItemDetailViewController;
class JXPosterView;
class JXStreamPickerViewController;

namespace platform::ui {
class ImageView;
}

class JXItemDetailView : public platform::ui::View,
                         public JXDetailMenuViewDelegate,
                         public JXImageLoaderDelegate,
                         public JXStreamPickerViewControllerDelegate {
 public:
  // Null without an item.
  static Ref<JXItemDetailView> withItem(const Ref<JXCBaseObject>& item,
                                        const Ref<JXItemDetailViewController>& viewController);
  ~JXItemDetailView() override;

  // Shows an item: the poster again only when the thumbnail URL changed,
  // the summary only when it changed; menu and fields anew; shown flags stay.
  void setItem(const Ref<JXCBaseObject>& item);
  const Ref<JXCBaseObject>& item() const { return item_; }
  Ref<JXItemDetailViewController> viewController() const { return viewController_.lock(); }

  // Flag URLs, each list ending before its first missing URL.
  static std::vector<std::string> mediaFlagURLsForItem(const Ref<JXCBaseObject>& item);
  static std::vector<std::string> metadataFlagURLsForItem(const Ref<JXCBaseObject>& item);
  void setMediaFlagURLs(const std::vector<std::string>& urls);
  void setMetadataFlagURLs(const std::vector<std::string>& urls);
  // 110 (phone) or 200 (tablet) for movies and shows; 0: the poster spans
  // the column.
  double posterWidth() const;
  int posterImageSize() const;
  // The same for an item about to be shown.
  static double posterWidthForItem(const Ref<JXCBaseObject>& item);
  static int posterImageSizeForItem(const Ref<JXCBaseObject>& item);
  // The item's field rows as (title, value) texts, the rating row as "*".
  std::vector<std::pair<std::string, std::string>> fieldTexts() const;

  void layoutSubviews() override;
  void imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) override;
  void detailMenu(JXDetailMenuView& menu, unsigned long index) override;
  // A choice of the stream picker (null: no stream) and its cancel.
  void streamPickerViewControllerDidSelectStream(JXStreamPickerViewController& picker,
                                                 const Ref<JXCMediaStream>& stream, long type) override;
  void streamPickerViewControllerDidCancel(JXStreamPickerViewController& picker) override;
  static bool streamIsEqualToStream(const JXCMediaStream& a, const JXCMediaStream& b);
  void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from);

  const Ref<platform::ui::View>& mainView() const { return mainView_; }
  const Ref<JXPosterView>& posterView() const { return posterView_; }
  const Ref<platform::ui::View>& infoView() const { return infoView_; }
  const Ref<platform::ui::Label>& summaryView() const { return summaryView_; }
  const Ref<JXFlagView>& mediaFlagView() const { return mediaFlagView_; }
  const Ref<JXFlagView>& metadataFlagView() const { return metadataFlagView_; }
  const Ref<JXDetailMenuView>& detailMenuView() const { return detailMenuView_; }
  const Ref<JXDetailInfoView>& fieldView() const { return fieldView_; }
  const Ref<platform::ui::Button>& playTrailerButton() const { return playTrailerButton_; }
  bool streamPickerActive() const { return streamPickerActive_; }
  platform::ui::Rect streamPickerOriginRect() const { return streamPickerOriginRect_; }
  // The picker opened last (null before the first).
  const Ref<JXStreamPickerViewController>& streamPicker() const { return streamPicker_; }

 private:
  void build(const Ref<JXItemDetailViewController>& viewController);
  void addFields();
  Ref<JXCBaseObject> actionItem() const;
  bool hasPoster() const;
  void layoutPosterForWidth(double w);
  void layoutPlayTrailerButtonForWidth(double w);
  void layoutInfoViewForWidth(double w);
  void layoutMetadataFlagsForWidth(double iw);
  void layoutDetailMenuViewForWidth(double w);
  void layoutSummaryForWidth(double w);
  void layoutMediaFlagsForWidth(double w);
  void showMenuValueOfFirstPart(std::int32_t type);

  platform::ui::Rect streamPickerOriginRect_;
  bool streamPickerActive_ = false;
  Ref<JXCBaseObject> item_;
  WeakRef<JXItemDetailViewController> viewController_;
  Ref<platform::ui::View> mainView_;
  Ref<JXPosterView> posterView_;
  Ref<platform::ui::ImageView> poster_;
  Ref<platform::ui::View> infoView_;
  Ref<platform::ui::Label> summaryView_;
  Ref<JXFlagView> mediaFlagView_;
  Ref<JXFlagView> metadataFlagView_;
  Ref<JXDetailMenuView> detailMenuView_;
  Ref<JXDetailInfoView> fieldView_;
  Ref<JXStreamPickerViewController> streamPicker_;
  Ref<platform::ui::Button> playTrailerButton_;
  bool hasShownItem_ = false;
};
