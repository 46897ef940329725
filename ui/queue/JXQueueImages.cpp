/*
 * Registers three images by name, each with a function that draws it from vector paths. The names
 * must be registered before a screen looks them up.
 */
#include "ui/queue/JXQueueImages.h"

#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "ui/kit/JXKitImages.h"

using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Image;
using platform::ui::Path;
using platform::ui::Rect;

namespace {
// The point is the middle of the arrow's back edge and the tip lies 6 to its right: (22, 8) puts
// the tip at (28, 8). The caller sets the fill colour.
void arrowHead(GraphicsContext& c, double x, double y) {
  Path p;
  p.moveTo({x, y - 4});
  p.lineTo({x + 6, y});
  p.lineTo({x, y + 4});
  p.close();
  c.fillPath(p);
}
}  // namespace

void registerQueueImages() {
  Image::registerNamed("Shuffle-big", [] {
    return drawnKitImage({30, 30}, [](GraphicsContext& c, Rect) {
      c.setFillColor(Color::whiteColor());
      c.setStrokeColor(Color::whiteColor());
      Path p;
      p.moveTo({3, 8});
      p.curveTo({14, 8}, {14, 22}, {23, 22});
      // Moving without drawing starts the second strand, which crosses the first.
      p.moveTo({3, 22});
      p.curveTo({14, 22}, {14, 8}, {23, 8});
      p.setLineWidth(2.5);
      c.strokePath(p);
      // The heads start at 22, one unit before the curves end at 23, so no gap shows.
      arrowHead(c, 22, 8);
      arrowHead(c, 22, 22);
    });
  });
  Image::registerNamed("SmallPlay", [] {
    return drawnKitImage({20, 20}, [](GraphicsContext& c, Rect) {
      c.setFillColor(Color::whiteColor());
      Path p;
      p.moveTo({5, 3});
      p.lineTo({17, 10});
      p.lineTo({5, 17});
      p.close();
      c.fillPath(p);
    });
  });
  Image::registerNamed("editPanelButton.png", [] {
    return drawnKitImage({20, 20}, [](GraphicsContext& c, Rect) {
      c.setFillColor(Color::whiteColor());
      c.fillPath(Path::ellipse(Rect::make(2, 2, 16, 16)));
    });
  });
}
