// The line form of the logging framework's loggers (device log, console,
// remote log): "time [thread] LEVEL file:line | text\n".
//
// Stateless and safe to share between loggers and threads: each thread keeps
// its own date formatter, made on first use.
#pragma once

#include <string>

#include "platform/Logging.h"
#include "platform/Object.h"

class JXCLogFormatter : public platform::Object, public platform::LogFormatter {
 public:
  std::string formatLogMessage(const platform::LogMessage& message) override;
  // "yyyy/MM/dd HH:mm:ss.SSS" in the local time zone.
  static std::string stringFromDate(platform::Date date);
  // "ERROR", "WARNING", "INFO", else "VERBOSE".
  static const char* levelName(int flag);
};
