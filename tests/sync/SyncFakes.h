// Fakes of the sync run's peers on 127.0.0.1: a media server with a small
// library (sync lists, items with two parts, their metadata containers,
// art and thumbs, part files that resume) and scripted faults, and a
// server record whose reachability the test decides.
#pragma once

#include "tests/support/LoopbackHTTP.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/UIDevice.h"
#include "servers/JXServerConfig.h"
#include "tests/support/LoopbackHTTPServer.h"

namespace zelk::test {

// A media-server record that answers its reachability test itself.
class ProbeRecord : public JXServerConfig {
 public:
  explicit ProbeRecord(CreateKey key) : JXServerConfig(key) {}
  bool reachable() const override { return up.load(); }
  JXReachabilityTestResult resetReachability() override { return JXReachabilityTestResult::finished; }
  std::atomic<bool> up{true};
};

// The bytes of a part file: a pattern, so that a misplaced range shows.
inline std::string partBody(size_t size, char seed) {
  std::string body(size, ' ');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return body;
}

class FakeMediaServer {
 public:
  // How a part file answers.
  // shortBody: a complete answer whose length (and body) is half the part.
  enum class Mode { resume, ignoreRange, wrongRange, error500, unauthorized, cut, slow, notFound, throttled, gated,
                    shortBody };

  struct Part {
    std::string key;
    std::string body;
    int syncId = 0;
    std::string state = "directplay";
    Mode mode = Mode::resume;
  };
  struct Item {
    std::string key;        // "/library/metadata/N"
    std::string updatedAt;  // seconds text
    std::vector<Part> parts;
  };

  FakeMediaServer() {
    auto& http = server_.http();
    http.Get(R"(/sync/items/(\d+))", [this](const testhttp::Request& req, testhttp::Response& res) {
      std::lock_guard lock(mutex_);
      if (failList_) {
        res.status = 404;
        return;
      }
      const int id = std::stoi(req.matches[1]);
      std::string doc = "<MediaContainer size=\"1\" art=\"/library/sections/1/art\">";
      for (const Item& item : items_[id]) doc += video(item, id);
      doc += "</MediaContainer>";
      // A 200 whose document ends early.
      if (truncateList_ || truncatedLists_.contains(id)) doc.resize(doc.size() / 2);
      res.set_content(doc, "application/xml");
    });
    http.Get("/sync/transcodeQueue", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content("<MediaContainer size=\"0\"/>", "application/xml");
    });
    http.Get(R"(/sync/([^/]+))", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content("<MediaContainer size=\"0\"></MediaContainer>", "application/xml");
    });
    http.Get(R"(/library/metadata/(\d+))", [this](const testhttp::Request& req, testhttp::Response& res) {
      holdIfAsked(req.path);
      std::lock_guard lock(mutex_);
      for (auto& [id, list] : items_)
        for (const Item& item : list)
          if (item.key == req.path) {
            res.set_content("<MediaContainer size=\"1\">" + video(item, id) + "</MediaContainer>", "application/xml");
            return;
          }
      res.status = 404;
    });
    http.Get(R"(/library/(metadata/\d+/thumb|sections/\d+/art))",
             [](const testhttp::Request& req, testhttp::Response& res) {
               res.set_content("image of " + req.path, "image/jpeg");
             });
    http.Get(R"(/library/parts/.*)", [this](const testhttp::Request& req, testhttp::Response& res) { servePart(req, res); });
    http.Put(".*", [](const testhttp::Request&, testhttp::Response& res) { res.set_content("", "text/plain"); });
    // What a reachability test asks (its first request may be held).
    http.Get("/library/sections", [this](const testhttp::Request& req, testhttp::Response& res) {
      holdIfAsked(req.path);
      res.set_content("<MediaContainer size=\"0\"/>", "application/xml");
    });
    http.Get("/", [this](const testhttp::Request&, testhttp::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content("<MediaContainer machineIdentifier=\"" + identifier_ + "\" version=\"0.9.8.0\"/>",
                      "application/xml");
    });
    started_ = server_.start();
  }
  ~FakeMediaServer() { server_.stop(); }

  bool started() const { return started_; }
  int port() const { return server_.port(); }
  LoopbackHTTPServer& http() { return server_; }

  // The machine identifier its root answers (a reachability test compares it).
  void setIdentifier(std::string identifier) {
    std::lock_guard lock(mutex_);
    identifier_ = std::move(identifier);
  }
  void setItems(int syncItemId, std::vector<Item> items) {
    std::lock_guard lock(mutex_);
    items_[syncItemId] = std::move(items);
  }
  void setMode(const std::string& partKey, Mode mode) {
    std::lock_guard lock(mutex_);
    for (auto& [id, list] : items_)
      for (Item& item : list)
        for (Part& part : item.parts)
          if (part.key == partKey) part.mode = mode;
  }
  void setFailList(bool fail) {
    std::lock_guard lock(mutex_);
    failList_ = fail;
  }
  void setTruncateList(bool truncate) {
    std::lock_guard lock(mutex_);
    truncateList_ = truncate;
  }
  // Only the list of that sync item ends early.
  void setTruncateList(int syncItemId, bool truncate) {
    std::lock_guard lock(mutex_);
    if (truncate)
      truncatedLists_.insert(syncItemId);
    else
      truncatedLists_.erase(syncItemId);
  }
  // A slow part waits (at most 10 s) until released.
  void release() { released_ = true; }
  bool slowStarted() const { return slowStarted_.load(); }

  std::vector<testhttp::Request> requests(const std::string& path) { return server_.requests(path); }

  // The byte gate of gated parts: from now on at most `bytes` bytes of
  // gated part bodies leave (all parts and connections together); a request
  // for `holdPath` waits too. The sender that reaches the gate waits there
  // until openGate() or stop, so a test can act at an exact byte count.
  void setGate(size_t bytes, std::string holdPath = {}) {
    std::lock_guard lock(gateMutex_);
    gateLimit_ = bytes;
    gateSent_ = 0;
    gateReached_ = false;
    holdPath_ = std::move(holdPath);
  }
  void openGate() {
    {
      std::lock_guard lock(gateMutex_);
      gateLimit_ = std::numeric_limits<size_t>::max();
      holdPath_.clear();
    }
    gateChanged_.notify_all();
  }
  // Waits (at most `seconds`) until a sender stands at the gate.
  bool waitForGate(double seconds) {
    std::unique_lock lock(gateMutex_);
    return gateChanged_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return gateReached_; });
  }

 private:
  // Waits at the gate until `wanted` more bytes may leave (false: stopping).
  // Answers how many may leave now, at most `wanted`.
  size_t passGate(size_t wanted) {
    std::unique_lock lock(gateMutex_);
    while (gateSent_ >= gateLimit_) {
      gateReached_ = true;
      gateChanged_.notify_all();
      gateChanged_.wait_for(lock, std::chrono::milliseconds(20));
      if (server_.stopping()) return 0;
    }
    const size_t now = std::min(wanted, gateLimit_ - gateSent_);
    gateSent_ += now;
    return now;
  }
  void holdIfAsked(const std::string& path) {
    std::unique_lock lock(gateMutex_);
    while (!holdPath_.empty() && holdPath_ == path && !server_.stopping()) {
      gateReached_ = true;
      gateChanged_.notify_all();
      gateChanged_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

  static std::string video(const Item& item, int syncItemId) {
    std::string doc = "<Video key=\"" + item.key + "\" title=\"Film " + item.key.substr(item.key.rfind('/') + 1) +
                      "\" updatedAt=\"" + item.updatedAt + "\" thumb=\"" + item.key + "/thumb\"><Media id=\"1\">";
    for (const Part& part : item.parts)
      doc += "<Part key=\"" + part.key + "\" size=\"" + std::to_string(part.body.size()) + "\" syncId=\"" +
             std::to_string(part.syncId) + "\" syncItemId=\"" + std::to_string(syncItemId) + "\" transcodeState=\"" +
             part.state + "\"/>";
    return doc + "</Media></Video>";
  }

  void servePart(const testhttp::Request& req, testhttp::Response& res) {
    LoopbackHTTPServer::ignoreRanges(req);
    Part part;
    {
      std::lock_guard lock(mutex_);
      bool found = false;
      for (auto& [id, list] : items_)
        for (const Item& item : list)
          for (const Part& p : item.parts)
            // A key with a query names its own file (the client may add
            // fields of its own behind the query).
            if (p.key.find('?') == std::string::npos ? p.key == req.path
                                                     : req.target == p.key || req.target.rfind(p.key + "&", 0) == 0)
              part = p, found = true;
      if (!found) {
        res.status = 404;
        return;
      }
    }
    size_t from = 0;
    const std::string range = req.get_header_value("Range");
    if (range.rfind("bytes=", 0) == 0) from = std::stoul(range.substr(6));
    const std::string total = std::to_string(part.body.size());
    switch (part.mode) {
      case Mode::error500:
        res.status = 500;
        res.set_content("broken", "text/plain");
        return;
      case Mode::unauthorized:
        res.status = 401;
        res.set_content("no", "text/plain");
        return;
      case Mode::notFound:
        res.status = 404;
        return;
      case Mode::ignoreRange:
        res.set_content(part.body, "video/x-matroska");
        return;
      case Mode::shortBody:
        res.set_content(part.body.substr(0, part.body.size() / 2), "video/x-matroska");
        return;
      case Mode::wrongRange:
        res.status = 206;
        res.set_header("Content-Range", "bytes 0-" + std::to_string(part.body.size() - 1) + "/" + total);
        res.set_content(part.body, "video/x-matroska");
        return;
      case Mode::cut: {
        // Announces the whole length, sends half, then drops the connection.
        const std::string body = part.body.substr(from);
        if (from > 0) {
          res.status = 206;
          res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(part.body.size() - 1) + "/" + total);
        }
        res.set_content_provider(body.size(), "video/x-matroska",
                                 [body](size_t offset, size_t, testhttp::DataSink& sink) {
                                   if (offset >= body.size() / 2) return false;
                                   sink.write(body.data(), body.size() / 2);
                                   return true;
                                 });
        return;
      }
      case Mode::throttled: {
        // 64 KiB every 5 ms, resumable.
        if (from > 0 && from >= part.body.size()) {
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + total);
          return;
        }
        const std::string rest = part.body.substr(std::min(from, part.body.size()));
        if (from > 0) {
          res.status = 206;
          res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(part.body.size() - 1) + "/" + total);
        }
        LoopbackHTTPServer* server = &server_;
        res.set_content_provider(rest.size(), "video/x-matroska",
                                 [rest, server](size_t offset, size_t, testhttp::DataSink& sink) {
                                   if (server->stopping()) return false;
                                   std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                   sink.write(rest.data() + offset, std::min<size_t>(65536, rest.size() - offset));
                                   return true;
                                 });
        return;
      }
      case Mode::gated: {
        // Resumable, 16 KiB at a time through the byte gate.
        if (from > 0 && from >= part.body.size()) {
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + total);
          return;
        }
        auto rest = std::make_shared<std::string>(part.body.substr(std::min(from, part.body.size())));
        if (from > 0) {
          res.status = 206;
          res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(part.body.size() - 1) + "/" + total);
        }
        res.set_content_provider(rest->size(), "video/x-matroska",
                                 [this, rest](size_t offset, size_t, testhttp::DataSink& sink) {
                                   const size_t n = passGate(std::min<size_t>(16384, rest->size() - offset));
                                   return n > 0 && sink.write(rest->data() + offset, n);
                                 });
        return;
      }
      case Mode::slow: {
        slowStarted_ = true;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released_ && !server_.stopping() && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        [[fallthrough]];
      }
      case Mode::resume:
        if (from > 0 && from < part.body.size()) {
          res.status = 206;
          res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(part.body.size() - 1) + "/" + total);
          res.set_content(part.body.substr(from), "video/x-matroska");
        } else if (from >= part.body.size() && from > 0) {
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + total);
        } else {
          res.set_content(part.body, "video/x-matroska");
        }
        return;
    }
  }

  LoopbackHTTPServer server_;
  std::mutex mutex_;
  std::map<int, std::vector<Item>> items_;
  std::string identifier_;
  bool failList_ = false;
  bool truncateList_ = false;
  std::set<int> truncatedLists_;
  std::atomic<bool> released_{false};
  std::atomic<bool> slowStarted_{false};
  std::mutex gateMutex_;
  std::condition_variable gateChanged_;
  size_t gateLimit_ = std::numeric_limits<size_t>::max();  // under gateMutex_, as the three below
  size_t gateSent_ = 0;
  bool gateReached_ = false;
  std::string holdPath_;
  bool started_ = false;
};

}  // namespace zelk::test
