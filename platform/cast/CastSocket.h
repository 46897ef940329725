// A TLS connection to one cast receiver, carrying cast frames
// (platform/cast/CastFrame.h).
//
// Contract:
// - connect(), send() and close() are called on the main thread; every
//   callback runs on the main queue, never inline in a call.
// - The host must be a numeric IPv4 or IPv6 address: nothing is resolved.
// - The receiver's certificate is not checked against any root (receivers
//   carry self-signed ones): `connected` hands over its DER bytes so the
//   caller can pin it, and the caller closes when it refuses it.
// - One private io thread does the I/O. A connect not done within its
//   time-out (real time) fails with ETIMEDOUT. A frame that does not decode
//   closes the connection with the decoder's error; the peer's close or a
//   read/write failure closes it with a POSIX error.
// - After close() returns no callback starts; close() may be called more
//   than once and from inside a callback. Destroying the socket closes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/cast/CastFrame.h"

namespace platform::cast {

class CastSocket : public Object {
 public:
  struct Handlers {
    std::function<void(const Bytes& peerCertificate)> connected;
    std::function<void(const CastMessage& message)> message;
    // The connection ended by itself (never after close()).
    std::function<void(const Error& error)> closed;
  };

  static Ref<CastSocket> create();
  ~CastSocket() override;

  void connect(const std::string& host, std::uint16_t port, Seconds timeout, Handlers handlers);
  // Queued in order; false when the message is too large or the socket is
  // not open (nothing is sent then).
  bool send(const CastMessage& message);
  void close();
  bool isOpen() const;

  struct Impl;
  CastSocket();  // use create()

 private:
  std::shared_ptr<Impl> impl_;
};

// The SHA-256 digest of a certificate's DER bytes, as lower-case hex.
std::string certificateFingerprint(const Bytes& der);

}  // namespace platform::cast
