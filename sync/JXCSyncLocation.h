// Where a sync item lives on its server ("Location" element), written as
// the URI "<scheme>://<identifier>/<directory|item>/<encoded path>".
//
// Threads: every accessor is atomic (texts behind the object's lock).
#pragma once

#include <atomic>

#include "core/JXCObject.h"

enum class JXCSyncLocationType : long {
  directory = 0,
  item = 1,
};

#define JXCSyncLocationModel_ATTRIBUTES(A, V)

class JXCSyncLocationModel : public JXCObject {
  JXC_MODEL_CLASS(JXCSyncLocationModel, JXCObject, JXCSyncLocationModel_ATTRIBUTES)
};

class JXCSyncLocation : public JXCSyncLocationModel {
  JXC_CLASS(JXCSyncLocation, JXCSyncLocationModel)
 public:
  JXCSyncLocation();
  ~JXCSyncLocation() override;

  // "Location".
  static std::span<const std::string_view> validTags();
  // "library" for the library plug-in, else "channel".
  static std::string schemeForIdentifier(const MFString& identifier);

  // The mapping plus "uri". A uri without "://" or with fewer than three
  // pieces after it leaves the location empty.
  void parseAttributes(MFAttributes& attributes) override;
  // Kept attributes, then "uri".
  JXCXMLNodePtr serialize() const override;
  std::string description() const override;

  JXCSyncLocationType type() const { return type_.load(std::memory_order_acquire); }
  void setType(JXCSyncLocationType type) { type_.store(type, std::memory_order_release); }
  MFString identifier() const;
  void setIdentifier(MFString identifier);
  // The server path, not encoded.
  MFString path() const override;
  void setPath(MFString path) override;
  MFString scheme() const;
  void setScheme(MFString scheme);
  // "%@://%@/%@/%@": scheme, identifier, "directory" or "item", the path
  // percent-encoded ("/" included).
  std::string URI() const;

 private:
  std::atomic<JXCSyncLocationType> type_{JXCSyncLocationType::directory};
  MFString identifier_;  // texts under attributeMutex()
  MFString locationPath_;
  MFString scheme_;
};
