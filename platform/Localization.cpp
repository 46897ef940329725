/*
 * Keeps one process-wide string table as an immutable shared dictionary: lookups copy the pointer
 * under the mutex and search without it, while writers publish a new dictionary.
 */
#include "platform/Localization.h"

#include <memory>
#include <mutex>

namespace platform {

namespace {
// Never freed, so that lookups during static destruction still find a live mutex.
std::mutex& tableMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<const Dictionary>& table() {
  static auto* t = new std::shared_ptr<const Dictionary>(std::make_shared<const Dictionary>());
  return *t;
}
}  // namespace

std::string localizedString(std::string_view key) {
  std::shared_ptr<const Dictionary> current;
  {
    std::lock_guard lock(tableMutex());
    current = table();
  }
  auto it = current->find(key);
  if (it != current->end())
    if (auto s = it->second.string()) return *s;
  return std::string(key);
}

void setLocalizationTable(Dictionary newTable) {
  auto next = std::make_shared<const Dictionary>(std::move(newTable));
  std::lock_guard lock(tableMutex());
  table() = std::move(next);
}

void addLocalizationEntries(const Dictionary& entries) {
  std::lock_guard lock(tableMutex());
  // Copied under the lock, or two concurrent additions could lose one another's entries.
  auto next = std::make_shared<Dictionary>(*table());
  for (const auto& [key, value] : entries) next->emplace(key, value);
  table() = std::move(next);
}

}  // namespace platform
