/*
 * Holds a bounded queue of recent lines beside the user fields and API key of a crash report. One
 * mutex guards this state, and the getters return copies made under it, so callers keep no
 * reference into it. Lines count only once a start() has set the flag, while user fields can be
 * set before that.
 */
#include "platform/CrashReportLog.h"

namespace platform {

CrashReportLog& CrashReportLog::shared() {
  static CrashReportLog* log = new CrashReportLog();
  return *log;
}

// A capacity of zero becomes one, so log() always has a front line to take when the queue is full.
CrashReportLog::CrashReportLog(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

void CrashReportLog::start() {
  std::lock_guard lock(mutex_);
  started_ = true;
}

// Key and flag change under one lock, so no other thread sees the log started with the key still
// unset.
void CrashReportLog::start(std::string apiKey) {
  std::lock_guard lock(mutex_);
  apiKey_ = std::move(apiKey);
  started_ = true;
}

bool CrashReportLog::hasAPIKey() const {
  std::lock_guard lock(mutex_);
  return !apiKey_.empty();
}

void CrashReportLog::setUserIdentifier(std::optional<std::string> identifier) {
  std::lock_guard lock(mutex_);
  userIdentifier_ = std::move(identifier);
}

void CrashReportLog::setUserName(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  userName_ = std::move(name);
}

void CrashReportLog::setUserEmail(std::optional<std::string> email) {
  std::lock_guard lock(mutex_);
  userEmail_ = std::move(email);
}

std::optional<std::string> CrashReportLog::userIdentifier() const {
  std::lock_guard lock(mutex_);
  return userIdentifier_;
}

std::optional<std::string> CrashReportLog::userName() const {
  std::lock_guard lock(mutex_);
  return userName_;
}

std::optional<std::string> CrashReportLog::userEmail() const {
  std::lock_guard lock(mutex_);
  return userEmail_;
}

bool CrashReportLog::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void CrashReportLog::log(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (!started_) return;
  // With capacity 3 and lines a, b, c, logging d leaves b, c, d.
  if (lines_.size() >= capacity_) {
    // The oldest line's buffer takes the new one.
    std::string reused = std::move(lines_.front());
    lines_.pop_front();
    reused.assign(line);
    lines_.push_back(std::move(reused));
    return;
  }
  lines_.emplace_back(line);
}

std::vector<std::string> CrashReportLog::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void CrashReportLog::clear() {
  std::lock_guard lock(mutex_);
  // Only the lines go; the log stays started and keeps its key and user fields.
  lines_.clear();
}

}  // namespace platform
