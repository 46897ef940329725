// The images of the browsing screens, drawn by us as simple shapes on first
// use: "Filter.png" (the thumbnail of filter rows), "TableHeaderMore.png"
// (the section header's view-all button) and "ButtonBarNowPlaying.png"
// (the now-playing button), "ButtonBarPrefs.png" (the section preferences'
// sliders), each also under its "-7" name, and the home
// screen's logo ("LogoFlat.png", "TitleBarHome.png"). Safe to call
// more than once.
#pragma once

void registerBrowseImages();
