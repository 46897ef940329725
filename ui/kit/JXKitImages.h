// The bundle images the screens name, drawn by us as simple vector shapes
// on first use (bars, the slider thumb, search field pieces, the player
// icons, the check mark and cross of the confirmations). registerKitImages() registers them by name; start-up calls it.
#pragma once

void registerKitImages();
