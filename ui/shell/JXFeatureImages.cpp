/*
 * Paints three white signs on a rounded orange tile and registers a draw function under each
 * picture name. Each registered lambda passes its sign function to picture, which fills the tile,
 * sets both colours to white, calls the sign with an inner square and turns the context into an
 * image. The signs take their points from that square's edges, so moving the square moves the
 * drawing with it.
 */
#include "ui/shell/JXFeatureImages.h"

#include <functional>
#include <mutex>

#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "ui/kit/UIColorAdditions.h"

using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Image;
using platform::ui::Path;
using platform::ui::Rect;

namespace {

using Sign = std::function<void(GraphicsContext&, Rect)>;

// The canvas is 256 square; the tile spans 28 to 228 and the sign square 68 to 188, a margin of 40
// all round. The result is null when no context can be made.
Ref<Image> picture(const Sign& sign) {
  auto context = GraphicsContext::imageContext({256, 256}, false, 2);
  if (!context) return nullptr;
  context->setFillColor(UIColor::lightOrangeColor());
  context->fillPath(Path::roundedRect(Rect::make(28, 28, 200, 200), 40));
  context->setFillColor(Color::whiteColor());
  context->setStrokeColor(Color::whiteColor());
  sign(*context, Rect::make(68, 68, 120, 120));
  return context->makeImage();
}

void network(GraphicsContext& c, Rect r) {
  // Three linked devices.
  Path links;
  links.moveTo({r.midX(), r.minY() + 20});
  links.lineTo({r.minX() + 20, r.maxY() - 20});
  links.lineTo({r.maxX() - 20, r.maxY() - 20});
  links.close();
  links.setLineWidth(8);
  c.strokePath(links);
  for (auto [x, y] : {std::pair{r.midX(), r.minY() + 20}, {r.minX() + 20, r.maxY() - 20}, {r.maxX() - 20, r.maxY() - 20}})
    c.fillPath(Path::ellipse(Rect::make(x - 18, y - 18, 36, 36)));
}

// The white band is 80 high, and the hill is filled in the tile's colour, so it looks cut out of
// the band.
void photos(GraphicsContext& c, Rect r) {
  c.fillRect(Rect::make(r.minX(), r.minY() + 20, r.width(), r.height() - 40));
  c.setFillColor(UIColor::lightOrangeColor());
  Path hill;
  hill.moveTo({r.minX() + 10, r.maxY() - 30});
  hill.lineTo({r.midX() - 10, r.midY() - 10});
  hill.lineTo({r.maxX() - 10, r.maxY() - 30});
  hill.close();
  c.fillPath(hill);
}

void upload(GraphicsContext& c, Rect r) {
  Path arrow;
  arrow.moveTo({r.midX(), r.minY()});
  arrow.lineTo({r.maxX() - 10, r.midY()});
  // The shaft is 36 wide; it stops 24 short of the square's edge and the bar takes the last 12,
  // which leaves a gap of 12.
  arrow.lineTo({r.midX() + 18, r.midY()});
  arrow.lineTo({r.midX() + 18, r.maxY() - 24});
  arrow.lineTo({r.midX() - 18, r.maxY() - 24});
  arrow.lineTo({r.midX() - 18, r.midY()});
  arrow.lineTo({r.minX() + 10, r.midY()});
  arrow.close();
  c.fillPath(arrow);
  c.fillRect(Rect::make(r.minX() + 10, r.maxY() - 12, r.width() - 20, 12));
}

}  // namespace

void registerFeatureImages() {
  static std::once_flag once;
  std::call_once(once, [] {
    Image::registerNamed("FeatureSyncedContentSharing.png", [] { return picture(network); });
    Image::registerNamed("FeaturePhotoSharing.png", [] { return picture(photos); });
    Image::registerNamed("FeatureCameraUpload.png", [] { return picture(upload); });
  });
}
