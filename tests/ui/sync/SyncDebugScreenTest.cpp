// The sync debugging screen: building the archive behind the overlay, the
// footer, mailing it into the outbox (after which the archive is gone), and
// the alerts when there is nothing to mail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <fstream>

#include "app/JXNavigationController.h"
#include "platform/DeviceProfile.h"
#include "platform/Folders.h"
#include "platform/MailOutbox.h"
#include "platform/Plist.h"
#include "platform/RunLoop.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "sync/JXCSyncManager.h"
#include "tests/ui/sync/SyncScreenTestSupport.h"
#include "ui/sync/JXSyncDebugViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
namespace fs = std::filesystem;

namespace {

// Works the debugging screen through its table, where section 0 builds the archive, section 1
// mails it and section 2 deletes it. Building finishes later, so the tests run the main loop until
// the overlay is gone before they look at the footer. The archive and the outbox are real paths on
// disk shared by all tests here, which is why they are cleared before the screen is shown and the
// archive is removed again afterwards.
class SyncDebugScreenTest : public zelk::test::SyncScreenTest {
 protected:
  void SetUp() override {
    SyncScreenTest::SetUp();
    std::error_code ec;
    fs::remove(JXSyncDebugViewController::archivePath(), ec);
    fs::remove_all(platform::MailOutbox::folder(), ec);
    screen_ = makeRef<JXSyncDebugViewController>();
    showScreen(screen_);
  }
  void TearDown() override {
    screen_.reset();
    SyncScreenTest::TearDown();
    std::error_code ec;
    fs::remove(JXSyncDebugViewController::archivePath(), ec);
  }
  // Asks the screen itself, not the drawn table, so the text reflects the archive at the moment of
  // the call. A missing footer reads as an empty string.
  std::string footer() { return screen_->titleForFooterInSection(*screen_->tableView(), 0).value_or(""); }
  std::vector<fs::path> outbox() {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty range instead of an
    // exception, so "nothing mailed yet" is simply an empty list.
    for (const auto& e : fs::directory_iterator(platform::MailOutbox::folder(), ec)) out.push_back(e.path());
    return out;
  }

  Ref<JXSyncDebugViewController> screen_;
};

TEST_F(SyncDebugScreenTest, BuildMailAndTheArchiveIsGone) {
  EXPECT_EQ(screen_->title(), "Sync Debugging");
  EXPECT_EQ(footer(), "No archived data found.");
  screen_->emailArchive();
  uitest::turn();
  EXPECT_TRUE(uitest::tapAlertButton("OK"));  // "No archive available"
  EXPECT_TRUE(outbox().empty());

  fs::create_directories(JXSyncDebugViewController::documentFolder() + "/SyncLogs");
  // The temporary stream closes at the end of the statement, so the log is fully written before
  // the build is started below.
  std::ofstream(JXSyncDebugViewController::documentFolder() + "/SyncLogs/1.log") << "run ?X-Zelk-Token=abc\n";
  ASSERT_TRUE(uitest::tapRow(*screen_->tableView(), {0, 0}));
  // Waits for both signs, the new footer and the overlay's end, because the next tap needs a
  // screen that is no longer covered. rfind with position 0 is a test for the prefix.
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return footer().rfind("Archived at ", 0) == 0 && !JXNavigationController::mainController()->HUD(); },
      platform::Seconds(10)))
      << footer();

  ASSERT_TRUE(uitest::tapRow(*screen_->tableView(), {1, 0}));
  uitest::turn();
  auto messages = outbox();
  // Stops the test here on a wrong count, since messages[0] is used from now on. Each message is a
  // folder holding message.plist and the attachment under the name the plist gives.
  ASSERT_EQ(messages.size(), 1u);
  auto plist = platform::Plist::readFile((messages[0] / "message.plist").string());
  ASSERT_TRUE(plist && plist->dictionary());
  const auto& m = *plist->dictionary();
  EXPECT_EQ(m.at("attachmentMimeType"), platform::Value("application/octet-stream"));
  auto name = m.at("attachmentFileName").string();
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->ends_with(".syncdata")) << *name;
  EXPECT_TRUE(fs::is_regular_file(messages[0] / *name));
  EXPECT_GT(fs::file_size(messages[0] / *name), 0u);
  EXPECT_FALSE(fs::exists(JXSyncDebugViewController::archivePath()));
  EXPECT_EQ(footer(), "No archived data found.");

  // Deleting without an archive only reloads.
  ASSERT_TRUE(uitest::tapRow(*screen_->tableView(), {2, 0}));
  EXPECT_EQ(footer(), "No archived data found.");
}

TEST_F(SyncDebugScreenTest, AFailedBuildTellsThePerson) {
  // Something that is not a file stands where the archive goes.
  fs::create_directories(JXSyncDebugViewController::archivePath() + "/in-the-way");
  ASSERT_TRUE(uitest::tapRow(*screen_->tableView(), {0, 0}));
  // Waits for the overlay alone: the footer is not going to change when the build fails, so
  // waiting for it would run into the time limit.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !JXNavigationController::mainController()->HUD(); },
                                                 platform::Seconds(10)));
  uitest::turn();
  EXPECT_TRUE(uitest::tapAlertButton("OK")) << "the failure is told";
  // A folder at the archive's path does not count as an archive, although the path exists.
  EXPECT_EQ(footer(), "No archived data found.");
  std::error_code ec;
  // The fs::remove in TearDown cannot delete a folder that has something in it, so the obstacle
  // has to be cleared here with its contents.
  fs::remove_all(JXSyncDebugViewController::archivePath(), ec);
}

TEST_F(SyncDebugScreenTest, TheFooterShowsTheCreationInThePersonsLocale) {
  // Copies the current profile and changes the languages alone, so that nothing else about the
  // device differs.
  platform::DeviceProfile german = *platform::DeviceProfile::current();
  german.preferredLanguages = {"de-DE"};
  platform::DeviceProfile::setCurrent(german);
  ASSERT_TRUE(uitest::tapRow(*screen_->tableView(), {0, 0}));
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return footer().rfind("Archived at ", 0) == 0 && !JXNavigationController::mainController()->HUD(); },
      platform::Seconds(10)));
  // A German medium date and short time: "17.12.2026, 21:05".
  const std::regex german24(R"(Archived at \d{2}\.\d{2}\.\d{4}, \d{2}:\d{2})");
  // regex_match has to cover the whole footer, so a 12-hour time such as "9:05 PM" fails on both
  // the single digit and the trailing letters.
  EXPECT_TRUE(std::regex_match(footer(), german24)) << footer();
  // A later write (the file touched) does not move the creation date.
  const std::string before = footer();
  struct statx st{};
  // Not every file system records a creation time. The call can succeed and still leave
  // STATX_BTIME out of the mask, so both are checked, and the comparison below runs only where a
  // creation time exists.
  const bool birth = ::statx(AT_FDCWD, JXSyncDebugViewController::archivePath().c_str(), 0, STATX_BTIME, &st) == 0 &&
                     (st.stx_mask & STATX_BTIME);
  // Moves the modification time 400 days back. A footer built from that time would show another
  // date.
  fs::last_write_time(JXSyncDebugViewController::archivePath(),
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  if (birth) {
    EXPECT_EQ(footer(), before);
  }
  platform::DeviceProfile::resetCurrent();
}

}  // namespace
