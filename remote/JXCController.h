// One controller registered with this device's player: a client that
// subscribed to the player's timeline (it gets a timeline POST on every
// change) or that polls it (ephemeral: no POSTs). Its identity is its client
// identifier.
//
// `registeredFrom` is the peer address of the request that made the record
// (for a subscription the same as `host`); only requests from that address
// may replace the record, make it ephemeral, remove it or move its command
// id, so another host cannot take a subscription over.
//
// Threads: the fields are set at creation; commandID is atomic (the
// manager updates it from route threads). POSTs go out on the default
// global queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/Logging.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCContainer;
class JXCPlayer;

class JXCController : public platform::Object {
 public:
  JXCController(std::optional<std::string> identifier, std::optional<std::string> name,
                std::optional<std::string> host, std::uint32_t port, std::optional<std::string> protocol,
                std::int32_t commandID, bool ephemeral, std::optional<std::string> registeredFrom = std::nullopt);
  ~JXCController() override;

  // Error, warning, info and verbose.
  static platform::LogLevel& logLevel();

  const std::optional<std::string>& identifier() const { return identifier_; }
  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& host() const { return host_; }
  std::uint32_t port() const { return port_; }
  const std::optional<std::string>& protocol() const { return protocol_; }
  bool ephemeral() const { return ephemeral_; }
  platform::Date lastSeenAt() const { return lastSeenAt_; }
  const std::optional<std::string>& registeredFrom() const { return registeredFrom_; }
  std::int32_t commandID() const { return commandID_.load(); }
  void setCommandID(std::int32_t id) { commandID_.store(id); }

  // Same class and equal identifiers; a record without identifier equals
  // only itself.
  bool isEqual(const platform::Object* other) const override;
  std::string description() const override;

  // "<protocol>://<host>:<port>/:/timeline"; an IPv6 host in brackets.
  std::string timelineURL() const;

  // The timeline document of the player's state, to this controller.
  void postStateNotificationForPlayer(const Ref<JXCPlayer>& player);
  // Three stopped timelines (music, photo, video) and "disconnected".
  void disconnectFromPlayer(const Ref<JXCPlayer>& player);
  // Sets the container's command id to this controller's and POSTs it from
  // the default global queue, with `identifier` as the sender. A failure is
  // logged, nothing else.
  void postStateNotificationWithContainer(const Ref<JXCContainer>& container,
                                          const std::optional<std::string>& identifier);

 private:
  std::optional<std::string> identifier_;
  std::optional<std::string> name_;
  std::optional<std::string> host_;
  std::uint32_t port_;
  std::optional<std::string> protocol_;
  std::atomic<std::int32_t> commandID_;
  bool ephemeral_;
  platform::Date lastSeenAt_;
  std::optional<std::string> registeredFrom_;
};
