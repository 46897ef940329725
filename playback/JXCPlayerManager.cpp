// Being written.
#include "playback/JXCPlayerManager.h"

JXCPlayerManager::JXCPlayerManager() = default;
JXCPlayerManager::~JXCPlayerManager() = default;
Ref<JXCPlayer> JXCPlayerManager::activePlayer() const { return nullptr; }
void JXCPlayerManager::updateProxiedPlayersForLegacyServer(const Ref<JXServerConfig>&) {}
