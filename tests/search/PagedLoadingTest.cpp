/*
 * Drives JXCFilterController through whole section loads against a fake section server and checks
 * the delegate events, the list that results and the requests the server saw. A paged load asks
 * for windows of 50 one after another: the first reply gives the list its full length in
 * placeholders, later replies replace them in place, and a notice of length 0 comes before
 * "finish". The fake can hold or fail the window at a chosen offset, which lets a test stop a
 * chain midway and then cancel, restart or continue it. A test calls start() or builds a
 * controller itself, sets any options, calls loadContent() and then waits on the Recorder. Views
 * that cannot be paged take a shorter route with a single range notice.
 */
#include <gtest/gtest.h>

#include <future>

#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCPlaceholderObject.h"
#include "platform/Format.h"
#include "platform/UserDefaults.h"
#include "search/JXCFilterController.h"
#include "search/JXCFilterTypeObject.h"
#include "sync/JXCCloudSyncManager.h"
#include "tests/search/SectionServerFake.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace zelk::test::search;
using zelk::test::content::FakeServer;
using Window = SectionServerFake::Window;

namespace {

// What the delegate heard, in order, on the main thread.
class Recorder : public JXCFilterControllerDelegate {
 public:
  void filterControllerDidBeginLoading(JXCFilterController&) override { events.push_back("begin"); }
  void filterControllerDidLoadContentInRange(JXCFilterController&, JXCContentRange range) override {
    events.push_back(platform::format("range %lu %lu", static_cast<unsigned long>(range.location),
                                      static_cast<unsigned long>(range.length)));
  }
  void filterControllerDidLoadSectionIndexes(JXCFilterController&) override { events.push_back("indexes"); }
  void filterControllerDidFinishLoading(JXCFilterController&) override { events.push_back("finish"); }
  void filterControllerDidFailToLoadContentInRange(JXCFilterController&, JXCContentRange range,
                                                   std::int32_t status) override {
    events.push_back(platform::format("fail %lu %lu %d", static_cast<unsigned long>(range.location),
                                      static_cast<unsigned long>(range.length), status));
  }
  // Looks through the whole history, so an event that came once keeps matching. A test that loads
  // twice has to clear events or use a new Recorder before it waits for the same event again.
  bool heard(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
  // The events without the letter index, which arrives beside the first window.
  std::vector<std::string> ranges() const {
    // The index notice has no fixed place among the windows, so comparing the raw list could fail
    // by timing alone. Tests that expect no index at all compare events instead.
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e != "indexes") out.push_back(e);
    return out;
  }
  std::vector<std::string> events;
};

// Counts the positions that no window has filled yet: a list of 120 after its first window of 50
// gives 70.
std::size_t placeholders(const Ref<JXCContainer>& list) {
  std::size_t n = 0;
  for (const auto& child : list->children())
    if (std::dynamic_pointer_cast<JXCPlaceholderObject>(child)) ++n;
  return n;
}

// An index past the end throws from at(). An unfilled position is expected to give nullopt or
// another key, so comparing with a real key also proves that the position was loaded.
std::optional<std::string> keyAt(const Ref<JXCContainer>& list, std::size_t index) {
  auto item = std::dynamic_pointer_cast<JXCBaseObject>(list->children().at(index));
  return item ? item->key() : std::nullopt;
}

// The windows a chain should request for starts in [from, to). Only the item count shortens a
// window, not `to`: windowsFrom(100, 120, 120) gives {100, 20}. Every start must lie below items,
// because items - start is unsigned and would wrap.
std::vector<Window> windowsFrom(std::size_t from, std::size_t to, std::size_t items) {
  std::vector<Window> out;
  for (std::size_t start = from; start < to; start += 50) out.push_back({start, std::min<std::size_t>(50, items - start)});
  return out;
}

class PagedLoadingTest : public ::testing::Test {
 protected:
  // The user defaults are shared by the whole process, so a view, sort or type remembered by an
  // earlier test would change which path the next controller loads.
  void SetUp() override {
    zelk::test::content::setOnline(true);
    for (std::string_view key : {JXCSavedFilterValuesKey, JXCCachedDirectoryKeyAndQueryStrings,
                                 JXCSelectedFilterStatics, JXCSelectedSorts, JXCSelectedTypes})
      platform::UserDefaults::standard().setObject(key, platform::Dictionary());
  }
  void TearDown() override {
    // Every chain has ended or been cancelled before the fake goes.
    if (controller_) controller_->cancel();
    // The predicate is never true, so this waits out the full 0.05 s and lets notices already
    // under way arrive while the fixture still exists.
    zelk::test::runUntil([] { return false; }, 0.05);
  }

  // Builds the record and the controller but loads nothing, so a test can still choose sorts,
  // types or filters, or query the controller, before it calls loadContent().
  Ref<JXCFilterController> start(SectionServerFake& fake, JXCObjectType type = JXCObjectType::show,
                                 bool reachable = true) {
    record_ = makeRef<FakeServer>("srv-paged", fake.port(), reachable);
    controller_ = makeRef<JXCFilterController>(makeSection(record_, type));
    controller_->setDelegate(recorder_);
    return controller_;
  }
  // Gives false on a timeout instead of failing the test itself, so callers wrap it in
  // ASSERT_TRUE.
  bool waitFor(const std::string& event, double seconds = 10) {
    return zelk::test::runUntil([&] { return recorder_->heard(event); }, seconds);
  }

  Ref<Recorder> recorder_ = makeRef<Recorder>();
  Ref<FakeServer> record_;
  Ref<JXCFilterController> controller_;
};

TEST_F(PagedLoadingTest, ASectionOf120FillsInThreeWindowsAndFinishes) {
  SectionServerFake fake(120);
  auto c = start(fake);
  c->loadContent();
  ASSERT_TRUE(waitFor("finish"));
  // 120 items split into 50, 50 and 20. The closing "range 120 0" is a notice without a request
  // behind it: the fake saw three windows only.
  EXPECT_EQ(recorder_->ranges(),
            (std::vector<std::string>{"begin", "range 0 50", "range 50 50", "range 100 20", "range 120 0", "finish"}));
  EXPECT_EQ(fake.windows(), (std::vector<Window>{{0, 50}, {50, 50}, {100, 20}}));
  ASSERT_TRUE(c->container());
  EXPECT_EQ(c->container()->childCount(), 120u);
  EXPECT_EQ(placeholders(c->container()), 0u);
  EXPECT_EQ(c->container()->titles(), std::vector<std::string>{"All Shows"});
  EXPECT_EQ(c->container()->path(), "/library/sections/1/all");
  EXPECT_TRUE(c->container()->allowSync());
  // Positions count from 0, so 119 is the last item of the short third window.
  EXPECT_EQ(keyAt(c->container(), 119), "/library/metadata/119");
  EXPECT_EQ(c->lastOffset(), 120);
  EXPECT_TRUE(recorder_->heard("indexes"));
  ASSERT_TRUE(c->sizesByLetter());
  EXPECT_EQ(*c->sizesByLetter(), (JXCFilterController::SizesByLetter{{"A", 3}, {"C", 12}}));
}

TEST_F(PagedLoadingTest, TheFirstWindowBringsTheWholeLengthInPlaceholders) {
  SectionServerFake fake(120);
  // Holding the second window freezes the load after the first, when 50 positions are filled and
  // 120 - 50 = 70 are still placeholders.
  fake.holdAt(50);
  auto c = start(fake);
  c->loadContent();
  ASSERT_TRUE(waitFor("range 0 50"));
  ASSERT_TRUE(c->container());
  EXPECT_EQ(c->container()->childCount(), 120u);
  EXPECT_EQ(placeholders(c->container()), 70u);
  // Kept to compare identity, not content: whoever shows the list may hold on to this pointer
  // while the rest loads.
  const Ref<JXCContainer> shown = c->container();
  fake.release();
  ASSERT_TRUE(waitFor("finish"));
  EXPECT_EQ(c->container(), shown);  // later windows change its children only
}

TEST_F(PagedLoadingTest, ASectionOf30IsOneWindow) {
  SectionServerFake fake(30);
  auto c = start(fake);
  c->loadContent();
  ASSERT_TRUE(waitFor("finish"));
  // The total is below one window, so the range is cut to 30 and, unlike in the longer sections,
  // no closing notice of length 0 comes before "finish".
  EXPECT_EQ(recorder_->ranges(), (std::vector<std::string>{"begin", "range 0 30", "finish"}));
  EXPECT_EQ(c->container()->childCount(), 30u);
  EXPECT_EQ(placeholders(c->container()), 0u);
}

TEST_F(PagedLoadingTest, ContinuingInTheMiddleRunsToTheEndThenBackToTheFirstHole) {
  SectionServerFake fake(1000);
  fake.holdAt(100);
  auto c = start(fake);
  c->loadContent();
  // held() says only that the request for offset 100 has reached the fake. The delegate's notice
  // for the window at 50 is waited for separately below.
  ASSERT_TRUE(zelk::test::runUntil([&] { return fake.held(); }));
  c->cancel();
  fake.release();
  ASSERT_TRUE(zelk::test::runUntil([&] { return recorder_->heard("range 50 50"); }));
  // lastOffset is the start of the last window that was delivered, not its end and not the start
  // of the cancelled one. Two windows filled 100 of 1000 positions, which leaves 900.
  EXPECT_EQ(c->lastOffset(), 50);
  EXPECT_EQ(placeholders(c->container()), 900u);

  c->continueLoadingContentFromOffset(500);
  ASSERT_TRUE(waitFor("finish"));
  // The window at 100 is expected twice: once from the cancelled chain, whose request the fake had
  // already seen, and once when the new chain returns to the hole. In between come ten windows
  // from 500 to 950; the eight from 100 to 450 close the hole.
  std::vector<Window> expected = {{0, 50}, {50, 50}, {100, 50}};
  for (auto w : windowsFrom(500, 1000, 1000)) expected.push_back(w);
  for (auto w : windowsFrom(100, 500, 1000)) expected.push_back(w);
  EXPECT_EQ(fake.windows(), expected);
  EXPECT_EQ(placeholders(c->container()), 0u);
  EXPECT_EQ(c->container()->childCount(), 1000u);
  // These positions sit on both sides of each seam (99 and 100, 499 and 500) and at both ends,
  // where a splice that is off by one would show.
  for (std::size_t i : {0u, 99u, 100u, 499u, 500u, 999u})
    EXPECT_EQ(keyAt(c->container(), i), "/library/metadata/" + std::to_string(i));
  // The chain ends on a window of length 0 at the first loaded position.
  EXPECT_TRUE(recorder_->heard("range 1000 0"));
  // After the tail is loaded the chain wraps to 100 and runs up to 500, which the same chain has
  // already filled.
  EXPECT_TRUE(recorder_->heard("range 500 0"));
}

TEST_F(PagedLoadingTest, LengthOfUnloadedContent) {
  SectionServerFake fake(120);
  fake.holdAt(50);
  auto c = start(fake);
  // Without a list the length is unknown, so offset 0 gives a full window of 50 and a later offset
  // such as 7 gives nothing to load.
  EXPECT_EQ(c->lengthOfUnloadedContentFromOffset(0), 50u);  // no list yet
  EXPECT_EQ(c->lengthOfUnloadedContentFromOffset(7), 0u);
  c->loadContent();
  ASSERT_TRUE(waitFor("range 0 50"));
  EXPECT_EQ(c->lengthOfUnloadedContentFromOffset(0), 0u);    // loaded
  // The answer counts placeholders from the offset on, up to 50. Offset 50 has 70 ahead and gives
  // 50; offset 100 has 20 left and gives 20.
  EXPECT_EQ(c->lengthOfUnloadedContentFromOffset(50), 50u);
  EXPECT_EQ(c->lengthOfUnloadedContentFromOffset(100), 20u);  // the end
  // Position 40 is loaded, so the answer is 0 even though a hole begins ten positions later.
  // Offset 120 is one past the end and also gives 0.
  EXPECT_EQ(c->lengthOfUnloadedContentFromOffset(40), 0u);
  EXPECT_EQ(c->lengthOfUnloadedContentFromOffset(120), 0u);
  fake.release();
  ASSERT_TRUE(waitFor("finish"));
}

TEST_F(PagedLoadingTest, CancelMidWindowReportsNothingMore) {
  SectionServerFake fake(120);
  fake.holdAt(100);
  auto c = start(fake);
  c->loadContent();
  ASSERT_TRUE(zelk::test::runUntil([&] { return fake.held(); }));
  ASSERT_TRUE(zelk::test::runUntil([&] { return recorder_->heard("range 50 50"); }));
  c->cancel();
  // Checked before any waiting: cancel() must drop the half-loaded window at once, not when its
  // reply comes in.
  EXPECT_FALSE(c->tempContainer());
  fake.release();
  // The absence of an event cannot be waited for, so the test gives the released reply 0.3 s in
  // which a wrong notice could appear.
  zelk::test::runUntil([] { return false; }, 0.3);
  EXPECT_EQ(recorder_->ranges(), (std::vector<std::string>{"begin", "range 0 50", "range 50 50"}));
  EXPECT_EQ(c->lastOffset(), 50);
  // 120 - 100: the cancelled window's 20 positions stay placeholders, which is how a later
  // continue finds them.
  EXPECT_EQ(placeholders(c->container()), 20u);
  // Continuing loads what is left.
  c->continueLoadingContent();
  ASSERT_TRUE(waitFor("finish"));
  EXPECT_EQ(placeholders(c->container()), 0u);
}

// The second loadContent() comes while the fake holds the first chain's request for offset 50. The
// old reply is then released and must reach neither the new list nor the delegate.
TEST_F(PagedLoadingTest, ANewLoadMidWindowDropsTheOldChainAndStartsEmpty) {
  SectionServerFake fake(120);
  fake.holdAt(50);
  auto c = start(fake);
  c->loadContent();
  ASSERT_TRUE(zelk::test::runUntil([&] { return fake.held(); }));
  ASSERT_TRUE(waitFor("range 0 50"));
  const Ref<JXCContainer> old = c->container();
  c->loadContent();
  // The old list is let go inside loadContent(), before any reply, so the container is empty until
  // the new first window arrives.
  EXPECT_FALSE(c->container());
  EXPECT_EQ(c->lastOffset(), 0);
  fake.release();
  ASSERT_TRUE(waitFor("finish"));
  ASSERT_TRUE(c->container());
  EXPECT_NE(c->container(), old);
  EXPECT_EQ(placeholders(c->container()), 0u);
  EXPECT_EQ(placeholders(old), 70u);  // the old chain never spliced again
  // The first load has a "begin" but no "finish": a replaced chain ends without a notice of its
  // own.
  EXPECT_EQ(recorder_->ranges(), (std::vector<std::string>{"begin", "range 0 50", "begin", "range 0 50", "range 50 50",
                                                         "range 100 20", "range 120 0", "finish"}));
}

TEST_F(PagedLoadingTest, AFailedFirstWindowIsReported) {
  SectionServerFake fake(120);
  fake.failAt(0);
  auto c = start(fake);
  c->loadContent();
  // The numbers are location 0, requested length 50 and HTTP status 500.
  ASSERT_TRUE(waitFor("fail 0 50 500"));
  zelk::test::runUntil([] { return false; }, 0.2);
  EXPECT_FALSE(c->container());
  EXPECT_FALSE(recorder_->heard("finish"));
  EXPECT_FALSE(c->tempContainer());
}

TEST_F(PagedLoadingTest, AFailedLaterWindowIsReportedAndAContinueLoadsItsPositions) {
  SectionServerFake fake(120);
  fake.failAt(50);
  auto c = start(fake);
  c->loadContent();
  ASSERT_TRUE(waitFor("fail 50 50 500"));
  zelk::test::runUntil([] { return false; }, 0.2);
  EXPECT_EQ(recorder_->ranges(), (std::vector<std::string>{"begin", "range 0 50", "fail 50 50 500"}));
  EXPECT_EQ(placeholders(c->container()), 70u);
  // A failed window does not move lastOffset, which still names the window at 0. Continuing from
  // there finds the hole at 50.
  EXPECT_EQ(c->lastOffset(), 0);
  fake.clearFailures();
  c->continueLoadingContent();
  ASSERT_TRUE(waitFor("finish"));
  EXPECT_EQ(placeholders(c->container()), 0u);
}

TEST_F(PagedLoadingTest, SyncedViewLoadsUnpagedFromTheStoredCopy) {
  SectionServerFake fake(120);
  auto record = makeRef<FakeServer>("srv-stored", fake.port(), true);
  // Both the section's listing and its "/all" list are stored, so the synced view can be answered
  // without the server.
  zelk::test::content::storeList(record, kSectionPath, kListing);
  zelk::test::content::storeList(record, std::string(kSectionPath) + "/all");
  platform::UserDefaults::standard().setObject(JXCCachedDirectoryKeyAndQueryStrings,
                                               platform::Dictionary{{"section-uuid-1", "synced"}});
  platform::UserDefaults::standard().setObject(JXCSelectedFilterStatics,
                                               platform::Dictionary{{"section-uuid-1", "synced"}});
  controller_ = makeRef<JXCFilterController>(makeSection(record, JXCObjectType::show));
  controller_->setDelegate(recorder_);
  EXPECT_FALSE(controller_->usePaging());
  controller_->loadContent();
  ASSERT_TRUE(waitFor("finish"));
  // Compares the raw events, so this also proves that no letter index was reported. The stored
  // list has two items, which come as one range.
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"begin", "range 0 2", "finish"}));
  EXPECT_TRUE(fake.windows().empty());
  EXPECT_EQ(controller_->container()->childCount(), 2u);
}

TEST_F(PagedLoadingTest, WithoutEnhancedFilteringTheSectionIsOneRequestAndItsFailureIsReported) {
  SectionServerFake fake(120);
  record_ = makeRef<FakeServer>("srv-plain", fake.port(), true);
  auto section = makeSection(record_, JXCObjectType::show);
  // Turning the filters off is what makes usePaging() false here; the server is still reachable.
  section->setFilters(false);
  controller_ = makeRef<JXCFilterController>(section);
  controller_->setDelegate(recorder_);
  EXPECT_FALSE(controller_->usePaging());
  controller_->loadContent();
  ASSERT_TRUE(waitFor("finish"));
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"begin", "range 0 120", "finish"}));
  // The query is empty: the request carries no window start or size, and the one reply brings all
  // 120 items.
  EXPECT_EQ(fake.queries("/library/sections/1/all"), std::vector<std::string>{""});
  EXPECT_FALSE(recorder_->heard("indexes"));

  fake.failAt(0);
  // The "finish" of the first load would otherwise still be in the history when the second one is
  // judged.
  recorder_->events.clear();
  controller_->loadContent();
  // An unpaged request has no window, so its failure is reported with length 0 rather than 50.
  ASSERT_TRUE(waitFor("fail 0 0 500"));
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"begin", "fail 0 0 500"}));
  EXPECT_FALSE(controller_->container());
}

// The saved choice is the same as in the stored-copy test, but no list is stored. The controller
// keeps "synced" until it loads, then falls back to "all" and pages: 60 items come as 50 and 10.
TEST_F(PagedLoadingTest, ARememberedSyncedViewWithoutItsStoredCopyPagesTheWholeSection) {
  SectionServerFake fake(60);
  platform::UserDefaults::standard().setObject(JXCCachedDirectoryKeyAndQueryStrings,
                                               platform::Dictionary{{"section-uuid-1", "synced"}});
  platform::UserDefaults::standard().setObject(JXCSelectedFilterStatics,
                                               platform::Dictionary{{"section-uuid-1", "synced"}});
  auto c = start(fake);
  EXPECT_EQ(c->keyAndQueryString(), "synced");
  c->loadContent();
  ASSERT_TRUE(waitFor("finish"));
  EXPECT_EQ(c->keyAndQueryString(), "all");
  EXPECT_EQ(recorder_->ranges(),
            (std::vector<std::string>{"begin", "range 0 50", "range 50 10", "range 60 0", "finish"}));
  EXPECT_EQ(c->container()->childCount(), 60u);
}

// Nothing to show and nothing the person can do but reach the server: the
// load fails (status 0) instead of passing for an empty section.
TEST_F(PagedLoadingTest, UnreachableSectionWithoutStoredCopyFailsToLoad) {
  SectionServerFake fake(120);
  auto c = start(fake, JXCObjectType::show, false);
  c->loadContent();
  ASSERT_TRUE(waitFor("fail 0 0 0"));
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"begin", "fail 0 0 0"}));
  // The fake is listening, so an empty window list shows that the controller did not even try a
  // server marked unreachable.
  EXPECT_TRUE(fake.windows().empty());
}

TEST_F(PagedLoadingTest, CloudViewWithoutACloudSectionGivesAnEmptyList) {
  SectionServerFake fake(120);
  // The manager is shared by the whole process, so the lack of cloud sections is set here rather
  // than assumed.
  JXCCloudSyncManager::sharedManager()->setLibrarySections(std::nullopt);
  platform::UserDefaults::standard().setObject(JXCCachedDirectoryKeyAndQueryStrings,
                                               platform::Dictionary{{"section-uuid-1", "cloud"}});
  auto c = start(fake);
  // Without enhanced filtering the cached view is loaded as it is.
  std::dynamic_pointer_cast<JXCLibrarySectionObject>(c->source())->setFilters(false);
  EXPECT_FALSE(c->usePaging());
  c->loadContent();
  ASSERT_TRUE(waitFor("finish"));
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"begin", "range 0 0", "finish"}));
  // An empty view still gets a container, with no children, and ends in "finish". A failed load
  // leaves no container.
  EXPECT_EQ(c->container()->childCount(), 0u);
}

TEST_F(PagedLoadingTest, NoLetterIndexUnlessTitleAscendingAndNotPhotos) {
  struct Case {
    const char* name;
    JXCObjectType type;
    const char* sort;
    bool ascending;
    bool letters;
  };
  const Case cases[] = {
      {"title ascending", JXCObjectType::show, "titleSort", true, true},
      {"title descending", JXCObjectType::show, "titleSort", false, false},
      {"added", JXCObjectType::show, "addedAt", true, false},
      {"photos", JXCObjectType::photo, "titleSort", true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SectionServerFake fake(10);
    // A new recorder for each case, because the previous case's "finish" would satisfy waitFor()
    // at once.
    recorder_ = makeRef<Recorder>();
    auto c = start(fake, k.type);
    // load() runs on another thread and get() joins it, so the sorts it provides are there when
    // the loop below reads them.
    std::async(std::launch::async, [&] { return c->load(); }).get();
    for (const auto& s : c->sorts())
      if (s->key() == k.sort) c->setSelectedSort(s);
    c->setSortAscending(k.ascending);
    // Capturing starts after the sort has been set, so the message found below comes from the
    // content load.
    zelk::test::LogCapture log;
    c->loadContent();
    ASSERT_TRUE(waitFor("finish"));
    EXPECT_EQ(recorder_->heard("indexes"), k.letters);
    // The server's side is checked as well: a suppressed index must not be requested at all, not
    // merely go unreported.
    EXPECT_EQ(fake.queries("/library/sections/1/firstCharacter").size(), k.letters ? 1u : 0u);
    if (!k.letters) {
      EXPECT_TRUE(log.contains(platform::format("Not loading section indexes (%@, ascending=%d)",
                                                std::string(k.type == JXCObjectType::photo ? "titleSort" : k.sort),
                                                k.ascending ? 1 : 0)));
    }
    // The fake lives for one pass of the loop, so the controller must be done with it before the
    // pass ends.
    c->cancel();
  }
}

TEST_F(PagedLoadingTest, WindowRequestsCarryTheFilterQuery) {
  SectionServerFake fake(60);
  auto c = start(fake);
  std::async(std::launch::async, [&] { return c->load(); }).get();
  c->setSelectedType(c->types()[1]);
  c->loadContent();
  ASSERT_TRUE(waitFor("finish"));
  auto queries = fake.queries("/library/sections/1/all");
  ASSERT_EQ(queries.size(), 2u);
  // The filter comes first and the window fields are added to it. The first request asks for 50
  // while the total is unknown; the second asks for exactly the 10 that remain of 60.
  EXPECT_EQ(queries[0], "type=4&X-Zelk-Container-Start=0&X-Zelk-Container-Size=50");
  EXPECT_EQ(queries[1], "type=4&X-Zelk-Container-Start=50&X-Zelk-Container-Size=10");
  // The container's path keeps the filter but not the window fields, since it stands for the whole
  // list. The letter index is asked for with the same filter, so its counts match the list shown.
  EXPECT_EQ(c->container()->path(), "/library/sections/1/all?type=4");
  EXPECT_EQ(fake.queries("/library/sections/1/firstCharacter"), std::vector<std::string>{"type=4"});
}

}  // namespace
