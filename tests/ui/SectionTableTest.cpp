// Section headers: their geometry per device and system version, the fixed
// header height, the cache by upper-case title, the view-all button and its
// tap, and rows that are not selectable.
#include <gtest/gtest.h>

#include "model/JXCDirectoryObject.h"
#include "platform/DeviceProfile.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/testing/Driver.h"
#include "tests/support/UITestSupport.h"
#include "ui/browse/JXSectionTableViewController.h"
#include "ui/kit/JXStockTableViewCells.h"

using namespace platform::ui;

namespace {

// Checks the section headers of a table screen by calling its table methods directly, with no
// window. Sections is a stub screen fed from two lists, titles and view-all directories, matched
// by section number; navigation is recorded instead of carried out. The base screen asks the stub
// for both when it builds or refreshes a header and keeps the header in its cache, so tests fill
// the lists first. Geometry is tested on bare headers built under different device profiles.
class Sections : public JXSectionTableViewController {
 public:
  long numberOfSectionsInTableView(TableView&) override { return long(titles.size()); }
  long numberOfRowsInSection(TableView&, long) override { return 1; }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath&) override {
    return JXDefaultTableViewCell::cellForTableView(table, "Row");
  }
  // An empty optional means the section gets no header. There is no bounds check, so the section
  // must be below titles.size().
  std::optional<std::string> titleForHeaderInSection(TableView&, long section) override {
    return titles[size_t(section)];
  }
  // The list may be shorter than titles: sections past its end get null, the same as an explicit
  // null entry, and their button stays hidden.
  Ref<JXCDirectoryObject> viewAllObjectForSection(TableView&, long section) override {
    return size_t(section) < viewAll.size() ? viewAll[size_t(section)] : nullptr;
  }
  void navigateToObject(const Ref<JXCBaseObject>& object, JXObjectView* view) override {
    navigated.push_back(object);
    // Once true it stays true, so a single check at the end covers all navigations of a test.
    withView = withView || view != nullptr;
  }
  std::vector<std::optional<std::string>> titles;
  std::vector<Ref<JXCDirectoryObject>> viewAll;
  std::vector<Ref<JXCBaseObject>> navigated;
  bool withView = false;
};

class SectionTableTest : public zelk::test::UITest {};

TEST_F(SectionTableTest, HeaderGeometryPerDeviceAndSystem) {
  struct Case {
    bool tablet;
    const char* os;
    Rect frame;
    Rect background, title, button;
    double height;
  };
  const Case cases[] = {
      {false, "7.0", Rect::make(0, 0, 320, 32), Rect::make(-3, 0, 340, 32), Rect::make(9, 8, 316, 16),
       Rect::make(276, 5, 48, 22), 32},
      {true, "6.1", Rect::make(0, 0, 768, 44), Rect::make(8, 8, 772, 28), Rect::make(20, 12, 748, 20),
       Rect::make(716, 9, 52, 26), 44},
      {false, "6.1", Rect::make(0, 0, 320, 36), Rect::make(5, 5, 330, 26), Rect::make(13, 9, 314, 18),
       Rect::make(274, 6, 48, 24), 36},
      {true, "7.0", Rect::make(0, 0, 768, 40), Rect::make(-3, 0, 788, 40), Rect::make(13, 8, 756, 24),
       Rect::make(724, 5, 52, 30), 40},
  };
  for (const auto& c : cases) {
    // Has to come before the header is made, because both its kind of background and its
    // measurements follow the current profile.
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile(c.os) : phoneProfile(c.os));
    auto header = View::make<JXSectionHeaderView>();
    header->setFrame(c.frame);
    const std::string name = std::string(c.tablet ? "tablet " : "phone ") + c.os;
    EXPECT_EQ(header->backgroundView()->frame(), c.background) << name;
    EXPECT_EQ(header->titleLabel()->frame(), c.title) << name;
    // Title and button are inset vertically from the background: 8 and 5 points on 7.0, 4 and 1 on
    // 6.1. On a 7.0 phone, for example, the 32-point background leaves 32 - 2 * 5 = 22 for the
    // button.
    EXPECT_EQ(header->viewAllButton()->frame(), c.button) << name;
    EXPECT_EQ(dynamic_cast<Toolbar*>(header->backgroundView().get()) != nullptr, std::string(c.os) == "7.0") << name;
    EXPECT_EQ(header->titleLabel()->font().pointSize, c.tablet ? 16 : 14) << name;
    EXPECT_TRUE(header->viewAllButton()->isHidden()) << name;
    EXPECT_EQ(JXSectionTableViewController::headerHeight(), c.height) << name;
  }
}

TEST_F(SectionTableTest, HeadersAreCachedByUpperCaseTitleAndRefreshedEachTime) {
  auto screen = makeRef<Sections>();
  auto all = makeRef<JXCDirectoryObject>();
  // Four titles but three directories, so the last section has neither a title nor an entry in
  // viewAll.
  screen->titles = {"On Deck", "on deck", "Recently Added", std::nullopt};
  screen->viewAll = {all, nullptr, all};
  auto& table = *screen->tableView();
  auto first = std::dynamic_pointer_cast<JXSectionHeaderView>(screen->viewForHeaderInSection(table, 0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->titleLabel()->text(), "ON DECK");
  EXPECT_FALSE(first->viewAllButton()->isHidden());
  // This refreshes the very header returned for section 0, which is why that header's text and
  // button are checked before this call.
  auto second = screen->viewForHeaderInSection(table, 1);
  EXPECT_EQ(second, first) << "titles equal in upper case share one header";
  EXPECT_TRUE(first->viewAllButton()->isHidden()) << "the section without a view-all directory hides it";
  EXPECT_FALSE(screen->viewForHeaderInSection(table, 3)) << "no title, no header";
  // The height does not depend on the title: a section without a header still reports the 32
  // points of a phone on 7.0.
  EXPECT_EQ(screen->heightForHeaderInSection(table, 3), 32);
  auto recent = screen->viewForHeaderInSection(table, 2);
  EXPECT_NE(recent, first);
  // One entry for both spellings of On Deck and one for Recently Added; the section without a
  // title adds none.
  EXPECT_EQ(screen->headerViews().size(), 2u);
  // A reload reuses the cache.
  first->setAlpha(0.2f);
  EXPECT_EQ(screen->viewForHeaderInSection(table, 0), first);
  // The alpha was lowered to 0.2 just before, so a cached header must be reset and not merely
  // handed out again.
  EXPECT_FLOAT_EQ(first->alpha(), 1.0f);
  // An empty result tells the table not to select the row.
  EXPECT_FALSE(screen->willSelectRowAtIndexPath(table, IndexPath{0, 0}));
}

TEST_F(SectionTableTest, ViewAllOpensTheDirectoryWithNoSourceView) {
  auto screen = makeRef<Sections>();
  auto all = makeRef<JXCDirectoryObject>();
  screen->titles = {"Channels"};
  screen->viewAll = {all};
  auto header = std::dynamic_pointer_cast<JXSectionHeaderView>(screen->viewForHeaderInSection(*screen->tableView(), 0));
  ASSERT_TRUE(header);
  header->setFrame(Rect::make(0, 0, 320, 32));
  // Sends the event through the button rather than calling the handler, so the link between the
  // two is tested as well.
  header->viewAllButton()->sendActionsForControlEvents(kControlEventTouchUpInside, nullptr);
  ASSERT_EQ(screen->navigated.size(), 1u);
  EXPECT_EQ(screen->navigated[0], std::static_pointer_cast<JXCBaseObject>(all));
  EXPECT_FALSE(screen->withView);
  // A header whose screen has gone does nothing.
  screen.reset();
  // The test's own reference keeps the header alive after the screen is released, so the header
  // must notice that its screen is gone before using it.
  header->viewAllButtonTapped();
}

}  // namespace
