// The new photo library screen: the name field and the servers, the
// "Create" button's state, creation against the fake photo server, the
// names refused before anything is sent, a failed creation, no server, and
// the return to the settings screen from the settings and from a wizard.
#include <gtest/gtest.h>

#include "platform/FileManager.h"
#include "platform/ui/controls/Keyboard.h"
#include "tests/support/MediaFixtures.h"
#include "tests/ui/upload/UploadTestSupport.h"
#include "ui/upload/JXCameraUploadLibrariesViewController.h"
#include "ui/upload/JXCameraUploadNewLibraryViewController.h"
#include "ui/upload/JXCameraUploadSettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using namespace zelk::test;

namespace {

using Texts = std::vector<std::string>;

// Drives the new-library screen through a navigation stack, with two fake photo servers on
// loopback as the places where a library can be created. SetUp puts both in the store, a walk
// through the library picker opens the screen, and the helpers then type a name and press
// "Create". The tests read the outcome from the alerts, the requests the fakes recorded, the
// shared upload engine and the navigation stack. The screen and stack references stay null until a
// test has made that walk, so the helpers work only after it.
class NewLibraryTest : public zelk::test::UploadScreensTest {
 protected:
  void SetUp() override {
    UploadScreensTest::SetUp();
    // The section has to exist before addServer, which reads a fake's sections as it adds the
    // record. It is also what photoSections() finds in the failed-creation test.
    attic_.addSection("Camera Roll");
    // The order counts: Attic becomes records_[0] and the server chosen at first, Den records_[1].
    addServer(attic_, "Attic");
    addServer(den_, "Den");
  }
  // The settings' stack: root, camera-upload settings, picker, this screen.
  void openFromSettings() {
    settings_ = makeRef<JXCameraUploadSettingsViewController>();
    nav_ = present(makeRef<ViewController>());
    nav_->pushViewController(settings_, false);
    picker_ = makeRef<JXCameraUploadLibrariesViewController>();
    picker_->setDelegate(settings_);
    nav_->pushViewController(picker_, false);
    waitVisible(picker_);
    // The picker's first row leads to the new-library screen. The push is not immediate, so the
    // type of the top controller is polled before the cast result is kept.
    ASSERT_TRUE(tap(*picker_->tableView(), {0, 0}));
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<JXCameraUploadNewLibraryViewController>(topOf(nav_)) != nullptr; }));
    screen_ = std::dynamic_pointer_cast<JXCameraUploadNewLibraryViewController>(topOf(nav_));
    waitVisible(screen_);
  }
  TableView& table() { return *screen_->tableView(); }
  // Presses the button as a user would. The tests look at alerts and recorded requests straight
  // after this returns, hence the wait for the overlays at its end.
  void create() {
    // The search starts at the navigation controller's view, which is wider than the screen's own.
    auto button = uitest::findByText(*nav_->view(), "Create");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(uitest::tap(*button));
    waitForOverlays();
  }
  // The typing helper takes no field, so the field must have the focus first. Emptying it matters
  // too: otherwise "Trips" would be added to the default "Mobile Photos".
  void setName(const std::string& name) {
    auto field = screen_->libraryTextField();
    field->becomeFirstResponder();
    field->setText("");
    uitest::type(name);
  }

  // As fixture members the fakes outlive TearDown, which still stops the engine and waits for its
  // upload queue.
  zelk::test::FakePhotoServer attic_{"attic"}, den_{"den"};
  Ref<JXCameraUploadSettingsViewController> settings_;
  Ref<JXCameraUploadLibrariesViewController> picker_;
  Ref<JXCameraUploadNewLibraryViewController> screen_;
  Ref<NavigationController> nav_;
};

TEST_F(NewLibraryTest, TheFieldTheServersAndTheKeyboard) {
  openFromSettings();
  EXPECT_EQ(screen_->title(), "New Library");
  // Section 0 holds the name field, section 1 one row for each of the two servers.
  EXPECT_EQ(rowCounts(table()), (std::vector<long>{1, 2}));
  EXPECT_EQ(cellText(table(), {0, 0}), "Library Name");
  auto field = screen_->libraryTextField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "Mobile Photos");
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(Keyboard::isVisible());
  EXPECT_EQ(field->tag(), 0);
  EXPECT_EQ(field->returnKeyType(), ReturnKeyType::next);
  EXPECT_EQ(field->autocapitalizationType(), TextAutocapitalizationType::none);
  EXPECT_EQ(field->autocorrectionType(), TextAutocorrectionType::no);
  EXPECT_FALSE(field->isSecureTextEntry());
  EXPECT_EQ(cellText(table(), {1, 0}), "Attic");
  EXPECT_EQ(cellText(table(), {1, 1}), "Den");
  // Nothing has been tapped yet: the first server in the store is chosen from the start.
  EXPECT_EQ(accessory(table(), {1, 0}), TableViewCellAccessoryType::checkmark);
  EXPECT_EQ(accessory(table(), {1, 1}), TableViewCellAccessoryType::none);

  // Another server reloads only its section: the typed name stays.
  setName("Trips");
  ASSERT_TRUE(tap(table(), {1, 1}));
  uitest::turn();
  EXPECT_EQ(screen_->selectedServer(), records_[1]);
  EXPECT_EQ(accessory(table(), {1, 1}), TableViewCellAccessoryType::checkmark);
  EXPECT_EQ(screen_->libraryTextField()->text(), "Trips");
  // An update reloads all: the default name is back.
  refreshSections(records_[1]);
  // The sections are read off the main thread, so the screen may reload a little later. Polling
  // for the default text shows that the reload happened, since the field held "Trips" before.
  ASSERT_TRUE(runUntil([&] { return screen_->libraryTextField()->text() == "Mobile Photos"; }));
  // The choice of server survives the full reload, though the typed name does not.
  EXPECT_EQ(screen_->selectedServer(), records_[1]);
}

TEST_F(NewLibraryTest, TheCreateButtonFollowsTheField) {
  openFromSettings();
  auto button = screen_->createButton();
  auto field = screen_->libraryTextField();
  // One character, so that a single backward delete empties the field.
  field->setText("A");
  EXPECT_TRUE(button->isEnabled());
  uitest::deleteBackward();
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(button->isEnabled());
  uitest::type("B");
  EXPECT_TRUE(button->isEnabled());
  // Replacing a longer selection by nothing leaves the button as it was.
  field->setText("Trips");
  // The deletion is played in two steps: the question whether characters 0 to 5, all of "Trips",
  // may go, then the change itself with setText. Unlike the one-character delete above, this
  // leaves the button enabled over an empty field.
  ASSERT_TRUE(field->shouldChangeCharacters(*field, TextRange{0, 5}, ""));
  field->setText("");
  EXPECT_TRUE(button->isEnabled());
  // ... and "Create" then refuses the empty name.
  create();
  // Each entry joins an alert's title and message with " | ".
  EXPECT_EQ(alertTexts(), Texts{"Invalid Library Name | Please enter a name for the library."});
  EXPECT_TRUE(attic_.creations().empty());
}

TEST_F(NewLibraryTest, NamesRefusedBeforeAnythingIsSent) {
  // ".." is refused anywhere in the name, so "a..b" fails as "../etc" does, while the single dot
  // of "Mr. Photo" passes.
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  } cases[] = {
      {"empty", "", true},        {"a slash", "Trips/2014", true}, {"only a slash", "/", true},
      {"dot dot", "..", true},    {"dot dot inside", "a..b", true}, {"climbing", "../etc", true},
      {"one dot", "Mr. Photo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check is static and returns an empty optional for a good name, so the table runs before
    // a screen is open.
    EXPECT_EQ(JXCameraUploadNewLibraryViewController::refusalOfName(c.text).has_value(), c.refused);
  }
  openFromSettings();
  for (const char* name : {"Trips/2014", ".."}) {
    SCOPED_TRACE(name);
    setName(name);
    create();
    EXPECT_EQ(alertTexts(), Texts{"Invalid Library Name | A library name cannot contain \"/\" or \"..\"."});
    // Clears the alert so that the second name's check sees just its own.
    platform::AlertView::dismissAll();
    EXPECT_EQ(topOf(nav_), screen_);
  }
  EXPECT_TRUE(attic_.creations().empty());
  EXPECT_TRUE(den_.creations().empty());
}

TEST_F(NewLibraryTest, CreatingSavesTheTargetAndReturnsToTheSettingsScreen) {
  openFromSettings();
  // The "&" tests the encoding of the request: sent raw, it would end the field's value after
  // "Trips ".
  setName("Trips & Fun");
  create();
  ASSERT_EQ(attic_.creations().size(), 1u);
  auto request = attic_.creations().front();
  EXPECT_EQ(request.fields["name"], "Trips & Fun");
  EXPECT_EQ(request.fields["location"], "Trips & Fun");
  EXPECT_EQ(request.fields["type"], "photo");
  EXPECT_EQ(request.fields["language"], "xn");
  auto engine = JXCameraUploadManager::instance();
  // The fake adds a created library at the end of its sections, so back() is the new one, and the
  // engine must now point at its location.
  EXPECT_EQ(engine->savedLocationID(), attic_.sections().back().location);
  ASSERT_TRUE(runUntil([&] { return topOf(nav_) == settings_ && settings_->isVisible(); }));
  // Four controllers were stacked; the picker and this screen are both gone, which leaves the root
  // and the settings.
  EXPECT_EQ(nav_->viewControllers().size(), 2u);
  // The settings screen finds its section some time after it appears, so wait before using the
  // pointer.
  ASSERT_TRUE(runUntil([&] { return settings_->selectedSection() != nullptr; }));
  EXPECT_EQ(settings_->selectedSection()->title(), "Trips & Fun");
}

TEST_F(NewLibraryTest, FromAWizardItReturnsToThePageWhereverItSits) {
  // One page before the camera-upload page (not three): the page is found
  // by itself, not by its place.
  auto page = JXCameraUploadSettingsViewController::usingWizard(true);
  nav_ = present(makeRef<ViewController>());
  nav_->pushViewController(page, false);
  waitVisible(page);
  // On the settings page the library row is the first of section 1; it opens the picker.
  ASSERT_TRUE(tap(*page->tableView(), {1, 0}));
  ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<JXCameraUploadLibrariesViewController>(topOf(nav_)) != nullptr; }));
  auto picker = std::dynamic_pointer_cast<JXCameraUploadLibrariesViewController>(topOf(nav_));
  waitVisible(picker);
  ASSERT_TRUE(tap(*picker->tableView(), {0, 0}));
  ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<JXCameraUploadNewLibraryViewController>(topOf(nav_)) != nullptr; }));
  screen_ = std::dynamic_pointer_cast<JXCameraUploadNewLibraryViewController>(topOf(nav_));
  waitVisible(screen_);
  // No name is typed, so the default one is sent, to Attic as the first server.
  create();
  ASSERT_TRUE(runUntil([&] { return topOf(nav_) == page && page->isVisible(); }));
  EXPECT_EQ(nav_->viewControllers().size(), 2u);
  EXPECT_EQ(attic_.creations().size(), 1u);
}

TEST_F(NewLibraryTest, AFailedCreationSaysSoStaysAndKeepsTheEngineAsItWas) {
  auto engine = JXCameraUploadManager::instance();
  // Gives the engine a target and a staged photo before the failure, so that a change to either
  // would show afterwards.
  engine->saveCurrentSection(photoSections().front());
  const auto saved = engine->savedLocationID();
  const std::string staged = engine->photosTemporaryFolder() + "/IMG_0002#9.jpg";
  ASSERT_TRUE(zelk::test::writeFile(staged, zelk::test::makeJPEG(8, 8)));
  attic_.setCreateStatus(500);
  openFromSettings();
  create();
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertTexts(), Texts{"Unable to Create Library | The library could not be created on Attic."});
  EXPECT_EQ(topOf(nav_), screen_);
  EXPECT_EQ(engine->savedLocationID(), saved);
  EXPECT_TRUE(platform::FileManager::fileExists(staged));
}

TEST_F(NewLibraryTest, WithoutAServerNothingIsSent) {
  // SetUp has already stored both servers; the store must be emptied before the screen opens and
  // picks one.
  store()->setServers({});
  openFromSettings();
  EXPECT_EQ(screen_->selectedServer(), nullptr);
  // The server section itself remains, with no rows.
  EXPECT_EQ(table().numberOfRowsInSection(1), 0);
  create();
  EXPECT_EQ(alertTexts(),
            Texts{"No Server Available | There is no server on which camera upload can create a library."});
  EXPECT_EQ(topOf(nav_), screen_);
  EXPECT_TRUE(attic_.creations().empty());
}

}  // namespace
