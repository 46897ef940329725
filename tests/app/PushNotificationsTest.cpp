// Push notifications: the platform's stand-in (registration outcomes, JSON
// payloads), the device token handed to the account service, each payload
// kind in each application state against the fake account service, the
// malformed payloads, and the badge.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "app/ZelkMobileAppDelegate.h"
#include "content/JXContentManager.h"
#include "model/JXCBaseObject.h"
#include "core/JXCLog.h"
#include "platform/Localization.h"
#include "platform/Logging.h"
#include "platform/Plist.h"
#include "platform/PushNotifications.h"
#include "platform/ui/alert/StatusBarOverlay.h"
#include "platform/ui/app/Application.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/account/AccountScreenTestSupport.h"

using namespace platform::ui;
using zelk::test::runUntil;

namespace {

// The system log's lines (JXCLog, masks applied).
class LogLines {
 public:
  // The sink captures this, so the object has to stay alive while it is registered; the id kept
  // here is what the destructor needs to take the sink out again.
  LogLines() {
    id_ = JXCLog::addSink([this](const JXCLogLine& line) {
      // The readers take the same mutex, so a line logged on another thread can't grow the vector
      // while count() or all() walks it.
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(line.message));
    });
  }
  ~LogLines() { JXCLog::removeSink(id_); }
  // Counts lines, not occurrences: a line holding the text twice still adds one, because the
  // comparison gives 0 or 1 per line. The total runs from construction on, so a test that logs in
  // steps compares with a running number.
  int count(const std::string& part) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(part) != std::string::npos;
    return n;
  }
  std::string all() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }

 private:
  int id_ = 0;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// JSON that doesn't parse to a dictionary fails the test without stopping it; the caller then goes
// on with an empty dictionary instead of reading an empty optional.
platform::Dictionary payload(const std::string& json) {
  auto d = platform::PushNotifications::dictionaryFromJSON(json);
  EXPECT_TRUE(d) << json;
  return d.value_or(platform::Dictionary{});
}

// Ids run from 1 to n: users(2) gives size="2" with U1/u1 and U2/u2, and users(0) a container with
// no entries, which the badge test needs to bring the number back down.
std::string users(int n) {
  std::string doc = "<MediaContainer size=\"" + std::to_string(n) + "\">";
  for (int i = 1; i <= n; ++i) doc += "<User id=\"" + std::to_string(i) + "\" title=\"U" + std::to_string(i) + "\" username=\"u" + std::to_string(i) + "\"/>";
  return doc + "</MediaContainer>";
}

constexpr const char* kRecommendations = R"(<MediaContainer size="3">
  <Video ratingKey="1" key="/library/metadata/1" type="movie" title="Other" url="https://example.com/other"/>
  <Video ratingKey="2" key="/library/metadata/2" type="movie" title="First" url="https://example.com/item"/>
  <Video ratingKey="3" key="/library/metadata/3" type="movie" title="Second" url="https://example.com/item"/>
</MediaContainer>)";

// ---- The stand-in

TEST(PushStandInTest, RegistrationGivesTheChosenOutcome) {
  auto& push = platform::PushNotifications::shared();
  // The object is shared by the whole process, so the test resets it before use and again at its
  // end.
  push.reset();
  std::vector<std::string> seen;
  // The handlers hold a reference to the local vector, so they must not be called once the test
  // body has returned.
  push.setHandlers([&](const platform::Bytes& token) { seen.push_back("token " + std::string(token.begin(), token.end())); },
                   [&](const platform::Error& error) { seen.push_back("error " + std::to_string(error.code())); },
                   nullptr);
  push.registerForRemoteNotifications(7);
  EXPECT_EQ(push.registeredTypes(), 7);
  // Has to stand before runUntil: an outcome reported from inside the call would already be in the
  // vector here.
  EXPECT_TRUE(seen.empty()) << "the outcome comes on the main queue, later";
  ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }, 5));
  EXPECT_EQ(seen[0], "error 3010") << "no push service";
  // An Outcome holds either bytes or an error, and that decides which of the two handlers is
  // called. The list keeps growing over the three registrations, so an outcome reported twice
  // would shift the later entries and fail their checks.
  push.setRegistrar([] { return platform::PushNotifications::Outcome(platform::Bytes{'a', 'b'}); });
  push.registerForRemoteNotifications(7);
  ASSERT_TRUE(runUntil([&] { return seen.size() == 2; }, 5));
  EXPECT_EQ(seen[1], "token ab");
  push.setRegistrar([] { return platform::PushNotifications::Outcome(platform::Error("test", 42)); });
  push.registerForRemoteNotifications(7);
  ASSERT_TRUE(runUntil([&] { return seen.size() == 3; }, 5));
  EXPECT_EQ(seen[2], "error 42");
  push.reset();
}

TEST(PushStandInTest, PayloadsReachTheHandlerWithTheApplicationState) {
  auto& push = platform::PushNotifications::shared();
  push.reset();
  std::vector<std::pair<std::string, platform::ApplicationState>> got;
  push.setHandlers(nullptr, nullptr, [&](const platform::Dictionary& p, platform::ApplicationState state) {
    got.emplace_back(platform::Value(p).description(), state);
  });
  // "taken" is both the expected return value and whether the error text stays empty. Only a JSON
  // object is accepted: the array and the bare text are valid JSON and are refused all the same.
  struct Case {
    const char* json;
    bool taken;
  } cases[] = {
      {R"({"aps":{"alert":{"loc-key":"PN_FRA","loc-args":["Bob"]},"badge":2},"n":1.5,"z":null})", true},
      {R"([1,2])", false},
      {R"("text")", false},
      {R"({"aps":)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(push.deliverJSON(c.json, &error), c.taken) << c.json;
    EXPECT_EQ(error.empty(), c.taken) << c.json;
  }
  // The text is 5008 bytes long: 6 before the filling, 5000 of it and 2 after. It is a well-formed
  // object, so its length is the only ground for refusing it.
  EXPECT_FALSE(push.deliverJSON("{\"a\":\"" + std::string(5000, 'x') + "\"}")) << "above the service's limit";
  // Of the six deliveries only the first is accepted, so a single call is expected.
  ASSERT_TRUE(runUntil([&] { return got.size() == 1; }, 5));
  // The same payload as the accepted case but without "z":null; equal descriptions show that the
  // null entry was dropped and the rest kept.
  auto parsed = payload(R"({"aps":{"alert":{"loc-key":"PN_FRA","loc-args":["Bob"]},"badge":2},"n":1.5})");
  EXPECT_EQ(got[0].first, platform::Value(parsed).description()) << "null entries are left out";
  // The two number types stay apart: 2 is read as an integer and 1.5 as a real.
  EXPECT_TRUE(parsed.at("aps").dictionary()->at("badge").isInteger());
  EXPECT_TRUE(parsed.at("n").isReal());
  EXPECT_EQ(got[0].second, platform::ApplicationLifecycle::shared().state());
  push.reset();
}

// ---- The delegate's handling

class PushHandlingTest : public zelk::test::AccountScreenTest {
 protected:
  void SetUp() override {
    zelk::test::AccountScreenTest::SetUp();
    // The expected messages are compared word for word, so the application's own strings have to
    // be loaded. If this fails, gtest skips the test body but still runs TearDown, which therefore
    // has to cope with a null delegate_ and log_.
    auto strings = platform::Plist::readFile(zelk::test::fixturePath("../../resources/Localizable.plist"));
    ASSERT_TRUE(strings && strings->dictionary());
    platform::addLocalizationEntries(*strings->dictionary());
    log_ = std::make_shared<LogLines>();
    StatusBarOverlay::shared().reset();
    // Screens the payloads open, by kind, as the frame makes them.
    JXScreenTable::setFactory(JXScreenKind::friends, [](const JXScreenRequest&) {
      auto screen = makeRef<ViewController>();
      screen->setTitle("Friends");
      return screen;
    });
    // Keeps each requested item as well as showing its title, so a test can tell how many detail
    // screens were asked for and for what. The factory captures the fixture and has to be removed
    // before the fixture goes.
    JXScreenTable::setFactory(JXScreenKind::itemDetail, [this](const JXScreenRequest& request) {
      auto screen = makeRef<ViewController>();
      screen->setTitle("Detail " + request.item->title().value_or("?"));
      detailItems_.push_back(request.item);
      return screen;
    });
    // The answers are in place before signIn(), so a load started by signing in already finds
    // them.
    service_.set("GET", "/zms/playlists/recommendations/all", {200, kRecommendations});
    service_.set("GET", "/zms/playlists/queue/all", {200, "<MediaContainer size=\"0\"/>"});
    service_.set("GET", "/zms/friends/requests", {200, users(2)});
    signIn();
    delegate_ = makeRef<ZelkMobileAppDelegate>();
    show(makeRef<ViewController>());
  }
  // Settling comes first, while the delegate, the factories and the log still exist for work under
  // way. The factories are then cleared, since gtest destroys the fixture that one of them
  // captures, and the base class is torn down last, in the reverse of SetUp.
  void TearDown() override {
    settle();
    log_.reset();
    JXScreenTable::setFactory(JXScreenKind::friends, nullptr);
    JXScreenTable::setFactory(JXScreenKind::itemDetail, nullptr);
    platform::PushNotifications::shared().reset();
    StatusBarOverlay::shared().reset();
    delegate_.reset();
    zelk::test::AccountScreenTest::TearDown();
  }
  // An empty result means no overlay message; one with empty text would read the same.
  static std::string shownMessage() {
    const auto& current = StatusBarOverlay::shared().current();
    return current ? current->text : "";
  }
  // For a navigation controller this is the title of its root screen, otherwise the presented
  // controller's own. An empty navigation stack gives "?", so it can't pass for nothing being
  // presented, which gives "".
  static std::string presentedTitle() {
    auto presented = JXNavigationController::mainController()->presentedViewController();
    if (!presented) return "";
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(presented))
      return nav->viewControllers().empty() ? "?" : nav->viewControllers().front()->title();
    return presented->title();
  }

  std::shared_ptr<LogLines> log_;
  Ref<ZelkMobileAppDelegate> delegate_;
  std::vector<Ref<JXCBaseObject>> detailItems_;
};

TEST_F(PushHandlingTest, TheTokenGoesToTheAccountServiceMasked) {
  service_.set("GET", "/users/account.xml", {200, zelk::test::accountDocument("tok-1")});
  // The bytes cover the hex conversion's edges: the zero byte must neither end the token nor lose
  // a digit, so the result is DEAD007F and not DEAD07F or DEAD.
  platform::PushNotifications::shared().setRegistrar(
      [] { return platform::PushNotifications::Outcome(platform::Bytes{0xde, 0xad, 0x00, 0x7f}); });
  delegate_->setupPushNotifications();
  EXPECT_EQ(platform::PushNotifications::shared().registeredTypes(), 7) << "badge, sound and alert";
  ASSERT_TRUE(runUntil([&] { return !service_.requests("/users/account.xml").empty(); }, 10));
  auto request = *service_.last("/users/account.xml");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.get_header_value("X-Zelk-Device-Notification-Token"), "DEAD007F");
  EXPECT_EQ(client()->APNSTokenString(), "DEAD007F");
  EXPECT_EQ(log_->count("Got APNS token."), 1);
  EXPECT_EQ(log_->count("DEAD007F"), 0) << log_->all();
  EXPECT_EQ(log_->count("tok-1"), 0) << "the account token stays masked too";

  platform::PushNotifications::shared().setRegistrar(
      [] { return platform::PushNotifications::Outcome(platform::Error::withDescription("test", 7, "refused")); });
  delegate_->setupPushNotifications();
  // A failed registration is awaited through the log, as the token it must leave alone shows no
  // change to wait for.
  ASSERT_TRUE(runUntil([&] { return log_->count("Failed to get APNS token, error:") == 1; }, 5));
  EXPECT_EQ(client()->APNSTokenString(), "DEAD007F") << "a failure changes nothing";
}

TEST_F(PushHandlingTest, EachKindInEachState) {
  // An empty message or presented title means that none may appear. A null "reloaded" only leaves
  // the request count unchecked; it doesn't assert that nothing was loaded.
  struct Case {
    const char* name;
    const char* json;
    bool active;
    std::string message, presented;
    const char* reloaded;  // the account service path the handling loads, or null
  } cases[] = {
      {"recommendation, active",
       R"({"aps":{"alert":{"loc-key":"PN_REC","loc-args":["Bob"]}},"url":"https://example.com/item"})", true,
       "New recommendation from Bob", "", "/zms/playlists/recommendations/all"},
      {"recommendation, inactive",
       R"({"aps":{"alert":{"loc-key":"PN_REC","loc-args":["Bob"]}},"url":"https://example.com/item"})", false, "",
       "Detail First", "/zms/playlists/recommendations/all"},
      {"recommendation of nothing, inactive",
       R"({"aps":{"alert":{"loc-key":"PN_REC","loc-args":["Bob"]}},"url":"https://example.com/gone"})", false, "", "",
       "/zms/playlists/recommendations/all"},
      {"friend request, active", R"({"aps":{"alert":{"loc-key":"PN_FRQ","loc-args":["Bob"]}}})", true,
       "Bob sent you a friend request", "", "/zms/friends/requests"},
      {"friend request, inactive", R"({"aps":{"alert":{"loc-key":"PN_FRQ","loc-args":["Bob"]}}})", false, "",
       "Friends", nullptr},
      {"friend accepted, active", R"({"aps":{"alert":{"loc-key":"PN_FRA","loc-args":["Bob"]}}})", true,
       "Bob accepted your friend request", "", nullptr},
      {"friend accepted, inactive", R"({"aps":{"alert":{"loc-key":"PN_FRA","loc-args":["Bob"]}}})", false, "", "",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake service keeps its requests over all cases, so each case is measured against the
    // count before it.
    const size_t before = c.reloaded ? service_.requests(c.reloaded).size() : 0;
    detailItems_.clear();
    // The handlers are called directly, so the application's real state plays no part;
    // TheStateAtDeliveryChoosesTheHandler covers that choice.
    if (c.active)
      delegate_->handleForegroundNotification(payload(c.json));
    else
      delegate_->handleBackgroundNotification(payload(c.json));
    if (!c.message.empty()) {
      ASSERT_TRUE(runUntil([&] { return shownMessage() == c.message; }, 10)) << shownMessage();
    }
    // Settling before the checks lets a second reload or a late screen show up; the count must be
    // exactly one more, not at least one.
    settle();
    if (c.reloaded) {
      EXPECT_EQ(service_.requests(c.reloaded).size(), before + 1);
    }
    EXPECT_EQ(presentedTitle(), c.presented);
    if (c.presented == "Detail First") {
      ASSERT_EQ(detailItems_.size(), 1u) << "the first of two with the URL";
      EXPECT_EQ(detailItems_[0]->title(), "First");
    }
    if (c.message.empty()) {
      EXPECT_EQ(shownMessage(), "");
    }
    // The presented screen and the overlay outlast a case. Without this clean-up "Detail First"
    // would still be up when the next case, a recommendation of nothing, expects no screen.
    if (auto main = JXNavigationController::mainController(); main->presentedViewController())
      main->dismissViewController(false);
    StatusBarOverlay::shared().reset();
  }
}

TEST_F(PushHandlingTest, TheStateAtDeliveryChoosesTheHandler) {
  // Has to come before deliverJSON, which reaches the delegate through what is set up here.
  delegate_->setupPushNotifications();
  const char* json = R"({"aps":{"alert":{"loc-key":"PN_FRQ","loc-args":["Bob"]}}})";
  ASSERT_FALSE(delegate_->applicationActive()) << "inactive from the start";
  ASSERT_TRUE(platform::PushNotifications::shared().deliverJSON(json));
  ASSERT_TRUE(runUntil([&] { return presentedTitle() == "Friends"; }, 5)) << "opened by the notification: navigation";
  settle();  // the sheet has risen
  // The first sheet has to be gone before the second delivery, or the last check couldn't tell it
  // from one opened while active.
  JXNavigationController::mainController()->dismissViewController(false);
  settle();
  ASSERT_EQ(presentedTitle(), "");
  endStrictModeEarly();  // the activation's observers stay with the delegate
  delegate_->applicationDidBecomeActive();
  // Waits for the activation's own work as well as the active flag, so that it doesn't mix with
  // the second payload's effects.
  ASSERT_TRUE(runUntil([&] { return delegate_->applicationActive() && !delegate_->backgroundWorkPending(); }, 10));
  ASSERT_TRUE(platform::PushNotifications::shared().deliverJSON(json));
  ASSERT_TRUE(runUntil([&] { return shownMessage() == "Bob sent you a friend request"; }, 10));
  EXPECT_EQ(presentedTitle(), "") << "in use: a message only\n" << log_->all();
}

TEST_F(PushHandlingTest, MalformedPayloadsAreDropped) {
  struct Case {
    const char* name;
    const char* json;
  } cases[] = {
      {"no aps", R"({"alert":{"loc-key":"PN_FRQ","loc-args":["Bob"]}})"},
      {"aps is text", R"({"aps":"PN_FRQ"})"},
      {"alert is text", R"({"aps":{"alert":"Bob sent you a friend request"}})"},
      {"no loc-key", R"({"aps":{"alert":{"loc-args":["Bob"]}}})"},
      {"loc-key is a number", R"({"aps":{"alert":{"loc-key":7,"loc-args":["Bob"]}}})"},
      {"unknown kind", R"({"aps":{"alert":{"loc-key":"PN_XYZ","loc-args":["Bob"]}}})"},
      {"no loc-args", R"({"aps":{"alert":{"loc-key":"PN_FRQ"}}})"},
      {"empty loc-args", R"({"aps":{"alert":{"loc-key":"PN_FRA","loc-args":[]}}})"},
      {"loc-args is text", R"({"aps":{"alert":{"loc-key":"PN_FRA","loc-args":"Bob"}}})"},
      {"loc-args of numbers", R"({"aps":{"alert":{"loc-key":"PN_FRQ","loc-args":[1]}}})"},
      {"recommendation without url", R"({"aps":{"alert":{"loc-key":"PN_REC","loc-args":["Bob"]}}})"},
      {"recommendation with a numeric url", R"({"aps":{"alert":{"loc-key":"PN_REC","loc-args":["Bob"]}},"url":3})"},
      {"empty", R"({})"},
  };
  // Taken after the fixture has signed in, so only loads caused by the payloads would raise it.
  const size_t loads = service_.requestCount();
  int dropped = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    // Each text is a well-formed JSON object, so payload() accepts it and the refusal comes from
    // readPushPayload, which must also give a reason.
    EXPECT_FALSE(ZelkMobileAppDelegate::readPushPayload(payload(c.json), &reason));
    EXPECT_FALSE(reason.empty());
    delegate_->handleBackgroundNotification(payload(c.json));
    delegate_->handleForegroundNotification(payload(c.json));
    // Both handlers must log the drop once each: 2 lines after the first case, 26 after all
    // thirteen.
    dropped += 2;
    EXPECT_EQ(log_->count("Dropped notification:"), dropped);
  }
  // The checks below expect nothing to have happened, so they mean something only once late work
  // has had its chance to run.
  settle();
  EXPECT_EQ(presentedTitle(), "") << "never navigates";
  EXPECT_EQ(shownMessage(), "");
  EXPECT_TRUE(JXNavigationController::mainController()->visibleHUDTexts().empty());
  EXPECT_EQ(service_.requestCount(), loads) << "nothing is reloaded";
}

TEST_F(PushHandlingTest, TheBadgeCountsPendingFriendRequests) {
  // The launch's observer: every friend-request update sets the badge.
  auto& center = platform::NotificationCenter::defaultCenter();
  // The fixture makes the delegate without running a launch, so the test connects the update to
  // the badge itself.
  auto token = center.addObserver(JXCFriendRequestsDidUpdate, nullptr,
                                  [this](const platform::Notification&) { delegate_->updateBadge(); });
  zelk::test::offMain([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });
  ASSERT_TRUE(runUntil([] { return Application::shared().applicationIconBadgeNumber() == 2; }, 5));
  // Going from 2 to 0 shows that an empty list clears the badge; 0 alone could be just the value
  // it started with.
  service_.set("GET", "/zms/friends/requests", {200, users(0)});
  zelk::test::offMain([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });
  ASSERT_TRUE(runUntil([] { return Application::shared().applicationIconBadgeNumber() == 0; }, 5));
}

}  // namespace
