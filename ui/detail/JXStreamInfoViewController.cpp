/*
 * Builds one section of rows per stream of a media part, with the set of rows chosen by the
 * stream's type. withPart records each type in types_ in the same pass that builds the sections,
 * and titleForInfoSection later reads it back by section number. The text helpers only shape
 * values for display.
 */
#include "ui/detail/JXStreamInfoViewController.h"

#include <cctype>

#include "core/JXCStringAdditions.h"
#include "model/JXCMediaStream.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "ui/kit/NSStringAdditions.h"

using platform::localizedString;

Ref<JXStreamInfoViewController> JXStreamInfoViewController::withPart(const Ref<JXCMediaPart>& part) {
  auto c = makeRef<JXStreamInfoViewController>();
  c->part_ = part;
  c->setTitle(localizedString("Stream Information"));
  std::vector<Section> info;
  if (part)
    for (const auto& stream : part->streams()) {
      // Has to stay paired with the push below: skipping a stream in one list but not the other
      // would shift the titles of the sections after it.
      c->types_.push_back(stream->streamType());
      info.push_back(sectionForStream(*stream));
    }
  c->setInfo(std::move(info));
  return c;
}

std::string JXStreamInfoViewController::capitalizedText(std::string_view text) {
  std::string out(text);
  bool start = true;
  for (char& ch : out) {
    // The cast matters because the cctype functions are undefined for negative char values, which
    // bytes above 127 can be.
    const auto u = static_cast<unsigned char>(ch);
    if (std::isspace(u)) {
      start = true;
      continue;
    }
    // Only white space starts a new word, and the other letters are lowered: "MAIN profile"
    // becomes "Main Profile", while "multi-view" becomes "Multi-view".
    ch = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
    start = false;
  }
  return out;
}

namespace {

std::string upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

std::string number(long n) { return platform::format("%ld", n); }

}  // namespace

JXInfoViewController::Section JXStreamInfoViewController::sectionForStream(const JXCMediaStream& s) {
  Section rows;
  // The title is the key for localizedString, so changing one of these strings also changes which
  // translation is looked up.
  auto add = [&rows](const char* title, std::string value) { rows.push_back({localizedString(title), std::move(value)}); };
  switch (s.streamType()) {
    case JXCMediaStreamTypeVideo:
      if (auto codec = s.codec()) add("Codec", JXCStringAdditions::stringWithCodec(*codec));
      if (s.bitrate() > 0) add("Bitrate", bitrateText(s.bitrate()));
      // Shown for every video stream, whether the flag is on or off, unlike the two flags at the
      // end of this case, which get a row only when set.
      add("CABAC", NSString::stringWithBool(s.cabac()));
      // The level is stored as ten times its value: 41 is shown as "4.1".
      if (s.level() > 0) add("Level", platform::format("%.01f", double(s.level()) / 10));
      if (auto profile = s.profile()) add("Profile", capitalizedText(*profile));
      if (s.frameRate() > 0) add("Frame Rate", platform::format("%.03f fps", double(s.frameRate())));
      if (s.refFrames() > 0) add("Reference Frames", number(s.refFrames()));
      if (s.width() > 0) add("Width", number(s.width()));
      if (s.height() > 0) add("Height", number(s.height()));
      if (s.qpel()) add("Quarter Pixel Precision", NSString::stringWithEnabledBool(s.qpel()));
      if (s.gmc()) add("Global Motion Compensation", NSString::stringWithEnabledBool(s.gmc()));
      break;
    case JXCMediaStreamTypeAudio:
      if (auto language = s.language()) add("Language", *language);
      if (auto codec = s.codec()) add("Codec", JXCStringAdditions::stringWithCodec(*codec));
      if (s.channels() > 0) add("Channels", JXCStringAdditions::stringWithAudioChannels(s.channels()));
      if (s.bitrate() > 0) add("Bitrate", bitrateText(s.bitrate()));
      // Shown in capitals, so "vbr" reads "VBR".
      if (auto mode = s.bitrateMode()) add("Bitrate Mode", upper(*mode));
      if (s.samplingRate() > 0) add("Sampling Rate", JXCStringAdditions::stringWithSamplingRate(s.samplingRate()));
      // Can be negative: only an absent value (-1) hides it.
      if (s.dialogNorm() != -1) add("Dialog Normalization", platform::format("%ld dB", long(s.dialogNorm())));
      break;
    case JXCMediaStreamTypeSubtitle:
      if (auto language = s.language()) add("Language", *language);
      if (auto format = s.format()) add("Format", JXCStringAdditions::stringWithSubtitleFormat(*format));
      break;
    // Other types give an empty section, which still has its entry in types_ and is titled
    // "Stream".
    default:
      break;
  }
  return rows;
}

std::optional<std::string> JXStreamInfoViewController::titleForInfoSection(size_t section) const {
  // An index past the end is read as type 0 instead of reaching outside the vector.
  const std::int32_t type = section < types_.size() ? types_[section] : 0;
  switch (type) {
    case JXCMediaStreamTypeVideo: return localizedString("Video Stream");
    case JXCMediaStreamTypeAudio: return localizedString("Audio Stream");
    case JXCMediaStreamTypeSubtitle: return localizedString("Subtitle Stream");
    default: return localizedString("Stream");
  }
}
