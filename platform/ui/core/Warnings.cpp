#include "platform/ui/core/Warnings.h"

#include "platform/Logging.h"

namespace platform::ui {

namespace {
LogLevel logLevel{kLogLevelWarning};
std::vector<std::string>& recorded() {
  static auto* w = new std::vector<std::string>;
  return *w;
}
}  // namespace

void toolkitWarning(const std::string& message) {
  ZLOG_WARN(logLevel, "%@", message);
  auto& list = recorded();
  // A bounded record: a program that warns forever keeps the newest.
  if (list.size() >= 256) list.erase(list.begin());
  list.push_back(message);
}

const std::vector<std::string>& toolkitWarnings() { return recorded(); }
void clearToolkitWarnings() { recorded().clear(); }

}  // namespace platform::ui
