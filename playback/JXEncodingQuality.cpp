/*
 * Picks a row of a fixed quality table from the network in use and the stored settings, then hands
 * it out as numbers, labels, transcode parameters or a query fragment. The path is currentNetwork,
 * the setting for that network, clampedLevel, and last the row. Only the reachability watcher is
 * shared mutable state here, and a mutex guards its slot.
 */
#include "playback/JXEncodingQuality.h"

#include <array>
#include <cmath>
#include <mutex>

#include "core/JXCLog.h"
#include "core/JXCXMLAdditions.h"
#include "playback/JXCTranscodeParameters.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "servers/JXCServer.h"
#include "servers/JXConfigSettings.h"

namespace {

// The columns are texts because they go into the query unchanged; the numeric getters parse them
// on demand.
struct Level {
  std::string_view maxVideoBitrate;
  std::string_view videoQuality;
  std::string_view videoResolution;
};

// The settings store an index into this table, so inserting or reordering rows changes what a
// saved value means. Bitrate rises with the index but the quality number doesn't: row 8 has "100"
// and row 9 has "60". Fewer rows than kLevelCount would still compile and leave empty texts at the
// end.
constexpr std::array<Level, JXEncodingQuality::kLevelCount> kLevels{{
    {"64", "10", "220x180"},
    {"96", "20", "220x128"},
    {"208", "30", "284x160"},
    {"320", "30", "420x240"},
    {"720", "40", "576x320"},
    {"1500", "60", "720x480"},
    {"2000", "60", "1024x768"},
    {"3000", "75", "1280x720"},
    {"4000", "100", "1280x720"},
    {"8000", "60", "1920x1080"},
    {"10000", "75", "1920x1080"},
    {"12000", "90", "1920x1080"},
    {"20000", "100", "1920x1080"},
    {"40000", "100", "1920x1080"},
    {"200000", "100", "1920x1080"},
}};

// Clamps on each access: -1 reads the 64 row and 99 reads the 200000 row.
const Level& level(long index) { return kLevels[static_cast<std::size_t>(JXEncodingQuality::clampedLevel(index))]; }

std::mutex gReachabilityMutex;
Ref<platform::Reachability>& reachabilitySlot() {
  // Allocated once and not freed, so the slot stays valid for code that still runs while the
  // process exits.
  static auto* slot = new Ref<platform::Reachability>;
  return *slot;
}

enum class Network { localWiFi, remoteWiFi, cellular, none };

// The network of the moment for a playback from `server`.
Network currentNetwork(const Ref<JXCServer>& server) {
  Ref<platform::Reachability> internet = JXEncodingQuality::internetReachability();
  // Wi-Fi is tested first and wins. Without a server there is no roaming to ask about, so Wi-Fi
  // counts as local.
  if (internet->isReachableViaWiFi()) return server && server->roaming() ? Network::remoteWiFi : Network::localWiFi;
  platform::ReachabilityFlags flags = internet->flags();
  // A route that is neither Wi-Fi nor cellular counts as no network.
  if (flags.reachable && flags.isWWAN) return Network::cellular;
  return Network::none;
}

}  // namespace

long JXEncodingQuality::clampedLevel(long index) {
  if (index < 0) return 0;
  if (index >= kLevelCount) return kLevelCount - 1;
  return index;
}

void JXEncodingQuality::setInternetReachability(Ref<platform::Reachability> reachability) {
  std::lock_guard lock(gReachabilityMutex);
  reachabilitySlot() = std::move(reachability);
}

Ref<platform::Reachability> JXEncodingQuality::internetReachability() {
  std::lock_guard lock(gReachabilityMutex);
  Ref<platform::Reachability>& slot = reachabilitySlot();
  // Made under the lock, so two first callers get the same watcher. The Ref is returned by value
  // and stays valid for the caller when another watcher is set meanwhile.
  if (!slot) {
    slot = platform::Reachability::reachabilityForInternetConnection();
    slot->setReachableOnWWAN(true);
  }
  return slot;
}

long JXEncodingQuality::currentEncodingQualityForServer(const Ref<JXCServer>& server) {
  Ref<JXConfigSettings> settings = JXConfigSettings::sharedInstance();
  switch (currentNetwork(server)) {
    case Network::localWiFi:
      return clampedLevel(settings->transcodeQualityWifi());
    case Network::remoteWiFi:
      return clampedLevel(settings->transcodeQualityRemoteWifi());
    // Without a network the cellular level applies, so the callers get a usable level in each
    // case.
    case Network::cellular:
    case Network::none:
      return clampedLevel(settings->transcodeQuality3g());
  }
  return 0;
}

long JXEncodingQuality::currentEncodingQualityResolutionForServer(const Ref<JXCServer>& server) {
  return encodingQualityResolution(currentEncodingQualityForServer(server));
}

long JXEncodingQuality::currentEncodingQualityBitrateForServer(const Ref<JXCServer>& server) {
  return encodingQualityBitrate(currentEncodingQualityForServer(server));
}

long JXEncodingQuality::encodingQualityResolution(long index) {
  // Takes the text after the "x": "1280x720" leaves "720", which parses to 720.
  std::string_view resolution = level(index).videoResolution;
  return JXCXMLAdditions::leadingInteger(resolution.substr(resolution.find('x') + 1));
}

long JXEncodingQuality::encodingQualityBitrate(long index) {
  return JXCXMLAdditions::leadingInteger(level(index).maxVideoBitrate);
}

std::string JXEncodingQuality::maxVideoBitrate(long index) { return std::string(level(index).maxVideoBitrate); }
std::string JXEncodingQuality::videoQuality(long index) { return std::string(level(index).videoQuality); }
std::string JXEncodingQuality::videoResolution(long index) { return std::string(level(index).videoResolution); }

std::string JXEncodingQuality::shortEncodingQualityDescription(long index) {
  // Clamped before the comparison, so an index past the table, such as 20, becomes 14 and reads
  // "Unlimited" too.
  index = clampedLevel(index);
  if (index == kLevelCount - 1) return platform::localizedString("Unlimited");
  long bitrate = encodingQualityBitrate(index);
  if (bitrate < 1000) return platform::format("%ld %@", bitrate, std::string_view("Kbps"));
  double megabits = static_cast<double>(bitrate) / 1000.0;
  // A whole number of megabits drops the decimal: 3000 gives 3.0 and "3 Mbps", while 1500 gives
  // 1.5 and keeps it.
  if (megabits == std::floor(megabits))
    return platform::format("%ld %@", static_cast<long>(megabits), std::string_view("Mbps"));
  return platform::format("%.1f %@", megabits, std::string_view("Mbps"));
}

std::string JXEncodingQuality::encodingQualityDescription(long index) {
  return platform::format("%@, %@", level(index).videoResolution, shortEncodingQualityDescription(index));
}

Ref<JXCTranscodeParameters> JXEncodingQuality::transcodeParametersForServer(const Ref<JXCServer>& server) {
  // The level is read once, so bitrate, quality and picture size come from the same row even if
  // the network changes during the call.
  long index = currentEncodingQualityForServer(server);
  long directPlayMode = static_cast<long>(platform::UserDefaults::standard().integerForKey(JXDirectPlayModeKey));
  bool directStream = JXConfigSettings::sharedInstance()->directStreamingEnabled();
  return JXCTranscodeParameters::withResolution(encodingQualityBitrate(index),
                                                JXCXMLAdditions::leadingInteger(level(index).videoQuality),
                                                level(index).videoResolution, directPlayMode, directStream);
}

std::string JXEncodingQuality::transcodeQualityParamsForServer(const Ref<JXCServer>& server, bool universal) {
  Network network = currentNetwork(server);
  if (universal) {
    long index = currentEncodingQualityForServer(server);
    // No network is reported as cellular here, in line with the level chosen for it; the legacy
    // form below leaves the flag at 0 in that case.
    long cellular = network == Network::localWiFi || network == Network::remoteWiFi ? 0 : 1;
    const Level& l = level(index);
    return platform::format("&3g=%ld&videoResolution=%@&maxVideoBitrate=%@&videoQuality=%@", cellular,
                            l.videoResolution, l.maxVideoBitrate, l.videoQuality);
  }
  Ref<JXConfigSettings> settings = JXConfigSettings::sharedInstance();
  // -1 marks a value as not set. A test against 0 wouldn't do for the minimum, because 0 is the
  // real lower bound on cellular.
  long quality = -1, minimum = -1, cellular = 0;
  switch (network) {
    case Network::remoteWiFi:
      JXCLOG("Is reachable via remote Wifi");
      quality = clampedLevel(settings->transcodeQualityRemoteWifi());
      if (settings->autoReduceQualityRemoteWifi()) minimum = 2;
      break;
    case Network::localWiFi:
      JXCLOG("Is reachable via local Wifi");
      quality = clampedLevel(settings->transcodeQualityWifi());
      if (settings->autoReduceQualityWifi()) minimum = 2;
      break;
    case Network::cellular:
      JXCLOG("Is reachable via 3G");
      quality = clampedLevel(settings->transcodeQuality3g());
      cellular = 1;
      if (settings->autoReduceQuality3g()) minimum = 0;
      break;
    case Network::none:
      break;
  }
  // The table has higher levels than the legacy transcoder takes: level 14 on local Wi-Fi with
  // automatic reduction gives "&3g=0&minQuality=2&maxQuality=12".
  if (quality > kMaxLegacyQuality) quality = kMaxLegacyQuality;
  if (minimum == -1) return platform::format("&quality=%ld&3g=%ld", quality, cellular);
  return platform::format("&3g=%ld&minQuality=%ld&maxQuality=%ld", cellular, minimum, quality);
}
