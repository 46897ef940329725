// The sync button's images, "ButtonBarSync" (also "-7") and
// "ButtonBarSyncAlertMark", drawn by us. Registered once; the button and
// start-up call it.
#pragma once

void registerSyncButtonImages();
