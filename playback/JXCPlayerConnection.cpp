/*
 * Supplies the default behaviour that transports inherit and override. Commands without an
 * override end in one shared warning helper, while the operations a transport has to provide
 * assert instead. Equality rests on the virtual class test and the virtual identifier, and
 * ordering on the virtual priority, so a subclass changes either by overriding those small
 * methods. The links to the delegate and the player share one mutex, and the active flag is a
 * separate atomic that takes no lock.
 */
#include "playback/JXCPlayerConnection.h"

#include <cassert>

#include "platform/Error.h"
#include "platform/Logging.h"

namespace {
// One level for the whole process, shared by every connection; it is read anew at each log call,
// so a change takes effect from the next message.
platform::LogLevel gConnectionLogLevel{platform::kLogLevelVerbose};
}  // namespace

JXCPlayerConnectionDelegate::~JXCPlayerConnectionDelegate() = default;
JXCPlayerConnection::~JXCPlayerConnection() = default;

int JXCPlayerConnection::ddLogLevel() { return gConnectionLogLevel.load(); }
void JXCPlayerConnection::ddSetLogLevel(int level) { gConnectionLogLevel.store(level); }

long JXCPlayerConnection::priority() const { return 50; }

// The cast also yields null for a null argument. A subclass that keeps this version would accept
// any other transport, and isEqual would then match two different transports with the same
// identifier.
bool JXCPlayerConnection::isKindOfReceiverClass(const platform::Object* other) const {
  return dynamic_cast<const JXCPlayerConnection*>(other) != nullptr;
}

// Identity is tested first, so a connection without an identifier still equals itself, while two
// distinct ones without identifiers are never equal. The class test must come before the
// static_cast, which does no check of its own.
bool JXCPlayerConnection::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  if (!other || !isKindOfReceiverClass(other)) return false;
  auto mine = identifier();
  auto theirs = static_cast<const JXCPlayerConnection*>(other)->identifier();
  return mine && theirs && *mine == *theirs;
}

void JXCPlayerConnection::updateValuesFromConnection(const Ref<JXCPlayerConnection>&) {}

// Priorities of 10 and 50 give -1, so the connection with 10 sorts first. Comparing rather than
// subtracting keeps extreme values from overflowing.
int JXCPlayerConnection::compare(const JXCPlayerConnection& other) const {
  long mine = priority(), theirs = other.priority();
  if (mine < theirs) return -1;
  return mine == theirs ? 0 : 1;
}

// With assertions compiled out the nullopt reaches the callers; for identifier() it makes isEqual
// false for any two distinct objects.
std::optional<std::string> JXCPlayerConnection::clientName() const {
  assert(false && "Not implemented");
  return std::nullopt;
}

std::optional<std::string> JXCPlayerConnection::friendlyName() const {
  assert(false && "Not implemented");
  return std::nullopt;
}

std::optional<std::string> JXCPlayerConnection::identifier() const {
  assert(false && "Not implemented");
  return std::nullopt;
}

bool JXCPlayerConnection::canPlay(const Ref<JXCBaseObject>&) const { return true; }

void JXCPlayerConnection::becomeActiveConnection() { setActive(true); }
void JXCPlayerConnection::resignActiveConnection() { setActive(false); }

bool JXCPlayerConnection::play(const Ref<JXCBaseObject>&, const Ref<JXCTranscodeParameters>&, platform::Error*) {
  assert(false && "Not implemented");
  return false;
}

// The error is logged before the assertion, so the message names the connection even when the
// assertion ends the process.
void JXCPlayerConnection::refreshPlayQueue(const Ref<JXCPlayQueue>&) {
  ZLOG_ERROR(gConnectionLogLevel.load(), "refreshPlayQueue is not implemented in %@", this);
  assert(false && "refreshPlayQueue is not implemented");
}

void JXCPlayerConnection::seekToOffset(double, JXCPlayQueueMediaType) { assert(false && "Not implemented"); }

void JXCPlayerConnection::logNotImplemented(const char* command) const {
  ZLOG_WARN(gConnectionLogLevel.load(), "%s is not implemented in %@", command, this);
}

void JXCPlayerConnection::playWithMediaType(JXCPlayQueueMediaType) { logNotImplemented("play"); }
void JXCPlayerConnection::pauseWithMediaType(JXCPlayQueueMediaType) { logNotImplemented("pause"); }
void JXCPlayerConnection::stopWithMediaType(JXCPlayQueueMediaType) { logNotImplemented("stop"); }
void JXCPlayerConnection::stepBackwardWithMediaType(JXCPlayQueueMediaType) { logNotImplemented("stepBackward"); }
void JXCPlayerConnection::stepForwardWithMediaType(JXCPlayQueueMediaType) { logNotImplemented("stepForward"); }
void JXCPlayerConnection::skipNextWithMediaType(JXCPlayQueueMediaType) { logNotImplemented("skipNext"); }
void JXCPlayerConnection::skipPreviousWithMediaType(JXCPlayQueueMediaType) { logNotImplemented("skipPrevious"); }
void JXCPlayerConnection::skipTo(const std::string&, JXCPlayQueueMediaType) { logNotImplemented("skipTo"); }

// Callers cannot tell this fallback from a real volume of zero.
float JXCPlayerConnection::volumeWithMediaType(JXCPlayQueueMediaType) {
  logNotImplemented("volume");
  return 0.0f;
}

void JXCPlayerConnection::setVolume(float, JXCPlayQueueMediaType) { logNotImplemented("setVolume"); }
void JXCPlayerConnection::setRepeatMode(long, JXCPlayQueueMediaType) { logNotImplemented("setRepeatMode"); }
void JXCPlayerConnection::setShuffleEnabled(bool, JXCPlayQueueMediaType) { logNotImplemented("setShuffleEnabled"); }
void JXCPlayerConnection::showDetails(const Ref<JXCBaseObject>&) { logNotImplemented("showDetails"); }
void JXCPlayerConnection::goBack() { logNotImplemented("goBack"); }
void JXCPlayerConnection::goHome() { logNotImplemented("goHome"); }
void JXCPlayerConnection::moveDown() { logNotImplemented("moveDown"); }
void JXCPlayerConnection::moveLeft() { logNotImplemented("moveLeft"); }
void JXCPlayerConnection::moveRight() { logNotImplemented("moveRight"); }
void JXCPlayerConnection::moveUp() { logNotImplemented("moveUp"); }
void JXCPlayerConnection::selectItem() { logNotImplemented("selectItem"); }
void JXCPlayerConnection::enterFullScreenAudio() { logNotImplemented("enterFullScreenAudio"); }
void JXCPlayerConnection::exitFullScreenAudio() { logNotImplemented("exitFullScreenAudio"); }

// Turns the weak link into a strong reference under the lock, or null once the delegate is gone.
// The lock is released on return, so the caller can call the delegate without holding it.
Ref<JXCPlayerConnectionDelegate> JXCPlayerConnection::delegate() const {
  std::lock_guard lock(linksMutex_);
  return delegate_.lock();
}

void JXCPlayerConnection::setDelegate(const WeakRef<JXCPlayerConnectionDelegate>& delegate) {
  std::lock_guard lock(linksMutex_);
  delegate_ = delegate;
}

Ref<JXCPlayer> JXCPlayerConnection::player() const {
  std::lock_guard lock(linksMutex_);
  return player_.lock();
}

// Set independently of the delegate: between the two setter calls another thread can see one new
// link and one old.
void JXCPlayerConnection::setPlayer(const WeakRef<JXCPlayer>& player) {
  std::lock_guard lock(linksMutex_);
  player_ = player;
}
