// Asynchronous URL loading over libcurl.
//
// A URLConnection runs one HTTP or HTTPS request. All transfers of the
// process run on one private thread that drives a curl multi handle; the
// connection reports to its delegate on the run loop or serial queue named at
// start, one call at a time, in this order:
//   didSendBodyData*  (upload progress)
//   didReceiveAuthenticationChallenge*  (a 401 naming Basic or Digest)
//   didReceiveResponse, didReceiveData*, then didFinishLoading
// or didFailWithError at any point instead of the rest. Nothing is delivered
// inside start(); a run loop target receives calls only while that loop runs.
//
// Contract:
// - cancel() is safe from any thread. After it returned the delegate gets no
//   further calls (one its thread was already entering still completes; from
//   the delegate's own thread none follows at all), and the curl thread drops
//   the transfer at once.
// - The connection keeps itself and its delegate alive until it finished,
//   failed or was cancelled; then it lets the delegate go.
// - Redirects (301, 302, 303, 307, 308; at most 16) are followed here (unless
//   the request turns that off), not by
//   curl. When a redirect leaves the origin (scheme, host, port), the
//   "Authorization", "Proxy-Authorization" and "Cookie" fields the caller set
//   are dropped, and a credential given for one origin is never sent to
//   another: a challenge from the new origin goes to the delegate afresh.
// - Time-out: the request's timeoutInterval bounds connecting and every
//   silence of the transfer (time waiting on a slow delegate does not count).
// - TLS peer and host verification are always on; setTrustedCertificatesFile
//   replaces the system's CA bundle (for test authorities).
// - Only http and https; no proxy; nothing is cached. Cookies come from and go
//   to HTTPCookieStorage::shared() unless the request turns that off.
// - Received data is handed over in chunks; when the delegate falls far
//   behind, the transfer pauses until it catches up, so memory stays bounded.
//   A delegate that takes the body on the transfer thread gets it there
//   without a copy (takesDataOnTransferThread).
// - Failures are Errors of kURLErrorDomain (platform/Error.h); a cancelled
//   authentication fails with kURLErrorUserCancelledAuthentication.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/URLRequest.h"
#include "platform/URLResponse.h"

namespace platform {

class SequencedQueue;
class Error;
class RunLoop;
class URLConnection;

// Used once, for the one request; never stored.
struct URLCredential {
  std::string user;
  std::string password;
};

struct URLProtectionSpace {
  std::string protocol;  // "http" or "https"
  std::string host;
  int port = 0;
  std::string realm;
  std::string authenticationMethod;  // "Basic" or "Digest"
};

struct URLAuthenticationChallenge {
  URLProtectionSpace protectionSpace;
  // How many credentials were already refused for this origin in this load.
  int previousFailureCount = 0;
  HTTPURLResponse failureResponse;
};

struct URLAuthenticationAnswer {
  enum class Disposition {
    useCredential,
    // Hands the 401 answer itself to the delegate as the response.
    continueWithoutCredential,
    // Fails the load with kURLErrorUserCancelledAuthentication.
    cancel,
  };
  Disposition disposition = Disposition::continueWithoutCredential;
  URLCredential credential;

  static URLAuthenticationAnswer use(URLCredential credential) {
    return {Disposition::useCredential, std::move(credential)};
  }
  static URLAuthenticationAnswer cancelChallenge() { return {Disposition::cancel, {}}; }
};

class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate();
  virtual void didReceiveResponse(URLConnection& connection, const HTTPURLResponse& response);
  virtual void didReceiveData(URLConnection& connection, const std::uint8_t* bytes, std::size_t length);
  virtual void didSendBodyData(URLConnection& connection, std::int64_t bytesWritten,
                               std::int64_t totalBytesWritten, std::int64_t totalBytesExpected);
  virtual void didFinishLoading(URLConnection& connection);
  virtual void didFailWithError(URLConnection& connection, const Error& error);
  // Default: continue without a credential.
  virtual URLAuthenticationAnswer didReceiveAuthenticationChallenge(
      URLConnection& connection, const URLAuthenticationChallenge& challenge);

  // A delegate that writes the body where it goes (a file) may take it on
  // the transfer thread, straight from the receive buffer: no copy, no
  // hand-over per block, as a single-threaded client writes it. Asked on the
  // transfer thread before each block of the body while every call handed
  // over before (the response first) has been delivered; once it answers
  // true, the rest of the
  // hop's body goes to didReceiveDataOnTransferThread instead of
  // didReceiveData, in order, before didFinishLoading. The call must not
  // block for long; false fails the load with kURLErrorCannotWriteToFile.
  virtual bool takesDataOnTransferThread(URLConnection& connection);
  virtual bool didReceiveDataOnTransferThread(URLConnection& connection, const std::uint8_t* bytes,
                                              std::size_t length);
};

class URLConnection final : public Object {
 public:
  // Start at once. Null when the request cannot be sent at all (no URL, a
  // scheme other than http or https); the delegate is then never called.
  static Ref<URLConnection> start(const URLRequest& request, Ref<URLConnectionDelegate> delegate,
                                  Ref<RunLoop> runLoop);
  // The delegate's queue runs one call at a time, in order (the main queue or a
  // SerialQueue), so the calls keep the transfer's order.
  static Ref<URLConnection> start(const URLRequest& request, Ref<URLConnectionDelegate> delegate,
                                  SequencedQueue& queue);
  ~URLConnection() override;

  void cancel();
  bool isCancelled() const;
  const URLRequest& originalRequest() const;
  // The request of the hop under way (after redirects).
  URLRequest currentRequest() const;

  // A PEM file of trusted authorities for every later transfer; empty: the
  // system bundle. Verification itself cannot be turned off.
  static void setTrustedCertificatesFile(std::string path);
  // The file set above (empty: the system bundle); other network readers
  // (the media engine) trust the same authorities.
  static std::string trustedCertificatesFile();

  struct Impl;
  explicit URLConnection(std::shared_ptr<Impl> impl);  // use start()

 private:
  static Ref<URLConnection> startWith(const URLRequest& request, Ref<URLConnectionDelegate> delegate,
                                      std::function<void(std::function<void()>)> post);
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
