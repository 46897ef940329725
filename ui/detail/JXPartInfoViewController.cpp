/*
 * Turns the parts of one media item into sections when the screen is created, and leads from each
 * of them to its streams. parts_ is filled before the sections and in the same order, so
 * navigateToNextLevel can use the section number as an index. A null item gives an empty screen.
 */
#include "ui/detail/JXPartInfoViewController.h"

#include "core/JXCStringAdditions.h"
#include "model/JXCMediaPart.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "ui/detail/JXStreamInfoViewController.h"

using platform::localizedString;

Ref<JXPartInfoViewController> JXPartInfoViewController::withItem(const Ref<JXCMediaItem>& item) {
  auto c = makeRef<JXPartInfoViewController>();
  c->item_ = item;
  c->setTitle(localizedString("Part Information"));
  if (item) c->parts_ = item->parts();
  std::vector<Section> info;
  for (const auto& part : c->parts_) info.push_back(sectionForPart(*part));
  c->setInfo(std::move(info));
  return c;
}

std::string JXPartInfoViewController::sizeText(std::uint64_t bytes) {
  // The integer division drops a partial KiB first: 1610612736 bytes are 1572864 KiB, and two
  // divisions by 1024 give "1.50 GB".
  const double kib = double(bytes / 1024);
  return platform::format("%.02f GB", kib / 1024.0 / 1024.0);
}

JXInfoViewController::Section JXPartInfoViewController::sectionForPart(const JXCMediaPart& part) {
  Section rows;
  if (part.duration() > 0)
    rows.push_back({localizedString("Duration"), JXCStringAdditions::stringWithDuration(part.duration()).value_or("")});
  if (auto file = part.file()) rows.push_back({localizedString("File"), *file, true});
  // Only a size of exactly 0 hides the row; a small file still gets one, as 1 MiB comes out as
  // "0.00 GB".
  if (part.size() != 0) rows.push_back({localizedString("Size"), sizeText(part.size())});
  if (auto container = part.container())
    rows.push_back({localizedString("Container"), JXCStringAdditions::stringWithContainer(*container)});
  return rows;
}

std::optional<std::string> JXPartInfoViewController::titleForNextLevel() const { return localizedString("Streams"); }

std::optional<std::string> JXPartInfoViewController::titleForInfoSection(size_t) const {
  return localizedString("Part");
}

void JXPartInfoViewController::navigateToNextLevel(size_t section) {
  // Stops an index without a part before it reaches parts_.
  if (section >= parts_.size()) return;
  if (auto* nav = navigationController())
    nav->pushViewController(JXStreamInfoViewController::withPart(parts_[section]), true);
}
