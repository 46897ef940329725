/*
 * Lays out and fills the queue's item rows. The base builds the shared labels and cover, and the
 * track and video rows add their own indicator, set the cover's frame and fill the detail lines.
 * Both subclasses place the cover before calling the base layout, which measures the text from the
 * cover's edge. Filling goes the other way: the base sets title, time and indicator first, then
 * the subclass adds the rest and loads the art.
 */
#include "ui/queue/JXPlayQueueTableViewCell.h"

#include <cmath>

#include "model/JXCMediaObject.h"
#include "platform/Format.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/core/TextMetrics.h"
#include "playback/JXCLocalPlayerConnection.h"
#include "servers/JXCServer.h"
#include "ui/kit/NSStringAdditions.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

namespace {
Color lightGray() { return Color::white(2.0f / 3.0f); }

// Passing no highlighted colour leaves the label without a special one for the highlight.
Ref<Label> makeLabel(const Font& font, Color color, std::optional<Color> highlighted) {
  auto label = View::make<Label>();
  label->setBackgroundColor(Color::clear());
  label->setFont(font);
  label->setTextColor(color);
  label->setHighlightedTextColor(highlighted);
  return label;
}

// An empty label takes no height, so the line below it moves up.
double oneLineHeight(const Label& label) {
  return label.text().empty() ? 0 : TextMetrics::current()->lineHeight(label.font());
}

// The URL a context stands for; a fresh object per fill, held by the row.
class CoverContext : public platform::Object {};
}  // namespace

void JXPlayQueueTableViewCell::initWithStyle(TableViewCellStyle style, std::string reuseIdentifier) {
  TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  setBackgroundColor(UIColor::zelkVeryDarkColor());
  auto selected = View::make<View>();
  selected->setBackgroundColor(UIColor::lightOrangeColor());
  setSelectedBackgroundView(selected);
  // The null checks let this run again without building the views twice.
  if (!coverImage_) {
    coverImage_ = View::make<JXImageView>();
    coverImage_->setBackgroundColor(Color::white(1, 0.2f));
    coverImage_->setContentMode(ContentMode::scaleAspectFill);
    coverImage_->setClipsToBounds(true);
    contentView()->addSubview(coverImage_);
  }
  if (!mediaTitle_) mediaTitle_ = makeLabel(Font::boldSystemFont(12), Color::whiteColor(), std::nullopt);
  if (!parentTitle_) parentTitle_ = makeLabel(Font::systemFont(12), lightGray(), Color::gray());
  if (!grandparentTitle_) grandparentTitle_ = makeLabel(Font::systemFont(12), lightGray(), Color::gray());
  if (!time_) {
    time_ = makeLabel(Font::systemFont(10), lightGray(), Color::gray());
    time_->setTextAlignment(TextAlignment::right);
    time_->setAdjustsFontSizeToFitWidth(true);
  }
  // The labels are added after the cover; the subclasses add the indicator later still, so it lies
  // over the art.
  for (auto* label : {&mediaTitle_, &parentTitle_, &grandparentTitle_, &time_}) contentView()->addSubview(*label);
}

// This is static and not virtual: each row class hides it with its own value, so it must be called
// on the concrete class.
double JXPlayQueueTableViewCell::height() {
  reportViolation("Override in subclass");
  return 0;
}

void JXPlayQueueTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const double w = frame().width(), h = frame().height();
  const double margin = 15, timeWidth = 40;
  double shift = 0;
  // A video row without a grandparent title has one line less, so its text starts lower, at 21
  // instead of 13.
  const double titleTop = isTrackRow() ? 10 : (grandparentTitle_->text().empty() ? 21 : 13);
  if (!isEditing()) {
    time_->setFrame(Rect::make(w - margin - timeWidth, 0, timeWidth, h));
    time_->setAlpha(1);
  } else {
    // While editing, the cover and the text move 10 points to the right, and the time goes past
    // the right edge and fades out.
    shift = 10;
    time_->setFrame(Rect::make(w, 0, timeWidth, h));
    time_->setAlpha(0);
  }
  if (nowPlayingView_) nowPlayingView_->setFrame(coverImage_->frame());
  Rect cover = coverImage_->frame();
  // The shift is added to the current frame. It does not pile up over several passes because the
  // subclasses reset the cover's frame before each one.
  cover.origin.x += shift;
  coverImage_->setFrame(cover);
  const auto& font = mediaTitle_->font();
  const std::string& title = mediaTitle_->text();
  const double titleHeight = title.empty() ? 0 : TextMetrics::current()->lineHeight(font);
  const double x = cover.maxX() + margin;
  // For a track row 320 wide and 69 high, x is 69 + 15 = 84 and the title gets 320 - 84 - 40 - 30
  // = 166 points. While editing x is 94 and the width 320 - 94 - 90 = 136, which leaves room for
  // the edit controls.
  const double titleWidth = isEditing() ? w - x - 6 * margin : w - x - timeWidth - 2 * margin;
  mediaTitle_->setFrame(Rect::make(x, titleTop, titleWidth, titleHeight));
  // On screen the grandparent title comes directly under the title and the parent title last. When
  // the grandparent title is empty, the last line moves up by its height, but both 2-point gaps
  // remain.
  grandparentTitle_->setFrame(
      Rect::make(x, titleTop + titleHeight + 2, titleWidth, oneLineHeight(*grandparentTitle_)));
  const Rect g = grandparentTitle_->frame();
  parentTitle_->setFrame(Rect::make(x, g.minY() + g.height() + 2, titleWidth, oneLineHeight(*parentTitle_)));
}

void JXPlayQueueTableViewCell::setMediaObject(const Ref<JXCMediaObject>& item) {
  // Without an item the row keeps what it showed before.
  if (!item) return;
  mediaTitle_->setText(item->title().value_or(""));
  time_->setText(durationStringFromMilliseconds(item->duration()));
  if (nowPlayingView_) {
    // The flag is read here and not watched, so a later setNowPlaying() shows only after the next
    // fill.
    if (nowPlaying_) {
      nowPlayingView_->setAlpha(1);
      nowPlayingView_->startAnimating();
    } else {
      nowPlayingView_->setAlpha(0);
      nowPlayingView_->stopAnimating();
    }
  }
  // The line positions depend on which texts are empty, so new texts need a new layout.
  setNeedsLayout();
}

void JXPlayQueueTableViewCell::loadCover(const std::optional<std::string>& url, const Ref<JXCMediaObject>& item,
                                         int size) {
  // The context is kept when the same URL is loaded again, so a repeated fill does not count as a
  // new item. A missing URL gets a fresh one each time. The item must not be null; both callers
  // return early in that case.
  if (!url || coverImage_->URL() != url) coverContext_ = makeRef<CoverContext>();
  coverImage_->loadImageFromURL(url, item->server(), size, coverContext_);
}

void JXPlayQueueTableViewCell::setSelected(bool selected, bool animated) {
  TableViewCell::setSelected(selected, animated);
  preventSubviewAdjustment();
}

void JXPlayQueueTableViewCell::setHighlighted(bool highlighted, bool animated) {
  TableViewCell::setHighlighted(highlighted, animated);
  preventSubviewAdjustment();
}

// Highlighting a table cell can clear the backgrounds of its subviews, which would remove the
// veil, so both state changes end by setting it again.
void JXPlayQueueTableViewCell::preventSubviewAdjustment() {
  if (nowPlayingView_) nowPlayingView_->setBackgroundColor(JXPlayQueueNowPlayingIndicatorView::defaultBackgroundColor());
}

// ---- Track row

void JXPlayQueueTrackTableViewCell::initWithStyle(TableViewCellStyle style, std::string reuseIdentifier) {
  JXPlayQueueTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  if (!nowPlayingView_) {
    nowPlayingView_ = View::make<JXPlayQueueTrackNowPlayingIndicatorView>();
    // Hidden until a fill finds the row to be the one playing.
    nowPlayingView_->setAlpha(0);
    contentView()->addSubview(nowPlayingView_);
  }
}

void JXPlayQueueTrackTableViewCell::layoutSubviews() {
  const double h = frame().height();
  // The cover is a square as high as the row, and it must be set before the base layout reads it.
  coverImage()->setFrame(Rect::make(0, 0, h, h));
  JXPlayQueueTableViewCell::layoutSubviews();
}

void JXPlayQueueTrackTableViewCell::setMediaObject(const Ref<JXCMediaObject>& item) {
  JXPlayQueueTableViewCell::setMediaObject(item);
  if (!item) return;
  parentTitle()->setText(item->parentTitle().value_or(""));
  auto second = item->originalTitle();
  // A track's original title takes the place of the grandparent title; a missing or empty one
  // falls back to it.
  grandparentTitle()->setText(second && !second->empty() ? *second : item->grandparentTitle().value_or(""));
  // Inside this class height() is the track row's 69, not the base's 0.
  loadCover(item->thumbURL(), item, static_cast<int>(height()));
}

// ---- Video row

void JXPlayQueueVideoTableViewCell::initWithStyle(TableViewCellStyle style, std::string reuseIdentifier) {
  JXPlayQueueTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  if (!nowPlayingView_) {
    nowPlayingView_ = View::make<JXPlayQueueVideoNowPlayingIndicatorView>();
    nowPlayingView_->setAlpha(0);
    contentView()->addSubview(nowPlayingView_);
  }
}

void JXPlayQueueVideoTableViewCell::layoutSubviews() {
  coverImage()->setFrame(Rect::make(0, 0, 50, frame().height()));
  JXPlayQueueTableViewCell::layoutSubviews();
}

void JXPlayQueueVideoTableViewCell::setMediaObject(const Ref<JXCMediaObject>& item) {
  JXPlayQueueTableViewCell::setMediaObject(item);
  if (!item) return;
  std::string third;
  // An index of -1 means there is none. With both present the line is built from them: 2 and 5
  // give "S02 E05". Otherwise the added date is tried before the release date.
  if (item->parentIndex() != -1 && item->index() != -1) {
    third = platform::format("S%02li E%02li", static_cast<long>(item->parentIndex()), static_cast<long>(item->index()));
  } else if (auto added = item->addedAt()) {
    third = platform::format("Added %@", NSDate::stringInterval(*added));
  } else if (auto released = item->originallyAvailableAt()) {
    third = platform::format("Released %@", NSDate::stringInterval(*released));
  }
  // Neither date: the line stays empty rather than read "Released ".
  parentTitle()->setText(third);
  grandparentTitle()->setText(item->grandparentTitle().value_or(""));
  std::optional<std::string> url;
  auto server = item->server();
  auto path = item->parentThumb();
  // The parent's picture is preferred, with the item's own as the fallback.
  if (!path || path->empty()) path = item->thumb();
  // Without a server or a path the URL stays empty, and loadCover() is still called so that a
  // reused row does not go on with the old one.
  if (server && path && !path->empty()) url = server->URLForPath(*path);
  loadCover(url, item, 75);
}
