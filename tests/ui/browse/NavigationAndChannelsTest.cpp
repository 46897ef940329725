// Opening directories from a browsing screen, the object events and the
// channel screens, against the tests' fake media server and the real
// content manager: the route of each kind of directory, the load errors,
// a channel's installation and removal with the stack rebuilt, identifiers
// that could reach another route, the hold sheet per kind of object, the
// channel info cell, and pictures of the channel screens.
#include <gtest/gtest.h>

#include <cmath>

#include "app/JXScreens.h"
#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCPathSegment.h"
#include "model/JXCChannelObject.h"
#include "model/JXChannelsRootObject.h"
#include "servers/JXConfigSettings.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncManager.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXQueueRootObject.h"
#include "platform/AlertView.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/alert/ActionSheet.h"
#include "platform/ui/controls/ConfirmButton.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "tests/ui/browse/ChannelServerRoutes.h"
#include "ui/browse/JXCatalogViewController.h"
#include "ui/browse/JXChannelInfoTableViewCell.h"
#include "ui/browse/JXChannelViewController.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/objectviews/JXIconObjectView.h"
#include "ui/sync/JXSyncItemViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using zelk::test::runUntil;
using zelk::test::browse::kChannelID;

namespace {

// Drives a browsing screen and the channel screens through the app's main navigation controller,
// with a fake media server answering their requests. Each fixture test starts from a fresh server
// record, listing_ and a catalog root_ showing that list; most then call show() to put a stack in
// a window, act on a screen directly and wait with runUntil() or awaitAlert() for the outcome. The
// navigation controller, content manager and screen table are shared by the whole process, so
// SetUp() and TearDown() both bring them to a known state. Objects made by directory() name
// listing_ as their container, which is how a test changes the context an object was opened from.
class NavigationAndChannelsTest : public zelk::test::UITest {
 protected:
  // The base class goes first, and the fake server must be running before its record is taken. A
  // failed ASSERT here leaves SetUp() early and the test body is skipped, but TearDown() still
  // runs, so it has to cope with members that were not set.
  void SetUp() override {
    UITest::SetUp();
    endStrictModeEarly();
    zelk::test::content::setOnline(true);
    ASSERT_TRUE(fake_.started());
    zelk::test::browse::installChannelRoutes(fake_);
    // The counter is static and raised before use, so the first test gets "srv-channels-1", the
    // next "srv-channels-2". No two tests in a run share a server identifier, and state kept under
    // one cannot answer for another.
    server_ = fake_.record("srv-channels-" + std::to_string(++serial_));
    JXContentManager::sharedManager()->setChannels({});
    JXRegisterScreens();
    // root_ shows this very object and directory() hands it out as container, so an identifier or
    // source set on listing_ later in a test is seen by both.
    listing_ = makeRef<JXCContainer>(Ref<JXCServer>(server_), std::string("/root"));
    root_ = JXCatalogViewController::withContainer(listing_);
  }
  // Takes the screen apart from the top down: running work, alerts and sheets, the presented
  // sheet, the stack, then the window. The result of each wait is ignored, so a HUD that stays up
  // costs at most 5 seconds here and does not hang the run.
  void TearDown() override {
    auto main = JXNavigationController::mainController();
    runUntil([&] { return main->visibleHUDTexts().empty() && !main->isInTransition(); }, 5);
    AlertView::dismissAll();
    ActionSheet::dismissAll();
    if (main->presentedSheet()) main->dismissPresentedNavigationSheet();
    runUntil([&] { return !main->isInTransition(); }, 2);
    // The main controller outlives the test, so the stack is emptied to let go of this test's
    // screens while the fake server is still there.
    main->setViewControllers({});
    // A test that did not call show() has no window, so the pointer is checked before it is used.
    if (window_) ViewController::setRootViewController(*window_, nullptr);
    window_.reset();
    JXContentManager::sharedManager()->setChannels({});
    // Gives work already queued on the main loop a short time to run before the screen table is
    // emptied and the base class tears down.
    platform::RunLoop::main().runFor(platform::Seconds(0.05));
    // Later tests find the screen table as they would without this one.
    for (int kind = 0; kind <= int(JXScreenKind::featureConfirmation); ++kind)
      JXScreenTable::setFactory(JXScreenKind(kind), nullptr);
    UITest::TearDown();
  }

  // Puts the stack into the shared main controller before that controller becomes the window's
  // root, so the window first shows with its screens in place. The stack may be empty, as in
  // Pictures, which fills it later. With look set the window wears the app's appearance, otherwise
  // it is taken off. The closing turn lets the first layout happen before the test acts.
  void show(std::vector<Ref<ViewController>> stack, bool look = false) {
    window_ = Window::make();
    if (look) useAppLook(window_.get());
    else takeAppLook(*window_);
    auto main = JXNavigationController::mainController();
    main->setViewControllers(std::move(stack));
    ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    uitest::turn();
  }
  static Ref<JXNavigationController> main() { return JXNavigationController::mainController(); }
  // True when no HUD shows and no transition runs. Waits combine it with the expected result, so
  // that a test does not go on in the middle of a push. A visible alert does not count as
  // unsettled.
  static bool settled() { return main()->visibleHUDTexts().empty() && !main()->isInTransition(); }

  // Builds the entry a user would open: the key is the route requested and the title is what error
  // alerts quote. The container is listing_; tests that need an entry listed elsewhere clear it
  // afterwards.
  Ref<JXCDirectoryObject> directory(const std::string& key, const std::string& title,
                                    JXCObjectType type = JXCObjectType::directory) {
    auto d = makeRef<JXCDirectoryObject>();
    d->setServer(server_);
    d->setKey(key);
    d->setTitle(title);
    d->setType(type);
    d->setContainer(listing_);
    return d;
  }
  // The newest alert once one shows (null after 5 s).
  static Ref<AlertView> awaitAlert() {
    // Set inside the predicate and kept between passes. An alert left from an earlier step
    // satisfies the wait at once, so a test must dismiss or answer the old one before waiting for
    // the next.
    Ref<AlertView> alert;
    runUntil([&] {
      auto alerts = AlertView::visibleAlerts();
      if (!alerts.empty()) alert = alerts.back();
      // Waiting for the HUD and transitions as well means the caller can tap a button or start
      // another navigation straight away.
      return alert != nullptr && settled();
    });
    return alert;
  }
  // Joins title and message so that one comparison checks both. A missing message leaves the
  // separator, as in "Channel Installed / ". A null alert becomes "(no alert)", which turns a
  // timeout into a readable mismatch where reading the pointer would crash.
  static std::string text(const Ref<AlertView>& a) {
    return a ? a->title().value_or("") + " / " + a->message().value_or("") : "(no alert)";
  }
  // Makes an installed channel in the shape the "/channels/all" route describes, with "/video/"
  // and the title as key. The store flag decides what holding it does: with it the screen offers
  // "Remove", without it an alert explains why the channel stays.
  Ref<JXCChannelObject> channel(const std::string& identifier, const std::string& title, bool store) {
    auto c = makeRef<JXCChannelObject>();
    c->setServer(server_);
    c->setIdentifier(identifier);
    c->setTitle(title);
    c->setKey("/video/" + title);
    c->setHasStoreServices(store);
    return c;
  }
  // Makes the tile that the event handlers take as argument. It is not added to any window: tests
  // pass it straight to objectViewTapped() or objectViewHeld(), so no touch has to be simulated.
  static Ref<JXIconObjectView> viewFor(const Ref<JXCContainer>& list, const Ref<JXCBaseObject>& item) {
    auto view = View::make<JXIconObjectView>(Rect::make(0, 0, 113, 104));
    view->initializeWithContainer(list, item, false);
    return view;
  }
  // Counts since the fake server started, as nothing here resets it; a test expecting 1 relies on
  // no earlier step having asked for the path. The query is not part of the path: "/search?type=1"
  // counts under "/search".
  std::size_t requestsTo(const std::string& path) const { return fake_.requestsTo("GET", path).size(); }

  // Declared first and so destroyed last: the server record, the list and the screens below go
  // before the server that answers them.
  zelk::test::FakeMediaServer fake_;
  Ref<JXServerConfig> server_;
  Ref<JXCContainer> listing_;
  Ref<JXCatalogViewController> root_;
  Ref<Window> window_;
  static inline int serial_ = 0;
};

// An identifier becomes one segment of a request path, so the check looks at what would end or
// leave that segment: "/", "?", "#", a space or a percent sign. Letters, digits, dots, dashes and
// underscores pass. "." and ".." consist of accepted characters and are refused as whole values
// because they step through the path; the empty text is refused too.
TEST(PathSegmentTest, IdentifiersThatCouldReachAnotherRouteAreRefused) {
  struct Case {
    const char* text;
    bool taken;
  };
  const Case cases[] = {{"com.zelkapp.plugins.youtube", true}, {"a_b-c.9", true}, {"a/b", false},
                        {"a?b=1", false},  {"a#b", false},  {"..", false}, {".", false}, {"", false},
                        {"%2F", false},    {"a b", false},  {"../uninstall", false}};
  for (const auto& c : cases) EXPECT_EQ(JXCPathSegment::checked(c.text).has_value(), c.taken) << c.text;
}

// The order of the checks matters. An unreachable server wins over the status, so 500 with the
// flag reads as unreachable and 500 without it as a server error. Status 0 reads as unreachable
// even when the flag is false. 404 has its own text, and other statuses, 200 included, fall
// through to the message that quotes the number.
TEST(LoadErrorTest, EachStatusHasItsMessage) {
  struct Case {
    int status;
    bool unreachable;
    const char* message;
  };
  const Case cases[] = {{0, true, "The server appears to be unreachable."},
                        // No answer at all: a server gone since its last reachability test.
                        {0, false, "The server appears to be unreachable."},
                        {500, true, "The server appears to be unreachable."},
                        {500, false, "The server encountered an error when trying to respond to the request."},
                        {404, false, "The server did not respond to the request."},
                        {200, false, "An unknown error occurred (200)"},
                        {403, false, "An unknown error occurred (403)"}};
  for (const auto& c : cases)
    EXPECT_EQ(JXMediaTableViewController::loadErrorMessage(c.status, c.unreachable), c.message) << c.status;
}

// Opens one directory per route from the same root screen and waits for that route's own sign of
// arrival: a pushed catalog, a preferences sheet, an action sheet, a play queue screen or an
// alert. Between cases everything is dismissed and the stack set back, so one case's result cannot
// satisfy the next.
TEST_F(NavigationAndChannelsTest, EachKindOfDirectoryTakesItsRoute) {
  fake_.answer("GET", "/prefs", 200,
               "<MediaContainer size=\"1\"><Setting id=\"a\" label=\"A\" type=\"text\" value=\"x\"/></MediaContainer>");
  fake_.answer("GET", "/folder", 200, "<MediaContainer size=\"1\"><Directory key=\"/x\" title=\"X\"/></MediaContainer>");
  fake_.answer("GET", "/empty", 200, "<MediaContainer size=\"0\"/>");
  fake_.answer("GET", "/said", 200, "<MediaContainer size=\"0\" header=\"Hello\" message=\"From the server\"/>");
  fake_.answer("GET", "/menu", 200,
               "<MediaContainer size=\"2\"><Directory key=\"/m1\" title=\"First\"/><Directory key=\"/m2\" title=\"Second\"/>"
               "</MediaContainer>");
  show({root_});
  // The name serves as key and title, which is why the failed load reads "Unable to load
  // /missing". An empty set function means a plain directory; arrived is polled until it holds or
  // the wait runs out.
  struct Case {
    const char* name;
    std::function<void(JXCDirectoryObject&)> set;
    std::function<bool()> arrived;
  };
  auto pushed = [&](std::function<bool(ViewController&)> test) {
    // Captures test by value: the returned function is stored in the case table and called long
    // after pushed() has returned, when a reference to its parameter would dangle.
    return [test] {
      auto top = main()->topViewController();
      return settled() && top && test(*top);
    };
  };
  // A plain directory has three outcomes depending on the reply: children open a catalog, an empty
  // list gives the standard "No items" alert, and an empty list with header and message shows
  // those instead. The playlist has no answer registered for its key, so only the kind of screen
  // is checked.
  const std::vector<Case> cases = {
      {"/folder", {}, pushed([&](ViewController& c) {
         auto catalog = dynamic_cast<JXCatalogViewController*>(&c);
         return catalog && catalog != root_.get() && catalog->container() &&
                catalog->container()->path() == std::optional<std::string>("/folder");
       })},
      {"/prefs", [](JXCDirectoryObject& d) { d.setPrefs(true); }, [] { return settled() && main()->presentedSheet(); }},
      {"/menu", [](JXCDirectoryObject& d) { d.setPopup(true); },
       [] {
         // The two entries of the "/menu" list become buttons in list order and "Cancel" is added
         // last, which makes three titles.
         auto sheets = ActionSheet::visibleSheets();
         return settled() && !sheets.empty() &&
                sheets.back()->buttonTitles() == std::vector<std::string>{"First", "Second", "Cancel"};
       }},
      {"/playlists/7/items", [](JXCDirectoryObject& d) { d.setType(JXCObjectType::playlist); },
       pushed([](ViewController& c) { return JXScreenTable::kindOf(c) == JXScreenKind::playQueue; })},
      {"/empty", {}, [] { return text(awaitAlert()) == "No items to display / This directory appears to be empty."; }},
      {"/said", {}, [] { return text(awaitAlert()) == "Hello / From the server"; }},
      {"/missing", {}, [] {
         return text(awaitAlert()) == "Unable to load /missing / The server did not respond to the request.";
       }},
  };
  fake_.answer("GET", "/missing", 404, "");
  for (const auto& c : cases) {
    auto d = directory(c.name, c.name);
    if (c.set) c.set(*d);
    root_->navigateToObject(d, nullptr);
    EXPECT_TRUE(runUntil(c.arrived)) << c.name;
    AlertView::dismissAll();
    ActionSheet::dismissAll();
    if (main()->presentedSheet()) main()->dismissPresentedNavigationSheet();
    // Dismissing the sheet may animate, so the stack is replaced after that transition has ended.
    runUntil([] { return !main()->isInTransition(); });
    main()->setViewControllers({root_});
    uitest::turn();
  }
  // A playlist listed in an "itunes" list opens as a catalog.
  listing_->setIdentifier(std::string("com.zelkapp.plugins.itunes"));
  // The same object type opened a play queue screen above. What differs is the identifier just set
  // on listing_, which is this entry's container.
  auto itunes = directory("/folder", "iTunes list", JXCObjectType::playlist);
  root_->navigateToObject(itunes, nullptr);
  EXPECT_TRUE(runUntil(pushed([](ViewController& c) { return dynamic_cast<JXCatalogViewController*>(&c) != nullptr; })));
  // Not a directory: nothing at all.
  const auto before = fake_.requests().size();
  root_->navigateToObject(makeRef<JXCMediaObject>(), nullptr);
  EXPECT_EQ(fake_.requests().size(), before);
}

// Covers two routes where the failure comes after the user has acted. A failed preferences request
// must not leave an empty sheet behind, and a failed search must leave the stack as it was. Both
// alerts name the directory's title, "Preferences" and "Search", and not its key.
TEST_F(NavigationAndChannelsTest, FailedPreferencesAndSearchesAreReportedNotOpened) {
  fake_.answer("GET", "/prefs", 500, "");
  fake_.answer("GET", "/search", 500, "");
  show({root_});
  auto prefs = directory("/prefs", "Preferences");
  prefs->setPrefs(true);
  root_->navigateToObject(prefs, nullptr);
  auto alert = awaitAlert();
  EXPECT_EQ(text(alert),
            "Unable to load Preferences / The server encountered an error when trying to respond to the request.");
  EXPECT_FALSE(main()->presentedSheet());
  AlertView::dismissAll();

  // The key already carries a query, so the search term has to be joined with "&" for both
  // parameters to arrive.
  auto search = directory("/search?type=1", "Search");
  search->setInput(true);
  search->setPrompt(std::string("Search for"));
  root_->navigateToObject(search, nullptr);
  auto prompt = awaitAlert();
  // The alert and its text field are both used below, so the test stops here if either is missing.
  ASSERT_TRUE(prompt && prompt->textField());
  EXPECT_EQ(prompt->title(), std::optional<std::string>("Search for"));
  // The text holds an ampersand and a space on purpose: sent unencoded, "a&b c" would be cut at
  // the ampersand and the query would arrive as "a".
  prompt->textField()->setText("a&b c");
  // Button 1 is the one that starts the search; the request awaited next is sent as a result of
  // this tap.
  prompt->tapButtonAtIndex(1);
  ASSERT_TRUE(runUntil([&] { return requestsTo("/search") == 1; }));
  const auto request = fake_.requestsTo("GET", "/search").front();
  EXPECT_EQ(request.param("type"), "1");
  EXPECT_EQ(request.param("query"), "a&b c");  // appended with "&", encoded whole
  auto failed = awaitAlert();
  EXPECT_EQ(text(failed), "Unable to load Search / The server encountered an error when trying to respond to the request.");
  EXPECT_EQ(main()->topViewController(), root_);
}

// Runs the same installer entry against three replies. The success and failure alerts come from
// the reply's code, while a reply without one is treated as a failed load with status -1. The
// closing check expects at least three requests for the channel list, one per case, the failed
// installations included.
TEST_F(NavigationAndChannelsTest, AnInstallerReplyShowsItsResult) {
  struct Case {
    std::string body;
    std::string alert;
  };
  // Two different names appear in these texts. "YouTube" in the failure is the title of the
  // listing's source, the channel being installed; "Install" in the last case is the title of the
  // entry that was opened.
  const Case cases[] = {
      {zelk::test::browse::resultCode(0), "Channel Installed / "},
      {zelk::test::browse::resultCode(3),
       "Problem Installing Channel / YouTube couldn't be installed. Please check the Zelk system log on your media "
       "server for more information, or contact us for support."},
      // No code: the outcome is unknown, and the user is told so.
      {"<MediaContainer size=\"0\"/>", "Unable to load Install / An unknown error occurred (-1)"},
  };
  show({root_});
  auto source = directory("/system/channeldirectory/apps/" + kChannelID, "YouTube");
  source->setContainer(nullptr);  // listed one level up, not in the list it leads to
  listing_->setSource(source);
  const std::string path = "/system/channeldirectory/apps/" + kChannelID + "/install";
  for (const auto& c : cases) {
    // Registering the path again replaces its answer, including the one from
    // installChannelRoutes(), so each pass sees its own body.
    fake_.answer("GET", path, 200, c.body);
    root_->navigateToObject(directory(path, "Install", JXCObjectType::installer), nullptr);
    // A HUD or an alert shows that the entry was taken up at all; awaitAlert() then waits for the
    // HUD to go.
    EXPECT_TRUE(runUntil([] { return !main()->visibleHUDTexts().empty() || !AlertView::visibleAlerts().empty(); }));
    EXPECT_EQ(text(awaitAlert()), c.alert);
    AlertView::dismissAll();
  }
  // Each installation refreshed the server's channel list.
  EXPECT_TRUE(runUntil([&] { return requestsTo("/channels/all") >= 3; }));
}

// Starts an installation from a screen above the root and follows the alert's buttons. The root
// screen stays at the bottom, the screen the installation was started from goes, and a channel
// screen takes its place, followed by the channel's own catalog if the user chose to go there.
TEST_F(NavigationAndChannelsTest, AfterAnInstallationTheStackIsRebuilt) {
  // Shows a different list from the one the installer entry belongs to. The alert still names
  // YouTube, because that comes from the source of the entry's container, listing_.
  auto other = JXCatalogViewController::withContainer(makeRef<JXCContainer>(Ref<JXCServer>(server_), std::string("/other")));
  auto source = directory("/system/channeldirectory/apps/" + kChannelID, "YouTube");
  source->setContainer(nullptr);  // listed one level up, not in the list it leads to
  listing_->setSource(source);
  const std::string path = "/system/channeldirectory/apps/" + kChannelID + "/install";
  // Returns the alert unanswered so that each part can tap its own button. It uses EXPECT because
  // a fatal gtest assertion cannot be used in a function that returns a value; callers check for
  // null themselves.
  auto install = [&] {
    other->navigateToObject(directory(path, "Install", JXCObjectType::installer), nullptr);
    auto alert = awaitAlert();
    EXPECT_EQ(text(alert), "Channel Installed / ");
    return alert;
  };
  server_->setChannels(std::vector<Ref<JXCObject>>{channel(kChannelID, "YouTube", true)});
  show({root_, other});

  // "Back to Channels": root, channel screen.
  auto alert = install();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), std::optional<std::string>("Close"));
  EXPECT_EQ(alert->buttonTitleAtIndex(1), std::optional<std::string>("Go to YouTube"));
  // The alert's buttons are 0 to close, 1 to go to the channel and 2 to go back to the channel
  // list.
  alert->tapButtonAtIndex(2);
  ASSERT_TRUE(runUntil([] { return settled() && main()->viewControllers().size() == 2; }));
  EXPECT_EQ(main()->viewControllers()[0], root_);
  EXPECT_TRUE(std::dynamic_pointer_cast<JXChannelViewController>(main()->viewControllers()[1]));

  // "Go to YouTube": root, channel screen, the channel's catalog.
  main()->setViewControllers({root_, other});
  uitest::turn();
  alert = install();
  ASSERT_TRUE(alert);
  alert->tapButtonAtIndex(1);
  ASSERT_TRUE(runUntil([] { return settled() && main()->viewControllers().size() == 3; }));
  const auto stack = main()->viewControllers();
  EXPECT_EQ(stack[0], root_);
  EXPECT_TRUE(std::dynamic_pointer_cast<JXChannelViewController>(stack[1]));
  auto catalog = std::dynamic_pointer_cast<JXCatalogViewController>(stack[2]);
  ASSERT_TRUE(catalog && catalog->container());
  // The identifier in this path is the last segment of the source's key:
  // "/system/channeldirectory/apps/" followed by kChannelID leads to "/:/plugins/" + kChannelID +
  // "/root".
  EXPECT_EQ(catalog->container()->path(), std::optional<std::string>("/:/plugins/" + kChannelID + "/root"));
  EXPECT_EQ(catalog->container()->childCount(), 2u);
  // The catalog's root is the channel object itself, so the screen still knows which channel its
  // list belongs to.
  auto root = std::dynamic_pointer_cast<JXCChannelObject>(catalog->container()->root());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->identifier(), std::optional<std::string>(kChannelID));

  // A channel root that does not load is reported; the stack stays.
  fake_.answer("GET", "/:/plugins/" + kChannelID + "/root", 500, "");
  main()->setViewControllers({root_, other});
  uitest::turn();
  alert = install();
  ASSERT_TRUE(alert);
  alert->tapButtonAtIndex(1);
  EXPECT_EQ(text(awaitAlert()),
            "Unable to load YouTube / The server encountered an error when trying to respond to the request.");
  // Compares the screens by identity. The channel's root is loaded before the stack is touched, so
  // a failure leaves the user where the installation was started.
  EXPECT_EQ(main()->viewControllers(), (std::vector<Ref<ViewController>>{root_, other}));
}

// Holds a channel twice, cancelling the first time and removing it the second. The request count
// after each pass tells the two apart: 0 after "Cancel", 1 after "Remove".
TEST_F(NavigationAndChannelsTest, HoldingAStoreChannelRemovesItFromTheServer) {
  auto youtube = channel(kChannelID, "YouTube", true);
  auto other = channel("com.zelkapp.plugins.other", "Other", true);
  // The channels go into two lists. The screen shows the content manager's merged list, while a
  // removal takes the channel out of the server's own list, which is checked at the end.
  server_->setChannels(std::vector<Ref<JXCObject>>{youtube, other});
  JXContentManager::sharedManager()->setChannels({youtube, other});
  auto screen = JXChannelViewController::withContainer(nullptr);
  show({root_, screen});
  EXPECT_EQ(screen->title(), "Channels");
  ASSERT_TRUE(screen->container());
  EXPECT_EQ(screen->container()->childCount(), 2u);
  // Atomic, so the observer may run on any thread. It is captured by reference and declared before
  // the token, so it outlives it.
  std::atomic<int> posted{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "JXCServerChannelsDidUpdate", [&](const platform::Notification&) { ++posted; });

  auto view = viewFor(screen->container(), youtube);
  screen->objectViewHeld(*view);
  auto sheets = ActionSheet::visibleSheets();
  // The size is asserted before the first element is read, since indexing an empty vector is
  // undefined.
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->title(), std::optional<std::string>("YouTube"));
  EXPECT_EQ(sheets[0]->buttonTitles(), (std::vector<std::string>{"Remove", "Cancel"}));
  sheets[0]->tapButtonAtIndex(1);  // Cancel: the server is left alone
  // A predicate that is never true simply runs the main loop for the given time. Here it gives an
  // unwanted request 0.1 seconds to show up before the count is read.
  runUntil([] { return false; }, 0.1);
  EXPECT_EQ(requestsTo("/system/zelkonline/apps/" + kChannelID + "/uninstall"), 0u);

  screen->objectViewHeld(*view);
  sheets = ActionSheet::visibleSheets();
  ASSERT_EQ(sheets.size(), 1u);
  sheets[0]->tapButtonAtIndex(0);
  // Waits for the notification and not for the request, because the request is seen by the server
  // before its reply has changed the channel list.
  ASSERT_TRUE(runUntil([&] { return posted.load() > 0 && settled(); }));
  EXPECT_EQ(requestsTo("/system/zelkonline/apps/" + kChannelID + "/uninstall"), 1u);
  // The fake's "/channels/all" answer still lists YouTube and does not know "Other". Finding just
  // "Other" here shows that the entry was taken out of the list held by the record, not fetched
  // again.
  const auto left = server_->channels().value_or(std::vector<Ref<JXCObject>>{});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], other);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

// Feeds the removal and the "Go to" button identifiers that would change the request's path, and
// expects an alert and no request. In the removal path
// "/system/zelkonline/apps/a/../../library/sections/1/uninstall" the dots would resolve to
// "/system/zelkonline/library/sections/1/uninstall"; with "x?y=1" the path would end at "x" and
// "/uninstall" would become part of the query.
TEST_F(NavigationAndChannelsTest, ARemovalNeverSendsAnIdentifierThatLeavesItsSegment) {
  auto screen = JXChannelViewController::withContainer(nullptr);
  show({root_, screen});
  for (const char* identifier : {"a/../../library/sections/1", "x?y=1", "x#frag", "..", ".", ""}) {
    const auto before = fake_.requests().size();
    // The sheet is built by hand and its dismissal reported directly with index 0, the "Remove"
    // button, so the check is reached without holding a tile.
    auto sheet = makeRef<JXStoreActionSheet>(std::string("Bad"));
    sheet->identifier = identifier;
    sheet->object = channel(identifier, "Bad", true);
    screen->actionSheetDidDismiss(*sheet, 0);
    EXPECT_EQ(text(awaitAlert()), "Unable to load Remove Channel / The channel's identifier is not valid.") << identifier;
    AlertView::dismissAll();
    // Leaves time for a request that was wrongly sent to arrive before the totals are compared.
    runUntil([] { return false; }, 0.05);
    EXPECT_EQ(fake_.requests().size(), before) << identifier;
  }
  // "Go to" after an installation takes the same care with the listing's key.
  auto source = directory("/system/channeldirectory/apps/..", "Odd");
  source->setContainer(nullptr);  // listed one level up, not in the list it leads to
  listing_->setSource(source);
  fake_.answer("GET", "/install-odd", 200, zelk::test::browse::resultCode(0));
  root_->navigateToObject(directory("/install-odd", "Install", JXCObjectType::installer), nullptr);
  auto alert = awaitAlert();
  ASSERT_TRUE(alert);
  main()->setViewControllers({root_});
  // The source's key ends in "..", which would be taken as the identifier. It is refused when the
  // user asks to go there, not when the installation finishes.
  alert->tapButtonAtIndex(1);
  EXPECT_EQ(text(awaitAlert()), "Unable to load Odd / The channel's identifier is not valid.");
  EXPECT_EQ(requestsTo("/:/plugins/../root"), 0u);
}

// Channels without store services cannot be removed through the directory, so holding one explains
// why. The iTunes identifier gets the built-in text and another identifier the manual one, both
// quoting the title. An object that is not a channel gives neither alert nor sheet, which the null
// text stands for.
TEST_F(NavigationAndChannelsTest, ChannelsThatTheDirectoryDoesNotManageAreExplained) {
  auto screen = JXChannelViewController::withContainer(nullptr);
  show({root_, screen});
  struct Case {
    Ref<JXCBaseObject> item;
    const char* alert;
  };
  const Case cases[] = {
      {channel("com.zelkapp.plugins.itunes", "iTunes", false),
       "Built-in Channel / The iTunes channel is part of the Zelk Media Server and can't be removed."},
      {channel("com.example.hand", "Hand Made", false),
       "Unmanaged Channel / The Hand Made channel is not managed by the Zelk Channel Directory and needs to be removed "
       "manually."},
      {makeRef<JXCMediaObject>(), nullptr},
  };
  for (const auto& c : cases) {
    auto view = viewFor(screen->container(), c.item);
    screen->objectViewHeld(*view);
    if (c.alert) EXPECT_EQ(text(awaitAlert()), c.alert);
    else EXPECT_TRUE(AlertView::visibleAlerts().empty() && ActionSheet::visibleSheets().empty());
    AlertView::dismissAll();
  }
}

// Checks when the screen replaces its container: on the main thread after a notification while it
// is on top, and on its next appearance when it was covered. The counts follow the merged list
// from 0 to 1, stay at 1 under the cover and become 2 once it is popped.
TEST_F(NavigationAndChannelsTest, TheChannelScreenFollowsTheMergedList) {
  auto screen = JXChannelViewController::withContainer(nullptr);
  show({root_, screen});
  EXPECT_EQ(screen->container()->childCount(), 0u);
  EXPECT_EQ(screen->tableState().style(), JXCatalogViewStyle::icon);
  EXPECT_EQ(screen->container()->root(), JXChannelsRootObject::sharedInstance());
  // Holding the reference keeps the old container alive, so a new one cannot be given the same
  // address and look unchanged.
  const auto first = screen->container();
  // Posted from another thread: the container changes on main.
  std::thread poster([] {
    JXContentManager::sharedManager()->setChannels({makeRef<JXCChannelObject>()});
    platform::NotificationCenter::defaultCenter().post(JXCChannelsDidUpdate);
  });
  // The thread has finished posting, but the main loop has not run since. The container must
  // therefore still be the first one, which shows that the observer did not rebuild it on the
  // posting thread.
  poster.join();
  EXPECT_EQ(screen->container(), first);
  ASSERT_TRUE(runUntil([&] { return screen->container() != first; }));
  EXPECT_EQ(screen->container()->childCount(), 1u);
  // Covered by another screen: rebuilt on the next appearance only.
  auto cover = JXCatalogViewController::withContainer(makeRef<JXCContainer>());
  main()->pushViewController(cover, false);
  uitest::turn();
  // Taken after the push has settled, so it is the container the hidden screen must still hold
  // after the notification.
  const auto covered = screen->container();
  JXContentManager::sharedManager()->setChannels({makeRef<JXCChannelObject>(), makeRef<JXCChannelObject>()});
  platform::NotificationCenter::defaultCenter().post(JXCChannelsDidUpdate);
  runUntil([] { return false; }, 0.1);
  EXPECT_EQ(screen->container(), covered);
  main()->popViewControllerAnimated(false);
  uitest::turn();
  EXPECT_EQ(screen->container()->childCount(), 2u);
}

// The button needs a current server. Without one the user is asked to choose, and with one the
// server's channel directory opens as a catalog.
TEST_F(NavigationAndChannelsTest, TheAddButtonOpensTheCurrentServersChannelDirectory) {
  auto screen = JXChannelViewController::withContainer(nullptr);
  show({root_, screen});
  auto settings = JXConfigSettings::sharedInstance();
  // The settings object is shared by the whole process, so the server selected before is kept to
  // be put back at the end.
  const auto previous = settings->currentServer();
  settings->setCurrentServer(nullptr, false);
  screen->addChannels();
  auto alert = awaitAlert();
  EXPECT_EQ(text(alert), "You don't have a default server selected. / Would you like to choose one now?");
  AlertView::dismissAll();
  settings->setCurrentServer(server_, false);
  screen->addChannels();
  ASSERT_TRUE(runUntil([&] {
    auto top = std::dynamic_pointer_cast<JXCatalogViewController>(main()->topViewController());
    // The top screen must differ from the channel screen, so that the one already showing cannot
    // pass for the directory.
    return settled() && top && top != screen && top->container();
  }));
  auto directoryScreen = std::dynamic_pointer_cast<JXCatalogViewController>(main()->topViewController());
  EXPECT_EQ(directoryScreen->container()->path(), std::optional<std::string>("/system/channeldirectory"));
  EXPECT_EQ(directoryScreen->container()->root(), JXChannelsRootObject::sharedInstance());
  settings->setCurrentServer(previous, false);
}

TEST_F(NavigationAndChannelsTest, TheHoldSheetOffersTheRowsOfEachKindOfObject) {
  // The rows are asked of a screen that is not shown, so connectivity changes reach no catalog.
  auto bare = makeRef<JXMediaTableViewController>();
  auto list = makeRef<JXCContainer>(Ref<JXCServer>(server_), std::string("/library/sections/1/all"));
  // Builds an object that differs in just what the rows depend on. media picks the class, since
  // albums, shows and playlists are directories, and listedIn is the path of the list it appears
  // in.
  auto item = [&](JXCObjectType type, bool media, const std::string& listedIn = "/library/sections/1/all") {
    Ref<JXCBaseObject> o = media ? Ref<JXCBaseObject>(makeRef<JXCMediaObject>()) : makeRef<JXCDirectoryObject>();
    o->setType(type);
    o->setServer(server_);
    o->setKey(std::string("/library/metadata/1"));
    o->setTitle(std::string("Thing"));
    o->setContainerPath(listedIn);
    return o;
  };
  auto queued = item(JXCObjectType::movie, true);
  // The queue's root is what marks this as a queue item: compared with the plain movie it gains
  // "Remove from Queue" and loses "Add to Playlist...".
  queued->setRoot(JXQueueRootObject::sharedInstance());
  auto trailer = item(JXCObjectType::movie, true);
  std::dynamic_pointer_cast<JXCMediaObject>(trailer)->setPrimaryExtraKey(std::string("/library/metadata/9"));
  struct Case {
    const char* name;
    Ref<JXCBaseObject> object;
    bool online;
    std::vector<std::string> rows;
  };
  // Read against each other, the cases give the rules. Going offline removes the playlist row from
  // a movie and leaves a show with "Information" alone. An extra key adds "Play Trailer" before
  // "Information". An album keeps "Shuffle" in a section list but not when listed on deck.
  const Case cases[] = {
      {"movie online", item(JXCObjectType::movie, true), true, {"Play Now", "Add to Playlist...", "Information"}},
      {"movie with trailer", trailer, true, {"Play Now", "Add to Playlist...", "Play Trailer", "Information"}},
      {"track online", item(JXCObjectType::track, true), true, {"Play Now", "Shuffle", "Add to Playlist..."}},
      {"playlist online", item(JXCObjectType::playlist, false), true, {"Play Now", "Shuffle"}},
      {"album on deck", item(JXCObjectType::album, false, "/library/onDeck"), true,
       {"Play Now", "Add to Playlist...", "Information"}},
      {"queue item", queued, true, {"Play Now", "Information", "Remove from Queue"}},
      {"movie offline", item(JXCObjectType::movie, true), false, {"Play Now", "Information"}},
      {"album offline", item(JXCObjectType::album, false), false, {"Play Now", "Shuffle", "Information"}},
      {"show offline", item(JXCObjectType::show, false), false, {"Information"}},
  };
  for (const auto& c : cases) {
    // Set before the rows are asked for, because they depend on connectivity at that moment.
    zelk::test::content::setOnline(c.online);
    auto view = viewFor(list, c.object);
    std::vector<std::string> titles;
    // Asks for the rows alone; no sheet opens, so there is nothing to dismiss between cases.
    for (const auto& row : bare->holdActionsForView(*view)) titles.push_back(row->title().value_or(""));
    EXPECT_EQ(titles, c.rows) << c.name;
  }
  zelk::test::content::setOnline(true);
  runUntil([] { return false; }, 0.3);  // the connectivity posts have been delivered
  show({root_});
  // The sheet itself: the rows, then "Cancel".
  auto view = viewFor(list, item(JXCObjectType::movie, true));
  root_->objectViewHeld(*view);
  auto sheets = ActionSheet::visibleSheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->buttonTitles(), (std::vector<std::string>{"Play Now", "Add to Playlist...", "Information", "Cancel"}));
  ActionSheet::dismissAll();
  // No sheet for a library section or channel tile, while dragging, or below the top screen.
  root_->objectViewHeld(*viewFor(list, channel(kChannelID, "YouTube", true)));
  root_->setHandleObjectEvents(false);
  root_->objectViewHeld(*view);
  root_->setHandleObjectEvents(true);
  // A screen on top of root_ is the last of the three refusals. The single check below covers them
  // all, since a sheet from any of the holds would still be visible.
  main()->pushViewController(JXCatalogViewController::withContainer(makeRef<JXCContainer>()), false);
  uitest::turn();
  root_->objectViewHeld(*view);
  EXPECT_TRUE(ActionSheet::visibleSheets().empty());
}

// Starts a sync from an item and expects its settings screen inside a navigation controller
// presented over the main one.
TEST_F(NavigationAndChannelsTest, TheSyncRowOpensTheSyncItemScreen) {
  // Starts from an empty list in the shared manager; it is taken out again at the end, after the
  // sheet has been dismissed.
  JXCSyncManager::sharedManager()->setSyncList(makeRef<JXCSyncList>());
  show({root_});
  auto list = makeRef<JXCContainer>(Ref<JXCServer>(server_), std::string("/library/sections/1/all"));
  // Loads the list from text, so the movie gets its section and sync attributes as it would from a
  // server's reply, without a request.
  ASSERT_TRUE(list->loadXMLData(
      "<MediaContainer identifier=\"com.zelkapp.plugins.library\" librarySectionUUID=\"uuid-1\">"
      "<Video key=\"/library/metadata/1\" ratingKey=\"1\" type=\"movie\" title=\"Heat\" allowSync=\"1\"/>"
      "</MediaContainer>"));
  auto movie = std::dynamic_pointer_cast<JXCBaseObject>(list->children().at(0));
  auto view = viewFor(list, movie);
  root_->syncObject(movie, nullptr, *view);
  // Ends on either outcome, an alert or a sheet that has finished appearing, so a failure shows at
  // once and not after the full 5 seconds. The next check tells which it was.
  zelk::test::runUntil([&] {
    auto shown = main()->presentedViewController();
    return !platform::AlertView::visibleAlerts().empty() || (shown && !shown->isBeingPresented());
  }, 5);
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  auto nav = std::dynamic_pointer_cast<platform::ui::NavigationController>(main()->presentedViewController());
  ASSERT_TRUE(nav && !nav->viewControllers().empty()) << "a phone shows it as a sheet";
  auto sync = std::dynamic_pointer_cast<JXSyncItemViewController>(nav->viewControllers().front());
  ASSERT_TRUE(sync);
  ASSERT_TRUE(sync->syncItem());
  EXPECT_EQ(sync->syncItem()->title(), std::optional<std::string>("Heat"));
  main()->dismissViewController(false);
  uitest::turn();
  JXCSyncManager::sharedManager()->setSyncList(nullptr);
}

// The extra key alone makes the "Play Trailer" row appear; whether there is a trailer is found out
// when it is chosen. Neither the object nor the reply for its key lists one, so the user gets an
// alert.
TEST_F(NavigationAndChannelsTest, AMissingTrailerIsReportedOnMain) {
  show({root_});
  auto list = makeRef<JXCContainer>(Ref<JXCServer>(server_), std::string("/library/sections/1/all"));
  auto movie = makeRef<JXCMediaObject>();
  movie->setType(JXCObjectType::movie);
  movie->setServer(server_);
  movie->setKey(std::string("/library/metadata/1"));
  movie->setPrimaryExtraKey(std::string("/library/metadata/9"));
  // The item holds no extras, and its server's answer carries none either.
  fake_.answer("GET", "/library/metadata/1", 200,
               "<MediaContainer size=\"1\"><Video key=\"/library/metadata/1\" type=\"movie\" title=\"One\"/></MediaContainer>");
  auto view = viewFor(list, movie);
  Ref<JXAction> trailer;
  for (const auto& row : root_->holdActionsForView(*view))
    if (row->title() == std::optional<std::string>("Play Trailer")) trailer = row;
  ASSERT_TRUE(trailer);
  // block() returns the row's action and the second pair of parentheses runs it, as choosing the
  // row would.
  trailer->block()();
  EXPECT_EQ(text(awaitAlert()), "Unable to play trailer / No trailer was found for this item.");
}

// Sends three taps to the same screen: an object that is not a directory, a directory while object
// events are off, and the same directory with them on again. Just the last may open a screen.
TEST_F(NavigationAndChannelsTest, ATapOpensADirectoryAndIgnoresOtherObjects) {
  fake_.answer("GET", "/folder", 200, "<MediaContainer size=\"1\"><Directory key=\"/x\" title=\"X\"/></MediaContainer>");
  show({root_});
  auto other = makeRef<JXCBaseObject>();
  root_->objectViewTapped(*viewFor(listing_, other));
  runUntil([] { return false; }, 0.05);
  EXPECT_EQ(main()->topViewController(), root_);
  root_->setHandleObjectEvents(false);
  root_->objectViewTapped(*viewFor(listing_, directory("/folder", "Folder")));
  runUntil([] { return false; }, 0.05);
  // The path was not asked for at all, so the tap was dropped before any loading began.
  EXPECT_EQ(requestsTo("/folder"), 0u);
  root_->setHandleObjectEvents(true);
  root_->objectViewTapped(*viewFor(listing_, directory("/folder", "Folder")));
  ASSERT_TRUE(runUntil([&] { return settled() && main()->topViewController() != root_; }));
}

// Follows one cell from having no screen to having one, and from no channels to some. The button's
// title is settled when the cell is made, while its target is chosen at each click from the
// channels known by then.
TEST_F(NavigationAndChannelsTest, TheInfoCellLeadsToTheListOrTheDirectory) {
  show({root_});
  fake_.answer("GET", "/system/plugins/all", 200,
               "<MediaContainer size=\"1\">" + zelk::test::browse::channelElement(kChannelID, "YouTube", true) +
                   "</MediaContainer>");
  auto settings = JXConfigSettings::sharedInstance();
  const auto previous = settings->currentServer();
  settings->setCurrentServer(server_, false);
  auto cell = JXChannelInfoTableViewCell::make();
  EXPECT_EQ(cell->reuseIdentifier(), "JXChannelInfoTableViewCell");
  EXPECT_EQ(cell->button()->buttonTitle(), "GET CHANNELS");
  cell->setFrame(Rect::make(0, 0, 320, 120));
  cell->layoutIfNeeded();
  // With a width of 320 the image starts at 76 and ends at 314, so it keeps 6 points from the
  // right edge.
  EXPECT_EQ(cell->backgroundImage()->frame(), Rect::make(320 - 244, 0, 238, 116));
  EXPECT_EQ(cell->infoLabel()->frame(), Rect::make(16, 4, 250, 70));
  EXPECT_EQ(cell->button()->frame().origin.x, 16);  // grows left from width + 16
  EXPECT_EQ(cell->button()->frame().origin.y, 80);
  cell->buttonClicked();  // no screen: nothing
  runUntil([] { return false; }, 0.05);
  EXPECT_EQ(requestsTo("/system/channeldirectory"), 0u);
  cell->setViewController(root_);
  // Goes through the button's touch event and so also checks that the button is wired to the cell;
  // the other clicks call the handler directly.
  cell->button()->sendActionsForControlEvents(kControlEventTouchUpInside);
  ASSERT_TRUE(runUntil([&] { return settled() && main()->topViewController() != root_; }));
  EXPECT_EQ(requestsTo("/system/channeldirectory"), 1u);

  // Channels arrived after the cell was made: its title stays, its target follows.
  main()->setViewControllers({root_});
  uitest::turn();
  // No notification is posted, so the cell is told to lay out again by hand.
  JXContentManager::sharedManager()->setChannels({channel(kChannelID, "YouTube", true)});
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->button()->buttonTitle(), "GET CHANNELS");
  // With channels present the anchor is a fixed 154; without them it follows the button's width.
  EXPECT_EQ(cell->button()->anchorPoint().x, 154);
  cell->buttonClicked();
  ASSERT_TRUE(runUntil([&] { return settled() && main()->topViewController() != root_; }));
  EXPECT_EQ(requestsTo("/system/plugins/all"), 1u);
  EXPECT_EQ(JXChannelInfoTableViewCell::make()->button()->buttonTitle(), "VIEW CHANNELS");
  settings->setCurrentServer(previous, false);
}

// Runs the four combinations of device and channel state at one width. The device decides the
// frames, the font and the button's height on the cell, and the channel state changes nothing but
// the button's horizontal anchor. The image keeps the same right margin on both: 456 + 238 and 366
// + 328 are both 694.
TEST_F(NavigationAndChannelsTest, TheInfoCellLaysOutPerDeviceAndChannelState) {
  struct Case {
    bool tablet;
    bool channels;
    Rect image, label;
    Point anchor;  // x < 0: the button's width plus -x
  };
  const double w = 700;
  const Case cases[] = {
      {false, false, Rect::make(w - 244, 0, 238, 116), Rect::make(16, 4, 250, 70), {-16, 80}},
      {false, true, Rect::make(w - 244, 0, 238, 116), Rect::make(16, 4, 250, 70), {154, 80}},
      {true, false, Rect::make(w - 334, 0, 328, 160), Rect::make(26, 4, 360, 100), {-26, 116}},
      {true, true, Rect::make(w - 334, 0, 328, 160), Rect::make(26, 4, 360, 100), {164, 116}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tablet ? "tablet" : "phone") + (c.channels ? ", channels" : ", none"));
    // The profile and the channels are set before the cell is made, since its font and button
    // title are chosen then.
    platform::DeviceProfile::setCurrent(c.tablet ? platform::ui::tabletProfile()
                                                 : platform::ui::phoneProfile());
    JXContentManager::Objects channels;
    if (c.channels) channels.push_back(channel(kChannelID, "YouTube", true));
    JXContentManager::sharedManager()->setChannels(channels);
    auto cell = JXChannelInfoTableViewCell::make();
    EXPECT_EQ(cell->infoLabel()->font(), platform::ui::Font::boldSystemFont(c.tablet ? 16 : 13));
    cell->setFrame(Rect::make(0, 0, w, 170));
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->backgroundImage()->frame(), c.image);
    EXPECT_EQ(cell->infoLabel()->frame(), c.label);
    const double width = cell->button()->frame().size.width;
    // A negative anchor stands for the button's width plus a margin, cut to a whole number: a
    // width of 120.5 with -16 gives 136.5 and so 136. The width depends on the title's text, so it
    // is read from the button and not written in the table.
    EXPECT_EQ(cell->button()->anchorPoint().x, c.anchor.x < 0 ? std::trunc(width - c.anchor.x) : c.anchor.x);
    EXPECT_EQ(cell->button()->anchorPoint().y, c.anchor.y);
  }
  JXContentManager::sharedManager()->setChannels({});
}

// Writes pictures of the screens for people to look at; apart from requiring an image it compares
// nothing. The steps share one window and depend on order, as the channels set for the second
// picture are still there for the last.
TEST_F(NavigationAndChannelsTest, Pictures) {
  show({}, true);
  // The ASSERT leaves just this lambda, so one failed picture does not stop the others.
  auto picture = [&](const std::string& name, const std::string& screen, const std::string& state) {
    uitest::turn();
    // Lets animations of sheets and alerts finish, with a turn on either side, so the picture
    // shows their final state.
    platform::RunLoop::main().runFor(platform::Seconds(0.3));
    uitest::turn();
    auto image = Renderer::renderScreen();
    ASSERT_TRUE(image);
    writePicture(*image, name, screen, state);
  };
  auto empty = JXChannelViewController::withContainer(nullptr);
  main()->setViewControllers({root_, empty});
  picture("channels-empty", "Channels", "no channels installed");

  JXContentManager::sharedManager()->setChannels(
      {channel(kChannelID, "YouTube", true), channel("com.zelkapp.plugins.itunes", "iTunes", false),
       channel("com.example.news", "News", true)});
  // A new screen made after the channels were set reads them at once, so no notification is
  // needed.
  auto loaded = JXChannelViewController::withContainer(nullptr);
  main()->setViewControllers({root_, loaded});
  picture("channels-loaded", "Channels", "three channels");

  auto view = viewFor(loaded->container(), loaded->container()->children().front() ? std::dynamic_pointer_cast<JXCBaseObject>(loaded->container()->children().front()) : nullptr);
  loaded->objectViewHeld(*view);
  picture("channels-remove-sheet", "Channels", "hold on a channel: remove");
  ActionSheet::dismissAll();

  auto list = makeRef<JXCContainer>(Ref<JXCServer>(server_), std::string("/library/sections/1/all"));
  auto movie = makeRef<JXCMediaObject>();
  movie->setType(JXCObjectType::movie);
  movie->setServer(server_);
  movie->setTitle(std::string("Movie"));
  main()->setViewControllers({root_});
  root_->objectViewHeld(*viewFor(list, movie));
  picture("browse-hold-sheet", "Browsing screen", "hold sheet of a movie");
  ActionSheet::dismissAll();

  fake_.answer("GET", "/missing", 404, "");
  root_->navigateToObject(directory("/missing", "Movies"), nullptr);
  // The result is not used. The call is there to wait until the alert is up and the loading HUD is
  // gone from the picture.
  awaitAlert();
  picture("browse-unable-to-load", "Browsing screen", "Unable to load alert");
  AlertView::dismissAll();

  auto cell = JXChannelInfoTableViewCell::make();
  cell->setFrame(Rect::make(0, 0, 320, 120));
  auto holder = View::make<View>(Rect::make(0, 0, 320, 120));
  holder->setBackgroundColor(Color::rgb(0.039f, 0.047f, 0.051f, 1.0f));  // the catalog's background
  holder->addSubview(cell);
  cell->layoutIfNeeded();
  // Draws the holder alone and not the screen, so the cell needs no table or window. The channels
  // set earlier give it the title "VIEW CHANNELS".
  auto image = Renderer::renderView(*holder);
  ASSERT_TRUE(image);
  writePicture(*image, "channel-info-cell", "Channel info cell", "VIEW CHANNELS");
}

}  // namespace
