/*
 * Paints the rectangle it is asked to redraw in two-thirds white, in a view marked non-opaque so
 * it blends.
 */
#include "ui/queue/JXPlaylistPulldownActionsLine.h"

#include "platform/ui/gfx/GraphicsContext.h"

using namespace platform::ui;

void JXPlaylistPulldownActionsLine::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setOpaque(false);
}

void JXPlaylistPulldownActionsLine::drawRect(GraphicsContext& context, Rect rect) {
  context.setFillColor(Color::white(2.0f / 3.0f));
  context.fillRect(rect);
}
