// Remote (push) notifications, as the phone platform would hand them to the
// application. This machine has no push service: registration answers with
// the outcome a registrar gives (tests choose a token or a failure; the
// desktop bus service installs one that yields a token), and payloads are
// handed in by whoever stands for the service (tests, the desktop bus).
//
// - registerForRemoteNotifications(types): the outcome reaches the
//   registered or failed handler on the main queue, asynchronously. Without
//   a registrar it is a failure (domain "PushNotifications", code 3010, as
//   the platform's simulator answers).
// - deliver(payload): the payload reaches the received handler on the main
//   queue, asynchronously, with the application state at delivery (active,
//   inactive, or background).
// - deliverJSON(text): the same for a JSON object; anything else is refused
//   with an error and nothing is delivered, as is a text above the
//   service's limit of 4096 bytes. Numbers become integers or
//   reals, null entries are left out.
//
// The application icon's badge is Application::applicationIconBadgeNumber
// (platform/ui/app/Application.h).
//
// Threads: every operation may be called from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/ApplicationLifecycle.h"
#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

inline constexpr std::string_view kPushNotificationsErrorDomain = "PushNotifications";
inline constexpr std::int64_t kPushNotificationsNoServiceCode = 3010;
// The launch options' entry of a payload that launched the application.
inline constexpr std::string_view kLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";

inline constexpr size_t kPushPayloadMaximumBytes = 4096;
// Badge 1, sound 2, alert 4.
enum PushNotificationType : long { pushBadge = 1, pushSound = 2, pushAlert = 4 };

class PushNotifications {
 public:
  using Outcome = std::variant<Bytes, Error>;
  using Registrar = std::function<Outcome()>;
  using RegisteredHandler = std::function<void(const Bytes& token)>;
  using FailedHandler = std::function<void(const Error& error)>;
  using ReceivedHandler = std::function<void(const Dictionary& payload, ApplicationState state)>;

  static PushNotifications& shared();

  void setHandlers(RegisteredHandler registered, FailedHandler failed, ReceivedHandler received);
  // Null: no push service (registration fails).
  void setRegistrar(Registrar registrar);
  void registerForRemoteNotifications(long types);
  // The types of the last registration (0 before one).
  long registeredTypes() const;

  void deliver(Dictionary payload);
  bool deliverJSON(const std::string& json, std::string* error = nullptr);
  // A JSON object as a dictionary; none (and `error`) for anything else.
  static std::optional<Dictionary> dictionaryFromJSON(const std::string& json, std::string* error = nullptr);

  // No handlers, no registrar, no registration (tests).
  void reset();

 private:
  mutable std::mutex mutex_;
  RegisteredHandler registered_;
  FailedHandler failed_;
  ReceivedHandler received_;
  Registrar registrar_;
  long types_ = 0;
};

}  // namespace platform
