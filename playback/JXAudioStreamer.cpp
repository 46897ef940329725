/*
 * Streams one audio address from a worker thread of its own. start() spawns the thread and
 * startInternal() runs its run loop in slices; stream events feed the parser, whose callbacks set
 * the format and pass packets to handleAudioPackets(), and enqueueBuffer() hands filled buffers of
 * a fixed ring to the audio queue, which returns them through handleBufferCompleteForQueue(). A
 * run ends in cleanUp() and the idle state. lock_ guards the state and is taken again by methods
 * that already hold it, so it must be recursive; queueBuffersMutex_ guards the ring and is taken
 * after lock_ where both are needed.
 */
#include "playback/JXAudioStreamer.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <chrono>
#include <cstring>

#include "content/JXDeviceServer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "platform/AlertView.h"
#include "platform/AudioSession.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "servers/JXCServer.h"

using namespace platform;
using State = JXAudioStreamerState;
using StopReason = JXAudioStreamerStopReason;
using Code = JXAudioStreamerErrorCode;

namespace {

// Length in seconds of one run-loop pass, and so roughly how long the thread may take to notice a
// stop, a seek or an emptied ring.
constexpr double kRunLoopSlice = 0.25;
// Counts the first try too: ten attempts one second apart mean nine waits before giving up.
constexpr int kReactivationAttempts = 10;

struct MusicPlayerHooks {
  std::mutex mutex;
  std::function<bool()> isPlaying;
  std::function<void()> pause;
};

MusicPlayerHooks& musicPlayerHooks() {
  // Kept for the life of the process, since a route change may still be reported while statics are
  // being destroyed.
  static auto* hooks = new MusicPlayerHooks;
  return *hooks;
}

// The route-change listener acts on the music player, not on a streamer.
void JXAudioStreamerRouteChangeListener(AudioSessionProperty property, const Dictionary& info) {
  if (property != AudioSessionProperty::audioRouteChange) return;
  std::function<bool()> isPlaying;
  std::function<void()> pause;
  {
    auto& hooks = musicPlayerHooks();
    std::lock_guard lock(hooks.mutex);
    // Copied so that they run with the mutex released; a hook takes the player's locks and must
    // not do so under this one.
    isPlaying = hooks.isPlaying;
    pause = hooks.pause;
  }
  // More than a shortcut: the pause hook ends in a toggle, so calling it while the player is
  // paused would start the music.
  if (!isPlaying || !isPlaying()) return;
  auto it = info.find(std::string(kAudioSessionRouteChangeReasonKey));
  if (it == info.end()) return;
  auto reason = int32_t(it->second.toInt());
  // The reason sent when the output in use goes away, for instance when headphones are unplugged.
  // Other route changes leave playback alone.
  if (reason == kAudioSessionRouteChangeReasonOldDeviceUnavailable && pause) pause();
}

// Cuts scheme, host, query and fragment. What follows the scheme as "host/a/b.mp3?x=1" gives
// "/a/b.mp3", and a host with no slash after it gives an empty path. A string without a scheme is
// treated as a path from its first character.
std::string urlPath(const std::string& url) {
  std::string_view s(url);
  auto scheme = s.find("://");
  if (scheme != std::string_view::npos) {
    s.remove_prefix(scheme + 3);
    auto slash = s.find('/');
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
  }
  auto end = s.find_first_of("?#");
  if (end != std::string_view::npos) s = s.substr(0, end);
  return std::string(s);
}

std::string percentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); };
    // Both digits must be present and hexadecimal, which also keeps std::stoi from throwing. "%20"
    // becomes a space, while "%4" at the end of the string or "%zz" is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) && hex(s[i + 2])) {
      out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string pathExtension(const std::string& path) {
  auto slash = path.rfind('/');
  // The file name is cut out first, so a dot in a folder name is not taken for an extension.
  // "a.b.mp3" gives "mp3"; ".mp3" has its dot at the front and gives none.
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// Maps the hint to what the parser can split into packets. Unknown makes handleReadFromStream()
// fail with fileStreamOpenFailed before a parser is made.
AudioFileType parserTypeForHint(uint32_t hint) {
  switch (hint) {
    case JXAudioStreamer::kAudioFileMP3Type:
      return AudioFileType::MP3;
    case JXAudioStreamer::kAudioFileWAVEType:
      return AudioFileType::WAVE;
    case JXAudioStreamer::kAudioFileAIFFType:
    case JXAudioStreamer::kAudioFileAIFCType:
      return AudioFileType::AIFF;
    case JXAudioStreamer::kAudioFileAAC_ADTSType:
      return AudioFileType::ADTS;
    case JXAudioStreamer::kAudioFileM4AType:
    case JXAudioStreamer::kAudioFileMPEG4Type:
      return AudioFileType::MPEG4;
    default:
      return AudioFileType::Unknown;  // CAF: no packetiser here
  }
}

char printable(int32_t err, int shift) {
  auto c = char((uint32_t(err) >> shift) & 0xff);
  return c >= 32 && c < 127 ? c : '?';
}

}  // namespace

Ref<JXAudioStreamer> JXAudioStreamer::initWithURL(std::string url, Ref<JXCServer> server) {
  // The object has to be owned by a shared pointer, because start(), openReadStream() and the
  // background task methods call shared_from_this().
  return std::make_shared<JXAudioStreamer>(std::move(url), std::move(server));
}

JXAudioStreamer::JXAudioStreamer(std::string url, Ref<JXCServer> server) : url_(std::move(url)) {
  setServer(std::move(server));
}

JXAudioStreamer::~JXAudioStreamer() {
  stop();
  if (internalThread_.joinable()) {
    // The thread holds the streamer while it runs: the last release may be its own.
    if (internalThread_.get_id() == std::this_thread::get_id()) internalThread_.detach();
    else internalThread_.join();
  }
}

Ref<JXCServer> JXAudioStreamer::server() const {
  std::lock_guard lock(lock_);
  return server_;
}

void JXAudioStreamer::setServer(Ref<JXCServer> server) {
  std::lock_guard lock(lock_);
  server_ = std::move(server);
}

bool JXAudioStreamer::isDeviceServer() const {
  std::lock_guard lock(lock_);
  return server_ && server_.get() == static_cast<JXCServer*>(JXDeviceServer::currentServer().get());
}

std::string JXAudioStreamer::filePath() const {
  if (url_.starts_with("file://")) return percentDecoded(urlPath(url_));
  // A plain path is returned as it is, without percent decoding, so a file name that really
  // contains "%20" is still found.
  if (url_.find("://") == std::string::npos) return url_;
  return percentDecoded(urlPath(url_));
}

// This getter and those after it copy under lock_, as the streaming thread writes these fields
// while others read them.
JXAudioStreamerStopReason JXAudioStreamer::stopReason() const {
  std::lock_guard lock(lock_);
  return stopReason_;
}

int JXAudioStreamer::httpStatusCode() const {
  std::lock_guard lock(lock_);
  return httpStatus_;
}

std::optional<Dictionary> JXAudioStreamer::httpHeaders() const {
  std::lock_guard lock(lock_);
  return httpHeaders_;
}

AudioStreamBasicDescription JXAudioStreamer::dataFormat() const {
  std::lock_guard lock(lock_);
  return asbd_;
}

int64_t JXAudioStreamer::fileLength() const {
  std::lock_guard lock(lock_);
  return fileLength_;
}

int64_t JXAudioStreamer::dataOffset() const {
  std::lock_guard lock(lock_);
  return dataOffset_;
}

int64_t JXAudioStreamer::seekByteOffset() const {
  std::lock_guard lock(lock_);
  return seekByteOffset_;
}

void JXAudioStreamer::setMusicPlayerHooks(std::function<bool()> isPlaying, std::function<void()> pause) {
  auto& hooks = musicPlayerHooks();
  std::lock_guard lock(hooks.mutex);
  hooks.isPlaying = std::move(isPlaying);
  hooks.pause = std::move(pause);
}

// MARK: - Texts and hints

std::string JXAudioStreamer::stringForErrorCode(int32_t code) {
  switch (code) {
    case 0: return "No error.";
    case 1: return "Network connection failed";
    case 2: return "File stream get property failed.";
    case 3: return "File stream seek failed.";
    case 4: return "Parse bytes failed.";
    case 5: return "Open audio file stream failed.";
    case 6: return "Close audio file stream failed.";
    case 7: return "No audio data found.";
    case 8: return "Audio queue creation failed.";
    case 9: return "Audio buffer allocation failed.";
    case 10: return "Queueing of audio buffer failed.";
    case 11: return "Audio queue add listener failed.";
    case 12: return "Audio queue remove listener failed.";
    case 13: return "Audio queue start failed.";
    case 14:
    case 16: return "Audio queue dispose failed.";
    case 15: return "Audio queue buffers don't match.";
    case 17: return "Audio queue stop failed.";
    case 18: return "Audio queue flush failed.";
    case 20: return "Audio queue get current time failed.";
    case 21: return "Audio packets are larger than kAQDefaultBufSize.";
    default: return "Audio playback failed";
  }
}

uint32_t JXAudioStreamer::hintForFileExtension(std::string_view extension) {
  if (extension == "mp3") return kAudioFileMP3Type;
  if (extension == "wav") return kAudioFileWAVEType;
  if (extension == "aifc") return kAudioFileAIFCType;
  if (extension == "aiff") return kAudioFileAIFFType;
  if (extension == "m4a") return kAudioFileM4AType;
  if (extension == "mp4") return kAudioFileMPEG4Type;
  if (extension == "caf") return kAudioFileCAFType;
  if (extension == "aac") return kAudioFileAAC_ADTSType;
  // An unknown or missing extension is treated as MP3 rather than refused.
  return kAudioFileMP3Type;
}

// MARK: - State

bool JXAudioStreamer::isWaiting() {
  std::lock_guard lock(lock_);
  State s = state();
  // An ending streamer counts as waiting too, so during the play-out after the end of the file
  // this is true and isPlaying() should be asked after it, as the music player does.
  return isFinishing() || s == State::startingThread || s == State::waitingForData ||
         s == State::waitingForQueueToStart || s == State::buffering;
}

bool JXAudioStreamer::isFinishing() {
  std::lock_guard lock(lock_);
  State s = state();
  // A temporary stop belongs to a seek and is not an end: packets must go on flowing through it.
  // An error counts from the moment it is recorded until the thread has gone idle.
  return (errorCode() != Code::noError && s != State::idle) ||
         ((s == State::stopping || s == State::stopped) && stopReason_ != StopReason::temporary);
}

bool JXAudioStreamer::runLoopShouldExit() {
  std::lock_guard lock(lock_);
  // Stopping is not enough to leave: after the end of the file the queue still plays what it
  // holds, and the thread has to stay until handlePropertyChangeForQueue() reports stopped. A
  // seek's temporary stop keeps the loop alive as well.
  return errorCode() != Code::noError || (state() == State::stopped && stopReason_ != StopReason::temporary);
}

void JXAudioStreamer::setState(State state) {
  std::lock_guard lock(lock_);
  // Setting the same state again posts nothing, so observers hear of real changes.
  if (state_.load() == int32_t(state)) return;
  state_.store(int32_t(state));
  auto self = std::static_pointer_cast<JXAudioStreamer>(weak_from_this().lock());
  if (!self) return;  // being destroyed: nobody can read the state any more
  // On the main thread the observers run before this returns, with lock_ held. From another thread
  // they run later and see the state of that moment, which may already be a newer one.
  if (RunLoop::isMainThread()) self->mainThreadStateNotification();
  else RunLoop::main().perform([self] { self->mainThreadStateNotification(); });
}

void JXAudioStreamer::mainThreadStateNotification() {
  NotificationCenter::defaultCenter().post(ASStatusChangedNotification, shared_from_this());
}

void JXAudioStreamer::failWithErrorCode(Code code) {
  std::lock_guard lock(lock_);
  // The first error wins. Later ones are mostly its consequences and would hide the cause.
  if (errorCode() != Code::noError) return;
  setErrorCode(code);
  if (err_ != 0) {
    JXCLOG("%@ err: %c%c%c%c %d\n", stringForErrorCode(int32_t(code)), printable(err_, 24), printable(err_, 16),
           printable(err_, 8), printable(err_, 0), err_);
  } else {
    JXCLOG("%@", stringForErrorCode(int32_t(code)));
  }
  State s = state();
  // These are the states in which a queue may exist and has to be silenced at once. In the others
  // recording the code is enough: runLoopShouldExit() turns true and the thread cleans up.
  if (s == State::playing || s == State::paused || s == State::waitingForData ||
      s == State::waitingForQueueToStart || s == State::buffering) {
    setState(State::stopping);
    stopReason_ = StopReason::error;
    if (audioQueue_) audioQueue_->stop(true);
  }
}

// MARK: - Background task and alerts

void JXAudioStreamer::startBackgroundTask() {
  std::weak_ptr<JXAudioStreamer> weak = std::static_pointer_cast<JXAudioStreamer>(shared_from_this());
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self) return;
    // bgTaskId_ is touched only in tasks on the main queue and therefore needs no lock. One task
    // at a time is held, so a call made while one is running changes nothing.
    if (self->bgTaskId_ != kBackgroundTaskInvalid) {
      JXCLOG("Background audio task already running.");
      return;
    }
    JXCLOG("Starting background task for audio.");
    // A task that has expired must be ended or the system terminates the application. The handler
    // hops to the main queue again, so it runs after the new id has been stored.
    self->bgTaskId_ = BackgroundTasks::begin([weak] {
      runOnMainQueueAsync([weak] {
        auto self = weak.lock();
        if (!self || self->bgTaskId_ == kBackgroundTaskInvalid) return;
        JXCLOG("Background audio task expired.");
        BackgroundTasks::end(self->bgTaskId_);
        self->bgTaskId_ = kBackgroundTaskInvalid;
      });
    });
  });
}

void JXAudioStreamer::endBackgroundTask() {
  std::weak_ptr<JXAudioStreamer> weak = std::static_pointer_cast<JXAudioStreamer>(shared_from_this());
  // Starts and ends pass through the same queue in order, so an end requested right after a start
  // finds that start's id. Ending twice does nothing the second time.
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->bgTaskId_ != kBackgroundTaskInvalid) {
      JXCLOG("Ending background audio task.");
      BackgroundTasks::end(self->bgTaskId_);
    }
    self->bgTaskId_ = kBackgroundTaskInvalid;
  });
}

void JXAudioStreamer::presentAlertWithTitle(const std::string& title, const std::string& message) {
  // Captures the texts and not the streamer, so the alert still appears if the streamer is
  // released first.
  runOnMainQueueAsync([title, message] {
    auto alert = std::make_shared<AlertView>(title, message, localizedString("OK"));
    alert->show();
  });
}

// MARK: - Control

void JXAudioStreamer::start() {
  std::lock_guard lock(lock_);
  State s = state();
  // pause() toggles, so for a paused streamer it means resume.
  if (s == State::paused) {
    pause();
    return;
  }
  // A run already under way ignores a second start.
  if (s != State::idle) return;
  assert(RunLoop::isMainThread() && "Playback can only be started from the main thread.");
  // Set before the thread exists: startInternal() goes on only if it still finds this state, and
  // that is how it learns of a stop() made in between.
  setState(State::startingThread);
  // Assigning to a joinable std::thread would terminate the process. The old thread sets idle
  // among its last steps under lock_, so once idle is seen here it no longer needs the lock this
  // call holds.
  if (internalThread_.joinable()) internalThread_.join();  // the last run has ended: it is idle
  auto self = std::static_pointer_cast<JXAudioStreamer>(shared_from_this());
  threadRunning_ = true;
  internalThread_ = std::thread([self] {
    pthread_setname_np(pthread_self(), "AudioStreamInte");  // "AudioStreamInternalThread", cut to 15
    self->startInternal();
  });
}

// Returns with the streamer stopped or idle, waiting for nothing: an
// immediate stop of our queue has handed back every buffer and ended the
// queue when it returns, so its later report has nothing left to tell (a
// queue that had already run out sends none at all). The thread sees the
// stop within one run-loop slice and cleans up by itself.
void JXAudioStreamer::stop() {
  std::lock_guard lock(lock_);
  State s = state();
  // The states in which the queue may be running or holding buffers and must be stopped before the
  // state says so.
  if (audioQueue_ && (s == State::playing || s == State::paused || s == State::buffering ||
                      s == State::waitingForQueueToStart)) {
    setState(State::stopping);
    stopReason_ = StopReason::userAction;
    err_ = audioQueue_->stop(true);
    if (err_ != 0) {
      failWithErrorCode(Code::audioQueueStopFailed);
      return;
    }
    setState(State::stopped);
  } else if (s != State::idle) {
    // With no queue playing yet, or one already stopping, a change of state suffices. The thread
    // sees it in runLoopShouldExit(), and cleanUp() disposes of the queue if there is one.
    setState(State::stopped);
    stopReason_ = StopReason::userAction;
  }
  // A stop cancels the play-out and a seek still waiting, which the thread would otherwise take up
  // on its next pass.
  playingOut_ = false;
  seekWasRequested_ = false;
}

void JXAudioStreamer::pause() {
  std::lock_guard lock(lock_);
  State s = state();
  // A toggle: playing becomes paused and paused resumes, while idle, stopped, starting and
  // buffering are left alone. Stopping is accepted so that the tail after the end of the file can
  // be paused too.
  if (s == State::playing || s == State::stopping) {
    err_ = audioQueue_ ? audioQueue_->pause() : 0;
    if (err_ != 0) {
      failWithErrorCode(Code::audioQueuePauseFailed);
      return;
    }
    setState(State::paused);
  } else if (s == State::paused) {
    err_ = audioQueue_ ? audioQueue_->start() : 0;
    startBackgroundTask();
    if (err_ != 0) {
      failWithErrorCode(Code::audioQueueStartFailed);
      return;
    }
    if (playingOut_) {
      // The file's end was read: what resumes is the play-out, told again to
      // stop after what it holds, so that it reports its end even when it
      // had run out just before the pause.
      setState(State::stopping);
      err_ = audioQueue_ ? audioQueue_->stop(false) : 0;
      if (err_ != 0) failWithErrorCode(Code::audioQueueFlushFailed);
      return;
    }
    setState(State::playing);
  }
}

void JXAudioStreamer::seekToTime(double seconds) {
  std::lock_guard lock(lock_);
  // Only noted here. startInternal() carries it out on its own thread after the current slice, and
  // of several requests made before that the last one counts.
  requestedSeekTime_ = seconds;
  seekWasRequested_ = true;
  std::lock_guard bufferLock(queueBuffersMutex_);
  refillNow_ = true;  // the reader must not sit out a refill before it seeks
  queueBufferReadyCondition_.notify_all();
}

double JXAudioStreamer::progress() {
  std::lock_guard lock(lock_);
  State s = state();
  if (sampleRate_ > 0 && audioQueue_ &&
      (s == State::playing || s == State::paused || s == State::buffering || s == State::stopping)) {
    double sampleTime = 0;
    if (audioQueue_->currentTime(&sampleTime) == 0) {
      // The queue counts samples from its last start, so the position sought to is added. After a
      // seek to 60 s, 441000 samples at 44100 Hz give 60 + 10 = 70 s. When the time cannot be
      // read, or in the other states, the last known value is returned, so the display does not
      // jump to zero.
      double p = seekTime_ + sampleTime / sampleRate_;
      lastProgress_ = std::max(0.0, p);
    }
  }
  return lastProgress_;
}

double JXAudioStreamer::calculatedBitRate() {
  std::lock_guard lock(lock_);
  // Zero means not known yet, until enough packets have been measured. Packets of 417 bytes on
  // average, each lasting 1152 / 44100 = 0.0261 s, give 8 * 417 / 0.0261, about 128000 bits per
  // second.
  if (packetDuration_ != 0 && processedPacketsCount_ > kBitRateEstimationMinPackets) {
    uint64_t average = processedPacketsSizeTotal_ / processedPacketsCount_;
    return 8.0 * double(average) / packetDuration_;
  }
  return 0;
}

double JXAudioStreamer::duration() {
  std::lock_guard lock(lock_);
  double bitRate = calculatedBitRate();
  if (bitRate == 0 || fileLength_ == 0) return 0;
  // The factor 0.125 turns bits into bytes: 4000000 bytes of audio at 128000 bits per second, or
  // 16000 bytes per second, last 250 s. Being an average, it may shift while packets are still
  // being counted.
  return double(fileLength_ - dataOffset_) / (bitRate * 0.125);
}

double JXAudioStreamer::bufferFillLevel() const {
  // Measured against one buffer less than the ring holds and capped at 1.
  return std::min(1.0, double(buffersUsed_.load()) / double(kNumAQBufs - 1));
}

double JXAudioStreamer::preplayBufferFillLevel() const {
  // Playback starts at one buffer below the threshold, see enqueueBuffer(). A threshold of 1 makes
  // the target zero, which counts as full and avoids dividing by it.
  uint32_t target = packetsToBufferBeforeStart_.load() - 1;
  if (target == 0) return 1.0;
  return std::min(1.0, double(buffersUsed_.load()) / double(target));
}

// MARK: - Interruptions

void JXAudioStreamer::handleInterruptionChangeToState(uint32_t interruption) {
  if (interruption == kAudioSessionBeginInterruption) {
    // Pausing only from playing keeps the toggle from resuming, and the flag set here makes sure
    // that the end of the interruption resumes nothing the interruption did not pause.
    if (isPlaying()) {
      JXCLOG("Pausing audio due to interruption.");
      pause();
      pausedAfterInterruption_ = true;
    } else {
      JXCLOG("Interruption, but not pausing because we weren't playing.");
    }
  } else if (interruption == kAudioSessionEndInterruption) {
    if (pausedAfterInterruption_) {
      if (reactivating_) return;  // attempts of an earlier end are under way
      JXCLOG("Resuming audio due to interruption.");
      reactivating_ = true;
      reactivateAfterInterruption(1);
    } else {
      JXCLOG("Interruption ended, but not resuming because we weren't playing before.");
    }
  }
}

// The attempts are 1 s apart on the main queue: the main thread never sleeps.
void JXAudioStreamer::reactivateAfterInterruption(int attempt) {
  // err_ belongs to the streaming thread's lock; the session's answer stays local.
  int32_t status = AudioSession::shared().setActive(true);
  if (status != 0 && attempt < kReactivationAttempts) {
    std::weak_ptr<JXAudioStreamer> weak = std::static_pointer_cast<JXAudioStreamer>(shared_from_this());
    DispatchQueue::main().after(Seconds(1), [weak, attempt] {
      if (auto self = weak.lock()) self->reactivateAfterInterruption(attempt + 1);
    });
    return;
  }
  if (status != 0) {
    JXCLOG("Unable to set the audio session active.");
    std::lock_guard lock(lock_);
    err_ = status;
  } else {
    // The streamer was paused when the interruption began, so the toggle resumes it. If it was
    // stopped in the meantime, pause() leaves it as it is.
    pause();
  }
  pausedAfterInterruption_ = false;
  reactivating_ = false;
}

// MARK: - The thread

void JXAudioStreamer::startInternal() {
  {
    std::lock_guard lock(lock_);
    lastProgress_ = 0;
    seekTime_ = 0;
    // stop() may have run between start() and here. Nothing has been opened or registered yet, so
    // going straight to idle is the whole clean-up.
    if (state() != State::startingThread) {
      if (state() != State::stopping && state() != State::stopped)
        JXCLOG("### Not starting audio thread. State code is: %u", unsigned(state()));
      setState(State::idle);
      threadRunning_ = false;
      return;
    }
    auto& session = AudioSession::shared();
    session.setCategory(AudioSessionCategory::mediaPlayback);
    // Undone in cleanUp(), together with the activation below; later exits therefore have to pass
    // through there.
    routeListenerToken_ =
        session.addPropertyListener(AudioSessionProperty::audioRouteChange, JXAudioStreamerRouteChangeListener);
    session.setActive(true);
  }
  bool opened;
  {
    std::lock_guard lock(lock_);
    opened = openReadStream();
  }
  if (opened) {
    for (;;) {
      bool ran;
      {
        std::lock_guard lock(lock_);
        // Null after a seek that could not open its new stream. The pass then skips the run loop
        // and the loop ends at the bottom.
        ran = stream_ != nullptr;  // the read stream is the loop's one source
      }
      if (ran) RunLoop::current().runFor(Seconds(kRunLoopSlice));
      std::optional<double> seek;
      {
        std::lock_guard lock(lock_);
        // Taken and cleared under one lock, so a request that arrives while the seek below is at
        // work is kept for the next pass.
        if (seekWasRequested_) seek = requestedSeekTime_;
        seekWasRequested_ = false;
      }
      if (seek) {
        {
          // Until now every wait of the reader was for one buffer only.
          std::lock_guard bufferLock(queueBuffersMutex_);
          refillNow_ = false;
        }
        internalSeekToTime(*seek);
      }
      std::unique_lock underflowLock(lock_);
      // The queue has used up every buffer while the file is not finished: the network is too
      // slow. The queue is paused, not stopped, so that enqueueBuffer() can simply start it again
      // once enough has gathered.
      if (buffersUsed_.load() == 0 && state() == State::playing) {
        err_ = audioQueue_ ? audioQueue_->pause() : 0;
        if (err_ != 0) {
          // Cleaned up all the same, so nothing stays open.
          failWithErrorCode(Code::audioQueuePauseFailed);
          break;
        }
        // Half as much again is gathered before the next start, up to the size of the ring: a
        // threshold of 8 becomes 12, then 18 if the ring is that large. The product is formed in
        // 64 bits and cannot overflow.
        uint32_t grown = uint32_t(std::min<uint64_t>(uint64_t(packetsToBufferBeforeStart_.load()) * 3 / 2, kNumAQBufs));
        packetsToBufferBeforeStart_.store(grown);
        JXCLOG("Underflow, buffer was emptied, readjusting start packets to %d", int(grown));
        setState(State::buffering);
        startBackgroundTask();
      }
      underflowLock.unlock();
      if (!ran || runLoopShouldExit()) break;
    }
  }
  cleanUp();
}

void JXAudioStreamer::cleanUp() {
  std::unique_lock lock(lock_);
  // Closed outside the lock, like the queue below.
  if (Ref<ReadStream> stream = std::move(stream_)) {
    // stream_ is already null at this point, so events that still arrive from the closing stream
    // fail the identity check in handleReadFromStream().
    lock.unlock();
    stream->close();
    lock.lock();
  }
  if (audioFileStream_) {
    err_ = 0;  // closing our parser cannot fail
    audioFileStream_.reset();
  }
  if (audioQueue_) {
    // Disposing waits for the queue's thread, which may be about to take the
    // lock in a callback.
    Ref<AudioQueue> queue = audioQueue_;
    lock.unlock();
    int32_t status = queue->dispose();
    lock.lock();
    err_ = status;
    audioQueue_.reset();
    if (err_ != 0) failWithErrorCode(Code::audioQueueDisposeFailed);
  }
  {
    std::lock_guard bufferLock(queueBuffersMutex_);
    // Disposing of the queue ends the life of its buffers, so the ring forgets them. createQueue()
    // fills it anew on the next run.
    std::fill(std::begin(inuse_), std::end(inuse_), false);
    buffersUsed_ = 0;
    audioQueueBuffer_.clear();
  }
  AudioSession::shared().removeListener(routeListenerToken_);
  routeListenerToken_ = 0;
  AudioSession::shared().setActive(false);
  httpHeaders_.reset();
  bytesFilled_ = 0;
  packetsFilled_ = 0;
  // With a leftover offset the next start() would open the file in the middle.
  seekByteOffset_ = 0;
  packetBufferSize_ = 0;
  fillBufferIndex_ = 0;
  playingOut_ = false;
  // A file that ends before its queue reports running never reaches the
  // end of the task there: the thread's end is the last moment.
  endBackgroundTask();
  // Set near the very end and under the lock, because start() takes idle as leave to launch a new
  // thread.
  setState(State::idle);
  threadRunning_ = false;
}

void JXAudioStreamer::internalSeekToTime(double t) {
  std::unique_lock lock(lock_);
  if (runLoopShouldExit()) return;  // stopped since the request was taken
  double bitRate = calculatedBitRate();
  // Without a bit rate or a length a time cannot be turned into a byte position, and the request
  // is dropped while playback goes on.
  if (bitRate == 0 || fileLength_ <= 0) return;
  double d = duration();
  // A proportional estimate over the audio bytes. With t = 60, d = 240, data from byte 1000 and a
  // length of 4001000, it gives 1000 + 0.25 * 4000000 = 1001000.
  seekByteOffset_ = dataOffset_ + int64_t(t / d * double(fileLength_ - dataOffset_));
  // Stays two buffers short of the end, so that a seek to the very end still finds something to
  // play.
  int64_t limit = fileLength_ - 2 * int64_t(packetBufferSize_);
  if (limit > 0 && seekByteOffset_ > limit) seekByteOffset_ = limit;
  seekTime_ = t;
  if (packetDuration_ > 0 && audioFileStream_) {
    bool exact = false;
    // The parser may know where the packet at that time begins, and an exact answer replaces the
    // estimate.
    auto offset = audioFileStream_->seekToPacket(int64_t(std::floor(t / packetDuration_)), &exact);
    if (offset && exact) {
      int64_t packetOffset = *offset - dataOffset_;
      // Moves the reported time along with the byte position. If the estimate was 1001000 and the
      // packet starts at 1000800, the 200 bytes at 128000 bits per second make it 0.0125 s
      // earlier.
      seekTime_ -= double((seekByteOffset_ - dataOffset_) - packetOffset) * 8.0 / bitRate;
      seekByteOffset_ = packetOffset + dataOffset_;
    }
  }
  // Closed outside the lock: its transfer may take a moment to give up.
  Ref<ReadStream> old = std::move(stream_);
  // With the temporary reason this is not an ending: isFinishing() and runLoopShouldExit() stay
  // false and the thread carries on. The immediate stop makes the queue give back the buffers with
  // the old position's sound.
  setState(State::stopping);
  stopReason_ = StopReason::temporary;
  playingOut_ = false;
  err_ = audioQueue_ ? audioQueue_->stop(true) : 0;
  // openReadStream() asserts that there is no stream, which is why the old one was moved out
  // first. It picks up seekByteOffset_ as its starting point.
  if (err_ == 0) openReadStream();
  else failWithErrorCode(Code::audioQueueStopFailed);
  lock.unlock();
  if (old) old->close();
}

// MARK: - The data path

bool JXAudioStreamer::openReadStream() {
  std::lock_guard lock(lock_);
  startBackgroundTask();
  assert(internalThread_.get_id() == std::this_thread::get_id() &&
         "File stream download must be started on the internalThread");
  assert(!stream_ && "Download stream already initialized");
  // Each connection has its own response to check and its own bytes to skip, so both start afresh,
  // after a seek as well.
  responseChecked_ = false;
  discardBytes_ = 0;
  if (isDeviceServer()) {
    stream_ = ReadStream::withFile(filePath());
    if (seekByteOffset_ > 0) stream_->setFileCurrentOffset(seekByteOffset_);
  } else {
    URLRequest request(url_);
    if (fileLength_ > 0 && seekByteOffset_ > 0) {
      // Range counts from zero and includes its last byte: from 400 in a file of 1000 bytes it
      // asks for "bytes=400-999". Without a known length no range is sent.
      request.setValue(platform::format("bytes=%lld-%lld", (long long)seekByteOffset_, (long long)(fileLength_ - 1)),
                       "Range");
      // The next bytes do not follow the last ones parsed. The flag goes to the parser with them
      // and is cleared when packets come out.
      discontinuous_ = true;
    }
    stream_ = ReadStream::withHTTPRequest(request);
    // The buffer ring holds the seconds ahead; the stream only smooths the
    // network, its transfer waking for a quarter of it (64 KiB) at a time.
    stream_->setRingCapacity(ReadStream::kDefaultRingCapacity);
    if (!stream_->setShouldAutoredirect(true)) {
      presentAlertWithTitle(localizedString("File Error"), localizedString("Unable to configure network read stream."));
      stopReason_ = StopReason::error;
      return false;
    }
  }
  setState(State::waitingForData);
  std::weak_ptr<JXAudioStreamer> weak = std::static_pointer_cast<JXAudioStreamer>(shared_from_this());
  // Weak, because the streamer owns the stream and a strong capture would keep both alive forever.
  stream_->setClient([weak](ReadStream& stream, ReadStreamEvent event) {
    if (auto self = weak.lock()) self->handleReadFromStream(stream, event);
  });
  // Ties the stream's events to this thread's loop: they are delivered inside the runFor() of
  // startInternal().
  stream_->scheduleInRunLoop(RunLoop::currentRef());
  if (!stream_->open()) {
    stream_.reset();
    presentAlertWithTitle(localizedString("Streamer Error"), localizedString("Unable to play track."));
    stopReason_ = StopReason::error;
    return false;
  }
  return true;
}

void JXAudioStreamer::handleReadFromStream(ReadStream& stream, ReadStreamEvent event) {
  {
    std::lock_guard lock(lock_);
    // After a seek or during clean-up an event may still come from a stream that is no longer the
    // current one. Its bytes belong to another position and are ignored.
    if (&stream != stream_.get()) return;
  }
  if (event == ReadStreamEvent::errorOccurred) {
    JXCLOG("Read stream failed: %@", stream.streamError().localizedDescription());
    failWithErrorCode(Code::audioDataNotFound);
    return;
  }
  if (event == ReadStreamEvent::endEncountered) {
    {
      std::lock_guard lock(lock_);
      if (isFinishing()) return;
    }
    if (bytesFilled_ != 0) {
      // A file too short to reach the start threshold would otherwise wait for data that will not
      // come. In this state enqueueBuffer() starts the queue with whatever it has.
      if (state() == State::waitingForData) setState(State::flushingEndOfFile);
      enqueueBuffer();
    }
    std::lock_guard lock(lock_);
    // The file is over and the queue has not been started, nor was a last buffer sent above: there
    // was nothing to play.
    if (state() == State::waitingForData) {
      failWithErrorCode(Code::audioDataNotFound);
    } else if (!isFinishing()) {
      if (audioQueue_) {
        err_ = audioQueue_->flush();
        if (err_ != 0) {
          failWithErrorCode(Code::audioQueueFlushFailed);
          return;
        }
        // The reading is done but not the listening. stop(false) lets the queue play what it
        // holds, and the state moves to stopped when the queue reports that it no longer runs.
        // playingOut_ tells pause() to resume into stopping instead of playing.
        setState(State::stopping);
        stopReason_ = StopReason::endOfFile;
        playingOut_ = true;
        err_ = audioQueue_->stop(false);
        if (err_ != 0) failWithErrorCode(Code::audioQueueFlushFailed);
      } else {
        setState(State::stopped);
        stopReason_ = StopReason::endOfFile;
      }
    }
    return;
  }
  // Bytes available.
  bool device = isDeviceServer();
  {
    std::lock_guard lock(lock_);
    if (!device && !responseChecked_) {
      auto response = stream.responseHeader();
      if (!response) return;  // not yet: the body starts with it
      responseChecked_ = true;
      int status = response->statusCode();
      // Only an audio body feeds the parser; an error page fails with its status.
      if (status != 200 && status != 206) {
        httpStatus_ = status;
        JXCLOG("Audio stream answered HTTP status %d for %@", status, url_);
        failWithErrorCode(Code::networkConnectionFailed);
        return;
      }
      if (!httpHeaders_) {
        Dictionary headers;
        for (auto& [name, value] : response->allHeaderFields()) headers[name] = Value(value);
        httpHeaders_ = std::move(headers);
        // Only a request from the first byte has a Content-Length that covers the whole file; a
        // ranged answer gives the length of the rest.
        if (seekByteOffset_ == 0) {
          auto length = response->valueForHeader("Content-Length");
          fileLength_ = length ? std::strtoll(length->c_str(), nullptr, 10) : 0;
        }
      }
      // A server that ignores Range sends the whole file: skip to the offset.
      if (status == 200 && seekByteOffset_ > 0) discardBytes_ = seekByteOffset_;
    } else if (device) {
      struct stat st;
      if (::stat(filePath().c_str(), &st) == 0) fileLength_ = int64_t(st.st_size);
    }
  }
  // Made on the first bytes and kept across seeks, so the format and the offsets it has learned
  // stay available.
  if (!audioFileStream_) {
    uint32_t hint = hintForFileExtension(pathExtension(urlPath(url_)));
    AudioFileType type = parserTypeForHint(hint);
    if (type == AudioFileType::Unknown) {
      failWithErrorCode(Code::fileStreamOpenFailed);
      return;
    }
    std::lock_guard lock(lock_);
    // Capturing this is enough here, as the streamer owns the parser.
    audioFileStream_ = std::make_unique<AudioFileStream>(
        type, [this](AudioFileStreamProperty p) { handlePropertyChangeForFileStream(p); },
        [this](const uint8_t* data, size_t size, uint32_t count,
               const std::vector<AudioStreamPacketDescription>& descriptions) {
          handleAudioPackets(data, uint32_t(size), count, descriptions);
        });
  }
  uint8_t bytes[kAQDefaultBufSize];
  long length;
  bool flag;
  {
    std::lock_guard lock(lock_);
    if (isFinishing() || !stream.hasBytesAvailable()) return;
    length = stream.read(bytes, kAQDefaultBufSize);
    if (length == -1) {
      failWithErrorCode(Code::audioDataNotFound);
      return;
    }
    if (length == 0) return;
    if (discardBytes_ > 0) {
      // Drops the bytes before the sought position across as many reads as it takes. With 10000 to
      // skip and reads of 4096, two reads vanish whole; of the third, 1808 bytes go and the other
      // 2288 move to the front.
      long skip = long(std::min<int64_t>(discardBytes_, length));
      discardBytes_ -= skip;
      memmove(bytes, bytes + skip, size_t(length - skip));
      length -= skip;
      if (length == 0) return;
    }
    flag = discontinuous_;
  }
  // lock_ is not held here. Parsing leads to enqueueBuffer(), which may wait for the queue to
  // return a buffer, and with the lock held pause(), stop() and progress() would be stuck for that
  // long.
  const AudioFileStreamError parsed = audioFileStream_->parseBytes(bytes, size_t(length), flag);
  if (parsed != AudioFileStreamError::None) {
    // Stored before the failure is announced, because the music player reads it to decide on the
    // transcoder, and only with the first error, so that the two codes belong together.
    if (errorCode() == Code::noError) fileStreamError_.store(int32_t(parsed));
    failWithErrorCode(Code::fileStreamParseBytesFailed);
  }
}

void JXAudioStreamer::handlePropertyChangeForFileStream(AudioFileStreamProperty property) {
  std::lock_guard lock(lock_);
  if (isFinishing()) return;
  switch (property) {
    case AudioFileStreamProperty::ReadyToProducePackets:
      // The first packets after the header are parsed as a fresh start.
      discontinuous_ = true;
      break;
    case AudioFileStreamProperty::DataOffset:
      dataOffset_ = audioFileStream_->dataOffset();
      // Offset and byte count may come in either order, so each case works out the length when it
      // arrives: data from 4096 with 1000000 bytes gives 1004096. This replaces the length taken
      // from the HTTP header.
      if (audioDataByteCount_ != 0) fileLength_ = dataOffset_ + int64_t(audioDataByteCount_);
      break;
    case AudioFileStreamProperty::AudioDataByteCount:
      audioDataByteCount_ = audioFileStream_->audioDataByteCount();
      fileLength_ = dataOffset_ + int64_t(audioDataByteCount_);
      break;
    case AudioFileStreamProperty::DataFormat:
      // Written only while still empty. A format that arrives after the list must not push out the
      // HE-AAC entry chosen there.
      if (asbd_.sampleRate == 0) asbd_ = audioFileStream_->dataFormat();
      break;
    case AudioFileStreamProperty::FormatList:
      // HE-AAC is played as such, whichever of the two properties came first.
      for (const AudioStreamBasicDescription& entry : audioFileStream_->formatList()) {
        if (entry.formatID == AudioFormatID::MPEG4AAC_HE) {
          asbd_ = entry;
          break;
        }
      }
      break;
    default:
      break;
  }
}

void JXAudioStreamer::handleAudioPackets(const uint8_t* data, uint32_t numberBytes, uint32_t numberPackets,
                                         const std::vector<AudioStreamPacketDescription>& descriptions) {
  {
    std::lock_guard lock(lock_);
    if (isFinishing()) return;
    discontinuous_ = false;
    // Waits for the first packets because the queue needs the format, which the parser's
    // properties have delivered by then.
    if (!audioQueue_) createQueue();
    if (!audioQueue_) return;
  }
  // Packets with descriptions vary in size and go in whole, each with its place noted. Without
  // descriptions the data is of constant size and is handled as plain bytes further down.
  if (!descriptions.empty()) {
    for (uint32_t i = 0; i < numberPackets && i < descriptions.size(); ++i) {
      const auto& d = descriptions[i];
      uint32_t size = d.dataByteSize;
      uint32_t space;
      // A capped sample is enough for the average behind calculatedBitRate(), and afterwards the
      // value stays steady.
      if (processedPacketsCount_ < kBitRateEstimationMaxPackets) {
        std::lock_guard lock(lock_);
        processedPacketsSizeTotal_ += size;
        processedPacketsCount_ += 1;
      }
      {
        std::lock_guard lock(lock_);
        if (isFinishing()) return;
        // Such a packet would not fit into an empty buffer either. The recorded error makes the
        // isFinishing() check below return before the copy.
        if (size > packetBufferSize_) failWithErrorCode(Code::audioBufferTooSmall);
        space = packetBufferSize_ - bytesFilled_;
      }
      // Called without lock_, since it may wait for a free buffer. State and room are therefore
      // checked again afterwards: a stop may have come meanwhile, or the call may have returned
      // without moving on to a new buffer.
      if (space < size) enqueueBuffer();
      {
        std::lock_guard lock(lock_);
        if (isFinishing()) return;
        if (uint64_t(bytesFilled_) + size > packetBufferSize_) return;
        AudioQueueBuffer* buffer = audioQueueBuffer_[fillBufferIndex_];
        memcpy(buffer->audioData + bytesFilled_, data + d.startOffset, size);
        packetDescs_[packetsFilled_] = d;
        // The parser's offset counts from the start of its own data, while the queue expects one
        // within the buffer. A packet that follows 1200 filled bytes starts at 1200.
        packetDescs_[packetsFilled_].startOffset = bytesFilled_;
        bytesFilled_ += size;
        packetsFilled_ += 1;
      }
      // The description table can be full before the buffer is, with many small packets. The
      // buffer is then sent with room left over.
      if (packetsFilled_ >= kAQMaxPacketDescs) enqueueBuffer();
    }
    return;
  }
  uint32_t capacity = std::min(kAQDefaultBufSize, packetBufferSize_);
  uint32_t offset = 0;
  while (numberBytes > 0) {
    // A piece that does not fit sends the current buffer off as it is. With room for 2048, 1500
    // filled and 1000 arriving, the 1500 go out and the 1000 start the next buffer; a larger piece
    // is split over several rounds.
    if (capacity - bytesFilled_ < numberBytes) enqueueBuffer();
    std::lock_guard lock(lock_);
    if (isFinishing()) return;
    uint32_t space = capacity > bytesFilled_ ? capacity - bytesFilled_ : 0;
    uint32_t n = std::min(space, numberBytes);
    if (bytesFilled_ >= packetBufferSize_) return;
    AudioQueueBuffer* buffer = audioQueueBuffer_[fillBufferIndex_];
    memcpy(buffer->audioData + bytesFilled_, data + offset, n);
    bytesFilled_ += n;
    // Zero tells enqueueBuffer() to use the call without packet descriptions.
    packetsFilled_ = 0;
    offset += n;
    numberBytes -= n;
  }
}

void JXAudioStreamer::createQueue() {
  std::lock_guard lock(lock_);
  sampleRate_ = asbd_.sampleRate;
  // The playing time of one packet: 1024 frames at 44100 Hz last about 0.0232 s. Zero means
  // unknown and turns off the bit rate and the exact seek.
  packetDuration_ = sampleRate_ > 0 ? asbd_.framesPerPacket / sampleRate_ : 0;
  std::weak_ptr<JXAudioStreamer> weak = std::static_pointer_cast<JXAudioStreamer>(shared_from_this());
  AudioQueueStatus status = 0;
  // The buffer callback uses this directly. The thread holds the streamer until cleanUp() has
  // disposed of the queue, so the object outlives the callbacks.
  audioQueue_ = AudioQueue::newOutput(
      asbd_,
      [this](AudioQueue& queue, AudioQueueBuffer* buffer) { handleBufferCompleteForQueue(queue, buffer); },
      &status);
  err_ = status;
  if (!audioQueue_) {
    failWithErrorCode(Code::audioQueueCreationFailed);
    return;
  }
  err_ = audioQueue_->addIsRunningListener([weak](AudioQueue& queue, AudioQueueProperty property) {
    if (auto self = weak.lock()) self->handlePropertyChangeForQueue(queue, property);
  });
  if (err_ != 0) {
    failWithErrorCode(Code::audioQueueAddListenerFailed);
    return;
  }
  // A buffer has to hold the largest packet, as handleAudioPackets() fails on a bigger one. The
  // parser's upper bound comes first, then the largest size it states, then the default.
  packetBufferSize_ = audioFileStream_->packetSizeUpperBound();
  if (packetBufferSize_ == 0) packetBufferSize_ = audioFileStream_->maximumPacketSize();
  if (packetBufferSize_ == 0) packetBufferSize_ = kAQDefaultBufSize;
  // Linear PCM's packet is one frame: buffers of a few bytes would make the
  // ring hold milliseconds. Such streams fill whole-frame buffers of the
  // default size instead.
  if (asbd_.formatID == AudioFormatID::LinearPCM && packetBufferSize_ < kAQDefaultBufSize) {
    uint32_t frame = std::max<uint32_t>(asbd_.bytesPerFrame, 1);
    // Rounded down to whole frames: with frames of 6 bytes, 2048 would become 2046. A frame larger
    // than the default size gets a buffer of its own size.
    packetBufferSize_ = std::max(frame, kAQDefaultBufSize - kAQDefaultBufSize % frame);
  }
  const uint32_t descriptions = asbd_.formatID == AudioFormatID::LinearPCM
                                    ? 0
                                    : std::min(kAQMaxPacketDescs, packetBufferSize_ / kAQSmallPacketBytes + 1);
  std::lock_guard bufferLock(queueBuffersMutex_);
  audioQueueBuffer_.assign(kNumAQBufs, nullptr);
  for (uint32_t i = 0; i < kNumAQBufs; ++i) {
    // If an allocation fails the queue stays in place, but the recorded error stops further
    // packets, and cleanUp() disposes of it.
    err_ = audioQueue_->allocateBuffer(packetBufferSize_, &audioQueueBuffer_[i], descriptions);
    if (err_ != 0) {
      failWithErrorCode(Code::audioQueueBufferAllocationFailed);
      return;
    }
  }
  // Decoder set-up data that some formats carry outside their packets, such as AAC in an MPEG-4
  // file. Formats without it skip the call.
  const auto& cookie = audioFileStream_->magicCookie();
  if (cookie.empty()) return;
  audioQueue_->setMagicCookie(cookie.data(), cookie.size());
}

void JXAudioStreamer::enqueueBuffer() {
  {
    std::lock_guard lock(lock_);
    if (isFinishing() || !stream_) return;
    AudioQueueBuffer* buffer = audioQueueBuffer_[fillBufferIndex_];
    {
      std::lock_guard bufferLock(queueBuffersMutex_);
      // Marked before the hand-over, because the queue may finish with the buffer on its own
      // thread before enqueueBuffer() has returned.
      inuse_[fillBufferIndex_] = true;
      buffersUsed_ += 1;
    }
    buffer->audioDataByteSize = bytesFilled_;
    err_ = packetsFilled_ > 0 ? audioQueue_->enqueueBuffer(buffer, packetsFilled_, packetDescs_)
                              : audioQueue_->enqueueBuffer(buffer);
    if (err_ != 0) {
      failWithErrorCode(Code::audioQueueEnqueueFailed);
      return;
    }
    State s = state();
    if (s == State::buffering || s == State::waitingForData || s == State::flushingEndOfFile ||
        (s == State::stopped && stopReason_ == StopReason::temporary)) {
      // The start is tied to reaching exactly one buffer below the threshold: with a threshold of
      // 8 it happens as the seventh is taken. At the end of a short file it happens at once.
      if (s == State::flushingEndOfFile || buffersUsed_.load() == int32_t(packetsToBufferBeforeStart_.load()) - 1) {
        if (s == State::buffering) {
          err_ = audioQueue_->start();
          if (err_ != 0) {
            failWithErrorCode(Code::audioQueueStartFailed);
            return;
          }
          // In buffering the queue was merely paused, so it plays again right away and no report
          // of running is awaited.
          setState(State::playing);
          endBackgroundTask();
        } else {
          // Set before start(), so that the report of running finds this state and can turn it
          // into playing.
          setState(State::waitingForQueueToStart);
          err_ = audioQueue_->start();
          if (err_ != 0) {
            failWithErrorCode(Code::audioQueueStartFailed);
            return;
          }
        }
      }
    }
    if (++fillBufferIndex_ >= kNumAQBufs) fillBufferIndex_ = 0;
    bytesFilled_ = 0;
    packetsFilled_ = 0;
  }
  // Waits with lock_ released, so control calls get through. The wait also holds back the network:
  // while the ring is full, this thread reads nothing more.
  std::unique_lock bufferLock(queueBuffersMutex_);
  // A free next buffer is used at once. Only when the reader has caught up with the queue does it
  // wait, and then for a batch of buffers, as refillWantedLocked() decides.
  if (!inuse_[fillBufferIndex_]) return;
  queueBufferReadyCondition_.wait(bufferLock, [&] { return refillReadyLocked(); });
}

bool JXAudioStreamer::refillReadyLocked() const {
  return !inuse_[fillBufferIndex_] && refillWantedLocked();
}

bool JXAudioStreamer::refillWantedLocked() const {
  // Lets the reader wake once for several buffers instead of once for each. With a ring of 16 and
  // a refill of 4 it sleeps until 12 or fewer are in use; a seek request cuts the wait short.
  return refillNow_ || buffersUsed_.load() <= int32_t(kNumAQBufs - kRefillBuffers);
}

void JXAudioStreamer::handleBufferCompleteForQueue(AudioQueue&, AudioQueueBuffer* buffer) {
  // One past the last index, meaning not found.
  uint32_t index = kNumAQBufs;
  {
    std::lock_guard bufferLock(queueBuffersMutex_);
    // Buffers come back in the order they went: the search starts after the last one.
    const auto count = uint32_t(audioQueueBuffer_.size());
    for (uint32_t k = 0; k < count; ++k) {
      // Wraps around the ring: with 16 buffers and the hint at 15, the search looks at 15, then 0,
      // then 1. In the usual order the first look finds it.
      const uint32_t i = (returnHint_ + k) % count;
      if (audioQueueBuffer_[i] == buffer) {
        index = i;
        returnHint_ = (i + 1) % count;
        break;
      }
    }
    if (index != kNumAQBufs) {
      inuse_[index] = false;
      buffersUsed_ -= 1;
      // The fill index is the reader's own: the reader checks it when it wakes.
      if (refillWantedLocked()) queueBufferReadyCondition_.notify_all();
      return;
    }
  }
  // Not here: a stop may hold the streamer's lock while it waits for this callback.
  auto self = std::static_pointer_cast<JXAudioStreamer>(shared_from_this());
  runInBackgroundAsync([self] { self->failWithErrorCode(Code::audioQueueBufferMismatch); });
  std::lock_guard bufferLock(queueBuffersMutex_);
  queueBufferReadyCondition_.notify_all();
}

void JXAudioStreamer::handlePropertyChangeForQueue(AudioQueue&, AudioQueueProperty property) {
  auto self = std::static_pointer_cast<JXAudioStreamer>(shared_from_this());
  // Moved off the queue's thread, since taking lock_ there could block against a thread that holds
  // it while waiting for the queue.
  runInBackgroundAsync([self, property] {
    if (property != AudioQueueProperty::isRunning) return;
    std::lock_guard lock(self->lock_);
    // Reports arrive late and in any order: the queue as it is now decides,
    // not what it was when it reported.
    if (!self->audioQueue_) return;  // cleaned up
    const bool running = self->audioQueue_->isRunning();
    State s = self->state();
    // The end of a play-out or of a stop. Unless the stop was a seek's temporary one,
    // runLoopShouldExit() turns true with this and the thread goes on to clean up.
    if (s == State::stopping && !running) {
      self->setState(State::stopped);
    } else if (s == State::paused && !running && self->playingOut_) {
      self->setState(State::stopped);  // played out just as it was paused
    } else if (s == State::waitingForQueueToStart && running) {
      self->setState(State::playing);
      self->endBackgroundTask();
    } else if (s != State::stopped) {
      JXCLOG("AudioQueue changed state in unexpected way when state was %d", int(s));
    }
  });
}
