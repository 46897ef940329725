// Pictures of the camera-upload screens in the settings sheet: the settings
// off, on with progress and as a wizard page, the library picker, the new
// library screen and the album picker.
#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/ui/render/Renderer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/ui/upload/UploadTestSupport.h"
#include "ui/upload/JXCameraUploadAlbumsViewController.h"
#include "ui/upload/JXCameraUploadLibrariesViewController.h"
#include "ui/upload/JXCameraUploadNewLibraryViewController.h"
#include "ui/upload/JXCameraUploadSettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using namespace zelk::test;

namespace {

// Renders the camera-upload screens to pictures, with a fixed device profile, look and server
// content so that the states shown are known. Each test first puts the engine or the screen into
// the state wanted, presents the screen, and then hands over to one shared step that lets it
// settle, renders the whole screen and writes the result. The few assertions guard that the state
// was reached before the picture is taken.
class UploadPicturesTest : public zelk::test::UploadScreensTest {
 protected:
  void SetUp() override {
    UploadScreensTest::SetUp();
    platform::DeviceProfile::setCurrent(uploadDevice(true));
    useAppLook(window_.get());
    // Camera Roll comes first because the tests take photoSections().front() as their target, and
    // the album picker shows its three albums.
    attic_.addSection("Camera Roll", {"Summer 2014", "Birthdays", "Garden"}, 2);
    attic_.addSection("Holidays");
    den_.addSection("Family");
    addServer(attic_, "Attic");
    addServer(den_, "Den");
  }
  void picture(const std::string& name, const std::string& screen, const std::string& state) {
    // Half a second for transitions and late reloads to finish before the screen is rendered.
    uitest::wait(0.5);
    writePicture(*Renderer::renderScreen(), name, screen, state);
  }
  zelk::test::FakePhotoServer attic_{"attic"}, den_{"den"};
};

TEST_F(UploadPicturesTest, SettingsOff) {
  present(makeRef<JXCameraUploadSettingsViewController>());
  picture("upload-settings-off", "Camera upload settings", "off, a library on a server");
}

TEST_F(UploadPicturesTest, SettingsOnWithProgress) {
  auto engine = JXCameraUploadManager::instance();
  engine->saveCurrentSection(photoSections().front());
  engine->saveCurrentAlbumName(std::string("Summer 2014"));
  // The engine's target and this switch are set before the screen is made, so it opens already on.
  platform::UserDefaults::standard().setBool(JXCameraUploadEnabledKey, true);
  // A transfer held at the server keeps the run going.
  auto jpeg = zelk::test::makeJPEG(16, 16);
  // Zero bytes after the image data bring the file to 2 << 20 = 2,097,152 bytes.
  jpeg.resize(2 << 20, 0);
  zelk::test::writeFile(engine->photosTemporaryFolder() + "/BIG#1.jpg", jpeg);
  // The staged file is "BIG#1.jpg" but the server knows it as "BIG.jpg". The hold is in place
  // before the screen is presented, so the transfer cannot finish first.
  attic_.holdUpload("BIG.jpg");
  auto screen = makeRef<JXCameraUploadSettingsViewController>();
  present(screen);
  // The second row of section 0 is the progress row, which is there only during a run.
  ASSERT_TRUE(runUntil([&] { return screen->tableView()->numberOfRowsInSection(0) == 2; }));
  platform::Dictionary info;
  info["image"] = platform::Value(zelk::test::solidImage(80, 60, Color::rgb(0.25f, 0.55f, 0.85f)));
  info["remainingPhotos"] = platform::Value(static_cast<long long>(12));
  // Posted by hand, so the thumbnail and the count of 12 are fixed, although a single file is
  // staged.
  platform::NotificationCenter::defaultCenter().post(JXCameraUploadDidStartUploadingPhotoNotification, nullptr, info);
  ASSERT_TRUE(runUntil([&] { return screen->statusPhotosRemaining() == 12; }));
  picture("upload-settings-uploading", "Camera upload settings", "on, 12 photos remaining");
  // The engine stops while the transfer is still held; released first, the upload could complete
  // and move the run on.
  engine->stop();
  attic_.releaseHold();
}

TEST_F(UploadPicturesTest, SettingsAsAWizardPage) {
  auto page = JXCameraUploadSettingsViewController::usingWizard(true);
  page->setLast(true);
  present(page);
  picture("upload-settings-wizard", "Camera upload settings", "as the last page of the opt-in wizard");
}

TEST_F(UploadPicturesTest, LibraryPicker) {
  auto nav = present(makeRef<JXCameraUploadSettingsViewController>());
  // Pushed without animation, so no half-finished transition gets into the picture.
  nav->pushViewController(makeRef<JXCameraUploadLibrariesViewController>(), false);
  picture("upload-library-picker", "Camera upload library", "three libraries on two servers");
}

TEST_F(UploadPicturesTest, NewLibrary) {
  auto nav = present(makeRef<JXCameraUploadSettingsViewController>());
  nav->pushViewController(makeRef<JXCameraUploadLibrariesViewController>(), false);
  nav->pushViewController(makeRef<JXCameraUploadNewLibraryViewController>(), false);
  picture("upload-new-library", "New photo library", "the default name, two servers");
}

TEST_F(UploadPicturesTest, AlbumPicker) {
  // Saved before the picker is made, and equal to one of Camera Roll's album names, so that row
  // shows as chosen.
  JXCameraUploadManager::instance()->saveCurrentAlbumName(std::string("Birthdays"));
  auto nav = present(makeRef<JXCameraUploadSettingsViewController>());
  nav->pushViewController(makeRef<JXCameraUploadAlbumsViewController>(photoSections().front()), false);
  // The picture must show the albums and not the overlay that covers the screen while they load.
  ASSERT_TRUE(waitForOverlays());
  picture("upload-album-picker", "Camera upload album", "three albums, one chosen");
}

}  // namespace
