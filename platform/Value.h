// The one heterogeneous value type: property lists, user defaults, user-info
// dictionaries, connection dictionaries and key-value coding all use it.
// Kinds: null, bool, integer, real, string, data, date, array, dictionary,
// object (a Ref<Object>; never written to a property list).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/Date.h"
#include "platform/Ref.h"

namespace platform {

class Object;
class Value;

using Bytes = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  enum class Kind { null, boolean, integer, real, string, data, date, array, dictionary, object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(float d) : v_(static_cast<double>(d)) {}
  Value(const char* s);  // nullptr gives null
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Bytes d) : v_(std::move(d)) {}
  Value(Date d) : v_(d) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dictionary d) : v_(std::move(d)) {}
  Value(const std::optional<std::string>& s) {
    if (s) v_ = *s;
  }
  template <class E>
    requires std::is_enum_v<E>
  Value(E e) : v_(static_cast<std::int64_t>(e)) {}
  Value(Ref<Object> o);
  template <class T>
    requires std::is_base_of_v<Object, T>
  Value(Ref<T> o) : Value(Ref<Object>(std::move(o))) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::null; }
  bool isBool() const { return kind() == Kind::boolean; }
  bool isInteger() const { return kind() == Kind::integer; }
  bool isReal() const { return kind() == Kind::real; }
  bool isNumber() const { return isBool() || isInteger() || isReal(); }
  bool isString() const { return kind() == Kind::string; }
  bool isData() const { return kind() == Kind::data; }
  bool isDate() const { return kind() == Kind::date; }
  bool isArray() const { return kind() == Kind::array; }
  bool isDictionary() const { return kind() == Kind::dictionary; }
  bool isObject() const { return kind() == Kind::object; }

  // Lenient readers in the manner of property-list accessors: numbers convert
  // among themselves, strings parse ("YES"/"true"/digits), anything else gives
  // the fallback.
  bool toBool(bool fallback = false) const;
  std::int64_t toInt(std::int64_t fallback = 0) const;
  double toDouble(double fallback = 0) const;
  // Strings as themselves, numbers in their plain text form; otherwise nullopt.
  std::optional<std::string> toString() const;

  // Strict accessors: the stored value when the kind matches, else nullptr.
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const Bytes* data() const { return std::get_if<Bytes>(&v_); }
  const Date* date() const { return std::get_if<Date>(&v_); }
  const Array* array() const { return std::get_if<Array>(&v_); }
  Array* array() { return std::get_if<Array>(&v_); }
  const Dictionary* dictionary() const { return std::get_if<Dictionary>(&v_); }
  Dictionary* dictionary() { return std::get_if<Dictionary>(&v_); }
  Ref<Object> object() const;

  // Dictionary lookup; a null value when this is not a dictionary or the key
  // is missing.
  const Value& operator[](std::string_view key) const;

  // Deep equality; integers and reals compare by number, objects by isEqual.
  bool operator==(const Value& other) const;

  // Text form for logs and %@: a string as itself; other kinds in an
  // old-style property-list rendering (nested strings quoted when needed).
  std::string description() const;

  static const Value& null();

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, Date, Array,
               Dictionary, Ref<Object>>
      v_;
};

}  // namespace platform
