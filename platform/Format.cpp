#include "platform/Format.h"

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
      std::snprintf(buf, sizeof buf, "%g", d_);
      return buf;
    }
    case Kind::text: return std::string(s_);
    case Kind::ptr: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", p_);
      return buf;
    }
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
  if (width > 0 && static_cast<int>(text.size()) < width) {
    std::string pad(static_cast<size_t>(width) - text.size(), ' ');
    out += left ? text + pad : pad + text;
  } else {
    out += text;
  }
}

template <class T>
void appendPrintf(std::string& out, const std::string& spec, T value) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(static_cast<size_t>(n));
    out += big;
  }
}

}  // namespace

std::string formatArgs(std::string_view fmt, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  size_t next = 0;
  auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };

  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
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
      const FormatArg* a = take();
      width = a ? static_cast<int>(a->kind() == FormatArg::Kind::uint ? a->uint() : a->sint()) : 0;
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = (width < 0 ? 0 : width * 10) + (fmt[i++] - '0');
    }
    int precision = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      precision = 0;
      if (i < fmt.size() && fmt[i] == '*') {
        const FormatArg* a = take();
        precision = a ? static_cast<int>(a->sint()) : 0;
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') precision = precision * 10 + (fmt[i++] - '0');
      }
    }
    while (i < fmt.size() && std::string_view("hlqzjtL").find(fmt[i]) != std::string_view::npos) ++i;
    if (i >= fmt.size()) {
      out.append(fmt.substr(start));
      break;
    }
    char conv = fmt[i];
    if (conv == '%') {
      out += '%';
      continue;
    }
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    bool left = flags.find('-') != std::string::npos;

    const FormatArg* a = take();
    if (!a) continue;
    using K = FormatArg::Kind;
    switch (conv) {
      case '@':
      case 's':
      case 'S': {
        std::string text = (a->kind() == K::text) ? std::string(a->text()) : a->describe();
        if (precision >= 0 && static_cast<int>(text.size()) > precision) text.resize(static_cast<size_t>(precision));
        appendPadded(out, text, width, left);
        break;
      }
      case 'd':
      case 'i': {
        long long v = a->kind() == K::sint ? a->sint()
                      : a->kind() == K::uint ? static_cast<long long>(a->uint())
                      : a->kind() == K::real ? static_cast<long long>(a->real())
                                             : 0;
        if (a->kind() == K::text || a->kind() == K::value || a->kind() == K::object || a->kind() == K::none) {
          appendPadded(out, a->describe(), width, left);
        } else {
          appendPrintf(out, spec + "lld", v);
        }
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        unsigned long long v = a->kind() == K::uint ? a->uint()
                               : a->kind() == K::sint ? static_cast<unsigned long long>(a->sint())
                               : a->kind() == K::real ? static_cast<unsigned long long>(a->real())
                                                      : 0;
        appendPrintf(out, spec + "ll" + conv, v);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        double v = a->kind() == K::real ? a->real()
                   : a->kind() == K::sint ? static_cast<double>(a->sint())
                   : a->kind() == K::uint ? static_cast<double>(a->uint())
                                          : 0.0;
        appendPrintf(out, spec + conv, v);
        break;
      }
      case 'c': {
        int v = static_cast<int>(a->kind() == K::uint ? a->uint() : a->sint());
        appendPrintf(out, spec + "c", v);
        break;
      }
      case 'p': appendPrintf(out, spec + "p", a->pointer()); break;
      default:
        // Unknown conversion: keep the text as written.
        out.append(fmt.substr(start, i - start + 1));
        break;
    }
  }
  return out;
}

}  // namespace platform
