// The remote log against a syslog receiver on 127.0.0.1: what goes out,
// when it is on, how its period is stored and ends, and that switching it on
// never makes other threads' logging wait for the network.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/JXCLegacyPapertrailLogger.h"
#include "core/JXCLog.h"
#include "core/JXCLogClass.h"
#include "core/JXCLogFormatter.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIDevice.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Dispatch.h"
#include "platform/KeyValue.h"
#include "platform/Logging.h"
#include "platform/UdpSocket.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using zelk::test::LogCapture;
using zelk::test::runUntil;

namespace {

// Collects the datagrams sent to it.
class SyslogReceiver {
 public:
  // Port 0 asks the system for a free port, so the sender has to read the real one from port()
  // afterwards. Binding and starting to receive must both succeed. A failure of either is only
  // kept in bound_, since a constructor has no result to return, and SetUp turns it into a test
  // failure.
  SyslogReceiver() : socket_(platform::UdpSocket::create(platform::DispatchQueue::global().ref())) {
    platform::Error error;
    bound_ = socket_->bind("127.0.0.1", 0, &error) &&
             socket_->beginReceiving(
                 [this](const platform::Bytes& data, const std::string&, std::uint16_t) {
                   // The callback runs on the global dispatch queue while the test reads from its
                   // own thread, so both sides go through this mutex.
                   std::lock_guard lock(mutex_);
                   lines_.emplace_back(data.begin(), data.end());
                 },
                 &error);
  }
  // The receive callback holds a plain pointer to this object, so the socket is closed before the
  // members it writes to are destroyed.
  ~SyslogReceiver() { socket_->close(); }

  bool bound() const { return bound_; }
  std::uint16_t port() const { return socket_->localPort(); }
  // Returns a copy taken under the lock, so callers can search it without holding up the receiving
  // side.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The first line holding `text`, waiting for it up to `seconds`.
  std::optional<std::string> waitFor(const std::string& text, double seconds = 3) {
    // Polls through runUntil, so the run loop keeps turning while the test waits. The result stays
    // empty when the time runs out. Tests use that with a wait of 0.3 seconds to show that a line
    // did not arrive.
    std::optional<std::string> found;
    runUntil(
        [&] {
          for (const auto& line : lines())
            if (line.find(text) != std::string::npos) {
              // Copied, because the snapshot that holds the line is gone once the loop is left.
              found = line;
              return true;
            }
          return false;
        },
        seconds);
    return found;
  }
  bool received(const std::string& text) {
    for (const auto& line : lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  Ref<platform::UdpSocket> socket_;
  bool bound_ = false;
  std::mutex mutex_;
  // Guarded by mutex_ and kept in order of arrival. Nothing is removed during a test, so each line
  // a test looks for needs a text of its own.
  std::vector<std::string> lines_;
};

// Empty when no period is stored, which is how the tests tell a forgotten period from one that is
// merely over.
std::optional<platform::Date> storedEnd() {
  return platform::UserDefaults::standard().dateForKey(JXPapertrailTimeoutDate);
}

// Points the remote log at a receiver on this machine. The endpoints, the account data and the log
// switch are shared by the whole process, so they are reset both before and after each test. The
// receiver is new for each test, because googletest builds a new fixture object every time.
class RemoteLogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(receiver_.bound());
    // Taken before the update below, since TearDown puts these values back.
    saved_ = JXCNetworkEndpoints::current();
    JXCNetworkEndpoints::update([this](JXCNetworkEndpointValues& v) {
      v.remoteLogHost = "127.0.0.1";
      v.remoteLogPort = receiver_.port();
    });
    // Clears what an earlier test may have left, so that every test begins with the log off and
    // nobody signed in.
    JXCLog::disablePapertrail();
    JXAccountManager::sharedManager()->clearAllAccountData();
  }
  void TearDown() override {
    JXCLog::disablePapertrail();
    JXAccountManager::sharedManager()->clearAllAccountData();
    platform::UserDefaults::standard().removeObject(JXPapertrailTimeoutDate);
    JXCNetworkEndpoints::set(saved_);
  }

  // Signed in without talking to the service.
  static void signIn() {
    // Writes the stored account values directly. The name "ann" comes back in the "[ann]" prefix
    // of the lines sent, and the token is what later decides whether someone is signed in.
    auto& d = platform::UserDefaults::standard();
    d.setString(JXCMyZelkAuthToken, "tok-account");
    d.setString(JXCMyZelkUsername, "ann");
    d.setString(JXCMyZelkEmailKey, "ann@example.com");
  }

  SyslogReceiver receiver_;
  JXCNetworkEndpointValues saved_;
};

TEST_F(RemoteLogTest, SendsSyslogLinesWithoutSecrets) {
  // Has to come before enabling, which is refused while nobody is signed in.
  signIn();
  ASSERT_TRUE(JXCLog::enablePapertrail(30));
  EXPECT_TRUE(JXCLog::papertrailEnabled());

  auto start = receiver_.waitFor("*** SESSION STARTED: ");
  ASSERT_TRUE(start);
  EXPECT_NE(start->find(UIDevice::currentDevice()->identifier()), std::string::npos) << *start;
  // The last four characters close the marker, so neither a newline nor other text may follow it.
  EXPECT_EQ(start->substr(start->size() - 4), " ***");

  struct Case {
    const char* name;
    bool logAuthTokens;
    std::string message;
    std::string expected;
  };
  // Each message goes in as written and must arrive with only the secret replaced. In the first
  // case the token ends at the "&", so "x=1" after it has to survive.
  const std::vector<Case> cases = {
      {"query token", false, "GET /library?auth_token=abcdefghijklmnopqrstuvwxyz&x=1",
       "GET /library?auth_token=[hidden]&x=1"},
      {"header token", false, "X-Zelk-Token: s3cr3t", "X-Zelk-Token: [hidden]"},
      {"password", false, "user=ann&password=hunter2", "user=ann&password=[hidden]"},
      // The switch that once showed tokens locally changes nothing here.
      {"tokens shown locally", true, "GET /x?auth_token=abcdefghijklmnopqrstuvwxyz", "GET /x?auth_token=[hidden]"},
  };
  // The flag is shared by the process, so its value is kept and put back after each message.
  const bool was = JXCLog::logAuthTokens();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    JXCLog::setLogAuthTokens(cases[i].logAuthTokens);
    // Makes each line findable, for example "case0 " and "case1 ", as the receiver still holds the
    // lines of earlier cases.
    const std::string marker = "case" + std::to_string(i) + " ";
    JXCLOG("%@%@", marker, cases[i].message);
    // Put back before the assertions, because a failing ASSERT leaves the test at once and would
    // otherwise leave the flag changed for later tests.
    JXCLog::setLogAuthTokens(was);
    auto line = receiver_.waitFor(marker);
    ASSERT_TRUE(line);
    // In syslog the number in angle brackets is the facility times 8 plus the severity, so 134 is
    // 16 * 8 + 6. The day has two digits. The whole line must match and "." does not match a
    // newline, so a line that ended in one would fail here.
    const std::regex form(R"(<134>[A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d iOS: \[ann\] (.*))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(*line, match, form)) << *line;
    EXPECT_EQ(match[1].str(), marker + cases[i].expected);
  }

  // Lines of the logging framework come formatted, newline and all.
  auto logger = std::make_shared<JXCLegacyPapertrailLogger>(std::make_shared<JXCLogFormatter>());
  // The message is filled by hand, so the formatted text is known: the flag gives "INFO", and file
  // and line give "Finder.cpp:12". It goes straight to a logger of its own, not through JXCLOG.
  platform::LogMessage message;
  message.timestamp = platform::Date::now();
  message.flag = platform::kLogFlagInfo;
  message.file = "Finder.cpp";
  message.line = 12;
  message.text = "framework line auth_token=abcdefghijklmnopqrstuvwxyz";
  logger->logMessage(message);
  auto framed = receiver_.waitFor("framework line");
  ASSERT_TRUE(framed);
  EXPECT_NE(framed->find("INFO Finder.cpp:12 | framework line auth_token=[hidden]\n"), std::string::npos) << *framed;
  // Ten letters are enough to catch a token that was masked only in part.
  EXPECT_EQ(framed->find("abcdefghij"), std::string::npos);
}

TEST_F(RemoteLogTest, NotSignedInStaysOff) {
  // An end ten minutes ahead is stored first, to show that a refused attempt leaves it alone and
  // that a stored date by itself does not switch the log on.
  const auto kept = platform::Date::now().byAdding(600);
  platform::UserDefaults::standard().setObject(JXPapertrailTimeoutDate, platform::Value(kept));
  LogCapture log;

  EXPECT_FALSE(JXCLog::enablePapertrail(30));

  EXPECT_FALSE(JXCLog::papertrailEnabled());
  EXPECT_TRUE(log.contains("Not signed in - not enabling Papertrail"));
  ASSERT_TRUE(storedEnd());
  EXPECT_DOUBLE_EQ(storedEnd()->timeIntervalSince1970(), kept.timeIntervalSince1970());
  JXCLOG("while off");
  EXPECT_FALSE(receiver_.waitFor("while off", 0.3));
}

TEST_F(RemoteLogTest, APeriodIsKeptEndsOnTimeAndIsForgotten) {
  // Time stands still until the test advances it, so the end of the period can be checked to the
  // second.
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  signIn();
  const auto started = platform::Date::now();

  ASSERT_TRUE(JXCLog::enablePapertrail(30));
  ASSERT_TRUE(storedEnd());
  // 30 minutes are 30 * 60 = 1800 seconds.
  EXPECT_NEAR(storedEnd()->timeIntervalSince(started), 1800, 0.01);

  clock.advance(60s);
  EXPECT_TRUE(JXCLog::enablePapertrail(5));  // neither extended nor shortened
  EXPECT_NEAR(storedEnd()->timeIntervalSince(started), 1800, 0.01);

  // Together with the first 60 seconds this makes 1799, one second before the end. The next
  // advance reaches 1800, where the log must already be off.
  clock.advance(1800s - 60s - 1s);
  EXPECT_TRUE(JXCLog::papertrailEnabled());
  clock.advance(1s);
  EXPECT_FALSE(JXCLog::papertrailEnabled());
  // The stored end goes away with the period, so a later start finds nothing to resume.
  EXPECT_FALSE(storedEnd());
  JXCLOG("after the period");
  EXPECT_FALSE(receiver_.waitFor("after the period", 0.3));
}

TEST_F(RemoteLogTest, SwitchOnAndOff) {
  signIn();
  // This switch takes no minutes, and the period it starts is 30 minutes long. The real clock runs
  // here, hence the tolerance of five seconds.
  JXCLog::setPapertrailEnabled(true);
  EXPECT_TRUE(JXCLog::papertrailEnabled());
  ASSERT_TRUE(storedEnd());
  EXPECT_NEAR(storedEnd()->timeIntervalSinceNow(), 1800, 5);
  JXCLOG("while on");
  EXPECT_TRUE(receiver_.waitFor("while on"));

  JXCLog::setPapertrailEnabled(false);
  EXPECT_FALSE(JXCLog::papertrailEnabled());
  EXPECT_FALSE(storedEnd());
  JXCLOG("switched off");
  EXPECT_FALSE(receiver_.waitFor("switched off", 0.3));
}

// The "Networked Logging" switch binds to the class property by key.
TEST_F(RemoteLogTest, TheClassPropertyIsAKeyThatTellsItsObservers) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  // Repeated calls must give the same object, or an observer added to one would miss changes made
  // through another.
  Ref<platform::Object> logClass = JXCLogClassObject();
  ASSERT_EQ(logClass, JXCLogClassObject());
  int notices = 0;
  auto token = logClass->observeValue("papertrailEnabled", [&](std::string_view) { ++notices; });
  EXPECT_EQ(logClass->valueForKey("papertrailEnabled").value.toBool(), false);

  // Refused while signed out: still off, nothing to tell.
  EXPECT_EQ(logClass->setValueForKey("papertrailEnabled", platform::Value(true)), platform::KVStatus::ok);
  EXPECT_FALSE(JXCLog::papertrailEnabled());
  EXPECT_EQ(notices, 0);

  signIn();
  EXPECT_EQ(logClass->setValueForKey("papertrailEnabled", platform::Value(true)), platform::KVStatus::ok);
  EXPECT_TRUE(JXCLog::papertrailEnabled());
  EXPECT_TRUE(logClass->valueForKey("papertrailEnabled").value.toBool());
  EXPECT_NEAR(storedEnd()->timeIntervalSinceNow(), 1800, 5);
  EXPECT_EQ(notices, 1);
  // An array cannot be read as a switch position, so it is turned down and the log stays on.
  EXPECT_EQ(logClass->setValueForKey("papertrailEnabled", platform::Value(platform::Array{})),
            platform::KVStatus::wrongType);
  EXPECT_TRUE(JXCLog::papertrailEnabled());
  EXPECT_EQ(logClass->valueForKey("noSuchKey").status, platform::KVStatus::unknownKey);

  // The end of the period reaches a bound switch too.
  clock.advance(1800s);
  EXPECT_FALSE(JXCLog::papertrailEnabled());
  EXPECT_EQ(notices, 2);
  EXPECT_FALSE(logClass->valueForKey("papertrailEnabled").value.toBool());

  // Switched directly this time, not through the key, and the observer must still be told.
  ASSERT_TRUE(JXCLog::enablePapertrail(30));
  EXPECT_EQ(notices, 3);
  EXPECT_EQ(logClass->setValueForKey("papertrailEnabled", platform::Value(false)), platform::KVStatus::ok);
  EXPECT_FALSE(JXCLog::papertrailEnabled());
  EXPECT_EQ(notices, 4);
  JXCLog::disablePapertrail();  // already off: nothing changed
  EXPECT_EQ(notices, 4);
}

// The shell hands every account change to the remote log, from whatever
// thread the account manager posts on.
TEST_F(RemoteLogTest, AnAccountChangeSwitchesItOffOnlyWhenSignedOut) {
  JXCLogAccountStateDidUpdate();
  EXPECT_FALSE(JXCLog::papertrailEnabled());
  signIn();
  JXCLogAccountStateDidUpdate();
  EXPECT_FALSE(JXCLog::papertrailEnabled()) << "signing in never switches it on";

  ASSERT_TRUE(JXCLog::enablePapertrail(30));
  JXCLogAccountStateDidUpdate();
  EXPECT_TRUE(JXCLog::papertrailEnabled()) << "still signed in";
  EXPECT_TRUE(storedEnd());

  // Removing the token alone counts as signing out, although the name and the address are still
  // stored.
  platform::UserDefaults::standard().removeObject(JXCMyZelkAuthToken);
  // Called from a second thread, and joined so that the call has returned before the checks.
  std::thread([] { JXCLogAccountStateDidUpdate(); }).join();
  EXPECT_FALSE(JXCLog::papertrailEnabled());
  EXPECT_FALSE(storedEnd());
  // The farewell line is itself sent to the receiver, so it must go out before sending stops.
  EXPECT_TRUE(receiver_.waitFor("Disabling Papertrail."));
}

// One stored period and what a check at start makes of it. The seconds left are rounded to whole
// minutes: 89 gives 1 minute, 150 is 2.5 and gives 3, and 29 gives 0, which still counts as
// enabled at first.
struct ResumeCase {
  const char* name;
  std::optional<double> remaining;  // seconds left of the stored period; none stored
  bool enabled;                     // right after the check
  double period;                    // seconds of the resumed period
};

class RemoteLogResumeTest : public RemoteLogTest, public testing::WithParamInterface<ResumeCase> {};

TEST_P(RemoteLogResumeTest, ResumesWithTheMinutesLeft) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  signIn();
  const auto& c = GetParam();
  const auto now = platform::Date::now();
  // Stored directly, as an earlier run of the program would have left it.
  if (c.remaining)
    platform::UserDefaults::standard().setObject(JXPapertrailTimeoutDate, platform::Value(now.byAdding(*c.remaining)));

  JXCLog::checkPapertrailEnabled();

  EXPECT_EQ(JXCLog::papertrailEnabled(), c.enabled);
  if (!c.remaining) {
    EXPECT_FALSE(storedEnd());
    return;
  }
  ASSERT_TRUE(storedEnd());
  // An end that has passed neither starts the log nor is removed by the check.
  if (!c.enabled) {  // left in place
    EXPECT_NEAR(storedEnd()->timeIntervalSince(now), *c.remaining, 0.01);
    return;
  }
  // The resumed period is stored anew from the current time, so with 89 seconds left the end moves
  // to 60 seconds from now.
  EXPECT_NEAR(storedEnd()->timeIntervalSince(now), c.period, 0.01);
  EXPECT_TRUE(receiver_.waitFor("*** SESSION STARTED"));
  if (c.period == 0) {
    // A period of no minutes ends at the next turn of the run loop.
    EXPECT_TRUE(runUntil([] { return !JXCLog::papertrailEnabled(); }, 2));
  } else {
    // Stops half a second before the end and then steps one second over it. For 180 seconds that
    // is 179.5, still on, and 180.5, off.
    clock.advance(platform::Seconds(c.period - 0.5));
    EXPECT_TRUE(JXCLog::papertrailEnabled());
    clock.advance(1s);
    EXPECT_FALSE(JXCLog::papertrailEnabled());
  }
  EXPECT_FALSE(storedEnd());
}

// The names become part of the test names, where googletest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Periods, RemoteLogResumeTest,
                         testing::Values(ResumeCase{"Nothing", std::nullopt, false, 0},
                                         ResumeCase{"Past", -10, false, 0},
                                         ResumeCase{"NinetySecondsLeft", 89, true, 60},
                                         ResumeCase{"HalfAMinuteRoundsUp", 150, true, 180},
                                         ResumeCase{"LessThanHalfAMinute", 29, true, 0}),
                         [](const testing::TestParamInfo<ResumeCase>& info) { return info.param.name; });

TEST_F(RemoteLogTest, EnablingDoesNotHoldOthersLoggingWhileTheServerAnswers) {
  signIn();
  // The current server holds its answer while another thread logs; that
  // thread must get through (a held log lock would stall it until the
  // request had ended, which is after the wait below gives up).
  std::atomic<bool> otherThreadFinished{false};
  std::string minutes;
  // Guards minutes, which the server's handler writes while the test owns it.
  std::mutex mutex;
  zelk::test::LoopbackHTTPServer media;
  media.http().Get("/log/networked", [&](const testhttp::Request& req, testhttp::Response& res) {
    {
      std::lock_guard lock(mutex);
      minutes = req.get_param_value("minutes");
    }
    // Detached, so a stalled logger cannot hold up the answer as well.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // The thread holds the promise by shared pointer, so it can still fulfil it if the handler has
    // stopped waiting and returned.
    std::thread([done] {
      JXCLOG("logged while the server answers");
      done->set_value();
    }).detach();
    otherThreadFinished = finished.wait_for(3s) == std::future_status::ready;
    std::this_thread::sleep_for(300ms);  // still answering: the line is out already
    res.set_content("<MediaContainer/>", "application/xml");
  });
  ASSERT_TRUE(media.start());
  auto server = JXServerConfig::create();
  server->setIdentifier("remote-log-server");
  server->setFriendlyName("Media");
  auto connection = server->addConnection("127.0.0.1", std::to_string(media.port()), JXCConnectionType::manual);
  server->setCurrentConnection(connection);
  auto settings = JXConfigSettings::sharedInstance();
  settings->setCurrentServer(server, false);

  // The checks below rely on the server having answered by the time this returns.
  const bool enabled = JXCLog::enablePapertrail(45);
  // Cleared before any assertion can end the test, so that no later test finds this server
  // selected.
  settings->setCurrentServer(nullptr, false);

  EXPECT_TRUE(enabled);
  EXPECT_TRUE(otherThreadFinished.load());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(minutes, "45");
  }
  EXPECT_TRUE(receiver_.waitFor("logged while the server answers"));
  // The start line follows the request.
  auto lines = receiver_.lines();
  // Gives the position of the first line with the text, or -1. It reads lines by reference, so
  // taking a new snapshot below is enough to search again. A missing line would compare as
  // earliest, which is why the presence of both lines is checked with waitFor first.
  auto at = [&](const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return static_cast<long>(i);
    return -1L;
  };
  ASSERT_TRUE(receiver_.waitFor("*** SESSION STARTED"));
  lines = receiver_.lines();
  EXPECT_LT(at("logged while the server answers"), at("*** SESSION STARTED"));
}

TEST_F(RemoteLogTest, ManyThreadsLogWhileItIsSwitched) {
  signIn();
  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  // Four threads log up to 2000 lines apiece while the log is switched on and off 20 times. No
  // line is looked for. The test is that every enabling succeeds, that nothing hangs and that the
  // log ends up off.
  for (int t = 0; t < 4; ++t)
    loggers.emplace_back([&stop, t] {
      for (int i = 0; !stop.load() && i < 2000; ++i) JXCLOG("thread %d line %d", t, i);
    });
  for (int round = 0; round < 20; ++round) {
    EXPECT_TRUE(JXCLog::enablePapertrail(1));
    JXCLog::disablePapertrail();
  }
  stop = true;
  // The threads use the local stop flag by reference, so they must have ended before it goes out
  // of scope.
  for (auto& t : loggers) t.join();
  EXPECT_FALSE(JXCLog::papertrailEnabled());
}

}  // namespace
