/*
 * Configures libcurl easy handles and turns libcurl result codes into URL-loading errors.
 * setTransportRules belongs before the transfer and errorForCurl after a failed one; the latter
 * picks a code and a text, and urlError adds the failing URL. No state is kept between calls.
 */
#include "platform/detail/Curl.h"

namespace platform::detail {

// libcurl copies the strings set here, so `url` and `trustFile` need not outlive the call.
void setTransportRules(CURL* e, const std::string& url, const std::string& trustFile) {
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty string, unlike an unset option, also overrides proxy environment variables such as
  // http_proxy.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  // Keeps libcurl from using signals for timeouts, which would be unsuitable in a process with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate names the host in the URL.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!trustFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, trustFile.c_str());
}

Error urlError(std::int64_t code, std::string description, const std::string& url) {
  Error e = Error::withDescription(std::string(kURLErrorDomain), code, std::move(description));
  e.userInfo().emplace("NSErrorFailingURLStringKey", Value(url));
  return e;
}

// Meant for failures: CURLE_OK has no case of its own and would come out as an unknown error.
Error errorForCurl(CURLcode code, const std::string& url) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return urlError(kURLErrorUnsupportedURL, "unsupported URL", url);
    case CURLE_URL_MALFORMAT:
      return urlError(kURLErrorBadURL, "bad URL", url);
    case CURLE_COULDNT_RESOLVE_HOST:
      return urlError(kURLErrorCannotFindHost, "A server with the specified hostname could not be found.", url);
    case CURLE_COULDNT_CONNECT:
      return urlError(kURLErrorCannotConnectToHost, "Could not connect to the server.", url);
    case CURLE_OPERATION_TIMEDOUT:
      return urlError(kURLErrorTimedOut, "The request timed out.", url);
    // These cover a connection that broke after it was made, including a body shorter than
    // announced and a reply with no bytes.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return urlError(kURLErrorNetworkConnectionLost, "The network connection was lost.", url);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return urlError(kURLErrorBadServerResponse, "The server returned a bad response.", url);
    // Kept apart from the TLS failures below, so a caller can tell a rejected certificate from a
    // handshake that failed.
    case CURLE_PEER_FAILED_VERIFICATION:
      return urlError(kURLErrorServerCertificateUntrusted, "The certificate for this server is invalid.", url);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return urlError(kURLErrorSecureConnectionFailed,
                      "An SSL error has occurred and a secure connection to the server cannot be made.", url);
    default:
      return urlError(kURLErrorUnknown, curl_easy_strerror(code), url);
  }
}

}  // namespace platform::detail
