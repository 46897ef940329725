// A player connection for tests that writes down every command it receives
// ("play 1", "seek 0.5 3", "skipTo /k 1", ...).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "model/JXCBaseObject.h"
#include "playback/JXCPlayerConnection.h"
#include "playback/JXCTranscodeParameters.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/RunLoop.h"

namespace zelk::test {

// The number is the enumerator's own value, so a line such as "play 1" changes if
// JXCPlayQueueMediaType is renumbered, and the expected texts in tests change with it.
inline std::string typeText(JXCPlayQueueMediaType type) { return std::to_string(static_cast<long>(type)); }

// Writes down every command it receives.
class RecordingConnection : public JXCPlayerConnection {
 public:
  // The one identifier also serves as the friendly name, so a test can tell connections apart by
  // either.
  explicit RecordingConnection(std::string identifier, long priority = 50)
      : identifier_(std::move(identifier)), priority_(priority) {}
  long priority() const override { return priority_; }
  std::optional<std::string> identifier() const override { return identifier_; }
  std::optional<std::string> friendlyName() const override { return identifier_; }
  std::optional<std::string> clientName() const override { return std::string("Test"); }
  bool wantsButtonNavigation() const override { return buttons; }
  bool endsPlayQueueWhenStopped() const override { return endsQueue; }
  // Asking leaves no line in the record; the answer is whatever the test last stored in
  // canPlayResult.
  bool canPlay(const Ref<JXCBaseObject>&) const override { return canPlayResult.load(); }

  bool play(const Ref<JXCBaseObject>& item, const Ref<JXCTranscodeParameters>& parameters,
            platform::Error* error) override {
    // An item without a key is written as "play ?", a null item as "play none". No media type
    // follows, which tells this call from playWithMediaType, whose lines also begin with "play ".
    record("play " + (item ? item->key().value_or("?") : std::string("none")));
    playedOnMain = platform::RunLoop::isMainThread();
    lastParameters = parameters;
    // The error is filled in only on a refusal, and only if the caller gave a place for it; a
    // successful play leaves it untouched.
    if (!playResult && error) *error = platform::Error("Test", 7);
    return playResult;
  }
  void playWithMediaType(JXCPlayQueueMediaType t) override { record("play " + typeText(t)); }
  void pauseWithMediaType(JXCPlayQueueMediaType t) override { record("pause " + typeText(t)); }
  void stopWithMediaType(JXCPlayQueueMediaType t) override { record("stop " + typeText(t)); }
  void seekToOffset(double offset, JXCPlayQueueMediaType t) override {
    // One decimal is kept, so nearby offsets can give the same line. Offset 0.5 with type 3
    // becomes "seek 0.5 3".
    record(platform::format("seek %.1f ", offset) + typeText(t));
  }
  void stepBackwardWithMediaType(JXCPlayQueueMediaType t) override { record("stepBackward " + typeText(t)); }
  void stepForwardWithMediaType(JXCPlayQueueMediaType t) override { record("stepForward " + typeText(t)); }
  void skipNextWithMediaType(JXCPlayQueueMediaType t) override { record("skipNext " + typeText(t)); }
  void skipPreviousWithMediaType(JXCPlayQueueMediaType t) override { record("skipPrevious " + typeText(t)); }
  void skipTo(const std::string& key, JXCPlayQueueMediaType t) override { record("skipTo " + key + " " + typeText(t)); }
  float volumeWithMediaType(JXCPlayQueueMediaType t) override {
    // Reading the volume is recorded too, so a query adds a line between commands. The answer
    // stays 0.25 whatever setVolume was given.
    record("volume " + typeText(t));
    return 0.25f;
  }
  void setVolume(float volume, JXCPlayQueueMediaType t) override {
    record(platform::format("setVolume %.1f ", double(volume)) + typeText(t));
  }
  void setRepeatMode(long mode, JXCPlayQueueMediaType t) override {
    record("setRepeatMode " + std::to_string(mode) + " " + typeText(t));
  }
  void setShuffleEnabled(bool on, JXCPlayQueueMediaType t) override {
    // The space after the digit separates it from the type: on with type 2 gives
    // "setShuffleEnabled 1 2".
    record(std::string("setShuffleEnabled ") + (on ? "1 " : "0 ") + typeText(t));
  }
  void showDetails(const Ref<JXCBaseObject>&) override { record("showDetails"); }
  void goBack() override { record("goBack"); }
  void goHome() override { record("goHome"); }
  void moveDown() override { record("moveDown"); }
  void moveLeft() override { record("moveLeft"); }
  void moveRight() override { record("moveRight"); }
  void moveUp() override { record("moveUp"); }
  void selectItem() override { record("selectItem"); }
  void enterFullScreenAudio() override { record("enterFullScreenAudio"); }
  void exitFullScreenAudio() override { record("exitFullScreenAudio"); }

  // Returns a copy made under the lock, so the caller can walk it while other threads go on
  // recording. Nothing is cleared: later calls return the earlier lines again.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // These three switches are plain bools without a lock, so set them before another thread can
  // call the connection.
  bool buttons = false;
  bool endsQueue = false;
  bool playResult = true;
  std::atomic<bool> canPlayResult{true};
  std::atomic<bool> playedOnMain{false};
  // Replaced on each play with an item, also a refused one, and null if that call passed null.
  Ref<JXCTranscodeParameters> lastParameters;

 protected:
  // A null pointer answers false, and a class derived from this one answers true.
  bool isKindOfReceiverClass(const platform::Object* other) const override {
    return dynamic_cast<const RecordingConnection*>(other) != nullptr;
  }

 private:
  // The mutex is not recursive, so this must not be called while it is held.
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::string identifier_;
  long priority_;
  // Guards calls_ alone. It is not mutable, which is why calls() is not const.
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace zelk::test
