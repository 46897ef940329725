// A fake account service over https on 127.0.0.1 (certificate of the test
// authority in fixtures/servers/tls) and a fake lookup node over http.
// Each answers from a table of "METHOD path" -> answer, records every
// request, and points the endpoints settings and the URL loading's trusted
// authorities at itself while it lives.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/JXCNetworkEndpoints.h"
#include "platform/URLConnection.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

namespace zelk::test {

struct FakeAnswer {
  using Credentials = std::pair<std::string, std::string>;
  FakeAnswer(int status = 200, std::string body = {}, std::string contentType = "application/xml",
             std::optional<Credentials> credentials = std::nullopt)
      : status(status), body(std::move(body)), contentType(std::move(contentType)),
        credentials(std::move(credentials)) {}

  int status;
  std::string body;
  std::string contentType;
  // Basic credentials (user, password) the answer needs; without them the
  // service asks with a 401 challenge.
  std::optional<Credentials> credentials;
};

inline std::string base64(const std::string& in) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63], table[n & 63]};
  }
  if (i + 1 == in.size()) {
    unsigned n = (unsigned char)in[i] << 16;
    out += {table[n >> 18], table[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63], '='};
  }
  return out;
}

class FakeHTTPService {
 public:
  explicit FakeHTTPService(std::unique_ptr<testhttp::Server> server) : server_(std::move(server)) {
    auto handler = [this](const testhttp::Request& req, testhttp::Response& res) { answer(req, res); };
    server_.http().Get(".*", handler);
    server_.http().Post(".*", handler);
    server_.http().Put(".*", handler);
    server_.http().Delete(".*", handler);
  }
  // The routes use the table and the list below, which go before the
  // server member would: the server stops (every request answered) first.
  virtual ~FakeHTTPService() { server_.stop(); }
  FakeHTTPService(const FakeHTTPService&) = delete;
  FakeHTTPService& operator=(const FakeHTTPService&) = delete;

  bool start() { return server_.start(); }
  int port() const { return server_.port(); }

  void set(const std::string& method, const std::string& path, FakeAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[method + " " + path] = std::move(answer);
  }
  // Requests received for a decoded path, in order, with their bodies.
  std::vector<testhttp::Request> requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::vector<testhttp::Request> out;
    for (const auto& r : requests_)
      if (r.path == path) out.push_back(r);
    return out;
  }
  std::optional<testhttp::Request> last(const std::string& path) {
    auto all = requests(path);
    if (all.empty()) return std::nullopt;
    return all.back();
  }
  size_t requestCount() {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

 private:
  void answer(const testhttp::Request& req, testhttp::Response& res) {
    FakeAnswer answer;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(req);  // here, not before routing: the body has been read now
      auto it = answers_.find(req.method + " " + req.path);
      if (it == answers_.end()) {
        res.status = 404;
        res.set_content("<Response code=\"404\" status=\"Not Found\"/>", "application/xml");
        return;
      }
      answer = it->second;
    }
    if (answer.credentials) {
      std::string expected = "Basic " + base64(answer.credentials->first + ":" + answer.credentials->second);
      if (req.get_header_value("Authorization") != expected) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"myZelk\"");
        res.set_content("<errors><error>Invalid email or password.</error></errors>", "application/xml");
        return;
      }
    }
    res.status = answer.status;
    res.set_content(answer.body, answer.contentType.c_str());
  }

  LoopbackHTTPServer server_;
  std::mutex mutex_;
  std::map<std::string, FakeAnswer> answers_;
  std::vector<testhttp::Request> requests_;
};

class FakeAccountService : public FakeHTTPService {
 public:
  FakeAccountService()
      : FakeHTTPService(std::make_unique<testhttp::SSLServer>(fixturePath("servers/tls/server.pem").c_str(),
                                                             fixturePath("servers/tls/server-key.pem").c_str())) {
    saved_ = JXCNetworkEndpoints::current();
    started_ = start();
    JXCNetworkEndpoints::update([this](JXCNetworkEndpointValues& v) {
      v.accountServiceHost = "127.0.0.1";
      v.accountServiceStagingHost = "127.0.0.1";
      v.accountServicePort = static_cast<std::uint16_t>(port());
    });
    // Trust the test authority; verification itself stays on.
    platform::URLConnection::setTrustedCertificatesFile(fixturePath("servers/tls/ca.pem"));
  }
  ~FakeAccountService() override {
    platform::URLConnection::setTrustedCertificatesFile("");
    JXCNetworkEndpoints::set(saved_);
  }
  bool started() const { return started_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port()); }

 private:
  JXCNetworkEndpointValues saved_;
  bool started_ = false;
};

class FakeLookupNode : public FakeHTTPService {
 public:
  FakeLookupNode() : FakeHTTPService(std::make_unique<testhttp::Server>()) {
    saved_ = JXCNetworkEndpoints::current();
    started_ = start();
    JXCNetworkEndpoints::update([this](JXCNetworkEndpointValues& v) {
      v.lookupNodeHost = "127.0.0.1";
      v.lookupNodePort = static_cast<std::uint16_t>(port());
    });
  }
  ~FakeLookupNode() override { JXCNetworkEndpoints::set(saved_); }
  bool started() const { return started_; }

 private:
  JXCNetworkEndpointValues saved_;
  bool started_ = false;
};

}  // namespace zelk::test
