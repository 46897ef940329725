// Shared pieces of the content manager tests: stored copies, connectivity,
// and a server record whose state the test decides.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCDataAdditions.h"
#include "platform/Reachability.h"
#include "servers/JXServer.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"

namespace zelk::test::content {

inline const char kStoredList[] =
    "<MediaContainer size=\"2\" identifier=\"com.zelkapp.plugins.library\">"
    "<Video key=\"/library/metadata/12\" ratingKey=\"12\" title=\"Film\" viewCount=\"0\" viewOffset=\"5000\">"
    "<Media id=\"1\"><Part id=\"1\" key=\"/library/parts/1/file.mkv\" syncItemId=\"5\"/></Media></Video>"
    "<Directory key=\"/library/metadata/20/children\" ratingKey=\"20\" title=\"Show\" type=\"show\""
    " leafCount=\"10\" viewedLeafCount=\"3\"/>"
    "</MediaContainer>";

inline void storeList(const Ref<JXCServer>& server, const std::string& path, std::string_view xml = kStoredList) {
  std::string file = JXCSyncManager::sharedManager()->localContainerPathForServer(server, path);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  platform::Bytes bytes(xml.begin(), xml.end());
  ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(bytes, file, true));
}

inline void setOnline(bool online) {
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  delegate->setupReachability();
  platform::ReachabilityFlags flags{online, false, false, false};
  delegate->localWiFiReachability()->setFlags(flags);
  delegate->internetReachability()->setFlags(flags);
}

// A server record that answers reachable, owned and multi-user as told and
// sends its blocking requests to a loopback port. Unlike a media-server
// record it does not react to connectivity changes, so the tests decide
// its state alone.
class FakeServer : public JXServer {
 public:
  FakeServer(std::string identifier, int port, bool reachable) : identifier_(std::move(identifier)), port_(port) {
    reachable_ = reachable;
  }
  std::optional<std::string> identifier() const override { return identifier_; }
  std::optional<std::string> friendlyName() const override { return std::string("Den"); }
  std::optional<std::string> urlString() const override { return "http://127.0.0.1:" + std::to_string(port_); }
  std::optional<platform::Dictionary> currentConnection() const override { return platform::Dictionary{}; }
  bool reachable() const override { return reachable_; }
  bool owned() const override { return owned_; }
  std::optional<platform::URLRequest> URLRequestForPath(std::string_view path) override {
    return platform::URLRequest(*urlString() + std::string(path));
  }
  std::optional<platform::Bytes> dataForPath(std::string_view path, platform::Error* error) override {
    return dataForPath(path, "GET", error);
  }
  std::optional<platform::Bytes> dataForPath(std::string_view path, std::string_view,
                                             platform::Error* error) override {
    return performBlockingRequest(platform::URLRequest(*urlString() + std::string(path)), error);
  }
  std::atomic<bool> reachable_{false};
  std::atomic<bool> owned_{true};

 private:
  std::string identifier_;
  int port_;
};

// A media-server record whose reachability the test sets.
class FakeMediaServer : public JXServerConfig {
 public:
  explicit FakeMediaServer(CreateKey key) : JXServerConfig(key) {}
  bool reachable() const override { return reachable_; }
  std::atomic<bool> reachable_{false};
};

}  // namespace zelk::test::content
