// Pictures of the settings screens, each in the settings sheet as the
// toolbar button opens it, on a phone and on a tablet.
#include <gtest/gtest.h>

#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "ui/kit/JXStyledTableViewController.h"
#include "ui/settings/JXAboutViewController.h"
#include "ui/settings/JXAdvancedSettingsViewController.h"
#include "ui/settings/JXAudioSettingsViewController.h"
#include "ui/settings/JXCreditsViewController.h"
#include "ui/settings/JXDirectPlaySettingsViewController.h"
#include "ui/settings/JXExtrasPrefixCountSettingTableViewController.h"
#include "ui/settings/JXHelpViewController.h"
#include "ui/settings/JXHomeScreenSettingsViewController.h"
#include "ui/settings/JXMobileServerSettingsViewController.h"
#include "ui/settings/JXSettingsViewController.h"
#include "ui/settings/JXVideoSettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// The tests hand picture() a screen factory, or none for the root, and each call writes two
// pictures, phone first and then tablet. A pass pins the device, stores the same defaults, shows a
// plain table as the root, presents the settings sheet over it and pushes the screen before
// drawing. It ends by running the fixture's TearDown and SetUp by hand, so the next pass starts
// with a new main controller and restored defaults. The captions describe the state that prepare()
// stores, so the two have to change together.
class SettingsPicturesTest : public zelk::test::SettingsScreenTest {
 protected:
  using Make = std::function<Ref<ViewController>()>;
  // The stored state every picture shows.
  static void prepare() {
    // Keys written from here on belong in the fixture's list of saved keys, because its TearDown
    // puts back just the values on that list.
    signIn();
    auto& defaults = platform::UserDefaults::standard();
    defaults.setBool(JXCMobileServerEnabledKey, true);
    defaults.setBool("JXCShareSyncedContent", true);
    defaults.setBool(JXCUseMobileDataKey, true);
    defaults.setBool("JXThemeMusicEnabled", true);
    defaults.setInteger("JXExtrasPrefixCount", 2);
    defaults.setInteger("JXDirectPlayMode", 2);
    defaults.setInteger("JXThemeMusicVolume", 50);
    platform::Array order, enabled;
    for (auto key : {"ownedSections", "sharedSections", "channels", "onDeck", "recentlyAdded", "queue",
                     "recommendations", "playlists"})
      order.emplace_back(std::string(key));
    // Four of the eight ordered sections are enabled; sharedSections, channels, recommendations
    // and playlists stay in the order but off, so the home screen picture has both kinds to show.
    for (auto key : {"ownedSections", "onDeck", "recentlyAdded", "queue"}) enabled.emplace_back(std::string(key));
    defaults.setObject(JXHomeScreenSectionOrderKey, platform::Value(order));
    defaults.setObject(JXHomeScreenEnabledSectionsKey, platform::Value(enabled));
  }
  void picture(const Make& make, const std::string& name, const std::string& title, const std::string& state) {
    for (bool tablet : {false, true}) {
      platform::DeviceProfile::setCurrent(zelk::test::settingsDevice(tablet, "7.0", true));
      // Needed on both passes: the TearDown that closed the first one has put the saved defaults
      // back, the sign-in token included.
      prepare();
      JXCreditsViewController::setCreditsFolder(zelk::test::fixturePath("../../resources/Credits"));
      useAppLook(nullptr);
      show(makeRef<JXStyledTableViewController>());
      auto main = JXNavigationController::mainController();
      // The sheet starts at the root, as the toolbar's button opens it.
      auto sheet = main->presentNavigationSheetForViewController(makeRef<JXSettingsViewController>());
      ASSERT_NE(sheet, nullptr);
      // An empty make leaves the sheet at its root. Otherwise the screen goes on top of that root,
      // without animation, as if the user had navigated to it.
      if (make) sheet->pushViewController(make(), false);
      uitest::wait(0.45);
      // The device suffix keeps the two passes apart: "settings-video" gives
      // "settings-video-phone" and "settings-video-tablet".
      writePicture(*Renderer::renderScreen(), name + (tablet ? "-tablet" : "-phone"), title,
                   state + (tablet ? " (tablet)" : " (phone)"));
      // The folder is set on the class and not on a screen, so it would outlast this pass if it
      // were not changed here.
      JXCreditsViewController::setCreditsFolder("");
      TearDown();
      SetUp();
    }
  }
};

template <class T>
std::function<Ref<ViewController>()> screen() {
  // Returns a factory instead of a screen so that each pass of picture() builds a new one, after
  // the device and the defaults are in place.
  return [] { return makeRef<T>(); };
}

TEST_F(SettingsPicturesTest, Root) { picture(nullptr, "settings-root", "Settings", "signed in, with cellular"); }
TEST_F(SettingsPicturesTest, Video) {
  picture(screen<JXVideoSettingsViewController>(), "settings-video", "Video settings", "no current server");
}
TEST_F(SettingsPicturesTest, Audio) {
  picture(screen<JXAudioSettingsViewController>(), "settings-audio", "Audio settings", "theme music on");
}
TEST_F(SettingsPicturesTest, DirectPlayAndTrailers) {
  picture(screen<JXDirectPlaySettingsViewController>(), "settings-direct-play", "Direct play",
          "prioritize playability");
  // A second call in one test is fine because picture() ends with a fresh SetUp. The "two
  // trailers" come from the prefix count of 2 in prepare().
  picture(screen<JXExtrasPrefixCountSettingTableViewController>(), "settings-trailers", "Cinema trailers",
          "two trailers");
}
TEST_F(SettingsPicturesTest, MobileServer) {
  picture(screen<JXMobileServerSettingsViewController>(), "settings-mobile-server", "Mobile media server",
          "enabled, with the sharing section");
}
TEST_F(SettingsPicturesTest, Advanced) {
  picture(screen<JXAdvancedSettingsViewController>(), "settings-advanced", "Advanced settings", "signed in");
}
TEST_F(SettingsPicturesTest, HomeScreen) {
  picture(screen<JXHomeScreenSettingsViewController>(), "settings-home-screen", "Home screen settings",
          "editing: order and sections");
}
// One picture a test: each lays out long text through Pango.
TEST_F(SettingsPicturesTest, About) {
  picture(screen<JXAboutViewController>(), "settings-about", "About", "build values");
}

TEST_F(SettingsPicturesTest, Help) {
  picture(screen<JXHelpViewController>(), "settings-help", "Help and support", "the help paragraph");
}

TEST_F(SettingsPicturesTest, Credits) {
  picture(screen<JXCreditsViewController>(), "settings-credits", "Credits and licenses", "packaged credits");
}

}  // namespace
