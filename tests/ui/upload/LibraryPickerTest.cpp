// The photo library picker: the sections of the compatible servers, the
// check mark by identity, the delegate, the reset question and its two
// answers, and a library update while it is open.
#include <gtest/gtest.h>

#include "platform/Plist.h"
#include "tests/ui/upload/UploadTestSupport.h"
#include "ui/upload/JXCameraUploadLibrariesViewController.h"
#include "ui/upload/JXCameraUploadNewLibraryViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using namespace zelk::test;

namespace {

using Texts = std::vector<std::string>;

// Keeps what the picker reports, in order. Holding references rather than titles lets the tests
// compare the very objects, and keeps an object alive so that its address can't be reused.
class Chooser : public JXCameraUploadLibrariesDelegate {
 public:
  void libraryDelegateViewController(JXCameraUploadLibrariesViewController&,
                                     const Ref<JXCLibrarySectionObject>& section) override {
    chosen.push_back(section);
  }
  std::vector<Ref<JXCLibrarySectionObject>> chosen;
};

// Three servers, with the incompatible one registered between the two others, so that leaving it
// out must not disturb the order of the rest. The tests reach their records by this order: 0 is
// the attic, 1 the cellar, 2 the den.
class LibraryPickerTest : public zelk::test::UploadScreensTest {
 protected:
  void SetUp() override {
    UploadScreensTest::SetUp();
    attic_.addSection("Camera Roll");
    attic_.addSection("Holidays");
    den_.addSection("Family");
    old_.addSection("Old Photos");
    addServer(attic_, "Attic");
    addServer(old_, "Cellar", std::string("0.9.8.12"));  // not compatible
    addServer(den_, "Den");
  }
  // The delegate is set before the picker is shown, so no choice can be missed.
  Ref<JXCameraUploadLibrariesViewController> open() {
    picker_ = makeRef<JXCameraUploadLibrariesViewController>();
    picker_->setDelegate(chooser_);
    nav_ = present(picker_);
    return picker_;
  }
  TableView& table() { return *picker_->tableView(); }
  Texts texts() {
    Texts out;
    for (long r = 0; r < table().numberOfRowsInSection(1); ++r) out.push_back(cellText(table(), {1, r}));
    return out;
  }
  // Returns every checked row, so an empty list means no check and two entries mean that an old
  // one was left.
  std::vector<long> checked() {
    std::vector<long> out;
    for (long r = 0; r < table().numberOfRowsInSection(1); ++r)
      if (accessory(table(), {1, r}) == TableViewCellAccessoryType::checkmark) out.push_back(r);
    return out;
  }
  static void uploadedBefore() {
    // A record of an earlier upload, as the engine writes it.
    auto engine = JXCameraUploadManager::instance();
    platform::Array names{platform::Value(std::string("IMG_0001#1.jpg"))};
    // Clearing has to come before the write; afterwards it would remove the record just made.
    engine->clearUploadedPhotoURLs();
    ASSERT_TRUE(platform::Plist::writeFile(platform::Value(names), engine->pathForUploadedPhotoURLsStore()));
    ASSERT_TRUE(engine->hasPreviousUploads());
  }

  zelk::test::FakePhotoServer attic_{"attic"}, den_{"den"}, old_{"cellar"};
  std::shared_ptr<Chooser> chooser_ = std::make_shared<Chooser>();
  Ref<JXCameraUploadLibrariesViewController> picker_;
  Ref<NavigationController> nav_;
};

TEST_F(LibraryPickerTest, TheSectionsOfTheCompatibleServersWithTheCurrentChecked) {
  open();
  EXPECT_EQ(picker_->title(), "Library");
  // Two sections from the attic and one from the den make three; the cellar adds none.
  EXPECT_EQ(rowCounts(table()), (std::vector<long>{1, 3}));
  EXPECT_EQ(cellText(table(), {0, 0}), "New Library");
  EXPECT_EQ(accessory(table(), {0, 0}), TableViewCellAccessoryType::disclosureIndicator);
  EXPECT_EQ(texts(), (Texts{"Camera Roll (Attic)", "Holidays (Attic)", "Family (Den)"}));
  // Nothing saved: the first photo section is the current one.
  EXPECT_EQ(checked(), std::vector<long>{0});
}

TEST_F(LibraryPickerTest, AChoiceMovesTheCheckAndTellsTheDelegate) {
  open();
  ASSERT_TRUE(tap(table(), {1, 2}));
  EXPECT_TRUE(alertTexts().empty());  // never uploaded: no question
  ASSERT_EQ(chooser_->chosen.size(), 1u);
  // Compares the objects, not their titles: the delegate gets the one that the picker lists.
  EXPECT_EQ(chooser_->chosen.front(), picker_->libraries()[2]);
  uitest::turn();
  EXPECT_EQ(checked(), std::vector<long>{2});
  // The chosen one again: no question, the delegate is not told.
  uploadedBefore();
  ASSERT_TRUE(tap(table(), {1, 2}));
  EXPECT_TRUE(alertTexts().empty());
  EXPECT_EQ(chooser_->chosen.size(), 1u);
  // Without a delegate a choice only moves the check.
  chooser_.reset();
  // Removes the record written above; otherwise this change would bring up the question.
  JXCameraUploadManager::instance()->clearUploadedPhotoURLs();
  ASSERT_TRUE(tap(table(), {1, 1}));
  uitest::turn();
  EXPECT_EQ(checked(), std::vector<long>{1});
}

TEST_F(LibraryPickerTest, TheResetQuestionContinueAndStartOver) {
  open();
  auto engine = JXCameraUploadManager::instance();
  struct Case {
    const char* answer;
    long row;
    bool recordKept;
  } cases[] = {{"Continue", 1, true}, {"Start Over", 2, false}};
  // The check starts at row 0 and moves to 1, then 2, so each tap is a real change and has a
  // reason to ask.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Written anew for each round, as "Start Over" removes it.
    uploadedBefore();
    const size_t before = chooser_->chosen.size();
    tap(table(), {1, c.row});
    ASSERT_EQ(alertTexts(), (Texts{"Reset Camera Uploads? | You have previously uploaded photos. Would you like to "
                                   "continue or start over?"}));
    EXPECT_EQ(platform::AlertView::visibleAlerts().back()->buttonTitles(), (Texts{"Continue", "Start Over"}));
    // The delegate hears of the choice after the answer: the count goes from 0 to 1 in the first
    // round and from 1 to 2 in the second.
    EXPECT_EQ(chooser_->chosen.size(), before);  // not yet
    ASSERT_TRUE(uitest::tapAlertButton(c.answer));
    uitest::turn();
    EXPECT_EQ(engine->hasPreviousUploads(), c.recordKept);
    ASSERT_EQ(chooser_->chosen.size(), before + 1);
    EXPECT_EQ(chooser_->chosen.back(), picker_->libraries()[size_t(c.row)]);
    EXPECT_EQ(checked(), std::vector<long>{c.row});
  }
}

TEST_F(LibraryPickerTest, NewLibraryAsksOnlyWhenASectionIsChosen) {
  uploadedBefore();
  open();
  tap(table(), {0, 0});
  ASSERT_EQ(alertTexts().size(), 1u);
  ASSERT_TRUE(uitest::tapAlertButton("Continue"));
  ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<JXCameraUploadNewLibraryViewController>(topOf(nav_)) != nullptr; }));
  uitest::wait(0.5);
  nav_->popViewControllerAnimated(false);
  uitest::wait(0.3);
  // No section at all (none compatible): "New Library" goes straight on.
  store()->setServers({records_[1]});
  picker_ = makeRef<JXCameraUploadLibrariesViewController>();
  nav_->pushViewController(picker_, false);
  waitVisible(picker_);
  EXPECT_EQ(picker_->selectedSection(), nullptr);
  EXPECT_EQ(table().numberOfRowsInSection(1), 0);
  // The record still exists, since "Continue" kept it. No question comes, because without a chosen
  // section there is no earlier target to change.
  tap(table(), {0, 0});
  EXPECT_TRUE(alertTexts().empty());
  ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<JXCameraUploadNewLibraryViewController>(topOf(nav_)) != nullptr; }));
  uitest::wait(0.5);
}

TEST_F(LibraryPickerTest, AnUpdateRefreshesTheListAndKeepsTheCheckedObject) {
  open();
  auto chosen = picker_->selectedSection();
  den_.addSection("Garden");
  // Only the den's list is read again, so the attic's objects, and with them the checked one, stay
  // the same.
  refreshSections(records_[2]);  // posts the update off the main thread
  ASSERT_TRUE(runUntil([&] { return table().numberOfRowsInSection(1) == 4; }));
  EXPECT_EQ(texts().back(), "Garden (Den)");
  EXPECT_EQ(picker_->selectedSection(), chosen);
  EXPECT_EQ(checked(), std::vector<long>{0});
  // The attic's list is read anew: its objects are new, the old one is gone.
  refreshSections(records_[0]);
  // The first entry is still "Camera Roll", but it is now another object; comparing with chosen
  // shows when the new list has arrived.
  ASSERT_TRUE(runUntil([&] { return picker_->libraries().front() != chosen; }));
  uitest::turn();
  // The check goes by identity, so the new object is not checked even though its title is the
  // same.
  EXPECT_TRUE(checked().empty());
}

}  // namespace
