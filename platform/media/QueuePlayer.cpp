/*
 * Plays a queue of media inputs, with three threads for each inserted item. The reader demuxes
 * ahead of the position and queues packets; the audio thread decodes them into a mixer channel,
 * and the video thread publishes pictures when due. They share the item's Core under its mutex and
 * wake each other through its condition variable. The position is computed from an anchor, and a
 * generation counter marks work begun before a seek as stale. The player hands its rate to the
 * front item and moves on from the main queue. Locks nest in one order: player state, item core,
 * video outputs.
 */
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
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/AudioMixer.h"
#include "platform/AudioOutput.h"
#include "platform/detail/AudioDecoder.h"
#include "platform/detail/VideoDecoder.h"
#include "platform/media/VideoFrameOutput.h"

#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/detail/MediaInput.h"

namespace platform::media {

namespace {

constexpr std::string_view kRouteChanged = kExternalPlaybackRouteDidChangeNotification;
// One flag for the whole process: each player combines it with its own permission to tell whether
// external playback is active.
std::atomic<bool> routePresent{false};
// Null means the shared mixer, whose output the audio thread then starts itself. It is read when
// an item opens its channel, so a later change does not move a channel that is already open.
std::atomic<AudioMixer*> audioMixer{nullptr};

// Sound goes to the mixer this far ahead of the position, seconds: less
// than a channel holds, so what is written always fits.
constexpr double kAudioLead = 0.2;
// How far the sound may drift from the clock or a packet's time before it
// is moved back into step, seconds (more than a decoder's start-up delay).
constexpr double kAudioSlack = 0.05;

// Decoded pictures waiting for their time, at most: enough to ride out a
// decoder's bursts without holding seconds of pictures.
constexpr size_t kFramesAhead = 4;

// Lets a shared_ptr own codec parameters. The libavcodec call wants the address of a pointer, and
// the by-value argument gives it one to clear.
struct ParametersFree {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

double secondsBetween(TimePoint from, TimePoint to) { return std::chrono::duration<double>(to - from).count(); }

// What went wrong, in words a person can act on; the engine's own text
// ("Server returned 404 Not Found") ends the reason.
Error engineError(int code, const std::string& url) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string description, reason;
  switch (code) {
    case AVERROR_HTTP_NOT_FOUND:
      description = localizedString("The file is missing on the server.");
      reason = localizedString(
          "The server has no file at this address. Check that the drive that holds it is connected and that the "
          "file was not moved or deleted, then try again.");
      break;
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
      description = localizedString("The server refused to send the file.");
      reason = localizedString("Check that you are signed in to the server with access to this item, then try again.");
      break;
    case AVERROR_HTTP_BAD_REQUEST:
    case AVERROR_HTTP_OTHER_4XX:
    case AVERROR_HTTP_SERVER_ERROR:
      description = localizedString("The server could not send the file.");
      reason = localizedString("The server answered with an error. Try again later.");
      break;
    case AVERROR(ECONNREFUSED):
    case AVERROR(ECONNRESET):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
    case AVERROR(ETIMEDOUT):
    case AVERROR(EPIPE):
      description = localizedString("The server cannot be reached.");
      reason = localizedString("Check that the server is running and on your network, then try again.");
      break;
    case AVERROR_INVALIDDATA:
      description = localizedString("The file cannot be played.");
      reason = localizedString("Its contents are damaged or in a form this device cannot read.");
      break;
    default:
      description = localizedString("The file cannot be played.");
      break;
  }
  // The libavformat code is kept as the error's code, so callers can still tell a 404 from a
  // time-out after the texts were merged into groups.
  Error error = Error::withDescription(std::string(MediaEngineErrorDomain), code, description);
  // The default case has no reason of its own, so it yields just "(engine text)"; the others put a
  // space before the bracket.
  reason += std::string(reason.empty() ? "" : " ") + "(" + text + ")";
  error.userInfo()[std::string(kLocalizedFailureReasonKey)] = Value(reason);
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

// The video outputs of a player, shared with its items.
struct VideoOutputs {
  std::mutex m;
  std::vector<Ref<VideoFrameOutput>> outputs;

  // The list is copied under the lock and the outputs are called after it is released, so an
  // output may take its time without holding up addVideoOutput on this mutex. A null image clears
  // what is shown.
  void publish(const Ref<Image>& image, double time) {
    std::vector<Ref<VideoFrameOutput>> to;
    {
      std::lock_guard lock(m);
      to = outputs;
    }
    for (auto& output : to) output->publish(image, time);
  }
};

std::string MediaSelectionOption::description() const {
  std::string text = format("<MediaSelectionOption stream %@ %@", streamIndex, codec);
  if (language) text += " " + *language;
  if (title) text += " \"" + *title + "\"";
  if (forcedOnly) text += " forced";
  return text + ">";
}

// An option that is not forced-only and belongs to this group is its own associate; a forced-only
// or foreign one has none.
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
  // Set before any thread starts and not changed afterwards, so it is read without the mutex.
  std::string url;
  // Weak, because the threads hold the Core: a strong reference here would keep the item alive and
  // its destructor, which stops them, would not run.
  std::weak_ptr<PlayerItem> owner;

  mutable std::mutex m;
  std::condition_variable cv;
  PlayerStatus status = PlayerStatus::unknown;
  std::optional<Error> error;
  double duration = 0;
  // Where the input's own timestamps begin. It is subtracted from packet times and added back for
  // seeks: with a start of 1.4, a packet stamped 11.4 lies at position 10.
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
  // Media time up to which packets were read, over all streams. Seeks and rereads pull it back to
  // their target.
  double loaded = 0;
  bool ended = false;  // the reader reached the end of the input
  bool active = false;  // the current item of a player: it reads ahead

  bool seekRequested = false;
  unsigned long seekGeneration = 0;  // counts requests: a read begun before one is stale
  double seekTarget = 0;
  // Set from seekToTime until a packet reaches the target, the input ends, or the seek is given
  // up; a reread does not set it.
  bool seekAwaitingData = false;
  std::function<void(bool)> seekCompletion;

  // Sound: the reader queues the packets of the selected audio stream, the
  // audio thread decodes them into a mixer channel as the position nears them.
  int audioStream = -1;
  // Copies, so that the audio thread can open a decoder without touching the format context the
  // reader is using.
  std::map<int, std::shared_ptr<AVCodecParameters>> audioParameters;
  std::map<int, double> timeBases;
  std::deque<AVPacket*> audioPackets;  // null: the end of the input
  Ref<AudioChannel> channel;           // opened by the audio thread when it first writes
  std::thread audioThread;

  // Pictures: while the player has video outputs, the reader queues the
  // packets of the first video stream and the video thread decodes them,
  // publishing each frame as the position reaches it.
  int videoStream = -1;
  std::shared_ptr<AVCodecParameters> videoParameters;
  double videoTimeBase = 0;
  bool videoWanted = false;
  std::shared_ptr<VideoOutputs> outputs;  // the player's
  std::deque<AVPacket*> videoPackets;     // null: the end of the input
  Ref<Image> shownImage;                  // the last published, for an output that comes later
  double shownTime = 0;
  std::thread videoThread;

  // The reader thread; `input` lives while it runs.
  std::thread thread;
  std::shared_ptr<detail::MediaInput> input;
  // Atomic because the reader checks it between blocking calls without holding the mutex.
  std::atomic<bool> cancelled{false};
  std::function<void()> onEvent;  // the player's; called on the main thread
  PlayerStatus toldStatus = PlayerStatus::unknown;  // main thread

  // Without a known duration, the end is where the last packet read ends.
  double endLocked() const { return duration > 0 ? duration : loaded; }
  // Before the end of the input the clock may not pass what was read. After it, the clock runs to
  // the stated duration even if the packets stop short: with duration 100 and loaded 98, the limit
  // goes from 98 to 100.
  double limitLocked() const { return ended ? endLocked() : std::min(loaded, duration > 0 ? duration : loaded); }
  // From anchor 10 at rate 1.5, four seconds give 16, but with data up to 14 the answer is 14. The
  // limit is raised to the anchor at least, so the position cannot fall behind where it was
  // anchored.
  double positionLocked(TimePoint now) const {
    const double p = anchorPos + rate * std::max(0.0, secondsBetween(anchorTime, now));
    return std::min(p, std::max(limitLocked(), anchorPos));
  }
  // Call it before changing the rate, `loaded` or `ended`. Say the clock stalled at 14 after 7
  // seconds from anchor 10 at rate 1: raising `loaded` to 20 without this would make the position
  // jump to 17 instead of going on from 14.
  void reanchorLocked(TimePoint now) {
    anchorPos = positionLocked(now);
    anchorTime = now;
  }

  void start(const std::shared_ptr<Core>& self);
  void stop();
  void run(const std::shared_ptr<detail::MediaInput>& input);
  void audioRun();
  void videoRun();
  void setVideoWantedLocked(bool wanted);
  void clearPacketsLocked();
  // Drops the sound waiting in the channel (a seek, another stream).
  void dropSoundLocked();
  // Reads again from the position (another audio stream was chosen).
  void rereadLocked();
  void learn(AVFormatContext* context);
  void fail(int code);
  void finishSeekLocked(bool finished);
  // Tells the item's observers and the player on the main queue.
  void tell();
};

// A second call while the reader's handle is held does nothing. Each thread's lambda holds `self`,
// so the Core outlives it, and the mutex is kept until all three handles are stored so that stop()
// cannot miss one.
void PlayerItem::Core::start(const std::shared_ptr<Core>& self) {
  std::lock_guard lock(m);
  if (thread.joinable()) return;
  cancelled = false;
  input = std::make_shared<detail::MediaInput>();
  auto in = input;
  thread = std::thread([self, in] { self->run(in); });
  audioThread = std::thread([self] { self->audioRun(); });
  videoThread = std::thread([self] { self->videoRun(); });
}

// The queues own their packets. The null end markers may go through av_packet_free as well, which
// ignores them.
void PlayerItem::Core::clearPacketsLocked() {
  for (AVPacket* packet : audioPackets) av_packet_free(&packet);
  audioPackets.clear();
  for (AVPacket* packet : videoPackets) av_packet_free(&packet);
  videoPackets.clear();
}

// Switching off merely discards queued pictures and leaves the sound alone. Switching on needs a
// reread, as the reader drops video packets while nobody wants them; before the item is ready
// there is nothing to read again.
void PlayerItem::Core::setVideoWantedLocked(bool wanted) {
  if (videoWanted == wanted) return;
  videoWanted = wanted;
  if (!wanted) {
    for (AVPacket* packet : videoPackets) av_packet_free(&packet);
    videoPackets.clear();
  } else if (active && status == PlayerStatus::readyToPlay && videoStream >= 0) {
    // What was read ahead went by without its pictures: read it again.
    rereadLocked();
  }
  cv.notify_all();
}

// A seek to the present position, without a completion to call. Pulling `loaded` back to that
// position holds the clock still until new packets arrive. The caller must notify `cv` afterwards,
// or the reader sleeps on.
void PlayerItem::Core::rereadLocked() {
  const double now = positionLocked(Clock::monotonicNow());
  anchorPos = now;
  anchorTime = Clock::monotonicNow();
  loaded = now;
  ended = false;
  seekTarget = now;
  seekRequested = true;
  ++seekGeneration;
  clearPacketsLocked();
  dropSoundLocked();
}

// Safe to call twice: the second call finds no handles to join. It blocks until the reader's
// present call returns, which the interrupt hurries along.
void PlayerItem::Core::stop() {
  std::thread t, audio, video;
  {
    std::lock_guard lock(m);
    cancelled = true;
    if (input) input->interrupt();
    // The handles are moved out so that the joins happen without the mutex; the threads need it to
    // see `cancelled` and leave, and joining under it would deadlock.
    t = std::move(thread);
    audio = std::move(audioThread);
    video = std::move(videoThread);
    finishSeekLocked(false);
    seekRequested = false;
  }
  cv.notify_all();
  if (t.joinable()) t.join();
  if (audio.joinable()) audio.join();
  if (video.joinable()) video.join();
  // Cleared after the joins, when no thread is left that could queue another packet.
  std::lock_guard lock(m);
  input.reset();
  clearPacketsLocked();
}

// The completion is moved out first, so it runs once at most, and it is posted rather than called
// because the caller holds the mutex and the completion may well use the item again.
void PlayerItem::Core::finishSeekLocked(bool finished) {
  seekAwaitingData = false;
  if (auto completion = std::move(seekCompletion)) {
    seekCompletion = nullptr;
    DispatchQueue::main().async([completion, finished] { completion(finished); });
  }
}

// Takes the mutex itself, so call it without holding it.
void PlayerItem::Core::tell() {
  std::function<void()> event;
  {
    std::lock_guard lock(m);
    event = onEvent;
  }
  std::weak_ptr<PlayerItem> weakItem = owner;
  DispatchQueue::main().async([weakItem, event] {
    if (auto item = weakItem.lock()) {
      // The status is read when the block runs, not when it was posted, and compared with the last
      // one told: several events in a row cause one notification for each status seen.
      const PlayerStatus now = item->status();
      if (now != item->core_->toldStatus) {
        item->core_->toldStatus = now;
        item->didChangeValueForKey("status");
      }
    }
    // Called even when the status is unchanged: the player also uses it to learn that the input
    // ended or a seek arrived.
    if (event) event();
  });
}

// The first failure stays; later ones are ignored. A seek still waiting is told it did not finish.
// Takes the mutex itself.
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

// Runs on the reader thread before the status turns ready, so whoever sees a ready item also finds
// its tracks and options filled in.
void PlayerItem::Core::learn(AVFormatContext* context) {
  std::lock_guard lock(m);
  // libavformat counts in microseconds here: 90500000 becomes 90.5 seconds. Zero stands for an
  // unknown duration.
  duration = context->duration > 0 ? static_cast<double>(context->duration) / AV_TIME_BASE : 0;
  startTime = context->start_time != AV_NOPTS_VALUE ? static_cast<double>(context->start_time) / AV_TIME_BASE : 0;
  tracks.clear();
  videoStream = -1;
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
    // Cover art is carried as a video stream with the attached-picture flag; without this test a
    // music file's cover would be taken for its film.
    const bool picture = codec->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
    if (picture && videoStream < 0) {
      std::shared_ptr<AVCodecParameters> copy(avcodec_parameters_alloc(), ParametersFree());
      if (copy && avcodec_parameters_copy(copy.get(), codec) >= 0) {
        videoStream = static_cast<int>(i);
        videoParameters = copy;
        videoTimeBase = av_q2d(stream->time_base);
      }
    }
    if (codec->codec_type != AVMEDIA_TYPE_AUDIO && codec->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    MediaSelectionOption option;
    option.streamIndex = static_cast<int>(i);
    option.codec = avcodec_get_name(codec->codec_id);
    if (auto* e = av_dict_get(stream->metadata, "language", nullptr, 0)) option.language = e->value;
    if (auto* e = av_dict_get(stream->metadata, "title", nullptr, 0)) option.title = e->value;
    if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
      std::shared_ptr<AVCodecParameters> copy(avcodec_parameters_alloc(), ParametersFree());
      // Without a copy the stream stays selectable, but the audio thread finds no parameters for
      // it and decodes nothing.
      if (copy && avcodec_parameters_copy(copy.get(), codec) >= 0) audioParameters[option.streamIndex] = copy;
      timeBases[option.streamIndex] = av_q2d(stream->time_base);
      audible.options.push_back(option);
      // The first audio stream is chosen until one flagged default comes by; of several flagged
      // ones the last wins. Subtitles are not chosen by themselves.
      if (!selectedAudible || (stream->disposition & AV_DISPOSITION_DEFAULT)) selectedAudible = option;
    } else {
      option.forcedOnly = (stream->disposition & AV_DISPOSITION_FORCED) != 0;
      legible.options.push_back(option);
    }
  }
  audioStream = selectedAudible ? selectedAudible->streamIndex : -1;
}

// The reader: opens the input, then loops between waiting for room or a seek, seeking, and reading
// one packet. It alone uses the format context, and it holds the mutex just around shared state,
// not during input calls.
void PlayerItem::Core::run(const std::shared_ptr<detail::MediaInput>& in) {
  detail::MediaInputOptions options;
  options.probeSize = 1 << 20;
  options.analyzeDuration = 5 * AV_TIME_BASE;
  options.readTimeout = 15;
  int result = in->open(url, options);
  // Checked before the result, since an interrupted open also returns an error, and a stopped item
  // should not be reported as failed.
  if (cancelled) return;
  if (result < 0) return fail(result);
  AVFormatContext* context = in->context();
  learn(context);
  {
    std::lock_guard lock(m);
    status = PlayerStatus::readyToPlay;
  }
  // The audio and video threads may be asleep until the item is ready.
  cv.notify_all();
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
        // The moment the position comes within the read-ahead of `loaded`. Were the read-ahead 10,
        // then with anchor 5, loaded 27 and rate 2 it would be (27 - 10 - 5) / 2 = 6 seconds after
        // the anchor. Paused, inactive or ended, just a notify wakes the reader.
        if (active && !ended && rate > 0)
          deadline = anchorTime + toDuration(Seconds((loaded - QueuePlayer::kReadAhead - anchorPos) / rate));
        Clock::waitUntil(lock, cv, deadline);
      }
      if (cancelled) break;
      if (seekRequested) {
        seekRequested = false;
        seekTo = seekTarget;
        clearPacketsLocked();
      }
      // Remembered before the read, which runs unlocked; if the counter has moved by the time it
      // returns, the packet belongs to the old position.
      generation = seekGeneration;
    }
    if (seekTo) {
      // Stream -1 means the time is in AV_TIME_BASE units. The target is also the upper bound, so
      // the demuxer lands at or before it and the decoders can run up to the wanted frame. A seek
      // to 10 with a start time of 1.4 asks for 11400000.
      const auto target = static_cast<std::int64_t>((*seekTo + startTime) * AV_TIME_BASE);
      result = avformat_seek_file(context, -1, INT64_MIN, target, target, 0);
      if (cancelled) break;
      // The fallback is for inputs that cannot seek by time. After a network or segment error it
      // would just hide the real cause.
      if (result < 0 && in->nestedOpenError() == 0 && !(context->pb && context->pb->error < 0)) {
        // No index to seek with: read from the start again.
        result = avformat_seek_file(context, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE);
      }
      if (cancelled) break;
      if (result < 0) {
        fail(context->pb && context->pb->error < 0 ? context->pb->error : result);
        break;
      }
      // Back to the wait instead of on to the read, so a newer seek that came in meanwhile is
      // served first.
      continue;
    }
    result = av_read_frame(context, packet);
    if (cancelled) break;
    // Looked at even after a successful read: the demuxer may have skipped the segment that could
    // not be fetched and carried on with the next.
    if (const int nested = in->nestedOpenError(); nested < 0) {
      fail(nested);
      break;
    }
    if (result < 0) {
      AVIOContext* pb = context->pb;
      // The I/O error comes before the demuxer's result, which may say no more than end of file
      // when the connection broke.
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
        // The end was reached from a position since left by a seek; marking the item ended now
        // would finish it too early.
        if (generation != seekGeneration) continue;
        // Anchored before `ended` changes the limit from the loaded data to the full duration.
        reanchorLocked(Clock::monotonicNow());
        ended = true;
        // The null markers make the decoders give out what they still hold.
        if (audioStream >= 0) audioPackets.push_back(nullptr);
        if (videoStream >= 0 && videoWanted) videoPackets.push_back(nullptr);
        // No further packet will come, so a seek aimed beyond the last one counts as arrived.
        if (seekAwaitingData) finishSeekLocked(true);
      }
      cv.notify_all();
      tell();
      continue;
    }
    const AVStream* stream = context->streams[packet->stream_index];
    std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE) {
      const double tb = av_q2d(stream->time_base);
      // For pts 900000 in units of 1/90000, a duration of 3600 and a start time of 1.4, the end is
      // 10 - 1.4 + 0.04 = 8.64 seconds.
      const double end = static_cast<double>(ts) * tb - startTime + std::max<double>(0, packet->duration * tb);
      bool told = false;
      {
        std::lock_guard lock(m);
        if (generation != seekGeneration) {  // read from before a seek
          av_packet_unref(packet);
          continue;
        }
        // Packets of different streams interleave and may step back in time, so `loaded` moves
        // forward only. Reanchoring first keeps a stalled clock from leaping over the stall.
        if (end > loaded) {
          reanchorLocked(Clock::monotonicNow());
          loaded = end;
        }
        if (packet->stream_index == audioStream) {
          // The clone holds its own reference to the data, so the queue's packet survives the
          // unref below, and the reader can use its one packet again.
          audioPackets.push_back(av_packet_clone(packet));
          cv.notify_all();
        } else if (packet->stream_index == videoStream && videoWanted) {
          videoPackets.push_back(av_packet_clone(packet));
          cv.notify_all();
        }
        // Reading resumes at an earlier key frame: for a target of 10 and a key frame at 8, the
        // packets between them go by before the seek is done.
        if (seekAwaitingData && end >= seekTarget) {
          finishSeekLocked(true);
          told = true;
        }
      }
      // Kept out of the block above because tell() takes the same mutex.
      if (told) tell();
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
}

void PlayerItem::Core::dropSoundLocked() {
  // Under `m`, which the audio thread holds while it writes: nothing decoded
  // for the old position can reach the channel after this.
  if (channel) channel->clear();
}

// Each pass does one step (reset, skip, write or decode) and starts over, so a stop or a seek is
// noticed between any two. The mutex is released while decoding and waiting, and held while
// writing to the channel.
void PlayerItem::Core::audioRun() {
  constexpr double kRate = AudioMixer::kSampleRate;
  std::unique_ptr<detail::AudioDecoder> decoder;
  int decoderStream = -1;
  std::vector<float> pending;  // decoded frames; the first is at `writtenTo`
  double writtenTo = 0;        // media time where what went to the channel ends
  bool timed = false;          // writtenTo is known (a packet since the last reset)
  unsigned long generation = 0;
  bool channelPaused = false;
  std::unique_lock lock(m);
  for (;;) {
    if (cancelled) break;
    if (generation != seekGeneration) {
      // A seek or another stream: nothing decoded before it plays.
      generation = seekGeneration;
      pending.clear();
      timed = false;
      dropSoundLocked();
      lock.unlock();
      // The decoder belongs to this thread alone, so it is reset unlocked; the `continue` then
      // checks again for a seek made in the meantime.
      if (decoder) decoder->reset();
      lock.lock();
      continue;
    }
    const TimePoint now = Clock::monotonicNow();
    // The current, ready item keeps its channel filled up to the lead even
    // while paused (the channel paused too), so play starts with the sound
    // of the position instead of a decoder's delay late.
    const bool ready = active && status == PlayerStatus::readyToPlay;
    const bool playing = ready && rate > 0;
    // Equal means out of step: paused while it should play, or running while it should not.
    if (channel && channelPaused == playing) {
      channelPaused = !playing;
      channel->setPaused(channelPaused);
    }
    const double position = positionLocked(now);
    if (ready && timed && !pending.empty()) {
      if (writtenTo < position - kAudioSlack) {
        // Behind the clock (a stall of decoding, a rate above 1): skip to it.
        const auto late = std::min(pending.size() / 2, static_cast<size_t>((position - writtenTo) * kRate));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(2 * late));
        writtenTo += static_cast<double>(late) / kRate;
        continue;
      }
      // Fills up to the lead and no further: at position 5.0 with sound written to 5.1, 0.1
      // seconds are due, or about 4800 frames.
      const double due = (position + kAudioLead - writtenTo) * kRate;
      const size_t count = due > 0 ? std::min(pending.size() / 2, static_cast<size_t>(due)) : 0;
      if (count > 0) {
        // Opened at the first write, so an item whose sound is never decoded takes no channel.
        if (!channel) {
          AudioMixer* mixer = audioMixer.load();
          if (!mixer) {
            mixer = &AudioMixer::shared();
            AudioOutput::ensureStarted();
          }
          channel = mixer->openChannel();
          channelPaused = !playing;
          channel->setPaused(channelPaused);
        }
        // The channel may take fewer frames than offered. The rest stays pending, and when it took
        // none the loop goes on to the wait below.
        const size_t written = channel->write(pending.data(), count);
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(2 * written));
        writtenTo += static_cast<double>(written) / kRate;
        if (written > 0) continue;
      }
    }
    // Decodes when everything before has been written, so at most one packet's sound is held here
    // and the rest waits compressed.
    if (pending.empty() && !audioPackets.empty()) {
      AVPacket* packet = audioPackets.front();
      // Once popped, the packet is this thread's to free; a seek that clears the queue no longer
      // reaches it. What the decoding needs is copied before the lock is released.
      audioPackets.pop_front();
      const int stream = audioStream;
      std::shared_ptr<AVCodecParameters> parameters;
      if (auto at = audioParameters.find(stream); at != audioParameters.end()) parameters = at->second;
      const auto base = timeBases.find(stream);
      const double timeBase = base != timeBases.end() ? base->second : 0;
      const double start = startTime;
      lock.unlock();
      // Another stream needs a decoder of its own. If it cannot open, the packet is still used up
      // in silence and the next one tries again.
      if (!decoder || decoderStream != stream) {
        decoder = std::make_unique<detail::AudioDecoder>();
        decoderStream = stream;
        if (!parameters || !decoder->open(parameters.get())) decoder.reset();
      }
      std::vector<float> frames;
      auto sink = [&frames](const float* data, size_t count) {
        frames.insert(frames.end(), data, data + 2 * count);
        return true;
      };
      // Below zero means no timestamp: the sound then follows directly on what came before.
      double packetTime = -1;
      if (decoder) {
        if (packet) {
          if (packet->pts != AV_NOPTS_VALUE) packetTime = static_cast<double>(packet->pts) * timeBase - start;
          decoder->decode(packet, sink);
        } else {
          decoder->drain(sink);
        }
      }
      av_packet_free(&packet);
      lock.lock();
      // A seek came during the decoding; these frames belong to the old position and are dropped.
      if (generation != seekGeneration) continue;
      // Timed by the packet when it is the first or does not follow on from
      // the last (a gap in the stream): a gap plays as silence, and sound
      // the clock has passed is skipped below.
      if (packetTime >= 0 && (!timed || std::abs(packetTime - writtenTo) > kAudioSlack)) {
        writtenTo = packetTime;
        timed = true;
      }
      // Sound before the first timestamp cannot be placed and is left out.
      if (timed) pending.insert(pending.end(), frames.begin(), frames.end());
      continue;
    }
    TimePoint deadline = TimePoint::max();
    if (playing && timed && !pending.empty()) {
      // Wakes 5 ms after the lead opens up, when about 240 frames are due at rate 1, instead of
      // for a handful at a time. With anchor 5, sound written to 7 and rate 1, that is 1.805
      // seconds after the anchor.
      deadline = anchorTime + toDuration(Seconds((writtenTo + 0.005 - kAudioLead - anchorPos) / rate));
      // Held back by the channel's room, not by the clock: look again shortly.
      if (deadline <= now) deadline = now + toDuration(Seconds(0.01));
    }
    Clock::waitUntil(lock, cv, deadline);
  }
  // Taken out under the mutex, so dropSoundLocked no longer finds it, and closed after the lock is
  // released.
  Ref<AudioChannel> closing = std::move(channel);
  channel = nullptr;
  lock.unlock();
  if (closing) closing->close();
}

// Like audioRun, one step a pass: reset, show, decode or wait. Frames wait in `ahead` until the
// position reaches them, and decoding and colour conversion, the slow parts, run without the
// mutex.
void PlayerItem::Core::videoRun() {
  std::unique_ptr<detail::VideoDecoder> decoder;
  // Decoded frames not yet due, in presentation order, with their times.
  std::deque<std::pair<double, AVFrame*>> ahead;
  AVFrame* due = nullptr;  // the newest frame at or before the position, not yet shown
  double dueTime = 0;
  double lastTime = 0;
  unsigned long generation = 0;
  bool wanted = false;
  // Call it without the mutex; the frames are local to this thread. Freeing a null `due` does
  // nothing.
  auto dropFrames = [&] {
    for (auto& f : ahead) av_frame_free(&f.second);
    ahead.clear();
    av_frame_free(&due);
  };
  std::unique_lock lock(m);
  for (;;) {
    if (cancelled) break;
    if (generation != seekGeneration || wanted != videoWanted) {
      // A seek, or the outputs came or went: nothing decoded before shows.
      generation = seekGeneration;
      wanted = videoWanted;
      lock.unlock();
      dropFrames();
      if (decoder) decoder->reset();
      lock.lock();
      continue;
    }
    // Sleeps without a deadline, so whoever makes one of these conditions true must notify `cv`,
    // as makeCurrent, run and setVideoWantedLocked do.
    if (!(active && status == PlayerStatus::readyToPlay && videoWanted && videoStream >= 0)) {
      Clock::waitUntil(lock, cv, TimePoint::max());
      continue;
    }
    const TimePoint now = Clock::monotonicNow();
    const double position = positionLocked(now);
    // Keeps just the newest frame that is due: at position 1.05, of frames at 1.00, 1.04 and 1.08,
    // the first is freed, the second is due and the third waits.
    while (!ahead.empty() && ahead.front().first <= position + 1e-6) {
      av_frame_free(&due);
      dueTime = ahead.front().first;
      due = ahead.front().second;
      ahead.pop_front();
    }
    // Converted only once no later frame is due too (after a seek the
    // decoder runs through the frames from the key frame on).
    if (due && (!ahead.empty() || videoPackets.empty())) {
      AVFrame* frame = due;
      due = nullptr;
      const double time = dueTime;
      lock.unlock();
      Ref<Image> image = decoder ? decoder->convert(frame) : nullptr;
      av_frame_free(&frame);
      lock.lock();
      // Checked again because the conversion ran unlocked: after a seek or a change of item this
      // picture would be the wrong one to show.
      if (image && generation == seekGeneration && active && videoWanted) {
        shownImage = image;
        shownTime = time;
        if (outputs) outputs->publish(image, time);
      }
      continue;
    }
    if (ahead.size() < kFramesAhead && !videoPackets.empty()) {
      AVPacket* packet = videoPackets.front();
      videoPackets.pop_front();
      auto parameters = videoParameters;
      const double timeBase = videoTimeBase;
      const double start = startTime;
      lock.unlock();
      if (!decoder) {
        decoder = std::make_unique<detail::VideoDecoder>();
        decoder->open(parameters.get());  // one that cannot open decodes nothing
      }
      std::vector<std::pair<double, AVFrame*>> decoded;
      decoder->decode(packet, [&](AVFrame* frame) {
        std::int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = frame->pts;
        // A frame without a timestamp takes the time of the one before it, in this batch or the
        // last, so the queue's order holds.
        const double time = ts != AV_NOPTS_VALUE ? static_cast<double>(ts) * timeBase - start
                                                 : (decoded.empty() ? lastTime : decoded.back().first);
        // The decoder unreferences its frame when this returns; the clone keeps the pixels alive.
        decoded.emplace_back(time, av_frame_clone(frame));
      });
      av_packet_free(&packet);
      lock.lock();
      for (auto& d : decoded) {
        // A failed clone is null and is skipped like a frame from before a seek.
        if (generation == seekGeneration && d.second) {
          lastTime = d.first;
          ahead.push_back(d);
        } else {
          av_frame_free(&d.second);
        }
      }
      continue;
    }
    TimePoint deadline = TimePoint::max();
    // A frame at 12.5 with anchor 10 and rate 2 is due 1.25 seconds after the anchor. Paused, or
    // with nothing decoded, the thread waits for a notify.
    if (!ahead.empty() && rate > 0) {
      deadline = anchorTime + toDuration(Seconds((ahead.front().first - anchorPos) / rate));
      if (deadline <= now) deadline = now + toDuration(Seconds(0.01));  // held by a stall of the data
    }
    Clock::waitUntil(lock, cv, deadline);
  }
  lock.unlock();
  dropFrames();
}

// Null for a URL that is not readable here. Nothing is opened yet: the threads start when the item
// enters a player.
Ref<PlayerItem> PlayerItem::create(const std::string& url) {
  if (!readableScheme(url)) return nullptr;
  auto core = std::make_shared<Core>();
  core->url = url;
  auto item = makeRef<PlayerItem>(core);
  core->owner = item;
  return item;
}

PlayerItem::PlayerItem(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// Joins the threads, so it can block for as long as the reader's present call takes to return.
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

// Nothing until the item is ready, and nothing when it has no stream of that kind.
std::optional<MediaSelectionGroup> PlayerItem::mediaSelectionGroup(MediaCharacteristic characteristic) const {
  std::lock_guard lock(core_->m);
  if (core_->status != PlayerStatus::readyToPlay) return std::nullopt;
  const auto& group = characteristic == MediaCharacteristic::audible ? core_->audible : core_->legible;
  if (group.options.empty()) return std::nullopt;
  return group;
}

// An option that is not in the group leaves the choice as it was; no option at all clears it. A
// subtitle choice is just recorded, while a new audio stream also changes what the reader queues.
void PlayerItem::selectMediaOption(const std::optional<MediaSelectionOption>& option,
                                   MediaCharacteristic characteristic) {
  std::lock_guard lock(core_->m);
  const auto& group = characteristic == MediaCharacteristic::audible ? core_->audible : core_->legible;
  auto& selected = characteristic == MediaCharacteristic::audible ? core_->selectedAudible : core_->selectedLegible;
  if (!option) {
    selected.reset();
  } else {
    for (const auto& o : group.options)
      if (o == *option) selected = o;
  }
  if (characteristic != MediaCharacteristic::audible) return;
  const int stream = selected ? selected->streamIndex : -1;
  if (stream == core_->audioStream) return;
  core_->audioStream = stream;
  // The packets read ahead are those of the old stream, so they are read again from the present
  // position. Before the item is ready, nothing has been read.
  if (core_->status == PlayerStatus::readyToPlay) core_->rereadLocked();
  core_->cv.notify_all();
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
  // The rate asked of the player. Just the front item's Core gets it; the ones waiting stay at 0.
  float rate = 0;
  PlayerStatus status = PlayerStatus::unknown;
  std::optional<Error> error;  // what failed the player
  bool allowsExternal = true;
  bool usesWhileScreenActive = false;
  bool toldExternalActive = false;
  // Raised by each scheduleEnd, so a block posted earlier recognises that it is out of date.
  unsigned long endGeneration = 0;
  std::vector<Ref<TimeObserver>> observers;
  std::shared_ptr<VideoOutputs> video = std::make_shared<VideoOutputs>();
};

// The route observer needs a weak pointer to the player, which does not exist yet inside the
// constructor. Weak, so the notification centre does not keep the player alive.
Ref<QueuePlayer> QueuePlayer::create() {
  auto player = makeRef<QueuePlayer>();
  std::weak_ptr<QueuePlayer> weak = player;
  player->routeToken_ = NotificationCenter::defaultCenter().addObserver(kRouteChanged, [weak](const Notification&) {
    if (auto p = weak.lock()) p->tellExternalPlaybackIfChanged();
  });
  return player;
}

QueuePlayer::QueuePlayer() : state_(std::make_shared<State>()) {}

// The lists are taken out under the lock and the items stopped after it, since stop() joins
// threads and can take a while.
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

// Without `after`, or with one that is not in the queue, the item goes to the end. With A and B
// queued, C after A gives A, C, B.
bool QueuePlayer::insertItem(const Ref<PlayerItem>& item, const Ref<PlayerItem>& after) {
  if (!item) return false;
  Ref<PlayerItem> previous;
  {
    std::lock_guard lock(state_->m);
    {
      std::lock_guard itemLock(item->core_->m);
      // The handler doubles as the mark of ownership; detach() clears it, after which the item can
      // be inserted again.
      if (item->core_->onEvent) return false;  // in a player already
      std::weak_ptr<QueuePlayer> weak = std::static_pointer_cast<QueuePlayer>(shared_from_this());
      // Weak, because the Core stores this very handler and a strong pointer would be a cycle.
      std::weak_ptr<PlayerItem::Core> weakCore = item->core_;
      item->core_->onEvent = [weak, weakCore] {
        auto p = weak.lock();
        auto c = weakCore.lock();
        if (p && c) p->itemChanged(c);
      };
      item->core_->outputs = state_->video;
      std::lock_guard videoLock(state_->video->m);
      item->core_->videoWanted = !state_->video->outputs.empty();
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
  // The queue was empty, so this item is the current one now. Otherwise it just starts opening and
  // waits its turn.
  if (!previous) makeCurrent(nullptr);
  return true;
}

namespace {
// Freezes the position before the rate drops to 0, then joins the threads. Call it without the
// player's or the item's lock.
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
  // The old front item is passed as the previous one, so makeCurrent sees a change to nothing and
  // clears the picture.
  makeCurrent(items.front());
}

void QueuePlayer::advanceToNextItem() {
  if (auto item = currentItem()) removeItem(item);
}

// Hands the playing state to whatever is at the front now. `previous` is the item that was there;
// when it still is, nothing happens and nobody is told.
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
      // The item waited at rate 0. Without a fresh anchor the new rate would apply to all the time
      // since the old one, and the item would start somewhere in its middle.
      core.reanchorLocked(Clock::monotonicNow());
      core.active = true;
      core.rate = rate;
    }
    core.cv.notify_all();
  } else {
    state_->video->publish(nullptr, 0);  // nothing left to show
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
      // Anchored before the rate changes: after 4 seconds at rate 1, a switch to 2 goes on from 4
      // instead of jumping to 8.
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

std::optional<Error> QueuePlayer::error() const {
  std::lock_guard lock(state_->m);
  return state_->error;
}

double QueuePlayer::currentTime() const {
  auto item = currentItem();
  return item ? item->currentTime() : 0;
}

// Completes with false at once when there is no item. An earlier seek still waiting also gets
// false, as this one replaces it.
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
    // With a duration of 60, 75 becomes 60 and -3 becomes 0; NaN and infinity go to the start.
    double target = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    if (core.duration > 0) target = std::min(target, core.duration);
    // The position is the target from here on, so currentTime answers it before any data arrives,
    // and `loaded` at the same value holds the clock there.
    core.anchorPos = target;
    core.anchorTime = Clock::monotonicNow();
    core.loaded = target;
    core.ended = false;
    core.seekTarget = target;
    core.seekRequested = true;
    ++core.seekGeneration;
    core.seekAwaitingData = true;
    core.seekCompletion = std::move(completion);
    core.clearPacketsLocked();
    core.dropSoundLocked();
  }
  core.cv.notify_all();
  // `ended` is false now, so this just invalidates an end already scheduled for the old position.
  scheduleEnd();
}

// Runs on the main queue for each event of an item. Those not at the front do not touch the
// player, and a failed player stays failed.
void QueuePlayer::itemChanged(const std::shared_ptr<PlayerItem::Core>& core) {
  Ref<PlayerItem> current = currentItem();
  if (!current || current->core_ != core) return;
  bool changed = false;
  {
    std::lock_guard lock(state_->m);
    const PlayerStatus item = current->status();
    if (state_->status == PlayerStatus::unknown && item == PlayerStatus::readyToPlay) {
      state_->status = PlayerStatus::readyToPlay;
      changed = true;
    } else if (state_->status != PlayerStatus::failed && item == PlayerStatus::failed) {
      // The queue stops at a failed item: the player plays nothing more.
      state_->status = PlayerStatus::failed;
      state_->error = current->error();
      changed = true;
    }
  }
  scheduleEnd();
  if (changed) didChangeValueForKey("status");
}

// Plans the end of the front item anew. Called after whatever moves that moment: the rate, a seek,
// the current item, or news from the item.
void QueuePlayer::scheduleEnd() {
  unsigned long generation = 0;
  double delay = -1;
  {
    std::lock_guard lock(state_->m);
    // Raised before the early returns, so a stopped or emptied player also cancels the block that
    // is under way.
    generation = ++state_->endGeneration;
    if (state_->items.empty() || state_->rate <= 0) return;
    auto& core = *state_->items.front()->core_;
    std::lock_guard itemLock(core.m);
    if (!core.ended || core.status == PlayerStatus::failed) return;
    const double position = core.positionLocked(Clock::monotonicNow());
    // Media time left, divided by the rate: from 57 to 60 at rate 1.5 is 2 seconds.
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
  // Posted without a lock, so an observer may remove items or seek from inside the notification.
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
  // An interval of zero or less becomes half a second.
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

// The token is the observer itself; one that is unknown or already removed is ignored.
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

// Timers exist while the rate is above 0 and an item is queued. A change from rate 1 to 2 keeps
// them: the interval is real time, so at rate 2 a half-second observer sees the position move by a
// second each time.
void QueuePlayer::updateTimeObservers() {
  std::lock_guard lock(state_->m);
  const bool running = state_->rate > 0 && !state_->items.empty();
  for (auto& observer : state_->observers) {
    if (running && !observer->timer) {
      std::weak_ptr<QueuePlayer> weakPlayer = std::static_pointer_cast<QueuePlayer>(shared_from_this());
      // Weak, because the observer owns the timer and the timer owns this block.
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

// The last told value is changed under the lock, so of two simultaneous callers one tells; the
// observers are called after it is released.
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
  // The exchange lets a real change through once; each player hears of it through the observer
  // made in create().
  if (routePresent.exchange(present) == present) return;
  NotificationCenter::defaultCenter().post(kRouteChanged);
}

bool QueuePlayer::externalPlaybackRoutePresent() { return routePresent; }

// The pointer is not owned: the mixer must stay alive while items may open channels on it. Null
// goes back to the shared one.
void QueuePlayer::setAudioMixer(AudioMixer* mixer) { audioMixer = mixer; }

// Adding the same output twice does nothing. The first output makes each item queue pictures; for
// later ones that call changes nothing.
void QueuePlayer::addVideoOutput(const Ref<VideoFrameOutput>& output) {
  if (!output) return;
  std::vector<Ref<PlayerItem>> items;
  {
    std::lock_guard lock(state_->m);
    {
      std::lock_guard videoLock(state_->video->m);
      auto& outputs = state_->video->outputs;
      if (std::find(outputs.begin(), outputs.end(), output) != outputs.end()) return;
      outputs.push_back(output);
    }
    items = state_->items;
  }
  for (auto& item : items) {
    auto& core = *item->core_;
    std::lock_guard lock(core.m);
    core.setVideoWantedLocked(true);
    // A paused player publishes no new frame, so the newcomer gets the last one shown.
    if (core.active && core.shownImage) output->publish(core.shownImage, core.shownTime);
  }
}

void QueuePlayer::removeVideoOutput(const Ref<VideoFrameOutput>& output) {
  std::vector<Ref<PlayerItem>> items;
  bool none = false;
  {
    std::lock_guard lock(state_->m);
    {
      std::lock_guard videoLock(state_->video->m);
      auto& outputs = state_->video->outputs;
      auto at = std::find(outputs.begin(), outputs.end(), output);
      if (at == outputs.end()) return;
      outputs.erase(at);
      none = outputs.empty();
    }
    items = state_->items;
  }
  // While another output remains, the items go on decoding pictures for it.
  if (!none) return;
  for (auto& item : items) {
    auto& core = *item->core_;
    std::lock_guard lock(core.m);
    core.setVideoWantedLocked(false);
  }
}

}  // namespace platform::media

