// How the settings screens open the screens of other areas: through the
// application's screen table when the area has installed its screen, else
// an alert that says the screen is not in this build. Main thread.
#pragma once

#include "ui/kit/JXScreenTable.h"
#include "platform/Ref.h"

namespace platform::ui {
class ViewController;
}

// Pushes `screen` (animated) on the navigation stack of `from`; false when
// there is no screen or no stack.
bool JXPushSettingsScreen(platform::ui::ViewController& from, const Ref<platform::ui::ViewController>& screen);
// The table's screen of `kind`, or the alert (naming `what`) when it has
// none.
Ref<platform::ui::ViewController> JXSettingsScreenOfKind(JXScreenKind kind, const char* what);
// "Not Available": `what` (English, localized here) is not in this build.
void JXShowSettingsUnavailable(const char* what);
