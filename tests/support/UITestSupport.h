// A fixture for view-toolkit tests: a phone on the program's own system
// version, the status bar's time fixed at "9:41 AM", fixed text metrics, a strict mode that fails the test on an off-main UI call or a
// leaked observer, and a clean slate afterwards (windows hidden, appearance
// proxies and the status bar reset, the machine's profile back).
//
// Pictures: useAppLook() gives a test the program's look (the appearance as
// the launch sets it, the Pango metrics of true text); writePicture() writes
// the PNG with its caption for the gallery (scripts/ui-gallery.py).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceProfile.h"
#include "platform/RunLoop.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/StatusBarClock.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/view/Appearance.h"
#include "platform/ui/view/Window.h"

namespace zelk::test {

class UITest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::DeviceProfile::setCurrent(platform::ui::phoneProfile());
    platform::ui::StatusBarClock::setFixedTime("9:41 AM");
    metrics_.emplace(std::make_shared<platform::ui::FixedTextMetrics>());
    strict_ = std::make_unique<platform::ui::testing::StrictMode>(
        [](const std::string& message) { ADD_FAILURE() << "UI strict mode: " << message; });
  }
  void TearDown() override {
    for (auto& w : platform::ui::Window::visibleWindows()) w->setHidden(true);
    platform::ui::testing::turn();
    platform::RunLoop::main().runPending();
    strict_.reset();
    pictureMetrics_.reset();
    clearAllowedCuts();
    platform::ui::Appearance::resetAll();
    platform::ui::Application::shared().reset();
    metrics_.reset();
    platform::ui::StatusBarClock::setFixedTime(std::nullopt);
    platform::DeviceProfile::resetCurrent();
  }
  // Relaxes the observer check for a test whose code under test keeps
  // shared observers by design.
  void endStrictModeEarly() { strict_.reset(); }
  // Starts the strict count again (after shared objects were made outside it).
  void restartStrictMode() {
    strict_ = std::make_unique<platform::ui::testing::StrictMode>(
        [](const std::string& message) { ADD_FAILURE() << "UI strict mode: " << message; });
  }

  // The program's look from here to the end of the test: the application's
  // appearance exactly as the launch sets it (the window's background and
  // tint, the proxies, the status bar style) and the Pango text metrics.
  // Call before the screen's views move into the window (they take the
  // proxies then); layout numbers checked after it are Pango's.
  void useAppLook(platform::ui::Window* window);
  // For a window a fixture makes later: the same look when the test asked
  // for it, else nothing.
  void takeAppLook(platform::ui::Window& window);

  // Writes a picture for a person to look at, with its caption (the screen
  // and the state shown) beside it as "<name>.txt"; the folder is
  // $ZELK_UI_PICTURES, else "ui-pictures" in the working folder.
  // Every label of the visible windows whose text is cut (an ellipsis, a
  // clipped end, lines left out) fails the test, unless the test allowed
  // that text with allowCutText() (a deliberately long text in a box the
  // screen sizes); the cut texts are also listed in "<name>.cut.txt".
  static std::string writePicture(const platform::ui::Image& image, const std::string& name,
                                  const std::string& screen, const std::string& state);
  // The labels of the visible windows whose text is cut, as "text (class)".
  static std::vector<std::string> cutTexts();
  static void allowCutText(const std::string& text);
  static void clearAllowedCuts();

 private:
  std::optional<platform::ui::ScopedTextMetrics> metrics_;
  std::optional<platform::ui::ScopedTextMetrics> pictureMetrics_;
  bool appLook_ = false;
  std::unique_ptr<platform::ui::testing::StrictMode> strict_;
};

}  // namespace zelk::test
