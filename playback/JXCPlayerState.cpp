#include "playback/JXCPlayerState.h"

#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"

JXCPlayerState::JXCPlayerState()
    : audioTimeline_(makeRef<JXCTimelineObject>(JXCTimelineType::music)),
      imageTimeline_(makeRef<JXCTimelineObject>(JXCTimelineType::photo)),
      videoTimeline_(makeRef<JXCTimelineObject>(JXCTimelineType::video)) {}

JXCPlayerState::~JXCPlayerState() = default;

bool JXCPlayerState::isEqualToPlayerState(const JXCPlayerState& other) const {
  return audioTimeline_->isEqualToTimelineObject(*other.audioTimeline_) &&
         imageTimeline_->isEqualToTimelineObject(*other.imageTimeline_) &&
         videoTimeline_->isEqualToTimelineObject(*other.videoTimeline_) &&
         currentCommandID() == other.currentCommandID() && location() == other.location() &&
         textFieldContent() == other.textFieldContent() && textFieldFocused() == other.textFieldFocused() &&
         textFieldSecure() == other.textFieldSecure();
}

bool JXCPlayerState::isEqual(const platform::Object* other) const {
  if (auto* state = dynamic_cast<const JXCPlayerState*>(other)) return isEqualToPlayerState(*state);
  return other == this;
}

bool JXCPlayerState::hasActiveTimelines() const {
  for (const Ref<JXCTimelineObject>& timeline : {audioTimeline_, imageTimeline_, videoTimeline_}) {
    JXCTimelineState state = timeline->state();
    if ((state != JXCTimelineState::none && state != JXCTimelineState::stopped) || timeline->continuing()) return true;
  }
  return false;
}

bool JXCPlayerState::containsTimeline(const JXCTimelineObject& timeline) const {
  Ref<JXCTimelineObject> mine = timelineWithType(timeline.type());
  return mine && mine->isEqualToTimelineObject(timeline);
}

Ref<JXCTimelineObject> JXCPlayerState::timelineWithType(JXCTimelineType type) const {
  switch (type) {
    case JXCTimelineType::video:
      return videoTimeline_;
    case JXCTimelineType::music:
      return audioTimeline_;
    case JXCTimelineType::photo:
      return imageTimeline_;
    case JXCTimelineType::none:
      break;
  }
  return nullptr;
}

Ref<JXCMediaObject> JXCPlayerState::metadataWithType(JXCTimelineType type) const {
  return read(&Slot::metadata, type);
}

Ref<JXCContainer> JXCPlayerState::containerWithType(JXCTimelineType type) const {
  return read(&Slot::container, type);
}

JXCPlayerState::Timelines JXCPlayerState::activeTimelines() const {
  Timelines active;
  for (const Ref<JXCTimelineObject>& timeline : allTimelines()) {
    JXCTimelineState state = timeline->state();
    if (state == JXCTimelineState::playing || state == JXCTimelineState::paused ||
        state == JXCTimelineState::buffering)
      active.push_back(timeline);
  }
  return active;
}

JXCPlayerState::Timelines JXCPlayerState::allTimelines() const { return {videoTimeline_, audioTimeline_, imageTimeline_}; }

JXCTimelineType JXCPlayerState::bestAutomaticTimelineType() const {
  for (const Ref<JXCTimelineObject>& timeline : allTimelines())
    if (timeline->state() != JXCTimelineState::stopped) return timeline->type();
  return JXCTimelineType::none;
}

// --- Fields ---------------------------------------------------------------------------

const JXCPlayerState::Slot* JXCPlayerState::slotFor(JXCTimelineType type) const {
  switch (type) {
    case JXCTimelineType::video:
      return &video_;
    case JXCTimelineType::music:
      return &audio_;
    case JXCTimelineType::photo:
      return &image_;
    case JXCTimelineType::none:
      break;
  }
  return nullptr;
}

template <class T>
T JXCPlayerState::read(const T Slot::*field, JXCTimelineType type) const {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  const Slot* slot = slotFor(type);
  return slot ? slot->*field : T{};
}

template <class T>
void JXCPlayerState::write(T Slot::*field, JXCTimelineType type, T value) {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  if (auto* slot = const_cast<Slot*>(slotFor(type))) std::swap(slot->*field, value);
}

Ref<JXCMediaObject> JXCPlayerState::videoMetadata() const { return read(&Slot::metadata, JXCTimelineType::video); }
void JXCPlayerState::setVideoMetadata(Ref<JXCMediaObject> item) {
  write(&Slot::metadata, JXCTimelineType::video, std::move(item));
}
Ref<JXCMediaObject> JXCPlayerState::audioMetadata() const { return read(&Slot::metadata, JXCTimelineType::music); }
void JXCPlayerState::setAudioMetadata(Ref<JXCMediaObject> item) {
  write(&Slot::metadata, JXCTimelineType::music, std::move(item));
}
Ref<JXCMediaObject> JXCPlayerState::imageMetadata() const { return read(&Slot::metadata, JXCTimelineType::photo); }
void JXCPlayerState::setImageMetadata(Ref<JXCMediaObject> item) {
  write(&Slot::metadata, JXCTimelineType::photo, std::move(item));
}

Ref<JXCContainer> JXCPlayerState::videoMetadataContainer() const {
  return read(&Slot::container, JXCTimelineType::video);
}
void JXCPlayerState::setVideoMetadataContainer(Ref<JXCContainer> container) {
  write(&Slot::container, JXCTimelineType::video, std::move(container));
}
Ref<JXCContainer> JXCPlayerState::audioMetadataContainer() const {
  return read(&Slot::container, JXCTimelineType::music);
}
void JXCPlayerState::setAudioMetadataContainer(Ref<JXCContainer> container) {
  write(&Slot::container, JXCTimelineType::music, std::move(container));
}
Ref<JXCContainer> JXCPlayerState::imageMetadataContainer() const {
  return read(&Slot::container, JXCTimelineType::photo);
}
void JXCPlayerState::setImageMetadataContainer(Ref<JXCContainer> container) {
  write(&Slot::container, JXCTimelineType::photo, std::move(container));
}

std::optional<std::string> JXCPlayerState::currentVideoKey() const { return read(&Slot::key, JXCTimelineType::video); }
void JXCPlayerState::setCurrentVideoKey(std::optional<std::string> key) {
  write(&Slot::key, JXCTimelineType::video, std::move(key));
}
std::optional<std::string> JXCPlayerState::currentAudioKey() const { return read(&Slot::key, JXCTimelineType::music); }
void JXCPlayerState::setCurrentAudioKey(std::optional<std::string> key) {
  write(&Slot::key, JXCTimelineType::music, std::move(key));
}
std::optional<std::string> JXCPlayerState::currentImageKey() const { return read(&Slot::key, JXCTimelineType::photo); }
void JXCPlayerState::setCurrentImageKey(std::optional<std::string> key) {
  write(&Slot::key, JXCTimelineType::photo, std::move(key));
}

std::optional<std::string> JXCPlayerState::currentVideoContainerKey() const {
  return read(&Slot::containerKey, JXCTimelineType::video);
}
void JXCPlayerState::setCurrentVideoContainerKey(std::optional<std::string> key) {
  write(&Slot::containerKey, JXCTimelineType::video, std::move(key));
}
std::optional<std::string> JXCPlayerState::currentAudioContainerKey() const {
  return read(&Slot::containerKey, JXCTimelineType::music);
}
void JXCPlayerState::setCurrentAudioContainerKey(std::optional<std::string> key) {
  write(&Slot::containerKey, JXCTimelineType::music, std::move(key));
}
std::optional<std::string> JXCPlayerState::currentImageContainerKey() const {
  return read(&Slot::containerKey, JXCTimelineType::photo);
}
void JXCPlayerState::setCurrentImageContainerKey(std::optional<std::string> key) {
  write(&Slot::containerKey, JXCTimelineType::photo, std::move(key));
}

std::optional<std::string> JXCPlayerState::textFieldContent() const {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  return textFieldContent_;
}

void JXCPlayerState::setTextFieldContent(std::optional<std::string> text) {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  textFieldContent_.swap(text);
}

std::optional<std::string> JXCPlayerState::textFieldFocused() const {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  return textFieldFocused_;
}

void JXCPlayerState::setTextFieldFocused(std::optional<std::string> text) {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  textFieldFocused_.swap(text);
}
