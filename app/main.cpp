// Program entry: options, data root, the launch on the main run loop, the
// lifecycle signals, and the orderly end on SIGINT or SIGTERM
// (platform/Shutdown.h).
//
// Signals arrive on a file descriptor that a helper thread reads:
// SIGTSTP moves the application to the background and SIGCONT back to the
// front (platform/ApplicationLifecycle.h), SIGUSR1 is a background fetch,
// SIGUSR2 writes what the screen shows to "<data root>/tmp/screen.txt"
// (platform/ui/host/ScreenDump.h); SIGINT and SIGTERM stop the main loop. The process itself keeps running in the background.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

#include "app/ZelkMobileAppDelegate.h"
#include "app/ZelkMobileStartup.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIApplication.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/AudioOutput.h"
#include "platform/DeviceProfile.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Logging.h"
#include "platform/NetworkMonitor.h"
#include "platform/RunLoop.h"
#include "platform/URLConnection.h"
#include "platform/Shutdown.h"
#include "platform/UserDefaults.h"
#include "platform/ui/app/StatusBarClock.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/host/LiveWindow.h"
#include "platform/ui/host/ScreenDump.h"
#include "remote/JXCHTTPServer.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: zelk-mobile [--data-root DIR] [--loopback | --lan] [--audio-output=SINK] [--window]\n"
               "                   [--window-scale N]\n"
               "                   [--device phone|tablet]\n"
               "                   [--device-name NAME]\n"
               "  --data-root DIR  keep all files below DIR (or set ZELK_DATA_ROOT)\n"
               "  --loopback       discovery and services on 127.0.0.1 only (default)\n"
               "  --lan            discovery on the real local network; the HTTP server\n"
               "                   listens on every interface\n"
               "  --audio-output=auto|alsa|null|wav:PATH\n"
               "                   where sound goes: null (default) plays silently in real\n"
               "                   time, alsa the default ALSA device, auto ALSA when a\n"
               "                   card opens, wav:PATH a 48 kHz float WAV file\n"
               "  --window         show the screen in a desktop window (mouse: one finger,\n"
               "                   keys: the field being edited); headless by default\n"
               "  --window-scale N the window's pixels per point at the start, e.g. 2 on a\n"
               "                   high-density screen (or set ZELK_WINDOW_SCALE; 1 by\n"
               "                   default); the screen is drawn to fit any window size\n"
               "  --device phone|tablet\n"
               "                   the device this machine stands in for: a phone (320 x 568,\n"
               "                   the default) or a tablet (768 x 1024); or set ZELK_DEVICE\n"
               "  (ZELK_SYSTEM_VERSION chooses an older system look, such as 7.0 or 6.1;\n"
               "   the newest, 8.0, by default; ZELK_STATUS_BAR_TIME a fixed time text\n"
               "   for the window's status bar in place of the local time)\n"
               "  --device-name NAME\n"
               "                   the name this device shows to servers and controllers\n"
               "                   (or set ZELK_DEVICE_NAME); the host name by default\n"
               "  (ZELK_DEVICE_SERVER_PORT sets the HTTP server's port, 32400 by default)\n"
               "  signals: SIGTSTP to the background, SIGCONT back, SIGUSR1 a background\n"
               "  fetch, SIGUSR2 writes what the screen shows to <data root>/tmp/screen.txt,\n"
               "  SIGINT/SIGTERM end\n");
}

// Notices on standard output read "zelk-mobile: <text>".
class NoticeFormatter final : public platform::LogFormatter {
 public:
  std::string formatLogMessage(const platform::LogMessage& message) override { return "zelk-mobile: " + message.text; }
};

// What the screen shows, written whole (a reader never sees half of it).
void writeScreenDump() {
  const std::string path = platform::FileManager::appendingPathComponent(platform::Folders::temporary(), "screen.txt");
  platform::Error error;
  if (!platform::FileManager::writeAtomically(path, platform::ui::screenDumpText(), &error))
    ZLOG_NOTICE("screen not written to %@: %@", path, error.description());
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that hangs up makes a write fail with EPIPE instead of ending
  // the program: sendfile (the device server's file answers) has no
  // MSG_NOSIGNAL.
  std::signal(SIGPIPE, SIG_IGN);
  registerSubsystems();
  // The program measures text in the face it draws (tests keep fixed metrics).
  platform::ui::TextMetrics::setCurrent(std::make_shared<platform::ui::PangoTextMetrics>());
  bool lan = false;
  bool window = false;
  std::string windowScale;
  if (const char* env = std::getenv("ZELK_WINDOW_SCALE"); env && *env) windowScale = env;
  std::optional<platform::InterfaceIdiom> device;
  // Two nodes on one machine would both carry the host's name.
  std::optional<std::string> deviceName;
  if (const char* env = std::getenv("ZELK_DEVICE_NAME"); env && *env) deviceName = env;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--data-root" && i + 1 < argc) {
      platform::Folders::setDataRoot(argv[++i]);
    } else if (arg.rfind("--data-root=", 0) == 0) {
      platform::Folders::setDataRoot(arg.substr(12));
    } else if (arg == "--loopback") {
      lan = false;
    } else if (arg == "--lan") {
      lan = true;
    } else if (arg.rfind("--audio-output=", 0) == 0) {
      std::string error;
      auto output = platform::AudioOutput::fromSpec(arg.substr(15), &error);
      if (!output) {
        std::fprintf(stderr, "zelk-mobile: %s\n", error.c_str());
        return 2;
      }
      platform::AudioOutput::install(std::move(output));
    } else if (arg == "--window") {
      window = true;
    } else if (arg == "--window-scale" && i + 1 < argc) {
      windowScale = argv[++i];
    } else if (arg.rfind("--window-scale=", 0) == 0) {
      windowScale = arg.substr(15);
    } else if (arg == "--device" || arg.rfind("--device=", 0) == 0) {
      std::string name = arg == "--device" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(9);
      device = platform::DeviceProfile::parseIdiom(name);
      if (!device) {
        std::fprintf(stderr, "zelk-mobile: --device is \"%s\": it is phone or tablet\n", name.c_str());
        return 2;
      }
    } else if (arg == "--device-name" && i + 1 < argc) {
      deviceName = argv[++i];
    } else if (arg.rfind("--device-name=", 0) == 0) {
      deviceName = arg.substr(14);
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }

  // The device and system this machine stands in for, before anything reads them.
  {
    std::string error;
    if (!device) device = platform::DeviceProfile::idiomFromEnvironment(&error);
    if (error.empty()) platform::DeviceProfile::systemVersionFromEnvironment(&error);
    if (!error.empty()) {
      std::fprintf(stderr, "zelk-mobile: %s\n", error.c_str());
      return 2;
    }
    auto profile = platform::DeviceProfile::fromSystem();
    if (device) profile.becomeDevice(*device);
    if (deviceName && !deviceName->empty()) profile.name = *deviceName;
    platform::DeviceProfile::setCurrent(std::move(profile));
  }

  // The packaged resources are installed beside the program.
  if (const char* env = std::getenv("ZELK_RESOURCES"); !env || !*env) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) platform::Folders::setResourceRoot((self.parent_path() / "resources").string());
  }

  // A deployment's own certificate authorities (a PEM bundle) in place of
  // the system's; verification itself stays on.
  if (const char* env = std::getenv("ZELK_TRUSTED_CERTIFICATES"); env && *env)
    platform::URLConnection::setTrustedCertificatesFile(env);

  // Unless asked for the real network, everything the client sends on its own
  // (discovery, account service, lookup node, remote log) stays on loopback.
  if (!lan) JXCNetworkEndpoints::confineToLoopback();

  sigset_t mask;
  sigemptyset(&mask);
  for (int signal : {SIGINT, SIGTERM, SIGTSTP, SIGCONT, SIGUSR1, SIGUSR2}) sigaddset(&mask, signal);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  int sfd = signalfd(-1, &mask, SFD_CLOEXEC);
  std::thread([sfd] {
    signalfd_siginfo info;
    while (read(sfd, &info, sizeof info) == sizeof info) {
      auto& lifecycle = platform::ApplicationLifecycle::shared();
      if (info.ssi_signo == SIGTSTP) {
        lifecycle.enterBackground();
      } else if (info.ssi_signo == SIGCONT) {
        if (lifecycle.state() == platform::ApplicationState::background) lifecycle.becomeActive();
      } else if (info.ssi_signo == SIGUSR1) {
        lifecycle.performBackgroundFetch([](int result) { ZLOG_NOTICE("background fetch answered %d", result); });
      } else if (info.ssi_signo == SIGUSR2) {
        platform::DispatchQueue::main().async(writeScreenDump);
      } else {
        platform::DispatchQueue::main().async([] { platform::RunLoop::main().stop(); });
        return;
      }
    }
  }).detach();

  auto out = platform::StandardOutputLogger::shared();
  out->setFormatter(std::make_shared<NoticeFormatter>());
  platform::Log::addLogger(out);
  ZLOG_NOTICE("data root %@", platform::Folders::dataRoot());
  ZLOG_NOTICE("audio output %@", platform::AudioOutput::currentDescription());

  // In loopback mode the loopback is this node's local network.
  platform::NetworkMonitor::followSystemNetwork(!lan);

  // The launch is the main loop's first work, so the loop turns at once.
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  delegate->attachToLifecycle();
  platform::DispatchQueue::main().async([delegate] {
    delegate->applicationDidFinishLaunching();
    platform::ApplicationLifecycle::shared().becomeActive();
  });
  // The desktop window follows the key window; closing it ends the program.
  std::unique_ptr<platform::ui::LiveWindow> live;
  if (window) {
    double scale = 1;
    if (!windowScale.empty()) {
      char* end = nullptr;
      scale = std::strtod(windowScale.c_str(), &end);
      if (end == windowScale.c_str() || *end || !(scale >= 0.25 && scale <= 8)) {
        std::fprintf(stderr, "zelk-mobile: --window-scale: \"%s\" is not a scale from 0.25 to 8\n",
                     windowScale.c_str());
        return 2;
      }
    }
    std::string error;
    live = platform::ui::LiveWindow::open({scale, "zelk-mobile"}, &error);
    if (!live) {
      std::fprintf(stderr, "zelk-mobile: --window: %s\n", error.c_str());
      return 2;
    }
    live->start();
    UIApplication::sharedApplication().setHasScreen(true);
    // The status bar tells the time of this machine, minute by minute (a
    // fixed text for screenshots that should not change).
    if (const char* fixed = std::getenv("ZELK_STATUS_BAR_TIME"); fixed && *fixed)
      platform::ui::StatusBarClock::setFixedTime(std::string(fixed));
    else
      platform::ui::StatusBarClock::startMinuteTimer();
  }
  platform::RunLoop::main().run();
  platform::ui::StatusBarClock::stopMinuteTimer();
  live.reset();

  ZLOG_NOTICE("stopping");
  if (auto server = delegate->httpServer()) server->close();
  platform::AudioOutput::install(nullptr);  // a WAV file gets its final header
  platform::UserDefaults::standard().synchronize();
  // The orderly end: last saves, background work finished, pool joined.
  const bool joined = platform::shutdown();
  if (!joined) ZLOG_NOTICE("background work still running at the end");
  ZLOG_NOTICE("stopped");
  if (!joined) platform::endProcessNow(0);
  return 0;
}
