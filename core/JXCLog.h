// The system's own log entrance. Call through JXCLOG("format %@", args...),
// which passes the caller's file, line and function.
//
// Every line has its access tokens masked (unless logAuthTokens is on), then
// goes to the crash-report log and to every registered sink (the sync run's
// log, the remote log). Callable from any thread; takes no lock of its own
// across a sink.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Format.h"

struct JXCLogLine {
  std::string_view function;  // e.g. "JXCDataLoader::load"
  bool onMainThread;
  std::string_view file;      // last path component
  int line;
  std::string_view message;   // masked
};

class JXCLog {
 public:
  template <class... Args>
  static void logMessageFromFile(const char* file, int line, const char* function,
                                 std::string_view format, const Args&... args) {
    logLine(file, line, function, platform::format(format, args...));
  }
  static void logLine(const char* file, int line, const char* function, std::string message);

  // The settings store pushes its "log auth tokens" switch here, so logging
  // never has to reach the store (which itself logs while it loads).
  static void setLogAuthTokens(bool on);
  static bool logAuthTokens();
  // Masks every "auth_token=" value and every X-Zelk-Token value.
  static std::string maskTokens(std::string_view message);

  using Sink = std::function<void(const JXCLogLine&)>;
  // Returns an id for removeSink. Sinks run on the logging thread.
  static int addSink(Sink sink);
  static void removeSink(int id);
};

// "void JXCDataLoader::load()" -> "JXCDataLoader::load"
std::string JXCLogFunctionName(const char* prettyFunction);

#define JXCLOG(...) ::JXCLog::logMessageFromFile(__FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
