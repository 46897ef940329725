/*
 * Converts between the words of the server's XML and the enums, and formats texts for display and
 * for URLs. Each enum has a table of value and word pairs; writeWord() searches it by value and
 * readWord() by word, and the public functions add only the table and the fallback. The URL and
 * length functions work on raw bytes or walk the text through decodeUTF8(), which reports
 * malformed bytes so that each caller can step over them one at a time. Nothing here keeps state
 * between calls.
 */
#include "core/JXCStringAdditions.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/Format.h"

namespace {

// The value is a plain long, so one row type serves all the enums.
struct Word {
  long value;
  std::string_view text;
};

// Returns nullopt for a value without a row, which leaves the choice of a default to the caller. N
// in the tables must match the number of rows: a spare row would be value 0 with an empty word,
// and would match both.
template <class E, std::size_t N>
std::optional<std::string> writeWord(const std::array<Word, N>& table, E value) {
  for (const Word& w : table)
    if (w.value == static_cast<long>(value)) return std::string(w.text);
  return std::nullopt;
}

// Exact comparison; `fallback` for a present word the table does not know.
template <class E, std::size_t N>
E readWord(const std::array<Word, N>& table, JXCStringAdditions::Text text, E fallback) {
  // Absent text gives the enum's zero value, not the fallback. For object types, no text reads as
  // 0 ("unknown"), while an unlisted word reads as directory.
  if (!text) return E{0};
  for (const Word& w : table)
    if (w.text == *text) return static_cast<E>(w.value);
  return fallback;
}

// Used for writing only. The values 5, 6, 11 and 12 have no row, so they are written as nullopt.
constexpr std::array<Word, 23> kObjectTypes{{
    {0, "unknown"},      {1, "movie"},      {2, "show"},         {3, "season"},
    {4, "episode"},      {7, "person"},     {8, "artist"},       {9, "album"},
    {10, "track"},       {13, "photo"},     {14, "photoalbum"},  {15, "directory"},
    {16, "playlist"},    {17, "podcast"},   {18, "clip"},        {19, "image"},
    {20, "genre"},       {21, "installer"}, {22, "uninstaller"}, {23, "updater"},
    {24, "resetter"},    {25, "restarter"}, {26, "history"},
}};
// The reader does not take "unknown", "directory" or "playlist": they, like
// every other word, read as directory. Playlists get their kind from the
// element name instead.
constexpr std::array<Word, 20> kObjectTypeReadable{{
    {1, "movie"},        {2, "show"},       {3, "season"},      {4, "episode"},
    {7, "person"},       {8, "artist"},     {9, "album"},       {10, "track"},
    {13, "photo"},       {14, "photoalbum"}, {17, "podcast"},   {18, "clip"},
    {19, "image"},       {20, "genre"},     {21, "installer"},  {22, "uninstaller"},
    {23, "updater"},     {24, "resetter"},  {25, "restarter"},  {26, "history"},
}};

// There is no row for 0, so that value has no word. The same table serves both directions.
constexpr std::array<Word, 14> kContainerTypes{{
    {1, "secondary"}, {2, "genre"},  {3, "mixed"},   {4, "playlist"},    {5, "album"},
    {6, "track"},     {7, "video"},  {8, "episode"}, {9, "movie"},       {10, "season"},
    {11, "show"},     {12, "artist"}, {13, "photoalbum"}, {14, "photo"},
}};

constexpr std::array<Word, 4> kFilterTypes{{{0, "unknown"}, {1, "string"}, {2, "boolean"}, {3, "integer"}}};

constexpr std::array<Word, 5> kSyncItemStates{
    {{0, "unknown"}, {1, "pending"}, {2, "processing"}, {3, "complete"}, {4, "failed"}}};

constexpr std::array<Word, 4> kSyncItemFailures{
    {{0, "none"}, {1, "unavailablePath"}, {2, "invalidPath"}, {3, "invalidMetadata"}}};

constexpr std::array<Word, 3> kSyncPolicyScopes{{{0, "all"}, {1, "duration"}, {2, "count"}}};

// "item", the writer's default, is not a row here, so it reads back as unknown.
constexpr std::array<Word, 5> kSyncItemTypes{
    {{1, "movie"}, {2, "episode"}, {3, "track"}, {4, "photo"}, {5, "clip"}}};

constexpr std::array<Word, 10> kTranscodeStates{{
    {1, "pending"},
    {2, "directplay"},
    {3, "directplaycomplete"},
    {4, "transcoding"},
    {5, "transcoded"},
    {6, "transcodedcomplete"},
    {7, "downloading"},
    {8, "downloaded"},
    {9, "downloadedcomplete"},
    {10, "failed"},
}};

constexpr std::array<Word, 7> kTranscodeStateContexts{{
    {1, "good"},
    {2, "sourceFileUnavailable"},
    {3, "sourceFileMetadataError"},
    {4, "clientProfileError"},
    {5, "ioError"},
    {6, "transcoderError"},
    {7, "unknownError"},
}};

constexpr std::array<Word, 3> kJobTypes{{{0, "unknown"}, {1, "transcode"}, {2, "download"}}};

// Used by the reader only; this enum has no writer here.
constexpr std::array<Word, 3> kMappingStates{{{1, "mapped"}, {2, "waiting"}, {3, "failed"}}};

// Used by the writer only; a state without a row is written as "stopped".
constexpr std::array<Word, 3> kProgressStates{{{0, "playing"}, {1, "paused"}, {2, "buffering"}}};

constexpr std::array<Word, 4> kDeviceTypes{{{0, "Unknown"}, {1, "iPod"}, {2, "iPhone"}, {3, "iPad"}}};

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string upperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lowerCased(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Writes the high half first: byte 0xE9 becomes "%E9". The parameter is unsigned because a
// negative char would index outside kHex.
void appendEscape(std::string& out, unsigned char byte) {
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// Length of the well-formed UTF-8 sequence at `i` and its code point; 0 when
// the bytes there are not well-formed (they are then handled byte by byte).
std::size_t decodeUTF8(std::string_view s, std::size_t i, char32_t* codePoint) {
  auto b0 = static_cast<unsigned char>(s[i]);
  // Plain ASCII is its own code point and takes one byte.
  if (b0 < 0x80) {
    *codePoint = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // The top bits of the lead byte give the length and its low bits start the code point. min is
  // the smallest code point that needs that many bytes; the check at the end uses it to refuse
  // longer spellings than necessary.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or 0xF8 and above cannot start a sequence.
    return 0;
  }
  // The text ends inside the sequence; without this test the loop would read past the view.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (C0 AF would give 0x2F, below 0x80), values past the Unicode range and
  // surrogate halves. *codePoint is not written on failure, so callers must test the returned
  // length before using it.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *codePoint = cp;
  return len;
}

// The unreserved characters of RFC 3986, which never need escaping in a URL.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

// ---- Writers ----

std::optional<std::string> JXCStringAdditions::stringWithObjectType(JXCObjectType type) {
  return writeWord(kObjectTypes, type);
}
std::optional<std::string> JXCStringAdditions::stringWithContainerType(JXCContainerType type) {
  return writeWord(kContainerTypes, type);
}
std::optional<std::string> JXCStringAdditions::stringWithFilterType(JXCFilterType type) {
  return writeWord(kFilterTypes, type);
}
std::optional<std::string> JXCStringAdditions::stringWithSyncItemState(JXCSyncItemState state) {
  return writeWord(kSyncItemStates, state);
}
std::optional<std::string> JXCStringAdditions::stringWithSyncItemFailure(JXCSyncItemFailure failure) {
  return writeWord(kSyncItemFailures, failure);
}
std::optional<std::string> JXCStringAdditions::stringWithSyncPolicyScope(JXCSyncPolicyScope scope) {
  return writeWord(kSyncPolicyScopes, scope);
}
std::string JXCStringAdditions::stringWithSyncItemType(JXCSyncItemType type) {
  // Always gives a word; a type without a row becomes "item".
  return writeWord(kSyncItemTypes, type).value_or("item");
}
std::optional<std::string> JXCStringAdditions::stringWithTranscodeState(JXCTranscodeState state) {
  return writeWord(kTranscodeStates, state);
}
std::optional<std::string> JXCStringAdditions::stringWithTranscodeStateContext(
    JXCTranscodeStateContext context) {
  return writeWord(kTranscodeStateContexts, context);
}
std::optional<std::string> JXCStringAdditions::stringWithJobType(JXCJobType type) {
  return writeWord(kJobTypes, type);
}
std::string JXCStringAdditions::stringWithProgressState(JXCProgressState state) {
  return writeWord(kProgressStates, state).value_or("stopped");
}
std::optional<std::string> JXCStringAdditions::stringWithDeviceType(JXCDeviceType type) {
  return writeWord(kDeviceTypes, type);
}

// ---- Readers ----

JXCObjectType JXCStringAdditions::objectTypeValue(Text text) {
  // Uses the narrower reading table, so words such as "playlist" fall through to directory
  // although the writer produces them.
  return readWord(kObjectTypeReadable, text, JXCObjectType::directory);
}
JXCContainerType JXCStringAdditions::containerTypeValue(Text text) {
  // The plural is accepted when reading; writing the same value gives "album".
  if (text && *text == "albums") return JXCContainerType::album;
  return readWord(kContainerTypes, text, JXCContainerType::none);
}
JXCFilterType JXCStringAdditions::filterTypeValue(Text text) {
  return readWord(kFilterTypes, text, JXCFilterType::unknown);
}
JXCSyncItemState JXCStringAdditions::syncItemStateValue(Text text) {
  return readWord(kSyncItemStates, text, JXCSyncItemState::unknown);
}
JXCSyncItemFailure JXCStringAdditions::syncItemFailureValue(Text text) {
  return readWord(kSyncItemFailures, text, JXCSyncItemFailure::none);
}
JXCSyncPolicyScope JXCStringAdditions::syncPolicyScopeValue(Text text) {
  return readWord(kSyncPolicyScopes, text, JXCSyncPolicyScope::all);
}
JXCSyncItemType JXCStringAdditions::syncItemTypeValue(Text text) {
  return readWord(kSyncItemTypes, text, JXCSyncItemType::unknown);
}
JXCTranscodeState JXCStringAdditions::transcodeStateValue(Text text) {
  return readWord(kTranscodeStates, text, JXCTranscodeState::none);
}
JXCTranscodeStateContext JXCStringAdditions::transcodeStateContextValue(Text text) {
  return readWord(kTranscodeStateContexts, text, JXCTranscodeStateContext::none);
}
JXCJobType JXCStringAdditions::jobTypeValue(Text text) {
  return readWord(kJobTypes, text, JXCJobType::unknown);
}
JXCMappingState JXCStringAdditions::mappingStateValue(Text text) {
  return readWord(kMappingStates, text, JXCMappingState::unknown);
}

// ---- Display texts ----

std::string JXCStringAdditions::ascendingArrowCharacter() { return "\u25B2"; }
std::string JXCStringAdditions::descendingArrowCharacter() { return "\u25BC"; }

std::string JXCStringAdditions::stringWithSeconds(long seconds) {
  return stringWithSeconds(seconds, "%02d:%02d");
}

std::string JXCStringAdditions::stringWithSeconds(long seconds, std::string_view format) {
  // The format needs two number fields. They take minutes and seconds below one hour, and hours
  // and minutes from there on: with the default format, 75 gives "01:15" and 3725 gives "01:02",
  // its 5 seconds dropped.
  std::string fmt(format);
  // Unsigned, so that the most negative number has a magnitude too.
  unsigned long magnitude = static_cast<unsigned long>(seconds);
  if (seconds < 0) {
    // Unsigned subtraction wraps by definition, so this yields the magnitude without signed
    // overflow. The sign goes in front of the format: -75 gives "-01:15".
    magnitude = 0UL - magnitude;
    fmt = "-" + fmt;
  }
  if (magnitude < 3600) return platform::format(fmt, magnitude / 60, magnitude % 60);
  return platform::format(fmt, magnitude / 3600, (magnitude % 3600) / 60);
}

std::optional<std::string> JXCStringAdditions::stringWithDuration(long milliseconds) {
  // Zero means there is no duration to show, so the caller gets nothing rather than "0s". A
  // positive value below 1000 still gives "0s", because the division drops the fraction.
  if (milliseconds == 0) return std::nullopt;
  long s = milliseconds / 1000;
  if (s < 60) return platform::format("%lds", s);
  if (s < 3600) return platform::format("%ldm %02lds", s / 60, s % 60);
  // Seconds are dropped from one hour on: 3725000 gives "1h 02m", while 75000 takes the branch
  // above and gives "1m 15s".
  return platform::format("%ldh %02ldm", s / 3600, (s / 60) % 60);
}

std::string JXCStringAdditions::stringWithCodec(std::string_view codec) {
  // The lower-case copy is only for comparing, so "H264" and "h264" both match. Other codecs are
  // shown in capitals: "aac" gives "AAC".
  std::string lower = lowerCased(codec);
  if (lower == "h264") return "H.264";
  if (lower == "dca") return "DTS";
  return upperCased(codec);
}

std::string JXCStringAdditions::stringWithContainer(std::string_view container) {
  return upperCased(container);
}

std::string JXCStringAdditions::stringWithSubtitleFormat(std::string_view format) {
  return upperCased(format);
}

std::string JXCStringAdditions::stringWithAudioChannels(long channels) {
  // Six and eight channels are shown with the low-frequency channel split off; other counts get
  // ".0", so 2 gives "2.0".
  if (channels == 6) return "5.1";
  if (channels == 8) return "7.1";
  return platform::format("%ld.0", channels);
}

std::string JXCStringAdditions::stringWithSamplingRate(long hertz) {
  // Exactly 1000 is still shown in Hz; 44100 gives "44.1 KHz" and 48000 gives "48.0 KHz".
  if (hertz <= 1000) return platform::format("%ld Hz", hertz);
  float khz = static_cast<float>(hertz) / 1000.0f;
  return platform::format("%.1f KHz", khz);
}

// ---- URL texts ----

std::optional<std::string> JXCStringAdditions::percentDecodedString(std::string_view text) {
  auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a character that is not a hex digit; both cases of letters are accepted.
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Everything but '%' is copied as it is, so '+' stays a plus and does not become a space.
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two characters after the '%'. "%4" fails here; in "%41" the last digit is at
    // i + 2 = 2, inside the size of 3. One bad escape rejects the whole text.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the letter A. The result may hold any byte, zero included.
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two digits; the loop's own step moves past the '%'.
    i += 2;
  }
  return out;
}

std::optional<std::string> JXCStringAdditions::percentDecodedUTF8String(std::string_view text) {
  auto out = percentDecodedString(text);
  // Checked after decoding, because escapes that are valid one by one can still spell a broken
  // sequence, such as "%C3" alone.
  if (!out || !isValidUTF8(*out)) return std::nullopt;
  return out;
}

std::size_t JXCStringAdditions::UTF16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = decodeUTF8(text, i, &cp);
    // Code points from 0x10000 up take a surrogate pair in UTF-16. A malformed byte counts as one
    // unit, as it does in UTF8PrefixLengthForUTF16Units(), so the two agree on any text.
    units += n != 0 && cp >= 0x10000 ? 2 : 1;
    i += n == 0 ? 1 : n;
  }
  return units;
}

std::size_t JXCStringAdditions::UTF8PrefixLengthForUTF16Units(std::string_view text, std::size_t units) {
  std::size_t used = 0, i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t n = decodeUTF8(text, i, &cp);
    std::size_t cost = n != 0 && cp >= 0x10000 ? 2 : 1;
    // Stops before a character that does not fit whole, so the returned byte count never splits
    // one. For "a" followed by an emoji and a limit of 2, the emoji would bring the total to 3 and
    // the result is 1.
    if (used + cost > units) break;
    used += cost;
    i += n == 0 ? 1 : n;
  }
  return i;
}

// Applies the same rules as decodeUTF8() in a loop of its own, so a change to one must be made in
// the other. Empty text is valid.
bool JXCStringAdditions::isValidUTF8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t cp;
    char32_t min;
    if (b0 < 0x80) {
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text makes the whole text invalid.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // ED A0 80, for example, decodes to 0xD800, a surrogate half, and is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string JXCStringAdditions::URLEncodedString(std::string_view text) {
  std::string out;
  // Room for the worst case, in which every byte becomes a three-character escape.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Works byte by byte, so a multi-byte character becomes one escape per byte: C3 A9 gives
    // "%C3%A9". Separators such as '/' and '&' are escaped too, which suits a single component,
    // not a whole URL.
    if (isUnreserved(c))
      out += ch;
    else
      appendEscape(out, c);
  }
  return out;
}

// Meant for text that already has URL structure: '/', '?', '&', '=' and '%' pass through, so
// existing escapes such as "%20" are not escaped again.
std::string JXCStringAdditions::liteURLEncodedString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t len = decodeUTF8(text, i, &cp);
    if (len == 0) {
      // Not UTF-8: escape the stray byte rather than pass it on raw.
      appendEscape(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    // A space becomes '+', which percentDecodedString() does not turn back.
    if (cp == ' ') {
      out += '+';
    } else if (cp == '"') {
      out += "%22";
    } else if (cp == '`') {
      out += "%60";
    } else if (cp == '|') {
      out += "%7C";
    } else if (cp < 32 || cp > 128) {
      // Characters outside the BMP are one character here: all four bytes.
      for (std::size_t k = 0; k < len; ++k) appendEscape(out, static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text.substr(i, len));  // 127 and 128 stay as they are
    }
    i += len;
  }
  return out;
}

std::string JXCStringAdditions::stringByAppendingQueryString(std::string_view url, std::string_view query) {
  std::string out(url);
  // Returns the URL unchanged, without a dangling separator.
  if (query.empty()) return out;
  // A URL that already has a '?' is extended with '&': "/a?x=1" and "y=2" give "/a?x=1&y=2". The
  // query is appended as given, so it must already be encoded.
  out += url.find('?') != std::string_view::npos ? '&' : '?';
  out += query;
  return out;
}

std::string JXCStringAdditions::SHA1(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest gives an empty string, which differs from any real result: SHA-1 fills 20
  // bytes, written as 40 digits.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
  std::string out;
  out.reserve(length * 2);
  // Lower-case digits, unlike the capitals of kHex used for URL escapes.
  constexpr char hex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0F];
  }
  return out;
}

bool JXCStringAdditions::isValidIPAddress(std::string_view text) {
  // inet_pton() needs a terminated string, which a view does not promise.
  std::string s(text);
  if (s.find('\0') != std::string::npos) return false;  // the parser would stop early
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) return true;
  in6_addr v6{};
  // Tried only after IPv4 has failed. Host names, bracketed addresses and addresses with a port
  // match neither form and give false.
  return inet_pton(AF_INET6, s.c_str(), &v6) == 1;
}
