/*
 * Passes each log message on to the remote log, as the formatter's line when one is set and as the
 * message's bare text otherwise.
 */
#include "core/JXCLegacyPapertrailLogger.h"

#include <string>

#include "core/JXCLog.h"

JXCLegacyPapertrailLogger::JXCLegacyPapertrailLogger(Ref<platform::LogFormatter> formatter) {
  setFormatter(std::move(formatter));
}

JXCLegacyPapertrailLogger::~JXCLegacyPapertrailLogger() = default;

void JXCLegacyPapertrailLogger::logMessage(const platform::LogMessage& message) {
  // The formatter's whole line, its newline included.
  const auto lineFormatter = formatter();
  JXCLog::logMessageToPapertrail(lineFormatter ? lineFormatter->formatLogMessage(message) : message.text);
}
