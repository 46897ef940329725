/*
 * Keeps one process-wide factory behind a mutex; create() copies it and calls the copy after
 * unlocking, so a factory may itself call install() without deadlock.
 */
#include "playback/JXCCastPlayerSource.h"

#include <mutex>

namespace {

std::mutex gFactoryMutex;

JXCCastPlayerSource::Factory& factory() {
  static auto* f = new JXCCastPlayerSource::Factory();
  return *f;
}

}  // namespace

JXCCastPlayerSource::~JXCCastPlayerSource() = default;

void JXCCastPlayerSource::install(Factory f) {
  std::lock_guard lock(gFactoryMutex);
  factory() = std::move(f);
}

Ref<JXCCastPlayerSource> JXCCastPlayerSource::create(Callbacks callbacks) {
  Factory f;
  {
    std::lock_guard lock(gFactoryMutex);
    f = factory();
  }
  return f ? f(std::move(callbacks)) : nullptr;
}
