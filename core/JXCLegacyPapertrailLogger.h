// The logging framework's way into the remote log: each message, formatted
// by the logger's formatter (JXCLogFormatter, ending in a newline), goes to
// JXCLog::logMessageToPapertrail while the remote log is on.
//
// Threads: like every logger, called on the logging thread, from many
// threads at once.
#pragma once

#include "platform/Logging.h"
#include "platform/Ref.h"

class JXCLegacyPapertrailLogger : public platform::Logger {
 public:
  JXCLegacyPapertrailLogger() = default;
  explicit JXCLegacyPapertrailLogger(Ref<platform::LogFormatter> formatter);
  ~JXCLegacyPapertrailLogger() override;

  void logMessage(const platform::LogMessage& message) override;
};
