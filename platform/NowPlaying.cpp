/*
 * Keeps the playing item's dictionary and routes remote-control events, through two process-wide
 * objects that each guard their state with one mutex. Callbacks are copied while the lock is held
 * and run or queued after it is released, so a callback may call back into the same object. A new
 * dictionary reaches the observers before the setter returns, while events go to their handler by
 * way of the main queue.
 */
#include "platform/NowPlaying.h"

#include <algorithm>

#include "platform/Dispatch.h"

namespace platform {

// Allocated once and never deleted, so it stays usable while static objects are destroyed at exit.
NowPlayingInfoCenter& NowPlayingInfoCenter::shared() {
  static auto* center = new NowPlayingInfoCenter;
  return *center;
}

std::optional<Dictionary> NowPlayingInfoCenter::nowPlayingInfo() const {
  std::lock_guard lock(mutex_);
  return info_;
}

void NowPlayingInfoCenter::setNowPlayingInfo(std::optional<Dictionary> info) {
  std::vector<Observer> observers;
  std::optional<Dictionary> old;
  {
    std::lock_guard lock(mutex_);
    old = std::move(info_);  // released outside the lock
    info_ = info;
    for (auto& [token, observer] : observers_) observers.push_back(observer);
  }
  // An observer removed after the list was copied still gets this call.
  for (auto& observer : observers) observer(info);
}

uint64_t NowPlayingInfoCenter::addObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  uint64_t token = nextToken_++;
  observers_.emplace_back(token, std::move(observer));
  return token;
}

void NowPlayingInfoCenter::removeObserver(uint64_t token) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [&](const auto& entry) { return entry.first == token; });
}

RemoteControlEvents& RemoteControlEvents::shared() {
  static auto* events = new RemoteControlEvents;
  return *events;
}

void RemoteControlEvents::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void RemoteControlEvents::beginReceiving() {
  std::lock_guard lock(mutex_);
  receiving_ = true;
}

void RemoteControlEvents::endReceiving() {
  std::lock_guard lock(mutex_);
  receiving_ = false;
}

bool RemoteControlEvents::isReceiving() const {
  std::lock_guard lock(mutex_);
  return receiving_;
}

bool RemoteControlEvents::deliver(int subtype) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!receiving_ || !handler_) return false;
    handler = handler_;
  }
  // The receiving check was made above, not on the main queue: an event queued before
  // endReceiving() or setHandler() still runs the handler copied here.
  DispatchQueue::main().async([handler, subtype] { handler(subtype); });
  return true;
}

void RemoteControlEvents::setPositionHandler(PositionHandler handler) {
  std::lock_guard lock(mutex_);
  positionHandler_ = std::move(handler);
}

bool RemoteControlEvents::deliverPosition(double seconds) {
  PositionHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!receiving_ || !positionHandler_) return false;
    handler = positionHandler_;
  }
  DispatchQueue::main().async([handler, seconds] { handler(seconds); });
  return true;
}

}  // namespace platform
