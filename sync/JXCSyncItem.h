// One entry of the device's sync list ("SyncItem" element): what to keep
// offline, from which server. The account service's id and version, the
// titles, the server's machine identifier, the kind of media and the
// conversion quality per media kind.
//
// Threads: every accessor is atomic; read on any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/JXCEnums.h"
#include "core/JXCObject.h"

class JXCSyncLocation;
class JXCSyncPolicy;
class JXCSyncStatus;

// Conversion quality, one scale for video, music and photos.
enum class JXCSyncQuality : std::int32_t {
  highest = 0,
  high = 1,
  medium = 2,
  low = 3,
};

// The user defaults a new item takes its qualities from.
inline constexpr std::string_view JXCSyncQualityVideoKey = "JXCSyncQualityVideo";
inline constexpr std::string_view JXCSyncQualityAudioKey = "JXCSyncQualityAudio";
inline constexpr std::string_view JXCSyncQualityPictureKey = "JXCSyncQualityPicture";

#define JXCSyncItemModel_ATTRIBUTES(A, V)         \
  A(MFString, title, setTitle, "title")           \
  A(MFString, rootTitle, setRootTitle, "rootTitle") \
  A(std::int32_t, id, setSyncItemId, "id")        \
  A(std::int32_t, version, setVersion, "version")

class JXCSyncItemModel : public JXCObject {
  JXC_MODEL_CLASS(JXCSyncItemModel, JXCObject, JXCSyncItemModel_ATTRIBUTES)
};

class JXCSyncItem : public JXCSyncItemModel {
  JXC_CLASS(JXCSyncItem, JXCSyncItemModel)
 public:
  // A new item: no id (-1), no metadata type, the qualities of the user
  // defaults, a new policy (count 10), an empty location and a new status.
  JXCSyncItem();
  ~JXCSyncItem() override;

  // "SyncItem".
  static std::span<const std::string_view> validTags();

  // A new item that syncs `object`: a loaded JXCContainer or a
  // JXCBaseObject, with the location, titles, metadata type and policy the
  // kind of media calls for. Null (logged) for any other object.
  static Ref<JXCSyncItem> withObject(const Ref<platform::Object>& object);
  // The title of the first owned library section with that UUID.
  static MFString titleForLibrarySectionUUID(const MFString& uuid);

  // The mapping plus "metadataType".
  void parseAttributes(MFAttributes& attributes) override;
  // The attributes, then the children "Server" (machine identifier, then
  // findServerConfig), "MediaSettings" (qualities), "Policy", "Location"
  // (names in any letter case) and "Status" (exactly so).
  void parseXMLElement(xmlNode* element) override;
  // The attributes ("id" and "version" only when set), then Policy,
  // Location and Status; Server, MediaSettings and metadataType are not
  // written.
  JXCXMLNodePtr serialize() const override;
  std::string description() const override;

  // Looks the server up by serverMachineIdentifier and stores the result
  // (also none) as the item's server; false (logged) when none is known.
  bool findServerConfig();

  // Same object, or another sync item with the same id.
  bool isEqual(const platform::Object* other) const override;

  // The server's identifier when a server is set, else the stored text.
  MFString serverMachineIdentifier() const;
  void setServerMachineIdentifier(MFString identifier);

  JXCSyncItemType metadataType() const { return metadataType_.load(std::memory_order_acquire); }
  void setMetadataType(JXCSyncItemType type) { metadataType_.store(type, std::memory_order_release); }
  JXCSyncQuality videoQuality() const { return videoQuality_.load(std::memory_order_acquire); }
  void setVideoQuality(JXCSyncQuality q) { videoQuality_.store(q, std::memory_order_release); }
  JXCSyncQuality audioQuality() const { return audioQuality_.load(std::memory_order_acquire); }
  void setAudioQuality(JXCSyncQuality q) { audioQuality_.store(q, std::memory_order_release); }
  JXCSyncQuality pictureQuality() const { return pictureQuality_.load(std::memory_order_acquire); }
  void setPictureQuality(JXCSyncQuality q) { pictureQuality_.store(q, std::memory_order_release); }
  Ref<JXCSyncPolicy> policy() const;
  void setPolicy(Ref<JXCSyncPolicy> policy);
  Ref<JXCSyncLocation> location() const;
  void setLocation(Ref<JXCSyncLocation> location);
  Ref<JXCSyncStatus> status() const;
  void setStatus(Ref<JXCSyncStatus> status);

  // Music quality for tracks, photo quality for photos, else video quality.
  JXCSyncQuality quality() const;

  // A separate item with the same identity, titles, server, kind, location
  // and status and copies of the editable settings (policy, qualities), so
  // that a screen can edit it without touching the listed item.
  Ref<JXCSyncItem> editableCopy() const;
  // Takes the editable settings (policy values, qualities) and the version
  // of `other`: an edited copy committed once the service took it.
  void takeSettingsOf(const JXCSyncItem& other);

 private:
  void readMediaSettings(const xmlNode* element);

  MFString serverMachineIdentifier_;  // these four under attributeMutex()
  Ref<JXCSyncPolicy> policy_;
  Ref<JXCSyncLocation> location_;
  Ref<JXCSyncStatus> status_;
  std::atomic<JXCSyncItemType> metadataType_{JXCSyncItemType::unknown};
  std::atomic<JXCSyncQuality> videoQuality_{JXCSyncQuality::highest};
  std::atomic<JXCSyncQuality> audioQuality_{JXCSyncQuality::highest};
  std::atomic<JXCSyncQuality> pictureQuality_{JXCSyncQuality::highest};
};
