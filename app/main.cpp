// Program entry: sets up the data root, logging and the main run loop, and
// runs until SIGINT or SIGTERM, then ends in order (platform/Shutdown.h).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCKeepAwake.h"
#include "app/ZelkMobileStartup.h"
#include "core/JXCNetworkEndpoints.h"
#include "platform/AudioOutput.h"
#include "platform/Dispatch.h"
#include "platform/Folders.h"
#include "platform/RunLoop.h"
#include "remote/JXCHTTPServer.h"
#include "sync/JXCSyncManager.h"
#include "platform/Shutdown.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: zelk-mobile [--data-root DIR] [--loopback | --lan] [--audio-output=SINK]\n"
               "  --data-root DIR  keep all files below DIR (or set ZELK_DATA_ROOT)\n"
               "  --loopback       discovery and services on 127.0.0.1 only (default)\n"
               "  --lan            discovery on the real local network; the HTTP server\n"
               "                   listens on every interface\n"
               "  --audio-output=auto|alsa|null|wav:PATH\n"
               "                   where sound goes: null (default) plays silently in real\n"
               "                   time, alsa the default ALSA device, auto ALSA when a\n"
               "                   card opens, wav:PATH a 48 kHz float WAV file\n"
               "  (ZELK_DEVICE_SERVER_PORT sets the HTTP server's port, 32400 by default)\n");
}

}  // namespace

int main(int argc, char** argv) {
  registerSubsystems();
  bool lan = false;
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
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }

  // The packaged resources are installed beside the program.
  if (const char* env = std::getenv("ZELK_RESOURCES"); !env || !*env) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) platform::Folders::setResourceRoot((self.parent_path() / "resources").string());
  }

  // Unless asked for the real network, everything the client sends on its own
  // (discovery, account service, lookup node, remote log) stays on loopback.
  if (!lan) JXCNetworkEndpoints::confineToLoopback();

  // Signals arrive on a file descriptor that a helper thread reads, so the
  // main loop stops from its own thread.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  int sfd = signalfd(-1, &mask, SFD_CLOEXEC);
  std::thread([sfd] {
    signalfd_siginfo info;
    if (read(sfd, &info, sizeof info) == sizeof info)
      platform::DispatchQueue::main().async([] { platform::RunLoop::main().stop(); });
  }).detach();

  std::printf("zelk-mobile: data root %s\n", platform::Folders::dataRoot().c_str());
  std::printf("zelk-mobile: audio output %s\n", platform::AudioOutput::currentDescription().c_str());
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  // Sync runs hold the same counted keep-awake as the HTTP server's connections.
  JXCSyncManager::sharedManager()->setKeepAliveManager(delegate->keepAliveManager());
  delegate->setupHTTPServer();
  delegate->setupServiceAdvertizers();
  if (auto server = delegate->httpServer(); server && server->isRunning())
    std::printf("zelk-mobile: HTTP server on %s:%u\n", server->listenAddress().c_str(),
                static_cast<unsigned>(server->listeningPort()));
  else
    std::printf("zelk-mobile: HTTP server not running\n");
  std::fflush(stdout);
  platform::RunLoop::main().run();
  if (auto server = delegate->httpServer()) server->stop();
  platform::AudioOutput::install(nullptr);  // a WAV file gets its final header
  // The orderly end: last saves, background work finished, pool joined.
  const bool joined = platform::shutdown();
  std::printf("zelk-mobile: stopped\n");
  if (!joined) platform::endProcessNow(0);
  return 0;
}
