/*
 * Builds sync list entries either from a media object or container or from a SyncItem element, and
 * writes them back as XML. A new item starts with the qualities of the user defaults and its own
 * policy, location and status; withObject fills in the policy and location, while parseXMLElement
 * replaces what the element's children supply. The server is found through a stored machine
 * identifier that findServerConfig turns into a server object. That identifier and the three child
 * objects are guarded by the attribute mutex; the kind and the qualities are atomics. Edits are
 * made on an editableCopy and come back through takeSettingsOf.
 */
#include "sync/JXCSyncItem.h"

#include <libxml/tree.h>

#include <cctype>

#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCStringAdditions.h"
#include "model/JXCBaseObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCRootObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "core/JXCLog.h"
#include "servers/JXCServer.h"
#include "servers/JXServerManager.h"
#include "sync/JXCSyncLocation.h"
#include "sync/JXCSyncPolicy.h"
#include "sync/JXCSyncStatus.h"

JXC_DEFINE_CLASS(JXCSyncItemModel)
JXC_DEFINE_CLASS(JXCSyncItem)

namespace {

using platform::text::iequals;

// A stored number outside 0 to 3 counts as 0, the highest quality, so the cast can only give a
// named quality.
JXCSyncQuality qualityFromDefaults(std::string_view key) {
  std::int64_t value = platform::UserDefaults::standard().integerForKey(key);
  if (value < 0 || value > 3) value = 0;
  return static_cast<JXCSyncQuality>(value);
}

// A missing or empty attribute counts as -1.
long percentOrBitrate(const xmlNode* element, std::string_view name) {
  std::optional<std::string> text = JXCXMLAdditions::attributeText(element, name);
  if (!text || text->empty()) return -1;
  return JXCXMLAdditions::leadingInteger(*text);
}

// Each bound belongs to the upper step: 75 gives highest, 74 gives high and 24 gives low. The -1
// of a missing attribute ends at low too.
JXCSyncQuality qualityForPercent(long percent) {
  if (percent >= 75) return JXCSyncQuality::highest;
  if (percent >= 50) return JXCSyncQuality::high;
  if (percent >= 25) return JXCSyncQuality::medium;
  return JXCSyncQuality::low;
}

// Here each bound belongs to the lower step, unlike the percentages: 192 still gives high, 193
// gives highest, and 64 gives low.
JXCSyncQuality qualityForBitrate(long kbps) {
  if (kbps > 192) return JXCSyncQuality::highest;
  if (kbps > 128) return JXCSyncQuality::high;
  if (kbps > 64) return JXCSyncQuality::medium;
  return JXCSyncQuality::low;
}

// The metadata type a root's type stands for.
JXCSyncItemType typeForRoot(const Ref<JXCRootObject>& root) {
  if (!root) return JXCSyncItemType::unknown;
  switch (root->type()) {
    case JXCObjectType::movie:
      return JXCSyncItemType::movie;
    // For shows and artists the type names the playable kind below the root, episode or track, and
    // not the root's own kind.
    case JXCObjectType::show:
      return JXCSyncItemType::episode;
    case JXCObjectType::artist:
      return JXCSyncItemType::track;
    case JXCObjectType::photo:
      return JXCSyncItemType::photo;
    default:
      return JXCSyncItemType::unknown;
  }
}

// The policy value for an item made from a container; it replaces the 10 a new policy starts with.
// Movies, like unknown types, stay at 10.
std::int32_t policyValueForType(JXCSyncItemType type) {
  switch (type) {
    case JXCSyncItemType::episode:
      return 15;
    case JXCSyncItemType::track:
      return 50;
    case JXCSyncItemType::photo:
      return 100;
    case JXCSyncItemType::clip:
      return 25;
    default:
      return 10;
  }
}

// Only a library section root has a UUID to give. For a null root or another kind the cast gives
// null and the result is none.
MFString sectionUUIDOfRoot(const Ref<JXCRootObject>& root) {
  if (auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(root)) return section->uuid();
  return std::nullopt;
}

// A root that is present decides the title, even if its own title is none; the section lookup runs
// only without a root.
MFString rootTitleFor(const Ref<JXCRootObject>& root, const MFString& sectionUUID) {
  if (root) return root->title();
  if (sectionUUID) return JXCSyncItem::titleForLibrarySectionUUID(sectionUUID);
  return std::nullopt;
}

std::string localized(std::string_view format) { return platform::localizedString(format); }

std::string titleForObject(const JXCBaseObject& object) {
  std::string title = object.title().value_or("");
  switch (object.type()) {
    case JXCObjectType::season:
      // A season is named by its parent's title and its number; its own title is not used.
      return platform::format(localized("%@ - Season %d"), object.parentTitle(), object.index());
    case JXCObjectType::episode: {
      MFString show = object.grandparentTitle();
      // A negative index counts as missing, and the forms run from the most exact to the plainest.
      // Season 2, episode 5 gives "(S02E05)"; without a season, an absolute index of 31 gives
      // "(Episode 31)"; after that the plain index is tried, and last only show and title remain.
      if (object.index() >= 0 && object.parentIndex() >= 0)
        return platform::format(localized("%@ - %@ (S%02dE%02d)"), show, title, object.parentIndex(), object.index());
      if (object.absoluteIndex() >= 0)
        return platform::format(localized("%@ - %@ (Episode %d)"), show, title, object.absoluteIndex());
      if (object.index() >= 0) return platform::format(localized("%@ - %@ (Episode %d)"), show, title, object.index());
      return platform::format(localized("%@ - %@"), show, title);
    }
    case JXCObjectType::album:
      return platform::format(localized("%@ - %@"), object.parentTitle(), title);
    case JXCObjectType::track:
      return platform::format(localized("%@ - %@"), object.grandparentTitle(), title);
    default:
      return title;
  }
}

}  // namespace

// The policy and location fetched here are the new item's own objects, so filling them in place
// changes the item without setting them again.
Ref<JXCSyncItem> JXCSyncItem::withObject(const Ref<platform::Object>& object) {
  auto item = makeRef<JXCSyncItem>();
  Ref<JXCSyncPolicy> policy = item->policy();
  Ref<JXCSyncLocation> location = item->location();
  if (auto container = std::dynamic_pointer_cast<JXCContainer>(object)) {
    item->setServer(container->server());
    Ref<JXCRootObject> root = container->root();
    MFString sectionUUID = container->librarySectionUUID();
    // The section UUID wins, then the root's UUID, then the container's own identifier. The scheme
    // is taken from the container's own identifier whichever of them was chosen.
    MFString identifier = sectionUUID ? sectionUUID : sectionUUIDOfRoot(root);
    location->setIdentifier(identifier ? identifier : container->identifier());
    location->setType(JXCSyncLocationType::directory);
    location->setScheme(JXCSyncLocation::schemeForIdentifier(container->identifier()));
    location->setPath(container->path());
    item->setTitle(container->friendlyName());
    item->setRootTitle(rootTitleFor(root, sectionUUID));
    // The root gives a first guess. The container's own kind overrides it below, and a kind
    // without a case keeps the guess.
    JXCSyncItemType type = typeForRoot(root);
    switch (container->type()) {
      case JXCContainerType::album:
      case JXCContainerType::track:
        type = JXCSyncItemType::track;
        policy->setScope(JXCSyncPolicyScope::all);
        break;
      case JXCContainerType::artist:
        type = JXCSyncItemType::track;
        break;
      case JXCContainerType::movie:
        type = JXCSyncItemType::movie;
        break;
      case JXCContainerType::video:
        type = JXCSyncItemType::clip;
        break;
      case JXCContainerType::episode:
      case JXCContainerType::season:
        type = JXCSyncItemType::episode;
        policy->setScope(JXCSyncPolicyScope::all);
        policy->setUnwatched(true);
        break;
      case JXCContainerType::show:
        type = JXCSyncItemType::episode;
        break;
      case JXCContainerType::photoAlbum:
      case JXCContainerType::photo:
        type = JXCSyncItemType::photo;
        break;
      default:
        break;
    }
    item->setMetadataType(type);
    // The value depends on the final type, so it is set after the switch. An album container ends
    // as track with scope all and value 50; a show container ends as episode with value 15 and the
    // scope the policy started with.
    policy->setValue(policyValueForType(type));
    return item;
  }
  if (auto base = std::dynamic_pointer_cast<JXCBaseObject>(object)) {
    item->setServer(base->server());
    Ref<JXCContainer> container = base->container();
    Ref<JXCRootObject> root = base->root();
    MFString sectionUUID = base->librarySectionUUID();
    MFString identifier = sectionUUID ? sectionUUID : sectionUUIDOfRoot(root);
    // An object may have no container, so the identifier can stay none here.
    if (!identifier && container) identifier = container->identifier();
    location->setIdentifier(identifier);
    location->setType(base->isDirectory() ? JXCSyncLocationType::directory : JXCSyncLocationType::item);
    location->setScheme(JXCSyncLocation::schemeForIdentifier(base->identifier()));
    location->setPath(base->path());
    item->setRootTitle(rootTitleFor(root, sectionUUID));
    item->setTitle(titleForObject(*base));
    JXCSyncItemType type = typeForRoot(root);
    switch (base->type()) {
      case JXCObjectType::movie:
        type = JXCSyncItemType::movie;
        policy->setScope(JXCSyncPolicyScope::all);
        break;
      case JXCObjectType::show:
      case JXCObjectType::season:
        type = JXCSyncItemType::episode;
        policy->setScope(JXCSyncPolicyScope::all);
        policy->setUnwatched(true);
        break;
      case JXCObjectType::episode:
        type = JXCSyncItemType::episode;
        break;
      case JXCObjectType::artist:
      case JXCObjectType::album:
      case JXCObjectType::track:
        type = JXCSyncItemType::track;
        policy->setScope(JXCSyncPolicyScope::all);
        break;
      case JXCObjectType::photo:
      case JXCObjectType::photoAlbum:
        type = JXCSyncItemType::photo;
        break;
      case JXCObjectType::clip:
        type = JXCSyncItemType::clip;
        policy->setScope(JXCSyncPolicyScope::all);
        break;
      default:
        break;
    }
    // No policy value is set in this branch: an item made from a single object keeps the 10 of a
    // new policy, whatever its type.
    item->setMetadataType(type);
    return item;
  }
  // A null object ends here as well, because both casts give null for it.
  JXCLOG("Unable to init a sync item for %@", object);
  JXCLOG("Object type not syncable");
  return nullptr;
}

MFString JXCSyncItem::titleForLibrarySectionUUID(const MFString& uuid) {
  // Without this check a section that has no UUID would match a missing one, since two empty
  // optionals compare equal.
  if (!uuid) return std::nullopt;
  for (const Ref<JXCObject>& object : JXContentManager::sharedManager()->ownedLibrarySections()) {
    auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(object);
    if (section && section->uuid() == uuid) return section->title();
  }
  return std::nullopt;
}

JXCSyncItem::JXCSyncItem()
    : videoQuality_(qualityFromDefaults(JXCSyncQualityVideoKey)),
      audioQuality_(qualityFromDefaults(JXCSyncQualityAudioKey)),
      pictureQuality_(qualityFromDefaults(JXCSyncQualityPictureKey)) {
  // The three children exist from the start, so withObject can fill the policy and location
  // without a null check.
  policy_ = makeRef<JXCSyncPolicy>();
  location_ = makeRef<JXCSyncLocation>();
  status_ = makeRef<JXCSyncStatus>();
}

JXCSyncItem::~JXCSyncItem() = default;

std::span<const std::string_view> JXCSyncItem::validTags() {
  static constexpr std::string_view kTags[] = {"SyncItem"};
  return kTags;
}

void JXCSyncItem::parseAttributes(MFAttributes& attributes) {
  JXCSyncItemModel::parseAttributes(attributes);
  // Without the attribute the type already set stays as it is.
  if (std::optional<std::string> type = attributes.take("metadataType")) setMetadataType(JXCStringAdditions::syncItemTypeValue(*type));
}

void JXCSyncItem::parseXMLElement(xmlNode* element) {
  // The base class reads the attributes first, so the id is known when findServerConfig logs a
  // server it cannot find.
  JXCSyncItemModel::parseXMLElement(element);
  for (xmlNode* child = element ? element->children : nullptr; child; child = child->next) {
    if (!JXCXMLAdditions::isElement(child)) continue;
    std::string_view name = JXCXMLAdditions::name(child);
    if (iequals(name, "Server")) {
      // The identifier is stored before the lookup, which reads it back on an item that has no
      // server yet.
      setServerMachineIdentifier(JXCXMLAdditions::attributeText(child, "machineIdentifier"));
      findServerConfig();
    } else if (iequals(name, "MediaSettings")) {
      readMediaSettings(child);
    } else if (iequals(name, "Policy")) {
      // Read whatever the letter case; written back as "Policy".
      auto policy = makeRef<JXCSyncPolicy>();
      // Policy and Location are read into fresh objects and set only when complete, so a reader on
      // another thread does not meet a half-read one. A failed read marks the whole item as
      // failed, yet the object is still set.
      policy->parseXMLElement(child);
      if (policy->readFailed()) markReadFailed();
      setPolicy(policy);
    } else if (iequals(name, "Location")) {
      auto location = makeRef<JXCSyncLocation>();
      location->parseXMLElement(child);
      if (location->readFailed()) markReadFailed();
      setLocation(location);
    } else if (name == "Status") {
      // When no status object comes back, the present status stays.
      if (Ref<JXCSyncStatus> status = readChild<JXCSyncStatus>(child)) setStatus(status);
    }
  }
}

// All three qualities are set even when attributes are missing, so an element without videoQuality
// turns video to low. Only an item without a MediaSettings element keeps the qualities of the user
// defaults. For example, photoQuality 50 gives high and musicBitrate 128 gives medium.
void JXCSyncItem::readMediaSettings(const xmlNode* element) {
  setVideoQuality(qualityForPercent(percentOrBitrate(element, "videoQuality")));
  setPictureQuality(qualityForPercent(percentOrBitrate(element, "photoQuality")));
  setAudioQuality(qualityForBitrate(percentOrBitrate(element, "musicBitrate")));
}

JXCXMLNodePtr JXCSyncItem::serialize() const {
  JXCXMLNodePtr element = JXCSyncItemModel::serialize();
  // Each getter hands out a strong reference, so a child stays alive while it is written even if
  // another thread replaces it. A null child is left out.
  if (Ref<JXCSyncPolicy> p = policy()) JXCXMLAdditions::addChild(element.get(), p->serialize());
  if (Ref<JXCSyncLocation> l = location()) JXCXMLAdditions::addChild(element.get(), l->serialize());
  if (Ref<JXCSyncStatus> s = status()) JXCXMLAdditions::addChild(element.get(), s->serialize());
  return element;
}

std::string JXCSyncItem::description() const {
  return platform::format("<JXCSyncItem> version: %ld, policy: %@, location: %@", static_cast<long>(version()),
                          policy(), location());
}

Ref<JXCSyncPolicy> JXCSyncItem::policy() const {
  std::lock_guard lock(attributeMutex());
  return policy_;
}
void JXCSyncItem::setPolicy(Ref<JXCSyncPolicy> policy) {
  std::lock_guard lock(attributeMutex());
  // After the swap the parameter holds the old policy and releases it once the lock is gone, so
  // its destructor does not run under the mutex. The location and status setters work the same
  // way.
  policy_.swap(policy);
}
Ref<JXCSyncLocation> JXCSyncItem::location() const {
  std::lock_guard lock(attributeMutex());
  return location_;
}
void JXCSyncItem::setLocation(Ref<JXCSyncLocation> location) {
  std::lock_guard lock(attributeMutex());
  location_.swap(location);
}
Ref<JXCSyncStatus> JXCSyncItem::status() const {
  std::lock_guard lock(attributeMutex());
  return status_;
}
void JXCSyncItem::setStatus(Ref<JXCSyncStatus> status) {
  std::lock_guard lock(attributeMutex());
  status_.swap(status);
}

bool JXCSyncItem::findServerConfig() {
  MFString identifier = serverMachineIdentifier();
  Ref<JXCServer> found = identifier ? JXServerManager::sharedManager()->serverWithIdentifier(*identifier) : nullptr;
  // The result is stored even when it is none, which drops a server set before. The stored
  // identifier is not touched, so a later call can try again.
  setServer(found);
  if (!found) JXCLOG("No sync item (%d) match for server (%@)", id(), identifier);
  return found != nullptr;
}

bool JXCSyncItem::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  // Null or an object of another class fails the cast and is not equal.
  auto item = dynamic_cast<const JXCSyncItem*>(other);
  return item && item->id() == id();
}

MFString JXCSyncItem::serverMachineIdentifier() const {
  // The server is asked before the lock is taken, so its identifier is not fetched under the
  // mutex.
  if (Ref<JXCServer> s = server()) return s->identifier();
  std::lock_guard lock(attributeMutex());
  return serverMachineIdentifier_;
}

void JXCSyncItem::setServerMachineIdentifier(MFString identifier) {
  std::lock_guard lock(attributeMutex());
  serverMachineIdentifier_ = std::move(identifier);
}

JXCSyncQuality JXCSyncItem::quality() const {
  switch (metadataType()) {
    case JXCSyncItemType::track:
      return audioQuality();
    case JXCSyncItemType::photo:
      return pictureQuality();
    default:
      return videoQuality();
  }
}

Ref<JXCSyncItem> JXCSyncItem::editableCopy() const {
  auto copy = makeRef<JXCSyncItem>();
  copy->setTitle(title());
  copy->setRootTitle(rootTitle());
  copy->setSyncItemId(id());
  copy->setVersion(version());
  // Stored as text too, so that a copy of an item without a server object can still look its
  // server up.
  copy->setServerMachineIdentifier(serverMachineIdentifier());
  copy->setServer(server());
  copy->setMetadataType(metadataType());
  // Location and status are shared with the original, so a change made inside them shows in both
  // items. The policy is copied by takeSettingsOf instead.
  copy->setLocation(location());
  copy->setStatus(status());
  copy->takeSettingsOf(*this);
  return copy;
}

void JXCSyncItem::takeSettingsOf(const JXCSyncItem& other) {
  setVersion(other.version());
  setVideoQuality(other.videoQuality());
  setAudioQuality(other.audioQuality());
  setPictureQuality(other.pictureQuality());
  // The values go into a new policy instead of sharing the other item's, so later edits to either
  // stay apart. It is set only once filled, and if the other item has no policy this one gets a
  // fresh default.
  auto policy = makeRef<JXCSyncPolicy>();
  if (Ref<JXCSyncPolicy> theirs = other.policy()) {
    policy->setScope(theirs->scope());
    policy->setValue(theirs->value());
    policy->setUnwatched(theirs->unwatched());
  }
  setPolicy(policy);
}
