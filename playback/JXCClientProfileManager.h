// All client profile files of a folder and the choice among them: the exact
// profile of a device type and hardware model numbers, or the best one (the
// newest model of the same device type not newer than the request).
// Redirecting profiles are followed to the profile they name; a chain that
// comes back to a model already reached ends there with a log line, and the
// profile reached last is the answer.
//
// Threads: built and asked on one thread (the launch, on the main thread);
// the profiles it hands out are read-only and may then go anywhere.
#pragma once

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/JXCEnums.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCClientProfile;

class JXCClientProfileManager : public platform::Object {
 public:
  // No profiles.
  JXCClientProfileManager();
  // Every "*.xml" entry of the folder (extension exactly "xml"), in name
  // order; a folder that cannot be listed is logged and gives none.
  explicit JXCClientProfileManager(const std::string& directoryPath);
  ~JXCClientProfileManager() override;

  // The manager of the packaged folder "ClientProfiles" in the resources.
  static Ref<JXCClientProfileManager> withResourceFolder();

  static int logLevel();
  static void setLogLevel(int level);

  void addProfileWithPath(const std::string& path);
  void addProfile(Ref<JXCClientProfile> profile);
  const std::vector<Ref<JXCClientProfile>>& internalProfiles() const { return internalProfiles_; }

  // The first profile of exactly that type and version, its redirect
  // followed; a redirect that does not parse goes on with the next one.
  Ref<JXCClientProfile> profileWithDeviceType(JXCDeviceType deviceType, long majorVersion, long minorVersion) const;
  // The exact profile, else the highest version of the type not above the
  // request (its redirect followed: absent when it names no profile).
  Ref<JXCClientProfile> bestProfileWithDeviceType(JXCDeviceType deviceType, long majorVersion,
                                                  long minorVersion) const;

 private:
  using Key = std::tuple<JXCDeviceType, long, long>;
  Ref<JXCClientProfile> exactProfile(JXCDeviceType deviceType, long majorVersion, long minorVersion,
                                     std::set<Key>& visited) const;
  // Follows `profile`'s redirect (it has one); `ok` false when it does not
  // parse.
  Ref<JXCClientProfile> followRedirect(const Ref<JXCClientProfile>& profile, std::set<Key>& visited,
                                       bool* ok) const;

  std::vector<Ref<JXCClientProfile>> internalProfiles_;
};
