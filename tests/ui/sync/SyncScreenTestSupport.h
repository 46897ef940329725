// A fixture for the sync screens: the shared objects they observe made
// outside the strict count, the screens registered, and a screen shown as
// the root of the main navigation in a window of its own.
#pragma once

#include <functional>
#include <thread>

#include "app/JXScreens.h"
#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ui/testing/Driver.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/UITestSupport.h"

namespace zelk::test {

class SyncScreenTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    endStrictModeEarly();
    manager_ = JXCSyncManager::sharedManager();
    JXNavigationController::mainController();
    JXConfigSettings::sharedInstance();
    JXAccountManager::sharedManager();
    restartStrictMode();
    JXRegisterScreens();
  }
  void TearDown() override {
    manager_->setState(0);
    manager_->setSyncList(nullptr);
    auto main = JXNavigationController::mainController();
    if (main->presentedViewController()) main->dismissViewController(false);
    main->setViewControllers({});
    if (window_) platform::ui::ViewController::setRootViewController(*window_, nullptr);
    window_.reset();
    shown_.reset();
    // Background measurements report back on the main queue.
    platform::RunLoop::main().runFor(platform::Seconds(0.2));
    UITest::TearDown();
  }
  // The screen of `kind` from the screen table (a failure when none is
  // registered; then `fallback` is shown).
  template <class T>
  Ref<T> showKind(JXScreenKind kind) {
    auto screen = std::dynamic_pointer_cast<T>(JXScreenTable::make(kind));
    if (!screen) {
      ADD_FAILURE() << "no screen registered for " << JXScreenTable::titleOf(kind);
      screen = makeRef<T>();
    }
    showScreen(screen);
    return screen;
  }
  void showScreen(const Ref<platform::ui::ViewController>& screen) {
    if (!window_) window_ = platform::ui::Window::make();
    takeAppLook(*window_);
    shown_ = screen;
    auto main = JXNavigationController::mainController();
    main->setViewControllers({screen});
    platform::ui::ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    platform::ui::testing::turn();
  }

  // A sync job's progress arrives from its own thread, a notice per step: a
  // burst of them costs the shown screen one reload, and a notice after that
  // reload asks for the next one. `reloads` counts the screen's reloads.
  static void expectOneReloadPerBurstOfProgressNotices(const std::function<long()>& reloads) {
    platform::RunLoop::main().runPending();
    const long before = reloads();
    auto burst = [] {
      std::thread poster([] {
        for (int i = 0; i < 1000; ++i) platform::NotificationCenter::defaultCenter().post("JXCSyncJobProgressDidChange");
      });
      poster.join();
      platform::RunLoop::main().runPending();
    };
    burst();
    EXPECT_EQ(reloads() - before, 1);
    burst();
    EXPECT_EQ(reloads() - before, 2);
  }

  Ref<JXCSyncManager> manager_;
  Ref<platform::ui::Window> window_;
  Ref<platform::ui::ViewController> shown_;
};

}  // namespace zelk::test
