/*
 * Keeps settings in memory in two layers, stored values over registered defaults, and writes the
 * stored ones to property-list files. Keys marked private go to a second file beside the main one;
 * saving splits the values by privateKeys_. Each setter that changes a value saves at once, while
 * getters work on copies taken under mutex_. Methods ending in Locked expect the caller to hold
 * that mutex.
 */
#include "platform/Console.h"
#include "platform/UserDefaults.h"

#include <cstdio>

#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Plist.h"

namespace platform {

// Created on first use and never deleted, so it can still be used while other static objects are
// being destroyed.
UserDefaults& UserDefaults::standard() {
  static auto* defaults =
      new UserDefaults(FileManager::appendingPathComponent(Folders::preferences(), "defaults.plist"));
  return *defaults;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
  std::lock_guard lock(mutex_);
  loadLocked();
}

namespace {
// The setters have no error channel: a failed save is reported here and
// again by the next synchronize().
void reportSaveFailure(bool saved, const Error& error) {
  if (!saved) console("User defaults could not be saved: " + error.description());
}
}  // namespace

// Replaces the ending: defaults.plist gives defaults-private.plist. A path without that ending
// just gets the suffix appended.
std::string UserDefaults::privatePath() const {
  std::string base = path_;
  if (base.size() > 6 && base.compare(base.size() - 6, 6, ".plist") == 0) base.resize(base.size() - 6);
  return base + "-private.plist";
}

// Rebuilds values_ from disk and drops the earlier error and save block. Registered defaults and
// declared private keys are left alone, so they survive a reload.
void UserDefaults::loadLocked() {
  values_.clear();
  loadError_.reset();
  saveBlocked_ = false;
  Error error;
  auto value = Plist::readFile(path_, &error);
  // The private values win over a copy the plain file may still hold.
  auto mergePrivate = [this] {
    Error privateError;
    auto secrets = Plist::readFile(privatePath(), &privateError);
    if (secrets && secrets->isDictionary()) {
      // What the private file holds stays private, declared or not.
      for (auto& [key, v] : *secrets->dictionary()) {
        values_.insert_or_assign(key, v);
        privateKeys_.insert(key);
      }
    } else if (secrets || !privateError.is(kCocoaErrorDomain, kFileNoSuchFileError)) {
      console("Private user defaults at " + privatePath() + " could not be read");
    }
  };
  if (value && value->isDictionary()) {
    values_ = std::move(*value->dictionary());
    mergePrivate();
    return;
  }
  if (!value && error.is(kCocoaErrorDomain, kFileNoSuchFileError)) {  // a fresh store
    mergePrivate();
    return;
  }
  if (!value && error.is(kCocoaErrorDomain, kFileNoSuchFileError)) return;  // a fresh store
  // The file could be read but holds something other than a dictionary, so there is no read error
  // yet and one is made here.
  if (value) {
    error = Error::withDescription(std::string(kCocoaErrorDomain), kPropertyListReadCorruptError,
                                   "The user defaults file does not hold a dictionary.");
    error.userInfo().insert_or_assign("NSFilePath", Value(path_));
  }
  // Keep what could not be read for inspection; a later save must not
  // replace it.
  std::string aside = path_ + ".corrupt";
  // Looks for a free name: defaults.plist.corrupt, then defaults.plist.2.corrupt and so on, ending
  // with defaults.plist.999.corrupt.
  for (int n = 2; FileManager::fileExists(aside) && n < 1000; ++n)
    aside = path_ + "." + std::to_string(n) + ".corrupt";
  Error moveError;
  if (FileManager::moveItem(path_, aside, &moveError)) {
    error.userInfo().insert_or_assign("MovedAsidePath", Value(aside));
  } else {
    // The unreadable file is still in place, so saveLocked() refuses to write until a later load
    // clears this flag.
    saveBlocked_ = true;
    error.userInfo().insert_or_assign("MoveAsideError", Value(moveError.description()));
  }
  console("User defaults at " + path_ + " could not be read (" + error.description() + ")" +
          (saveBlocked_ ? std::string("; not saving") : "; moved to " + aside));
  loadError_ = std::move(error);
}

bool UserDefaults::savePrivateLocked(Error* error) {
  Dictionary secrets;
  for (auto& [key, value] : values_)
    if (privateKeys_.count(key)) secrets.insert_or_assign(key, value);
  // No private file is created just to be empty. An existing one is rewritten even when nothing is
  // left, or a removed secret would come back with the next load.
  if (secrets.empty() && !FileManager::fileExists(privatePath())) return true;
  return Plist::writeFile(Value(std::move(secrets)), privatePath(), error);
}

// withPrivate says whether the private file must be written too; a change to an ordinary key
// leaves it untouched.
bool UserDefaults::saveLocked(Error* error, bool withPrivate) {
  if (saveBlocked_) {
    return setError(error, Error::withDescription(std::string(kCocoaErrorDomain), kFileWriteUnknownError,
                                                  "The unreadable user defaults file at " + path_ +
                                                      " could not be moved aside; not overwriting it."));
  }
  std::string folder = FileManager::deletingLastPathComponent(path_);
  if (!folder.empty() && !FileManager::fileExists(folder) &&
      !FileManager::createDirectory(folder, true, error))
    return false;
  // The private file first: cut short between the two writes, a secret is
  // in both files (and moves again), never in neither.
  if (withPrivate && !savePrivateLocked(error)) return false;
  if (privateKeys_.empty()) return Plist::writeFile(Value(values_), path_, error);
  // Private keys are left out here, which is also what takes a newly declared one out of the plain
  // file.
  Dictionary plain;
  for (auto& [key, value] : values_)
    if (!privateKeys_.count(key)) plain.insert_or_assign(key, value);
  return Plist::writeFile(Value(std::move(plain)), path_, error);
}

void UserDefaults::keepInPrivateFile(std::string_view key) {
  std::lock_guard lock(mutex_);
  // A key already known, be it from an earlier call or from the private file at load, needs no
  // further work.
  if (!privateKeys_.insert(std::string(key)).second) return;
  if (values_.find(key) == values_.end()) return;
  Error error;
  // Moves a value stored before the key was declared: the private file gains it, then the plain
  // file is written without it.
  reportSaveFailure(saveLocked(&error, true), error);
}

bool UserDefaults::isPrivateKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return privateKeys_.count(key) != 0;
}

// The pointer leads into one of the maps, so it is valid only while the caller holds the mutex and
// changes neither. A stored value hides the registered one.
const Value* UserDefaults::lookupLocked(std::string_view key) const {
  if (auto it = values_.find(key); it != values_.end()) return &it->second;
  if (auto it = registered_.find(key); it != registered_.end()) return &it->second;
  return nullptr;
}

// Registered values are never saved. Later calls replace earlier ones key by key and leave the
// other keys.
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
  // The file is read and checked before this takes the lock; on failure nothing is registered.
  registerDefaults(*value->dictionary());
  return true;
}

Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = lookupLocked(key);
  return v ? *v : Value();
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  // Starts from the defaults and lays the stored values over them, the same precedence as
  // lookupLocked().
  Dictionary all = registered_;
  for (const auto& [key, value] : values_) all.insert_or_assign(key, value);
  return all;
}

// A registered default counts as present, but not one that is null.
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

// A missing key and a value that is not a date both give nullopt; the array and dictionary getters
// below treat other kinds the same way.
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
    // Called before the lock is taken, since removeObject() takes it itself.
    removeObject(key);
    return;
  }
  // Only what a property list can hold is stored, so the file always saves.
  Error invalid;
  // Serialized just as a test; the result is dropped. A refused value leaves the earlier one in
  // place.
  if (!Plist::serialize(value, &invalid)) {
    console("User defaults: refusing a value without property-list form for \"" + std::string(key) +
            "\": " + invalid.description());
    return;
  }
  std::lock_guard lock(mutex_);
  // The new value stays in memory even if the save fails, so a later save can still write it.
  values_.insert_or_assign(std::string(key), value);
  Error error;
  reportSaveFailure(saveLocked(&error, privateKeys_.count(key) != 0), error);
}

// A registered default for the key shows through again afterwards. Removing a key that is not
// stored writes nothing.
void UserDefaults::removeObject(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  Error error;
  reportSaveFailure(saveLocked(&error, privateKeys_.count(key) != 0), error);
}

// Clears the stored values in both files, while registered defaults and the set of private keys
// remain.
void UserDefaults::reset() {
  std::lock_guard lock(mutex_);
  values_.clear();
  Error error;
  reportSaveFailure(saveLocked(&error, true), error);
}

// Values whose save had failed are lost here, because the files replace what is in memory.
void UserDefaults::reload() {
  std::lock_guard lock(mutex_);
  loadLocked();
}

bool UserDefaults::synchronize(Error* error) {
  std::lock_guard lock(mutex_);
  // Writes both files whatever has changed, as an earlier failed save may have concerned either.
  return saveLocked(error, true);
}

std::optional<Error> UserDefaults::lastLoadError() const {
  std::lock_guard lock(mutex_);
  return loadError_;
}

}  // namespace platform
