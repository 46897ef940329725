#include "platform/media/QueuePlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/detail/MediaInput.h"

namespace platform::media {

namespace {

constexpr std::string_view kRouteChanged = "platform.media.ExternalPlaybackRouteDidChange";
std::atomic<bool> routePresent{false};

double secondsBetween(TimePoint from, TimePoint to) { return std::chrono::duration<double>(to - from).count(); }

Error engineError(int code, const std::string& url) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  Error error = Error::withDescription(std::string(MediaEngineErrorDomain), code, text);
  error.userInfo()["url"] = Value(url);
  return error;
}

bool readableScheme(const std::string& url) {
  if (url.empty()) return false;
  if (url.front() == '/') return true;  // a plain path
  for (std::string_view scheme : {"http://", "https://", "file:"})
    if (url.size() > scheme.size() && url.compare(0, scheme.size(), scheme) == 0) return true;
  return false;
}

}  // namespace

std::string MediaSelectionOption::description() const {
  std::string text = format("<MediaSelectionOption stream %@ %@", streamIndex, codec);
  if (language) text += " " + *language;
  if (title) text += " \"" + *title + "\"";
  if (forcedOnly) text += " forced";
  return text + ">";
}

std::optional<MediaSelectionOption> MediaSelectionGroup::associatedOption(const MediaSelectionOption& option) const {
  if (option.forcedOnly) return std::nullopt;
  for (const auto& o : options)
    if (o == option) return o;
  return std::nullopt;
}

std::string TrackInfo::description() const {
  return format("<Track %@ %@: %@>", streamIndex, mediaType, formatDescription);
}

// ---- The item and its reader

struct PlayerItem::Core {
  std::string url;
  std::weak_ptr<PlayerItem> owner;

  mutable std::mutex m;
  std::condition_variable cv;
  PlayerStatus status = PlayerStatus::unknown;
  std::optional<Error> error;
  double duration = 0;
  double startTime = 0;
  std::vector<TrackInfo> tracks;
  MediaSelectionGroup audible{MediaCharacteristic::audible, {}};
  MediaSelectionGroup legible{MediaCharacteristic::legible, {}};
  std::optional<MediaSelectionOption> selectedAudible, selectedLegible;

  // The timeline: position = anchorPos + rate x (now - anchorTime), capped
  // where the data read so far ends.
  double anchorPos = 0;
  TimePoint anchorTime{};
  double rate = 0;
  double loaded = 0;
  bool ended = false;  // the reader reached the end of the input
  bool active = false;  // the current item of a player: it reads ahead

  bool seekRequested = false;
  unsigned long seekGeneration = 0;  // counts requests: a read begun before one is stale
  double seekTarget = 0;
  bool seekAwaitingData = false;
  std::function<void(bool)> seekCompletion;

  // The reader thread; `input` lives while it runs.
  std::thread thread;
  std::shared_ptr<detail::MediaInput> input;
  std::atomic<bool> cancelled{false};
  std::function<void()> onEvent;  // the player's; called on the main thread
  PlayerStatus toldStatus = PlayerStatus::unknown;  // main thread

  double endLocked() const { return duration > 0 ? duration : loaded; }
  double limitLocked() const { return ended ? endLocked() : std::min(loaded, duration > 0 ? duration : loaded); }
  double positionLocked(TimePoint now) const {
    const double p = anchorPos + rate * std::max(0.0, secondsBetween(anchorTime, now));
    return std::min(p, std::max(limitLocked(), anchorPos));
  }
  void reanchorLocked(TimePoint now) {
    anchorPos = positionLocked(now);
    anchorTime = now;
  }

  void start(const std::shared_ptr<Core>& self);
  void stop();
  void run(const std::shared_ptr<detail::MediaInput>& input);
  void learn(AVFormatContext* context);
  void fail(int code);
  void finishSeekLocked(bool finished);
  // Tells the item's observers and the player on the main queue.
  void tell();
};

void PlayerItem::Core::start(const std::shared_ptr<Core>& self) {
  std::lock_guard lock(m);
  if (thread.joinable()) return;
  cancelled = false;
  input = std::make_shared<detail::MediaInput>();
  auto in = input;
  thread = std::thread([self, in] { self->run(in); });
}

void PlayerItem::Core::stop() {
  std::thread t;
  {
    std::lock_guard lock(m);
    cancelled = true;
    if (input) input->interrupt();
    t = std::move(thread);
    finishSeekLocked(false);
    seekRequested = false;
  }
  cv.notify_all();
  if (t.joinable()) t.join();
  std::lock_guard lock(m);
  input.reset();
}

void PlayerItem::Core::finishSeekLocked(bool finished) {
  seekAwaitingData = false;
  if (auto completion = std::move(seekCompletion)) {
    seekCompletion = nullptr;
    DispatchQueue::main().async([completion, finished] { completion(finished); });
  }
}

void PlayerItem::Core::tell() {
  std::function<void()> event;
  {
    std::lock_guard lock(m);
    event = onEvent;
  }
  std::weak_ptr<PlayerItem> weakItem = owner;
  DispatchQueue::main().async([weakItem, event] {
    if (auto item = weakItem.lock()) {
      const PlayerStatus now = item->status();
      if (now != item->core_->toldStatus) {
        item->core_->toldStatus = now;
        item->didChangeValueForKey("status");
      }
    }
    if (event) event();
  });
}

void PlayerItem::Core::fail(int code) {
  {
    std::lock_guard lock(m);
    if (status == PlayerStatus::failed) return;
    status = PlayerStatus::failed;
    error = engineError(code, url);
    finishSeekLocked(false);
  }
  tell();
}

void PlayerItem::Core::learn(AVFormatContext* context) {
  std::lock_guard lock(m);
  duration = context->duration > 0 ? static_cast<double>(context->duration) / AV_TIME_BASE : 0;
  startTime = context->start_time != AV_NOPTS_VALUE ? static_cast<double>(context->start_time) / AV_TIME_BASE : 0;
  tracks.clear();
  audible.options.clear();
  legible.options.clear();
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    const AVCodecParameters* codec = stream->codecpar;
    TrackInfo track;
    track.streamIndex = static_cast<int>(i);
    const char* type = av_get_media_type_string(codec->codec_type);
    track.mediaType = type ? type : "unknown";
    track.formatDescription = avcodec_get_name(codec->codec_id);
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO)
      track.formatDescription += format(" %@x%@", codec->width, codec->height);
    else if (codec->codec_type == AVMEDIA_TYPE_AUDIO)
      track.formatDescription += format(" %@ Hz, %@ channels", codec->sample_rate, codec->ch_layout.nb_channels);
    tracks.push_back(track);
    if (codec->codec_type != AVMEDIA_TYPE_AUDIO && codec->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    MediaSelectionOption option;
    option.streamIndex = static_cast<int>(i);
    option.codec = avcodec_get_name(codec->codec_id);
    if (auto* e = av_dict_get(stream->metadata, "language", nullptr, 0)) option.language = e->value;
    if (auto* e = av_dict_get(stream->metadata, "title", nullptr, 0)) option.title = e->value;
    if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
      audible.options.push_back(option);
      if (!selectedAudible || (stream->disposition & AV_DISPOSITION_DEFAULT)) selectedAudible = option;
    } else {
      option.forcedOnly = (stream->disposition & AV_DISPOSITION_FORCED) != 0;
      legible.options.push_back(option);
    }
  }
}

void PlayerItem::Core::run(const std::shared_ptr<detail::MediaInput>& in) {
  detail::MediaInputOptions options;
  options.probeSize = 1 << 20;
  options.analyzeDuration = 5 * AV_TIME_BASE;
  options.readTimeout = 15;
  int result = in->open(url, options);
  if (cancelled) return;
  if (result < 0) return fail(result);
  AVFormatContext* context = in->context();
  learn(context);
  {
    std::lock_guard lock(m);
    status = PlayerStatus::readyToPlay;
  }
  tell();

  AVPacket* packet = av_packet_alloc();
  for (;;) {
    std::optional<double> seekTo;
    unsigned long generation = 0;
    {
      std::unique_lock lock(m);
      for (;;) {
        if (cancelled || seekRequested) break;
        const TimePoint now = Clock::monotonicNow();
        // With slack, so a deadline that lands a rounding error short cannot spin.
        if (active && !ended && loaded <= positionLocked(now) + QueuePlayer::kReadAhead + 1e-3) break;
        TimePoint deadline = TimePoint::max();
        if (active && !ended && rate > 0)
          deadline = anchorTime + toDuration(Seconds((loaded - QueuePlayer::kReadAhead - anchorPos) / rate));
        Clock::waitUntil(lock, cv, deadline);
      }
      if (cancelled) break;
      if (seekRequested) {
        seekRequested = false;
        seekTo = seekTarget;
      }
      generation = seekGeneration;
    }
    if (seekTo) {
      const auto target = static_cast<std::int64_t>((*seekTo + startTime) * AV_TIME_BASE);
      result = avformat_seek_file(context, -1, INT64_MIN, target, target, 0);
      if (cancelled) break;
      if (result < 0 && in->nestedOpenError() == 0 && !(context->pb && context->pb->error < 0)) {
        // No index to seek with: read from the start again.
        result = avformat_seek_file(context, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE);
      }
      if (cancelled) break;
      if (result < 0) {
        fail(context->pb && context->pb->error < 0 ? context->pb->error : result);
        break;
      }
      continue;
    }
    result = av_read_frame(context, packet);
    if (cancelled) break;
    if (const int nested = in->nestedOpenError(); nested < 0) {
      fail(nested);
      break;
    }
    if (result < 0) {
      AVIOContext* pb = context->pb;
      if (pb && pb->error < 0 && pb->error != AVERROR_EOF) {
        fail(pb->error);
        break;
      }
      if (result != AVERROR_EOF) {
        fail(result);
        break;
      }
      // A body shorter than the size the server announced.
      if (pb && pb->eof_reached && avio_size(pb) > 0 && pb->pos < avio_size(pb)) {
        fail(AVERROR(EIO));
        break;
      }
      {
        std::lock_guard lock(m);
        if (generation != seekGeneration) continue;
        reanchorLocked(Clock::monotonicNow());
        ended = true;
        if (seekAwaitingData) finishSeekLocked(true);
      }
      tell();
      continue;
    }
    const AVStream* stream = context->streams[packet->stream_index];
    std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE) {
      const double tb = av_q2d(stream->time_base);
      const double end = static_cast<double>(ts) * tb - startTime + std::max<double>(0, packet->duration * tb);
      bool told = false;
      {
        std::lock_guard lock(m);
        if (generation != seekGeneration) {  // read from before a seek
          av_packet_unref(packet);
          continue;
        }
        if (end > loaded) {
          reanchorLocked(Clock::monotonicNow());
          loaded = end;
        }
        if (seekAwaitingData && end >= seekTarget) {
          finishSeekLocked(true);
          told = true;
        }
      }
      if (told) tell();
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
}

Ref<PlayerItem> PlayerItem::create(const std::string& url) {
  if (!readableScheme(url)) return nullptr;
  auto core = std::make_shared<Core>();
  core->url = url;
  auto item = makeRef<PlayerItem>(core);
  core->owner = item;
  return item;
}

PlayerItem::PlayerItem(std::shared_ptr<Core> core) : core_(std::move(core)) {}

PlayerItem::~PlayerItem() { core_->stop(); }

const std::string& PlayerItem::url() const { return core_->url; }

PlayerStatus PlayerItem::status() const {
  std::lock_guard lock(core_->m);
  return core_->status;
}

std::optional<Error> PlayerItem::error() const {
  std::lock_guard lock(core_->m);
  return core_->error;
}

double PlayerItem::duration() const {
  std::lock_guard lock(core_->m);
  return core_->duration;
}

double PlayerItem::currentTime() const {
  std::lock_guard lock(core_->m);
  return core_->positionLocked(Clock::monotonicNow());
}

double PlayerItem::loadedEnd(bool* ended) const {
  std::lock_guard lock(core_->m);
  if (ended) *ended = core_->ended;
  return core_->loaded;
}

bool PlayerItem::seekPending() const {
  std::lock_guard lock(core_->m);
  return core_->seekAwaitingData;
}

std::optional<MediaSelectionGroup> PlayerItem::mediaSelectionGroup(MediaCharacteristic characteristic) const {
  std::lock_guard lock(core_->m);
  if (core_->status != PlayerStatus::readyToPlay) return std::nullopt;
  const auto& group = characteristic == MediaCharacteristic::audible ? core_->audible : core_->legible;
  if (group.options.empty()) return std::nullopt;
  return group;
}

void PlayerItem::selectMediaOption(const std::optional<MediaSelectionOption>& option,
                                   MediaCharacteristic characteristic) {
  std::lock_guard lock(core_->m);
  const auto& group = characteristic == MediaCharacteristic::audible ? core_->audible : core_->legible;
  auto& selected = characteristic == MediaCharacteristic::audible ? core_->selectedAudible : core_->selectedLegible;
  if (!option) {
    selected.reset();
    return;
  }
  for (const auto& o : group.options)
    if (o == *option) selected = o;
}

std::optional<MediaSelectionOption> PlayerItem::selectedMediaOption(MediaCharacteristic characteristic) const {
  std::lock_guard lock(core_->m);
  return characteristic == MediaCharacteristic::audible ? core_->selectedAudible : core_->selectedLegible;
}

std::vector<TrackInfo> PlayerItem::tracks() const {
  std::lock_guard lock(core_->m);
  return core_->tracks;
}

std::string PlayerItem::description() const { return format("<PlayerItem %@>", core_->url); }

// ---- The player

struct TimeObserver : Object {
  Seconds interval{0.5};
  Ref<DispatchQueue> queue;
  std::function<void(double)> block;
  Ref<DispatchTimer> timer;
};

struct QueuePlayer::State {
  mutable std::mutex m;
  std::vector<Ref<PlayerItem>> items;
  float rate = 0;
  PlayerStatus status = PlayerStatus::unknown;
  bool allowsExternal = true;
  bool usesWhileScreenActive = false;
  bool toldExternalActive = false;
  unsigned long endGeneration = 0;
  std::vector<Ref<TimeObserver>> observers;
};

Ref<QueuePlayer> QueuePlayer::create() {
  auto player = makeRef<QueuePlayer>();
  std::weak_ptr<QueuePlayer> weak = player;
  player->routeToken_ = NotificationCenter::defaultCenter().addObserver(kRouteChanged, [weak](const Notification&) {
    if (auto p = weak.lock()) p->tellExternalPlaybackIfChanged();
  });
  return player;
}

QueuePlayer::QueuePlayer() : state_(std::make_shared<State>()) {}

QueuePlayer::~QueuePlayer() {
  std::vector<Ref<PlayerItem>> items;
  std::vector<Ref<TimeObserver>> observers;
  {
    std::lock_guard lock(state_->m);
    items.swap(state_->items);
    observers.swap(state_->observers);
  }
  for (auto& o : observers)
    if (o->timer) o->timer->cancel();
  for (auto& item : items) {
    {
      std::lock_guard lock(item->core_->m);
      item->core_->onEvent = nullptr;
      item->core_->active = false;
    }
    item->core_->stop();
  }
}

std::vector<Ref<PlayerItem>> QueuePlayer::items() const {
  std::lock_guard lock(state_->m);
  return state_->items;
}

Ref<PlayerItem> QueuePlayer::currentItem() const {
  std::lock_guard lock(state_->m);
  return state_->items.empty() ? nullptr : state_->items.front();
}

bool QueuePlayer::insertItem(const Ref<PlayerItem>& item, const Ref<PlayerItem>& after) {
  if (!item) return false;
  Ref<PlayerItem> previous;
  {
    std::lock_guard lock(state_->m);
    {
      std::lock_guard itemLock(item->core_->m);
      if (item->core_->onEvent) return false;  // in a player already
      std::weak_ptr<QueuePlayer> weak = std::static_pointer_cast<QueuePlayer>(shared_from_this());
      std::weak_ptr<PlayerItem::Core> weakCore = item->core_;
      item->core_->onEvent = [weak, weakCore] {
        auto p = weak.lock();
        auto c = weakCore.lock();
        if (p && c) p->itemChanged(c);
      };
    }
    previous = state_->items.empty() ? nullptr : state_->items.front();
    auto at = state_->items.end();
    if (after) {
      at = std::find(state_->items.begin(), state_->items.end(), after);
      if (at != state_->items.end()) ++at;
    }
    state_->items.insert(at, item);
  }
  item->core_->start(item->core_);
  if (!previous) makeCurrent(nullptr);
  return true;
}

namespace {
void detach(const Ref<PlayerItem>& item, PlayerItem::Core& core) {
  {
    std::lock_guard lock(core.m);
    core.onEvent = nullptr;
    core.active = false;
    core.reanchorLocked(Clock::monotonicNow());
    core.rate = 0;
  }
  core.stop();
  (void)item;
}
}  // namespace

void QueuePlayer::removeItem(const Ref<PlayerItem>& item) {
  bool wasCurrent = false;
  {
    std::lock_guard lock(state_->m);
    auto at = std::find(state_->items.begin(), state_->items.end(), item);
    if (at == state_->items.end()) return;
    wasCurrent = at == state_->items.begin();
    state_->items.erase(at);
  }
  detach(item, *item->core_);
  if (wasCurrent) makeCurrent(item);
}

void QueuePlayer::removeAllItems() {
  std::vector<Ref<PlayerItem>> items;
  {
    std::lock_guard lock(state_->m);
    items.swap(state_->items);
  }
  if (items.empty()) return;
  for (auto& item : items) detach(item, *item->core_);
  makeCurrent(items.front());
}

void QueuePlayer::advanceToNextItem() {
  if (auto item = currentItem()) removeItem(item);
}

void QueuePlayer::makeCurrent(const Ref<PlayerItem>& previous) {
  Ref<PlayerItem> current;
  float rate = 0;
  {
    std::lock_guard lock(state_->m);
    current = state_->items.empty() ? nullptr : state_->items.front();
    rate = state_->rate;
  }
  if (current == previous) return;
  if (current) {
    auto& core = *current->core_;
    {
      std::lock_guard lock(core.m);
      core.reanchorLocked(Clock::monotonicNow());
      core.active = true;
      core.rate = rate;
    }
    core.cv.notify_all();
  }
  scheduleEnd();
  updateTimeObservers();
  didChangeValueForKey("currentItem");
}

float QueuePlayer::rate() const {
  std::lock_guard lock(state_->m);
  return state_->rate;
}

void QueuePlayer::setRate(float rate) {
  if (!(rate >= 0)) rate = 0;  // no reverse play; NaN reads as stopped
  Ref<PlayerItem> current;
  {
    std::lock_guard lock(state_->m);
    if (state_->rate == rate) return;
    state_->rate = rate;
    current = state_->items.empty() ? nullptr : state_->items.front();
  }
  if (current) {
    auto& core = *current->core_;
    {
      std::lock_guard lock(core.m);
      core.reanchorLocked(Clock::monotonicNow());
      core.rate = rate;
    }
    core.cv.notify_all();
  }
  scheduleEnd();
  updateTimeObservers();
  didChangeValueForKey("rate");
}

PlayerStatus QueuePlayer::status() const {
  std::lock_guard lock(state_->m);
  return state_->status;
}

std::optional<Error> QueuePlayer::error() const { return std::nullopt; }

double QueuePlayer::currentTime() const {
  auto item = currentItem();
  return item ? item->currentTime() : 0;
}

void QueuePlayer::seekToTime(double seconds, std::function<void(bool)> completion) {
  auto item = currentItem();
  if (!item) {
    if (completion) DispatchQueue::main().async([completion] { completion(false); });
    return;
  }
  auto& core = *item->core_;
  {
    std::lock_guard lock(core.m);
    core.finishSeekLocked(false);
    double target = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    if (core.duration > 0) target = std::min(target, core.duration);
    core.anchorPos = target;
    core.anchorTime = Clock::monotonicNow();
    core.loaded = target;
    core.ended = false;
    core.seekTarget = target;
    core.seekRequested = true;
    ++core.seekGeneration;
    core.seekAwaitingData = true;
    core.seekCompletion = std::move(completion);
  }
  core.cv.notify_all();
  scheduleEnd();
}

void QueuePlayer::itemChanged(const std::shared_ptr<PlayerItem::Core>& core) {
  Ref<PlayerItem> current = currentItem();
  if (!current || current->core_ != core) return;
  bool becameReady = false;
  {
    std::lock_guard lock(state_->m);
    if (state_->status == PlayerStatus::unknown && current->status() == PlayerStatus::readyToPlay) {
      state_->status = PlayerStatus::readyToPlay;
      becameReady = true;
    }
  }
  scheduleEnd();
  if (becameReady) didChangeValueForKey("status");
}

void QueuePlayer::scheduleEnd() {
  unsigned long generation = 0;
  double delay = -1;
  {
    std::lock_guard lock(state_->m);
    generation = ++state_->endGeneration;
    if (state_->items.empty() || state_->rate <= 0) return;
    auto& core = *state_->items.front()->core_;
    std::lock_guard itemLock(core.m);
    if (!core.ended || core.status == PlayerStatus::failed) return;
    const double position = core.positionLocked(Clock::monotonicNow());
    delay = std::max(0.0, (core.endLocked() - position) / state_->rate);
  }
  std::weak_ptr<QueuePlayer> weak = std::static_pointer_cast<QueuePlayer>(shared_from_this());
  auto due = [weak, generation] {
    if (auto p = weak.lock()) p->endDue(generation);
  };
  if (delay <= 0)
    DispatchQueue::main().async(due);
  else
    DispatchQueue::main().after(Seconds(delay), due);
}

void QueuePlayer::endDue(unsigned long generation) {
  Ref<PlayerItem> item;
  {
    std::lock_guard lock(state_->m);
    if (generation != state_->endGeneration || state_->items.empty()) return;
    item = state_->items.front();
    auto& core = *item->core_;
    std::lock_guard itemLock(core.m);
    if (!core.ended || core.positionLocked(Clock::monotonicNow()) < core.endLocked() - 1e-6) {
      // Not there yet (a clock step landed short): try again.
      generation = 0;
    }
  }
  if (generation == 0) return scheduleEnd();
  NotificationCenter::defaultCenter().post(PlayerItemDidPlayToEndTimeNotification, item);
  {
    std::lock_guard lock(state_->m);
    if (state_->items.empty() || state_->items.front() != item) return;  // an observer moved on already
    state_->items.erase(state_->items.begin());
  }
  detach(item, *item->core_);
  makeCurrent(item);
}

Ref<Object> QueuePlayer::addPeriodicTimeObserver(Seconds interval, DispatchQueue& queue,
                                                 std::function<void(double)> block) {
  auto observer = makeRef<TimeObserver>();
  observer->interval = interval.count() > 0 ? interval : Seconds(0.5);
  observer->queue = queue.ref();
  observer->block = std::move(block);
  {
    std::lock_guard lock(state_->m);
    state_->observers.push_back(observer);
  }
  updateTimeObservers();
  return observer;
}

void QueuePlayer::removeTimeObserver(const Ref<Object>& token) {
  Ref<TimeObserver> observer;
  {
    std::lock_guard lock(state_->m);
    auto at = std::find(state_->observers.begin(), state_->observers.end(), token);
    if (at == state_->observers.end()) return;
    observer = *at;
    state_->observers.erase(at);
  }
  if (observer->timer) observer->timer->cancel();
  observer->timer = nullptr;
}

void QueuePlayer::updateTimeObservers() {
  std::lock_guard lock(state_->m);
  const bool running = state_->rate > 0 && !state_->items.empty();
  for (auto& observer : state_->observers) {
    if (running && !observer->timer) {
      std::weak_ptr<QueuePlayer> weakPlayer = std::static_pointer_cast<QueuePlayer>(shared_from_this());
      std::weak_ptr<TimeObserver> weakObserver = observer;
      observer->timer = DispatchTimer::create(
          *observer->queue, Clock::monotonicNow() + toDuration(observer->interval), observer->interval, Seconds(0),
          [weakPlayer, weakObserver] {
            auto p = weakPlayer.lock();
            auto o = weakObserver.lock();
            if (p && o && o->block) o->block(p->currentTime());
          });
      observer->timer->resume();
    } else if (!running && observer->timer) {
      observer->timer->cancel();
      observer->timer = nullptr;
    }
  }
}

bool QueuePlayer::allowsExternalPlayback() const {
  std::lock_guard lock(state_->m);
  return state_->allowsExternal;
}

void QueuePlayer::setAllowsExternalPlayback(bool allows) {
  {
    std::lock_guard lock(state_->m);
    state_->allowsExternal = allows;
  }
  tellExternalPlaybackIfChanged();
}

bool QueuePlayer::usesExternalPlaybackWhileExternalScreenIsActive() const {
  std::lock_guard lock(state_->m);
  return state_->usesWhileScreenActive;
}

void QueuePlayer::setUsesExternalPlaybackWhileExternalScreenIsActive(bool uses) {
  std::lock_guard lock(state_->m);
  state_->usesWhileScreenActive = uses;
}

bool QueuePlayer::externalPlaybackActive() const {
  std::lock_guard lock(state_->m);
  return state_->allowsExternal && routePresent;
}

void QueuePlayer::tellExternalPlaybackIfChanged() {
  {
    std::lock_guard lock(state_->m);
    const bool active = state_->allowsExternal && routePresent;
    if (active == state_->toldExternalActive) return;
    state_->toldExternalActive = active;
  }
  didChangeValueForKey("externalPlaybackActive");
}

void QueuePlayer::setExternalPlaybackRoutePresent(bool present) {
  if (routePresent.exchange(present) == present) return;
  NotificationCenter::defaultCenter().post(kRouteChanged);
}

bool QueuePlayer::externalPlaybackRoutePresent() { return routePresent; }

}  // namespace platform::media
