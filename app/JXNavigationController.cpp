#include "app/JXNavigationController.h"

#include <algorithm>

#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "playback/JXCPlayer.h"
#include "platform/Dispatch.h"
#include "platform/RunLoop.h"

Ref<JXNavigationController> JXNavigationController::mainController() {
  static auto* controller = new Ref<JXNavigationController>(makeRef<JXNavigationController>());
  return *controller;
}

JXNavigationController::JXNavigationController() = default;
JXNavigationController::~JXNavigationController() = default;

void JXNavigationController::showHUDWithText(const std::string& text, std::function<void()> work,
                                             std::function<void()> completion) {
  Ref<JXNavigationController> self = selfRef<JXNavigationController>();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextOverlay_++;
  }
  auto show = [self, id, text] {
    std::lock_guard lock(self->mutex_);
    self->overlays_.emplace_back(id, text);
  };
  // Off the main thread the overlay goes up through the main queue, without
  // waiting (the caller may be a request thread the main thread waits for);
  // the queue's order still puts it up before it is taken down.
  if (platform::RunLoop::isMainThread())
    show();
  else
    runOnMainQueueAsync(show);
  platform::DispatchQueue::global().async([self, id, work = std::move(work), completion = std::move(completion)] {
    if (work) work();
    runOnMainQueueAsync([self, id, completion] {
      {
        std::lock_guard lock(self->mutex_);
        std::erase_if(self->overlays_, [id](const auto& overlay) { return overlay.first == id; });
      }
      if (completion) completion();
    });
  });
}

std::vector<std::string> JXNavigationController::visibleHUDTexts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& overlay : overlays_) texts.push_back(overlay.second);
  return texts;
}

void JXNavigationController::showNowPlayingViewWithPlayer(const Ref<JXCPlayer>& player) {
  JXCLOG("Showing the now-playing screen of %@", player ? player->description() : std::string("the active player"));
  std::lock_guard lock(mutex_);
  ++nowPlayingRequests_;
}

std::size_t JXNavigationController::nowPlayingRequests() const {
  std::lock_guard lock(mutex_);
  return nowPlayingRequests_;
}
