// The video player over the media engine: parts served by a loopback media
// server with a fake transcoder (HLS playlist and segments, start, ping and
// stop recorded), on a manual clock.
#include "playback/JXCVideoPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/UIDevice.h"
#include "playback/JXCClientProfile.h"
#include "playback/JXCMediaDecision.h"
#include "playback/JXCTranscodeParameters.h"
#include "playback/JXCURLAdditions.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/media/QueuePlayer.h"
#include "platform/RunLoop.h"
#include "platform/ui/app/Application.h"
#include "playqueues/JXCPlayQueue.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/SparseMedia.h"
#include "tests/support/TestSupport.h"

using platform::media::PlayerItem;
using platform::media::PlayerStatus;
using zelk::test::runUntil;

namespace {

// The one direct play profile of the player under test. A part in mp4 with h264 and aac plays
// directly; mpeg2video or ac3 is not listed, and the tests use those codecs to force a transcode.
constexpr std::string_view kProfile = R"(<Client><DirectPlayProfiles>
  <VideoProfile container="mp4" codec="h264" audioCodec="aac" subtitleFormat="srt"/>
</DirectPlayProfiles></Client>)";

std::string asText(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Stands in for the media server: it serves generated parts, answers as both kinds of transcoder
// and lets a test hold back session starts. The tests judge the player by the requests the
// loopback server recorded, such as the session of each ping or stop.
class FakeMediaServer {
 public:
  FakeMediaServer() {
    // One description is reused for two files: 600 s for the long part, then 3 s for the short
    // one. The media served and the durations written into a test's XML have to agree, since the
    // player adds up parts by duration.
    zelk::test::SparseMedia part;
    part.seconds = 600;
    long_ = asText(zelk::test::makeSparseMedia(part));
    part.seconds = 3;
    part.spacing = 0.5;
    short_ = asText(zelk::test::makeSparseMedia(part));
    zelk::test::SparseMedia multi;
    multi.seconds = 60;
    multi.audioStreams = 3;  // streams 1-3: "eng", "fra", "deu"
    multi.subtitles = true;  // stream 4 full, stream 5 forced-only
    multi_ = asText(zelk::test::makeSparseMedia(multi));
    auto& http = server_.http();
    // The digit only makes the URLs differ. long1 and long2 return the same bytes, so a video can
    // have two distinct parts without a second file.
    http.Get(R"(/parts/long(\d)\.mp4)", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(long_, "video/mp4");
    });
    http.Get(R"(/parts/short(\d)\.mp4)", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(short_, "video/mp4");
    });
    http.Get("/parts/multi.mkv", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(multi_, "video/x-matroska");
    });
    http.Get("/parts/cut.mp4", [this](const testhttp::Request& req, testhttp::Response& res) {
      zelk::test::LoopbackHTTPServer::ignoreRanges(req);
      const std::string body = long_;
      const size_t cut = body.size() / 4;
      // The response announces the full size but delivers just the first quarter, then the
      // provider returns false and the transfer breaks off. A player thus starts normally and
      // fails midway. The body is captured by value because the provider runs after the handler
      // has returned.
      res.set_content_provider(body.size(), "video/mp4", [body, cut](size_t offset, size_t, testhttp::DataSink& sink) {
        if (offset >= cut) return false;
        sink.write(body.data() + offset, cut - offset);
        return true;
      });
    });
    // Both transcoders get the same routes under their own path, so a test can tell from the
    // recorded path which one the player asked.
    for (const std::string kind : {"segmented", "universal"}) {
      http.Get("/video/:/transcode/" + kind + "/start.m3u8",
               [this](const testhttp::Request& req, testhttp::Response& res) {
        // A playlist read without the url parameter skips the gate and isn't counted as an
        // answered start.
        if (req.has_param("url")) {  // a session's start: held while the test says so
          std::unique_lock lock(gateMutex_);
          // The wait ends when the gate opens, when the server is stopping and checked again, or
          // after ten seconds, so a failed test can't leave a handler waiting forever. The counter
          // rises after the wait, which keeps it at 0 for as long as starts are held.
          gate_.wait_for(lock, std::chrono::seconds(10), [this] { return !holdStarts_ || server_.stopping(); });
          startsAnswered_++;
        }
        // Six segments of 10 s make 60 s, the length of the 60000 ms parts in the transcode tests.
        // The segment names are relative, so they resolve next to the playlist and reach the
        // segment route of the same transcoder.
        std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n";
        for (int i = 0; i < 6; ++i) playlist += "#EXTINF:10.0,\nseg" + std::to_string(i) + ".ts\n";
        res.set_content(playlist + "#EXT-X-ENDLIST\n", "application/vnd.apple.mpegurl");
      });
      http.Get("/video/:/transcode/" + kind + R"(/seg(\d+)\.ts)", [](const testhttp::Request& req, testhttp::Response& res) {
        zelk::test::SparseMedia segment;
        segment.container = "mpegts";
        segment.seconds = 10;
        // Segment n begins at n times 10 s, for example seg3 at 30 s, so the timestamps run on
        // across segment borders instead of starting again at zero.
        segment.start = std::stoi(req.matches[1]) * 10.0;
        segment.video = false;
        res.set_content(asText(zelk::test::makeSparseMedia(segment)), "video/mp2t");
      });
      // An empty answer is enough here, as the tests look only at the recorded requests.
      for (const char* command : {"ping", "stop"})
        http.Get("/video/:/transcode/" + kind + "/" + command,
                 [](const testhttp::Request&, testhttp::Response& res) { res.set_content("", "text/plain"); });
    }
    // Started last: the handlers read the part strings without a lock, which works because these
    // are complete by now and don't change afterwards.
    server_.start();
  }
  int port() const { return server_.port(); }
  // Returns the session parameter of each recorded request, in the order the server lists them, so
  // index 0 is the first ping or stop.
  std::vector<std::string> sessions(const std::string& command, const std::string& kind = "segmented") {
    std::vector<std::string> out;
    for (const auto& r : server_.requests("/video/:/transcode/" + kind + "/" + command))
      out.push_back(r.get_param_value("session"));
    return out;
  }
  // Start requests carry the part's URL; the engine's own carry only the session.
  size_t startRequests(bool withURL) {
    size_t n = 0;
    for (const auto& r : server_.requests("/video/:/transcode/segmented/start.m3u8"))
      n += r.has_param("url") == withURL ? 1 : 0;
    return n;
  }
  zelk::test::LoopbackHTTPServer& http() { return server_; }
  // Opening the gate wakes the handlers that wait. Closing it wakes them as well, but their
  // condition is still false and they go on waiting. A test has to close it before play, or a
  // start may already have slipped through.
  void holdStarts(bool hold) {
    std::lock_guard lock(gateMutex_);
    holdStarts_ = hold;
    gate_.notify_all();
  }
  int startsAnswered() const { return startsAnswered_.load(); }
  // The routes read the parts declared after the server: it stops first,
  // once a held start is let go.
  ~FakeMediaServer() {
    holdStarts(false);
    server_.stop();
  }

 private:
  std::mutex gateMutex_;
  std::condition_variable gate_;
  // Guarded by gateMutex_, unlike the counter below, which tests read without the lock and which
  // is atomic for that reason.
  bool holdStarts_ = false;
  std::atomic<int> startsAnswered_{0};
  zelk::test::LoopbackHTTPServer server_;
  std::string long_, short_, multi_;
};

// Counts state changes and keeps the errors. The callbacks may run while the test thread is
// looking, so the count is atomic and a reader of errors has to hold the mutex.
struct RecordingDelegate : JXCVideoPlayerDelegate {
  void videoPlayerDidChangeState(JXCVideoPlayer&) override { ++states; }
  void videoPlayerDidEncounterError(JXCVideoPlayer&, const platform::Error& error) override {
    std::lock_guard lock(mutex);
    errors.push_back(error);
  }
  std::atomic<int> states{0};
  std::mutex mutex;
  std::vector<platform::Error> errors;
};

// Sets up a player against the fake server, with a play queue that holds one video at a time. Time
// in the player moves only through playFor or the clock, while network and decoding work run in
// real time, so tests wait for these with runUntil.
class VideoPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JXCURLAdditions::setTranscoderAccessKey("ABCDEFGHIJ0123456789", "AAUIAtANDqtOTPzRFC1OWrPPAwXKESOQNOeeKrhjHt1=");
    // Written for each test because the preference outlasts one: the universal transcoder test
    // turns it on and doesn't turn it back.
    platform::UserDefaults::standard().setBool("JXCUseUniversalTranscoder", false);
    server_ = zelk::test::mediaServer("127.0.0.1", media_.port());
    queue_ = makeRef<JXCPlayQueue>();
    JXCVideoPlayerServices services;
    // The lambda captures this local copy and so owns a reference to the queue. The one below
    // captures the fixture itself, so the services must not outlive it.
    auto queue = queue_;
    services.playQueue = [queue] { return queue; };
    services.playThroughActionCenter = [this](const Ref<JXCMediaObject>& object) { played_.push_back(object); };
    JXCVideoPlayer::setServices(services);
    player_ = makeRef<JXCVideoPlayer>(JXCClientProfile::withData("iOS-iPhone-5,1", kProfile));
    player_->setDelegate(delegate_);
  }
  void TearDown() override {
    player_->stop();
    player_.reset();
    // The services are static and their callbacks point into this fixture, so they are cleared
    // before it goes, and only after the player that uses them is stopped and released.
    JXCVideoPlayer::setServices({});
  }

  // A video of parts (file name, duration ms); `direct` parts are h264/aac in mp4.
  Ref<JXCMediaObject> video(const std::vector<std::pair<std::string, int>>& parts, int viewOffset, bool direct = true) {
    // Offsets and durations in the XML are milliseconds, while the player reports seconds: a
    // viewOffset of 700000 resumes at 700 s. Without `direct` the codec becomes mpeg2video, which
    // kProfile doesn't list, so the player has to transcode although the container stays mp4.
    std::string xml = R"(<Video key="/library/metadata/7" ratingKey="7" type="movie" viewOffset=")" +
                      std::to_string(viewOffset) + R"("><Media container="mp4" videoCodec=")" +
                      (direct ? "h264" : "mpeg2video") + R"(" audioCodec="aac">)";
    int id = 1;
    for (const auto& [file, duration] : parts)
      xml += R"(<Part id=")" + std::to_string(id++) + R"(" key="/parts/)" + file + R"(" container="mp4" duration=")" +
             std::to_string(duration) + R"("><Stream streamType="1" codec=")" + (direct ? "h264" : "mpeg2video") +
             R"("/><Stream streamType="2" codec="aac" channels="2" index="1" selected="1"/></Part>)";
    xml += "</Media></Video>";
    auto object = zelk::test::mediaObject(xml, server_);
    // The queue holds nothing else, so the end of the last part is also the end of the queue.
    queue_->setAllObjects({object});
    return object;
  }
  // The 4000 given first is what the universal transcoder test finds again as maxVideoBitrate.
  Ref<JXCTranscodeParameters> parameters() { return makeRef<JXCTranscodeParameters>(4000, 75, 1280, 720, 1, true); }
  // Advances in steps the reader keeps ahead of.
  void playFor(double seconds) {
    // Goes on in steps of at most 2 s, so 5 s become 2, 2 and 1. The small limit stops the loop
    // when subtraction leaves a rounding remainder instead of an exact zero.
    while (seconds > 1e-9) {
      const double step = std::min(seconds, 2.0);
      // Before the clock moves, the item must have loaded up to the end of the step, have reached
      // the end of its media, or have failed; otherwise the clock would outrun the reader. The
      // wait's result is ignored, so after its time limit the step is taken anyway. Without a
      // player or a current item only the clock moves.
      if (auto p = player_->player())
        if (auto item = p->currentItem())
          runUntil([&] {
            bool ended = false;
            return item->loadedEnd(&ended) >= item->currentTime() + step || ended ||
                   item->status() == PlayerStatus::failed;
          }, 10);
      clock_.advance(platform::Seconds(step));
      seconds -= step;
    }
  }

  // Declared first, so the manual clock is in place before the server and the player are made, and
  // is destroyed after them.
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  FakeMediaServer media_;
  Ref<JXServerConfig> server_;
  Ref<JXCPlayQueue> queue_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  Ref<JXCVideoPlayer> player_;
  std::vector<Ref<JXCMediaObject>> played_;
};

TEST_F(VideoPlayerTest, ResumingInTheSecondPartQueuesItAndSeeksIntoIt) {
  // The first part covers 0 to 600 s, so an offset of 700 s falls 100 s into the second.
  auto item = video({{"long1.mp4", 600000}, {"long2.mp4", 600000}}, 700000);
  platform::Error error;
  ASSERT_TRUE(player_->play(item, parameters(), &error)) << error.description();
  ASSERT_EQ(player_->currentPlayerItems().size(), 2u);
  auto queued = player_->player()->items();
  // The part before the resume point is left out of the platform player's queue, though
  // currentPlayerItems still lists both.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], player_->currentPlayerItems()[1]);
  EXPECT_TRUE(player_->isSeeking());
  EXPECT_EQ(player_->lastTimeValue(), 700.0);
  EXPECT_EQ(player_->playbackState(), JXCVideoPlaybackState::seeking);
  // The player counts over the whole video, the platform player within its current item: 700 here
  // is 600 for the skipped part plus 100 in this one.
  EXPECT_EQ(player_->currentTime(), 700.0);
  EXPECT_NEAR(player_->player()->currentTime(), 100, 1e-9);
  // Seeking has to be over before time is played, as until then currentTime gives the target and
  // not the real position.
  ASSERT_TRUE(runUntil([&] { return !player_->isSeeking(); }, 10)) << "the seek ends once its data is read";
  playFor(2);
  EXPECT_NEAR(player_->currentTime(), 600.0 + player_->player()->currentTime(), 1e-9);
  EXPECT_EQ(player_->duration(), 1200.0);
  EXPECT_EQ(player_->playbackState(), JXCVideoPlaybackState::playing);
  EXPECT_GT(delegate_->states, 0);
}

TEST_F(VideoPlayerTest, FromTheStartEveryPartIsQueuedWithoutSeeking) {
  auto item = video({{"long1.mp4", 600000}, {"long2.mp4", 600000}}, 0);
  ASSERT_TRUE(player_->play(item, parameters()));
  // With no offset no part is skipped, so both are queued, against the single one after a resume
  // in the second part.
  EXPECT_EQ(player_->player()->items().size(), 2u);
  EXPECT_FALSE(player_->isSeeking());
  EXPECT_NE(player_->playbackState(), JXCVideoPlaybackState::seeking);
}

TEST_F(VideoPlayerTest, AnOffsetPastTheKnownPartsStartsAtTheEndOfTheLast) {
  // 9000 s lie far past the two parts of 3 s each. The player falls back to the last part and
  // seeks to its end, 3 + 3 = 6 s.
  auto item = video({{"short1.mp4", 3000}, {"short2.mp4", 3000}}, 9000000);
  ASSERT_TRUE(player_->play(item, parameters()));
  auto queued = player_->player()->items();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], player_->currentPlayerItems()[1]);
  // The seek target while seeking, the part's end once it plays: both 6 s.
  EXPECT_NEAR(player_->currentTime(), 6.0, 1e-9);
}

TEST_F(VideoPlayerTest, SeeksInsideAndAcrossParts) {
  auto item = video({{"long1.mp4", 600000}, {"long2.mp4", 600000}}, 0);
  ASSERT_TRUE(player_->play(item, parameters()));
  auto first = player_->player()->currentItem();
  ASSERT_TRUE(runUntil([&] { return first->status() == PlayerStatus::readyToPlay; }, 10));
  // The fraction shows which clock is asked: the player reports the requested 100.7 while it
  // seeks, whereas the platform player is sent to the whole second 100.
  player_->seekToOffset(100.7);
  EXPECT_TRUE(player_->isSeeking());
  EXPECT_EQ(player_->currentTime(), 100.7);
  EXPECT_NEAR(player_->player()->currentTime(), 100, 1e-9);
  ASSERT_TRUE(runUntil([&] { return !player_->isSeeking(); }, 10));

  auto oldPlayer = player_->player();
  // 700 s lies in the other part, so the player builds a new platform player that holds just that
  // part. Whoever keeps the result of player() has to ask again after such a seek.
  player_->seekToOffset(700);
  EXPECT_NE(player_->player(), oldPlayer);
  EXPECT_EQ(player_->player()->items().size(), 1u);
  EXPECT_EQ(player_->currentTime(), 700.0);

  // The parts end at 1200 s, so this request is dropped and the earlier target of 700 s stays.
  player_->seekToOffset(5000);  // no part holds it
  EXPECT_EQ(player_->currentTime(), 700.0);
}

TEST_F(VideoPlayerTest, NoDecisionFailsWithTheReason) {
  server_->setSupportsVideoTranscoding(false);
  // Without a Media element there is nothing to play directly, and the server no longer
  // transcodes, so no decision is possible.
  auto bare = zelk::test::mediaObject(R"(<Video key="/library/metadata/9" ratingKey="9" type="movie"/>)", server_);
  platform::Error error;
  EXPECT_FALSE(player_->play(bare, parameters(), &error));
  EXPECT_TRUE(error.is(JXCVideoPlayerErrorDomain, 2));
  EXPECT_EQ(error.localizedFailureReason(), "This video appears to be unplayable on this device.");
  EXPECT_EQ(player_->playbackState(), JXCVideoPlaybackState::error);
  EXPECT_TRUE(player_->mediaDecisions().empty());
  // This failure reaches the caller through the return value and the error; the delegate isn't
  // told of a state change.
  EXPECT_EQ(delegate_->states, 0);
}

TEST_F(VideoPlayerTest, StopEmptiesThePlayerAndReportsStopped) {
  auto item = video({{"long1.mp4", 600000}}, 0);
  ASSERT_TRUE(player_->play(item, parameters()));
  player_->stop();
  // A stopped player keeps nothing of the video: position and duration read zero and there is no
  // current decision.
  EXPECT_EQ(player_->currentTime(), 0);
  EXPECT_EQ(player_->duration(), 0);
  EXPECT_EQ(player_->playbackState(), JXCVideoPlaybackState::stopped);
  EXPECT_EQ(player_->currentMediaDecision(), nullptr);
}

// A stop that comes while a seek is still reading its data: the player
// is stopped, not left seeking.
TEST_F(VideoPlayerTest, AStopDuringASeekIsAStop) {
  auto item = video({{"long1.mp4", 600000}}, 0);
  ASSERT_TRUE(player_->play(item, parameters()));
  auto first = player_->player()->currentItem();
  ASSERT_TRUE(runUntil([&] { return first->status() == PlayerStatus::readyToPlay; }, 10));
  player_->pause();
  player_->seekToOffset(300.0);
  // An assertion, because the stop below proves nothing unless the seek is still under way at this
  // point.
  ASSERT_TRUE(player_->isSeeking());
  player_->stop();
  EXPECT_FALSE(player_->isSeeking());
  EXPECT_EQ(player_->playbackState(), JXCVideoPlaybackState::stopped);
  EXPECT_EQ(player_->currentTime(), 0);
  // The seek's late answer changes nothing.
  runUntil([] { return false; }, 0.3);
  EXPECT_EQ(player_->playbackState(), JXCVideoPlaybackState::stopped);
}

TEST_F(VideoPlayerTest, TheEndOfTheLastPartReachesTheEndOfTheQueue) {
  auto item = video({{"short1.mp4", 3000}, {"short2.mp4", 3000}}, 0);
  std::vector<std::string> seen;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "JXPlayQueueDidReachEndNotification", [&](const platform::Notification&) { seen.push_back("end of queue"); });
  ASSERT_TRUE(player_->play(item, parameters()));
  auto parts = player_->currentPlayerItems();
  // At most 20 steps of 0.5 s, 10 s for a part of 3 s: a player that sticks fails the next check
  // instead of looping forever.
  for (int i = 0; i < 20 && player_->player()->currentItem() == parts[0]; ++i) playFor(0.5);
  EXPECT_EQ(player_->player()->currentItem(), parts[1]);
  // Passing from one part to the next must not be taken for the end of the video.
  EXPECT_TRUE(seen.empty());
  for (int i = 0; i < 20 && player_->player()->currentItem(); ++i) playFor(0.5);
  ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<std::string>{"end of queue"});
  // With no other video in the queue, the player asks the action center to play nothing.
  EXPECT_TRUE(played_.empty());
  EXPECT_EQ(player_->playbackState(), JXCVideoPlaybackState::stopped);
}

TEST_F(VideoPlayerTest, ATranscodedPartStartsItsSessionAndPingsOnlyWhilePaused) {
  auto item = video({{"long1.mp4", 60000}, {"long2.mp4", 60000}}, 0, false);
  ASSERT_TRUE(player_->play(item, parameters()));
  ASSERT_EQ(player_->currentMediaDecision()->decisionType(), JXCMediaDecisionType::transcode);
  // Both sessions are started up front, before the first part has played.
  ASSERT_TRUE(runUntil([&] { return media_.startRequests(true) == 2u; })) << "one start request per part";
  const std::string id = UIDevice::currentDevice()->identifier();
  auto first = player_->currentPlayerItems()[0];
  // A session is named after the device identifier and the part's position in two digits, so the
  // first part has -00 and the second -01.
  EXPECT_NE(first->url().find("/video/:/transcode/segmented/start.m3u8?session=" + id + "-00"), std::string::npos);
  ASSERT_TRUE(runUntil([&] { return first->status() == PlayerStatus::readyToPlay; }, 10));
  // Besides the player's start request, the engine reads the playlist itself, and that request has
  // no url parameter.
  EXPECT_GE(media_.startRequests(false), 1u);

  player_->updateState();
  EXPECT_FALSE(player_->pingTimerRunning()) << "no pings at normal speed";
  player_->pause();
  EXPECT_TRUE(player_->pingTimerRunning());
  // The first ping goes out with the pause itself: the clock hasn't moved yet.
  ASSERT_TRUE(runUntil([&] { return media_.sessions("ping").size() >= 1; }, 10));
  // Ten seconds on the manual clock bring the next ping.
  clock_.advance(platform::Seconds(10));
  ASSERT_TRUE(runUntil([&] { return media_.sessions("ping").size() >= 2; }, 10));
  EXPECT_EQ(media_.sessions("ping")[0], id + "-00");
  player_->play();
  EXPECT_FALSE(player_->pingTimerRunning());
  // Requests already sent may still arrive; none follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Counted after the wait, so a late ping isn't blamed on the timer. The 20 s that follow would
  // be enough for more pings if it still ran.
  const size_t pings = media_.sessions("ping").size();
  clock_.advance(platform::Seconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(media_.sessions("ping").size(), pings);

  player_->stop();
  ASSERT_TRUE(runUntil([&] { return media_.sessions("stop").size() == 1; }));
  // The stop goes to the session of the part that was playing.
  EXPECT_EQ(media_.sessions("stop")[0], id + "-00");
}

TEST_F(VideoPlayerTest, TheUniversalTranscoderServesEachPartAsHLS) {
  platform::UserDefaults::standard().setBool("JXCUseUniversalTranscoder", true);
  auto item = video({{"long1.mp4", 60000}, {"long2.mp4", 60000}}, 0, false);
  item->setExtendedDetails(true);
  ASSERT_TRUE(player_->play(item, parameters()));
  ASSERT_TRUE(player_->useUniversalTranscoder());
  EXPECT_EQ(player_->transcoderBasePath(), "/video/:/transcode/universal");
  ASSERT_EQ(player_->currentMediaDecision()->decisionType(), JXCMediaDecisionType::transcode);
  const std::string id = UIDevice::currentDevice()->identifier();
  auto parts = player_->currentPlayerItems();
  ASSERT_EQ(parts.size(), 2u);
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string url = parts[i]->url();
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix.
    EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(media_.port()) +
                            "/video/:/transcode/universal/start.m3u8?", 0), 0u) << url;
    auto query = JXCURLAdditions::parameters(url);
    EXPECT_EQ(query["session"], id + "-0" + std::to_string(i));
    EXPECT_EQ(query["fastSeek"], "1");
    EXPECT_EQ(query["protocol"], "hls");
    EXPECT_EQ(query["maxVideoBitrate"], "4000");
    // The first part is sent without a partIndex at all, so presence is counted here instead of a
    // value compared.
    EXPECT_EQ(query.count("partIndex"), i == 0 ? 0u : 1u);
    EXPECT_EQ(url.find("X-Zelk-Client-Capabilities"), std::string::npos) << "no capability suffix";
  }
  // No blocking start request: the engine's own playlist and segment reads reach the transcoder.
  auto first = parts[0];
  ASSERT_TRUE(runUntil([&] { return first->status() == PlayerStatus::readyToPlay; }, 10));
  // The six playlist segments of 10 s give the length; the tolerance leaves room for sample
  // borders.
  EXPECT_NEAR(first->duration(), 60.0, 0.5);
  EXPECT_FALSE(media_.http().requests("/video/:/transcode/universal/seg0.ts").empty());
  EXPECT_TRUE(media_.http().requests("/video/:/transcode/segmented/start.m3u8").empty());

  player_->pause();
  ASSERT_TRUE(runUntil([&] { return !media_.sessions("ping", "universal").empty(); }, 10));
  EXPECT_EQ(media_.sessions("ping", "universal")[0], id + "-00");
  player_->play();
  EXPECT_FALSE(player_->pingTimerRunning());

  // The end of the first part stops its session before the second plays.
  for (int i = 0; i < 40 && player_->player()->currentItem() == first; ++i) playFor(2);
  ASSERT_EQ(player_->player()->currentItem(), parts[1]);
  ASSERT_TRUE(runUntil([&] { return !media_.sessions("stop", "universal").empty(); }, 10));
  // Just the finished session has been stopped; the second part is still using its own.
  EXPECT_EQ(media_.sessions("stop", "universal"), std::vector<std::string>{id + "-00"});
  player_->stop();
  ASSERT_TRUE(runUntil([&] { return media_.sessions("stop", "universal").size() == 2; }, 10));
  EXPECT_EQ(media_.sessions("stop", "universal")[1], id + "-01");
  EXPECT_TRUE(media_.sessions("stop").empty()) << "nothing reaches the segmented transcoder";
}

// The audio and subtitle streams the user chose on the server, as a direct
// part records them, become the engine item's selection. The part's file
// has audio streams 1-3 and subtitles 4 (full) and 5 (forced only).
TEST_F(VideoPlayerTest, TheServersStreamChoiceIsSelectedInTheEngineForDirectPlay) {
  // One row per choice of streams, with the engine selection that should follow from it.
  struct Case {
    const char* name;
    std::vector<int> audio;     // indexes the part lists
    int chosenAudio;            // its selected one (-1: a stream without index)
    int chosenSubtitle;         // 4 or 5, or 0 for none
    int expectAudible;          // the engine's selected audio stream afterwards
    std::optional<int> expectLegible;
    const char* logged;         // a log line that tells why nothing was selected
  };
  // The logged number is the zero-based position among the streams of that kind, not the stream
  // index. Subtitle 5 is second in the list 4, 5 and gives position 1; audio 7 is fourth in 1, 2,
  // 3, 7 and gives position 3. When a position is out of range the engine keeps its own choice,
  // audio stream 1 in the last row.
  const std::vector<Case> cases = {
      {"third audio and the subtitle", {1, 2, 3}, 3, 4, 3, 4, nullptr},
      {"second audio, forced-only subtitle", {1, 2, 3}, 2, 5, 2, std::nullopt,
       "Selected stream index 1 for legible is not in range"},
      {"audio without index", {1, 2, 3}, -1, 4, 1, 4, nullptr},
      {"audio past the file's streams", {1, 2, 3, 7}, 7, 4, 1, 4,
       "Selected stream index 3 for audible is not in range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each row, so a message logged in one case can't satisfy the next.
    zelk::test::FrameworkLogCapture log;
    std::string streams = R"(<Stream streamType="1" codec="h264" index="0"/>)";
    // This selected stream comes first and has no index. None of the indexed ones equals -1, so it
    // stays the sole selected audio stream, and the engine remains on stream 1.
    if (c.chosenAudio == -1) streams += R"(<Stream streamType="2" codec="aac" selected="1"/>)";
    for (int index : c.audio)
      streams += R"(<Stream streamType="2" codec="aac" channels="2" index=")" + std::to_string(index) + "\"" +
                 (index == c.chosenAudio ? R"( selected="1")" : "") + "/>";
    for (int index : {4, 5})
      streams += R"(<Stream streamType="3" codec="srt" format="srt" index=")" + std::to_string(index) + "\"" +
                 (index == c.chosenSubtitle ? R"( selected="1")" : "") + "/>";
    // The part is declared as mp4 although its route serves Matroska. The decision follows the
    // declaration, so the part matches kProfile and is played directly.
    auto object = zelk::test::mediaObject(
        R"(<Video key="/library/metadata/8" ratingKey="8" type="movie"><Media container="mp4" videoCodec="h264" )"
        R"(audioCodec="aac"><Part id="1" key="/parts/multi.mkv" container="mp4" duration="60000">)" +
            streams + "</Part></Media></Video>",
        server_);
    ASSERT_TRUE(object);
    queue_->setAllObjects({object});
    ASSERT_TRUE(player_->play(object, parameters()));
    ASSERT_EQ(player_->currentMediaDecision()->decisionType(), JXCMediaDecisionType::direct);
    auto engineItem = player_->player()->currentItem();
    // Audio is selected before subtitles, so once the subtitle choice is
    // seen (or the audio one, when no subtitle is to be had) both are final.
    ASSERT_TRUE(runUntil([&] {
      auto audible = engineItem->selectedMediaOption(platform::media::MediaCharacteristic::audible);
      auto legible = engineItem->selectedMediaOption(platform::media::MediaCharacteristic::legible);
      // Where no subtitle can be selected there is no state to wait for, so the log line is the
      // sign that the choice was tried.
      if (c.expectLegible) return legible && legible->streamIndex == *c.expectLegible;
      return audible && audible->streamIndex == c.expectAudible && (!c.logged || log.contains(c.logged));
    }, 10));
    auto audible = engineItem->selectedMediaOption(platform::media::MediaCharacteristic::audible);
    ASSERT_TRUE(audible);
    EXPECT_EQ(audible->streamIndex, c.expectAudible);
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    }
    // The same player serves all the rows, so each one ends its playback before the next begins.
    player_->stop();
  }
}

TEST_F(VideoPlayerTest, ADirectPartThatFailsMidStreamIsPlayedAgainTranscoded) {
  auto item = video({{"cut.mp4", 600000}}, 12000);
  ASSERT_TRUE(player_->play(item, parameters()));
  auto decision = player_->currentMediaDecision();
  ASSERT_EQ(decision->decisionType(), JXCMediaDecisionType::direct);
  auto direct = player_->player()->currentItem();
  // Plays on until the quarter that was delivered runs out. 300 steps of 2 s cover the declared
  // 600 s, so the loop ends even if the item never fails.
  for (int i = 0; i < 300 && direct->status() != PlayerStatus::failed; ++i) playFor(2);
  ASSERT_EQ(direct->status(), PlayerStatus::failed);
  ASSERT_TRUE(runUntil([&] {
    auto current = player_->player()->currentItem();
    return current && current != direct;
  }, 10));
  // The decision taken before the failure has itself changed from direct to transcode; the player
  // doesn't make a second one.
  EXPECT_EQ(decision->decisionType(), JXCMediaDecisionType::transcode);
  EXPECT_EQ(player_->currentMediaDecision(), decision);
  EXPECT_EQ(media_.startRequests(true), 1u);
  // At the resume offset: the seek's target while it runs, the position once
  // it is done (the clock stands still).
  EXPECT_NEAR(player_->currentTime(), 12.0, 1e-6);
  {
    std::lock_guard lock(delegate_->mutex);
    // A failure the player recovers from by transcoding is not reported.
    EXPECT_TRUE(delegate_->errors.empty());
  }
}

TEST_F(VideoPlayerTest, WithNothingLeftToTryTheDelegateHearsTheErrorOnce) {
  server_->setSupportsVideoTranscoding(false);
  auto item = video({{"cut.mp4", 600000}}, 0);
  ASSERT_TRUE(player_->play(item, parameters()));
  // With no server to transcode on, the fallback of the test above isn't available and the failure
  // is final.
  EXPECT_EQ(player_->transcodeServer(), nullptr);
  auto direct = player_->player()->currentItem();
  for (int i = 0; i < 300 && direct->status() != PlayerStatus::failed; ++i) playFor(2);
  ASSERT_TRUE(runUntil([&] {
    // Locked anew at each poll and released in between; holding the mutex over the whole wait
    // would block the callback that adds the error.
    std::lock_guard lock(delegate_->mutex);
    return !delegate_->errors.empty();
  }, 10));
  EXPECT_EQ(player_->playbackState(), JXCVideoPlaybackState::error);
  std::lock_guard lock(delegate_->mutex);
  EXPECT_EQ(delegate_->errors.size(), 1u);
  // The delegate gets the engine's error, not one from the player's own error domain.
  EXPECT_EQ(delegate_->errors[0].domain(), platform::media::MediaEngineErrorDomain);
}

TEST_F(VideoPlayerTest, TVOutOnAnExternalScreenChoosesForThatScreen) {
  // As the shell counts screens: the external route is the second one.
  JXCVideoPlayerServices services;
  auto queue = queue_;
  services.playQueue = [queue] { return queue; };
  services.screenCount = [] { return platform::ui::Screen::count(); };
  // The services are static, so the player made in SetUp uses the new set too.
  JXCVideoPlayer::setServices(services);
  platform::UserDefaults::standard().setBool("JXTVOutEnabled", true);
  // AC3 sound the device itself does not take, but an external screen does.
  const std::string xml =
      R"(<Video key="/library/metadata/8" ratingKey="8" type="movie"><Media container="mp4" videoCodec="h264")"
      R"( audioCodec="ac3"><Part id="1" key="/parts/long1.mp4" container="mp4" duration="60000">)"
      R"(<Stream streamType="1" codec="h264"/><Stream streamType="2" codec="ac3" channels="6" index="1")"
      R"( selected="1"/></Part></Media></Video>)";
  struct Case {
    bool route;
    JXCMediaDecisionType first;
  };
  // The file is the same in both rows; the screen alone turns the decision. With one screen ac3
  // isn't playable and the part is transcoded, with an external one it plays directly.
  for (const Case& c : {Case{true, JXCMediaDecisionType::direct}, Case{false, JXCMediaDecisionType::transcode}}) {
    SCOPED_TRACE(c.route ? "external screen" : "one screen");
    // Set before play, which is where the decision is made.
    platform::media::QueuePlayer::setExternalPlaybackRoutePresent(c.route);
    auto object = zelk::test::mediaObject(xml, server_);
    queue_->setAllObjects({object});
    ASSERT_TRUE(player_->play(object, parameters()));
    ASSERT_FALSE(player_->mediaDecisions().empty());
    EXPECT_EQ(player_->mediaDecisions().front()->decisionType(), c.first);
    player_->stop();
  }
  // The route and the preference belong to the process, not the fixture, so they are put back for
  // the tests that follow.
  platform::media::QueuePlayer::setExternalPlaybackRoutePresent(false);
  platform::UserDefaults::standard().removeObject("JXTVOutEnabled");
}

TEST_F(VideoPlayerTest, TheFinalErrorIsThePlatformPlayersOwn) {
  server_->setSupportsVideoTranscoding(false);
  auto item = video({{"cut.mp4", 600000}}, 0);
  ASSERT_TRUE(player_->play(item, parameters()));
  // Kept from before the failure, so the errors compared below come from the platform player that
  // played the part.
  auto platformPlayer = player_->player();
  auto direct = platformPlayer->currentItem();
  for (int i = 0; i < 300 && direct->status() != PlayerStatus::failed; ++i) playFor(2);
  ASSERT_TRUE(runUntil([&] {
    std::lock_guard lock(delegate_->mutex);
    return !delegate_->errors.empty();
  }, 10));
  EXPECT_EQ(platformPlayer->status(), PlayerStatus::failed);
  ASSERT_TRUE(platformPlayer->error());
  ASSERT_TRUE(player_->error());
  // Domain and code must both match, so a caller sees the platform player's failure and not a
  // substitute.
  EXPECT_EQ(player_->error()->domain(), platformPlayer->error()->domain());
  EXPECT_EQ(player_->error()->code(), platformPlayer->error()->code());
  // The player's own report comes after the item's: nothing is tried twice.
  platform::RunLoop::main().runFor(platform::Seconds(0.2));
  // Locked only after the run loop had its turn, so a second report could have been delivered and
  // would be counted.
  std::lock_guard lock(delegate_->mutex);
  EXPECT_EQ(delegate_->errors.size(), 1u);
}

TEST_F(VideoPlayerTest, TranscodeSessionsStartOffTheMainThreadBeforeThePartsAreQueued) {
  // Closed before play, so the first start is sure to be held.
  media_.holdStarts(true);
  auto item = video({{"long1.mp4", 60000}, {"long2.mp4", 60000}}, 0, false);
  ASSERT_TRUE(player_->play(item, parameters()));
  // The main thread was not held while the server took its time.
  EXPECT_EQ(media_.startsAnswered(), 0);
  // One request is enough here; whether the second is sent while the first is held makes no
  // difference to the test.
  ASSERT_TRUE(runUntil([&] { return media_.startRequests(true) >= 1u; }));
  ASSERT_EQ(player_->currentPlayerItems().size(), 2u);
  EXPECT_FALSE(player_->player()->currentItem()) << "nothing is queued before its session started";
  media_.holdStarts(false);
  // The first item appears in the platform player once the starts are answered, and by then both
  // parts have had their start request.
  ASSERT_TRUE(runUntil([&] { return player_->player()->currentItem() == player_->currentPlayerItems()[0]; }));
  EXPECT_EQ(media_.startRequests(true), 2u);
  EXPECT_EQ(player_->player()->items().size(), 2u);
}

TEST_F(VideoPlayerTest, AStopWhileTheSessionsStartPlaysNothingAfterwards) {
  media_.holdStarts(true);
  auto item = video({{"long1.mp4", 60000}}, 0, false);
  ASSERT_TRUE(player_->play(item, parameters()));
  // The stop must come after the request has reached the server, otherwise there would be no
  // session left over to clean up.
  ASSERT_TRUE(runUntil([&] { return media_.startRequests(true) >= 1u; }));
  player_->stop();
  media_.holdStarts(false);
  ASSERT_TRUE(runUntil([&] { return media_.startsAnswered() == 1; }));
  // The session that nothing will play is stopped.
  ASSERT_TRUE(runUntil([&] { return media_.sessions("stop").size() == 1; }));
  EXPECT_EQ(media_.sessions("stop")[0], UIDevice::currentDevice()->identifier() + "-00");
  // Gives a late completion on the main thread time to queue the part, which the checks below
  // would notice.
  platform::RunLoop::main().runFor(platform::Seconds(0.3));
  EXPECT_FALSE(player_->player()->currentItem());
  EXPECT_EQ(player_->playbackState(), JXCVideoPlaybackState::stopped);
}

}  // namespace
