/*
 * Keeps one queue slot per media type and brings back the last active queue after a restart. A
 * restore fills the empty slots from the saved records, picks the first active queue, checks its
 * id and server, raises shouldResumeMedia_ and asks the refresh service for a new copy. That copy
 * comes back through refreshPlayQueue, which stores it, lowers the flag and plays its current
 * item. The services are shared by the whole process behind a mutex, while the slots and the flag
 * have no lock and belong to the main thread.
 */
#include "playqueues/JXCPlayQueueGroup.h"

#include <mutex>

#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCXMLAdditions.h"
#include "model/JXCMediaObject.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "playqueues/JXCPlayQueue.h"
#include "servers/JXCServer.h"
#include "servers/JXServerManager.h"

namespace {

std::mutex& servicesMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

JXCPlayQueueGroupServices& installedServices() {
  static auto* services = new JXCPlayQueueGroupServices;
  return *services;
}

void showAlert(std::string_view title, std::string_view message) {
  auto show = JXCPlayQueueGroup::services().showAlert;
  if (!show) {
    JXCLOG("No alert presenter installed: %@", std::string(title));
    return;
  }
  show(platform::localizedString(title), platform::localizedString(message), "OK");
}

std::int32_t leadingInteger(const platform::Value& value) {
  if (const std::string* text = value.string())
    return static_cast<std::int32_t>(JXCXMLAdditions::leadingInteger(*text));
  return static_cast<std::int32_t>(value.toInt());
}

}  // namespace

void JXCPlayQueueGroup::setServices(JXCPlayQueueGroupServices services) {
  std::lock_guard lock(servicesMutex());
  installedServices() = std::move(services);
}

JXCPlayQueueGroupServices JXCPlayQueueGroup::services() {
  std::lock_guard lock(servicesMutex());
  // Hands out a copy, so callers run a service after the mutex is released; a service may then
  // call setServices without a deadlock.
  return installedServices();
}

JXCPlayQueueGroup::JXCPlayQueueGroup(const WeakRef<JXCPlayer>& player) : player_(player) {}

JXCPlayQueueGroup::~JXCPlayQueueGroup() = default;

std::vector<Ref<JXCPlayQueue>> JXCPlayQueueGroup::allQueues() const {
  std::vector<Ref<JXCPlayQueue>> queues;
  for (const auto* queue : {&audioPlayQueue_, &videoPlayQueue_, &imagePlayQueue_})
    if (*queue) queues.push_back(*queue);
  return queues;
}

Ref<JXCPlayQueue>* JXCPlayQueueGroup::slotForMediaType(JXCPlayQueueMediaType type) {
  switch (type) {
    case JXCPlayQueueMediaType::audio:
      return &audioPlayQueue_;
    case JXCPlayQueueMediaType::photo:
      return &imagePlayQueue_;
    case JXCPlayQueueMediaType::video:
      return &videoPlayQueue_;
    case JXCPlayQueueMediaType::none:
      return nullptr;
  }
  return nullptr;
}

Ref<JXCPlayQueue> JXCPlayQueueGroup::playQueueWithMediaType(JXCPlayQueueMediaType type) const {
  // A type with a slot returns that slot even when it is null; only a type without one goes on to
  // look for an active queue.
  if (auto* slot = const_cast<JXCPlayQueueGroup*>(this)->slotForMediaType(type)) return *slot;
  for (const Ref<JXCPlayQueue>& queue : allQueues())
    if (queue->isActive()) return queue;
  return nullptr;
}

void JXCPlayQueueGroup::refreshPlayQueue(const Ref<JXCPlayQueue>& queue, JXCPlayQueueMediaType type) {
  if (auto* slot = slotForMediaType(type)) *slot = queue;
  if (!shouldResumeMedia_) return;
  // Lowered before the checks below, so one restore request resumes at most one install, even if
  // the queue turns out to have no current item.
  shouldResumeMedia_ = false;
  Ref<JXCMediaObject> current = queue ? queue->currentObject() : nullptr;
  if (!current) return;
  if (type == JXCPlayQueueMediaType::video) current->setShouldStartPaused(true);
  auto play = services().playObject;
  if (!play) {
    JXCLOG("No player service installed: cannot resume %@", current->title());
    return;
  }
  play(current, player());
}

void JXCPlayQueueGroup::loadPlayQueuesFromDisk() {
  struct Slot {
    Ref<JXCPlayQueue>* queue;
    JXCPlayQueueMediaType type;
  };
  const Slot slots[] = {{&videoPlayQueue_, JXCPlayQueueMediaType::video},
                        {&audioPlayQueue_, JXCPlayQueueMediaType::audio},
                        {&imagePlayQueue_, JXCPlayQueueMediaType::photo}};
  auto& defaults = platform::UserDefaults::standard();
  for (const Slot& slot : slots) {
    // A slot already in use is kept, so a live queue is not replaced by a bare one from disk.
    if (*slot.queue) continue;
    auto queue = makeRef<JXCPlayQueue>();
    *slot.queue = queue;
    std::optional<platform::Dictionary> record = defaults.dictionaryForKey(*JXCPlayQueue::recordKeyForMediaType(slot.type));
    if (!record) continue;
    if (auto it = record->find(std::string(kPlayQueueServerIdentifierKey)); it != record->end())
      if (std::optional<std::string> identifier = it->second.toString())
        queue->setServer(JXServerManager::sharedManager()->serverWithIdentifier(*identifier));
    auto id = record->find(std::string(kPlayQueueIdKey));
    // A record without an id yields 0, which fetchActivePlayQueueFromServer turns away with its
    // test for ids below 1.
    queue->setIden(id == record->end() ? 0 : leadingInteger(id->second));
    queue->setMediaType(slot.type);
  }
}

void JXCPlayQueueGroup::fetchActivePlayQueueFromServer() {
  loadPlayQueuesFromDisk();
  Ref<JXCPlayQueue> active;
  for (const Ref<JXCPlayQueue>& queue : allQueues())
    if (queue->isActive()) {
      active = queue;
      break;
    }
  if (!active) {
    showAlert("No Active Play Queues", "Go play some media to create one!");
    return;
  }
  if (active->iden() == JXCPlayQueue::kUnset || active->iden() < 1) {
    showAlert("No Play Queue Found", "Go play some media to create one!");
    return;
  }
  Ref<JXCServer> server = active->server();
  if (!server || !server->reachable()) {
    showAlert("Server Offline", "Bring your server online to retrieve this play queue.");
    return;
  }

  auto refresh = services().refreshPlayQueue;
  if (!refresh) {
    JXCLOG("No play-queue service installed: cannot restore play queue %ld", static_cast<long>(active->iden()));
    return;
  }
  // Raised before the request, since the service may install the copy before it returns, and after
  // the service check, so a missing service leaves no flag behind.
  shouldResumeMedia_ = true;
  // If restore 1 fails after restore 2 has begun, its callback compares 1 with 2 and leaves the
  // flag of the second alone.
  const std::uint64_t generation = ++restoreGeneration_;
  WeakRef<JXCPlayQueueGroup> weak = weakSelf<JXCPlayQueueGroup>();
  // A failed restore must not leave the flag for the next, unrelated install.
  auto failed = [weak, generation] {
    if (Ref<JXCPlayQueueGroup> self = weak.lock())
      if (self->restoreGeneration_ == generation) self->shouldResumeMedia_ = false;
  };
  refresh(active, player(), [failed](bool ok) {
    if (ok) return;
    // The answer may arrive on another thread, but the flag belongs to the main thread, so the
    // reset is moved there when needed. The weak reference lets the group die while a request is
    // open.
    if (platform::RunLoop::isMainThread())
      failed();
    else
      runOnMainQueueAsync(failed);
  });
}
