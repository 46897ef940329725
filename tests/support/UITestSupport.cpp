#include "tests/support/UITestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ZelkMobileAppDelegate.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace zelk::test {

void UITest::useAppLook(platform::ui::Window* window) {
  ZelkMobileAppDelegate::applyAppearance(window);
  if (!pictureMetrics_) pictureMetrics_.emplace(std::make_shared<platform::ui::PangoTextMetrics>());
  appLook_ = true;
}

void UITest::takeAppLook(platform::ui::Window& window) {
  if (appLook_) ZelkMobileAppDelegate::applyAppearance(&window);
}

std::string UITest::writePicture(const platform::ui::Image& image, const std::string& name, const std::string& screen,
                                 const std::string& state) {
  const char* env = std::getenv("ZELK_UI_PICTURES");
  std::filesystem::path folder = env && *env ? env : "ui-pictures";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string path = (folder / (name + ".png")).string();
  EXPECT_TRUE(platform::ui::Renderer::writePNG(image, path));
  std::ofstream caption(folder / (name + ".txt"), std::ios::trunc);
  caption << screen << "\n" << state << "\n";
  EXPECT_TRUE(caption.good()) << "caption of " << name;
  return path;
}

}  // namespace zelk::test
