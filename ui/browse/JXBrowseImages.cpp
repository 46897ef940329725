/*
 * Draws the browsing screens' icons in code and registers each drawing function under its image
 * names. registerBrowseImages only hands the functions over; when one runs, it passes a size and a
 * painting closure to draw, which makes the context, runs the closure and returns the finished
 * image. Sizes and coordinates are in points, and the context's scale of 2 doubles them in pixels.
 */
#include "ui/browse/JXBrowseImages.h"

#include <functional>
#include <mutex>

#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"

using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Image;
using platform::ui::Path;
using platform::ui::Rect;
using platform::ui::Size;

namespace {

// The closure runs before draw returns and is not kept. Without a context the result is null and
// paint is not called.
Ref<Image> draw(Size size, const std::function<void(GraphicsContext&)>& paint) {
  auto context = GraphicsContext::imageContext(size, false, 2);
  if (!context) return nullptr;
  paint(*context);
  return context->makeImage();
}

// A funnel on a dark tile.
Ref<Image> filter() {
  return draw({64, 64}, [](GraphicsContext& c) {
    c.setFillColor(Color::white(0.2f));
    c.fillPath(Path::roundedRect(Rect::make(0, 0, 64, 64), 6));
    Path funnel;
    funnel.moveTo({16, 18});
    funnel.lineTo({48, 18});
    funnel.lineTo({36, 33});
    funnel.lineTo({36, 46});
    funnel.lineTo({28, 50});
    funnel.lineTo({28, 33});
    funnel.close();
    // The fill colour is context state, so it has to change between the two fills or the funnel
    // would vanish into the tile.
    c.setFillColor(Color::white(0.75f));
    c.fillPath(funnel);
  });
}

// Three dots: more of this section.
Ref<Image> more() {
  return draw({20, 20}, [](GraphicsContext& c) {
    c.setFillColor(Color::white(0.8f, 0.8f));
    // x - 1 is a dot's left edge: the dots span 2 to 5, 8 to 11 and 14 to 17, with gaps of 3.
    for (double x : {3.0, 9.0, 15.0}) c.fillPath(Path::ellipse(Rect::make(x - 1, 9, 3, 3)));
  });
}

// A play triangle beside two bars.
Ref<Image> nowPlaying() {
  return draw({20, 20}, [](GraphicsContext& c) {
    Path play;
    play.moveTo({3, 4});
    play.lineTo({12, 10});
    play.lineTo({3, 16});
    play.close();
    c.setFillColor(Color::whiteColor());
    c.fillPath(play);
    // Both bars are centred on y = 10, the height of the triangle's tip.
    c.fillRect(Rect::make(14, 6, 2, 8));
    c.fillRect(Rect::make(17, 4, 2, 12));
  });
}

// A plus: add.
Ref<Image> add() {
  return draw({20, 20}, [](GraphicsContext& c) {
    c.setFillColor(Color::whiteColor());
    // The two bars, 14 long and 2 thick, cross at (10, 10), the middle of the canvas.
    c.fillRect(Rect::make(9, 3, 2, 14));
    c.fillRect(Rect::make(3, 9, 14, 2));
  });
}

// Three sliders: the section's preferences.
Ref<Image> prefs() {
  return draw({20, 20}, [](GraphicsContext& c) {
    c.setFillColor(Color::whiteColor());
    const double knobs[] = {6, 13, 9};
    for (int i = 0; i < 3; ++i) {
      // The lines lie at y = 4, 10 and 16; knobs holds the x of each knob's centre, hence the 2.5
      // taken off for the radius.
      const double y = 4 + i * 6;
      c.fillRect(Rect::make(2, y - 0.75, 16, 1.5));
      c.fillPath(Path::ellipse(Rect::make(knobs[i] - 2.5, y - 2.5, 5, 5)));
    }
  });
}

// Stacked tiles fanning out to the right: the channels' decoration.
Ref<Image> channelInfoBackground() {
  return draw({328, 160}, [](GraphicsContext& c) {
    for (int i = 0; i < 5; ++i) {
      c.setFillColor(Color::white(0.35f + 0.1f * float(i), 0.5f));
      // Tiles are 64 wide but start 56 apart, so each covers 8 points of the one before. The fifth
      // ends at 20 + 224 + 64 = 308, inside the canvas width of 328.
      c.fillPath(Path::roundedRect(Rect::make(20 + 56.0 * i, 30 + 8.0 * (i % 2), 64, 96), 8));
    }
  });
}

// The navigation bar's funnel: outlined, or filled while a filter is set.
Ref<Image> filterButton(bool filtered) {
  return draw({32, 32}, [filtered](GraphicsContext& c) {
    Path funnel;
    funnel.moveTo({6, 8});
    funnel.lineTo({26, 8});
    funnel.lineTo({18.5, 17});
    funnel.lineTo({18.5, 25});
    funnel.lineTo({13.5, 27});
    funnel.lineTo({13.5, 17});
    funnel.close();
    c.setFillColor(Color::whiteColor());
    c.setStrokeColor(Color::whiteColor());
    // The width is set on the path, not on the context, and counts only when the path is stroked.
    funnel.setLineWidth(2);
    if (filtered)
      c.fillPath(funnel);
    else
      c.strokePath(funnel);
  });
}

// The word mark of the home screen's navigation bar: an orange chevron and
// the name in light letters.
Ref<Image> logo(bool flat) {
  return draw({96, 28}, [flat](GraphicsContext& c) {
    Path chevron;
    chevron.moveTo({4, 4});
    chevron.lineTo({13, 4});
    chevron.lineTo({22, 14});
    chevron.lineTo({13, 24});
    chevron.lineTo({4, 24});
    chevron.lineTo({13, 14});
    chevron.close();
    c.setFillColor(Color::rgb(0.9f, 0.63f, 0.05f));
    c.fillPath(chevron);
    // The text box starts 4 points right of the chevron's tip; flat changes only the shade of the
    // letters.
    c.drawText("zelk", Rect::make(26, 0, 70, 28), platform::ui::Font::boldSystemFont(22),
               flat ? Color::white(0.92f) : Color::whiteColor());
  });
}

}  // namespace

void registerBrowseImages() {
  static std::once_flag once;
  std::call_once(once, [] {
    Image::registerNamed("Filter.png", filter);
    for (const char* name : {"TableHeaderMore.png", "TableHeaderMore-7"}) Image::registerNamed(name, more);
    for (const char* name : {"ButtonBarNowPlaying.png", "ButtonBarNowPlaying-7"})
      Image::registerNamed(name, nowPlaying);
    for (const char* name : {"ButtonBarAdd.png", "ButtonBarAdd-7"}) Image::registerNamed(name, add);
    for (const char* name : {"ButtonBarPrefs.png", "ButtonBarPrefs-7"}) Image::registerNamed(name, prefs);
    Image::registerNamed("ChannelInfoBackground.png", channelInfoBackground);
    // A registered function takes no arguments, so a lambda fixes the filter state for each pair
    // of names.
    for (const char* name : {"ButtonBarFilter.png", "ButtonBarFilter-7"})
      Image::registerNamed(name, [] { return filterButton(false); });
    for (const char* name : {"ButtonBarFiltered.png", "ButtonBarFiltered-7"})
      Image::registerNamed(name, [] { return filterButton(true); });
    Image::registerNamed("LogoFlat.png", [] { return logo(true); });
    Image::registerNamed("TitleBarHome.png", [] { return logo(false); });
  });
}
