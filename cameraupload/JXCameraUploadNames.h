// The names camera upload shares with the shell and its screens: the
// user-defaults keys and the notices. No includes beyond the standard.
#pragma once

#include <string_view>

// User defaults of the target and the switches.
inline constexpr std::string_view JXCameraUploadEnabledKey = "JXCameraUploadEnabledKey";
inline constexpr std::string_view JXCameraUploadUseCellularDataKey = "JXCameraUploadUseCellularDataKey";
inline constexpr std::string_view JXCameraUploadLocationIDKey = "JXCameraUploadLocationIDKey";
inline constexpr std::string_view JXCameraUploadSectionNameKey = "JXCameraUploadSectionNameKey";
inline constexpr std::string_view JXCameraUploadServerNameKey = "JXCameraUploadServerNameKey";
inline constexpr std::string_view JXCameraUploadAlbumKey = "JXCameraUploadAlbumKey";
// The target's server and section, so a location id of another server is
// never taken for it.
inline constexpr std::string_view JXCameraUploadServerIdentifierKey = "JXCameraUploadServerIdentifierKey";
inline constexpr std::string_view JXCameraUploadSectionKeyKey = "JXCameraUploadSectionKeyKey";

// Posted by the engine (no object): after each successful upload ("image",
// "remainingPhotos"), and when a run ends with nothing left to copy.
inline constexpr std::string_view JXCameraUploadDidStartUploadingPhotoNotification =
    "JXCameraUploadDidStartUploadingPhotoNotification";
inline constexpr std::string_view JXCameraUploadDidFinishUploadingPhotosNotification =
    "JXCameraUploadDidFinishUploadingPhotosNotification";
// Posted by the shell when the system wakes it for a background session's
// events: "sessionIdentifier" (text), "completionHandler"
// (JXCBackgroundSessionCompletion, core/UIApplication.h).
inline constexpr std::string_view JXCameraUploadHandleBackgroundSessionEvents =
    "JXCameraUploadHandleBackgroundSessionEvents";

// The identifier of the background transfer session.
inline constexpr std::string_view JXCameraUploadSessionIdentifier = "com.zelkapp.zelk.CameraUpload";
