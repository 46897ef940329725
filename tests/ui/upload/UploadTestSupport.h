// The camera-upload screens' fixture: the server-screens fixture (store
// emptied, online, the main navigation controller in a window) plus the
// engine's user defaults saved and cleared, its lists emptied, and the
// shared engine stopped afterwards. Media servers are FakePhotoServers on
// loopback whose records are put into the settings store as owned servers.
#pragma once

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cameraupload/JXCameraUploadManager.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "servers/JXServerConfig.h"
#include "tests/support/FakePhotoServer.h"
#include "tests/ui/servers/ServerScreensSupport.h"
#include "ui/kit/JXSwitchTableCell.h"

namespace zelk::test {

// A phone on 7.0, with or without a cellular interface.
inline platform::DeviceProfile uploadDevice(bool cellular, bool tablet = false) {
  auto profile = tablet ? platform::ui::tabletProfile() : platform::ui::phoneProfile();
  if (cellular) profile.interfaceNames.push_back("pdp_ip0");
  return profile;
}

// A picture of one colour, `width` by `height` points at scale 1.
inline Ref<platform::ui::Image> solidImage(double width, double height, platform::ui::Color color) {
  auto context = platform::ui::GraphicsContext::imageContext({width, height}, true, 1);
  context->setFillColor(color);
  context->fillRect(platform::ui::Rect::make(0, 0, width, height));
  return context->makeImage();
}

inline const std::vector<std::string_view>& uploadKeys() {
  static const std::vector<std::string_view> keys = {
      JXCameraUploadEnabledKey,          JXCameraUploadUseCellularDataKey, JXCameraUploadLocationIDKey,
      JXCameraUploadSectionNameKey,      JXCameraUploadServerNameKey,      JXCameraUploadAlbumKey,
      JXCameraUploadServerIdentifierKey, JXCameraUploadSectionKeyKey};
  return keys;
}

class UploadScreensTest : public ServerScreensTest {
 protected:
  void SetUp() override {
    ServerScreensTest::SetUp();
    auto& defaults = platform::UserDefaults::standard();
    for (auto key : uploadKeys()) {
      saved_[std::string(key)] = defaults.objectForKey(key);
      defaults.removeObject(key);
    }
    endStrictModeEarly();
    auto engine = JXCameraUploadManager::instance();
    engine->stop();
    engine->clearUploadedPhotoURLs();
    engine->clearCopiedPhotosURLs();
    restartStrictMode();
  }
  void TearDown() override {
    auto engine = JXCameraUploadManager::instance();
    waitForOverlays();
    engine->stop();
    engine->waitForUploadQueue();
    engine->setShouldUseForgroundUpload(false);
    engine->clearUploadedPhotoURLs();
    engine->clearCopiedPhotosURLs();
    engine->clearTemporaryPhotoFiles();
    ServerScreensTest::TearDown();
    auto& defaults = platform::UserDefaults::standard();
    for (auto& [key, value] : saved_) defaults.setObject(key, value);
    records_.clear();
  }

  // An owned, reachable record of the fake with its sections read, put in
  // the store after those already there.
  Ref<JXServerConfig> addServer(FakePhotoServer& fake, const std::string& name,
                                std::optional<std::string> version = std::string("1.0.0.0")) {
    // A record observes connectivity for its life, and the screens keep
    // theirs past the end of the test: made outside the strict count.
    endStrictModeEarly();
    auto record = JXServerConfig::create();
    restartStrictMode();
    record->setIdentifier(fake.identifier());
    record->setFriendlyName(name);
    record->setVersion(std::move(version));
    record->setOwned(true);
    record->setCurrentConnection(record->addConnection("127.0.0.1", std::to_string(fake.port()),
                                                       JXCConnectionType::manual));
    record->setReachabilityChecked(true);
    refreshSections(record);
    records_.push_back(record);
    store()->setServers(records_);
    return record;
  }
  // Reads the record's sections again, off the main thread, and waits.
  static void refreshSections(const Ref<JXServerConfig>& record) {
    std::async(std::launch::async, [record] { record->updateLibrarySections(); }).get();
    platform::ui::testing::turn();
  }
  static std::vector<Ref<JXCLibrarySectionObject>> photoSections() {
    return JXCameraUploadManager::instance()->photoSections();
  }
  static std::string cellText(platform::ui::TableView& table, const platform::ui::IndexPath& path) {
    auto cell = table.cellForRowAtIndexPath(path);
    return cell ? cell->textLabel().text() : std::string("<no cell>");
  }
  static std::string detailText(platform::ui::TableView& table, const platform::ui::IndexPath& path) {
    auto cell = table.cellForRowAtIndexPath(path);
    if (!cell || !cell->detailTextLabel()) return "<no detail>";
    return cell->detailTextLabel()->text();
  }
  static platform::ui::TableViewCellAccessoryType accessory(platform::ui::TableView& table,
                                                            const platform::ui::IndexPath& path) {
    auto cell = table.cellForRowAtIndexPath(path);
    return cell ? cell->accessoryType() : platform::ui::TableViewCellAccessoryType::none;
  }
  static std::vector<long> rowCounts(platform::ui::TableView& table) {
    std::vector<long> out;
    for (long s = 0; s < table.numberOfSections(); ++s) out.push_back(table.numberOfRowsInSection(s));
    return out;
  }
  // The screen on top of the sheet's stack.
  static Ref<platform::ui::ViewController> topOf(const Ref<platform::ui::NavigationController>& nav) {
    return nav->topViewController();
  }
  static bool tap(platform::ui::TableView& table, const platform::ui::IndexPath& path) {
    table.scrollToRowAtIndexPath(path, platform::ui::TableViewScrollPosition::middle, false);
    platform::ui::testing::turn();
    return platform::ui::testing::tapRow(table, path);
  }

  std::vector<Ref<JXServerConfig>> records_;

 private:
  std::map<std::string, platform::Value> saved_;
};

}  // namespace zelk::test
