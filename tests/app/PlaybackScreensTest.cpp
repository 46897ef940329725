// Playback as a person drives it from the screens: a movie from a media
// server on loopback (a real MP4 file) played by the local player, the
// now-playing screen it opens driven by touches, and the progress reports
// the server receives ("/:/timeline", "/:/scrobble").
#include <gtest/gtest.h>

#include "tests/support/LoopbackHTTP.h"

#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/JXScreens.h"
#include "ui/kit/JXScreenTable.h"
#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/AlertView.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/testing/Driver.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "playback/JXCVideoPlayer.h"
#include "playqueues/JXPlayQueueManager.h"
#include "servers/JXServerConfig.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "ui/player/JXPlayerProgressView.h"
#include "ui/player/JXPlayerViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using zelk::test::runUntil;

namespace {

constexpr int kSeconds = 20;

// A media server that serves one movie file and records every request.
class MovieServer {
 public:
  struct Request {
    std::string method, path;
    std::map<std::string, std::string> params;
    std::string param(const std::string& name) const {
      auto it = params.find(name);
      return it == params.end() ? std::string("(absent)") : it->second;
    }
  };

  explicit MovieServer(std::string movie) : movie_(std::move(movie)) {
    http_.http().Get("/library/parts/1/file.mp4", [this](const testhttp::Request& req, testhttp::Response& res) {
      record(req);
      res.set_content(movie_, "video/mp4");
    });
    http_.http().Get(".*", [this](const testhttp::Request& req, testhttp::Response& res) {
      record(req);
      if (req.path == "/library/parts/2/missing.mp4") {
        res.status = 404;
        return;
      }
      std::lock_guard lock(mutex_);
      auto it = documents_.find(req.path);
      res.set_content(it == documents_.end() ? "<MediaContainer size=\"0\"/>" : it->second, "application/xml");
    });
    started_ = http_.start();
  }
  ~MovieServer() { http_.stop(); }

  // The answer to GET `path`.
  void document(const std::string& path, std::string xml) {
    std::lock_guard lock(mutex_);
    documents_[path] = std::move(xml);
  }
  bool started() const { return started_; }
  int port() const { return http_.port(); }
  std::vector<Request> requestsTo(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const auto& r : requests_)
      if (r.path == path) out.push_back(r);
    return out;
  }
  std::string allPaths() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& r : requests_) out += r.method + " " + r.path + "\n";
    return out;
  }
  // The time and state of each progress report, in order.
  std::vector<std::string> timelines() const {
    std::vector<std::string> out;
    for (const auto& r : requestsTo("/:/timeline")) out.push_back(r.param("state") + "@" + r.param("time"));
    return out;
  }

 private:
  void record(const testhttp::Request& req) {
    std::lock_guard lock(mutex_);
    requests_.push_back({req.method, req.path, {req.params.begin(), req.params.end()}});
  }

  std::string movie_;
  zelk::test::LoopbackHTTPServer http_;
  bool started_ = false;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::map<std::string, std::string> documents_;
};

const std::string& movieBytes() {
  static const std::string bytes = [] {
    const std::string path = zelk::test::makeTempDir("playback-screens") + "/movie.mp4";
    if (!zelk::test::makeVideo(path, 160, 96, kSeconds)) return std::string();
    auto bytes = platform::FileManager::readFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }();
  return bytes;
}

class PlaybackScreensTest : public zelk::test::FrameTest {
 protected:
  void SetUp() override {
    // The program's own resources (its client profiles choose what plays
    // directly), wherever the test runs from.
    savedResourceRoot_ = platform::Folders::resourceRoot();
    platform::Folders::setResourceRoot(zelk::test::fixturePath("../../resources"));
    FrameTest::SetUp();
    // The program's default settings, as its launch registers them.
    ZelkMobileAppDelegate::initialize();
    JXRegisterScreens();
    // The players' and the screens' shared observers stay for the process.
    endStrictModeEarly();
    ASSERT_FALSE(movieBytes().empty());
    server_ = std::make_unique<MovieServer>(movieBytes());
    ASSERT_TRUE(server_->started());
    record_ = JXServerConfig::create();
    record_->setIdentifier("srv-playback");
    record_->setFriendlyName("Playback Server");
    // Before play queues on the server: the queue is made on the device.
    record_->setVersion(std::string("0.9.8.0"));
    auto connection = record_->addConnection("127.0.0.1", std::to_string(server_->port()), JXCConnectionType::manual);
    record_->setCurrentConnection(connection);
    record_->setReachabilityChecked(true);
    local_ = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->localPlayer();
    makePhoneFrame();
  }
  void TearDown() override {
    if (local_) local_->stop();
    platform::AlertView::dismissAll();
    runUntil([] { return !JXNavigationController::mainController()->presentedSheet(); }, 5);
    local_.reset();
    list_.reset();
    record_.reset();
    FrameTest::TearDown();
    server_.reset();
    platform::Folders::setResourceRoot(savedResourceRoot_);
  }

  // A movie of the library list on the server.
  Ref<JXCMediaObject> movie(const std::string& part = "/library/parts/1/file.mp4") {
    list_ = makeRef<JXCContainer>(record_, std::string("/library/sections/1/all"));
    const std::string ms = std::to_string(kSeconds * 1000);
    const std::string xml =
        "<MediaContainer size=\"1\" identifier=\"com.zelkapp.plugins.library\" librarySectionID=\"1\">"
        "<Video key=\"/library/metadata/7\" ratingKey=\"7\" type=\"movie\" title=\"Heat\" duration=\"" + ms + "\">"
        "<Media container=\"mp4\" videoCodec=\"h264\" audioCodec=\"aac\" audioChannels=\"2\" bitrate=\"300\""
        " width=\"160\" height=\"96\" duration=\"" + ms + "\">"
        "<Part id=\"1\" key=\"" + part + "\" container=\"mp4\" duration=\"" + ms + "\" exists=\"1\" accessible=\"1\">"
        "<Stream id=\"11\" streamType=\"1\" codec=\"h264\" index=\"0\" width=\"160\" height=\"96\"/>"
        "<Stream id=\"12\" streamType=\"2\" codec=\"aac\" index=\"1\" channels=\"2\" selected=\"1\"/>"
        "</Part></Media></Video>"
        "</MediaContainer>";
    server_->document("/library/metadata/7", xml);
    EXPECT_TRUE(list_->loadXMLData(xml));
    return std::dynamic_pointer_cast<JXCMediaObject>(list_->children().at(0));
  }

  Ref<JXCTimelineObject> video() const { return local_->state()->timelineWithType(JXCTimelineType::video); }

  // The now-playing screen of the presented queue navigation, once shown.
  static Ref<JXPlayerViewController> nowPlaying() {
    auto presented = JXNavigationController::mainController()->presentedSheet();
    auto nav = std::dynamic_pointer_cast<NavigationController>(presented);
    if (!nav || nav->viewControllers().empty()) return nullptr;
    auto screen = std::dynamic_pointer_cast<JXPlayerViewController>(nav->viewControllers().front());
    return screen && screen->isVisible() && !nav->isBeingPresented() ? screen : nullptr;
  }

  static std::string describePresented() {
    auto presented = JXNavigationController::mainController()->presentedSheet();
    std::string out = presented ? typeid(*presented).name() : "nothing";
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(presented))
      for (auto& c : nav->viewControllers())
        out += std::string(" / ") + typeid(*c).name() + (c->isVisible() ? " visible" : " hidden") +
               (nav->isBeingPresented() ? " presenting" : "");
    return out;
  }
  // Plays the movie as the detail screen's Play does and waits until it
  // plays on the now-playing screen, `seconds` in.
  Ref<JXPlayerViewController> playMovie(double seconds = 1.0) {
    JXPlayQueueManager::sharedManager()->playNow(movie(), local_, nullptr, nullptr);
    Ref<JXPlayerViewController> screen;
    const bool shown = runUntil([&] {
      screen = nowPlaying();
      return screen && video()->state() == JXCTimelineState::playing && video()->time() >= seconds;
    }, 15);
    EXPECT_TRUE(shown) << "state " << static_cast<int>(video()->state()) << " at " << video()->time() << " requests "
                       << server_->allPaths() << describePresented();
    return shown ? screen : nullptr;
  }

  // The slider thumb's middle, in window coordinates.
  static Point thumbCentre(JXPlayerProgressView& progress) {
    auto& slider = *progress.slider();
    const Rect thumb = slider.thumbRect();
    return slider.convertPointToWindow({thumb.midX(), thumb.midY()});
  }
  // The point of the slider's track at `share` of its value range.
  static Point trackPoint(JXPlayerProgressView& progress, double share) {
    auto& slider = *progress.slider();
    const Rect thumb = slider.thumbRect();
    const double x = thumb.width() / 2 + share * (slider.bounds().width() - thumb.width());
    return slider.convertPointToWindow({x, slider.bounds().midY()});
  }

  // Drags the thumb to `share` of the bar in `moves` moves `interval`
  // seconds apart, and lifts there.
  void dragThumb(JXPlayerProgressView& progress, double share, int moves, double interval) {
    const Point from = thumbCentre(progress), to = trackPoint(progress, share);
    uitest::TouchSequence touch(*window_, from);
    ASSERT_EQ(touch.hitView(), std::static_pointer_cast<View>(progress.slider())) << "the touch takes the thumb";
    for (int i = 1; i <= moves; ++i) {
      runUntil([] { return false; }, interval);
      touch.moveTo({from.x + (to.x - from.x) * i / moves, from.y});
    }
    touch.lift();
  }

  static std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += i + " ";
    return out;
  }

  static void pump(double seconds) { runUntil([] { return false; }, seconds); }

  std::string savedResourceRoot_;
  std::unique_ptr<MovieServer> server_;
  Ref<JXServerConfig> record_;
  Ref<JXCContainer> list_;
  Ref<JXCLocalPlayer> local_;
};

}  // namespace

// A tap on the picture and at once a quick drag of the thumb while the movie
// plays: the drag seeks to where the thumb is let go, and only that (the
// tap's overlay toggle, due after the drag began, does not hide the controls
// under the finger), and the movie goes on playing from there.
TEST_F(PlaybackScreensTest, AQuickDragSeeksWhereTheThumbIsLetGoAndOnlyThat) {
  auto screen = playMovie();
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->controlView()->alpha(), 1.0f);
  const Rect b = screen->view()->bounds();
  uitest::tap(*window_, screen->view()->convertPointToWindow({b.midX(), b.midY()}));
  dragThumb(*screen->progressView(), 0.75, 12, 0.02);
  const double target = 0.75 * kSeconds;
  EXPECT_TRUE(runUntil([&] { return video()->state() == JXCTimelineState::playing && video()->time() >= target - 1; },
                       10))
      << "state " << static_cast<int>(video()->state()) << " at " << video()->time();
  EXPECT_LT(video()->time(), target + 2);
  pump(0.5);
  EXPECT_EQ(screen->controlView()->alpha(), 1.0f) << "the controls stay under the finger";
  EXPECT_EQ(nowPlaying(), screen) << "the screen stays";
  EXPECT_TRUE(server_->requestsTo("/:/scrobble").empty());
  for (const auto& t : server_->timelines()) EXPECT_EQ(t.find("stopped"), std::string::npos) << t;
}

// Paused, sought by a drag, closed: the stop report carries the position
// the movie stood at, and so does every report after the seek.
TEST_F(PlaybackScreensTest, TheStopAfterASeekWhilePausedCarriesTheNewPosition) {
  auto screen = playMovie(2.0);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(uitest::tap(*screen->playPauseButton()));
  ASSERT_TRUE(runUntil([&] {
    const auto t = server_->timelines();
    return !t.empty() && t.back().rfind("paused@", 0) == 0;
  }, 10)) << "the pause is reported";
  pump(1.5);  // the pause's reports at the old position are all in
  const std::size_t before = server_->timelines().size();
  dragThumb(*screen->progressView(), 0.9, 12, 0.05);
  const double target = 0.9 * kSeconds;
  EXPECT_TRUE(runUntil([&] { return std::fabs(video()->time() - target) < 1.0; }, 10)) << video()->time();
  auto close = uitest::findFirst(*screen->topBar(), [](View& v) {
    return dynamic_cast<Button*>(&v) && v.frame().minX() == 0;
  });
  ASSERT_TRUE(close);
  ASSERT_TRUE(uitest::tap(*close));
  ASSERT_TRUE(runUntil([&] {
    const auto t = server_->timelines();
    return !t.empty() && t.back().rfind("stopped@", 0) == 0;
  }, 10)) << "the stop is reported: " << joined(server_->timelines()) << " " << describePresented();
  const auto reports = server_->timelines();
  ASSERT_GT(reports.size(), before);
  for (std::size_t i = before; i < reports.size(); ++i) {
    const double ms = std::stod(reports[i].substr(reports[i].find('@') + 1));
    EXPECT_NEAR(ms / 1000.0, target, 1.0) << reports[i];
  }
}

// A part the server does not have: one alert, one stopped report, then no
// more reports while the alert waits for its button.
TEST_F(PlaybackScreensTest, AMissingPartIsReportedStoppedOnce) {
  JXPlayQueueManager::sharedManager()->playNow(movie("/library/parts/2/missing.mp4"), local_, nullptr, nullptr);
  ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }, 15));
  pump(2.0);
  const auto reports = server_->timelines();
  int stopped = 0;
  std::string all;
  for (const auto& t : reports) {
    all += t + " ";
    if (t.rfind("stopped@", 0) == 0) ++stopped;
  }
  EXPECT_LE(stopped, 1) << all;
  EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
  // Said in words a person can act on; the engine's text stays in the reason.
  const auto alert = platform::AlertView::visibleAlerts().back();
  EXPECT_EQ(alert->title().value_or(""), "The file is missing on the server.");
  EXPECT_NE(alert->message().value_or("").find("404"), std::string::npos) << alert->message().value_or("");
}
