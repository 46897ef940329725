// printf-style formatting with type-safe arguments and %@.
//
//   platform::format("Loading container at %@ on server %@", path, server)
//
// %@ prints an object's description: a string as itself, a Ref<Object> through
// description() ("(null)" when empty), a Value, Error or Date through theirs,
// a number as its text. %d %i %ld %lld %u %lu %llu %x %X %o %f %e %g %.Nf %s %c
// %p %% behave as in printf (flags, width and precision included; length
// modifiers are accepted and ignored since the argument carries its type, so
// %d of a long long prints it whole, while %u/%x of a negative int print its
// 32-bit pattern as printf would). A raw pointer to an Object prints its
// description. A missing argument prints nothing; surplus arguments are
// ignored; an unknown conversion (including %n) is copied as written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/Ref.h"

namespace platform {

class Object;
class Value;
class Error;
class Date;

class FormatArg {
 public:
  enum class Kind { sint, uint, real, text, ptr, value, error, date, object, none };

  template <class T>
    requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool>)
  FormatArg(T v) : kind_(Kind::sint), bytes_(sizeof(T)), i_(v) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
  FormatArg(T v) : kind_(Kind::uint), bytes_(sizeof(T)), u_(v) {}
  FormatArg(bool v) : kind_(Kind::sint), bytes_(sizeof(int)), i_(v ? 1 : 0) {}
  template <class T>
    requires std::is_enum_v<T>
  FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  FormatArg(double v) : kind_(Kind::real), d_(v) {}
  FormatArg(float v) : kind_(Kind::real), d_(v) {}
  FormatArg(const char* s) : kind_(s ? Kind::text : Kind::none), s_(s ? s : "") {}
  FormatArg(char* s) : FormatArg(static_cast<const char*>(s)) {}
  FormatArg(const std::string& s) : kind_(Kind::text), s_(s) {}
  FormatArg(std::string_view s) : kind_(Kind::text), s_(s) {}
  FormatArg(const std::optional<std::string>& s)
      : kind_(s ? Kind::text : Kind::none), s_(s ? std::string_view(*s) : std::string_view()) {}
  FormatArg(const void* p) : kind_(Kind::ptr), p_(p) {}
  FormatArg(std::nullptr_t) : kind_(Kind::none), p_(nullptr) {}
  FormatArg(const Value& v) : kind_(Kind::value), p_(&v) {}
  FormatArg(const Error& e) : kind_(Kind::error), p_(&e) {}
  FormatArg(const Date& d) : kind_(Kind::date), p_(&d) {}
  template <class T>
    requires std::is_base_of_v<Object, T>
  FormatArg(const Ref<T>& o) : kind_(o ? Kind::object : Kind::none), p_(static_cast<const Object*>(o.get())) {}
  template <class T>
    requires std::is_base_of_v<Object, T>
  FormatArg(const T& o) : kind_(Kind::object), p_(static_cast<const Object*>(&o)) {}
  template <class T>
    requires std::is_base_of_v<Object, T>
  FormatArg(const T* o) : kind_(o ? Kind::object : Kind::none), p_(static_cast<const Object*>(o)) {}
  template <class T>
    requires std::is_base_of_v<Object, T>
  FormatArg(T* o) : FormatArg(static_cast<const T*>(o)) {}

  Kind kind() const { return kind_; }
  std::int64_t sint() const { return i_; }
  std::uint64_t uint() const { return u_; }
  // Size in bytes of the integer the argument was made from.
  unsigned integerBytes() const { return bytes_; }
  double real() const { return d_; }
  std::string_view text() const { return s_; }
  const void* pointer() const { return p_; }

  // The %@ text of this argument.
  std::string describe() const;

 private:
  Kind kind_;
  unsigned bytes_ = 8;
  union {
    std::int64_t i_ = 0;
    std::uint64_t u_;
    double d_;
    const void* p_;
  };
  std::string_view s_;
};

std::string formatArgs(std::string_view format, std::span<const FormatArg> args);
// The same text written over `out`, whose buffer is kept.
void formatArgs(std::string_view format, std::span<const FormatArg> args, std::string& out);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return formatArgs(fmt, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return formatArgs(fmt, list);
  }
}

}  // namespace platform
