/*
 * Shows items of different kinds as equal tiles. thumb() feeds the base class's thumbnailPath,
 * updateControls picks the second line by kind, and layoutControls passes a fixed picture height
 * to placeTile.
 */
#include "ui/objectviews/JXMixedMediaIconObjectView.h"

#include "platform/Format.h"
#include "platform/ui/app/Application.h"


std::string JXMixedMediaIconObjectViewMetrics::reuseIdentifier() const { return "MixedMediaIconObjectViewCell"; }

double JXMixedMediaIconObjectViewMetrics::rowHeightForContainer(const Ref<JXCContainer>&) const {
  return JXObjectView::isHandheld() ? 160 : 180;
}

long JXMixedMediaIconObjectViewMetrics::numberOfColumnsForContainer(const Ref<JXCContainer>&, long orientation) const {
  // An orientation other than 1 and 2, 0 included, gets the larger column count.
  const bool portrait = orientation == 1 || orientation == 2;
  if (JXObjectView::isHandheld()) return portrait ? 2 : 3;
  return portrait ? 4 : 5;
}

platform::ui::Size JXMixedMediaIconObjectViewMetrics::sizeToFitObjectType(JXCObjectType) const {
  return JXObjectView::isHandheld() ? platform::ui::Size{150, 160} : platform::ui::Size{170, 180};
}

int JXMixedMediaIconObjectViewMetrics::thumbSizeForObject(const Ref<JXCBaseObject>&) const {
  return JXObjectView::isHandheld() ? 256 : 512;
}

const JXMixedMediaIconObjectViewMetrics& JXMixedMediaIconObjectView::classMetrics() {
  static const auto* metrics = new JXMixedMediaIconObjectViewMetrics;
  return *metrics;
}

MFString JXMixedMediaIconObjectView::thumb() const {
  const auto& object = item();
  // An episode whose show has no picture falls back to its own.
  if (object && object->type() == JXCObjectType::episode && object->grandparentThumb())
    return object->grandparentThumb();
  return JXObjectView::thumb();
}

void JXMixedMediaIconObjectView::updateControls() {
  const auto& object = item();
  if (!object) return;
  detailButton()->setHidden(true);
  MFString subtitle;
  switch (object->type()) {
    case JXCObjectType::movie: subtitle = object->yearString(); break;
    case JXCObjectType::season:
    case JXCObjectType::album: subtitle = object->parentTitle(); break;
    case JXCObjectType::episode:
      // Numbers are padded to two digits but not cut: season 2, episode 5 ends in S02E05, and
      // episode 112 in E112.
      subtitle = platform::format("%@ \u2022 S%02ldE%02ld", object->grandparentTitle().value_or(""),
                                  object->parentIndex(), object->index());
      break;
    default: break;
  }
  // Kinds without a second line write an empty text, so a reused cell does not keep the previous
  // item's.
  subtitleLabel->setText(subtitle.value_or(""));
}

void JXMixedMediaIconObjectView::layoutControls() { placeTile(JXObjectView::isHandheld() ? 110 : 120); }
