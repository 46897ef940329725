#include "app/ZelkMobileStartup.h"

#include <mutex>

#include "model/JXCModelElementClasses.h"
#include "sync/JXCSyncElementClasses.h"

void registerSubsystems() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerModelElementClasses();
    registerSyncElementClasses();
  });
}
