/*
 * Registers named images as drawing closures, so start-up stores recipes and no shape is drawn
 * until its closure runs. The closures pass through draw, which sets white as fill and stroke
 * before handing the context to a painter built from triangle, bar, speaker or a path of its own.
 * Coordinates are points inside the size given to draw, with y growing downwards, so a changed
 * size needs its numbers changed too.
 */
#include "ui/player/JXPlayerImages.h"

#include <functional>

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

// White shapes.
Ref<Image> draw(Size size, const std::function<void(GraphicsContext&)>& paint) {
  return drawnKitImage(size, [&](GraphicsContext& c, Rect) {
    c.setFillColor(Color::whiteColor());
    c.setStrokeColor(Color::whiteColor());
    paint(c);
  });
}

// A triangle pointing right (or left) with its box at x.
void triangle(GraphicsContext& c, double x, double y, double w, double h, bool right) {
  // The flat side stands at x for a right-pointing triangle and at x + w for a left-pointing one.
  // The play shape (7, 4, 16, 20) runs (7, 4), (23, 14), (7, 24).
  Path p;
  p.moveTo({right ? x : x + w, y});
  p.lineTo({right ? x + w : x, y + h / 2});
  p.lineTo({right ? x : x + w, y + h});
  p.close();
  c.fillPath(p);
}

void bar(GraphicsContext& c, double x, double y, double w, double h) { c.fillPath(Path::rect(Rect::make(x, y, w, h))); }

void speaker(GraphicsContext& c, int waves) {
  Path body;
  body.moveTo({3, 9});
  body.lineTo({7, 9});
  body.lineTo({12, 4});
  body.lineTo({12, 20});
  body.lineTo({7, 15});
  body.lineTo({3, 15});
  body.close();
  c.fillPath(body);
  for (int i = 1; i <= waves; ++i) {
    // Wave i has radius 3i around y = 12: the first runs from (14.5, 9) to (14.5, 15), the second
    // from (16, 6) to (16, 18), each bulging to the right. With 0 waves just the body is drawn.
    const double r = 3.0 * i;
    Path wave;
    wave.moveTo({13 + r * 0.5, 12 - r});
    wave.curveTo({13 + r * 1.2, 12 - r * 0.5}, {13 + r * 1.2, 12 + r * 0.5}, {13 + r * 0.5, 12 + r});
    wave.setLineWidth(1.5);
    c.strokePath(wave);
  }
}

}  // namespace

void registerPlayerImages() {
  // Captured by value below, because the closures outlive this call.
  const Size button{28, 28};
  Image::registerNamed("PlayerPlay", [button] { return draw(button, [](GraphicsContext& c) { triangle(c, 7, 4, 16, 20, true); }); });
  Image::registerNamed("PlayerPause", [button] {
    return draw(button, [](GraphicsContext& c) {
      bar(c, 7, 5, 5, 18);
      bar(c, 16, 5, 5, 18);
    });
  });
  Image::registerNamed("PlayerSkipNext", [button] {
    return draw(button, [](GraphicsContext& c) {
      // The pieces touch: triangles at 4 to 13 and 13 to 22, then the bar at 22 to 24. The
      // previous button mirrors this over the same 4 to 24.
      triangle(c, 4, 7, 9, 14, true);
      triangle(c, 13, 7, 9, 14, true);
      bar(c, 22, 7, 2, 14);
    });
  });
  Image::registerNamed("PlayerSkipPrevious", [button] {
    return draw(button, [](GraphicsContext& c) {
      bar(c, 4, 7, 2, 14);
      triangle(c, 6, 7, 9, 14, false);
      triangle(c, 15, 7, 9, 14, false);
    });
  });
  Image::registerNamed("PlayerStepForward", [button] {
    return draw(button, [](GraphicsContext& c) {
      triangle(c, 5, 7, 9, 14, true);
      triangle(c, 14, 7, 9, 14, true);
    });
  });
  Image::registerNamed("PlayerStepBackward", [button] {
    return draw(button, [](GraphicsContext& c) {
      triangle(c, 5, 7, 9, 14, false);
      triangle(c, 14, 7, 9, 14, false);
    });
  });
  Image::registerNamed("PlayerStop", [button] { return draw(button, [](GraphicsContext& c) { bar(c, 7, 7, 14, 14); }); });
  // Two arrows round a loop; "Repeat1" adds a bar in the middle.
  auto loop = [](GraphicsContext& c) {
    Path p = Path::rect(Rect::make(5, 9, 18, 10));
    p.setLineWidth(2);
    c.strokePath(p);
    // The arrow heads are centred on the loop's edges: y 5 to 13 around the top edge at 9, and y
    // 15 to 23 around the bottom edge at 19.
    triangle(c, 17, 5, 6, 8, true);
    triangle(c, 5, 15, 6, 8, false);
  };
  Image::registerNamed("Repeat", [button, loop] { return draw(button, loop); });
  Image::registerNamed("Repeat1", [button, loop] {
    return draw(button, [loop](GraphicsContext& c) {
      loop(c);
      bar(c, 13, 11, 2, 6);
    });
  });
  Image::registerNamed("Shuffle", [button] {
    return draw(button, [](GraphicsContext& c) {
      Path p;
      // Two separate strokes in one path; each ends at the middle height of its arrow head, 20 and
      // 8.
      p.moveTo({4, 8});
      p.lineTo({20, 20});
      p.moveTo({4, 20});
      p.lineTo({20, 8});
      p.setLineWidth(2);
      c.strokePath(p);
      triangle(c, 19, 4, 6, 8, true);
      triangle(c, 19, 16, 6, 8, true);
    });
  });
  Image::registerNamed("buttonBarQueue", [] {
    return draw({44, 44}, [](GraphicsContext& c) {
      for (int i = 0; i < 3; ++i) bar(c, 13, 15 + 6.0 * i, 18, 2);
    });
  });
  Image::registerNamed("PlayerOptions", [] {
    return draw({44, 44}, [](GraphicsContext& c) {
      for (int i = 0; i < 3; ++i) c.fillPath(Path::ellipse(Rect::make(13 + 7.0 * i, 20, 4, 4)));
    });
  });
  // Corners pointing out (enter) or in (exit).
  auto corners = [](bool out) {
    return [out](GraphicsContext& c) {
      const double a = out ? 0 : 6;
      for (Point o : {Point{8, 8}, Point{28, 8}, Point{8, 28}, Point{28, 28}}) {
        // dx and dy point from the corner towards the centre, so one set of formulas serves four
        // corners. For (28, 8) with a = 0 the stroke runs (28, 14), (28, 8), (22, 8).
        const double dx = o.x < 18 ? 1 : -1, dy = o.y < 18 ? 1 : -1;
        Path p;
        p.moveTo({o.x + dx * a, o.y + dy * (a + 6)});
        p.lineTo({o.x + dx * a, o.y + dy * a});
        p.lineTo({o.x + dx * (a + 6), o.y + dy * a});
        p.setLineWidth(2);
        c.strokePath(p);
      }
    };
  };
  // Both spellings are needed: the player screen asks for the full-screen audio buttons without
  // the suffix and for the zoom button's images with it.
  for (const char* name : {"EnterFullscreen", "EnterFullscreen.png"})
    Image::registerNamed(name, [corners] { return draw({36, 36}, corners(true)); });
  for (const char* name : {"ExitFullscreen", "ExitFullscreen.png"})
    Image::registerNamed(name, [corners] { return draw({36, 36}, corners(false)); });
  Image::registerNamed("VolumeDown", [] { return draw({24, 24}, [](GraphicsContext& c) { speaker(c, 0); }); });
  Image::registerNamed("VolumeUp", [] { return draw({24, 24}, [](GraphicsContext& c) { speaker(c, 2); }); });
}
