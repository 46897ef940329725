/*
 * Carries every socket operation to one thread that runs the io_context, so the socket, resolver,
 * timers and receive buffer need no lock of their own. Set-up calls go through runOnIo() and wait
 * for the outcome; send() goes through post() and returns at once. Results travel back through
 * Delivery, which puts them on the caller's queue and checks again, just before each callback,
 * that the socket is still open. shutdown() relies on this split: it silences Delivery first, then
 * stops and joins the io thread.
 */
#include "platform/UdpSocket.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "platform/Dispatch.h"
#include "platform/Format.h"

namespace platform {

namespace {

using asio::ip::udp;

// System-category codes carry an errno, so asio::error::timed_out comes out as ETIMEDOUT. A
// resolver code such as host_not_found belongs to another category and becomes EHOSTUNREACH, with
// its text kept in the description.
Error toError(const asio::error_code& ec, std::string_view context) {
  if (ec.category() == asio::error::get_system_category()) return Error::posix(ec.value(), context);
  // Name resolution and asio's own conditions have no errno of their own.
  return Error::withDescription(std::string(kPOSIXErrorDomain), EHOSTUNREACH,
                                std::string(context) + ": " + ec.message());
}

Error closedError(std::string_view context) { return Error::posix(EBADF, context); }

std::string hostText(const asio::ip::address& address) {
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
  }
  return address.to_string();
}

struct Delivery;
// The deliveries whose callbacks this thread is running, innermost last.
thread_local std::vector<const Delivery*> tDelivering;

// Hands callbacks to the caller's queue and keeps the close guarantee: once
// closed, nothing starts, and close() waits for what is running elsewhere.
struct Delivery : std::enable_shared_from_this<Delivery> {
  explicit Delivery(Ref<DispatchQueue> q) : queue(std::move(q)) {}

  // The test here just saves queueing work after close; run() repeats it, because close() may come
  // between queueing and running. The captured shared pointer keeps this object alive until the
  // queue has dealt with the block, even if the socket is gone by then.
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;
    }
    queue->async([self = shared_from_this(), work = std::move(work)] { self->run(work); });
  }

  // The handler is looked up when the block runs, not when the datagram arrived, so datagrams
  // still queued go to a handler set in the meantime. It is copied under the lock and called
  // outside it, since a handler may call close(), which takes the same mutex.
  void postDatagram(Bytes data, std::string host, std::uint16_t port) {
    post([self = weak_from_this(), data = std::move(data), host = std::move(host), port] {
      auto me = self.lock();
      if (!me) return;
      UdpSocket::ReceiveHandler handler;
      {
        std::lock_guard lock(me->mutex);
        handler = me->receive;
      }
      if (handler) handler(data, host, port);
    });
  }

  void setReceive(UdpSocket::ReceiveHandler handler) {
    std::lock_guard lock(mutex);
    if (!closed) receive = std::move(handler);
  }

  // Testing closed and raising running happen under one lock: close() either sees this callback
  // counted or keeps it from starting.
  void run(const std::function<void()>& work) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      ++running;
    }
    // Lets close() recognise a call made from inside this callback on the same thread.
    tDelivering.push_back(this);
    work();
    tDelivering.pop_back();
    {
      std::lock_guard lock(mutex);
      --running;
    }
    cv.notify_all();
  }

  // Waits until the callbacks still running are those on this thread's own stack. From another
  // thread with one callback running, mine is 0 and running 1, so it waits; from inside that
  // callback both are 1 and it goes on. Since closed is set before the wait, running can only
  // fall.
  void close() {
    const auto mine = std::count(tDelivering.begin(), tDelivering.end(), this);
    UdpSocket::ReceiveHandler old;
    {
      std::unique_lock lock(mutex);
      closed = true;
      old = std::move(receive);
      receive = nullptr;
      if (running > mine) {
        BlockingScope blocking;
        cv.wait(lock, [&] { return running <= mine; });
      }
    }
    // `old` (and whatever it captured) goes here, outside the lock.
  }

  Ref<DispatchQueue> queue;
  std::mutex mutex;
  std::condition_variable cv;
  bool closed = false;
  long running = 0;
  UdpSocket::ReceiveHandler receive;
};

// Shared by the timer, resolver and send handlers, so data stays valid until the last of them is
// gone. After send() has filled it in, it is touched on the io thread, which is why finished needs
// no lock.
struct SendOp {
  explicit SendOp(asio::io_context& io) : timer(io) {}
  Bytes data;
  long tag = 0;
  UdpSocket::SendHandler done;
  asio::steady_timer timer;
  bool finished = false;
};

}  // namespace

struct UdpSocket::Impl {
  explicit Impl(Ref<DispatchQueue> queue)
      : work(asio::make_work_guard(io)), delivery(std::make_shared<Delivery>(std::move(queue))) {
    // Started in the constructor body, when all members exist, because the loop uses them. The
    // work guard keeps run() from returning while nothing is pending.
    thread = std::thread([this] { io.run(); });
  }

  ~Impl() { shutdown(); }

  // Runs `op` on the io thread and waits for it; false once closed.
  template <class F>
  bool runOnIo(F&& op) {
    // The task lives on this stack and is posted by reference, which holds because the wait below
    // ends after it has run. Must not be called from the io thread, which would then wait for
    // itself.
    std::packaged_task<void()> task(std::forward<F>(op));
    auto done = task.get_future();
    {
      // shutdown() sets closed under this mutex before it posts its stop, so an operation accepted
      // here is queued ahead of the stop and still runs. Without that order the wait below could
      // last forever.
      std::lock_guard lock(stateMutex);
      if (closed) return false;
      asio::post(io, [&task] { task(); });
    }
    BlockingScope blocking;
    done.wait();
    return true;
  }

  bool post(std::function<void()> op) {
    std::lock_guard lock(stateMutex);
    if (closed) return false;
    asio::post(io, std::move(op));
    return true;
  }

  // Keeps one receive outstanding at a time, since buffer and sender are shared by all of them.
  // The loop ends when the operation is aborted or the socket is closed.
  void armReceive() {
    socket.async_receive_from(asio::buffer(buffer), sender, [this](const asio::error_code& ec,
                                                                   std::size_t size) {
      if (ec == asio::error::operation_aborted || !socket.is_open()) return;
      if (!ec) {
        // The bytes and the sender are copied out before the next receive is armed, which may
        // overwrite both.
        delivery->postDatagram(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(size)),
                               hostText(sender.address()), sender.port());
        armReceive();
        return;
      }
      // A transient error (an ICMP report queued on the socket, say): try
      // again shortly rather than spin.
      retryTimer.expires_after(std::chrono::milliseconds(50));
      retryTimer.async_wait([this](const asio::error_code& waitError) {
        if (!waitError && socket.is_open()) armReceive();
      });
    });
  }

  void startSend(const std::shared_ptr<SendOp>& op, const std::string& host, std::uint16_t port,
                 Seconds timeout) {
    // The clock starts before the host is looked at, so a slow name lookup uses up the same
    // time-out as the send.
    op->timer.expires_after(toDuration(timeout));
    op->timer.async_wait([this, op](const asio::error_code& ec) {
      // finishSend() cancels the timer, which then arrives here with an error and is ignored.
      if (!ec) finishSend(op, asio::error::timed_out);
    });
    asio::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    // A numeric host goes straight out; a parse error merely means that the host is a name to
    // resolve.
    if (!ec) {
      sendTo(op, udp::endpoint(address, port));
      return;
    }
    resolver.async_resolve(
        host, std::to_string(port), asio::ip::resolver_base::numeric_service,
        [this, op](const asio::error_code& resolveError, const udp::resolver::results_type& results) {
          // The time-out may have been reported while the lookup was under way; its result is then
          // dropped.
          if (op->finished) return;
          if (resolveError || results.empty()) {
            finishSend(op, resolveError ? resolveError : asio::error::host_not_found);
            return;
          }
          // Prefers the first result of the open socket's family: with an IPv6 and then an IPv4
          // result, an IPv4 socket picks the second. Without a match the first result stays the
          // target.
          udp::endpoint target = results.begin()->endpoint();
          if (socket.is_open()) {
            const auto protocol = socket.local_endpoint().protocol();
            for (const auto& entry : results)
              if (entry.endpoint().protocol() == protocol) {
                target = entry.endpoint();
                break;
              }
          }
          sendTo(op, target);
        });
  }

  void sendTo(const std::shared_ptr<SendOp>& op, const udp::endpoint& target) {
    if (op->finished) return;
    asio::error_code ec;
    // An unopened socket takes the family of its first target, so one first used with ::1 is IPv6
    // from then on.
    if (!socket.is_open()) socket.open(target.protocol(), ec);
    if (ec) {
      finishSend(op, ec);
      return;
    }
    socket.async_send_to(asio::buffer(op->data), target,
                         [this, op](const asio::error_code& sendError, std::size_t) {
                           finishSend(op, sendError);
                         });
  }

  // The timer, the resolver and the send all end here, and the first to arrive decides the
  // outcome. If the timer fires first, ETIMEDOUT is posted and the later completion of the send
  // finds finished set.
  void finishSend(const std::shared_ptr<SendOp>& op, const asio::error_code& ec) {
    if (op->finished) return;
    op->finished = true;
    op->timer.cancel();
    if (!op->done) return;
    Error error = ec ? toError(ec, "send") : Error();
    delivery->post([done = std::move(op->done), tag = op->tag, error] { done(tag, error); });
  }

  void shutdown() {
    // Comes before closeMutex is taken: a callback this call waits for may itself call close(),
    // and would block on that mutex if it were already held.
    delivery->close();
    std::lock_guard closing(closeMutex);
    {
      std::lock_guard lock(stateMutex);
      closed = true;
    }
    // A second caller gets here after the first has joined the thread, and has nothing left to do.
    if (!thread.joinable()) return;
    // asio objects must not be used from two threads at once, so they are closed on the io thread.
    // Stopping comes last, as handlers still queued then do not run.
    asio::post(io, [this] {
      asio::error_code ignored;
      retryTimer.cancel();
      resolver.cancel();
      socket.close(ignored);
      io.stop();
    });
    thread.join();
  }

  // Declared first and so destroyed last, after the socket, resolver and timer that refer to it.
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  udp::socket socket{io};
  udp::resolver resolver{io};
  asio::steady_timer retryTimer{io};
  // A UDP length is at most 65535 with its 8 header bytes, so any ordinary datagram fits
  // untruncated.
  std::array<std::uint8_t, 65536> buffer{};
  udp::endpoint sender;
  bool receiving = false;  // io thread only
  std::shared_ptr<Delivery> delivery;
  // Written on the io thread and read from any thread, hence atomic.
  std::atomic<std::uint16_t> localPort{0};
  std::mutex stateMutex;
  bool closed = false;
  std::mutex closeMutex;
  std::thread thread;
};

Ref<UdpSocket> UdpSocket::create(Ref<DispatchQueue> callbackQueue) {
  return makeRef<UdpSocket>(std::move(callbackQueue));
}

UdpSocket::UdpSocket(Ref<DispatchQueue> callbackQueue)
    : impl_(std::make_unique<Impl>(std::move(callbackQueue))) {}

UdpSocket::~UdpSocket() { impl_->shutdown(); }

bool UdpSocket::bind(const std::string& address, std::uint16_t port, Error* error) {
  asio::error_code ec;
  asio::ip::address local = asio::ip::address_v4::any();
  if (!address.empty()) {
    local = asio::ip::make_address(address, ec);
    if (ec) return setError(error, Error::posix(EINVAL, "bind: not an address: " + address));
  }
  Impl* impl = impl_.get();
  // Capturing locals by reference is fine because runOnIo() waits. Each step is skipped once ec is
  // set, so the first failure is the one reported.
  const bool ran = impl->runOnIo([&] {
    const udp::endpoint endpoint(local, port);
    if (!impl->socket.is_open()) impl->socket.open(endpoint.protocol(), ec);
    if (!ec) impl->socket.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->socket.bind(endpoint, ec);
    // Asks the socket rather than storing the argument: with port 0 the system has chosen the
    // number.
    if (!ec) impl->localPort = impl->socket.local_endpoint(ec).port();
  });
  if (!ran) return setError(error, closedError("bind"));
  if (ec) return setError(error, toError(ec, format("bind %@:%u", address, port)));
  return true;
}

bool UdpSocket::setBroadcastEnabled(bool enabled, Error* error) {
  asio::error_code ec;
  Impl* impl = impl_.get();
  const bool ran = impl->runOnIo([&] {
    // Broadcast exists in IPv4 alone. bind() keeps a socket that is already open, so after this it
    // needs an IPv4 address.
    if (!impl->socket.is_open()) impl->socket.open(udp::v4(), ec);
    if (!ec) impl->socket.set_option(asio::socket_base::broadcast(enabled), ec);
  });
  if (!ran) return setError(error, closedError("broadcast"));
  if (ec) return setError(error, toError(ec, "broadcast"));
  return true;
}

bool UdpSocket::joinMulticastGroup(const std::string& group, Error* error) {
  asio::error_code ec;
  const auto address = asio::ip::make_address(group, ec);
  if (ec || !address.is_multicast())
    return setError(error, Error::posix(EINVAL, "join: not a multicast group: " + group));
  Impl* impl = impl_.get();
  const bool ran = impl->runOnIo([&] {
    if (!impl->socket.is_open()) impl->socket.open(address.is_v6() ? udp::v6() : udp::v4(), ec);
    if (!ec) impl->socket.set_option(asio::ip::multicast::join_group(address), ec);
  });
  if (!ran) return setError(error, closedError("join"));
  if (ec) return setError(error, toError(ec, "join " + group));
  return true;
}

bool UdpSocket::beginReceiving(ReceiveHandler handler, Error* error) {
  Impl* impl = impl_.get();
  bool bound = false;
  const bool ran = impl->runOnIo([&] {
    // A socket opened by send() or a set-up call has no localPort until bind() succeeds, and is
    // refused here.
    bound = impl->socket.is_open() && impl->localPort != 0;
    if (!bound) return;
    // Set before the first receive is armed, so that the first datagram finds its handler.
    impl->delivery->setReceive(std::move(handler));
    // A second call just swaps the handler; a second loop would share the buffer with the first.
    if (!impl->receiving) {
      impl->receiving = true;
      impl->armReceive();
    }
  });
  if (!ran) return setError(error, closedError("receive"));
  if (!bound) return setError(error, Error::posix(EDESTADDRREQ, "receive: socket is not bound"));
  return true;
}

void UdpSocket::send(Bytes data, const std::string& host, std::uint16_t port, Seconds timeout,
                     long tag, SendHandler done) {
  Impl* impl = impl_.get();
  auto op = std::make_shared<SendOp>(impl->io);
  op->data = std::move(data);
  op->tag = tag;
  op->done = std::move(done);
  // The raw pointer holds because the destructor joins the io thread before Impl is freed. On a
  // closed socket post() refuses, and the handler is not called.
  impl->post([impl, op, host, port, timeout] { impl->startSend(op, host, port, timeout); });
}

std::uint16_t UdpSocket::localPort() const { return impl_->localPort; }

void UdpSocket::close() { impl_->shutdown(); }

bool UdpSocket::isClosed() const {
  std::lock_guard lock(impl_->stateMutex);
  return impl_->closed;
}

std::string UdpSocket::description() const {
  return format("<UdpSocket: %p port %u%s>", static_cast<const void*>(this),
                static_cast<unsigned>(localPort()), isClosed() ? " closed" : "");
}

}  // namespace platform
