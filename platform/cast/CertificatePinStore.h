// Pins each cast receiver's certificate on first use.
//
// Receivers carry self-signed certificates, so nothing vouches for the first
// one seen; from then on a device key (its id) that shows another
// certificate is refused. The pins live in a property list (a dictionary of
// device key -> SHA-256 of the DER, hex), written atomically, 0600.
// Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform::cast {

class CertificatePinStore : public Object {
 public:
  enum class Verdict { firstUse, match, mismatch };

  // The store of "CastCertificatePins.plist" in the application-support folder.
  static Ref<CertificatePinStore> shared();
  // A store of its own file (tests); an empty path keeps pins in memory only.
  static Ref<CertificatePinStore> withFile(std::string path);

  // Checks `fingerprint` against the pin of `deviceKey`; pins it when there
  // is none yet.
  Verdict check(const std::string& deviceKey, const std::string& fingerprint);
  void forget(const std::string& deviceKey);

  explicit CertificatePinStore(std::string path);

 private:
  void load();
  void save();
  std::mutex mutex_;
  std::string path_;
  bool loaded_ = false;
  std::map<std::string, std::string> pins_;
};

}  // namespace platform::cast
