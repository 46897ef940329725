// The toolbar images of the application frame ("ButtonBarHome.png",
// "ButtonBarSettings.png", "ButtonBarSocial.png", "ButtonBarServers.png"
// and their "-7" variants), drawn as white glyphs. Called once at start-up.
#pragma once

void registerFrameImages();
