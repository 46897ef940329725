// Turning the interface, as the device turning does: the root controllers
// of the visible windows (and what they present) are asked; where every
// one shown allows the orientation, each controller hears willRotate, the
// windows take the turned size (from system 8 on, after
// viewWillTransitionToSize; before, the windows stay upright and their
// full-screen views turn inside them), then willAnimateRotation and
// didRotate, and "UIDeviceOrientationDidChangeNotification" is posted.
// Never to an orientation the device's profile does not support. False
// when nothing turned. Main thread only. The live window turns with it
// (its keys) and the test driver's rotate() runs it.
#pragma once

#include "platform/ui/app/Application.h"

namespace platform::ui {

bool rotateInterface(InterfaceOrientation to, double duration = 0.3);

// interfaceScreenBounds() is Application.h's: windows are made that size.

}  // namespace platform::ui
