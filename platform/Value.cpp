/*
 * Implements the parts of Value that convert, compare and print what its variant holds. kind() is
 * simply the variant's index, so the Kind enum and the list of alternatives must keep the same
 * order, or the switches here would call std::get for the wrong type and throw. The lenient
 * readers answer a kind they cannot convert with the caller's fallback or nullopt. Comparison and
 * text output recurse through arrays and dictionaries, and numbers take their text from toString()
 * whether they stand alone or nested.
 */
#include "platform/Value.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

#include "platform/Object.h"

namespace platform {

// A null pointer leaves the variant at monostate, because building a std::string from it would be
// undefined.
Value::Value(const char* s) {
  if (s) v_ = std::string(s);
}

// An empty Ref becomes the null kind, so a Value built here with kind object holds a real object.
Value::Value(Ref<Object> o) {
  if (o) v_ = std::move(o);
}

// The shared null is allocated once and never freed, so references handed out by operator[] stay
// valid even during static destruction.
const Value& Value::null() {
  static const Value* kNull = new Value();
  return *kNull;
}

Ref<Object> Value::object() const {
  if (auto p = std::get_if<Ref<Object>>(&v_)) return *p;
  return nullptr;
}

// Only the first character after blanks decides: "yes" and "Tom" are true, "no" is false, "on"
// gives the fallback. Text starting with a digit or sign goes through strtod, so "0.5" is true,
// while "-0" and a lone "+" are false.
static bool parseBoolText(const std::string& s, bool fallback) {
  // Property-list style: leading Y/y/T/t or a non-zero number is true.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i == s.size()) return fallback;
  char c = s[i];
  if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
  if (c == 'N' || c == 'n' || c == 'F' || c == 'f') return false;
  if (c == '-' || c == '+' || (c >= '0' && c <= '9')) return std::strtod(s.c_str() + i, nullptr) != 0;
  return fallback;
}

bool Value::toBool(bool fallback) const {
  switch (kind()) {
    case Kind::boolean: return std::get<bool>(v_);
    case Kind::integer: return std::get<std::int64_t>(v_) != 0;
    case Kind::real: return std::get<double>(v_) != 0;
    case Kind::string: return parseBoolText(std::get<std::string>(v_), fallback);
    default: return fallback;
  }
}

std::int64_t Value::toInt(std::int64_t fallback) const {
  switch (kind()) {
    case Kind::boolean: return std::get<bool>(v_) ? 1 : 0;
    case Kind::integer: return std::get<std::int64_t>(v_);
    case Kind::real: {
      double d = std::get<double>(v_);
      // NaN passes neither range check below, and casting it would be undefined.
      if (std::isnan(d)) return fallback;
      // Out-of-range conversion is undefined; saturate instead.
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d <= -9.2233720368547758e18) return INT64_MIN;
      // The cast truncates towards zero: 2.9 gives 2 and -2.9 gives -2.
      return static_cast<std::int64_t>(d);
    }
    case Kind::string: {
      const std::string& s = std::get<std::string>(v_);
      char* end = nullptr;
      // strtoll reads a leading number and ignores the rest, so "12px" gives 12 and "3.9" gives 3.
      // A number too large for the type saturates. When nothing was consumed, end still equals the
      // start and the fallback is returned.
      long long n = std::strtoll(s.c_str(), &end, 10);
      if (end == s.c_str()) return fallback;
      return n;
    }
    default: return fallback;
  }
}

double Value::toDouble(double fallback) const {
  switch (kind()) {
    case Kind::boolean: return std::get<bool>(v_) ? 1 : 0;
    case Kind::integer: return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::real: return std::get<double>(v_);
    case Kind::string: {
      const std::string& s = std::get<std::string>(v_);
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      if (end == s.c_str()) return fallback;
      return d;
    }
    default: return fallback;
  }
}

// Tries 1 to 16 significant digits and stops at the first text that parses back to d: 0.1 ends at
// "0.1" rather than "0.10000000000000001". Seventeen digits are enough for any finite double, so
// that form is the last resort; NaN also ends there, since it never equals itself.
static std::string realText(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  // Prefer the shortest text that reads back the same number.
  for (int prec = 1; prec < 17; ++prec) {
    char shorter[40];
    std::snprintf(shorter, sizeof shorter, "%.*g", prec, d);
    if (std::strtod(shorter, nullptr) == d) return shorter;
  }
  return buf;
}

std::optional<std::string> Value::toString() const {
  switch (kind()) {
    case Kind::string: return std::get<std::string>(v_);
    case Kind::boolean: return std::string(std::get<bool>(v_) ? "1" : "0");
    case Kind::integer: return std::to_string(std::get<std::int64_t>(v_));
    case Kind::real: return realText(std::get<double>(v_));
    default: return std::nullopt;
  }
}

// The reference points into this value's dictionary, so it must not outlive the entry. A missing
// key yields the shared null, which lets lookups be chained without checks.
const Value& Value::operator[](std::string_view key) const {
  if (auto d = dictionary()) {
    auto it = d->find(key);
    if (it != d->end()) return it->second;
  }
  return null();
}

bool Value::operator==(const Value& other) const {
  if ((isInteger() || isReal()) && (other.isInteger() || other.isReal())) {
    if (isInteger() && other.isInteger())
      return std::get<std::int64_t>(v_) == std::get<std::int64_t>(other.v_);
    return toDouble() == other.toDouble();
  }
  // Booleans are not part of the numeric case above, so true does not equal 1.
  if (kind() != other.kind()) return false;
  if (isObject()) {
    auto a = object(), b = other.object();
    // The same pointer is equal at once; otherwise the left object's isEqual decides.
    return a == b || (a && a->isEqual(b.get()));
  }
  return v_ == other.v_;
}

static void describeInto(const Value& v, std::string& out, int indent) {
  auto pad = [&](int n) { out.append(static_cast<size_t>(n) * 4, ' '); };
  switch (v.kind()) {
    case Value::Kind::null: out += "(null)"; break;
    case Value::Kind::boolean:
    case Value::Kind::integer:
    case Value::Kind::real: out += *v.toString(); break;
    case Value::Kind::string: {
      const std::string& s = *v.string();
      // An empty string counts as not plain, so it shows up as "" instead of vanishing from the
      // output.
      bool plain = !s.empty();
      for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '/' || c == '-'))
          plain = false;
      if (plain) {
        out += s;
      } else {
        out += '"';
        for (char c : s) {
          if (c == '"' || c == '\\') out += '\\';
          out += c;
        }
        out += '"';
      }
      break;
    }
    case Value::Kind::data: {
      out += '<';
      static const char* hex = "0123456789abcdef";
      size_t i = 0;
      for (auto b : *v.data()) {
        // A space separates groups of four bytes: 01 02 03 04 05 prints as <01020304 05>.
        if (i && i % 4 == 0) out += ' ';
        out += hex[b >> 4];
        out += hex[b & 15];
        ++i;
      }
      out += '>';
      break;
    }
    case Value::Kind::date: out += v.date()->iso8601(); break;
    case Value::Kind::array: {
      out += "(\n";
      const Array& a = *v.array();
      for (size_t i = 0; i < a.size(); ++i) {
        pad(indent + 1);
        describeInto(a[i], out, indent + 1);
        if (i + 1 < a.size()) out += ',';
        out += '\n';
      }
      pad(indent);
      out += ')';
      break;
    }
    case Value::Kind::dictionary: {
      out += "{\n";
      for (const auto& [k, item] : *v.dictionary()) {
        pad(indent + 1);
        // The key is wrapped in a Value so that it gets the same quoting as a string item.
        describeInto(Value(k), out, indent + 1);
        out += " = ";
        describeInto(item, out, indent + 1);
        out += ";\n";
      }
      pad(indent);
      out += '}';
      break;
    }
    case Value::Kind::object: out += v.object()->description(); break;
  }
}

std::string Value::description() const {
  // A string on its own prints as itself, as %@ of a string does; inside an
  // array or dictionary it is quoted when it needs to be.
  if (auto s = string()) return *s;
  std::string out;
  describeInto(*this, out, 0);
  return out;
}

}  // namespace platform
