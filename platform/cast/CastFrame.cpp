/*
 * Converts between CastMessage and its framed protobuf bytes, in both directions. Outgoing
 * messages are copied into the generated wire type, measured, serialised and given a length
 * prefix. Incoming bytes collect in the decoder's buffer; next() peeks at the prefix, waits for
 * the whole body and passes it to decodeBody(). Both directions enforce the same body limit, and a
 * decoding failure is stored so that later calls repeat it.
 */
#include "platform/cast/CastFrame.h"

#include <cstring>

#include "cast_channel.pb.h"

namespace platform::cast {

namespace {

Error frameError(std::int64_t code, std::string text) {
  return Error::withDescription(std::string(kFrameErrorDomain), code, std::move(text));
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUTF8(std::string_view s) {
  // For E2 82 AC the lead byte gives n = 2 and cp = 0x02; the continuation bytes make it 0x82,
  // then 0x20AC, which passes the 0x800 minimum for three bytes.
  std::size_t i = 0;
  while (i < s.size()) {
    // Plain char may be signed, and a negative value would pass the ASCII test below, so the byte
    // is made unsigned first.
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;  // the sequence runs past the end
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Indexed by the number of continuation bytes; entry 0 is not read because ASCII is handled
    // above. C0 AF decodes to 0x2F, below 0x80, and is refused as overlong.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::optional<Bytes> encodeBody(const CastMessage& message, Error* error) {
  wire::CastMessage m;
  m.set_protocol_version(wire::CastMessage::CASTV2_1_0);
  m.set_source_id(message.sourceId);
  m.set_destination_id(message.destinationId);
  m.set_namespace_(message.nameSpace);
  if (message.payloadType == PayloadType::string) {
    m.set_payload_type(wire::CastMessage::STRING);
    m.set_payload_utf8(message.payloadUtf8);
  } else {
    m.set_payload_type(wire::CastMessage::BINARY);
    m.set_payload_binary(std::string(message.payloadBinary.begin(), message.payloadBinary.end()));
  }
  const std::size_t size = m.ByteSizeLong();
  if (size > kMaxFrameBody) {
    setError(error, frameError(1, "cast message of " + std::to_string(size) + " bytes is too large"));
    return std::nullopt;
  }
  Bytes out(size);
  if (size > 0 && !m.SerializeToArray(out.data(), static_cast<int>(size))) {
    setError(error, frameError(2, "cast message could not be serialised"));
    return std::nullopt;
  }
  return out;
}

std::optional<Bytes> encodeFrame(const CastMessage& message, Error* error) {
  auto body = encodeBody(message, error);
  if (!body) return std::nullopt;
  // encodeBody() has capped the size, so it fits 32 bits. A 300-byte body is 0x12C and gets the
  // prefix 00 00 01 2C.
  const auto n = static_cast<std::uint32_t>(body->size());
  Bytes out;
  out.reserve(4 + body->size());
  out.push_back(static_cast<std::uint8_t>(n >> 24));
  out.push_back(static_cast<std::uint8_t>(n >> 16));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), body->begin(), body->end());
  return out;
}

std::optional<CastMessage> decodeBody(const std::uint8_t* data, std::size_t size, Error* error) {
  wire::CastMessage m;
  // The partial parse and the separate check keep protobuf from logging;
  // the lite runtime does not check a proto2 string's UTF-8, so it is done
  // below.
  if (size > kMaxFrameBody || !m.ParsePartialFromArray(data, static_cast<int>(size)) ||
      !m.IsInitialized()) {
    setError(error, frameError(3, "cast frame body is not a cast message"));
    return std::nullopt;
  }
  CastMessage out;
  out.sourceId = m.source_id();
  out.destinationId = m.destination_id();
  out.nameSpace = m.namespace_();
  if (m.payload_type() == wire::CastMessage::STRING) {
    out.payloadType = PayloadType::string;
    out.payloadUtf8 = m.payload_utf8();
    if (!isValidUTF8(out.payloadUtf8)) {
      setError(error, frameError(3, "cast text payload is not UTF-8"));
      return std::nullopt;
    }
  } else {
    out.payloadType = PayloadType::binary;
    const std::string& b = m.payload_binary();
    out.payloadBinary.assign(b.begin(), b.end());
  }
  return out;
}

void FrameDecoder::append(const std::uint8_t* data, std::size_t size) {
  if (failed_ || size == 0) return;
  // Drop what was consumed before growing, so a long stream stays small.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > kMaxFrameBody) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

FrameDecoder::Result FrameDecoder::next(CastMessage& out, Error* error) {
  if (failed_) {
    setError(error, error_);
    return Result::error;
  }
  const std::size_t have = buffer_.size() - start_;
  if (have < 4) return Result::needMore;
  const std::uint8_t* p = buffer_.data() + start_;
  // Each byte is widened to unsigned before shifting; promoted to int, a first byte of 0x80 or
  // more would overflow at the shift by 24.
  const std::uint32_t n = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                          (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
  // Checked before waiting for the body: a prefix of FF FF FF FF would otherwise have the decoder
  // buffer towards 4 GiB.
  if (n > kMaxFrameBody) {
    failed_ = true;
    error_ = frameError(1, "cast frame of " + std::to_string(n) + " bytes is too large");
    setError(error, error_);
    return Result::error;
  }
  // Nothing is consumed yet, so the prefix is read again on the next call. With n = 20 and 10
  // bytes held, 24 are needed.
  if (have < 4 + std::size_t(n)) return Result::needMore;
  Error e;
  auto message = decodeBody(p + 4, n, &e);
  if (!message) {
    failed_ = true;
    error_ = e;
    setError(error, error_);
    return Result::error;
  }
  start_ += 4 + std::size_t(n);
  out = std::move(*message);
  return Result::message;
}

}  // namespace platform::cast
