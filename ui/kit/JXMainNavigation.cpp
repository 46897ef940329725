#include "ui/kit/JXMainNavigation.h"

#include <mutex>
#include <utility>

#include "core/JXCDispatch.h"
#include "platform/RunLoop.h"

namespace {

struct Slots {
  std::mutex mutex;
  Ref<JXMainNavigation> installed;
  Ref<JXMainNavigation> bare;
  JXMainNavigation::Maker maker;
};

Slots& slots() {
  static auto* s = new Slots();
  return *s;
}

}  // namespace

Ref<JXMainNavigation> JXMainNavigation::mainController() {
  auto& s = slots();
  std::lock_guard lock(s.mutex);
  if (s.installed) return s.installed;
  if (!s.bare && s.maker) s.bare = s.maker();
  return s.bare;
}

void JXMainNavigation::setMainController(Ref<JXMainNavigation> controller) {
  Ref<JXMainNavigation> old;
  {
    auto& s = slots();
    std::lock_guard lock(s.mutex);
    old = std::exchange(s.installed, std::move(controller));
  }
  // The old one may hold views: it goes on the main thread.
  if (old && !platform::RunLoop::isMainThread()) runOnMainQueueAsync([old] {});
}

void JXMainNavigation::setMaker(Maker maker) {
  auto& s = slots();
  std::lock_guard lock(s.mutex);
  s.maker = std::move(maker);
}
