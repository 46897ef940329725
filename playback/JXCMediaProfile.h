// One direct-play rule of a client profile: a container, a codec and a
// streaming protocol the device plays without the server converting them,
// with the limits the codec has on this device. The kinds of rule are the
// subclasses JXCAudioProfile ("MusicProfile"), JXCVideoProfile
// ("VideoProfile") and JXCImageProfile ("PhotoProfile").
//
// Profile XML: rules are the elements Client/DirectPlayProfiles/<kind>;
// the limits of a codec are the children of
// Client/CodecProfiles/<scope>[@name=<codec>]/Limitations, one limitation
// per "name" attribute ("UpperBound" and "LowerBound" set a bound from
// their "value", "Match" an expression from its "regex").
//
// Rules are built while a profile file is read and never change afterwards;
// they may be read on any thread at once. They log under the level of
// JXCClientProfile.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/JXCXMLDocument.h"
#include "platform/Logging.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCMediaProfileLimitation;
class JXCMediaStream;

// The limitation names a rule consults.
inline constexpr std::string_view JXCLimitationAudioChannels = "audio.channels";
inline constexpr std::string_view JXCLimitationVideoWidth = "video.width";
inline constexpr std::string_view JXCLimitationVideoHeight = "video.height";

class JXCMediaProfile : public platform::Object {
 public:
  using Limitations = std::map<std::string, Ref<JXCMediaProfileLimitation>, std::less<>>;
  template <class T>
  using List = std::vector<Ref<T>>;

  JXCMediaProfile();
  ~JXCMediaProfile() override;

  // The element name of the kind below DirectPlayProfiles; none here.
  static std::optional<std::string_view> profileType() { return std::nullopt; }

  // The limitations of `name` (a codec) in `codecProfileType` (a scope
  // element: "VideoCodec", "VideoAudioCodec", "MusicCodec", "PhotoCodec");
  // empty when there are none, when `name` is absent, or when the search
  // fails (logged).
  static Limitations limitationsWithDocument(const JXCXMLDocument& document, std::string_view codecProfileType,
                                             const std::optional<std::string>& name);

  // One rule of class T per element of T::profileType(), in document order;
  // absent when T has no profile type or the document cannot be searched.
  template <class T>
  static std::optional<List<T>> profilesWithDocument(const JXCXMLDocument& document) {
    std::optional<std::string_view> type = T::profileType();
    if (!type) return std::nullopt;
    std::optional<std::vector<xmlNode*>> nodes = ruleElements(document, *type);
    if (!nodes) return std::nullopt;
    List<T> profiles;
    for (xmlNode* node : *nodes)
      if (Ref<T> profile = T::withDocument(document, node)) profiles.push_back(std::move(profile));
    return profiles;
  }

  // initWithDocument:element: of the base: the rule's codec, container and
  // protocol.
  static Ref<JXCMediaProfile> withDocument(const JXCXMLDocument& document, xmlNode* element);

  // Whether the stream (absent: YES) meets this rule's limits; YES here.
  virtual bool streamSatisfiesLimitations(const Ref<JXCMediaStream>& stream) const;

  // Texts of the rule's attributes; an empty attribute counts as absent.
  const std::optional<std::string>& codec() const { return codec_; }
  const std::optional<std::string>& container() const { return container_; }
  const std::optional<std::string>& protocol() const { return protocol_; }
  const Limitations& limitations() const { return limitations_; }

  // The limitation of that name, or null.
  Ref<JXCMediaProfileLimitation> limitationNamed(std::string_view name) const;

 protected:
  // The base part of reading a rule element (codec, container, protocol).
  void readElement(xmlNode* element);
  void setLimitations(Limitations limitations) { limitations_ = std::move(limitations); }
  // Whether a value of `name` passes (no limitation of that name: YES).
  bool valueSatisfies(std::string_view name, long value) const;

 private:
  // Client/DirectPlayProfiles/<type>; nullopt when the search fails (logged).
  static std::optional<std::vector<xmlNode*>> ruleElements(const JXCXMLDocument& document,
                                                           std::string_view type);

  std::optional<std::string> codec_;
  std::optional<std::string> container_;
  std::optional<std::string> protocol_;
  Limitations limitations_;
};
