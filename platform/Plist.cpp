/*
 * Converts between XML property lists and Value trees, in memory and on disk. Reading goes from
 * bytes through a libxml2 document, which readValue walks recursively, handing leaf text to small
 * strict parsers for dates, numbers and Base64. Writing goes the other way: Writer recurses over a
 * Value and feeds a libxml2 text writer that fills a memory buffer. Both directions stop at the
 * first problem and return nothing but an error, so a caller never gets half a tree or half a
 * document. The depth limit, the white space set and the date and number forms are shared, so a
 * change to one direction usually needs its match in the other.
 */
#include "platform/Plist.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlwriter.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/FileManager.h"
#include "platform/Text.h"
#include "platform/XMLLibrary.h"

namespace platform {

namespace {

// Deeper nesting than this is refused on read and on write, so the reader
// never recurses without bound and we never write what we cannot read back.
constexpr int kMaxDepth = 200;

// Read-side failure: the description is fixed, and the specific cause goes under the
// failure-reason key.
Error corrupt(std::string reason) {
  Dictionary info;
  info.emplace(std::string(kLocalizedDescriptionKey),
               Value("The data couldn\u2019t be read because it isn\u2019t in the correct format."));
  info.emplace(std::string(kLocalizedFailureReasonKey), Value(std::move(reason)));
  return Error(std::string(kCocoaErrorDomain), kPropertyListReadCorruptError, std::move(info));
}

// Write-side counterpart of corrupt(), with the write error code, for values that cannot be
// expressed or a writer that fails.
Error invalid(std::string reason) {
  Dictionary info;
  info.emplace(std::string(kLocalizedDescriptionKey),
               Value("The data couldn\u2019t be written because it isn\u2019t in the correct format."));
  info.emplace(std::string(kLocalizedFailureReasonKey), Value(std::move(reason)));
  return Error(std::string(kCocoaErrorDomain), kPropertyListWriteInvalidError, std::move(info));
}

// Exactly the four characters XML counts as white space, independent of the locale; trim() below
// uses the same set.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) { return text::trim(s, " \t\n\r"); }

// ---- Base64 --------------------------------------------------------------

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and emits four 6-bit digits; a tail of one or two bytes is padded
// with '='. The bytes of "Man" give "TWFu", while "M" alone (0x4D) gives digits 19 and 16, hence
// "TQ==". Empty data gives an empty string.
std::string base64Encode(const Bytes& data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    unsigned n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += kBase64[(n >> 6) & 63];
    out += kBase64[n & 63];
  }
  if (i + 1 == data.size()) {
    unsigned n = data[i] << 16;
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == data.size()) {
    unsigned n = (data[i] << 16) | (data[i + 1] << 8);
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += kBase64[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// Value 0 to 63 of a digit, or -1 for anything else; '=' also gives -1, so the decoder handles it
// before calling this.
int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Line breaks and indentation are tolerated anywhere, padding may be left
// out; any other character is a corrupt document.
bool base64Decode(std::string_view text, Bytes* out) {
  // `acc` collects six bits per digit and `bits` counts those not yet emitted. For "TW", 19 and 22
  // make 12 bits, the top eight give 77 ('M') and four stay for the next digit. Older bits shift
  // out of the unsigned value harmlessly, since the mask keeps just the current byte. Bytes are
  // appended as they come, so `out` may hold a partial result when this returns false.
  unsigned acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (isSpace(c)) continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    int d = base64Digit(c);
    // A digit after '=' is refused, so two padded runs joined together, such as "TQ==TQ==", do not
    // decode.
    if (d < 0 || padding) return false;
    acc = (acc << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // A single leftover sextet cannot come from any byte sequence.
  return bits < 6;
}

// ---- Dates ---------------------------------------------------------------

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the previous one and the
  // leap day falls at its end. For 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe =
  // 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March-based year and 400-year eras of 146097 days.
// Day 0 gives era 4, yoe 369, doy 306 and mp 10, which is day 1 of month 1; the final step adds a
// year for January and February, making 1970.
void civilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; callers check it first.
unsigned daysInMonth(std::int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Writes the UTC form that parseDate reads. Returns false, leaving `out` alone, for a date that is
// not finite or lies outside the four-digit years.
bool formatDate(Date date, std::string* out) {
  // Fractions are dropped towards the past, so they do not survive a write: -0.5 becomes -1, that
  // is 1969-12-31T23:59:59Z.
  double secs = std::floor(date.timeIntervalSince1970());
  if (!std::isfinite(secs)) return false;
  // Years 0000-9999 are what the four-digit form can hold.
  if (secs < -62167219200.0 || secs > 253402300799.0) return false;
  auto whole = static_cast<std::int64_t>(secs);
  // Integer division truncates towards zero, so negative values are shifted first to round down.
  // For -1 this gives day -1 and rest 86399; without it the time of day would be negative.
  std::int64_t days = whole >= 0 ? whole / 86400 : (whole - 86399) / 86400;
  std::int64_t rest = whole - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, &y, &m, &d);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m,
                d, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  *out = buf;
  return true;
}

// Consumes exactly `n` decimal digits. On failure neither `s` nor `out` changes; `n` has to stay
// small enough for the result to fit an unsigned.
bool readDigits(std::string_view& s, size_t n, unsigned* out) {
  if (s.size() < n) return false;
  unsigned v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  s.remove_prefix(n);
  *out = v;
  return true;
}

// Consumes one given character, or leaves `s` as it was and returns false.
bool expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// "YYYY-MM-DDTHH:MM:SSZ", a fraction of seconds tolerated.
bool parseDate(std::string_view s, Date* out) {
  s = trim(s);
  unsigned y, mo, d, h, mi, se;
  if (!readDigits(s, 4, &y) || !expect(s, '-') || !readDigits(s, 2, &mo) || !expect(s, '-') ||
      !readDigits(s, 2, &d) || !expect(s, 'T') || !readDigits(s, 2, &h) || !expect(s, ':') ||
      !readDigits(s, 2, &mi) || !expect(s, ':') || !readDigits(s, 2, &se))
    return false;
  double fraction = 0;
  // Each further digit counts a tenth of the one before, so ".25" adds 2 * 0.1 + 5 * 0.01. A point
  // with no digit after it is refused.
  if (!s.empty() && s.front() == '.') {
    double scale = 0.1;
    s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return false;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
      fraction += (s.front() - '0') * scale;
      scale /= 10;
      s.remove_prefix(1);
    }
  }
  // Nothing but the UTC mark may remain, so offsets such as "+01:00" are refused.
  if (s != "Z") return false;
  // The month test has to come before daysInMonth, which would otherwise read outside its table.
  // Second 60 is let through for leap seconds and simply runs over: 23:59:60 becomes midnight of
  // the next day.
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || se > 60)
    return false;
  std::int64_t days = daysFromCivil(y, mo, d);
  double secs = static_cast<double>(days * 86400 + h * 3600 + mi * 60 + se) + fraction;
  *out = Date(secs);
  return true;
}

// ---- Numbers -------------------------------------------------------------

bool parseInteger(std::string_view s, std::int64_t* out) {
  // Sign and "0x" prefix are taken off by hand because from_chars accepts neither a '+' nor a
  // prefix. "-0x10" gives -16; "0x" alone stays decimal and fails at the 'x'.
  s = trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  std::uint64_t magnitude = 0;
  // Reading into an unsigned type makes from_chars refuse a second sign, and comparing `end`
  // refuses trailing characters such as "12a".
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further than the positive. 9223372036854775808 is valid with a
  // minus sign only, and is mapped to the minimum directly because that magnitude does not fit an
  // int64 that could then be negated.
  if (negative) {
    if (magnitude > kMax + 1) return false;
    *out = magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > kMax) return false;
    *out = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

bool parseReal(std::string_view s, double* out) {
  s = trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // from_chars would itself accept a '-', so without this test "--1" would be read as 1.
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  // from_chars reads "inf", "infinity" and "nan" too, and ignores the locale.
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (end != s.data() + s.size()) return false;
  // Numbers beyond the range of a double, such as "1e999", are an error and not turned into
  // infinity.
  if (ec == std::errc::result_out_of_range) return false;
  if (ec != std::errc()) return false;
  *out = negative ? -v : v;
  return true;
}

// The text of a <real>, in forms parseReal accepts. to_chars without a precision gives the
// shortest digits that read back as the same double, and 64 characters are ample for that.
std::string realText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  (void)ec;
  return std::string(buf, end);
}

// ---- Reading ---------------------------------------------------------------

std::string_view nameOf(const xmlNode* node) {
  // The view points into the node, so it is valid only while the document lives.
  return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

// Nodes that carry no data and may stand anywhere, even in the middle of a string.
bool isIgnorable(const xmlNode* node) {
  return node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE ||
         node->type == XML_XINCLUDE_START || node->type == XML_XINCLUDE_END;
}

bool isText(const xmlNode* node) {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Indentation between elements arrives as text nodes; a text node without content counts as blank
// too.
bool isBlankText(const xmlNode* node) {
  if (!isText(node)) return false;
  if (!node->content) return true;
  return trim(reinterpret_cast<const char*>(node->content)).empty();
}

// The character content of a leaf element; element children or entity
// references make the document corrupt.
bool textContent(const xmlNode* element, std::string* out, Error* error) {
  out->clear();
  // A comment splits the text into several nodes, so the pieces are joined: "ab", a comment and
  // "cd" give "abcd".
  for (const xmlNode* c = element->children; c; c = c->next) {
    if (isIgnorable(c)) continue;
    if (!isText(c)) {
      const char* what = c->type == XML_ENTITY_REF_NODE ? "Undeclared entity reference" : "Unexpected content";
      setError(error, corrupt(std::string(what) + " in <" + std::string(nameOf(element)) + "> on line " +
                              std::to_string(xmlGetLineNo(c))));
      return false;
    }
    if (c->content) out->append(reinterpret_cast<const char*>(c->content));
  }
  return true;
}

// Next child element, skipping blank text, comments and processing
// instructions. Returns false (with the error set) on anything else.
bool nextElement(const xmlNode*& cursor, const xmlNode** element, Error* error) {
  // The cursor is left just past the element returned, so repeated calls walk the siblings.
  // Reaching the end is a success with `*element` null; callers must check both the result and the
  // pointer.
  for (; cursor; cursor = cursor->next) {
    if (isIgnorable(cursor) || isBlankText(cursor)) continue;
    if (cursor->type == XML_ELEMENT_NODE) {
      *element = cursor;
      cursor = cursor->next;
      return true;
    }
    setError(error, corrupt("Unexpected text or reference on line " + std::to_string(xmlGetLineNo(cursor))));
    return false;
  }
  *element = nullptr;
  return true;
}

// Turns one element into a Value, recursing for containers. `depth` is the number of containers
// around this element. Any failure below ends the whole read, and the innermost error is the one
// reported.
std::optional<Value> readValue(const xmlNode* node, int depth, Error* error) {
  const std::string_view name = nameOf(node);
  auto where = [node] { return " on line " + std::to_string(xmlGetLineNo(node)); };
  if (name == "dict" || name == "array") {
    // The top element has depth 0, so containers at depths 0 to 199 pass: 200 nested levels.
    // Scalars are not limited, which lets the innermost container still hold values.
    if (depth >= kMaxDepth) {
      setError(error, corrupt("Too deeply nested" + where()));
      return std::nullopt;
    }
  }
  if (name == "dict") {
    Dictionary dict;
    const xmlNode* cursor = node->children;
    // Each round takes two elements, a key and its value. Running out before a key ends the
    // dictionary; running out after one is an error.
    for (;;) {
      const xmlNode* keyNode = nullptr;
      if (!nextElement(cursor, &keyNode, error)) return std::nullopt;
      if (!keyNode) break;
      if (nameOf(keyNode) != "key") {
        setError(error, corrupt("Expected <key> in <dict> on line " + std::to_string(xmlGetLineNo(keyNode))));
        return std::nullopt;
      }
      std::string key;
      if (!textContent(keyNode, &key, error)) return std::nullopt;
      const xmlNode* valueNode = nullptr;
      if (!nextElement(cursor, &valueNode, error)) return std::nullopt;
      if (!valueNode) {
        setError(error, corrupt("Missing value for key \"" + key + "\"" + where()));
        return std::nullopt;
      }
      auto value = readValue(valueNode, depth + 1, error);
      if (!value) return std::nullopt;
      // When a key is repeated, the last value wins.
      dict.insert_or_assign(std::move(key), std::move(*value));
    }
    return Value(std::move(dict));
  }
  if (name == "array") {
    Array array;
    const xmlNode* cursor = node->children;
    for (;;) {
      const xmlNode* item = nullptr;
      if (!nextElement(cursor, &item, error)) return std::nullopt;
      if (!item) break;
      auto value = readValue(item, depth + 1, error);
      if (!value) return std::nullopt;
      array.push_back(std::move(*value));
    }
    return Value(std::move(array));
  }
  if (name == "true" || name == "false") {
    const xmlNode* cursor = node->children;
    const xmlNode* child = nullptr;
    if (!nextElement(cursor, &child, error)) return std::nullopt;
    if (child) {
      setError(error, corrupt("<" + std::string(name) + "> must be empty" + where()));
      return std::nullopt;
    }
    return Value(name == "true");
  }
  std::string text;
  if (name == "string" || name == "integer" || name == "real" || name == "date" || name == "data") {
    if (!textContent(node, &text, error)) return std::nullopt;
  } else {
    setError(error, corrupt("Unknown element <" + std::string(name) + ">" + where()));
    return std::nullopt;
  }
  // Strings keep their white space as it stands; the number and date parsers trim theirs and the
  // Base64 decoder skips it.
  if (name == "string") return Value(std::move(text));
  if (name == "integer") {
    std::int64_t n = 0;
    if (!parseInteger(text, &n)) {
      setError(error, corrupt("Bad <integer> \"" + text + "\"" + where()));
      return std::nullopt;
    }
    return Value(n);
  }
  if (name == "real") {
    double d = 0;
    if (!parseReal(text, &d)) {
      setError(error, corrupt("Bad <real> \"" + text + "\"" + where()));
      return std::nullopt;
    }
    return Value(d);
  }
  if (name == "date") {
    Date date;
    if (!parseDate(text, &date)) {
      setError(error, corrupt("Bad <date> \"" + text + "\"" + where()));
      return std::nullopt;
    }
    return Value(date);
  }
  // <data> is the one name left here, as unknown names were refused above.
  Bytes bytes;
  if (!base64Decode(text, &bytes)) {
    setError(error, corrupt("Bad Base64 in <data>" + where()));
    return std::nullopt;
  }
  return Value(std::move(bytes));
}

// Lives on the stack of Plist::parse and is reached from the SAX callbacks through the context's
// `_private` pointer. It tells a refused entity declaration apart from ordinary malformed XML.
struct ParseGuard {
  bool refused = false;
};

// Property lists never declare entities; refusing every declaration keeps
// out external entities (XXE) and entity expansion bombs alike.
void refuseEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  static_cast<ParseGuard*>(ctxt->_private)->refused = true;
  xmlStopParser(ctxt);
}

// Unparsed entities have a callback with another signature, so this just forwards to the same
// refusal.
void refuseUnparsedEntityDecl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
  refuseEntityDecl(ctx, nullptr, 0, nullptr, nullptr, nullptr);
}

// Keeps libxml2 from reporting through its global handlers; parse() takes the message from the
// context's last error instead.
void silentError(void*, xmlErrorPtr) {}

// ---- Writing ---------------------------------------------------------------

bool validUTF8(std::string_view s, std::string* why) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    unsigned cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      *why = "invalid UTF-8";
      return false;
    }
    if (i + len > s.size()) {
      *why = "invalid UTF-8";
      return false;
    }
    // The length test above guarantees these bytes exist. Each continuation byte adds six bits: E2
    // 82 AC goes 2, 130, 8364, which is U+20AC.
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        *why = "invalid UTF-8";
        return false;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point allowed per length, which refuses overlong forms: C0 80 decodes to
    // 0, below the 0x80 needed for two bytes. Surrogates and values above 0x10FFFF are refused as
    // well.
    static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *why = "invalid UTF-8";
      return false;
    }
    // XML 1.0 cannot carry these characters in any form.
    if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) {
      *why = "a character XML cannot hold (U+" + std::to_string(cp) + ")";
      return false;
    }
    i += len;
  }
  return true;
}

// Serializes one Value with run(). Two kinds of failure are kept apart: `ok_` turns false when
// libxml2 fails and makes every later output call do nothing, while write() returning false means
// the value has no valid form and `reason_` says why.
class Writer {
 public:
  Writer() {
    buffer_ = xmlBufferCreate();
    if (buffer_) writer_ = xmlNewTextWriterMemory(buffer_, 0);
  }
  // The text writer outputs into the buffer, so it has to be freed first.
  ~Writer() {
    if (writer_) xmlFreeTextWriter(writer_);
    if (buffer_) xmlBufferFree(buffer_);
  }
  // A copy would free both libxml2 handles twice.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  std::optional<std::string> run(const Value& root, Error* error) {
    if (!writer_) return fail(error, "out of memory");
    ok_ = xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr) >= 0 &&
          xmlTextWriterWriteDTD(writer_, BAD_CAST "plist", BAD_CAST "-//Apple//DTD PLIST 1.0//EN",
                                BAD_CAST "http://www.apple.com/DTDs/PropertyList-1.0.dtd", nullptr) >= 0;
    raw("\n");
    start("plist");
    // The attribute has to come before any content, since the line break that follows closes the
    // start tag.
    if (ok_) ok_ = xmlTextWriterWriteAttribute(writer_, BAD_CAST "version", BAD_CAST "1.0") >= 0;
    raw("\n");
    // An unwritable value leaves elements open in the buffer, but run() returns the error without
    // reading it.
    if (!write(root, 0)) return fail(error, reason_);
    raw("\n");
    end();
    // Ending the document adds the final line break.
    if (ok_) ok_ = xmlTextWriterEndDocument(writer_) >= 0;
    // The writer holds output back, so the buffer is complete only after this flush.
    if (ok_) ok_ = xmlTextWriterFlush(writer_) >= 0;
    if (!ok_) return fail(error, "the XML writer failed");
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)),
                       static_cast<size_t>(xmlBufferLength(buffer_)));
  }

 private:
  std::optional<std::string> fail(Error* error, const std::string& why) {
    setError(error, invalid(why));
    return std::nullopt;
  }

  void raw(std::string_view s) {
    if (ok_) ok_ = xmlTextWriterWriteRawLen(writer_, BAD_CAST s.data(), static_cast<int>(s.size())) >= 0;
  }
  void newline(int indent) {
    std::string s = "\n";
    s.append(static_cast<size_t>(indent), '\t');
    raw(s);
  }
  void start(const char* name) {
    if (ok_) ok_ = xmlTextWriterStartElement(writer_, BAD_CAST name) >= 0;
  }
  void end() {
    if (ok_) ok_ = xmlTextWriterEndElement(writer_) >= 0;
  }
  // Always writes a separate closing tag, so an empty string becomes <string></string>, whereas
  // end() shortens an empty element to <true/>.
  void fullEnd() {
    if (ok_) ok_ = xmlTextWriterFullEndElement(writer_) >= 0;
  }
  // Returns false only for content XML cannot hold. The check must come first: it also refuses a
  // zero byte, at which the C string passed on below would end early. A libxml2 failure still
  // returns true and shows in `ok_`.
  bool text(const char* name, std::string_view content) {
    std::string why;
    if (!validUTF8(content, &why)) {
      reason_ = "<" + std::string(name) + "> holds " + why;
      return false;
    }
    start(name);
    // The writer escapes <, >, & and \r, so every string comes back as written.
    if (ok_) ok_ = xmlTextWriterWriteString(writer_, BAD_CAST std::string(content).c_str()) >= 0;
    fullEnd();
    return true;
  }
  void empty(const char* name) {
    start(name);
    end();
  }

  bool write(const Value& v, int depth) {
    switch (v.kind()) {
      case Value::Kind::null:
        reason_ = "a null value has no property-list form";
        return false;
      case Value::Kind::object:
        reason_ = "an object has no property-list form";
        return false;
      case Value::Kind::boolean: empty(v.toBool() ? "true" : "false"); return true;
      case Value::Kind::integer: return text("integer", std::to_string(v.toInt()));
      case Value::Kind::real: return text("real", realText(v.toDouble()));
      case Value::Kind::string: return text("string", *v.string());
      case Value::Kind::date: {
        std::string s;
        if (!formatDate(*v.date(), &s)) {
          reason_ = "a date outside the years 0000-9999";
          return false;
        }
        return text("date", s);
      }
      case Value::Kind::data: {
        std::string encoded = base64Encode(*v.data());
        start("data");
        // Splits the Base64 into lines of 76 characters, indented like the tag itself; 100 bytes
        // give 136 characters, so lines of 76 and 60. The decoder skips the added white space.
        for (size_t i = 0; i < encoded.size(); i += 76) {
          newline(depth);
          raw(std::string_view(encoded).substr(i, 76));
        }
        newline(depth);
        fullEnd();
        return true;
      }
      case Value::Kind::array: {
        if (depth >= kMaxDepth) {
          reason_ = "too deeply nested";
          return false;
        }
        start("array");
        for (const Value& item : *v.array()) {
          newline(depth + 1);
          if (!write(item, depth + 1)) return false;
        }
        // Skipped when empty, because any content, even a line break, would stop end() from
        // writing the short form <array/>.
        if (!v.array()->empty()) newline(depth);
        end();
        return true;
      }
      case Value::Kind::dictionary: {
        if (depth >= kMaxDepth) {
          reason_ = "too deeply nested";
          return false;
        }
        start("dict");
        for (const auto& [key, item] : *v.dictionary()) {
          newline(depth + 1);
          if (!text("key", key)) return false;
          newline(depth + 1);
          if (!write(item, depth + 1)) return false;
        }
        if (!v.dictionary()->empty()) newline(depth);
        end();
        return true;
      }
    }
    return false;
  }

  xmlBufferPtr buffer_ = nullptr;
  xmlTextWriterPtr writer_ = nullptr;
  bool ok_ = true;
  std::string reason_;
};

}  // namespace

std::optional<Value> Plist::parse(std::string_view bytes, Error* error) {
  initXMLLibrary();
  // Some writers keep a C string's terminating zero in the file.
  while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  if (bytes.empty()) {
    setError(error, corrupt("The document is empty."));
    return std::nullopt;
  }
  // libxml2 takes the length as an int, so a larger size would be cut by the cast below.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    setError(error, corrupt("The document is too large."));
    return std::nullopt;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    setError(error, corrupt("Out of memory."));
    return std::nullopt;
  }
  ParseGuard guard;
  // The guard and the callbacks must be in place before reading starts, since entity declarations
  // come ahead of the root element.
  ctxt->_private = &guard;
  ctxt->sax->entityDecl = refuseEntityDecl;
  ctxt->sax->unparsedEntityDecl = refuseUnparsedEntityDecl;
  ctxt->sax->serror = silentError;
  // No network, no DTD loading, no entity substitution, default size limits.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                    options);
  std::optional<Value> result;
  // Tested first, because stopping the parser also leaves the document not well-formed and the
  // general message would hide the real cause.
  if (guard.refused) {
    setError(error, corrupt("Entity declarations are not allowed in a property list."));
  } else if (!doc || !ctxt->wellFormed) {
    std::string message = "The document is not well-formed XML.";
    const xmlError* last = &ctxt->lastError;
    if (last->code != 0 && last->message) {
      // libxml2 ends its messages with a line break, which is trimmed before the line number is
      // added.
      message = trim(last->message);
      message += " (line " + std::to_string(last->line) + ")";
    }
    setError(error, corrupt(message));
  } else {
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (!root || nameOf(root) != "plist") {
      setError(error, corrupt("The document is not a property list."));
    } else {
      const xmlNode* cursor = root->children;
      const xmlNode* top = nullptr;
      const xmlNode* extra = nullptr;
      // Stays empty when the count of top-level values is wrong without any node being bad, which
      // is how the branches below choose between the detailed error and the general one.
      Error local;
      if (nextElement(cursor, &top, &local) && top && nextElement(cursor, &extra, &local) && !extra) {
        result = readValue(top, 0, &local);
        if (!result) setError(error, local);
      } else if (!local.isEmpty()) {
        setError(error, local);
      } else {
        setError(error, corrupt(top ? "More than one value in <plist>." : "Empty <plist>."));
      }
    }
  }
  // The result holds its own copies of all text, so the document can go; it may be null after a
  // failed read.
  if (doc) xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  return result;
}

// A read failure is passed on as FileManager reports it; a parse failure gets the path added,
// which parse() does not know.
std::optional<Value> Plist::readFile(const std::string& path, Error* error) {
  auto bytes = FileManager::readFile(path, error);
  if (!bytes) return std::nullopt;
  Error local;
  auto value = parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &local);
  if (!value) {
    local.userInfo().insert_or_assign("NSFilePath", Value(path));
    setError(error, std::move(local));
  }
  return value;
}

std::optional<std::string> Plist::serialize(const Value& value, Error* error) {
  initXMLLibrary();
  Writer writer;
  return writer.run(value, error);
}

// The value is serialized completely before the file is touched, so one that cannot be written
// leaves an existing file as it was.
bool Plist::writeFile(const Value& value, const std::string& path, Error* error) {
  auto text = serialize(value, error);
  if (!text) return false;
  return FileManager::writeAtomically(path, *text, error);
}

}  // namespace platform
