#include "remote/JXCZelkPlayerConnection.h"

#include <algorithm>
#include <charconv>

#include "servers/JXCService.h"
#include "platform/Format.h"

namespace {

constexpr const char* kCapabilitiesHeader = "Protocol-Capabilities";
constexpr const char* kProtocolVersionHeader = "Protocol-Version";
constexpr const char* kProductHeader = "Product";

std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The leading number of the text (blanks before it skipped), 0 without one.
long leadingInteger(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return 0;
  const char* first = text.data() + start;
  if (*first == '+') ++first;
  long value = 0;
  auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  (void)end;
  return error == std::errc() ? value : 0;
}

std::string joined(const std::optional<std::vector<std::string>>& parts) {
  std::string text;
  if (!parts) return text;
  for (size_t i = 0; i < parts->size(); ++i) {
    if (i) text += ",";
    text += (*parts)[i];
  }
  return text;
}

}  // namespace

JXCZelkPlayerConnection::JXCZelkPlayerConnection() = default;
JXCZelkPlayerConnection::~JXCZelkPlayerConnection() = default;

Ref<JXCZelkPlayerConnection> JXCZelkPlayerConnection::withService(const Ref<JXCService>& service) {
  auto connection = makeRef<JXCZelkPlayerConnection>();
  connection->setService(service);
  return connection;
}

bool JXCZelkPlayerConnection::isKindOfReceiverClass(const platform::Object* other) const {
  return dynamic_cast<const JXCZelkPlayerConnection*>(other) != nullptr;
}

Ref<JXCService> JXCZelkPlayerConnection::service() const {
  std::lock_guard lock(mutex_);
  return service_;
}

void JXCZelkPlayerConnection::setService(const Ref<JXCService>& service) {
  std::optional<std::vector<std::string>> capabilities;
  long version = 0;
  if (service) {
    auto headers = service->headers();
    if (auto it = headers.find(kCapabilitiesHeader); it != headers.end()) capabilities = splitAtCommas(it->second);
    if (auto it = headers.find(kProtocolVersionHeader); it != headers.end()) version = leadingInteger(it->second);
  }
  std::lock_guard lock(mutex_);
  service_ = service;
  capabilities_ = std::move(capabilities);
  protocolVersion_ = version;
}

std::optional<std::vector<std::string>> JXCZelkPlayerConnection::capabilities() const {
  std::lock_guard lock(mutex_);
  return capabilities_;
}

long JXCZelkPlayerConnection::protocolVersion() const {
  std::lock_guard lock(mutex_);
  return protocolVersion_;
}

void JXCZelkPlayerConnection::updateValuesFromConnection(const Ref<JXCPlayerConnection>& other) {
  auto companion = std::dynamic_pointer_cast<JXCZelkPlayerConnection>(other);
  if (!companion || companion.get() == this) return;
  setService(companion->service());
}

std::optional<std::string> JXCZelkPlayerConnection::identifier() const {
  auto service = this->service();
  return service ? std::optional<std::string>(service->identifier()) : std::nullopt;
}

std::optional<std::string> JXCZelkPlayerConnection::friendlyName() const {
  auto service = this->service();
  return service ? std::optional<std::string>(service->name()) : std::nullopt;
}

std::optional<std::string> JXCZelkPlayerConnection::product() const {
  auto service = this->service();
  if (!service) return std::nullopt;
  auto headers = service->headers();
  auto it = headers.find(kProductHeader);
  return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<std::string> JXCZelkPlayerConnection::clientName() const { return product(); }

std::optional<std::string> JXCZelkPlayerConnection::address() const {
  auto service = this->service();
  return service ? std::optional<std::string>(service->host()) : std::nullopt;
}

long JXCZelkPlayerConnection::port() const {
  auto service = this->service();
  return service ? static_cast<long>(service->port()) : 0;
}

bool JXCZelkPlayerConnection::contains(const std::optional<std::vector<std::string>>& capabilities,
                                       const std::string& capability) {
  return capabilities && std::find(capabilities->begin(), capabilities->end(), capability) != capabilities->end();
}

bool JXCZelkPlayerConnection::wantsButtonNavigation() const {
  if (protocolVersion() == 0) return true;
  return contains(capabilities(), "navigation");
}

bool JXCZelkPlayerConnection::supportsPlayQueues() const { return contains(capabilities(), "playqueues"); }

bool JXCZelkPlayerConnection::hasDynamicState() const {
  if (contains(capabilities(), "timeline")) return true;
  auto product = this->product();
  return product && *product == "Zelk Home Theater";
}

std::string JXCZelkPlayerConnection::description() const {
  return platform::format(
      "%@ { friendlyName = \"%@\", identifier = \"%@\", address = \"%@\", port = \"%ld\", clientName = \"%@\", "
      "capabilities = \"%@\", hasDynamicState = \"%d\", wantsButtonNavigation = \"%d\" }",
      platform::Object::description(), friendlyName(), identifier(), address(), port(), clientName(),
      joined(capabilities()), hasDynamicState() ? 1 : 0, wantsButtonNavigation() ? 1 : 0);
}
