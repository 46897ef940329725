// The live window's drawing (Renderer.cpp holds it beside the renderer's
// own): the screen drawn into a picture kept across frames, only within
// the areas that changed. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/core/Geometry.h"

namespace platform::ui {

class GraphicsContext;
class Layer;
class Window;

namespace screenDrawing {

// The screen as Renderer::renderScreen() draws it (or `pinned` alone at the
// origin, as renderWindow()), into `context` in its current space and only
// within `areas` (points of that space): layers whose drawing lies outside
// them are skipped. The caller lays out and displays first.
void drawScreen(GraphicsContext& context, const std::vector<Rect>& areas, Window* pinned, bool statusBar = true);
// Where a layer's own drawing may reach, in its bounds space: its bounds,
// its contents in their gravity, a shape's path, a stock look that reaches
// past the bounds (a line of text in a lower box), its shadow, and a margin
// for antialiased edges; empty for a layer of no size.
Rect drawnExtent(const Layer& layer);
// The blur (points) with which a layer frosts what lies beneath it before
// its own drawing (a translucent bar), 0 for none. Its pixels then depend
// on everything drawn beneath it within that reach.
double frostRadius(const Layer& layer);
// Where the status bar lies on the screen picture: along the top of the
// interface, turned with it inside the upright screen before system 8.
Rect statusBarArea();
void drawStatusBarOnScreen(GraphicsContext& context);
// What the status bar shows now, as text: a change of it is a change of its pixels.
std::string statusBarState();
// The inputs of a layer's stock look that its view's inline setters change
// without telling the layer (0: none).
std::size_t lookKey(const Layer& layer);

}  // namespace screenDrawing
}  // namespace platform::ui
