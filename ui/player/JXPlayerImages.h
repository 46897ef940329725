// The bundle images of the player screens, drawn by us as simple vector
// shapes on first use: the transport buttons ("PlayerPlay", "PlayerPause",
// "PlayerSkipNext", "PlayerSkipPrevious", "PlayerStepForward",
// "PlayerStepBackward") and the speakers ("VolumeDown", "VolumeUp").
// registerPlayerImages() registers them by name; start-up calls it.
#pragma once

void registerPlayerImages();
