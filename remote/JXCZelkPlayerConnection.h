// The connection to a player that speaks the companion protocol, found by
// LAN discovery of players (a JXCZelkPlayerService record with the player's
// reply headers).
//
// This file holds its identity and what it reports of the player's
// capabilities; the command requests under "/player/" and the timeline
// subscription come with the remote-control work, and until then each
// command is the base's logged no-op.
//
// Threads: every field is guarded; getters return copies.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "playback/JXCPlayerConnection.h"

class JXCService;

class JXCZelkPlayerConnection : public JXCPlayerConnection {
 public:
  // With `service` set through setService().
  static Ref<JXCZelkPlayerConnection> withService(const Ref<JXCService>& service);
  JXCZelkPlayerConnection();
  ~JXCZelkPlayerConnection() override;

  Ref<JXCService> service() const;
  // Stores the service and reads "Protocol-Capabilities" (split at ",",
  // nothing trimmed; none without the header) and "Protocol-Version" (its
  // leading number; 0 when absent or not a number) from its headers.
  void setService(const Ref<JXCService>& service);
  std::optional<std::vector<std::string>> capabilities() const;
  long protocolVersion() const;

  // Takes over the service of another companion connection (or one derived
  // from it); any other connection changes nothing.
  void updateValuesFromConnection(const Ref<JXCPlayerConnection>& other) override;

  long priority() const override { return 0; }
  std::optional<std::string> identifier() const override;    // the service's
  std::optional<std::string> friendlyName() const override;  // the service's name
  std::optional<std::string> clientName() const override;    // "Product" header
  virtual std::optional<std::string> address() const;        // the service's host
  virtual long port() const;
  // Without a protocol version: YES; else whether it can "navigation".
  bool wantsButtonNavigation() const override;
  bool supportsPlayQueues() const override;  // "playqueues"
  // "timeline", or the product "Zelk Home Theater".
  bool hasDynamicState() const override;

  std::string description() const override;

 protected:
  bool isKindOfReceiverClass(const platform::Object* other) const override;
  // The capabilities list names `capability`.
  static bool contains(const std::optional<std::vector<std::string>>& capabilities, const std::string& capability);

 private:
  std::optional<std::string> product() const;

  mutable std::mutex mutex_;
  Ref<JXCService> service_;
  std::optional<std::vector<std::string>> capabilities_;
  long protocolVersion_ = 0;
};
