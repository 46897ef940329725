// What this device plays without the server converting anything: one
// profile file of the packaged folder "ClientProfiles", named
// "iOS-<device>-<major>,<minor>.xml" after the hardware model it describes
// (iOS-iPhone-5,2 for an iPhone5,2).
//
// A file whose root element "Client" carries a non-empty "redirect" (a
// profile name) stands for that profile and holds nothing else; otherwise
// its direct-play rules are read (Client/DirectPlayProfiles/MusicProfile,
// PhotoProfile, VideoProfile; see JXCMediaProfile). A file that cannot be
// read or parsed, or whose name does not parse, gives a profile without
// rules, which never declares anything playable.
//
// Threads: a profile is read-only once built; canPlayMedia may run on any
// thread. Its one effect, the choice of an alternative audio stream, marks
// the stream on the part at once and sends the choice to the server from a
// serial background queue, so a decision never waits for the server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/JXCEnums.h"
#include "model/JXCBaseObject.h"
#include "platform/Logging.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCAudioProfile;
class JXCImageProfile;
class JXCMediaItem;
class JXCVideoProfile;
namespace platform {
class SerialQueue;
}

// The packaged folder of the profile files, in the resource folder.
inline constexpr std::string_view JXCClientProfilesFolderName = "ClientProfiles";

class JXCClientProfile : public platform::Object {
 public:
  template <class T>
  using List = std::optional<std::vector<Ref<T>>>;

  // An empty profile: device type 0, version 0,0, no rules.
  JXCClientProfile();
  // initWithPath: the profile of one file (never null; see above).
  explicit JXCClientProfile(const std::string& path);
  ~JXCClientProfile() override;

  // The level of the profile classes and their rules; initially every
  // level up to verbose.
  static int logLevel();
  static void setLogLevel(int level);

  // "iOS-<device>-<major>,<minor>": three parts on "-", the first "iOS";
  // the device by prefix ("iPhone" 2, "iPod" 1, "iPad" 3, else 0); two
  // numbers on "," (leading digits, 0 without). The out-parameters are
  // written only when it answers YES.
  static bool parseProfileName(std::string_view name, JXCDeviceType* deviceType, long* majorVersion,
                               long* minorVersion);

  // Whether this device plays the media version directly: `type` audio,
  // photo or video (others: NO). Only the version's first part is looked
  // at. For video on a server that cannot transcode video, a part whose
  // selected audio codec the rule lacks gets the first audio stream whose
  // codec it has (marked at once, sent to the server in the background).
  bool canPlayMedia(const Ref<JXCMediaItem>& media, JXCPlayQueueMediaType type, bool usingExternalScreen) const;

  // "<default description>{ iPhone5,2 }".
  std::string description() const override;

  JXCDeviceType deviceType() const { return deviceType_; }
  long majorVersion() const { return majorVersion_; }
  long minorVersion() const { return minorVersion_; }
  const std::optional<std::string>& redirect() const { return redirect_; }
  // Absent for a redirecting profile or a file that could not be read.
  const List<JXCAudioProfile>& audioProfiles() const { return audioProfiles_; }
  const List<JXCVideoProfile>& videoProfiles() const { return videoProfiles_; }
  const List<JXCImageProfile>& imageProfiles() const { return imageProfiles_; }

  // For tests and tools: a profile from XML bytes, with the name's values.
  static Ref<JXCClientProfile> withData(std::string_view name, std::string_view xml);
  // The serial background queue that sends stream choices to servers.
  static platform::SerialQueue& streamSelectionQueue();

 private:
  void readData(std::string_view xml);
  bool canPlayAudio(const Ref<JXCMediaItem>& media) const;
  bool canPlayPhoto(const Ref<JXCMediaItem>& media) const;
  bool canPlayVideo(const Ref<JXCMediaItem>& media, bool usingExternalScreen) const;

  JXCDeviceType deviceType_ = JXCDeviceType::unknown;
  long majorVersion_ = 0;
  long minorVersion_ = 0;
  std::optional<std::string> redirect_;
  List<JXCAudioProfile> audioProfiles_;
  List<JXCVideoProfile> videoProfiles_;
  List<JXCImageProfile> imageProfiles_;
};
