// The status images of the sync item rows, drawn as simple shapes on first
// use: "TableStatusOK.png", "TableStatusPending.png", "TableStatusAlert.png",
// "TableStatusUnknown.png" and "TableStatusDownloading.png".
#pragma once

void registerSyncImages();
