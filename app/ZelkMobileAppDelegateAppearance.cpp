// The application's look: set once at launch through the appearance
// proxies, so that bars, search fields, table indexes and sliders made later
// take it.
#include "app/ZelkMobileAppDelegate.h"

#include "core/UIDevice.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/view/Appearance.h"
#include "platform/ui/view/Window.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"

using platform::ui::Appearance;
using platform::ui::Color;

// Keeps the application window and gives the application its look. The launch makes or receives
// the window, then calls setupAppearance(), which passes it to the static applyAppearance(); that
// sets colours on the window itself and everything else on the appearance proxies of the view
// classes. Proxies are used because the bars and sliders do not exist yet at that time. window_ is
// read and written without a lock, so these methods belong on the main thread.
Ref<platform::ui::Window> ZelkMobileAppDelegate::window() const { return window_; }
void ZelkMobileAppDelegate::setWindow(Ref<platform::ui::Window> window) { window_ = std::move(window); }

void ZelkMobileAppDelegate::setupAppearance() { applyAppearance(window_.get()); }

// Chooses one of two looks by the system version: 7.0 and above gets styles and colours, below
// that bars drawn from packaged images. A null window skips only the two window settings.
void ZelkMobileAppDelegate::applyAppearance(platform::ui::Window* window) {
  if (UIDevice::currentDevice()->OSVersion() >= 7.0f) {
    if (window) {
      window->setBackgroundColor(Color::black());
      window->setTintColor(UIColor::lightOrangeColor());
    }
    platform::ui::Application::shared().setStatusBarStyle(platform::ui::StatusBarStyle::lightContent);
    Appearance::forClass("NavigationBar").set("barStyle", 1);
    Appearance::forClass("NavigationBar").set("titleTextColor", Color::whiteColor());
    Appearance::forClass("Toolbar").set("barStyle", 1);
    // Limited to toolbars inside JXPhotoViewController; toolbars elsewhere get just the bar style
    // from this branch.
    Appearance::forClassContainedIn("Toolbar", "JXPhotoViewController").set("tintColor", Color::whiteColor());
    Appearance::forClass("SearchBar").set("searchBarStyle", 2);
    Appearance::forClass("TableView").set("sectionIndexBackgroundColor", Color::white(0.0f, 0.5f));
    Appearance::forClass("TableView").set("sectionIndexColor", Color::white(0.8f, 1.0f));
    Appearance::forClass("TableView").set("sectionIndexTrackingBackgroundColor", Color::white(0.5f, 0.5f));
    Appearance::forClass("Slider").set("thumbImage:0", UIImage::imageNamed("SliderThumb-7"));
    // One transparent image serves both search bar backgrounds, so that what lies behind the bar
    // shows through.
    auto clear = UIImage::jx_imageWithColor(Color::clear());
    Appearance::forClass("SearchBar").set("backgroundImage", clear);
    Appearance::forClass("SearchBar").set("scopeBarBackgroundImage", clear);
  } else {
    Appearance::forClass("NavigationBar").set("backgroundImage:0", UIImage::imageNamed("BackgroundBarTopDefault.png"));
    // The landscape image has its own key, so it stands beside the default image instead of
    // replacing it.
    Appearance::forClass("NavigationBar")
        .set("backgroundImage:1", UIImage::imageNamed("BackgroundBarTopLandscapePhone.png"));
    Appearance::forClass("SearchBar").set("backgroundImage", UIImage::imageNamed("BackgroundBarTopDefault.png"));
    Appearance::forClass("Toolbar").set("backgroundImage:0:0", UIImage::imageNamed("BackgroundBarBottomDefault.png"));
    Appearance::forClass("Toolbar")
        .set("backgroundImage:0:1", UIImage::imageNamed("BackgroundBarBottomLandscapePhone.png"));
    Appearance::forClass("SearchBar")
        .set("searchFieldBackgroundImage:0", UIImage::imageNamed("BackgroundFieldSearch.png"));
    Appearance::forClass("SearchBar").set("searchIcon:0", UIImage::imageNamed("SearchBarIconNormal.png"));
    Appearance::forClass("SearchBar").set("clearIcon:0", UIImage::imageNamed("SearchBarIconClear.png"));
  }
  // Outside the version test: the form sheet and status bar settings hold for both looks.
  auto& sheetWindow = Appearance::forClass("FormSheetBackgroundWindow");
  sheetWindow.set("blurTintColor", Color::white(0.0f, 0.6f));
  sheetWindow.set("backgroundBlurEffect", true);
  sheetWindow.set("blurRadius", 2.0);
  sheetWindow.set("backgroundColor", Color::clear());
  Appearance::forClass("StatusBarOverlay").set("hidesActivity", true);
}
