/*
 * Builds, fills and places the controls of a card, in one form for handhelds and a roomier one for
 * other devices. createControls() makes the labels, updateControls() writes the current item's
 * subtitles and switches the indicators, and layoutControls() then positions everything according
 * to which subtitles are empty. The text must therefore be updated before the layout runs. The
 * metrics class supplies row height, column count and thumbnail size using the same handheld test.
 */
#include "ui/objectviews/JXCardObjectView.h"

#include <cmath>

#include "model/JXCDirectoryObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/app/Application.h"
#include "servers/JXCServer.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIViewAdditions.h"

using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Rect;

namespace {


// Any value other than 1 and 2, including 0, counts as landscape and so gives three columns on a
// larger device.
bool isPortrait(long orientation) { return orientation == 1 || orientation == 2; }

Ref<platform::ui::Label> label(const Font& font, Color color) {
  auto made = platform::ui::View::make<platform::ui::Label>();
  made->setFont(font);
  made->setTextColor(color);
  return made;
}

}  // namespace

std::string JXCardObjectViewMetrics::reuseIdentifier() const { return "CardObjectViewCell"; }

double JXCardObjectViewMetrics::rowHeightForContainer(const Ref<JXCContainer>&) const { return JXObjectView::isHandheld() ? 75 : 175; }

// The handheld test comes first, so orientation matters only on larger devices. A null container
// is allowed and gets the ordinary two or three columns.
long JXCardObjectViewMetrics::numberOfColumnsForContainer(const Ref<JXCContainer>& container, long orientation) const {
  if (JXObjectView::isHandheld()) return 1;
  if (container && container->type() == JXCContainerType::episode) return 1;
  return isPortrait(orientation) ? 2 : 3;
}

int JXCardObjectViewMetrics::thumbSizeForObject(const Ref<JXCBaseObject>&) const { return JXObjectView::isHandheld() ? 256 : 512; }

const JXCardObjectViewMetrics& JXCardObjectView::classMetrics() {
  // Created once and never destroyed, so the pointer that JXObjectViewClass keeps to it stays
  // valid for the life of the program.
  static const auto* metrics = new JXCardObjectViewMetrics;
  return *metrics;
}

void JXCardObjectView::createControls() {
  const bool phone = JXObjectView::isHandheld();
  titleLabel = label(Font::boldSystemFont(phone ? 13 : 18), Color::white(0.9f, 1));
  subtitleLabel = label(Font::boldSystemFont(phone ? 12 : 15), Color::white(0.7f, 1));
  secondSubtitleLabel = label(Font::boldSystemFont(phone ? 12 : 15), Color::white(0.7f, 1));
  secondSubtitleLabel->setBackgroundColor(Color::clear());
  addSubview(secondSubtitleLabel);
  summaryLabel = label(Font::systemFont(phone ? 11 : 13), UIColor::offWhiteColor());
  // Zero means no limit on lines; the height set in layoutControls() bounds the summary instead.
  summaryLabel->setNumberOfLines(0);
  summaryLabel->setLineBreakMode(platform::ui::LineBreakMode::wordWrap);
}

void JXCardObjectView::updateControls() {
  const auto& object = item();
  // Without an item the controls keep what they last showed.
  if (!object) return;
  const auto server = object->server();
  // A show displays progress only while its server can be reached; other types that support a view
  // state display it regardless.
  setShowsProgressIndicator(object->supportsViewState() &&
                            ((server && server->reachable()) || object->type() != JXCObjectType::show));
  setShowsRating(!JXObjectView::isHandheld());
  const bool hasSummary = object->summary() && !object->summary()->empty();
  detailButton()->setHidden(!object->isMedia() && !hasSummary);
  std::string subtitle, second;
  if (object->type() == JXCObjectType::episode) {
    const MFString airDate = object->originallyAvailableAtString();
    auto source = container() ? container()->source() : nullptr;
    // In a season's own list the season is already known, so "Episode 5" is enough; elsewhere the
    // subtitle needs both numbers, as in "S02 E05".
    if (source && source->type() == JXCObjectType::season) {
      subtitle = platform::format(platform::localizedString("Episode %d"), object->index());
      if (airDate) subtitle += platform::format(" \u2022 %@", *airDate);
    } else {
      if (object->parentIndex() > 0 && object->index() > 0)
        subtitle = platform::format(platform::localizedString("S%02d E%02d"), object->parentIndex(), object->index());
      // The bullet is added only after an episode code, so a date on its own has no leading
      // separator.
      if (airDate) subtitle = subtitle.empty() ? *airDate : subtitle + platform::format(" \u2022 %@", *airDate);
      // When episodes of different parents are mixed, the grandparent's title takes the title line
      // and the episode's own title moves to the second subtitle.
      if (container() && container()->mixedParents()) {
        second = object->title().value_or("");
        titleLabel->setText(object->grandparentTitle().value_or(""));
      }
    }
  }
  // Both are written even when empty, which clears the text of an earlier item and lets the layout
  // close the gap.
  subtitleLabel->setText(subtitle);
  secondSubtitleLabel->setText(second);
}

void JXCardObjectView::layoutControls() {
  const auto& object = item();
  const double width = bounds().size.width, height = bounds().size.height;
  // A watched item's title may run to 20 from the right edge; otherwise, or without an item, 45
  // stay free beside the badge.
  const double right = object && object->viewState() == JXCViewState::watched ? 20 : 45;
  double x = 0, y = 0;
  if (JXObjectView::isHandheld()) {
    x = setImagePaddingWidth(0, 0) + 8;
    double titleTop = 0, subtitleTop = 0;
    y = 24;
    // A handheld card has no room for a second subtitle and a summary together. With the second
    // subtitle, the lines start at 11, 30 and 44 and the summary is hidden; without it, the title
    // starts at 5, the subtitle at 20 and the summary at 24, or at 40 below a subtitle.
    if (!secondSubtitleLabel->text().empty()) {
      secondSubtitleLabel->setFrame(Rect::make(x, 44, width - x - 45, 20));
      summaryLabel->setHidden(true);
      titleTop = 6;
      subtitleTop = 10;
    } else {
      // Undoes the hiding left by an earlier item.
      summaryLabel->setHidden(false);
    }
    titleLabel->setFrame(Rect::make(x, titleTop + 5, width - x - right, 20));
    if (!subtitleLabel->text().empty()) {
      subtitleLabel->setFrame(Rect::make(x, subtitleTop + 20, width - x - 45, 20));
      y += 16;
    }
    summaryLabel->setFrame(Rect::make(x, y, width - x - 45, height - y - 3));
  } else {
    x = setImagePaddingWidth(10, 10) + 3;
    // Each subtitle present pushes the summary down: with both, y is 33 + 16 + 18 = 67, and in a
    // view 175 high the summary gets 175 - 67 - 34 = 74.
    y = 33;
    titleLabel->setFrame(Rect::make(x, 6, width - x - right, 30));
    if (!subtitleLabel->text().empty()) {
      subtitleLabel->setFrame(Rect::make(x, 29, width - x, 25));
      y += 16;
    }
    if (!secondSubtitleLabel->text().empty()) {
      secondSubtitleLabel->setFrame(Rect::make(x, 47, width - x, 25));
      y += 18;
    }
    summaryLabel->setFrame(Rect::make(x, y, width - x - 35, height - y - 34));
  }
  // alignTop() only shrinks, so the full height must be assigned first; otherwise a short
  // summary's height would persist for a longer one.
  UILabel::alignTop(*summaryLabel);
  detailButton()->setCenter({width - 20, height - 20});
  // Rounding down keeps the centre on whole coordinates: a badge 40 wide is centred 28 from the
  // right edge, which leaves a margin of 8.
  const double badgeWidth = std::floor(progressIndicatorImageView()->frame().size.width);
  progressIndicatorImageView()->setCenter({width - std::floor(badgeWidth / 2) - 8, 20});
  if (const auto& rating = ratingView()) {
    Rect frame = rating->frame();
    frame.origin = {x, height - frame.size.height - 16};
    rating->setFrame(frame);
    rating->setAlpha(0.5);
  }
}
