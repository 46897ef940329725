// The music player streaming real MP3 tones from a loopback media server:
// the queue played track by track with its notices, now-playing information
// and the local player's progress reports; failing tracks and their alerts;
// navigation at the queue's edges; and the local connection's seek and step
// arithmetic on a transcoded track.
#include "playback/JXAudioPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"
#include "playback/JXAudioStreamer.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCLocalPlayerConnection.h"
#include "playback/JXCPlayerState.h"
#include "playback/JXCURLAdditions.h"
#include "platform/AlertView.h"
#include "platform/AudioOutput.h"
#include "platform/AudioSession.h"
#include "platform/NotificationCenter.h"
#include "platform/NowPlaying.h"
#include "platform/RunLoop.h"
#include "playqueues/JXCPlayQueue.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

using zelk::test::runUntil;

namespace {

struct MusicReport {
  std::string key;
  double time;
  JXCTimelineState state;
};

struct ReportingDelegate : JXCLocalPlayerDelegate {
  void localPlayerWillPlay(const Ref<JXCBaseObject>&) override { ++willPlay; }
  void localPlayerWantsToSetProgress(const Ref<JXCMediaObject>& item, double time, JXCTimelineState state) override {
    std::lock_guard lock(mutex);
    reports.push_back({item ? item->key().value_or("") : "", time, state});
  }
  std::vector<MusicReport> all() {
    std::lock_guard lock(mutex);
    return reports;
  }
  bool saw(const std::string& key, JXCTimelineState state) {
    for (const auto& r : all())
      if (r.key == key && r.state == state) return true;
    return false;
  }
  std::atomic<int> willPlay{0};
  std::mutex mutex;
  std::vector<MusicReport> reports;
};

constexpr std::string_view kAlbum = "/library/metadata/100/children";

std::string bytesAsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string track(int n, const std::string& partPath, const char* codec = "mp3", int duration = 1000) {
  const std::string id = std::to_string(n);
  return R"(<Track key="/library/metadata/)" + id + R"(" ratingKey=")" + id + R"(" title="Song )" + id +
         R"(" parentTitle="Album" grandparentTitle="Artist" duration=")" + std::to_string(duration) +
         R"("><Media audioCodec=")" + codec + R"(" container="mp3"><Part key=")" + partPath + R"(" duration=")" +
         std::to_string(duration) + R"("/></Media></Track>)";
}

class MusicPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::AudioSession::shared().reset();
    platform::ui::AlertView::dismissAll();
    tone_ = bytesAsString(zelk::test::encodeTone({.format = zelk::test::ToneFormat::MP3, .seconds = 0.8}));
    long_ = bytesAsString(zelk::test::encodeTone({.format = zelk::test::ToneFormat::MP3, .seconds = 10}));
    short_ = bytesAsString(zelk::test::encodeTone({.format = zelk::test::ToneFormat::MP3, .seconds = 2.5}));
    ASSERT_FALSE(tone_.empty());
    ASSERT_FALSE(long_.empty());
    auto& http = server_.http();
    http.Get(R"(/library/parts/(\d+)/file\.mp3)", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(tone_, "audio/mpeg");
    });
    // The long tone comes at a few times its playing speed, so the streamer
    // plays while data still arrives (a whole file at once has it play out
    // the rest without ever reporting that it plays).
    http.Get(R"(/library/parts/(\d+)/long\.mp3)", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content_provider(long_.size(), "audio/mpeg", [this](size_t offset, size_t length, testhttp::DataSink& sink) {
        if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (server_.stopping()) return false;
        sink.write(long_.data() + offset, std::min<size_t>(length, 4096));
        return true;
      });
    });
    // A few seconds, sent whole at once: its end is read at the start, and
    // the streamer plays it out of what it holds.
    http.Get(R"(/library/parts/(\d+)/short\.mp3)", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(short_, "audio/mpeg");
    });
    // The same AAC tone as .m4a files, one with its header in front and one
    // with it after the media data.
    for (bool atEnd : {false, true}) {
      std::string body = bytesAsString(zelk::test::encodeTone(
          {.format = zelk::test::ToneFormat::M4A_AAC, .seconds = 0.8, .moovAtEnd = atEnd}));
      ASSERT_FALSE(body.empty());
      http.Get(atEnd ? R"(/library/parts/(\d+)/end\.m4a)" : R"(/library/parts/(\d+)/front\.m4a)",
               [body](const testhttp::Request&, testhttp::Response& res) { res.set_content(body, "audio/mp4"); });
    }
    http.Get(R"(/library/parts/(\d+)/missing\.mp3)", [](const testhttp::Request&, testhttp::Response& res) {
      res.status = 404;
      res.set_content("<html>Not Found</html>", "text/html");
    });
    // The transcoder answers with headers and then holds the stream open
    // without data, so a stream it starts never moves on by itself.
    http.Get(std::string(JXCMusicTranscoderPath), [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_chunked_content_provider("audio/mpeg", [this](size_t, testhttp::DataSink& sink) {
        for (int i = 0; i < 200 && !server_.stopping() && sink.is_writable(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !server_.stopping() && sink.is_writable();
      });
    });
    ASSERT_TRUE(server_.start());
    record_ = zelk::test::mediaServer("127.0.0.1", server_.port());

    platform::AudioOutput::install(platform::AudioOutput::makeNull(platform::AudioOutput::Pace::realTime));
    local_ = JXCLocalPlayer::create();
    local_->setLocalPlayerDelegate(delegate_);
    queue_ = makeRef<JXCPlayQueue>();
    queue_->setMediaType(JXCPlayQueueMediaType::audio);
    queue_->setRepeat(JXCRepeatMode::off);
    queue_->setShuffle(0);
    // The album the tracks come from: a timeline without a container key
    // carries no item, and the report would be dropped.
    queue_->setContainer(makeRef<JXCContainer>(record_, std::string(kAlbum)));
    local_->refreshPlayQueue(queue_);
    music_ = JXAudioPlayer::sharedInstance();
    // Without a streamer this only ends theme music; the shell's theme
    // player makes the shared player manager, which links its own local
    // player to the music player: done before this test links its own.
    music_->play();
    EXPECT_FALSE(music_->streamer());
    music_->setParentLocalPlayer(local_);

    auto& center = platform::NotificationCenter::defaultCenter();
    tokens_.push_back(center.addObserver(JXAudioPlayerPlaybackStateDidChange, [this](const platform::Notification&) {
      ++stateNotices_;
    }));
    tokens_.push_back(center.addObserver(JXPlayQueueDidReachEndNotification, queue_, [this](const platform::Notification&) {
      ++reachedEnd_;
    }));
    tokens_.push_back(center.addObserver(JXAudioPlayerFailedToPlaySong, [this](const platform::Notification&) {
      ++failedToPlay_;
    }));
    tokens_.push_back(center.addObserver(ASStatusChangedNotification, [this](const platform::Notification& n) {
      if (auto streamer = std::dynamic_pointer_cast<JXAudioStreamer>(n.object)) {
        std::lock_guard lock(streamersMutex_);
        streamers_.push_back(streamer);
      }
    }));
  }

  void TearDown() override {
    // A dismissed failure alert moves on to the next track, which makes a
    // new streamer: stop until none is left. Work still queued for the main
    // thread may hold the last one; it must go (and join its thread) before
    // the process ends.
    for (int round = 0; round < 3; ++round) {
      platform::ui::AlertView::dismissAll();
      platform::RunLoop::main().runFor(platform::Seconds(0.05));
      WeakRef<JXAudioStreamer> last = music_->streamer();
      music_->play(nullptr);
      runUntil([&] { return last.expired(); }, 5);
      platform::RunLoop::main().runFor(platform::Seconds(0.05));
      if (!music_->streamer() && platform::ui::AlertView::visibleAlerts().empty()) break;
    }
    // A stopped streamer's thread ends by posting its last state to the main
    // thread, which holds the streamer until it runs.
    runUntil([&] {
      std::lock_guard lock(streamersMutex_);
      for (auto& s : streamers_)
        if (!s.expired()) return false;
      return true;
    }, 10);
    tokens_.clear();
    music_->setParentLocalPlayer({});
    platform::NowPlayingInfoCenter::shared().setNowPlayingInfo(std::nullopt);
    platform::AudioOutput::install(nullptr);
  }

  Ref<JXCMediaObject> add(const std::string& xml) {
    auto object = zelk::test::mediaObject(xml, record_);
    object->setContainerPath(std::string(kAlbum));
    auto all = queue_->allObjects();
    all.push_back(object);
    queue_->setAllObjects(all);
    return object;
  }

  std::mutex streamersMutex_;
  std::vector<WeakRef<JXAudioStreamer>> streamers_;

  Ref<platform::ui::AlertView> waitForAlert() {
    Ref<platform::ui::AlertView> alert;
    runUntil([&] {
      auto visible = platform::ui::AlertView::visibleAlerts();
      if (!visible.empty()) alert = visible.back();
      return alert != nullptr;
    }, 10);
    return alert;
  }

  std::string tone_, long_, short_;
  zelk::test::LoopbackHTTPServer server_;
  Ref<JXServerConfig> record_;
  Ref<JXCLocalPlayer> local_;
  std::shared_ptr<ReportingDelegate> delegate_ = std::make_shared<ReportingDelegate>();
  Ref<JXCPlayQueue> queue_;
  Ref<JXAudioPlayer> music_;
  std::vector<platform::ObserverToken> tokens_;
  std::atomic<int> stateNotices_{0}, reachedEnd_{0}, failedToPlay_{0};
};

TEST_F(MusicPlayerTest, PlaysTheQueueTrackByTrackWithNoticesAndReports) {
  auto first = add(track(1, "/library/parts/1/file.mp3"));
  auto second = add(track(2, "/library/parts/2/file.mp3"));
  platform::Error error;
  ASSERT_TRUE(local_->localPlayerConnection()->play(first, nullptr, &error));
  EXPECT_EQ(delegate_->willPlay.load(), 1);
  EXPECT_EQ(queue_->currentObject(), first);
  ASSERT_TRUE(music_->audioURL());
  EXPECT_TRUE(music_->audioURL()->starts_with(server_.url("/library/parts/1/file.mp3"))) << *music_->audioURL();
  EXPECT_TRUE(music_->playable());
  EXPECT_TRUE(music_->nowPlayingTimerRunning());
  auto info = platform::NowPlayingInfoCenter::shared().nowPlayingInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(*info->at(std::string(platform::kNowPlayingTitle)).string(), "Song 1");
  EXPECT_EQ(*info->at(std::string(platform::kNowPlayingAlbumTitle)).string(), "Album");
  EXPECT_EQ(*info->at(std::string(platform::kNowPlayingArtist)).string(), "Artist");
  EXPECT_EQ(info->at(std::string(platform::kNowPlayingDuration)).toDouble(), 1.0);

  ASSERT_TRUE(runUntil([&] { return delegate_->saw("/library/metadata/1", JXCTimelineState::playing); }, 10));
  EXPECT_TRUE(music_->isPlaying());

  // The first track ends: the second follows by itself, then the queue ends.
  ASSERT_TRUE(runUntil([&] { return delegate_->saw("/library/metadata/2", JXCTimelineState::playing); }, 10));
  EXPECT_EQ(queue_->currentObject(), second);
  ASSERT_TRUE(runUntil([&] { return reachedEnd_.load() == 1; }, 10));
  EXPECT_FALSE(music_->isPlaying());
  EXPECT_TRUE(music_->isStopped());
  EXPECT_FALSE(music_->streamer());
  EXPECT_EQ(queue_->currentObject(), second) << "the last track stays current";
  EXPECT_TRUE(music_->nowPlayingTimerRunning()) << "kept until the next track";
  info = platform::NowPlayingInfoCenter::shared().nowPlayingInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(*info->at(std::string(platform::kNowPlayingTitle)).string(), "Song 2");
  EXPECT_EQ(server_.requests("/library/parts/1/file.mp3").size(), 1u);
  EXPECT_EQ(server_.requests("/library/parts/2/file.mp3").size(), 1u);

  // The reports: every playing one of the first track before the second's,
  // and a stop once the queue has ended.
  ASSERT_TRUE(runUntil([&] {
    auto reports = delegate_->all();
    return !reports.empty() && reports.back().state == JXCTimelineState::stopped;
  }, 5));
  auto reports = delegate_->all();
  size_t lastOfFirst = 0, firstOfSecond = reports.size();
  for (size_t i = 0; i < reports.size(); ++i) {
    if (reports[i].key == "/library/metadata/1" && reports[i].state == JXCTimelineState::playing) lastOfFirst = i;
    if (reports[i].key == "/library/metadata/2" && firstOfSecond == reports.size()) firstOfSecond = i;
    EXPECT_GE(reports[i].time, 0.0);
    EXPECT_LE(reports[i].time, 1.5);
  }
  EXPECT_LT(lastOfFirst, firstOfSecond);
  EXPECT_EQ(reports.back().key, "/library/metadata/2");
  EXPECT_GT(stateNotices_.load(), 4);
  EXPECT_EQ(local_->state()->audioTimeline()->state(), JXCTimelineState::stopped);
}

TEST_F(MusicPlayerTest, PauseAndPlayThroughTheConnection) {
  auto first = add(track(1, "/library/parts/1/long.mp3", "mp3", 10000));
  auto connection = local_->localPlayerConnection();
  ASSERT_TRUE(connection->play(first, nullptr, nullptr));
  ASSERT_TRUE(runUntil([&] { return music_->isPlaying(); }, 10));
  connection->pauseWithMediaType(JXCPlayQueueMediaType::audio);
  ASSERT_TRUE(runUntil([&] { return delegate_->saw("/library/metadata/1", JXCTimelineState::paused); }, 5));
  EXPECT_TRUE(music_->isPaused());
  EXPECT_FALSE(music_->isPlaying());
  EXPECT_FALSE(music_->isStopped());
  connection->playWithMediaType(JXCPlayQueueMediaType::audio);
  EXPECT_TRUE(runUntil([&] { return music_->isPlaying(); }, 5));
  // A stop clears the track, the information and the timer.
  connection->stopWithMediaType(JXCPlayQueueMediaType::audio);
  EXPECT_TRUE(music_->isStopped());
  EXPECT_FALSE(music_->nowPlayingTimerRunning());
  EXPECT_FALSE(platform::NowPlayingInfoCenter::shared().nowPlayingInfo());
  EXPECT_EQ(platform::AudioSession::shared().category(), platform::AudioSessionCategory::ambient);
}

TEST_F(MusicPlayerTest, FourFailingTracksInARowShowFourAlertsAndTheFourthEndsTheSkipping) {
  for (int n = 1; n <= 4; ++n) add(track(n, "/library/parts/" + std::to_string(n) + "/missing.mp3"));
  auto good = add(track(5, "/library/parts/5/file.mp3"));
  music_->play(queue_->allObjects().front());
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "Unable to play track.");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
    EXPECT_EQ(queue_->currentObject()->key(), "/library/metadata/" + std::to_string(n));
    EXPECT_FALSE(music_->isPlaying());
    EXPECT_EQ(failedToPlay_.load(), 0);
    alert->tapButtonAtIndex(0);
  }
  EXPECT_EQ(failedToPlay_.load(), 1);
  EXPECT_EQ(music_->numberOfFailedSongAttempts(), 0);
  platform::RunLoop::main().runFor(platform::Seconds(0.2));
  EXPECT_TRUE(platform::ui::AlertView::visibleAlerts().empty());
  EXPECT_NE(queue_->currentObject(), good) << "nothing more starts";
  EXPECT_TRUE(server_.requests("/library/parts/5/file.mp3").empty());
}

TEST_F(MusicPlayerTest, AFailureAcknowledgedMovesOnAndAPlayingTrackResetsTheCount) {
  add(track(1, "/library/parts/1/missing.mp3"));
  auto good = add(track(2, "/library/parts/2/long.mp3", "mp3", 10000));
  music_->play(queue_->allObjects().front());
  auto alert = waitForAlert();
  ASSERT_TRUE(alert);
  alert->tapButtonAtIndex(0);
  EXPECT_EQ(music_->numberOfFailedSongAttempts(), 1);
  EXPECT_EQ(queue_->currentObject(), good);
  EXPECT_TRUE(runUntil([&] { return music_->isPlaying() && music_->numberOfFailedSongAttempts() == 0; }, 10));
}

TEST_F(MusicPlayerTest, NavigationAtTheEdgesOfTheQueue) {
  auto first = add(track(1, "/library/parts/1/long.mp3", "mp3", 10000));
  auto second = add(track(2, "/library/parts/2/long.mp3", "mp3", 10000));
  // Previous on the first track: stopped, nothing starts.
  music_->play(first);
  ASSERT_TRUE(runUntil([&] { return music_->isPlaying(); }, 10));
  music_->moveToPreviousObject();
  EXPECT_TRUE(music_->isStopped());
  EXPECT_FALSE(music_->streamer());
  EXPECT_EQ(queue_->currentObject(), first);
  // Next moves on; next on the last track ends the queue.
  music_->moveToNextObject();
  EXPECT_EQ(queue_->currentObject(), second);
  ASSERT_TRUE(runUntil([&] { return music_->isPlaying(); }, 10));
  music_->moveToNextObject();
  EXPECT_EQ(reachedEnd_.load(), 1);
  EXPECT_TRUE(music_->isStopped());
  EXPECT_EQ(queue_->currentObject(), second);
  // Previous 10 s or more into a track starts it again; below that it goes back.
  struct Case {
    int viewOffset;
    Ref<JXCMediaObject> expected;
  };
  for (const Case& c : {Case{10000, second}, Case{9999, first}}) {
    SCOPED_TRACE(c.viewOffset);
    queue_->setCurrentObject(second);
    second->setViewOffset(c.viewOffset);
    music_->moveToPreviousObject();
    EXPECT_EQ(queue_->currentObject(), c.expected);
    EXPECT_EQ(c.expected->viewOffset(), 0) << "from the beginning";
    EXPECT_TRUE(music_->streamer());
  }
  // A key of the queue plays that track; an unknown key leaves the player stopped.
  music_->moveToObjectWithKey("/library/metadata/2");
  EXPECT_EQ(queue_->currentObject(), second);
  EXPECT_TRUE(music_->streamer());
  music_->moveToObjectWithKey("/library/metadata/99");
  EXPECT_FALSE(music_->streamer());
}

// The connection's music arithmetic on a transcoded track: each seek starts
// a new stream at the offset, and the stream it starts moves nowhere, so the
// player's position is exactly the offset it was sent to.
// The server calls both files laid out for streaming; the one whose header
// comes after its media data is refused by the streamer and starts again
// through the transcoder, without an alert, and stays transcoded for a seek.
TEST_F(MusicPlayerTest, AnM4AWithItsHeaderAtTheEndFallsBackToTheTranscoder) {
  auto m4a = [](int n, const std::string& file) {
    const std::string id = std::to_string(n);
    return R"(<Track key="/library/metadata/)" + id + R"(" ratingKey=")" + id + R"(" title="Song )" + id +
           R"(" duration="800"><Media audioCodec="aac" container="mp4" optimizedForStreaming="1"><Part key="/library/parts/)" +
           id + "/" + file + R"(" container="mp4" optimizedForStreaming="1" duration="800"/></Media></Track>)";
  };
  auto front = add(m4a(1, "front.m4a"));
  auto end = add(m4a(2, "end.m4a"));
  const std::string transcoder(JXCMusicTranscoderPath);

  music_->play(front);
  EXPECT_TRUE(music_->playable());
  ASSERT_TRUE(runUntil([&] { return delegate_->saw("/library/metadata/1", JXCTimelineState::playing); }, 10));

  // The first plays out and the second follows, directly at first.
  ASSERT_TRUE(runUntil([&] { return server_.requests("/library/parts/2/end.m4a").size() == 1; }, 10));
  ASSERT_TRUE(runUntil([&] { return !server_.requests(transcoder).empty(); }, 10));
  EXPECT_EQ(queue_->currentObject(), end);
  EXPECT_FALSE(music_->playable());
  ASSERT_TRUE(music_->audioURL());
  EXPECT_NE(music_->audioURL()->find(transcoder), std::string::npos) << *music_->audioURL();
  platform::RunLoop::main().runFor(platform::Seconds(0.2));
  EXPECT_TRUE(platform::ui::AlertView::visibleAlerts().empty());
  EXPECT_EQ(server_.requests("/library/parts/1/front.m4a").size(), 1u);
  EXPECT_EQ(server_.requests(transcoder).size(), 1u) << "the first track never went through it";

  // A seek restarts the transcoded stream at the offset.
  local_->localPlayerConnection()->seekToOffset(0.5, JXCPlayQueueMediaType::audio);
  EXPECT_FALSE(music_->playable());
  EXPECT_EQ(music_->initialOffset(), 500);
  EXPECT_TRUE(runUntil([&] { return server_.requests(transcoder).size() == 2; }, 5));
  EXPECT_EQ(server_.requests("/library/parts/2/end.m4a").size(), 1u);
}

TEST_F(MusicPlayerTest, SeekAndStepArithmeticOnATranscodedTrack) {
  auto item = add(track(1, "/library/parts/1/file.flac", "flac", 300000));
  auto connection = local_->localPlayerConnection();
  ASSERT_TRUE(connection->play(item, nullptr, nullptr));
  EXPECT_FALSE(music_->playable());
  ASSERT_TRUE(music_->audioURL());
  EXPECT_NE(music_->audioURL()->find(JXCMusicTranscoderPath), std::string::npos) << *music_->audioURL();
  EXPECT_EQ(music_->playbackTime(), 0);

  enum class Op { seek, back, forward };
  struct Case {
    const char* name;
    int startMs;
    Op op;
    double seekSeconds;
    int expectedMs;
  };
  const Case cases[] = {
      {"seek cuts to whole milliseconds", 0, Op::seek, 12.3456, 12345},
      {"seek to 0", 40000, Op::seek, 0, 0},
      {"back from 20 s", 20000, Op::back, 0, 5000},
      {"back from 10 s stops at 0", 10000, Op::back, 0, 0},
      {"back from exactly 15 s", 15000, Op::back, 0, 0},
      {"back from 15.5 s", 15500, Op::back, 0, 500},
      {"forward from 50 s", 50000, Op::forward, 0, 80000},
      {"forward from 0", 0, Op::forward, 0, 30000},
      {"forward has no upper clamp", 290000, Op::forward, 0, 320000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    connection->seekToOffset(c.startMs / 1000.0, JXCPlayQueueMediaType::audio);
    ASSERT_EQ(music_->playbackTime(), c.startMs);
    const size_t before = server_.requests(std::string(JXCMusicTranscoderPath)).size();
    switch (c.op) {
      case Op::seek: connection->seekToOffset(c.seekSeconds, JXCPlayQueueMediaType::audio); break;
      case Op::back: connection->stepBackwardWithMediaType(JXCPlayQueueMediaType::audio); break;
      case Op::forward: connection->stepForwardWithMediaType(JXCPlayQueueMediaType::audio); break;
    }
    EXPECT_EQ(music_->initialOffset(), c.expectedMs);
    EXPECT_EQ(music_->playbackTime(), c.expectedMs);
    EXPECT_EQ(item->viewOffset(), c.expectedMs);
    EXPECT_EQ(queue_->currentObject(), item);
    // A new stream is asked of the transcoder for each move.
    EXPECT_TRUE(runUntil([&] { return server_.requests(std::string(JXCMusicTranscoderPath)).size() > before; }, 5));
  }
}

}  // namespace

// The companion's pause, play and stop on a track that plays out of what it
// holds: resumed, it plays to its end and the next track follows; the stop
// of that one finds the player stopped when it returns.
TEST_F(MusicPlayerTest, ATrackPausedAndResumedWhileItPlaysOutEndsAndTheNextFollows) {
  auto first = add(track(1, "/library/parts/1/short.mp3", "mp3", 2500));
  auto second = add(track(2, "/library/parts/2/long.mp3", "mp3", 10000));
  auto connection = local_->localPlayerConnection();
  platform::Error error;
  ASSERT_TRUE(connection->play(first, nullptr, &error));
  ASSERT_TRUE(runUntil([&] {
    auto s = music_->streamer();
    return s && s->isStopping() && music_->isPlaying();  // playing out
  }, 10));
  connection->pauseWithMediaType(JXCPlayQueueMediaType::audio);
  EXPECT_TRUE(music_->isPaused());
  platform::RunLoop::main().runFor(platform::Seconds(0.3));
  connection->playWithMediaType(JXCPlayQueueMediaType::audio);
  EXPECT_FALSE(music_->isPaused());

  ASSERT_TRUE(runUntil([&] { return delegate_->saw("/library/metadata/2", JXCTimelineState::playing); }, 10));
  EXPECT_EQ(queue_->currentObject(), second);
  connection->stopWithMediaType(JXCPlayQueueMediaType::audio);
  EXPECT_TRUE(music_->isStopped());
  EXPECT_FALSE(music_->streamer());
  EXPECT_FALSE(music_->isPlaying());
}
