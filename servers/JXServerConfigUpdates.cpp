// Being written: the information updates of a server record.
#include "servers/JXServerConfig.h"

#include "core/JXCObject.h"

void JXServerConfig::updateAllInformation() {}
void JXServerConfig::updateProperties() {}
void JXServerConfig::updateLibrarySections() {}
void JXServerConfig::updateRecentlyAdded() {}
void JXServerConfig::updatePlaylists() {}
void JXServerConfig::updateOnDeck() {}
void JXServerConfig::updateChannels() {}
void JXServerConfig::updateProxiedPlayers() {}
void JXServerConfig::updateTranscodeQueue() {}
void JXServerConfig::scheduleTranscodeQueueUpdateTimer() {}
void JXServerConfig::transcodeQueueUpdateTimerFired() {}
void JXServerConfig::setTranscodeQueueUpdateInterval(double seconds) { transcodeQueueUpdateInterval_.store(seconds); }
Ref<JXCObject> JXServerConfig::createPhotoSectionWithName(const std::string&, platform::Error*) { return nullptr; }
void JXServerConfig::createPhotoSectionWithName(const std::string&, std::function<void(Ref<JXCObject>)>,
                                                std::function<void(platform::Error)>) {}
