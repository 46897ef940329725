/*
 * Uploads files through libcurl as tasks of a session and reports their ends to a delegate on one
 * serial queue. A resumed task goes through enqueue(), waiting_, run() on a global queue,
 * taskEnded() and deliverEnd(). A background session also keeps its started tasks in a property
 * list, from which the next session with the same identifier carries on. Locks are taken in one
 * order: the session's mutex_ first, then a task's mutex_ or ownersMutex(); delegate methods are
 * called with none of them held. The counters running_ and undelivered_ hold back the final
 * invalidation message until nothing is outstanding.
 */
#include "platform/URLSession.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/ApplicationLifecycle.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/NetworkMonitor.h"
#include "platform/Folders.h"
#include "platform/Plist.h"
#include "platform/Text.h"
#include "platform/URLConnection.h"
#include "platform/detail/Curl.h"

namespace platform {

namespace {

// Large reads and sends: a fast upload costs few calls per megabyte.
constexpr long kUploadBufferSize = 1L << 20;

// Allocated once and never destroyed, as is the map below, so threads still running while the
// process exits can go on using both.
std::mutex& ownersMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
// The generation of the newest session of each background identifier.
std::map<std::string, std::uint64_t>& owners() {
  static auto* map = new std::map<std::string, std::uint64_t>;
  return *map;
}
// If one session gets 1 and a later one with the same identifier gets 2, the map holds 2 and the
// first session no longer owns the record.
std::uint64_t nextGeneration() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

// What the curl callbacks of one transfer share. It lives on the stack of run(), which is enough
// because curl_easy_perform() returns only after the last callback.
struct Transfer {
  bool refuseCellular = false;
  bool refusedCellular = false;
  std::FILE* body = nullptr;
  URLSessionTask* task = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  std::atomic<std::int64_t>* sent = nullptr;
  int status = 0;
  HeaderFields headers;
};

size_t readBody(char* buffer, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  if (transfer->cancelled->load()) return CURL_READFUNC_ABORT;
  // With an item size of 1 the result is a count of bytes, as curl expects; 0 ends the body.
  return std::fread(buffer, 1, size * count, transfer->body);
}

// A reused connection that turns out closed sends the request again, body
// from the start.
int seekBody(void* data, curl_off_t offset, int origin) {
  auto* transfer = static_cast<Transfer*>(data);
  return ::fseeko(transfer->body, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// The answer's body is not kept. Returning the full count tells curl that it was consumed; any
// smaller number would fail the transfer.
size_t dropBody(char*, size_t size, size_t count, void*) { return size * count; }

std::mutex& cellularRuleMutex() {
  static std::mutex mutex;
  return mutex;
}
// An empty function means that no rule is set and the network interfaces decide.
std::function<bool(const std::string&)>& cellularRule() {
  static std::function<bool(const std::string&)> rule;
  return rule;
}

// Once connected, before the request goes: a session that may not use
// cellular data never sends over it.
int checkRoute(void* data, char*, char* localIP, int, int) {
  auto* transfer = static_cast<Transfer*>(data);
  if (transfer->refuseCellular && localIP && URLSession::isCellularAddress(localIP)) {
    // curl reports this abort with the same code as a cancel, so run() needs the flag to tell the
    // two apart.
    transfer->refusedCellular = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// curl passes one whole header line per call, line end included. The blank line that closes the
// header matches neither branch and is ignored.
size_t onTaskHeader(char* buffer, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  std::string_view line(buffer, size * count);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer (after a 100 Continue): its own status and fields.
    transfer->headers.clear();
    // In "HTTP/1.1 200 OK" the space is at 8, so the three characters from 9 on give 200. Without
    // a space the status is 0.
    const auto space = line.find(' ');
    transfer->status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // A field repeated within one answer keeps its last value, also when the spelling differs in
    // case.
    transfer->headers[std::string(line.substr(0, colon))] = std::string(value);
  }
  return size * count;
}

// curl calls this while no body is being read too, so a cancel also takes effect during connecting
// or waiting for the answer. A result other than 0 aborts the transfer. The byte count goes into
// an atomic of the task, which needs no lock.
int onTaskProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(data);
  transfer->sent->store(static_cast<std::int64_t>(uploaded));
  return transfer->cancelled->load() ? 1 : 0;
}

Error cancelledError(const std::string& url) {
  return detail::urlError(kURLErrorCancelled, "cancelled", url);
}

// takeOverRecord() reads these keys back, so both places have to change together.
Dictionary errorRecord(const Error& error) {
  Dictionary record;
  record.emplace("domain", Value(error.domain()));
  record.emplace("code", Value(static_cast<long long>(error.code())));
  record.emplace("description", Value(error.localizedDescription()));
  return record;
}

}  // namespace

// ---- Task

URLSessionTask::URLSessionTask(WeakRef<URLSession> session, std::uint64_t identifier, URLRequest request,
                               std::string bodyFile)
    : session_(std::move(session)),
      identifier_(identifier),
      request_(std::move(request)),
      bodyFile_(std::move(bodyFile)) {}

std::string URLSessionTask::taskDescription() const {
  std::lock_guard lock(mutex_);
  return description_;
}

void URLSessionTask::setTaskDescription(std::string description) {
  std::lock_guard lock(mutex_);
  description_ = std::move(description);
}

URLSessionTaskState URLSessionTask::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<HTTPURLResponse> URLSessionTask::response() const {
  std::lock_guard lock(mutex_);
  return response_;
}

std::optional<Error> URLSessionTask::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// Does nothing once the session is gone. A second call has no effect either, because enqueue()
// accepts only suspended tasks.
void URLSessionTask::resume() {
  if (auto session = session_.lock()) session->enqueue(std::static_pointer_cast<URLSessionTask>(shared_from_this()));
}

// What happens depends on how far the task has come. A waiting task is taken out of the queue and
// ended here; a running one is stopped by the curl callbacks and ended by run(); a suspended one
// just keeps the flag, and enqueue() ends it if it is resumed later.
void URLSessionTask::cancel() {
  // Set before the queue is searched: a resume() at the same moment either sees the flag in
  // enqueue() or has already queued the task for the loop below to find.
  cancelled_ = true;
  auto session = session_.lock();
  if (!session) return;
  auto self = std::static_pointer_cast<URLSessionTask>(shared_from_this());
  bool waited = false;
  {
    std::lock_guard lock(session->mutex_);
    for (auto it = session->waiting_.begin(); it != session->waiting_.end(); ++it) {
      if (*it != self) continue;
      session->waiting_.erase(it);
      waited = true;
      break;
    }
    if (waited) {
      {
        // This lock has to be released before writeRecordLocked(), which takes it again through
        // the task's getters.
        std::lock_guard taskLock(mutex_);
        state_ = URLSessionTaskState::completed;
        error_ = cancelledError(request_.url());
      }
      // Counted before mutex_ is released, so the session cannot report its invalidation ahead of
      // this task's end.
      ++session->undelivered_;
      if (session->ownsRecordLocked()) session->writeRecordLocked();
    }
  }
  if (waited) session->deliverEnd(self);
}

// ---- Delegate

URLSessionDelegate::~URLSessionDelegate() = default;
void URLSessionDelegate::didCompleteWithError(URLSession&, URLSessionTask&, const std::optional<Error>&) {}
void URLSessionDelegate::didBecomeInvalidWithError(URLSession&, const std::optional<Error>&) {}
void URLSessionDelegate::didFinishEventsForBackgroundURLSession(URLSession&) {}

// ---- Session

std::string URLSession::recordPath(const std::string& identifier) {
  // The identifier is the program's own constant; anything that would name
  // another folder is flattened.
  std::string name = identifier;
  for (auto& c : name)
    if (c == '/') c = '_';
  // "../x" has become ".._x" and now turns into "_.._x"; an empty identifier gives "_".
  if (name.empty() || name[0] == '.') name = "_" + name;
  return Folders::dataRoot() + "/Library/BackgroundTransfers/" + name + ".plist";
}

// Answers from the file alone, without a session. A record that is absent or not an array counts
// as having no tasks.
bool URLSession::hasRecordedTasks(const std::string& identifier) {
  auto record = Plist::readFile(recordPath(identifier));
  const Array* entries = record ? record->array() : nullptr;
  return entries && !entries->empty();
}

Ref<URLSession> URLSession::create(URLSessionConfiguration configuration, Ref<URLSessionDelegate> delegate) {
  auto session = makeRef<URLSession>(std::move(configuration), std::move(delegate));
  // Done after construction, since the tasks it creates need a weak reference to the finished
  // session.
  if (session->configuration_.isBackground()) session->takeOverRecord();
  return session;
}

URLSession::URLSession(URLSessionConfiguration configuration, Ref<URLSessionDelegate> delegate)
    : configuration_(std::move(configuration)),
      delegateQueue_(SerialQueue::create("URLSession delegate", QueuePriority::defaultPriority)),
      delegate_(std::move(delegate)) {}

// A transfer under way holds a reference to the session, so at this point no handle is in use and
// the idle ones are all that is left to close.
URLSession::~URLSession() {
  for (void* handle : idleHandles_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

namespace {

// Up to this many handles wait between tasks, one per transfer that may run.
constexpr std::size_t kIdleHandles = kMaxTransfersPerSession;

}  // namespace

// The caller holds mutex_. The background test comes first because the identifier is dereferenced
// below. False once a newer session has claimed the identifier, which keeps an older one from
// overwriting the newer one's record.
bool URLSession::ownsRecordLocked() const {
  if (!configuration_.isBackground() || invalidated_) return false;
  std::lock_guard lock(ownersMutex());
  auto it = owners().find(*configuration_.identifier);
  return it != owners().end() && it->second == generation_;
}

// Rewrites the whole record from tasks_. The caller holds mutex_ but no task's lock. Tasks never
// resumed are left out; finished ones stay in, with their result, until deliverEnd() has told the
// delegate. The body is recorded as a path only, so the file has to remain in place for a later
// process to send it.
void URLSession::writeRecordLocked() {
  const std::string path = recordPath(*configuration_.identifier);
  Array entries;
  for (auto& [id, task] : tasks_) {
    if (task->state() == URLSessionTaskState::suspended) continue;
    Dictionary entry;
    entry["url"] = Value(task->request_.url());
    entry["method"] = Value(task->request_.httpMethod());
    Dictionary headers;
    for (auto& [name, value] : task->request_.allHTTPHeaderFields()) headers[name] = Value(value);
    entry["headers"] = Value(std::move(headers));
    entry["timeout"] = Value(task->request_.timeoutInterval());
    entry["file"] = Value(task->bodyFile_);
    entry["description"] = Value(task->taskDescription());
    // Queued and half-sent tasks are both in state running and get no "ended" mark;
    // takeOverRecord() sends either kind again from the start.
    if (task->state() == URLSessionTaskState::completed) {
      entry["ended"] = Value(true);
      if (auto response = task->response()) entry.emplace("status", Value(response->statusCode()));
      if (auto error = task->error()) entry.emplace("error", Value(errorRecord(*error)));
    }
    entries.push_back(Value(std::move(entry)));
  }
  // No file is left behind for an empty list, so hasRecordedTasks() then finds nothing.
  if (entries.empty()) {
    FileManager::removeItem(path);
    return;
  }
  FileManager::createDirectory(FileManager::deletingLastPathComponent(path), true);
  Plist::writeFile(Value(std::move(entries)), path);
}

// Claims the identifier, rebuilds the recorded tasks, then queues the unfinished ones and reports
// the finished ones. The claim comes before the reading, so that an older session with this
// identifier fails ownsRecordLocked() from then on.
void URLSession::takeOverRecord() {
  {
    std::lock_guard lock(ownersMutex());
    generation_ = nextGeneration();
    owners()[*configuration_.identifier] = generation_;
  }
  const std::string path = recordPath(*configuration_.identifier);
  // A process killed while it wrote the record leaves a temporary behind.
  FileManager::removeStaleAtomicWriteTemporaries(FileManager::deletingLastPathComponent(path), Seconds(0));
  auto record = Plist::readFile(path);
  const Array* entries = record ? record->array() : nullptr;
  if (!entries) return;
  std::vector<Ref<URLSessionTask>> ended, resend;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : *entries) {
      const std::string* url = entry["url"].string();
      const std::string* file = entry["file"].string();
      // An entry without a URL or a file cannot be sent. It gets no task and so drops out when the
      // record is next written.
      if (!url || !file) continue;
      URLRequest request(*url);
      if (auto* method = entry["method"].string()) request.setHTTPMethod(*method);
      if (auto* headers = entry["headers"].dictionary())
        for (auto& [name, value] : *headers)
          if (auto* text = value.string()) request.setValue(*text, name);
      // A missing or non-positive time-out leaves the request's default of 60 seconds.
      if (const double timeout = entry["timeout"].toDouble(); timeout > 0) request.setTimeoutInterval(timeout);
      // Identifiers are given out anew; those of the earlier session are not in the record.
      const std::uint64_t id = nextIdentifier_++;
      auto task = makeRef<URLSessionTask>(weakSelf<URLSession>(), id, std::move(request), *file);
      if (auto* description = entry["description"].string()) task->setTaskDescription(*description);
      tasks_[id] = task;
      // The transfer was over but its delivery was not confirmed, so the result is restored
      // instead of sending the file again. The record holds the status alone, which leaves the
      // restored response without header fields.
      if (entry["ended"].toBool()) {
        std::lock_guard taskLock(task->mutex_);
        task->state_ = URLSessionTaskState::completed;
        if (entry["status"].isNumber())
          task->response_ = HTTPURLResponse(task->request_.url(), static_cast<int>(entry["status"].toInt()), {});
        if (const Value& error = entry["error"]; error.isDictionary()) {
          const std::string* domain = error["domain"].string();
          const std::string* text = error["description"].string();
          task->error_ = Error::withDescription(domain ? *domain : std::string(kURLErrorDomain),
                                                error["code"].toInt(kURLErrorUnknown),
                                                text ? *text : std::string());
        }
        ended.push_back(task);
      } else {
        resend.push_back(task);
      }
    }
  }
  // Outside the block above, because enqueue() locks mutex_ itself.
  for (auto& task : resend) enqueue(task);
  const bool suspended = ApplicationLifecycle::shared().isSuspended();
  {
    std::lock_guard lock(mutex_);
    // While the program is suspended, finished tasks wait in held_ until taskEnded() hands them
    // out or has the program woken. Otherwise they are counted now and delivered after the lock is
    // released.
    if (suspended) {
      held_.insert(held_.end(), ended.begin(), ended.end());
    } else {
      undelivered_ += static_cast<int>(ended.size());
    }
    writeRecordLocked();
  }
  if (!suspended)
    for (auto& task : ended) deliverEnd(task);
}

// Only registers the task; nothing is sent or recorded before resume(). Returns null once the
// session is invalidated.
Ref<URLSessionTask> URLSession::uploadTask(const URLRequest& request, std::string bodyFile) {
  std::lock_guard lock(mutex_);
  if (invalidated_) return nullptr;
  const std::uint64_t id = nextIdentifier_++;
  auto task = makeRef<URLSessionTask>(weakSelf<URLSession>(), id, request, std::move(bodyFile));
  tasks_[id] = task;
  return task;
}

std::vector<Ref<URLSessionTask>> URLSession::tasks() const {
  std::lock_guard lock(mutex_);
  std::vector<Ref<URLSessionTask>> out;
  // A finished task stays in tasks_ until its delivery is done, hence the filter.
  for (auto& [id, task] : tasks_)
    if (task->state() != URLSessionTaskState::completed) out.push_back(task);
  return out;
}

bool URLSession::isInvalidated() const {
  std::lock_guard lock(mutex_);
  return invalidated_;
}

// Moves a suspended task to running, which here includes waiting for a free slot. State and flags
// are checked under both locks, so of two concurrent calls only one queues the task.
void URLSession::enqueue(const Ref<URLSessionTask>& task) {
  bool cancelNow = false;
  {
    std::lock_guard lock(mutex_);
    {
      std::lock_guard taskLock(task->mutex_);
      if (task->state_ != URLSessionTaskState::suspended) return;
      task->state_ = URLSessionTaskState::running;
      // Too late to start: the task ends at once as cancelled, yet still passes through
      // deliverEnd() like any other.
      if (invalidated_ || task->cancelled_) {
        task->state_ = URLSessionTaskState::completed;
        task->error_ = cancelledError(task->request_.url());
        cancelNow = true;
      }
    }
    if (cancelNow) {
      ++undelivered_;
    } else {
      waiting_.push_back(task);
      if (ownsRecordLocked()) writeRecordLocked();
      startWaitingLocked();
    }
  }
  if (cancelNow) deliverEnd(task);
}

// Fills free slots in the order of resuming; the caller holds mutex_. The slot is counted before
// the work is dispatched, otherwise the loop could start more than the limit. The captured
// reference keeps the session alive until run() returns.
void URLSession::startWaitingLocked() {
  while (running_ < kMaxTransfersPerSession && !waiting_.empty()) {
    auto task = waiting_.front();
    waiting_.pop_front();
    ++running_;
    auto self = selfRef<URLSession>();
    DispatchQueue::global().async([self, task] {
      BlockingScope blocking;
      self->run(task);
    });
  }
}

// Finds the interface that has this local address and asks whether it is a cellular one. A rule
// that is set replaces the lookup.
bool URLSession::isCellularAddress(const std::string& localAddress) {
  {
    std::lock_guard lock(cellularRuleMutex());
    // The rule runs with the mutex held, so it must not call this method or
    // setCellularAddressRule().
    if (cellularRule()) return cellularRule()(localAddress);
  }
  bool cellular = false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (ifaddrs* at = list; at; at = at->ifa_next) {
    // An interface without an address is listed with a null ifa_addr.
    if (!at->ifa_addr || !at->ifa_name) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const int family = at->ifa_addr->sa_family;
    if (family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(at->ifa_addr)->sin_addr, text, sizeof text);
    else if (family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(at->ifa_addr)->sin6_addr, text, sizeof text);
    else
      continue;
    if (localAddress == text) {
      cellular = NetworkMonitor::isCellularInterface(at->ifa_name);
      break;
    }
  }
  // The loop above leaves by break, not return, so that the list is freed here in either case.
  freeifaddrs(list);
  return cellular;
}

// An empty function brings the interface lookup back.
void URLSession::setCellularAddressRule(std::function<bool(const std::string&)> rule) {
  std::lock_guard lock(cellularRuleMutex());
  cellularRule() = std::move(rule);
}

// Blocks its thread for the whole transfer and is called with no lock held. The chain of
// conditions stops at the first thing that prevents sending; whichever branch is taken, the result
// is stored in the task and taskEnded() frees the slot.
void URLSession::run(const Ref<URLSessionTask>& task) {
  const URLRequest& request = task->request_;
  const std::string& url = request.url();
  std::optional<Error> error;
  std::optional<HTTPURLResponse> response;
  Transfer transfer;
  transfer.task = task.get();
  transfer.cancelled = &task->cancelled_;
  transfer.sent = &task->sent_;
  // Filled by the stat() below; its size is announced to the server as the length of the body.
  struct stat st {};
  if (task->cancelled_) {
    error = cancelledError(url);
  } else if (!(text::istartsWith(url, "http://") || text::istartsWith(url, "https://"))) {
    error = detail::urlError(kURLErrorUnsupportedURL, "unsupported URL", url);
  } else if (::stat(task->bodyFile_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
             !(transfer.body = std::fopen(task->bodyFile_.c_str(), "rbe"))) {
    error = detail::urlError(kURLErrorFileDoesNotExist, "The file does not exist.", url);
  } else if (CURL* e = takeHandle()) {
    detail::setTransportRules(e, url, URLConnection::trustedCertificatesFile());
    const double timeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : URLRequest::kDefaultTimeoutInterval;
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000.0));
    // Fewer than 1 byte per second over the time-out ends the transfer, so the total time is not
    // limited while data moves. The time is at least 1 because 0 would turn the check off: a
    // time-out of 0.4 is cut to 0 and raised to 1.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(timeout)));
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(e, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, seekBody);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, dropBody);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onTaskHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onTaskProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    transfer.refuseCellular = !configuration_.allowsCellularAccess;
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, checkRoute);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer);
    const std::string& method = request.httpMethod();
    if (method == "PUT") {
      curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    } else {
      // With no post fields set, curl takes the body from readBody() here as well.
      // CURLOPT_CUSTOMREQUEST replaces just the method word, so "PATCH" goes out as a POST under
      // that name.
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(st.st_size));
      if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // curl does not copy this list, so it has to outlive curl_easy_perform(). An entry with
    // nothing after the colon, such as "Expect:", makes curl leave that header out.
    curl_slist* headers = nullptr;
    for (auto& [name, value] : request.allHTTPHeaderFields()) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No wait for a "100 Continue" before the body.
    if (!request.valueForHTTPHeaderField("Expect")) headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    const CURLcode result = curl_easy_perform(e);
    // A cancel that comes after the exchange ended is too late to undo it:
    // the peer has the body and answered.
    if (transfer.refusedCellular) {
      error = detail::urlError(kURLErrorNotConnectedToInternet,
                               "The transfer may not use cellular data, and no other network reaches the server.", url);
    } else if (result == CURLE_ABORTED_BY_CALLBACK || (result != CURLE_OK && task->cancelled_)) {
      error = cancelledError(url);
    } else if (result != CURLE_OK) {
      error = detail::errorForCurl(result, url);
    } else {
      // The status is not judged here: for any code the server answers, the error stays empty and
      // the delegate finds the code in the response.
      long status = 0;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
      response = HTTPURLResponse(url, static_cast<int>(status), std::move(transfer.headers));
    }
    // Cleared before the list is freed, so the handle does not keep a pointer to it.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    giveBackHandle(e);
  } else {
    error = detail::urlError(kURLErrorUnknown, "Could not start the transfer.", url);
  }
  // Opened inside the condition above, so it is also open when no handle could be had.
  if (transfer.body) std::fclose(transfer.body);
  {
    // Stored before taskEnded(), which writes the record and reads the state and result from the
    // task.
    std::lock_guard lock(task->mutex_);
    task->state_ = URLSessionTaskState::completed;
    task->response_ = std::move(response);
    task->error_ = std::move(error);
  }
  taskEnded(task);
}

void* URLSession::takeHandle() {
  {
    std::lock_guard lock(mutex_);
    if (!idleHandles_.empty()) {
      // The handle returned last goes out first; connections it still holds open can be used
      // again.
      void* handle = idleHandles_.back();
      idleHandles_.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

// The reset also drops the pointers to the Transfer on the stack of run(), which is about to go
// away.
void URLSession::giveBackHandle(void* handle) {
  auto* e = static_cast<CURL*>(handle);
  // Options back to their defaults; the handle's connections stay open.
  curl_easy_reset(e);
  {
    std::lock_guard lock(mutex_);
    // After invalidation the idle list has already been emptied, so a handle that comes back late
    // is closed instead of stored.
    if (!invalidated_ && idleHandles_.size() < kIdleHandles) {
      idleHandles_.push_back(e);
      return;
    }
  }
  curl_easy_cleanup(e);
}

// Frees the slot and decides when the end is told. A background session collects ends in held_
// while the program is suspended and has it woken once, when nothing runs or waits any more. If
// three running tasks end that way, the first two are just held, the third causes the wake, and
// deliverHeld() hands out all three.
void URLSession::taskEnded(const Ref<URLSessionTask>& task) {
  const bool suspended = ApplicationLifecycle::shared().isSuspended();
  std::vector<Ref<URLSessionTask>> deliver;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    --running_;
    // Records the task as ended before anything is delivered, so its result survives if the
    // process dies first.
    if (ownsRecordLocked()) writeRecordLocked();
    if (configuration_.isBackground() && suspended && !invalidated_) {
      held_.push_back(task);
    } else {
      deliver.push_back(task);
      // During a wake the held tasks belong to deliverHeld(), which has to deliver them before its
      // closing message.
      if (!waking_) {
        // In front again: what was held goes out with it.
        deliver.insert(deliver.end(), held_.begin(), held_.end());
        held_.clear();
      }
      undelivered_ += static_cast<int>(deliver.size());
    }
    startWaitingLocked();
    // Tested after the free slots were filled, so running_ is 0 only if no further task was
    // started.
    if (!held_.empty() && running_ == 0 && waiting_.empty() && !waking_) {
      waking_ = true;
      wake = true;
    }
  }
  for (auto& t : deliver) deliverEnd(t);
  if (wake) {
    auto self = selfRef<URLSession>();
    // Called without mutex_, because deliverHeld() locks it.
    ApplicationLifecycle::shared().wakeForBackgroundSessionEvents(*configuration_.identifier,
                                                                  [self] { self->deliverHeld(); });
  }
  finishInvalidationIfDone();
}

void URLSession::deliverHeld() {
  std::vector<Ref<URLSessionTask>> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
    waking_ = false;
    // The extra 1 stands for the closing message queued below: with 3 held tasks the counter grows
    // by 4. Without it the invalidation could be reported first.
    undelivered_ += static_cast<int>(held.size()) + 1;
  }
  for (auto& task : held) deliverEnd(task);
  auto self = selfRef<URLSession>();
  // The queue is serial, so this message follows the ends queued just above.
  delegateQueue_->async([self] {
    Ref<URLSessionDelegate> delegate;
    {
      std::lock_guard lock(self->mutex_);
      delegate = self->delegate_;
    }
    if (delegate) delegate->didFinishEventsForBackgroundURLSession(*self);
    {
      std::lock_guard lock(self->mutex_);
      --self->undelivered_;
    }
    self->finishInvalidationIfDone();
  });
}

// The caller must already have added this task to undelivered_, as the block below takes it off
// again.
void URLSession::deliverEnd(const Ref<URLSessionTask>& task) {
  auto self = selfRef<URLSession>();
  delegateQueue_->async([self, task] {
    Ref<URLSessionDelegate> delegate;
    {
      // The delegate is copied under the lock and called without it, so it may call back into the
      // session; the copy keeps it alive meanwhile.
      std::lock_guard lock(self->mutex_);
      delegate = self->delegate_;
    }
    if (delegate) delegate->didCompleteWithError(*self, *task, task->error());
    {
      std::lock_guard lock(self->mutex_);
      // Removed only after the delegate has returned. If the process dies before that, the record
      // still has the task and the next session reports it again.
      self->tasks_.erase(task->taskIdentifier());
      --self->undelivered_;
      if (self->ownsRecordLocked()) self->writeRecordLocked();
    }
    self->finishInvalidationIfDone();
  });
}

// Ends waiting tasks here, lets running ones stop through their flag, and hands out held ones with
// the results they already have. Later calls return at once.
void URLSession::invalidateAndCancel() {
  std::vector<Ref<URLSessionTask>> deliver;
  std::vector<void*> idle;
  {
    std::lock_guard lock(mutex_);
    if (invalidated_) return;
    // Has to come before invalidated_ is set, since ownsRecordLocked() is false from then on. A
    // record that a newer session has claimed is left alone.
    if (ownsRecordLocked()) {
      FileManager::removeItem(recordPath(*configuration_.identifier));
      std::lock_guard ownersLock(ownersMutex());
      owners().erase(*configuration_.identifier);
    }
    invalidated_ = true;
    idle.swap(idleHandles_);
    for (auto& task : waiting_) {
      std::lock_guard taskLock(task->mutex_);
      task->state_ = URLSessionTaskState::completed;
      task->error_ = cancelledError(task->request_.url());
      deliver.push_back(task);
    }
    waiting_.clear();
    // Reaches suspended tasks too: resumed later, they end as cancelled.
    for (auto& [id, task] : tasks_) task->cancelled_ = true;
    deliver.insert(deliver.end(), held_.begin(), held_.end());
    held_.clear();
    undelivered_ += static_cast<int>(deliver.size());
  }
  // Closing a handle may involve its network connections, so it is done after the lock is
  // released.
  for (void* handle : idle) curl_easy_cleanup(static_cast<CURL*>(handle));
  for (auto& task : deliver) deliverEnd(task);
  // Needed for a session with nothing outstanding, for which no later event would make this call.
  finishInvalidationIfDone();
}

// Called after each step that may have been the last one outstanding. The flag set under the lock
// lets only one caller queue the message.
void URLSession::finishInvalidationIfDone() {
  {
    std::lock_guard lock(mutex_);
    if (!invalidated_ || invalidationReported_ || running_ > 0 || undelivered_ > 0 || !held_.empty()) return;
    invalidationReported_ = true;
  }
  auto self = selfRef<URLSession>();
  delegateQueue_->async([self] {
    Ref<URLSessionDelegate> delegate;
    {
      std::lock_guard lock(self->mutex_);
      // Moving the delegate out releases the session's hold on it, which also breaks a cycle if
      // the delegate refers to the session. An end delivered after this finds no delegate and is
      // dropped.
      delegate = std::move(self->delegate_);
      self->tasks_.clear();
    }
    if (delegate) delegate->didBecomeInvalidWithError(*self, std::nullopt);
  });
}

}  // namespace platform
