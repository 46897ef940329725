/*
 * Draws the button bar's four icons in code and registers each under two names. Registration
 * stores closures that wrap a painter in draw, which supplies the canvas and the white colour, so
 * the painters deal with shapes alone.
 */
#include "app/JXFrameImages.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "ui/kit/JXKitImages.h"

using namespace platform::ui;

namespace {

using Paint = std::function<void(GraphicsContext&, Rect)>;

// Painters work in a square of 24 by 24 points, which at scale 2 makes 48 by 48 pixels. Gives null
// when no context can be made.
Ref<Image> draw(const Paint& paint) {
  auto context = GraphicsContext::imageContext({24, 24}, false, 2);
  if (!context) return nullptr;
  context->setFillColor(Color::whiteColor());
  context->setStrokeColor(Color::whiteColor());
  paint(*context, Rect::make(0, 0, 24, 24));
  return context->makeImage();
}

void home(GraphicsContext& c, Rect) {
  Path roof;
  roof.moveTo({2, 12});
  roof.lineTo({12, 3});
  roof.lineTo({22, 12});
  roof.close();
  c.fillPath(roof);
  c.fillRect(Rect::make(5, 12, 14, 9));
  c.setFillColor(Color::clear());
  // Cuts the door out of the filled wall, so it has to come after the fill.
  c.clearRect(Rect::make(10, 15, 4, 6));
}

void settings(GraphicsContext& c, Rect r) {
  Point centre{r.midX(), r.midY()};
  for (int i = 0; i < 8; ++i) {
    // Eight teeth, 45 degrees apart. Each narrows from 0.3 radians either side of its axis at
    // radius 5 to 0.2 at radius 10.
    double a = std::numbers::pi / 4 * i;
    Path tooth;
    tooth.moveTo({centre.x + 5 * std::cos(a - 0.3), centre.y + 5 * std::sin(a - 0.3)});
    tooth.lineTo({centre.x + 10 * std::cos(a - 0.2), centre.y + 10 * std::sin(a - 0.2)});
    tooth.lineTo({centre.x + 10 * std::cos(a + 0.2), centre.y + 10 * std::sin(a + 0.2)});
    tooth.lineTo({centre.x + 5 * std::cos(a + 0.3), centre.y + 5 * std::sin(a + 0.3)});
    tooth.close();
    c.fillPath(tooth);
  }
  // A stroke 3 wide on radius 6 covers 4.5 to 7.5, which hides the teeth's inner ends at 5 and
  // leaves the middle open.
  Path ring = Path::ellipse(Rect::make(centre.x - 6, centre.y - 6, 12, 12));
  ring.setLineWidth(3);
  c.strokePath(ring);
}

// Two figures, each a round head over a rounded body; the bodies overlap between x 12 and 14 and
// merge into one shape.
void social(GraphicsContext& c, Rect) {
  c.fillPath(Path::ellipse(Rect::make(4, 4, 7, 7)));
  c.fillPath(Path::roundedRect(Rect::make(1, 12, 13, 9), 4));
  c.fillPath(Path::ellipse(Rect::make(13, 6, 6, 6)));
  c.fillPath(Path::roundedRect(Rect::make(12, 13, 11, 8), 4));
}

void servers(GraphicsContext& c, Rect) {
  for (int i = 0; i < 3; ++i) {
    // The tops fall at 3, 9.5 and 16, so the last box ends at 21, inside the square.
    Rect unit = Rect::make(3, 3 + i * 6.5, 18, 5);
    Path box = Path::roundedRect(unit, 1.5);
    box.setLineWidth(1.5);
    c.strokePath(box);
    c.fillRect(Rect::make(16, unit.midY() - 0.75, 2, 1.5));
  }
}

}  // namespace

void registerFrameImages() {
  const std::pair<const char*, Paint> images[] = {
      {"ButtonBarHome", home}, {"ButtonBarSettings", settings}, {"ButtonBarSocial", social}, {"ButtonBarServers", servers}};
  for (const auto& [name, paint] : images) {
    // The closures may outlive the local array, so each holds its own copy of the painter.
    Paint p = paint;
    Image::registerNamed(std::string(name) + ".png", [p] { return draw(p); });
    Image::registerNamed(std::string(name) + "-7", [p] { return draw(p); });
  }
}
