// The account service and the online lookup node as the model reaches them.
// They live on the servers floor, which installs them at start-up
// (JXCOnlineService::installInModel), so the model never includes their
// headers. Read by the base object (cloud-sync items, media-flag URLs) and
// by the queue and recommendations roots (their server). Until installed
// there is neither.
//
// Threads: any; install() may run while others read.
#pragma once

#include "platform/Ref.h"

class JXCServer;

struct JXCOnlineServers {
  using Getter = Ref<JXCServer> (*)();
  Getter accountService = nullptr;
  Getter lookupNode = nullptr;

  static void install(JXCOnlineServers servers);
  // The shared account-service client; null until installed.
  static Ref<JXCServer> currentAccountService();
  // The shared lookup node; null until installed.
  static Ref<JXCServer> currentLookupNode();
  // `server` is the account-service client itself (never true for null).
  static bool isAccountService(const Ref<JXCServer>& server);
};
