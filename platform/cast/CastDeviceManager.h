// The sender's side of one cast device: the TLS connection, its heartbeat,
// the receiver namespace (launch, status, volume, stop) and the virtual
// connection to the launched application, which its channels use.
//
// Contract:
// - Main thread only: every call, and every delegate event (which never
//   runs inline in a call).
// - connect(): TLS to the device's address and port; the certificate is
//   checked against the pin store (first use pins it; a changed one fails
//   the connection with kErrorCertificateRefused). Then the platform
//   connection is opened and the heartbeat runs: a PING every 5 s, and the
//   connection is dropped (error 2) after 15 s without any frame.
// - launchApplication(): LAUNCH, unless the application already runs and no
//   relaunch is asked, in which case it is joined. The answer's transport id
//   is connected to and the delegate hears didConnectToApplication; the
//   channels added are then connected. An empty application id, an
//   application the receiver does not know (20), a time-out (2) or the
//   device going away (92) fail it.
// - A receiver status that no longer lists the joined application, or the
//   application closing its virtual connection, disconnects from it (21).
// - Requests time out after requestTimeout() on the platform clock (10 s).
// - The delegate is held weakly.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/cast/CastFrame.h"
#include "platform/cast/CastTypes.h"

namespace platform::cast {

class CastChannel;
class CastSocket;
class CertificatePinStore;

struct ApplicationMetadata {
  std::string applicationID;
  std::string displayName;
  std::string sessionID;
  std::string transportID;
  std::string statusText;
  std::vector<std::string> namespaces;
};

struct ReceiverStatus {
  std::vector<ApplicationMetadata> applications;
  float volumeLevel = 1.0f;
  bool muted = false;
};

class CastDeviceManager;

class CastDeviceManagerDelegate {
 public:
  virtual ~CastDeviceManagerDelegate();
  virtual void deviceManagerDidConnect(CastDeviceManager&) {}
  virtual void deviceManagerDidFailToConnect(CastDeviceManager&, const Error&) {}
  // `error` is empty when the sender disconnected on its own.
  virtual void deviceManagerDidDisconnect(CastDeviceManager&, const Error&) {}
  virtual void deviceManagerDidConnectToApplication(CastDeviceManager&, const ApplicationMetadata&,
                                                    const std::string& /*sessionID*/, bool /*launched*/) {}
  virtual void deviceManagerDidFailToConnectToApplication(CastDeviceManager&, const Error&) {}
  virtual void deviceManagerDidDisconnectFromApplication(CastDeviceManager&, const Error&) {}
  virtual void deviceManagerDidFailToStopApplication(CastDeviceManager&, const Error&) {}
  virtual void deviceManagerVolumeDidChange(CastDeviceManager&, float /*level*/, bool /*muted*/) {}
};

class CastDeviceManager : public Object {
 public:
  enum class State { disconnected, connecting, connected };

  static Ref<CastDeviceManager> create(CastDevice device, std::string clientPackageName);
  ~CastDeviceManager() override;

  const CastDevice& device() const { return device_; }
  void setDelegate(WeakRef<CastDeviceManagerDelegate> delegate) { delegate_ = std::move(delegate); }
  void setPinStore(Ref<CertificatePinStore> store);
  void setRequestTimeout(Seconds timeout) { requestTimeout_ = timeout; }
  Seconds requestTimeout() const { return requestTimeout_; }
  void setConnectTimeout(Seconds timeout) { connectTimeout_ = timeout; }

  void connect();
  // Closes the application connection and the device connection; the
  // delegate hears didDisconnect with no error.
  void disconnect();
  State connectionState() const { return state_; }
  bool isConnected() const { return state_ == State::connected; }
  bool isConnectedToApplication() const { return !transportID_.empty() && isConnected(); }

  // false when not connected (nothing is sent); failures arrive as events.
  bool launchApplication(const std::string& applicationID, bool relaunchIfRunning = false);
  bool stopApplication();
  bool setVolume(float level);
  bool requestDeviceStatus();
  const std::optional<ReceiverStatus>& receiverStatus() const { return status_; }
  // When the last frame came in (platform clock).
  TimePoint lastReceivedTime() const { return lastReceived_; }
  const ApplicationMetadata* applicationMetadata() const;

  bool addChannel(const Ref<CastChannel>& channel);
  bool removeChannel(const Ref<CastChannel>& channel);

  // Used by channels.
  bool sendToApplication(const std::string& nameSpace, const std::string& text);
  std::int64_t beginChannelRequest(const Ref<CastChannel>& channel);
  bool completeRequest(std::int64_t requestId);

  std::string description() const override;

  CastDeviceManager(CastDevice device, std::string clientPackageName);  // use create()

 private:
  enum class RequestKind { launch, stop, volume, status, channel };
  struct Pending {
    RequestKind kind;
    WeakRef<CastChannel> channel;
  };

  std::int64_t begin(RequestKind kind, WeakRef<CastChannel> channel = {});
  void requestTimedOut(std::int64_t id, std::uint64_t epoch);
  void failPending(const Error& error);
  void failRequest(const Pending& pending, std::int64_t id, const Error& error);
  void socketConnected(const Bytes& certificate);
  void socketClosed(const Error& error);
  void received(const CastMessage& message);
  void receivedReceiver(const std::string& text);
  void receivedConnection(const CastMessage& message);
  void applyStatus(ReceiverStatus status, std::int64_t requestId);
  void joinApplication(const ApplicationMetadata& app, bool launched);
  void leaveApplication(const Error& error);
  void heartbeatTick(std::uint64_t epoch);
  bool sendJSON(std::string_view nameSpace, const std::string& destination, const std::string& json);
  void tearDown();
  Ref<CastDeviceManagerDelegate> delegate() const { return delegate_.lock(); }
  void later(std::function<void(CastDeviceManagerDelegate&, CastDeviceManager&)> event);

  CastDevice device_;
  std::string clientPackageName_;
  std::string senderID_ = "sender-0";
  WeakRef<CastDeviceManagerDelegate> delegate_;
  Ref<CertificatePinStore> pins_;
  Ref<CastSocket> socket_;
  State state_ = State::disconnected;
  std::uint64_t epoch_ = 0;  // one per connection: stale timers see another
  Seconds requestTimeout_{10.0};
  Seconds connectTimeout_{10.0};
  TimePoint lastReceived_{};
  std::optional<ReceiverStatus> status_;
  std::string wantedApplicationID_;
  std::string applicationID_;
  std::string transportID_;
  std::string sessionID_;
  std::int64_t nextRequestID_ = 1;
  std::map<std::int64_t, Pending> pending_;
  std::vector<Ref<CastChannel>> channels_;
};

}  // namespace platform::cast
