/*
 * Describes kinds of LAN services and builds the records of those found. A finder asks a kind's
 * descriptor for ports, address and content type, then hands it the headers of each reply;
 * serviceWithHost() reads the fields and calls the virtual makeService(), so the most derived kind
 * decides which record class is built. serviceClass() gives the single descriptor of a class and
 * recordClass() that of a record, which ties the two hierarchies together. Descriptors hold no
 * state and are compared by address; a record guards its changing fields with its own mutex.
 */
#include "servers/JXCService.h"

#include <functional>

#include "core/JXCNetworkEndpoints.h"
#include "platform/Format.h"
#include "platform/Logging.h"

namespace {

platform::LogLevel gPlayerServiceLogLevel{platform::kLogLevelInfo};

// Builds the one T on first use and never deletes it, so references stay valid until the process
// ends. The function-local static makes sure that first calls from several threads still build a
// single object, which matters because its address is its identity.
template <class T>
const T& descriptor() {
  static const T* instance = new T();
  return *instance;
}

}  // namespace

// ---- Service classes

JXCServiceClass::~JXCServiceClass() = default;

std::string JXCServiceClass::name() const { return "JXCService"; }
const JXCServiceClass* JXCServiceClass::superclass() const { return nullptr; }

// Walks up from this class and compares addresses. For the player kind the chain is
// JXCZelkPlayerService, JXCZelkService, JXCService, nullptr, so it counts as a JXCService but not
// as a JXCZelkServerService. A new kind must return its parent's serviceClass() from superclass(),
// or the chain skips that parent.
bool JXCServiceClass::isSubclassOfClass(const JXCServiceClass& other) const {
  for (const JXCServiceClass* c = this; c; c = c->superclass())
    if (c == &other) return true;
  return false;
}

std::optional<std::string> JXCServiceClass::contentType() const { return std::nullopt; }
std::uint16_t JXCServiceClass::advertizingPort() const { return 0; }
// Goes through the virtual call, so a kind that overrides only advertizingPort() listens on that
// same port.
std::uint16_t JXCServiceClass::listeningPort() const { return advertizingPort(); }
std::optional<platform::Dictionary> JXCServiceClass::searchHeaders() const { return std::nullopt; }
// Read from the current endpoints on each call, so a changed address applies from the next search
// on.
std::string JXCServiceClass::HTTPHost() const {
  return JXCNetworkEndpoints::current().discoveryAddress;
}
bool JXCServiceClass::isMulticastService() const { return false; }

// The root kind knows no reply format and turns down every reply.
Ref<JXCService> JXCServiceClass::serviceWithHost(const std::string&,
                                                 const JXCServiceHeaders&) const {
  return nullptr;
}

Ref<JXCService> JXCServiceClass::makeService(std::string identifier, std::string name,
                                             std::string version, std::string host,
                                             unsigned port, JXCServiceHeaders headers,
                                             platform::Date updatedAt) const {
  return makeRef<JXCService>(std::move(identifier), std::move(name), std::move(version),
                             std::move(host), port, std::move(headers), updatedAt);
}

std::string JXCZelkServiceClass::name() const { return "JXCZelkService"; }
const JXCServiceClass* JXCZelkServiceClass::superclass() const {
  return &JXCService::serviceClass();
}
std::uint16_t JXCZelkServiceClass::listeningPort() const {
  // An advertizing port of 32414 gives 32415. The sum is an int, so 65535 becomes 65536 and the
  // cast wraps it to 0.
  return static_cast<std::uint16_t>(advertizingPort() + 1);
}

// Shared by the kinds below, which differ only in content type and record class. The host is the
// one passed in, not a header; a missing content type or headers that don't yield the fields give
// null.
Ref<JXCService> JXCZelkServiceClass::serviceWithHost(const std::string& host,
                                                     const JXCServiceHeaders& headers) const {
  const auto type = contentType();
  if (!type) return nullptr;
  auto fields = JXCDiscoveryServiceFieldsFromHeaders(headers, *type);
  if (!fields) return nullptr;
  // Virtual call: on the server descriptor this builds a JXCZelkServerService, though the code
  // stands in the parent.
  return makeService(std::move(fields->identifier), std::move(fields->name),
                     std::move(fields->version), host, fields->port, std::move(fields->headers),
                     platform::Date(static_cast<double>(fields->updatedAt)));
}

Ref<JXCService> JXCZelkServiceClass::makeService(std::string identifier, std::string name,
                                                 std::string version, std::string host,
                                                 unsigned port, JXCServiceHeaders headers,
                                                 platform::Date updatedAt) const {
  return makeRef<JXCZelkService>(std::move(identifier), std::move(name), std::move(version),
                                 std::move(host), port, std::move(headers), updatedAt);
}

std::string JXCZelkServerServiceClass::name() const { return "JXCZelkServerService"; }
const JXCServiceClass* JXCZelkServerServiceClass::superclass() const {
  return &JXCZelkService::serviceClass();
}
std::optional<std::string> JXCZelkServerServiceClass::contentType() const {
  return "zelk/media-server";
}
std::uint16_t JXCZelkServerServiceClass::advertizingPort() const {
  return JXCNetworkEndpoints::current().serverDiscoveryPort;
}
// Must be overridden along with the content type. The inherited version would build a plain
// JXCZelkService, whose recordClass() is the parent's descriptor, and equality, hash and class
// name all follow from that.
Ref<JXCService> JXCZelkServerServiceClass::makeService(std::string identifier, std::string name,
                                                       std::string version, std::string host,
                                                       unsigned port, JXCServiceHeaders headers,
                                                       platform::Date updatedAt) const {
  return makeRef<JXCZelkServerService>(std::move(identifier), std::move(name),
                                       std::move(version), std::move(host), port,
                                       std::move(headers), updatedAt);
}

std::string JXCZelkPlayerServiceClass::name() const { return "JXCZelkPlayerService"; }
const JXCServiceClass* JXCZelkPlayerServiceClass::superclass() const {
  return &JXCZelkService::serviceClass();
}
std::optional<std::string> JXCZelkPlayerServiceClass::contentType() const {
  return "zelk/media-player";
}
std::uint16_t JXCZelkPlayerServiceClass::advertizingPort() const {
  return JXCNetworkEndpoints::current().playerDiscoveryPort;
}
Ref<JXCService> JXCZelkPlayerServiceClass::makeService(std::string identifier, std::string name,
                                                       std::string version, std::string host,
                                                       unsigned port, JXCServiceHeaders headers,
                                                       platform::Date updatedAt) const {
  return makeRef<JXCZelkPlayerService>(std::move(identifier), std::move(name),
                                       std::move(version), std::move(host), port,
                                       std::move(headers), updatedAt);
}

// ---- Records

const JXCServiceClass& JXCService::serviceClass() { return descriptor<JXCServiceClass>(); }
// serviceClass() is static and resolves to the one of this class, so each subclass needs its own
// pair of both functions; with only the static one, its records would still report the parent's
// descriptor.
const JXCServiceClass& JXCService::recordClass() const { return serviceClass(); }

// lastSeenAt starts at the present moment, whatever updatedAt says, so that a new record isn't
// already expired when a finder first checks it.
JXCService::JXCService(std::string identifier, std::string name, std::string version,
                       std::string host, unsigned port, JXCServiceHeaders headers,
                       platform::Date updatedAt)
    : identifier_(std::move(identifier)),
      name_(std::move(name)),
      version_(std::move(version)),
      host_(std::move(host)),
      port_(port),
      headers_(std::move(headers)),
      updatedAt_(updatedAt),
      lastSeenAt_(platform::Date::now()) {}

JXCService::~JXCService() = default;

// No lock: the identifier is const and set before the record can be shared.
std::string JXCService::identifier() const { return identifier_; }

std::string JXCService::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

std::string JXCService::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

std::string JXCService::host() const {
  std::lock_guard lock(mutex_);
  return host_;
}

unsigned JXCService::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

JXCServiceHeaders JXCService::headers() const {
  std::lock_guard lock(mutex_);
  return headers_;
}

platform::Date JXCService::updatedAt() const {
  std::lock_guard lock(mutex_);
  return updatedAt_;
}

platform::Date JXCService::lastSeenAt() const {
  std::lock_guard lock(mutex_);
  return lastSeenAt_;
}

void JXCService::setLastSeenAt(platform::Date date) {
  std::lock_guard lock(mutex_);
  lastSeenAt_ = date;
}

// Copies the fields out under the other record's lock, then stores them under this one's. The two
// locks are never held together, so one thread updating A from B while another updates B from A
// can't deadlock.
void JXCService::updateValuesFromService(const JXCService& other) {
  if (&other == this) return;
  std::string name, version, host;
  unsigned port;
  JXCServiceHeaders headers;
  platform::Date updatedAt, lastSeenAt;
  {
    std::lock_guard lock(other.mutex_);
    name = other.name_;
    version = other.version_;
    host = other.host_;
    port = other.port_;
    headers = other.headers_;
    updatedAt = other.updatedAt_;
    lastSeenAt = other.lastSeenAt_;
  }
  std::lock_guard lock(mutex_);
  name_ = std::move(name);
  version_ = std::move(version);
  // The host is part of equality and hash. Updating from a record with a different host changes
  // both, so this record must not then be sitting in a container keyed by them.
  host_ = std::move(host);
  port_ = port;
  headers_ = std::move(headers);
  // The fields change together under one lock, but a caller that reads name() and then port()
  // takes the lock twice and may get one value from before an update and one from after it.
  updatedAt_ = updatedAt;
  lastSeenAt_ = lastSeenAt;
}

// The class test runs one way: a JXCService record can equal a JXCZelkServerService record with
// the same identifier and host, but asked the other way round the answer is false. Name, version
// and port don't count, so a service that changes its port is still the same one, while the same
// identifier at a second address is another.
bool JXCService::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  const auto* service = dynamic_cast<const JXCService*>(other);
  if (!service || !service->recordClass().isSubclassOfClass(recordClass())) return false;
  return service->identifier() == identifier() && service->host() == host();
}

// Leaves out the port, name and version, as equality does, so a change to these keeps the hash.
// The products may overflow; unsigned arithmetic wraps.
std::size_t JXCService::hash() const {
  const std::hash<std::string> h;
  std::size_t value = h(recordClass().name());
  value = value * 31 + h(identifier());
  value = value * 31 + h(host());
  return value;
}

std::string JXCService::description() const {
  std::lock_guard lock(mutex_);
  // Reads the fields directly because the mutex is already held and is not recursive; calling
  // name() or host() here would deadlock.
  return platform::format("<%@: %p; name = %@; version = %@; identifier = %@; host = %@; port = %u>",
                          recordClass().name(), static_cast<const void*>(this), name_, version_,
                          identifier_, host_, port_);
}

std::string JXCService::className() const { return recordClass().name(); }

const JXCServiceClass& JXCZelkService::serviceClass() { return descriptor<JXCZelkServiceClass>(); }
const JXCServiceClass& JXCZelkService::recordClass() const { return serviceClass(); }

const JXCServiceClass& JXCZelkServerService::serviceClass() {
  return descriptor<JXCZelkServerServiceClass>();
}
const JXCServiceClass& JXCZelkServerService::recordClass() const { return serviceClass(); }

const JXCServiceClass& JXCZelkPlayerService::serviceClass() {
  return descriptor<JXCZelkPlayerServiceClass>();
}
const JXCServiceClass& JXCZelkPlayerService::recordClass() const { return serviceClass(); }

int JXCZelkPlayerService::ddLogLevel() { return gPlayerServiceLogLevel.load(); }
void JXCZelkPlayerService::ddSetLogLevel(int level) { gPlayerServiceLogLevel.store(level); }
