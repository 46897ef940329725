// The fixed table of streaming quality levels (0 to 14: a maximum video
// bitrate in kbit/s, a transcoder quality number and a picture size, with
// their display labels) and the level that applies now: the settings
// store's level for local Wi-Fi, Wi-Fi away from the server's network
// (the server is roaming) or cellular, by the Internet watcher's route.
//
// A level read from the settings is clamped to the table, so a stored
// value outside 0...14 never reads past it. The table is built once and
// never changes; settings are read anew on every call. Callable from any
// thread.
#pragma once

#include <string>

#include "platform/Ref.h"

class JXCServer;
class JXCTranscodeParameters;
namespace platform {
class Reachability;
}

// The user default of the direct-play mode (0 never, 1 prioritize quality,
// 2 prioritize playability); absent reads 0.
inline constexpr std::string_view JXDirectPlayModeKey = "JXDirectPlayMode";

struct JXEncodingQuality {
  static constexpr long kLevelCount = 15;
  // The highest level the segmented transcoder takes.
  static constexpr long kMaxLegacyQuality = 12;

  // The watcher of the Internet route the choice asks (the shell hands in
  // its own); until one is set, a watcher made on first use.
  static void setInternetReachability(Ref<platform::Reachability> reachability);
  static Ref<platform::Reachability> internetReachability();

  // The level for the network the device is on now.
  static long currentEncodingQualityForServer(const Ref<JXCServer>& server);
  // The picture height and the bitrate (kbit/s) of that level.
  static long currentEncodingQualityResolutionForServer(const Ref<JXCServer>& server);
  static long currentEncodingQualityBitrateForServer(const Ref<JXCServer>& server);

  // Of one level (an index outside the table reads the nearest level).
  static long encodingQualityResolution(long index);  // the height
  static long encodingQualityBitrate(long index);
  static std::string maxVideoBitrate(long index);
  static std::string videoQuality(long index);
  static std::string videoResolution(long index);
  // "64 Kbps", "1.5 Mbps", "2 Mbps", the localized "Unlimited" for the last.
  static std::string shortEncodingQualityDescription(long index);
  // "1280x720, 3 Mbps".
  static std::string encodingQualityDescription(long index);

  // The parameters of a playback on `server` at the current level.
  static Ref<JXCTranscodeParameters> transcodeParametersForServer(const Ref<JXCServer>& server);
  // A query fragment beginning with "&": universal
  // "&3g=…&videoResolution=…&maxVideoBitrate=…&videoQuality=…", legacy
  // "&quality=…&3g=…" or, when the network's automatic reduction is on,
  // "&3g=…&minQuality=…&maxQuality=…" (quality at most 12).
  static std::string transcodeQualityParamsForServer(const Ref<JXCServer>& server, bool universal);

  // An index clamped to 0...14.
  static long clampedLevel(long index);
};
