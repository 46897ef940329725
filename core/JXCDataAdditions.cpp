/*
 * Converts byte buffers to and from zlib streams and base64 text, and stores compressed data in
 * files. The compression entry points all end in deflateStream() or inflateStream(), which work
 * wholly in memory; the file functions add only reading or writing around them. Failures there
 * come back as nullopt, with inflate errors also going to the console. The two base64 buffer
 * functions share one alphabet, and the decoding table is derived from it. No state is kept
 * between calls.
 */
#include "core/JXCDataAdditions.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/Console.h"
#include "platform/FileManager.h"

namespace {

// A character's position is its 6-bit value, so the order must not change: encoding indexes this
// text and kDecode inverts it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Size of one output step, not a limit on the result.
constexpr std::size_t kInflateChunk = 131072;
// Must stay a multiple of 3, so that a full line ends on a whole group and padding can appear only
// at the end of the text.
constexpr std::size_t kBytesPerLine = 48;  // 64 characters

// Decoding table: the 6-bit value of an alphabet character, else -1.
struct DecodeTable {
  // One entry for each byte value, so any character cast to unsigned char is a valid index.
  signed char value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    // Stops at 64 to leave out the terminating NUL of kAlphabet.
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
};
constexpr DecodeTable kDecode;

void console(const std::string& line) { platform::console(line); }

std::optional<platform::Bytes> deflateStream(const void* bytes, std::size_t length) {
  // The largest size the compressed form can take, so compress2() needs one call and no growing
  // buffer.
  uLongf bound = compressBound(static_cast<uLong>(length));
  platform::Bytes out;
  try {
    out.resize(bound);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // Goes in as the room available and comes back as the bytes written.
  uLongf produced = bound;
  // An empty vector may give a null pointer; zlib then gets a valid address with length 0 and
  // produces a short, valid stream.
  const Bytef* source = bytes ? static_cast<const Bytef*>(bytes) : reinterpret_cast<const Bytef*>("");
  if (compress2(out.data(), &produced, source, static_cast<uLong>(length), Z_DEFAULT_COMPRESSION) != Z_OK)
    return std::nullopt;
  out.resize(produced);
  out.shrink_to_fit();
  return out;
}

std::optional<platform::Bytes> inflateStream(const void* bytes, std::size_t length) {
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(bytes));
  // zlib counts input in a uInt, so the length has to fit one; dataWithCompressedData() checks
  // this before calling.
  stream.avail_in = static_cast<uInt>(length);
  int ret = inflateInit(&stream);  // zlib format only
  if (ret != Z_OK) {
    console("ret != Z_OK");
    return std::nullopt;
  }
  platform::Bytes result;
  platform::Bytes chunk(kInflateChunk);
  // Only a stream that reaches its end counts: input that stops early runs
  // out and the next call reports Z_BUF_ERROR.
  do {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    ret = ::inflate(&stream, Z_NO_FLUSH);
    if (ret != Z_OK && ret != Z_STREAM_END) {
      console("inflat: ret != Z_OK " + std::to_string(ret));
      inflateEnd(&stream);
      return std::nullopt;
    }
    // avail_out is the room left over, so the difference is what this turn wrote. A 200000-byte
    // result takes a full chunk of 131072 and then 68928. The chunk is reused on the next turn,
    // hence the copy.
    result.insert(result.end(), chunk.begin(), chunk.begin() + (chunk.size() - stream.avail_out));
  } while (ret != Z_STREAM_END);
  inflateEnd(&stream);
  return result;
}

}  // namespace

// One byte outside ASCII rejects the whole text, while other characters outside the alphabet, such
// as line breaks, are skipped by the decoder. An empty result can therefore mean rejected text or
// text that holds no data.
platform::Bytes JXCDataAdditions::dataFromBase64String(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return {};
  std::size_t length = 0;
  // The length is passed explicitly because a string_view need not end in NUL.
  auto decoded = base64DecodeBuffer(text.data(), static_cast<long>(text.size()), &length);
  if (!decoded) return {};
  return platform::Bytes(decoded.get(), decoded.get() + length);
}

std::optional<platform::Bytes> JXCDataAdditions::compressedDataWithBytes(const void* bytes, unsigned length) {
  return deflateStream(bytes, length);
}

std::optional<platform::Bytes> JXCDataAdditions::compressedDataWithData(const platform::Bytes& data) {
  return deflateStream(data.data(), data.size());
}

std::optional<platform::Bytes> JXCDataAdditions::dataWithCompressedBytes(const void* bytes, unsigned length) {
  return inflateStream(bytes, length);
}

std::optional<platform::Bytes> JXCDataAdditions::dataWithCompressedData(const platform::Bytes& data) {
  // Larger input would be cut by the cast to uInt in inflateStream(), so it is refused with the
  // same console line and result as a failed inflate.
  if (data.size() > UINT32_MAX) {
    console("inflat: ret != Z_OK " + std::to_string(Z_BUF_ERROR));
    return std::nullopt;
  }
  return inflateStream(data.data(), data.size());
}

bool JXCDataAdditions::writeCompressedToFile(const platform::Bytes& data, const std::string& path,
                                             bool /*atomically: always*/, platform::Error* error) {
  // Compression comes first, so a failure here returns before the file at the path is touched.
  std::optional<platform::Bytes> compressed = compressedDataWithData(data);
  if (!compressed)
    return platform::setError(error, platform::Error::withDescription(
                                         std::string(platform::kCocoaErrorDomain),
                                         platform::kFileWriteUnknownError,
                                         "The data could not be compressed for " + path));
  // Only a view: compressed must outlive the write below.
  std::string_view bytes(reinterpret_cast<const char*>(compressed->data()), compressed->size());
  return platform::FileManager::writeAtomically(path, bytes, error);
}

std::optional<platform::Bytes> JXCDataAdditions::dataWithContentsOfCompressedFile(const std::string& path) {
  std::optional<platform::Bytes> contents = platform::FileManager::readFile(path);
  // A missing file inflates nothing, which reports and gives nullopt.
  if (!contents) return inflateStream(nullptr, 0);
  return dataWithCompressedData(*contents);
}

// Returns NUL-terminated text whose reported length excludes the NUL. Null means the allocation
// failed, and outputLength is then left as it was.
std::unique_ptr<char[]> base64EncodeBuffer(const void* buffer, std::size_t length, bool separateLines,
                                           std::size_t* outputLength) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t size = (length + 2) / 3 * 4;
  // Room for a CR LF per 64 characters. 49 bytes give 68 characters plus 2, and the loop writes
  // exactly 70: 64, the break, then 4.
  if (separateLines) size += size / 64 * 2;
  std::unique_ptr<char[]> out(new (std::nothrow) char[size + 1]);
  if (!out) return nullptr;

  std::size_t o = 0;
  std::size_t i = 0;
  while (i < length) {
    std::size_t lineEnd = separateLines ? std::min(length, i + kBytesPerLine) : length;
    // The break goes before each line but the first, so the text never ends in one.
    if (separateLines && i > 0) {
      out[o++] = '\r';
      out[o++] = '\n';
    }
    for (; i + 3 <= lineEnd; i += 3) {
      unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
      out[o++] = kAlphabet[(v >> 18) & 0x3F];
      out[o++] = kAlphabet[(v >> 12) & 0x3F];
      out[o++] = kAlphabet[(v >> 6) & 0x3F];
      out[o++] = kAlphabet[v & 0x3F];
    }
    std::size_t rest = lineEnd - i;  // only on the last line
    if (rest == 1) {
      unsigned v = in[i] << 16;
      out[o++] = kAlphabet[(v >> 18) & 0x3F];
      out[o++] = kAlphabet[(v >> 12) & 0x3F];
      out[o++] = '=';
      out[o++] = '=';
    } else if (rest == 2) {
      unsigned v = (in[i] << 16) | (in[i + 1] << 8);
      out[o++] = kAlphabet[(v >> 18) & 0x3F];
      out[o++] = kAlphabet[(v >> 12) & 0x3F];
      out[o++] = kAlphabet[(v >> 6) & 0x3F];
      out[o++] = '=';
    }
    i = lineEnd;
  }
  out[o] = '\0';
  if (outputLength) *outputLength = o;
  return out;
}

// A negative length means the text is NUL-terminated. Null text decodes as empty, giving a
// non-null buffer with length 0.
std::unique_ptr<unsigned char[]> base64DecodeBuffer(const char* text, long length,
                                                    std::size_t* outputLength) {
  std::size_t n = 0;
  if (text) n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  // Three bytes for each started group of four; the extra one keeps the size above zero for empty
  // input.
  std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[(n + 3) / 4 * 3 + 1]);
  if (!out) {
    if (outputLength) *outputLength = 0;
    return nullptr;
  }
  std::size_t o = 0;
  unsigned accumulated = 0;
  int count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    signed char v = kDecode.value[static_cast<unsigned char>(text[i])];
    // Padding is skipped like any other character outside the alphabet and does not end the
    // decoding; the tail is worked out from count alone.
    if (v < 0) continue;
    accumulated = (accumulated << 6) | static_cast<unsigned>(v);
    if (++count == 4) {
      out[o++] = static_cast<unsigned char>(accumulated >> 16);
      out[o++] = static_cast<unsigned char>(accumulated >> 8);
      out[o++] = static_cast<unsigned char>(accumulated);
      accumulated = 0;
      count = 0;
    }
  }
  // Three characters hold 18 bits, of which the lowest 2 are filler. "TWE=" gives 19, 22, 4, or
  // 79236 together: shifted by 10 that is 77, by 2 its low byte is 97, so "Ma".
  if (count == 3) {
    out[o++] = static_cast<unsigned char>(accumulated >> 10);
    out[o++] = static_cast<unsigned char>(accumulated >> 2);
  } else if (count == 2) {
    // Two characters hold 12 bits, the lowest 4 being filler: "TQ==" gives 1232, and 1232 >> 4 is
    // 77, "M". A single leftover character has too few bits for a byte and adds nothing.
    out[o++] = static_cast<unsigned char>(accumulated >> 4);
  }
  if (outputLength) *outputLength = o;
  return out;
}
