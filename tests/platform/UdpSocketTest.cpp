// The UDP socket on 127.0.0.1 only.
#include "platform/UdpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/Dispatch.h"
#include "platform/RunLoop.h"
#include "tests/support/TestSupport.h"

using platform::Bytes;
using platform::Error;
using platform::UdpSocket;
using zelk::test::runUntil;

namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Collects what the receive handler delivers. The mutex guards the plain fields, while count is
// atomic so that a waiting test can poll it without taking the lock. The handler captures this, so
// the object has to stay alive while callbacks can still run.
struct Received {
  std::mutex mutex;
  std::vector<std::string> data;
  std::string host;
  std::uint16_t port = 0;
  bool onMain = true;
  std::atomic<int> count{0};

  UdpSocket::ReceiveHandler handler() {
    return [this](const Bytes& d, const std::string& h, std::uint16_t p) {
      {
        std::lock_guard lock(mutex);
        data.emplace_back(d.begin(), d.end());
        host = h;
        port = p;
        // One call off the main thread turns this false for good, so the flag speaks for all
        // deliveries and not just the last.
        onMain = onMain && platform::RunLoop::isMainThread();
      }
      // Raised only after the data is stored, so a test that sees a count of 3 also finds three
      // entries. The wake-up then lets a waiting main loop run again.
      ++count;
      platform::RunLoop::main().wakeUp();
    };
  }
};

// Binding to port 0 makes the system pick a free port, so tests cannot clash over a fixed number;
// localPort() then tells the real one. The checks are EXPECT because ASSERT needs a function that
// returns void.
Ref<UdpSocket> boundSocket(platform::DispatchQueue& queue = platform::DispatchQueue::main()) {
  auto socket = UdpSocket::create(queue.ref());
  Error error;
  EXPECT_TRUE(socket->bind("127.0.0.1", 0, &error)) << error.description();
  EXPECT_NE(socket->localPort(), 0);
  return socket;
}

TEST(UdpSocket, DeliversDatagramsWithTheirSourceOnTheCallbackQueue) {
  auto receiver = boundSocket();
  Received got;
  ASSERT_TRUE(receiver->beginReceiving(got.handler()));
  auto sender = boundSocket();

  // The explicit length of 5 keeps both NUL bytes; without it the string would end at the first
  // one and be empty. 60000 bytes still fit into one IPv4 datagram, whose payload limit is 65507.
  const std::vector<std::string> payloads = {"one", std::string("\0two\0", 5), std::string(60000, 'x')};
  for (const auto& p : payloads)
    sender->send(bytes(p), "127.0.0.1", receiver->localPort(), platform::Seconds(5), 0);
  ASSERT_TRUE(runUntil([&] { return got.count == 3; }));
  std::lock_guard lock(got.mutex);
  EXPECT_EQ(got.data, payloads);
  // Every callback overwrites host and port, so these two checks see the datagram delivered last.
  EXPECT_EQ(got.host, "127.0.0.1");
  EXPECT_EQ(got.port, sender->localPort());
  EXPECT_TRUE(got.onMain);
}

TEST(UdpSocket, CallbacksRunOnAPrivateSerialQueue) {
  auto queue = platform::SerialQueue::create("udp-test");
  auto receiver = UdpSocket::create(queue);
  ASSERT_TRUE(receiver->bind("127.0.0.1", 0));
  std::atomic<bool> onQueue{false};
  std::atomic<int> count{0};
  ASSERT_TRUE(receiver->beginReceiving([&](const Bytes&, const std::string&, std::uint16_t) {
    // Stored before count goes up, so the flag is already settled when the wait below ends.
    onQueue = queue->isCurrent();
    ++count;
    platform::RunLoop::main().wakeUp();
  }));
  auto sender = boundSocket();
  sender->send(bytes("x"), "127.0.0.1", receiver->localPort(), platform::Seconds(5), 0);
  ASSERT_TRUE(runUntil([&] { return count == 1; }));
  EXPECT_TRUE(onQueue);
  // The handler refers to locals declared after the receiver, which are destroyed before it.
  // Closing here ends the callbacks while those locals still exist.
  receiver->close();
}

TEST(UdpSocket, SendReportsItsResultWithTheTag) {
  auto sender = boundSocket();
  auto receiver = boundSocket();
  struct Result {
    long tag;
    Error error;
  };
  std::vector<Result> results;
  // The vector has no lock, so this relies on completions running on the main queue, the default
  // of boundSocket().
  auto done = [&](long tag, const Error& error) {
    results.push_back({tag, error});
  };
  sender->send(bytes("ok"), "127.0.0.1", receiver->localPort(), platform::Seconds(5), 7, done);
  // Port 0 is no destination.
  sender->send(bytes("no"), "127.0.0.1", 0, platform::Seconds(5), 8, done);
  ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
  // The failed send may report before the good one. Sorting by tag puts 7 at index 0 and 8 at
  // index 1 whatever the order.
  std::sort(results.begin(), results.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
  EXPECT_EQ(results[0].tag, 7);
  EXPECT_TRUE(results[0].error.isEmpty()) << results[0].error.description();
  EXPECT_EQ(results[1].tag, 8);
  EXPECT_EQ(results[1].error.code(), EINVAL) << results[1].error.description();
  EXPECT_EQ(results[1].error.domain(), platform::kPOSIXErrorDomain);
}

TEST(UdpSocket, SetUpFailuresComeBackAsErrors) {
  auto socket = UdpSocket::create(platform::DispatchQueue::main().ref());
  Error error;
  // Nothing is bound yet, so there is no port to receive on.
  EXPECT_FALSE(socket->beginReceiving([](auto&, auto&, auto) {}, &error));
  EXPECT_EQ(error.code(), EDESTADDRREQ);

  EXPECT_FALSE(socket->bind("not an address", 0, &error));
  EXPECT_EQ(error.code(), EINVAL);
  EXPECT_FALSE(socket->joinMulticastGroup("127.0.0.1", &error));
  EXPECT_EQ(error.code(), EINVAL);

  // A port held without SO_REUSEADDR cannot be bound again.
  int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  // The port stays zero, so the system chooses one. getsockname() then writes it back in network
  // byte order, hence the ntohs() below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  EXPECT_FALSE(socket->bind("127.0.0.1", ntohs(addr.sin_port), &error));
  EXPECT_EQ(error.code(), EADDRINUSE) << error.description();
  ::close(holder);

  // The failures above must leave the same object usable, so a setting and a bind to a free port
  // still succeed.
  EXPECT_TRUE(socket->setBroadcastEnabled(true, &error)) << error.description();
  EXPECT_TRUE(socket->bind("127.0.0.1", 0, &error)) << error.description();
}

TEST(UdpSocket, TwoSocketsMayShareAPortWithReuseAddress) {
  auto first = boundSocket();
  auto second = UdpSocket::create(platform::DispatchQueue::main().ref());
  Error error;
  EXPECT_TRUE(second->bind("127.0.0.1", first->localPort(), &error)) << error.description();
}

TEST(UdpSocket, NoCallbackAfterCloseReturns) {
  // The handler runs on a concurrent queue and is slow, so close() meets it
  // under way on another thread.
  auto receiver = UdpSocket::create(platform::DispatchQueue::global().ref());
  ASSERT_TRUE(receiver->bind("127.0.0.1", 0));
  std::atomic<int> inside{0};
  std::atomic<int> calls{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> lateCall{false};
  // calls counts handlers that have started and inside those still running. The closed flag is
  // read on entry, to catch a handler that starts after close() has returned.
  ASSERT_TRUE(receiver->beginReceiving([&](const Bytes&, const std::string&, std::uint16_t) {
    if (closed) lateCall = true;
    ++inside;
    ++calls;
    platform::RunLoop::main().wakeUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --inside;
  }));
  auto sender = boundSocket();
  for (int i = 0; i < 20; ++i)
    sender->send(bytes("x"), "127.0.0.1", receiver->localPort(), platform::Seconds(5), i);
  // Closing only once a handler is inside its 100 ms sleep makes close() overlap with a running
  // callback.
  ASSERT_TRUE(runUntil([&] { return inside > 0; }));
  receiver->close();
  // Set after close() returns, so a handler that starts while close() is still waiting does not
  // count as late.
  closed = true;
  EXPECT_EQ(inside, 0) << "close() waited for the callback under way";
  const int after = calls;
  for (int i = 0; i < 5; ++i)
    sender->send(bytes("y"), "127.0.0.1", receiver->localPort(), platform::Seconds(5), i);
  // The condition is never true, so the loop runs for the whole timeout and a stray callback gets
  // its chance to show up.
  runUntil([] { return false; }, 0.3);
  EXPECT_EQ(calls, after);
  EXPECT_FALSE(lateCall);
  EXPECT_TRUE(receiver->isClosed());

  // Closed for good: set-up fails, sends vanish, close again is harmless.
  Error error;
  EXPECT_FALSE(receiver->bind("127.0.0.1", 0, &error));
  EXPECT_EQ(error.code(), EBADF);
  bool reported = false;
  receiver->send(bytes("z"), "127.0.0.1", sender->localPort(), platform::Seconds(1), 1,
                 [&](long, const Error&) { reported = true; });
  receiver->close();
  runUntil([] { return false; }, 0.1);
  EXPECT_FALSE(reported);
}

TEST(UdpSocket, CloseFromInsideItsOwnCallback) {
  auto receiver = boundSocket();
  std::atomic<int> calls{0};
  // The socket holds its handler, so a strong reference in the capture would form a cycle and keep
  // the socket alive.
  WeakRef<UdpSocket> weak = receiver;
  ASSERT_TRUE(receiver->beginReceiving([&calls, weak](const Bytes&, const std::string&, std::uint16_t) {
    ++calls;
    // Here close() is called by the very callback it would otherwise wait for, so it must return
    // without waiting for itself.
    if (auto self = weak.lock()) self->close();
  }));
  auto sender = boundSocket();
  for (int i = 0; i < 3; ++i)
    sender->send(bytes("x"), "127.0.0.1", receiver->localPort(), platform::Seconds(5), i);
  ASSERT_TRUE(runUntil([&] { return calls >= 1; }));
  runUntil([] { return false; }, 0.2);
  // Up to two more datagrams may already be queued when the first callback closes the socket; they
  // must be dropped.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(receiver->isClosed());
}

TEST(UdpSocket, DestroyingAnOpenSocketIsClean) {
  std::atomic<int> calls{0};
  std::uint16_t port;
  {
    // The last reference goes at the end of this scope without a close(). The port is copied out
    // first, because the send below needs it.
    auto receiver = boundSocket();
    port = receiver->localPort();
    ASSERT_TRUE(receiver->beginReceiving([&](auto&, auto&, auto) { ++calls; }));
  }
  auto sender = boundSocket();
  sender->send(bytes("x"), "127.0.0.1", port, platform::Seconds(5), 0);
  runUntil([] { return false; }, 0.1);
  EXPECT_EQ(calls, 0);
}

}  // namespace
