// The device's sync list ("SyncList" element): the ordered sync items. The
// attributes "version" and "id" are kept as received and written back
// (the unsigned fields below are not filled from the document).
//
// Threads: the item array is guarded by the list's own lock; syncItems()
// hands out a copy, so walk that copy, never the list.
#pragma once

#include <atomic>
#include <cstdint>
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
  // The list element with the items' elements inside one "SyncItems"
  // element, the form the reader takes, so a written list reads back whole.
  JXCXMLNodePtr serialize() const override;

  // A new list: version all ones, id 0. Nothing reads them.
  std::uint32_t version() const { return version_.load(); }
  void setVersion(std::uint32_t version) { version_.store(version); }
  std::uint32_t id() const { return syncListId_.load(); }
  void setSyncListId(std::uint32_t id) { syncListId_.store(id); }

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
  std::atomic<std::uint32_t> version_{0xFFFFFFFFu};
  std::atomic<std::uint32_t> syncListId_{0};
};
