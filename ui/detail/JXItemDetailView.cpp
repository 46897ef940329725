/*
 * Shows one item as a poster, field rows, flags, a stream menu and a summary. build makes the
 * lasting views once; setItem fills them, makes the menu and the field rows anew and ends in a
 * layout. The layout steps depend on their order, as later ones read frames set by earlier ones. A
 * touch on the menu opens a stream picker, whose answer is marked on the media parts, sent to the
 * server and taken back for the parts that were refused. Posters arrive later through imageLoaded,
 * which queues another layout.
 */
#include "ui/detail/JXItemDetailView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "ui/kit/JXMainNavigation.h"
#include "core/JXCDispatch.h"
#include "core/UIDevice.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "model/JXCMediaStream.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/core/TextMetrics.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "ui/detail/JXDetailFieldView.h"
#include "ui/detail/JXDetailInfoView.h"
#include "ui/detail/JXItemDetailViewController.h"
#include "ui/detail/JXStarRatingView.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/objectviews/JXFlagView.h"
#include "ui/objectviews/JXPosterView.h"
#include "ui/player/JXStreamPickerViewController.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

bool phone() { return UIDevice::currentDevice()->handheld(); }

// Null for a null item and for one that is not media, so callers can test the result alone.
Ref<JXCMediaObject> asMediaObject(const Ref<JXCBaseObject>& item) {
  return item && item->isMedia() ? std::dynamic_pointer_cast<JXCMediaObject>(item) : nullptr;
}

Ref<JXCMediaItem> firstMedia(const Ref<JXCBaseObject>& item) {
  auto media = asMediaObject(item);
  if (!media) return nullptr;
  auto items = media->items();
  return items.empty() ? nullptr : items.front();
}

// The list up to (not including) its first missing URL.
std::vector<std::string> untilMissing(std::initializer_list<std::optional<std::string>> urls) {
  std::vector<std::string> out;
  for (const auto& url : urls) {
    // A gap ends the list even when later URLs exist: with the second of four missing, a single
    // URL comes out.
    if (!url) break;
    out.push_back(*url);
  }
  return out;
}

std::string audioText(const Ref<JXCMediaStream>& stream) {
  return stream ? stream->formattedTitle() : localizedString("Unknown");
}

std::string subtitleText(const Ref<JXCMediaStream>& stream) {
  if (!stream || !stream->language() || stream->language()->empty()) return localizedString("None");
  return *stream->language();
}

double bottom(const View& view) { return view.frame().maxY(); }

}  // namespace

Ref<JXItemDetailView> JXItemDetailView::withItem(const Ref<JXCBaseObject>& item,
                                                 const Ref<JXItemDetailViewController>& viewController) {
  // No item, no view: callers must be ready for null.
  if (!item) return nullptr;
  auto view = View::make<JXItemDetailView>(Rect::make(0, 0, 0, 0));
  // The subviews must exist before setItem, which writes into the poster, summary and flag views
  // without checking them.
  view->build(viewController);
  view->setItem(item);
  return view;
}

JXItemDetailView::~JXItemDetailView() = default;

void JXItemDetailView::build(const Ref<JXItemDetailViewController>& viewController) {
  viewController_ = viewController;
  setOpaque(false);
  mainView_ = View::make<View>(bounds());
  mainView_->setOpaque(false);
  addSubview(mainView_);

  poster_ = View::make<ImageView>(Rect::make(0, 0, 0, 0));
  // Without the mask the picture would show past the rounded corners and, as it is scaled to fill,
  // past the frame too.
  poster_->layer().setMasksToBounds(true);
  poster_->layer().setCornerRadius(4);
  poster_->layer().setBorderWidth(1);
  poster_->layer().setBorderColor(Color{0.25f, 0.25f, 0.25f, 1});
  poster_->setContentMode(ContentMode::scaleAspectFill);
  // Layout sets the frame of posterView_ alone; this mask makes the picture inside follow its
  // size.
  poster_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  posterView_ = View::make<JXPosterView>(Rect::make(0, 0, 0, 0));
  posterView_->setOpaque(false);
  posterView_->setPoster(poster_);
  posterView_->addSubview(poster_);

  playTrailerButton_ = Button::withType(ButtonType::custom, Rect::make(0, 0, 0, 0));
  playTrailerButton_->setTitle(localizedString("Play Trailer"), kControlStateNormal);
  playTrailerButton_->titleLabel()->setFont(Font::boldSystemFont(13));
  playTrailerButton_->setTitleColor(UIColor::lightOrangeColor(), kControlStateNormal);
  // Hidden until setItem finds a trailer. The layout steps test this state, so a hidden button
  // takes up no room.
  playTrailerButton_->setHidden(true);

  summaryView_ = View::make<Label>(Rect::make(0, 0, 0, 0));
  summaryView_->setBackgroundColor(Color::clear());
  summaryView_->setTextColor(Color::white(0.9f, 1));
  summaryView_->setFont(Font::systemFont(14));
  summaryView_->setNumberOfLines(0);
  summaryView_->setLineBreakMode(LineBreakMode::wordWrap);

  infoView_ = View::make<View>(Rect::make(0, 0, 0, 0));
  infoView_->setOpaque(false);
  mediaFlagView_ = View::make<JXFlagView>(Rect::make(0, 0, 0, 0));
  mediaFlagView_->setAlpha(0.8f);
  metadataFlagView_ = View::make<JXFlagView>(Rect::make(0, 0, 0, 0));
  metadataFlagView_->setAlpha(0.8f);

  mainView_->addSubview(posterView_);
  mainView_->addSubview(playTrailerButton_);
  mainView_->addSubview(summaryView_);
  mainView_->addSubview(infoView_);
  mainView_->addSubview(mediaFlagView_);
  // This flag view lives inside infoView_, so its frame is in that view's coordinates, whereas
  // mediaFlagView_ is placed in mainView_.
  infoView_->addSubview(metadataFlagView_);
}

// The controller decides which item is acted on, and it need not be the one shown; without a
// controller it is the shown item.
Ref<JXCBaseObject> JXItemDetailView::actionItem() const {
  if (auto controller = viewController()) return controller->actionItem();
  return item_;
}

// Until step 3, item_ still holds the item shown before, and the poster and summary steps compare
// against it. Moving the assignment up would make each new item look unchanged. The flag steps
// come after it because they take the server from item_.
void JXItemDetailView::setItem(const Ref<JXCBaseObject>& item) {
  if (!item) return;
  // 1. The poster, only for a new thumbnail (always for the first item).
  const std::optional<std::string> thumb = item->thumbURL();
  if (!hasShownItem_ || !item_ || thumb != item_->thumbURL() || !thumb) {
    Ref<JXCServer> server = item->server();
    // An item whose server is the shared node configuration has its picture loaded through the
    // current server instead, or through the shared JXMyZelkServerConfig when there is no current
    // one.
    if (server && server == std::static_pointer_cast<JXCServer>(JXNodeServerConfig::sharedInstance())) {
      if (auto current = JXConfigSettings::sharedInstance()->currentServer())
        server = current;
      else
        server = JXMyZelkServerConfig::sharedInstance();
    }
    // Takes the old picture away at once. Until the new one arrives hasPoster is false, and the
    // layout skips the poster step.
    poster_->setImage(nullptr);
    // The size of the item to be shown, not of the one shown so far.
    const int side = posterImageSizeForItem(item);
    // poster_ goes along as the context that imageLoaded later compares, to tell that the picture
    // is meant for it.
    JXImageLoader::loadImageTranscodedFromURL(thumb, server,
                                              std::dynamic_pointer_cast<JXImageLoaderDelegate>(selfView()), side, side,
                                              poster_);
  }
  // 2. The summary, when it changed.
  if (!item->summary() || !item_ || item->summary() != item_->summary())
    summaryView_->setText(item->summary().value_or(""));
  // 3.
  item_ = item;
  hasShownItem_ = true;
  // 4.
  setMediaFlagURLs(mediaFlagURLsForItem(item));
  setMetadataFlagURLs(metadataFlagURLsForItem(item));
  // 5, 6. The stream menu of a playable item.
  if (detailMenuView_) {
    // Removed before the new item is looked at, so an item without parts ends up with no menu
    // rather than the last item's.
    detailMenuView_->removeFromSuperview();
    detailMenuView_.reset();
  }
  auto media = asMediaObject(item);
  auto version = firstMedia(item);
  auto parts = version ? version->parts() : JXCMediaItem::Parts{};
  if (media && !parts.empty()) {
    const auto& part = parts.front();
    detailMenuView_ = View::make<JXDetailMenuView>(Rect::make(0, 0, 0, 0));
    detailMenuView_->setDelegate(std::dynamic_pointer_cast<JXDetailMenuViewDelegate>(selfView()));
    // The order matters: audio is segment 0 and subtitles segment 1 for detailMenu and
    // showMenuValueOfFirstPart.
    detailMenuView_->addSegmentWithTitle(localizedString("Audio"),
                                         audioText(part->selectedStreamWithType(JXCMediaStreamTypeAudio)));
    detailMenuView_->addSegmentWithTitle(localizedString("Subtitles"),
                                         subtitleText(part->selectedStreamWithType(JXCMediaStreamTypeSubtitle)));
    playTrailerButton_->setHidden(!media->hasExtrasOfType(JXCExtraTypeTrailer));
    mainView_->addSubview(detailMenuView_);
  }
  // 7-9. The field rows anew.
  if (fieldView_) fieldView_->removeFromSuperview();
  fieldView_ = View::make<JXDetailInfoView>(Rect::make(0, 0, 0, 0));
  fieldView_->setOpaque(false);
  infoView_->addSubview(fieldView_);
  addFields();
  // Rows beside a poster column have less room, so their titles are narrower. The width must be
  // set after addFields, since it reaches just the rows that exist by then.
  const bool column = posterWidth() != 0;
  fieldView_->setTitleWidth(column ? (phone() ? 80 : 110) : (phone() ? 90 : 130));
  // 10.
  layoutSubviews();
}

std::vector<std::string> JXItemDetailView::mediaFlagURLsForItem(const Ref<JXCBaseObject>& item) {
  auto version = firstMedia(item);
  if (!version) return {};
  return untilMissing({version->videoResolutionFlagURL(), version->videoCodecFlagURL(),
                       version->audioChannelsFlagURL(), version->audioCodecFlagURL()});
}

std::vector<std::string> JXItemDetailView::metadataFlagURLsForItem(const Ref<JXCBaseObject>& item) {
  if (!item) return {};
  return untilMissing({item->contentRatingFlagURL(), item->studioFlagURL()});
}

void JXItemDetailView::setMediaFlagURLs(const std::vector<std::string>& urls) {
  if (mediaFlagView_->flagImageViews().empty()) mediaFlagView_->setFlagURLs(urls, item_ ? item_->server() : nullptr);
}

void JXItemDetailView::setMetadataFlagURLs(const std::vector<std::string>& urls) {
  if (metadataFlagView_->flagImageViews().empty())
    metadataFlagView_->setFlagURLs(urls, item_ ? item_->server() : nullptr);
}

// 0 means that there is no poster column: the poster then takes the full width and the facts go
// below it. The layout steps branch on this value.
double JXItemDetailView::posterWidthForItem(const Ref<JXCBaseObject>& item) {
  const JXCObjectType type = item ? item->type() : JXCObjectType::unknown;
  if (type == JXCObjectType::movie || type == JXCObjectType::show) return phone() ? 110 : 200;
  return 0;
}

// Takes the item as an argument because setItem needs the size for an item that is not in item_
// yet.
int JXItemDetailView::posterImageSizeForItem(const Ref<JXCBaseObject>& item) {
  const JXCObjectType type = item ? item->type() : JXCObjectType::unknown;
  if (type == JXCObjectType::movie || type == JXCObjectType::show) return phone() ? 256 : 512;
  return phone() ? 512 : 1024;
}

double JXItemDetailView::posterWidth() const { return posterWidthForItem(item_); }

int JXItemDetailView::posterImageSize() const { return posterImageSizeForItem(item_); }

// Two items feed the rows: most facts come from the shown one, while the episode count, the status
// and the recommender come from the one acted on. Negative numbers mean unknown and leave their
// row out, except for the album's track count, which is not tested.
void JXItemDetailView::addFields() {
  const Ref<JXCBaseObject>& item = item_;
  const Ref<JXCBaseObject> acted = actionItem();
  // Titles are translated here, so callers pass the untranslated key; values must arrive already
  // translated.
  auto add = [this](const std::string& title, const Ref<View>& value) {
    fieldView_->addSubview(JXDetailFieldView::fieldViewWithTitle(localizedString(title), value));
  };
  auto text = [&add](const std::string& title, const std::string& value) {
    add(title, JXDetailFieldView::labelWithText(value));
  };
  const JXCObjectType type = item->type();
  const JXCObjectType actedType = acted ? acted->type() : JXCObjectType::unknown;
  if (item->rating() >= 0 || item->userRating() >= 0) add("Rating:", JXStarRatingView::viewForObject(item));
  if (item->year() >= 0 && type != JXCObjectType::episode) text("Year:", item->yearString());
  // An episode without a (readable) air date shows no empty row.
  if (type == JXCObjectType::episode)
    if (auto airDate = item->originallyAvailableAtString(); airDate && !airDate->empty()) text("Air Date:", *airDate);
  if ((actedType == JXCObjectType::show || actedType == JXCObjectType::season) && acted->isDirectory()) {
    auto directory = acted->asDirectory();
    const std::int32_t leaves = directory->leafCount(), viewed = directory->viewedLeafCount();
    // An unknown count (-1) shows no number it cannot know.
    if (leaves >= 0) {
      // With 10 episodes and 4 viewed the row says 6 unwatched. With all 10 viewed, or an unknown
      // viewed count, it shows the plain total of 10.
      if (viewed >= 0 && viewed < leaves)
        text("Episodes:", platform::format(localizedString("%d Unwatched"), int(leaves - viewed)));
      else
        text("Episodes:", platform::format("%ld", long(leaves)));
    }
  }
  if (item->isMedia() && item->duration() >= 0) text("Duration:", item->durationString().value_or(""));
  if (item->isDirectory() && type == JXCObjectType::album)
    text("Length:", platform::format(localizedString("%d tracks"), int(item->asDirectory()->leafCount())));
  // Of several genres, the first alone is shown.
  if (auto genres = item->genres(); !genres.empty()) text("Genre:", genres.front());
  auto actedMedia = asMediaObject(acted);
  if (actedMedia && acted->supportsViewState()) {
    std::string state;
    switch (actedMedia->viewState()) {
      case JXCViewState::unwatched: state = localizedString("Unwatched"); break;
      case JXCViewState::inProgress:
        state = platform::format(localizedString("At %@"), actedMedia->viewOffsetString().value_or(""));
        break;
      case JXCViewState::watched: state = localizedString("Watched"); break;
    }
    text("Status:", state);
    if (auto from = acted->recommender()) text("From:", *from);
  }
}

// Reads the rows back from the views instead of the item, so it gives what is on screen. A value
// that is not a label, such as the star rating, comes out as "*".
std::vector<std::pair<std::string, std::string>> JXItemDetailView::fieldTexts() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!fieldView_) return out;
  for (const auto& sub : fieldView_->subviews()) {
    auto row = std::dynamic_pointer_cast<JXDetailFieldView>(sub);
    if (!row) continue;
    auto label = std::dynamic_pointer_cast<Label>(row->fieldView());
    out.emplace_back(row->title(), label ? label->text() : "*");
  }
  return out;
}

bool JXItemDetailView::hasPoster() const {
  // A picture without pixels is no poster: its size cannot be divided.
  const auto& image = poster_->image();
  return image && image->size().width > 0 && image->size().height > 0;
}

// First settles the content width w and the margin m, then places the parts from top to bottom.
// The info view needs the poster's height, the menu and the summary need the info view's, and the
// media flags follow the summary; changing the order would use frames from the last pass.
void JXItemDetailView::layoutSubviews() {
  double w = 0, m = 0;
  if (!phone()) {
    w = 444;
    m = 40;
  } else {
    auto controller = viewController();
    // Without a controller the orientation counts as landscape. A view 320 wide gets a content
    // width of 296 in portrait, one 480 wide gets 384 in landscape.
    const bool portrait = controller && !isLandscape(controller->interfaceOrientation());
    w = bounds().width() - (portrait ? 24 : 96);
    m = 20;
  }
  if (hasPoster()) layoutPosterForWidth(w);
  if (!playTrailerButton_->isHidden()) layoutPlayTrailerButtonForWidth(w);
  layoutInfoViewForWidth(w);
  if (detailMenuView_ && !detailMenuView_->isHidden()) layoutDetailMenuViewForWidth(w);
  layoutSummaryForWidth(w);
  layoutMediaFlagsForWidth(w);
  // Centres the content and takes its height from the media flags, the lowest part. On a tablet
  // 524 wide, x is (524 - 444) / 2 = 40.
  mainView_->setFrame(Rect::make((bounds().width() - w) / 2, m, w, bottom(*mediaFlagView_) + 2 * m));
  WeakRef<JXItemDetailViewController> weak = viewController_;
  // Queued, so the controller reads the sizes after this pass has ended; the weak reference does
  // not keep it alive for that.
  runOnMainQueueAsync([weak] {
    if (auto controller = weak.lock()) controller->updateContentSize();
  });
}

// Needs hasPoster to hold, because it divides by the picture's width. The height keeps the
// picture's proportions: 110 wide for a 200 x 300 picture gives 165.
void JXItemDetailView::layoutPosterForWidth(double w) {
  const double P = posterWidth();
  const double pw = P != 0 ? P : w;
  const Size image = poster_->image()->size();
  posterView_->setFrame(Rect::make(0, 0, pw, pw * image.height / image.width));
  metadataFlagView_->setNeedsLayout();
}

void JXItemDetailView::layoutPlayTrailerButtonForWidth(double w) {
  const Rect p = posterView_->frame();
  // Without a poster the button keeps the poster column's width, so it can
  // still be touched.
  const double P = posterWidth();
  const double width = p.width() > 0 ? p.width() : (P != 0 ? P : w);
  playTrailerButton_->setFrame(Rect::make(p.minX(), p.maxY() + 5, width, 20));
}

// With a tablet's column of 200 and w = 444, the info view starts at 210 and is 239 wide. Without
// a column it is 454 wide and the rows take 60 % of that, leaving the rest to the metadata flags.
void JXItemDetailView::layoutInfoViewForWidth(double w) {
  const double P = posterWidth();
  const double iw = P == 0 ? w + 10 : w - P - 5;
  // The height starts at 0 because it is not known yet: the layout call stacks the rows and
  // sizeToFit then reads their bottom. Both must run before the flags are placed, which may go
  // below the rows.
  fieldView_->setFrame(Rect::make(0, phone() ? 8 : 16, P == 0 ? iw * 0.6 : iw, 0));
  fieldView_->layoutSubviews();
  fieldView_->sizeToFit();
  layoutMetadataFlagsForWidth(iw);
  if (P == 0)
    infoView_->setFrame(Rect::make(0, posterView_->frame().height() + 20, iw, bottom(*fieldView_) + 10));
  else
    infoView_->setFrame(Rect::make(P + 10, 0, iw, bottom(*metadataFlagView_) + 10));
}

// Without a poster column the flags stand to the right of the rows; with one they go below them,
// or at the top when the rows have no height.
void JXItemDetailView::layoutMetadataFlagsForWidth(double iw) {
  const double P = posterWidth();
  const double x = P == 0 ? iw * 0.6 : 0;
  double y = 0;
  if (P == 0)
    y = phone() ? 20 : 30;
  else if (fieldView_->frame().height() > 0)
    y = bottom(*fieldView_) + (phone() ? 10 : 30);
  const double width = iw - x - (phone() ? 10 : 0);
  // No flags take no height, but the frame is still set, since the info view's height may be read
  // from its bottom edge.
  const double height = metadataFlagView_->flagImageViews().empty() ? 0 : 28;
  metadataFlagView_->setFrame(Rect::make(x, y, width, height));
}

// Goes below the poster when there is one in a column, else below the info view. On a phone a
// poster 165 high puts the menu at 195, and a visible trailer button adds 20 - 5 = 15.
void JXItemDetailView::layoutDetailMenuViewForWidth(double w) {
  double y = 0;
  if (posterWidth() != 0 && hasPoster())
    y = bottom(*posterView_) + (phone() ? 30 : 40);
  else
    y = bottom(*infoView_) + (phone() ? 10 : 20);
  if (!playTrailerButton_->isHidden()) y += playTrailerButton_->frame().height() - 5;
  detailMenuView_->setFrame(Rect::make(0, y, w, phone() ? 40 : 48));
}

void JXItemDetailView::layoutSummaryForWidth(double w) {
  const double P = posterWidth();
  // Measured with no height limit, so the whole text is counted however long it is.
  const double textHeight =
      TextMetrics::current()
          ->sizeOfText(summaryView_->text(), summaryView_->font(), {w, std::numeric_limits<double>::max()},
                       LineBreakMode::wordWrap)
          .height;
  const double g = phone() ? 20 : 30;
  double y = hasPoster() ? posterView_->frame().height() : 0;
  const double infoHeight = infoView_->frame().height();
  if (P == 0 && infoHeight > 0) y += infoHeight + g + 10;
  // Poster and info view stand side by side, so the taller one counts. On a phone with heights 165
  // and 140 this gives 185; a menu adds 40 + 20, and the column case 8 more, so the summary starts
  // at 253.
  if (P != 0) y = std::max(y, infoHeight) + g;
  if (!playTrailerButton_->isHidden()) y += playTrailerButton_->frame().height() - 5;
  if (detailMenuView_ && !detailMenuView_->isHidden()) {
    y += detailMenuView_->frame().height() + g;
    if (phone() && P != 0) y += 8;
  }
  summaryView_->setFrame(Rect::make(0, y, w, textHeight + 4));
}

// Runs even without flags: the frame then has no height, but its bottom edge still decides how
// tall mainView_ becomes.
void JXItemDetailView::layoutMediaFlagsForWidth(double w) {
  const double inset = phone() ? 0 : 20;
  const double height = mediaFlagView_->flagImageViews().empty() ? 0 : 24;
  mediaFlagView_->setFrame(Rect::make(inset, bottom(*summaryView_) + (phone() ? 30 : 50), w - 2 * inset, height));
}

// May be called on any thread. Off the main thread it queues itself there with a weak reference,
// so a view that has gone by then is left alone.
void JXItemDetailView::imageLoaded(const Ref<Image>& image, const Ref<platform::Object>& context) {
  if (!platform::RunLoop::isMainThread()) {
    WeakRef<JXItemDetailView> weak = selfRef<JXItemDetailView>();
    runOnMainQueueAsync([weak, image, context] {
      if (auto self = weak.lock()) self->imageLoaded(image, context);
    });
    return;
  }
  // A missing context, or one other than this view's poster_, means that the picture is not for
  // this view.
  if (!context || context != std::static_pointer_cast<platform::Object>(poster_)) return;
  poster_->setImage(image);
  WeakRef<JXItemDetailView> weak = selfRef<JXItemDetailView>();
  runOnMainQueueAsync([weak] {
    if (auto self = weak.lock()) self->layoutSubviews();
  });
}

void JXItemDetailView::detailMenu(JXDetailMenuView& menu, unsigned long index) {
  if (!asMediaObject(item_)) return;
  Ref<JXCServer> server = item_->server();
  // Streams cannot be chosen on a server that the user does not own and that keeps no separate
  // users. An item without a server passes this test.
  if (server && !server->owned() && !server->supportsMultiUser()) {
    JXAlertView::showWithTitle(localizedString("Unable to select streams"),
                               localizedString("Alternative streams can't be selected for shared content from this server."),
                               localizedString("OK"));
    return;
  }
  // Set before the picker is presented: one with nothing to choose cancels during that call and
  // clears the flag, and setting it afterwards would leave it on.
  streamPickerActive_ = true;
  const long type = index == 0 ? JXCMediaStreamTypeAudio : JXCMediaStreamTypeSubtitle;
  streamPicker_ = JXStreamPickerViewController::withMediaObject(
      asMediaObject(item_), type, std::dynamic_pointer_cast<JXStreamPickerViewControllerDelegate>(selfView()));
  // Kept while it presents: a picker with nothing to choose cancels at once.
  Ref<JXStreamPickerViewController> picker = streamPicker_;
  if (phone()) {
    if (auto controller = viewController()) picker->showFromViewController(*controller);
    else streamPickerActive_ = false;
    return;
  }
  // The segment's place is turned into this view's coordinates and made 8 smaller at top and
  // bottom, so a menu 48 high gives a target 32 high. It is stored for presenting again after a
  // rotation.
  Rect r = menu.convertRectToView(menu.frameForSegment(index), this);
  r.origin.y += 8;
  r.size.height -= 16;
  streamPickerOriginRect_ = r;
  picker->presentPopoverFromRect(r, *this);
}

// Compares properties and not identity, so that a stream of one part can be matched with its
// counterpart in another.
bool JXItemDetailView::streamIsEqualToStream(const JXCMediaStream& a, const JXCMediaStream& b) {
  return a.streamType() == b.streamType() && a.language() == b.language() && a.codec() == b.codec() &&
         a.channels() == b.channels() && a.index() == b.index();
}

// Reads the selection back from the first part, so it serves both after a new choice and after a
// refused one has been undone. setValue does not redraw, hence the request at the end.
void JXItemDetailView::showMenuValueOfFirstPart(std::int32_t type) {
  if (!detailMenuView_) return;
  auto version = firstMedia(item_);
  auto parts = version ? version->parts() : JXCMediaItem::Parts{};
  if (parts.empty()) return;
  auto selected = parts.front()->selectedStreamWithType(type);
  const unsigned long segment = type == JXCMediaStreamTypeAudio ? 0 : 1;
  detailMenuView_->setValue(type == JXCMediaStreamTypeAudio ? audioText(selected) : subtitleText(selected), segment);
  detailMenuView_->setNeedsDisplay();
}

void JXItemDetailView::streamPickerViewControllerDidSelectStream(JXStreamPickerViewController&,
                                                                 const Ref<JXCMediaStream>& stream, long streamType) {
  streamPickerActive_ = false;
  const auto type = static_cast<std::int32_t>(streamType);
  auto version = firstMedia(item_);
  auto parts = version ? version->parts() : JXCMediaItem::Parts{};
  if (parts.empty()) return;
  // What each part selects: the first part the stream itself; the others
  // the stream at the same place when it is equal, else the first equal
  // one, else nothing. No stream clears every part.
  struct Change {
    Ref<JXCMediaPart> part;
    Ref<JXCMediaStream> stream;
    Ref<JXCMediaStream> previous;
  };
  // The changes are gathered in full before a single part is marked, as the previous selection has
  // to be read while it still stands.
  std::vector<Change> changes;
  auto firstStreams = parts.front()->streams();
  std::optional<size_t> position;
  if (stream)
    for (size_t i = 0; i < firstStreams.size(); ++i)
      if (firstStreams[i] == stream) position = i;
  for (size_t p = 0; p < parts.size(); ++p) {
    const auto& part = parts[p];
    Ref<JXCMediaStream> target;
    // The first part takes the stream as given. A null stream goes to all parts and clears their
    // selection.
    if (p == 0 || !stream) {
      target = stream;
    } else {
      auto streams = part->streams();
      if (position && *position < streams.size() && streamIsEqualToStream(*streams[*position], *stream))
        target = streams[*position];
      else
        for (const auto& candidate : streams)
          if (streamIsEqualToStream(*candidate, *stream)) {
            target = candidate;
            break;
          }
      // A part without an equal stream is left out: it keeps its present selection and gets no
      // request.
      if (!target) continue;
    }
    changes.push_back({part, target, part->selectedStreamWithType(type)});
  }
  // Marked locally first, so the menu shows the choice before the server has answered.
  for (const auto& c : changes) c.part->markSelectedStream(c.stream, type);
  showMenuValueOfFirstPart(type);

  // The requests block: they go out behind the overlay, off the main thread.
  auto refused = std::make_shared<std::vector<size_t>>();
  // The second block reads the list of refusals that the first one fills. The view is held weakly,
  // but the changes hold the parts themselves, so a refused selection is undone even when the view
  // has gone.
  WeakRef<JXItemDetailView> weak = selfRef<JXItemDetailView>();
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Setting"),
      [changes, type, refused] {
        // A refusal does not stop the loop. With three parts of which the second refuses, the list
        // holds index 1 and that part alone goes back to its previous stream.
        for (size_t i = 0; i < changes.size(); ++i)
          if (!changes[i].part->sendStreamSelection(changes[i].stream, type)) refused->push_back(i);
      },
      [weak, changes, type, refused] {
        if (refused->empty()) return;
        for (size_t i : *refused) changes[i].part->markSelectedStream(changes[i].previous, type);
        if (auto self = weak.lock()) self->showMenuValueOfFirstPart(type);
        JXAlertView::showWithTitle(localizedString("Unable to select streams"),
                                   localizedString("The server did not take the new stream selection."),
                                   localizedString("OK"));
      });
}

void JXItemDetailView::streamPickerViewControllerDidCancel(JXStreamPickerViewController&) {
  streamPickerActive_ = false;
}

void JXItemDetailView::didRotateFromInterfaceOrientation(InterfaceOrientation) {
  // A tablet's popover points at the stored place again; a phone's table
  // sheet covers the screen whatever the orientation.
  if (!streamPicker_ || !streamPickerActive_ || phone()) return;
  // A reference of its own keeps the picker alive during the call, even if streamPicker_ changes
  // meanwhile.
  Ref<JXStreamPickerViewController> picker = streamPicker_;
  picker->presentPopoverFromRect(streamPickerOriginRect_, *this);
}
