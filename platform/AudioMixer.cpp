#include "platform/AudioMixer.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
// Runs op(i) for i in [0, n): eight at a time where it can, a block the
// compiler turns into vector instructions at our optimisation level.
template <class Op>
inline void inBlocks(size_t n, Op op) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (size_t k = 0; k < 8; ++k) op(i + k);
  for (; i < n; ++i) op(i);
}

// std::clamp's result, in a form without branches.
inline float clampUnit(float s) {
  s = s < -1.0f ? -1.0f : s;
  return 1.0f < s ? 1.0f : s;
}

// The first `summed` samples of `out` hold a sum already, the rest nothing
// yet: those are written rather than added to, so no pass zeroes `out`
// first (0 + x keeps what adding to a zeroed sample gives, -0 included).
// The only source (`summed` 0) is clamped as it is written.
void mixScaled(float* __restrict out, const float* __restrict in, size_t samples, size_t summed, float volume,
               bool only) {
  if (only) {
    inBlocks(samples, [&](size_t i) { out[i] = clampUnit(0.0f + in[i] * volume); });
    return;
  }
  const size_t adds = std::min(samples, summed);
  inBlocks(adds, [&](size_t i) { out[i] += in[i] * volume; });
  float* rest = out + adds;
  const float* from = in + adds;
  inBlocks(samples - adds, [&](size_t i) { rest[i] = 0.0f + from[i] * volume; });
}

void clampToUnit(float* out, size_t samples) {
  inBlocks(samples, [&](size_t i) { out[i] = clampUnit(out[i]); });
}
}  // namespace

AudioChannel::AudioChannel(AudioMixer& mixer, size_t capacityFrames)
    : mixer_(mixer), ring_(std::max<size_t>(capacityFrames, 1) * AudioMixer::kChannels),
      capacity_(std::max<size_t>(capacityFrames, 1)) {}

AudioChannel::~AudioChannel() { close(); }

size_t AudioChannel::write(const float* frames, size_t count) {
  size_t n;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return 0;
    n = std::min(count, capacity_ - count_);
    size_t tail = (head_ + count_) % capacity_;
    size_t first = std::min(n, capacity_ - tail);
    memcpy(ring_.data() + tail * 2, frames, first * 2 * sizeof(float));
    memcpy(ring_.data(), frames + first * 2, (n - first) * 2 * sizeof(float));
    count_ += n;
  }
  if (n > 0) mixer_.framesArrived();
  return n;
}

bool AudioChannel::waitForSpace(size_t count, Seconds timeout) {
  std::unique_lock lock(mutex_);
  uint64_t wake = wakeups_;
  auto deadline = std::chrono::steady_clock::now() + toDuration(timeout);
  count = std::min(count, capacity_);
  space_.wait_until(lock, deadline, [&] { return closed_ || wakeups_ != wake || capacity_ - count_ >= count; });
  return !closed_ && capacity_ - count_ >= count;
}

size_t AudioChannel::queuedFrames() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void AudioChannel::setPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    ++wakeups_;
  }
  space_.notify_all();
  if (!paused) mixer_.framesArrived();
}

bool AudioChannel::isPaused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void AudioChannel::clear() {
  {
    std::lock_guard lock(mutex_);
    head_ = count_ = 0;
    ++wakeups_;
  }
  space_.notify_all();
}

void AudioChannel::setVolume(float volume) {
  std::lock_guard lock(mutex_);
  volume_ = volume;
}

void AudioChannel::setConsumedHandler(std::function<void()> handler) {
  std::lock_guard lock(handlerMutex_);
  consumed_ = std::move(handler);
}

void AudioChannel::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    ++wakeups_;
  }
  space_.notify_all();
  mixer_.remove(this);
  std::lock_guard lock(handlerMutex_);
  consumed_ = nullptr;
}

size_t AudioChannel::mixInto(float* out, size_t frames, size_t summed, bool only) {
  std::lock_guard lock(mutex_);
  if (paused_ || closed_ || count_ == 0) return 0;
  size_t n = std::min(frames, count_);
  // The ring in at most two straight runs: no index arithmetic per sample.
  size_t first = std::min(n, capacity_ - head_);
  mixScaled(out, ring_.data() + head_ * 2, first * 2, summed * 2, volume_, only);
  mixScaled(out + first * 2, ring_.data(), (n - first) * 2, summed > first ? (summed - first) * 2 : 0, volume_,
            only);
  head_ = (head_ + n) % capacity_;
  count_ -= n;
  played_ += n;
  return n;
}

AudioMixer& AudioMixer::shared() {
  static auto* mixer = new AudioMixer;  // never destroyed: outputs may run at exit
  return *mixer;
}

Ref<AudioChannel> AudioMixer::openChannel(size_t capacityFrames) {
  Ref<AudioChannel> channel(new AudioChannel(*this, capacityFrames));
  std::lock_guard lock(mutex_);
  channels_.push_back(channel.get());
  return channel;
}

void AudioMixer::remove(AudioChannel* channel) {
  std::lock_guard lock(mutex_);
  channels_.erase(std::remove(channels_.begin(), channels_.end(), channel), channels_.end());
}

void AudioMixer::framesArrived() {
  {
    std::lock_guard lock(mutex_);
    ++arrivals_;
  }
  arrived_.notify_all();
}

size_t AudioMixer::render(float* out, size_t frames) {
  size_t longest = 0;  // frames of `out` written so far
  // Reused between calls: render runs on the output's thread only.
  thread_local std::vector<std::shared_ptr<AudioChannel>> touched;
  touched.clear();
  bool only = false;  // one channel open: it clamps as it writes
  {
    std::lock_guard lock(mutex_);
    only = channels_.size() == 1;
    for (AudioChannel* c : channels_) {
      size_t n = c->mixInto(out, frames, longest, only);
      if (n == 0) continue;
      longest = std::max(longest, n);
      if (auto ref = c->weak_from_this().lock()) touched.push_back(std::move(ref));
    }
  }
  for (auto& c : touched) {
    c->space_.notify_all();
    std::lock_guard lock(c->handlerMutex_);
    if (c->consumed_) c->consumed_();
  }
  touched.clear();
  if (!only) clampToUnit(out, longest * kChannels);
  std::fill(out + longest * kChannels, out + frames * kChannels, 0.0f);
  return longest;
}

bool AudioMixer::hasFrames() const {
  std::lock_guard lock(mutex_);
  for (AudioChannel* c : channels_) {
    std::lock_guard channelLock(c->mutex_);
    if (!c->paused_ && c->count_ > 0) return true;
  }
  return false;
}

size_t AudioMixer::queuedFrames() const {
  std::lock_guard lock(mutex_);
  size_t total = 0;
  for (AudioChannel* c : channels_) {
    std::lock_guard channelLock(c->mutex_);
    total += c->count_;
  }
  return total;
}

bool AudioMixer::waitForFrames(Seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + toDuration(timeout);
  std::unique_lock lock(mutex_);
  for (;;) {
    uint64_t seen = arrivals_;
    bool any = false;
    for (AudioChannel* c : channels_) {
      std::lock_guard channelLock(c->mutex_);
      if (!c->paused_ && c->count_ > 0) any = true;
    }
    if (any) return true;
    if (!arrived_.wait_until(lock, deadline, [&] { return arrivals_ != seen; })) return false;
  }
}

size_t AudioMixer::openChannels() const {
  std::lock_guard lock(mutex_);
  return channels_.size();
}

}  // namespace platform
