#include "platform/CrashReportLog.h"

namespace platform {

CrashReportLog& CrashReportLog::shared() {
  static CrashReportLog* log = new CrashReportLog();
  return *log;
}

CrashReportLog::CrashReportLog(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

void CrashReportLog::start() {
  std::lock_guard lock(mutex_);
  started_ = true;
}

bool CrashReportLog::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void CrashReportLog::log(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (!started_) return;
  if (lines_.size() >= capacity_) lines_.pop_front();
  lines_.emplace_back(line);
}

std::vector<std::string> CrashReportLog::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void CrashReportLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace platform
