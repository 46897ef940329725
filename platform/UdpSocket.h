// A UDP socket over standalone asio.
//
// Contract:
// - Every socket owns one private io thread that does all of its I/O; no
//   caller code ever runs there. Callbacks (datagrams received, send results)
//   run on the dispatch queue given to create(), never inline in a call.
// - The set-up calls (bind, setBroadcastEnabled, joinMulticastGroup,
//   beginReceiving) may be called from any thread; they are done when they
//   return and report failure through their Error out-parameter.
// - send() never blocks: the datagram goes out from the io thread. Its result
//   (an empty Error on success) reaches the optional handler with the caller's
//   tag. A send not done within its time-out (real time, name resolution
//   included) is reported as ETIMEDOUT; a failed resolution as EHOSTUNREACH.
//   Host names are resolved, so pass numeric addresses where nothing but that
//   address may be contacted.
// - close() may be called from any thread, more than once, also from inside a
//   callback. When it returns the socket is closed and no callback of this
//   socket starts any more; a callback running on another thread at that
//   moment has returned first, so do not close while holding what a callback
//   waits for. From inside a callback, close() does not wait for that callback.
//   Destroying the socket closes it. A closed socket cannot be reopened.
//   Handlers must not hold the socket strongly (capture a WeakRef): close()
//   drops the receive handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"

namespace platform {

class DispatchQueue;

class UdpSocket : public Object {
 public:
  // Data, the sender's address as text ("127.0.0.1", "::1") and its port.
  using ReceiveHandler =
      std::function<void(const Bytes& data, const std::string& host, std::uint16_t port)>;
  using SendHandler = std::function<void(long tag, const Error& error)>;

  static Ref<UdpSocket> create(Ref<DispatchQueue> callbackQueue);
  ~UdpSocket() override;

  // Binds with SO_REUSEADDR. An empty address or "0.0.0.0" means every IPv4
  // interface, "::" every IPv6 one; port 0 picks a free port (see localPort()).
  bool bind(const std::string& address, std::uint16_t port, Error* error = nullptr);
  // Permission to send to broadcast addresses (SO_BROADCAST).
  bool setBroadcastEnabled(bool enabled, Error* error = nullptr);
  bool joinMulticastGroup(const std::string& group, Error* error = nullptr);
  // Delivers every datagram to `handler` until close(). Needs a bound socket;
  // a second call replaces the handler.
  bool beginReceiving(ReceiveHandler handler, Error* error = nullptr);

  // Sends one datagram to host:port. An unbound socket is opened for IPv4 on
  // an ephemeral port.
  void send(Bytes data, const std::string& host, std::uint16_t port, Seconds timeout, long tag,
            SendHandler done = {});

  // The bound local port, 0 before bind().
  std::uint16_t localPort() const;
  void close();
  bool isClosed() const;

  std::string description() const override;

  struct Impl;
  explicit UdpSocket(Ref<DispatchQueue> callbackQueue);  // use create()

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
