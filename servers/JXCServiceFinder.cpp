/*
 * Searches the network for one kind of service and keeps a list of those that answer. Starting
 * opens a UDP socket, searches at once and sets a repeating timer; replies and expiry passes run
 * on one serial queue, where they add, refresh or drop records and tell the delegate. A generation
 * number, raised at each start and each release of the socket, lets work queued earlier recognize
 * itself as stale. lock_ covers starting, pausing, resuming and stopping and is taken before the
 * mutexes for socket, list and delegate, which are held briefly and not during delegate calls.
 */
#include "servers/JXCServiceFinder.h"

#include <algorithm>
#include <string_view>

#include "core/JXCDictionaryAdditions.h"
#include "core/JXCNetworkEndpoints.h"
#include "servers/JXCDiscoveryReply.h"
#include "servers/JXCService.h"
#include "platform/Date.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Logging.h"
#include "platform/RunLoop.h"
#include "platform/UdpSocket.h"

namespace {

platform::LogLevel gFinderLogLevel{platform::kLogLevelInfo};

}  // namespace

JXCServiceFinderDelegate::~JXCServiceFinderDelegate() = default;

JXCServiceFinder::JXCServiceFinder(const JXCServiceClass& serviceClass)
    : serviceClass_(serviceClass),
      queue_(platform::SerialQueue::create(serviceClass.name() + "/finder")) {}

// Frees only the socket and the timer; unlike stop(), it reports no removals to the delegate.
JXCServiceFinder::~JXCServiceFinder() {
  std::lock_guard lock(lock_);
  releaseSocketAndTimer();
}

int JXCServiceFinder::ddLogLevel() { return gFinderLogLevel.load(); }
void JXCServiceFinder::ddSetLogLevel(int level) { gFinderLogLevel.store(level); }

// Without extra headers this is the request line and an empty line, 23 bytes. Only one line end is
// added after the headers, so their text must end its own last line.
platform::Bytes JXCServiceFinder::searchDatagram(const JXCServiceClass& serviceClass) {
  std::string text = "M-SEARCH * HTTP/1.1\r\n";
  if (auto headers = serviceClass.searchHeaders())
    text += JXCDictionaryAdditions::HTTPHeadersValue(*headers);
  text += "\r\n";
  return platform::Bytes(text.begin(), text.end());
}

bool JXCServiceFinder::startWithError(platform::Error* error) {
  std::lock_guard lock(lock_);
  const bool started = startLocked(error);
  running_ = started;
  return started;
}

bool JXCServiceFinder::startLocked(platform::Error* error) {
  {
    std::lock_guard guard(socketMutex_);
    // Already started: the socket and timer stay as they are, no extra search is sent, and the
    // call succeeds.
    if (socket_) return true;
  }
  ZLOG_INFO(gFinderLogLevel, "Starting service finder for %@", serviceClass_.name());

  const JXCNetworkEndpointValues endpoints = JXCNetworkEndpoints::current();
  // One setting for every finder: each class binds its own port of it, N
  // for servers and N + 1 for players (0 stays a free port for each), so
  // that unicast replies to one never go to the other.
  std::uint16_t port = serviceClass_.listeningPort();
  if (auto listen = endpoints.discoveryListenPort) {
    const bool players = dynamic_cast<const JXCZelkPlayerServiceClass*>(&serviceClass_) != nullptr;
    // A setting of 5000 gives 5000 for servers and 5001 for players; 65535 wraps to 0 for players,
    // which asks for a free port.
    port = *listen == 0 ? 0 : static_cast<std::uint16_t>(*listen + (players ? 1 : 0));
  }
  std::uint64_t generation;
  {
    std::lock_guard guard(servicesMutex_);
    // Raised before the socket can receive, and captured by its callback, so datagrams from an
    // earlier socket no longer match.
    generation = ++generation_;
  }

  auto socket = platform::UdpSocket::create(queue_);
  platform::Error failure;
  // Each step runs only if the ones before it worked, so `failure` holds the error of the first
  // that failed. Broadcast must be enabled because the system refuses to send to a broadcast
  // address otherwise.
  bool ok = socket->bind(endpoints.discoveryBindAddress, port, &failure);
  if (ok && serviceClass_.isMulticastService())
    ok = socket->joinMulticastGroup(serviceClass_.HTTPHost(), &failure);
  if (ok) ok = socket->setBroadcastEnabled(true, &failure);
  if (ok) {
    // The socket's callback only hands the datagram on, so closing the socket
    // never waits for a delegate call.
    WeakRef<JXCServiceFinder> weak = weakSelf<JXCServiceFinder>();
    ok = socket->beginReceiving(
        [weak, generation](const platform::Bytes& data, const std::string& host, std::uint16_t) {
          auto self = weak.lock();
          if (!self) return;
          // Captures the weak reference again, not `self`, so a waiting datagram doesn't keep the
          // finder alive.
          self->queue_->async([weak, generation, data, host] {
            if (auto finder = weak.lock()) finder->receive(generation, data, host);
          });
        },
        &failure);
  }
  if (!ok) {
    // The socket was not yet stored in socket_, so after a failure the finder looks unstarted and
    // a later start tries everything again.
    socket->close();
    platform::setError(error, failure);
    return false;
  }
  {
    std::lock_guard guard(socketMutex_);
    // Must come before the first search, which returns at once when socket_ is empty.
    socket_ = std::move(socket);
  }

  ZLOG_INFO(gFinderLogLevel, "Started service finder for %@", serviceClass_.name());
  search();
  WeakRef<JXCServiceFinder> weak = weakSelf<JXCServiceFinder>();
  timer_ = platform::RunLoopTimer::scheduled(platform::Seconds(kSearchInterval), true,
                                             [weak](platform::RunLoopTimer&) {
                                               if (auto self = weak.lock()) self->search();
                                             });
  return true;
}

// Call with lock_ held, except that nothing needs to be open: a second call only raises the
// generation again. The timer goes first so that it starts no further searches, then queued work
// is made stale, then the socket is closed outside its mutex, so search() and localPort() don't
// wait for the closing.
void JXCServiceFinder::releaseSocketAndTimer() {
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  {
    std::lock_guard guard(servicesMutex_);
    ++generation_;
  }
  Ref<platform::UdpSocket> socket;
  {
    std::lock_guard guard(socketMutex_);
    socket = std::move(socket_);
  }
  if (socket) socket->close();
}

// Keeps the list and tells the delegate nothing, so the known services are still there on
// resuming.
void JXCServiceFinder::pause() {
  std::lock_guard lock(lock_);
  releaseSocketAndTimer();
  paused_ = true;
  ZLOG_INFO(gFinderLogLevel, "Paused service finder for %@", serviceClass_.name());
}

void JXCServiceFinder::resumeWithError(platform::Error* error) {
  std::lock_guard lock(lock_);
  ZLOG_INFO(gFinderLogLevel, "Resuming service finder for %@", serviceClass_.name());
  const platform::Date now = platform::Date::now();
  // The pause must not count as silence. This has to come before startLocked(), whose first search
  // queues an expiry pass that would otherwise drop records after a long pause.
  for (const auto& service : services()) service->setLastSeenAt(now);
  paused_ = false;
  running_ = startLocked(error);
}

void JXCServiceFinder::stop() {
  std::lock_guard lock(lock_);
  releaseSocketAndTimer();
  Ref<JXCServiceFinder> self = selfRef<JXCServiceFinder>();
  // Loops over a copy of the list, since the loop erases from the real one. Each record is out of
  // the list before the delegate hears of it, and the list's mutex is free by then, so the
  // delegate can call services().
  for (const auto& service : services()) {
    {
      std::lock_guard guard(servicesMutex_);
      auto it = std::find(internalServices_.begin(), internalServices_.end(), service);
      // An expiry pass on the queue may have removed it meanwhile; skipping it keeps the removal
      // from being reported twice.
      if (it == internalServices_.end()) continue;
      internalServices_.erase(it);
    }
    if (auto delegate = lockedDelegate()) delegate->serviceFinderDidRemoveService(self, service);
  }
  running_ = false;
  paused_ = false;  // a stopped finder is not resumed by a later foreground
}

void JXCServiceFinder::search() {
  Ref<platform::UdpSocket> socket;
  long tag;
  std::uint64_t generation;
  // The generation is read first: a pause between the two reads leaves it
  // stale, so the expiry pass below is dropped rather than run while paused.
  {
    std::lock_guard guard(servicesMutex_);
    generation = generation_;
  }
  {
    std::lock_guard guard(socketMutex_);
    if (!socket_) return;
    socket = socket_;
    tag = ++nextTag_;
  }
  // A failed send is not reported; the next search is the retry.
  socket->send(searchDatagram(serviceClass_), serviceClass_.HTTPHost(),
               serviceClass_.advertizingPort(), platform::Seconds(kSendTimeout), tag);

  // The expiry pass runs on the queue, in line with the replies.
  WeakRef<JXCServiceFinder> weak = weakSelf<JXCServiceFinder>();
  queue_->async([weak, generation] {
    if (auto self = weak.lock()) self->expire(generation);
  });
}

void JXCServiceFinder::expire(std::uint64_t generation) {
  queue_->assertIsCurrent();
  Ref<JXCServiceFinder> self = selfRef<JXCServiceFinder>();
  const platform::Date now = platform::Date::now();
  for (const auto& service : services()) {
    // A silence of exactly kServiceExpiry still keeps the record. A negative interval, after the
    // clock was set back, keeps it too.
    if (now.timeIntervalSince(service->lastSeenAt()) <= kServiceExpiry) continue;
    {
      std::lock_guard guard(servicesMutex_);
      // Checked under the mutex that guards the raising of the generation, so once a pause has
      // raised it this pass removes nothing more.
      if (generation != generation_) return;
      auto it = std::find(internalServices_.begin(), internalServices_.end(), service);
      if (it == internalServices_.end()) continue;
      internalServices_.erase(it);
    }
    if (auto delegate = lockedDelegate()) delegate->serviceFinderDidRemoveService(self, service);
  }
}

// Turns one datagram into a record and merges it into the list. Text that doesn't parse, or a
// reply of another kind, is dropped without notice.
void JXCServiceFinder::receive(std::uint64_t generation, const platform::Bytes& data,
                               const std::string& host) {
  queue_->assertIsCurrent();
  auto reply = JXCParseDiscoveryReply(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!reply) return;
  Ref<JXCService> service = serviceClass_.serviceWithHost(host, reply->headers);
  if (!service) return;

  Ref<JXCService> added;
  Ref<JXCService> updated;
  {
    std::lock_guard guard(servicesMutex_);
    if (generation != generation_) return;
    auto it = std::find_if(internalServices_.begin(), internalServices_.end(),
                           [&](const Ref<JXCService>& known) { return known->isEqual(service.get()); });
    if (it == internalServices_.end()) {
      internalServices_.push_back(service);
      added = service;
    } else {
      const Ref<JXCService>& known = *it;
      const platform::Date updatedAt = service->updatedAt();
      // With a known date of 100, a reply dated 100 only renews lastSeenAt and the delegate hears
      // nothing, while 101, or even 99, counts as a change. A date of 0 counts as a change every
      // time.
      if (updatedAt != known->updatedAt() || updatedAt == platform::Date(0)) {
        // Changes the known record in place, so references handed out earlier show the new values.
        known->updateValuesFromService(*service);
        updated = known;
      } else {
        known->setLastSeenAt(service->lastSeenAt());
      }
    }
  }
  Ref<JXCServiceFinder> self = selfRef<JXCServiceFinder>();
  // At most one of the two is set. The strong reference keeps the delegate alive during the call;
  // without a delegate the list has still been updated.
  if (auto delegate = lockedDelegate()) {
    if (added) delegate->serviceFinderDidAddService(self, added);
    if (updated) delegate->serviceFinderDidUpdateService(self, updated);
  }
}

// The list is a copy but the records are shared, so later updates show through it.
std::vector<Ref<JXCService>> JXCServiceFinder::services() const {
  std::lock_guard guard(servicesMutex_);
  return internalServices_;
}

WeakRef<JXCServiceFinderDelegate> JXCServiceFinder::delegate() const {
  std::lock_guard lock(delegateMutex_);
  return delegate_;
}

void JXCServiceFinder::setDelegate(WeakRef<JXCServiceFinderDelegate> delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(delegate);
}

Ref<JXCServiceFinderDelegate> JXCServiceFinder::lockedDelegate() const {
  std::lock_guard lock(delegateMutex_);
  return delegate_.lock();
}

std::uint16_t JXCServiceFinder::localPort() const {
  std::lock_guard guard(socketMutex_);
  return socket_ ? socket_->localPort() : 0;
}

std::string JXCServiceFinder::description() const {
  return platform::format("<JXCServiceFinder: %p; class = %@; running = %d; paused = %d>",
                          static_cast<const void*>(this), serviceClass_.name(),
                          running_ ? 1 : 0, paused_ ? 1 : 0);
}
