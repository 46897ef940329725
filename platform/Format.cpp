/*
 * Expands printf-style text from typed arguments, so an argument's own kind decides how it is
 * read. formatArgs makes one pass over the format, copying plain text and parsing each conversion
 * into flags, width, precision and a letter. Numbers are converted to one wide type and go through
 * snprintf with a rebuilt spec, or through to_chars in the plain cases. Texts and descriptions are
 * padded by hand. Arguments are consumed strictly left to right through one shared index.
 */
#include "platform/Format.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Value.h"

namespace platform {

std::string FormatArg::describe() const {
  switch (kind_) {
    case Kind::sint: return std::to_string(i_);
    case Kind::uint: return std::to_string(u_);
    case Kind::real: {
      char buf[40];
      // %g keeps six significant digits, so 1234567.0 reads 1.23457e+06.
      std::snprintf(buf, sizeof buf, "%g", d_);
      return buf;
    }
    case Kind::text: return std::string(s_);
    case Kind::ptr: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", p_);
      return buf;
    }
    // For this and the next three kinds p_ is the address of the caller's object, which must
    // outlive the FormatArg.
    case Kind::value: return static_cast<const Value*>(p_)->description();
    case Kind::error: return static_cast<const Error*>(p_)->description();
    case Kind::date: return static_cast<const Date*>(p_)->iso8601();
    case Kind::object: return static_cast<const Object*>(p_)->description();
    case Kind::none: return "(null)";
  }
  return {};
}

namespace {

// Pads `text` to `width` the way printf pads %s.
void appendPadded(std::string& out, const std::string& text, int width, bool left) {
  // Width counts bytes, so a two-byte UTF-8 character uses up two columns. A width of -1, meaning
  // none given, fails the first test.
  if (width > 0 && static_cast<int>(text.size()) < width) {
    std::string pad(static_cast<size_t>(width) - text.size(), ' ');
    out += left ? text + pad : pad + text;
  } else {
    out += text;
  }
}

template <class T>
void appendPrintf(std::string& out, const std::string& spec, T value) {
  // T must be exactly the type that the spec's conversion reads from the variable arguments,
  // because the compiler cannot check a spec built at run time.
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<size_t>(n));
  } else {
    // snprintf answered the full length it needed, so the second pass fits. The extra byte holds
    // the terminating NUL, which the resize then drops.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(static_cast<size_t>(n));
    out += big;
  }
}

}  // namespace

namespace {

constexpr int kMaxWidth = 1 << 16;  // a runaway width must not allocate gigabytes

// The argument as printf would read it for a signed conversion: an unsigned
// value of N bytes is reinterpreted as a signed one of the same size.
long long signedValue(const FormatArg& a) {
  using K = FormatArg::Kind;
  switch (a.kind()) {
    case K::sint: return a.sint();
    case K::uint: {
      // An unsigned 32-bit 4294967295 printed with %d comes out as -1, because the cast to int32_t
      // reinterprets the same four bytes.
      std::uint64_t u = a.uint();
      switch (a.integerBytes()) {
        case 1: return static_cast<std::int8_t>(u);
        case 2: return static_cast<std::int16_t>(u);
        case 4: return static_cast<std::int32_t>(u);
        default: return static_cast<long long>(u);
      }
    }
    case K::real: return static_cast<long long>(a.real());
    default: return 0;
  }
}

// The argument as printf would read it for %u %x %o: a negative value of N
// bytes shows its N-byte two's complement pattern.
unsigned long long unsignedValue(const FormatArg& a) {
  using K = FormatArg::Kind;
  switch (a.kind()) {
    case K::uint: return a.uint();
    case K::sint: {
      // Widening sign-extends: an int of -1 becomes sixty-four one bits. Masking to the original
      // four bytes leaves 0xFFFFFFFF, so %x prints ffffffff and not sixteen digits.
      auto u = static_cast<std::uint64_t>(a.sint());
      switch (a.integerBytes()) {
        case 1: return u & 0xFFu;
        case 2: return u & 0xFFFFu;
        case 4: return u & 0xFFFFFFFFu;
        default: return u;
      }
    }
    case K::real: {
      // Converting a negative double straight to an unsigned type is undefined, so it goes through
      // the signed type first.
      double d = a.real();
      return d < 0 ? static_cast<unsigned long long>(static_cast<long long>(d))
                   : static_cast<unsigned long long>(d);
    }
    default: return 0;
  }
}

double realValue(const FormatArg& a) {
  using K = FormatArg::Kind;
  switch (a.kind()) {
    case K::real: return a.real();
    case K::sint: return static_cast<double>(a.sint());
    case K::uint: return static_cast<double>(a.uint());
    default: return 0.0;
  }
}

bool isNumeric(const FormatArg& a) {
  using K = FormatArg::Kind;
  return a.kind() == K::sint || a.kind() == K::uint || a.kind() == K::real;
}

// Value of a '*' width or precision; a missing argument counts as 0. Clamping on both sides keeps
// the result within int and lets the caller negate it without overflow.
int starValue(const FormatArg* a) {
  if (!a) return 0;
  long long v = signedValue(*a);
  if (v > kMaxWidth) return kMaxWidth;
  if (v < -kMaxWidth) return -kMaxWidth;
  return static_cast<int>(v);
}

}  // namespace

std::string formatArgs(std::string_view fmt, std::span<const FormatArg> args) {
  std::string out;
  formatArgs(fmt, args, out);
  return out;
}

void formatArgs(std::string_view fmt, std::span<const FormatArg> args, std::string& out) {
  // The arguments must not view the buffer of `out`, since it is cleared before they are read.
  out.clear();
  // Texts go in whole: room for them and a number's digits, grown only by
  // widths and descriptions.
  size_t room = fmt.size();
  // 20 characters hold the longest 64-bit integer in decimal, sign included.
  for (const FormatArg& a : args) room += a.kind() == FormatArg::Kind::text ? a.text().size() : 20;
  out.reserve(room);
  size_t next = 0;
  // Once the arguments run out this answers null and leaves the index where it is.
  auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
  auto digits = [&](size_t& i) {
    int n = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      // Growth stops once n reaches kMaxWidth, so n never passes 655359 and cannot overflow. The
      // remaining digits are still skipped, so they do not end up in the output as text.
      if (n < kMaxWidth) n = n * 10 + (fmt[i] - '0');
      ++i;
    }
    return n > kMaxWidth ? kMaxWidth : n;
  };

  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {  // the plain text up to the next conversion, at once
      const size_t percent = fmt.find('%', i);
      const size_t end = percent == std::string_view::npos ? fmt.size() : percent;
      out.append(fmt, i, end - i);
      // Steps back one because the loop's ++i then lands on the '%'. The run holds at least one
      // character, so end - 1 cannot fall below i.
      i = end - 1;
      continue;
    }
    // Remembers the '%' so that a conversion that is cut short or unknown can be copied as
    // written.
    size_t start = i++;
    if (i >= fmt.size()) {
      out += '%';
      break;
    }
    std::string flags;
    while (i < fmt.size() && std::string_view("-+ #0'").find(fmt[i]) != std::string_view::npos)
      flags += fmt[i++];
    int width = -1;
    if (i < fmt.size() && fmt[i] == '*') {
      // A star takes its argument before the value does, in printf's order: width, precision,
      // value.
      width = starValue(take());
      ++i;
      if (width < 0) {  // printf: a negative star width means left-justified
        flags += '-';
        width = -width;
      }
    } else if (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      width = digits(i);
    }
    int precision = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      if (i < fmt.size() && fmt[i] == '*') {
        precision = starValue(take());  // negative: as if omitted
        ++i;
      } else {
        // A bare '.' has no digits and gives precision 0, which differs from -1, no precision at
        // all: "%.f" of 2.7 prints 3.
        precision = digits(i);
      }
    }
    while (i < fmt.size() && std::string_view("hlqzjtL").find(fmt[i]) != std::string_view::npos) ++i;
    // The format ended inside a conversion, so the piece from its '%' onwards is copied unchanged.
    if (i >= fmt.size()) {
      out.append(fmt.substr(start));
      break;
    }
    char conv = fmt[i];
    // Flags and width before the second '%' are dropped: "%5%" prints a single '%'.
    if (conv == '%') {
      out += '%';
      continue;
    }
    static constexpr std::string_view kKnown = "@sSdiuxXofFeEgGaAcp";
    if (kKnown.find(conv) == std::string_view::npos) {
      // Unknown conversion (and %n): keep the text as written, take no argument.
      out.append(fmt.substr(start, i - start + 1));
      continue;
    }
    // The common plain forms without a printf spec or a copy: "%@" of a
    // text, "%d" / "%u" of a number.
    if (flags.empty() && width < 0 && precision < 0 && next < args.size()) {
      const FormatArg& plain = args[next];
      if ((conv == '@' || conv == 's' || conv == 'S') && plain.kind() == FormatArg::Kind::text) {
        out += plain.text();
        ++next;
        continue;
      }
      if ((conv == 'd' || conv == 'i' || conv == 'u') && isNumeric(plain)) {
        // 24 bytes exceed the 20 characters a 64-bit integer can need, so to_chars cannot run out
        // of room and its error code can be ignored.
        char digitsText[24];
        const auto [end, failed] =
            conv == 'u' ? std::to_chars(digitsText, digitsText + sizeof digitsText, unsignedValue(plain))
                        : std::to_chars(digitsText, digitsText + sizeof digitsText, signedValue(plain));
        (void)failed;
        out.append(digitsText, end);
        ++next;
        continue;
      }
    }
    // Rebuilds the conversion with stars replaced by their numbers and without the length
    // modifiers. "%-*ld" with a width of 6 becomes "%-6", to which the cases below add the length
    // that fits the widened value, here "lld".
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    bool left = flags.find('-') != std::string::npos;

    const FormatArg* a = take();
    // A missing argument leaves nothing behind, not even the padding its width asked for.
    if (!a) continue;
    switch (conv) {
      case '@':
      case 's':
      case 'S': {
        std::string text = (a->kind() == FormatArg::Kind::text) ? std::string(a->text()) : a->describe();
        // As in printf, precision on a text is a maximum in bytes: "%.3s" of "abcdef" prints abc.
        if (precision >= 0 && static_cast<int>(text.size()) > precision) text.resize(static_cast<size_t>(precision));
        appendPadded(out, text, width, left);
        break;
      }
      case 'd':
      case 'i':
        // Only numbers reach snprintf. Any other kind prints its description, so %d of the text
        // "abc" gives abc.
        if (isNumeric(*a)) appendPrintf(out, spec + "lld", signedValue(*a));
        else appendPadded(out, a->describe(), width, left);
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        if (isNumeric(*a)) appendPrintf(out, spec + "ll" + conv, unsignedValue(*a));
        else appendPadded(out, a->describe(), width, left);
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (isNumeric(*a)) appendPrintf(out, spec + conv, realValue(*a));
        else appendPadded(out, a->describe(), width, left);
        break;
      case 'c':
        if (a->kind() == FormatArg::Kind::text) {
          std::string_view t = a->text();
          // %c of a text prints its first byte; an empty text leaves only the padding.
          appendPadded(out, std::string(t.substr(0, t.empty() ? 0 : 1)), width, left);
        } else {
          // Keeps the low byte of a number, so 321 prints as 65, the letter A.
          appendPrintf(out, spec + "c", static_cast<int>(static_cast<unsigned char>(unsignedValue(*a))));
        }
        break;
      case 'p': appendPrintf(out, spec + "p", a->pointer()); break;
    }
  }
}

}  // namespace platform
