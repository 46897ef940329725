/*
 * Keeps the list of connected extra screens and a side table that ties windows to them. attach
 * records the tie while the window is hidden; showing or hiding it later updates the screen's own
 * window list. disconnect undoes this in order: windows first, then the list, then the
 * notification.
 */
#include "platform/ui/view/ExternalScreen.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "platform/NotificationCenter.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

namespace {
std::vector<Ref<ExternalScreen>>& connected() {
  static auto* list = new std::vector<Ref<ExternalScreen>>;
  return *list;
}
// A copy of the list's size, so connectedCount can be read without touching the vector from
// another thread.
std::atomic<int> connectedTotal{0};

// Attached windows, by address; the weak window tells a reused address.
struct Attachment {
  WeakRef<Window> window;
  WeakRef<ExternalScreen> screen;
};
std::map<const Window*, Attachment>& attachments() {
  static auto* map = new std::map<const Window*, Attachment>;
  return *map;
}
const Attachment* attachmentOf(const Window& window) {
  auto& map = attachments();
  auto it = map.find(&window);
  if (it == map.end()) return nullptr;
  // A destroyed window locks to null and fails this test too, so its stale entry is dropped at the
  // next lookup.
  if (it->second.window.lock().get() != &window) {
    map.erase(it);
    return nullptr;
  }
  return &it->second;
}
}  // namespace

ExternalScreen::~ExternalScreen() = default;

Ref<ExternalScreen> ExternalScreen::connect(Size size, double scale) {
  checkMainThread("ExternalScreen::connect");
  auto screen = makeRef<ExternalScreen>(size, scale > 0 ? scale : 1);
  screen->connected_ = true;
  connected().push_back(screen);
  connectedTotal = static_cast<int>(connected().size());
  NotificationCenter::defaultCenter().post(kScreenDidConnectNotification, screen);
  return screen;
}

void ExternalScreen::disconnect() {
  checkMainThread("ExternalScreen::disconnect");
  if (!connected_) return;
  // The list may hold the last reference; this one keeps the screen alive until the notification
  // has been posted.
  Ref<ExternalScreen> keep = selfRef<ExternalScreen>();
  // Hiding can call back into windowHidden, which erases from windows_, so the loop runs over a
  // copy.
  for (auto& window : std::vector<Ref<Window>>(windows_)) window->setHidden(true);
  windows_.clear();
  connected_ = false;
  auto& list = connected();
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  connectedTotal = static_cast<int>(list.size());
  NotificationCenter::defaultCenter().post(kScreenDidDisconnectNotification, keep);
}

std::vector<Ref<ExternalScreen>> ExternalScreen::connectedScreens() { return connected(); }

int ExternalScreen::connectedCount() { return connectedTotal; }

void ExternalScreen::attach(const Ref<Window>& window) {
  checkMainThread("ExternalScreen::attach");
  if (!window) return;
  if (!window->isHidden()) window->setHidden(true);
  // A window has one entry, so the earlier screen must let go of it before the entry is
  // overwritten.
  if (auto old = screenOf(*window)) old->windowHidden(*window);
  attachments()[window.get()] = Attachment{window, weakSelf<ExternalScreen>()};
}

Ref<ExternalScreen> ExternalScreen::screenOf(const Window& window) {
  const Attachment* a = attachmentOf(window);
  // Null also when the screen has died, while isAttached still answers true.
  return a ? a->screen.lock() : nullptr;
}

bool ExternalScreen::isAttached(const Window& window) { return attachmentOf(window) != nullptr; }

void ExternalScreen::windowShown(const Ref<Window>& window) {
  if (!connected_) return;
  // Showing a window again keeps its place in the order.
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void ExternalScreen::windowHidden(const Window& window) {
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [&](const Ref<Window>& w) { return w.get() == &window; }),
                 windows_.end());
}

}  // namespace platform::ui
