// Being written.
#include "servers/JXConfigSettings.h"

// Answers the store's network-change calls with fixed results, touching no state.
void JXConfigSettings::updateLastNetworkIdentifier() {}
bool JXConfigSettings::checkForNewNetwork() { return false; }
