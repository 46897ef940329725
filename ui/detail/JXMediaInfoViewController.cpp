/*
 * Builds the rows for each playable version of a media object while the screen is being created,
 * then pushes the parts screen of the version whose next-level row is chosen. withObject keeps the
 * object's items in items_ and makes one section per item in the same order, so a section number
 * doubles as an index into items_. Nothing here rebuilds the rows if the object changes later.
 */
#include "ui/detail/JXMediaInfoViewController.h"

#include "core/JXCStringAdditions.h"
#include "model/JXCMediaItem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "ui/detail/JXPartInfoViewController.h"

using platform::localizedString;

Ref<JXMediaInfoViewController> JXMediaInfoViewController::withObject(const Ref<JXCMediaObject>& object) {
  auto c = makeRef<JXMediaInfoViewController>();
  c->setTitle(localizedString("Media Information"));
  c->object_ = object;
  std::vector<Section> info;
  // A null object leaves items_ empty, which gives a screen without sections.
  if (object) c->items_ = object->items();
  for (const auto& item : c->items_) info.push_back(sectionForMediaItem(*item));
  c->setInfo(std::move(info));
  return c;
}

JXInfoViewController::Section JXMediaInfoViewController::sectionForMediaItem(const JXCMediaItem& item) {
  Section rows;
  // Numbers of zero or below and absent texts get no row, so a version with few known facts gives
  // a short or even empty section.
  if (item.duration() > 0)
    rows.push_back({localizedString("Duration"), JXCStringAdditions::stringWithDuration(item.duration()).value_or("")});
  if (item.bitrate() > 0) rows.push_back({localizedString("Bitrate"), bitrateText(item.bitrate())});
  if (item.width() > 0) rows.push_back({localizedString("Width"), platform::format("%ld", long(item.width()))});
  if (item.height() > 0) rows.push_back({localizedString("Height"), platform::format("%ld", long(item.height()))});
  if (auto rate = item.videoFrameRate()) rows.push_back({localizedString("Frame Rate"), *rate});
  if (auto ratio = item.aspectRatio()) rows.push_back({localizedString("Aspect Ratio"), *ratio});
  if (auto container = item.container())
    rows.push_back({localizedString("Container"), JXCStringAdditions::stringWithContainer(*container)});
  return rows;
}

std::optional<std::string> JXMediaInfoViewController::titleForNextLevel() const { return localizedString("Parts"); }

std::optional<std::string> JXMediaInfoViewController::titleForInfoSection(size_t) const {
  return localizedString("Media");
}

void JXMediaInfoViewController::navigateToNextLevel(size_t section) {
  // Relies on items_ and the sections having the same order; an index with no item behind it does
  // nothing.
  if (section >= items_.size()) return;
  if (auto* nav = navigationController()) nav->pushViewController(JXPartInfoViewController::withItem(items_[section]), true);
}
