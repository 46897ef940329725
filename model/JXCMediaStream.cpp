/*
 * Completes a stream after its attributes are read, and derives its title, sort order and log text
 * from them. Parsing runs the inherited mapping first and then fills in the language, so later
 * calls normally find one, though the title and the comparison also cope with none. The link to
 * the owning part is weak and shares the attribute mutex.
 */
#include "model/JXCMediaStream.h"

#include <algorithm>
#include <cctype>

#include "model/JXCMediaPart.h"
#include "platform/Format.h"
#include "platform/Localization.h"

JXC_DEFINE_CLASS(JXCMediaStreamModel)
JXC_DEFINE_CLASS(JXCMediaStream)

JXCMediaStream::JXCMediaStream() = default;
JXCMediaStream::~JXCMediaStream() = default;

std::span<const std::string_view> JXCMediaStream::validTags() {
  static constexpr std::string_view kTags[] = {"Stream"};
  return kTags;
}

void JXCMediaStream::parseAttributes(MFAttributes& attributes) {
  JXCMediaStreamModel::parseAttributes(attributes);
  if (!language()) setLanguage(platform::localizedString("Unknown"));
}

std::string JXCMediaStream::description() const {
  return platform::format("%@{ type=%d, selected=%d, codec=%@, language=%@, channels=%ld, index=%ld }",
                          JXCMediaStreamModel::description(), streamType(), selected() ? 1 : 0, codec(), language(),
                          channels(), index());
}

int JXCMediaStream::compare(const JXCMediaStream& other) const {
  int c = language().value_or("").compare(other.language().value_or(""));
  // Reduces the result of std::string::compare, which may be any negative or positive number, to
  // -1, 0 or 1.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string JXCMediaStream::formattedTitle() const {
  std::string shown = codec().value_or("");
  // Runs before the upper-casing because the search is case-sensitive: "dca-ma" becomes "dts-ma",
  // then "DTS-MA". Each search resumes three characters on, just past the replacement.
  for (size_t at = shown.find("dca"); at != std::string::npos; at = shown.find("dca", at + 3)) shown.replace(at, 3, "dts");
  std::transform(shown.begin(), shown.end(), shown.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string name = language().value_or("");
  switch (channels()) {
    case 2:
      return platform::format(platform::localizedString("%@ (%@ Stereo)"), name, shown);
    case 6:
      return platform::format(platform::localizedString("%@ (%@ 5.1)"), name, shown);
    default:
      return platform::format(platform::localizedString("%@ (%@)"), name, shown);
  }
}

Ref<JXCMediaPart> JXCMediaStream::parent() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // Gives null once the part has been destroyed.
  return parent_.lock();
}

void JXCMediaStream::setParent(const Ref<JXCMediaPart>& parent) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  parent_ = parent;
}
