/*
 * Holds the process's main controller and puts progress overlays and messages over whatever is
 * shown topmost. An overlay with work is recorded under an id, and the block that runs at its end
 * takes the record away before the caller's completion is called. The overlay records are guarded
 * by overlayMutex_, which is not held while the caller's blocks run, so those blocks may open
 * another overlay. The controller slots have a mutex of their own.
 */
#include "ui/kit/JXMainNavigation.h"

#include <mutex>
#include <utility>

#include "core/JXCDispatch.h"
#include "platform/RunLoop.h"
#include "platform/ui/alert/StatusBarOverlay.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/core/Color.h"
#include "ui/kit/JXProgressHUD.h"
#include "ui/kit/UIImageAdditions.h"

namespace {

struct Slots {
  std::mutex mutex;
  Ref<JXMainNavigation> installed;
  Ref<JXMainNavigation> bare;
  JXMainNavigation::Maker maker;
};

// Allocated once and never freed, so the controllers held here are not destroyed among the static
// objects when the process exits.
Slots& slots() {
  static auto* s = new Slots();
  return *s;
}

}  // namespace

// The maker runs with the mutex held, so two threads cannot each make a bare controller. For the
// same reason a maker must not call mainController() or the setters, as the mutex is not
// recursive. Without an installed controller or a maker the answer is null.
Ref<JXMainNavigation> JXMainNavigation::mainController() {
  auto& s = slots();
  std::lock_guard lock(s.mutex);
  if (s.installed) return s.installed;
  if (!s.bare && s.maker) s.bare = s.maker();
  return s.bare;
}

// The old controller is swapped out under the lock but let go after it, so its teardown cannot run
// with the mutex held. Passing null brings mainController() back to the bare one.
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

// Has no effect on a bare controller that was already made, since that one is kept.
void JXMainNavigation::setMaker(Maker maker) {
  auto& s = slots();
  std::lock_guard lock(s.mutex);
  s.maker = std::move(maker);
}

// ---- Overlays and messages

Ref<platform::ui::View> JXMainNavigation::topmostViewForViewController(ViewController& c) {
  // This controller is asked for its sheet, others for what they presented. The search goes on
  // from there until nothing further is presented.
  if (auto presented = &c == this ? presentedSheet() : c.presentedViewController())
    return topmostViewForViewController(*presented);
  return c.view();
}
Ref<JXProgressHUD> JXMainNavigation::HUD() const {
  std::lock_guard lock(overlayMutex_);
  return hud_;
}

void JXMainNavigation::showHUDWithText(const std::string& text, const std::optional<std::string>& detailText,
                                             Block work, Block completion, Block cancellation) {
  Ref<JXMainNavigation> self = selfRef<JXMainNavigation>();
  auto top = topmostViewForViewController(*this);
  auto hud = JXProgressHUD::withView(top.get());
  hud->setRemoveFromSuperViewOnHide(true);
  hud->setLabelText(text);
  hud->setDetailsLabelText(detailText);
  hud->setAnimationType(JXProgressHUD::kZoom);
  top->addSubview(hud);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(overlayMutex_);
    hud_ = hud;
    // Two overlays may carry the same text, so records are told apart by id: of two with equal
    // texts under ids 1 and 2, the end of the first removes only 1.
    id = nextOverlay_++;
    overlays_.emplace_back(id, text);
  }
  // Written and read on the main queue only.
  auto cancelled = std::make_shared<bool>(false);
  Block cancelWrapper;
  // Without a cancellation block the wrapper stays empty, and the overlay is given an empty one.
  if (cancellation)
    cancelWrapper = [cancelled, cancellation] {
      *cancelled = true;
      cancellation();
    };
  // Holds the controller strongly, so its members are still there when the work ends. The records
  // are cleared even after a cancellation; only the caller's completion depends on the flag.
  Block completionWrapper = [self, id, cancelled, completion] {
    {
      std::lock_guard lock(self->overlayMutex_);
      self->hud_.reset();
      std::erase_if(self->overlays_, [id](const auto& overlay) { return overlay.first == id; });
    }
    if (!*cancelled && completion) completion();
  };
  hud->showAnimated(true, std::move(work), std::move(completionWrapper), std::move(cancelWrapper));
}

void JXMainNavigation::showHUDWithText(const std::string& text, Block work, Block completion) {
  showHUDWithText(text, std::move(work), std::move(completion), nullptr);
}

void JXMainNavigation::showHUDWithText(const std::string& text, Block work, Block completion,
                                             Block cancellation) {
  if (platform::RunLoop::isMainThread()) {
    showHUDWithText(text, std::nullopt, std::move(work), std::move(completion), std::move(cancellation));
    return;
  }
  // Off the main thread the overlay goes up through the main queue, without
  // waiting (the caller may be a request thread the main thread waits for).
  Ref<JXMainNavigation> self = selfRef<JXMainNavigation>();
  // The closure copies the text and the blocks, because the references end with this call while
  // the closure runs later.
  runOnMainQueueAsync([self, text, work, completion, cancellation] {
    self->showHUDWithText(text, std::nullopt, work, completion, cancellation);
  });
}

// This overlay has no work and is not entered in overlays_, so visibleHUDTexts() does not list it.
// When the image is not found the overlay still shows its text.
void JXMainNavigation::showHUDWithImageNamed(const std::string& imageName, const std::string& text,
                                                   double duration) {
  auto imageView = platform::ui::View::make<platform::ui::ImageView>();
  if (auto image = UIImage::imageNamedWithColor(imageName, platform::ui::Color::whiteColor())) {
    imageView->setImage(image);
    imageView->setFrame(platform::ui::Rect{{0, 0}, image->size()});
  }
  auto top = topmostViewForViewController(*this);
  auto hud = JXProgressHUD::withView(top.get());
  hud->setRemoveFromSuperViewOnHide(true);
  hud->setIgnoreTouchEvents(true);
  hud->setLabelText(text);
  hud->setCustomView(imageView);
  hud->setMode(JXProgressHUD::kCustomView);
  top->addSubview(hud);
  {
    std::lock_guard lock(overlayMutex_);
    hud_ = hud;
  }
  hud->show(true);
  // Weak, so that a hide still waiting for its time does not keep the controller alive.
  WeakRef<JXMainNavigation> weak = selfRef<JXMainNavigation>();
  hud->hide(true, duration, [weak] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->overlayMutex_);
      self->hud_.reset();
    }
  });
}

void JXMainNavigation::showCompletionHUDWithText(const std::string& text) {
  showHUDWithImageNamed("CheckMark.png", text, 2.0);
}

void JXMainNavigation::showFailureHUDWithText(const std::string& text) {
  showHUDWithImageNamed("CrossMark.png", text, 2.0);
}

void JXMainNavigation::setHUDProgress(float progress) {
  Ref<JXMainNavigation> self = selfRef<JXMainNavigation>();
  // Looks up the overlay when it runs, not when the progress was reported, so a late report finds
  // none and does nothing. The first report switches the overlay to the ring; later ones leave the
  // mode alone.
  auto apply = [self, progress] {
    auto hud = self->HUD();
    if (!hud) return;
    if (hud->mode() != JXProgressHUD::kAnnularDeterminate) hud->setMode(JXProgressHUD::kAnnularDeterminate);
    hud->setProgress(progress);
  };
  if (platform::RunLoop::isMainThread()) apply();
  else runOnMainQueueAsync(apply);
}

void JXMainNavigation::showMessage(const std::string& text) {
  platform::ui::StatusBarOverlay::shared().postMessage(text, 3.0);
}

void JXMainNavigation::showFinishMessage(const std::string& text) {
  platform::ui::StatusBarOverlay::shared().postFinishMessage(text, 3.0, true);
}

void JXMainNavigation::showErrorMessage(const std::string& text) {
  platform::ui::StatusBarOverlay::shared().postErrorMessage(text, 3.0, true);
}

// Copies the texts under the lock. New records go to the back and erasing keeps the order, hence
// oldest first.
std::vector<std::string> JXMainNavigation::visibleHUDTexts() const {
  std::lock_guard lock(overlayMutex_);
  std::vector<std::string> texts;
  for (const auto& overlay : overlays_) texts.push_back(overlay.second);
  return texts;
}
