#include "sync/JXCSyncItem.h"

#include <libxml/tree.h>

#include <cctype>

#include "core/JXCStringAdditions.h"
#include "platform/Format.h"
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

JXCSyncQuality qualityForPercent(long percent) {
  if (percent >= 75) return JXCSyncQuality::highest;
  if (percent >= 50) return JXCSyncQuality::high;
  if (percent >= 25) return JXCSyncQuality::medium;
  return JXCSyncQuality::low;
}

JXCSyncQuality qualityForBitrate(long kbps) {
  if (kbps > 192) return JXCSyncQuality::highest;
  if (kbps > 128) return JXCSyncQuality::high;
  if (kbps > 64) return JXCSyncQuality::medium;
  return JXCSyncQuality::low;
}

}  // namespace

JXCSyncItem::JXCSyncItem()
    : videoQuality_(qualityFromDefaults(JXCSyncQualityVideoKey)),
      audioQuality_(qualityFromDefaults(JXCSyncQualityAudioKey)),
      pictureQuality_(qualityFromDefaults(JXCSyncQualityPictureKey)) {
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
  if (std::optional<std::string> type = attributes.take("metadataType")) setMetadataType(JXCStringAdditions::syncItemTypeValue(*type));
}

void JXCSyncItem::parseXMLElement(xmlNode* element) {
  JXCSyncItemModel::parseXMLElement(element);
  for (xmlNode* child = element ? element->children : nullptr; child; child = child->next) {
    if (!JXCXMLAdditions::isElement(child)) continue;
    std::string_view name = JXCXMLAdditions::name(child);
    if (iequals(name, "Server")) {
      setServerMachineIdentifier(JXCXMLAdditions::attributeText(child, "machineIdentifier"));
      findServerConfig();
    } else if (iequals(name, "MediaSettings")) {
      readMediaSettings(child);
    } else if (iequals(name, "Policy")) {
      // Read whatever the letter case; written back as "Policy".
      auto policy = makeRef<JXCSyncPolicy>();
      policy->parseXMLElement(child);
      if (policy->readFailed()) markReadFailed();
      setPolicy(policy);
    } else if (iequals(name, "Location")) {
      auto location = makeRef<JXCSyncLocation>();
      location->parseXMLElement(child);
      if (location->readFailed()) markReadFailed();
      setLocation(location);
    } else if (name == "Status") {
      if (Ref<JXCSyncStatus> status = readChild<JXCSyncStatus>(child)) setStatus(status);
    }
  }
}

void JXCSyncItem::readMediaSettings(const xmlNode* element) {
  setVideoQuality(qualityForPercent(percentOrBitrate(element, "videoQuality")));
  setPictureQuality(qualityForPercent(percentOrBitrate(element, "photoQuality")));
  setAudioQuality(qualityForBitrate(percentOrBitrate(element, "musicBitrate")));
}

JXCXMLNodePtr JXCSyncItem::serialize() const {
  JXCXMLNodePtr element = JXCSyncItemModel::serialize();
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
  setServer(found);
  if (!found) JXCLOG("No sync item (%d) match for server (%@)", id(), identifier);
  return found != nullptr;
}

bool JXCSyncItem::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  auto item = dynamic_cast<const JXCSyncItem*>(other);
  return item && item->id() == id();
}

MFString JXCSyncItem::serverMachineIdentifier() const {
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
