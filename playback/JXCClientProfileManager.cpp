/*
 * Loads the profile files of a folder into one list and answers lookups over it. An exact lookup
 * scans the list for a key of type, major and minor; a best lookup tries that first, then falls
 * back to the highest version not above the request. Both hand a redirecting match to
 * followRedirect, which calls exactProfile again, so the two recurse along the chain. The set of
 * visited keys started by each lookup travels down the chain and is what ends a loop.
 */
#include "playback/JXCClientProfileManager.h"

#include <algorithm>

#include "playback/JXCClientProfile.h"
#include "platform/Error.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Logging.h"

namespace {
platform::LogLevel gProfileManagerLogLevel{platform::kLogLevelVerbose};
}  // namespace

int JXCClientProfileManager::logLevel() { return gProfileManagerLogLevel.load(); }
void JXCClientProfileManager::setLogLevel(int level) { gProfileManagerLogLevel.store(level); }

JXCClientProfileManager::JXCClientProfileManager() = default;
JXCClientProfileManager::~JXCClientProfileManager() = default;

JXCClientProfileManager::JXCClientProfileManager(const std::string& directoryPath) {
  platform::Error error;
  std::vector<std::string> entries = platform::FileManager::contentsOfDirectory(directoryPath, &error);
  // A failed listing leaves the list empty, so lookups answer null until profiles are added by
  // hand.
  if (!error.isEmpty()) {
    ZLOG_ERROR(logLevel(), "Error loading directory at path %@: %@", directoryPath, error);
    return;
  }
  // The platform lists in no fixed order; name order makes the choice
  // between two files of one model the same on every run.
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    if (platform::FileManager::pathExtension(entry) != "xml") continue;
    // Entries are joined to the folder path here because the profile opens its file by full path.
    addProfileWithPath(platform::FileManager::appendingPathComponent(directoryPath, entry));
  }
}

Ref<JXCClientProfileManager> JXCClientProfileManager::withResourceFolder() {
  return makeRef<JXCClientProfileManager>(platform::FileManager::appendingPathComponent(
      platform::Folders::resourceRoot(), JXCClientProfilesFolderName));
}

void JXCClientProfileManager::addProfileWithPath(const std::string& path) {
  addProfile(makeRef<JXCClientProfile>(path));
}

void JXCClientProfileManager::addProfile(Ref<JXCClientProfile> profile) {
  // Null is dropped here because the lookups dereference each entry without a check.
  if (profile) internalProfiles_.push_back(std::move(profile));
}

Ref<JXCClientProfile> JXCClientProfileManager::profileWithDeviceType(JXCDeviceType deviceType, long majorVersion,
                                                                     long minorVersion) const {
  // The requested key counts as reached from the start: when 5,1 redirects to 5,2 and 5,2 back to
  // 5,1, the second step finds 5,1 in the set and 5,2 is the answer.
  std::set<Key> visited{{deviceType, majorVersion, minorVersion}};
  return exactProfile(deviceType, majorVersion, minorVersion, visited);
}

Ref<JXCClientProfile> JXCClientProfileManager::exactProfile(JXCDeviceType deviceType, long majorVersion,
                                                            long minorVersion, std::set<Key>& visited) const {
  for (const Ref<JXCClientProfile>& profile : internalProfiles_) {
    if (profile->deviceType() != deviceType || profile->majorVersion() != majorVersion ||
        profile->minorVersion() != minorVersion)
      continue;
    if (!profile->redirect()) return profile;
    bool ok = false;
    Ref<JXCClientProfile> target = followRedirect(profile, visited, &ok);
    // A redirect that parses settles the search even when its target is null; a later duplicate of
    // this model is tried only after a redirect that does not parse.
    if (ok) return target;
  }
  return nullptr;
}

Ref<JXCClientProfile> JXCClientProfileManager::followRedirect(const Ref<JXCClientProfile>& profile,
                                                              std::set<Key>& visited, bool* ok) const {
  JXCDeviceType type;
  long major, minor;
  *ok = JXCClientProfile::parseProfileName(*profile->redirect(), &type, &major, &minor);
  // The three values are still uninitialised when parsing fails, so nothing may read them before
  // this test.
  if (!*ok) return nullptr;
  if (!visited.insert({type, major, minor}).second) {
    ZLOG_ERROR(logLevel(), "Client profile redirect loop: %@ redirects to %@, already reached; using %@", profile,
               *profile->redirect(), profile);
    return profile;
  }
  return exactProfile(type, major, minor, visited);
}

Ref<JXCClientProfile> JXCClientProfileManager::bestProfileWithDeviceType(JXCDeviceType deviceType,
                                                                         long majorVersion,
                                                                         long minorVersion) const {
  if (Ref<JXCClientProfile> exact = profileWithDeviceType(deviceType, majorVersion, minorVersion)) return exact;
  Ref<JXCClientProfile> best;
  for (const Ref<JXCClientProfile>& profile : internalProfiles_) {
    if (profile->deviceType() != deviceType) continue;
    long major = profile->majorVersion(), minor = profile->minorVersion();
    // Versions compare by major first: for a request of 5,2 the models 4,9 and 5,1 qualify, 5,3
    // and 6,1 do not, and 5,1 is chosen.
    bool notAbove = major < majorVersion || (major == majorVersion && minor <= minorVersion);
    if (!notAbove) continue;
    // Highest version first; of equal versions the first loaded wins.
    if (!best || major > best->majorVersion() || (major == best->majorVersion() && minor > best->minorVersion()))
      best = profile;
  }
  if (!best) return nullptr;
  if (!best->redirect()) return best;
  // Both the request and the fallback count as reached. If 5,3 is asked for and the fallback 5,1
  // redirects to 5,3, the chain ends at once with 5,1.
  std::set<Key> visited{{deviceType, majorVersion, minorVersion},
                        {best->deviceType(), best->majorVersion(), best->minorVersion()}};
  bool ok = false;
  Ref<JXCClientProfile> target = followRedirect(best, visited, &ok);
  return ok ? target : nullptr;
}
