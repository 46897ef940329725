// The rating view's stars, "star-fill" and "star-empty", drawn by us.
// Registered once; the view and start-up call it.
#pragma once

void registerStarImages();
