/*
 * Turns the asynchronous URLConnection into a blocking call: a Collector gathers the delegate
 * calls on a private serial queue while the caller waits on its condition variable until the
 * exchange finished or failed.
 */
#include "platform/SynchronousRequest.h"

#include <condition_variable>
#include <mutex>

#include "platform/Dispatch.h"
#include "platform/URLConnection.h"

namespace platform {

namespace {

// Gathers one exchange; the connection reports on a private serial queue.
struct Collector final : URLConnectionDelegate {
  void didReceiveResponse(URLConnection&, const HTTPURLResponse& answer) override {
    std::lock_guard lock(mutex);
    response = answer;
    // The body belongs to the latest response, so bytes gathered before it are dropped.
    body.clear();
  }
  void didReceiveData(URLConnection&, const std::uint8_t* bytes, std::size_t length) override {
    std::lock_guard lock(mutex);
    body.insert(body.end(), bytes, bytes + length);
  }
  void didFinishLoading(URLConnection&) override { finish(std::nullopt); }
  void didFailWithError(URLConnection&, const Error& failure) override { finish(failure); }

  // Both ends of an exchange come here; an empty `failure` means success.
  void finish(std::optional<Error> failure) {
    std::lock_guard lock(mutex);
    error = std::move(failure);
    done = true;
    finished.notify_all();
  }
  void wait() {
    BlockingScope blocking;
    std::unique_lock lock(mutex);
    // Tests `done` first, so an exchange that ended before the wait began is not missed.
    finished.wait(lock, [this] { return done; });
  }

  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::optional<HTTPURLResponse> response;
  Bytes body;
  std::optional<Error> error;
};

}  // namespace

std::optional<Bytes> sendSynchronousRequest(const URLRequest& request, HTTPURLResponse* response, Error* error) {
  auto collector = makeRef<Collector>();
  auto queue = SerialQueue::create("platform.synchronous-request");
  auto connection = URLConnection::start(request, collector, *queue);
  if (!connection) {
    setError(error, Error::withDescription(std::string(kURLErrorDomain), kURLErrorUnsupportedURL,
                                           "unsupported URL"));
    return std::nullopt;
  }
  collector->wait();
  std::lock_guard lock(collector->mutex);
  // Copied before the error check: a transfer that broke off after its headers still gives the
  // caller the response.
  if (collector->response && response) *response = *collector->response;
  if (collector->error) {
    setError(error, *collector->error);
    return std::nullopt;
  }
  // The explicit move avoids copying the body, as a member is not moved on return by itself.
  return std::move(collector->body);
}

}  // namespace platform
