/*
 * Places a picture above two centred lines and sizes the tile by the container's type, album and
 * season containers getting larger tiles and fewer columns than the rest. updateControls() sets
 * the progress flag and picks the subtitle; layoutControls() then maps the type to a thumbnail
 * height for placeTile(), which reads that flag and the proportions of the current image. Row
 * heights, column counts and thumbnail heights are separate tables over the same types, so a
 * change to one has to be checked against the others.
 */
#include "ui/objectviews/JXIconObjectView.h"

#include "model/JXCChannelObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/ui/app/Application.h"
#include "servers/JXCServer.h"

using platform::ui::Font;
using platform::ui::Rect;

namespace {

// Any other value, 0 included, counts as landscape and gets one column more.
bool isPortrait(long orientation) { return orientation == 1 || orientation == 2; }

// A null container maps to none, so callers fall through to their default sizes without a check of
// their own.
JXCContainerType typeOf(const Ref<JXCContainer>& container) {
  return container ? container->type() : JXCContainerType::none;
}

}  // namespace

std::string JXIconObjectViewMetrics::reuseIdentifier() const { return "IconObjectViewCell"; }

double JXIconObjectViewMetrics::rowHeightForContainer(const Ref<JXCContainer>& container) const {
  const auto type = typeOf(container);
  if (type == JXCContainerType::album) return JXObjectView::isHandheld() ? 168 : 224;
  if (type == JXCContainerType::season) return JXObjectView::isHandheld() ? 184 : 304;
  return JXObjectView::isHandheld() ? 104 : 144;
}

long JXIconObjectViewMetrics::numberOfColumnsForContainer(const Ref<JXCContainer>& container, long orientation) const {
  const auto type = typeOf(container);
  const bool portrait = isPortrait(orientation);
  if (JXObjectView::isHandheld()) {
    if (type == JXCContainerType::album || type == JXCContainerType::season) return portrait ? 2 : 3;
    return portrait ? 3 : 4;
  }
  if (type == JXCContainerType::album) return portrait ? 4 : 5;
  if (type == JXCContainerType::season) return portrait ? 3 : 4;
  return portrait ? 5 : 6;
}

int JXIconObjectViewMetrics::thumbSizeForObject(const Ref<JXCBaseObject>& object) const {
  // Goes by the object's own container, whereas layout goes by the view's; without an object or a
  // container the smaller size is used.
  const auto type = object ? typeOf(object->container()) : JXCContainerType::none;
  const bool large = type == JXCContainerType::album || type == JXCContainerType::season;
  if (JXObjectView::isHandheld()) return large ? 256 : 128;
  return large ? 512 : 256;
}

const JXIconObjectViewMetrics& JXIconObjectView::classMetrics() {
  static const auto* metrics = new JXIconObjectViewMetrics;
  return *metrics;
}

void JXIconObjectView::createControls() {
  const double size = JXObjectView::isHandheld() ? 11 : 14;
  titleLabel = centredLabel(Font::boldSystemFont(size), 0.8f);
  subtitleLabel = centredLabel(Font::systemFont(size - 1), 0.6f);
}

void JXIconObjectView::updateControls() {
  const auto& object = item();
  if (!object) return;
  const auto server = container() ? container()->server() : nullptr;
  // The flag also shortens the thumbnail in placeTile(), so a season tile whose server is
  // unreachable gets the full height.
  setShowsProgressIndicator(typeOf(container()) == JXCContainerType::season && server && server->reachable());
  detailButton()->setHidden(true);
  // The first matching branch decides. An album listed under a genre shows its parent's title,
  // while the same album in an artist's album list falls through to the last branch and shows its
  // year. With no match the subtitle stays null, which clears the text left from an earlier item.
  MFString subtitle;
  auto source = container() ? container()->source() : nullptr;
  if (std::dynamic_pointer_cast<JXCLibrarySectionObject>(object) || std::dynamic_pointer_cast<JXCChannelObject>(object))
    subtitle = object->tagline();
  else if ((source && source->type() == JXCObjectType::genre) ||
           (typeOf(container()) == JXCContainerType::album && !(source && source->type() == JXCObjectType::artist)))
    subtitle = object->parentTitle();
  else if (object->type() == JXCObjectType::album)
    subtitle = object->yearString();
  subtitleLabel->setText(subtitle.value_or(""));
}

void JXIconObjectView::layoutControls() {
  const bool phone = JXObjectView::isHandheld();
  switch (typeOf(container())) {
    case JXCContainerType::album: placeTile(phone ? 97 : 144); break;
    case JXCContainerType::season: placeTile(phone ? 137 : 256); break;
    default: placeTile(phone ? 57 : 75);
  }
}

void JXIconObjectView::placeTile(double t) {
  const bool phone = JXObjectView::isHandheld();
  const double width = bounds().size.width;
  if (showsProgressIndicator()) {
    // Must come before the other placements, which all derive from the reduced height: a handheld
    // season tile goes from 137 to 105, with the badge centred at 157.
    t -= 32;
    progressIndicatorImageView()->setCenter({width / 2, t + (phone ? 52 : 56)});
  }
  // Square until an image is set; the height test also keeps a zero height out of the division.
  double aspect = 1;
  if (auto image = thumbImageView()->image(); image && image->size().height > 0)
    aspect = image->size().width / image->size().height;
  const double w = t * aspect;
  // Integer arithmetic keeps x on a whole point: width 100 and w 57 leave 43, and x is 21. A
  // picture wider than the tile gets a negative x and sticks out on both sides.
  const double x = static_cast<int>(width - w) / 2;
  thumbImageView()->setFrame(Rect::make(x, 14, w, t));
  activityIndicator()->setCenter({x + w / 2, 14 + t / 2});
  // Both labels hang from t, so they move up with a shortened thumbnail: at t = 57 on a handheld
  // the title box starts at 69 and the subtitle box at 81.
  titleLabel->setFrame(Rect::make(10, t + (phone ? 12 : 16), width - 20, 30));
  subtitleLabel->setFrame(Rect::make(10, t + (phone ? 24 : 32), width - 20, 30));
}
