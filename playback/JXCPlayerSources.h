// How the player manager reaches what finds players on floors above it:
// - the connection class of LAN players (the companion protocol, remote/),
//   made from a discovered player service;
// - further sources of players (cast receivers), each a scanner that the
//   manager starts and stops with the casting switch. A factory registered
//   here is asked once by every manager at its creation.
// The shell installs both at start-up (app/ZelkMobileStartup.cpp). Until
// then LAN players are not listed and there are no other sources.
//
// Threads: any; install() may run while others read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Ref.h"

class JXCPlayerConnection;
class JXCPlayerManager;
class JXCService;

// A scanner of players: found and lost players go to the manager's
// addOrMergeConnection / removeConnection under its list lock
// (JXCPlayerManager::withPlayerListLock). Started and stopped on the main
// queue only.
class JXCPlayerSource {
 public:
  virtual ~JXCPlayerSource();
  virtual std::string name() const = 0;
  virtual void startScan() = 0;
  virtual void stopScan() = 0;
  virtual bool isScanning() const = 0;
};

struct JXCPlayerSources {
  using LANConnectionMaker = Ref<JXCPlayerConnection> (*)(const Ref<JXCService>& service);
  using SourceFactory = std::function<Ref<JXCPlayerSource>(const Ref<JXCPlayerManager>& manager)>;

  static void installLANConnectionMaker(LANConnectionMaker maker);
  static LANConnectionMaker lanConnectionMaker();
  static void addSourceFactory(SourceFactory factory);
  static std::vector<SourceFactory> sourceFactories();
  // Forgets the factories (tests).
  static void removeSourceFactories();
};
