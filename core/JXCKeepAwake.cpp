/*
 * Holds off system sleep around a call, with a local destructor doing the release.
 */
#include "core/JXCKeepAwake.h"

JXCKeepAwake::~JXCKeepAwake() = default;
JXCKeepAwakeCounter::~JXCKeepAwakeCounter() = default;

void JXCKeepAwake::keepAliveWhileExecuting(const std::function<void()>& body) {
  struct Holder {
    JXCKeepAwake* self;
    ~Holder() { self->allowSystemSleep(); }
  };
  // Comes before the holder exists, so a throw here releases nothing.
  preventSystemSleep();
  Holder holder{this};
  if (body) body();
}
