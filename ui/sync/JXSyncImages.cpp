/*
 * Draws five small status images, each a coloured disc with a white mark, and registers them by
 * name. The table in registerSyncImages pairs each name with a colour and a mark function;
 * statusImage fills the disc, switches to white and lets the mark draw inside the disc's square. A
 * new status needs one mark function and one registration.
 */
#include "ui/sync/JXSyncImages.h"

#include <mutex>

#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"

using namespace platform::ui;

namespace {

// A coloured disc with a white mark drawn by `mark` inside it.
Ref<Image> statusImage(Color disc, void (*mark)(GraphicsContext&, Rect)) {
  // The canvas is 24 square and the disc spans 2 to 22. Null is returned when no context can be
  // made.
  auto c = GraphicsContext::imageContext({24, 24}, false, 2);
  if (!c) return nullptr;
  Rect r = Rect::make(2, 2, 20, 20);
  c->setFillColor(disc);
  c->fillPath(Path::ellipse(r));
  // Both colours are set because some marks fill shapes and others stroke lines.
  c->setFillColor(Color::whiteColor());
  c->setStrokeColor(Color::whiteColor());
  mark(*c, r);
  return c->makeImage();
}

// In the square from 2 to 22 the stroke runs (7, 12), (11, 17), (18, 7).
void check(GraphicsContext& c, Rect r) {
  Path p;
  p.moveTo({r.minX() + 5, r.midY()});
  p.lineTo({r.midX() - 1, r.maxY() - 5});
  p.lineTo({r.maxX() - 4, r.minY() + 5});
  p.setLineWidth(2.5);
  c.strokePath(p);
}

// The bar covers y 6 to 14 and the dot y 16 to 18.5.
void bang(GraphicsContext& c, Rect r) {
  c.fillRect(Rect::make(r.midX() - 1.25, r.minY() + 4, 2.5, 8));
  c.fillRect(Rect::make(r.midX() - 1.25, r.maxY() - 6, 2.5, 2.5));
}

// Two hands meet at the centre: (12, 6) to (12, 12) to (17, 12).
void clock(GraphicsContext& c, Rect r) {
  Path p;
  p.moveTo({r.midX(), r.minY() + 4});
  p.lineTo({r.midX(), r.midY()});
  p.lineTo({r.maxX() - 5, r.midY()});
  p.setLineWidth(2);
  c.strokePath(p);
}

// An inset of 7 on each side leaves a dot 6 across.
void dot(GraphicsContext& c, Rect r) { c.fillPath(Path::ellipse(r.insetBy(7, 7))); }

// The stem covers y 6 to 14 and the head 12 to 18, so they overlap and no seam shows.
void arrow(GraphicsContext& c, Rect r) {
  c.fillRect(Rect::make(r.midX() - 1.25, r.minY() + 4, 2.5, 8));
  Path head;
  head.moveTo({r.midX() - 5, r.midY()});
  head.lineTo({r.midX() + 5, r.midY()});
  head.lineTo({r.midX(), r.maxY() - 4});
  head.close();
  c.fillPath(head);
}

}  // namespace

void registerSyncImages() {
  static std::once_flag once;
  std::call_once(once, [] {
    Image::registerNamed("TableStatusOK.png", [] { return statusImage(Color::rgb(0.3f, 0.7f, 0.3f), check); });
    Image::registerNamed("TableStatusPending.png", [] { return statusImage(Color::rgb(0.5f, 0.5f, 0.5f), clock); });
    Image::registerNamed("TableStatusAlert.png", [] { return statusImage(Color::rgb(0.9f, 0.5f, 0.1f), bang); });
    Image::registerNamed("TableStatusUnknown.png", [] { return statusImage(Color::rgb(0.4f, 0.4f, 0.4f), dot); });
    Image::registerNamed("TableStatusDownloading.png",
                         [] { return statusImage(Color::rgb(0.2f, 0.5f, 0.9f), arrow); });
  });
}
