// The shared sync manager and this device's identifier, as every sync test
// reaches them.
#pragma once

#include <string>

#include "core/UIDevice.h"
#include "sync/JXCSyncManager.h"

inline Ref<JXCSyncManager> manager() { return JXCSyncManager::sharedManager(); }
inline std::string device() { return UIDevice::currentDevice()->identifier(); }
