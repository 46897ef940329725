// Values the cast sender shares: the device record, the error codes and
// the namespaces of the open cast protocol.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace platform::cast {

// Errors of the cast sender carry this domain and one of these codes.
inline constexpr std::string_view kErrorDomain = "CastSenderError";
enum ErrorCode : std::int64_t {
  kErrorNetwork = 1,              // a socket or TLS failure
  kErrorTimeout = 2,              // a request or the heartbeat went unanswered
  kErrorCertificateRefused = 3,   // the receiver's certificate is not the pinned one
  kErrorInvalidRequest = 4,       // the receiver refused a request, or no channel for it
  kErrorCancelled = 5,            // the request was cancelled
  kErrorApplicationNotFound = 20, // the receiver has no application of that id
  kErrorApplicationNotRunning = 21,
  kErrorDisconnected = 92,        // the device went away during a request
};
Error castError(std::int64_t code, std::string description);

inline constexpr std::string_view kNamespaceConnection = "urn:x-cast:com.google.cast.tp.connection";
inline constexpr std::string_view kNamespaceHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
inline constexpr std::string_view kNamespaceReceiver = "urn:x-cast:com.google.cast.receiver";
inline constexpr std::string_view kNamespaceMedia = "urn:x-cast:com.google.cast.media";
inline constexpr std::string_view kPlatformReceiverId = "receiver-0";
inline constexpr std::uint16_t kDefaultPort = 8009;

// One receiver, as discovery or the settings name it.
struct CastDevice {
  std::string deviceID;      // TXT "id"
  std::string friendlyName;  // TXT "fn"
  std::string ipAddress;     // numeric
  std::uint16_t servicePort = kDefaultPort;
  std::string modelName;     // TXT "md", may be empty

  bool operator==(const CastDevice&) const = default;
  std::string description() const;
};

}  // namespace platform::cast
