/*
 * Holds the LAN connection maker and the source factories in one registry under a mutex, and hands
 * out copies, so callers run them without holding that mutex.
 */
#include "playback/JXCPlayerSources.h"

#include <mutex>

namespace {

struct Registry {
  std::mutex mutex;
  JXCPlayerSources::LANConnectionMaker lan = nullptr;
  std::vector<JXCPlayerSources::SourceFactory> factories;
};

Registry& registry() {
  // Made on first use and not destroyed, so it can still be reached while other static objects are
  // torn down at exit.
  static auto* r = new Registry;
  return *r;
}

}  // namespace

JXCPlayerSource::~JXCPlayerSource() = default;

void JXCPlayerSources::installLANConnectionMaker(LANConnectionMaker maker) {
  std::lock_guard lock(registry().mutex);
  registry().lan = maker;
}

JXCPlayerSources::LANConnectionMaker JXCPlayerSources::lanConnectionMaker() {
  std::lock_guard lock(registry().mutex);
  return registry().lan;
}

void JXCPlayerSources::addSourceFactory(SourceFactory factory) {
  std::lock_guard lock(registry().mutex);
  registry().factories.push_back(std::move(factory));
}

std::vector<JXCPlayerSources::SourceFactory> JXCPlayerSources::sourceFactories() {
  std::lock_guard lock(registry().mutex);
  // A copy: a factory called from it may register another without blocking on this mutex.
  return registry().factories;
}

void JXCPlayerSources::removeSourceFactories() {
  std::lock_guard lock(registry().mutex);
  registry().factories.clear();
}
