/*
 * Paints the kit's small images as vector shapes and stores a maker for each under its name.
 * Registering draws nothing: a painting runs only when its stored closure is called, and then goes
 * through draw() to drawnKitImage(), which opens a context, hands it to the painter and takes the
 * image from it. The shared painters measure from the rectangle they get and the one-off ones
 * partly use fixed points, which works because that rectangle starts at 0,0. Later strokes cover
 * earlier ones, so the order inside a painter matters.
 */
#include "ui/kit/JXKitImages.h"

#include <functional>
#include <numbers>

#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "ui/kit/UIColorAdditions.h"

using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Image;
using platform::ui::Path;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

// Sizes are in points: 20 by 20 gives a bitmap of 40 by 40 pixels. The painter runs before this
// returns, so it may capture the caller's locals by reference. The answer is null when no context
// could be made, and the painter is then not called.
Ref<Image> drawnKitImage(Size size, const std::function<void(GraphicsContext&, Rect)>& paint) {
  auto context = GraphicsContext::imageContext(size, false, 2);
  if (!context) return nullptr;
  paint(*context, Rect{{0, 0}, size});
  return context->makeImage();
}

namespace {

Ref<Image> draw(Size size, const std::function<void(GraphicsContext&, Rect)>& paint) { return drawnKitImage(size, paint); }

// The dark end of the gradient and the one-point line both lie on the edge that faces the content:
// the lower edge of a top bar, the upper edge of a bottom bar. In a 44-point bar the line covers y
// 43 to 44 at the top and 0 to 1 at the bottom.
void bar(GraphicsContext& c, Rect r, bool top) {
  // The clip belongs to the saved state, so the restore below lifts it again and later drawing in
  // the same context is not cut to this bar.
  c.save();
  c.clipToRect(r);
  Color light = UIColor::zelkDarkColor(), dark = UIColor::zelkVeryDarkColor();
  c.drawLinearGradient({top ? light : dark, top ? dark : light}, {}, {0, r.minY()}, {0, r.maxY()});
  c.restore();
  c.setFillColor(Color::white(0.3f));
  c.fillRect(Rect::make(r.minX(), top ? r.maxY() - 1 : r.minY(), r.width(), 1));
}

// In a 14-point square the ring spans 2 to 9.7 and the handle runs from 7.7 to 12 on both axes.
// The handle thus starts inside the ring, and the two strokes overlap instead of leaving a gap.
void magnifier(GraphicsContext& c, Rect r, Color ink) {
  Path ring = Path::ellipse(Rect::make(r.minX() + 2, r.minY() + 2, r.width() * 0.55, r.height() * 0.55));
  ring.setLineWidth(1.5);
  c.setStrokeColor(ink);
  c.strokePath(ring);
  Path handle;
  handle.moveTo({r.minX() + r.width() * 0.55, r.minY() + r.height() * 0.55});
  handle.lineTo({r.maxX() - 2, r.maxY() - 2});
  handle.setLineWidth(2);
  c.strokePath(handle);
}

// A circular arrow (the bars' refresh button).
void refreshArrow(GraphicsContext& c, Rect r, Color ink) {
  Point centre{r.midX(), r.midY()};
  double radius = r.width() * 0.32;
  Path arc;
  // The arc runs from -60 to 261 degrees, which leaves a gap of 39 degrees near the top for the
  // arrow head.
  arc.addArc(centre, radius, -std::numbers::pi / 3, std::numbers::pi * 1.45);
  arc.setLineWidth(2);
  c.setStrokeColor(ink);
  c.strokePath(arc);
  // 0.5 and -0.87 are the cosine and sine of -60 degrees, so the tip is where the arc starts. In a
  // 20-point square the radius is 6.4 and the tip lies at about 13.2, 4.4. The head's corners are
  // fixed offsets from it and do not grow with the rectangle.
  Point tip{centre.x + radius * 0.5, centre.y - radius * 0.87};
  Path head;
  head.moveTo({tip.x - 1, tip.y - 4});
  head.lineTo({tip.x + 4, tip.y + 1});
  head.lineTo({tip.x - 2, tip.y + 3});
  head.close();
  c.setFillColor(ink);
  c.fillPath(head);
}

// Both diagonals are parts of one path, the second moveTo lifting the pen between them, so a
// single stroke draws them. The inset is fixed at 4: a 20-point square gets lines from 4 to 16.
void cross(GraphicsContext& c, Rect r, Color ink) {
  Path x;
  x.moveTo({r.minX() + 4, r.minY() + 4});
  x.lineTo({r.maxX() - 4, r.maxY() - 4});
  x.moveTo({r.maxX() - 4, r.minY() + 4});
  x.lineTo({r.minX() + 4, r.maxY() - 4});
  x.setLineWidth(2);
  c.setStrokeColor(ink);
  c.strokePath(x);
}

// The confirmations' marks: thick strokes on a clear ground,
// so that the white recolouring keeps their shape.
Ref<Image> confirmationMark(bool check) {
  // On the 37-point square the check mark goes through 6, 19.5 then 15, 29 then 32, 7, and the
  // cross spans 8 to 29 both ways. The margins leave room for the 5-point stroke, which reaches
  // 2.5 points to each side of its line.
  return draw({37, 37}, [check](GraphicsContext& c, Rect r) {
    Path mark;
    if (check) {
      mark.moveTo({r.minX() + 6, r.midY() + 1});
      mark.lineTo({r.minX() + 15, r.maxY() - 8});
      mark.lineTo({r.maxX() - 5, r.minY() + 7});
    } else {
      mark.moveTo({r.minX() + 8, r.minY() + 8});
      mark.lineTo({r.maxX() - 8, r.maxY() - 8});
      mark.moveTo({r.maxX() - 8, r.minY() + 8});
      mark.lineTo({r.minX() + 8, r.maxY() - 8});
    }
    mark.setLineWidth(5);
    c.setStrokeColor(Color::whiteColor());
    c.strokePath(mark);
  });
}

// The accessories of the styled cells before system 7: a light chevron and
// an orange check mark, as the table draws them itself on 7 and later.
Ref<Image> accessory(bool check) {
  // The check mark is wider than high and the chevron higher than wide, so each has its own size.
  // The one-point inset makes room for half of the 2-point stroke: the chevron goes from 1, 1 to
  // its point at 7, 6.5 and back to 1, 12.
  return draw(check ? Size{14, 11} : Size{8, 13}, [check](GraphicsContext& c, Rect r) {
    Path mark;
    if (check) {
      mark.moveTo({r.minX() + 1, r.midY()});
      mark.lineTo({r.minX() + r.width() * 0.4, r.maxY() - 1});
      mark.lineTo({r.maxX() - 1, r.minY() + 1});
      c.setStrokeColor(UIColor::lightOrangeColor());
    } else {
      mark.moveTo({r.minX() + 1, r.minY() + 1});
      mark.lineTo({r.maxX() - 1, r.midY()});
      mark.lineTo({r.minX() + 1, r.maxY() - 1});
      c.setStrokeColor(Color::white(0.6f));
    }
    mark.setLineWidth(2);
    c.strokePath(mark);
  });
}

}  // namespace

// The closures run after this function has returned, so they capture nothing and carry their sizes
// and colours themselves. A new image needs a name of its own here and a painter that stays within
// the size given to draw().
void registerKitImages() {
  Image::registerNamed("AccessoryCheckmark", [] { return accessory(true); });
  Image::registerNamed("AccessoryDisclosureIndicator", [] { return accessory(false); });
  Image::registerNamed("CheckMark", [] { return confirmationMark(true); });
  Image::registerNamed("CrossMark", [] { return confirmationMark(false); });
  // Both names lead to the same drawing. The closure does not use the loop's name, so nothing in
  // it depends on the loop variable.
  for (const char* name : {"ButtonBarRefresh.png", "ButtonBarRefresh-7"})
    Image::registerNamed(name, [] {
      return draw({20, 20}, [](GraphicsContext& c, Rect r) { refreshArrow(c, r, Color::whiteColor()); });
    });
  for (const char* name : {"X", "X-7"})
    Image::registerNamed(name, [] {
      return draw({20, 20}, [](GraphicsContext& c, Rect r) { cross(c, r, Color::whiteColor()); });
    });
  // The bar's colours change only from top to bottom, so all its columns are alike and 10 points
  // of width are enough to stretch or repeat sideways. The landscape form differs only in its
  // height, 32 instead of 44.
  Image::registerNamed("BackgroundBarTopDefault", [] {
    return draw({10, 44}, [](GraphicsContext& c, Rect r) { bar(c, r, true); });
  });
  Image::registerNamed("BackgroundBarTopLandscapePhone", [] {
    return draw({10, 32}, [](GraphicsContext& c, Rect r) { bar(c, r, true); });
  });
  Image::registerNamed("BackgroundBarBottomDefault", [] {
    return draw({10, 44}, [](GraphicsContext& c, Rect r) { bar(c, r, false); });
  });
  Image::registerNamed("BackgroundBarBottomLandscapePhone", [] {
    return draw({10, 32}, [](GraphicsContext& c, Rect r) { bar(c, r, false); });
  });
  Image::registerNamed("BackgroundFieldSearch", [] {
    return draw({30, 30}, [](GraphicsContext& c, Rect r) {
      c.setFillColor(Color::white(0.15f));
      // The inset leaves a square of 28 points, and a radius of 14 is half of that, so the shape
      // comes out as a full circle.
      c.fillPath(Path::roundedRect(r.insetBy(1, 1), 14));
    });
  });
  Image::registerNamed("SearchBarIconNormal", [] {
    return draw({14, 14}, [](GraphicsContext& c, Rect r) { magnifier(c, r, Color::white(0.6f)); });
  });
  Image::registerNamed("SearchBarIconClear", [] {
    return draw({14, 14}, [](GraphicsContext& c, Rect r) {
      c.setFillColor(Color::white(0.6f));
      c.fillPath(Path::ellipse(r));
      Path cross;
      // These points are fixed for the 14-point size and centred on 7, 7; another size needs new
      // ones. The disc is filled first, as it would otherwise cover the cross.
      cross.moveTo({4, 4});
      cross.lineTo({10, 10});
      cross.moveTo({10, 4});
      cross.lineTo({4, 10});
      cross.setLineWidth(1.5);
      c.setStrokeColor(UIColor::zelkDarkColor());
      c.strokePath(cross);
    });
  });
  Image::registerNamed("SliderThumb-7", [] {
    return draw({24, 24}, [](GraphicsContext& c, Rect r) {
      c.setFillColor(UIColor::lightOrangeColor());
      c.fillPath(Path::ellipse(r.insetBy(3, 3)));
      // The rim follows the outline of the filled disc, 18 points across. Half of its one-point
      // stroke lies outside, which leaves 2.5 clear points up to the image's edge.
      Path edge = Path::ellipse(r.insetBy(3, 3));
      edge.setLineWidth(1);
      c.setStrokeColor(Color::white(1, 0.6f));
      c.strokePath(edge);
    });
  });
  Image::registerNamed("PlayerIconZelk", [] {
    return draw({24, 24}, [](GraphicsContext& c, Rect r) {
      // The screen spans 2 to 22 across and 4 to 18 down, so its middle is 12, 11. The triangle
      // below has its centre of gravity at that same point.
      Path screen = Path::roundedRect(Rect::make(2, 4, r.width() - 4, r.height() - 10), 2);
      screen.setLineWidth(2);
      c.setStrokeColor(Color::whiteColor());
      c.strokePath(screen);
      Path play;
      play.moveTo({10, 8});
      play.lineTo({16, 11});
      play.lineTo({10, 14});
      play.close();
      c.setFillColor(UIColor::lightOrangeColor());
      c.fillPath(play);
    });
  });
  Image::registerNamed("PlayerIconCast", [] {
    return draw({24, 24}, [](GraphicsContext& c, Rect r) {
      Path screen;
      // The outline is left open at the lower left: it starts at 2, 8, goes round by the top and
      // right and ends at 14, 20. The waves fill the opening.
      screen.moveTo({2, 8});
      screen.lineTo({2, 4});
      screen.lineTo({r.width() - 2, 4});
      screen.lineTo({r.width() - 2, r.height() - 4});
      screen.lineTo({14, r.height() - 4});
      screen.setLineWidth(2);
      c.setStrokeColor(Color::whiteColor());
      c.strokePath(screen);
      for (double radius : {4.0, 8.0}) {
        Path wave;
        wave.moveTo({2, r.height() - 4 - radius});
        // Each wave is one curve close to a quarter circle around 2, 20. With radius 8 it runs
        // from 2, 12 to 10, 20, which stays 4 points away from both ends of the screen's outline.
        wave.curveTo({2 + radius * 0.55, r.height() - 4 - radius}, {2 + radius, r.height() - 4 - radius * 0.45},
                     {2 + radius, r.height() - 4});
        wave.setLineWidth(2);
        c.strokePath(wave);
      }
    });
  });
}
