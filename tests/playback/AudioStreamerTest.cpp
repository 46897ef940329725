#include "playback/JXAudioStreamer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "content/JXDeviceServer.h"
#include "platform/AudioOutput.h"
#include "platform/AudioSession.h"
#include "platform/BackgroundTask.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using zelk::test::ToneFormat;
using State = JXAudioStreamerState;
using Code = JXAudioStreamerErrorCode;

namespace {

std::string asString(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

zelk::test::ToneSpec tone(ToneFormat format, double seconds) {
  zelk::test::ToneSpec s;
  s.format = format;
  s.seconds = seconds;
  return s;
}

// The tones the cases stream. Each is encoded the first time a case asks for
// it, once per program: a case pays only for what it plays, and ctest, which
// runs every case in a process of its own, starts none of them encoding ten.
zelk::test::ToneSpec toneSpec(const std::string& path) {
  if (path == "/tone.mp3") return tone(ToneFormat::MP3, 1.5);
  if (path == "/tone.aac") return tone(ToneFormat::ADTS, 1.5);
  if (path == "/tone.wav") return tone(ToneFormat::WAV, 1.5);
  if (path == "/long.mp3") return tone(ToneFormat::MP3, 60);
  if (path == "/short.mp3") return tone(ToneFormat::MP3, 3);
  if (path == "/tone.m4a") return tone(ToneFormat::M4A_AAC, 1.5);
  if (path == "/lossless.m4a") return tone(ToneFormat::M4A_ALAC, 1.5);
  if (path == "/long.m4a") return tone(ToneFormat::M4A_AAC, 60);
  auto s = tone(ToneFormat::M4A_AAC, 1.5);
  if (path == "/end.m4a") {
    s.moovAtEnd = true;
  } else {  // "/he.m4a"
    s.sampleRate = 22050;
    s.heSignalling = true;
  }
  return s;
}

const std::vector<std::string> kTonePaths = {"/tone.mp3", "/tone.aac",     "/tone.wav", "/long.mp3",
                                             "/short.mp3", "/tone.m4a",    "/lossless.m4a",
                                             "/long.m4a",  "/end.m4a",     "/he.m4a",   "/ring.mp3"};

// Read from the cases and from the server's threads.
const std::string& toneFile(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::string> encoded;
  std::lock_guard lock(mutex);
  auto it = encoded.find(path);
  if (it != encoded.end()) return it->second;
  if (path == "/ring.mp3") {
    // Three minutes, more than the buffer ring holds: MP3 frames join end to end.
    std::string minute = asString(zelk::test::encodeTone(toneSpec("/long.mp3")));
    return encoded.emplace(path, minute + minute + minute).first->second;
  }
  return encoded.emplace(path, asString(zelk::test::encodeTone(toneSpec(path)))).first->second;
}

// Serves tone files; "/norange/..." answers 200 with the whole file whatever
// the Range field asks, "/missing.mp3" answers 404 with a page.
class AudioStreamerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AudioSession::shared().reset();
    for (const auto& path : kTonePaths) {
      server.http().Get(path, [this, path](const testhttp::Request&, testhttp::Response& res) {
        if (path == "/short.mp3") ++shortRequests;
        const std::string& body = toneFile(path);
        EXPECT_FALSE(body.empty()) << path;
        res.set_content(body, "audio/mpeg");
      });
      server.http().Get("/norange" + path, [path](const testhttp::Request& req, testhttp::Response& res) {
        const_cast<testhttp::Request&>(req).ranges.clear();  // a server that ignores Range
        res.status = 200;
        res.set_content(toneFile(path), "audio/mpeg");
      });
    }
    server.http().Get("/missing.mp3", [](const testhttp::Request&, testhttp::Response& res) {
      res.status = 404;
      res.set_content("<html>Not Found</html>", "text/html");
    });
    server.http().Get("/empty.mp3", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content("", "audio/mpeg");
    });
    ASSERT_TRUE(server.start());
  }

  void TearDown() override {
    for (auto& s : streamers) s->stop();
    for (auto& s : streamers)
      RunLoop::main().runUntil([&] { return s->isIdle(); }, Seconds(5));
    streamers.clear();
    RunLoop::main().runFor(Seconds(0.05));
    AudioOutput::install(nullptr);
    JXAudioStreamer::setMusicPlayerHooks(nullptr, nullptr);
  }

  Ref<JXAudioStreamer> make(const std::string& url, Ref<JXCServer> owner = nullptr) {
    auto s = JXAudioStreamer::initWithURL(url, owner);
    streamers.push_back(s);
    tokens.push_back(NotificationCenter::defaultCenter().addObserver(
        ASStatusChangedNotification, s, [this, raw = s.get()](const Notification&) {
          std::lock_guard lock(mutex);
          seen.insert(raw->state());
        }));
    return s;
  }

  bool pumpUntil(const std::function<bool()>& done, double seconds = 15) {
    return RunLoop::main().runUntil(done, Seconds(seconds));
  }

  // After a seek to 20 s: playing (or playing out the last buffers, when the
  // rest of the file arrived before the queue reported running) from there,
  // and what plays is heard, so the clock moves on from the seek rather than
  // standing at it while the rest of the file goes by unheard.
  ::testing::AssertionResult playsOnFromTheSeek(const Ref<JXAudioStreamer>& s) {
    auto going = [&] { return s->isPlaying() || s->isStopping(); };
    auto where = [&] {
      return ::testing::AssertionFailure() << "state " << int(s->state()) << " at " << s->progress() << " err "
                                           << int(s->errorCode());
    };
    if (!pumpUntil([&] { return going() && s->progress() >= 19.9; })) return where() << ": not playing from 20 s";
    const double from = s->progress();
    if (from >= 21.5) return where() << ": started past the seek";
    if (!pumpUntil([&] { return going() && s->progress() >= from + 0.3; }))
      return where() << ": did not play on from " << from;
    return ::testing::AssertionSuccess();
  }

  bool sawState(State s) {
    std::lock_guard lock(mutex);
    return seen.count(s) > 0;
  }

  std::string playToWAV(const Ref<JXAudioStreamer>& s, std::string* wav) {
    *wav = zelk::test::makeTempDir("streamer") + "/played.wav";
    AudioOutput::install(AudioOutput::makeWAVFile(*wav, AudioOutput::Pace::unpaced));
    s->start();
    bool played = pumpUntil([&] {
      return s->isIdle() && s->stopReason() != JXAudioStreamerStopReason::none;
    });
    AudioOutput::install(nullptr);  // the file's header is final
    return played ? "" : "did not play to the end: state " + std::to_string(int(s->state())) + " err " + std::to_string(int(s->errorCode())) + " reason " + std::to_string(int(s->stopReason())) + " fill " + std::to_string(s->bufferFillLevel());
  }

  std::atomic<int> shortRequests{0};  // before the server: its handlers count here
  zelk::test::LoopbackHTTPServer server;
  std::vector<Ref<JXAudioStreamer>> streamers;
  std::vector<ObserverToken> tokens;
  std::mutex mutex;
  std::set<State> seen;
};

TEST_F(AudioStreamerTest, PlaysEachFormatToTheEnd) {
  for (const char* path : {"/tone.mp3", "/tone.aac", "/tone.wav", "/tone.m4a", "/lossless.m4a"}) {
    SCOPED_TRACE(path);
    {
      std::lock_guard lock(mutex);
      seen.clear();
    }
    auto s = make(server.url(path));
    std::string wav;
    ASSERT_EQ(playToWAV(s, &wav), "");
    EXPECT_EQ(s->errorCode(), Code::noError);
    EXPECT_EQ(s->stopReason(), JXAudioStreamerStopReason::endOfFile);
    EXPECT_FALSE(s->httpHeaders());  // dropped by the cleanup
    // The last notification finds the streamer idle.
    EXPECT_TRUE(pumpUntil([&] { return sawState(State::idle); }, 2));
    auto samples = zelk::test::readFloatWAV(wav);
    size_t frames = samples.size() / 2;
    EXPECT_NEAR(double(frames), 1.5 * 48000, 0.1 * 48000);
    ASSERT_GT(frames, 48000u);
    EXPECT_GT(zelk::test::goertzelShare(samples.data() + 2 * 9600, 38400, 2, 48000, 440), 0.9);
    // The queue ran dry at times in this fast mode: the threshold grew along its steps.
    std::set<uint32_t> steps = {48, 72, 108, 162, 243, 364, 546, 800};
    EXPECT_TRUE(steps.count(s->packetsToBufferBeforeStart()));
  }
  EXPECT_TRUE(BackgroundTasks::running().empty() || pumpUntil([] { return BackgroundTasks::running().empty(); }, 2));
}

TEST_F(AudioStreamerTest, AnHEAACListingPlaysAsHEAAC) {
  auto s = make(server.url("/he.m4a"));
  std::string wav;
  ASSERT_EQ(playToWAV(s, &wav), "");
  EXPECT_EQ(s->errorCode(), Code::noError);
  // The parser's data format is the core at 22.05 kHz; its list names HE-AAC.
  EXPECT_EQ(s->dataFormat().formatID, AudioFormatID::MPEG4AAC_HE);
  EXPECT_EQ(s->dataFormat().sampleRate, 44100);
  EXPECT_EQ(s->dataFormat().framesPerPacket, 2048u);
  auto samples = zelk::test::readFloatWAV(wav);
  EXPECT_NEAR(double(samples.size() / 2), 1.5 * 48000, 0.1 * 48000);
}

TEST_F(AudioStreamerTest, ProgressAndDurationWhilePlayingThenStop) {
  AudioOutput::install(AudioOutput::makeNull(AudioOutput::Pace::realTime));
  auto s = make(server.url("/long.mp3"));
  s->start();
  ASSERT_TRUE(pumpUntil([&] { return s->isPlaying() && s->progress() > 0.2; }));
  EXPECT_NEAR(s->duration(), 60.0, 3);
  EXPECT_GT(s->calculatedBitRate(), 120000);
  EXPECT_LT(s->calculatedBitRate(), 136000);
  EXPECT_EQ(s->fileLength(), int64_t(toneFile("/long.mp3").size()));
  ASSERT_TRUE(s->httpHeaders());
  EXPECT_EQ((*s->httpHeaders())["Content-Length"].toInt(), int64_t(toneFile("/long.mp3").size()));
  double a = s->progress();
  ASSERT_TRUE(pumpUntil([&] { return s->progress() > a + 0.1; }));
  s->pause();
  EXPECT_TRUE(s->isPaused());
  double p = s->progress();
  RunLoop::main().runFor(Seconds(0.1));
  EXPECT_NEAR(s->progress(), p, 0.02);
  s->start();  // resumes
  EXPECT_TRUE(s->isPlaying());
  s->stop();
  EXPECT_TRUE(s->state() == State::stopped || s->isIdle());
  EXPECT_EQ(s->stopReason(), JXAudioStreamerStopReason::userAction);
  ASSERT_TRUE(pumpUntil([&] { return s->isIdle(); }));
  EXPECT_EQ(s->errorCode(), Code::noError);
}

TEST_F(AudioStreamerTest, SeekAsksForTheRangeAndPlaysFromThere) {
  for (std::string prefix : {"", "/norange"}) {
    SCOPED_TRACE(prefix);
    AudioOutput::install(AudioOutput::makeNull(AudioOutput::Pace::realTime));
    auto s = make(server.url(prefix + "/long.mp3"));
    s->start();
    ASSERT_TRUE(pumpUntil([&] { return s->isPlaying() && s->duration() > 0; }));
    int64_t length = s->fileLength();
    s->seekToTime(20.0);
    ASSERT_TRUE(pumpUntil([&] { return server.requests(prefix + "/long.mp3").size() == 2; }));
    auto request = server.requests(prefix + "/long.mp3")[1];
    std::string range = request.get_header_value("Range");
    ASSERT_TRUE(range.starts_with("bytes=")) << range;
    int64_t from = std::stoll(range.substr(6));
    EXPECT_EQ(range, "bytes=" + std::to_string(from) + "-" + std::to_string(length - 1));
    EXPECT_NEAR(double(from) / double(length), 20.0 / 60.0, 0.02);
    // Playing, or playing out the last buffers (stopping) when the rest of
    // the file arrived before the queue reported running (a busy machine).
    ASSERT_TRUE(playsOnFromTheSeek(s));
    EXPECT_EQ(s->fileLength(), length);  // the ranged answer did not change it
    EXPECT_EQ(s->errorCode(), Code::noError);
    s->stop();
  }
}

// With every buffer of the ring in the queue the reader waits for a quarter
// of them to come back: a seek waits for one buffer, not for that refill
// (seconds of MP3 in real time).
TEST_F(AudioStreamerTest, ASeekWithTheBufferRingFullDoesNotWaitForARefill) {
  AudioOutput::install(AudioOutput::makeNull(AudioOutput::Pace::realTime));
  auto s = make(server.url("/ring.mp3"));
  s->start();
  ASSERT_TRUE(pumpUntil([&] { return s->isPlaying() && s->bufferFillLevel() >= 0.99; }))
      << int(s->state()) << " fill " << s->bufferFillLevel();
  s->seekToTime(120.0);
  EXPECT_TRUE(pumpUntil([&] { return s->isPlaying() && s->progress() >= 119.9; }, 5))
      << int(s->state()) << " " << s->progress() << " fill " << s->bufferFillLevel();
  EXPECT_LT(s->progress(), 122.0);
  EXPECT_EQ(s->errorCode(), Code::noError);
}

TEST_F(AudioStreamerTest, AnMPEG4SeekAsksForTheRangeOfItsSampleAndPlaysFromThere) {
  for (std::string prefix : {"", "/norange"}) {
    SCOPED_TRACE(prefix);
    AudioOutput::install(AudioOutput::makeNull(AudioOutput::Pace::realTime));
    auto s = make(server.url(prefix + "/long.m4a"));
    s->start();
    ASSERT_TRUE(pumpUntil([&] { return s->isPlaying() && s->duration() > 0; }));
    EXPECT_NEAR(s->duration(), 60.0, 3);
    int64_t length = s->fileLength();
    s->seekToTime(20.0);
    ASSERT_TRUE(pumpUntil([&] { return server.requests(prefix + "/long.m4a").size() == 2; }));
    std::string range = server.requests(prefix + "/long.m4a")[1].get_header_value("Range");
    ASSERT_TRUE(range.starts_with("bytes=")) << range;
    int64_t from = std::stoll(range.substr(6));
    EXPECT_EQ(range, "bytes=" + std::to_string(from) + "-" + std::to_string(length - 1));
    EXPECT_NEAR(double(from) / double(length), 20.0 / 60.0, 0.03);
    ASSERT_TRUE(playsOnFromTheSeek(s));
    EXPECT_EQ(s->errorCode(), Code::noError);
    s->stop();
  }
}

TEST_F(AudioStreamerTest, AnErrorStatusFailsWithItsStatus) {
  auto s = make(server.url("/missing.mp3"));
  s->start();
  ASSERT_TRUE(pumpUntil([&] { return s->isIdle() && s->errorCode() != Code::noError; }));
  EXPECT_EQ(s->errorCode(), Code::networkConnectionFailed);
  EXPECT_EQ(s->httpStatusCode(), 404);
  EXPECT_EQ(s->stopReason(), JXAudioStreamerStopReason::error);
  EXPECT_TRUE(s->isFinishing() == false);  // idle again
}

// The parser's answer is kept, so the player can tell a file laid out with
// its header at the end from a broken one.
TEST_F(AudioStreamerTest, AnMPEG4FileWithItsHeaderAtTheEndFailsAsNotOptimized) {
  struct Case {
    const char* path;
    Code code;
    platform::AudioFileStreamError parsed;
  };
  const Case cases[] = {
      {"/end.m4a", Code::fileStreamParseBytesFailed, platform::AudioFileStreamError::NotOptimized},
      {"/missing.mp3", Code::networkConnectionFailed, platform::AudioFileStreamError::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto s = make(server.url(c.path));
    s->start();
    ASSERT_TRUE(pumpUntil([&] { return s->isIdle() && s->errorCode() != Code::noError; }));
    EXPECT_EQ(s->errorCode(), c.code);
    EXPECT_EQ(s->fileStreamError(), c.parsed);
    EXPECT_EQ(s->stopReason(), JXAudioStreamerStopReason::error);
  }
}

TEST_F(AudioStreamerTest, NoAudioAndNoServerAreNoAudioData) {
  int port;
  {
    zelk::test::LoopbackHTTPServer gone;
    ASSERT_TRUE(gone.start());
    port = gone.port();
  }
  for (std::string url : {server.url("/empty.mp3"), "http://127.0.0.1:" + std::to_string(port) + "/x.mp3"}) {
    SCOPED_TRACE(url);
    auto s = make(url);
    s->start();
    ASSERT_TRUE(pumpUntil([&] { return s->isIdle() && s->errorCode() != Code::noError; }));
    EXPECT_EQ(s->errorCode(), Code::audioDataNotFound);
    EXPECT_EQ(s->stopReason(), JXAudioStreamerStopReason::error);
  }
}

TEST_F(AudioStreamerTest, PlaysAFileOfTheDeviceServer) {
  std::string path = zelk::test::makeTempDir("devicefile") + "/tone.wav";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(toneFile("/tone.wav").data(), 1, toneFile("/tone.wav").size(), f);
  fclose(f);
  auto s = make("file://" + path, JXDeviceServer::currentServer());
  std::string wav;
  ASSERT_EQ(playToWAV(s, &wav), "");
  EXPECT_EQ(s->errorCode(), Code::noError);
  EXPECT_EQ(s->fileLength(), int64_t(toneFile("/tone.wav").size()));
  EXPECT_EQ(server.requestCount(), 0u);
  auto samples = zelk::test::readFloatWAV(wav);
  ASSERT_GT(samples.size(), 2u * 48000);
  EXPECT_GT(zelk::test::goertzelShare(samples.data() + 2 * 9600, 38400, 2, 48000, 440), 0.9);
}

TEST_F(AudioStreamerTest, StopBeforeAndWithoutTheThread) {
  auto idle = make(server.url("/tone.mp3"));
  idle->stop();
  EXPECT_TRUE(idle->isIdle());
  EXPECT_EQ(idle->stopReason(), JXAudioStreamerStopReason::none);

  auto s = make(server.url("/tone.mp3"));
  s->start();
  s->stop();  // most often while the thread is still starting
  EXPECT_TRUE(s->state() == State::stopped || s->isIdle());
  ASSERT_TRUE(pumpUntil([&] { return s->isIdle(); }));
  EXPECT_EQ(s->stopReason(), JXAudioStreamerStopReason::userAction);
  EXPECT_EQ(s->errorCode(), Code::noError);
}

TEST_F(AudioStreamerTest, InterruptionsPauseAndResumeWithRetriedActivation) {
  AudioOutput::install(AudioOutput::makeNull(AudioOutput::Pace::realTime));
  auto s = make(server.url("/long.mp3"));
  s->start();
  ASSERT_TRUE(pumpUntil([&] { return s->isPlaying(); }));

  // A route change pauses the music player only when its old device went away.
  int pauses = 0;
  bool playing = true;
  JXAudioStreamer::setMusicPlayerHooks([&] { return playing; }, [&] { ++pauses; });
  AudioSession::shared().changeRoute(1);
  AudioSession::shared().changeRoute(kAudioSessionRouteChangeReasonOldDeviceUnavailable);
  playing = false;
  AudioSession::shared().changeRoute(kAudioSessionRouteChangeReasonOldDeviceUnavailable);
  EXPECT_EQ(pauses, 1);

  ManualClock clock;
  ScopedClock scoped(clock);
  s->handleInterruptionChangeToState(kAudioSessionBeginInterruption);
  EXPECT_TRUE(s->isPaused());
  EXPECT_TRUE(s->pausedAfterInterruption());
  AudioSession::shared().failActivations(3);
  int before = AudioSession::shared().activationAttempts();
  s->handleInterruptionChangeToState(kAudioSessionEndInterruption);  // returns at once
  EXPECT_TRUE(s->isPaused());
  for (int i = 0; i < 3; ++i) clock.advance(Seconds(1));
  EXPECT_EQ(AudioSession::shared().activationAttempts() - before, 4);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_FALSE(s->pausedAfterInterruption());

  // Ten refusals: it stays paused.
  s->handleInterruptionChangeToState(kAudioSessionBeginInterruption);
  AudioSession::shared().failActivations(100);
  before = AudioSession::shared().activationAttempts();
  s->handleInterruptionChangeToState(kAudioSessionEndInterruption);
  for (int i = 0; i < 12; ++i) clock.advance(Seconds(1));
  EXPECT_EQ(AudioSession::shared().activationAttempts() - before, 10);
  EXPECT_TRUE(s->isPaused());
  EXPECT_FALSE(s->pausedAfterInterruption());

  // Not playing: nothing to pause or resume.
  s->handleInterruptionChangeToState(kAudioSessionBeginInterruption);
  EXPECT_FALSE(s->pausedAfterInterruption());
  s->stop();
  // Ended under the manual clock: the thread's slices follow the clock it began them with.
  EXPECT_TRUE(pumpUntil([&] { return s->isIdle(); }, 5));
}

// A short file arrives whole at once, so the streamer plays its last
// seconds in "stopping" (the queue plays out what it holds). Paused there
// and resumed, or sought back: it still plays to its end and ends by
// itself. Paused there and stopped: it is stopped when stop() returns, even
// when the queue ran out while it was paused, and then ends.
TEST_F(AudioStreamerTest, PausedOrSoughtDuringThePlayOutItStillEnds) {
  enum class Step { resume, seek, stopPaused, stopPausedAfterTheEnd };
  for (Step step : {Step::resume, Step::seek, Step::stopPaused, Step::stopPausedAfterTheEnd}) {
    SCOPED_TRACE(int(step));
    AudioOutput::install(AudioOutput::makeNull(AudioOutput::Pace::realTime));
    auto s = make(server.url("/short.mp3"));
    s->start();
    ASSERT_TRUE(pumpUntil([&] { return s->isStopping(); }));  // the file's end is read
    EXPECT_EQ(s->stopReason(), JXAudioStreamerStopReason::endOfFile);
    if (step == Step::seek) {
      // The seek opens the file again; its "temporary" stop lasts only until
      // that short read ends, too briefly for a busy main thread to see.
      const int before = shortRequests.load();
      s->seekToTime(0.5);
      ASSERT_TRUE(pumpUntil([&] { return shortRequests.load() > before; }, 5))
          << "state " << int(s->state()) << " reason " << int(s->stopReason()) << " idle " << s->isIdle();
    } else {
      // Paused about when the queue runs out: paused, or already ended.
      // Progress is read only while playing: a main thread held off for the
      // last few tens of milliseconds sees the end, never 2.95 s.
      if (step == Step::stopPausedAfterTheEnd) {
        ASSERT_TRUE(pumpUntil([&] { return s->progress() >= 2.95 || s->state() == State::stopped || s->isIdle(); }, 10));
      }
      s->pause();
      EXPECT_TRUE(s->isPaused() || s->state() == State::stopped || s->isIdle()) << int(s->state());
    }
    if (step == Step::resume) {
      RunLoop::main().runFor(Seconds(0.2));
      s->start();
      EXPECT_TRUE(s->isStopping());  // playing out again
    }
    if (step == Step::stopPaused || step == Step::stopPausedAfterTheEnd) {
      const bool ended = s->isIdle();
      s->stop();
      EXPECT_TRUE(s->state() == State::stopped || s->isIdle()) << int(s->state());
      if (!ended) {
        EXPECT_EQ(s->stopReason(), JXAudioStreamerStopReason::userAction);
      }
    }
    ASSERT_TRUE(pumpUntil([&] { return s->isIdle(); }, 5)) << int(s->state());
    EXPECT_EQ(s->errorCode(), Code::noError);
    if (step == Step::resume || step == Step::seek) {
      EXPECT_EQ(s->stopReason(), JXAudioStreamerStopReason::endOfFile);
    }
  }
}

TEST(AudioStreamerTextsTest, HintsAndErrorTexts) {
  struct Hint {
    const char* extension;
    uint32_t hint;
  };
  for (Hint h : {Hint{"mp3", JXAudioStreamer::kAudioFileMP3Type}, Hint{"wav", JXAudioStreamer::kAudioFileWAVEType},
                 Hint{"aifc", JXAudioStreamer::kAudioFileAIFCType}, Hint{"aiff", JXAudioStreamer::kAudioFileAIFFType},
                 Hint{"m4a", JXAudioStreamer::kAudioFileM4AType}, Hint{"mp4", JXAudioStreamer::kAudioFileMPEG4Type},
                 Hint{"caf", JXAudioStreamer::kAudioFileCAFType}, Hint{"aac", JXAudioStreamer::kAudioFileAAC_ADTSType},
                 Hint{"MP3", JXAudioStreamer::kAudioFileMP3Type}, Hint{"", JXAudioStreamer::kAudioFileMP3Type},
                 Hint{"ogg", JXAudioStreamer::kAudioFileMP3Type}})
    EXPECT_EQ(JXAudioStreamer::hintForFileExtension(h.extension), h.hint) << h.extension;

  struct Text {
    int32_t code;
    const char* text;
  };
  for (Text t : {Text{0, "No error."}, Text{7, "No audio data found."}, Text{14, "Audio queue dispose failed."},
                 Text{16, "Audio queue dispose failed."}, Text{19, "Audio playback failed"},
                 Text{21, "Audio packets are larger than kAQDefaultBufSize."}, Text{22, "Audio playback failed"},
                 Text{-3, "Audio playback failed"}})
    EXPECT_EQ(JXAudioStreamer::stringForErrorCode(t.code), t.text) << t.code;
}

TEST(AudioStreamerTextsTest, NothingIsKnownBeforePlaying) {
  auto s = JXAudioStreamer::initWithURL("http://127.0.0.1:9/none.mp3");
  EXPECT_TRUE(s->isIdle());
  EXPECT_EQ(s->packetsToBufferBeforeStart(), 48u);
  EXPECT_EQ(s->duration(), 0);
  EXPECT_EQ(s->calculatedBitRate(), 0);
  EXPECT_EQ(s->progress(), 0);
  EXPECT_EQ(s->bufferFillLevel(), 0);
  EXPECT_FALSE(s->isFinishing());
  EXPECT_FALSE(s->runLoopShouldExit());
  s->pause();  // idle: nothing
  s->seekToTime(10);
  EXPECT_TRUE(s->isIdle());
}

}  // namespace
