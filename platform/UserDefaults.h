// User defaults: one property list below the data root
// (<root>/Library/Preferences/defaults.plist), with registered defaults that
// answer for keys never set. Thread-safe; every change is saved atomically
// before the setter returns. A file that cannot be parsed is moved aside
// (".corrupt" suffix) and reported by lastLoadError(), never overwritten.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

class UserDefaults {
 public:
  static UserDefaults& standard();
  // A store at an explicit path (tests, tools).
  explicit UserDefaults(std::string path);

  void registerDefaults(const Dictionary& defaults);
  // Registered defaults from a property-list file (a dictionary).
  bool registerDefaultsFromFile(const std::string& path, Error* error = nullptr);

  Value objectForKey(std::string_view key) const;  // null when unset
  bool hasKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  std::optional<Date> dateForKey(std::string_view key) const;
  std::optional<Array> arrayForKey(std::string_view key) const;
  std::optional<Dictionary> dictionaryForKey(std::string_view key) const;

  void setObject(std::string_view key, const Value& value);  // a null value removes
  void setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
  void setInteger(std::string_view key, std::int64_t value) { setObject(key, Value(value)); }
  void setDouble(std::string_view key, double value) { setObject(key, Value(value)); }
  void setString(std::string_view key, std::string value) { setObject(key, Value(std::move(value))); }
  void removeObject(std::string_view key);
  // Forgets everything stored (registered defaults stay).
  void reset();
  // Re-reads the file (tests).
  void reload();
  bool synchronize(Error* error = nullptr);
  std::optional<Error> lastLoadError() const;
  std::string path() const { return path_; }

 private:
  void loadLocked();
  bool saveLocked(Error* error);
  std::string path_;
  mutable std::mutex mutex_;
  Dictionary values_;
  Dictionary registered_;
  std::optional<Error> loadError_;
  bool loaded_ = false;
};

}  // namespace platform
