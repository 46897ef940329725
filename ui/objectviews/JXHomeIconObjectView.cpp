/*
 * Adapts the icon tile it derives from, treating library sections apart from other objects.
 * updateControls() gives a section a source or server name and a packaged picture, and other
 * objects their tagline. layoutControls() picks a thumbnail height, leaves the geometry to
 * placeTile() and then sets the tile's opacity. placeTile() reads the progress flag that
 * updateControls() sets, so an update has to come before the layout.
 */
#include "ui/objectviews/JXHomeIconObjectView.h"

#include "model/JXCLibrarySectionObject.h"
#include "platform/ui/app/Application.h"
#include "servers/JXCServer.h"
#include "sync/JXCSyncManager.h"
#include "ui/kit/UIImageAdditions.h"

namespace {


bool isSeasonList(const Ref<JXCContainer>& container) {
  return container && container->type() == JXCContainerType::season;
}

// Null for a type with no packaged picture; updateControls() then clears both the image view and
// the object's thumb image.
const char* packagedImageFor(JXCObjectType type) {
  switch (type) {
    case JXCObjectType::movie: return "Movies.png";
    case JXCObjectType::show: return "TVShows.png";
    case JXCObjectType::artist: return "Music.png";
    case JXCObjectType::photo: return "Photos.png";
    default: return nullptr;
  }
}

}  // namespace

std::string JXHomeIconObjectViewMetrics::reuseIdentifier() const { return "HomeIconObjectViewCell"; }

double JXHomeIconObjectViewMetrics::rowHeightForContainer(const Ref<JXCContainer>&) const {
  return JXObjectView::isHandheld() ? 104 : 160;
}

platform::ui::Size JXHomeIconObjectViewMetrics::sizeToFitObjectType(JXCObjectType) const {
  return JXObjectView::isHandheld() ? platform::ui::Size{100, 104} : platform::ui::Size{150, 150};
}

int JXHomeIconObjectViewMetrics::thumbSizeForObject(const Ref<JXCBaseObject>& object) const {
  if (!JXObjectView::isHandheld()) return 256;
  return object && isSeasonList(object->container()) ? 256 : 128;
}

const JXHomeIconObjectViewMetrics& JXHomeIconObjectView::classMetrics() {
  static const auto* metrics = new JXHomeIconObjectViewMetrics;
  return *metrics;
}

void JXHomeIconObjectView::updateControls() {
  const auto& object = item();
  // Without an item the tile keeps the texts and picture it had.
  if (!object) return;
  setShowsProgressIndicator(isSeasonList(container()));
  detailButton()->setHidden(true);
  if (std::dynamic_pointer_cast<JXCLibrarySectionObject>(object)) {
    // The source's title wins; the server's friendly name is used only when that title is null,
    // and with neither the subtitle is emptied.
    MFString subtitle = object->sourceTitle();
    if (!subtitle)
      if (auto server = object->server()) subtitle = server->friendlyName();
    subtitleLabel->setText(subtitle.value_or(""));
    const char* name = packagedImageFor(object->type());
    Ref<platform::ui::Image> image = name ? UIImage::imageNamed(name) : nullptr;
    thumbImageView()->setImage(image);
    object->setThumbImage(image ? makeRef<JXThumbnailImage>(image) : nullptr);
  } else {
    subtitleLabel->setText(object->tagline().value_or(""));
  }
}

void JXHomeIconObjectView::layoutControls() {
  const bool season = isSeasonList(container());
  // A season tile has the progress flag set, so placeTile() takes 32 off its height: 137 becomes
  // 105 on a handheld, 256 becomes 224 elsewhere.
  placeTile(JXObjectView::isHandheld() ? (season ? 137 : 57) : (season ? 256 : 85));
  // Starts at 1 and is applied on each layout, so a tile dimmed for one section recovers when it
  // is bound to something else.
  float alpha = 1;
  if (const auto& object = item(); std::dynamic_pointer_cast<JXCLibrarySectionObject>(object)) {
    auto server = object->server();
    auto manager = JXCSyncManager::sharedManager();
    // The lookup needs a server, a manager and a path; if one is null the section counts as not
    // stored, and without a reachable server it is dimmed.
    const bool stored = server && manager && object->path() && manager->hasContainerForServer(server, *object->path());
    alpha = (server && server->reachable()) || stored ? 1.0f : 0.5f;
  }
  setAlpha(alpha);
}

void JXHomeIconObjectView::layoutOverlays() {
  const platform::ui::Rect thumbFrame = thumbImageView()->frame();
  // Ten points in from the thumbnail's lower left corner, so the thumbnail must have been placed
  // first: a frame at (20, 14) and 85 high puts the centre at (30, 89).
  syncIndicatorImageView()->setCenter({thumbFrame.origin.x + 10, thumbFrame.origin.y + thumbFrame.size.height - 10});
}
