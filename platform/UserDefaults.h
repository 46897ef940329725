// User defaults: one property list below the data root
// (<root>/Library/Preferences/defaults.plist), with registered defaults that
// answer for keys never set. Thread-safe; every change is saved atomically
// before the setter returns. A file that cannot be parsed is moved aside
// (".corrupt" suffix) and reported by lastLoadError(), never overwritten;
// when it cannot even be moved, the store stays in memory and refuses to save.
// Values must have a property-list form: a value holding an object is
// refused (not stored).
//
// Private keys (secrets such as access tokens) live in a file of their own
// beside the plain one ("<name>-private.plist", 0600 like every file of
// the store), never in the plain file. Declaring a key private moves a value
// the plain file holds into the private file at once; a store reads both
// files whether or not its keys were declared, so a declared key reads the
// same before and after the move.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

class UserDefaults {
 public:
  // <Folders::preferences()>/defaults.plist, created on first use and never
  // destroyed.
  static UserDefaults& standard();
  // A store at an explicit path (tests, tools); reads the file at once.
  explicit UserDefaults(std::string path);

  void registerDefaults(const Dictionary& defaults);
  // Registered defaults from a property-list file (a dictionary).
  bool registerDefaultsFromFile(const std::string& path, Error* error = nullptr);

  // Set values first, then registered defaults.
  Value objectForKey(std::string_view key) const;  // null when unset
  bool hasKey(std::string_view key) const;         // objectForKey is not null
  std::optional<std::string> stringForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  std::optional<Date> dateForKey(std::string_view key) const;
  std::optional<Array> arrayForKey(std::string_view key) const;
  std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
  // Every key that answers: registered defaults overlaid by set values.
  Dictionary dictionaryRepresentation() const;

  void setObject(std::string_view key, const Value& value);  // a null value removes
  void setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
  void setInteger(std::string_view key, std::int64_t value) { setObject(key, Value(value)); }
  void setDouble(std::string_view key, double value) { setObject(key, Value(value)); }
  void setString(std::string_view key, std::string value) { setObject(key, Value(std::move(value))); }
  void removeObject(std::string_view key);
  // Forgets everything stored (registered defaults stay).
  void reset();
  // From now on `key` is kept in the private file; a value already stored
  // moves there (both files are written).
  void keepInPrivateFile(std::string_view key);
  bool isPrivateKey(std::string_view key) const;
  std::string privatePath() const;
  // Re-reads the file (tests).
  void reload();
  bool synchronize(Error* error = nullptr);
  std::optional<Error> lastLoadError() const;
  std::string path() const { return path_; }

 private:
  void loadLocked();
  // The plain file, and the private one too when `withPrivate`.
  bool saveLocked(Error* error, bool withPrivate = false);
  bool savePrivateLocked(Error* error);
  const Value* lookupLocked(std::string_view key) const;
  std::string path_;
  mutable std::mutex mutex_;
  Dictionary values_;
  Dictionary registered_;
  std::set<std::string, std::less<>> privateKeys_;
  std::optional<Error> loadError_;
  // The unreadable file could not be moved aside: saving would destroy it.
  bool saveBlocked_ = false;
};

}  // namespace platform
