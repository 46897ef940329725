// The content manager's library routes as a request handler of the device
// HTTP server: the manager sits on a lower floor, so the server's own
// answers (the device's XML headers, streamed assets) are handed to it here.
#pragma once

#include "platform/Ref.h"
#include "remote/JXCHTTPRequestHandler.h"

class JXContentManager;

class JXCContentManagerRequestHandler : public JXCHTTPRequestHandler {
 public:
  // The shared manager unless another is given.
  explicit JXCContentManagerRequestHandler(Ref<JXContentManager> manager = nullptr);
  ~JXCContentManagerRequestHandler() override;
  void registerRoutesWithServer(JXCHTTPServer& server) override;

 private:
  Ref<JXContentManager> manager_;
};
