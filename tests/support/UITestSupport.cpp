/*
 * Finds label text that does not fit its box and writes test pictures that fail the test when such
 * text shows. A walk over the visible windows measures each shown label again with the current
 * text metrics, and writePicture() checks the result against one process-wide set of allowed
 * texts. That set outlives a single test, so the fixture's TearDown empties it. The app look has
 * to be chosen before a picture is taken, since it changes the metrics the cuts are measured with.
 */
#include "tests/support/UITestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/ZelkMobileAppDelegate.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace zelk::test {

namespace {

std::set<std::string>& allowedCuts() {
  static std::set<std::string> allowed;
  return allowed;
}

// Whitespace is left out on both sides of the comparison, so a space or line end lost where a line
// wraps does not count as a cut.
std::string squeezed(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') out += c;
  return out;
}

// Whether the label draws less than its text: the lines GraphicsContext::drawText
// draws, against the whole text (spaces and line ends aside).
bool textIsCut(const platform::ui::Label& label) {
  using platform::ui::LineBreakMode;
  const auto& text = label.text();
  const auto bounds = label.bounds();
  if (text.empty() || bounds.width() <= 0) return false;
  auto metrics = platform::ui::TextMetrics::current();
  LineBreakMode mode = label.lineBreakMode();
  if (label.numberOfLines() != 1 && mode != LineBreakMode::wordWrap && mode != LineBreakMode::charWrap)
    mode = LineBreakMode::wordWrap;
  const auto font = label.fontForDrawing();
  const double lineHeight = metrics->lineHeight(font);
  // The small addend keeps a height that rounding left just under a whole number of lines from
  // losing one: 59.9999999999 / 20 still gives 3. A box lower than one line counts as one.
  const int fit = std::max(1, static_cast<int>(std::floor(bounds.height() / lineHeight + 1e-9)));
  const int limit = label.numberOfLines() > 0 ? std::min(label.numberOfLines(), fit) : fit;
  std::string drawn;
  for (const auto& line : metrics->lines(text, font, bounds.width(), mode, limit)) drawn += squeezed(line);
  return drawn != squeezed(text);
}

void collectCuts(const platform::ui::View& view, const platform::ui::Rect& screen, std::vector<std::string>& out) {
  // Returning here skips the whole subtree, so labels inside a hidden or transparent parent are
  // not reported.
  if (view.isHidden() || view.alpha() <= 0.01f) return;
  if (auto* label = dynamic_cast<const platform::ui::Label*>(&view); label && textIsCut(*label)) {
    platform::ui::Rect onScreen = view.convertRectToView(view.bounds(), nullptr);
    if (!onScreen.intersection(screen).isEmpty()) out.push_back(label->text());
  }
  for (const auto& sub : view.subviews()) collectCuts(*sub, screen, out);
}

}  // namespace

std::vector<std::string> UITest::cutTexts() {
  std::vector<std::string> out;
  for (const auto& window : platform::ui::Window::visibleWindows()) collectCuts(*window, window->bounds(), out);
  return out;
}

void UITest::allowCutText(const std::string& text) { allowedCuts().insert(text); }
void UITest::clearAllowedCuts() { allowedCuts().clear(); }

void UITest::useAppLook(platform::ui::Window* window) {
  ZelkMobileAppDelegate::applyAppearance(window);
  // A second call keeps the metrics already in place and only applies the appearance to the window
  // given.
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
  // Cuts come from the windows as they stand now, not from the image, so the pictured screen must
  // still be visible and unchanged.
  auto cuts = cutTexts();
  std::ofstream cutList(folder / (name + ".cut.txt"), std::ios::trunc);
  for (const auto& text : cuts) {
    cutList << text << "\n";
    // Allowed texts match whole and exactly, and still go into the list. The failure is non-fatal,
    // so later cuts are reported too.
    if (!allowedCuts().count(text)) ADD_FAILURE() << "picture " << name << " cuts the text \"" << text << "\"";
  }
  return path;
}

}  // namespace zelk::test
