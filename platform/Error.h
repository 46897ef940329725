// Error value: domain, integer code and a user-info dictionary. Operations with
// an error out-parameter take `Error* error = nullptr` last and set it only on
// failure. A subsystem's error subclass keeps its extra fields in `payload`,
// so copying a subclass into a plain Error loses nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace platform {

inline constexpr std::string_view kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr std::string_view kLocalizedFailureReasonKey = "NSLocalizedFailureReason";
inline constexpr std::string_view kUnderlyingErrorKey = "NSUnderlyingError";
// Domains of the platform layer's own failures.
inline constexpr std::string_view kPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr std::string_view kURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::string_view kCocoaErrorDomain = "NSCocoaErrorDomain";

// Codes of the URL loading domain that callers test for.
enum URLErrorCode : std::int64_t {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorNotConnectedToInternet = -1009,
  kURLErrorBadServerResponse = -1011,
  kURLErrorUserCancelledAuthentication = -1012,
  kURLErrorUserAuthenticationRequired = -1013,
  kURLErrorFileDoesNotExist = -1100,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
  kURLErrorCannotCreateFile = -3000,
  kURLErrorCannotWriteToFile = -3003,
};

// Codes of the file domain.
enum CocoaErrorCode : std::int64_t {
  kFileNoSuchFileError = 4,
  kFileReadUnknownError = 256,
  kFileReadCorruptFileError = 259,
  kFileWriteUnknownError = 512,
  kPropertyListReadCorruptError = 3840,
  kPropertyListWriteInvalidError = 3851,
};

// Extra fields of an error subclass; `description()` replaces the default text.
class ErrorPayload {
 public:
  virtual ~ErrorPayload();
  virtual std::string description(const class Error& error) const = 0;
};

class Error {
 public:
  Error() = default;
  Error(std::string domain, std::int64_t code, Dictionary userInfo = {})
      : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

  static Error withDescription(std::string domain, std::int64_t code, std::string description);
  // From errno (or an explicit POSIX code), with the path in the description.
  static Error posix(int code, std::string_view context = {});

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const Dictionary& userInfo() const { return userInfo_; }
  Dictionary& userInfo() { return userInfo_; }
  bool isEmpty() const { return domain_.empty() && code_ == 0; }

  // The user-info text under kLocalizedDescriptionKey, else a standard text
  // naming domain and code.
  std::string localizedDescription() const;
  // The user-info text under kLocalizedFailureReasonKey, or empty.
  std::string localizedFailureReason() const;
  // What %@ prints: the payload's text when there is one, else
  // "Error Domain=<domain> Code=<code> \"<description>\"".
  std::string description() const;

  const std::shared_ptr<const ErrorPayload>& payload() const { return payload_; }
  void setPayload(std::shared_ptr<const ErrorPayload> payload) { payload_ = std::move(payload); }

  bool is(std::string_view domain, std::int64_t code) const {
    return domain_ == domain && code_ == code;
  }

 private:
  std::string domain_;
  std::int64_t code_ = 0;
  Dictionary userInfo_;
  std::shared_ptr<const ErrorPayload> payload_;
};

// Sets *out when out is not null; returns false so callers can `return fail(...)`.
inline bool setError(Error* out, Error error) {
  if (out) *out = std::move(error);
  return false;
}

}  // namespace platform
