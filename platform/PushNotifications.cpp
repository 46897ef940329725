/*
 * Holds the handlers, the registrar and the requested types of one shared object behind a mutex,
 * and carries registration outcomes and payloads to the handlers on the main queue. Each queued
 * block copies its handler under the lock and calls the copy after unlocking, so a handler can
 * call back into this object. JSON text is checked and converted to a Dictionary first, then takes
 * the same path as any other payload.
 */
#include "platform/PushNotifications.h"

#include <nlohmann/json.hpp>

#include "platform/Dispatch.h"

namespace platform {

namespace {

// Recurses once per nesting level; dictionaryFromJSON's size limit also bounds the depth.
Value valueOf(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean: return Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return Value(j.get<std::int64_t>());
    // The parser gives non-negative integers this type, so 5 arrives here and -5 as
    // number_integer.
    case nlohmann::json::value_t::number_unsigned: {
      auto n = j.get<std::uint64_t>();
      // Above INT64_MAX the cast below would not keep the value, so 9223372036854775808 becomes a
      // real.
      if (n > static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<double>(n));
      return Value(static_cast<long long>(n));
    }
    case nlohmann::json::value_t::number_float: return Value(j.get<double>());
    case nlohmann::json::value_t::string: return Value(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      Array out;
      // Dropping nulls shifts later elements: [1,null,2] gives two, with 2 at index 1.
      for (const auto& e : j)
        if (!e.is_null()) out.push_back(valueOf(e));
      return Value(std::move(out));
    }
    case nlohmann::json::value_t::object: {
      Dictionary out;
      for (const auto& [k, v] : j.items())
        if (!v.is_null()) out.emplace(k, valueOf(v));
      return Value(std::move(out));
    }
    default: return Value();
  }
}

}  // namespace

PushNotifications& PushNotifications::shared() {
  // Never destroyed, so the `this` captured by queued blocks stays valid.
  static auto* instance = new PushNotifications;
  return *instance;
}

void PushNotifications::setHandlers(RegisteredHandler registered, FailedHandler failed, ReceivedHandler received) {
  std::lock_guard lock(mutex_);
  registered_ = std::move(registered);
  failed_ = std::move(failed);
  received_ = std::move(received);
}

void PushNotifications::setRegistrar(Registrar registrar) {
  std::lock_guard lock(mutex_);
  registrar_ = std::move(registrar);
}

long PushNotifications::registeredTypes() const {
  std::lock_guard lock(mutex_);
  return types_;
}

void PushNotifications::registerForRemoteNotifications(long types) {
  Registrar registrar;
  {
    std::lock_guard lock(mutex_);
    // Stored before the outcome is known, so a failed registration leaves its types readable too.
    types_ = types;
    // Copied so that the registrar runs on the caller's thread without the lock; mutex_ is not
    // recursive, and a registrar calling back in would deadlock.
    registrar = registrar_;
  }
  Outcome outcome = registrar ? registrar()
                              : Outcome(Error::withDescription(std::string(kPushNotificationsErrorDomain),
                                                               kPushNotificationsNoServiceCode,
                                                               "remote notifications are not supported"));
  DispatchQueue::main().async([this, outcome = std::move(outcome)] {
    RegisteredHandler registered;
    FailedHandler failed;
    {
      std::lock_guard lock(mutex_);
      // Read when the block runs, so handlers set after the registration call still get its
      // outcome.
      registered = registered_;
      failed = failed_;
    }
    if (const auto* token = std::get_if<Bytes>(&outcome)) {
      if (registered) registered(*token);
    } else if (failed) {
      failed(std::get<Error>(outcome));
    }
  });
}

void PushNotifications::deliver(Dictionary payload) {
  DispatchQueue::main().async([this, payload = std::move(payload)] {
    ReceivedHandler received;
    {
      std::lock_guard lock(mutex_);
      received = received_;
    }
    // The state when the payload reaches the application.
    if (received) received(payload, ApplicationLifecycle::shared().state());
  });
}

std::optional<Dictionary> PushNotifications::dictionaryFromJSON(const std::string& json, std::string* error) {
  // Checked before parsing: 4096 bytes pass, 4097 do not.
  if (json.size() > kPushPayloadMaximumBytes) {
    if (error) *error = "larger than " + std::to_string(kPushPayloadMaximumBytes) + " bytes";
    return std::nullopt;
  }
  // With exceptions off, a syntax error or empty text yields a discarded value.
  auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded()) {
    if (error) *error = "not JSON";
    return std::nullopt;
  }
  if (!parsed.is_object()) {
    if (error) *error = "not a JSON object";
    return std::nullopt;
  }
  // The dereference relies on the object check above.
  return *valueOf(parsed).dictionary();
}

// True means the payload was queued, even if no handler is set to receive it.
bool PushNotifications::deliverJSON(const std::string& json, std::string* error) {
  auto payload = dictionaryFromJSON(json, error);
  if (!payload) return false;
  deliver(std::move(*payload));
  return true;
}

// Blocks already queued still run, but find no handler unless new ones are set first.
void PushNotifications::reset() {
  std::lock_guard lock(mutex_);
  registered_ = nullptr;
  failed_ = nullptr;
  received_ = nullptr;
  registrar_ = nullptr;
  types_ = 0;
}

}  // namespace platform
