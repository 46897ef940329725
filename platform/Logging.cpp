/*
 * Passes log messages to the registered loggers on the calling thread. Log::dispatch takes a
 * snapshot of the logger list, builds one LogMessage and gives it to each logger in turn; the
 * loggers defined here turn it into a line and emit that through an spdlog logger of their own.
 * The list is copy-on-write: a change builds a new list and swaps it in, so a snapshot being
 * walked does not change.
 */
#include "platform/Logging.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/sinks/syslog_sink.h>

#include "platform/AppIdentity.h"

namespace platform {

namespace {

spdlog::level::level_enum spdlogLevel(int flag) {
  switch (flag) {
    case kLogFlagError: return spdlog::level::err;
    case kLogFlagWarning: return spdlog::level::warn;
    case kLogFlagInfo: return spdlog::level::info;
    case kLogFlagDebug: return spdlog::level::debug;
    // Verbose lands here, and so does a value that combines several flags.
    default: return spdlog::level::trace;
  }
}

Ref<spdlog::logger> makeOutput(const char* name, spdlog::sink_ptr sink) {
  auto out = std::make_shared<spdlog::logger>(name, std::move(sink));
  // The formatter has already made the whole line.
  out->set_pattern("%v");
  // spdlog starts a logger at info, which would drop debug and verbose lines that the caller's
  // level has already let through.
  out->set_level(spdlog::level::trace);
  out->flush_on(spdlog::level::err);
  return out;
}

void emit(spdlog::logger& out, int flag, const std::string& line) {
  out.log(spdlogLevel(flag), spdlog::string_view_t(line.data(), line.size()));
}

// Built once per thread and then reused, so the system call and the formatting are not repeated
// for each line. Thread 4660 gives "1234".
const std::string& currentThreadID() {
  thread_local const std::string id = [] {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(gettid()));
    return std::string(buf);
  }();
  return id;
}

// "src/net/Host.cpp" gives "Host.cpp"; a path without a slash comes back whole, and null gives an
// empty string.
std::string lastPathComponent(const char* path) {
  if (!path) return {};
  std::string_view p(path);
  auto slash = p.find_last_of('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Copy-on-write list: logging threads copy it under a short lock and call
// it with no lock held.
using LoggerList = std::vector<Ref<Logger>>;

// A change holds writeMutex from reading the old list to replacing it, so two writers cannot
// overwrite each other's result. listMutex is held just to copy or swap the pointer, so logging
// threads do not wait while a writer copies the list. Writers take writeMutex first, then
// listMutex.
struct LoggerRegistry {
  std::mutex listMutex;  // guards `list` only
  Ref<const LoggerList> list = std::make_shared<const LoggerList>();
  std::mutex writeMutex;  // one writer at a time

  Ref<const LoggerList> snapshot() {
    std::lock_guard lock(listMutex);
    return list;
  }
  void replace(Ref<const LoggerList> next) {
    std::lock_guard lock(listMutex);
    // Swapping leaves the old list in the parameter, which outlives the lock: if this was its last
    // reference, its loggers are destroyed after the mutex is released.
    list.swap(next);
  }
};

LoggerRegistry& registry() {
  static auto* r = new LoggerRegistry;
  return *r;
}

}  // namespace

LogFormatter::~LogFormatter() = default;
Logger::~Logger() = default;

void Logger::setFormatter(Ref<LogFormatter> formatter) {
  std::lock_guard lock(formatterMutex_);
  formatter_.swap(formatter);
}

Ref<LogFormatter> Logger::formatter() const {
  std::lock_guard lock(formatterMutex_);
  return formatter_;
}

std::string Logger::formattedLine(const LogMessage& message) const {
  // The local reference keeps the formatter alive if setFormatter replaces it meanwhile, and the
  // formatter runs without the mutex held.
  auto formatter = this->formatter();
  if (!formatter) return message.text;
  std::string line = formatter->formatLogMessage(message);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

Ref<ConsoleLogger> ConsoleLogger::shared() {
  static auto* logger = new Ref<ConsoleLogger>(std::make_shared<ConsoleLogger>());
  return *logger;
}

ConsoleLogger::ConsoleLogger()
    : out_(makeOutput("console", std::make_shared<spdlog::sinks::stderr_sink_mt>())) {}

void ConsoleLogger::logMessage(const LogMessage& message) {
  emit(*out_, message.flag, formattedLine(message));
}

Ref<DeviceLogger> DeviceLogger::shared() {
  static auto* logger = new Ref<DeviceLogger>(std::make_shared<DeviceLogger>());
  return *logger;
}

// The application's name is read once, when the logger is made, so the identity has to be settled
// before the first call of shared().
DeviceLogger::DeviceLogger()
    : out_(makeOutput("device", std::make_shared<spdlog::sinks::syslog_sink_mt>(
                                    AppIdentity::current().name, LOG_PID, LOG_USER, false))) {}

namespace {

// Whether a system log takes lines at "/dev/log", looked at again at most
// once a second. Without one, syslog(3) would open, fail to connect and
// close a socket for every line; the line is lost either way.
bool systemLogListens() {
  using Steady = std::chrono::steady_clock;
  static std::atomic<Steady::rep> checkedAt{0};
  static std::atomic<bool> listens{false};
  const Steady::rep now = Steady::now().time_since_epoch().count();
  const Steady::rep last = checkedAt.load(std::memory_order_relaxed);
  const Steady::rep second = std::chrono::duration_cast<Steady::duration>(std::chrono::seconds(1)).count();
  if (last != 0 && now - last < second) return listens.load(std::memory_order_relaxed);
  // One thread looks; the others take the last answer meanwhile.
  Steady::rep expected = last;
  // The time is moved forward before the look itself, so of several threads that read the same old
  // time just one wins the exchange and opens a socket.
  if (!checkedAt.compare_exchange_strong(expected, now)) return listens.load();
  bool up = false;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, "/dev/log", sizeof address.sun_path - 1);
    // Connecting a datagram socket sends nothing; it fails when no process has the path bound,
    // which is the answer wanted here.
    up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
  }
  listens.store(up);
  return up;
}

}  // namespace

void DeviceLogger::logMessage(const LogMessage& message) {
  if (!systemLogListens()) return;
  emit(*out_, message.flag, formattedLine(message));
}

void Log::addLogger(Ref<Logger> logger) {
  if (!logger) return;
  auto& r = registry();
  std::lock_guard lock(r.writeMutex);
  auto current = r.snapshot();
  // A logger added twice stays in the list once, so its lines are not doubled.
  if (std::find(current->begin(), current->end(), logger) != current->end()) return;
  auto next = std::make_shared<LoggerList>(*current);
  next->push_back(std::move(logger));
  r.replace(std::move(next));
}

void Log::removeLogger(const Ref<Logger>& logger) {
  auto& r = registry();
  std::lock_guard lock(r.writeMutex);
  auto next = std::make_shared<LoggerList>(*r.snapshot());
  next->erase(std::remove(next->begin(), next->end(), logger), next->end());
  r.replace(std::move(next));
}

void Log::removeAllLoggers() {
  auto& r = registry();
  std::lock_guard lock(r.writeMutex);
  r.replace(std::make_shared<const LoggerList>());
}

std::vector<Ref<Logger>> Log::allLoggers() { return *registry().snapshot(); }

Ref<StandardOutputLogger> StandardOutputLogger::shared() {
  static auto* logger = new Ref<StandardOutputLogger>(std::make_shared<StandardOutputLogger>());
  return *logger;
}

StandardOutputLogger::StandardOutputLogger()
    : out_(makeOutput("stdout", std::make_shared<spdlog::sinks::stdout_sink_mt>())) {
  // Overrides the threshold set by makeOutput, which flushes from errors upwards.
  out_->flush_on(spdlog::level::trace);
}

void StandardOutputLogger::logMessage(const LogMessage& message) {
  if (!message.notice) return;
  emit(*out_, message.flag, formattedLine(message));
}

void Log::log(int flag, const char* file, int line, const char* function, std::string text) {
  dispatch(flag, file, line, function, std::move(text), false);
}

void Log::notice(int flag, const char* file, int line, const char* function, std::string text) {
  dispatch(flag, file, line, function, std::move(text), true);
}

void Log::dispatch(int flag, const char* file, int line, const char* function, std::string text, bool notice) {
  auto loggers = registry().snapshot();
  // With no loggers the time stamp and the strings are never made.
  if (loggers->empty()) return;
  LogMessage message;
  message.timestamp = Date::now();
  message.threadID = currentThreadID();
  message.flag = flag;
  message.file = lastPathComponent(file);
  message.line = line;
  message.function = function ? function : "";
  message.text = std::move(text);
  message.notice = notice;
  // The snapshot holds references, so a logger removed during this loop stays alive until the loop
  // is done.
  for (const auto& logger : *loggers) logger->logMessage(message);
}

}  // namespace platform
