// The cast channel's frames: a 4-byte big-endian length, then a protobuf
// CastMessage (platform/cast/cast_channel.proto) of that many bytes.
//
// Contract:
// - encodeFrame() gives the bytes of one frame; it fails only for a message
//   larger than kMaxFrameBody.
// - FrameDecoder takes bytes as they arrive, in any slicing, and hands out
//   whole messages in order. A length over kMaxFrameBody, or a body that is
//   not a well-formed CastMessage (a required field missing, a wrong wire
//   type, a text payload that is not UTF-8), is an error, after which the
//   decoder answers only with that error: the stream cannot be resynchronised.
// - Pure values; no threads. Safe on any thread, one decoder per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Value.h"

namespace platform::cast {

inline constexpr std::size_t kMaxFrameBody = 64 * 1024;
inline constexpr std::string_view kFrameErrorDomain = "CastFrameError";

enum class PayloadType { string = 0, binary = 1 };

struct CastMessage {
  std::string sourceId;
  std::string destinationId;
  std::string nameSpace;
  PayloadType payloadType = PayloadType::string;
  std::string payloadUtf8;
  Bytes payloadBinary;

  bool operator==(const CastMessage&) const = default;
};

// The message's frame, or nullopt (and the error) when it is too large.
std::optional<Bytes> encodeFrame(const CastMessage& message, Error* error = nullptr);
// The protobuf body alone, without the length prefix.
std::optional<Bytes> encodeBody(const CastMessage& message, Error* error = nullptr);
std::optional<CastMessage> decodeBody(const std::uint8_t* data, std::size_t size,
                                      Error* error = nullptr);

class FrameDecoder {
 public:
  enum class Result { needMore, message, error };

  void append(const std::uint8_t* data, std::size_t size);
  // The next whole message in `out`; needMore when none is complete yet.
  Result next(CastMessage& out, Error* error = nullptr);
  bool failed() const { return failed_; }
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  Bytes buffer_;
  std::size_t start_ = 0;
  bool failed_ = false;
  Error error_;
};

}  // namespace platform::cast
