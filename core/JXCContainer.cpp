#include "core/JXCContainer.h"

#include <libxml/tree.h>

#include "core/JXCErrorResponse.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCXMLDocument.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCNextPageObject.h"
#include "model/JXCRootObject.h"
#include "servers/JXCServer.h"

JXC_DEFINE_CLASS(JXCContainerModel)
JXC_DEFINE_CLASS(JXCContainer)

namespace {
constexpr std::string_view kLibrarySectionsPath = "/library/sections";
}

JXCContainer::JXCContainer() = default;
JXCContainer::~JXCContainer() = default;

std::span<const std::string_view> JXCContainer::validTags() {
  static constexpr std::string_view kTags[] = {"MediaContainer", "ASContainer", "CloudSyncFileContainer"};
  return kTags;
}

void JXCContainer::registerKeys(platform::KeyTable& table) {
  table.add("type", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCContainer&>(o).type());
  });
  table.add("childCount", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCContainer&>(o).childCount());
  });
}

Ref<JXCContainer> JXCContainer::containerWithTitle(std::string title) {
  auto container = makeRef<JXCContainer>();
  container->setTitles({std::move(title)});
  return container;
}

Ref<JXCContainer> JXCContainer::containerWithIdentifier(std::string identifier) {
  auto container = makeRef<JXCContainer>();
  container->setIdentifier(std::move(identifier));
  return container;
}

bool JXCContainer::loadXMLData(std::string_view bytes) {
  auto document = JXCXMLDocument::withData(bytes);
  if (!document) return false;
  return loadXMLElement(document->rootElement());
}

bool JXCContainer::loadXMLData(const platform::Bytes& bytes) {
  return loadXMLData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool JXCContainer::loadXMLElement(xmlNode* root) {
  if (!JXCXMLAdditions::isElement(root)) return false;
  std::string_view name = JXCXMLAdditions::name(root);
  if (modelClass().acceptsTag(name)) {
    setTag(std::string(name));
    parseXMLElement(root);
    return true;
  }
  if (name == "Response") {
    setError(JXCErrorResponse::withXMLElement(root));
    return true;
  }
  return false;
}

void JXCContainer::parseAttributes(MFAttributes& attributes) {
  JXCContainerModel::parseAttributes(attributes);
  std::vector<std::string> titles;
  for (const char* name : {"title1", "title2"}) {
    auto text = attributes.find(name);
    if (text && !text->empty()) titles.push_back(*attributes.take(name));
  }
  setTitles(std::move(titles));
  setType(JXCStringAdditions::containerTypeValue(attributes.find("viewGroup")));
  attributes.remove("viewGroup");
}

void JXCContainer::parseXMLElement(xmlNode* element) {
  JXCContainerModel::parseXMLElement(element);
  Ref<JXCContainer> self = std::static_pointer_cast<JXCContainer>(weak_from_this().lock());
  Ref<JXCServer> listServer = server();
  bool sectionList = path() == kLibrarySectionsPath;
  Children children;
  std::map<std::string, std::int32_t, std::less<>> keys;
  std::vector<Ref<JXCDirectoryObject>> search;
  Ref<JXCNextPageObject> nextPage;
  for (xmlNode* child = element ? element->children : nullptr; child; child = child->next) {
    if (!JXCXMLAdditions::isElement(child)) continue;
    Ref<JXCObject> object = sectionList
                                ? JXCObject::objectForXMLElement(child, JXCLibrarySectionObject::staticClass())
                                : JXCObject::objectForXMLElement(child);
    if (!object) continue;
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(object);
    object->setServer(listServer);
    if (item) {
      item->setContainer(self);
      if (auto more = std::dynamic_pointer_cast<JXCNextPageObject>(item)) {
        nextPage = more;
        continue;
      }
      auto directory = std::dynamic_pointer_cast<JXCDirectoryObject>(item);
      if (directory && directory->search() &&
          (directory->identifier() == JXCLibraryPluginIdentifier || directory->term())) {
        search.push_back(directory);
        continue;
      }
      if (MFString key = item->key()) keys[*key] = static_cast<std::int32_t>(children.size());
    }
    children.push_back(std::move(object));
  }
  MFString listPath = path();
  for (const auto& s : search) s->setContainerPath(listPath);
  {
    std::lock_guard<std::mutex> lock(attributeMutex());
    searchObjects_ = std::move(search);
    if (nextPage) nextPageObject_ = std::move(nextPage);
  }
  storeChildren(std::move(children), std::move(keys));
}

JXCXMLNodePtr JXCContainer::serialize() const {
  JXCXMLNodePtr element = JXCContainerModel::serialize();
  xmlNode* e = element.get();
  if (type() != JXCContainerType::none) {
    if (auto text = JXCStringAdditions::stringWithContainerType(type())) {
      JXCXMLAdditions::addAttributeWithName(e, "type", *text);
      JXCXMLAdditions::addAttributeWithName(e, "viewGroup", *text);
    }
  }
  std::vector<std::string> t = titles();
  if (t.size() == 1) {
    JXCXMLAdditions::addAttributeWithName(e, "title1", t[0]);
  } else if (t.size() >= 2) {
    JXCXMLAdditions::addAttributeWithName(e, "title1", t[t.size() - 2]);
    JXCXMLAdditions::addAttributeWithName(e, "title2", t[t.size() - 1]);
  }
  Children list = children();
  for (const auto& child : list) JXCXMLAdditions::addChild(e, child->serialize());
  JXCXMLAdditions::addAttributeWithName(e, "size", std::to_string(list.size()));
  return element;
}

Ref<JXCServer> JXCContainer::server() const {
  if (Ref<JXCServer> own = JXCContainerModel::server()) return own;
  if (Ref<JXCDirectoryObject> s = source()) {
    if (Ref<JXCServer> fromSource = s->server()) return fromSource;
  }
  Ref<JXCContainer> p = parent();
  return p ? p->server() : nullptr;
}

Ref<JXCDirectoryObject> JXCContainer::source() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return source_;
}

void JXCContainer::setSource(Ref<JXCDirectoryObject> source) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  source_.swap(source);
}

Ref<JXCContainer> JXCContainer::parent() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return parent_;
}

void JXCContainer::setParent(Ref<JXCContainer> parent) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  parent_.swap(parent);
}

Ref<JXCRootObject> JXCContainer::root() const {
  Ref<JXCDirectoryObject> s;
  {
    std::lock_guard<std::mutex> lock(attributeMutex());
    if (root_) return root_;
    s = source_;
  }
  if (!s) return nullptr;
  if (auto asRoot = std::dynamic_pointer_cast<JXCRootObject>(s)) return asRoot;
  return s->root();
}

void JXCContainer::setRoot(Ref<JXCRootObject> root) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  root_.swap(root);
}

std::vector<std::string> JXCContainer::titles() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return titles_;
}

void JXCContainer::setTitles(std::vector<std::string> titles) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  titles_.swap(titles);
}

JXCContainer::Children JXCContainer::children() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return children_;
}

std::size_t JXCContainer::childCount() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return children_.size();
}

void JXCContainer::storeChildren(Children children, std::map<std::string, std::int32_t, std::less<>> keys) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  children_.swap(children);
  indexesOfKeys_.swap(keys);
  // The old lists are released when the arguments go, outside the lock.
}

void JXCContainer::setChildren(Children children) {
  std::map<std::string, std::int32_t, std::less<>> keys;
  for (std::size_t i = 0; i < children.size(); ++i) {
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(children[i]);
    if (!item) continue;
    if (MFString key = item->key()) keys[*key] = static_cast<std::int32_t>(i);
  }
  storeChildren(std::move(children), std::move(keys));
}

void JXCContainer::addObject(const Ref<JXCObject>& object) {
  if (!object) return;
  if (auto item = std::dynamic_pointer_cast<JXCBaseObject>(object)) {
    // Resolved while the object still answers through its old list.
    item->provider();
    item->setContainer(std::static_pointer_cast<JXCContainer>(weak_from_this().lock()));
  }
  object->setServer(server());
  Children list = children();
  list.push_back(object);
  setChildren(std::move(list));
}

std::int32_t JXCContainer::indexOfObjectWithKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  auto it = indexesOfKeys_.find(key);
  return it == indexesOfKeys_.end() ? kNotFound : it->second;
}

Ref<JXCErrorResponse> JXCContainer::error() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return error_;
}

void JXCContainer::setError(Ref<JXCErrorResponse> error) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  error_.swap(error);
}

Ref<JXCNextPageObject> JXCContainer::nextPageObject() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return nextPageObject_;
}

void JXCContainer::setNextPageObject(Ref<JXCNextPageObject> nextPage) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  nextPageObject_.swap(nextPage);
}

std::vector<Ref<JXCDirectoryObject>> JXCContainer::searchObjects() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return searchObjects_;
}
