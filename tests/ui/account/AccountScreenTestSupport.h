// The account screens' fixture: the UI fixture over the fake account
// service, the main navigation controller in a window, and a dump of a
// table's sections as text.
#pragma once

#include <string>
#include <vector>

#include "app/JXNavigationController.h"
#include "content/JXContentManager.h"
#include "platform/AlertView.h"
#include "platform/RunLoop.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/view/Window.h"
#include "servers/JXConfigSettings.h"
#include "tests/servers/AccountTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/account/JXMyZelkSettingsViewController.h"
#include "ui/kit/JXButtonTableCell.h"

namespace zelk::test {

class AccountScreenTest : public AccountServiceFixtureOver<UITest> {
 protected:
  void SetUp() override {
    // Shared objects that observe the account for the whole process: made
    // before the UI fixture starts counting observers.
    JXConfigSettings::sharedInstance();
    JXContentManager::sharedManager();
    JXNavigationController::mainController();
    AccountServiceFixtureOver<UITest>::SetUp();
  }

  void TearDown() override {
    platform::ui::AlertView::dismissAll();
    auto main = JXNavigationController::mainController();
    runUntil([&] { return main->visibleHUDTexts().empty(); }, 10);
    closeWindow();
    // The screens' observers are counted here; the account's own teardown
    // wakes shared observers of the process.
    endStrictModeEarly();
    AccountServiceFixtureOver<UITest>::TearDown();
  }

  void closeWindow() {
    auto main = JXNavigationController::mainController();
    if (main->presentedViewController()) main->dismissViewController(false);
    main->setViewControllers({});
    if (window_) {
      platform::ui::ViewController::setRootViewController(*window_, nullptr);
      window_->setHidden(true);
    }
    window_.reset();
    platform::ui::testing::turn();
    platform::RunLoop::main().runPending();
  }

  template <class T>
  Ref<T> show(Ref<T> screen) {
    window_ = platform::ui::Window::make();
    takeAppLook(*window_);
    auto main = JXNavigationController::mainController();
    main->setViewControllers({screen});
    platform::ui::ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    platform::ui::testing::turn();
    return screen;
  }

  // Waits for every overlay to go and the main queue to drain.
  static bool settle(double timeout = 10) {
    auto main = JXNavigationController::mainController();
    bool done = runUntil([&] { return main->visibleHUDTexts().empty(); }, timeout);
    platform::ui::testing::wait(0.6);
    return done;
  }

  static std::vector<std::string> alertTexts() {
    std::vector<std::string> out;
    for (const auto& a : platform::ui::AlertView::visibleAlerts())
      out.push_back(a->title().value_or("") + " | " + a->message().value_or(""));
    return out;
  }

  // "section: header" lines, then one line per row with the cell's texts.
  static std::vector<std::string> dump(platform::ui::TableView& table) {
    std::vector<std::string> out;
    auto* source = table.dataSource();
    for (long s = 0; s < table.numberOfSections(); ++s) {
      auto header = source ? source->titleForHeaderInSection(table, s) : std::nullopt;
      out.push_back(std::to_string(s) + ": " + header.value_or("-"));
      for (long r = 0; r < table.numberOfRowsInSection(s); ++r) {
        auto cell = source->cellForRowAtIndexPath(table, {s, r});
        std::string line = "  " + (cell ? cell->textLabel().text() : std::string("?"));
        if (auto button = std::dynamic_pointer_cast<JXButtonTableCell>(cell))
          line += "[" + button->button()->titleForState(platform::ui::kControlStateNormal).value_or("") + " " +
                  std::to_string(button->button()->tag()) + "]";
        if (cell && cell->detailTextLabel() && !cell->detailTextLabel()->text().empty())
          line += " = " + cell->detailTextLabel()->text();
        out.push_back(line);
      }
    }
    return out;
  }

  Ref<platform::ui::Window> window_;
};

}  // namespace zelk::test
