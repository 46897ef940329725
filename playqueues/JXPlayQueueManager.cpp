#include "playqueues/JXPlayQueueManager.h"

#include <libxml/tree.h>

#include "core/JXCContainer.h"
#include "core/JXCXMLAdditions.h"
#include "core/JXCXMLDocument.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlaylist.h"

namespace {

std::string_view asText(const platform::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// An attribute's leading integer; unset when the attribute is absent.
std::int32_t queueField(const JXCAttributeMap& attributes, std::string_view name) {
  std::optional<std::string> text = attributes.find(name);
  return text ? static_cast<std::int32_t>(JXCXMLAdditions::leadingInteger(*text)) : JXCPlayQueue::kUnset;
}

}  // namespace

Ref<JXPlayQueueManager> JXPlayQueueManager::sharedManager() {
  static auto* manager = new Ref<JXPlayQueueManager>(makeRef<JXPlayQueueManager>());
  return *manager;
}

JXPlayQueueManager::JXPlayQueueManager() = default;
JXPlayQueueManager::~JXPlayQueueManager() = default;

Ref<JXCPlayQueue> JXPlayQueueManager::playQueueFromData(std::string_view body, const Ref<JXCServer>& server,
                                                        std::string_view path) const {
  std::unique_ptr<JXCXMLDocument> document = JXCXMLDocument::withData(body);
  xmlNode* root = document ? document->rootElement() : nullptr;
  auto container = makeRef<JXCContainer>();
  container->setServer(server);
  container->setPath(std::string(path));
  if (root) container->loadXMLElement(root);
  if (container->childCount() == 0) return nullptr;

  const JXCAttributeMap attributes = JXCXMLAdditions::attributeDictionary(root);
  Ref<JXCPlayQueue> queue = JXCPlayQueue::playQueueWithContainer(container);
  queue->setVersion(queueField(attributes, "playQueueVersion"));
  queue->setIden(queueField(attributes, "playQueueID"));
  queue->setSelectedItemIden(queueField(attributes, "playQueueSelectedItemID"));
  queue->setLastAddedItemIden(queueField(attributes, "playQueueLastAddedItemID"));
  queue->setTotalCount(queueField(attributes, "playQueueTotalCount"));
  queue->setSelectedItemOffset(queueField(attributes, "playQueueSelectedItemOffset"));
  queue->populateUpNextObjects();
  return queue;
}

Ref<JXCPlayQueue> JXPlayQueueManager::playQueueFromData(const platform::Bytes& body, const Ref<JXCServer>& server,
                                                        std::string_view path) const {
  return playQueueFromData(asText(body), server, path);
}

Ref<JXCPlaylist> JXPlayQueueManager::playlistFromData(std::string_view body, const Ref<JXCServer>& server) const {
  std::unique_ptr<JXCXMLDocument> document = JXCXMLDocument::withData(body);
  xmlNode* root = document ? document->rootElement() : nullptr;
  xmlNode* first = nullptr;
  for (xmlNode* child = root ? root->children : nullptr; child && !first; child = child->next)
    if (child->type == XML_ELEMENT_NODE) first = child;
  const JXCAttributeMap attributes = JXCXMLAdditions::attributeDictionary(first);
  if (attributes.empty()) return nullptr;
  return JXCPlaylist::playlistWithAttributes(attributes, server);
}

Ref<JXCPlaylist> JXPlayQueueManager::playlistFromData(const platform::Bytes& body,
                                                      const Ref<JXCServer>& server) const {
  return playlistFromData(asText(body), server);
}
