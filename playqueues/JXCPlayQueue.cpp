#include "playqueues/JXCPlayQueue.h"

#include <algorithm>
#include <mutex>

#include "core/JXCArrayAdditions.h"
#include "core/JXCConnectivity.h"
#include "core/JXCDispatch.h"
#include "model/JXCMediaObject.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "servers/JXCServer.h"

namespace {

// The saved active-queue records, one per media type.
constexpr std::string_view kActiveRecordKeys[] = {
    "kPlayQueueAudioIdentificationKey",
    "kPlayQueuePhotoIdentificationKey",
    "kPlayQueueVideoIdentificationKey",
};
constexpr std::string_view kPlayQueueActiveKey = "kPlayQueueActiveKey";

void postInBackground(std::string_view name) {
  std::string copy(name);
  runInBackgroundAsync([copy] { platform::NotificationCenter::defaultCenter().post(copy); });
}

}  // namespace

void JXCPlayQueue::initializeClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& defaults = platform::UserDefaults::standard();
    for (auto key : {JXShuffleModeKey, JXRepeatModeKey})
      if (!defaults.dictionaryForKey(key)) defaults.setObject(key, platform::Dictionary());
    for (auto key : kActiveRecordKeys)
      if (!defaults.dictionaryForKey(key))
        defaults.setObject(key, platform::Dictionary{{std::string(kPlayQueueActiveKey), false}});
  });
}

JXCPlayQueue::JXCPlayQueue() { initializeClass(); }

JXCPlayQueue::~JXCPlayQueue() = default;

Ref<JXCServer> JXCPlayQueue::server() const { return server_; }

JXCPlayQueueMediaType JXCPlayQueue::mediaType() const {
  if (!allObjects_.empty() && allObjects_.front()) return allObjects_.front()->mediaType();
  if (mediaType_ != static_cast<JXCPlayQueueMediaType>(0)) return mediaType_;
  return JXCPlayQueueMediaType::none;
}

std::optional<std::string> JXCPlayQueue::typeAsString() const {
  switch (mediaType()) {
    case JXCPlayQueueMediaType::audio:
      return "audio";
    case JXCPlayQueueMediaType::photo:
      return "photo";
    case JXCPlayQueueMediaType::video:
      return "video";
    case JXCPlayQueueMediaType::none:
      return std::nullopt;
  }
  return std::nullopt;
}

bool JXCPlayQueue::canToggleShuffle() const { return !upNextObjects_ || upNextObjects_->empty(); }

std::int64_t JXCPlayQueue::dictionaryValueForKey(std::string_view key) const {
  auto type = typeAsString();
  if (!type) return 0;
  auto stored = platform::UserDefaults::standard().dictionaryForKey(key);
  if (!stored) return 0;
  auto it = stored->find(*type);
  return it == stored->end() ? 0 : it->second.toInt();
}

void JXCPlayQueue::setDictionaryValue(std::int64_t value, std::string_view key) {
  auto type = typeAsString();
  if (!type) return;
  auto& defaults = platform::UserDefaults::standard();
  platform::Dictionary stored = defaults.dictionaryForKey(key).value_or(platform::Dictionary());
  stored[*type] = value;
  defaults.setObject(key, stored);
  defaults.synchronize();
}

std::int32_t JXCPlayQueue::shuffle() const {
  return static_cast<std::int32_t>(dictionaryValueForKey(JXShuffleModeKey));
}

void JXCPlayQueue::setShuffle(std::int32_t mode) {
  if (mode == shuffleMemory_) return;
  shuffleMemory_ = mode;
  setDictionaryValue(mode, JXShuffleModeKey);

  const bool serverOrders = createdOnServer() && canToggleShuffle() &&
                            JXCConnectivity::current()->isInternetReachable();
  if (!serverOrders) {
    if (mode == kShuffleOn) {
      JXCArrayAdditions::shuffle(allObjects_);
      wasShuffled_ = true;
    } else if (wasShuffled_) {
      // Key order, which is not necessarily the order the items came in.
      std::stable_sort(allObjects_.begin(), allObjects_.end(),
                       [](const Ref<JXCMediaObject>& a, const Ref<JXCMediaObject>& b) {
                         return (a ? a->key() : std::nullopt) < (b ? b->key() : std::nullopt);
                       });
      wasShuffled_ = false;
    }
  }
  postInBackground(JXShuffleModeDidChange);
}

JXCRepeatMode JXCPlayQueue::repeat() const {
  return static_cast<JXCRepeatMode>(dictionaryValueForKey(JXRepeatModeKey));
}

void JXCPlayQueue::setRepeat(JXCRepeatMode mode) {
  const auto value = static_cast<std::int32_t>(mode);
  if (value == repeatMemory_) return;
  repeatMemory_ = value;
  setDictionaryValue(value, JXRepeatModeKey);
  postInBackground(JXRepeatModeDidChange);
}
