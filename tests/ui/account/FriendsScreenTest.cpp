// The friends screen against the fake account service: the load and its
// sections, and every change (accept, reject, remove, cancel, add) as a
// table of operations whose batch updates the table itself checks.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>

#include "platform/ui/controls/NavigationItem.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/ui/account/AccountScreenTestSupport.h"
#include "ui/account/JXFriendsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using Strings = std::vector<std::string>;

namespace {

// Loads the friends screen from canned service answers, performs one change at a time and compares
// a text dump of its table with the expected rows. users() builds the XML bodies, serve() hands
// them to the fake service, and open() shows the screen and waits for the load, so the lists must
// be served before the screen opens. The operations() table feeds FriendsBatch, which replaces
// some answers between the load and the gesture. The gestures go through the helpers of
// FriendsOperations, which drive the real cells, swipes and alert buttons.
std::string users(const std::vector<std::pair<const char*, const char*>>& list) {
  std::string out = "<MediaContainer>";
  for (auto& [id, title] : list) out += std::string("<User id=\"") + id + "\" title=\"" + title + "\"/>";
  return out + "</MediaContainer>";
}

class FriendsScreen : public zelk::test::AccountScreenTest {
 protected:
  // Signing in comes after the base set-up, which prepares the account fixture that signIn() works
  // on.
  void SetUp() override {
    AccountScreenTest::SetUp();
    signIn();
  }
  // The screen loads from three separate GETs, and each list gets its own answer. A test that
  // needs one of them to change later sets the same method and path again.
  void serve(const std::string& requests, const std::string& friends, const std::string& sent) {
    service_.set("GET", "/zms/friends/requests", {200, requests});
    service_.set("GET", "/zms/friends/all", {200, friends});
    service_.set("GET", "/zms/friends/requested", {200, sent});
  }
  // Returns once the load has ended either way, loaded or failed, so a caller that needs rows has
  // to check loaded() itself. The check is an EXPECT because a gtest ASSERT can't be used in a
  // function that returns a value.
  Ref<JXFriendsViewController> open() {
    auto screen = show(makeRef<JXFriendsViewController>());
    EXPECT_TRUE(zelk::test::runUntil([&] { return screen->loadState() != JXFriendsViewController::LoadState::loading; }, 10));
    uitest::wait(0.5);  // the label fades, then the sections come
    return screen;
  }
  // The row counts within the requests section, whose table index comes from the screen because it
  // depends on which lists have entries. The cast gives null when there is no cell or it has
  // another type, and the tap helpers check for that.
  Ref<JXFriendRequestTableViewCell> requestCell(JXFriendsViewController& screen, long row) {
    return std::dynamic_pointer_cast<JXFriendRequestTableViewCell>(
        screen.tableView()->cellForRowAtIndexPath({screen.friendRequestsSectionIndex(), row}));
  }
};

TEST_F(FriendsScreen, SectionsFollowTheLists) {
  struct Case {
    const char* name;
    std::string requests, friends, sent;
    Strings rows;
    // Expected section indexes, with -1 for a section that is not in the table. An absent section
    // leaves no gap: without requests, friends moves from 1 to 0 and sent requests from 2 to 1.
    // Friends has an index in each case, as it shows a placeholder row when empty.
    int requestsSection, friendsSection, sentSection;
  } cases[] = {
      {"nothing at all", users({}), users({}), users({}), {"0: Friends", "  No friends added"}, -1, 0, -1},
      {"everything", users({{"1", "Ann"}}), users({{"2", "bob"}, {"3", "Cat"}}), users({{"4", "Dan"}}),
       {"0: Friend Requests", "  Ann", "1: Friends", "  bob", "  Cat", "2: Sent Requests", "  Dan"}, 0, 1, 2},
      {"no requests", users({}), users({{"2", "Bob"}}), users({{"4", "Dan"}}),
       {"0: Friends", "  Bob", "1: Sent Requests", "  Dan"}, -1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.requests, c.friends, c.sent);
    auto screen = open();
    EXPECT_TRUE(screen->loaded());
    // dump() asks the data source for the cells, so the comparison doesn't depend on which rows
    // are on screen.
    EXPECT_EQ(dump(*screen->tableView()), c.rows);
    EXPECT_EQ(screen->friendRequestsSectionIndex(), c.requestsSection);
    EXPECT_EQ(screen->friendsSectionIndex(), c.friendsSection);
    EXPECT_EQ(screen->sentRequestsSectionIndex(), c.sentSection);
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), screen->addButton());
    // After a good load the label has left the view tree altogether; after a failed one it stays
    // and carries the message.
    EXPECT_EQ(screen->loadingLabel()->superview(), nullptr);
    // No row can be selected; only friends and sent requests can be swiped.
    EXPECT_FALSE(screen->willSelectRowAtIndexPath(*screen->tableView(), {c.friendsSection, 0}).has_value());
    // The fixture is run down and up again so that each case starts with a new window and sign-in.
    // The SetUp() after the last case is needed too, since gtest calls TearDown() once more when
    // the test ends.
    TearDown();
    SetUp();
  }
}

TEST_F(FriendsScreen, AFailedLoadSaysSoAndOffersNothing) {
  service_.set("GET", "/zms/friends/requests", {200, users({})});
  // One failing list out of three is enough to fail the whole load, even though the other two
  // answer 200.
  service_.set("GET", "/zms/friends/all", {500, ""});
  service_.set("GET", "/zms/friends/requested", {200, users({})});
  auto screen = open();
  EXPECT_EQ(screen->loadState(), JXFriendsViewController::LoadState::failed);
  uitest::wait(0.4);
  // Not even the friends placeholder may show here: "No friends added" would be a false statement
  // when the list could not be read.
  EXPECT_EQ(screen->tableView()->numberOfSections(), 0);
  EXPECT_EQ(screen->loadingLabel()->text(), "Couldn't connect to myZelk");
  EXPECT_FLOAT_EQ(screen->loadingLabel()->alpha(), 1);
  EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), nullptr);
}

// One row of the operations table: the lists to load, the answers for the change, the gesture, and
// the dump and alert expected afterwards.
struct Operation {
  const char* name;
  std::string requests, friends, sent;
  // The service's answers for the change, set before it.
  std::vector<std::tuple<const char*, const char*, zelk::test::FakeAnswer>> answers;
  // Takes the base fixture because FriendsOperations is declared further down. The lambdas cast it
  // back, which is valid only because FriendsBatch, the caller, derives from FriendsOperations.
  std::function<void(FriendsScreen&, JXFriendsViewController&)> act;
  // The whole table after the change, not just the row concerned. For a failed operation these are
  // the rows from before it.
  Strings rows;
  const char* alert;  // null: none
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Operation. It
// makes a failing parameter print as its name instead of as raw bytes.
void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

// The helpers are public because the lambdas in operations() are not members and call them on a
// reference to this class.
class FriendsOperations : public FriendsScreen {
 public:
  // An ASSERT in these void helpers leaves only the helper; the test body goes on, and its later
  // checks then run on an unchanged table.
  void tapAccept(JXFriendsViewController& screen, long row) {
    auto cell = requestCell(screen, row);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(uitest::tap(*cell->acceptControl()));
  }
  void tapReject(JXFriendsViewController& screen, long row) {
    auto cell = requestCell(screen, row);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(uitest::tap(*cell->denyControl()));
  }
  // The path holds the section's index in the whole table, unlike the row given to tapAccept() and
  // tapReject(). With requests at 0 and friends at 1, the first sent request is {2, 0}.
  void swipe(JXFriendsViewController& screen, IndexPath path) {
    ASSERT_TRUE(uitest::swipeToDelete(*screen.tableView(), path));
  }
  void add(JXFriendsViewController& screen, const std::string& name) {
    screen.addFriend(true);
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Add friend");
    // Sets the text directly, without keyboard input; the tap on the button is what submits it.
    alerts[0]->textField()->setText(name);
    ASSERT_TRUE(uitest::tapAlertButton("Add"));
  }
};

std::vector<Operation> operations() {
  using A = zelk::test::FakeAnswer;
  // The paths carry the id of the user acted on, so Ann with id 1 goes with ".../requests/1".
  // Order ignores case: "bea" lands between "Al" and "Cy", where a byte comparison would put it
  // after "Cy". Emptying friends swaps in the placeholder row, while emptying requests or sent
  // requests removes the section and shifts those after it. The adds type "fay" and expect "Fay",
  // which can only come from the reloaded list.
  return {
      {"accept the only request, no friend yet", users({{"1", "Ann"}}), users({}), users({}),
       {{"PUT", "/zms/friends/requests/1", A{200, ""}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).tapAccept(s, 0); },
       {"0: Friends", "  Ann"}, nullptr},
      {"accept with friends: sorted in", users({{"1", "bea"}, {"5", "Eve"}}), users({{"2", "Al"}, {"3", "Cy"}}),
       users({}), {{"PUT", "/zms/friends/requests/1", A{200, ""}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).tapAccept(s, 0); },
       {"0: Friend Requests", "  Eve", "1: Friends", "  Al", "  bea", "  Cy"}, nullptr},
      {"reject one of two", users({{"1", "Ann"}, {"5", "Eve"}}), users({}), users({{"4", "Dan"}}),
       {{"DELETE", "/zms/friends/requests/5", A{204, ""}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).tapReject(s, 1); },
       {"0: Friend Requests", "  Ann", "1: Friends", "  No friends added", "2: Sent Requests", "  Dan"}, nullptr},
      {"reject the last", users({{"1", "Ann"}}), users({{"2", "Bob"}}), users({}),
       {{"DELETE", "/zms/friends/requests/1", A{204, ""}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).tapReject(s, 0); },
       {"0: Friends", "  Bob"}, nullptr},
      {"remove one of two friends", users({}), users({{"2", "Bob"}, {"3", "Cat"}}), users({}),
       {{"DELETE", "/zms/friends/2", A{204, ""}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).swipe(s, {0, 0}); },
       {"0: Friends", "  Cat"}, nullptr},
      {"remove the last friend: the placeholder", users({}), users({{"2", "Bob"}}), users({{"4", "Dan"}}),
       {{"DELETE", "/zms/friends/2", A{204, ""}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).swipe(s, {0, 0}); },
       {"0: Friends", "  No friends added", "1: Sent Requests", "  Dan"}, nullptr},
      {"cancel the last sent request with requests pending", users({{"1", "Ann"}}), users({}),
       users({{"4", "Dan"}}), {{"DELETE", "/zms/friends/requested/4", A{204, ""}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).swipe(s, {2, 0}); },
       {"0: Friend Requests", "  Ann", "1: Friends", "  No friends added"}, nullptr},
      {"add the first sent request", users({}), users({{"2", "Bob"}}), users({}),
       {{"POST", "/zms/friends", A{201, ""}}, {"GET", "/zms/friends/requested", A{200, users({{"6", "Fay"}})}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).add(s, "fay"); },
       {"0: Friends", "  Bob", "1: Sent Requests", "  Fay"}, nullptr},
      {"add to sent requests: inserted at its place", users({}), users({}), users({{"4", "Dan"}, {"7", "Gus"}}),
       {{"POST", "/zms/friends", A{201, ""}},
        {"GET", "/zms/friends/requested", A{200, users({{"4", "Dan"}, {"6", "Fay"}, {"7", "Gus"}})}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).add(s, "fay"); },
       {"0: Friends", "  No friends added", "1: Sent Requests", "  Dan", "  Fay", "  Gus"}, nullptr},
      {"an add whose reload fails keeps the list", users({}), users({}), users({{"4", "Dan"}}),
       {{"POST", "/zms/friends", A{201, ""}}, {"GET", "/zms/friends/requested", A{500, ""}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).add(s, "fay"); },
       {"0: Friends", "  No friends added", "1: Sent Requests", "  Dan"}, nullptr},
      {"a failed add", users({}), users({}), users({}), {{"POST", "/zms/friends", A{404, ""}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).add(s, "nobody"); },
       {"0: Friends", "  No friends added"}, "Unable to add friend"},
      {"a failed accept leaves the row", users({{"1", "Ann"}}), users({}), users({}),
       {{"PUT", "/zms/friends/requests/1", A{500, ""}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).tapAccept(s, 0); },
       {"0: Friend Requests", "  Ann", "1: Friends", "  No friends added"}, "Unable to accept request"},
      {"a failed removal", users({}), users({{"2", "Bob"}}), users({}), {{"DELETE", "/zms/friends/2", A{500, ""}}},
       [](FriendsScreen& t, JXFriendsViewController& s) { static_cast<FriendsOperations&>(t).swipe(s, {0, 0}); },
       {"0: Friends", "  Bob"}, "Unable to remove friend"},
  };
}

class FriendsBatch : public FriendsOperations, public ::testing::WithParamInterface<Operation> {};

TEST_P(FriendsBatch, EachChangeIsOneCheckedBatch) {
  const Operation& op = GetParam();
  {
    SCOPED_TRACE(op.name);
    serve(op.requests, op.friends, op.sent);
    auto screen = open();
    // The operations need a loaded table to act on, so a failed load ends the test here.
    ASSERT_TRUE(screen->loaded());
    // Set only after the load. Otherwise the first load would already read the new list: in "add
    // the first sent request" Fay would be in the table before the add.
    for (auto& [method, path, answer] : op.answers) service_.set(method, path, answer);
    // Capture begins after the load, so the lines checked below belong to the operation alone.
    zelk::test::LogCapture log;
    op.act(*this, *screen);
    ASSERT_TRUE(settle());
    EXPECT_EQ(dump(*screen->tableView()), op.rows);
    // The dump takes its cells from the data source, so it may look right even if the table
    // refused the batch; the log line is what tells.
    EXPECT_FALSE(log.contains("Friends table update refused")) << ::testing::PrintToString(log.lines());
    auto alerts = AlertView::visibleAlerts();
    if (op.alert) {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0]->title(), op.alert);
    } else {
      EXPECT_TRUE(alerts.empty()) << ::testing::PrintToString(alertTexts());
    }
    // Another add must be possible after each operation, including the failed ones.
    EXPECT_TRUE(screen->navigationItem()->rightBarButtonItem()->isEnabled());
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, FriendsBatch, ::testing::ValuesIn(operations()),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                           // gtest test names can't hold spaces or punctuation, so "reject the
                           // last" becomes "reject_the_last". Names must also be unique, so two
                           // operations may not differ in punctuation only.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST_F(FriendsOperations, AnAddBeforeTheLoadJoinsTheTableAfterIt) {
  serve(users({}), users({{"2", "Bob"}}), users({}));
  service_.set("POST", "/zms/friends", {201, ""});
  // Uses show() and not open(), because open() would wait for the load to finish and this test
  // needs the prompt before that.
  auto screen = show(makeRef<JXFriendsViewController>());
  // As the recommendation screen does: the prompt at once.
  screen->addFriend(false);
  EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), screen->addButton());
  // The result must be the same whether the first load read the empty list or gets this one: one
  // sent request, listed once.
  service_.set("GET", "/zms/friends/requested", {200, users({{"6", "Fay"}})});
  AlertView::visibleAlerts()[0]->textField()->setText("fay");
  ASSERT_TRUE(uitest::tapAlertButton("Add"));
  ASSERT_TRUE(zelk::test::runUntil([&] { return screen->loaded(); }, 10));
  ASSERT_TRUE(settle());
  EXPECT_EQ(dump(*screen->tableView()), (Strings{"0: Friends", "  Bob", "1: Sent Requests", "  Fay"}));
}

TEST_F(FriendsOperations, AcceptingPostsTheRequestsUpdate) {
  serve(users({{"1", "Ann"}}), users({}), users({}));
  auto screen = open();
  service_.set("PUT", "/zms/friends/requests/1", {200, ""});
  // Made after open(), so notices posted during the load don't count towards the two expected.
  zelk::test::NotificationRecorder recorder({JXCFriendRequestsDidUpdate});
  tapAccept(*screen, 0);
  ASSERT_TRUE(settle());
  // The client's own notice, then the screen's.
  auto seen = recorder.seen();
  // A lower bound: further notices are allowed, fewer than two are not.
  ASSERT_GE(seen.size(), 2u);
  // The lists the screen holds must have moved Ann as well, not only the table's rows.
  EXPECT_EQ(screen->friends().size(), 1u);
  EXPECT_TRUE(screen->friendRequests().empty());
}

}  // namespace
