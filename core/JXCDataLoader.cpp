#include "core/JXCDataLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "platform/ByteGrowth.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/URLConnection.h"
#include "platform/detail/URLParts.h"

namespace {

std::atomic<bool> gExtraLogging{false};

// The most memory reserved up front for an announced body; reserving the
// whole body saves copying (and page faults) while it grows.
constexpr std::int64_t kMaxReserve = std::int64_t(1) << 30;

// "bytes 100-199/200" (or "bytes 100-199/*"): the first byte.
bool parseContentRangeStart(const std::string& field, std::int64_t* start) {
  const char* p = field.c_str();
  while (*p == ' ') ++p;
  if (std::strncmp(p, "bytes", 5) != 0) return false;
  p += 5;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(p, &end, 10);
  if (errno != 0 || *end != '-') return false;
  *start = value;
  return true;
}

void writeToConsole(std::string line) {
  JXCLog::applyMaskedTexts(line);
  platform::console(JXCLog::maskTokens(line));
}

}  // namespace

// Forwards the connection's calls to the loader while it is alive.
class JXCDataLoader::ConnectionDelegate final : public platform::URLConnectionDelegate {
 public:
  explicit ConnectionDelegate(WeakRef<JXCDataLoader> loader) : loader_(std::move(loader)) {}

  void didReceiveResponse(platform::URLConnection&, const platform::HTTPURLResponse& response) override {
    if (auto l = loader_.lock()) l->connectionDidReceiveResponse(response);
  }
  void didReceiveData(platform::URLConnection&, const std::uint8_t* bytes, std::size_t length) override {
    if (auto l = loader_.lock()) l->connectionDidReceiveData(bytes, length);
  }
  void didFinishLoading(platform::URLConnection&) override {
    if (auto l = loader_.lock()) l->connectionDidFinish();
  }
  void didFailWithError(platform::URLConnection&, const platform::Error& error) override {
    if (auto l = loader_.lock()) l->connectionDidFail(error);
  }
  platform::URLAuthenticationAnswer didReceiveAuthenticationChallenge(
      platform::URLConnection&, const platform::URLAuthenticationChallenge& challenge) override {
    if (auto l = loader_.lock()) return l->connectionDidReceiveChallenge(challenge);
    return platform::URLAuthenticationAnswer::cancelChallenge();
  }
  bool takesDataOnTransferThread(platform::URLConnection&) override {
    auto l = loader_.lock();
    return l && l->takesDataOnTransferThread();
  }
  bool didReceiveDataOnTransferThread(platform::URLConnection&, const std::uint8_t* bytes, std::size_t length) override {
    auto l = loader_.lock();
    return !l || l->connectionDidReceiveDataOnTransferThread(bytes, length);
  }

 private:
  WeakRef<JXCDataLoader> loader_;
};

JXCDataLoaderDelegate::~JXCDataLoaderDelegate() = default;
void JXCDataLoaderDelegate::dataLoaderStartedLoading(JXCDataLoader&) {}
void JXCDataLoaderDelegate::dataLoaderStoppedLoading(JXCDataLoader&) {}
void JXCDataLoaderDelegate::dataLoaderProgressChanged(JXCDataLoader&) {}

// ---- Creation

JXCDataLoader::JXCDataLoader(platform::URLRequest request, const Ref<JXCDataLoaderDelegate>& delegate,
                             std::optional<std::string> username, std::optional<std::string> password,
                             std::int64_t offset, std::optional<std::string> localPath)
    : delegate_(delegate),
      request_(std::move(request)),
      username_(std::move(username)),
      password_(std::move(password)),
      localPath_(std::move(localPath)) {
  if (offset < 0) {
    struct stat st;
    offset = (localPath_ && ::stat(localPath_->c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? st.st_size : 0;
  }
  offset_ = offset;
  if (localPath_) {
    fileHandle_ = ::open(localPath_->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fileHandle_ >= 0)
      ::lseek(fileHandle_, 0, SEEK_END);
    else
      fileFailed_ = true;
  }
}

JXCDataLoader::JXCDataLoader(platform::URLRequest request, const Ref<JXCDataLoaderDelegate>& delegate)
    : JXCDataLoader(std::move(request), delegate, std::nullopt, std::nullopt, 0, std::nullopt) {}

JXCDataLoader::JXCDataLoader(platform::URLRequest request, const Ref<JXCDataLoaderDelegate>& delegate,
                             std::string username, std::string password)
    : JXCDataLoader(std::move(request), delegate, std::move(username), std::move(password), 0, std::nullopt) {}

JXCDataLoader::JXCDataLoader(platform::URLRequest request, const Ref<JXCDataLoaderDelegate>& delegate,
                             std::string localPath)
    : JXCDataLoader(std::move(request), delegate, std::nullopt, std::nullopt, -1, std::move(localPath)) {}

JXCDataLoader::JXCDataLoader(platform::URLRequest request, const Ref<JXCDataLoaderDelegate>& delegate,
                             std::int64_t offset, std::string localPath)
    : JXCDataLoader(std::move(request), delegate, std::nullopt, std::nullopt, offset, std::move(localPath)) {}

JXCDataLoader::~JXCDataLoader() {
  if (fileHandle_ >= 0) ::close(fileHandle_);
}

// ---- Loading

void JXCDataLoader::load() {
  if (wasCancelled_) return;
  if (fileFailed_) {
    // Without its file a download has nowhere to go; collecting it in memory
    // instead would hand the caller a "success" with the file missing.
    writeToConsole(platform::format(
        "CONNECTION FAILED: %@",
        platform::Error::withDescription(std::string(platform::kURLErrorDomain), platform::kURLErrorCannotCreateFile,
                                         "The file could not be created.")));
    return;
  }
  auto self = std::static_pointer_cast<JXCDataLoader>(weak_from_this().lock());
  if (!self) {
    assert(!"JXCDataLoader must be held in a Ref while it loads");
    return;
  }

  platform::URLRequest copy = request();
  const std::int64_t offset = offset_;
  if (offset > 0) copy.setValue(platform::format("bytes=%lld-", static_cast<long long>(offset)), "Range");
  if (extraLogging()) JXCLOG("Creating connection with URL request %@", copy.description());

  Ref<platform::RunLoop> loop = platform::RunLoop::currentRef();
  {
    std::lock_guard lock(mutex_);
    waitingLoop_ = loop;
  }
  // Listening before the request goes out: a cancel given as soon as the
  // server sees it must not be missed.
  platform::ObserverToken tagObserver;
  if (tag_ > 0) {
    WeakRef<JXCDataLoader> weak = self;
    tagObserver = platform::NotificationCenter::defaultCenter().addObserver(
        JXCDataLoaderShouldCancel, [weak](const platform::Notification& note) {
          if (auto loader = weak.lock()) loader->shouldCancel(note);
        });
  }
  auto connection = platform::URLConnection::start(copy, makeRef<ConnectionDelegate>(self), loop);
  if (!connection) {
    std::lock_guard lock(mutex_);
    waitingLoop_.reset();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    connection_ = connection;
  }

  tellDelegate([](JXCDataLoaderDelegate& d, JXCDataLoader& l) { d.dataLoaderStartedLoading(l); });
  tempData_.clear();
  running_ = true;

  {
    platform::BlockingScope blocking;
    auto done = [this] { return !running_ || wasCancelled_; };
    // Every change of `done` is work on this loop or a cancel's wakeUp():
    // no need to look between events.
    while (!done()) loop->runUntil(done, platform::Seconds(0.1), platform::Seconds(0.1));
  }

  // Whatever ended the wait, the transfer ends here.
  connection->cancel();
  closeFile();
  tempData_ = platform::Bytes();
  running_ = false;
  {
    std::lock_guard lock(mutex_);
    connection_ = nullptr;
    waitingLoop_.reset();
  }
  tellDelegate([](JXCDataLoaderDelegate& d, JXCDataLoader& l) { d.dataLoaderStoppedLoading(l); });
  tagObserver.reset();
}

void JXCDataLoader::cancel() {
  wasCancelled_ = true;
  Ref<platform::URLConnection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = connection_;
  }
  if (connection) connection->cancel();
  closeFile();
  wakeWaiter();
}

void JXCDataLoader::cancelAllLoadersWithTag(std::int32_t tag) {
  platform::Dictionary info;
  info.emplace("tag", platform::Value(tag));
  platform::NotificationCenter::defaultCenter().post(JXCDataLoaderShouldCancel, nullptr, std::move(info));
}

void JXCDataLoader::shouldCancel(const platform::Notification& notification) {
  const std::int32_t tag = tag_;
  if (tag <= 0) return;
  auto it = notification.userInfo.find("tag");
  if (it == notification.userInfo.end()) return;
  if (it->second.toInt(0) == tag) cancel();
}

std::int32_t JXCDataLoader::percentLoaded() const {
  const float expected = static_cast<float>(expectedLength_.load());
  if (expected <= 0) return 0;
  const float received = static_cast<float>(receivedLength_.load());
  return static_cast<std::int32_t>(received / expected * 100.0f);
}

// ---- Connection callbacks

void JXCDataLoader::connectionDidReceiveResponse(const platform::HTTPURLResponse& response) {
  if (wasCancelled_) return;
  statusCode_ = response.statusCode();
  {
    std::lock_guard lock(mutex_);
    responseHeaders_ = response.allHeaderFields();
  }
  tempData_.clear();
  receivedLength_ = 0;
  toldPercent_ = -1;
  toldAt_ = {};
  expectedLength_ = response.expectedContentLength();

  if (localPath_ && !prepareFileForResponse(response)) {
    connectionDidFail(platform::Error::withDescription(std::string(platform::kURLErrorDomain),
                                                       platform::kURLErrorCannotWriteToFile,
                                                       "The answer does not continue the file."));
    return;
  }
  if (!writeToFile_ && expectedLength_ > 0) {
    try {
      platform::reserveBytes(tempData_, static_cast<std::size_t>(std::min(expectedLength_.load(), kMaxReserve)));
    } catch (const std::bad_alloc&) {
      // An announced length we cannot reserve: let the buffer grow as data comes.
    }
  }
}

bool JXCDataLoader::prepareFileForResponse(const platform::HTTPURLResponse& response) {
  std::lock_guard lock(fileMutex_);
  writeToFile_ = false;
  if (fileHandle_ < 0) return false;
  const int status = response.statusCode();
  // An error answer is no part of the file; its body stays in memory.
  if (status < 200 || status >= 300) return true;
  std::int64_t start = 0;
  if (status == 206) {
    auto range = response.valueForHeader("Content-Range");
    if (!range || !parseContentRangeStart(*range, &start) || start != offset_) return false;
    struct stat st;
    // A range beyond the end of what we have would leave a hole in the file.
    if (::fstat(fileHandle_, &st) != 0 || st.st_size < start) return false;
  }
  // 206: continue at `start`; any other success is the whole body. A file
  // already that long is left alone: on ext4 a truncate to zero, even of an
  // empty file, makes close() start writing back everything written since,
  // which a new download's file would then wait for.
  struct stat now;
  if (::fstat(fileHandle_, &now) != 0) return false;
  if (now.st_size != static_cast<off_t>(start) && ::ftruncate(fileHandle_, static_cast<off_t>(start)) != 0)
    return false;
  if (::lseek(fileHandle_, static_cast<off_t>(start), SEEK_SET) < 0) return false;
  writeToFile_ = true;
  return true;
}

bool JXCDataLoader::appendToFile(const std::uint8_t* bytes, std::size_t length) {
  std::lock_guard lock(fileMutex_);
  if (fileHandle_ < 0) return false;  // closed by a cancel on another thread
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fileHandle_, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done == length;
}

bool JXCDataLoader::takesDataOnTransferThread() const { return writeToFile_ && running_ && !wasCancelled_; }

// The file's body is written where it arrives, from the receive buffer, as
// `curl -o` writes it: no copy of each block and no hand-over between
// threads. curl hands the body over in pieces of at most 16 KiB, so the
// pieces are told as runs, as the queued path delivers them: a progress
// call when the percentage moves or a run has waited kProgressRun, never a
// wake of the main thread per piece.
bool JXCDataLoader::connectionDidReceiveDataOnTransferThread(const std::uint8_t* bytes, std::size_t length) {
  if (wasCancelled_ || !running_) return true;
  if (!appendToFile(bytes, length)) return wasCancelled_.load();
  const std::int64_t received = receivedLength_ += static_cast<std::int64_t>(length);
  const std::int64_t expected = expectedLength_;
  if (received == expected || expected <= 0) return true;
  const std::int32_t percent = percentLoaded();
  const auto now = std::chrono::steady_clock::now();
  if (percent == toldPercent_ && now - toldAt_ < kProgressRun) return true;
  toldPercent_ = percent;
  toldAt_ = now;
  tellDelegate([](JXCDataLoaderDelegate& d, JXCDataLoader& l) { d.dataLoaderProgressChanged(l); });
  return true;
}

void JXCDataLoader::connectionDidReceiveData(const std::uint8_t* bytes, std::size_t length) {
  if (wasCancelled_ || !running_) return;
  if (writeToFile_) {
    if (!appendToFile(bytes, length)) {
      if (wasCancelled_) return;
      connectionDidFail(platform::Error::withDescription(std::string(platform::kURLErrorDomain),
                                                         platform::kURLErrorCannotWriteToFile,
                                                         "The file could not be written."));
      return;
    }
  } else {
    platform::appendBytes(tempData_, bytes, length);
  }
  const std::int64_t received = receivedLength_ += static_cast<std::int64_t>(length);
  const std::int64_t expected = expectedLength_;
  if (received != expected && expected > 0)
    tellDelegate([](JXCDataLoaderDelegate& d, JXCDataLoader& l) { d.dataLoaderProgressChanged(l); });
}

void JXCDataLoader::connectionDidFail(const platform::Error& error) {
  // A failure of our own (the file) ends the transfer; after a real one this does nothing.
  if (auto connection = this->connection()) connection->cancel();
  writeToConsole(platform::format("CONNECTION FAILED: %@", error));
  loaded_ = false;
  running_ = false;
  if (error.code() == platform::kURLErrorUserCancelledAuthentication) authorized_ = false;
  closeFile();
  writeToFile_ = false;
}

void JXCDataLoader::connectionDidFinish() {
  if (wasCancelled_) return;
  loaded_ = true;
  closeFile();
  if (!writeToFile_) {
    auto body = std::make_shared<const platform::Bytes>(std::move(tempData_));
    std::lock_guard lock(mutex_);
    data_ = std::move(body);
  }
  tempData_ = platform::Bytes();
  running_ = false;
}

platform::URLAuthenticationAnswer JXCDataLoader::connectionDidReceiveChallenge(
    const platform::URLAuthenticationChallenge& challenge) {
  auto user = username();
  auto pass = password();
  // Credentials go only to the host the request was made for, never to one a
  // redirect led to.
  platform::detail::URLParts asked = platform::detail::parseURL(request().url());
  const auto& space = challenge.protectionSpace;
  bool sameOrigin = asked.valid && asked.scheme == space.protocol && asked.host == space.host &&
                    asked.port == space.port;
  if (challenge.previousFailureCount < 1 && user && pass && sameOrigin)
    return platform::URLAuthenticationAnswer::use({*user, *pass});
  return platform::URLAuthenticationAnswer::cancelChallenge();
}

// ---- Helpers

void JXCDataLoader::closeFile() {
  std::lock_guard lock(fileMutex_);
  if (fileHandle_ >= 0) {
    ::close(fileHandle_);
    fileHandle_ = -1;
  }
}

void JXCDataLoader::wakeWaiter() {
  Ref<platform::RunLoop> loop;
  {
    std::lock_guard lock(mutex_);
    loop = waitingLoop_.lock();
  }
  if (loop) loop->wakeUp();
}

template <class Call>
void JXCDataLoader::tellDelegate(Call call) {
  if (delegate_.expired()) return;  // checked again when the call runs
  auto self = std::static_pointer_cast<JXCDataLoader>(weak_from_this().lock());
  if (!self) return;
  runOnMainQueueAsync([self, call] {
    if (auto d = self->delegate()) call(*d, *self);
  });
}

// ---- Properties

Ref<JXCDataLoaderDelegate> JXCDataLoader::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}
void JXCDataLoader::setDelegate(const Ref<JXCDataLoaderDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}
platform::URLRequest JXCDataLoader::request() const {
  std::lock_guard lock(mutex_);
  return request_;
}
void JXCDataLoader::setRequest(platform::URLRequest request) {
  std::lock_guard lock(mutex_);
  request_ = std::move(request);
}
std::optional<std::string> JXCDataLoader::username() const {
  std::lock_guard lock(mutex_);
  return username_;
}
void JXCDataLoader::setUsername(std::optional<std::string> username) {
  std::lock_guard lock(mutex_);
  username_ = std::move(username);
}
std::optional<std::string> JXCDataLoader::password() const {
  std::lock_guard lock(mutex_);
  return password_;
}
void JXCDataLoader::setPassword(std::optional<std::string> password) {
  std::lock_guard lock(mutex_);
  password_ = std::move(password);
}
std::shared_ptr<const platform::Bytes> JXCDataLoader::data() const {
  std::lock_guard lock(mutex_);
  return data_;
}
platform::HeaderFields JXCDataLoader::responseHeaders() const {
  std::lock_guard lock(mutex_);
  return responseHeaders_;
}
Ref<platform::URLConnection> JXCDataLoader::connection() const {
  std::lock_guard lock(mutex_);
  return connection_;
}
std::optional<std::string> JXCDataLoader::localPath() const {
  std::lock_guard lock(mutex_);
  return localPath_;
}

void JXCDataLoader::setExtraLogging(bool on) { gExtraLogging = on; }
bool JXCDataLoader::extraLogging() { return gExtraLogging; }
