// A discovery responder: listens on one UDP port (joined to a multicast
// group) and answers every datagram, whatever it says, to its sender with
// "HTTP/1.0 200 OK", the content type, this device's identifier and name,
// and the header lines of `headers`, CR LF after each line and an empty
// line at the end. It sends nothing unasked.
//
// The group, the port and the local address it binds are settings; the
// shell takes them from JXCNetworkEndpoints (127.0.0.1 while confined). A
// loopback group (the confined stand-in for the real one) is not joined.
//
// start() that fails at any step logs the step's line, closes the socket
// and leaves the responder stopped, so a later start() binds again.
//
// Threads: start, stop and active serialise on the object's lock; the
// socket reports on the main queue; answers go out from the background
// queue. Header lines may be changed from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"

namespace platform {
class UdpSocket;
}

class JXCServiceAdvertizer : public platform::Object {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // Stopped, no header lines, bound to every interface once started.
  JXCServiceAdvertizer(std::string contentType, std::string multicastGroup, std::int32_t port);
  ~JXCServiceAdvertizer() override;

  // True when it listens (also when it already did).
  bool start();
  // Closes the socket; logs the stop line also when it was not started.
  void stop();
  bool active() const;

  // The answer to any datagram, as it goes out.
  platform::Bytes answer() const;

  std::string contentType() const;
  void setContentType(std::string contentType);
  std::string multicastGroup() const;
  void setMulticastGroup(std::string group);
  std::int32_t port() const;
  void setPort(std::int32_t port);
  // "0.0.0.0" (every interface) unless set; read at start().
  std::string bindAddress() const;
  void setBindAddress(std::string address);
  // The port bound while active (the set one, or the free one for port 0).
  std::uint16_t localPort() const;

  // In the order set; setting a key again replaces its value in place.
  Headers headers() const;
  void setHeader(const std::string& key, std::string value);
  void setHeaders(Headers headers);

 private:
  void answerDatagram(const std::string& host, std::uint16_t port);

  mutable std::recursive_mutex mutex_;
  std::string contentType_;
  std::string multicastGroup_;
  std::int32_t port_;
  std::string bindAddress_ = "0.0.0.0";
  Headers headers_;
  Ref<platform::UdpSocket> socket_;
};
