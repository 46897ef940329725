/*
 * Turns each GET request under "/player/" into calls on the controller manager and its current
 * player. registerRoutesWithServer installs a gate that runs while remote play is off, then one
 * closure per path; each closure builds a short-lived Route that ties the request and response to
 * the handler and the manager. Player commands hop to the main thread and return before the answer
 * is set. playMedia instead hands a PendingAnswer to the play-queue calls and blocks its own
 * thread until that completes or times out. The replaceable calls, lookup and timeout are shared
 * between requests, so they sit behind one mutex and are copied out before use.
 */
#include "remote/JXCRemoteControlRequestHandler.h"

#include <chrono>
#include <condition_variable>

#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCXMLAdditions.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCMediaObject.h"
#include "playback/JXCPlayer.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXPlayQueueManager.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "servers/JXCServer.h"
#include "servers/JXServerManager.h"
#include "remote/JXCController.h"
#include "remote/JXCControllerManager.h"
#include "remote/JXCHTTPConnection.h"
#include "remote/JXCHTTPServer.h"

namespace {

constexpr std::string_view kClientIdentifier = "X-Zelk-Client-Identifier";
constexpr std::string_view kDeviceName = "X-Zelk-Device-Name";
constexpr std::string_view kToken = "X-Zelk-Token";
constexpr std::string_view kPlayerPrefix = "/player/";
constexpr std::string_view kStopRequest = "JXRemoteControlStopRequestNotification";
// Seconds a playMedia answer waits for its play to reach the player.
constexpr double kPlayHandOverWait = 10.0;

}  // namespace

JXCRemoteControlRequestHandler::PlayQueueCalls JXCRemoteControlRequestHandler::playQueueManagerCalls() {
  using Completion = JXCRemoteControlRequestHandler::Completion;
  // The manager's success comes before the play it queued has reached the
  // player (on the main queue, after the item is resolved): the answer waits
  // for that hand-over, so a command sent right after the answer (a stop)
  // comes after the play and is not overtaken by it.
  auto adapt = [](Completion completion, const Ref<JXCPlayer>& player) {
    // Read while the arguments of the manager call are still being built, so before the manager
    // can queue anything. A play that reaches the player ahead of the completion therefore still
    // counts as new, and the wait below does not miss it.
    const std::uint64_t before = player ? player->playsHandedOver() : 0;
    return [completion = std::move(completion), player, before](std::optional<platform::Error> error) {
      // Without a player there is no hand-over to wait for, so success is passed on at once, as a
      // failure is. The error pointer refers to this closure's own parameter and is valid only
      // during the call; a receiver that needs it later must copy it, as PendingAnswer does.
      if (error || !player) {
        completion(error ? &*error : nullptr);
        return;
      }
      // The wait moves to another queue because the manager may complete on the main thread.
      // Waiting there would hold up the very queue on which the play has to arrive, and the wait
      // would run to its limit.
      platform::DispatchQueue::global().async([completion, player, before] {
        // Bounded: a queue without a current item plays nothing.
        player->waitForPlaysHandedOver(before, kPlayHandOverWait);
        // Success is reported even if the wait ran out, because the manager had already succeeded.
        // This wait adds up to 10 seconds to the time playMedia spends on its own timeout.
        completion(nullptr);
      });
    };
  };
  JXCRemoteControlRequestHandler::PlayQueueCalls calls;
  calls.playNow = [adapt](const Ref<JXCBaseObject>& item, const Ref<JXCPlayer>& player, Completion completion) {
    JXPlayQueueManager::sharedManager()->playNow(item, player, nullptr, adapt(std::move(completion), player));
  };
  calls.retrievePlayQueue = [adapt](long playQueueID, const Ref<JXCServer>& server, const std::string& objectKey,
                                    const Ref<JXCPlayer>& player, Completion completion) {
    JXPlayQueueManager::sharedManager()->retrievePlayQueueWithId(static_cast<std::int32_t>(playQueueID), server,
                                                                 objectKey, player, adapt(std::move(completion), player));
  };
  calls.refreshPlayQueue = [](const Ref<JXCPlayQueue>& queue, const Ref<JXCMediaObject>& center,
                              const Ref<JXCPlayer>& player) {
    // There is no completion here, so the refresh route answers without knowing how the refresh
    // ended.
    JXPlayQueueManager::sharedManager()->refreshPlayQueue(queue, center, player);
  };
  return calls;
}

namespace {

// A missing parameter reads as 0 and cannot be told from a sent 0. Callers rely on this: subscribe
// turns down port 0, and seekTo without an offset goes to the start.
std::int32_t intValue(const std::optional<std::string>& text) {
  return text ? static_cast<std::int32_t>(JXCXMLAdditions::leadingInteger(*text)) : 0;
}

// Empty when the response has no connection or one of another type. subscribe does not accept an
// empty host.
std::string connectedHost(const JXCHTTPServerResponse& response) {
  auto connection = std::dynamic_pointer_cast<JXCHTTPConnection>(response.connection());
  return connection ? connection->connectedHost() : std::string();
}

// The standard answer: the device's identifier and the status, no body.
void answerOK(JXCHTTPServerResponse& response, int status = 200) {
  response.setHeader(std::string(kClientIdentifier), UIDevice::currentDevice()->identifier());
  response.setStatusCode(status);
}

// Does nothing unless both the identifier header and the command id are present. subscribe and
// poll do not call it, since they pass the id inside the JXCController they build.
void recordCommandID(JXCControllerManager& manager, JXCHTTPServerRequest& request,
                     const JXCHTTPServerResponse& response) {
  auto identifier = request.header(kClientIdentifier);
  auto commandID = request.param("commandID");
  if (!identifier || !commandID) return;
  manager.setCommandID(intValue(commandID), *identifier, connectedHost(response));
}

// Called after answerOK, which has already set the identifier header. Without a player it leaves
// that plain answer as it is, with no body.
void answerTimeline(JXCControllerManager& manager, JXCHTTPServerResponse& response) {
  auto player = manager.player();
  if (!player) return;
  response.setStatusCode(200);
  response.respondWithObject(*JXCContainer::withPlayerState(*player->state()));
}

// Waits for one completion of the play-queue manager, at most `timeout`;
// the completion may come on any thread and after the wait gave up.
struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::optional<platform::Error> error;

  // The closure holds its own reference to this object, so a completion that comes after the route
  // has given up still writes to live memory.
  JXCRemoteControlRequestHandler::Completion completion(const Ref<PendingAnswer>& self) {
    return [self](const platform::Error* failure) {
      {
        std::lock_guard lock(self->mutex);
        // The first completion decides the outcome and later ones are dropped, so a result that
        // has been waited for no longer changes.
        if (self->finished) return;
        self->finished = true;
        if (failure) self->error = *failure;
      }
      self->done.notify_all();
    };
  }
  // False on time-out.
  bool wait(double timeout) {
    std::unique_lock lock(mutex);
    platform::BlockingScope blocking;
    // The predicate covers a completion that came before the wait began as well as spurious
    // wake-ups.
    return done.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return finished; });
  }
};

}  // namespace

// One request's view of the handler, made on the stack of the route closure. It holds plain
// references, so nothing that outlives the closure, such as a play-queue completion, may capture
// it.
struct JXCRemoteControlRequestHandler::Route {
  JXCRemoteControlRequestHandler& handler;
  JXCControllerManager& manager;
  JXCHTTPServerRequest& request;
  JXCHTTPServerResponse& response;

  // Null when the manager has no player. The steps fetch it into a local first, so that the check
  // and the use concern the same player.
  Ref<JXCPlayer> player() const { return manager.player(); }
  JXCPlayQueueMediaType mediaType() const { return mediaTypeWithName(request.param("type")); }

  // Records the command id, runs `command` on the main thread, answers OK.
  void command(const std::function<void(JXCPlayer&, JXCPlayQueueMediaType)>& run) {
    // The media type is read before the hop, and capturing by reference works only because
    // runOnMainQueueSync returns after the command has run. Without a player the command is
    // skipped and the answer is still OK.
    recordCommandID(manager, request, response);
    const auto type = mediaType();
    if (auto p = player()) runOnMainQueueSync([&] { run(*p, type); });
    answerOK(response);
  }

  void subscribe() {
    auto identifier = request.header(kClientIdentifier);
    auto name = request.header(kDeviceName);
    const std::string host = connectedHost(response);
    const std::int32_t port = intValue(request.param("port"));
    const std::string protocol = request.param("protocol").value_or("http");
    // Port 0 stands for a missing port parameter too, since intValue gives 0 for it.
    if (!identifier || !name || host.empty() || port == 0) return;
    // The host is passed twice: with the port and protocol as the controller's endpoint, and last
    // as the host the request came from. unsubscribe and poll give only the latter and leave the
    // endpoint blank.
    auto controller = makeRef<JXCController>(identifier, name, host, static_cast<std::uint32_t>(port), protocol,
                                             intValue(request.param("commandID")), false, host);
    if (!manager.addSubscriptionForController(controller)) {
      ZLOG_WARN(logLevel().load(), "Refusing subscription of %@ from %@: it is held by another host", *identifier,
                host);
      return;
    }
    // The identifier header goes first, then the current timeline as the body, so a new subscriber
    // learns the state without waiting for the next change.
    answerOK(response);
    answerTimeline(manager, response);
  }

  void unsubscribe() {
    if (auto identifier = request.header(kClientIdentifier)) {
      // This controller serves only to find the existing subscription, so its endpoint stays
      // blank. A refused removal is logged, and the answer is OK either way.
      auto controller = makeRef<JXCController>(identifier, std::nullopt, std::nullopt, 0, std::nullopt, 0, true,
                                               connectedHost(response));
      if (!manager.removeSubscriptionForController(controller))
        ZLOG_WARN(logLevel().load(), "Refusing to unsubscribe %@ for %@", *identifier, connectedHost(response));
    }
    answerOK(response);
  }

  void poll() {
    // A server that stops does not wait for the poll: it is closed at once.
    Ref<platform::HTTPServer> server = response.connection() ? response.connection()->server() : nullptr;
    // Held weakly so that a waiting poll does not keep the server alive. The stop handler set in
    // registerRoutesWithServer wakes the waiters, which gives them the occasion to ask this again.
    auto stopping = [weak = WeakRef<platform::HTTPServer>(server)] {
      auto s = weak.lock();
      return s && s->isStopping();
    };
    // A held poll answers a change the controller can see, not every
    // rebuild of an unchanged timeline.
    auto document = [this]() -> std::string {
      auto player = manager.player();
      if (!player) return {};
      const platform::Bytes xml = JXCContainer::withPlayerState(*player->state())->XMLData();
      return std::string(xml.begin(), xml.end());
    };
    // Without "wait=1" the second operand is not evaluated and the poll answers at once. With it,
    // this thread is held until the document changes; a wait that ends without a change gives
    // error 3005 and records no controller.
    if (request.param("wait") == "1" &&
        !manager.waitForChange(document, server ? std::function<bool()>(stopping) : nullptr)) {
      response.respondWithError(3005, "Timeout while waiting for event.");
      return;
    }
    // A record without identifier could never be found again.
    if (auto identifier = request.header(kClientIdentifier)) {
      auto controller = makeRef<JXCController>(identifier, request.header(kDeviceName), std::nullopt, 0,
                                               std::nullopt, intValue(request.param("commandID")), true,
                                               connectedHost(response));
      manager.addSubscriptionForController(controller);
    }
    answerOK(response);
    answerTimeline(manager, response);
  }

  // A request that contains a volume is refused as a whole: its shuffle and repeat values are not
  // applied, although its command id has been recorded by then.
  void setParameters() {
    recordCommandID(manager, request, response);
    const auto type = mediaType();
    if (request.param("volume")) {
      response.respondWithError(3000, "Setting volume is not supported");
      return;
    }
    auto p = player();
    // Only the value 1 switches shuffle on; any other value sent switches it off. A parameter that
    // is absent leaves the player's setting alone.
    if (auto shuffle = request.param("shuffle"); shuffle && p)
      runOnMainQueueSync([&] { p->setShuffleEnabled(intValue(shuffle) == 1, type); });
    // The protocol's number is translated first: "repeat=1" reaches the player as 2, "repeat=2" as
    // 1, and "repeat=5" as 0.
    if (auto repeat = request.param("repeat"); repeat && p)
      runOnMainQueueSync([&] { p->setRepeatMode(repeatModeWithValue(intValue(repeat)), type); });
    answerOK(response);
  }

  // Sets the answer from the outcome of a pending play. With ownCode the error's own code is sent,
  // otherwise failureCode replaces it; the description is the error's in both cases. A time-out
  // uses failureCode and does not cancel the play, whose late completion just ends in the
  // PendingAnswer.
  void answerFromPending(PendingAnswer& pending, double timeout, long failureCode, bool ownCode) {
    if (!pending.wait(timeout)) {
      response.respondWithError(failureCode, "Timeout while waiting for playback to start.");
      return;
    }
    std::lock_guard lock(pending.mutex);
    if (!pending.error) {
      answerOK(response);
    } else {
      response.respondWithError(ownCode ? pending.error->code() : failureCode, pending.error->localizedDescription());
    }
  }

  // Takes one of two ways. A containerKey that names a play queue is left to retrievePlayQueue;
  // otherwise the container is loaded here, the item is looked up by its key, and playNow builds a
  // new queue from it.
  void playMedia() {
    recordCommandID(manager, request, response);
    const std::string machineIdentifier = request.param("machineIdentifier").value_or("");
    const std::string address = request.param("address").value_or("");
    const long port = intValue(request.param("port"));
    const auto protocol = request.param("protocol");
    const auto containerKey = request.param("containerKey");
    const auto key = request.param("key");
    // A copy, so replacing the calls from another thread does not affect a request that is under
    // way.
    const auto calls = handler.calls();
    auto p = player();
    Ref<JXCServer> server =
        handler.serverLookup()(machineIdentifier, address, port, protocol, request.header(kToken));
    auto pending = makeRef<PendingAnswer>();

    // For example, "/playQueues/42?own=1" gives 42 and takes this branch, while
    // "/library/metadata/7/children" gives nullopt and goes on to the container.
    if (auto queueID = containerKey ? playQueueIDInContainerKey(*containerKey) : std::nullopt) {
      if (!calls.retrievePlayQueue) {
        response.respondWithError(3006, "Play queues cannot be retrieved.");
        return;
      }
      calls.retrievePlayQueue(*queueID, server, key.value_or(""), p, pending->completion(pending));
      answerFromPending(*pending, handler.playMediaTimeout(), 3006, true);
      return;
    }

    const std::int32_t offset = intValue(request.param("offset"));
    // Without a containerKey the key itself is loaded as the container, and the same key is then
    // searched for among its children. The check below follows directly, so load() must have
    // finished when it returns.
    auto container = makeRef<JXCContainer>(server, containerKey ? containerKey : key);
    container->load();
    if (!container->loaded()) {
      response.respondWithError(3001, "Unable to load container");
      return;
    }
    const std::int32_t index = key ? container->indexOfObjectWithKey(*key) : JXCContainer::kNotFound;
    const auto children = container->children();
    // Both bounds are checked before the children are indexed. A request without a key has
    // kNotFound as its index and is meant to end here.
    if (index < 0 || static_cast<std::size_t>(index) >= children.size()) {
      response.respondWithError(3002, "Unable to find object with key in container");
      return;
    }
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(children[static_cast<std::size_t>(index)]);
    if (!item || !p || !p->canPlay(item)) {
      response.respondWithError(3003, "Unable to play this object");
      return;
    }
    // Set before playNow, so the item carries the requested position when the play is built. A
    // request without an offset sets 0, replacing any position the loaded item had.
    if (auto media = std::dynamic_pointer_cast<JXCMediaObject>(item)) media->setViewOffset(offset);
    if (!calls.playNow) {
      response.respondWithError(3004, "Playback cannot be started.");
      return;
    }
    calls.playNow(item, p, pending->completion(pending));
    answerFromPending(*pending, handler.playMediaTimeout(), 3004, false);
  }

  void refreshPlayQueue() {
    recordCommandID(manager, request, response);
    const long queueID = intValue(request.param("playQueueID"));
    const auto refresh = handler.calls().refreshPlayQueue;
    if (auto p = player(); p && refresh) {
      // The queue is compared on the main thread, together with the refresh, so the active queue
      // is the one seen at that moment. If queue 42 is active and the request names 41, nothing is
      // refreshed and the answer is still OK.
      runOnMainQueueSync([&] {
        auto queue = p->activePlayQueue();
        if (queue && queue->iden() == queueID) refresh(queue, queue->currentObject(), p);
      });
    }
    answerOK(response);
  }
};

JXCRemoteControlRequestHandler::JXCRemoteControlRequestHandler(Ref<JXCControllerManager> controllerManager)
    : controllerManager_(std::move(controllerManager)), calls_(playQueueManagerCalls()) {}

JXCRemoteControlRequestHandler::~JXCRemoteControlRequestHandler() = default;

platform::LogLevel& JXCRemoteControlRequestHandler::logLevel() {
  // Allocated once and not destroyed, so logging still works while other static objects are being
  // torn down at exit.
  static auto* level = new platform::LogLevel(platform::kLogLevelDebug);
  return *level;
}

Ref<JXCControllerManager> JXCRemoteControlRequestHandler::controllerManager() const { return controllerManager_; }

void JXCRemoteControlRequestHandler::setPlayQueueCalls(PlayQueueCalls calls) {
  std::lock_guard lock(mutex_);
  calls_ = std::move(calls);
}

// Returns a copy so that the calls, which may take long, run without the mutex held.
JXCRemoteControlRequestHandler::PlayQueueCalls JXCRemoteControlRequestHandler::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void JXCRemoteControlRequestHandler::setServerLookup(ServerLookup lookup) {
  std::lock_guard lock(mutex_);
  serverLookup_ = std::move(lookup);
}

// An empty lookup selects the server manager, so setting an empty function restores the default.
JXCRemoteControlRequestHandler::ServerLookup JXCRemoteControlRequestHandler::serverLookup() const {
  std::lock_guard lock(mutex_);
  if (serverLookup_) return serverLookup_;
  return [](const std::string& identifier, const std::string& address, long port,
            const std::optional<std::string>& scheme, const std::optional<std::string>& token) {
    return JXServerManager::sharedManager()->serverWithIdentifier(identifier, address, port, scheme, token);
  };
}

// playMedia reads the value when it starts to wait, so a wait already running keeps the old limit.
void JXCRemoteControlRequestHandler::setPlayMediaTimeout(double seconds) {
  std::lock_guard lock(mutex_);
  playMediaTimeout_ = seconds;
}

double JXCRemoteControlRequestHandler::playMediaTimeout() const {
  std::lock_guard lock(mutex_);
  return playMediaTimeout_;
}

JXCPlayQueueMediaType JXCRemoteControlRequestHandler::mediaTypeWithName(const std::optional<std::string>& name) {
  if (name == "video") return JXCPlayQueueMediaType::video;
  if (name == "music") return JXCPlayQueueMediaType::audio;
  if (name == "photo") return JXCPlayQueueMediaType::photo;
  return JXCPlayQueueMediaTypeAutomatic;
}

long JXCRemoteControlRequestHandler::repeatModeWithValue(long value) {
  if (value == 1) return 2;
  if (value == 2) return 1;
  return 0;
}

// In "/playQueues/42?window=50" the text after the 12-character marker is "42?window=50", cut at
// "?" to "42". When there is no "?", find gives npos and the whole rest is kept.
std::optional<long> JXCRemoteControlRequestHandler::playQueueIDInContainerKey(std::string_view containerKey) {
  constexpr std::string_view marker = "/playQueues/";
  const auto at = containerKey.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = containerKey.substr(at + marker.size());
  rest = rest.substr(0, rest.find('?'));
  return JXCXMLAdditions::leadingInteger(rest);
}

// The closures for the routes capture this handler by plain pointer, so it must outlive the
// server's use of them. The manager is captured by reference count and stays alive by itself.
void JXCRemoteControlRequestHandler::registerRoutesWithServer(JXCHTTPServer& server) {
  // Closed while remote play is off: the protocol's error, and no wildcard
  // origin, so a web page cannot read what the routes answer.
  server.addGate([](const std::string&, const std::string& path, JXCHTTPServerRequest&,
                    JXCHTTPServerResponse& response) {
    // False lets the request go on to its route; true means it has been answered here. The switch
    // is read for each request, so a change takes effect without registering again.
    if (path.compare(0, kPlayerPrefix.size(), kPlayerPrefix) != 0) return false;
    if (JXCConnectivity::current()->allowRemotePlay()) return false;
    response.omitDefaultHeader("Access-Control-Allow-Origin");
    response.respondWithError(kRefusedCode, std::string(kRefusedStatus));
    return true;
  });

  auto manager = controllerManager_;
  // Polls held in waitForChange would otherwise sleep until their time-out and keep their
  // connections busy while the server stops.
  server.addStopHandler([manager] { manager->wakeWaiters(); });
  auto add = [&](const char* path, void (Route::*step)()) {
    server.get(path, [this, manager, step](JXCHTTPServerRequest& request, JXCHTTPServerResponse& response) {
      Route route{*this, *manager, request, response};
      (route.*step)();
    });
  };
  // Takes a plain function pointer, so only lambdas without captures fit. Commands that need a
  // value from the request, such as seekTo and skipTo, build their Route themselves.
  auto addCommand = [&](const char* path, void (*run)(JXCPlayer&, JXCPlayQueueMediaType)) {
    server.get(path, [manager, run, this](JXCHTTPServerRequest& request, JXCHTTPServerResponse& response) {
      Route route{*this, *manager, request, response};
      route.command(run);
    });
  };

  add("/player/timeline/subscribe", &Route::subscribe);
  add("/player/timeline/unsubscribe", &Route::unsubscribe);
  add("/player/timeline/poll", &Route::poll);
  // Every navigation command gets status 500 with the identifier header, and its command id is not
  // recorded.
  server.get("/player/navigation/*", [](JXCHTTPServerRequest&, JXCHTTPServerResponse& response) {
    answerOK(response, 500);
  });
  add("/player/playback/setParameters", &Route::setParameters);
  server.get("/player/playback/setStreams", [manager](JXCHTTPServerRequest& request,
                                                      JXCHTTPServerResponse& response) {
    // The id is recorded even though the request is then refused; setText below does the same.
    recordCommandID(*manager, request, response);
    response.respondWithError(3000, "Selecting streams is not supported");
  });
  server.get("/player/playback/seekTo", [this, manager](JXCHTTPServerRequest& request,
                                                        JXCHTTPServerResponse& response) {
    Route route{*this, *manager, request, response};
    // The offset arrives in milliseconds and the player takes seconds: "offset=90500" becomes
    // 90.5. Dividing by 1000.0 rather than 1000 keeps the fraction.
    const double seconds = intValue(request.param("offset")) / 1000.0;
    route.command([seconds](JXCPlayer& p, JXCPlayQueueMediaType t) { p.seekToOffset(seconds, t); });
  });
  server.get("/player/playback/skipTo", [this, manager](JXCHTTPServerRequest& request,
                                                        JXCHTTPServerResponse& response) {
    Route route{*this, *manager, request, response};
    const auto key = request.param("key");
    // The key can be captured by reference because command() returns only after the lambda has
    // run. Without a key nothing is skipped and the answer is OK.
    route.command([&key](JXCPlayer& p, JXCPlayQueueMediaType t) {
      if (key) p.skipTo(*key, t);
    });
  });
  addCommand("/player/playback/skipNext", [](JXCPlayer& p, JXCPlayQueueMediaType t) { p.skipNextWithMediaType(t); });
  addCommand("/player/playback/skipPrevious",
             [](JXCPlayer& p, JXCPlayQueueMediaType t) { p.skipPreviousWithMediaType(t); });
  addCommand("/player/playback/play", [](JXCPlayer& p, JXCPlayQueueMediaType t) { p.playWithMediaType(t); });
  addCommand("/player/playback/pause", [](JXCPlayer& p, JXCPlayQueueMediaType t) { p.pauseWithMediaType(t); });
  // The notification is posted on the main thread after the player has taken the stop. Without a
  // player this lambda does not run, so nothing is posted.
  addCommand("/player/playback/stop", [](JXCPlayer& p, JXCPlayQueueMediaType t) {
    p.stopWithMediaType(t);
    platform::NotificationCenter::defaultCenter().post(kStopRequest);
  });
  add("/player/playback/playMedia", &Route::playMedia);
  addCommand("/player/playback/stepBack",
             [](JXCPlayer& p, JXCPlayQueueMediaType t) { p.stepBackwardWithMediaType(t); });
  addCommand("/player/playback/stepForward",
             [](JXCPlayer& p, JXCPlayQueueMediaType t) { p.stepForwardWithMediaType(t); });
  add("/player/playback/refreshPlayQueue", &Route::refreshPlayQueue);
  server.get("/player/application/setText", [manager](JXCHTTPServerRequest& request,
                                                      JXCHTTPServerResponse& response) {
    recordCommandID(*manager, request, response);
    response.respondWithError(3000, "Setting text is not supported");
  });
}
