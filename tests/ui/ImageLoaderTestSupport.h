// A server record for image-loader tests: a base URL, reachability the
// test decides, and a token field on its requests as a media server adds.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/JXCContainer.h"
#include "platform/ImageCache.h"
#include "platform/RunLoop.h"
#include "servers/JXServer.h"
#include "sync/JXCCloudSyncManager.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/UITestSupport.h"
#include "ui/objectviews/JXImageLoader.h"

namespace zelk::test {

// A server record at a base URL whose reachability the test decides; its
// requests carry a token field the way a media server's do.
class ImageTestServer : public JXServer {
 public:
  ImageTestServer(std::string identifier, std::string base, bool reachable)
      : identifier_(std::move(identifier)), base_(std::move(base)), reachable_(reachable) {}
  std::optional<std::string> identifier() const override { return identifier_; }
  std::optional<std::string> friendlyName() const override { return std::string("Den"); }
  std::optional<std::string> urlString() const override { return base_; }
  std::optional<platform::Dictionary> currentConnection() const override { return platform::Dictionary{}; }
  bool reachable() const override { return reachable_; }
  std::optional<std::string> URLForPath(std::string_view path) override {
    std::string base = base_;
    if (base.ends_with("/")) base.pop_back();
    return base + std::string(path);
  }
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url) override {
    if (!url) return std::nullopt;
    return platform::URLRequest(*url + "&X-Zelk-Token=server-secret");
  }

 private:
  std::string identifier_, base_;

 public:
  std::atomic<bool> reachable_;
};

// The fixture of the object-view tests: an empty image cache, the shared
// services that observe for the whole process made outside the strict
// count, and lists of a library on a server that nothing answers for.
class ObjectViewsTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    endStrictModeEarly();
    JXImageLoader::clearCache();
    JXCSyncManager::sharedManager();
    JXCCloudSyncManager::sharedManager()->clearAllData();
    platform::RunLoop::main().runPending();
    restartStrictMode();
    server = std::make_shared<ImageTestServer>("s", "http://127.0.0.1:1", true);
  }
  void TearDown() override {
    JXImageLoader::imageCache().waitUntilIdle();
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }
  // A list of the server's library with the given attributes and children.
  Ref<JXCContainer> list(const std::string& attributes, const std::string& children) {
    auto container = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
    EXPECT_TRUE(container->loadXMLData("<MediaContainer identifier=\"com.zelkapp.plugins.library\" " + attributes +
                                       ">" + children + "</MediaContainer>"));
    return container;
  }

  Ref<ImageTestServer> server;
};

}  // namespace zelk::test
