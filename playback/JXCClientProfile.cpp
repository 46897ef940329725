/*
 * Decides whether a media item can be played directly, by comparing it with rules read from a
 * device's XML profile. The profile's name is parsed first and gives the device type and version;
 * readData then stores either a redirect or the audio, image and video rule lists. canPlayMedia
 * picks the check for the media type, and a list that was not loaded refuses its type. The checks
 * look for the first rule that matches; audio and video then apply that rule's stream limits. The
 * video check can also change the part's selected audio stream, so it is more than a query.
 */
#include "playback/JXCClientProfile.h"

#include <libxml/tree.h>

#include "core/JXCStringAdditions.h"
#include "core/JXCXMLAdditions.h"
#include "core/JXCXMLDocument.h"
#include "core/UIDevice.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaPart.h"
#include "model/JXCMediaStream.h"
#include "playback/JXCAudioProfile.h"
#include "playback/JXCImageProfile.h"
#include "playback/JXCVideoProfile.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "servers/JXServerConfig.h"

namespace {

platform::LogLevel gClientProfileLogLevel{platform::kLogLevelVerbose};

// The leading integer of a text ("5" of "5b"); 0 without digits.
long leadingNumber(std::string_view text) { return JXCXMLAdditions::leadingInteger(text); }

// A rule's text against the media's: an absent rule text equals nothing.
bool ruleEquals(const std::optional<std::string>& rule, const std::optional<std::string>& media) {
  return rule && media && *rule == *media;
}

// Protocols: both absent also counts as equal.
bool protocolEquals(const std::optional<std::string>& rule, const std::optional<std::string>& media) {
  if (!rule && !media) return true;
  return ruleEquals(rule, media);
}

std::string baseName(const std::string& path) {
  std::string name = platform::FileManager::lastPathComponent(path);
  // Only the last extension is cut, and a dot in first place is kept: "iOS-iPad-5,3.xml" becomes
  // "iOS-iPad-5,3", while ".xml" stays as it is.
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

Ref<JXCMediaPart> firstPart(const Ref<JXCMediaItem>& media) {
  JXCMediaItem::Parts parts = media->parts();
  return parts.empty() ? nullptr : parts.front();
}

}  // namespace

int JXCClientProfile::logLevel() { return gClientProfileLogLevel.load(); }
void JXCClientProfile::setLogLevel(int level) { gClientProfileLogLevel.store(level); }

// Being serial, the queue sends stream selections in the order they were made, so an earlier
// choice does not reach the server after a later one.
platform::SerialQueue& JXCClientProfile::streamSelectionQueue() {
  static auto* queue =
      new Ref<platform::SerialQueue>(platform::SerialQueue::create("JXCClientProfile.streamSelection",
                                                                   platform::QueuePriority::background));
  return **queue;
}

JXCClientProfile::JXCClientProfile() = default;
JXCClientProfile::~JXCClientProfile() = default;

// A name that does not parse ends construction before the file is opened. If the name is good but
// the file cannot be read, the device type and version are set and no rules are loaded.
JXCClientProfile::JXCClientProfile(const std::string& path) {
  JXCDeviceType type;
  long major, minor;
  if (!parseProfileName(baseName(path), &type, &major, &minor)) return;
  deviceType_ = type;
  majorVersion_ = major;
  minorVersion_ = minor;
  std::optional<std::string> text = platform::FileManager::readTextFile(path);
  if (!text) return;
  readData(*text);
}

// Does not return null for bad input: a name that does not parse gives an empty profile, and bad
// XML gives one with only its device fields set.
Ref<JXCClientProfile> JXCClientProfile::withData(std::string_view name, std::string_view xml) {
  auto profile = makeRef<JXCClientProfile>();
  JXCDeviceType type;
  long major, minor;
  if (!parseProfileName(name, &type, &major, &minor)) return profile;
  profile->deviceType_ = type;
  profile->majorVersion_ = major;
  profile->minorVersion_ = minor;
  profile->readData(xml);
  return profile;
}

void JXCClientProfile::readData(std::string_view xml) {
  platform::Error error;
  std::unique_ptr<JXCXMLDocument> document = JXCXMLDocument::withData(xml, &error);
  if (!document) {
    ZLOG_ERROR(logLevel(), "Error loading client profile XML: %@", error);
    return;
  }
  xmlNode* root = document->rootElement();
  if (JXCXMLAdditions::name(root) == "Client") {
    // A redirect replaces the rules: the lists stay unset even if the document also holds
    // profiles, so this object by itself refuses audio, photos and video.
    if (std::optional<std::string> target = JXCXMLAdditions::stringForAttribute(root, "redirect")) {
      redirect_ = std::move(target);
      return;
    }
  }
  audioProfiles_ = JXCMediaProfile::profilesWithDocument<JXCAudioProfile>(*document);
  imageProfiles_ = JXCMediaProfile::profilesWithDocument<JXCImageProfile>(*document);
  videoProfiles_ = JXCMediaProfile::profilesWithDocument<JXCVideoProfile>(*document);
}

// "iOS-iPad-5,3" gives the type for "iPad", major 5 and minor 3, while "iOS-iPad-5" and
// "iOS-iPad-5,3,1" are refused. The outputs are written only once the whole shape has been
// accepted, so on false the caller's variables are untouched; a null output pointer is skipped.
bool JXCClientProfile::parseProfileName(std::string_view name, JXCDeviceType* deviceType, long* majorVersion,
                                        long* minorVersion) {
  // Exactly three parts on "-", then exactly two on ",".
  std::size_t first = name.find('-');
  // When the first dash is missing, npos is carried over, since first + 1 would wrap round to 0
  // and search from the start.
  std::size_t second = first == std::string_view::npos ? first : name.find('-', first + 1);
  if (second == std::string_view::npos || name.find('-', second + 1) != std::string_view::npos) return false;
  if (name.substr(0, first) != "iOS") return false;
  std::string_view numbers = name.substr(second + 1);
  std::size_t comma = numbers.find(',');
  if (comma == std::string_view::npos || numbers.find(',', comma + 1) != std::string_view::npos) return false;
  if (deviceType) *deviceType = deviceTypeFromModel(name.substr(first + 1, second - first - 1));
  if (majorVersion) *majorVersion = leadingNumber(numbers.substr(0, comma));
  if (minorVersion) *minorVersion = leadingNumber(numbers.substr(comma + 1));
  return true;
}

std::string JXCClientProfile::description() const {
  return platform::format("%@{ %@%ld,%ld }", platform::Object::description(),
                          JXCStringAdditions::stringWithDeviceType(deviceType_), majorVersion_, minorVersion_);
}

bool JXCClientProfile::canPlayMedia(const Ref<JXCMediaItem>& media, JXCPlayQueueMediaType type,
                                    bool usingExternalScreen) const {
  if (!media) return false;
  switch (type) {
    case JXCPlayQueueMediaType::audio:
      return canPlayAudio(media);
    case JXCPlayQueueMediaType::photo:
      return canPlayPhoto(media);
    case JXCPlayQueueMediaType::video:
      return canPlayVideo(media, usingExternalScreen);
    case JXCPlayQueueMediaType::none:
      return false;
  }
  return false;
}

bool JXCClientProfile::canPlayAudio(const Ref<JXCMediaItem>& media) const {
  Ref<JXCMediaPart> part = firstPart(media);
  if (!part || !audioProfiles_) return false;
  Ref<JXCMediaStream> audio = part->selectedStreamWithType(JXCMediaStreamTypeAudio);
  if (!audio) return false;
  std::optional<std::string> codec = audio->codec();
  std::optional<std::string> container = part->container();
  std::optional<std::string> protocol = media->protocol();
  // The first rule equal in codec, container and protocol gives the final answer. If its limits
  // fail, a later rule with the same three values is not tried, so the order of rules in the
  // profile counts.
  for (const Ref<JXCAudioProfile>& rule : *audioProfiles_) {
    if (ruleEquals(rule->codec(), codec) && ruleEquals(rule->container(), container) &&
        protocolEquals(rule->protocol(), protocol))
      return rule->streamSatisfiesLimitations(audio);
  }
  return false;
}

// Photos are matched by the media item's own container, not a part's, and no stream limits apply.
bool JXCClientProfile::canPlayPhoto(const Ref<JXCMediaItem>& media) const {
  if (!imageProfiles_) return false;
  std::optional<std::string> container = media->container();
  std::optional<std::string> protocol = media->protocol();
  for (const Ref<JXCImageProfile>& rule : *imageProfiles_)
    if (ruleEquals(rule->container(), container) && protocolEquals(rule->protocol(), protocol)) return true;
  return false;
}

// Needs a rule for container, video codec and protocol, then settles the audio track, then checks
// the limits of all three selected streams. The audio step must precede the limits, because it may
// select another track.
bool JXCClientProfile::canPlayVideo(const Ref<JXCMediaItem>& media, bool usingExternalScreen) const {
  const int level = logLevel();
  Ref<JXCServer> server = media->server();
  // A null server, or one of another type, fails the cast and counts as unable to transcode.
  auto mediaServer = std::dynamic_pointer_cast<JXServerConfig>(server);
  const bool serverTranscodes = mediaServer && mediaServer->supportsVideoTranscoding();

  Ref<JXCMediaPart> part = firstPart(media);
  if (!part) return false;
  Ref<JXCMediaStream> audio = part->selectedStreamWithType(JXCMediaStreamTypeAudio);
  Ref<JXCMediaStream> video = part->selectedStreamWithType(JXCMediaStreamTypeVideo);
  Ref<JXCMediaStream> subtitle = part->selectedStreamWithType(JXCMediaStreamTypeSubtitle);
  ZLOG_VERBOSE(level,
               "Checking playability of part with audio stream %@, video stream %@, subtitle stream %@ (server %@ "
               "supports video transcoding = %d)",
               audio, video, subtitle, server, serverTranscodes);

  // Without a selected video stream the codec is absent, and an absent codec equals no rule, so
  // the part is refused below.
  std::optional<std::string> videoCodec = video ? video->codec() : std::nullopt;
  std::optional<std::string> container = part->container();
  std::optional<std::string> protocol = media->protocol();
  Ref<JXCVideoProfile> rule;
  if (videoProfiles_) {
    for (const Ref<JXCVideoProfile>& candidate : *videoProfiles_) {
      if (ruleEquals(candidate->container(), container) && ruleEquals(candidate->codec(), videoCodec) &&
          protocolEquals(candidate->protocol(), protocol)) {
        rule = candidate;
        break;
      }
    }
  }
  if (!rule) {
    ZLOG_INFO(level, "No matching profile found (codec = %@, container = %@, protocol = %@)", videoCodec, container,
              protocol);
    return false;
  }

  std::optional<std::string> audioCodec = audio ? audio->codec() : std::nullopt;
  // Another track is sought only when the server cannot transcode. If the rule lists aac and the
  // selected track is dts, the first aac track of the part is taken; with a transcoding server the
  // selection stays as it is.
  if (!rule->hasAudioCodec(audioCodec) && !serverTranscodes) {
    ZLOG_VERBOSE(level, "Audio codec on non-transcoding server does not match (%@ != %@)", rule->audioCodecsText(),
                 audioCodec);
    for (const Ref<JXCMediaStream>& candidate : part->allStreamsWithType(JXCMediaStreamTypeAudio)) {
      if (!rule->hasAudioCodec(candidate->codec())) continue;
      ZLOG_VERBOSE(level, "Found alternative audio stream with codec %@", candidate->codec());
      // The choice counts at once; the server hears of it without the
      // decision (often on the main thread) waiting for its answer.
      part->markSelectedStream(candidate, JXCMediaStreamTypeAudio);
      streamSelectionQueue().async([part, candidate] {
        part->sendStreamSelection(candidate, JXCMediaStreamTypeAudio);
      });
      // The limits below must be checked on the track that will now play, not on the one it
      // replaced.
      audio = candidate;
      break;
    }
  }

  bool a = rule->streamSatisfiesLimitations(audio);
  bool v = rule->streamSatisfiesLimitations(video);
  bool s = rule->streamSatisfiesLimitations(subtitle);
  // Lifts a failed subtitle check only when all these conditions hold; a subtitle with a known
  // format, or a server that transcodes, keeps the refusal.
  if (!s && !serverTranscodes && subtitle && subtitle->index() >= 0 && !subtitle->format()) {
    ZLOG_INFO(level, "Subtitle stream has no format information & server is unable to transcode; assuming playable.");
    s = true;
  }
  // This lifts whichever audio limit failed, not just one on channels, but only for a codec text
  // of exactly "ac3". The container, video codec and protocol have already matched a rule, and the
  // video and subtitle results still count.
  if (!a && usingExternalScreen && audio && audio->codec() == std::optional<std::string>("ac3")) {
    ZLOG_INFO(level, "Overriding AC3 decision for playback on an external screen.");
    a = true;
  }
  bool result = a && v && s;
  ZLOG_INFO(level, "Media satisfies limitations: %d (a=%d, v=%d, s=%d)", result, a, v, s);
  return result;
}
