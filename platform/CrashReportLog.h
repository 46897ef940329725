// Stand-in for the crash-report client's custom log: the last `capacity`
// lines, kept in memory to travel with a crash report. Lines logged before
// start() are not recorded (the client is not running yet).
//
// Thread-safe: log() may be called from any thread; it takes the log's own
// short lock and never calls out.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class CrashReportLog {
 public:
  static constexpr std::size_t kDefaultCapacity = 1000;

  // The process's client; never destroyed.
  static CrashReportLog& shared();

  explicit CrashReportLog(std::size_t capacity = kDefaultCapacity);
  CrashReportLog(const CrashReportLog&) = delete;
  CrashReportLog& operator=(const CrashReportLog&) = delete;

  void start();
  // Starts with the client's API key (kept in memory, never logged).
  void start(std::string apiKey);
  bool isStarted() const;
  bool hasAPIKey() const;

  // The user fields that travel with a report; nullopt clears one.
  void setUserIdentifier(std::optional<std::string> identifier);
  void setUserName(std::optional<std::string> name);
  void setUserEmail(std::optional<std::string> email);
  std::optional<std::string> userIdentifier() const;
  std::optional<std::string> userName() const;
  std::optional<std::string> userEmail() const;

  // Appends one line, dropping the oldest beyond the capacity. Does nothing
  // before start().
  void log(std::string_view line);

  // Oldest first.
  std::vector<std::string> lines() const;
  std::size_t capacity() const { return capacity_; }
  void clear();

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  bool started_ = false;
  std::deque<std::string> lines_;
  std::string apiKey_;
  std::optional<std::string> userIdentifier_;
  std::optional<std::string> userName_;
  std::optional<std::string> userEmail_;
};

}  // namespace platform
