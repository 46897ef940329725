/*
 * Keeps appearance settings in one process-wide map keyed by class and container, and looks them
 * up for a view by walking its superviews. Setters fill a proxy through forClass or
 * forClassContainedIn; readers call valueFor, which takes the nearest container's value before the
 * plain one.
 */
#include "platform/ui/view/Appearance.h"

#include <algorithm>

#include "platform/ui/view/View.h"

namespace platform::ui {

namespace {
// (class, container) -> proxy; container "" is the plain proxy.
std::map<std::pair<std::string, std::string>, Appearance, std::less<>>& proxies() {
  static auto* p = new std::map<std::pair<std::string, std::string>, Appearance, std::less<>>;
  return *p;
}
}  // namespace

Appearance& Appearance::forClass(std::string_view className) { return forClassContainedIn(className, ""); }

Appearance& Appearance::forClassContainedIn(std::string_view className, std::string_view containerName) {
  // The first request creates an empty proxy. The reference stays good while others are added,
  // since map nodes don't move, but resetAll ends it.
  return proxies()[{std::string(className), std::string(containerName)}];
}

void Appearance::resetAll() { proxies().clear(); }

void Appearance::set(const std::string& key, std::any value) { values_[key] = std::move(value); }

const std::any* Appearance::get(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

const std::any* Appearance::valueFor(const View& view, std::string_view className, const std::string& key) {
  auto& all = proxies();
  // The walk starts at the superview, so a view is not its own container.
  for (const View* v = view.superview(); v; v = v->superview()) {
    for (auto& name : v->appearanceContainerNames()) {
      auto it = all.find(std::pair<std::string, std::string>{std::string(className), name});
      if (it == all.end()) continue;
      if (auto* value = it->second.get(key)) return value;
    }
  }
  auto it = all.find(std::pair<std::string, std::string>{std::string(className), std::string()});
  return it == all.end() ? nullptr : it->second.get(key);
}

}  // namespace platform::ui
