// The fixture of the detail screen tests: the fake media server on
// 127.0.0.1 with a record of it, the main navigation controller in a
// window, the real content, sync and play-queue managers (the play-queue
// manager's player and overlay played by recorders), and items of a
// library list on that server.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/JXNavigationController.h"
#include "ui/kit/JXPopoverContainers.h"
#include "app/ZelkMobileAppDelegate.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "model/JXCMediaObject.h"
#include "platform/AlertView.h"
#include "platform/DeviceProfile.h"
#include "platform/Dispatch.h"
#include "platform/ImageCache.h"
#include "platform/RunLoop.h"
#include "platform/ui/alert/ActionSheet.h"
#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/testing/Driver.h"
#include "playback/JXCPlayer.h"
#include "playqueues/JXPlayQueueManager.h"
#include "sync/JXCSyncManager.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/playqueues/PlayQueueServerFake.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/detail/JXItemDetailView.h"
#include "ui/detail/JXItemDetailViewController.h"
#include "ui/objectviews/JXImageLoader.h"

namespace zelk::test::detail {

class DetailScreenTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // Shared managers observe for the whole process: made outside the count.
    endStrictModeEarly();
    ASSERT_TRUE(fake_.started());
    ZelkMobileAppDelegate::sharedDelegate()->playerManager();
    JXContentManager::sharedManager();
    JXCSyncManager::sharedManager();
    JXImageLoader::clearCache();
    content::setOnline(true);
    platform::AlertView::dismissAll();
    platform::ui::ActionSheet::dismissAll();
    previous_ = JXPlayQueueManager::services();
    player_ = JXCPlayer::create();
    JXPlayQueueManagerServices services;
    // The recorders hold the record, not the fixture: a play that ends
    // after its test touches nothing of the next one.
    auto record = played_;
    Ref<JXCPlayer> player = player_;
    services.activePlayer = [player] { return player; };
    services.activePlayQueue = [](const Ref<JXCPlayer>&) { return Ref<JXCPlayQueue>(); };
    services.refreshPlayQueue = [](const Ref<JXCPlayer>&, const Ref<JXCPlayQueue>&) {};
    services.playObject = [record](const Ref<JXCMediaObject>& item, const Ref<JXCPlayer>&) {
      std::lock_guard lock(record->mutex);
      record->plays.push_back(item);
    };
    services.showHUD = [](const std::string&, std::function<void()> work, std::function<void()> completion) {
      platform::DispatchQueue::global().async([work, completion] {
        work();
        runOnMainQueueAsync(completion);
      });
    };
    services.showAlert = [](const std::string&, const std::string&, const std::string&) {};
    JXPlayQueueManager::setServices(std::move(services));
    server_ = fake_.record("srv-detail");
    server_->setSupportsDeletion(true);
    platform::RunLoop::main().runPending();
    makeWindow();
  }

  // Until no controller from the main navigation controller up its chain
  // of presented ones is still moving (a sheet a test left closing).
  static bool waitForTransitions() {
    return runUntil([] {
      for (platform::ui::ViewController* c = JXNavigationController::mainController().get(); c;
           c = c->presentedViewController().get())
        if (c->isInTransition() || c->isBeingPresented() || c->isBeingDismissed()) return false;
      return true;
    }, 5);
  }

  // The frame's window on the device of the profile now in place.
  void makeWindow() {
    auto main = JXNavigationController::mainController();
    waitForTransitions();
    if (window_) {
      if (main->presentedViewController()) main->dismissViewController(false);
      platform::ui::ViewController::setRootViewController(*window_, nullptr);
      window_->setHidden(true);
    }
    window_ = platform::ui::Window::make();
    takeAppLook(*window_);
    root_ = makeRef<platform::ui::ViewController>();
    main->setViewControllers({root_});
    platform::ui::ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    platform::ui::testing::turn();
  }
  // From here on a tablet, its window included.
  void becomeTablet() {
    platform::DeviceProfile::setCurrent(platform::ui::tabletProfile());
    makeWindow();
  }

  void TearDown() override {
    for (auto& p : platform::ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    platform::AlertView::dismissAll();
    platform::ui::ActionSheet::dismissAll();
    waitForOverlays();
    waitForTransitions();
    auto main = JXNavigationController::mainController();
    if (main->presentedViewController()) main->dismissViewController(false);
    main->setViewControllers({});
    if (window_) platform::ui::ViewController::setRootViewController(*window_, nullptr);
    screen_.reset();
    window_.reset();
    root_.reset();
    pause(0.05);
    JXPlayQueueManager::setServices(previous_);
    JXContentManager::sharedManager()->setQueue(std::nullopt);
    JXImageLoader::imageCache().waitUntilIdle();
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }

  static void pause(double seconds) {
    runUntil([] { return false; }, seconds);
  }
  // Until every overlay with work has gone (the work ran, the completion too).
  static bool waitForOverlays() {
    return runUntil([] { return JXNavigationController::mainController()->visibleHUDTexts().empty(); }, 10);
  }

  // The first child of a library list on the fake server.
  Ref<JXCBaseObject> load(const std::string& children, const std::string& attributes = "") {
    lists_.push_back(makeRef<JXCContainer>(server_, std::string("/library/sections/1/all")));
    EXPECT_TRUE(lists_.back()->loadXMLData("<MediaContainer identifier=\"com.zelkapp.plugins.library\" "
                                           "librarySectionUUID=\"uuid-1\" " +
                                           attributes + ">" + children + "</MediaContainer>"));
    return std::dynamic_pointer_cast<JXCBaseObject>(lists_.back()->children().at(0));
  }

  // Shows the screen as the frame does: a navigation sheet of the main
  // navigation controller.
  Ref<JXItemDetailViewController> open(const Ref<JXCBaseObject>& item, const Ref<JXCBaseObject>& actionItem = nullptr) {
    screen_ = JXItemDetailViewController::withItem(item, actionItem);
    JXNavigationController::mainController()->presentNavigationSheetForViewController(screen_);
    pause(platform::ui::kModalTransitionDuration + 0.1);
    // A loaded machine can leave the sheet still rising after that pause,
    // and a dismissal asked for during the rise is refused.
    runUntil([this] { auto* sheet = screen_->navigationController(); return !sheet || !sheet->isBeingPresented(); }, 5);
    platform::ui::testing::turn();
    return screen_;
  }

  std::vector<Ref<JXCMediaObject>> plays() {
    std::lock_guard lock(played_->mutex);
    return played_->plays;
  }

  static Ref<platform::AlertView> onlyAlert() {
    auto alerts = platform::AlertView::visibleAlerts();
    return alerts.size() == 1 ? alerts.front() : nullptr;
  }
  static std::string alertText(const Ref<platform::AlertView>& alert) {
    if (!alert) return "(no single alert)";
    std::string buttons;
    for (const auto& b : alert->buttonTitles()) buttons += (buttons.empty() ? "" : ",") + b;
    return alert->title().value_or("") + " / " + alert->message().value_or("") + " / " + buttons;
  }

  FakeMediaServer fake_;
  Ref<JXServerConfig> server_;
  Ref<JXCPlayer> player_;
  JXPlayQueueManagerServices previous_;
  struct Played {
    std::mutex mutex;
    std::vector<Ref<JXCMediaObject>> plays;
  };
  std::shared_ptr<Played> played_ = std::make_shared<Played>();
  std::vector<Ref<JXCContainer>> lists_;
  Ref<platform::ui::Window> window_;
  Ref<platform::ui::ViewController> root_;
  Ref<JXItemDetailViewController> screen_;
};

}  // namespace zelk::test::detail
