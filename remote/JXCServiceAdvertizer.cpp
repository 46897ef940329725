/*
 * Makes the device discoverable by answering UDP datagrams with a short HTTP-style description of
 * it. start() binds the socket, joins the multicast group and begins receiving; each datagram then
 * leads to answerDatagram, which builds the text and sends it to the sender from a background
 * queue. One mutex guards the settings and the socket, whose presence means active. New content
 * types and headers show in the next answer, while a new port, group or bind address counts only
 * from the next start after a stop.
 */
#include "remote/JXCServiceAdvertizer.h"

#include "core/JXCLog.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIDevice.h"
#include "platform/Dispatch.h"
#include "platform/UdpSocket.h"

namespace {

constexpr double kSendTimeout = 20.0;

}  // namespace

JXCServiceAdvertizer::JXCServiceAdvertizer(std::string contentType, std::string multicastGroup, std::int32_t port)
    : contentType_(std::move(contentType)), multicastGroup_(std::move(multicastGroup)), port_(port) {}

JXCServiceAdvertizer::~JXCServiceAdvertizer() {
  if (socket_) socket_->close();
}

// Calling it again while active changes nothing and returns true. The socket stays local until
// every step has succeeded, so a failure closes it and leaves the object stopped.
bool JXCServiceAdvertizer::start() {
  std::lock_guard lock(mutex_);
  if (socket_) return true;
  auto socket = platform::UdpSocket::create(platform::DispatchQueue::main().ref());
  auto fail = [&] {
    socket->close();
    return false;
  };
  platform::Error error;
  if (!socket->bind(bindAddress_, static_cast<std::uint16_t>(port_), &error)) {
    JXCLOG("Unable to bind to port %d: %@", static_cast<int>(port_), error);
    return fail();
  }
  // A loopback address is not a multicast group and cannot be joined; with one, the socket takes
  // only datagrams sent to it directly.
  if (!JXCNetworkEndpoints::isLoopbackAddress(multicastGroup_) && !socket->joinMulticastGroup(multicastGroup_, &error)) {
    JXCLOG("Unable to join multicast group %@: %@", multicastGroup_, error);
    return fail();
  }
  // The socket keeps the handler and this object keeps the socket, so a strong reference would
  // form a cycle.
  WeakRef<JXCServiceAdvertizer> weak = weakSelf<JXCServiceAdvertizer>();
  auto received = [weak](const platform::Bytes&, const std::string& host, std::uint16_t port) {
    if (auto self = weak.lock()) self->answerDatagram(host, port);
  };
  if (!socket->beginReceiving(received, &error)) {
    JXCLOG("Unable to begin receiving: %@", error);
    return fail();
  }
  // A datagram that arrives before this point waits in answerDatagram for the mutex, and then
  // finds the socket set.
  socket_ = socket;
  JXCLOG("Started advertizing service '%@'", contentType_);
  return true;
}

void JXCServiceAdvertizer::stop() {
  Ref<platform::UdpSocket> socket;
  std::string contentType;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock, so of two concurrent stops only one gets the socket to close.
    socket = std::move(socket_);
    socket_ = nullptr;
    contentType = contentType_;
  }
  // Outside the lock: close() waits for a running answer, which takes it.
  if (socket) socket->close();
  JXCLOG("Stopped advertizing service '%@'", contentType);
}

bool JXCServiceAdvertizer::active() const {
  std::lock_guard lock(mutex_);
  return socket_ != nullptr;
}

// Takes the mutex itself, so callers must not hold it: std::mutex is not recursive. The extra
// headers follow in list order, and the empty line ends the text.
platform::Bytes JXCServiceAdvertizer::answer() const {
  auto device = UIDevice::currentDevice();
  std::string text = "HTTP/1.0 200 OK\r\n";
  std::lock_guard lock(mutex_);
  text += "Content-Type: " + contentType_ + "\r\n";
  text += "Resource-Identifier: " + device->identifier() + "\r\n";
  text += "Name: " + device->name() + "\r\n";
  for (const auto& [key, value] : headers_) text += key + ": " + value + "\r\n";
  text += "\r\n";
  return platform::Bytes(text.begin(), text.end());
}

void JXCServiceAdvertizer::answerDatagram(const std::string& host, std::uint16_t port) {
  Ref<platform::UdpSocket> socket;
  {
    std::lock_guard lock(mutex_);
    socket = socket_;
  }
  // Null after a stop, in which case the datagram goes unanswered. Otherwise the copied reference
  // keeps the socket object alive until the queued send has run.
  if (!socket) return;
  platform::Bytes reply = answer();
  platform::DispatchQueue::global(platform::QueuePriority::background)
      .async([socket, reply = std::move(reply), host, port]() mutable {
        socket->send(std::move(reply), host, port, platform::Seconds(kSendTimeout), 0);
      });
}

std::string JXCServiceAdvertizer::contentType() const {
  std::lock_guard lock(mutex_);
  return contentType_;
}
void JXCServiceAdvertizer::setContentType(std::string contentType) {
  std::lock_guard lock(mutex_);
  contentType_ = std::move(contentType);
}
std::string JXCServiceAdvertizer::multicastGroup() const {
  std::lock_guard lock(mutex_);
  return multicastGroup_;
}
void JXCServiceAdvertizer::setMulticastGroup(std::string group) {
  std::lock_guard lock(mutex_);
  multicastGroup_ = std::move(group);
}
std::int32_t JXCServiceAdvertizer::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}
void JXCServiceAdvertizer::setPort(std::int32_t port) {
  std::lock_guard lock(mutex_);
  port_ = port;
}
std::string JXCServiceAdvertizer::bindAddress() const {
  std::lock_guard lock(mutex_);
  return bindAddress_;
}
void JXCServiceAdvertizer::setBindAddress(std::string address) {
  std::lock_guard lock(mutex_);
  bindAddress_ = std::move(address);
}
// The port the socket is really bound to, which may differ from port() after setPort; 0 while
// stopped.
std::uint16_t JXCServiceAdvertizer::localPort() const {
  std::lock_guard lock(mutex_);
  return socket_ ? socket_->localPort() : 0;
}

JXCServiceAdvertizer::Headers JXCServiceAdvertizer::headers() const {
  std::lock_guard lock(mutex_);
  return headers_;
}
void JXCServiceAdvertizer::setHeader(const std::string& key, std::string value) {
  std::lock_guard lock(mutex_);
  // An existing key keeps its place in the list and gets the new value. Keys are compared exactly,
  // so "Port" and "port" are two entries.
  for (auto& entry : headers_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  headers_.emplace_back(key, std::move(value));
}
void JXCServiceAdvertizer::setHeaders(Headers headers) {
  std::lock_guard lock(mutex_);
  headers_ = std::move(headers);
}
