// The pictures of the opt-in pages ("FeatureSyncedContentSharing.png",
// "FeaturePhotoSharing.png", "FeatureCameraUpload.png"), drawn as a large
// accent tile with a white sign and registered under those names. Once.
#pragma once

void registerFeatureImages();
