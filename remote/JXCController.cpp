/*
 * Builds timeline documents and POSTs them to one controller. State and disconnect notices both
 * end in postStateNotificationWithContainer, which stamps the command id and builds the request on
 * the calling thread, then leaves the blocking send to the default queue.
 */
#include "remote/JXCController.h"

#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerState.h"
#include "platform/Format.h"
#include "platform/SynchronousRequest.h"
#include "platform/URLRequest.h"

namespace {

// A host with a colon is an IPv6 address: bracketed, its zone's "%" encoded.
std::string urlHost(const std::string& host) {
  // For example, "a::b%c" becomes "[a::b%25c]", while a plain host name or an already bracketed
  // address is returned as it is.
  if (host.find(':') == std::string::npos || (!host.empty() && host.front() == '[')) return host;
  std::string out = "[";
  for (char c : host) {
    if (c == '%')
      out += "%25";
    else
      out += c;
  }
  return out + "]";
}

}  // namespace

// The fallback for registeredFrom_ reads the member host_, not the parameter, which has been moved
// from by then. This relies on host_ being declared before registeredFrom_ in the class.
JXCController::JXCController(std::optional<std::string> identifier, std::optional<std::string> name,
                             std::optional<std::string> host, std::uint32_t port,
                             std::optional<std::string> protocol, std::int32_t commandID, bool ephemeral,
                             std::optional<std::string> registeredFrom)
    : identifier_(std::move(identifier)),
      name_(std::move(name)),
      host_(std::move(host)),
      port_(port),
      protocol_(std::move(protocol)),
      commandID_(commandID),
      ephemeral_(ephemeral),
      lastSeenAt_(platform::Date::now()),
      registeredFrom_(registeredFrom ? std::move(registeredFrom) : host_) {}

JXCController::~JXCController() = default;

platform::LogLevel& JXCController::logLevel() {
  // Allocated once and never deleted, so queued sends can still read the level while static
  // objects are destroyed at exit.
  static auto* level = new platform::LogLevel(platform::kLogLevelDebug);
  return *level;
}

bool JXCController::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  auto* controller = dynamic_cast<const JXCController*>(other);
  // Host, port and ephemeral don't count, so a client that comes back from another address still
  // equals its earlier record.
  return controller && identifier_ && controller->identifier_ && *identifier_ == *controller->identifier_;
}

std::string JXCController::description() const {
  return platform::format("<JXCController: %p> %@ (%@) %@:%lu ephemeral %d", static_cast<const void*>(this),
                          identifier_.value_or("(none)"), name_.value_or("(none)"), host_.value_or("(none)"),
                          static_cast<unsigned long>(port_), ephemeral_ ? 1 : 0);
}

std::string JXCController::timelineURL() const {
  return platform::format("%@://%@:%lu/:/timeline", protocol_.value_or("http"), urlHost(host_.value_or("")),
                          static_cast<unsigned long>(port_));
}

void JXCController::postStateNotificationForPlayer(const Ref<JXCPlayer>& player) {
  if (!player) return;
  postStateNotificationWithContainer(JXCContainer::withPlayerState(*player->state()), player->identifier());
}

void JXCController::disconnectFromPlayer(const Ref<JXCPlayer>& player) {
  auto notice = makeRef<JXCContainer>();
  JXCContainer::Children timelines;
  for (JXCTimelineType type : {JXCTimelineType::music, JXCTimelineType::photo, JXCTimelineType::video})
    timelines.push_back(makeRef<JXCTimelineObject>(type));
  notice->setChildren(std::move(timelines));
  notice->setDisconnected(true);
  // A null player is accepted here, unlike in postStateNotificationForPlayer; the notice then goes
  // out with no identifier passed on.
  postStateNotificationWithContainer(notice, player ? player->identifier() : std::nullopt);
}

void JXCController::postStateNotificationWithContainer(const Ref<JXCContainer>& container,
                                                       const std::optional<std::string>& identifier) {
  if (!container) return;
  // Must come before XMLData() below, or the body would lack this controller's id. It modifies the
  // caller's container, which keeps the id after the call.
  container->setCommandID(commandID());
  platform::URLRequest request(timelineURL());
  request.setHTTPMethod("POST");
  request.setHTTPBody(container->XMLData());
  request.setValue(identifier, "X-Zelk-Client-Identifier");
  const std::string controllerIdentifier = identifier_.value_or("");
  // The block captures the request and a copy of the identifier instead of `this`, so the
  // controller may be released while the POST is pending. The send blocks, which is why it leaves
  // the caller's thread.
  runOnDefaultQueueAsync([request = std::move(request), controllerIdentifier] {
    platform::Error error;
    if (!platform::sendSynchronousRequest(request, nullptr, &error))
      ZLOG_ERROR(logLevel().load(), "Error sending timeline to controller with identifier %@: %@",
                 controllerIdentifier, error);
  });
}
