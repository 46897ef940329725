/*
 * Hands the remote log three callbacks that look up the account manager and the settings store
 * each time they run, so a later sign-in or change of server is seen without installing again.
 */
#include "servers/JXCRemoteLogServices.h"

#include <cstdint>

#include "core/JXCLog.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "platform/Error.h"
#include "platform/Format.h"

void installRemoteLogServices() {
  JXCLog::setRemoteLogServices(
      {.username = [] { return JXAccountManager::sharedManager()->username(); },
       .signedIn = [] { return JXAccountManager::sharedManager()->authToken().has_value(); },
       .askCurrentServerToLog =
           [](std::int32_t minutes) {
             auto settings = JXConfigSettings::sharedInstance();
             if (!settings) return;
             if (Ref<JXServerConfig> server = settings->currentServer()) {
               platform::Error ignored;
               // Blocks the calling thread until the server answers; body and error are both
               // dropped.
               server->dataForPath(platform::format("/log/networked?minutes=%ld", static_cast<long>(minutes)),
                                   "GET", &ignored);
             }
           }});
}
