/*
 * Paints small pictures from paths and hands them to the image registry as drawing functions, one
 * under each name. registerDetailImages runs registerAll once; the functions registered there go
 * through symbol or draw, which pass a canvas size and a paint function to the kit's drawing
 * helper. Users find a picture by its name, so a renamed entry must be renamed where it is looked
 * up too: JXDetailMenuView, for one, calls registerDetailImages and then asks for its background
 * and divider by name.
 */
#include "ui/detail/JXDetailImages.h"

#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>

#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "ui/kit/JXKitImages.h"

using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Image;
using platform::ui::Path;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

namespace {

Ref<Image> draw(Size size, const std::function<void(GraphicsContext&, Rect)>& paint) { return drawnKitImage(size, paint); }

}  // namespace

// Walks ten points around the centre in steps of 36 degrees, even ones on the outer radius and odd
// ones on the inner. The start angle of -90 degrees points up because y grows downwards: centre
// (24, 25) with outer radius 22 gives (24, 3) as the first point.
Path detailStarPath(Point centre, double outer, double inner) {
  Path p;
  for (int i = 0; i < 10; ++i) {
    const double radius = i % 2 == 0 ? outer : inner;
    const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const Point point{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
    if (i == 0)
      p.moveTo(point);
    else
      p.lineTo(point);
  }
  p.close();
  return p;
}

namespace {

Path star(Point centre, double outer, double inner) { return detailStarPath(centre, outer, inner); }

// The rating control's stars: white, so that recolouring keeps their shape.
Ref<Image> ratingStar(int fill) {
  return draw({48, 48}, [fill](GraphicsContext& c, Rect r) {
    // The centre sits 1 below the middle because a star reaches less far down than up. Here the
    // tip is at 25 - 22 = 3, while the two lower points end near 25 + 22 x cos 36 = 42.8 of 48.
    Path outline = star({r.midX(), r.midY() + 1}, 22, 9);
    if (fill == 2) {
      c.setFillColor(Color::whiteColor());
      c.fillPath(outline);
    } else if (fill == 1) {
      // The clip to the left half must be undone before the outline is stroked, or the right half
      // of the outline would be cut off as well.
      c.save();
      c.clipToRect(Rect::make(0, 0, r.width() / 2, r.height()));
      c.setFillColor(Color::whiteColor());
      c.fillPath(outline);
      c.restore();
    }
    // Stroked for each value of fill, so with 0 the outline is all that is drawn.
    outline.setLineWidth(2);
    c.setStrokeColor(Color::whiteColor());
    c.strokePath(outline);
  });
}

// The coordinates in the symbols below are written for this 24 x 24 canvas; another size would
// need them all scaled.
Ref<Image> symbol(const std::function<void(GraphicsContext&, Rect)>& paint) { return draw({24, 24}, paint); }

// The functions registered here may run after this one has returned, so they capture ink and the
// shared drawing functions by value; a reference to a local would dangle.
void registerAll() {
  Image::registerNamed("DetailMenuBackground", [] {
    return draw({41, 31}, [](GraphicsContext& c, Rect r) {
      // Half a point of inset keeps the 1 wide stroke, which is centred on its path, inside the
      // canvas. The size of 41 x 31 belongs with the caps of 20 and 15 that JXDetailMenuView
      // stretches it by: 20 + 1 + 20 and 15 + 1 + 15.
      Path body = Path::roundedRect(r.insetBy(0.5, 0.5), 6);
      c.setFillColor(Color::white(0.16f));
      c.fillPath(body);
      body.setLineWidth(1);
      c.setStrokeColor(Color::white(0.3f));
      c.strokePath(body);
    });
  });
  Image::registerNamed("DetailMenuDivider", [] {
    return draw({1, 28}, [](GraphicsContext& c, Rect r) {
      c.setFillColor(Color::white(0.35f));
      c.fillRect(r);
    });
  });
  Image::registerNamed("RatingStarEmpty", [] { return ratingStar(0); });
  Image::registerNamed("RatingStarHalf", [] { return ratingStar(1); });
  Image::registerNamed("RatingStarFull", [] { return ratingStar(2); });

  const Color ink = Color::whiteColor();
  auto play = [ink] {
    return symbol([ink](GraphicsContext& c, Rect) {
      Path p;
      p.moveTo({6, 3});
      p.lineTo({20, 12});
      p.lineTo({6, 21});
      p.close();
      c.setFillColor(ink);
      c.fillPath(p);
    });
  };
  Image::registerNamed("PlaySymbol", play);
  Image::registerNamed("PlaySymbol-7", play);
  auto recommend = [ink] {
    return symbol([ink](GraphicsContext& c, Rect) {
      Path heart;
      heart.moveTo({12, 21});
      heart.curveTo({2, 13}, {3, 4}, {12, 8});
      heart.curveTo({21, 4}, {22, 13}, {12, 21});
      heart.close();
      heart.setLineWidth(2);
      c.setStrokeColor(ink);
      c.strokePath(heart);
    });
  };
  Image::registerNamed("RecommendSymbol", recommend);
  Image::registerNamed("RecommendSymbol-7", recommend);
  Image::registerNamed("RateSymbol", [ink] {
    return symbol([ink](GraphicsContext& c, Rect r) {
      Path s = star({r.midX(), r.midY() + 1}, 11, 4.5);
      s.setLineWidth(2);
      c.setStrokeColor(ink);
      c.strokePath(s);
    });
  });
  Image::registerNamed("MarkWatchedSymbol", [ink] {
    return symbol([ink](GraphicsContext& c, Rect) {
      Path eye = Path::ellipse(Rect::make(2, 6, 20, 12));
      eye.setLineWidth(2);
      c.setStrokeColor(ink);
      c.strokePath(eye);
      c.setFillColor(ink);
      // The pupil shares the eye's centre: 8 + 8 / 2 = 12 both ways, as 2 + 20 / 2 and 6 + 12 / 2
      // do.
      c.fillPath(Path::ellipse(Rect::make(8, 8, 8, 8)));
    });
  });
  Image::registerNamed("MarkUnwatchedSymbol", [ink] {
    return symbol([ink](GraphicsContext& c, Rect) {
      Path eye = Path::ellipse(Rect::make(2, 6, 20, 12));
      eye.setLineWidth(2);
      c.setStrokeColor(ink);
      c.strokePath(eye);
      Path slash;
      slash.moveTo({4, 21});
      slash.lineTo({20, 3});
      slash.setLineWidth(2);
      c.strokePath(slash);
    });
  });
  Image::registerNamed("ButtonBarMore", [ink] {
    return symbol([ink](GraphicsContext& c, Rect) {
      Path ring = Path::ellipse(Rect::make(2, 2, 20, 20));
      ring.setLineWidth(2);
      c.setStrokeColor(ink);
      c.strokePath(ring);
      c.setFillColor(ink);
      c.fillRect(Rect::make(11, 10, 2, 8));
      c.fillRect(Rect::make(11, 6, 2, 2));
    });
  });
  // One drawing serves both states: done picks a tick in place of the downward arrow, and the bar
  // underneath stays the same.
  auto download = [ink](bool done) {
    return symbol([ink, done](GraphicsContext& c, Rect) {
      Path arrow;
      if (done) {
        arrow.moveTo({5, 12});
        arrow.lineTo({10, 17});
        arrow.lineTo({19, 6});
      } else {
        arrow.moveTo({12, 3});
        arrow.lineTo({12, 16});
        // A second moveTo starts a new stroke within the same path, so the shaft and the head of
        // the arrow are stroked together.
        arrow.moveTo({7, 11});
        arrow.lineTo({12, 16});
        arrow.lineTo({17, 11});
      }
      arrow.setLineWidth(2);
      c.setStrokeColor(ink);
      c.strokePath(arrow);
      c.setFillColor(ink);
      c.fillRect(Rect::make(4, 20, 16, 2));
    });
  };
  // The toolkit draws no glyphs for the system trash and action items.
  Image::registerNamed("DetailTrashSymbol", [ink] {
    return symbol([ink](GraphicsContext& c, Rect) {
      c.setFillColor(ink);
      c.fillRect(Rect::make(4, 5, 16, 2));
      c.fillRect(Rect::make(9, 3, 6, 2));
      Path can;
      // The can is left open at the top, under the lid bar drawn above; closing the path would add
      // a line at y = 8.
      can.moveTo({6, 8});
      can.lineTo({7.5, 21});
      can.lineTo({16.5, 21});
      can.lineTo({18, 8});
      can.setLineWidth(2);
      c.setStrokeColor(ink);
      c.strokePath(can);
    });
  });
  Image::registerNamed("DetailActionSymbol", [ink] {
    return symbol([ink](GraphicsContext& c, Rect) {
      Path box;
      box.moveTo({9, 9});
      box.lineTo({5, 9});
      box.lineTo({5, 21});
      box.lineTo({19, 21});
      box.lineTo({19, 9});
      box.lineTo({15, 9});
      box.moveTo({12, 2});
      box.lineTo({12, 14});
      box.moveTo({8, 6});
      box.lineTo({12, 2});
      box.lineTo({16, 6});
      box.setLineWidth(2);
      c.setStrokeColor(ink);
      c.strokePath(box);
    });
  });
  Image::registerNamed("ButtonBarDownload", [download] { return download(false); });
  Image::registerNamed("ButtonBarDownload-7", [download] { return download(false); });
  Image::registerNamed("ButtonBarDownloaded", [download] { return download(true); });
  Image::registerNamed("ButtonBarDownloaded-7", [download] { return download(true); });
}

}  // namespace

void registerDetailImages() {
  static std::once_flag once;
  // Threads that arrive while the first one is still registering wait here, so on return the names
  // are registered for each caller.
  std::call_once(once, registerAll);
}
