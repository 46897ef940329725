/*
 * Lays out a catalog row and supplies its measures. createControls makes the title, duration and
 * subtitle labels, which the base class adds as subviews; updateControls writes the number and the
 * subtitle and decides whether the detail button and the thumbnail show. layoutControls reads that
 * state back, from the button's hidden flag to the subtitle's text, so its frames are right once
 * updateControls has run for the bound item.
 */
#include "ui/objectviews/JXListObjectView.h"

#include <cmath>

#include "model/JXCDirectoryObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/core/TextMetrics.h"

using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Rect;

namespace {


Ref<platform::ui::Label> label(const Font& font, float white) {
  auto made = platform::ui::View::make<platform::ui::Label>();
  made->setFont(font);
  made->setTextColor(Color::white(white, 1));
  return made;
}

// A missing container or source counts as no album, so its tracks get the artist line and no
// number.
bool sourceIsAlbum(const Ref<JXCContainer>& container) {
  auto source = container ? container->source() : nullptr;
  return source && source->type() == JXCObjectType::album;
}

}  // namespace

std::string JXListObjectViewMetrics::reuseIdentifier() const { return "ListObjectViewCell"; }
double JXListObjectViewMetrics::rowHeightForContainer(const Ref<JXCContainer>&) const { return JXObjectView::isHandheld() ? 73 : 83; }
long JXListObjectViewMetrics::numberOfColumnsForContainer(const Ref<JXCContainer>&, long) const { return 1; }
int JXListObjectViewMetrics::thumbSizeForObject(const Ref<JXCBaseObject>&) const { return JXObjectView::isHandheld() ? 128 : 256; }

const JXListObjectViewMetrics& JXListObjectView::classMetrics() {
  static const auto* metrics = new JXListObjectViewMetrics;
  return *metrics;
}

void JXListObjectView::createControls() {
  const bool phone = JXObjectView::isHandheld();
  titleLabel = label(Font::boldSystemFont(phone ? 16 : 18), 0.9f);
  durationLabel = label(Font::systemFont(phone ? 14 : 18), 0.5f);
  durationLabel->setTextAlignment(platform::ui::TextAlignment::right);
  subtitleLabel = label(Font::boldSystemFont(phone ? 12 : 14), 0.7f);
}

void JXListObjectView::updateControls() {
  const auto& object = item();
  if (!object) return;
  const auto type = object->type();
  const std::string title = object->title().value_or("");
  // Built from the object's title, not the label's text, so repeated calls do not stack numbers:
  // track 3 of an album reads "3. " and its title. Other items keep the title the binding wrote.
  if (object->index() >= 1 && (type == JXCObjectType::episode || (type == JXCObjectType::track && sourceIsAlbum(container()))))
    titleLabel->setText(platform::format("%ld. %@", object->index(), title));
  bool detail = type == JXCObjectType::show || type == JXCObjectType::artist || type == JXCObjectType::album ||
                type == JXCObjectType::movie || type == JXCObjectType::episode || type == JXCObjectType::image;
  if (type == JXCObjectType::clip) detail = object->summary() && !object->summary()->empty();
  detailButton()->setHidden(!detail);
  detailButton()->setAccessibilityLabel(platform::format(platform::localizedString("View %@ details"), title));
  setShowsThumbs(container() && container()->hasThumbs());
  std::string subtitle;
  if (type == JXCObjectType::track && !sourceIsAlbum(container()) && object->grandparentTitle()) {
    subtitle = *object->grandparentTitle();
    if (object->parentTitle()) subtitle += " \u2022 " + *object->parentTitle();
  }
  subtitleLabel->setText(subtitle);
}

void JXListObjectView::layoutControls() {
  const bool phone = JXObjectView::isHandheld();
  const double width = bounds().size.width, height = bounds().size.height;
  const double m = phone ? 10 : 15;
  const double s = height - 2 * m;
  const bool thumbs = container() && container()->hasThumbs();
  // At a handheld height of 73 with thumbnails, m is 10, s is 53 and t is 63, so the texts start
  // at x 79, 16 points right of the thumbnail; without thumbnails t is 10 and they start at 26.
  const double t = thumbs ? height - m : m;
  double u = 0;
  if (showsThumbs()) thumbImageView()->setFrame(Rect::make(m, m, s, s));
  if (!subtitleLabel->text().empty()) {
    u = 10;
    subtitleLabel->setFrame(Rect::make(m + t + 6, m + 10, width - s - t - 3 * m, s));
  }
  const double d = item() && item()->duration() > 0 ? 10 : 0;
  // Room for the detail button: with it shown the duration ends 56 points from the right edge,
  // without it 16.
  const double b = detailButton()->isHidden() ? 0 : 40;
  titleLabel->setFrame(Rect::make(m + t + 6, m - u, width - s - t - 2 * m - d - b, s));
  detailButton()->setCenter({width - 23, std::trunc(height / 2)});
  const double dw = durationLabel->text().empty()
                        ? 0
                        : std::ceil(platform::ui::TextMetrics::current()->advance(durationLabel->text(),
                                                                                  durationLabel->font()));
  durationLabel->setFrame(Rect::make(width - dw - 16 - b, m, dw, s));
}

void JXListObjectView::layoutOverlays() {
  // Truncated to a whole point, unlike in the base class: a height of 83 gives 41, not 41.5.
  if (!showsThumbs()) {
    syncIndicatorImageView()->setCenter({14, std::trunc(bounds().size.height / 2)});
    return;
  }
  JXObjectView::layoutOverlays();
}
