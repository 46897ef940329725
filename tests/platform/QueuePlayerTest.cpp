// The media engine against real files on a loopback server, with the
// position on a manual clock.
#include "platform/media/QueuePlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/AudioMixer.h"
#include "platform/AudioOutput.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/URLConnection.h"
#include "tests/support/AudioFixtures.h"
#include "platform/media/VideoFrameOutput.h"
#include "platform/ui/app/Application.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/SparseMedia.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using namespace platform::media;
using zelk::test::LoopbackHTTPServer;
using zelk::test::SparseMedia;
using zelk::test::runUntil;

namespace {

// Copies the bytes by range, so zero bytes inside a media file survive; building the string from a
// C pointer would cut it at the first one.
std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Serves files with Range, a failing route, a body cut short, a slow answer
// and an HLS playlist of 10 s segments (one held back on request).
class MediaServer {
 public:
  // The routes are registered before `start()`, and their handlers capture `this`. They share
  // `files_` and `heldSegment_` with the test's thread, so both are read and written under
  // `mutex_`.
  MediaServer() {
    auto& http = server_.http();
    http.Get(R"(/files/(.+))", [this](const testhttp::Request& req, testhttp::Response& res) {
      std::lock_guard lock(mutex_);
      auto it = files_.find(req.matches[1]);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    http.Get("/error", [](const testhttp::Request&, testhttp::Response& res) {
      res.status = 500;
      res.set_content("broken", "text/plain");
    });
    // Announces the full body size but delivers a third of it. With a 900-byte file, the provider
    // hands out bytes 0 to 299, and at offset 300 returns false, which ends the response short of
    // its announced length.
    http.Get(R"(/short/(.+))", [this](const testhttp::Request& req, testhttp::Response& res) {
      LoopbackHTTPServer::ignoreRanges(req);
      std::string body;
      {
        std::lock_guard lock(mutex_);
        body = files_[req.matches[1]];
      }
      const size_t cut = body.size() / 3;
      res.set_content_provider(body.size(), "application/octet-stream",
                               [body, cut](size_t offset, size_t, testhttp::DataSink& sink) {
                                 if (offset >= cut) return false;  // the connection drops
                                 sink.write(body.data() + offset, cut - offset);
                                 return true;
                               });
    });
    http.Get("/slow", [this](const testhttp::Request&, testhttp::Response& res) {
      // Keeps the client waiting for up to 10 s before it answers. The loop looks at `stopping()`
      // every 10 ms, so shutting the server down doesn't have to sit out the whole delay.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!server_.stopping() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      res.status = 500;
    });
    // Twelve segments of 10 s make the 120 s that the tests expect as the duration. The ENDLIST
    // tag marks the list as complete; without it a client treats the playlist as live and has no
    // fixed duration.
    http.Get("/hls/start.m3u8", [this](const testhttp::Request&, testhttp::Response& res) {
      std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n";
      for (int i = 0; i < segments_; ++i) playlist += "#EXTINF:10.0,\nseg" + std::to_string(i) + ".ts\n";
      playlist += "#EXT-X-ENDLIST\n";
      res.set_content(playlist, "application/vnd.apple.mpegurl");
    });
    http.Get(R"(/hls/seg(\d+)\.ts)", [this](const testhttp::Request& req, testhttp::Response& res) {
      const int index = std::stoi(req.matches[1]);
      // Checked before `mutex_` is taken, which is why `failingSegment_` is atomic while
      // `heldSegment_` is a plain int under the lock.
      if (index == failingSegment_) {
        res.status = 500;
        return;
      }
      std::unique_lock lock(mutex_);
      // Waiting releases `mutex_`, so other requests and `releaseSegment()` can get in while this
      // one is held. After 10 s the wait gives up and the segment is served anyway, so a test has
      // to finish its checks on a held segment within that time.
      cv_.wait_for(lock, std::chrono::seconds(10), [&] { return index != heldSegment_ || server_.stopping(); });
      SparseMedia segment;
      segment.container = "mpegts";
      segment.seconds = 10;
      // Timestamps run on from segment to segment: segment 3 starts at 30 s and ends at 40 s. If
      // each one started at zero, the stream would not form one continuous timeline.
      segment.start = index * 10.0;
      segment.video = false;
      res.set_content(asText(zelk::test::makeSparseMedia(segment)), "video/mp2t");
    });
    server_.start();
  }
  // The order matters. `stop()` can't wake a handler waiting on `cv_`, so the segment is released
  // first. Stopping here, in the destructor's body, comes before the members go: `server_` is
  // declared first and so destroyed last, after the mutex, the condition variable and the files
  // its handlers use.
  ~MediaServer() {
    releaseSegment();
    server_.stop();
  }

  // The assertion returns from this method but not from the calling test. With empty input the
  // file is not registered, and a request for it gets a 404.
  void addBytes(const std::string& name, const Bytes& bytes) {
    ASSERT_FALSE(bytes.empty()) << name;
    std::lock_guard lock(mutex_);
    files_[name] = asText(bytes);
  }
  // The media is built before the lock is taken, so generating a long file doesn't block handlers
  // that are serving others.
  void add(const std::string& name, const SparseMedia& media) {
    const Bytes bytes = zelk::test::makeSparseMedia(media);
    ASSERT_FALSE(bytes.empty()) << name;
    std::lock_guard lock(mutex_);
    files_[name] = asText(bytes);
  }
  std::string url(const std::string& path) const { return server_.url(path); }
  LoopbackHTTPServer& server() { return server_; }
  // Holds one segment at a time; a later call replaces the index. It affects requests that reach
  // the wait afterwards, so call it before the reader gets to that segment.
  void holdSegment(int index) {
    std::lock_guard lock(mutex_);
    heldSegment_ = index;
  }
  void releaseSegment() {
    {
      std::lock_guard lock(mutex_);
      heldSegment_ = -1;
    }
    cv_.notify_all();
  }
  void failSegment(int index) { failingSegment_ = index; }
  // Counts the distinct segments asked for, not the requests: a segment fetched twice, or in
  // several ranges, adds one.
  int segmentRequests() {
    int n = 0;
    for (int i = 0; i < segments_; ++i) n += server_.requests("/hls/seg" + std::to_string(i) + ".ts").empty() ? 0 : 1;
    return n;
  }

 private:
  LoopbackHTTPServer server_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::string> files_;
  int segments_ = 12;
  // Index of the segment kept back, guarded by `mutex_`; -1 matches no segment, so nothing is
  // held.
  int heldSegment_ = -1;
  std::atomic<int> failingSegment_{-1};
};

// Gives each test its own server and manual clock, with a 600 s file and a 3 s file already
// registered. Tests usually create an item, insert it in a player, wait until it is ready and then
// move the clock, through `playFor()` when the position may run past what has been loaded. Players
// are locals of the test bodies, so they are gone before the clock and the server are destroyed.
class QueuePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SparseMedia long_;
    long_.seconds = 600;
    server_.add("long.mkv", long_);
    SparseMedia shortMedia;
    shortMedia.seconds = 3;
    shortMedia.spacing = 0.5;
    server_.add("short.mkv", shortMedia);
  }

  // `path` is a path on the server with its leading slash, such as "/files/long.mkv"; names given
  // to `server_.add()` appear under "/files/". A refused URL is recorded as a test failure, but
  // the null result is still returned.
  Ref<PlayerItem> item(const std::string& path) {
    auto made = PlayerItem::create(server_.url(path));
    EXPECT_TRUE(made) << path;
    return made;
  }
  static bool waitReady(const Ref<PlayerItem>& item) {
    // Waits for the status to leave `unknown` rather than for `readyToPlay`, so an item that fails
    // returns false at once instead of using up the 10 s.
    return runUntil([&] { return item->status() != PlayerStatus::unknown; }, 10) &&
           item->status() == PlayerStatus::readyToPlay;
  }
  // Advances the clock in steps that stay within the data read ahead.
  void playFor(const Ref<QueuePlayer>& player, double seconds) {
    // `seconds` is clock time, not media time: at rate 2, two seconds move the position by four. A
    // call with 60 takes twelve steps of 5 s, and one with 4.5 takes a single step. With no
    // current item the clock just moves.
    while (seconds > 1e-9) {
      const double step = std::min(seconds, 5.0);
      auto current = player->currentItem();
      if (current) {
        // The position moves rate times the clock: wait for that much data,
        // or the engine stalls at the loaded end.
        const double ahead = step * std::max(1.0, static_cast<double>(player->rate()));
        // Capped at the duration, since no data comes after it. A duration of 0 is taken as not
        // known yet and lifts the cap. For example, at position 4.5 and rate 2, a step of 2 s
        // waits for data up to 8.5 s.
        const double want = std::min(player->currentTime() + ahead, current->duration() > 0 ? current->duration() : 1e9);
        // The result is ignored on purpose of progress: the end of the data or a failed item ends
        // the wait early, and after 10 s the clock moves regardless. Callers therefore check the
        // position or the status themselves.
        runUntil([&] {
          bool ended = false;
          return current->loadedEnd(&ended) >= want - 1e-6 || ended || current->status() == PlayerStatus::failed;
        }, 10);
      }
      clock_.advance(Seconds(step));
      seconds -= step;
    }
  }

  ManualClock clock_;
  // Declared after `clock_`, to which it refers, so it is destroyed before it.
  ScopedClock scoped_{clock_};
  MediaServer server_;
};

// One row of the container test: what to generate and, at the same time, what the loaded item has
// to report.
struct ContainerCase {
  const char* name;
  const char* container;
  bool subtitles;
  int audioStreams;
};

TEST_F(QueuePlayerTest, ItemsOfEachContainerLoadTheirDurationAndTracks) {
  const ContainerCase cases[] = {
      {"a.mkv", "matroska", true, 2},
      {"a.ts", "mpegts", false, 1},
      {"a.mp4", "mp4", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SparseMedia media;
    media.container = c.container;
    media.seconds = 300;
    media.subtitles = c.subtitles;
    media.audioStreams = c.audioStreams;
    server_.add(c.name, media);
    auto player = QueuePlayer::create();
    auto it = item(std::string("/files/") + c.name);
    ASSERT_TRUE(player->insertItem(it));
    ASSERT_TRUE(waitReady(it));
    EXPECT_NEAR(it->duration(), 300, 1.5);
    auto audible = it->mediaSelectionGroup(MediaCharacteristic::audible);
    ASSERT_TRUE(audible);
    EXPECT_EQ(static_cast<int>(audible->options.size()), c.audioStreams);
    EXPECT_EQ(audible->options[0].language.value_or(""), "eng");
    auto legible = it->mediaSelectionGroup(MediaCharacteristic::legible);
    // Without subtitles the whole group is absent, rather than present with no options.
    EXPECT_EQ(legible.has_value(), c.subtitles);
    // One video track, the audio streams, and two subtitle tracks where there are any: 1 + 2 + 2 =
    // 5 for the mkv, 1 + 1 = 2 for the ts and 1 + 2 = 3 for the mp4.
    EXPECT_EQ(it->tracks().size(), static_cast<size_t>(1 + c.audioStreams + (c.subtitles ? 2 : 0)));
    EXPECT_EQ(it->tracks()[0].mediaType, "video");
    EXPECT_TRUE(runUntil([&] { return player->status() == PlayerStatus::readyToPlay; }));
  }
}

TEST_F(QueuePlayerTest, AFileOnDiskPlaysToo) {
  const std::string path = zelk::test::makeTempDir("engine") + "/file.mkv";
  SparseMedia media;
  media.seconds = 20;
  ASSERT_TRUE(zelk::test::writeSparseMedia(path, media));
  // The same file is opened both as a plain absolute path and as a file URL, with a new item and
  // player for each.
  for (const std::string& url : {path, "file://" + path}) {
    auto it = PlayerItem::create(url);
    ASSERT_TRUE(it) << url;
    auto player = QueuePlayer::create();
    player->insertItem(it);
    ASSERT_TRUE(waitReady(it)) << url;
    EXPECT_NEAR(it->duration(), 20, 0.5);
  }
}

TEST_F(QueuePlayerTest, SubtitlesAreAssociatedUnlessForcedOnly) {
  SparseMedia media;
  media.subtitles = true;
  server_.add("subs.mkv", media);
  auto player = QueuePlayer::create();
  auto it = item("/files/subs.mkv");
  player->insertItem(it);
  ASSERT_TRUE(waitReady(it));
  auto legible = it->mediaSelectionGroup(MediaCharacteristic::legible);
  ASSERT_TRUE(legible);
  ASSERT_EQ(legible->options.size(), 2u);
  EXPECT_FALSE(legible->options[0].forcedOnly);
  EXPECT_TRUE(legible->associatedOption(legible->options[0]));
  EXPECT_TRUE(legible->options[1].forcedOnly);
  EXPECT_FALSE(legible->associatedOption(legible->options[1]));

  // Subtitles start out unselected even though an associated option exists. Selecting an option
  // sets it, and selecting `std::nullopt` clears it again.
  EXPECT_FALSE(it->selectedMediaOption(MediaCharacteristic::legible));
  it->selectMediaOption(legible->options[0], MediaCharacteristic::legible);
  EXPECT_EQ(it->selectedMediaOption(MediaCharacteristic::legible)->streamIndex, legible->options[0].streamIndex);
  it->selectMediaOption(std::nullopt, MediaCharacteristic::legible);
  EXPECT_FALSE(it->selectedMediaOption(MediaCharacteristic::legible));
}

TEST_F(QueuePlayerTest, UnreadableSourcesFailTheItem) {
  // Covers a third way to fail: the request succeeds with status 200, but the body is not media.
  // The other two paths answer 500 and 404.
  server_.server().http().Get("/page", [](const testhttp::Request&, testhttp::Response& res) {
    res.set_content("<html><body>not media</body></html>", "text/html");
  });
  const char* paths[] = {"/error", "/files/missing.mkv", "/page"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    auto player = QueuePlayer::create();
    auto it = item(path);
    int statusNotices = 0;
    // Both observers are attached before `insertItem()`, so that a failure arriving quickly can't
    // go unnoticed.
    auto token = it->observeValue("status", [&](std::string_view) {
      EXPECT_TRUE(RunLoop::isMainThread());
      ++statusNotices;
    });
    int playerNotices = 0;
    auto playerToken = player->observeValue("status", [&](std::string_view) { ++playerNotices; });
    player->insertItem(it);
    ASSERT_TRUE(runUntil([&] { return statusNotices > 0; }, 10));
    EXPECT_EQ(it->status(), PlayerStatus::failed);
    ASSERT_TRUE(it->error());
    EXPECT_EQ(it->error()->domain(), MediaEngineErrorDomain);
    EXPECT_EQ(it->error()->userInfo().at("url").toString().value_or(""), server_.url(path));
    // The player fails with its current item and says why.
    ASSERT_TRUE(runUntil([&] { return playerNotices > 0; }, 10));
    EXPECT_EQ(player->status(), PlayerStatus::failed);
    ASSERT_TRUE(player->error());
    EXPECT_EQ(player->error()->domain(), MediaEngineErrorDomain);
    EXPECT_EQ(player->error()->userInfo().at("url").toString().value_or(""), server_.url(path));
  }
  // These are refused on creation with a null item, unlike the sources above, which give an item
  // that fails later: an empty URL, a scheme that isn't supported and a path that isn't absolute.
  EXPECT_FALSE(PlayerItem::create(""));
  EXPECT_FALSE(PlayerItem::create("rtmp://127.0.0.1/x"));
  EXPECT_FALSE(PlayerItem::create("relative/path.mkv"));
}

TEST_F(QueuePlayerTest, PositionFollowsTheClockTimesTheRate) {
  auto player = QueuePlayer::create();
  auto it = item("/files/long.mkv");
  player->insertItem(it);
  ASSERT_TRUE(waitReady(it));
  EXPECT_EQ(player->currentTime(), 0);
  // Clock time that passes while paused must not be made up later: the 4.5 s below are counted
  // from `play()`, not from here.
  clock_.advance(Seconds(3));
  EXPECT_EQ(player->currentTime(), 0) << "paused";
  player->play();
  playFor(player, 4.5);
  EXPECT_NEAR(player->currentTime(), 4.5, 1e-9);
  // From 4.5 s, two clock seconds at double rate add 4 s, which gives 8.5. The time before the
  // rate change keeps the rate it was played at.
  player->setRate(2.0f);
  playFor(player, 2);
  EXPECT_NEAR(player->currentTime(), 8.5, 1e-9);
  player->pause();
  clock_.advance(Seconds(5));
  EXPECT_NEAR(player->currentTime(), 8.5, 1e-9);
}

TEST_F(QueuePlayerTest, TheReaderStaysAboutTenSecondsAhead) {
  auto player = QueuePlayer::create();
  auto it = item("/files/long.mkv");
  player->insertItem(it);
  ASSERT_TRUE(waitReady(it));
  ASSERT_TRUE(runUntil([&] { return it->loadedEnd() >= QueuePlayer::kReadAhead; }));
  // Give the reader time to overshoot if it were not paced.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(it->loadedEnd(), QueuePlayer::kReadAhead + 2);
  player->play();
  // Twelve steps of 5 s. The window ahead has to move along with the position, so the bounds below
  // are the earlier ones shifted by 60 s.
  playFor(player, 60);
  ASSERT_TRUE(runUntil([&] { return it->loadedEnd() >= 60 + QueuePlayer::kReadAhead; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(it->loadedEnd(), 60 + QueuePlayer::kReadAhead + 2);
}

TEST_F(QueuePlayerTest, HLSSegmentsAreFetchedAtThePaceOfPlayback) {
  auto player = QueuePlayer::create();
  auto it = item("/hls/start.m3u8");
  player->insertItem(it);
  ASSERT_TRUE(waitReady(it));
  EXPECT_NEAR(it->duration(), 120, 1);
  ASSERT_TRUE(runUntil([&] { return it->loadedEnd() >= QueuePlayer::kReadAhead - 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Reading about 10 s ahead from the start needs segments 0 and 1, and the bound leaves room for
  // one more. A reader without pacing would soon have asked for all twelve.
  EXPECT_LE(server_.segmentRequests(), 3);
  player->play();
  playFor(player, 40);
  // At 40 s the reader has to reach about 50 s, which takes segments 0 to 4, so at least five. The
  // upper bound of seven, checked after a pause, again leaves room for some overshoot.
  ASSERT_TRUE(runUntil([&] { return server_.segmentRequests() >= 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LE(server_.segmentRequests(), 7);
}

TEST_F(QueuePlayerTest, PositionStallsWhereTheDataEndsWithTheRateKept) {
  // With segment 2 held, data ends at 20 s. The hold has to be in place before the item is
  // inserted, or the reader might already have fetched the segment.
  server_.holdSegment(2);
  auto player = QueuePlayer::create();
  auto it = item("/hls/start.m3u8");
  player->insertItem(it);
  ASSERT_TRUE(waitReady(it));
  player->play();
  ASSERT_TRUE(runUntil([&] { return it->loadedEnd() >= 9; }));
  // Moves to 9 s, within the loaded data, so that the reader goes on into segment 1 and asks for
  // the held segment 2.
  clock_.advance(Seconds(9));
  // The demuxer gives a segment's last packet once the next one starts.
  ASSERT_TRUE(runUntil([&] { return it->loadedEnd() >= 18; }));
  // Unhindered, this would take the position from 9 s to 39 s. It has to stop where the data ends:
  // at 20 s at most, or a little earlier because the last packet may still be inside the demuxer.
  clock_.advance(Seconds(30));
  const double stalled = player->currentTime();
  EXPECT_GE(stalled, 18);
  EXPECT_LE(stalled, 20.001);
  EXPECT_EQ(player->rate(), 1.0f);
  server_.releaseSegment();
  // The wait for 25 s leaves room for the next 4 s: from a stall at 20 s at the latest they end at
  // 24 s. The result also shows that playback goes on from the stall and that the clock time lost
  // there is not caught up.
  ASSERT_TRUE(runUntil([&] { return it->loadedEnd() >= 25; }));
  clock_.advance(Seconds(4));
  EXPECT_NEAR(player->currentTime(), stalled + 4, 1e-6);
}

TEST_F(QueuePlayerTest, HalfASecondGivesExactlyOnePeriodicTick) {
  auto player = QueuePlayer::create();
  auto it = item("/files/long.mkv");
  player->insertItem(it);
  ASSERT_TRUE(waitReady(it));
  // Atomic because the observer is called on a global queue and not on the test's thread. It
  // stores the time before it raises the count, so whoever sees the new count also sees the time
  // that belongs to it.
  std::atomic<int> ticks{0};
  std::atomic<double> lastTime{-1};
  auto token = player->addPeriodicTimeObserver(Seconds(0.5), DispatchQueue::global(QueuePriority::high),
                                               [&](double time) {
                                                 lastTime = time;
                                                 ++ticks;
                                               });
  // The position moves 2 s in all below, so with 5 s loaded the clock can be advanced directly,
  // without `playFor()` and without a stall.
  ASSERT_TRUE(runUntil([&] { return it->loadedEnd() >= 5; }));
  clock_.advance(Seconds(2));
  EXPECT_EQ(ticks, 0) << "no ticks while paused";
  player->play();
  clock_.advance(Seconds(0.5));
  // Checked right after `advance()`, with no wait: the test relies on the tick having been
  // delivered by the time the call returns.
  EXPECT_EQ(ticks, 1);
  EXPECT_NEAR(lastTime, 0.5, 1e-9);
  // Two quarter seconds go to 0.75 s, where no tick is due, and then to 1.0 s, where the second
  // one is.
  clock_.advance(Seconds(0.25));
  EXPECT_EQ(ticks, 1);
  clock_.advance(Seconds(0.25));
  EXPECT_EQ(ticks, 2);
  player->removeTimeObserver(token);
  // Would pass 1.5 s and 2.0 s, so an observer that was still registered would tick twice more.
  clock_.advance(Seconds(1));
  EXPECT_EQ(ticks, 2);
}

TEST_F(QueuePlayerTest, TheEndNotificationComesBeforeTheItemChangeOnTheMainThread) {
  auto player = QueuePlayer::create();
  auto first = item("/files/short.mkv");
  auto second = item("/files/long.mkv");
  player->insertItem(first);
  player->insertItem(second);
  ASSERT_TRUE(waitReady(first));
  std::vector<std::string> events;
  auto endToken = NotificationCenter::defaultCenter().addObserver(
      PlayerItemDidPlayToEndTimeNotification, nullptr, [&](const Notification& n) {
        EXPECT_TRUE(RunLoop::isMainThread());
        events.push_back(n.object == first ? "end first" : "end other");
      });
  auto itemToken = player->observeValue("currentItem", [&](std::string_view) {
    EXPECT_TRUE(RunLoop::isMainThread());
    events.push_back(player->currentItem() == second ? "current second" : "current other");
  });
  player->play();
  playFor(player, 2.5);
  EXPECT_TRUE(events.empty());
  // The engine has to know that the data ends at 3 s before the clock crosses that point;
  // otherwise it would stall there as if more were to come.
  ASSERT_TRUE(runUntil([&] {
    bool ended = false;
    first->loadedEnd(&ended);
    return ended;
  }));
  // Takes the clock from 2.5 s to 3.1 s, across the end of the 3 s item.
  clock_.advance(Seconds(0.6));
  ASSERT_TRUE(runUntil([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (std::vector<std::string>{"end first", "current second"}));
  EXPECT_EQ(player->items().size(), 1u);
  // The second item began at the first one's end, 0.1 s before the clock stopped.
  EXPECT_LE(player->currentTime(), 0.1 + 1e-9);
  ASSERT_TRUE(waitReady(second));
  ASSERT_TRUE(runUntil([&] { return second->loadedEnd() >= 2; }));
  const double before = player->currentTime();
  playFor(player, 1);
  EXPECT_NEAR(player->currentTime(), before + 1, 1e-9);
}

TEST_F(QueuePlayerTest, ASeekMovesAtOnceAndCompletesAfterTheReRead) {
  auto player = QueuePlayer::create();
  auto it = item("/files/long.mkv");
  player->insertItem(it);
  ASSERT_TRUE(waitReady(it));
  std::optional<bool> reRead;
  player->seekToTime(300, [&](bool finished) { reRead = finished; });
  // Checked before anything has waited, so the new position can't depend on data having been read.
  EXPECT_NEAR(player->currentTime(), 300, 1e-9);
  ASSERT_TRUE(runUntil([&] { return reRead.has_value(); }, 10));
  EXPECT_TRUE(*reRead);
  // The loaded end lies just past the target, so the reader jumped to 300 s and resumed its usual
  // pacing there instead of reading everything in between.
  EXPECT_GE(it->loadedEnd(), 300);
  EXPECT_LT(it->loadedEnd(), 300 + QueuePlayer::kReadAhead + 2);
  player->play();
  playFor(player, 1);
  EXPECT_NEAR(player->currentTime(), 301, 1e-9);

  // Past the end it is clamped.
  std::optional<bool> last;
  player->seekToTime(1e6, [&](bool finished) { last = finished; });
  EXPECT_NEAR(player->currentTime(), it->duration(), 1e-9);
  ASSERT_TRUE(runUntil([&] { return last.has_value(); }));
  EXPECT_TRUE(*last);

  // A seek still waiting for its data (the segment is held back) completes
  // with false when the next one comes; the next completes once its data is
  // read.
  server_.holdSegment(5);
  auto hlsPlayer = QueuePlayer::create();
  auto hls = item("/hls/start.m3u8");
  hlsPlayer->insertItem(hls);
  ASSERT_TRUE(waitReady(hls));
  std::vector<std::pair<int, bool>> completions;
  hlsPlayer->seekToTime(52, [&](bool finished) { completions.push_back({1, finished}); });
  hlsPlayer->seekToTime(55, [&](bool finished) { completions.push_back({2, finished}); });
  EXPECT_NEAR(hlsPlayer->currentTime(), 55, 1e-9);
  ASSERT_TRUE(runUntil([&] { return !completions.empty(); }));
  // Once the request for the held segment has arrived, the second seek is truly waiting on it.
  // That makes the next check meaningful: so far the first seek has completed, with false, and the
  // second has not.
  ASSERT_TRUE(runUntil([&] { return !server_.server().requests("/hls/seg5.ts").empty(); }));
  EXPECT_EQ(completions, (std::vector<std::pair<int, bool>>{{1, false}}));
  server_.releaseSegment();
  ASSERT_TRUE(runUntil([&] { return completions.size() == 2; }, 10));
  EXPECT_EQ(completions, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));

  // An item change completes a seek still waiting for its data with false.
  server_.holdSegment(8);
  std::optional<bool> waiting;
  hlsPlayer->seekToTime(85, [&](bool finished) { waiting = finished; });
  ASSERT_TRUE(runUntil([&] { return !server_.server().requests("/hls/seg8.ts").empty(); }));
  EXPECT_FALSE(waiting.has_value());
  hlsPlayer->removeAllItems();
  ASSERT_TRUE(runUntil([&] { return waiting.has_value(); }));
  EXPECT_FALSE(*waiting);

  std::optional<bool> none;
  // `player` is still playing, and the clamped seek above took its one item to its end. A seek
  // asked for now has to complete with false; its callback must not simply be dropped.
  player->seekToTime(5, [&](bool finished) { none = finished; });
  ASSERT_TRUE(runUntil([&] { return none.has_value(); }));
  EXPECT_FALSE(*none);
}

TEST_F(QueuePlayerTest, MidStreamFailuresFailTheItem) {
  // A body that ends before its announced length.
  auto player = QueuePlayer::create();
  auto cut = item("/short/long.mkv");
  player->insertItem(cut);
  player->play();
  // The bound is 200 steps of 5 s, or 1000 s of clock, more than the 600 s file needs, so the loop
  // ends even if the failure never comes. The body breaks off after a third, so the failure should
  // come well before that.
  for (int i = 0; i < 200 && cut->status() != PlayerStatus::failed; ++i) playFor(player, 5);
  EXPECT_EQ(cut->status(), PlayerStatus::failed);
  ASSERT_TRUE(cut->error());

  // A segment the server cannot give.
  server_.failSegment(3);
  auto hlsPlayer = QueuePlayer::create();
  auto hls = item("/hls/start.m3u8");
  hlsPlayer->insertItem(hls);
  ASSERT_TRUE(waitReady(hls));
  // Counting starts once the item is ready, so the notice for becoming ready is not meant to
  // satisfy the wait below.
  int notices = 0;
  auto token = hls->observeValue("status", [&](std::string_view) { ++notices; });
  hlsPlayer->play();
  for (int i = 0; i < 20 && hls->status() != PlayerStatus::failed; ++i) playFor(hlsPlayer, 5);
  EXPECT_EQ(hls->status(), PlayerStatus::failed);
  ASSERT_TRUE(runUntil([&] { return notices > 0; }));
  // Segment 3 covers 30 to 40 s and never arrived, so the position must not have gone past its
  // end.
  EXPECT_LT(hlsPlayer->currentTime(), 40.001);
}

TEST_F(QueuePlayerTest, RemovingASlowItemReturnsAtOnce) {
  auto player = QueuePlayer::create();
  auto it = item("/slow");
  player->insertItem(it);
  // Waits until the server has the request, so that the removal happens while an answer is
  // outstanding and not before loading began.
  ASSERT_TRUE(runUntil([&] { return !server_.server().requests("/slow").empty(); }));
  const auto start = std::chrono::steady_clock::now();
  player->removeAllItems();
  // Drops the test's own reference inside the timed span, so a wait in the item's release would
  // count too. The route takes up to 10 s to answer; staying under 2 s shows that neither step
  // waits for it.
  it.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(player->currentItem(), nullptr);
}

TEST_F(QueuePlayerTest, RateAndCurrentItemNoticesAndQueueOrder) {
  auto player = QueuePlayer::create();
  std::vector<std::string> notices;
  auto rateToken = player->observeValue("rate", [&](std::string_view key) { notices.emplace_back(key); });
  auto itemToken = player->observeValue("currentItem", [&](std::string_view key) { notices.emplace_back(key); });
  auto a = item("/files/long.mkv");
  auto b = item("/files/short.mkv");
  auto c = item("/files/short.mkv");
  EXPECT_TRUE(player->insertItem(a));
  EXPECT_TRUE(player->insertItem(c));
  // Inserts `b` after `a` and so ahead of `c`, which was added earlier. `b` and `c` have the same
  // URL but are separate items, so both may be queued; inserting `b` itself a second time is
  // refused.
  EXPECT_TRUE(player->insertItem(b, a));
  EXPECT_FALSE(player->insertItem(b)) << "already queued";
  EXPECT_EQ(player->items(), (std::vector<Ref<PlayerItem>>{a, b, c}));
  player->play();
  player->play();
  player->advanceToNextItem();
  EXPECT_EQ(player->currentItem(), b);
  player->removeAllItems();
  // The first insert makes `a` current; the two inserts behind it give no notice. The second
  // `play()` leaves the rate as it is, so there is one rate notice. Advancing to `b` and emptying
  // the queue give one `currentItem` each.
  EXPECT_EQ(notices, (std::vector<std::string>{"currentItem", "rate", "currentItem", "currentItem"}));
  EXPECT_EQ(player->currentTime(), 0);
}

TEST_F(QueuePlayerTest, TheExternalRouteIsASecondScreen) {
  EXPECT_EQ(ui::Screen::count(), 1);
  QueuePlayer::setExternalPlaybackRoutePresent(true);
  EXPECT_EQ(ui::Screen::count(), 2);
  // The route is set through a static method and not on a player, so it has to be taken away again
  // or later tests would see two screens.
  QueuePlayer::setExternalPlaybackRoutePresent(false);
  EXPECT_EQ(ui::Screen::count(), 1);
}

TEST_F(QueuePlayerTest, ExternalPlaybackIsActiveWhileAllowedAndARouteIsPresent) {
  auto player = QueuePlayer::create();
  int notices = 0;
  auto token = player->observeValue("externalPlaybackActive", [&](std::string_view) { ++notices; });
  EXPECT_TRUE(player->allowsExternalPlayback());
  EXPECT_FALSE(player->externalPlaybackActive());
  QueuePlayer::setExternalPlaybackRoutePresent(true);
  EXPECT_TRUE(player->externalPlaybackActive());
  EXPECT_EQ(notices, 1);
  // Active needs both permission and a route. Withdrawing the permission ends it with a second
  // notice; removing the route afterwards changes nothing that is still active, so the count stays
  // at 2.
  player->setAllowsExternalPlayback(false);
  EXPECT_FALSE(player->externalPlaybackActive());
  EXPECT_EQ(notices, 2);
  player->setUsesExternalPlaybackWhileExternalScreenIsActive(true);
  EXPECT_TRUE(player->usesExternalPlaybackWhileExternalScreenIsActive());
  QueuePlayer::setExternalPlaybackRoutePresent(false);
  EXPECT_EQ(notices, 2);
}

// A TLS server on 127.0.0.1 with a certificate made for the test, serving a
// file and an HLS playlist whose segments may live on another server.
class TLSMediaServer {
 public:
  // With no segment base the playlist holds bare names like "seg0.ts", which a client resolves
  // against the playlist's own URL, so they come from this server. A base such as another server's
  // "/hls/" URL is put in front of each name and sends the client there instead. The file is
  // generated before the start and not changed later, so its handler needs no lock.
  explicit TLSMediaServer(std::string segmentBase = {})
      : server_(std::make_unique<testhttp::SSLServer>(certificate_.certificate(), certificate_.key())),
        segmentBase_(std::move(segmentBase)) {
    SparseMedia media;
    media.seconds = 3;
    media.spacing = 0.5;
    file_ = asText(zelk::test::makeSparseMedia(media));
    auto& http = server_.http();
    http.Get("/short.mkv", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(file_, "video/x-matroska");
    });
    http.Get("/hls/start.m3u8", [this](const testhttp::Request&, testhttp::Response& res) {
      std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n";
      for (int i = 0; i < 3; ++i) playlist += "#EXTINF:10.0,\n" + segmentBase_ + "seg" + std::to_string(i) + ".ts\n";
      res.set_content(playlist + "#EXT-X-ENDLIST\n", "application/vnd.apple.mpegurl");
    });
    http.Get(R"(/hls/seg(\d+)\.ts)", [](const testhttp::Request& req, testhttp::Response& res) {
      SparseMedia segment;
      segment.container = "mpegts";
      segment.seconds = 10;
      segment.start = std::stoi(req.matches[1]) * 10.0;
      segment.video = false;
      res.set_content(asText(zelk::test::makeSparseMedia(segment)), "video/mp2t");
    });
    // Kept in a field because a constructor can't return a result and gtest's fatal assertions
    // can't be used in one; tests assert `started()` before going on.
    started_ = server_.start();
  }
  bool started() const { return started_; }
  std::string url(const std::string& path) const { return server_.url(path, "https"); }
  const zelk::test::LoopbackCertificate& certificate() const { return certificate_; }
  LoopbackHTTPServer& server() { return server_; }

 private:
  // Has to stay ahead of `server_`: members are initialised in the order of their declaration, and
  // the SSL server is built from this certificate and key.
  zelk::test::LoopbackCertificate certificate_;
  LoopbackHTTPServer server_;
  std::string segmentBase_;
  std::string file_;
  bool started_ = false;
};

// Sets the trusted authorities for the length of a scope. The setting belongs to the class
// `URLConnection`, so it would otherwise carry over to later cases; the destructor resets it even
// when a fatal assertion leaves the test early. It doesn't remember an earlier value, so scopes
// can't be nested.
struct TrustScope {
  explicit TrustScope(const std::string& file) { URLConnection::setTrustedCertificatesFile(file); }
  ~TrustScope() { URLConnection::setTrustedCertificatesFile(""); }
};

TEST_F(QueuePlayerTest, HTTPSIsReadOnlyFromATrustedServer) {
  TLSMediaServer tls;
  ASSERT_TRUE(tls.started());
  // Segments listed by a trusted playlist but served by a server nobody trusts.
  TLSMediaServer stranger;
  ASSERT_TRUE(stranger.started());
  // Serves its own playlist, but the segment URLs in it point to `stranger`.
  TLSMediaServer mixed(stranger.url("/hls/"));
  ASSERT_TRUE(mixed.started());
  const std::string authority = tls.certificate().writeAuthorityFile();
  const std::string both = zelk::test::makeTempDir("authorities") + "/ca.pem";
  {
    std::ofstream out(both);
    out << tls.certificate().pem() << mixed.certificate().pem();
  }
  struct Case {
    const char* name;
    std::string url;
    std::string trusted;  // CA file; empty: the system's authorities
    bool plays;
  };
  const std::vector<Case> cases = {
      {"file, untrusted", tls.url("/short.mkv"), "", false},
      {"file, trusted", tls.url("/short.mkv"), authority, true},
      {"playlist, trusted", tls.url("/hls/start.m3u8"), authority, true},
      {"playlist, another authority", tls.url("/hls/start.m3u8"), stranger.certificate().writeAuthorityFile(), false},
      {"segments on an untrusted server", mixed.url("/hls/start.m3u8"), both, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrustScope trust(c.trusted);
    // Made directly, because the fixture's `item()` would put the address of the plain HTTP server
    // in front.
    auto item = PlayerItem::create(c.url);
    ASSERT_TRUE(item);
    auto player = QueuePlayer::create();
    player->insertItem(item);
    player->play();
    if (!c.plays) {
      ASSERT_TRUE(runUntil([&] { return item->status() == PlayerStatus::failed; }, 10));
      ASSERT_TRUE(item->error());
      EXPECT_EQ(item->error()->domain(), MediaEngineErrorDomain);
      continue;
    }
    ASSERT_TRUE(waitReady(item));
    EXPECT_GT(item->duration(), 2.5);
    playFor(player, 2);
    EXPECT_NEAR(player->currentTime(), 2, 1e-6) << "data arrived over TLS";
  }
  // A refused connection must end before a request is sent, so `stranger` must not have seen one,
  // even though a playlist from a trusted server named it.
  EXPECT_TRUE(stranger.server().requests("/hls/seg0.ts").empty()) << "no segment taken from the stranger";
}

constexpr double kRate = AudioMixer::kSampleRate;
constexpr double kAudioLead = 0.2;  // how far ahead of the position the engine writes

// A private mixer played into an unpaced WAV file, the engine's mixer while
// it lives.
struct WAVMixer {
  // The initialisers depend on the order of the members: `output` takes the address of `mixer` and
  // the value of `path`, so both are declared before it. That order also destroys `output` before
  // the mixer it reads from.
  explicit WAVMixer(const std::string& folder)
      : path(zelk::test::makeTempDir(folder) + "/out.wav"),
        output(AudioOutput::makeWAVFile(path, AudioOutput::Pace::unpaced, &mixer)) {
    output->start();
    QueuePlayer::setAudioMixer(&mixer);
  }
  // Detaches the engine before the members are destroyed, so it isn't left with a pointer to a
  // mixer that is gone. Create this before the players, so that they are destroyed first.
  ~WAVMixer() { QueuePlayer::setAudioMixer(nullptr); }

  AudioMixer mixer;
  std::string path;
  std::unique_ptr<AudioOutput> output;
};

// The sound of the chosen audio stream reaches the mixer (a private one,
// played into an unpaced WAV file) as the position reaches it: a little
// ahead of the clock, nothing while paused, from the target after a seek,
// and the channel goes with the item.
TEST_F(QueuePlayerTest, TheChosenAudioStreamPlaysThroughTheMixerWithTheClock) {
  SparseMedia tones;
  tones.seconds = 8;
  tones.tones = {440, 1000};
  server_.add("tones.mkv", tones);
  WAVMixer wav("engine-audio");
  auto& mixer = wav.mixer;
  auto& output = wav.output;
  // Waits until the sound up to `seconds` has been written, with 480 frames of tolerance. This is
  // a lower bound; that not too much was written is checked separately, after a sleep.
  auto framesNear = [&](double seconds) {
    return runUntil([&] { return output->framesWritten() >= seconds * kRate - 480; }, 10);
  };
  // The clock in steps of 0.1 s, each heard before the next (a jump of the
  // clock skips the sound it jumps over, as a stall of real time would).
  double heard = 0;
  // Adds up playing time over several calls in `heard`, and after each 0.1 s step expects the
  // sound written to reach `heard` plus the lead. Rounding the number of steps keeps a product
  // just below a whole number from losing one.
  auto listen = [&](const Ref<QueuePlayer>& player, double seconds) {
    for (int step = 0; step < static_cast<int>(std::lround(seconds * 10)); ++step) {
      playFor(player, 0.1);
      heard += 0.1;
      if (!framesNear(heard + kAudioLead)) return false;
    }
    return true;
  };

  auto tonesItem = item("/files/tones.mkv");
  auto player = QueuePlayer::create();
  player->insertItem(tonesItem);
  ASSERT_TRUE(waitReady(tonesItem));
  auto group = tonesItem->mediaSelectionGroup(MediaCharacteristic::audible);
  ASSERT_TRUE(group);
  ASSERT_EQ(group->options.size(), 2u);
  tonesItem->selectMediaOption(group->options[1], MediaCharacteristic::audible);  // 1000 Hz
  // Paused, the sound of the position waits in a paused channel: play
  // starts with it.
  auto primed = [&] { return runUntil([&] { return mixer.queuedFrames() >= kAudioLead * kRate - 480; }, 10); };
  ASSERT_TRUE(primed()) << mixer.queuedFrames();
  EXPECT_EQ(output->framesWritten(), 0u) << "nothing before play";

  player->play();
  ASSERT_TRUE(listen(player, 2)) << output->framesWritten();
  player->pause();
  clock_.advance(Seconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Two seconds were played and 0.2 s written ahead, so 2.2 s in all. The 2 s of clock while
  // paused must add nothing.
  EXPECT_LE(output->framesWritten(), 2.2 * kRate + 480) << "the clock's position plus the lead, no more";

  player->seekToTime(5);
  ASSERT_TRUE(runUntil([&] { return !tonesItem->seekPending(); }, 10));
  ASSERT_TRUE(primed()) << mixer.queuedFrames();
  EXPECT_LE(output->framesWritten(), 2.2 * kRate + 480) << "the target's sound waits for play";
  player->play();
  // The count of written frames runs on across the seek. It stood at 2.2 s; the target brings its
  // own lead of 0.2 s and then 1 s is played, which makes 3.4 s. `heard` therefore goes from 2 to
  // 2.2 and on to 3.2, and `listen()` adds the lead.
  heard += kAudioLead;  // the lead at the target
  ASSERT_TRUE(listen(player, 1)) << output->framesWritten() << " frames at " << player->currentTime() << " s";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LE(output->framesWritten(), 3.4 * kRate + 960);

  player->removeAllItems();
  ASSERT_TRUE(runUntil([&] { return mixer.openChannels() == 0; }, 5));
  // Stops the output before the file is read back, so the reader isn't looking at a file that is
  // still being written.
  output->stop();
  int channels = 0;
  auto samples = zelk::test::readFloatWAV(wav.path, &channels);
  ASSERT_EQ(channels, 2);
  ASSERT_GE(samples.size(), size_t(2 * 3 * kRate));
  // The file holds about 2.2 s from before the seek, followed by the sound from 5 s on, so 0.5 s
  // and 2.6 s fall on either side of the joint.
  for (double at : {0.5, 2.6}) {  // before and after the seek
    SCOPED_TRACE(at);
    // Samples of the two channels alternate, so a frame's index is doubled to get its place in the
    // array.
    const float* window = samples.data() + 2 * static_cast<size_t>(at * kRate);
    // The 1000 Hz tone belongs to the chosen stream and the 440 Hz tone to the other. A strong
    // share of the first and next to none of the second shows that the choice held, also across
    // the seek.
    EXPECT_GT(zelk::test::goertzelShare(window, 24000, 2, kRate, 1000), 0.8);
    EXPECT_LT(zelk::test::goertzelShare(window, 24000, 2, kRate, 440), 0.05);
  }
}

// A gap in the audio packets' times is a gap in the sound: what follows it
// plays when the position reaches it, not straight after what came before.
TEST_F(QueuePlayerTest, AGapInTheAudioStreamPlaysAsSilence) {
  SparseMedia tones;
  tones.seconds = 3;
  tones.video = false;
  tones.tones = {1000};
  tones.toneGapFrom = 1;
  tones.toneGapTo = 2;
  server_.add("gap.mkv", tones);
  WAVMixer wav("engine-audio-gap");
  auto& mixer = wav.mixer;
  auto& output = wav.output;

  auto gapItem = item("/files/gap.mkv");
  auto player = QueuePlayer::create();
  player->insertItem(gapItem);
  ASSERT_TRUE(waitReady(gapItem));
  ASSERT_TRUE(runUntil([&] { return mixer.queuedFrames() >= kAudioLead * kRate - 480; }, 10));
  player->play();
  // Sound written by each position: up to the lead ahead, less the gap.
  auto audible = [&](double position) {
    // The silence isn't counted as written frames, so the expected amount stands still during the
    // gap. At position 0.5 it is 0.7 s of sound; at 1.5, with the lead at 1.7, it is the 1.0 s
    // from before the gap; at 2.3, with the lead at 2.5, it is 1.0 + 0.5 = 1.5 s.
    const double until = position + kAudioLead;
    return std::min(until, 1.0) + std::max(0.0, std::min(until, 3.0) - 2.0);
  };
  for (int step = 1; step <= 25; ++step) {
    playFor(player, 0.1);
    const double position = step * 0.1;
    SCOPED_TRACE(position);
    ASSERT_TRUE(runUntil([&] { return output->framesWritten() >= audible(position) * kRate - 480; }, 10))
        << output->framesWritten();
    if (step == 15) {  // inside the gap: nothing of after it yet
      // Leaves time for sound from after the gap to come out too early; the lower bound above
      // would not notice that.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_LE(output->framesWritten(), audible(position) * kRate + 480);
    }
  }
  player->removeAllItems();
  ASSERT_TRUE(runUntil([&] { return mixer.openChannels() == 0; }, 5));
}

// Whether the picture shows the quadrant pattern (mirrored left for right
// or not), looked at in the middle of each quadrant.
bool showsPattern(const Image& picture, bool mirrored) {
  const int w = picture.width(), h = picture.height();
  for (int qy = 0; qy < 2; ++qy)
    for (int qx = 0; qx < 2; ++qx) {
      // The middle of each quadrant: for a 64 by 32 picture, x is 16 or 48 and y is 8 or 24. These
      // points lie far from the edges, where neighbouring colours could blend.
      const int x = w / 4 + qx * w / 2, y = h / 4 + qy * h / 2;
      // Four bytes a pixel, with rows following each other without padding. The first three bytes
      // are compared as red, green and blue, each within 40, so that small colour shifts don't
      // matter.
      const std::uint8_t* p = picture.pixels().data() + (static_cast<size_t>(y) * w + x) * 4;
      const auto want = zelk::test::quadrantColor(mirrored ? 1 - qx : qx, qy);
      if (std::abs(p[0] - want.r) > 40 || std::abs(p[1] - want.g) > 40 || std::abs(p[2] - want.b) > 40) return false;
    }
  return true;
}

TEST_F(QueuePlayerTest, VideoOutputsGetThePictureAtThePosition) {
  // Fifty pictures at 25 a second are 0.04 s apart. That is why the time windows below open 0.04 s
  // before the position: the picture shown at 1.5 s is the one from 1.48 s.
  server_.addBytes("pattern.mkv", zelk::test::makeQuadrantVideo(64, 32, 50, 25));  // 2 s, mirrored from 1 s
  auto player = QueuePlayer::create();
  auto it = item("/files/pattern.mkv");
  player->insertItem(it);
  ASSERT_TRUE(waitReady(it));
  player->play();
  playFor(player, 1.5);

  // Attached while playing: the item reads again and shows the position's picture.
  // The frame notice takes each picture.
  auto output = VideoFrameOutput::create();
  Ref<Image> picture;
  double time = -1;
  // Runs for each new picture and also when the picture is cleared: `copyFrame()` then gives null,
  // which is what the last wait of this test looks for. It captures `output` by reference, so the
  // handler doesn't keep its own output alive.
  output->setFrameHandler([&] {
    EXPECT_TRUE(RunLoop::isMainThread());
    picture = output->copyFrame(&time);
  });
  player->addVideoOutput(output);
  auto pictureAt = [&](double from, double to) {
    return runUntil([&] { return picture && time >= from - 1e-6 && time <= to + 1e-6; }, 10);
  };
  ASSERT_TRUE(pictureAt(1.46, 1.5)) << time;
  EXPECT_EQ(picture->width(), 64);
  EXPECT_EQ(picture->height(), 32);
  EXPECT_TRUE(showsPattern(*picture, true));
  EXPECT_FALSE(output->hasNewFrame()) << "taken";

  // A seek shows the target's picture, also while paused.
  player->pause();
  // Goes back before 1 s, where the pattern isn't mirrored yet, so the content as well as the time
  // tells the new picture from the old one.
  player->seekToTime(0.5);
  ASSERT_TRUE(pictureAt(0.46, 0.5)) << time;
  EXPECT_TRUE(showsPattern(*picture, false));

  // An output that comes later gets the picture shown now at once.
  auto second = VideoFrameOutput::create();
  player->addVideoOutput(second);
  double secondTime = -1;
  // Asserted with no wait in between, so the picture has to be there when `addVideoOutput()`
  // returns, although the player is paused and nothing new is being decoded for it.
  ASSERT_TRUE(second->hasNewFrame());
  EXPECT_TRUE(second->copyFrame(&secondTime));
  EXPECT_NEAR(secondTime, time, 1e-9);

  // Taken away, an output gets nothing more; an empty queue clears the picture.
  player->removeVideoOutput(second);
  // The first output is still attached, and its new picture proves that the seek was carried out.
  // The second one's earlier picture was already taken by `copyFrame()`, so a new frame there
  // could only come from this seek.
  player->seekToTime(1.2);
  ASSERT_TRUE(pictureAt(1.16, 1.2)) << time;
  EXPECT_FALSE(second->hasNewFrame());
  player->removeAllItems();
  ASSERT_TRUE(runUntil([&] { return !picture; }, 5));
}

TEST_F(QueuePlayerTest, AnItemWithoutVideoGivesNoPictures) {
  SparseMedia sound;
  sound.seconds = 5;
  sound.video = false;
  server_.add("sound.mkv", sound);
  auto player = QueuePlayer::create();
  auto output = VideoFrameOutput::create();
  // Attached before the item is inserted, the reverse of the test above, so the output is present
  // from the first data on.
  player->addVideoOutput(output);
  auto it = item("/files/sound.mkv");
  player->insertItem(it);
  ASSERT_TRUE(waitReady(it));
  player->play();
  playFor(player, 2);
  ASSERT_TRUE(runUntil([&] { return it->currentTime() >= 2 - 1e-6; }));
  // Waits a little longer once the position is reached, so that a picture delivered late by
  // mistake would still be caught.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(output->hasNewFrame());
  EXPECT_FALSE(output->copyFrame());
}

}  // namespace
