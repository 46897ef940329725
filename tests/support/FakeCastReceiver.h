// A scriptable cast receiver for tests: a TLS server on 127.0.0.1 (port 0)
// with a certificate made for each run, speaking the cast frames of
// platform/cast/CastFrame.h on its own io thread.
//
// It answers the platform connection, heartbeat, receiver and media
// namespaces as a receiver does, records every message it gets, and does
// what the script says: launch or not (LAUNCH_ERROR "NOT_FOUND"), a player
// state sequence after LOAD, a delay before each answer, silence, a failed
// LOAD, no heartbeat answers. Actions (drop the sockets, stop the
// application, change the volume, send a media status) may be called from
// the test's thread at any time. The destructor stops everything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cast/CastFrame.h"

namespace zelk::test {

class FakeCastReceiver {
 public:
  struct Script {
    std::set<std::string> launchableApps;
    bool answerHeartbeat = true;
    bool answerRequests = true;          // false: receiver and media requests go unanswered
    int replyDelayMilliseconds = 0;      // real time, before every answer
    std::vector<std::string> statesAfterLoad{"BUFFERING", "PLAYING"};
    bool failLoads = false;
    nlohmann::json statusCustomData;     // sent in every media status when not null
  };

  FakeCastReceiver();
  ~FakeCastReceiver();
  FakeCastReceiver(const FakeCastReceiver&) = delete;
  FakeCastReceiver& operator=(const FakeCastReceiver&) = delete;

  std::uint16_t port() const;
  void setScript(Script script);
  // A new key and certificate for connections accepted from now on.
  void regenerateCertificate();
  std::vector<std::uint8_t> certificateDER() const;

  void dropConnections();
  void stopApplication();  // the application ends; a RECEIVER_STATUS tells the senders
  void setVolume(float level);
  // A MEDIA_STATUS to every sender of the application, unasked.
  void sendMediaStatus(const std::string& playerState, double currentTime,
                       const std::string& idleReason = {});

  std::vector<platform::cast::CastMessage> received() const;
  // Parsed payloads of the messages received on a namespace, in order.
  std::vector<nlohmann::json> receivedJSON(const std::string& nameSpace) const;
  std::size_t connectionCount() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace zelk::test
