// Transfer sessions of the platform's URL loading, as far as uploads go: a
// session of the default kind or of the background kind (a fixed
// identifier), upload tasks that send a file as the request body, and the
// delegate calls for an ended task, an invalidated session and the end of
// background events.
//
// Transfers run over libcurl, each on a pool thread, at most
// kMaxTransfersPerSession at once per session (the rest wait in the order
// they were resumed). A session keeps its connections between tasks: the
// next task to the same server reuses one that is open and idle. A body is read from its file as it is sent, so a
// transfer holds a buffer, never the file; the response body is read and
// dropped. Redirects are not followed; TLS verification is always on (the
// authorities of URLConnection::trustedCertificatesFile); no proxy; the
// request's time-out bounds connecting and every silence.
//
// Delegate calls run on the session's own serial queue, one at a time. The
// session holds its delegate until it is invalidated: after
// invalidateAndCancel() every task not yet reported ends with
// kURLErrorCancelled (unless its exchange had ended already: then it reports
// that outcome), then didBecomeInvalid is the last call.
//
// Background sessions stand for transfers that the platform runs outside
// the process:
// - Their tasks are recorded in "<data root>/Library/BackgroundTransfers/
//   <identifier>.plist" (request, body file, description; then the
//   outcome) as they start and as they end, until the delegate was told.
//   A session made later with the same identifier, also by a new process
//   after the old one died, takes the recorded tasks over: those that had
//   ended are reported to its delegate, those that had not are sent again
//   from the start (the platform would have carried them on). Invalidating
//   the session forgets them.
// - While the application is suspended (platform/ApplicationLifecycle.h)
//   their transfers go on and their events are held; once nothing is left
//   to send the session wakes the application, then delivers what it held
//   followed by didFinishEventsForBackgroundURLSession.
// - The newest session of an identifier owns the record; an older one that
//   is still winding down no longer writes it.
//
// Threads: every operation may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/URLRequest.h"
#include "platform/URLResponse.h"

namespace platform {

class SerialQueue;
class URLSession;

inline constexpr int kMaxTransfersPerSession = 4;

struct URLSessionConfiguration {
  static URLSessionConfiguration defaultConfiguration() { return {}; }
  static URLSessionConfiguration backgroundConfiguration(std::string identifier) {
    URLSessionConfiguration configuration;
    configuration.identifier = std::move(identifier);
    return configuration;
  }
  bool isBackground() const { return identifier.has_value(); }

  std::optional<std::string> identifier;  // background sessions only
  // Off: a transfer whose connection leaves through a cellular interface
  // (URLSession::isCellularAddress of its local address) is refused before
  // its request is sent, ending with kURLErrorNotConnectedToInternet.
  bool allowsCellularAccess = true;
};

enum class URLSessionTaskState { suspended, running, completed };

class URLSessionTask : public Object {
 public:
  std::uint64_t taskIdentifier() const { return identifier_; }
  std::string taskDescription() const;
  void setTaskDescription(std::string description);
  const URLRequest& originalRequest() const { return request_; }
  const std::string& bodyFile() const { return bodyFile_; }
  URLSessionTaskState state() const;
  // Once the task ended: the answer (none after a transport failure) and the
  // transport failure.
  std::optional<HTTPURLResponse> response() const;
  std::optional<Error> error() const;
  std::int64_t countOfBytesSent() const { return sent_.load(); }

  // Starts a new task (later calls do nothing).
  void resume();
  // Ends the transfer; the delegate hears kURLErrorCancelled, unless the
  // server had answered already.
  void cancel();

  URLSessionTask(WeakRef<URLSession> session, std::uint64_t identifier, URLRequest request, std::string bodyFile);

 private:
  friend class URLSession;
  WeakRef<URLSession> session_;
  const std::uint64_t identifier_;
  const URLRequest request_;
  const std::string bodyFile_;
  mutable std::mutex mutex_;
  std::string description_;
  URLSessionTaskState state_ = URLSessionTaskState::suspended;
  std::optional<HTTPURLResponse> response_;
  std::optional<Error> error_;
  std::atomic<bool> cancelled_{false};
  std::atomic<std::int64_t> sent_{0};
};

class URLSessionDelegate {
 public:
  virtual ~URLSessionDelegate();
  // `error`: the transport failure, or none (then the task's response holds
  // the status).
  virtual void didCompleteWithError(URLSession& session, URLSessionTask& task, const std::optional<Error>& error);
  virtual void didBecomeInvalidWithError(URLSession& session, const std::optional<Error>& error);
  virtual void didFinishEventsForBackgroundURLSession(URLSession& session);
};

class URLSession : public Object {
 public:
  static Ref<URLSession> create(URLSessionConfiguration configuration, Ref<URLSessionDelegate> delegate);
  ~URLSession() override;

  const URLSessionConfiguration& configuration() const { return configuration_; }
  // A suspended task; null once the session is invalidated.
  Ref<URLSessionTask> uploadTask(const URLRequest& request, std::string bodyFile);
  // The tasks that have not ended yet (taken-over ones included).
  std::vector<Ref<URLSessionTask>> tasks() const;
  void invalidateAndCancel();
  bool isInvalidated() const;

  // Whether a background session of that identifier left tasks on record.
  static bool hasRecordedTasks(const std::string& identifier);
  // Whether a local address belongs to a cellular interface
  // (NetworkMonitor::isCellularInterface). A rule set here replaces that
  // test (nullptr restores it), for machines without such an interface.
  static bool isCellularAddress(const std::string& localAddress);
  static void setCellularAddressRule(std::function<bool(const std::string&)> rule);
  static std::string recordPath(const std::string& identifier);

  URLSession(URLSessionConfiguration configuration, Ref<URLSessionDelegate> delegate);  // use create()

 private:
  friend class URLSessionTask;
  void takeOverRecord();
  void enqueue(const Ref<URLSessionTask>& task);
  void startWaitingLocked();
  void run(const Ref<URLSessionTask>& task);
  void taskEnded(const Ref<URLSessionTask>& task);
  // A transfer handle (libcurl's), idle or new; given back after the task.
  void* takeHandle();
  void giveBackHandle(void* handle);
  void deliverEnd(const Ref<URLSessionTask>& task);
  void deliverHeld();
  void finishInvalidationIfDone();
  void writeRecordLocked();
  bool ownsRecordLocked() const;

  const URLSessionConfiguration configuration_;
  const Ref<SerialQueue> delegateQueue_;
  mutable std::mutex mutex_;
  Ref<URLSessionDelegate> delegate_;
  std::uint64_t nextIdentifier_ = 1;
  std::map<std::uint64_t, Ref<URLSessionTask>> tasks_;  // not yet reported
  std::deque<Ref<URLSessionTask>> waiting_;
  int running_ = 0;
  int undelivered_ = 0;  // ended, told to the delegate queue, not yet delivered
  std::vector<Ref<URLSessionTask>> held_;
  bool waking_ = false;
  bool invalidated_ = false;
  bool invalidationReported_ = false;
  std::uint64_t generation_ = 0;  // of the record's owner
  // Transfer handles between tasks, each with its open connections, so the
  // session's next task to the same server sends on a connection it has.
  std::vector<void*> idleHandles_;
};

}  // namespace platform
