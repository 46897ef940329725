/*
 * Tests the logging path from the macro to its two kinds of reader, the process-wide crash-report
 * log and the sinks added at run time. A line is formatted, has its tokens masked and is then
 * handed on with function, thread, file and line number. The tests log a line with a marker of its
 * own, then look that marker up in the crash log or compare what a sink collected. Masking,
 * shortening of function names and the date and line format are also checked alone, as tables of
 * input and expected text. Sinks are global to the process, so a test has to remove what it adds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/JXCLog.h"
#include "core/JXCLogFormatter.h"
#include "platform/CrashReportLog.h"
#include "platform/Logging.h"

namespace {

// The crash-report line that carries `marker`, or empty.
std::string crashLineWith(const std::string& marker) {
  // The log is shared by the whole process and still holds lines of earlier tests, so the search
  // runs from the newest back. That matters because marker-1 is also a part of marker-10 and
  // marker-11: the line just logged has to win.
  auto lines = platform::CrashReportLog::shared().lines();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->find(marker) != std::string::npos) return *it;
  return {};
}

// Keeps a sink registered for the length of a scope. Sinks here capture locals of the test by
// reference, so declare the ScopedSink after those locals: it is then destroyed, and the sink
// removed, before they go, even when an ASSERT leaves the test early.
class ScopedSink {
 public:
  explicit ScopedSink(JXCLog::Sink sink) : id_(JXCLog::addSink(std::move(sink))) {}
  ~ScopedSink() { JXCLog::removeSink(id_); }
  int id() const { return id_; }

 private:
  int id_;
};

class ScopedLogAuthTokens {
 public:
  // The initializer reads the old setting before the body changes it, so the destructor can put it
  // back for the tests that follow.
  explicit ScopedLogAuthTokens(bool on) : was_(JXCLog::logAuthTokens()) { JXCLog::setLogAuthTokens(on); }
  ~ScopedLogAuthTokens() { JXCLog::setLogAuthTokens(was_); }

 private:
  bool was_;
};

// Starts the crash-report log before each test that logs. The mask, function-name and formatter
// tests call their functions directly and use plain TEST.
class LogTest : public testing::Test {
 protected:
  void SetUp() override { platform::CrashReportLog::shared().start(); }
};

struct MaskCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(LogMaskTest, MasksEveryTokenValue) {
  // A value is replaced only when a known name is followed by a separator (=, a colon or %3D) and
  // at least one character of value. The value ends at a delimiter such as &, a semicolon, a
  // space, a quote or a percent sign, and the delimiter stays. Inside quotes, an escaped quote and
  // a space belong to the value, so "abc \" 123" becomes "[hidden]" as a whole.
  const std::vector<MaskCase> cases = {
      {"26 characters after auth_token=", "GET /pms?auth_token=abcdefghijklmnopqrstuvwxyz",
       "GET /pms?auth_token=[hidden]"},
      {"value ends at &", "/x?auth_token=abcdefghijklmnopqrstuvwxyz&b=1", "/x?auth_token=[hidden]&b=1"},
      {"every occurrence", "a?auth_token=first&x=1 then b?auth_token=second",
       "a?auth_token=[hidden]&x=1 then b?auth_token=[hidden]"},
      {"short value", "auth_token=ab", "auth_token=[hidden]"},
      {"one character", "auth_token=a;", "auth_token=[hidden];"},
      {"empty value at end", "url?auth_token=", "url?auth_token="},
      {"empty value before &", "url?auth_token=&a=1", "url?auth_token=&a=1"},
      {"name without value", "no auth_token given", "no auth_token given"},
      {"query X-Zelk-Token", "/library?X-Zelk-Token=tok123&X-Zelk-Product=Zelk",
       "/library?X-Zelk-Token=[hidden]&X-Zelk-Product=Zelk"},
      {"header X-Zelk-Token", "X-Zelk-Token: tok123\r\nAccept: */*",
       "X-Zelk-Token: [hidden]\r\nAccept: */*"},
      {"header in any case", "x-zelk-token:tok123", "x-zelk-token:[hidden]"},
      {"dictionary, quoted key", "{\n    \"X-Zelk-Token\" = abc123;\n}",
       "{\n    \"X-Zelk-Token\" = [hidden];\n}"},
      {"dictionary, plain key", "{\n    X-Zelk-Token = abc123;\n    X-Zelk-Version = 1;\n}",
       "{\n    X-Zelk-Token = [hidden];\n    X-Zelk-Version = 1;\n}"},
      {"dictionary, quoted value", "X-Zelk-Token = \"abc \\\" 123\";", "X-Zelk-Token = \"[hidden]\";"},
      {"JSON", "{\"auth_token\":\"abc\",\"id\":1}", "{\"auth_token\":\"[hidden]\",\"id\":1}"},
      {"URL-encoded inside another URL", "url=http%3A%2F%2Fh%2Fa%3FX-Zelk-Token%3Dabc%26b%3D1",
       "url=http%3A%2F%2Fh%2Fa%3FX-Zelk-Token%3D[hidden]%26b%3D1"},
      {"value ends at space", "auth_token=abc and more", "auth_token=[hidden] and more"},
      {"value ends at quote and >", "<a href=\"x?X-Zelk-Token=t1\">", "<a href=\"x?X-Zelk-Token=[hidden]\">"},
      {"both names", "auth_token=a1&X-Zelk-Token=b2", "auth_token=[hidden]&X-Zelk-Token=[hidden]"},
      {"connection dictionary", "{\n    AccessToken = abc123;\n    Host = \"127.0.0.1\";\n}",
       "{\n    AccessToken = [hidden];\n    Host = \"127.0.0.1\";\n}"},
      {"longer field name is another field", "X-Zelk-Token-Expiry=5", "X-Zelk-Token-Expiry=5"},
      {"names in capitals", "AUTH_TOKEN=abc&X-ZELK-TOKEN=d", "AUTH_TOKEN=[hidden]&X-ZELK-TOKEN=[hidden]"},
      {"name right after its own first letter", "aauth_token=abc xx-zelk-token=d",
       "aauth_token=[hidden] xx-zelk-token=[hidden]"},
      {"name at the very end", "see AccessToken", "see AccessToken"},
      {"nothing to mask", "Loading container at /library/sections", "Loading container at /library/sections"},
      {"empty message", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JXCLog::maskTokens(c.input), c.expected) << c.name;
}

TEST(LogMaskTest, LinesThatLeaveTheDeviceHideEmailAddresses) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
  } cases[] = {
      {"sign-in line", "Signed in as ann (ann@example.com)", "Signed in as ann ([hidden])"},
      {"plus and dots", "to a.b+c@mail.example.co.uk, then", "to [hidden], then"},
      {"full stop after it", "mail bob@example.com.", "mail [hidden]."},
      {"two addresses", "a@b.io and c@d.io", "[hidden] and [hidden]"},
      {"no domain dot", "user@localhost", "user@localhost"},
      {"no local part", "@example.com", "@example.com"},
      {"a lone at sign", "meet @ noon", "meet @ noon"},
      {"nothing to mask", "Loading /library", "Loading /library"},
  };
  for (const auto& c : cases) EXPECT_EQ(JXCLog::maskSecrets(c.input), c.expected) << c.name;
  // The device's own log keeps the address.
  EXPECT_EQ(JXCLog::maskTokens("Signed in as ann (ann@example.com)"), "Signed in as ann (ann@example.com)");
}

TEST_F(LogTest, CrashReportLineHasFunctionThreadFileLineAndMaskedMessage) {
  // The expected number is that of the macro on the next line, so nothing may come between the two
  // statements.
  const int line = __LINE__ + 1;
  JXCLOG("Crash line %@ at %@", "marker-1", "http://127.0.0.1/?auth_token=abcdefghijklmnopqrstuvwxyz");
  // The 1 after the function name marks a line from the main thread. The thread started below
  // gives 0 in the same place.
  EXPECT_EQ(crashLineWith("marker-1"),
            "LogTest_CrashReportLineHasFunctionThreadFileLineAndMaskedMessage_Test::TestBody 1 "
            "(LogTest.cpp:" + std::to_string(line) +
                ") Crash line marker-1 at http://127.0.0.1/?auth_token=[hidden]");

  // Joining first makes sure the line has been logged before it is looked up.
  std::thread([] { JXCLOG("Crash line %@", "marker-2"); }).join();
  std::string background = crashLineWith("marker-2");
  EXPECT_NE(background.find("TestBody 0 (LogTest.cpp:"), std::string::npos) << background;
}

// Short lines are put together in place, long ones formatted: the same form.
TEST_F(LogTest, CrashReportLinesOfEveryLengthHaveTheSameForm) {
  // The lengths run from nothing to well past 1024, to take in both ways of building a line. With
  // length 0 the message is just the marker, whose last character is a space, so that trailing
  // space has to survive too.
  for (size_t length : {size_t(0), size_t(900), size_t(1024), size_t(5000)}) {
    const std::string marker = "marker-len-" + std::to_string(length) + " ";
    const std::string message = marker + std::string(length, 'x');
    const int line = __LINE__ + 1;
    JXCLOG("%@", message);
    EXPECT_EQ(crashLineWith(marker),
              "LogTest_CrashReportLinesOfEveryLengthHaveTheSameForm_Test::TestBody 1 (LogTest.cpp:" +
                  std::to_string(line) + ") " + message)
        << length;
  }
}

TEST_F(LogTest, LogAuthTokensStillMasksEveryDestination) {
  ScopedLogAuthTokens on(true);
  std::vector<std::string> seen;
  // This sink is removed by hand before the checks, since a failing ASSERT returns from the test
  // and would leave it registered with a reference to a dead vector.
  int sink = JXCLog::addSink([&](const JXCLogLine& l) { seen.emplace_back(l.message); });
  JXCLOG("marker-3 auth_token=abcdefghijklmnopqrstuvwxyz X-Zelk-Token: xyz");
  JXCLog::removeSink(sink);
  EXPECT_NE(crashLineWith("marker-3").find("marker-3 auth_token=[hidden] X-Zelk-Token: [hidden]"), std::string::npos)
      << crashLineWith("marker-3");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "marker-3 auth_token=[hidden] X-Zelk-Token: [hidden]");
}

TEST_F(LogTest, SinksReceiveEachLineUntilRemoved) {
  std::vector<std::string> seen;
  int line = 0;
  {
    // Joins the fields of the line into one string, so a single comparison covers them all. The
    // views in the line are copied into strings because the vector is read after the call has
    // ended.
    ScopedSink sink([&](const JXCLogLine& l) {
      seen.push_back(std::string(l.function) + "|" + (l.onMainThread ? "1" : "0") + "|" +
                     std::string(l.file) + "|" + std::to_string(l.line) + "|" + std::string(l.message));
    });
    line = __LINE__ + 1;
    JXCLOG("Sink %d auth_token=secret", 1);
  }
  // The ScopedSink ended with the block above, so this line must not add a second entry.
  JXCLOG("Sink %d after removal", 2);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "LogTest_SinksReceiveEachLineUntilRemoved_Test::TestBody|1|LogTest.cpp|" +
                         std::to_string(line) + "|Sink 1 auth_token=[hidden]");
}

TEST_F(LogTest, LineLoggedInsideASinkReachesOnlyTheCrashLog) {
  std::atomic<int> calls{0};
  // If the inner line reached the sinks, this one would call itself without end. The count of 1
  // shows that it does not, and the crash log shows that the line is not lost.
  ScopedSink sink([&](const JXCLogLine&) {
    ++calls;
    JXCLOG("marker-4 logged by a sink");
  });
  JXCLOG("marker-5");
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(crashLineWith("marker-4 logged by a sink").empty());
}

// The thread's line is still the sink's to read after the sink logs a
// longer one of its own.
TEST_F(LogTest, ASinkThatLogsKeepsItsLineIntact) {
  // Each message is copied twice, before and after the sink logs a line of its own. A nested line
  // written over the text that l.message views would make the two copies differ. Two entries, not
  // four, are expected because the nested lines are not sent back to the sink.
  std::vector<std::string> before, after;
  ScopedSink sink([&](const JXCLogLine& l) {
    before.emplace_back(l.message);
    JXCLOG("marker-6 a much longer line logged by the sink itself, %s", std::string(200, 'y').c_str());
    after.emplace_back(l.message);
  });
  JXCLOG("marker-7 %d", 7);
  JXCLOG("marker-8 %@", std::string(300, 'z'));
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before, after);
  EXPECT_EQ(before[0], "marker-7 7");
  EXPECT_EQ(before[1], "marker-8 " + std::string(300, 'z'));
  EXPECT_FALSE(crashLineWith("marker-6 a much longer line").empty());
}

// A line is made in its thread's buffer: a long one does not leak into the
// next, shorter one.
TEST_F(LogTest, ConsecutiveLinesOfAThreadDoNotMix) {
  std::vector<std::string> seen;
  ScopedSink sink([&](const JXCLogLine& l) { seen.emplace_back(l.message); });
  JXCLOG("marker-9 %@", std::string(40000, 'q'));
  JXCLOG("marker-10");
  JXCLOG("marker-11 auth_token=abc %d", 11);
  ASSERT_EQ(seen.size(), 3u);
  // "marker-9 " with its space is 9 characters, so the whole message has 40009 and nothing was cut
  // off.
  EXPECT_EQ(seen[0].size(), 9 + 40000u);
  EXPECT_EQ(seen[1], "marker-10");
  EXPECT_EQ(seen[2], "marker-11 auth_token=[hidden] 11");
}

TEST_F(LogTest, SinkCanRemoveItself) {
  std::atomic<int> calls{0};
  int id = 0;
  // The lambda takes id by reference because its value is known only once addSink has returned. It
  // is read when the first line is logged, after the assignment. removeSink must then return
  // although the sink it removes is still running on the same thread.
  id = JXCLog::addSink([&](const JXCLogLine&) {
    ++calls;
    JXCLog::removeSink(id);
  });
  JXCLOG("self removal 1");
  JXCLOG("self removal 2");
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(LogTest, ConcurrentLoggingWhileSinksComeAndGo) {
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  std::atomic<int> received{0};
  ScopedSink counter([&](const JXCLogLine& l) {
    if (l.message.find("[hidden]") != std::string_view::npos) ++received;
  });

  std::atomic<bool> writing{true};
  std::atomic<int> callsAfterRemoval{0};
  std::thread churn([&] {
    while (writing.load()) {
      // The flag is set only after removeSink has returned, so a sink that reads it as true was
      // called too late. This requires removeSink to wait for calls still running on other
      // threads. The lambda shares ownership of the flag, so even a late call finds it alive.
      auto removed = std::make_shared<std::atomic<bool>>(false);
      int id = JXCLog::addSink([removed, &callsAfterRemoval](const JXCLogLine&) {
        if (removed->load()) ++callsAfterRemoval;
      });
      std::this_thread::yield();
      JXCLog::removeSink(id);
      removed->store(true);
    }
  });

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) JXCLOG("thread %d line %d auth_token=t%dl%d", t, i, t, i);
    });
  // The writers are joined before the flag is cleared, so sinks keep coming and going for as long
  // as lines are being logged.
  for (auto& w : writers) w.join();
  writing.store(false);
  churn.join();

  EXPECT_EQ(received.load(), kThreads * kLines);
  EXPECT_EQ(callsAfterRemoval.load(), 0);
}

struct FunctionNameCase {
  const char* pretty;
  const char* expected;
};

TEST(LogFunctionNameTest, PrettyFunctionBecomesClassAndMethod) {
  // The result is the qualified name up to the first parameter list, so lambdas and local classes
  // count as the function around them: ns::f()::Local::g() gives ns::f. Return type, template
  // arguments and unnamed namespaces are dropped. Parentheses inside template arguments, as in
  // std::function<void(int)>, do not start the parameter list, and the first pair after operator()
  // belongs to the name.
  const std::vector<FunctionNameCase> cases = {
      {"void JXCDataLoader::load()", "JXCDataLoader::load"},
      {"static void JXCLog::logLine(const char*, int, const char*, std::string)", "JXCLog::logLine"},
      {"JXCDataLoader::JXCDataLoader(int)", "JXCDataLoader::JXCDataLoader"},
      {"virtual JXCDataLoader::~JXCDataLoader()", "JXCDataLoader::~JXCDataLoader"},
      {"const std::string& JXCServer::name() const", "JXCServer::name"},
      {"std::map<std::__cxx11::basic_string<char>, int> JXCTable::entries()", "JXCTable::entries"},
      {"std::function<void(int)> JXCPlayer::handler()", "JXCPlayer::handler"},
      {"JXCDataLoader::load()::<lambda()>", "JXCDataLoader::load"},
      {"void JXCQueue<T>::push(const T&) [with T = int]", "JXCQueue::push"},
      {"int main(int, char**)", "main"},
      {"void {anonymous}::helper()", "helper"},
      {"bool JXCItem::operator==(const JXCItem&) const", "JXCItem::operator=="},
      {"bool JXCItem::operator<(const JXCItem&) const", "JXCItem::operator<"},
      {"void JXCItem::operator()(int)", "JXCItem::operator()"},
      {"JXCDataLoader::load", "JXCDataLoader::load"},
      {"", ""},
      // clang's spellings.
      {"virtual void (anonymous namespace)::LogTest_X_Test::TestBody()", "LogTest_X_Test::TestBody"},
      {"auto (anonymous namespace)::X::TestBody()::(anonymous class)::operator()() const", "X::TestBody"},
      {"auto (anonymous namespace)::X::TestBody()::(anonymous class)::operator()()::(anonymous "
       "class)::operator()(int) const",
       "X::TestBody"},
      {"auto JXCDataLoader::load()::(lambda at core/JXCDataLoader.cpp:12:5)::operator()() const",
       "JXCDataLoader::load"},
      {"void (anonymous namespace)::helper()", "helper"},
      {"const std::string &JXCServer::name() const", "JXCServer::name"},
      {"std::function<void (int)> JXCPlayer::handler()", "JXCPlayer::handler"},
      {"std::map<std::string, int> JXCTable::entries()", "JXCTable::entries"},
      {"void JXCQueue<int>::push(const T &) [T = int]", "JXCQueue::push"},
      {"auto JXCQueue<int>::push(const int &)::(anonymous class)::operator()() const [T = int]", "JXCQueue::push"},
      {"bool JXCItem::operator==(const JXCItem &) const", "JXCItem::operator=="},
      {"bool JXCItem::operator bool() const", "JXCItem::operator bool"},
      {"int main(int, char **)", "main"},
      // gcc's forms of the same.
      {"{anonymous}::X::TestBody()::<lambda()>::<lambda(int)>", "X::TestBody"},
      {"JXCQueue<int>::push(const int&)::<lambda()>", "JXCQueue::push"},
      {"JXCItem::operator bool() const", "JXCItem::operator bool"},
      {"JXCItem::operator()(int)::<lambda()>", "JXCItem::operator()"},
      {"static void ns::f()::Local::g()", "ns::f"},
      {"void JXCItem::operator()(int) &&", "JXCItem::operator()"},
  };
  for (const auto& c : cases) EXPECT_EQ(JXCLogFunctionName(c.pretty), c.expected) << c.pretty;
  // A null name gives an empty result, the same as an empty string.
  EXPECT_EQ(JXCLogFunctionName(nullptr), "");
}

TEST_F(LogTest, LambdaLogsUnderItsEnclosingFunction) {
  std::string function;
  ScopedSink sink([&](const JXCLogLine& l) { function = l.function; });
  [] { JXCLOG("from a lambda"); }();
  EXPECT_EQ(function, "LogTest_LambdaLogsUnderItsEnclosingFunction_Test::TestBody");
}

// Builds the expected date with the C library, independently of the formatter. localtime_r fills a
// local struct, which matters because several threads call this at once. The milliseconds come in
// as text, since strftime has no field for them.
std::string expectedLocal(std::time_t t, const char* ms) {
  std::tm parts{};
  localtime_r(&t, &parts);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &parts);
  return std::string(buf) + "." + ms;
}

TEST(LogFormatterTest, DateInLocalTimeWithMilliseconds) {
  // The double nearest to 1700000000.123 lies slightly below it, so cutting its fraction down to
  // milliseconds would give 122 instead of 123. The .999 case below must stay in its own second
  // and not carry over.
  EXPECT_EQ(JXCLogFormatter::stringFromDate(platform::Date(1700000000.123)),
            expectedLocal(1700000000, "123"));
  EXPECT_EQ(JXCLogFormatter::stringFromDate(platform::Date(1700000000.0)),
            expectedLocal(1700000000, "000"));
  EXPECT_EQ(JXCLogFormatter::stringFromDate(platform::Date(1700000001.999)),
            expectedLocal(1700000001, "999"));
  // The current time cannot be known beforehand, so only the shape of the text is checked.
  EXPECT_TRUE(std::regex_match(JXCLogFormatter::stringFromDate(platform::Date::now()),
                               std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3})")));
}

TEST(LogFormatterTest, DatesFromManyThreadsDoNotMix) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 200; ++i) {
        // Each thread has a range of seconds to itself: thread 2 uses 1700002000 to 1700002199. A
        // date made from another thread's data is therefore always a wrong one. The added 0.5 is
        // exact in binary, so 500 needs no rounding.
        const std::time_t second = 1700000000 + t * 1000 + i;
        if (JXCLogFormatter::stringFromDate(platform::Date(static_cast<double>(second) + 0.5)) !=
            expectedLocal(second, "500"))
          ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

struct LevelCase {
  int flag;
  const char* name;
};

TEST(LogFormatterTest, LineFormAndLevelNames) {
  // Flags 1, 2 and 4 have names of their own. The others tried here, 0 included, come out as
  // VERBOSE.
  const std::vector<LevelCase> cases = {{1, "ERROR"},   {2, "WARNING"}, {4, "INFO"},
                                        {8, "VERBOSE"}, {16, "VERBOSE"}, {0, "VERBOSE"}};
  JXCLogFormatter formatter;
  for (const auto& c : cases) {
    platform::LogMessage message;
    message.timestamp = platform::Date(1700000000.042);
    message.threadID = "1a2b";
    message.flag = c.flag;
    message.file = "JXCPlayerManager.cpp";
    message.line = 42;
    // The function is filled in although the expected line has no place for it: only thread,
    // level, file, line number and text follow the date.
    message.function = "JXCPlayerManager::update";
    message.text = "Active player changed";
    EXPECT_EQ(formatter.formatLogMessage(message),
              expectedLocal(1700000000, "042") + " [1a2b] " + c.name +
                  " JXCPlayerManager.cpp:42 | Active player changed\n")
        << c.flag;
  }
}

}  // namespace
