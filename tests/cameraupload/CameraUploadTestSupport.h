// The fixture of the camera upload tests: a data root of its own per test
// (photo library, staging folder, lists, transfer records), the engine's
// user defaults cleared, a fresh engine whose servers the test names.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cameraupload/JXCameraUploadManager.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCLocationObject.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"
#include "platform/PhotoLibrary.h"
#include "platform/UserDefaults.h"
#include "servers/JXServerConfig.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace zelk::test {

inline Ref<JXCLibrarySectionObject> photoSection(const std::string& key, std::optional<std::int32_t> location,
                                                 const std::string& title = "Photos",
                                                 JXCObjectType type = JXCObjectType::photo) {
  auto section = makeRef<JXCLibrarySectionObject>();
  section->setType(type);
  section->setKey(key);
  section->setTitle(title);
  if (location) {
    auto place = makeRef<JXCLocationObject>();
    place->setLocationID(*location);
    section->setLocations({place});
  }
  return section;
}

inline Ref<JXServerConfig> photoServer(const std::string& identifier, int port,
                                       std::vector<Ref<JXCLibrarySectionObject>> sections,
                                       std::optional<std::string> version = std::string("1.0.0.0"),
                                       std::optional<std::string> token = std::nullopt) {
  auto server = JXServerConfig::create();
  server->setIdentifier(identifier);
  server->setFriendlyName("Server " + identifier);
  server->setVersion(std::move(version));
  server->setOwned(true);
  server->setCurrentConnection(
      server->addConnection("127.0.0.1", std::to_string(port), JXCConnectionType::manual, token));
  std::vector<Ref<JXCObject>> list(sections.begin(), sections.end());
  server->setLibrarySections(std::move(list));
  return server;
}

inline const std::vector<std::string_view>& cameraUploadKeys() {
  static const std::vector<std::string_view> keys = {
      JXCameraUploadEnabledKey,        JXCameraUploadUseCellularDataKey,  JXCameraUploadLocationIDKey,
      JXCameraUploadSectionNameKey,    JXCameraUploadServerNameKey,       JXCameraUploadAlbumKey,
      JXCameraUploadServerIdentifierKey, JXCameraUploadSectionKeyKey};
  return keys;
}

class CameraUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTempDir("camera-upload");
    platform::Folders::setDataRoot(root_);
    for (auto key : cameraUploadKeys()) platform::UserDefaults::standard().removeObject(key);
    platform::PhotoLibrary::setAccessRefused(std::nullopt);
    platform::ApplicationLifecycle::shared().reset();
    std::filesystem::create_directories(cameraRoll());
  }

  void TearDown() override {
    if (engine_) {
      engine_->stop();
      engine_->waitForUploadQueue();
      // A session left after the stop would hold the engine (its delegate) for good.
      EXPECT_FALSE(engine_->isRunningBackgroundSession()) << "a stopped engine keeps no session";
    }
    engine_.reset();
    platform::PhotoLibrary::setAccessRefused(std::nullopt);
    platform::ApplicationLifecycle::shared().reset();
    platform::Folders::setDataRoot(dataRoot());
  }

  // Made once the photos and servers are in place.
  Ref<JXCameraUploadManager>& engine() {
    if (!engine_) {
      engine_ = JXCameraUploadManager::create();
      // The engine's work may outlive the test: it holds the list, not the fixture.
      engine_->setServerSource([list = serverList_] { return *list; });
    }
    return engine_;
  }
  // The run has gone idle and waits to try again: its retry is set first,
  // and it reads as inactive once it has settled.
  bool idleToRetry() { return engine()->retryDelay().has_value() && !engine()->isActive(); }

  std::string cameraRoll() const { return root_ + "/PhotoLibrary/Camera Roll"; }
  std::string staging() const { return root_ + "/Library/Caches/MediaIngest"; }

  // Photos "IMG_0000.JPG" ... with EXIF dates.
  void addPhotos(int count, const std::string& prefix = "IMG_", const std::string& extension = "JPG") {
    const auto jpeg = makeJPEG(16, 16, 1, std::string("2014:01:01 00:00:00"));
    for (int i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s%04d.%s", prefix.c_str(), i, extension.c_str());
      writeFile(cameraRoll() + "/" + name, jpeg);
    }
  }

  // A photo whose file is padded after its picture to `bytes`.
  void addLargePhoto(const std::string& name, std::size_t bytes) {
    auto jpeg = makeJPEG(16, 16, 1, std::string("2014:01:01 00:00:00"));
    jpeg.resize(std::max(bytes, jpeg.size()), 0);
    writeFile(cameraRoll() + "/" + name, jpeg);
  }

  std::vector<std::string> stagedFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(staging(), ec)) names.push_back(entry.path().filename());
    return names;
  }

  std::string root_;
  std::shared_ptr<std::vector<Ref<JXServerConfig>>> serverList_ = std::make_shared<std::vector<Ref<JXServerConfig>>>();
  std::vector<Ref<JXServerConfig>>& servers_ = *serverList_;
  Ref<JXCameraUploadManager> engine_;
};

}  // namespace zelk::test
