// Every image the screens ask for by name resolves to a drawn image of the
// size the screens lay it out at. The names come from two places that must
// agree: the table below (with the sizes), and the names the sources of ui/
// and app/ spell out (read from the tree, so a new name without a drawing
// fails here rather than showing an empty slot on screen).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/ZelkMobileStartup.h"
#include "platform/ui/gfx/Image.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/UIImageAdditions.h"

namespace {

struct Asked {
  const char* name;  // as a screen spells it
  double width, height;  // points
};

// clang-format off
const Asked kImages[] = {
    // The frame's toolbar and bars.
    {"ButtonBarHome.png", 24, 24}, {"ButtonBarSettings.png", 24, 24}, {"ButtonBarSocial.png", 24, 24},
    {"ButtonBarServers.png", 24, 24},
    {"BackgroundBarTopDefault.png", 10, 44}, {"BackgroundBarTopLandscapePhone.png", 10, 32},
    {"BackgroundBarBottomDefault.png", 10, 44}, {"BackgroundBarBottomLandscapePhone.png", 10, 32},
    {"BackgroundFieldSearch.png", 30, 30}, {"SearchBarIconNormal.png", 14, 14}, {"SearchBarIconClear.png", 14, 14},
    {"SliderThumb-7", 24, 24}, {"SliderThumb-7.png", 24, 24},
    {"CheckMark.png", 37, 37}, {"CrossMark.png", 37, 37},
    {"ButtonBarRefresh.png", 20, 20}, {"ButtonBarRefresh-7", 20, 20}, {"X", 20, 20}, {"X-7", 20, 20},
    {"PlayerIconZelk", 24, 24}, {"PlayerIconCast", 24, 24}, {"PlayerIconLocal", 29, 29},
    // Table cells before system 7.
    {"AccessoryCheckmark.png", 14, 11}, {"AccessoryDisclosureIndicator.png", 8, 13},
    // Object views: badges, the information button, the folder arrow, the
    // home screen's sections, the scrolling rows' chevrons.
    {"OverlayUnwatched.png", 16, 16}, {"OverlayUnwatched-7", 16, 16},
    {"OverlayInProgress.png", 16, 16}, {"OverlayInProgress-7", 16, 16},
    {"OverlayUnwatchedWithNumber.png", 28, 20}, {"OverlayUnwatchedWithNumber-7", 28, 20},
    {"DetailDisclosureButton.png", 24, 24}, {"DetailDisclosureButton-7", 24, 24},
    {"DisclosureArrow.png", 28, 44},
    {"Movies.png", 85, 85}, {"TVShows.png", 85, 85}, {"Music.png", 85, 85}, {"Photos.png", 85, 85},
    {"ObjectOverlayCloud.png", 16, 16}, {"ObjectOverlayDownloaded.png", 16, 16},
    {"ObjectOverlayDownloadPending.png", 16, 16}, {"ObjectOverlayError.png", 16, 16}, {"playlist-cog.png", 16, 16},
    {"ChevronLeft.png", 30, 44}, {"ChevronRight.png", 30, 44},
    // Browsing.
    {"Filter.png", 64, 64}, {"TableHeaderMore.png", 20, 20}, {"TableHeaderMore-7", 20, 20},
    {"ButtonBarNowPlaying.png", 20, 20}, {"ButtonBarNowPlaying-7", 20, 20},
    {"ButtonBarAdd.png", 20, 20}, {"ButtonBarAdd-7", 20, 20},
    {"ButtonBarPrefs.png", 20, 20}, {"ButtonBarPrefs-7", 20, 20},
    {"ButtonBarFilter.png", 32, 32}, {"ButtonBarFilter-7", 32, 32},
    {"ButtonBarFiltered.png", 32, 32}, {"ButtonBarFiltered-7", 32, 32},
    {"ChannelInfoBackground.png", 328, 160}, {"LogoFlat.png", 96, 28}, {"TitleBarHome.png", 96, 28},
    // Item details.
    {"PlaySymbol.png", 24, 24}, {"PlaySymbol-7", 24, 24}, {"RecommendSymbol.png", 24, 24}, {"RecommendSymbol-7", 24, 24},
    {"RateSymbol.png", 24, 24}, {"MarkUnwatchedSymbol.png", 24, 24}, {"MarkWatchedSymbol.png", 24, 24},
    {"ButtonBarMore.png", 24, 24}, {"DetailActionSymbol.png", 24, 24}, {"DetailTrashSymbol.png", 24, 24},
    {"ButtonBarDownload.png", 24, 24}, {"ButtonBarDownload-7", 24, 24},
    {"ButtonBarDownloaded.png", 24, 24}, {"ButtonBarDownloaded-7", 24, 24},
    {"DetailMenuBackground.png", 41, 31}, {"DetailMenuDivider.png", 1, 28},
    {"RatingStarEmpty.png", 48, 48}, {"RatingStarHalf.png", 48, 48}, {"RatingStarFull.png", 48, 48},
    {"star-fill.png", 80, 16}, {"star-empty.png", 80, 16},
    // Players and the remote.
    {"PlayerPlay", 28, 28}, {"PlayerPause", 28, 28}, {"PlayerStop", 28, 28}, {"PlayerSkipNext", 28, 28},
    {"PlayerSkipPrevious", 28, 28}, {"PlayerStepForward", 28, 28}, {"PlayerStepBackward", 28, 28},
    {"PlayerOptions", 44, 44}, {"Repeat", 28, 28}, {"Repeat1", 28, 28}, {"Shuffle", 28, 28}, {"Shuffle-big", 30, 30},
    {"buttonBarQueue", 44, 44}, {"VolumeUp.png", 24, 24}, {"VolumeDown.png", 24, 24},
    {"EnterFullscreen.png", 36, 36}, {"ExitFullscreen.png", 36, 36},
    {"ArrowUp", 24, 24}, {"ArrowDown", 24, 24}, {"ArrowLeft", 24, 24}, {"ArrowRight", 24, 24}, {"DPadSelect", 30, 30},
    // Queues.
    {"SmallPlay", 20, 20}, {"editPanelButton.png", 20, 20},
    // Settings, servers, sync, account, search, opt-in pages.
    {"HomeScreenSettings.png", 29, 29}, {"TableCellAccount.png", 29, 29}, {"SyncSettings.png", 29, 29},
    {"VideoSettings.png", 29, 29}, {"AudioSettings.png", 29, 29}, {"SettingsServer.png", 29, 29},
    {"SettingsCameraUpload-7", 29, 29}, {"AdvancedSettings.png", 29, 29}, {"SettingsConnectivity.png", 29, 29},
    {"Bullet.png", 16, 16},
    {"ButtonBarSync.png", 20, 20}, {"ButtonBarSync-7", 20, 20}, {"ButtonBarSyncAlertMark.png", 20, 20},
    {"TableStatusOK.png", 24, 24}, {"TableStatusPending.png", 24, 24}, {"TableStatusAlert.png", 24, 24},
    {"TableStatusUnknown.png", 24, 24}, {"TableStatusDownloading.png", 24, 24},
    {"DefaultUser.png", 32, 32}, {"logo-videosurf.png", 94, 22},
    {"FeatureSyncedContentSharing.png", 256, 256}, {"FeaturePhotoSharing.png", 256, 256}, {"FeatureCameraUpload.png", 256, 256},
};
// clang-format on

// Whether the image has at least one pixel that is not fully transparent.
bool drawsSomething(const platform::ui::Image& image) {
  for (int y = 0; y < image.pixelHeight(); ++y)
    for (int x = 0; x < image.pixelWidth(); ++x)
      if ((image.pixelAt(x, y) & 0xff) != 0) return true;
  return false;
}

std::string withoutComments(const std::string& source) {
  static const std::regex comment(R"(//[^\n]*)");
  return std::regex_replace(source, comment, "");
}

// The image names the sources spell out: every literal ending in ".png" or
// "-7", and the literal first argument of each named-image lookup.
std::set<std::string> namesInSources() {
  // tests/fixtures/<file> -> the tree's root.
  const auto root = std::filesystem::path(zelk::test::fixturePath("x")).parent_path().parent_path().parent_path();
  static const std::regex suffixed(R"x("([A-Za-z][A-Za-z0-9_-]*(\.png|-7))")x");
  static const std::regex lookup(
      R"x((imageNamed|imageForCurrentOSNamed|Image::named|imageNamedWithColor|showHUDWithImageNamed)\(\s*"([^"]+)")x");
  std::set<std::string> names;
  for (const char* folder : {"ui", "app"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = withoutComments(text.str());
      for (std::sregex_iterator it(source.begin(), source.end(), suffixed), end; it != end; ++it)
        names.insert((*it)[1]);
      for (std::sregex_iterator it(source.begin(), source.end(), lookup), end; it != end; ++it)
        names.insert((*it)[2]);
    }
  }
  return names;
}

class PackagedImagesTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    registerApplicationImages();
  }
};

TEST_F(PackagedImagesTest, EveryNameResolvesToADrawnImageOfItsSize) {
  for (const auto& asked : kImages) {
    SCOPED_TRACE(asked.name);
    auto image = platform::ui::Image::named(asked.name);
    ASSERT_TRUE(image) << "nothing draws " << asked.name;
    EXPECT_GT(image->pixelWidth(), 0);
    EXPECT_GT(image->pixelHeight(), 0);
    EXPECT_TRUE(drawsSomething(*image)) << asked.name << " is blank";
    EXPECT_DOUBLE_EQ(image->size().width, asked.width);
    EXPECT_DOUBLE_EQ(image->size().height, asked.height);
    // The system-7 lookup the screens use finds one too, of the same size.
    auto current = UIImage::imageForCurrentOSNamed(asked.name);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->size(), image->size());
  }
}

TEST_F(PackagedImagesTest, EveryNameTheSourcesAskForIsInTheTable) {
  std::set<std::string> table;
  for (const auto& asked : kImages) table.insert(asked.name);
  for (const auto& name : namesInSources()) EXPECT_TRUE(table.count(name)) << name << " is asked for but not listed";
}

}  // namespace
