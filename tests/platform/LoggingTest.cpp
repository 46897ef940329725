/*
 * Checks two separate receivers of log lines: a bounded crash-report log that is fed directly, and
 * loggers registered with the shared Log, which the ZLOG macros reach. The fixture registers a
 * collecting logger before a test and removes it afterwards. A macro compares its flag with the
 * level variable, and a message that passes reaches the logger, which stores it beside its
 * formatted line.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/CrashReportLog.h"
#include "platform/Logging.h"

namespace {

TEST(CrashReportLogTest, RecordsOnlyAfterStartAndKeepsTheLastLines) {
  // With room for 3 lines, the fourth one pushes out "one".
  platform::CrashReportLog log(3);
  log.log("before start");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(log.isStarted());

  log.start();
  for (const char* line : {"one", "two", "three", "four"}) log.log(line);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"two", "three", "four"}));
}

class TextFormatter : public platform::LogFormatter {
 public:
  std::string formatLogMessage(const platform::LogMessage& m) override {
    return std::to_string(m.flag) + " " + m.file + ":" + std::to_string(m.line) + " " + m.text + "\n";
  }
};

class CollectingLogger : public platform::Logger {
 public:
  void logMessage(const platform::LogMessage& message) override {
    std::lock_guard lock(mutex);
    // Without a formatter this gives the message's bare text.
    lines.push_back(formattedLine(message));
    messages.push_back(message);
  }
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<platform::LogMessage> messages;
};

class LoggingTest : public testing::Test {
 protected:
  void SetUp() override { platform::Log::addLogger(logger); }
  void TearDown() override { platform::Log::removeLogger(logger); }
  Ref<CollectingLogger> logger = makeRef<CollectingLogger>();
};

TEST_F(LoggingTest, LevelLetsThroughOnlyItsFlags) {
  platform::LogLevel level{platform::kLogLevelWarning};
  int evaluated = 0;
  logger->setFormatter(makeRef<TextFormatter>());
  // This is the line of the ZLOG_ERROR call, so the two statements must stay adjacent, with the
  // warning right after them.
  const int line = __LINE__ + 1;
  ZLOG_ERROR(level, "error %d", 1);
  ZLOG_WARN(level, "warning %@", "two");
  ZLOG_INFO(level, "info %d", ++evaluated);
  ZLOG_DEBUG(level, "debug %d", ++evaluated);
  ZLOG_VERBOSE(level, "verbose %d", ++evaluated);
  EXPECT_EQ(evaluated, 0);  // filtered lines are not even formatted
  EXPECT_EQ(logger->lines, (std::vector<std::string>{
                               "1 LoggingTest.cpp:" + std::to_string(line) + " error 1",
                               "2 LoggingTest.cpp:" + std::to_string(line + 1) + " warning two"}));

  // The macros read the variable at the call, so the new level holds at once and a third line
  // arrives.
  level = platform::kLogLevelVerbose;
  ZLOG_VERBOSE(level, "now %@", "shown");
  EXPECT_EQ(logger->lines.size(), 3u);
}

TEST_F(LoggingTest, MessageCarriesThreadAndTimeAndNoFormatterGivesTheText) {
  platform::LogLevel level{platform::kLogLevelInfo};
  const auto before = platform::Date::now();
  ZLOG_INFO(level, "plain %d", 3);
  ASSERT_EQ(logger->messages.size(), 1u);
  const auto& m = logger->messages[0];
  EXPECT_EQ(logger->lines[0], "plain 3");
  EXPECT_EQ(m.flag, platform::kLogFlagInfo);
  EXPECT_FALSE(m.threadID.empty());
  EXPECT_EQ(m.threadID.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_GE(m.timestamp, before);
  // GoogleTest compiles a test's body as a method named TestBody.
  EXPECT_NE(m.function.find("TestBody"), std::string::npos);
}

TEST_F(LoggingTest, RemovedLoggerGetsNothing) {
  platform::LogLevel level{platform::kLogLevelInfo};
  // TearDown removes the same logger again, so removing an unregistered one has to be harmless.
  platform::Log::removeLogger(logger);
  ZLOG_ERROR(level, "gone");
  EXPECT_TRUE(logger->lines.empty());
}

}  // namespace
