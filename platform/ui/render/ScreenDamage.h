// What changed on the screen since the live window's last frame.
//
// Each layer's record (layer/LayerDamage.h) keeps where it last showed (its drawn extent in screen
// points, clipped by the layers above it that mask to their bounds);
// collect() walks the trees drawn now and answers the areas whose pixels
// may differ from that frame:
// - a changed layer (Layer.h): its old and its new place, and those of
//   every sublayer (an opacity, a transform or a clip of it changes them);
// - a layer whose place on the screen moved, appeared or went (hidden,
//   transparent, clipped away, scrolled off): its old and new place;
// - a layer taken out of the tree: the place it showed;
// - a stock look whose inputs changed behind the layer's back (a view's
//   inline setters: a label's highlight, a bar's style): the view's place;
// - a layer that frosts what lies beneath it (a translucent bar) when any
//   area reaches it or the margin its blur reads: the bar and that margin.
// Nothing changed: no area. The areas are merged to a few rectangles
// (each area inside one of them). Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "platform/ui/core/Geometry.h"

namespace platform::ui {

class Layer;

class ScreenDamage {
 public:
  // `roots` drawn in order with their superlayer space moved by `offset`
  // onto the screen, which shows `screen`. Clears every mark it read.
  static std::vector<Rect> collect(const std::vector<Layer*>& roots, Point offset, Rect screen);
  // The layer's place as of the last collect (empty when it showed nothing).
  static Rect shownExtent(const Layer& layer);
  // Few rectangles covering `areas` (each area inside one of them), at
  // most `most`; merged where a union covers little more than its parts.
  static std::vector<Rect> merged(std::vector<Rect> areas, size_t most = 12);

 private:
  static void visit(Layer& layer, const AffineTransform& toScreen, const std::optional<Rect>& clip, bool forced,
                    std::vector<Rect>& out, std::vector<Rect>& frosted);
  static void unshow(const Layer& layer, std::vector<Rect>& out);
  static bool takeMarks(const Layer& layer);
};

}  // namespace platform::ui
