// The bundle images of the play-queue screens, drawn by us on first use:
// "Shuffle-big" (the Shuffle row's accessory and the pull-down header's
// Shuffle), "SmallPlay" (the header's Play) and "editPanelButton.png" (the
// edit panel's row icon). Start-up calls registerQueueImages().
#pragma once

void registerQueueImages();
