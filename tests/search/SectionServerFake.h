// A media server on loopback with one library section, "/library/sections/1":
// its listing, filters, sorts, value lists, letter counts and its content
// in windows ("X-Zelk-Container-Start", "X-Zelk-Container-Size", answered
// with "X-Zelk-Container-Total-Size"). Windows may fail or wait at a gate
// until the test lets them go. Every request is recorded.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/JXCLibrarySectionObject.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"

namespace zelk::test::search {

// Answers a client's section requests from fixed XML and generated items, so that tests can steer
// loading in windows. The constructor registers the handlers and then starts the server; content
// requests go to answerWindow, which records the window, may wait at the gate, and answers with a
// failure or a slice. Setters and handlers share one mutex, so a test may change failures, filters
// or titles while requests run. To stop a load midway, call holdAt before the load, wait until
// held() is true, then call release.
inline constexpr const char* kSectionPath = "/library/sections/1";

inline const char kListing[] =
    "<MediaContainer title1=\"TV\" identifier=\"com.zelkapp.plugins.library\">"
    "<Directory key=\"all\" title=\"All Shows\"/>"
    "<Directory key=\"unwatched\" title=\"Unwatched\"/>"
    "<Directory key=\"decade\" title=\"By Decade\"/>"
    "<Directory key=\"firstCharacter\" title=\"By First Letter\"/>"
    "<Directory key=\"albums\" title=\"Albums\"/>"
    "<Directory key=\"genre\" title=\"By Genre\"/>"
    "<Directory key=\"onDeck\" title=\"On Deck\"/>"
    "<Directory key=\"search?type=4\" title=\"Search Episodes\" search=\"1\" prompt=\"Search\"/>"
    "</MediaContainer>";

// One filter of each type: string, integer and boolean. The boolean one has a key,
// unwatchedLeaves, that differs from its filter name.
inline const char kFilters[] =
    "<MediaContainer>"
    "<Directory filter=\"genre\" filterType=\"string\" key=\"/library/sections/1/genre\" title=\"Genre\" type=\"filter\"/>"
    "<Directory filter=\"year\" filterType=\"integer\" key=\"/library/sections/1/year\" title=\"Year\" type=\"filter\"/>"
    "<Directory filter=\"unwatched\" filterType=\"boolean\" key=\"/library/sections/1/unwatchedLeaves\""
    " title=\"Unwatched\" type=\"filter\"/>"
    "</MediaContainer>";

inline const char kSorts[] =
    "<MediaContainer>"
    "<Directory default=\"asc\" key=\"titleSort\" title=\"Name\"/>"
    "<Directory key=\"addedAt\" title=\"Date Added\"/>"
    "<Directory key=\"rating\" title=\"Rating\"/>"
    "</MediaContainer>";

// The counts are fixed and do not follow the items the server was built with. B stands for a
// letter without items.
inline const char kLetters[] =
    "<MediaContainer>"
    "<Directory key=\"A\" title=\"A\" size=\"3\"/>"
    "<Directory key=\"B\" title=\"B\" size=\"0\"/>"
    "<Directory key=\"C\" title=\"C\" size=\"12\"/>"
    "</MediaContainer>";

inline const char kGenres[] =
    "<MediaContainer>"
    "<Directory key=\"12\" title=\"Comedy\"/><Directory key=\"13\" title=\"Drama\"/>"
    "</MediaContainer>";

class SectionServerFake {
 public:
  struct Window {
    std::size_t start;
    std::size_t size;
    bool operator==(const Window&) const = default;
  };

  // `routes` adds answers of further paths before the server starts.
  explicit SectionServerFake(std::size_t items, const std::function<void(testhttp::Server&)>& routes = {})
      : items_(items) {
    auto& http = server_.http();
    // The default argument is an empty function, and calling that would throw
    // std::bad_function_call.
    if (routes) routes(http);
    http.Get("/library/sections/1", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(kListing, "text/xml");
    });
    http.Get("/library/sections/1/filters", [this](const testhttp::Request&, testhttp::Response& res) {
      // This document can be replaced by setFilters while the server runs, so it is read under the
      // lock; the other fixed documents are constants.
      std::lock_guard lock(mutex_);
      res.set_content(filters_, "text/xml");
    });
    http.Get("/library/sections/1/sorts", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(kSorts, "text/xml");
    });
    http.Get("/library/sections/1/firstCharacter", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(kLetters, "text/xml");
    });
    http.Get("/library/sections/1/genre", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(kGenres, "text/xml");
    });
    http.Get("/library/sections/1/all", [this](const testhttp::Request& req, testhttp::Response& res) {
      answerWindow(req, res);
    });
    EXPECT_TRUE(server_.start());
  }
  // Opens the gate before stopping the server, so that a handler still waiting in answerWindow can
  // finish instead of sitting out its time limit. The lock is dropped before notify_all, so the
  // woken handler can take the mutex at once.
  ~SectionServerFake() {
    {
      std::lock_guard lock(mutex_);
      gateOpen_ = true;
    }
    gate_.notify_all();
    server_.stop();
  }

  LoopbackHTTPServer& http() { return server_; }
  int port() const { return server_.port(); }

  // Windows whose start fails with 500 / waits until release().
  void failAt(std::size_t start) {
    std::lock_guard lock(mutex_);
    // Matched against the exact start: after failAt(50), a window of 20 from 40 still succeeds
    // although it covers item 50.
    failing_.insert(start);
  }
  void clearFailures() {
    std::lock_guard lock(mutex_);
    failing_.clear();
  }
  void holdAt(std::size_t start) {
    std::lock_guard lock(mutex_);
    // One start is held at a time, and a second call replaces the first. Windows with other starts
    // pass while the gate is closed.
    holdAt_ = start;
    gateOpen_ = false;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      // The gate stays open until the next holdAt, so a release that comes before the held window
      // arrives lets that window through without waiting.
      gateOpen_ = true;
    }
    gate_.notify_all();
  }
  bool held() const { return held_.load(); }

  std::vector<Window> windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
  }
  // The query of every request of the path, in order.
  std::vector<std::string> queries(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : server_.requests(path)) {
      std::string target = r.target;
      auto q = target.find('?');
      // "/library/sections/1/all?type=4" gives "type=4". A request without a query adds an empty
      // string, so the result keeps one entry per request.
      out.push_back(q == std::string::npos ? std::string() : target.substr(q + 1));
    }
    return out;
  }
  // The titles the listing holds for a request (its filter and sort), in
  // order; without it, "Item <n>" for each of the items.
  void setListing(std::function<std::vector<std::string>(const testhttp::Request&)> listing) {
    std::lock_guard lock(mutex_);
    listing_ = std::move(listing);
  }
  void setFilters(std::string xml) {
    std::lock_guard lock(mutex_);
    filters_ = std::move(xml);
  }

 private:
  void answerWindow(const testhttp::Request& req, testhttp::Response& res) {
    std::size_t start = req.has_param("X-Zelk-Container-Start") ? std::stoul(req.get_param_value("X-Zelk-Container-Start")) : 0;
    std::size_t size = req.has_param("X-Zelk-Container-Size") ? std::stoul(req.get_param_value("X-Zelk-Container-Size"))
                                                                : items_;
    bool fail = false;
    std::optional<std::vector<std::string>> titles;
    {
      // A unique_lock, because wait_for must give up the mutex while it waits; otherwise release()
      // could not open the gate.
      std::unique_lock lock(mutex_);
      if (listing_) titles = listing_(req);
      windows_.push_back({start, size});
      // Decided before the wait, so clearFailures() during a hold does not change the answer of
      // the held window.
      fail = failing_.count(start) > 0;
      if (holdAt_ && *holdAt_ == start && !gateOpen_) {
        held_ = true;
        // The time limit keeps a test that never calls release() from hanging.
        gate_.wait_for(lock, std::chrono::seconds(10), [this] { return gateOpen_ || server_.stopping(); });
        held_ = false;
        // A hold serves one request; asking for the same start again passes.
        holdAt_.reset();
      }
    }
    if (fail) {
      res.status = 500;
      return;
    }
    const std::size_t total = titles ? titles->size() : items_;
    std::string body = "<MediaContainer size=\"0\">";
    // With 25 items, start 20 and size 10 give items 20 to 24. A start at or past the total gives
    // an empty container, still with the total in the header.
    for (std::size_t i = start; i < std::min(total, start + size); ++i)
      body += "<Video key=\"/library/metadata/" + std::to_string(i) + "\" ratingKey=\"" + std::to_string(i) +
              "\" title=\"" + (titles ? (*titles)[i] : "Item " + std::to_string(i)) + "\" type=\"episode\"/>";
    body += "</MediaContainer>";
    res.set_header("X-Zelk-Container-Total-Size", std::to_string(total));
    res.set_content(body, "text/xml");
  }

  std::size_t items_;
  // Declared before the mutex and the gate, hence destroyed after them. The destructor therefore
  // has to stop the server itself, before those members go.
  LoopbackHTTPServer server_;
  // Guards the gate flag, the held start, the failures, the recorded windows, the filters and the
  // listing; mutable so that windows() can be const.
  mutable std::mutex mutex_;
  std::condition_variable gate_;
  bool gateOpen_ = true;
  std::optional<std::size_t> holdAt_;
  std::atomic<bool> held_{false};
  std::set<std::size_t> failing_;
  std::vector<Window> windows_;
  std::string filters_ = kFilters;
  std::function<std::vector<std::string>(const testhttp::Request&)> listing_;
};

// A library section of the fake server.
inline Ref<JXCLibrarySectionObject> makeSection(const Ref<JXCServer>& server, JXCObjectType type,
                                                std::optional<std::string> uuid = std::string("section-uuid-1")) {
  auto section = makeRef<JXCLibrarySectionObject>();
  section->setKey(std::string(kSectionPath));
  section->setTitle(std::string("TV"));
  section->setType(type);
  section->setFilters(true);
  section->setUuid(std::move(uuid));
  section->setServer(server);
  return section;
}

}  // namespace zelk::test::search
