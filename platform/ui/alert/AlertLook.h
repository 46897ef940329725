// What alerts and action sheets share of their look: buttons in the tint of
// the application's window they stand over (the topmost shown below the
// alert level), else the platform's default; on the flat look hairlines
// between the buttons.
#pragma once

#include "platform/Ref.h"
#include "platform/ui/core/Color.h"
#include "platform/ui/core/Geometry.h"

namespace platform::ui {

class View;

Color alertTintColor();
Ref<View> alertHairline(Rect frame);

}  // namespace platform::ui
