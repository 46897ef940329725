// The feature opt-in: the offered list and the per-account record in the
// user defaults, and the pages walked through with the touch driver over
// the main navigation controller, with a picture of each page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/JXScreens.h"
#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "cameraupload/JXCameraUploadManager.h"
#include "content/JXContentManager.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "platform/ui/view/Window.h"
#include "servers/JXAccountManager.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/shell/JXFeatureConfirmationController.h"
#include "ui/shell/JXFeatureConfirmationViewController.h"
#include "ui/upload/JXCameraUploadSettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Keeps the order of the features, so the comparisons below also check the order in which they are
// offered.
std::vector<std::string> keysOf(const std::vector<Ref<JXFeature>>& features) {
  std::vector<std::string> out;
  for (const auto& f : features) out.push_back(f->key());
  return out;
}

// Takes the offer for the current user, which has no value when there is nothing to ask. That case
// and an empty list both come out empty here, so tests that expect no offer check the optional
// itself.
std::vector<std::string> keysOf(const std::optional<std::vector<Ref<JXFeature>>>& features) {
  return features ? keysOf(*features) : std::vector<std::string>{};
}

// The three keys in the order they are offered. The tests use the positions: 0 is synced content,
// 1 the photo albums and 2 the camera upload, which is the one that can have a configuration page.
const std::vector<std::string> kAll = {"JXCShareSyncedContent", "JXCShareAssets", "JXCameraUploadHasConfirmedFeatureKey"};

// A configuration page as the camera upload settings are in wizard mode.
class WizardPage : public ViewController, public JXCustomFeatureConfirmationPageViewController {
 public:
  bool last() const override { return last_; }
  void setLast(bool last) override { last_ = last; }
  // Stands in for the page's own button. The page finds the walk as its navigation controller and
  // hands itself over as the page that is finished; outside a walk the cast gives null and nothing
  // happens.
  void done() {
    if (auto walk = dynamic_cast<JXFeatureConfirmationViewController*>(navigationController())) walk->nextPage(*this);
  }
  // Starts as false, so a true value seen in a test was set from outside the page.
  bool last_ = false;
};

// Works on the process's own user defaults and shared controllers, so each test starts signed out
// with no stored record and is cleaned up the same way. The helpers drive the pages by touch and
// read the stored record directly.
class FeatureConfirmationTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    // Shared objects that observe for the whole process: made before the
    // UI fixture starts counting observers.
    JXNavigationController::mainController();
    JXContentManager::sharedManager();
    JXCameraUploadManager::instance();
    zelk::test::UITest::SetUp();
    // A record left behind by an earlier test would shorten the list of offered features.
    defaults().removeObject(JXCFeaturesRequiringConfirmationKey);
    signOut();
  }
  void TearDown() override {
    // A registered factory can hold a reference to a local variable of the test that has just
    // ended, so it must be gone before anything asks for the page again.
    JXFeatureConfirmationController::setConfigurationPageFactory(JXCameraUploadHasConfirmedFeatureKey, nullptr);
    // Takes down whatever walk the test left open, also after a failed assertion, before the base
    // fixture finishes.
    closeWindow();
    defaults().removeObject(JXCFeaturesRequiringConfirmationKey);
    signOut();
    endStrictModeEarly();
    zelk::test::UITest::TearDown();
  }
  static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
  // Writes the account straight into the defaults, with no sign-in request. The user name is also
  // the key under which the answers are stored.
  static void signIn(const std::string& user) {
    defaults().setString(JXCMyZelkAuthToken, "tok-" + user);
    defaults().setString(JXCMyZelkUsername, user);
  }
  static void signOut() {
    defaults().removeObject(JXCMyZelkAuthToken);
    defaults().removeObject(JXCMyZelkUsername);
  }
  static Ref<JXFeatureConfirmationController> store() { return JXFeatureConfirmationController::sharedInstance(); }
  // Reads the raw defaults instead of asking the store, so the tests see what was really
  // persisted. A missing record, an unknown user or a value of another type gives an empty list;
  // an element that is not a string shows as "?", so that a comparison fails instead of passing
  // over it.
  static std::vector<std::string> recorded(const std::string& key) {
    auto stored = defaults().objectForKey(JXCFeaturesRequiringConfirmationKey);
    std::vector<std::string> out;
    if (!stored.dictionary()) return out;
    auto it = stored.dictionary()->find(key);
    if (it == stored.dictionary()->end() || !it->second.array()) return out;
    for (const auto& v : *it->second.array()) out.push_back(v.string() ? *v.string() : "?");
    return out;
  }

  // The walk presented from the main navigation controller, as the launch does.
  Ref<JXFeatureConfirmationViewController> present(std::vector<Ref<JXFeature>> features) {
    window_ = Window::make();
    takeAppLook(*window_);
    auto main = JXNavigationController::mainController();
    // The main controller is shared by the process, so its stack is replaced with one plain page
    // instead of relying on what an earlier test left there.
    main->setViewControllers({makeRef<ViewController>()});
    ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    auto walk = JXFeatureConfirmationViewController::withFeatures(std::move(features));
    // An ASSERT needs a function that returns void, so a refused presentation is only noted here
    // and the test goes on.
    EXPECT_TRUE(main->presentViewController(walk, false));
    uitest::wait(0.5);
    return walk;
  }
  // Can run at any point, and more than once: the picture test calls it between devices and
  // TearDown calls it again. It therefore copes with no window and with a walk that has already
  // dismissed itself.
  void closeWindow() {
    auto main = JXNavigationController::mainController();
    if (main->presentedViewController()) main->dismissViewController(false);
    main->setViewControllers({});
    if (window_) {
      ViewController::setRootViewController(*window_, nullptr);
      window_->setHidden(true);
    }
    // The window is let go before the loop turns, so work still queued runs now and not in the
    // middle of the next test.
    window_.reset();
    uitest::turn();
    platform::RunLoop::main().runPending();
  }
  // Gives null when the page on top is not a feature page, for example a configuration page, so
  // callers check it before they use it.
  static Ref<JXFeatureConfirmationPageViewController> page(const Ref<JXFeatureConfirmationViewController>& walk) {
    return std::dynamic_pointer_cast<JXFeatureConfirmationPageViewController>(walk->topViewController());
  }
  // Puts title and state into one text, such as "Next (disabled)" or "Done"; "-" means that the
  // page has no right button.
  static std::string buttonTitle(const Ref<ViewController>& screen) {
    auto item = screen->navigationItem()->rightBarButtonItem();
    return item ? item->title() + (item->isEnabled() ? "" : " (disabled)") : "-";
  }
  // Row 0 accepts the feature and row 1 declines it. The result tells only whether the row could
  // be tapped, not what the choice led to.
  bool choose(const Ref<JXFeatureConfirmationPageViewController>& screen, long row) {
    bool tapped = uitest::tapRow(*screen->tableView(), {0, row});
    uitest::wait(0.3);
    return tapped;
  }
  // Looks the button up by its visible text, so asking for "Done" while the page reads "Next"
  // fails. The wait gives the next page time to arrive, or the walk time to close, before the
  // caller looks at the result.
  bool tapButton(const std::string& title) {
    auto view = uitest::findByText(*window_, title);
    bool tapped = view && uitest::tap(*view);
    uitest::wait(0.6);
    return tapped;
  }
  // One entry for each of the two rows, "v" for a marked one. A row without a cell counts as
  // unmarked.
  static std::vector<std::string> checkmarks(const Ref<JXFeatureConfirmationPageViewController>& screen) {
    std::vector<std::string> out;
    for (long r = 0; r < 2; ++r) {
      auto cell = screen->tableView()->cellForRowAtIndexPath({0, r});
      out.push_back(cell && cell->accessoryType() == TableViewCellAccessoryType::checkmark ? "v" : "-");
    }
    return out;
  }

  Ref<Window> window_;
};

// ---- The list and the record

TEST_F(FeatureConfirmationTest, OfferedListPerDevice) {
  // The second row changes only the system version and the third only the machine; each change
  // alone takes the camera feature off the list and leaves the other two.
  struct Case {
    const char* name;
    const char* machine;
    const char* version;
    std::vector<std::string> keys;
  } cases[] = {
      {"phone on 7", "iPhone5,2", "7.0", kAll},
      {"phone on 6", "iPhone5,2", "6.1", {kAll[0], kAll[1]}},
      {"tablet without camera", "iPad1,1", "7.0", {kAll[0], kAll[1]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto profile = phoneProfile(c.version);
    profile.machine = c.machine;
    platform::DeviceProfile::setCurrent(profile);
    // Without an account nothing is offered. No answer is recorded in the loop, so the same user
    // gets a full list each time.
    signIn("ann");
    EXPECT_EQ(keysOf(store()->featuresRequiringConfirmationForCurrentUser()), c.keys);
  }
  // Back to the phone, because the messages checked below name the iPhone.
  platform::DeviceProfile::setCurrent(phoneProfile());
  auto features = store()->featuresRequiringConfirmation();
  ASSERT_EQ(features.size(), 3u);
  EXPECT_EQ(features[0]->title(), "Synced Content Sharing");
  EXPECT_EQ(features[0]->message(),
            "Zelk can share your synced content with other Zelk apps on your network, allowing you to play back any "
            "content you have stored on your iPhone.");
  EXPECT_EQ(features[1]->message(),
            "Zelk can share your iPhone's photo albums with other Zelk apps on your network, allowing you to easily "
            "browse and view your photos.");
  EXPECT_EQ(features[2]->confirmLabel(), "Upload my photos");
  EXPECT_EQ(features[2]->denyLabel(), "Don't upload my photos");
  // The condition is a callable that may be unset, so it is tested before it is called.
  EXPECT_TRUE(features[0]->condition() && features[0]->condition()());
  for (const auto& f : features) EXPECT_TRUE(f->image()) << f->key();
  EXPECT_FALSE(features[2]->needsConfiguration()) << "no configuration page registered";
}

TEST_F(FeatureConfirmationTest, RecordPerUserOnOneDevice) {
  // Signed out nothing is offered, and flagging adds no user entry.
  EXPECT_FALSE(store()->featuresRequiringConfirmationForCurrentUser());
  store()->flagFeaturesAsConfirmedForCurrentUser(store()->featuresRequiringConfirmation());
  auto stored = defaults().objectForKey(JXCFeaturesRequiringConfirmationKey);
  ASSERT_TRUE(stored.dictionary());
  // The one entry shows that flagging did write the dictionary; the next check shows that no
  // feature was listed under the key for signed-out use.
  EXPECT_EQ(stored.dictionary()->size(), 1u);
  EXPECT_TRUE(recorded(std::string(JXCFeaturesRequiringConfirmationUnauthorizedKey)).empty());

  signIn("ann");
  auto offered = store()->featuresRequiringConfirmationForCurrentUser();
  EXPECT_EQ(keysOf(offered), kAll);
  store()->flagFeaturesAsConfirmedForCurrentUser(*offered);
  store()->flagFeaturesAsConfirmedForCurrentUser(*offered);  // no duplicates
  EXPECT_EQ(recorded("ann"), kAll);
  // With every feature answered the offer has no value at all, rather than being an empty list.
  EXPECT_FALSE(store()->featuresRequiringConfirmationForCurrentUser());

  // Another account on the same device is asked again; ann's record stays.
  signIn("bob");
  EXPECT_EQ(keysOf(store()->featuresRequiringConfirmationForCurrentUser()), kAll);
  // Only the first feature is answered, so the other two must still be offered, in their old
  // order.
  store()->flagFeaturesAsConfirmedForCurrentUser({store()->featuresRequiringConfirmation()[0]});
  EXPECT_EQ(recorded("bob"), std::vector<std::string>{kAll[0]});
  EXPECT_EQ(keysOf(store()->featuresRequiringConfirmationForCurrentUser()), (std::vector<std::string>{kAll[1], kAll[2]}));
  EXPECT_EQ(recorded("ann"), kAll);

  // Forgetting is per signed-in user; signed out it changes nothing.
  store()->resetConfirmedFeaturesForCurrentUser();
  EXPECT_TRUE(recorded("bob").empty());
  EXPECT_EQ(recorded("ann"), kAll);
  signOut();
  store()->resetConfirmedFeaturesForCurrentUser();
  EXPECT_EQ(recorded("ann"), kAll);
}

// A key that the program no longer offers must survive an update of the record. The stored list
// holds one such key, flagging adds three, and the result is four with the old one still in front.
TEST_F(FeatureConfirmationTest, AStoredKeyOfAnotherFeatureStays) {
  platform::Dictionary stored;
  stored["ann"] = platform::Value(platform::Array{platform::Value("JXCOldFeature")});
  defaults().setObject(JXCFeaturesRequiringConfirmationKey, platform::Value(stored));
  signIn("ann");
  EXPECT_EQ(store()->featureKeysConfirmedForUser(std::string("ann")), std::vector<std::string>{"JXCOldFeature"});
  store()->flagFeaturesAsConfirmedForCurrentUser(store()->featuresRequiringConfirmation());
  EXPECT_EQ(recorded("ann"), (std::vector<std::string>{"JXCOldFeature", kAll[0], kAll[1], kAll[2]}));
}

// ---- The pages

TEST_F(FeatureConfirmationTest, ThreeFeaturesWithTheCameraDeclined) {
  signIn("ann");
  // Each setting starts opposite to the answer given below: synced content goes from off to on,
  // photo albums and camera upload from on to off. An action that did not run would therefore
  // show.
  defaults().setBool("JXCShareSyncedContent", false);
  defaults().setBool("JXCShareAssets", true);
  JXCameraUploadManager::instance()->setEnabled(true);
  auto walk = present(*store()->featuresRequiringConfirmationForCurrentUser());
  auto first = page(walk);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->feature()->key(), kAll[0]);
  EXPECT_EQ(buttonTitle(first), "Next (disabled)");
  EXPECT_EQ(checkmarks(first), (std::vector<std::string>{"-", "-"}));
  // The first choice is the opposite of the final one, to check that a change of mind moves the
  // mark and decides which action counts.
  ASSERT_TRUE(choose(first, 1));
  ASSERT_TRUE(choose(first, 0));  // changed: only row 0 is marked
  EXPECT_EQ(checkmarks(first), (std::vector<std::string>{"v", "-"}));
  EXPECT_EQ(buttonTitle(first), "Next");
  ASSERT_TRUE(tapButton("Next"));
  EXPECT_TRUE(defaults().boolForKey("JXCShareSyncedContent")) << "the confirm action ran, not the deny action";

  auto second = page(walk);
  // Being a different object shows that a new page was pushed and the first one was not just
  // refilled.
  ASSERT_TRUE(second && second != first);
  EXPECT_EQ(second->feature()->key(), kAll[1]);
  ASSERT_TRUE(choose(second, 1));
  ASSERT_TRUE(tapButton("Next"));
  EXPECT_FALSE(defaults().boolForKey("JXCShareAssets"));

  auto third = page(walk);
  ASSERT_TRUE(third && third != second);
  EXPECT_EQ(third->feature()->key(), kAll[2]);
  // Answered pages stay on the stack, so the third feature makes three.
  EXPECT_EQ(walk->viewControllers().size(), 3u);
  ASSERT_TRUE(choose(third, 1));
  EXPECT_EQ(buttonTitle(third), "Done");
  EXPECT_TRUE(recorded("ann").empty()) << "nothing is recorded before the walk ends";
  ASSERT_TRUE(tapButton("Done"));
  EXPECT_FALSE(JXCameraUploadManager::instance()->isEnabled());
  EXPECT_TRUE(walk->finished());
  // Declined features are recorded as well: the record says that the user was asked, not that the
  // user agreed.
  EXPECT_EQ(recorded("ann"), kAll);
  EXPECT_FALSE(JXNavigationController::mainController()->presentedViewController());
}

TEST_F(FeatureConfirmationTest, CameraAcceptedGoesThroughItsConfigurationPage) {
  // Lives outside the factory so that the test can compare the page on the stack with the one that
  // was made.
  Ref<WizardPage> made;
  JXFeatureConfirmationController::setConfigurationPageFactory(JXCameraUploadHasConfirmedFeatureKey, [&made] {
    made = makeRef<WizardPage>();
    return made;
  });
  signIn("ann");
  auto features = *store()->featuresRequiringConfirmationForCurrentUser();
  ASSERT_TRUE(features.back()->needsConfiguration());
  // Only the camera feature is walked, so it is the first and the last page at once.
  auto walk = present({features.back()});
  auto camera = page(walk);
  ASSERT_TRUE(camera);
  EXPECT_EQ(buttonTitle(camera), "Next (disabled)") << "a configuration page may follow";
  // Declining needs no configuration, so the walk could end here and the button changes to "Done";
  // accepting below turns it back into "Next".
  ASSERT_TRUE(choose(camera, 1));
  EXPECT_EQ(buttonTitle(camera), "Done");
  ASSERT_TRUE(choose(camera, 0));
  EXPECT_EQ(buttonTitle(camera), "Next");
  ASSERT_TRUE(tapButton("Next"));
  ASSERT_EQ(walk->topViewController(), made);
  // The test never sets this, so the walk has told the page that nothing follows it.
  EXPECT_TRUE(made->last());
  // The feature is answered, but the walk is not over until its configuration page reports back.
  EXPECT_FALSE(walk->finished());
  made->done();
  uitest::wait(0.6);
  EXPECT_TRUE(walk->finished());
  EXPECT_EQ(recorded("ann"), std::vector<std::string>{kAll[2]});
}

TEST_F(FeatureConfirmationTest, TheProgramsCameraPageIsTheUploadSettingsScreenAsAWizardPage) {
  // The wiring of the program's page; the upload screen's own suite counts
  // its observers, and the shared engine it starts keeps some for the process.
  endStrictModeEarly();
  JXRegisterScreens();
  signIn("ann");
  auto features = *store()->featuresRequiringConfirmationForCurrentUser();
  ASSERT_TRUE(features.back()->needsConfiguration());
  auto walk = present({features.back()});
  ASSERT_TRUE(choose(page(walk), 0));
  ASSERT_TRUE(tapButton("Next"));
  auto settings = std::dynamic_pointer_cast<JXCameraUploadSettingsViewController>(walk->topViewController());
  ASSERT_TRUE(settings);
  // The same screen can be used outside a walk, so the test checks that it was made as a wizard
  // page and told that it is the last one.
  EXPECT_TRUE(settings->wizard());
  EXPECT_TRUE(settings->last());
  ASSERT_TRUE(tapButton("Done"));
  EXPECT_TRUE(walk->finished());
  EXPECT_EQ(recorded("ann"), std::vector<std::string>{kAll[2]});
  auto engine = JXCameraUploadManager::instance();
  EXPECT_TRUE(engine->isEnabled()) << "Done on the last page switches uploads on";
  // The upload engine is shared by the process and Done has just switched it on. It is switched
  // off and stopped before its queue is waited for, so no upload work runs on into later tests.
  engine->setEnabled(false);
  engine->stop();
  engine->waitForUploadQueue();
}

TEST_F(FeatureConfirmationTest, AConfigurationPageBeforeTheLastFeatureLeadsToTheNextFeature) {
  // The stack index of a configuration page is past its feature: each
  // page keeps its own feature instead.
  signIn("ann");
  auto configured = makeRef<WizardPage>();
  auto all = store()->featuresRequiringConfirmation();
  // Here the feature carries its configuration page itself, as the last argument, so no factory
  // has to be registered.
  auto first = JXFeature::featureWithKey("JXCTestFeature", "Test", "", nullptr, "Yes", "No", nullptr, nullptr, nullptr,
                                         false, configured);
  auto walk = present({first, all[0]});
  ASSERT_TRUE(choose(page(walk), 0));
  ASSERT_TRUE(tapButton("Next"));
  ASSERT_EQ(walk->topViewController(), configured);
  // Another feature follows, so this page must not present itself as the end of the walk.
  EXPECT_FALSE(configured->last());
  configured->done();
  uitest::wait(0.6);
  auto second = page(walk);
  ASSERT_TRUE(second);
  // By now the stack holds the first feature's page, its configuration page and this one. Counting
  // stack positions would look for a third feature, while the list has only two.
  EXPECT_EQ(second->feature(), all[0]);
  EXPECT_EQ(buttonTitle(second), "Done (disabled)");
  EXPECT_FALSE(walk->finished());
  ASSERT_TRUE(choose(second, 1));
  ASSERT_TRUE(tapButton("Done"));
  EXPECT_TRUE(walk->finished());
  // The walk records the features it was given, including one that the store itself does not
  // offer.
  EXPECT_EQ(recorded("ann"), (std::vector<std::string>{"JXCTestFeature", kAll[0]}));
}

TEST_F(FeatureConfirmationTest, OneFeatureReadsDone) {
  signIn("ann");
  auto walk = present({store()->featuresRequiringConfirmation()[1]});
  auto only = page(walk);
  EXPECT_EQ(buttonTitle(only), "Done (disabled)");
  // Whether the tap on a disabled button counts as a hit does not matter here; the check fails
  // only if the walk also ended.
  EXPECT_FALSE(tapButton("Done") && walk->finished()) << "disabled before a choice";
  ASSERT_TRUE(choose(only, 0));
  ASSERT_TRUE(tapButton("Done"));
  EXPECT_TRUE(defaults().boolForKey("JXCShareAssets"));
  EXPECT_EQ(recorded("ann"), std::vector<std::string>{kAll[1]});
}

TEST_F(FeatureConfirmationTest, HeaderLayout) {
  struct Case {
    const char* name;
    // The screen height selects the layout, while the header stays 320 wide. The extra value is
    // what the header needs besides its message: on the taller screen a text of 34 would give a
    // height of 344.
    double screenHeight;
    double pictureY, pictureHeight, extra;
  } cases[] = {{"568 points", 568, 40, 256, 310}, {"480 points", 480, 48, 152, 210}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto profile = phoneProfile();
    profile.screenHeight = c.screenHeight;
    platform::DeviceProfile::setCurrent(profile);
    // With an empty message the text adds nothing, so the height is the fixed part alone.
    auto empty = JXFeature::featureWithKey("k", "Title", "", nullptr, "a", "b", nullptr, nullptr, nullptr);
    auto header = JXFeatureHeaderView::withFeature(Rect::make(0, 0, 320, 320), empty);
    header->sizeToFit();
    EXPECT_EQ(header->frame().height(), c.extra) << "no message";
    auto feature = store()->featuresRequiringConfirmation()[0];
    header = JXFeatureHeaderView::withFeature(Rect::make(0, 0, 320, 320), feature);
    header->sizeToFit();
    // Measures the message on its own as wrapped bold 14 text. The width is 280, the 320 of the
    // header less 20 on each side, and the huge height leaves the number of lines open.
    const double text = TextMetrics::current()
                            ->sizeOfText(feature->message(), Font::boldSystemFont(14), {280, 1e300},
                                         LineBreakMode::wordWrap)
                            .height;
    // A measure of zero would let the height check below pass without the message having any
    // effect.
    EXPECT_GT(text, 0);
    EXPECT_EQ(header->frame().height(), text + c.extra);
    EXPECT_EQ(header->frame().width(), 320);
    header->layoutIfNeeded();
    header->layoutSubviews();
    EXPECT_EQ(header->titleLabel()->frame(), Rect::make(0, 20, 320, 30));
    EXPECT_EQ(header->imageView()->frame(), Rect::make(32, c.pictureY, 256, c.pictureHeight));
    // The label starts at 40 + 256 + 0 = 296 on the taller screen and at 40 + 152 + 8 = 200 on the
    // shorter one. Its height follows from that of the header, so on the taller screen it is the
    // text plus 14.
    EXPECT_EQ(header->messageLabel()->frame(),
              Rect::make(20, 40 + c.pictureHeight + (c.pictureY - 40), 280, header->frame().height() - c.pictureHeight - 40));
    EXPECT_TRUE(header->messageLabel()->numberOfLines() == 0);
  }
}

TEST_F(FeatureConfirmationTest, PicturesOfEachPage) {
  for (bool tablet : {false, true}) {
    platform::DeviceProfile::setCurrent(tablet ? tabletProfile() : phoneProfile());
    useAppLook(nullptr);
    signIn("ann");
    auto features = *store()->featuresRequiringConfirmationForCurrentUser();
    // The names below are indexed by feature, so there must be exactly three.
    ASSERT_EQ(features.size(), 3u);
    auto walk = present(features);
    const char* names[] = {"synced-content", "photo-albums", "camera-upload"};
    for (size_t i = 0; i < features.size(); ++i) {
      auto screen = page(walk);
      ASSERT_TRUE(screen);
      std::string device = tablet ? "tablet" : "phone";
      // The picture is taken before a row is chosen, as its caption says. The second page on a
      // phone is written as "feature-optin-photo-albums-phone".
      writePicture(*Renderer::renderScreen(), std::string("feature-optin-") + names[i] + "-" + device,
                   "Feature opt-in: " + features[i]->title(), "nothing chosen (" + device + ")");
      ASSERT_TRUE(choose(screen, 0));
      // The last page is left without tapping Done, so the walk never ends and nothing is
      // recorded. Otherwise the tablet round would be offered no features for the same user.
      if (i + 1 < features.size()) {
        ASSERT_TRUE(tapButton("Next"));
      }
    }
    // Dismisses the unfinished walk, so the next round can present its own from the same main
    // controller.
    closeWindow();
  }
}

}  // namespace
