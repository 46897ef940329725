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

Ref<Image> badge(const std::function<void(GraphicsContext&)>& paint) {
  auto c = GraphicsContext::imageContext({16, 16}, false, 2);
  if (!c) return nullptr;
  paint(*c);
  return c->makeImage();
}

// A round badge of one colour with a dark rim, so it reads on any thumbnail.
void disc(GraphicsContext& c, Color fill) {
  c.setFillColor(Color::white(0, 0.6f));
  c.fillPath(Path::ellipse(Rect::make(0, 0, 16, 16)));
  c.setFillColor(fill);
  c.fillPath(Path::ellipse(Rect::make(1, 1, 14, 14)));
}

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
      const double a = i * std::numbers::pi / 4;
      teeth.moveTo({8 + 4 * std::cos(a), 8 + 4 * std::sin(a)});
      teeth.lineTo({8 + 7 * std::cos(a), 8 + 7 * std::sin(a)});
    }
    teeth.setLineWidth(2.5);
    c.setStrokeColor(Color::white(0.9f));
    c.strokePath(teeth);
    Path ring = Path::ellipse(Rect::make(3.5, 3.5, 9, 9));
    ring.setLineWidth(2.5);
    c.strokePath(ring);
  });
}

// A chevron of the scrolling rows, 30 x 44, pointing left or right.
Ref<Image> chevron(bool left) {
  auto c = GraphicsContext::imageContext({30, 44}, false, 2);
  if (!c) return nullptr;
  Path mark;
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

void registerObjectViewImages() {
  static std::once_flag once;
  std::call_once(once, [] {
    Image::registerNamed("ObjectOverlayCloud", cloud);
    Image::registerNamed("ObjectOverlayDownloaded", [] {
      return badge([](GraphicsContext& c) {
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
        c.fillRect(Rect::make(7, 3.5, 2, 6));
        c.fillRect(Rect::make(7, 11, 2, 2));
      });
    });
    Image::registerNamed("playlist-cog", cog);
    Image::registerNamed("ChevronLeft.png", [] { return chevron(true); });
    Image::registerNamed("ChevronRight.png", [] { return chevron(false); });
  });
}
