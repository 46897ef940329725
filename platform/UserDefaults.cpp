#include "platform/Console.h"
#include "platform/UserDefaults.h"

#include <cstdio>

#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Plist.h"

namespace platform {

UserDefaults& UserDefaults::standard() {
  static auto* defaults =
      new UserDefaults(FileManager::appendingPathComponent(Folders::preferences(), "defaults.plist"));
  return *defaults;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
  std::lock_guard lock(mutex_);
  loadLocked();
}

void UserDefaults::loadLocked() {
  values_.clear();
  loadError_.reset();
  saveBlocked_ = false;
  Error error;
  auto value = Plist::readFile(path_, &error);
  if (value && value->isDictionary()) {
    values_ = std::move(*value->dictionary());
    return;
  }
  if (!value && error.is(kCocoaErrorDomain, kFileNoSuchFileError)) return;  // a fresh store
  if (value) {
    error = Error::withDescription(std::string(kCocoaErrorDomain), kPropertyListReadCorruptError,
                                   "The user defaults file does not hold a dictionary.");
    error.userInfo().insert_or_assign("NSFilePath", Value(path_));
  }
  // Keep what could not be read for inspection; a later save must not
  // replace it.
  std::string aside = path_ + ".corrupt";
  for (int n = 2; FileManager::fileExists(aside) && n < 1000; ++n)
    aside = path_ + "." + std::to_string(n) + ".corrupt";
  Error moveError;
  if (FileManager::moveItem(path_, aside, &moveError)) {
    error.userInfo().insert_or_assign("MovedAsidePath", Value(aside));
  } else {
    saveBlocked_ = true;
    error.userInfo().insert_or_assign("MoveAsideError", Value(moveError.description()));
  }
  console("User defaults at " + path_ + " could not be read (" + error.description() + ")" +
          (saveBlocked_ ? std::string("; not saving") : "; moved to " + aside));
  loadError_ = std::move(error);
}

bool UserDefaults::saveLocked(Error* error) {
  if (saveBlocked_) {
    return setError(error, Error::withDescription(std::string(kCocoaErrorDomain), kFileWriteUnknownError,
                                                  "The unreadable user defaults file at " + path_ +
                                                      " could not be moved aside; not overwriting it."));
  }
  std::string folder = FileManager::deletingLastPathComponent(path_);
  if (!folder.empty() && !FileManager::fileExists(folder) &&
      !FileManager::createDirectory(folder, true, error))
    return false;
  return Plist::writeFile(Value(values_), path_, error);
}

namespace {
// The setters have no error channel: a failed save is reported here and
// again by the next synchronize().
void reportSaveFailure(bool saved, const Error& error) {
  if (!saved) console("User defaults could not be saved: " + error.description());
}
}  // namespace

const Value* UserDefaults::lookupLocked(std::string_view key) const {
  if (auto it = values_.find(key); it != values_.end()) return &it->second;
  if (auto it = registered_.find(key); it != registered_.end()) return &it->second;
  return nullptr;
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : defaults) registered_.insert_or_assign(key, value);
}

bool UserDefaults::registerDefaultsFromFile(const std::string& path, Error* error) {
  auto value = Plist::readFile(path, error);
  if (!value) return false;
  if (!value->isDictionary()) {
    return setError(error, Error::withDescription(std::string(kCocoaErrorDomain), kPropertyListReadCorruptError,
                                                  "The defaults file " + path + " does not hold a dictionary."));
  }
  registerDefaults(*value->dictionary());
  return true;
}

Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = lookupLocked(key);
  return v ? *v : Value();
}

bool UserDefaults::hasKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = lookupLocked(key);
  return v && !v->isNull();
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  return objectForKey(key).toString();
}

bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).toBool(); }

std::int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).toInt(); }

double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).toDouble(); }

std::optional<Date> UserDefaults::dateForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (auto d = v.date()) return *d;
  return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (auto a = v.array()) return std::move(*a);
  return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (auto d = v.dictionary()) return std::move(*d);
  return std::nullopt;
}

void UserDefaults::setObject(std::string_view key, const Value& value) {
  if (value.isNull()) {
    removeObject(key);
    return;
  }
  // Only what a property list can hold is stored, so the file always saves.
  Error invalid;
  if (!Plist::serialize(value, &invalid)) {
    console("User defaults: refusing a value without property-list form for \"" + std::string(key) +
            "\": " + invalid.description());
    return;
  }
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), value);
  Error error;
  reportSaveFailure(saveLocked(&error), error);
}

void UserDefaults::removeObject(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  Error error;
  reportSaveFailure(saveLocked(&error), error);
}

void UserDefaults::reset() {
  std::lock_guard lock(mutex_);
  values_.clear();
  Error error;
  reportSaveFailure(saveLocked(&error), error);
}

void UserDefaults::reload() {
  std::lock_guard lock(mutex_);
  loadLocked();
}

bool UserDefaults::synchronize(Error* error) {
  std::lock_guard lock(mutex_);
  return saveLocked(error);
}

std::optional<Error> UserDefaults::lastLoadError() const {
  std::lock_guard lock(mutex_);
  return loadError_;
}

}  // namespace platform
