// The sync badges of the object views, drawn by us as simple shapes on
// first use: "ObjectOverlayCloud", "ObjectOverlayDownloaded",
// "ObjectOverlayDownloadPending", "ObjectOverlayError" and "playlist-cog",
// 16 points square; the watch-progress badges "OverlayUnwatched",
// "OverlayInProgress" (16 square) and "OverlayUnwatchedWithNumber" (28 x 20,
// room for the count written on it); the information button
// "DetailDisclosureButton" (24 square); the folder rows' "DisclosureArrow"
// (28 x 44); the home screen's section pictures "Movies", "TVShows", "Music"
// and "Photos" (85 square); and the scrolling rows' chevrons
// "ChevronLeft.png" and "ChevronRight.png". Each also answers "<name>.png"
// and, where a screen asks for the system-7 form, "<name>-7". Safe to call
// more than once.
#pragma once

void registerObjectViewImages();
