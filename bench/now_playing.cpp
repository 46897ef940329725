// The now-playing screen's first appearance: the screen made for this
// device's player with a realistic state (a movie or a track playing part
// way, its titles, the controllable words, a poster), its first layout for
// the device and orientation, and then the picture of that first frame.
// "first layout" times making the screen and laying it out; "layout and
// render" adds drawing the laid-out view tree once, as the first display
// pass does. Each iteration makes a new screen, so nothing is warm but the
// shared images.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "bench/BenchDataRoot.h"
#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/DeviceProfile.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/render/Renderer.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "servers/JXServer.h"
#include "ui/kit/JXKitImages.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/objectviews/JXImageView.h"
#include "ui/player/JXPlayerImages.h"
#include "ui/player/JXPlayerViewController.h"
#include "ui/remote/JXDirectionalPadView.h"

namespace {

using platform::ui::InterfaceOrientation;
using platform::ui::Rect;

class NamedServer : public JXServer {
 public:
  std::optional<std::string> identifier() const override { return std::string("bench"); }
  std::optional<std::string> friendlyName() const override { return std::string("Bench"); }
  std::optional<std::string> urlString() const override { return std::string("http://127.0.0.1:1"); }
  std::optional<platform::Dictionary> currentConnection() const override { return platform::Dictionary{}; }
};

Ref<JXCMediaObject> item(const std::string& xml) {
  static auto server = makeRef<NamedServer>();
  static std::vector<Ref<JXCContainer>> kept;
  auto container = makeRef<JXCContainer>(server, std::string("/library/metadata/7"));
  container->loadXMLData("<MediaContainer>" + xml + "</MediaContainer>");
  kept.push_back(container);
  return std::dynamic_pointer_cast<JXCMediaObject>(container->children().at(0));
}

void setUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  registerKitImages();
  registerPlayerImages();
  registerRemoteImages();
  UIButton::install();
}

// What the local player shows: a movie 20 minutes in, or a track of an
// album, both playing with the commands a local timeline offers.
void playState(JXCTimelineType type) {
  auto local = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->localPlayer();
  auto state = local->state();
  for (auto t : {JXCTimelineType::video, JXCTimelineType::music, JXCTimelineType::photo})
    state->timelineWithType(t)->setState(JXCTimelineState::stopped);
  auto timeline = state->timelineWithType(type);
  timeline->setState(JXCTimelineState::playing);
  timeline->setControllable(
      std::vector<std::string>{"skipNext", "skipPrevious", "stepBack", "stepForward", "seekTo", "shuffle", "repeat",
                               "volume"});
  if (type == JXCTimelineType::video) {
    timeline->setDuration(6960);
    timeline->setTime(1234);
    state->setVideoMetadata(item(
        "<Video type=\"movie\" key=\"/library/metadata/7\" ratingKey=\"7\" title=\"Arrival\" year=\"2016\" "
        "duration=\"6960000\" thumb=\"/library/metadata/7/thumb\" art=\"/library/metadata/7/art\"/>"));
  } else {
    timeline->setDuration(330);
    timeline->setTime(95);
    state->setAudioMetadata(item(
        "<Track type=\"track\" key=\"/library/metadata/44\" ratingKey=\"44\" title=\"Teardrop\" "
        "grandparentTitle=\"Massive Attack\" parentTitle=\"Mezzanine\" index=\"3\" duration=\"330000\" "
        "parentThumb=\"/library/metadata/40/thumb\"/>"));
  }
}

struct Device {
  bool tablet;
  InterfaceOrientation orientation;
  double w, h;
};

Device device(long code) {
  switch (code) {
    case 0: return {false, InterfaceOrientation::portrait, 320, 568};
    case 1: return {false, InterfaceOrientation::landscapeLeft, 568, 320};
    default: return {true, InterfaceOrientation::landscapeLeft, 1024, 768};
  }
}

void firstFrame(benchmark::State& state, bool render) {
  setUpOnce();
  const JXCTimelineType type = state.range(0) == 0 ? JXCTimelineType::video : JXCTimelineType::music;
  const Device d = device(state.range(1));
  platform::DeviceProfile::setCurrent(d.tablet ? platform::ui::tabletProfile() : platform::ui::phoneProfile());
  playState(type);
  auto local = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->localPlayer();
  static const Ref<platform::ui::Image> poster =
      UIImage::jx_imageWithColor(platform::ui::Color{0.8f, 0.45f, 0.2f, 1}, {300, 450});
  double pixels = 0;
  for (auto _ : state) {
    auto screen = JXBasePlayerViewController::withPlayer<JXPlayerViewController>(local, type);
    screen->view()->setFrame(Rect::make(0, 0, d.w, d.h));
    screen->posterImageView()->setImage(poster);
    screen->layoutViewsForInterfaceOrientation(d.orientation, Rect::make(0, 0, d.w, d.h));
    if (render) {
      auto picture = platform::ui::Renderer::renderView(*screen->view());
      pixels = picture ? picture->size().width * picture->size().height : 0;
      benchmark::DoNotOptimize(picture);
    }
    benchmark::DoNotOptimize(screen);
  }
  if (render) state.counters["points"] = pixels;
  platform::DeviceProfile::resetCurrent();
}

void BM_NowPlayingFirstLayout(benchmark::State& state) { firstFrame(state, false); }
void BM_NowPlayingFirstLayoutAndRender(benchmark::State& state) { firstFrame(state, true); }

// content: 0 video, 1 music; device: 0 phone portrait, 1 phone landscape,
// 2 tablet landscape.
BENCHMARK(BM_NowPlayingFirstLayout)
    ->ArgNames({"content", "device"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NowPlayingFirstLayoutAndRender)
    ->ArgNames({"content", "device"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv); }
