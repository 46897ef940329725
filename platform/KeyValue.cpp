/*
 * Registers properties in a vector, with an index from name to position, and resolves a name
 * through the chain of parent tables.
 */
#include "platform/KeyValue.h"

#include <unordered_set>

namespace platform {

void KeyTable::add(std::string name, Getter get, Setter set, int tag) {
  auto it = index_.find(name);
  // A name registered again takes over its old slot, so positions held in the index stay right and
  // the key keeps its place in allKeys.
  if (it != index_.end()) {
    entries_[it->second] = Entry{std::move(name), std::move(get), std::move(set), tag};
    return;
  }
  index_.emplace(name, entries_.size());
  entries_.push_back(Entry{std::move(name), std::move(get), std::move(set), tag});
}

const KeyTable::Entry* KeyTable::find(std::string_view name) const {
  for (const KeyTable* t = this; t; t = t->parent_) {
    auto it = t->index_.find(name);
    if (it != t->index_.end()) return &t->entries_[it->second];
  }
  return nullptr;
}

std::vector<std::string> KeyTable::allKeys() const {
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (const KeyTable* t = this; t; t = t->parent_)
    for (const auto& e : t->entries_)
      if (seen.insert(e.name).second) keys.push_back(e.name);
  return keys;
}

}  // namespace platform
