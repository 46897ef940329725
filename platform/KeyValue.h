// The one reflection mechanism of the project: a class registers its
// properties by name (getter and optional setter through Value) in a KeyTable
// built once. Screens bind cells to key paths through it; the model
// foundation's attribute tables use the same registration.
//
//   const KeyTable* Foo::keyTable() const {
//     static const KeyTable table = KeyTable::Builder<Foo>(Base::staticKeyTable())
//         .readWrite("name", &Foo::name, &Foo::setName)
//         .build();
//     return &table;
//   }
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Value.h"

namespace platform {

class Object;

enum class KVStatus { ok, unknownKey, unavailable, wrongType, readOnly };

struct KVResult {
  KVStatus status = KVStatus::unknownKey;
  Value value;
  bool ok() const { return status == KVStatus::ok; }
};

class KeyTable {
 public:
  using Getter = std::function<Value(const Object&)>;
  using Setter = std::function<KVStatus(Object&, const Value&)>;
  struct Entry {
    std::string name;
    Getter get;
    Setter set;  // empty: read-only
    // What a registering layer says the key is (0: nothing in particular).
    // The model layer puts the kind of an XML-attribute property here.
    int tag = 0;
  };

  explicit KeyTable(const KeyTable* parent = nullptr) : parent_(parent) {}

  void add(std::string name, Getter get, Setter set = {}, int tag = 0);
  // Own entries first, then the parent's (most-derived first).
  const Entry* find(std::string_view name) const;
  // Every key, most-derived class first, without duplicates.
  std::vector<std::string> allKeys() const;
  const KeyTable* parent() const { return parent_; }

  template <class T>
  class Builder;

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  const KeyTable* parent_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> index_;
};

namespace detail {
template <class V>
KVStatus assignFromValue(const Value& in, V* out);
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<std::shared_ptr<T>> : std::true_type {
  using element = T;
};
}  // namespace detail

template <class T>
class KeyTable::Builder {
 public:
  explicit Builder(const KeyTable* parent = nullptr) : table_(parent) {}

  template <class R>
  Builder& readOnly(std::string name, R (T::*getter)() const) {
    table_.add(std::move(name), [getter](const Object& o) {
      return Value((static_cast<const T&>(o).*getter)());
    });
    return *this;
  }
  template <class R, class A>
  Builder& readWrite(std::string name, R (T::*getter)() const, void (T::*setter)(A)) {
    using Arg = std::remove_cvref_t<A>;
    table_.add(
        std::move(name),
        [getter](const Object& o) { return Value((static_cast<const T&>(o).*getter)()); },
        [setter](Object& o, const Value& v) {
          Arg arg{};
          KVStatus s = detail::assignFromValue(v, &arg);
          if (s == KVStatus::ok) (static_cast<T&>(o).*setter)(std::move(arg));
          return s;
        });
    return *this;
  }
  Builder& custom(std::string name, Getter get, Setter set = {}) {
    table_.add(std::move(name), std::move(get), std::move(set));
    return *this;
  }
  KeyTable build() { return std::move(table_); }

 private:
  KeyTable table_;
};

namespace detail {
template <class V>
KVStatus assignFromValue(const Value& in, V* out) {
  if constexpr (std::is_same_v<V, bool>) {
    if (!in.isNumber() && !in.isString()) return KVStatus::wrongType;
    *out = in.toBool();
  } else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>) {
    if (!in.isNumber() && !in.isString()) return KVStatus::wrongType;
    *out = static_cast<V>(in.toInt());
  } else if constexpr (std::is_floating_point_v<V>) {
    if (!in.isNumber() && !in.isString()) return KVStatus::wrongType;
    *out = static_cast<V>(in.toDouble());
  } else if constexpr (std::is_same_v<V, std::string>) {
    auto s = in.toString();
    if (!s) return KVStatus::wrongType;
    *out = *s;
  } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
    if (in.isNull()) {
      *out = std::nullopt;
    } else {
      auto s = in.toString();
      if (!s) return KVStatus::wrongType;
      *out = *s;
    }
  } else if constexpr (std::is_same_v<V, Value>) {
    *out = in;
  } else if constexpr (std::is_same_v<V, Date>) {
    if (!in.date()) return KVStatus::wrongType;
    *out = *in.date();
  } else if constexpr (std::is_same_v<V, Bytes>) {
    if (!in.data()) return KVStatus::wrongType;
    *out = *in.data();
  } else if constexpr (std::is_same_v<V, Array>) {
    if (!in.array()) return KVStatus::wrongType;
    *out = *in.array();
  } else if constexpr (std::is_same_v<V, Dictionary>) {
    if (!in.dictionary()) return KVStatus::wrongType;
    *out = *in.dictionary();
  } else if constexpr (IsRef<V>::value) {
    // An object of the setter's class, or null to clear it.
    using U = typename IsRef<V>::element;
    static_assert(std::is_base_of_v<Object, U>, "object setters take a Ref to an Object class");
    if (in.isNull()) {
      *out = nullptr;
    } else {
      auto typed = std::dynamic_pointer_cast<U>(in.object());
      if (!typed) return KVStatus::wrongType;
      *out = std::move(typed);
    }
  } else {
    static_assert(sizeof(V) == 0, "no Value conversion for this setter argument");
  }
  return KVStatus::ok;
}
}  // namespace detail

}  // namespace platform
