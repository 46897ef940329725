// The sync badges of the object views, drawn by us as simple shapes on
// first use: "ObjectOverlayCloud", "ObjectOverlayDownloaded",
// "ObjectOverlayDownloadPending", "ObjectOverlayError" and "playlist-cog",
// 16 points square, and the scrolling rows' chevrons "ChevronLeft.png" and
// "ChevronRight.png". Safe to call more than once.
#pragma once

void registerObjectViewImages();
