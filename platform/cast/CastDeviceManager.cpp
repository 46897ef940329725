/*
 * Drives one connection to a cast device: it opens a socket, checks the device's certificate,
 * keeps a heartbeat going, launches or joins an application and passes its messages to the
 * channels. Incoming messages enter at received(), which sorts them by namespace; receiver status
 * ends in applyStatus(), which decides on joining and leaving. Requests wait in pending_ under
 * their id until an answer, a time-out or a disconnect removes them. epoch_ changes on each
 * connect and tear-down, so callbacks and timers of an earlier connection find a different number
 * and do nothing. Delegate events are queued through later(), while the channels' connect,
 * disconnect and message hooks are called directly.
 */
#include "platform/cast/CastDeviceManager.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/Dispatch.h"
#include "platform/cast/CastChannel.h"
#include "platform/cast/CastSocket.h"
#include "platform/cast/CertificatePinStore.h"

namespace platform::cast {

namespace {

using nlohmann::json;

// With these two values a device that is silent from the start gets a PING at about 5 and 10
// seconds and is given up at the tick at about 15.
constexpr Seconds kHeartbeatInterval{5.0};
constexpr Seconds kHeartbeatSilence{15.0};

// Parsing with exceptions turned off gives a discarded value for malformed text, so bad input from
// the device ends as nullopt and cannot throw. Valid JSON that is not an object, such as an array,
// is refused as well.
std::optional<json> parseObject(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

std::string stringAt(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Gives 0 when the id is missing or not an integer; applyStatus() takes 0 to mean that the message
// answers no request.
std::int64_t requestIdOf(const json& j) {
  auto it = j.find("requestId");
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Reads the status field by field and checks each type first, because nlohmann's get() throws on a
// mismatch. A missing or mistyped field keeps the default from ReceiverStatus.
ReceiverStatus readStatus(const json& status) {
  ReceiverStatus out;
  if (auto v = status.find("volume"); v != status.end() && v->is_object()) {
    if (auto l = v->find("level"); l != v->end() && l->is_number())
      out.volumeLevel = std::clamp(l->get<float>(), 0.0f, 1.0f);
    if (auto m = v->find("muted"); m != v->end() && m->is_boolean()) out.muted = m->get<bool>();
  }
  if (auto apps = status.find("applications"); apps != status.end() && apps->is_array()) {
    for (const auto& a : *apps) {
      if (!a.is_object()) continue;
      ApplicationMetadata app;
      app.applicationID = stringAt(a, "appId");
      app.displayName = stringAt(a, "displayName");
      app.sessionID = stringAt(a, "sessionId");
      app.transportID = stringAt(a, "transportId");
      app.statusText = stringAt(a, "statusText");
      if (auto ns = a.find("namespaces"); ns != a.end() && ns->is_array())
        for (const auto& n : *ns)
          if (n.is_object()) app.namespaces.push_back(stringAt(n, "name"));
      // An entry without an application id could never be matched by a lookup, so it is dropped.
      if (!app.applicationID.empty()) out.applications.push_back(std::move(app));
    }
  }
  return out;
}

}  // namespace

// The domain set here matters to socketClosed(), which passes errors of this domain on unchanged
// and wraps others.
Error castError(std::int64_t code, std::string description) {
  return Error::withDescription(std::string(kErrorDomain), code, std::move(description));
}

std::string CastDevice::description() const {
  return "<CastDevice " + deviceID + " \"" + friendlyName + "\" " + ipAddress + ":" +
         std::to_string(servicePort) + ">";
}

CastDeviceManagerDelegate::~CastDeviceManagerDelegate() = default;

CastDeviceManager::CastDeviceManager(CastDevice device, std::string clientPackageName)
    : device_(std::move(device)), clientPackageName_(std::move(clientPackageName)) {}

Ref<CastDeviceManager> CastDeviceManager::create(CastDevice device, std::string clientPackageName) {
  return makeRef<CastDeviceManager>(std::move(device), std::move(clientPackageName));
}

CastDeviceManager::~CastDeviceManager() {
  if (socket_) socket_->close();
}

// The store is read when the socket connects, so a change made later takes effect with the next
// connection. A null store means the shared one.
void CastDeviceManager::setPinStore(Ref<CertificatePinStore> store) { pins_ = std::move(store); }

std::string CastDeviceManager::description() const {
  return "<CastDeviceManager " + device_.description() + ">";
}

// Queues a delegate call on the main queue, so the delegate never runs in the middle of a state
// change and may call back into the manager. The delegate is looked up on delivery: one replaced
// meanwhile gets the event in place of the old one, and the event is dropped when the manager or
// delegate is gone. Needs a manager owned by a shared pointer, as create() makes it.
void CastDeviceManager::later(std::function<void(CastDeviceManagerDelegate&, CastDeviceManager&)> event) {
  auto weak = std::weak_ptr<CastDeviceManager>(
      std::static_pointer_cast<CastDeviceManager>(shared_from_this()));
  DispatchQueue::main().async([weak, event = std::move(event)] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate()) event(*d, *self);
  });
}

void CastDeviceManager::connect() {
  if (state_ != State::disconnected) return;
  state_ = State::connecting;
  // Must come before the handlers copy epoch_ below, or they would carry the old number and be
  // ignored.
  ++epoch_;
  socket_ = CastSocket::create();
  auto weak = std::weak_ptr<CastDeviceManager>(
      std::static_pointer_cast<CastDeviceManager>(shared_from_this()));
  const auto epoch = epoch_;
  CastSocket::Handlers h;
  // The handlers hold the manager weakly, because the manager owns the socket and a strong
  // reference back would keep both alive. The epoch test drops events that a previous socket
  // delivers late.
  h.connected = [weak, epoch](const Bytes& cert) {
    if (auto self = weak.lock(); self && self->epoch_ == epoch) self->socketConnected(cert);
  };
  h.message = [weak, epoch](const CastMessage& m) {
    if (auto self = weak.lock(); self && self->epoch_ == epoch) self->received(m);
  };
  h.closed = [weak, epoch](const Error& e) {
    if (auto self = weak.lock(); self && self->epoch_ == epoch) self->socketClosed(e);
  };
  socket_->connect(device_.ipAddress, device_.servicePort, connectTimeout_, std::move(h));
}

// Finishes connecting once the socket is up. The certificate's fingerprint is checked under the
// device id or, when that is empty, under address and port. A missing certificate or a mismatch
// ends the attempt; any other verdict lets it go on.
void CastDeviceManager::socketConnected(const Bytes& certificate) {
  auto pins = pins_ ? pins_ : CertificatePinStore::shared();
  std::string key = device_.deviceID.empty()
                        ? device_.ipAddress + ":" + std::to_string(device_.servicePort)
                        : device_.deviceID;
  if (certificate.empty() ||
      pins->check(key, certificateFingerprint(certificate)) == CertificatePinStore::Verdict::mismatch) {
    // Torn down before the event is queued, so the delegate finds the manager disconnected and can
    // call connect() again.
    tearDown();
    later([](CastDeviceManagerDelegate& d, CastDeviceManager& m) {
      d.deviceManagerDidFailToConnect(
          m, castError(kErrorCertificateRefused,
                       "The cast device's certificate is not the one it showed before"));
    });
    return;
  }
  state_ = State::connected;
  // Starts the silence count afresh; a time left from an earlier connection could make the first
  // tick give up at once.
  lastReceived_ = Clock::monotonicNow();
  // The receiver expects this CONNECT before other messages from a sender, so it goes out before
  // the delegate hears of the connection.
  sendJSON(kNamespaceConnection, std::string(kPlatformReceiverId),
           json{{"type", "CONNECT"}, {"origin", json::object()}, {"userAgent", clientPackageName_}}.dump());
  auto weak = std::weak_ptr<CastDeviceManager>(
      std::static_pointer_cast<CastDeviceManager>(shared_from_this()));
  const auto epoch = epoch_;
  DispatchQueue::main().after(kHeartbeatInterval, [weak, epoch] {
    if (auto self = weak.lock()) self->heartbeatTick(epoch);
  });
  later([](CastDeviceManagerDelegate& d, CastDeviceManager& m) { d.deviceManagerDidConnect(m); });
}

// Each tick schedules the next, so returning early here ends the chain. The epoch test stops a
// chain left from an earlier connection, which would otherwise run beside the new one after a
// quick reconnect.
void CastDeviceManager::heartbeatTick(std::uint64_t epoch) {
  if (epoch != epoch_ || state_ != State::connected) return;
  // lastReceived_ moves with any incoming message, not only a PONG, so a busy device is not
  // dropped for a missing heartbeat answer.
  if (Clock::monotonicNow() - lastReceived_ >= toDuration(kHeartbeatSilence)) {
    socketClosed(castError(kErrorTimeout, "The cast device stopped answering the heartbeat"));
    return;
  }
  sendJSON(kNamespaceHeartbeat, std::string(kPlatformReceiverId), R"({"type":"PING"})");
  auto weak = std::weak_ptr<CastDeviceManager>(
      std::static_pointer_cast<CastDeviceManager>(shared_from_this()));
  DispatchQueue::main().after(kHeartbeatInterval, [weak, epoch] {
    if (auto self = weak.lock()) self->heartbeatTick(epoch);
  });
}

// Returns to the disconnected state without telling anyone; the callers report. pending_ is left
// alone, so callers with open requests must take them out first.
void CastDeviceManager::tearDown() {
  // Raised before close(), so that a closed callback caused by our own closing is ignored and not
  // reported as a lost connection.
  ++epoch_;
  if (socket_) socket_->close();
  socket_.reset();
  state_ = State::disconnected;
  status_.reset();
  transportID_.clear();
  sessionID_.clear();
  applicationID_.clear();
}

// Handles an end that the application did not ask for: a socket error, heartbeat silence or a
// CLOSE from the device. Before the connected state it is reported as a failure to connect,
// afterwards as a disconnect.
void CastDeviceManager::socketClosed(const Error& error) {
  // Both flags are read first because tearDown() resets the fields they come from.
  const bool wasConnected = state_ == State::connected;
  const bool hadApp = !transportID_.empty();
  // The requests are moved out so that none is left to be answered or time out a second time;
  // clear() gives the moved-from map a defined state.
  auto pending = std::move(pending_);
  pending_.clear();
  tearDown();
  // A device that was never reached (refused, unreachable, a handshake
  // that stalls or fails) did not disconnect: it could not be connected to.
  Error lost = error.domain() == kErrorDomain ? error
               : wasConnected ? castError(kErrorDisconnected, "The cast device disconnected: " + error.description())
                              : castError(kErrorNetwork, "Could not connect to the cast device: " + error.description());
  for (const auto& [id, p] : pending)
    failRequest(p, id, castError(kErrorDisconnected, "The cast device disconnected during the request"));
  if (hadApp)
    for (const auto& c : channels_) c->didDisconnect();
  if (!wasConnected) {
    later([lost](CastDeviceManagerDelegate& d, CastDeviceManager& m) {
      d.deviceManagerDidFailToConnect(m, lost);
    });
    return;
  }
  later([lost](CastDeviceManagerDelegate& d, CastDeviceManager& m) {
    d.deviceManagerDidDisconnect(m, lost);
  });
}

// Ends the connection at the application's wish. Open requests fail as cancelled, and the delegate
// gets a default Error, unlike the real one from socketClosed(). Called while still connecting, it
// sends nothing but still reports a disconnect.
void CastDeviceManager::disconnect() {
  if (state_ == State::disconnected) return;
  const bool wasConnected = state_ == State::connected;
  // The CLOSE messages need the open socket and transportID_, so they go out before tearDown():
  // first to the application, then to the device.
  if (!transportID_.empty())
    sendJSON(kNamespaceConnection, transportID_, R"({"type":"CLOSE"})");
  if (wasConnected) sendJSON(kNamespaceConnection, std::string(kPlatformReceiverId), R"({"type":"CLOSE"})");
  const bool hadApp = !transportID_.empty();
  auto pending = std::move(pending_);
  pending_.clear();
  tearDown();
  for (const auto& [id, p] : pending)
    failRequest(p, id, castError(kErrorCancelled, "The request was cancelled"));
  if (hadApp)
    for (const auto& c : channels_) c->didDisconnect();
  later([](CastDeviceManagerDelegate& d, CastDeviceManager& m) {
    d.deviceManagerDidDisconnect(m, Error());
  });
}

bool CastDeviceManager::sendJSON(std::string_view nameSpace, const std::string& destination,
                                 const std::string& text) {
  // A false result here means nothing was handed to the socket.
  if (!socket_ || !socket_->isOpen()) return false;
  CastMessage m;
  m.sourceId = senderID_;
  m.destinationId = destination;
  m.nameSpace = std::string(nameSpace);
  m.payloadType = PayloadType::string;
  m.payloadUtf8 = text;
  return socket_->send(m);
}

// Registers a request and starts its time-out. Callers do this before sending because the id is
// part of the message. The timer is not cancelled when an answer comes; it then finds no entry
// under the id and does nothing, and ids are not reused because the counter only rises.
std::int64_t CastDeviceManager::begin(RequestKind kind, WeakRef<CastChannel> channel) {
  const std::int64_t id = nextRequestID_++;
  pending_[id] = Pending{kind, std::move(channel)};
  auto weak = std::weak_ptr<CastDeviceManager>(
      std::static_pointer_cast<CastDeviceManager>(shared_from_this()));
  const auto epoch = epoch_;
  DispatchQueue::main().after(requestTimeout_, [weak, id, epoch] {
    if (auto self = weak.lock()) self->requestTimedOut(id, epoch);
  });
  return id;
}

// True only for the first caller, since the entry is erased.
bool CastDeviceManager::completeRequest(std::int64_t requestId) {
  return pending_.erase(requestId) > 0;
}

void CastDeviceManager::requestTimedOut(std::int64_t id, std::uint64_t epoch) {
  if (epoch != epoch_) return;
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  // Copied before the erase, which destroys the entry that failRequest() still needs.
  Pending p = it->second;
  pending_.erase(it);
  failRequest(p, id, castError(kErrorTimeout, "The cast request timed out"));
}

// Sends a failure to whoever started the request. It does not touch pending_, so the caller
// removes the entry. Volume and status requests fail silently, as no delegate event belongs to
// them.
void CastDeviceManager::failRequest(const Pending& p, std::int64_t id, const Error& error) {
  switch (p.kind) {
    case RequestKind::launch:
      later([error](CastDeviceManagerDelegate& d, CastDeviceManager& m) {
        d.deviceManagerDidFailToConnectToApplication(m, error);
      });
      break;
    case RequestKind::stop:
      later([error](CastDeviceManagerDelegate& d, CastDeviceManager& m) {
        d.deviceManagerDidFailToStopApplication(m, error);
      });
      break;
    case RequestKind::channel:
      if (auto c = p.channel.lock()) {
        // The queued call holds the channel strongly, so it lives until requestDidFail() has run.
        DispatchQueue::main().async([c, id, error] { c->requestDidFail(id, error); });
      }
      break;
    case RequestKind::volume:
    case RequestKind::status:
      break;
  }
}

// True means that the outcome follows through the delegate, even for an empty id, which is
// reported as not found. False means there is no connection or the message could not be sent.
bool CastDeviceManager::launchApplication(const std::string& applicationID, bool relaunchIfRunning) {
  if (!isConnected()) return false;
  if (applicationID.empty()) {
    later([](CastDeviceManagerDelegate& d, CastDeviceManager& m) {
      d.deviceManagerDidFailToConnectToApplication(
          m, castError(kErrorApplicationNotFound, "No receiver application id is set"));
    });
    return true;
  }
  // Remembered because applyStatus() looks for this id in the answer while no application is
  // joined.
  wantedApplicationID_ = applicationID;
  // An application that the last status lists with a transport id is joined without a LAUNCH, and
  // the delegate is told launched = false.
  if (!relaunchIfRunning && status_) {
    for (const auto& app : status_->applications)
      if (app.applicationID == applicationID && !app.transportID.empty()) {
        joinApplication(app, false);
        return true;
      }
  }
  const auto id = begin(RequestKind::launch);
  return sendJSON(kNamespaceReceiver, std::string(kPlatformReceiverId),
                  json{{"type", "LAUNCH"}, {"requestId", id}, {"appId", applicationID}}.dump());
}

// Stops the joined application by its session. Success has no event of its own: the answering
// status removes the request and, when it no longer lists the application, applyStatus() calls
// leaveApplication().
bool CastDeviceManager::stopApplication() {
  if (!isConnected()) return false;
  if (sessionID_.empty()) {
    later([](CastDeviceManagerDelegate& d, CastDeviceManager& m) {
      d.deviceManagerDidFailToStopApplication(
          m, castError(kErrorApplicationNotRunning, "No cast application is running"));
    });
    return true;
  }
  const auto id = begin(RequestKind::stop);
  return sendJSON(kNamespaceReceiver, std::string(kPlatformReceiverId),
                  json{{"type", "STOP"}, {"requestId", id}, {"sessionId", sessionID_}}.dump());
}

// The level is clamped, so 1.3 is sent as 1.0. The new volume reaches the delegate only when a
// status from the device shows the change.
bool CastDeviceManager::setVolume(float level) {
  if (!isConnected()) return false;
  const auto id = begin(RequestKind::volume);
  return sendJSON(kNamespaceReceiver, std::string(kPlatformReceiverId),
                  json{{"type", "SET_VOLUME"}, {"requestId", id},
                       {"volume", {{"level", std::clamp(level, 0.0f, 1.0f)}}}}.dump());
}

bool CastDeviceManager::requestDeviceStatus() {
  if (!isConnected()) return false;
  const auto id = begin(RequestKind::status);
  return sendJSON(kNamespaceReceiver, std::string(kPlatformReceiverId),
                  json{{"type", "GET_STATUS"}, {"requestId", id}}.dump());
}

// The pointer leads into status_, so it is valid only until the next status arrives or the
// connection ends.
const ApplicationMetadata* CastDeviceManager::applicationMetadata() const {
  if (!status_ || applicationID_.empty()) return nullptr;
  for (const auto& app : status_->applications)
    if (app.applicationID == applicationID_) return &app;
  return nullptr;
}

bool CastDeviceManager::addChannel(const Ref<CastChannel>& channel) {
  if (!channel) return false;
  // One channel per namespace; a second one, or the same one again, is refused.
  for (const auto& c : channels_)
    if (c == channel || c->nameSpace() == channel->nameSpace()) return false;
  channels_.push_back(channel);
  // Set before didConnect() below, so that the channel can already send from that hook. The link
  // is weak, because the manager owns its channels.
  channel->manager_ = std::static_pointer_cast<CastDeviceManager>(shared_from_this());
  if (isConnectedToApplication()) channel->didConnect();
  return true;
}

bool CastDeviceManager::removeChannel(const Ref<CastChannel>& channel) {
  auto it = std::find(channels_.begin(), channels_.end(), channel);
  if (it == channels_.end()) return false;
  channels_.erase(it);
  // Reset before didDisconnect(), so a channel that tries to send from that hook gets false.
  channel->manager_.reset();
  if (isConnectedToApplication()) channel->didDisconnect();
  return true;
}

bool CastDeviceManager::sendToApplication(const std::string& nameSpace, const std::string& text) {
  if (!isConnectedToApplication()) return false;
  return sendJSON(nameSpace, transportID_, text);
}

std::int64_t CastDeviceManager::beginChannelRequest(const Ref<CastChannel>& channel) {
  // 0 tells the channel that no request was started, so there is nothing to complete and no
  // failure will follow.
  if (!isConnectedToApplication()) return 0;
  return begin(RequestKind::channel, channel);
}

void CastDeviceManager::received(const CastMessage& message) {
  // Updated ahead of the filters below, since even a message that is then ignored proves the
  // device alive.
  lastReceived_ = Clock::monotonicNow();
  if (message.payloadType != PayloadType::string) return;
  // Takes messages for this sender or for "*", which addresses all senders.
  if (message.destinationId != senderID_ && message.destinationId != "*") return;
  // A PING is answered to its source. A PONG needs no handling, because the time noted above has
  // already done its work.
  if (message.nameSpace == kNamespaceHeartbeat) {
    auto j = parseObject(message.payloadUtf8);
    if (j && stringAt(*j, "type") == "PING")
      sendJSON(kNamespaceHeartbeat, message.sourceId, R"({"type":"PONG"})");
    return;
  }
  if (message.nameSpace == kNamespaceConnection) return receivedConnection(message);
  if (message.nameSpace == kNamespaceReceiver && message.sourceId == kPlatformReceiverId)
    return receivedReceiver(message.payloadUtf8);
  // Application messages come only from the joined application.
  if (transportID_.empty() || message.sourceId != transportID_) return;
  // Walks a copy, because a channel may add or remove channels while handling the text; the copied
  // Refs also keep a removed channel alive until the loop ends.
  for (const auto& c : std::vector<Ref<CastChannel>>(channels_))
    if (c->nameSpace() == message.nameSpace) c->didReceiveTextMessage(message.payloadUtf8);
}

// A CLOSE from the device ends the whole connection, while one from the joined application only
// leaves that application and keeps the socket. Those from other sources are ignored.
void CastDeviceManager::receivedConnection(const CastMessage& message) {
  auto j = parseObject(message.payloadUtf8);
  if (!j || stringAt(*j, "type") != "CLOSE") return;
  if (message.sourceId == kPlatformReceiverId) {
    socketClosed(castError(kErrorDisconnected, "The cast device closed the connection"));
  } else if (!transportID_.empty() && message.sourceId == transportID_) {
    leaveApplication(castError(kErrorApplicationNotRunning, "The cast application is not running"));
  }
}

void CastDeviceManager::receivedReceiver(const std::string& text) {
  auto j = parseObject(text);
  if (!j) return;
  const std::string type = stringAt(*j, "type");
  const std::int64_t requestId = requestIdOf(*j);
  if (type == "RECEIVER_STATUS") {
    auto s = j->find("status");
    if (s == j->end() || !s->is_object()) return;
    applyStatus(readStatus(*s), requestId);
  } else if (type == "LAUNCH_ERROR" || type == "INVALID_REQUEST") {
    auto it = pending_.find(requestId);
    // The request has already timed out or was never ours, so there is nobody to tell.
    if (it == pending_.end()) return;
    Pending p = it->second;
    pending_.erase(it);
    const std::string reason = stringAt(*j, "reason");
    Error e = reason == "NOT_FOUND"   ? castError(kErrorApplicationNotFound, "The cast application could not be found")
              : reason == "CANCELLED" ? castError(kErrorCancelled, "The request was cancelled")
              : reason == "TIMEOUT"   ? castError(kErrorTimeout, "The receiver timed out")
                                      : castError(kErrorInvalidRequest, "The receiver refused the request: " + reason);
    failRequest(p, requestId, e);
  }
}

// Takes in a new receiver status, either the answer to a request or, with id 0, one the device
// sent by itself. It stores the status, settles the request, reports a volume change and then
// brings the joined application in line with the list.
void CastDeviceManager::applyStatus(ReceiverStatus status, std::int64_t requestId) {
  // Compared before status_ is overwritten; the first status after connecting counts as a change,
  // so the delegate learns the starting volume.
  const bool volumeChanged = !status_ || status_->volumeLevel != status.volumeLevel ||
                             status_->muted != status.muted;
  status_ = std::move(status);
  std::optional<Pending> answered;
  if (auto it = pending_.find(requestId); requestId != 0 && it != pending_.end()) {
    answered = it->second;
    pending_.erase(it);
  }
  if (volumeChanged) {
    const float level = status_->volumeLevel;
    const bool muted = status_->muted;
    later([level, muted](CastDeviceManagerDelegate& d, CastDeviceManager& m) {
      d.deviceManagerVolumeDidChange(m, level, muted);
    });
  }
  const ApplicationMetadata* running = nullptr;
  const std::string& lookFor = applicationID_.empty() ? wantedApplicationID_ : applicationID_;
  for (const auto& app : status_->applications)
    if (app.applicationID == lookFor) running = &app;
  // The answer to a launch settles it here: an entry with a transport id is joined, anything else
  // fails as not found.
  if (answered && answered->kind == RequestKind::launch) {
    if (running && !running->transportID.empty()) {
      joinApplication(*running, true);
    } else {
      failRequest(*answered, requestId,
                  castError(kErrorApplicationNotFound, "The cast application could not be found"));
    }
    return;
  }
  // The application has gone or has restarted under another transport: if we joined "t-1" and the
  // list now shows "t-2", messages to "t-1" would reach nobody.
  if (!transportID_.empty() && (!running || running->transportID != transportID_))
    leaveApplication(castError(kErrorApplicationNotRunning, "The cast application is not running"));
}

// Makes app the joined application. Joining the same transport again does nothing, so channels do
// not get didConnect() twice.
void CastDeviceManager::joinApplication(const ApplicationMetadata& app, bool launched) {
  if (!transportID_.empty() && transportID_ == app.transportID) return;
  // Set first, because the CONNECT below and anything a channel sends from didConnect() are
  // addressed with these fields.
  applicationID_ = app.applicationID;
  transportID_ = app.transportID;
  sessionID_ = app.sessionID;
  // Goes out before the channels are told, so the application knows this sender when their first
  // text arrives.
  sendJSON(kNamespaceConnection, transportID_,
           json{{"type", "CONNECT"}, {"origin", json::object()}, {"userAgent", clientPackageName_}}.dump());
  for (const auto& c : std::vector<Ref<CastChannel>>(channels_)) c->didConnect();
  // The event runs later, when status_, which app usually points into, may have been replaced; it
  // therefore carries copies.
  const ApplicationMetadata copy = app;
  const std::string session = app.sessionID;
  later([copy, session, launched](CastDeviceManagerDelegate& d, CastDeviceManager& m) {
    d.deviceManagerDidConnectToApplication(m, copy, session, launched);
  });
}

// Leaves the application but keeps the device connection, so another launch can follow. The fields
// are cleared before the hooks run, so channels can no longer send to the old transport.
void CastDeviceManager::leaveApplication(const Error& error) {
  if (transportID_.empty()) return;
  transportID_.clear();
  sessionID_.clear();
  applicationID_.clear();
  for (auto it = pending_.begin(); it != pending_.end();) {
    // Only channel requests depend on the application; launch, stop, volume and status requests
    // are answered by the device and stay open. failRequest() merely queues its callbacks, so
    // nothing else changes pending_ during the loop.
    if (it->second.kind == RequestKind::channel) {
      failRequest(it->second, it->first, error);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& c : std::vector<Ref<CastChannel>>(channels_)) c->didDisconnect();
  later([error](CastDeviceManagerDelegate& d, CastDeviceManager& m) {
    d.deviceManagerDidDisconnectFromApplication(m, error);
  });
}

// The channel base.

CastChannel::CastChannel(std::string nameSpace) : nameSpace_(std::move(nameSpace)) {}
CastChannel::~CastChannel() = default;
CastGenericChannel::~CastGenericChannel() = default;

// The manager is held weakly, so a channel that outlives it simply counts as not connected.
bool CastChannel::isConnected() const {
  auto m = manager_.lock();
  return m && m->isConnectedToApplication();
}

bool CastChannel::sendTextMessage(const std::string& text) {
  auto m = manager_.lock();
  return m && m->sendToApplication(nameSpace_, text);
}

void CastChannel::didReceiveTextMessage(const std::string&) {}

// Gives 0 both without a manager and without a joined application. The manager keeps only a weak
// reference to the channel, so an open request does not prolong its life.
std::int64_t CastChannel::beginRequest() {
  auto m = manager_.lock();
  if (!m) return 0;
  return m->beginChannelRequest(std::static_pointer_cast<CastChannel>(shared_from_this()));
}

// False when the request has already failed or timed out, which lets a subclass recognise a late
// answer.
bool CastChannel::completeRequest(std::int64_t requestId) {
  auto m = manager_.lock();
  return m && m->completeRequest(requestId);
}

void CastChannel::requestDidFail(std::int64_t, const Error&) {}

}  // namespace platform::cast
