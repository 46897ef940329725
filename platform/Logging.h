// Stand-in for the logging framework: leveled messages handed to a list of
// loggers, each of which turns a message into a line through its formatter.
//
//   static inline platform::LogLevel logLevel{platform::kLogLevelInfo};  // per class
//   ZLOG_INFO(logLevel, "Found %d servers", count);
//
// A macro formats nothing when its flag is not in the level. Log::log() runs
// every logger synchronously on the calling thread, without holding a lock;
// loggers must be safe to call from many threads at once. Adding or removing
// a logger while others log is safe; a line already under way may still reach
// a logger that was just removed.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/Format.h"
#include "platform/Ref.h"

namespace spdlog {
class logger;
}

namespace platform {

enum LogFlag : int {
  kLogFlagError = 1,
  kLogFlagWarning = 2,
  kLogFlagInfo = 4,
  kLogFlagDebug = 8,
  kLogFlagVerbose = 16,
};

// A level is the mask of the flags it lets through.
inline constexpr int kLogLevelOff = 0;
inline constexpr int kLogLevelError = kLogFlagError;
inline constexpr int kLogLevelWarning = kLogLevelError | kLogFlagWarning;
inline constexpr int kLogLevelInfo = kLogLevelWarning | kLogFlagInfo;
inline constexpr int kLogLevelDebug = kLogLevelInfo | kLogFlagDebug;
inline constexpr int kLogLevelVerbose = kLogLevelDebug | kLogFlagVerbose;

// The level a logging class keeps; may be changed while others log.
using LogLevel = std::atomic<int>;

struct LogMessage {
  Date timestamp;
  std::string threadID;  // the logging thread's kernel id in hex
  int flag = 0;
  std::string file;      // last path component of the source file
  int line = 0;
  std::string function;
  std::string text;
  // A line for the person running the program (Log::notice).
  bool notice = false;
};

class LogFormatter {
 public:
  virtual ~LogFormatter();
  virtual std::string formatLogMessage(const LogMessage& message) = 0;
};

class Logger {
 public:
  virtual ~Logger();
  virtual void logMessage(const LogMessage& message) = 0;

  void setFormatter(Ref<LogFormatter> formatter);
  Ref<LogFormatter> formatter() const;

 protected:
  // The formatter's line without its trailing newline; the bare text when no
  // formatter is set.
  std::string formattedLine(const LogMessage& message) const;

 private:
  mutable std::mutex formatterMutex_;
  Ref<LogFormatter> formatter_;
};

// Lines to standard error.
class ConsoleLogger : public Logger {
 public:
  static Ref<ConsoleLogger> shared();
  ConsoleLogger();
  void logMessage(const LogMessage& message) override;

 private:
  Ref<spdlog::logger> out_;
};

// Lines to the system log, syslog(3) with the application's name as ident
// (platform/AppIdentity.h).
class DeviceLogger : public Logger {
 public:
  static Ref<DeviceLogger> shared();
  DeviceLogger();
  void logMessage(const LogMessage& message) override;

 private:
  Ref<spdlog::logger> out_;
};

// Notices only, one plain line each, to standard output (flushed at once):
// what a person running the program should know.
class StandardOutputLogger : public Logger {
 public:
  static Ref<StandardOutputLogger> shared();
  StandardOutputLogger();
  void logMessage(const LogMessage& message) override;

 private:
  Ref<spdlog::logger> out_;
};

class Log {
 public:
  static void addLogger(Ref<Logger> logger);
  static void removeLogger(const Ref<Logger>& logger);
  static void removeAllLoggers();
  static std::vector<Ref<Logger>> allLoggers();

  // Builds the message (time stamp, thread, file name) and hands it to every
  // logger. `file` may be a full path.
  static void log(int flag, const char* file, int line, const char* function, std::string text);
  // The same, marked as a notice (StandardOutputLogger shows only those).
  static void notice(int flag, const char* file, int line, const char* function, std::string text);

 private:
  static void dispatch(int flag, const char* file, int line, const char* function, std::string text, bool notice);
};

}  // namespace platform

#define ZLOG_MAYBE(level, flag, ...)                                                     \
  do {                                                                                   \
    if ((level) & (flag))                                                                \
      ::platform::Log::log((flag), __FILE__, __LINE__, __PRETTY_FUNCTION__,              \
                           ::platform::format(__VA_ARGS__));                             \
  } while (0)

// An informational line that is also a notice (written whatever the level).
#define ZLOG_NOTICE(...)                                                              \
  ::platform::Log::notice(::platform::kLogFlagInfo, __FILE__, __LINE__, __PRETTY_FUNCTION__, \
                          ::platform::format(__VA_ARGS__))

#define ZLOG_ERROR(level, ...) ZLOG_MAYBE(level, ::platform::kLogFlagError, __VA_ARGS__)
#define ZLOG_WARN(level, ...) ZLOG_MAYBE(level, ::platform::kLogFlagWarning, __VA_ARGS__)
#define ZLOG_INFO(level, ...) ZLOG_MAYBE(level, ::platform::kLogFlagInfo, __VA_ARGS__)
#define ZLOG_DEBUG(level, ...) ZLOG_MAYBE(level, ::platform::kLogFlagDebug, __VA_ARGS__)
#define ZLOG_VERBOSE(level, ...) ZLOG_MAYBE(level, ::platform::kLogFlagVerbose, __VA_ARGS__)
