/*
 * Gives screens one shared services object that is never null. shared() returns what install() put
 * in the slot, or else a default object whose methods do nothing and answer null or false, so
 * callers need no test for the object itself, only for what it returns.
 */
#include "ui/kit/JXScreenServices.h"

#include <utility>

#include "platform/Guarded.h"
#include "platform/ui/controller/ViewController.h"
#include "playback/JXBackgroundMusicPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "ui/kit/JXActionSheet.h"

namespace {

// Created on first use and never deleted, so it can still be reached while other statics are being
// destroyed at exit.
platform::Guarded<Ref<JXScreenServices>>& installed() {
  static auto* slot = new platform::Guarded<Ref<JXScreenServices>>();
  return *slot;
}

}  // namespace

JXScreenServices::~JXScreenServices() = default;

Ref<JXScreenServices> JXScreenServices::shared() {
  // Read once into a local reference, so an install() on another thread cannot change the object
  // between the test and the return.
  if (auto services = installed().get()) return services;
  // One fallback serves all calls, and it does not occupy the slot, so a later install() still
  // takes effect.
  static auto* none = new Ref<JXScreenServices>(makeRef<JXScreenServices>());
  return *none;
}

// Installing null brings the fallback back. Whoever kept an earlier result goes on using the old
// object.
void JXScreenServices::install(Ref<JXScreenServices> services) { installed().set(std::move(services)); }

Ref<JXCPlayerManager> JXScreenServices::playerManager() const { return nullptr; }
Ref<JXBackgroundMusicPlayer> JXScreenServices::backgroundMusicPlayer() const { return nullptr; }
bool JXScreenServices::online() const { return false; }
bool JXScreenServices::onlyShowSyncedContent() const { return false; }
bool JXScreenServices::isLocalWiFiReachable() const { return false; }
bool JXScreenServices::isInternetReachable() const { return false; }
bool JXScreenServices::mobileServerEnabled() const { return false; }
Ref<platform::Object> JXScreenServices::settingsObject() const { return nullptr; }
void JXScreenServices::setCurrentActionSheet(Ref<JXActionSheet>) {}
void JXScreenServices::updateBadge() {}
void JXScreenServices::play(const Ref<JXCBaseObject>&, const Ref<JXCPlayer>&) {}
void JXScreenServices::queue(const Ref<JXCBaseObject>&) {}
void JXScreenServices::removeFromQueue(const Ref<JXCBaseObject>&) {}
void JXScreenServices::removeRecommendation(const Ref<JXCBaseObject>&) {}
bool JXScreenServices::share(const Ref<JXCBaseObject>&, const Ref<JXCSharingServiceObject>&,
                             const std::optional<std::string>&, platform::Error*) {
  // Reports failure without filling in the error, so a caller cannot count on finding a reason
  // there.
  return false;
}
Ref<platform::ui::ViewController> JXScreenServices::supplementaryViewController(platform::ui::ViewController&) {
  return nullptr;
}
bool JXScreenServices::presentSupplementaryViewController(platform::ui::ViewController&,
                                                          const Ref<platform::ui::ViewController>&) {
  return false;
}
void JXScreenServices::dismissSupplementaryViewController(platform::ui::ViewController&) {}
