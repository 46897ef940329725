/*
 * Runs a TLS server on a loopback port whose io thread accepts senders, decodes their cast frames
 * and answers from a small player state in memory. A session loops from read through handle to
 * sendNow or reply, and its outgoing frames queue so that one write is in flight at a time. Public
 * methods that change player or connection state post to the io thread, while the script, the
 * certificate bytes and the message log are shared under a mutex. Pending handlers hold shared
 * pointers to what they use, so the destructor lets the io context run dry before it joins the
 * thread.
 */
#include "tests/support/FakeCastReceiver.h"

#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "tests/support/TestCertificates.h"

namespace zelk::test {

namespace {

using nlohmann::json;
using platform::cast::CastMessage;
using tcp = asio::ip::tcp;

constexpr const char* kReceiverNS = "urn:x-cast:com.google.cast.receiver";
constexpr const char* kMediaNS = "urn:x-cast:com.google.cast.media";
constexpr const char* kHeartbeatNS = "urn:x-cast:com.google.cast.tp.heartbeat";
constexpr const char* kConnectionNS = "urn:x-cast:com.google.cast.tp.connection";

// A new key and self-signed certificate for 127.0.0.1, valid a day.
std::shared_ptr<asio::ssl::context> makeContext(std::vector<std::uint8_t>& der) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  LoopbackCertificate certificate;
  // OpenSSL takes its own references to the certificate and key, so the local object may go away
  // when this returns.
  SSL_CTX_use_certificate(ctx->native_handle(), certificate.certificate());
  SSL_CTX_use_PrivateKey(ctx->native_handle(), certificate.key());
  der = certificate.der();
  return ctx;
}

}  // namespace

// Must be owned by a shared_ptr, because the asynchronous handlers capture shared_from_this().
// Sessions and player state need no lock, as the handlers run on the one io thread.
struct FakeCastReceiver::Impl : std::enable_shared_from_this<FakeCastReceiver::Impl> {
  // One sender's connection. The buffer and the queued frames live here because asio uses them
  // after the starting call has returned.
  struct Session : std::enable_shared_from_this<Session> {
    Session(asio::io_context& io, asio::ssl::context& ctx) : stream(io, ctx) {}
    asio::ssl::stream<tcp::socket> stream;
    platform::cast::FrameDecoder decoder;
    std::array<std::uint8_t, 16 * 1024> buffer{};
    // The front frame is the one being written and must stay in place until its write completes.
    std::deque<std::vector<std::uint8_t>> writes;
    // Set once by close(). Handlers test it because aborted operations still call back afterwards.
    bool closed = false;
    // Set by a CONNECT to transport-1; unasked media statuses go only to such sessions.
    bool joinedApp = false;
  };

  asio::io_context io;
  // Keeps io.run() from returning while nothing is pending; the destructor lets go of it.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::shared_ptr<asio::ssl::context> ssl;
  std::list<std::shared_ptr<Session>> sessions;  // io thread
  bool stopping = false;                         // io thread

  mutable std::mutex mutex;  // guards the fields below
  Script script;
  std::vector<std::uint8_t> der;
  std::vector<CastMessage> log;
  // Receiver state, io thread (read under the mutex only through the log).
  bool appRunning = false;
  std::string appId;
  float volume = 1.0f;
  // 0 means nothing is loaded, and a media status then carries an empty list.
  std::int64_t mediaSessionId = 0;
  json media;
  std::string playerState = "IDLE";
  std::string idleReason;
  double currentTime = 0;

  // Returns a copy, so one request sees consistent settings even if setScript runs meanwhile.
  Script currentScript() {
    std::lock_guard lock(mutex);
    return script;
  }

  // Makes the session before a client arrives, so it is tied to the TLS context current at this
  // moment. Each accepted connection arms the next accept, and an error ends the chain.
  void accept() {
    auto session = std::make_shared<Session>(io, *ssl);
    acceptor.async_accept(session->stream.lowest_layer(), [self = shared_from_this(), session](
                                                              const asio::error_code& ec) {
      if (ec || self->stopping) return;
      self->sessions.push_back(session);
      session->stream.async_handshake(asio::ssl::stream_base::server,
                                      [self, session](const asio::error_code& hec) {
                                        if (hec) return self->close(session);
                                        self->read(session);
                                      });
      // Armed without waiting for the handshake, so a slow client does not hold up others.
      self->accept();
    });
  }

  // May be called repeatedly for the same session. It removes the session from the list, so loops
  // that call it walk a copy.
  void close(const std::shared_ptr<Session>& s) {
    if (s->closed) return;
    s->closed = true;
    asio::error_code ignored;
    s->stream.lowest_layer().close(ignored);
    sessions.remove(s);
  }

  void read(const std::shared_ptr<Session>& s) {
    s->stream.async_read_some(asio::buffer(s->buffer), [self = shared_from_this(), s](
                                                           const asio::error_code& ec, std::size_t n) {
      if (s->closed) return;
      if (ec) return self->close(s);
      s->decoder.append(s->buffer.data(), n);
      CastMessage m;
      // One read may bring several frames or a part of one. The decoder keeps the remainder until
      // the next read.
      for (;;) {
        auto r = s->decoder.next(m);
        if (r == platform::cast::FrameDecoder::Result::needMore) break;
        if (r == platform::cast::FrameDecoder::Result::error) return self->close(s);
        {
          // Logged before it is handled, so messages that get no answer show up in received() too.
          // The lock must end before handle(), which takes the same mutex through currentScript().
          std::lock_guard lock(self->mutex);
          self->log.push_back(m);
        }
        self->handle(s, m);
      }
      self->read(s);
    });
  }

  void sendNow(const std::shared_ptr<Session>& s, const std::string& ns, const std::string& from,
               const std::string& to, const json& payload) {
    if (s->closed) return;
    CastMessage m;
    m.sourceId = from;
    m.destinationId = to;
    m.nameSpace = ns;
    m.payloadUtf8 = payload.dump();
    auto frame = platform::cast::encodeFrame(m);
    if (!frame) return;
    s->writes.push_back(std::move(*frame));
    // A size of 1 means the queue was empty and no write is running. Otherwise the completion
    // handler in write() gets to this frame in its turn.
    if (s->writes.size() == 1) write(s);
  }

  // Answers after the script's delay.
  void reply(const std::shared_ptr<Session>& s, const std::string& ns, const std::string& from,
             const std::string& to, json payload) {
    // The payload was built by the caller, so a delayed answer shows the state at the time of the
    // request, not of sending.
    const int delay = currentScript().replyDelayMilliseconds;
    if (delay <= 0) return sendNow(s, ns, from, to, payload);
    // The handler holds the timer, which would otherwise be destroyed here and cancel the wait.
    auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(delay));
    timer->async_wait([self = shared_from_this(), timer, s, ns, from, to, payload](const asio::error_code& ec) {
      if (!ec && !self->stopping) self->sendNow(s, ns, from, to, payload);
    });
  }

  void write(const std::shared_ptr<Session>& s) {
    asio::async_write(s->stream, asio::buffer(s->writes.front()),
                      [self = shared_from_this(), s](const asio::error_code& ec, std::size_t) {
                        if (s->closed) return;
                        if (ec) return self->close(s);
                        s->writes.pop_front();
                        if (!s->writes.empty()) self->write(s);
                      });
  }

  json receiverStatus() const {
    json apps = json::array();
    if (appRunning)
      apps.push_back({{"appId", appId}, {"displayName", "Fake"}, {"sessionId", "session-1"},
                      {"transportId", "transport-1"}, {"statusText", "Ready"},
                      {"namespaces", json::array({{{"name", kMediaNS}}})}});
    return {{"applications", apps}, {"volume", {{"level", volume}, {"muted", false}}}};
  }

  json mediaStatus(std::int64_t requestId, const Script& sc) const {
    json status = json::array();
    if (mediaSessionId != 0) {
      json st{{"mediaSessionId", mediaSessionId}, {"playerState", playerState},
              {"currentTime", currentTime}, {"playbackRate", 1},
              {"volume", {{"level", volume}, {"muted", false}}}, {"media", media}};
      if (!idleReason.empty()) st["idleReason"] = idleReason;
      if (!sc.statusCustomData.is_null()) st["customData"] = sc.statusCustomData;
      status.push_back(st);
    }
    return {{"type", "MEDIA_STATUS"}, {"requestId", requestId}, {"status", status}};
  }

  // Goes to every session, joined or not, and without the script's delay. Request id 0 marks it as
  // unasked.
  void broadcastReceiverStatus() {
    for (auto& s : std::list<std::shared_ptr<Session>>(sessions))
      sendNow(s, kReceiverNS, "receiver-0", "*",
              {{"type", "RECEIVER_STATUS"}, {"requestId", 0}, {"status", receiverStatus()}});
  }

  void broadcastMediaStatus() {
    const Script sc = currentScript();
    for (auto& s : std::list<std::shared_ptr<Session>>(sessions))
      if (s->joinedApp) sendNow(s, kMediaNS, "transport-1", "*", mediaStatus(0, sc));
  }

  void handle(const std::shared_ptr<Session>& s, const CastMessage& m) {
    // With exceptions off, malformed JSON gives a discarded value, which the next check drops.
    json j = json::parse(m.payloadUtf8, nullptr, false);
    if (!j.is_object()) return;
    const std::string type = j.value("type", "");
    const std::int64_t requestId = j.contains("requestId") && j["requestId"].is_number_integer()
                                       ? j["requestId"].get<std::int64_t>() : 0;
    const Script sc = currentScript();
    if (m.nameSpace == kHeartbeatNS) {
      // The answer swaps source and destination. Heartbeats come before the answerRequests check,
      // so a receiver that is silent on requests can still keep the connection alive.
      if (type == "PING" && sc.answerHeartbeat) sendNow(s, kHeartbeatNS, m.destinationId, m.sourceId, {{"type", "PONG"}});
      return;
    }
    if (m.nameSpace == kConnectionNS) {
      if (type == "CONNECT" && m.destinationId == "transport-1") s->joinedApp = true;
      if (type == "CLOSE" && m.destinationId == "transport-1") s->joinedApp = false;
      return;
    }
    if (!sc.answerRequests) return;
    if (m.nameSpace == kReceiverNS) {
      if (type == "LAUNCH") {
        const std::string wanted = j.value("appId", "");
        // A refused launch leaves an application that is already running as it was.
        if (!sc.launchableApps.count(wanted)) {
          reply(s, kReceiverNS, "receiver-0", m.sourceId,
                {{"type", "LAUNCH_ERROR"}, {"requestId", requestId}, {"reason", "NOT_FOUND"}});
          return;
        }
        appRunning = true;
        appId = wanted;
      } else if (type == "STOP") {
        appRunning = false;
        mediaSessionId = 0;
      } else if (type == "SET_VOLUME") {
        // Without a numeric level the volume stays the same, but the request is still answered
        // with the current status.
        if (j.contains("volume") && j["volume"].contains("level") && j["volume"]["level"].is_number())
          volume = j["volume"]["level"].get<float>();
      } else if (type != "GET_STATUS") {
        return;
      }
      // LAUNCH, STOP, SET_VOLUME and GET_STATUS all end here, after the change, so the answer
      // shows the new state.
      reply(s, kReceiverNS, "receiver-0", m.sourceId,
            {{"type", "RECEIVER_STATUS"}, {"requestId", requestId}, {"status", receiverStatus()}});
      return;
    }
    if (m.nameSpace == kMediaNS && m.destinationId == "transport-1") {
      if (type == "LOAD") {
        // Checked before any state changes, so a failed load leaves the previous media in place.
        if (sc.failLoads) {
          reply(s, kMediaNS, "transport-1", m.sourceId, {{"type", "LOAD_FAILED"}, {"requestId", requestId}});
          return;
        }
        mediaSessionId = 1;
        media = j.value("media", json::object());
        currentTime = j.value("currentTime", 0.0);
        idleReason.clear();
        // Only the first status carries the request id. With BUFFERING and PLAYING and request 7,
        // the ids are 7 and 0. Both share the same delay rather than being spaced apart, the last
        // state remains current, and an empty list sends no answer.
        bool first = true;
        for (const auto& state : sc.statesAfterLoad) {
          playerState = state;
          reply(s, kMediaNS, "transport-1", m.sourceId, mediaStatus(first ? requestId : 0, sc));
          first = false;
        }
        return;
      }
      // STOP keeps the media session and reports it as IDLE. Its idleReason stays until a LOAD or
      // sendMediaStatus replaces it.
      if (type == "PLAY") playerState = "PLAYING";
      else if (type == "PAUSE") playerState = "PAUSED";
      else if (type == "STOP") playerState = "IDLE", idleReason = "CANCELLED";
      else if (type == "SEEK") currentTime = j.value("currentTime", 0.0);
      else if (type != "GET_STATUS") return;
      // Only the asking sender gets this; other joined sessions are not told.
      reply(s, kMediaNS, "transport-1", m.sourceId, mediaStatus(requestId, sc));
    }
  }
};

FakeCastReceiver::FakeCastReceiver() : impl_(std::make_shared<Impl>()) {
  impl_->ssl = makeContext(impl_->der);
  // Port 0 lets the system pick a free port, which port() reads back from the acceptor.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // The first accept is armed before the thread starts, so no two threads touch the io state
  // during setup.
  impl_->accept();
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

// The closing steps run as one handler on the io thread, so no other handler sees them half done.
// Must not be called from that thread, which could not join itself.
FakeCastReceiver::~FakeCastReceiver() {
  asio::post(impl_->io, [impl = impl_] {
    asio::error_code ignored;
    impl->acceptor.close(ignored);
    for (auto& s : std::list<std::shared_ptr<Impl::Session>>(impl->sessions)) impl->close(s);
    // Delayed replies are not cancelled: their timers still run out, which can hold up the join,
    // but this flag keeps them from sending.
    impl->stopping = true;
    // No stop(): the aborted handlers still run, and drop what they hold.
    impl->work.reset();
  });
  impl_->thread.join();
}

std::uint16_t FakeCastReceiver::port() const { return impl_->acceptor.local_endpoint().port(); }

void FakeCastReceiver::setScript(Script script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(script);
}

// Blocks until the swap is done, so certificateDER() and new connections agree once it returns.
// That wait also keeps the captured reference to done valid; calling this on the io thread would
// deadlock.
void FakeCastReceiver::regenerateCertificate() {
  std::promise<void> done;
  asio::post(impl_->io, [impl = impl_, &done] {
    std::vector<std::uint8_t> der;
    // Sessions already open keep working, because each OpenSSL connection holds its own reference
    // to the old context.
    impl->ssl = makeContext(der);
    {
      std::lock_guard lock(impl->mutex);
      impl->der = std::move(der);
    }
    // The pending accept holds the old context; start a fresh one.
    asio::error_code ignored;
    // The cancelled accept returns with an error and does not rearm, so just one accept chain goes
    // on.
    impl->acceptor.cancel(ignored);
    impl->accept();
    done.set_value();
  });
  done.get_future().wait();
}

std::vector<std::uint8_t> FakeCastReceiver::certificateDER() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->der;
}

// Returns once the sessions are closed. The acceptor stays open, so senders can connect again.
void FakeCastReceiver::dropConnections() {
  std::promise<void> done;
  asio::post(impl_->io, [impl = impl_, &done] {
    for (auto& s : std::list<std::shared_ptr<Impl::Session>>(impl->sessions)) impl->close(s);
    done.set_value();
  });
  done.get_future().wait();
}

void FakeCastReceiver::stopApplication() {
  asio::post(impl_->io, [impl = impl_] {
    impl->appRunning = false;
    impl->mediaSessionId = 0;
    impl->broadcastReceiverStatus();
  });
}

void FakeCastReceiver::setVolume(float level) {
  asio::post(impl_->io, [impl = impl_, level] {
    impl->volume = level;
    impl->broadcastReceiverStatus();
  });
}

// Returns before the status is sent. It reaches joined sessions only, and before a LOAD the status
// list is empty whatever state is given.
void FakeCastReceiver::sendMediaStatus(const std::string& playerState, double currentTime,
                                       const std::string& idleReason) {
  asio::post(impl_->io, [impl = impl_, playerState, currentTime, idleReason] {
    impl->playerState = playerState;
    impl->currentTime = currentTime;
    impl->idleReason = idleReason;
    impl->broadcastMediaStatus();
  });
}

std::vector<CastMessage> FakeCastReceiver::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

// A payload that does not parse stays in the result as a discarded value, so positions still match
// the messages.
std::vector<json> FakeCastReceiver::receivedJSON(const std::string& nameSpace) const {
  std::vector<json> out;
  for (const auto& m : received())
    if (m.nameSpace == nameSpace) out.push_back(json::parse(m.payloadUtf8, nullptr, false));
  return out;
}

// Counts accepted sockets, including those still in their handshake. The count is taken on the io
// thread, after actions this thread posted earlier.
std::size_t FakeCastReceiver::connectionCount() const {
  std::promise<std::size_t> n;
  asio::post(impl_->io, [impl = impl_, &n] { n.set_value(impl->sessions.size()); });
  return n.get_future().get();
}

}  // namespace zelk::test
