// The running program as a companion player: zelk-mobile is started with a
// data root of its own and free ports, a loopback media server holds two
// short tracks, and the test sends the controller's commands. Every answer
// comes within the bound, and SIGTERM ends the program.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AudioFixtures.h"
#include "tests/support/HTTPFetch.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZelkMobileProcess.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using zelk::test::fetch;
using zelk::test::Reply;

// A command is answered within this, as a controller waits for it.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kAnswerBound = 5.0;  // instrumented builds run several times slower
#else
constexpr double kAnswerBound = 1.0;
#endif

// A media server with one album of two tracks of a few seconds each: short
// enough to arrive whole at once, so each plays its end out of what it holds.
class MediaServer {
 public:
  MediaServer() {
    zelk::test::ToneSpec spec;
    spec.seconds = 3.0;
    auto bytes = zelk::test::encodeTone(spec);
    const std::string tone(bytes.begin(), bytes.end());
    auto& http = server_.http();
    http.Get("/", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(R"(<MediaContainer machineIdentifier="companion-srv" version="1.0.0.0" friendlyName="Fake"/>)",
                      "text/xml");
    });
    const std::string album =
        "<MediaContainer size=\"2\" machineIdentifier=\"companion-srv\" librarySectionID=\"1\">" + track(11, tone.size()) +
        track(12, tone.size()) + "</MediaContainer>";
    http.Get("/library/metadata/10/children", [album](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(album, "text/xml");
    });
    // A track's own details.
    for (int id : {11, 12}) {
      const std::string details = "<MediaContainer size=\"1\" machineIdentifier=\"companion-srv\">" +
                                  track(id, tone.size()) + "</MediaContainer>";
      http.Get("/library/metadata/" + std::to_string(id), [details](const testhttp::Request&, testhttp::Response& res) {
        res.set_content(details, "text/xml");
      });
    }
    http.Get(R"(/library/parts/(\d+)/file\.mp3)", [tone](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(tone, "audio/mpeg");
    });
    http.Get(R"(/.*)", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content("<MediaContainer/>", "text/xml");
    });
    ok_ = !tone.empty() && server_.start();
  }
  bool ok() const { return ok_; }
  int port() const { return server_.port(); }

 private:
  static std::string track(int id, size_t size) {
    const std::string n = std::to_string(id);
    return "<Track key=\"/library/metadata/" + n + "\" ratingKey=\"" + n + "\" type=\"track\" title=\"Track " + n +
           "\" duration=\"3000\"><Media id=\"" + n + "\" duration=\"3000\" audioCodec=\"mp3\" container=\"mp3\">" +
           "<Part id=\"" + n + "\" key=\"/library/parts/" + n + "/file.mp3\" size=\"" + std::to_string(size) +
           "\" container=\"mp3\" duration=\"3000\"/></Media></Track>";
  }
  zelk::test::LoopbackHTTPServer server_;
  bool ok_ = false;
};

class CompanionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media_.ok());
    program_.emplace(ZELK_MOBILE_BINARY, zelk::test::makeTempDir("companion") + "/data",
                     zelk::test::privatePortsEnvironment());
    ASSERT_TRUE(program_->started());
    port_ = httpServerPort(*program_);
    ASSERT_NE(port_, 0) << program_->output();
  }

  Reply send(const std::string& pathAndQuery, double timeout = kAnswerBound) {
    const char* sep = pathAndQuery.find('?') == std::string::npos ? "?" : "&";
    return fetch("http://127.0.0.1:" + std::to_string(port_) + pathAndQuery + sep +
                     "commandID=" + std::to_string(++commandID_),
                 "GET", {{"X-Zelk-Client-Identifier", "companion-test-controller"}, {"X-Zelk-Device-Name", "Test"}}, {},
                 timeout);
  }
  std::string playMedia(int track) const {
    return "/player/playback/playMedia?machineIdentifier=companion-srv&address=127.0.0.1&port=" +
           std::to_string(media_.port()) + "&containerKey=%2Flibrary%2Fmetadata%2F10%2Fchildren&key=%2Flibrary%2Fmetadata%2F" +
           std::to_string(track) + "&offset=0";
  }
  // The music timeline's state (and its item's key), as a controller polls it.
  std::string musicState(std::string* key = nullptr) {
    Reply reply = send("/player/timeline/poll");
    static const std::regex music("<Timeline [^>]*type=\"music\"[^>]*>");
    static const std::regex state(" state=\"([a-z]+)\"");
    static const std::regex itemKey(" key=\"([^\"]*)\"");
    std::smatch timeline, match;
    if (!reply.ok || !std::regex_search(reply.body, timeline, music)) return "none";
    const std::string element = timeline[0];
    if (key) *key = std::regex_search(element, match, itemKey) ? std::string(match[1]) : std::string();
    return std::regex_search(element, match, state) ? std::string(match[1]) : std::string("none");
  }
  // True once the track with this id plays.
  bool musicPlays(int track) {
    const std::string wanted = "/library/metadata/" + std::to_string(track);
    return zelk::test::runUntil(
        [&] {
          std::string key;
          return musicState(&key) == "playing" && key == wanted;
        },
        10);
  }

  MediaServer media_;
  std::optional<zelk::test::ZelkMobileProcess> program_;
  int port_ = 0;
  int commandID_ = 0;
};

// One step of a controller: a command, a pause of the controller itself, or
// a wait until a track plays.
struct Step {
  std::string path;  // empty: wait
  double wait = 0;
  int playingTrack = 0;
};

TEST_F(CompanionCommandsTest, EveryCommandIsAnsweredAndSIGTERMEndsTheProgram) {
  const Step seek{"/player/playback/seekTo?type=music&offset=1000"};
  const Step pause{"/player/playback/pause?type=music"};
  const Step play{"/player/playback/play?type=music"};
  const Step stop{"/player/playback/stop?type=music"};
  const Step second{playMedia(12)};
  struct Sequence {
    const char* name;
    std::vector<Step> steps;  // after the first track plays
  };
  const std::vector<Sequence> sequences = {
      {"seek, stop", {seek, stop}},
      {"seek during the play-out, stop", {{"", 1.0}, seek, {"", 0.3}, stop}},
      {"pause, play, stop", {pause, play, stop}},
      // Resumed in its last seconds: the track plays out, and the stop after its end.
      {"pause, play, stop after the end", {pause, play, {"", 3.5}, stop}},
      // The second track's playback starts a moment after its answer.
      {"a second track while one plays, pause, stop", {second, {"", 0, 12}, pause, stop}},
      {"stop alone", {stop}},
  };
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    Reply started = send(playMedia(11), kAnswerBound + 2);  // loads the album first
    ASSERT_EQ(started.status, 200) << started.body << started.error.description();
    ASSERT_TRUE(musicPlays(11)) << program_->output();
    for (const auto& step : sequence.steps) {
      if (step.playingTrack) {
        EXPECT_TRUE(musicPlays(step.playingTrack));
        continue;
      }
      if (step.path.empty()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(step.wait));
        continue;
      }
      SCOPED_TRACE(step.path);
      // A second track loads its album before the answer, as the first does.
      const double bound = step.path.find("/playMedia") != std::string::npos ? kAnswerBound + 2 : kAnswerBound;
      Reply reply = send(step.path, bound);
      EXPECT_TRUE(reply.ok) << "no answer within " << bound << " s: " << reply.error.description();
      EXPECT_EQ(reply.status, 200);
      if (!reply.ok) break;
    }
    // The player still takes commands, and stays stopped.
    EXPECT_TRUE(send(stop.path).ok);
    EXPECT_EQ(musicState(), "stopped");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(musicState(), "stopped");
  }
  EXPECT_EQ(program_->terminate(10), 0) << program_->output();
  EXPECT_NE(program_->output().find("zelk-mobile: stopped"), std::string::npos);
}

// A stop sent the moment playMedia is answered comes after the play: the
// play is not left to start behind it. Each time: the first play loads the
// album, a second one plays from what is held.
TEST_F(CompanionCommandsTest, AStopRightAfterPlayMediaIsAnsweredStopsThePlay) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Reply started = send(playMedia(round % 2 ? 12 : 11), kAnswerBound + 2);
    ASSERT_EQ(started.status, 200) << started.body << started.error.description();
    Reply stopped = send("/player/playback/stop?type=music");
    ASSERT_EQ(stopped.status, 200);
    std::this_thread::sleep_for(1500ms);
    EXPECT_NE(musicState(), "playing") << program_->output();
  }
  EXPECT_EQ(program_->terminate(10), 0) << program_->output();
}

// A controller's long poll is held when SIGTERM comes: the program does not
// wait for it to time out (30 s), and the poll is closed at once.
TEST_F(CompanionCommandsTest, SIGTERMDoesNotWaitForAHeldLongPoll) {
  ASSERT_EQ(send("/player/timeline/poll").status, 200);
  std::atomic<bool> ended{false};
  Reply held;
  std::thread poll([&] {
    held = send("/player/timeline/poll?wait=1", 40);
    ended = true;
  });
  std::this_thread::sleep_for(300ms);  // the poll is being held
  EXPECT_FALSE(ended.load());
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(program_->terminate(10), 0) << program_->output();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  poll.join();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

}  // namespace
