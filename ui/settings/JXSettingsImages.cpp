/*
 * Draws the settings icons in code and registers them by name, so that rows can fetch them like
 * ordinary images. Each entry pairs a name with a sign function. The registered closure passes
 * that function to `tile`, which paints the background, sets white as fill and stroke colour and
 * hands over the square to draw in. Registration has to come before the rows look the names up.
 */
#include "ui/settings/JXSettingsImages.h"

#include <functional>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>

#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "ui/kit/UIColorAdditions.h"

using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Image;
using platform::ui::Path;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

using Sign = std::function<void(GraphicsContext&, Rect)>;

// A 29-point tile in the accent colour with the sign drawn in white.
Ref<Image> tile(const Sign& sign) {
  // Without a drawing context the result is a null image.
  auto context = GraphicsContext::imageContext({29, 29}, false, 2);
  if (!context) return nullptr;
  const Rect r = Rect::make(0, 0, 29, 29);
  context->setFillColor(UIColor::lightOrangeColor());
  context->fillPath(Path::roundedRect(r, 6));
  context->setFillColor(Color::whiteColor());
  context->setStrokeColor(Color::whiteColor());
  // The sign gets the square from 6 to 23 on both axes, which leaves a margin of 6 points on each
  // side (6 + 17 + 6 = 29).
  sign(*context, Rect::make(6, 6, 17, 17));
  return context->makeImage();
}

// The path is taken by value, so setting the line width leaves the caller's path as it was.
void stroke(GraphicsContext& c, Path path, double width = 2) {
  path.setLineWidth(width);
  c.strokePath(path);
}

void house(GraphicsContext& c, Rect r) {
  Path roof;
  roof.moveTo({r.minX(), r.midY()});
  roof.lineTo({r.midX(), r.minY()});
  roof.lineTo({r.maxX(), r.midY()});
  stroke(c, roof);
  c.fillRect(Rect::make(r.minX() + 3, r.midY(), r.width() - 6, r.height() / 2));
}

void person(GraphicsContext& c, Rect r) {
  // The head spans y 6 to 14 and the shoulders y 15.5 to 23, so a gap of 1.5 points keeps them
  // apart.
  c.fillPath(Path::ellipse(Rect::make(r.midX() - 4, r.minY(), 8, 8)));
  c.fillPath(Path::roundedRect(Rect::make(r.minX() + 1, r.midY() + 1, r.width() - 2, r.height() / 2 - 1), 4));
}

void arrows(GraphicsContext& c, Rect r) {
  Path arc;
  // The arc has a radius of 6.8 points (17 * 0.4) and covers three quarters of a turn, leaving one
  // quarter open.
  arc.addArc({r.midX(), r.midY()}, r.width() * 0.4, 0, std::numbers::pi * 1.5);
  stroke(c, arc);
}

void film(GraphicsContext& c, Rect r) {
  c.fillRect(Rect::make(r.minX(), r.minY() + 3, r.width() - 5, r.height() - 6));
  Path lens;
  lens.moveTo({r.maxX() - 5, r.midY()});
  lens.lineTo({r.maxX(), r.minY() + 3});
  lens.lineTo({r.maxX(), r.maxY() - 3});
  lens.close();
  c.fillPath(lens);
}

void note(GraphicsContext& c, Rect r) {
  // The parts overlap to form one shape: the head spans x 7 to 14, the stem x 12 to 14, and the
  // bar runs from the stem to x 22.
  c.fillPath(Path::ellipse(Rect::make(r.minX() + 1, r.maxY() - 6, 7, 6)));
  c.fillRect(Rect::make(r.minX() + 6, r.minY(), 2, r.height() - 3));
  c.fillRect(Rect::make(r.minX() + 6, r.minY(), r.width() - 7, 3));
}

void server(GraphicsContext& c, Rect r) {
  for (int i = 0; i < 3; ++i) c.fillRect(Rect::make(r.minX(), r.minY() + i * 6, r.width(), 4));
}

void camera(GraphicsContext& c, Rect r) {
  c.fillPath(Path::roundedRect(Rect::make(r.minX(), r.minY() + 3, r.width(), r.height() - 5), 2));
  // The circle takes the tile's own colour and so looks like a hole in the white body. The fill
  // colour stays changed afterwards, which does no harm because the sign is the last thing drawn.
  c.setFillColor(UIColor::lightOrangeColor());
  c.fillPath(Path::ellipse(Rect::make(r.midX() - 4, r.midY() - 3, 8, 8)));
}

void gear(GraphicsContext& c, Rect r) {
  stroke(c, Path::ellipse(Rect::make(r.midX() - 5, r.midY() - 5, 10, 10)), 3);
  for (int i = 0; i < 8; ++i) {
    const double a = i * std::numbers::pi / 4;
    Path spoke;
    // The eight teeth stand 45 degrees apart and run from the ring's radius of 5 out to 8.5, half
    // the width of the square.
    spoke.moveTo({r.midX() + 5 * std::cos(a), r.midY() + 5 * std::sin(a)});
    spoke.lineTo({r.midX() + 8.5 * std::cos(a), r.midY() + 8.5 * std::sin(a)});
    stroke(c, spoke, 3);
  }
}

void signal(GraphicsContext& c, Rect r) {
  for (int i = 0; i < 4; ++i) {
    // The bars are 4, 8, 12 and 16 points high. Subtracting the height from the lower edge makes
    // them share a baseline and grow upwards.
    const double h = 4 + i * 4;
    c.fillRect(Rect::make(r.minX() + i * 4.5, r.maxY() - h, 3, h));
  }
}

void add(const std::string& name, Sign sign) {
  // "Name.png" is also asked for as "Name-7" on system 7 and later.
  std::string seven = name;
  // "AudioSettings.png" gives "AudioSettings-7". A name that already ends in "-7" stays as it is
  // and is registered twice with the same drawing.
  if (seven.size() > 4 && seven.compare(seven.size() - 4, 4, ".png") == 0) seven = seven.substr(0, seven.size() - 4);
  if (seven.size() < 2 || seven.compare(seven.size() - 2, 2, "-7") != 0) seven += "-7";
  for (const std::string& n : {name, seven})
    Image::registerNamed(n, [sign] { return tile(sign); });
}

}  // namespace

void registerSettingsImages() {
  // The settings screen calls this from each viewDidLoad, and the flag makes the later calls do
  // nothing.
  static std::once_flag once;
  std::call_once(once, [] {
    add("HomeScreenSettings.png", house);
    add("TableCellAccount.png", person);
    add("SyncSettings.png", arrows);
    add("VideoSettings.png", film);
    add("AudioSettings.png", note);
    add("SettingsServer.png", server);
    add("SettingsCameraUpload-7", camera);
    add("AdvancedSettings.png", gear);
    add("SettingsConnectivity.png", signal);
  });
}
