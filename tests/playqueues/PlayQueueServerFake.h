// A media server on 127.0.0.1 that answers the play-queue and playlist
// requests as the real one does (a queue window, or a playlist element),
// records every request (method, path, raw target, decoded query), and lets
// a test set the answer of one method and path. Plus the fixture of the
// manager's tests: the manager's services played by recorders and a player
// with its queue group.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/JXCDispatch.h"
#include "model/JXCMediaObject.h"
#include "playback/JXCPlayer.h"
#include "platform/Dispatch.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXPlayQueueManager.h"
#include "servers/JXServerConfig.h"
#include "tests/playqueues/PlayQueueTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace zelk::test {

// A queue window of three movies, items 101-103, the second selected.
inline std::string queueWindow(int iden = 12, const std::string& extra = "") {
  return "<MediaContainer playQueueID=\"" + std::to_string(iden) +
         "\" playQueueVersion=\"2\" playQueueSelectedItemID=\"102\" playQueueSelectedItemOffset=\"1\" "
         "playQueueTotalCount=\"3\"" + extra + ">"
         "<Video key=\"/library/metadata/1\" type=\"movie\" title=\"One\" playQueueItemID=\"101\"/>"
         "<Video key=\"/library/metadata/2\" type=\"movie\" title=\"Two\" playQueueItemID=\"102\"/>"
         "<Video key=\"/library/metadata/3\" type=\"movie\" title=\"Three\" playQueueItemID=\"103\"/>"
         "</MediaContainer>";
}

inline std::string playlistAnswer(int ratingKey = 34) {
  return "<MediaContainer size=\"1\"><Playlist ratingKey=\"" + std::to_string(ratingKey) +
         "\" key=\"/playlists/" + std::to_string(ratingKey) +
         "/items\" title=\"Mix\" playlistType=\"audio\" smart=\"0\"/></MediaContainer>";
}

class FakeMediaServer {
 public:
  struct Request {
    std::string method, path, target;
    std::multimap<std::string, std::string> params;
    std::string param(const std::string& name) const {
      auto it = params.find(name);
      return it == params.end() ? std::string("(absent)") : it->second;
    }
    bool has(const std::string& name) const { return params.count(name) > 0; }
  };
  struct Answer {
    int status = 200;
    std::string body;
  };

  FakeMediaServer() {
    auto handler = [this](const testhttp::Request& req, testhttp::Response& res) {
      Answer answer = answerFor(req.method, req.path);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back({req.method, req.path, req.target, {req.params.begin(), req.params.end()}});
      }
      res.status = answer.status;
      res.set_content(answer.body, "application/xml");
    };
    http_.http().Get(".*", handler);
    http_.http().Post(".*", handler);
    http_.http().Put(".*", handler);
    http_.http().Delete(".*", handler);
    started_ = http_.start();
  }

  bool started() const { return started_; }
  int port() const { return http_.port(); }

  // The answer to one method and path (the query is not part of the match).
  void answer(const std::string& method, const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[method + " " + path] = {status, std::move(body)};
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<Request> requestsTo(const std::string& method, const std::string& path) const {
    std::vector<Request> out;
    for (const auto& r : requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }
  // The one request of the method; fails the test otherwise.
  Request only(const std::string& method) const {
    std::vector<Request> out;
    for (const auto& r : requests())
      if (r.method == method) out.push_back(r);
    EXPECT_EQ(out.size(), 1u) << "requests with " << method;
    return out.empty() ? Request{} : out.front();
  }

  // A media-server record on this fake, reachable, of that version.
  Ref<JXServerConfig> record(const std::string& identifier = "srv-pq", std::optional<std::string> version = "0.9.9.13",
                             std::optional<std::string> serverClass = std::nullopt) {
    auto server = JXServerConfig::create();
    server->setIdentifier(identifier);
    server->setFriendlyName("Queue Server");
    server->setVersion(std::move(version));
    server->setServerClass(std::move(serverClass));
    auto connection = server->addConnection("127.0.0.1", std::to_string(port()), JXCConnectionType::manual);
    server->setCurrentConnection(connection);
    server->setReachabilityChecked(true);
    return server;
  }

 private:
  Answer answerFor(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    if (auto it = answers_.find(method + " " + path); it != answers_.end()) return it->second;
    if (path.starts_with("/playlists")) return {200, playlistAnswer()};
    return {200, queueWindow()};
  }

  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::map<std::string, Answer> answers_;
  LoopbackHTTPServer http_;
  bool started_ = false;
};

// The manager with recorders in place of the player's and the shell's
// services; one real player whose group keeps the queues.
class PlayQueueManagerFixture : public ::testing::Test {
 protected:
  struct Alert {
    std::string title, message, button;
  };

  void SetUp() override {
    ASSERT_TRUE(fake_.started());
    previous_ = JXPlayQueueManager::services();
    makeRef<JXCPlayQueue>();
    for (const char* key : {"kPlayQueueAudioIdentificationKey", "kPlayQueuePhotoIdentificationKey",
                            "kPlayQueueVideoIdentificationKey"})
      platform::UserDefaults::standard().setObject(key, platform::Dictionary{{"kPlayQueueActiveKey", false}});
    clearStoredModes();
    player_ = JXCPlayer::create();
    JXPlayQueueManagerServices services;
    services.activePlayer = [this] { return player_; };
    services.activePlayQueue = [](const Ref<JXCPlayer>& player) { return player->activePlayQueue(); };
    services.refreshPlayQueue = [this](const Ref<JXCPlayer>& player, const Ref<JXCPlayQueue>& queue) {
      installs_.push_back(queue);
      player->refreshPlayQueue(queue);
    };
    services.playObject = [this](const Ref<JXCMediaObject>& item, const Ref<JXCPlayer>&) { plays_.push_back(item); };
    services.showHUD = [this](const std::string& text, std::function<void()> work, std::function<void()> completion) {
      {
        std::lock_guard lock(mutex_);
        overlays_.push_back(text);
      }
      platform::DispatchQueue::global().async([work, completion] {
        work();
        runOnMainQueueAsync(completion);
      });
    };
    services.showAlert = [this](const std::string& title, const std::string& message, const std::string& button) {
      if (!platform::RunLoop::isMainThread()) alertOffMain_ = true;
      alerts_.push_back({title, message, button});
    };
    JXPlayQueueManager::setServices(std::move(services));
  }
  void TearDown() override {
    // Lets queued main-queue work of the test finish before the recorders go.
    runUntil([] { return false; }, 0.05);
    JXPlayQueueManager::setServices(previous_);
  }

  Ref<JXPlayQueueManager> manager() const { return JXPlayQueueManager::sharedManager(); }
  std::vector<std::string> overlays() {
    std::lock_guard lock(mutex_);
    return overlays_;
  }
  // The one alert since the last call, as "title / message / button".
  std::string takeAlert() {
    if (alerts_.size() != 1) return "alerts shown: " + std::to_string(alerts_.size());
    Alert a = alerts_.front();
    alerts_.clear();
    return a.title + " / " + a.message + " / " + a.button;
  }
  // A server queue of the player, installed and active.
  Ref<JXCPlayQueue> installServerQueue(const Ref<JXServerConfig>& server, int iden = 12) {
    Ref<JXCPlayQueue> queue = manager()->playQueueFromData(queueWindow(iden), server, "/playQueues/12");
    queue->setCurrentObject(queue->allObjects().at(1), false);
    queue->savePlayQueueAsActive(true);
    player_->refreshPlayQueue(queue);
    return queue;
  }
  // Pumps the main loop until the condition holds (at most 5 s).
  static bool waitFor(const std::function<bool()>& done) { return runUntil(done, 15.0); }

  FakeMediaServer fake_;
  ScopedConnectivity online_{true};
  JXPlayQueueManagerServices previous_;
  Ref<JXCPlayer> player_;
  std::mutex mutex_;
  std::vector<std::string> overlays_;
  std::vector<Ref<JXCPlayQueue>> installs_;
  std::vector<Ref<JXCMediaObject>> plays_;
  std::vector<Alert> alerts_;
  std::atomic<bool> alertOffMain_{false};
};

}  // namespace zelk::test
