// Pictures of the screen: the layer tree drawn with cairo (backgrounds,
// corner radii, borders, shadows, contents images in their gravity, content drawn
// by drawRect, shape and gradient layers, the stock looks of labels,
// buttons, switches, sliders and bars; sublayers, masks, opacity and
// transforms), at the screen's scale, with a status bar over a window
// (and the status-bar message on it, when one is shown), and the keyboard
// while it is up (a plain key grid at Keyboard::frame()). renderScreen draws
// every visible window in order (by level, then as shown: the app's
// window, then form sheets' dimming inside it, popovers, alerts and action
// sheets) as the screen shows them.
// And a text dump of a view tree, one line a view (and a line for each
// layer that is not a view's), for tests to compare. Main thread only.
#pragma once

#include <string>

#include "platform/Error.h"
#include "platform/Ref.h"

namespace platform::ui {

class GraphicsContext;
class Image;
class Layer;
class View;
class Window;

struct RenderOptions {
  bool statusBar = true;
  double scale = 0;  // 0: the screen's
};

class Renderer {
 public:
  // Lays out and displays what is marked first.
  static Ref<Image> renderWindow(Window& window, RenderOptions options = {});
  // Every visible window over the main screen's bounds; black where none.
  static Ref<Image> renderScreen(RenderOptions options = {});
  static Ref<Image> renderView(View& view, double scale = 0);
  static bool writePNG(const Image& image, const std::string& path, Error* error = nullptr);
  // One layer and its tree, in the context's current space (that of the
  // layer's superlayer).
  static void renderLayer(GraphicsContext& context, const Layer& layer);
  static void drawStatusBar(GraphicsContext& context, double width);
};

std::string dumpViewTree(const View& root);

}  // namespace platform::ui
