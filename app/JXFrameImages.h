// The toolbar images of the application frame ("ButtonBarHome.png",
// "ButtonBarSettings.png", "ButtonBarSocial.png", "ButtonBarServers.png"
// and their "-7" variants), drawn as white glyphs. Called once at start-up.
#pragma once

void registerFrameImages();

// Every image the screens ask for by name, the frame's and each screen's,
// registered at once, so that no screen asks before its maker is known.
// Called once at start-up (again is harmless).
void registerApplicationImages();
