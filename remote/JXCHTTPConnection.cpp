/*
 * Ties the server's counted keep-awake to the life of a connection: the count goes up before the
 * base class starts the connection and comes down after the base class has ended it. The peer's
 * address is kept under its own lock in between.
 */
#include "remote/JXCHTTPConnection.h"

#include <cassert>

#include "remote/JXCHTTPServer.h"
#include "core/JXCKeepAwake.h"

JXCHTTPConnection::JXCHTTPConnection(platform::HTTPServer& server) : platform::HTTPConnection(server) {
  auto* deviceServer = dynamic_cast<JXCHTTPServer*>(&server);
  assert(deviceServer && "A JXCHTTPConnection is being used with a server that is not a JXCHTTPServer.");
  if (deviceServer) keepAliveManager_ = deviceServer->keepAliveManager();
}

JXCHTTPConnection::~JXCHTTPConnection() = default;

void JXCHTTPConnection::didStart() {
  if (keepAliveManager_) keepAliveManager_->preventSystemSleep();
  platform::HTTPConnection::didStart();
  std::lock_guard lock(mutex_);
  connectedHost_ = peerHost();
}

void JXCHTTPConnection::didDie() {
  {
    // Released before the base class runs its own ending.
    std::lock_guard lock(mutex_);
    connectedHost_.clear();
  }
  platform::HTTPConnection::didDie();
  if (keepAliveManager_) keepAliveManager_->allowSystemSleep();
}

std::string JXCHTTPConnection::connectedHost() const {
  std::lock_guard lock(mutex_);
  return connectedHost_;
}
