// About, help and credits: the packaged build values, the selectable row,
// the measured help paragraph, and the credits list read from its files.
#include <gtest/gtest.h>

#include "core/UIApplication.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/settings/JXAboutViewController.h"
#include "ui/settings/JXCreditsViewController.h"
#include "ui/settings/JXHelpViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Puts the about, help and credits controllers on screen through the base class's show() and reads
// back what their tables present. The credits folder is set statically on JXCreditsViewController,
// so it outlives a single screen. Tests therefore set it before the credits screen loads, and
// TearDown sets it back to an empty string before the base class tears down.
class AboutSettingsTest : public zelk::test::SettingsScreenTest {
 protected:
  void TearDown() override {
    JXCreditsViewController::setCreditsFolder("");
    SettingsScreenTest::TearDown();
  }
  // Writes every name and text pair as a file in a new temporary folder and returns that folder's
  // path. The counter is raised before use, so the first call gives credits-1 and the second
  // credits-2, and no two calls in a run share files. An empty list still yields an existing
  // folder, just without files.
  static std::string folderWith(const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = platform::Folders::temporary() + "/credits-" + std::to_string(++counter_);
    platform::FileManager::createDirectory(folder, true);
    for (auto& [name, text] : files)
      zelk::test::writeFile(folder + "/" + name, platform::Bytes(text.begin(), text.end()));
    return folder;
  }
  // Static because gtest builds a new fixture object for every test; a plain member would restart
  // at 0 and hand out credits-1 again.
  static inline int counter_ = 0;
};

// Names two entries, so a test can supply a text for Alpha and leave Beta without one.
const std::string kList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><string>Alpha</string>"
    "<string>Beta</string></array></plist>";

TEST_F(AboutSettingsTest, AboutShowsTheBuildValuesAndOnlyTheCreditsRowIsSelectable) {
  auto screen = show(makeRef<JXAboutViewController>());
  auto table = screen->tableView();
  EXPECT_EQ(screen->title(), "About");
  ASSERT_EQ(table->numberOfSections(), 3);
  EXPECT_EQ(table->numberOfRowsInSection(1), 2);
  auto& app = UIApplication::sharedApplication();
  struct Case {
    IndexPath path;
    const char* title;
    std::optional<std::string> value;
  };
  // The build values are optional; a missing one is expected as an empty detail text, not as a
  // missing row.
  for (const Case& c : {Case{{0, 0}, "Version", app.version()}, Case{{1, 0}, "Revision", app.revision()},
                        Case{{1, 1}, "Build Date", app.buildDate()}}) {
    SCOPED_TRACE(c.title);
    auto cell = table->cellForRowAtIndexPath(c.path);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel().text(), c.title);
    EXPECT_EQ(cell->detailTextLabel()->text(), c.value.value_or(""));
    EXPECT_EQ(cell->reuseIdentifier(), "AboutCell");
    // The tap itself succeeds even on these rows, so its result says nothing about selection. The
    // half second gives a push time to happen before the checks that the same screen is on top and
    // that no selection or highlight remains.
    EXPECT_TRUE(tapRow(*table, c.path));
    uitest::wait(0.5);
    EXPECT_EQ(top(), screen);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(std::dynamic_pointer_cast<JXStyledTableViewCell>(cell)->isHighlighted());
  }
  // Set before the tap, since the tap is what brings up the credits screen that reads the folder.
  JXCreditsViewController::setCreditsFolder(folderWith({{"Credits.plist", kList}}));
  ASSERT_TRUE(tapRow(*table, {2, 0}));
  uitest::wait(0.5);
  EXPECT_NE(std::dynamic_pointer_cast<JXCreditsViewController>(top()), nullptr);
}

TEST_F(AboutSettingsTest, HelpRowIsAsTallAsItsParagraph) {
  auto screen = show(makeRef<JXHelpViewController>());
  auto table = screen->tableView();
  EXPECT_EQ(screen->title(), "Help and Support");
  EXPECT_EQ(screen->titleForHeaderInSection(*table, 0), "Getting help with Zelk");
  EXPECT_NE(screen->text().find("You can visit our help center online at " + JXHelpViewController::supportSiteAddress() +
                                ". Here"),
            std::string::npos);
  // A find result of 0 means the text begins with this sentence, not merely that it contains it.
  EXPECT_EQ(screen->text().find("If you're having trouble using Zelk, we're sure we'll be able to help!\n\n"), 0u);
  EXPECT_EQ(screen->font().pointSize, 15);
  // The paragraph wraps 40 points narrower than the table. This has to match the width the
  // controller measures with, because another width could wrap to another number of lines and
  // break the height check.
  const double width = table->bounds().width() - 40;
  const double lines = double(TextMetrics::current()->lines(screen->text(), screen->font(), width,
                                                            LineBreakMode::wordWrap).size());
  // Ten wrapped lines, for example, would give 10 * 18 + 10 = 190. The 10 is added once for the
  // row, not per line.
  EXPECT_EQ(screen->heightForRowAtIndexPath(*table, {0, 0}), lines * 18 + 10);  // fixed metrics: 15 pt lines are 18
  auto cell = table->cellForRowAtIndexPath({0, 0});
  ASSERT_NE(cell, nullptr);
  // Zero means no line limit, as in UIKit; with a limit the label would cut off the paragraph the
  // row was sized for.
  EXPECT_EQ(cell->textLabel().numberOfLines(), 0);
  EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::none);
}

TEST_F(AboutSettingsTest, CreditsReadTheListAndTheTexts) {
  // The two escaped bytes are one accented letter in UTF-8. The label must return the same bytes,
  // which fails if the file is decoded with another encoding.
  const std::string folder = folderWith({{"Credits.plist", kList}, {"Alpha.txt", "Alpha licence, UTF-8: \xc3\xa9"}});
  JXCreditsViewController::setCreditsFolder(folder);
  auto screen = show(makeRef<JXCreditsViewController>());
  auto table = screen->tableView();
  EXPECT_EQ(screen->title(), "Credits and Licenses");
  EXPECT_EQ(screen->titles(), (std::vector<std::string>{"Alpha", "Beta"}));
  // One introduction section plus one for each listed name: 1 + 2 = 3. Name i is therefore found
  // in section i + 1.
  ASSERT_EQ(table->numberOfSections(), 3);
  EXPECT_FALSE(screen->titleForHeaderInSection(*table, 0));
  EXPECT_EQ(screen->titleForHeaderInSection(*table, 1), "Alpha");
  EXPECT_EQ(screen->titleForHeaderInSection(*table, 2), "Beta");
  // Asking the data source directly builds the cell whether or not its row is scrolled into view.
  auto intro = table->dataSource()->cellForRowAtIndexPath(*table, {0, 0});
  EXPECT_EQ(intro->reuseIdentifier(), "TopCell");
  EXPECT_EQ(intro->textLabel().text().rfind("Zelk for iOS makes use of", 0), 0u);
  auto alpha = table->dataSource()->cellForRowAtIndexPath(*table, {1, 0});
  EXPECT_EQ(alpha->textLabel().text(), "Alpha licence, UTF-8: \xc3\xa9");
  EXPECT_EQ(alpha->textLabel().font().pointSize, 13);
  // Beta has no text: its section stays, the row is only the margin high.
  EXPECT_EQ(screen->licenses().count("Beta"), 0u);
  EXPECT_EQ(table->dataSource()->cellForRowAtIndexPath(*table, {2, 0})->textLabel().text(), "");
  EXPECT_EQ(screen->heightForRowAtIndexPath(*table, {2, 0}), 20);
  // One line of 16 plus the same margin of 20 that Beta's empty row has, so 36.
  EXPECT_EQ(screen->heightForRowAtIndexPath(*table, {1, 0}), 16 + 20);  // one 13 pt line
}

TEST_F(AboutSettingsTest, WithoutTheListOnlyTheIntroductionShows) {
  // The folder exists but holds no Credits.plist, which must leave the introduction standing
  // instead of failing.
  JXCreditsViewController::setCreditsFolder(folderWith({}));
  auto screen = show(makeRef<JXCreditsViewController>());
  EXPECT_EQ(screen->tableView()->numberOfSections(), 1);
}

TEST_F(AboutSettingsTest, ThePackagedCreditsHaveATextForEveryName) {
  JXCreditsViewController::setCreditsFolder(zelk::test::fixturePath("../../resources/Credits"));
  auto screen = makeRef<JXCreditsViewController>();
  // Called for its effect: loading the view is enough to fill the titles and licenses, so the
  // screen need not be shown.
  screen->view();
  // Without this check an unreadable list would let the loop below run zero times and the test
  // pass.
  ASSERT_FALSE(screen->titles().empty());
  for (const std::string& name : screen->titles()) EXPECT_EQ(screen->licenses().count(name), 1u) << name;
}

}  // namespace
