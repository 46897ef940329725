// Plays one audio file while it is still arriving: reads it over HTTP (or
// from a file when it lies on this device's own server), parses it into
// packets, copies them into a ring of 800 queue buffers and plays them
// through an audio queue.
//
// Threads: start() belongs to the main thread; stop, pause, seekToTime and
// the readers may be called from any thread. Reading, parsing and filling
// run on the streamer's own thread "AudioStreamInternalThread" and its run
// loop; buffers come back on the audio queue's thread; the queue's
// is-running report moves to the background-priority global queue. Every
// state change posts "ASStatusChangedNotification" (object the streamer) on
// the main thread, without the state: observers read it when it arrives.
//
// Lock order: the streamer's recursive lock, then the buffer mutex; the
// thread never waits for a free buffer holding the lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/AudioFileStream.h"
#include "platform/AudioQueue.h"
#include "platform/BackgroundTask.h"
#include "platform/Object.h"
#include "platform/ReadStream.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXCServer;

inline constexpr std::string_view ASStatusChangedNotification = "ASStatusChangedNotification";

enum class JXAudioStreamerState : int32_t {
  idle = 0,
  startingThread = 1,
  waitingForData = 2,
  flushingEndOfFile = 3,
  waitingForQueueToStart = 4,
  playing = 5,
  buffering = 6,
  stopping = 7,
  stopped = 8,
  paused = 9,
};

enum class JXAudioStreamerStopReason : int32_t {
  none = 0,
  endOfFile = 1,
  userAction = 2,
  error = 3,
  temporary = 4,
};

enum class JXAudioStreamerErrorCode : int32_t {
  noError = 0,
  networkConnectionFailed = 1,
  fileStreamGetPropertyFailed = 2,
  fileStreamSeekFailed = 3,
  fileStreamParseBytesFailed = 4,
  fileStreamOpenFailed = 5,
  fileStreamCloseFailed = 6,
  audioDataNotFound = 7,
  audioQueueCreationFailed = 8,
  audioQueueBufferAllocationFailed = 9,
  audioQueueEnqueueFailed = 10,
  audioQueueAddListenerFailed = 11,
  audioQueueRemoveListenerFailed = 12,
  audioQueueStartFailed = 13,
  audioQueuePauseFailed = 14,
  audioQueueBufferMismatch = 15,
  audioQueueDisposeFailed = 16,
  audioQueueStopFailed = 17,
  audioQueueFlushFailed = 18,
  audioPlaybackFailed = 19,
  getAudioTimeFailed = 20,
  audioBufferTooSmall = 21,
};

class JXAudioStreamer : public platform::Object {
 public:
  static constexpr uint32_t kNumAQBufs = 800;
  static constexpr uint32_t kAQMaxPacketDescs = 512;
  static constexpr uint32_t kAQDefaultBufSize = 2048;
  // Each buffer has room for the descriptions of its packets made up front
  // for packets of this size or more (MP3 from 32 kbit/s, AAC but silence),
  // so filling it does not allocate while playing.
  static constexpr uint32_t kAQSmallPacketBytes = 64;
  // With every buffer in the queue, the reader waits for a quarter of the
  // ring to come back (seconds of audio) rather than waking for each one.
  static constexpr uint32_t kRefillBuffers = 200;
  static constexpr uint32_t kDefaultPacketsToBufferBeforeStart = 48;
  static constexpr uint64_t kBitRateEstimationMaxPackets = 5000;
  static constexpr uint64_t kBitRateEstimationMinPackets = 50;

  // File type identifiers (four characters).
  static constexpr uint32_t kAudioFileMP3Type = 0x4d504733;       // MPG3
  static constexpr uint32_t kAudioFileWAVEType = 0x57415645;      // WAVE
  static constexpr uint32_t kAudioFileAIFCType = 0x41494643;      // AIFC
  static constexpr uint32_t kAudioFileAIFFType = 0x41494646;      // AIFF
  static constexpr uint32_t kAudioFileM4AType = 0x6d346166;       // m4af
  static constexpr uint32_t kAudioFileMPEG4Type = 0x6d703466;     // mp4f
  static constexpr uint32_t kAudioFileCAFType = 0x63616666;       // caff
  static constexpr uint32_t kAudioFileAAC_ADTSType = 0x61647473;  // adts

  static Ref<JXAudioStreamer> initWithURL(std::string url, Ref<JXCServer> server = nullptr);
  JXAudioStreamer(std::string url, Ref<JXCServer> server);  // use initWithURL
  ~JXAudioStreamer() override;

  const std::string& url() const { return url_; }
  Ref<JXCServer> server() const;
  void setServer(Ref<JXCServer> server);

  void start();
  void stop();
  void pause();
  void seekToTime(double seconds);

  double progress();
  double duration();
  double calculatedBitRate();
  double bufferFillLevel() const;
  double preplayBufferFillLevel() const;

  JXAudioStreamerState state() const { return JXAudioStreamerState(state_.load()); }
  JXAudioStreamerState stateCode() const { return state(); }
  JXAudioStreamerStopReason stopReason() const;
  JXAudioStreamerErrorCode errorCode() const { return JXAudioStreamerErrorCode(errorCode_.load()); }
  void setErrorCode(JXAudioStreamerErrorCode code) { errorCode_.store(int32_t(code)); }
  // The status of an answer that failed with networkConnectionFailed.
  int httpStatusCode() const;
  // What the parser answered when parsing failed (fileStreamParseBytesFailed);
  // NotOptimized: an MPEG-4 file whose header follows its media data.
  platform::AudioFileStreamError fileStreamError() const {
    return platform::AudioFileStreamError(fileStreamError_.load());
  }

  bool isPlaying() const { return state() == JXAudioStreamerState::playing; }
  bool isPaused() const { return state() == JXAudioStreamerState::paused; }
  bool isStopping() const { return state() == JXAudioStreamerState::stopping; }
  bool isIdle() const { return state() == JXAudioStreamerState::idle; }
  bool isWaiting();
  bool isFinishing();
  bool runLoopShouldExit();

  std::optional<platform::Dictionary> httpHeaders() const;
  uint32_t packetsToBufferBeforeStart() const { return packetsToBufferBeforeStart_.load(); }
  void setPacketsToBufferBeforeStart(uint32_t n) { packetsToBufferBeforeStart_.store(n); }
  bool pausedAfterInterruption() const { return pausedAfterInterruption_; }
  void setPausedAfterInterruption(bool v) { pausedAfterInterruption_ = v; }
  // The format the queue is made for, as the parser's properties chose it.
  platform::AudioStreamBasicDescription dataFormat() const;
  // The file length and byte offsets as learnt (64-bit: long files).
  int64_t fileLength() const;
  int64_t dataOffset() const;
  int64_t seekByteOffset() const;

  // Main thread: 1 an interruption began, 0 it ended.
  void handleInterruptionChangeToState(uint32_t state);

  static std::string stringForErrorCode(int32_t code);
  static uint32_t hintForFileExtension(std::string_view extension);

  // The music player installs what the route-change listener asks of it.
  static void setMusicPlayerHooks(std::function<bool()> isPlaying, std::function<void()> pause);

  // Operations of the thread (public for the plain callbacks).
  void handleReadFromStream(platform::ReadStream& stream, platform::ReadStreamEvent event);
  void handlePropertyChangeForFileStream(platform::AudioFileStreamProperty property);
  void handleAudioPackets(const uint8_t* data, uint32_t numberBytes, uint32_t numberPackets,
                          const std::vector<platform::AudioStreamPacketDescription>& descriptions);
  void handleBufferCompleteForQueue(platform::AudioQueue& queue, platform::AudioQueueBuffer* buffer);
  void handlePropertyChangeForQueue(platform::AudioQueue& queue, platform::AudioQueueProperty property);

 private:
  void startInternal();
  void internalSeekToTime(double seconds);
  void failWithErrorCode(JXAudioStreamerErrorCode code);
  void setState(JXAudioStreamerState state);
  void mainThreadStateNotification();
  void startBackgroundTask();
  void endBackgroundTask();
  void presentAlertWithTitle(const std::string& title, const std::string& message);
  bool openReadStream();
  void createQueue();
  void enqueueBuffer();
  // Under queueBuffersMutex_: whether a reader waiting for a buffer may go
  // on (reader thread only: it reads the fill index), and whether enough
  // buffers came back to wake it (any thread).
  bool refillReadyLocked() const;
  bool refillWantedLocked() const;
  void cleanUp();
  void reactivateAfterInterruption(int attempt);
  bool isDeviceServer() const;
  std::string filePath() const;

  const std::string url_;
  Ref<JXCServer> server_;

  mutable std::recursive_mutex lock_;
  std::atomic<int32_t> state_{0};
  JXAudioStreamerStopReason stopReason_ = JXAudioStreamerStopReason::none;
  std::atomic<int32_t> errorCode_{0};
  std::atomic<int32_t> fileStreamError_{0};
  int32_t err_ = 0;
  std::thread internalThread_;
  bool threadRunning_ = false;

  Ref<platform::ReadStream> stream_;
  std::unique_ptr<platform::AudioFileStream> audioFileStream_;
  Ref<platform::AudioQueue> audioQueue_;
  platform::AudioStreamBasicDescription asbd_;
  std::optional<platform::Dictionary> httpHeaders_;
  bool responseChecked_ = false;  // of the stream now open
  int httpStatus_ = 0;
  int64_t discardBytes_ = 0;       // a 200 answer to a Range request: bytes before the offset

  std::vector<platform::AudioQueueBuffer*> audioQueueBuffer_;
  platform::AudioStreamPacketDescription packetDescs_[kAQMaxPacketDescs];
  bool inuse_[kNumAQBufs] = {};
  std::atomic<int32_t> buffersUsed_{0};
  uint32_t fillBufferIndex_ = 0;
  uint32_t packetBufferSize_ = 0;
  uint32_t bytesFilled_ = 0;
  uint32_t packetsFilled_ = 0;
  bool discontinuous_ = false;
  // The file's end was read and the queue plays out what it holds (under the lock).
  bool playingOut_ = false;
  std::mutex queueBuffersMutex_;
  std::condition_variable queueBufferReadyCondition_;
  bool refillNow_ = false;  // a seek is pending: the reader waits for no refill (under queueBuffersMutex_)
  uint32_t returnHint_ = 0;  // where the next buffer back is looked for first (under queueBuffersMutex_)

  int64_t dataOffset_ = 0;
  int64_t fileLength_ = 0;
  int64_t seekByteOffset_ = 0;
  uint64_t audioDataByteCount_ = 0;
  uint64_t processedPacketsCount_ = 0;
  uint64_t processedPacketsSizeTotal_ = 0;
  double seekTime_ = 0;
  bool seekWasRequested_ = false;
  double requestedSeekTime_ = 0;
  double sampleRate_ = 0;
  double packetDuration_ = 0;
  double lastProgress_ = 0;
  std::atomic<uint32_t> packetsToBufferBeforeStart_{kDefaultPacketsToBufferBeforeStart};
  std::atomic<bool> pausedAfterInterruption_{false};
  bool reactivating_ = false;  // main thread only
  uint64_t routeListenerToken_ = 0;
  platform::BackgroundTaskIdentifier bgTaskId_ = platform::kBackgroundTaskInvalid;  // main queue only
};
