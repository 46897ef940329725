// Byte-block helpers (the data category JXCAdditions): Base64 and zlib.
//
// Compressed data is one zlib stream (RFC 1950: header, deflate data,
// Adler-32 trailer) at the default level; no gzip framing. A stream counts
// only when it is complete: truncated or damaged input gives nullopt.
// Failures write one line to the console (stderr). Pure; any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Value.h"

struct JXCDataAdditions {
  // Decodes Base64 text; characters outside the alphabet are skipped. Text
  // with non-ASCII characters gives empty data.
  static platform::Bytes dataFromBase64String(std::string_view text);

  static std::optional<platform::Bytes> compressedDataWithBytes(const void* bytes, unsigned length);
  static std::optional<platform::Bytes> compressedDataWithData(const platform::Bytes& data);
  static std::optional<platform::Bytes> dataWithCompressedBytes(const void* bytes, unsigned length);
  static std::optional<platform::Bytes> dataWithCompressedData(const platform::Bytes& data);

  // Compresses `data` and replaces the file at `path` at once (always
  // atomically). False with `error` set when compressing or writing fails.
  static bool writeCompressedToFile(const platform::Bytes& data, const std::string& path,
                                    bool atomically, platform::Error* error = nullptr);
  // The whole file, inflated; nullopt when it cannot be read or inflated.
  static std::optional<platform::Bytes> dataWithContentsOfCompressedFile(const std::string& path);
};

// Base64 (RFC 4648 alphabet, "=" filler). The encoder returns a
// NUL-terminated text of which *outputLength characters precede the NUL;
// with `separateLines` it is cut into lines of 64 characters joined by
// "\r\n". Null when memory runs out.
std::unique_ptr<char[]> base64EncodeBuffer(const void* buffer, std::size_t length, bool separateLines,
                                           std::size_t* outputLength);
// `length` -1 means up to the terminating NUL. Characters outside the
// alphabet are skipped wherever they stand; a final group of 3 characters
// gives 2 bytes, of 2 one byte, of 1 none.
std::unique_ptr<unsigned char[]> base64DecodeBuffer(const char* text, long length,
                                                    std::size_t* outputLength);
