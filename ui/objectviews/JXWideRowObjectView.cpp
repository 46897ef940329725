/*
 * Lays out wide rows with the artwork on the left and text on the right, in three kinds told apart
 * by the metrics' kind. The kind chooses sizes and fonts and decides which extra controls exist: a
 * sender line for recommendations and a source icon for online search. Creation leaves the other
 * kinds' pointers null, and the later update and layout steps test those pointers before use.
 * Updating joins the object's facts into one subtitle, and layout places the lines for handheld or
 * larger screens.
 */
#include "ui/objectviews/JXWideRowObjectView.h"

#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/app/Application.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIViewAdditions.h"

using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Rect;
using Kind = JXWideRowMetrics::Kind;

namespace {


Ref<platform::ui::Label> label(const Font& font, Color color) {
  auto made = platform::ui::View::make<platform::ui::Label>();
  made->setFont(font);
  made->setTextColor(color);
  return made;
}

}  // namespace

std::string JXWideRowMetrics::reuseIdentifier() const {
  return kind_ == Kind::onlineSearch ? "OnlineSearchObjectViewCell" : "QueueObjectViewCell";
}

double JXWideRowMetrics::rowHeightForContainer(const Ref<JXCContainer>&) const {
  if (kind_ == Kind::onlineSearch) return JXObjectView::isHandheld() ? 100 : 160;
  return JXObjectView::isHandheld() ? 100 : 140;
}

long JXWideRowMetrics::numberOfColumnsForContainer(const Ref<JXCContainer>& container, long orientation) const {
  // Queue and recommendation rows keep the base's column rule; only online search fixes its own
  // count, whatever the orientation.
  if (kind_ != Kind::onlineSearch) return JXObjectViewMetrics::numberOfColumnsForContainer(container, orientation);
  return JXObjectView::isHandheld() ? 1 : 2;
}

platform::ui::Size JXWideRowMetrics::sizeToFitObjectType(JXCObjectType type) const {
  if (kind_ == Kind::onlineSearch) return JXObjectViewMetrics::sizeToFitObjectType(type);
  // The heights 100 and 140 repeat those of rowHeightForContainer for these kinds, so change both
  // together or items will no longer match their row.
  return JXObjectView::isHandheld() ? platform::ui::Size{280, 100} : platform::ui::Size{350, 140};
}

int JXWideRowMetrics::thumbSizeForObject(const Ref<JXCBaseObject>&) const { return JXObjectView::isHandheld() ? 256 : 512; }

const JXWideRowMetrics& JXOnlineSearchObjectView::classMetrics() {
  // Made once per class and never deleted. The three classes share one metrics type and differ
  // only in the kind passed here.
  static const auto* metrics = new JXWideRowMetrics(Kind::onlineSearch);
  return *metrics;
}
const JXWideRowMetrics& JXQueueObjectView::classMetrics() {
  static const auto* metrics = new JXWideRowMetrics(Kind::queue);
  return *metrics;
}
const JXWideRowMetrics& JXRecommendationObjectView::classMetrics() {
  static const auto* metrics = new JXWideRowMetrics(Kind::recommendation);
  return *metrics;
}

void JXWideRowObjectView::createControls() {
  const bool phone = JXObjectView::isHandheld();
  const Kind k = kind();
  // On handhelds the kinds share one title size; elsewhere online search uses 18 and the others
  // 15.
  titleLabel = label(Font::boldSystemFont(phone ? 12 : (k == Kind::onlineSearch ? 18 : 15)), Color::whiteColor());
  if (k == Kind::recommendation) {
    senderLabel_ = label(Font::boldSystemFont(phone ? 11 : 13), Color::whiteColor());
    senderLabel_->setBackgroundColor(Color::clear());
    addSubview(senderLabel_);
  }
  subtitleLabel = label(Font::boldSystemFont(phone ? 11 : 13), UIColor::offWhiteColor());
  summaryLabel = label(Font::systemFont(phone ? 11 : 13), UIColor::offWhiteColor());
  // Zero lets the text run to as many lines as its frame holds.
  summaryLabel->setNumberOfLines(0);
  summaryLabel->setLineBreakMode(platform::ui::LineBreakMode::wordWrap);
  if (k == Kind::onlineSearch) sourceIconImage = platform::ui::View::make<JXImageView>();
}

void JXWideRowObjectView::updateControls() {
  const auto& object = item();
  if (!object) return;
  std::string subtitle;
  // Missing and empty parts are skipped, and the bullet is put in only once there is text before
  // it. Parts A, none and C therefore give A, a bullet and C, with no stray separator at either
  // end.
  auto add = [&](const MFString& part) {
    if (!part || part->empty()) return;
    if (!subtitle.empty()) subtitle += " \u2022 ";
    subtitle += *part;
  };
  add(object->originallyAvailableAtString());
  // A length of "0s" tells the reader nothing, so it is left out like a missing one.
  if (auto duration = object->durationString(); duration && *duration != "0s") add(duration);
  add(object->sourceTitle());
  subtitleLabel->setText(subtitle);
  // The text is set even without a recommender, so a reused row does not keep the sender of the
  // object it showed before.
  if (senderLabel_)
    senderLabel_->setText(object->recommender()
                              ? platform::format(platform::localizedString("From %@"), *object->recommender())
                              : std::string());
}

void JXWideRowObjectView::layoutControls() {
  detailButton()->setHidden(true);
  const bool phone = JXObjectView::isHandheld();
  const Kind k = kind();
  const double p = phone ? 8 : 20;
  const double width = bounds().size.width, height = bounds().size.height;
  const double r = rowHeight();
  const bool recommendation = k == Kind::recommendation;
  if (phone) {
    // The call returns where the text column starts, and the widths below are what is left of the
    // row from there, less a right margin.
    const double x = setImagePaddingWidth(static_cast<unsigned>(p), 6);
    titleLabel->setFrame(Rect::make(x, 1, width - x - 10, 20));
    if (senderLabel_) senderLabel_->setFrame(Rect::make(x, 19, width - x - 10, 20));
    // A recommendation moves the subtitle and the summary down by 16 points, from 20 to 36 and
    // from 36 to 52, to make room for the sender line.
    subtitleLabel->setFrame(Rect::make(x, recommendation ? 36 : 20, width - x - 10, 20));
    summaryLabel->setFrame(Rect::make(x, recommendation ? 52 : 36, width - x - 5, height - 50));
    if (sourceIconImage) sourceIconImage->setFrame(Rect::make(p + 4, r - 34, 24, 24));
  } else {
    const double x = setImagePaddingWidth(static_cast<unsigned>(p), 16) - 5.0;
    titleLabel->setFrame(Rect::make(x, 10, width - x - 10, 30));
    if (senderLabel_) senderLabel_->setFrame(Rect::make(x, 32, width - x - 10, 20));
    subtitleLabel->setFrame(Rect::make(x, recommendation ? 48 : 32, width - x - 10, 20));
    // The summary's height depends on the kind as well: a recommendation 140 high gets 60 points
    // from 64 to 124, and a search row 160 high gets 60 points from 46 to 106.
    summaryLabel->setFrame(
        Rect::make(x, recommendation ? 64 : 46, width - x - 5, height - (recommendation ? 80 : 100)));
    // Placed from the row height, near the lower left corner: with a row height of 160 the icon
    // spans 108 to 140.
    if (sourceIconImage) sourceIconImage->setFrame(Rect::make(p + 8, r - 52, 32, 32));
  }
  UILabel::alignTop(*summaryLabel);
}
