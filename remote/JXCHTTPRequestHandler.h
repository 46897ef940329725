// A provider of routes of the device HTTP server. The server calls
// registerRoutesWithServer() once, when the handler is added, and keeps the
// handler for its own life. Route closures run on the server's connection
// queue, several at once; they must not hold the server strongly.
#pragma once

class JXCHTTPServer;

class JXCHTTPRequestHandler {
 public:
  virtual ~JXCHTTPRequestHandler();
  virtual void registerRoutesWithServer(JXCHTTPServer& server) = 0;
};
