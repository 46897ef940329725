// The question camera upload's pickers ask before another target is chosen
// while photos were uploaded before: "Continue" keeps the record of
// uploaded photos, "Start Over" clears it (the engine's
// resetCameraUploads); either then makes the choice. Main thread.
#pragma once

#include <functional>

#include "platform/Ref.h"

class JXAlertView;

// Shows the alert; `choice` runs after either button, once.
Ref<JXAlertView> JXAskToResetCameraUploads(std::function<void()> choice);
