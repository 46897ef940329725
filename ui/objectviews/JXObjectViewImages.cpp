/*
 * Draws small vector pictures in code and registers a drawing function under each name, so no
 * finished picture is handed over at registration. The drawing functions share one pattern: open
 * an image context, paint back to front, and return the image made from it, or null when the
 * context could not be created. badge, drawn and sectionTile wrap that pattern and take the
 * painting as a callback. Coordinates grow downwards, and later shapes cover earlier ones, so the
 * order of the fills matters throughout.
 */
#include "ui/objectviews/JXObjectViewImages.h"

#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>

#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"

using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Image;
using platform::ui::Path;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

// The canvas is fixed at 16 x 16, and the painters passed in place their shapes by absolute
// coordinates within it. Without a context, paint is never called and the result is null.
Ref<Image> badge(const std::function<void(GraphicsContext&)>& paint) {
  auto c = GraphicsContext::imageContext({16, 16}, false, 2);
  if (!c) return nullptr;
  paint(*c);
  return c->makeImage();
}

// A round badge of one colour with a dark rim, so it reads on any thumbnail.
void disc(GraphicsContext& c, Color fill) {
  // The dark circle fills the whole canvas and the coloured one is inset by 1 on each side, which
  // leaves a rim 1 wide. In the reverse order the dark circle would tint the colour.
  c.setFillColor(Color::white(0, 0.6f));
  c.fillPath(Path::ellipse(Rect::make(0, 0, 16, 16)));
  c.setFillColor(fill);
  c.fillPath(Path::ellipse(Rect::make(1, 1, 14, 14)));
}

// Shaft and head are two subpaths of one path, so a single stroke draws both at the same width.
// The ink is a parameter because the pending badge uses a dimmer arrow than the downloaded one.
void downArrow(GraphicsContext& c, Color ink) {
  Path stem;
  stem.moveTo({8, 4});
  stem.lineTo({8, 11});
  stem.moveTo({5, 8.5});
  stem.lineTo({8, 11.5});
  stem.lineTo({11, 8.5});
  stem.setLineWidth(1.8);
  c.setStrokeColor(ink);
  c.strokePath(stem);
}

Ref<Image> cloud() {
  return badge([](GraphicsContext& c) {
    Path shape;
    shape.append(Path::ellipse(Rect::make(1, 6, 7, 7)));
    shape.append(Path::ellipse(Rect::make(4, 2.5, 8, 8)));
    shape.append(Path::ellipse(Rect::make(8, 5.5, 7, 7)));
    shape.append(Path::roundedRect(Rect::make(3, 8, 10, 5), 2));
    c.setFillColor(Color::white(0, 0.6f));
    // The shadow is the same shape moved down by 1. The restore must come before the light fill:
    // with the shift still in force the light cloud would cover its shadow exactly.
    c.save();
    c.translate(0, 1);
    c.fillPath(shape);
    c.restore();
    c.setFillColor(Color::white(0.95f));
    c.fillPath(shape);
  });
}

Ref<Image> cog() {
  return badge([](GraphicsContext& c) {
    Path teeth;
    for (int i = 0; i < 8; ++i) {
      // Eight spokes 45 degrees apart, each from radius 4 to radius 7 around the centre (8, 8).
      // For i = 0 the spoke runs from (12, 8) to (15, 8).
      const double a = i * std::numbers::pi / 4;
      teeth.moveTo({8 + 4 * std::cos(a), 8 + 4 * std::sin(a)});
      teeth.lineTo({8 + 7 * std::cos(a), 8 + 7 * std::sin(a)});
    }
    teeth.setLineWidth(2.5);
    c.setStrokeColor(Color::white(0.9f));
    c.strokePath(teeth);
    // The ring has radius 4.5 and a stroke of 2.5, so it covers radii 3.25 to 5.75. That overlaps
    // the inner ends of the spokes at 4 and leaves the middle open. It reuses the stroke colour
    // set for the teeth.
    Path ring = Path::ellipse(Rect::make(3.5, 3.5, 9, 9));
    ring.setLineWidth(2.5);
    c.strokePath(ring);
  });
}

const Color kAccent = Color::rgb(1.0f, 0.6f, 0.0f);

// Same steps as badge, but the caller chooses the canvas size.
Ref<Image> drawn(platform::ui::Size size, const std::function<void(GraphicsContext&)>& paint) {
  auto c = GraphicsContext::imageContext(size, false, 2);
  if (!c) return nullptr;
  paint(*c);
  return c->makeImage();
}

// Watch progress: a full accent disc (unwatched), a half one (in progress),
// and a pill wide enough for the count of unwatched items written on it.
Ref<Image> unwatched() {
  return drawn({16, 16}, [](GraphicsContext& c) {
    c.setFillColor(Color::white(0, 0.6f));
    c.fillPath(Path::ellipse(Rect::make(0, 0, 16, 16)));
    c.setFillColor(kAccent);
    c.fillPath(Path::ellipse(Rect::make(2, 2, 12, 12)));
  });
}

Ref<Image> inProgress() {
  return drawn({16, 16}, [](GraphicsContext& c) {
    c.setFillColor(Color::white(0, 0.6f));
    c.fillPath(Path::ellipse(Rect::make(0, 0, 16, 16)));
    // Radius 5.25 with a stroke of 1.5 reaches from 4.5 to 6, so the outer edge matches both the
    // half disc below and the full disc of the unwatched badge.
    Path ring = Path::ellipse(Rect::make(2.75, 2.75, 10.5, 10.5));
    ring.setLineWidth(1.5);
    c.setStrokeColor(kAccent);
    c.strokePath(ring);
    Path half;
    // Starting at the centre and closing the path turns the arc into a filled half disc. The
    // angles run from the top (-90 degrees) through 0 to the bottom, which is the right-hand side.
    half.moveTo({8, 8});
    half.addArc({8, 8}, 6, -std::numbers::pi / 2, std::numbers::pi / 2);
    half.close();
    c.setFillColor(kAccent);
    c.fillPath(half);
  });
}

Ref<Image> unwatchedWithNumber() {
  return drawn({28, 20}, [](GraphicsContext& c) {
    c.setFillColor(Color::white(0, 0.6f));
    // Each corner radius is half the height (10 of 20, 8.5 of 17), which makes the ends fully
    // round. The count itself is not drawn here.
    c.fillPath(Path::roundedRect(Rect::make(0, 0, 28, 20), 10));
    c.setFillColor(Color::rgb(0.8f, 0.45f, 0.0f));
    c.fillPath(Path::roundedRect(Rect::make(1.5, 1.5, 25, 17), 8.5));
  });
}

// The information button of a tile or row: an "i" in a ring.
Ref<Image> detailDisclosure() {
  return drawn({24, 24}, [](GraphicsContext& c) {
    c.setFillColor(Color::white(0, 0.35f));
    c.fillPath(Path::ellipse(Rect::make(1, 1, 22, 22)));
    Path ring = Path::ellipse(Rect::make(2, 2, 20, 20));
    ring.setLineWidth(1.5);
    c.setStrokeColor(Color::white(0.85f));
    c.strokePath(ring);
    c.setFillColor(Color::white(0.85f));
    // Dot and stem share the centre line x = 12: 10.75 + 1.25 and 10.9 + 1.1. Changing either
    // width means moving its left edge too.
    c.fillPath(Path::ellipse(Rect::make(10.75, 6, 2.5, 2.5)));
    c.fillRect(Rect::make(10.9, 10, 2.2, 8));
  });
}

// The arrow of a folder row: a thin chevron in the middle of its 28-point box.
Ref<Image> disclosureArrow() {
  return drawn({28, 44}, [](GraphicsContext& c) {
    Path mark;
    mark.moveTo({10, 15});
    mark.lineTo({17, 22});
    mark.lineTo({10, 29});
    mark.setLineWidth(2.5);
    c.setStrokeColor(Color::whiteColor());
    c.strokePath(mark);
  });
}

// The pictures of the home screen's library sections: a glyph on a dark
// rounded tile, 85 points square (the tablet's tile; phones scale it down).
constexpr double kSectionSide = 85;

Ref<Image> sectionTile(const std::function<void(GraphicsContext&)>& glyph) {
  return drawn({kSectionSide, kSectionSide}, [glyph](GraphicsContext& c) {
    // The clip rounds the corners of the gradient and is dropped again before the glyph is drawn.
    // The accent is set for both fill and stroke after the restore, so a glyph can use either
    // without choosing a colour first.
    c.save();
    c.clipToPath(Path::roundedRect(Rect::make(0, 0, kSectionSide, kSectionSide), 10));
    c.drawLinearGradient({Color::white(0.26f), Color::white(0.14f)}, {0, 1}, {0, 0}, {0, kSectionSide});
    c.restore();
    c.setFillColor(kAccent);
    c.setStrokeColor(kAccent);
    glyph(c);
  });
}

void filmGlyph(GraphicsContext& c) {
  c.fillPath(Path::roundedRect(Rect::make(20, 25, 45, 35), 3));
  // From here the fill is dark grey, close to the tile behind, so the perforations and the frame
  // look cut out of the accent strip. The six holes start at x = 23.5 and the last ends at 62,
  // inside the strip's 20 to 65.
  c.setFillColor(Color::white(0.18f));
  for (int i = 0; i < 6; ++i) {
    c.fillRect(Rect::make(23.5 + i * 7, 28, 3.5, 4));
    c.fillRect(Rect::make(23.5 + i * 7, 53, 3.5, 4));
  }
  c.fillRect(Rect::make(24, 35, 37, 15));
}

void televisionGlyph(GraphicsContext& c) {
  Path screen = Path::roundedRect(Rect::make(17, 24, 51, 34), 4);
  screen.setLineWidth(4);
  c.strokePath(screen);
  Path aerial;
  aerial.moveTo({32, 13});
  // The aerial meets at 42.5, the middle of the screen (17 + 51 / 2), and at y = 22, the outer
  // edge of its 4-wide outline. The stand is centred on the same x.
  aerial.lineTo({42.5, 22});
  aerial.lineTo({53, 13});
  aerial.setLineWidth(3);
  c.strokePath(aerial);
  c.fillRect(Rect::make(31, 63, 23, 4));
}

void musicGlyph(GraphicsContext& c) {
  c.fillPath(Path::ellipse(Rect::make(22, 52, 14, 11)));
  c.fillPath(Path::ellipse(Rect::make(47, 47, 14, 11)));
  // Each stem's right edge lines up with the right edge of its note head: 36 for the left, 61 for
  // the right. The beam spans from the left stem's outer edge to the right one's, so moving a stem
  // means moving the beam.
  c.fillRect(Rect::make(32.5, 24, 3.5, 34));
  c.fillRect(Rect::make(57.5, 19, 3.5, 34));
  Path beam;
  beam.moveTo({32.5, 24});
  beam.lineTo({61, 17});
  beam.lineTo({61, 25});
  beam.lineTo({32.5, 32});
  beam.close();
  c.fillPath(beam);
}

void photoGlyph(GraphicsContext& c) {
  Path frame = Path::roundedRect(Rect::make(17, 22, 51, 41), 3);
  frame.setLineWidth(3.5);
  c.strokePath(frame);
  Path hills;
  hills.moveTo({21, 59});
  hills.lineTo({36, 40});
  hills.lineTo({46, 51});
  hills.lineTo({52, 45});
  hills.lineTo({64, 59});
  hills.close();
  c.fillPath(hills);
  c.fillPath(Path::ellipse(Rect::make(50, 28, 8, 8)));
}

// A chevron of the scrolling rows, 30 x 44, pointing left or right.
Ref<Image> chevron(bool left) {
  auto c = GraphicsContext::imageContext({30, 44}, false, 2);
  if (!c) return nullptr;
  Path mark;
  // The two directions mirror each other around x = 15, the middle of the 30-wide canvas; only the
  // tip and the back swap places.
  const double tip = left ? 10 : 20, back = left ? 20 : 10;
  mark.moveTo({back, 12});
  mark.lineTo({tip, 22});
  mark.lineTo({back, 32});
  mark.setLineWidth(3);
  c->setStrokeColor(Color::white(0.9f));
  c->strokePath(mark);
  return c->makeImage();
}

}  // namespace

// May be called repeatedly and from several threads: the first call registers, concurrent ones
// wait for it to finish, and later ones return without doing anything.
void registerObjectViewImages() {
  static std::once_flag once;
  std::call_once(once, [] {
    Image::registerNamed("ObjectOverlayCloud", cloud);
    Image::registerNamed("ObjectOverlayDownloaded", [] {
      return badge([](GraphicsContext& c) {
        // The disc has to be painted before the arrow, which it would otherwise cover.
        disc(c, Color::rgb(0.25f, 0.65f, 0.3f));
        downArrow(c, Color::whiteColor());
      });
    });
    Image::registerNamed("ObjectOverlayDownloadPending", [] {
      return badge([](GraphicsContext& c) {
        disc(c, Color::white(0.45f));
        downArrow(c, Color::white(0.9f));
      });
    });
    Image::registerNamed("ObjectOverlayError", [] {
      return badge([](GraphicsContext& c) {
        disc(c, Color::rgb(0.8f, 0.17f, 0.17f));
        c.setFillColor(Color::whiteColor());
        // An exclamation mark centred on x = 8: the bar ends at 9.5 and the dot starts at 11.
        c.fillRect(Rect::make(7, 3.5, 2, 6));
        c.fillRect(Rect::make(7, 11, 2, 2));
      });
    });
    Image::registerNamed("playlist-cog", cog);
    Image::registerNamed("ChevronLeft.png", [] { return chevron(true); });
    Image::registerNamed("ChevronRight.png", [] { return chevron(false); });
    // Both names get the same drawing function, so a change to it shows under the plain name and
    // the "-7" one alike.
    for (const char* name : {"OverlayUnwatched", "OverlayUnwatched-7"}) Image::registerNamed(name, unwatched);
    for (const char* name : {"OverlayInProgress", "OverlayInProgress-7"}) Image::registerNamed(name, inProgress);
    for (const char* name : {"OverlayUnwatchedWithNumber", "OverlayUnwatchedWithNumber-7"})
      Image::registerNamed(name, unwatchedWithNumber);
    for (const char* name : {"DetailDisclosureButton", "DetailDisclosureButton-7"})
      Image::registerNamed(name, detailDisclosure);
    Image::registerNamed("DisclosureArrow", disclosureArrow);
    Image::registerNamed("Movies", [] { return sectionTile(filmGlyph); });
    Image::registerNamed("TVShows", [] { return sectionTile(televisionGlyph); });
    Image::registerNamed("Music", [] { return sectionTile(musicGlyph); });
    Image::registerNamed("Photos", [] { return sectionTile(photoGlyph); });
  });
}
