/*
 * Runs HTTP and HTTPS transfers on one curl thread and reports to each delegate through the run
 * loop or queue given at the start. URLConnection is a handle on a shared Impl; Engine owns the
 * curl handles and takes commands from other threads through post(). The curl callbacks sort an
 * answer by phase and put Events into the Impl's queue, which drain() empties in order; body bytes
 * can instead go to a willing delegate on the curl thread. Redirects and answered challenges start
 * a new hop on the same Impl. Its mutex and atomics cover what both threads touch.
 */
#include "platform/URLConnection.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/Dispatch.h"
#include "platform/Error.h"
#include "platform/HTTPCookieStorage.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "platform/detail/Curl.h"
#include "platform/detail/URLParts.h"

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;

// Bytes waiting for the delegate before the transfer pauses, and the level at
// which it resumes.
constexpr std::size_t kHighWater = 8u << 20;
// The gap to kHighWater keeps a transfer from pausing and resuming at every chunk: paused above 8
// MiB, it goes on once the delegate has taken the backlog below 2 MiB.
constexpr std::size_t kLowWater = 2u << 20;
// Largest run of received bytes merged into one didReceiveData call. The
// delegate's queue is woken once a run is this long, or once received bytes
// have waited kFlushDelay, and at once for anything but body data: a fast
// transfer wakes it per 4 MiB, not per read (a hand-off between threads
// costs switches that a single-threaded client never pays).
constexpr std::size_t kMaxChunk = 4u << 20;
constexpr auto kFlushDelay = std::chrono::milliseconds(10);
// Delivered chunks kept for reuse by one connection: as many as a full
// backlog holds (chunks of at least kMaxChunk less one read), so a consumer
// that falls behind and catches up again never has the transfer fill fresh
// memory, which costs a page fault per page as it fills.
constexpr std::size_t kSpareChunks = kHighWater / kMaxChunk + 4;
// The body of a 401 kept while the delegate decides on the challenge.
constexpr std::size_t kMaxHeldBody = 1u << 20;
// Counted over the whole connection, as no hop resets the counter: the 16th redirect is followed,
// the 17th fails.
constexpr int kMaxRedirects = 16;

// Guards trustFile(). Neither object is ever destroyed, because the detached curl thread may still
// start a hop while static objects are torn down.
std::mutex& trustMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::string& trustFile() {
  static auto* s = new std::string;
  return *s;
}

using text::iequals;

// Strips CR and LF at the back as well as blanks, since curl hands over header lines with their
// line ending.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

using text::lower;
using detail::errorForCurl;
using detail::urlError;

// Other 3xx answers, such as 300 and 304, reach the delegate as ordinary responses.
bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// From a (possibly merged) WWW-Authenticate field: the strongest scheme we can
// answer and its realm.
bool parseChallenge(std::string_view field, std::string* method, std::string* realm) {
  // The search runs on a lower-case copy and the realm is cut from the original field, so it keeps
  // its case. Lowering does not change the length, so an offset found in one is valid in the
  // other.
  std::string text = lower(field);
  auto schemeAt = [&](std::string_view scheme) {
    for (std::size_t pos = text.find(scheme); pos != std::string::npos; pos = text.find(scheme, pos + 1)) {
      // The name must stand as a word of its own: "digest" inside "x-digest" does not count.
      bool startsToken = pos == 0 || text[pos - 1] == ' ' || text[pos - 1] == ',';
      std::size_t end = pos + scheme.size();
      bool endsToken = end == text.size() || text[end] == ' ';
      if (startsToken && endsToken) return pos;
    }
    return std::string::npos;
  };
  std::size_t at = schemeAt("digest");
  *method = "Digest";
  if (at == std::string::npos) {
    at = schemeAt("basic");
    *method = "Basic";
  }
  if (at == std::string::npos) return false;
  realm->clear();
  std::size_t r = text.find("realm=", at);
  if (r != std::string::npos) {
    // For `Basic realm="Home"` the search finds 6, so the rest starts at 12 with the quote, and
    // the text up to the next quote is Home. An unquoted realm ends at the comma. Searching from
    // the scheme's own place skips the realm of a scheme listed before it.
    std::string_view rest = field.substr(r + 6);
    if (!rest.empty() && rest.front() == '"') {
      rest.remove_prefix(1);
      *realm = std::string(rest.substr(0, rest.find('"')));
    } else {
      *realm = std::string(trim(rest.substr(0, rest.find(','))));
    }
  }
  return true;
}

// Refuses CR and LF, which would end a header line early, and NUL, which would cut short the C
// string that curl gets.
bool safeHeaderText(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

// One record for all kinds, of which each kind fills only its own fields. A challenge also carries
// the 401 answer in `response` and its held body in `data`, so that both can be delivered if the
// delegate goes on without a credential.
struct Event {
  enum class Kind { response, data, upload, challenge, finish, failure };
  Kind kind = Kind::finish;
  HTTPURLResponse response;
  Bytes data;
  std::int64_t written = 0, totalWritten = 0, totalExpected = 0;
  Error error;
  URLAuthenticationChallenge challenge;

  bool isFinal() const { return kind == Kind::finish || kind == Kind::failure; }
};

class Engine;

}  // namespace

// ---- Per-connection state

struct URLConnection::Impl : std::enable_shared_from_this<URLConnection::Impl> {
  // Decides what onWrite() does with this hop's body: in `body` it goes to the delegate, in
  // `challenge` it is held, in `headers` and `redirect` it is dropped. finished() chooses the next
  // step by it.
  enum class Phase { headers, body, redirect, challenge };

  URLRequest original;
  std::function<void(std::function<void()>)> post;
  WeakRef<URLConnection> owner;

  std::mutex mutex;  // guards the block below
  Ref<URLConnectionDelegate> delegate;
  Ref<URLConnection> keepAlive;  // until finish, failure or cancel
  std::deque<Event> events;
  // True from the moment a drain() is posted until one finds the queue empty. At most one is thus
  // waiting or running, which keeps the delegate's calls in order.
  bool draining = false;
  // Body bytes queued since the delegate's queue was last woken, and since when.
  std::size_t unflushedBytes = 0;
  std::size_t nextChunk = std::size_t(64) << 10;  // capacity of the next data chunk
  std::vector<std::vector<std::uint8_t>> spareChunks;  // delivered full-size chunks, for reuse
  Steady::time_point unflushedSince{};
  URLRequest current;

  std::atomic<bool> cancelled{false};
  // Body bytes waiting in `events`. What is added here must match what delivered() subtracts, or
  // the pause and resume levels drift.
  std::atomic<std::size_t> queuedBytes{0};
  std::atomic<bool> paused{false};
  std::atomic<bool> resumeRequested{false};

  // Curl thread only.
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string hopURL;
  Bytes uploadBody;
  bool handleCookies = true;
  bool followRedirects = true;
  int redirects = 0;
  std::optional<URLCredential> credential;
  std::string credentialOrigin;
  std::string credentialMethod;
  std::map<std::string, int> credentialsTried;  // by origin
  // A limit on silence, not on the whole transfer: it runs from lastActivity, which the curl
  // callbacks renew.
  Steady::duration timeout{};
  Steady::time_point lastActivity{};
  curl_off_t lastDown = 0, lastUp = 0;
  int status = 0;
  HeaderFields headers;
  std::vector<std::string> setCookies;
  Phase phase = Phase::headers;
  bool responseSent = false;
  // The delegate takes this hop's body on this thread (no copy).
  bool direct = false;
  Bytes held;
  HTTPURLResponse challengeResponse;
  std::string challengeMethod, challengeRealm;

  void queue(Event event) {
    std::unique_lock lock(mutex);
    // Tested under the mutex: cancel() sets the flag before it clears `events` under the same
    // mutex, so an event is either refused here or cleared there.
    if (cancelled) return;
    events.push_back(std::move(event));
    scheduleLocked(lock);
  }

  void queueData(const char* bytes, std::size_t length) {
    std::unique_lock lock(mutex);
    if (cancelled) return;
    // Bytes are appended only within a chunk's capacity, so no chunk is ever
    // reallocated and copied; chunks double up to kMaxChunk, so a small
    // answer takes little memory and a large one few chunks.
    if (events.empty() || events.back().kind != Event::Kind::data ||
        events.back().data.size() + length > events.back().data.capacity()) {
      Event e;
      e.kind = Event::Kind::data;
      if (!spareChunks.empty() && spareChunks.back().capacity() >= length) {
        // A delivered chunk's memory again: fresh pages cost a fault each.
        e.data = std::move(spareChunks.back());
        spareChunks.pop_back();
        e.data.clear();
      } else {
        // Capacities run 64 KiB, 128 KiB and so on, so the seventh fresh chunk is the first of 4
        // MiB. A read larger than the next step gets a chunk of its own length.
        e.data.reserve(std::max(length, nextChunk));
        nextChunk = std::min(nextChunk * 2, kMaxChunk);
      }
      events.push_back(std::move(e));
    }
    auto& d = events.back().data;
    d.insert(d.end(), reinterpret_cast<const std::uint8_t*>(bytes),
             reinterpret_cast<const std::uint8_t*>(bytes) + length);
    queuedBytes += length;
    // A running drain takes these bytes with it.
    if (draining) return;
    unflushedBytes += length;
    if (unflushedBytes >= kMaxChunk) {
      scheduleLocked(lock);
      return;
    }
    // Set by the first waiting bytes only; renewing it with each read would push the flush back
    // for as long as data keeps coming.
    if (unflushedSince == Steady::time_point{}) unflushedSince = Steady::now();
  }

  // Engine thread: wakes the delegate's queue for bytes that have waited
  // long enough; the time until the next such wake otherwise.
  Steady::duration flushIfDue(Steady::time_point now) {
    std::unique_lock lock(mutex);
    if (unflushedSince == Steady::time_point{} || draining || cancelled) return Steady::duration::max();
    // Bytes queued at 0 ms and checked at 4 ms have 6 ms left, and checkTimeouts() shortens its
    // wait to match. The maximum duration means that nothing needs a wake from here.
    auto left = unflushedSince + kFlushDelay - now;
    if (left > Steady::duration::zero()) return left;
    scheduleLocked(lock);
    return Steady::duration::max();
  }

  void fail(Error error) {
    Event e;
    e.kind = Event::Kind::failure;
    e.error = std::move(error);
    queue(std::move(e));
  }

  // Expects the mutex held and, when it posts a drain, returns with it released, so that foreign
  // code in `post` never runs under it. Callers must not touch guarded state afterwards.
  void scheduleLocked(std::unique_lock<std::mutex>& lock) {
    unflushedBytes = 0;
    unflushedSince = {};
    if (draining) return;
    draining = true;
    auto self = shared_from_this();
    lock.unlock();
    post([self] { self->drain(); });
  }

  void drain();
  void delivered(std::size_t length);

  // Curl thread: whether the body may go to the delegate here from now on:
  // it asks for that, and everything handed over before (the response
  // first) has been delivered.
  bool delegateTakesDataHere() {
    Ref<URLConnectionDelegate> target;
    {
      std::lock_guard lock(mutex);
      if (cancelled) return false;
      target = delegate;
    }
    // The delegate is asked without the mutex held, so that it may call the connection; the state
    // of the queue is therefore looked at only afterwards, under a new lock.
    Ref<URLConnection> connection = owner.lock();
    if (!target || !connection || !target->takesDataOnTransferThread(*connection)) return false;
    std::unique_lock lock(mutex);
    if (!draining && events.empty()) return true;
    // Bytes handed over before are still on their way: the transfer waits
    // for them (paused), and goes on here once they are delivered.
    resumeWhenDrained = true;
    if (!draining) scheduleLocked(lock);
    return false;
  }
  bool resumeWhenDrained = false;  // under mutex
  // False makes onWrite() end the transfer: either the connection was cancelled or the delegate
  // could not take the bytes.
  bool deliverHere(const std::uint8_t* bytes, std::size_t length) {
    Ref<URLConnectionDelegate> target;
    {
      std::lock_guard lock(mutex);
      if (cancelled) return false;
      target = delegate;
    }
    Ref<URLConnection> connection = owner.lock();
    if (!target || !connection) return true;  // nobody to tell: the bytes are dropped
    return target->didReceiveDataOnTransferThread(*connection, bytes, length);
  }
  // Set when the delegate refused bytes. curl itself only reports a general write error, so
  // finished() looks here first to give the proper reason.
  bool writeFailed = false;  // curl thread
};

namespace {

// The one curl thread and its multi handle.
class Engine {
 public:
  static Engine& instance() {
    static Engine* engine = new Engine();  // never destroyed: its thread outlives main()
    return *engine;
  }

  void post(std::function<void()> command) {
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::move(command));
    }
    // Breaks the loop's poll, which could otherwise sleep for up to 10 seconds before it sees the
    // command.
    curl_multi_wakeup(multi_);
  }

  // Engine thread from here on.
  void startHop(const std::shared_ptr<URLConnection::Impl>& c);
  void drop(URLConnection::Impl& c);
  void resume(URLConnection::Impl& c);

 private:
  Engine() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The multi handle must exist before the thread starts, since loop() uses it at once.
    multi_ = curl_multi_init();
    std::thread([this] { loop(); }).detach();
  }

  void loop();
  void finished(CURL* easy, CURLcode result);
  int checkTimeouts();
  void release(URLConnection::Impl& c);
  void followRedirect(const std::shared_ptr<URLConnection::Impl>& c, const std::string& next);
  void challenge(URLConnection::Impl& c);

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> commands_;
  // The transfers in the multi handle. Each entry keeps its Impl alive, so the raw pointers given
  // to the curl callbacks stay valid until release() removes it.
  std::unordered_map<CURL*, std::shared_ptr<URLConnection::Impl>> active_;
};

size_t onHeader(char* buffer, size_t size, size_t count, void* data);
size_t onWrite(char* buffer, size_t size, size_t count, void* data);
int onProgress(void* data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

void Engine::loop() {
  for (;;) {
    std::deque<std::function<void()>> commands;
    {
      std::lock_guard lock(mutex_);
      // Taken out in one go and run without the mutex, so a command may itself call post(); what
      // it adds runs in the next round.
      commands.swap(commands_);
    }
    for (auto& command : commands) command();
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
      if (msg->msg == CURLMSG_DONE) finished(msg->easy_handle, msg->data.result);
    // After the finished transfers were handled, so that one which completed in this round is not
    // also failed as timed out.
    int waitMs = checkTimeouts();
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
}

void Engine::startHop(const std::shared_ptr<URLConnection::Impl>& cp) {
  URLConnection::Impl& c = *cp;
  // cancel() may have come between the posting of this hop and now; its drop() then finds nothing
  // to release.
  if (c.cancelled) return;
  URLRequest request;
  {
    std::lock_guard lock(c.mutex);
    request = c.current;
  }
  detail::URLParts parts = detail::parseURL(request.url());
  if (!parts.valid || (parts.scheme != "http" && parts.scheme != "https")) {
    c.fail(urlError(kURLErrorUnsupportedURL, "unsupported URL", request.url()));
    return;
  }
  CURL* e = curl_easy_init();
  if (!e) {
    c.fail(urlError(kURLErrorUnknown, "Could not start the transfer.", request.url()));
    return;
  }
  c.easy = e;
  c.hopURL = request.url();
  c.handleCookies = request.httpShouldHandleCookies();
  c.followRedirects = request.followsRedirects();
  // The Impl is used again for each hop, so everything that describes one answer is reset here.
  // The redirect count, the credential and responseSent belong to the connection and stay.
  c.status = 0;
  c.headers.clear();
  c.setCookies.clear();
  c.phase = URLConnection::Impl::Phase::headers;
  c.direct = false;
  c.held.clear();
  c.lastDown = c.lastUp = 0;
  c.lastActivity = Steady::now();
  double seconds = request.timeoutInterval() > 0 ? request.timeoutInterval() : URLRequest::kDefaultTimeoutInterval;
  c.timeout = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));

  {
    std::lock_guard lock(trustMutex());
    detail::setTransportRules(e, c.hopURL, trustFile());
  }
  curl_easy_setopt(e, CURLOPT_PRIVATE, &c);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(seconds * 1000.0));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &c);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &c);
  // Without this curl never calls onProgress(), which notices cancellation, renews the activity
  // time and reports uploads.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &c);

  const std::string& method = request.httpMethod();
  // Kept in the Impl because curl does not copy the POSTFIELDS memory; it must stay unchanged
  // until the hop's handle is released.
  c.uploadBody = request.httpBody();
  auto sendBody = [&] {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c.uploadBody.size()));
    // An empty body still needs a non-null pointer, or curl would ask its read callback for the
    // data.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS,
                     c.uploadBody.empty() ? "" : reinterpret_cast<const char*>(c.uploadBody.data()));
  };
  if (method.empty() || method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    sendBody();
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    // PUT and PATCH send even an empty body, with its length of 0; a method such as DELETE sends
    // one only when there are bytes.
    if (!c.uploadBody.empty() || method == "PUT" || method == "PATCH") sendBody();
  }

  bool hasExpect = false, hasCookie = false;
  for (auto& [name, value] : request.allHTTPHeaderFields()) {
    // A field that could smuggle a second line into the request is dropped.
    if (name.empty() || name.find(':') != std::string::npos || !safeHeaderText(name) || !safeHeaderText(value))
      continue;
    if (iequals(name, "Expect")) hasExpect = true;
    if (iequals(name, "Cookie")) hasCookie = true;
    // In curl's header list "Name;" sends a field with an empty value, while "Name:" would remove
    // the field.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    c.headerList = curl_slist_append(c.headerList, line.c_str());
  }
  // Removes the Expect field that curl may add by itself, which would hold an upload back until
  // the server answers. A field set by the request is left alone.
  if (!hasExpect) c.headerList = curl_slist_append(c.headerList, "Expect:");
  if (c.handleCookies && !hasCookie) {
    // Looked up anew for each hop by its own address, so cookies set by a redirect's answer are
    // seen here. A Cookie field set by the request takes precedence.
    std::string cookies = HTTPCookieStorage::shared().cookieHeaderForURL(c.hopURL);
    if (!cookies.empty() && safeHeaderText(cookies))
      c.headerList = curl_slist_append(c.headerList, ("Cookie: " + cookies).c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, c.headerList);

  // A credential answers only the origin whose challenge it was given for.
  if (c.credential && c.credentialOrigin == parts.origin()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, c.credential->user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, c.credential->password.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, c.credentialMethod == "Digest" ? CURLAUTH_DIGEST : CURLAUTH_BASIC);
  }
  curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);

  active_[e] = cp;
  curl_multi_add_handle(multi_, e);
}

// The handle leaves the multi handle before it is cleaned up, and the header list goes last
// because the handle only points to it. A second call finds nulls and does nothing. Erasing the
// entry may drop the last reference to `c`, so callers hold one.
void Engine::release(URLConnection::Impl& c) {
  if (c.easy) {
    curl_multi_remove_handle(multi_, c.easy);
    active_.erase(c.easy);
    curl_easy_cleanup(c.easy);
    c.easy = nullptr;
  }
  if (c.headerList) {
    curl_slist_free_all(c.headerList);
    c.headerList = nullptr;
  }
}

void Engine::drop(URLConnection::Impl& c) {
  // Keep the state alive while releasing: active_ may hold the last reference.
  auto keep = c.shared_from_this();
  release(c);
}

void Engine::resume(URLConnection::Impl& c) {
  // Cleared first, so that a later pause can ask for its own resume.
  c.resumeRequested = false;
  if (!c.paused.exchange(false) || !c.easy) return;
  // The time spent paused was spent waiting for the delegate, so the time-out starts afresh.
  c.lastActivity = Steady::now();
  curl_easy_pause(c.easy, CURLPAUSE_CONT);
}

void Engine::finished(CURL* easy, CURLcode result) {
  auto it = active_.find(easy);
  if (it == active_.end()) {
    curl_multi_remove_handle(multi_, easy);
    curl_easy_cleanup(easy);
    return;
  }
  auto cp = it->second;
  URLConnection::Impl& c = *cp;
  std::string next;
  char* redirect = nullptr;
  // Read before release(), since the string belongs to the easy handle and is freed with it.
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) next = redirect;
  release(c);
  if (c.cancelled) return;
  if (c.writeFailed) {
    c.writeFailed = false;
    c.fail(urlError(kURLErrorCannotWriteToFile, "The file could not be written.", c.hopURL));
    return;
  }
  if (result != CURLE_OK) {
    c.fail(errorForCurl(result, c.hopURL));
    return;
  }
  using Phase = URLConnection::Impl::Phase;
  switch (c.phase) {
    case Phase::redirect:
      followRedirect(cp, next);
      return;
    case Phase::challenge:
      challenge(c);
      return;
    case Phase::body: {
      Event e;
      e.kind = Event::Kind::finish;
      c.queue(std::move(e));
      return;
    }
    // The transfer ended well for curl, but no final header block was completed, so there is no
    // answer to report.
    case Phase::headers:
      c.fail(urlError(kURLErrorBadServerResponse, "The server returned a bad response.", c.hopURL));
      return;
  }
}

void Engine::followRedirect(const std::shared_ptr<URLConnection::Impl>& cp, const std::string& next) {
  URLConnection::Impl& c = *cp;
  detail::URLParts to = detail::parseURL(next);
  if (next.empty() || !to.valid) {
    c.fail(urlError(kURLErrorBadServerResponse, "The server returned a bad redirect.", c.hopURL));
    return;
  }
  if (to.scheme != "http" && to.scheme != "https") {
    c.fail(urlError(kURLErrorUnsupportedURL, "unsupported URL", next));
    return;
  }
  if (++c.redirects > kMaxRedirects) {
    c.fail(urlError(kURLErrorHTTPTooManyRedirects, "too many HTTP redirects", next));
    return;
  }
  detail::URLParts from = detail::parseURL(c.hopURL);
  {
    std::lock_guard lock(c.mutex);
    URLRequest& r = c.current;
    r.setURL(next);
    const std::string method = r.httpMethod();
    // A POST answered with 302 goes on as a GET without body or content fields. After 307 or 308
    // the method and the body are kept, and a HEAD stays a HEAD after 303.
    if ((c.status == 303 && method != "HEAD") || ((c.status == 301 || c.status == 302) && method == "POST")) {
      r.setHTTPMethod("GET");
      r.setHTTPBody({});
      r.setValue(std::nullopt, "Content-Type");
      r.setValue(std::nullopt, "Content-Length");
    }
    // Fields meant for one server are not passed to another. The stored credential needs no
    // removal: startHop() uses it only for its own origin.
    if (from.origin() != to.origin()) {
      r.setValue(std::nullopt, "Authorization");
      r.setValue(std::nullopt, "Proxy-Authorization");
      r.setValue(std::nullopt, "Cookie");
    }
  }
  startHop(cp);
}

void Engine::challenge(URLConnection::Impl& c) {
  detail::URLParts parts = detail::parseURL(c.hopURL);
  Event e;
  e.kind = Event::Kind::challenge;
  e.challenge.protectionSpace = {parts.scheme, parts.host, parts.port, c.challengeRealm, c.challengeMethod};
  // Counts the credentials already tried at this origin: 0 for the first challenge, 1 when the
  // first credential was turned down. The delegate can use it to stop answering.
  e.challenge.previousFailureCount = c.credentialsTried[parts.origin()];
  e.challenge.failureResponse = c.challengeResponse;
  e.response = c.challengeResponse;
  e.data = std::move(c.held);
  c.held.clear();
  c.queue(std::move(e));
}

int Engine::checkTimeouts() {
  if (active_.empty()) return 10000;
  auto now = Steady::now();
  // Collected first, because release() erases from active_ and would upset the loop over it. The
  // shared pointers also keep each Impl alive past that erase.
  std::vector<std::shared_ptr<URLConnection::Impl>> expired;
  auto nearest = Steady::duration::max();
  for (auto& [easy, c] : active_) {
    nearest = std::min(nearest, c->flushIfDue(now));
    if (c->paused) continue;  // waiting on the delegate, not on the network
    auto left = c->lastActivity + c->timeout - now;
    if (left <= Steady::duration::zero())
      expired.push_back(c);
    else
      nearest = std::min(nearest, left);
  }
  for (auto& c : expired) {
    release(*c);
    if (!c->cancelled) c->fail(urlError(kURLErrorTimedOut, "The request timed out.", c->hopURL));
  }
  if (nearest == Steady::duration::max()) return 1000;
  // The cast drops fractions, so 1 is added: 9.7 ms becomes 10, not 9, and the loop does not wake
  // just before the deadline. The result stays between 1 and 1000 ms.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(nearest).count() + 1;
  return static_cast<int>(std::clamp<long long>(ms, 1, 1000));
}

void headersComplete(URLConnection::Impl& c) {
  using Phase = URLConnection::Impl::Phase;
  if (c.status >= 100 && c.status < 200) return;  // an interim answer; the real one follows
  HTTPURLResponse response(c.hopURL, c.status, c.headers);
  // Done before the answer is sorted, so the cookies of redirects and challenges are stored too.
  if (c.handleCookies) HTTPCookieStorage::shared().setCookiesFromResponse(c.setCookies, c.hopURL);
  if (c.followRedirects && isRedirectStatus(c.status) && response.valueForHeader("Location")) {
    c.phase = Phase::redirect;
    return;
  }
  if (c.status == 401) {
    auto field = response.valueForHeader("WWW-Authenticate");
    // A 401 whose field names neither Digest nor Basic falls through and reaches the delegate as
    // an ordinary response.
    if (field && parseChallenge(*field, &c.challengeMethod, &c.challengeRealm)) {
      c.phase = Phase::challenge;
      c.challengeResponse = response;
      c.held.clear();
      return;
    }
  }
  c.phase = Phase::body;
  // The delegate hears of one response per connection, even if the transfer completes another
  // final header block.
  if (c.responseSent) return;
  c.responseSent = true;
  Event e;
  e.kind = Event::Kind::response;
  e.response = std::move(response);
  c.queue(std::move(e));
}

// Called by curl once per header line. A return value other than the line's length makes curl
// abort, which is how a cancelled transfer ends here.
size_t onHeader(char* buffer, size_t size, size_t count, void* data) {
  auto& c = *static_cast<URLConnection::Impl*>(data);
  const size_t length = size * count;
  if (c.cancelled) return 0;
  c.lastActivity = Steady::now();
  std::string_view line = trim(std::string_view(buffer, length));
  // One transfer can bring several header blocks, such as an interim 1xx before the final answer.
  // Each status line starts afresh, so only the last block's fields count.
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    auto space = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the space is at 8 and the three characters after it give 404.
    // Without a space the status is 0.
    c.status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    c.headers.clear();
    c.setCookies.clear();
    c.phase = URLConnection::Impl::Phase::headers;
    return length;
  }
  // Trailers after a chunked body are not part of the response.
  if (c.phase != URLConnection::Impl::Phase::headers) return length;
  if (line.empty()) {
    headersComplete(c);
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name(trim(line.substr(0, colon)));
  std::string value(trim(line.substr(colon + 1)));
  // Kept one by one for the cookie storage: the joined form below is ambiguous, because a cookie's
  // expiry date may itself contain a comma.
  if (iequals(name, "Set-Cookie")) c.setCookies.push_back(value);
  auto it = c.headers.find(name);
  if (it != c.headers.end())
    it->second += ", " + value;
  else
    c.headers.emplace(std::move(name), std::move(value));
  return length;
}

size_t onWrite(char* buffer, size_t size, size_t count, void* data) {
  auto& c = *static_cast<URLConnection::Impl*>(data);
  const size_t length = size * count;
  if (c.cancelled) return 0;
  c.lastActivity = Steady::now();
  using Phase = URLConnection::Impl::Phase;
  switch (c.phase) {
    case Phase::headers:
    case Phase::redirect:
      return length;
    case Phase::challenge:
      if (c.held.size() < kMaxHeldBody) {
        // Cuts the last piece to fit the 1 MiB limit. The full length is still returned, as a
        // smaller number would abort the transfer.
        size_t keep = std::min(length, kMaxHeldBody - c.held.size());
        c.held.insert(c.held.end(), buffer, buffer + keep);
      }
      return length;
    case Phase::body:
      break;
  }
  if (!c.direct) {
    // Asked again for each piece of body until the answer is yes; from then on the rest of this
    // hop takes the direct way.
    c.direct = c.delegateTakesDataHere();
    bool wait;
    {
      std::lock_guard lock(c.mutex);
      wait = c.resumeWhenDrained;
    }
    if (!c.direct && wait) {
      // curl keeps these bytes and hands them over again after the resume. The drain may already
      // have posted that resume, but it runs on this thread, so it comes after this line and finds
      // `paused` set.
      c.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
  }
  if (c.direct) {
    if (c.deliverHere(reinterpret_cast<const std::uint8_t*>(buffer), length)) return length;
    if (!c.cancelled) c.writeFailed = true;
    return 0;  // ends the transfer; finished() reports why
  }
  // Tested before the new bytes are queued, so the backlog can pass 8 MiB by one read.
  if (c.queuedBytes > kHighWater) {
    c.resumeRequested = false;
    c.paused = true;
    // Re-check after publishing `paused`: the delegate may have caught up in between.
    if (c.queuedBytes >= kLowWater) return CURL_WRITEFUNC_PAUSE;
    // A resume that was posted in between finds `paused` false and does nothing.
    c.paused = false;
  }
  c.queueData(buffer, length);
  return length;
}

int onProgress(void* data, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto& c = *static_cast<URLConnection::Impl*>(data);
  if (c.cancelled) return 1;
  // curl calls this on a stalled transfer as well, so only a change in the counts is activity;
  // otherwise the time-out would never come.
  if (dlnow != c.lastDown || ulnow != c.lastUp) c.lastActivity = Steady::now();
  if (ulnow > c.lastUp) {
    Event e;
    e.kind = Event::Kind::upload;
    // The growth since the last call: from 1000 to 1500 bytes sent gives 500 written and 1500 in
    // total. While curl does not know the total, the body's size stands in.
    e.written = ulnow - c.lastUp;
    e.totalWritten = ulnow;
    e.totalExpected = ultotal > 0 ? ultotal : static_cast<std::int64_t>(c.uploadBody.size());
    c.queue(std::move(e));
  }
  c.lastDown = dlnow;
  c.lastUp = ulnow;
  return 0;
}

}  // namespace

void URLConnection::Impl::delivered(std::size_t length) {
  // Subtracted before `paused` is read, while onWrite() sets `paused` before it reads the count.
  // At least one side thus sees the other's change, and no transfer stays paused for good. The
  // exchange lets only one resume be posted.
  queuedBytes -= length;
  if (paused && queuedBytes < kLowWater && !resumeRequested.exchange(true)) {
    auto self = shared_from_this();
    Engine::instance().post([self] { Engine::instance().resume(*self); });
  }
}

void URLConnection::Impl::drain() {
  Ref<URLConnection> connection = owner.lock();
  for (;;) {
    Event event;
    Ref<URLConnectionDelegate> target;
    Ref<URLConnection> last;  // released after the final call
    {
      std::lock_guard lock(mutex);
      // `draining` is cleared under the same mutex that found the queue empty, so an event added
      // right after this posts a new drain and none is left behind.
      if (cancelled || events.empty()) {
        draining = false;
        if (resumeWhenDrained && !cancelled) {
          resumeWhenDrained = false;
          auto self = shared_from_this();
          Engine::instance().post([self] { Engine::instance().resume(*self); });
        }
        return;
      }
      event = std::move(events.front());
      events.pop_front();
      target = delegate;
      if (event.isFinal()) {
        // Nothing follows the final event, so the delegate and the connection's hold on itself are
        // let go here, which ends the reference cycle. `target` and `last` keep both alive through
        // the call below.
        delegate.reset();
        last = std::move(keepAlive);
      }
    }
    // Counted even if nobody takes the bytes, so that a paused transfer can go on.
    if (event.kind == Event::Kind::data) delivered(event.data.size());
    if (!target || !connection || cancelled) continue;
    switch (event.kind) {
      case Event::Kind::response:
        target->didReceiveResponse(*connection, event.response);
        break;
      case Event::Kind::data:
        target->didReceiveData(*connection, event.data.data(), event.data.size());
        // Only full-size chunks are worth keeping. The delegate has returned by now, so the memory
        // is free to be filled again.
        if (event.data.capacity() >= kMaxChunk) {
          std::lock_guard lock(mutex);
          if (spareChunks.size() < kSpareChunks) spareChunks.push_back(std::move(event.data));
        }
        break;
      case Event::Kind::upload:
        target->didSendBodyData(*connection, event.written, event.totalWritten, event.totalExpected);
        break;
      case Event::Kind::finish:
        target->didFinishLoading(*connection);
        break;
      case Event::Kind::failure:
        target->didFailWithError(*connection, event.error);
        break;
      case Event::Kind::challenge: {
        // The transfer behind the challenge is already over, so the delegate may take its time: no
        // time-out runs until a new hop starts.
        auto answer = target->didReceiveAuthenticationChallenge(*connection, event.challenge);
        using D = URLAuthenticationAnswer::Disposition;
        switch (answer.disposition) {
          case D::useCredential: {
            auto self = shared_from_this();
            const auto& space = event.challenge.protectionSpace;
            // startHop() compares this text with URLParts::origin(), so both must be spelled the
            // same way.
            std::string origin = space.protocol + "://" + space.host + ":" + std::to_string(space.port);
            Engine::instance().post([self, credential = std::move(answer.credential), origin,
                                     method = space.authenticationMethod] {
              // These fields belong to the curl thread, so they are set there, just before the hop
              // that uses them.
              self->credential = credential;
              self->credentialOrigin = origin;
              self->credentialMethod = method;
              self->credentialsTried[origin]++;
              Engine::instance().startHop(self);
            });
            break;
          }
          case D::continueWithoutCredential: {
            // The withheld 401 is delivered as an ordinary answer: response, held body if there is
            // one, then finish. This drain is still running, so queue() only appends and the loop
            // picks the events up in order.
            Event response;
            response.kind = Event::Kind::response;
            response.response = event.response;
            queue(std::move(response));
            if (!event.data.empty()) {
              Event body;
              body.kind = Event::Kind::data;
              // delivered() will subtract these bytes like others; without adding them first the
              // unsigned count would wrap around.
              queuedBytes += event.data.size();
              body.data = std::move(event.data);
              queue(std::move(body));
            }
            Event finish;
            finish.kind = Event::Kind::finish;
            queue(std::move(finish));
            break;
          }
          case D::cancel:
            fail(urlError(kURLErrorUserCancelledAuthentication, "The operation couldn\u2019t be completed.",
                          event.response.url()));
            break;
        }
        break;
      }
    }
  }
}

// ---- URLConnection

URLConnectionDelegate::~URLConnectionDelegate() = default;
// The defaults ignore their event, so a delegate overrides just what it needs.
void URLConnectionDelegate::didReceiveResponse(URLConnection&, const HTTPURLResponse&) {}
void URLConnectionDelegate::didReceiveData(URLConnection&, const std::uint8_t*, std::size_t) {}
void URLConnectionDelegate::didSendBodyData(URLConnection&, std::int64_t, std::int64_t, std::int64_t) {}
void URLConnectionDelegate::didFinishLoading(URLConnection&) {}
void URLConnectionDelegate::didFailWithError(URLConnection&, const Error&) {}
URLAuthenticationAnswer URLConnectionDelegate::didReceiveAuthenticationChallenge(
    URLConnection&, const URLAuthenticationChallenge&) {
  return {};
}
bool URLConnectionDelegate::takesDataOnTransferThread(URLConnection&) { return false; }
bool URLConnectionDelegate::didReceiveDataOnTransferThread(URLConnection&, const std::uint8_t*, std::size_t) {
  return true;
}

URLConnection::URLConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
URLConnection::~URLConnection() = default;

Ref<URLConnection> URLConnection::startWith(const URLRequest& request, Ref<URLConnectionDelegate> delegate,
                                            std::function<void(std::function<void()>)> post) {
  detail::URLParts parts = detail::parseURL(request.url());
  // Refused at once with null, so no delegate call follows; a bad address met later, in a
  // redirect, is reported as a failure event.
  if (!parts.valid || (parts.scheme != "http" && parts.scheme != "https") || parts.host.empty())
    return nullptr;
  auto impl = std::make_shared<Impl>();
  impl->original = request;
  impl->current = request;
  impl->post = std::move(post);
  impl->delegate = std::move(delegate);
  auto connection = makeRef<URLConnection>(impl);
  impl->owner = connection;
  // The Impl and the connection now hold each other, so a transfer runs on when the caller lets
  // its reference go. The final event or cancel() breaks the cycle. Both links are set before the
  // post, as the curl thread may use them at once.
  impl->keepAlive = connection;
  Engine::instance().post([impl] { Engine::instance().startHop(impl); });
  return connection;
}

Ref<URLConnection> URLConnection::start(const URLRequest& request, Ref<URLConnectionDelegate> delegate,
                                        Ref<RunLoop> runLoop) {
  if (!runLoop) return nullptr;
  return startWith(request, std::move(delegate),
                   [loop = std::move(runLoop)](std::function<void()> work) { loop->perform(std::move(work)); });
}

Ref<URLConnection> URLConnection::start(const URLRequest& request, Ref<URLConnectionDelegate> delegate,
                                        SequencedQueue& queue) {
  return startWith(request, std::move(delegate),
                   [q = queue.ref()](std::function<void()> work) { q->async(std::move(work)); });
}

// Only the first call has an effect. Waiting events are thrown away and no final event is sent,
// but a delegate call already under way on another thread is not waited for.
void URLConnection::cancel() {
  // A local copy, because letting go of `keep` at the end may destroy this object.
  auto impl = impl_;
  if (impl->cancelled.exchange(true)) return;
  Ref<URLConnection> keep;  // declared first: released last, after the delegate
  Ref<URLConnectionDelegate> delegate;
  {
    std::lock_guard lock(impl->mutex);
    impl->events.clear();
    delegate = std::move(impl->delegate);
    keep = std::move(impl->keepAlive);
  }
  // The curl handle may be touched on its own thread only, so its release is posted there.
  Engine::instance().post([impl] { Engine::instance().drop(*impl); });
}

bool URLConnection::isCancelled() const { return impl_->cancelled; }

const URLRequest& URLConnection::originalRequest() const { return impl_->original; }

// Returns a copy made under the mutex, since the curl thread rewrites the request on a redirect.
// The original request is never changed after the start and needs no lock.
URLRequest URLConnection::currentRequest() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->current;
}

// startHop() reads the path for each hop, so a change applies to hops that start afterwards.
void URLConnection::setTrustedCertificatesFile(std::string path) {
  std::lock_guard lock(trustMutex());
  trustFile() = std::move(path);
}

std::string URLConnection::trustedCertificatesFile() {
  std::lock_guard lock(trustMutex());
  return trustFile();
}

}  // namespace platform
