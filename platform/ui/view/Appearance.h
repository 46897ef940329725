// Appearance proxies: settings recorded for a class of view (optionally
// only inside containers of a class) that every such view takes when it
// first moves into a window, unless it was given its own value first.
// Values are kept by key ("barStyle", "tintColor", "backgroundImage:0:0",
// ...); each view class reads the keys it knows. Main thread only.
#pragma once

#include <any>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

class View;

class Appearance {
 public:
  // The proxy of the views of `className` (the toolkit class the setting is
  // for: "Toolbar", "NavigationBar", "SearchBar", ...).
  static Appearance& forClass(std::string_view className);
  // The same, for views inside an ancestor that answers `containerName`
  // (View::appearanceContainerNames()).
  static Appearance& forClassContainedIn(std::string_view className, std::string_view containerName);
  // Forgets every proxy (tests).
  static void resetAll();

  void set(const std::string& key, std::any value);
  const std::any* get(const std::string& key) const;
  const std::map<std::string, std::any>& values() const { return values_; }

  // The value `view` takes for `key` of `className`: the proxy of the
  // nearest matching container first, then the plain one.
  static const std::any* valueFor(const View& view, std::string_view className, const std::string& key);
  template <class T>
  static std::optional<T> valueFor(const View& view, std::string_view className, const std::string& key) {
    const std::any* v = valueFor(view, className, key);
    if (!v) return std::nullopt;
    if (auto* t = std::any_cast<T>(v)) return *t;
    return std::nullopt;
  }

 private:
  std::map<std::string, std::any> values_;
};

}  // namespace platform::ui
