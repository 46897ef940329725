/*
 * Holds the pins in a map guarded by one mutex and mirrors them to a property list. The two public
 * operations, check and forget, take the lock first, then load, then touch the map, and save when
 * it has changed. load and save take no lock themselves, so a new caller must already hold it.
 */
#include "platform/cast/CertificatePinStore.h"

#include "platform/Folders.h"
#include "platform/Plist.h"
#include "platform/Value.h"

namespace platform::cast {

CertificatePinStore::CertificatePinStore(std::string path) : path_(std::move(path)) {}

Ref<CertificatePinStore> CertificatePinStore::shared() {
  // The reference lives on the heap and is never deleted, so the store outlasts static
  // destruction.
  static auto* store = new Ref<CertificatePinStore>(
      makeRef<CertificatePinStore>(Folders::applicationSupport() + "/CastCertificatePins.plist"));
  return *store;
}

Ref<CertificatePinStore> CertificatePinStore::withFile(std::string path) {
  return makeRef<CertificatePinStore>(std::move(path));
}

void CertificatePinStore::load() {
  if (loaded_) return;
  // Set before the read, so a failed read is not repeated and later calls work from memory.
  loaded_ = true;
  if (path_.empty()) return;
  // A missing or unreadable file pins nothing; the next pin rewrites it.
  auto value = Plist::readFile(path_);
  if (!value || !value->dictionary()) return;
  for (const auto& [key, v] : *value->dictionary())
    if (const std::string* fp = v.string()) pins_[key] = *fp;
}

void CertificatePinStore::save() {
  if (path_.empty()) return;
  Dictionary d;
  for (const auto& [key, fp] : pins_) d[key] = Value(fp);
  Plist::writeFile(Value(std::move(d)), path_);
}

CertificatePinStore::Verdict CertificatePinStore::check(const std::string& deviceKey,
                                                        const std::string& fingerprint) {
  std::lock_guard lock(mutex_);
  load();
  auto it = pins_.find(deviceKey);
  if (it == pins_.end()) {
    pins_[deviceKey] = fingerprint;
    save();
    return Verdict::firstUse;
  }
  return it->second == fingerprint ? Verdict::match : Verdict::mismatch;
}

void CertificatePinStore::forget(const std::string& deviceKey) {
  std::lock_guard lock(mutex_);
  load();
  // An unknown key causes no write.
  if (pins_.erase(deviceKey) > 0) save();
}

}  // namespace platform::cast
