// The empty-state view, the toolbar's extra colour layer, the bar image
// views and the application's appearance tables.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/kit/JXLonelyAppView.h"
#include "ui/kit/JXToolbar.h"
#include "app/JXTopBarView.h"
#include "app/ZelkMobileAppDelegate.h"
#include "platform/ui/controls/Slider.h"
#include "servers/JXConfigSettings.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXKitImages.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

class ShellViewsTest : public zelk::test::UITest {};

TEST_F(ShellViewsTest, LonelyViewLaysOutAroundTheCentre) {
  // The shared settings store keeps observers of its own.
  endStrictModeEarly();
  // The message expected below is checked for an empty server list, so a server left over from
  // elsewhere stops the test here and not with a puzzling text difference.
  ASSERT_TRUE(JXConfigSettings::sharedInstance()->servers().empty());
  auto lonely = View::make<JXLonelyAppView>(Rect::make(0, 0, 320, 480));
  // The view is in no window, so its layout has to be asked for.
  lonely->layoutIfNeeded();
  EXPECT_EQ(lonely->messageLabel()->text(),
            "Connect to a Zelk Media Server or sign in to your Zelk account to access your content.");
  // The centre of a 320 x 480 view is (160, 240). The title sits 40 points below it; the face sits
  // 8 to the right and 32 above.
  EXPECT_EQ(toString(lonely->titleLabel()->center()), "(160, 280)");
  EXPECT_EQ(toString(lonely->sadFaceLabel()->center()), "(168, 208)");
  // 120-point face: 2 characters of 60, one line of 144, turned a quarter.
  EXPECT_EQ(toString(lonely->sadFaceLabel()->bounds().size), "(120, 144)");
  // The rotation leaves the bounds alone and shows only in the frame, where width and height
  // change places.
  EXPECT_EQ(toString(lonely->sadFaceLabel()->frame().size), "(144, 120)");
  // A 28-point title gives a 34-point line.
  EXPECT_EQ(lonely->titleLabel()->bounds().height(), 34);
  // The message wraps within 0.85 x 320 = 272 and grows downwards: its top
  // stays 68 points below the centre.
  Rect message = lonely->messageLabel()->frame();
  EXPECT_LE(message.width(), 272);
  // One line at this font size is 19 points high, so anything taller proves that the text wrapped.
  EXPECT_GT(message.height(), 19);
  // Half a point of tolerance, since the top edge follows from a centred frame and can fall
  // between whole points.
  EXPECT_NEAR(message.minY(), 240 + 68, 0.5);
  EXPECT_EQ(lonely->messageLabel()->textAlignment(), TextAlignment::center);

  // On a tablet the face is bigger and sits higher.
  platform::DeviceProfile::setCurrent(tabletProfile());
  auto big = View::make<JXLonelyAppView>(Rect::make(0, 0, 768, 1024));
  big->layoutIfNeeded();
  EXPECT_EQ(big->sadFaceLabel()->font().pointSize, 150);
  // The centre here is (384, 512), so the face lies 12 to the right and 72 above, against 8 and 32
  // on the phone. The profile is switched before the view is made, so the new view is built for a
  // tablet.
  EXPECT_EQ(toString(big->sadFaceLabel()->center()), "(396, 440)");
}

TEST_F(ShellViewsTest, LonelyViewDumpAndPicture) {
  endStrictModeEarly();
  auto window = Window::make();
  window->setBackgroundColor(UIColor::zelkVeryDarkColor());
  window->makeKeyAndVisible();
  auto lonely = View::make<JXLonelyAppView>(window->bounds());
  window->addSubview(lonely);
  uitest::turn();
  // The window is 320 x 568, centre (160, 284). The face's centre is (168, 252), and half of its
  // turned size, 72 and 60, gives the origin (96, 192). The title's centre is at y 324, less half
  // of 34 gives 307. The message is 57 high, three lines of 19. A change to fonts, offsets or
  // wording shows up in this text.
  EXPECT_EQ(dumpViewTree(*lonely),
            "JXLonelyAppView frame=(0, 0, 320, 568)\n"
            "  Label frame=(96, 192, 144, 120) bg=white(0, 0) noninteractive transform=[0 1 -1 0 0 0] text=\":(\" "
            "font=System 120 color=white(0.4, 1)\n"
            "  Label frame=(90, 307, 140, 34) bg=white(0, 0) noninteractive text=\"I'm Lonely\" font=System 28 "
            "color=white(0.6, 1)\n"
            "  Label frame=(28, 352.5, 264, 57) bg=white(0, 0) noninteractive text=\"Connect to a Zelk Media Server or "
            "sign in to your Zelk account to access your content.\" font=System 16 color=white(0.4, 1) lines=0 "
            "align=center\n");
}

// Has no expectations on the result: it renders the window and writes the picture out for someone
// to look at.
TEST_F(ShellViewsTest, LonelyViewPictureInTheAppsLook) {
  endStrictModeEarly();
  auto window = Window::make();
  useAppLook(window.get());
  window->makeKeyAndVisible();
  auto lonely = View::make<JXLonelyAppView>(window->bounds());
  window->addSubview(lonely);
  uitest::turn();
  writePicture(*Renderer::renderWindow(*window), "lonely-app-view", "Home: empty state", "no server known");
}

TEST_F(ShellViewsTest, ToolbarKeepsItsExtraLayerAtIndexOneFromSystemSeven) {
  auto bar = View::make<JXToolbar>(Rect::make(0, 0, 320, 44));
  bar->setItems({BarButtonItem::withTitle("A", BarButtonItemStyle::plain, {})});
  bar->layoutIfNeeded();
  // A reference to the bar's own layer, so the checks after the tint change read the same layer
  // again. Index one places it directly above the lowest sublayer.
  auto& extra = bar->extraColorLayer();
  EXPECT_EQ(bar->layer().indexOfSublayer(extra.get()), 1);
  EXPECT_EQ(toString(extra->frame()), "(0, 0, 320, 44)");
  EXPECT_FALSE(extra->backgroundColor());  // transparent without a bar tint
  EXPECT_EQ(extra->opacity(), 0.5f);
  bar->setBarTintColor(Color::rgb(1, 0, 0));
  EXPECT_EQ(extra->backgroundColor(), Color::rgb(1, 0, 0));

  // The system version is read from the current profile, so it has to change before the old bar is
  // made. That bar gets a tint and a layout pass as well, and still no sublayer appears.
  platform::DeviceProfile::setCurrent(phoneProfile("6.1"));
  auto old = View::make<JXToolbar>(Rect::make(0, 0, 320, 44));
  old->setBarTintColor(Color::rgb(1, 0, 0));
  old->layoutIfNeeded();
  EXPECT_EQ(old->layer().sublayers().size(), 0u);  // nothing touched it
}

TEST_F(ShellViewsTest, BarViewsShowTheirStretchableImages) {
  auto top = View::make<JXTopBarView>(Rect::make(0, 0, 320, 44));
  auto bottom = View::make<JXBottomBarView>(Rect::make(0, 0, 320, 44));
  ASSERT_TRUE(top->image());
  EXPECT_EQ(top->image()->name(), "BackgroundBarTopDefault");
  // The insets keep a 4-point edge unstretched when the image is drawn wider than it is.
  EXPECT_EQ(top->image()->capInsets().left, 4);
  EXPECT_EQ(top->image()->capInsets().top, 4);
  EXPECT_EQ(bottom->image()->name(), "BackgroundBarBottomDefault");
  // Without the bundle image there is nothing to show.
  Image::registerNamed("BackgroundBarTopDefault", [] { return Ref<Image>(); });
  // A new view is made because the replaced registration matters only to a view that looks the
  // image up after it. The registry is shared, so registerKitImages puts the real image back for
  // later tests.
  EXPECT_FALSE(View::make<JXTopBarView>(Rect::make(0, 0, 320, 44))->image());
  registerKitImages();
}

TEST_F(ShellViewsTest, AppearanceOnSystemSevenIsColourBased) {
  endStrictModeEarly();  // the shared delegate keeps observers of its own
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  auto window = Window::make();
  // The shared delegate outlives the test. It gets the window only while setupAppearance runs and
  // is then set back to null, so it does not hold on to a window of this test.
  delegate->setWindow(window);
  delegate->setupAppearance();
  delegate->setWindow(nullptr);
  EXPECT_EQ(window->backgroundColor(), Color::black());
  EXPECT_EQ(window->tintColor(), UIColor::lightOrangeColor());
  EXPECT_EQ(Application::shared().statusBarStyle(), StatusBarStyle::lightContent);
  // The image entry is absent here; the test for the older system expects the same key to be
  // filled.
  EXPECT_FALSE(Appearance::forClass("NavigationBar").get("backgroundImage:0"));
  EXPECT_TRUE(Appearance::forClass("FormSheetBackgroundWindow").get("blurRadius"));

  window->makeKeyAndVisible();
  auto plain = View::make<Toolbar>(Rect::make(0, 0, 320, 44));
  // Stands in for the photo screen. Appearance rules limited to a container are matched by the
  // names a view reports, so reporting this one name is enough to put the bar inside it under the
  // photo rules.
  class PhotoViewer : public View {
   public:
    std::vector<std::string> appearanceContainerNames() const override { return {"JXPhotoViewController"}; }
  };
  auto photos = View::make<PhotoViewer>(window->bounds());
  auto photoBar = View::make<Toolbar>(Rect::make(0, 0, 320, 44));
  photos->addSubview(photoBar);
  window->addSubview(plain);
  window->addSubview(photos);
  EXPECT_EQ(plain->barStyle(), BarStyle::black);
  // The plain bar has no tint of its own and takes orange from the window, while the bar in the
  // photo container gets white. Both hang in the same window, so only the container explains the
  // difference.
  EXPECT_EQ(plain->tintColor(), UIColor::lightOrangeColor());  // the window's
  EXPECT_EQ(photoBar->tintColor(), Color::whiteColor());
  auto slider = View::make<Slider>(Rect::make(0, 100, 200, 34));
  window->addSubview(slider);
  ASSERT_TRUE(slider->currentThumbImage());
  EXPECT_EQ(slider->currentThumbImage()->name(), "SliderThumb-7");
  window->setHidden(true);
}

TEST_F(ShellViewsTest, AppearanceBeforeSystemSevenIsImageBased) {
  endStrictModeEarly();
  // setupAppearance chooses between colours and images by the current profile, so the version must
  // be set first.
  platform::DeviceProfile::setCurrent(phoneProfile("6.1"));
  ZelkMobileAppDelegate::sharedDelegate()->setupAppearance();
  auto top = Appearance::forClass("NavigationBar").get("backgroundImage:0");
  ASSERT_TRUE(top);
  // The table stores values as std::any. The cast has to name exactly Ref<Image>; another type
  // would throw instead of converting.
  EXPECT_EQ(std::any_cast<Ref<Image>>(*top)->name(), "BackgroundBarTopDefault.png");
  EXPECT_TRUE(Appearance::forClass("Toolbar").get("backgroundImage:0:1"));
  EXPECT_FALSE(Appearance::forClass("Toolbar").get("barStyle"));
  EXPECT_TRUE(Appearance::forClass("FormSheetBackgroundWindow").get("blurTintColor"));
  EXPECT_EQ(Application::shared().statusBarStyle(), StatusBarStyle::defaultStyle);
}

}  // namespace
