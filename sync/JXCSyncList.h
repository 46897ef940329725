// The device's sync list ("SyncList" element): the ordered sync items. The
// attributes "version" and "id" are kept as received and written back.
//
// Threads: the item array is guarded by the list's own lock; syncItems()
// hands out a copy, so walk that copy, never the list.
#pragma once

#include <mutex>
#include <vector>

#include "core/JXCObject.h"

class JXCSyncItem;

#define JXCSyncListModel_ATTRIBUTES(A, V)                      \
  A(MFString, clientIdentifier, setClientIdentifier, "clientIdentifier") \
  A(MFString, clientProfile, setClientProfile, "clientProfile")

class JXCSyncListModel : public JXCObject {
  JXC_MODEL_CLASS(JXCSyncListModel, JXCObject, JXCSyncListModel_ATTRIBUTES)
};

class JXCSyncList : public JXCSyncListModel {
  JXC_CLASS(JXCSyncList, JXCSyncListModel)
 public:
  using Items = std::vector<Ref<JXCSyncItem>>;

  JXCSyncList();
  ~JXCSyncList() override;

  // "SyncList".
  static std::span<const std::string_view> validTags();

  // The attributes, then one item per "SyncItem" inside each "SyncItems",
  // in document order; items directly below the list are not read.
  void parseXMLElement(xmlNode* element) override;
  // The list element with each item's element directly inside it.
  JXCXMLNodePtr serialize() const override;

  Items syncItems() const;
  void setSyncItems(Items items);
  std::size_t count() const;
  // Gives every item without a server its server (findServerConfig).
  void linkServers();
  // The list's lock: held for every change of the items.
  std::recursive_mutex& lock() const { return lock_; }

 private:
  mutable std::recursive_mutex lock_;
  Items syncItems_;
};
