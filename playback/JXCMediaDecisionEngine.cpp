/*
 * Turns the versions of one item into an ordered list of play decisions. Each usable version is
 * classed as direct or transcode in one pass, and a version that is playable but over the limits
 * also leaves a direct fallback. The main list is sorted and returned if it has entries; otherwise
 * the fallbacks are, in the opposite bitrate order. The result can be empty when neither list got
 * an entry.
 */
#include "playback/JXCMediaDecisionEngine.h"

#include <algorithm>

#include "content/JXDeviceServer.h"
#include "model/JXCMediaItem.h"
#include "playback/JXCClientProfile.h"
#include "playback/JXCMediaDecision.h"
#include "playback/JXCTranscodeParameters.h"
#include "platform/Logging.h"

namespace {

platform::LogLevel gDecisionEngineLogLevel{platform::kLogLevelVerbose};

std::string listDescription(const JXCMediaDecisionEngine::Decisions& decisions) {
  std::string text = "(";
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    text += i ? ",\n    " : "\n    ";
    text += decisions[i]->description();
  }
  text += decisions.empty() ? ")" : "\n)";
  return text;
}

}  // namespace

int JXCMediaDecisionEngine::logLevel() { return gDecisionEngineLogLevel.load(); }
void JXCMediaDecisionEngine::setLogLevel(int level) { gDecisionEngineLogLevel.store(level); }

JXCMediaDecisionEngine::JXCMediaDecisionEngine(Ref<JXCClientProfile> clientProfile, JXCPlayQueueMediaType mediaType)
    : clientProfile_(std::move(clientProfile)), mediaType_(mediaType) {}

JXCMediaDecisionEngine::~JXCMediaDecisionEngine() = default;

JXCMediaDecisionEngine::Decisions JXCMediaDecisionEngine::decisionsWithArray(
    const std::vector<Ref<JXCMediaItem>>& array, const Ref<JXCServer>& transcodeServer,
    const Ref<JXCTranscodeParameters>& parameters, bool usingExternalScreen) const {
  // Read once, so a level changed during the call does not split its log output.
  const int level = logLevel();
  const long mode = parameters ? parameters->directPlayMode() : 0;
  const long maxBitrate = parameters ? parameters->bitrate() : 0;
  const long maxWidth = parameters ? parameters->width() : 0;
  const long maxHeight = parameters ? parameters->height() : 0;
  const Ref<JXCServer> device = JXDeviceServer::currentServer();

  Decisions decisions;
  Decisions fallbacks;
  for (const Ref<JXCMediaItem>& media : array) {
    // Versions that are null, without parts or unavailable are dropped here, which lets the
    // sorting below use media() without a null test.
    if (!media || media->parts().empty() || !media->isAvailable()) continue;
    const bool playable = clientProfile_ && clientProfile_->canPlayMedia(media, mediaType_, usingExternalScreen);
    // Compares the server references themselves, not the servers' contents.
    const bool local = media->server() == device;
    const bool hls = media->protocol() == std::optional<std::string>("hls");
    const long bitrate = media->bitrate(), width = media->width(), height = media->height();

    JXCMediaDecisionType type = JXCMediaDecisionType::transcode;
    bool hasFallback = false;
    if (local || hls) {
      type = JXCMediaDecisionType::direct;
    } else if (playable && mode != 0) {
      // All three limits must hold. With a limit of 4000, a version of bitrate 8000 stays a
      // transcode and is also noted as a direct fallback; one of 3000 within the picture size goes
      // direct.
      if (maxBitrate >= bitrate && maxWidth >= width && maxHeight >= height) {
        type = JXCMediaDecisionType::direct;
      } else {
        fallbacks.push_back(makeRef<JXCMediaDecision>(media, JXCMediaDecisionType::direct));
        hasFallback = true;
      }
    }
    ZLOG_VERBOSE(level,
                 "Decision for %@ is %@ ((!device=%d) && (!hls=%d) && ((!playable=%d) || %ld == %ld || bitrate %ld < "
                 "%ld || width %ld < %ld || height %ld < %ld), hasFallback=%d)",
                 media, JXCMediaDecisionTypeString(type), !local, !hls, !playable, mode, 0L, maxBitrate, bitrate,
                 maxWidth, width, maxHeight, height, hasFallback);
    // Without a transcode server a transcode decision could not be carried out, so it is left out.
    // If that empties the main list, the fallbacks noted above come into use.
    if (type == JXCMediaDecisionType::direct || transcodeServer)
      decisions.push_back(makeRef<JXCMediaDecision>(media, type));
  }

  // Higher bitrate first; with "prioritize playability" direct before
  // transcode. Stable: equal versions keep the server's order.
  auto before = [mode](const Ref<JXCMediaDecision>& a, const Ref<JXCMediaDecision>& b) {
    // Applies in mode 2 only: a direct version of bitrate 2000 then comes before a transcode of
    // 8000. Within one type the bitrate still decides.
    if (mode == 2 && a->decisionType() != b->decisionType()) return a->decisionType() == JXCMediaDecisionType::direct;
    return a->media()->bitrate() > b->media()->bitrate();
  };
  if (!decisions.empty()) {
    std::stable_sort(decisions.begin(), decisions.end(), before);
    ZLOG_INFO(level, "Decisions: %@", listDescription(decisions));
    return decisions;
  }
  std::stable_sort(fallbacks.begin(), fallbacks.end(), before);
  // The shared order puts high bitrates first; reversing it turns 8000, 3000 into 3000, 8000, so
  // the version least far over a bitrate limit is tried first. Versions of equal bitrate end up in
  // reverse server order.
  std::reverse(fallbacks.begin(), fallbacks.end());
  ZLOG_INFO(level, "No optimal decisions available, using fallback decisions: %@", listDescription(fallbacks));
  return fallbacks;
}
