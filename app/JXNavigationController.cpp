#include "app/JXNavigationController.h"

#include <algorithm>
#include <memory>

#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "platform/Dispatch.h"
#include "platform/RunLoop.h"
#include "platform/ui/alert/StatusBarOverlay.h"
#include "platform/ui/controls/ImageView.h"
#include "playback/JXCPlayer.h"
#include "app/JXPopoverContainers.h"
#include "core/UIDevice.h"
#include "platform/ui/core/Color.h"
#include "ui/kit/JXProgressHUD.h"
#include "ui/kit/UIImageAdditions.h"

Ref<JXNavigationController> JXNavigationController::mainController() {
  static auto* controller = new Ref<JXNavigationController>(makeRef<JXNavigationController>());
  return *controller;
}

JXNavigationController::JXNavigationController() = default;
JXNavigationController::~JXNavigationController() = default;

Ref<platform::ui::NavigationController> JXNavigationController::presentNavigationSheetForViewController(
    const Ref<platform::ui::ViewController>& controller) {
  using namespace platform::ui;
  if (!controller) return nullptr;
  bool phone = UIDevice::currentDevice()->handheld();
  // On phones a sheet covers everything: the one shown goes first.
  if (phone && presentedViewController()) dismissViewController(true);
  Ref<ViewController> sheet = controller;
  if (!std::dynamic_pointer_cast<NavigationController>(controller)) {
    if (phone) {
      WeakRef<JXNavigationController> weak = weakSelf<JXNavigationController>();
      controller->navigationItem()->setLeftBarButtonItem(BarButtonItem::withImage(
          UIImage::imageForCurrentOSNamed("X"), BarButtonItemStyle::plain, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) self->dismissPresentedNavigationSheet();
          }));
    }
    auto nav = JXDismissableKeyboardNavigationController::withRootViewController(controller);
    nav->navigationBar()->setBarStyle(BarStyle::black);
    if (UIDevice::currentDevice()->OSVersion() >= 7.0f) nav->navigationBar()->setTintColor(Color::whiteColor());
    sheet = nav;
  }
  if (!phone) sheet->setModalPresentationStyle(ModalPresentationStyle::formSheet);
  presentViewController(sheet, true);
  return std::dynamic_pointer_cast<NavigationController>(presentedViewController());
}

void JXNavigationController::dismissPresentedNavigationSheet() { dismissViewController(true); }

Ref<platform::ui::View> JXNavigationController::topmostViewForViewController(platform::ui::ViewController& c) {
  if (auto presented = c.presentedViewController()) return topmostViewForViewController(*presented);
  return c.view();
}

Ref<JXProgressHUD> JXNavigationController::HUD() const {
  std::lock_guard lock(mutex_);
  return hud_;
}

void JXNavigationController::showHUDWithText(const std::string& text, const std::optional<std::string>& detailText,
                                             Block work, Block completion, Block cancellation) {
  Ref<JXNavigationController> self = selfRef<JXNavigationController>();
  auto top = topmostViewForViewController(*this);
  auto hud = JXProgressHUD::withView(top.get());
  hud->setRemoveFromSuperViewOnHide(true);
  hud->setLabelText(text);
  hud->setDetailsLabelText(detailText);
  hud->setAnimationType(JXProgressHUD::kZoom);
  top->addSubview(hud);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    hud_ = hud;
    id = nextOverlay_++;
    overlays_.emplace_back(id, text);
  }
  // Written and read on the main queue only.
  auto cancelled = std::make_shared<bool>(false);
  Block cancelWrapper;
  if (cancellation)
    cancelWrapper = [cancelled, cancellation] {
      *cancelled = true;
      cancellation();
    };
  Block completionWrapper = [self, id, cancelled, completion] {
    {
      std::lock_guard lock(self->mutex_);
      self->hud_.reset();
      std::erase_if(self->overlays_, [id](const auto& overlay) { return overlay.first == id; });
    }
    if (!*cancelled && completion) completion();
  };
  hud->showAnimated(true, std::move(work), std::move(completionWrapper), std::move(cancelWrapper));
}

void JXNavigationController::showHUDWithText(const std::string& text, Block work, Block completion) {
  showHUDWithText(text, std::move(work), std::move(completion), nullptr);
}

void JXNavigationController::showHUDWithText(const std::string& text, Block work, Block completion,
                                             Block cancellation) {
  if (platform::RunLoop::isMainThread()) {
    showHUDWithText(text, std::nullopt, std::move(work), std::move(completion), std::move(cancellation));
    return;
  }
  // Off the main thread the overlay goes up through the main queue, without
  // waiting (the caller may be a request thread the main thread waits for).
  Ref<JXNavigationController> self = selfRef<JXNavigationController>();
  runOnMainQueueAsync([self, text, work, completion, cancellation] {
    self->showHUDWithText(text, std::nullopt, work, completion, cancellation);
  });
}

void JXNavigationController::showHUDWithImageNamed(const std::string& imageName, const std::string& text,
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
    std::lock_guard lock(mutex_);
    hud_ = hud;
  }
  hud->show(true);
  WeakRef<JXNavigationController> weak = selfRef<JXNavigationController>();
  hud->hide(true, duration, [weak] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      self->hud_.reset();
    }
  });
}

void JXNavigationController::showCompletionHUDWithText(const std::string& text) {
  showHUDWithImageNamed("CheckMark.png", text, 2.0);
}

void JXNavigationController::showFailureHUDWithText(const std::string& text) {
  showHUDWithImageNamed("CrossMark.png", text, 2.0);
}

void JXNavigationController::setHUDProgress(float progress) {
  Ref<JXNavigationController> self = selfRef<JXNavigationController>();
  auto apply = [self, progress] {
    auto hud = self->HUD();
    if (!hud) return;
    if (hud->mode() != JXProgressHUD::kAnnularDeterminate) hud->setMode(JXProgressHUD::kAnnularDeterminate);
    hud->setProgress(progress);
  };
  if (platform::RunLoop::isMainThread()) apply();
  else runOnMainQueueAsync(apply);
}

void JXNavigationController::showMessage(const std::string& text) {
  platform::ui::StatusBarOverlay::shared().postMessage(text, 3.0);
}

void JXNavigationController::showFinishMessage(const std::string& text) {
  platform::ui::StatusBarOverlay::shared().postFinishMessage(text, 3.0, true);
}

void JXNavigationController::showErrorMessage(const std::string& text) {
  platform::ui::StatusBarOverlay::shared().postErrorMessage(text, 3.0, true);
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
