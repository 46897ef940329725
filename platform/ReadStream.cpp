/*
 * Turns an HTTP transfer or a local file into run-loop events plus reads that do not wait for
 * data. For HTTP, open() starts a thread in runTransfer(), whose libcurl callbacks collect headers
 * and copy the body into the ring; read() empties it and wakes a transfer waiting for room. For
 * files there is no thread: read() calls pread() directly. Both kinds report through postEvent(),
 * which queues deliver() on the run loop. One mutex guards the state the two threads share, and it
 * is released before the client is called or the thread is joined.
 */
#include "platform/ReadStream.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "platform/URLConnection.h"

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;

Error urlError(int64_t code, const std::string& text, const std::string& url) {
  Dictionary info;
  info[std::string(kLocalizedDescriptionKey)] = Value(text);
  info["NSErrorFailingURLStringKey"] = Value(url);
  return Error(std::string(kURLErrorDomain), code, std::move(info));
}

// Gives curl's result a URL-domain code. Results without a case of their own count as a lost
// connection and carry curl's own text.
Error errorForCurl(CURLcode code, const std::string& url) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return urlError(kURLErrorTimedOut, "The request timed out.", url);
    case CURLE_COULDNT_RESOLVE_HOST:
      return urlError(kURLErrorCannotFindHost, "A server with the specified hostname could not be found.", url);
    case CURLE_COULDNT_CONNECT:
      return urlError(kURLErrorCannotConnectToHost, "Could not connect to the server.", url);
    case CURLE_TOO_MANY_REDIRECTS:
      return urlError(kURLErrorHTTPTooManyRedirects, "too many HTTP redirects", url);
    case CURLE_PEER_FAILED_VERIFICATION:
      return urlError(kURLErrorServerCertificateUntrusted, "The certificate for this server is invalid.", url);
    case CURLE_SSL_CONNECT_ERROR:
      return urlError(kURLErrorSecureConnectionFailed, "An SSL error has occurred.", url);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return urlError(kURLErrorUnsupportedURL, "unsupported URL", url);
    default:
      return urlError(kURLErrorNetworkConnectionLost, curl_easy_strerror(code), url);
  }
}

}  // namespace

// State shared by the stream and its transfer thread. The thread owns a reference to it, while the
// run loop's queue and `owner` are weak, so a queued event keeps neither this nor the stream
// alive.
struct ReadStream::Impl : RunLoopSource, std::enable_shared_from_this<Impl> {
  bool file = false;
  URLRequest request;
  std::string path;
  int64_t offset = 0;
  bool followRedirects = false;
  size_t capacity = kDefaultRingCapacity;
  Client client;
  Ref<RunLoop> loop;
  std::weak_ptr<ReadStream> owner;

  mutable std::mutex mutex;
  std::condition_variable cv;
  bool opened = false;
  bool closed = false;
  bool done = false;  // no more bytes will come
  bool endDelivered = false;
  bool eventPosted = false;
  // Set by read() and cleared before each event, so deliver() can tell whether the client took
  // part in that event.
  bool readSinceEvent = false;
  Error failure;
  std::optional<HTTPURLResponse> response;

  // HTTP: the ring and the transfer.
  std::vector<uint8_t> ring;
  // The waiting bytes are the `count` bytes from `head` on, wrapping at `capacity`. Keeping a
  // count rather than a tail tells a full ring from an empty one.
  size_t head = 0;  // read position
  size_t count = 0;
  // The room a full ring's transfer waits for (0: it does not wait). It
  // resumes once a quarter of the ring is free, not after every read: a
  // reader taking small pieces would otherwise wake it for each one.
  size_t roomWanted = 0;
  // At least 1: with a capacity of 3 the quarter rounds down to 0, and a wait for no room would
  // return at once with the ring still full.
  size_t resumeRoom() const { return std::max<size_t>(capacity / 4, 1); }
  std::thread thread;
  // Response of the hop under way.
  int hopStatus = 0;
  HeaderFields hopHeaders;
  Steady::time_point lastActivity;
  curl_off_t lastNow = 0;
  CURL* easy = nullptr;  // the transfer thread's

  // Files.
  int fd = -1;
  bool fileEOF = false;

  // Keeps at most one signal queued, however many chunks arrive before the loop's next turn;
  // deliver() clears the flag and looks at the state afresh.
  void postEvent() {  // under mutex
    if (eventPosted || closed || !loop) return;
    eventPosted = true;
    loop->signal(weak_from_this());
  }
  void performSource() override { deliver(); }

  void deliver();
  void runTransfer();

  static size_t onHeader(char* data, size_t size, size_t n, void* user);
  static size_t onWrite(char* data, size_t size, size_t n, void* user);
  static int onProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t);

  // The first call wins: onWrite() makes it at the first body bytes, runTransfer() at the end for
  // an answer without a body. By then hopHeaders holds only the last answer's fields, since
  // onHeader() clears them at each status line.
  void takeResponse(CURL* handle) {  // under mutex
    if (response) return;
    char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response = HTTPURLResponse(effective ? effective : request.url(), int(status), hopHeaders);
  }
};

// Sends at most one event per call. Waiting bytes come before the end, so a failure that strikes
// while the ring still holds data is reported only after the reader has drained it.
void ReadStream::Impl::deliver() {
  ReadStreamEvent event;
  {
    std::lock_guard lock(mutex);
    eventPosted = false;
    if (closed || !opened) return;
    bool waiting = file ? !fileEOF : count > 0;
    if (waiting) {
      event = ReadStreamEvent::hasBytesAvailable;
    } else if ((file ? fileEOF : done) && !endDelivered) {
      endDelivered = true;
      event = failure.isEmpty() ? ReadStreamEvent::endEncountered : ReadStreamEvent::errorOccurred;
    } else {
      return;
    }
    readSinceEvent = false;
  }
  // The client may close and drop the stream; `keep` holds it for the call.
  auto keep = owner.lock();
  if (!keep) return;
  if (client) client(*keep, event);
  // The lock was dropped for the callback because the client calls read() or close(), which take
  // the same non-recursive mutex. The state may have changed meanwhile, so it is checked again.
  std::lock_guard lock(mutex);
  if (closed || endDelivered) return;
  bool waiting = file ? !fileEOF : count > 0;
  // Signal again only after the client read: one that leaves the bytes
  // waiting hears of them when new ones come.
  if ((readSinceEvent && waiting) || (!waiting && (file ? fileEOF : done))) postEvent();
}

// Called by curl once per header line. Every path returns the full size, because any other value
// makes curl abort the transfer.
size_t ReadStream::Impl::onHeader(char* data, size_t size, size_t n, void* user) {
  auto* self = static_cast<Impl*>(user);
  std::string_view line(data, size * n);
  std::lock_guard lock(self->mutex);
  if (line.starts_with("HTTP/")) {
    self->hopHeaders.clear();  // a new answer (after a redirect or a 100)
    return size * n;
  }
  auto colon = line.find(':');
  // The blank line that ends the headers has no colon and is passed over here.
  if (colon == std::string_view::npos) return size * n;
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
      s.remove_suffix(1);
    return s;
  };
  std::string name(trim(line.substr(0, colon)));
  std::string value(trim(line.substr(colon + 1)));
  auto it = self->hopHeaders.find(name);
  // A repeated field is joined into one value: "a" followed by "b" is kept as "a, b".
  if (it != self->hopHeaders.end()) it->second += ", " + value;
  else self->hopHeaders.emplace(std::move(name), std::move(value));
  return size * n;
}

// Runs on the transfer thread and returns only when the whole chunk is in the ring or the stream
// is closed. Blocking here keeps curl from reading more from the socket.
size_t ReadStream::Impl::onWrite(char* data, size_t size, size_t n, void* user) {
  auto* self = static_cast<Impl*>(user);
  size_t total = size * n;
  size_t written = 0;
  std::unique_lock lock(self->mutex);
  self->takeResponse(self->easy);
  while (written < total) {
    // The transfer waits here while the ring is full: the pause.
    if (self->count == self->capacity) {
      // Never waits for more room than the rest of the chunk needs: with a capacity of 100 the
      // mark is 25, but 10 for a last piece of 10 bytes.
      self->roomWanted = std::min(self->resumeRoom(), total - written);
      self->cv.wait(lock, [&] { return self->closed || self->capacity - self->count >= self->roomWanted; });
      self->roomWanted = 0;
    }
    // A short count makes curl end the transfer with an error, which runTransfer() does not record
    // once the stream is closed.
    if (self->closed) return 0;
    size_t room = self->capacity - self->count;
    size_t chunk = std::min(room, total - written);
    size_t tail = (self->head + self->count) % self->capacity;
    // The copy may wrap. With capacity 10, head 7 and count 2, four new bytes start at 9: one goes
    // there and three go to the start of the ring.
    size_t first = std::min(chunk, self->capacity - tail);
    memcpy(self->ring.data() + tail, data + written, first);
    memcpy(self->ring.data(), data + written + first, chunk - first);
    self->count += chunk;
    written += chunk;
    self->postEvent();
  }
  // Restarts the idle clock, so time spent waiting for a slow reader is not taken for a silent
  // server.
  self->lastActivity = Steady::now();
  return total;
}

// Curl calls this regularly during the transfer, also when no data flows; a nonzero return aborts
// it. This is how close() ends a stalled transfer.
int ReadStream::Impl::onProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto* self = static_cast<Impl*>(user);
  std::lock_guard lock(self->mutex);
  if (self->closed) return 1;
  auto t = Steady::now();
  if (now != self->lastNow) {
    self->lastNow = now;
    self->lastActivity = t;
  }
  double seconds = self->request.timeoutInterval() > 0 ? self->request.timeoutInterval()
                                                       : URLRequest::kDefaultTimeoutInterval;
  // The limit is on silence, not on total time: with 30 seconds set, a download of ten minutes
  // goes through as long as no gap exceeds 30 seconds.
  if (t - self->lastActivity > std::chrono::duration<double>(seconds)) {
    // Set before aborting, so that runTransfer() keeps this error instead of mapping curl's
    // aborted-by-callback result.
    self->failure = urlError(kURLErrorTimedOut, "The request timed out.", self->request.url());
    return 1;
  }
  return 0;
}

// Body of the transfer thread. HTTP error statuses are not failures here: a 404 ends with
// end-encountered, and its status is in the response.
void ReadStream::Impl::runTransfer() {
  easy = curl_easy_init();
  curl_slist* fields = nullptr;
  for (auto& [name, value] : request.allHTTPHeaderFields())
    fields = curl_slist_append(fields, (name + ": " + value).c_str());
  double seconds =
      request.timeoutInterval() > 0 ? request.timeoutInterval() : URLRequest::kDefaultTimeoutInterval;
  curl_easy_setopt(easy, CURLOPT_URL, request.url().c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // Keeps curl from using signals for its timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  std::string trust = URLConnection::trustedCertificatesFile();
  if (!trust.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, trust.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(seconds * 1000.0));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  // Without this curl never calls onProgress(), and both the idle timeout and the abort on close
  // would be lost.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  {
    std::lock_guard lock(mutex);
    // A default time point lies at the clock's epoch, so the first onProgress() could otherwise
    // see a huge gap and time out at once.
    lastActivity = Steady::now();
  }
  CURLcode result = curl_easy_perform(easy);
  {
    std::lock_guard lock(mutex);
    if (result == CURLE_OK) takeResponse(easy);
    else if (failure.isEmpty() && !closed) failure = errorForCurl(result, request.url());
    // Set under the same lock as the failure, so deliver() cannot see the end without its error.
    done = true;
    postEvent();
  }
  // Curl does not copy the header list, so it is freed only after the transfer.
  curl_slist_free_all(fields);
  curl_easy_cleanup(easy);
}

ReadStream::ReadStream(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

ReadStream::~ReadStream() { close(); }

Ref<ReadStream> ReadStream::withHTTPRequest(URLRequest request) {
  auto impl = std::make_shared<Impl>();
  impl->request = std::move(request);
  auto stream = std::make_shared<ReadStream>(impl);
  impl->owner = stream;
  return stream;
}

Ref<ReadStream> ReadStream::withFile(std::string path) {
  auto impl = std::make_shared<Impl>();
  impl->file = true;
  impl->path = std::move(path);
  auto stream = std::make_shared<ReadStream>(impl);
  impl->owner = stream;
  return stream;
}

// An offset past the end of the file is accepted; the first read() then finds no bytes and ends
// the stream.
bool ReadStream::setFileCurrentOffset(int64_t offset) {
  if (!impl_->file || offset < 0) return false;
  std::lock_guard lock(impl_->mutex);
  impl_->offset = offset;
  return true;
}

bool ReadStream::setShouldAutoredirect(bool follow) {
  if (impl_->file) return false;
  impl_->followRedirects = follow;
  return true;
}

// Must come before open(), which sizes the ring from it. At least 1, because positions are taken
// modulo the capacity.
void ReadStream::setRingCapacity(size_t bytes) { impl_->capacity = std::max<size_t>(bytes, 1); }

void ReadStream::setClient(Client client) { impl_->client = std::move(client); }

void ReadStream::scheduleInRunLoop(Ref<RunLoop> loop) {
  std::lock_guard lock(impl_->mutex);
  impl_->loop = std::move(loop);
}

// Works once: a second call, or one after close(), returns false. A file that cannot be opened
// leaves its POSIX error in streamError(); a refused scheme leaves none.
bool ReadStream::open() {
  Impl& s = *impl_;
  std::lock_guard lock(s.mutex);
  if (s.opened || s.closed) return false;
  if (s.file) {
    s.fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (s.fd < 0) {
      s.failure = Error::posix(errno, s.path);
      return false;
    }
  } else {
    const std::string& url = s.request.url();
    std::string scheme = text::lower(url.substr(0, url.find(':')));
    if (scheme != "http" && scheme != "https") return false;
    s.ring.resize(s.capacity);
    // The new thread takes the mutex before it starts curl, so no callback runs until open() has
    // set `opened` and returned.
    s.thread = std::thread([impl = impl_] {
      pthread_setname_np(pthread_self(), "ReadStream");
      impl->runTransfer();
    });
  }
  s.opened = true;
  // Gives a file stream its first event. An HTTP stream usually has nothing yet, and deliver()
  // then returns silently.
  s.postEvent();
  return true;
}

void ReadStream::close() {
  Impl& s = *impl_;
  std::thread thread;
  {
    std::lock_guard lock(s.mutex);
    if (s.closed) return;
    s.closed = true;
    // Moved out under the lock, so only one caller joins. The join itself happens unlocked, since
    // the transfer thread needs the mutex to finish.
    thread = std::move(s.thread);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
  }
  s.cv.notify_all();
  if (thread.joinable()) {
    // A thread cannot join itself; when detached, its own reference to Impl keeps the state alive
    // until it returns.
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();
    else thread.join();
  }
}

bool ReadStream::hasBytesAvailable() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->closed || !impl_->opened) return false;
  // A file counts as having bytes until a read finds its end, so even an empty file reports true
  // at first.
  return impl_->file ? !impl_->fileEOF : impl_->count > 0;
}

long ReadStream::read(uint8_t* buffer, size_t maxLength) {
  Impl& s = *impl_;
  std::unique_lock lock(s.mutex);
  if (!s.opened || s.closed) return -1;
  s.readSinceEvent = true;
  if (s.file) {
    if (s.fileEOF) return 0;
    ssize_t n;
    do n = ::pread(s.fd, buffer, maxLength, s.offset);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      s.failure = Error::posix(errno, s.path);
      // Ends the stream after a failed read, so the next event is error-occurred.
      s.fileEOF = true;
      return -1;
    }
    if (n == 0) {
      s.fileEOF = true;
      return 0;
    }
    s.offset += n;
    return long(n);
  }
  if (s.count == 0) return s.done && !s.failure.isEmpty() ? -1 : 0;
  size_t n = std::min(maxLength, s.count);
  size_t first = std::min(n, s.capacity - s.head);
  memcpy(buffer, s.ring.data() + s.head, first);
  memcpy(buffer + first, s.ring.data(), n - first);
  s.head = (s.head + n) % s.capacity;
  const size_t roomBefore = s.capacity - s.count;
  s.count -= n;
  // Wakes only on the read that crosses the mark. With capacity 100, a full ring and 25 wanted,
  // reads of 10 leave 10, 20, then 30 free: only the third notifies.
  const bool wake = s.roomWanted > roomBefore && s.capacity - s.count >= s.roomWanted;
  lock.unlock();
  if (wake) s.cv.notify_all();
  return long(n);
}

std::optional<HTTPURLResponse> ReadStream::responseHeader() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->response;
}

Error ReadStream::streamError() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->failure;
}

bool ReadStream::isFile() const { return impl_->file; }

}  // namespace platform
