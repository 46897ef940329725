/*
 * Controls a remote player over HTTP and keeps it subscribed to report its timelines. The service
 * record supplies identifier, address and port, and its headers give the capabilities and protocol
 * version; these fields are guarded by mutex_. Commands meet in the four-argument sendCommand,
 * which builds the URL on the caller's thread and sends it from a background queue. The
 * subscription consists of a repeating timer and the pair noted in JXCSubscribedPlayers, changed
 * together under subscriptionMutex_. Becoming active or returning to the foreground starts it;
 * resigning or entering the background ends it.
 */
#include "remote/JXCZelkPlayerConnection.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/JXCDictionaryAdditions.h"
#include "core/JXCDispatch.h"
#include "core/JXCError.h"
#include "core/JXCStringAdditions.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "playqueues/JXCPlayQueue.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/SynchronousRequest.h"
#include "platform/URLRequest.h"
#include "remote/JXCSubscribedPlayers.h"
#include "servers/JXCService.h"
#include "servers/JXServerShell.h"

namespace {

constexpr const char* kCapabilitiesHeader = "Protocol-Capabilities";
constexpr const char* kProtocolVersionHeader = "Protocol-Version";
constexpr const char* kProductHeader = "Product";

// Empty parts and blanks are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty
// part.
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
  // std::from_chars accepts a minus sign but no plus sign, so a plus is stepped over first.
  if (*first == '+') ++first;
  long value = 0;
  auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  (void)end;
  // Parsing stops at the first character that is no digit, so "1.2" gives 1. A number too large
  // for long is an error and gives 0, the same as no number.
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

constexpr double kSubscribeInterval = 20.0;
constexpr long kDefaultTimelinePort = 32400;
constexpr long kHighPriority = 2;
constexpr const char* kClientIdentifierField = "X-Zelk-Client-Identifier";
constexpr const char* kTargetIdentifierField = "X-Zelk-Target-Client-Identifier";
constexpr const char* kDeviceNameField = "X-Zelk-Device-Name";

int logLevel() { return JXCPlayerConnection::ddLogLevel(); }

// Allocated on first use and never destroyed, so a thread still running at exit can lock it.
std::mutex& timelinePortMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// The reference comes without a lock: read or replace the function only while holding
// timelinePortMutex.
std::function<long()>& timelinePortSource() {
  static auto* source = new std::function<long()>;
  return *source;
}

// The address as the host part of a URL: a host name or IPv4 address as it
// is, a numeric IPv6 address bracketed (its zone's "%" encoded); nullopt for
// anything else, which could move the request to another host or path.
std::optional<std::string> urlHostForAddress(const std::optional<std::string>& address) {
  if (!address || address->empty()) return std::nullopt;
  const std::string& text = *address;
  // The zone is cut off for the validity test only and stays in the result: "fe80::1%en0" becomes
  // "[fe80::1%25en0]". The test for a colon sends IPv4 addresses on to the character check below.
  if (JXCStringAdditions::isValidIPAddress(text.substr(0, text.find('%'))) && text.find(':') != std::string::npos) {
    std::string host = "[";
    for (char c : text) host += c == '%' ? std::string("%25") : std::string(1, c);
    return host + "]";
  }
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return std::nullopt;
  return text;
}

std::string responseText(const platform::HTTPURLResponse* response) {
  // Status 0 is treated like a missing response.
  if (!response || response->statusCode() == 0) return "(no response)";
  return platform::format("<HTTP response %d %@>", response->statusCode(), response->url());
}

// The three companion header fields; commands leave the device name out.
void addClientFields(platform::URLRequest& request, const std::optional<std::string>& target, bool withDeviceName) {
  auto device = UIDevice::currentDevice();
  request.setValue(target, kTargetIdentifierField);
  request.setValue(device->identifier(), kClientIdentifierField);
  if (withDeviceName) request.setValue(device->name(), kDeviceNameField);
}

void showAlert(const std::string& title, const std::string& message) {
  JXServerShell::current()->showAlert(title, message, platform::localizedString("OK"));
}

}  // namespace

JXCZelkPlayerConnection::JXCZelkPlayerConnection() = default;

JXCZelkPlayerConnection::~JXCZelkPlayerConnection() {
  if (subscribeTimer_) subscribeTimer_->cancel();
  // Called without subscriptionMutex_, since no other owner is left during destruction. It
  // withdraws the registry entry, which would otherwise outlive the connection and keep admitting
  // the player's timelines.
  noteSubscriptionLocked(std::nullopt);
}

void JXCZelkPlayerConnection::setTimelinePortSource(std::function<long()> source) {
  std::lock_guard lock(timelinePortMutex());
  timelinePortSource() = std::move(source);
}

long JXCZelkPlayerConnection::timelinePort() {
  std::function<long()> source;
  {
    std::lock_guard lock(timelinePortMutex());
    // The function is copied out and called after the lock is released, so a slow source holds up
    // nobody and one that calls setTimelinePortSource does not deadlock.
    source = timelinePortSource();
  }
  const long port = source ? source() : 0;
  // Without a source, or with one that reports 0 or less, the default port is used.
  return port > 0 ? port : kDefaultTimelinePort;
}

Ref<JXCZelkPlayerConnection> JXCZelkPlayerConnection::withService(const Ref<JXCService>& service) {
  auto connection = makeRef<JXCZelkPlayerConnection>();
  connection->setService(service);
  return connection;
}

bool JXCZelkPlayerConnection::isKindOfReceiverClass(const platform::Object* other) const {
  // Subclasses match as well; a null pointer gives false.
  return dynamic_cast<const JXCZelkPlayerConnection*>(other) != nullptr;
}

Ref<JXCService> JXCZelkPlayerConnection::service() const {
  std::lock_guard lock(mutex_);
  // The reference is copied under the lock, so a caller can go on using its record while another
  // thread sets a new one.
  return service_;
}

void JXCZelkPlayerConnection::setService(const Ref<JXCService>& service) {
  // Both values start as unknown, so a service without these headers, or no service at all, clears
  // what an earlier one had set.
  std::optional<std::vector<std::string>> capabilities;
  long version = 0;
  if (service) {
    auto headers = service->headers();
    if (auto it = headers.find(kCapabilitiesHeader); it != headers.end()) capabilities = splitAtCommas(it->second);
    if (auto it = headers.find(kProtocolVersionHeader); it != headers.end()) version = leadingInteger(it->second);
  }
  // The headers are parsed before locking, and the three fields then change under one lock, so the
  // stored capabilities and version belong to the stored service.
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
  // Only the service is taken over; capabilities and version are derived from it anew. A running
  // subscription timer stays, and its next request picks up the new address.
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
  // Compares whole parts exactly, so " timeline" with a leading blank does not match "timeline".
  // An absent list contains nothing.
  return capabilities && std::find(capabilities->begin(), capabilities->end(), capability) != capabilities->end();
}

bool JXCZelkPlayerConnection::wantsButtonNavigation() const {
  // Version 0 means that the header was missing, unreadable or 0; such a player is taken to accept
  // navigation without having to list it.
  if (protocolVersion() == 0) return true;
  return contains(capabilities(), "navigation");
}

bool JXCZelkPlayerConnection::supportsPlayQueues() const { return contains(capabilities(), "playqueues"); }

bool JXCZelkPlayerConnection::hasDynamicState() const {
  if (contains(capabilities(), "timeline")) return true;
  auto product = this->product();
  // One product is recognised by its name even when its capabilities do not list "timeline".
  return product && *product == "Zelk Home Theater";
}

std::string JXCZelkPlayerConnection::description() const {
  return platform::format(
      "%@ { friendlyName = \"%@\", identifier = \"%@\", address = \"%@\", port = \"%ld\", clientName = \"%@\", "
      "capabilities = \"%@\", hasDynamicState = \"%d\", wantsButtonNavigation = \"%d\" }",
      platform::Object::description(), friendlyName(), identifier(), address(), port(), clientName(),
      joined(capabilities()), hasDynamicState() ? 1 : 0, wantsButtonNavigation() ? 1 : 0);
}

long JXCZelkPlayerConnection::currentCommandID() const {
  auto player = this->player();
  auto state = player ? player->state() : nullptr;
  // Reads the number without raising it; sendCommand is where it is incremented.
  return state ? static_cast<long>(state->currentCommandID()) : 0;
}

std::optional<std::string> JXCZelkPlayerConnection::baseURL() const {
  auto host = urlHostForAddress(address());
  if (!host) return std::nullopt;
  return platform::format("http://%@:%ld", *host, port());
}

// ---- The command funnel

void JXCZelkPlayerConnection::sendCommand(const std::string& command, const std::string& controller,
                                          const std::optional<platform::Dictionary>& arguments,
                                          JXCPlayQueueMediaType type) {
  // The address is checked before the command number is taken, so a command that cannot be sent
  // does not use one up.
  auto base = baseURL();
  if (!base) {
    ZLOG_ERROR(logLevel(), "Not sending remote control request %@/%@ to %@: the address is no host", controller,
               command, this);
    return;
  }
  std::string url = platform::format("%@/player/%@/%@", *base, controller, command);
  // Works on a copy, so the caller's dictionary stays as it was.
  platform::Dictionary parameters = arguments.value_or(platform::Dictionary());
  auto player = this->player();
  auto state = player ? player->state() : nullptr;
  // Set after the arguments are copied, so it replaces a "commandID" among them. Without a player
  // state the number is 0.
  parameters["commandID"] = static_cast<long>(state ? state->incrementCommandID() : 0);
  switch (type) {
    case JXCPlayQueueMediaType::audio:
      parameters["type"] = "music";
      break;
    case JXCPlayQueueMediaType::video:
      parameters["type"] = "video";
      break;
    case JXCPlayQueueMediaType::photo:
      parameters["type"] = "photo";
      break;
    default:
      // Other media types add nothing, so a "type" already among the arguments stays.
      break;
  }
  url = JXCStringAdditions::stringByAppendingQueryString(url,
                                                         JXCDictionaryAdditions::queryStringValue(parameters).value_or(""));
  platform::URLRequest request(url);
  addClientFields(request, identifier(), false);
  ZLOG_INFO(logLevel(), "Sending remote control request to %@: %@", this, url);

  // The request blocks, so it runs on a background queue. The captured reference keeps the
  // connection alive until the outcome has been logged; the caller does not learn of it.
  Ref<JXCZelkPlayerConnection> self = selfRef<JXCZelkPlayerConnection>();
  runOnGlobalQueueAsync(kHighPriority, [self, request = std::move(request), url] {
    platform::HTTPURLResponse response;
    platform::Error error;
    auto body = platform::sendSynchronousRequest(request, &response, &error);
    const int status = response.statusCode();
    // A reply with a body but a status outside 200 to 299 is turned into an error, so a 404 with
    // an error page is logged as a failure. Without a body, the error from the request itself is
    // kept.
    if (body && (status < 200 || status > 299)) error = JXCHTTPError::errorWithResponse(response, std::nullopt);
    if (!body || !error.isEmpty()) {
      ZLOG_ERROR(logLevel(), "Error sending remote control request to %@ (%@): %@ %@", self.get(), url,
                 responseText(&response), error);
      return;
    }
    ZLOG_VERBOSE(logLevel(), "Response: %@", responseText(&response));
  });
}

void JXCZelkPlayerConnection::sendCommand(const std::string& command, const std::string& controller) {
  sendCommand(command, controller, std::nullopt, JXCPlayQueueMediaTypeAutomatic);
}

void JXCZelkPlayerConnection::sendCommand(const std::string& command, const std::string& controller,
                                          JXCPlayQueueMediaType type) {
  sendCommand(command, controller, std::nullopt, type);
}

// ---- Commands

bool JXCZelkPlayerConnection::play(const Ref<JXCBaseObject>& item, const Ref<JXCTranscodeParameters>&,
                                   platform::Error* error) {
  std::optional<platform::Dictionary> parameters;
  auto player = this->player();
  // The active play queue goes before the item. The item is asked only when there is no queue, not
  // when the queue's parameters are empty.
  if (auto queue = player ? player->activePlayQueue() : nullptr) {
    parameters = queue->remotePlayParameters();
  } else if (item) {
    parameters = item->remotePlayParameters();
  }
  if (parameters && !parameters->empty()) {
    sendCommand("playMedia", "playback", parameters, JXCPlayQueueMediaTypeAutomatic);
    // True means that the command was handed to sendCommand, not that the player accepted it.
    return true;
  }
  const std::string title = platform::localizedString("Unable to play item");
  const std::string message = platform::localizedString("This item can't be played remotely.");
  // A caller that passes an error object receives the texts in it and no alert appears; otherwise
  // the alert is shown from the main queue, as play may run on another thread.
  if (error) {
    platform::Dictionary info;
    info.emplace(std::string(platform::kLocalizedDescriptionKey), title);
    info.emplace(std::string(platform::kLocalizedFailureReasonKey), message);
    *error = platform::Error(std::string(JXCPlayerErrorDomain), 2, std::move(info));
  } else {
    runOnMainQueueAsync([title, message] { showAlert(title, message); });
  }
  return false;
}

void JXCZelkPlayerConnection::playWithMediaType(JXCPlayQueueMediaType type) { sendCommand("play", "playback", type); }
void JXCZelkPlayerConnection::pauseWithMediaType(JXCPlayQueueMediaType type) { sendCommand("pause", "playback", type); }
void JXCZelkPlayerConnection::stopWithMediaType(JXCPlayQueueMediaType type) { sendCommand("stop", "playback", type); }

void JXCZelkPlayerConnection::seekToOffset(double offset, JXCPlayQueueMediaType type) {
  // The offset is in seconds and is cut to whole milliseconds: 12.3456 goes out as 12345.
  const double milliseconds = std::trunc(offset * 1000.0);
  sendCommand("seekTo", "playback", platform::Dictionary{{"offset", static_cast<long>(milliseconds)}}, type);
}

void JXCZelkPlayerConnection::stepBackwardWithMediaType(JXCPlayQueueMediaType type) {
  sendCommand("stepBack", "playback", type);
}
void JXCZelkPlayerConnection::stepForwardWithMediaType(JXCPlayQueueMediaType type) {
  sendCommand("stepForward", "playback", type);
}
void JXCZelkPlayerConnection::skipNextWithMediaType(JXCPlayQueueMediaType type) {
  sendCommand("skipNext", "playback", type);
}
void JXCZelkPlayerConnection::skipPreviousWithMediaType(JXCPlayQueueMediaType type) {
  sendCommand("skipPrevious", "playback", type);
}

void JXCZelkPlayerConnection::skipTo(const std::string& key, JXCPlayQueueMediaType type) {
  if (key.empty()) {
    ZLOG_WARN(logLevel(), "Not sending skipTo without a key to %@", this);
    return;
  }
  sendCommand("skipTo", "playback", platform::Dictionary{{"key", key}}, type);
}

float JXCZelkPlayerConnection::volumeWithMediaType(JXCPlayQueueMediaType type) {
  auto player = this->player();
  auto state = player ? player->state() : nullptr;
  // Answers from the timeline held in the player's state, without asking the player; 0 when there
  // is none for this type.
  auto timeline = state ? state->timelineWithType(timelineTypeForMediaType(type)) : nullptr;
  return timeline ? timeline->volume() : 0.0f;
}

void JXCZelkPlayerConnection::setVolume(float volume, JXCPlayQueueMediaType type) {
  // Turns the fraction into a whole percentage, cutting the rest: 0.5 goes out as 50 and 0.755 as
  // 75. The range is not limited here.
  const double percent = std::trunc(static_cast<double>(volume) * 100.0);
  sendCommand("setParameters", "playback", platform::Dictionary{{"volume", static_cast<long>(percent)}}, type);
}

void JXCZelkPlayerConnection::setParameters(const platform::Dictionary& parameters, JXCPlayQueueMediaType type) {
  sendCommand("setParameters", "playback", parameters, type);
}

void JXCZelkPlayerConnection::setParameters(const platform::Dictionary& parameters) {
  sendCommand("setParameters", "playback", parameters, JXCPlayQueueMediaTypeAutomatic);
}

void JXCZelkPlayerConnection::goHome() { sendCommand("home", "navigation"); }
void JXCZelkPlayerConnection::goBack() { sendCommand("back", "navigation"); }
void JXCZelkPlayerConnection::moveUp() { sendCommand("moveUp", "navigation"); }
void JXCZelkPlayerConnection::moveLeft() { sendCommand("moveLeft", "navigation"); }
void JXCZelkPlayerConnection::moveDown() { sendCommand("moveDown", "navigation"); }
void JXCZelkPlayerConnection::moveRight() { sendCommand("moveRight", "navigation"); }
void JXCZelkPlayerConnection::selectItem() { sendCommand("select", "navigation"); }
void JXCZelkPlayerConnection::enterFullScreenAudio() { sendCommand("music", "navigation", JXCPlayQueueMediaType::audio); }
// Leaving has no command of its own: this sends the same "back" as goBack, whatever the player is
// showing.
void JXCZelkPlayerConnection::exitFullScreenAudio() { goBack(); }

// ---- Subscription

bool JXCZelkPlayerConnection::isSubscribed() const {
  std::lock_guard lock(subscriptionMutex_);
  // True from the moment the timer is stored, whether or not the player has answered a request
  // yet.
  return subscribeTimer_ != nullptr;
}

// Runs with subscriptionMutex_ held, and the getters it calls take mutex_. The order is therefore
// subscriptionMutex_ first, then mutex_; code holding mutex_ must not ask for subscriptionMutex_.
std::optional<std::pair<std::string, std::string>> JXCZelkPlayerConnection::subscriptionKey() const {
  auto id = identifier();
  auto host = address();
  if (!id || !host) return std::nullopt;
  return std::make_pair(*id, *host);
}

void JXCZelkPlayerConnection::noteSubscriptionLocked(std::optional<std::pair<std::string, std::string>> key) {
  // The repeated requests normally bring the same key, so this leaves the registry alone unless
  // the player has moved.
  if (subscribedAs_ == key) return;
  auto& registry = JXCSubscribedPlayers::shared();
  // The old pair has to go before the new one is added. The keys are compared as raw text but
  // stored normalized, so "[fe80::1]" and "fe80::1" differ here yet share one entry; removing last
  // would erase the entry just added.
  if (subscribedAs_) registry.removeSubscription(subscribedAs_->first, subscribedAs_->second);
  subscribedAs_ = std::move(key);
  if (subscribedAs_) registry.addSubscription(subscribedAs_->first, subscribedAs_->second);
}

void JXCZelkPlayerConnection::subscribe() {
  Ref<platform::DispatchTimer> old;
  {
    std::lock_guard lock(subscriptionMutex_);
    // A repeated subscribe starts over: the former timer and registry entry are taken away first,
    // so two timers never run for this connection.
    old = std::exchange(subscribeTimer_, nullptr);
    noteSubscriptionLocked(std::nullopt);
  }
  // Cancelled outside the lock, because the timer's handler takes the same lock in
  // sendSubscribeRequest.
  if (old) old->cancel();

  // Tested after the old subscription is cleared, so a player whose new record no longer offers
  // timelines ends up unsubscribed.
  if (!hasDynamicState()) {
    auto player = this->player();
    // The player's own answer only chooses the log line; neither branch subscribes.
    if (player && player->hasDynamicState())
      ZLOG_INFO(logLevel(), "Not subscribing for remote notifications from %@ - timer already active", this);
    else
      ZLOG_INFO(logLevel(), "Not subscribing for remote notifications from %@ - feature not supported", this);
    return;
  }
  ZLOG_INFO(logLevel(), "Subscribing to remote notifications from %@", this);

  // The connection owns the timer, so a strong reference in its handler would form a cycle and the
  // destructor would not run.
  WeakRef<JXCZelkPlayerConnection> weak = weakSelf<JXCZelkPlayerConnection>();
  auto timer = createGlobalDispatchTimer(kHighPriority, platform::Clock::monotonicNow(), kSubscribeInterval, [weak] {
    if (auto self = weak.lock()) self->sendSubscribeRequest();
  });
  {
    std::lock_guard lock(subscriptionMutex_);
    subscribeTimer_ = timer;
    // Noted before the first request, so that the player's first timeline is taken.
    noteSubscriptionLocked(subscriptionKey());
  }
  // Resumed only after the timer is stored: a handler that ran earlier would find subscribeTimer_
  // empty and skip the first request.
  timer->resume();
}

void JXCZelkPlayerConnection::sendSubscribeRequest() {
  {
    // The player may have moved since (a newer discovery record).
    std::lock_guard lock(subscriptionMutex_);
    // A handler may already be under way when unsubscribe runs. Stopping here keeps it from
    // subscribing again and from putting the registry entry back.
    if (!subscribeTimer_) return;
    noteSubscriptionLocked(subscriptionKey());
  }
  auto base = baseURL();
  if (!base) {
    ZLOG_ERROR(logLevel(), "Unusual response sending subscribe to %@: %@ %@", this, responseText(nullptr),
               std::string("the address is no host"));
    subscriptionFailed();
    return;
  }
  // The port tells the player where to post its timelines. The command number is sent as it
  // stands, since a repeated subscribe is not a new command.
  const std::string url = platform::format("%@/player/timeline/subscribe?port=%ld&commandID=%ld", *base,
                                           timelinePort(), currentCommandID());
  platform::URLRequest request(url);
  addClientFields(request, identifier(), true);
  ZLOG_VERBOSE(logLevel(), "Sending subscribe command to %@: %@", this, url);
  platform::HTTPURLResponse response;
  platform::Error error;
  auto body = platform::sendSynchronousRequest(request, &response, &error);
  // Stricter than for commands: with a body, only 200 counts as success. A missing body without an
  // error is merely logged below, and the subscription goes on.
  if (!error.isEmpty() || (body && response.statusCode() != 200)) {
    ZLOG_ERROR(logLevel(), "Unusual response sending subscribe to %@: %@ %@", this, responseText(&response), error);
    subscriptionFailed();
    return;
  }
  if (!body) ZLOG_ERROR(logLevel(), "No data received from subscription to %@", this);
}

void JXCZelkPlayerConnection::subscriptionFailed() {
  Ref<JXCZelkPlayerConnection> self = selfRef<JXCZelkPlayerConnection>();
  // Requests fail on the timer's queue, so the alert and the change of player are moved to the
  // main queue.
  runOnMainQueueAsync([self] {
    showAlert(platform::localizedString("Connection failure"),
              platform::format(platform::localizedString("Unable to connect to\n%@"), self->friendlyName()));
    auto player = self->player();
    auto manager = player ? player->playerManager() : nullptr;
    // Falls back to the local player only if this one is still active, so a late failure does not
    // displace a player chosen in the meantime.
    if (manager && manager->activePlayer() == player) manager->setActivePlayer(manager->localPlayer());
  });
}

void JXCZelkPlayerConnection::unsubscribe() {
  Ref<platform::DispatchTimer> timer;
  {
    std::lock_guard lock(subscriptionMutex_);
    // The exchange lets only one of several callers find the timer, so a single subscription sends
    // a single unsubscribe request.
    timer = std::exchange(subscribeTimer_, nullptr);
    // The registry entry goes before the player is told, so timelines it still posts in between
    // are already refused.
    noteSubscriptionLocked(std::nullopt);
  }
  if (!timer) {
    ZLOG_INFO(logLevel(), "Not unsubscribing for remote notifications from %@ - timer not active", this);
    return;
  }
  ZLOG_INFO(logLevel(), "Unsubscribing for remote notifications from %@", this);
  timer->cancel();

  auto base = baseURL();
  if (!base) return;
  platform::URLRequest request(*base + "/player/timeline/unsubscribe");
  addClientFields(request, identifier(), true);
  Ref<JXCZelkPlayerConnection> self = selfRef<JXCZelkPlayerConnection>();
  runOnGlobalQueueAsync(kHighPriority, [self, request = std::move(request)] {
    ZLOG_VERBOSE(logLevel(), "Sending unsubscribe command to %@", self.get());
    // The result is not examined, because the subscription has already ended on this side.
    platform::sendSynchronousRequest(request);
  });
}

void JXCZelkPlayerConnection::becomeActiveConnection() {
  JXCPlayerConnection::becomeActiveConnection();
  // The observers capture a weak reference, so being registered with the notification center does
  // not keep the connection alive.
  WeakRef<JXCZelkPlayerConnection> weak = weakSelf<JXCZelkPlayerConnection>();
  auto& center = platform::NotificationCenter::defaultCenter();
  backgroundObserver_ = center.addObserver(UIApplicationDidEnterBackgroundNotification, [weak](const auto&) {
    if (auto self = weak.lock()) self->applicationDidEnterBackground();
  });
  foregroundObserver_ = center.addObserver(UIApplicationWillEnterForegroundNotification, [weak](const auto&) {
    if (auto self = weak.lock()) self->applicationWillEnterForeground();
  });
  subscribe();
}

void JXCZelkPlayerConnection::resignActiveConnection() {
  unsubscribe();
  // If the observers stayed, the next return to the foreground would subscribe a connection that
  // is no longer active.
  backgroundObserver_.reset();
  foregroundObserver_.reset();
  JXCPlayerConnection::resignActiveConnection();
}

void JXCZelkPlayerConnection::applicationDidEnterBackground() { unsubscribe(); }
// Subscribing anew creates a timer that fires at once, so timelines resume without waiting for a
// full interval.
void JXCZelkPlayerConnection::applicationWillEnterForeground() { subscribe(); }
