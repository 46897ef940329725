// What the live window needs to know of layer changes (render/ScreenDamage.h
// reads it). A layer is changed when a setter changes one of its values
// (the value it has changes nothing), when it is displayed, when it moves
// into a superlayer, and when markChanged() says that a delegate's look
// changed; a layer taken out of the tree leaves the areas it showed. Both
// make the damage pending until the window takes it. Main thread only
// (a layer may end on any thread: its record goes with it).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/ui/core/Geometry.h"

namespace platform::ui {

class Layer;

namespace layerDamage {

// What the live window last showed of one layer.
struct Record {
  bool changed = true;  // a new layer is a change
  bool shown = false;
  Rect extent;  // screen points, while shown
  std::size_t look = 0;  // the stock look's inputs as last drawn
};

bool pending();
void markPending();
// Its drawing changed though no property of the layer did (a view's stock
// look): its area is drawn again.
void markChanged(const Layer& layer);
// The screen areas (points) that layers taken out of the tree showed;
// clears them and the pending mark.
std::vector<Rect> take();
// The layer's record, made on first use.
Record& record(const Layer& layer);
// The layer stops showing (its extent becomes damage).
void noteGone(const Layer& layer);
// Drops the layer's record (at its end).
void forget(const Layer& layer);

}  // namespace layerDamage
}  // namespace platform::ui
