// Which versions of an item this device plays, and how: an ordered list of
// decisions, the first to play and the others for recovery. A version on
// this device's own server or an HTTP live stream plays directly; one the
// client profile plays plays directly while it fits the playback's
// bitrate and picture size (direct play on), else it is transcoded with a
// direct fallback; every other version is transcoded, which needs a
// transcode server. Without any main decision the fallbacks come back,
// the lowest bitrate first.
//
// Threads: keeps nothing between calls but its profile and media type; a
// call runs on the caller's thread and never waits for a server (see
// JXCClientProfile::canPlayMedia).
#pragma once

#include <vector>

#include "model/JXCBaseObject.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCClientProfile;
class JXCMediaDecision;
class JXCMediaItem;
class JXCServer;
class JXCTranscodeParameters;

class JXCMediaDecisionEngine : public platform::Object {
 public:
  using Decisions = std::vector<Ref<JXCMediaDecision>>;

  // `clientProfile` may be null: then nothing is playable by the profile.
  JXCMediaDecisionEngine(Ref<JXCClientProfile> clientProfile, JXCPlayQueueMediaType mediaType);
  ~JXCMediaDecisionEngine() override;

  static int logLevel();
  static void setLogLevel(int level);

  // `array`: the versions of one item in server order. `transcodeServer`:
  // the server that would transcode, or null when none can. `parameters`:
  // this playback's quality (null reads as direct play off, no limits).
  Decisions decisionsWithArray(const std::vector<Ref<JXCMediaItem>>& array, const Ref<JXCServer>& transcodeServer,
                               const Ref<JXCTranscodeParameters>& parameters, bool usingExternalScreen) const;

  const Ref<JXCClientProfile>& clientProfile() const { return clientProfile_; }
  JXCPlayQueueMediaType mediaType() const { return mediaType_; }

 private:
  Ref<JXCClientProfile> clientProfile_;
  JXCPlayQueueMediaType mediaType_;
};
