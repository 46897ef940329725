// One connection of the device HTTP server: holds the server's counted
// keep-awake from its start to its end, and remembers the peer's address.
//
// didStart()/didDie() run on the server's io threads; connectedHost() may be
// read from any thread (route closures read it through the response).
#pragma once

#include <mutex>
#include <string>

#include "platform/HTTPServer.h"

class JXCKeepAwake;

class JXCHTTPConnection : public platform::HTTPConnection {
 public:
  // `server` must be a JXCHTTPServer (a programmer error otherwise).
  explicit JXCHTTPConnection(platform::HTTPServer& server);
  ~JXCHTTPConnection() override;

  // preventSystemSleep, then connectedHost = the peer's address.
  void didStart() override;
  // connectedHost = nothing, then allowSystemSleep.
  void didDie() override;

  // The peer's IP address text while the connection lives; empty otherwise.
  std::string connectedHost() const;

 private:
  Ref<JXCKeepAwake> keepAliveManager_;
  mutable std::mutex mutex_;
  std::string connectedHost_;
};
