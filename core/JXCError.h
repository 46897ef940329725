// The errors the core makes: JXCError from a server's XML "Response" body,
// JXCHTTPError for an HTTP status the caller did not accept, and errors of
// the application's own domain (zelkErrorWithCode).
//
// Both classes are platform::Error values. JXCHTTPError keeps its response
// and body in the error's payload, so a copy into a plain platform::Error
// still describes itself and JXCHTTPError::from() gets the fields back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/URLResponse.h"

inline constexpr std::string_view JXErrorDomain = "JXErrorDomain";
inline constexpr std::string_view JXCHTTPErrorDomain = "JXCHTTPError";
inline constexpr std::string_view ZelkMobileErrorDomain = "ZelkMobile";

class JXCError : public platform::Error {
 public:
  // Reads a <Response code="401" status="Unauthorized"/> body: that code and
  // the description "Unauthorized (401)". A body that is not XML, or whose
  // root is another element, gives code 0 and an empty user info.
  explicit JXCError(const platform::Bytes& data);
  explicit JXCError(std::string_view data);

 protected:
  JXCError(std::string_view domain, std::int64_t code, platform::Dictionary userInfo = {});
  explicit JXCError(const platform::Error& error) : platform::Error(error) {}
};

class JXCHTTPError : public JXCError {
 public:
  // Code: the response's status code; no user info. `body` is nullopt when
  // the reply had none.
  JXCHTTPError(platform::HTTPURLResponse response, std::optional<platform::Bytes> body);
  static JXCHTTPError errorWithResponse(platform::HTTPURLResponse response,
                                        std::optional<platform::Bytes> body);
  // The JXCHTTPError inside a plain error; nullopt when it is not one.
  static std::optional<JXCHTTPError> from(const platform::Error& error);

  const platform::HTTPURLResponse& response() const;
  const std::optional<platform::Bytes>& body() const;
  // The body as UTF-8 text; nullopt without a body or when it is not valid UTF-8.
  std::optional<std::string> UTF8String() const;
  // "<JXCHTTPError code=404 body=Not Found>" (Error::description() gives the same).
  std::string description() const { return platform::Error::description(); }

 private:
  struct Fields;
  explicit JXCHTTPError(const platform::Error& error) : JXCError(error) {}
  const Fields& fields() const;
};

// An error of the application's own domain, "ZelkMobile".
platform::Error zelkErrorWithCode(std::int64_t code, platform::Dictionary userInfo = {});
