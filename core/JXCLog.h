// The system's own log entrance. Call through JXCLOG("format %@", args...),
// which passes the caller's file, line and function.
//
// Every line has its access tokens masked (always), then
// goes to the crash-report log as "function main (file:line) message" and to
// every registered sink (the sync run's log, the remote log).
//
// The remote log: while it is on (only while signed in to the account
// service, for a number of minutes; the end survives a restart under the
// user default "JXPapertrailTimeoutDate"), every line also goes out as one
// syslog datagram "<134>Mon dd HH:MM:SS iOS: [user] message" over UDP to
// the remote-log endpoint of JXCNetworkEndpoints (a deployment setting;
// while it has no host and port nothing goes out). Its lines never carry a
// token or a password either. One lock guards its
// state and its sends; nothing slow (connecting, the media server request
// of enabling, logging) runs under it, so other threads' logging never
// waits on the network.
//
// Threads: callable from any thread at once. Sinks are called on the logging
// thread with no lock held, so a sink must be safe to call concurrently. Adding
// and removing sinks while others log is safe; once removeSink() returns the
// sink is not called again (it waits for calls under way on other threads). A
// line logged from inside a sink reaches the crash-report log only, so a sink
// that logs cannot loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Format.h"

// One line as a sink sees it; the views are valid during the call only.
struct JXCLogLine {
  std::string_view function;  // e.g. "JXCDataLoader::load"
  bool onMainThread;
  std::string_view file;      // last path component
  int line;
  std::string_view message;   // masked
};

// The end of the current remote-log period (a date).
inline constexpr std::string_view JXPapertrailTimeoutDate = "JXPapertrailTimeoutDate";

class JXCLog {
 public:
  // `function` is the name as the log shows it (JXCLOG passes it through
  // JXCLogFunctionName); `file` may be a full path.
  template <class... Args>
  static void logMessageFromFile(const char* file, int line, const char* function,
                                 std::string_view format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
      logFormatted(file, line, function, format, {});
    } else {
      const platform::FormatArg list[] = {platform::FormatArg(args)...};
      logFormatted(file, line, function, format, list);
    }
  }
  static void logLine(const char* file, int line, const char* function, std::string message);
  // logLine of the formatted text, made in a buffer the thread keeps.
  static void logFormatted(const char* file, int line, const char* function, std::string_view format,
                           std::span<const platform::FormatArg> args);

  // The settings store pushes its "log auth tokens" switch here, so logging
  // never has to reach the store (which itself logs while it loads). The
  // switch is kept as a stored setting only: tokens are masked in every log
  // line, console line, sync log and remote log whatever it says.
  static void setLogAuthTokens(bool on);
  static bool logAuthTokens();

  // Replaces with "[hidden]" the whole value of every "auth_token",
  // "X-Zelk-Token", "AccessToken" and "X-Zelk-Access-Code" field: query ("name=value"), header
  // ("name: value"), property-list description ("name = value;", quoted or
  // not) and URL-encoded ("name%3Dvalue") forms. Names match without regard
  // to case; a value ends at & ; , space, quote, < > ( ) [ ] { } # or a line
  // end. Empty values stay as they are.
  static std::string maskTokens(std::string_view message);
  // maskTokens, also for "password", whatever logAuthTokens says, and with
  // every e-mail address hidden: for lines that leave the device.
  static std::string maskSecrets(std::string_view message);
  // Replaces with "[hidden]" every "local@host.domain" address.
  static std::string maskEmailAddresses(std::string_view message);
  // While registered, every line has each occurrence of `text` replaced by
  // `replacement`, whatever logAuthTokens says: for values a screen sends
  // that no log line may show (hidden preferences). Any thread.
  static int addMaskedText(std::string text, std::string replacement);
  static void removeMaskedText(int id);
  // Applies those masks to a line that goes to the console directly.
  static void applyMaskedTexts(std::string& line);

  // ---- Remote log (core/JXCLogRemote.cpp)
  // What the remote log asks of the floors above: the account's user name,
  // whether it is signed in, and a request that the current server send its
  // own log for a number of minutes (blocking; the answer does not matter).
  // The servers floor installs them at start-up (installRemoteLogServices,
  // servers/JXCRemoteLogServices.h); until then nobody is signed in.
  struct RemoteLogServices {
    std::function<std::optional<std::string>()> username;
    std::function<bool()> signedIn;
    std::function<void(std::int32_t minutes)> askCurrentServerToLog;
  };
  static void setRemoteLogServices(RemoteLogServices services);
  // Sends one datagram while the remote log is on; nothing otherwise.
  static void logMessageToPapertrail(std::string_view message);
  // Switches the remote log on for `minutes` (a period already running is
  // kept as it is). NO when not signed in. It asks the current server,
  // blocking, to send its own log too, so the settings switch and the
  // launch call it off the main thread. The period ends on the main run
  // loop, whichever thread switched it on.
  static bool enablePapertrail(std::int32_t minutes);
  static void disablePapertrail();
  // YES switches on for 30 minutes, NO off.
  static bool papertrailEnabled();
  static void setPapertrailEnabled(bool on);
  // At launch: resumes a stored period that has not ended yet.
  static void checkPapertrailEnabled();

  using Sink = std::function<void(const JXCLogLine&)>;
  // Returns an id for removeSink (never 0).
  static int addSink(Sink sink);
  static void removeSink(int id);

 private:
  // Masks `message` in place and hands it to the crash-report log and the sinks.
  static void deliverLine(const char* file, int line, const char* function, std::string& message);
};

// "void JXCDataLoader::load()" -> "JXCDataLoader::load"; lambdas and local
// classes give their enclosing function; template argument lists, anonymous
// namespaces and return types are dropped; gcc's and clang's spellings give
// the same name. A name that is already plain comes back unchanged.
std::string JXCLogFunctionName(const char* prettyFunction);

// The function name is worked out once per call site and never destroyed:
// pool threads may still log while the process runs its static destructors.
#define JXCLOG(...)                                                                   \
  ::JXCLog::logMessageFromFile(                                                       \
      __FILE__, __LINE__,                                                             \
      [](const char* pretty) -> const char* {                                         \
        static const std::string* name = new std::string(::JXCLogFunctionName(pretty)); \
        return name->c_str();                                                         \
      }(__PRETTY_FUNCTION__),                                                         \
      __VA_ARGS__)
