/*
 * Reads the list's items from XML, writes them back, and keeps them behind a recursive lock.
 * Parsing clears the array and then takes the lock anew for each append, so another thread can see
 * a partly filled list meanwhile. Writing walks a copy from syncItems().
 */
#include "sync/JXCSyncList.h"

#include "sync/JXCSyncItem.h"

JXC_DEFINE_CLASS(JXCSyncListModel)
JXC_DEFINE_CLASS(JXCSyncList)

JXCSyncList::JXCSyncList() = default;
JXCSyncList::~JXCSyncList() = default;

std::span<const std::string_view> JXCSyncList::validTags() {
  static constexpr std::string_view kTags[] = {"SyncList"};
  return kTags;
}

void JXCSyncList::parseXMLElement(xmlNode* element) {
  JXCSyncListModel::parseXMLElement(element);
  {
    std::lock_guard guard(lock_);
    syncItems_.clear();
  }
  for (xmlNode* items : JXCXMLAdditions::elementsForName(element, "SyncItems")) {
    for (xmlNode* child : JXCXMLAdditions::elementsForName(items, "SyncItem")) {
      if (Ref<JXCSyncItem> item = readChild<JXCSyncItem>(child)) {
        std::lock_guard guard(lock_);
        syncItems_.push_back(std::move(item));
      }
    }
  }
}

JXCXMLNodePtr JXCSyncList::serialize() const {
  JXCXMLNodePtr element = JXCSyncListModel::serialize();
  JXCXMLNodePtr items = JXCXMLAdditions::elementWithName("SyncItems");
  for (const Ref<JXCSyncItem>& item : syncItems()) JXCXMLAdditions::addChild(items.get(), item->serialize());
  JXCXMLAdditions::addChild(element.get(), std::move(items));
  return element;
}

JXCSyncList::Items JXCSyncList::syncItems() const {
  std::lock_guard guard(lock_);
  return syncItems_;
}

void JXCSyncList::setSyncItems(Items items) {
  std::lock_guard guard(lock_);
  // The swap leaves the old items in the parameter, which outlives the guard, so they are released
  // after the lock is dropped.
  syncItems_.swap(items);
}

std::size_t JXCSyncList::count() const {
  std::lock_guard guard(lock_);
  return syncItems_.size();
}

void JXCSyncList::linkServers() {
  // The lock stays held through findServerConfig; being recursive, it lets that call read this
  // list on the same thread.
  std::lock_guard guard(lock_);
  for (const Ref<JXCSyncItem>& item : syncItems_)
    if (!item->server()) item->findServerConfig();
}
