// The sync list service against a fake account service on 127.0.0.1: the
// list fetch, the changes with their exact forms, and the failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/JXCStringAdditions.h"
#include "core/UIDevice.h"
#include "platform/FileManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "servers/JXConfigSettings.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncLocation.h"
#include "sync/JXCSyncManager.h"
#include "sync/JXCSyncPolicy.h"
#include "tests/servers/AccountTestSupport.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/sync/SyncTestShared.h"

using zelk::test::FakeAnswer;
using zelk::test::LogCapture;
using zelk::test::offMain;

namespace {

// The base of the requests here: the list is read at this path plus ".xml", additions are posted
// to it, and single items and the order lie below it.
std::string itemsPath() { return "/devices/" + device() + "/sync_items"; }

// The path must come already percent-encoded, since it is placed in the location URI as it is; the
// default decodes to /library/metadata/10. The server name is not escaped for XML either.
std::string item(int id, int version, const std::string& server = "srv-a", const std::string& path = "%2Flibrary%2Fmetadata%2F10") {
  return "<SyncItem id=\"" + std::to_string(id) + "\" version=\"" + std::to_string(version) +
         "\" title=\"Item " + std::to_string(id) + "\" metadataType=\"movie\">"
         "<Server machineIdentifier=\"" + server + "\"/>"
         "<Location uri=\"library://sec/item/" + path + "\"/>"
         "<Policy scope=\"all\"/><Status state=\"complete\"/></SyncItem>";
}

// Items go inside SyncItems because the reader ignores them elsewhere. No items still give a
// valid, empty list, which is not the same as having no list.
std::string listOf(const std::vector<std::string>& items) {
  std::string doc = "<?xml version=\"1.0\"?><SyncList clientIdentifier=\"" + device() + "\" version=\"2\" id=\"1\"><SyncItems>";
  for (const auto& i : items) doc += i;
  return doc + "</SyncItems></SyncList>";
}

// The query of a request as it travelled (not decoded).
std::string rawQuery(const testhttp::Request& request) {
  // The missing question mark needs its own case: npos + 1 wraps to 0, and substr would return the
  // whole target as the query.
  size_t q = request.target.find('?');
  return q == std::string::npos ? std::string() : request.target.substr(q + 1);
}

// Signs in against the fake account service and drives the shared manager. The manager's list is
// cleared before and after each test, so that no test starts with another's items.
class SyncListServiceTest : public zelk::test::AccountServiceFixture {
 protected:
  // The stored qualities are removed so that items without settings take the built-in levels; the
  // exact form in the add test depends on them.
  void SetUp() override {
    AccountServiceFixture::SetUp();
    platform::UserDefaults::standard().removeObject(JXCSyncQualityVideoKey);
    platform::UserDefaults::standard().removeObject(JXCSyncQualityAudioKey);
    platform::UserDefaults::standard().removeObject(JXCSyncQualityPictureKey);
    manager()->setSyncList(nullptr);
  }
  void TearDown() override {
    manager()->setSyncList(nullptr);
    AccountServiceFixture::TearDown();
  }

  // Changes only what the service will answer; the manager sees it at the next refresh.
  void serveList(const std::vector<std::string>& items) {
    service_.set("GET", itemsPath() + ".xml", FakeAnswer(200, listOf(items)));
  }
  // The tests read the list directly after this, so the refresh has to be complete on return. The
  // 0 merely gives offMain a value to hand back.
  void refresh() {
    offMain([] {
      manager()->refreshSyncList();
      return 0;
    });
  }
};

}  // namespace

TEST_F(SyncListServiceTest, SignedOutClearsTheListWithoutARequest) {
  // Starts from a list that exists, so that the null afterwards proves it was cleared.
  manager()->setSyncList(makeRef<JXCSyncList>());
  refresh();
  EXPECT_EQ(manager()->syncList(), nullptr);
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(SyncListServiceTest, RefreshLoadsTheListWithTheToken) {
  signIn("tok-9");
  serveList({item(12, 4), item(13, 1, "srv-b")});
  refresh();
  Ref<JXCSyncList> list = manager()->syncList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count(), 2u);
  // The second item names another server, which shows that the server is kept per item; an id
  // outside the list gives null.
  EXPECT_EQ(manager()->syncItemWithId(13)->serverMachineIdentifier(), "srv-b");
  EXPECT_EQ(manager()->syncItemWithId(99), nullptr);
  auto request = service_.last(itemsPath() + ".xml");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->get_param_value("auth_token"), "tok-9");
  // The mapping follows the list.
  auto mappings = platform::Plist::readFile(manager()->localStatePath() + "/ServerMappings.plist");
  // The file is keyed by the item id as text and holds the server's machine identifier.
  ASSERT_TRUE(mappings && mappings->dictionary());
  ASSERT_TRUE(mappings->dictionary()->at("12").string());
  EXPECT_EQ(*mappings->dictionary()->at("12").string(), "srv-a");
  ASSERT_TRUE(mappings->dictionary()->at("13").string());
  EXPECT_EQ(*mappings->dictionary()->at("13").string(), "srv-b");
}

// Separates failures that say nothing about the list from answers that do. With 503 or 408 the
// service may recover, so the known list stays; a 404, or a 200 without a readable list, clears
// it.
TEST_F(SyncListServiceTest, FetchFailures) {
  signIn();
  struct Case {
    const char* name;
    FakeAnswer answer;
    bool keepsList;
    const char* logged;
  };
  const Case cases[] = {
      {"server error", FakeAnswer(503, "busy"), true, "Error fetching data from myZelk"},
      {"time-out status", FakeAnswer(408, ""), true, "Error fetching data from myZelk"},
      {"not found", FakeAnswer(404, "<Response/>"), false, "Error fetching data from myZelk"},
      {"not XML", FakeAnswer(200, "this is not xml"), false, "Error parsing data from myZelk"},
      {"another root", FakeAnswer(200, "<Other/>"), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case loads a good list first, because the case before it may have left none.
    serveList({item(12, 4)});
    refresh();
    ASSERT_TRUE(manager()->syncList());
    service_.set("GET", itemsPath() + ".xml", c.answer);
    // Starts after the good fetch, so that the message can only come from the failing one.
    LogCapture log;
    refresh();
    EXPECT_EQ(manager()->syncList() != nullptr, c.keepsList);
    // The list is null in the clearing cases and must not be dereferenced there.
    if (c.keepsList) {
      EXPECT_EQ(manager()->syncList()->count(), 1u);
    }
    EXPECT_TRUE(log.contains(c.logged));
  }
}

TEST_F(SyncListServiceTest, ATransportFailureKeepsTheList) {
  signIn();
  serveList({item(12, 4)});
  refresh();
  ASSERT_TRUE(manager()->syncList());
  // Nothing listens on the service's port any more.
  zelk::test::LoopbackHTTPServer closed;
  // Starting and stopping a server yields a port that was free a moment ago, so the next fetch
  // fails to connect instead of getting an error status.
  ASSERT_TRUE(closed.start());
  int port = closed.port();
  closed.stop();
  JXCNetworkEndpoints::update([port](JXCNetworkEndpointValues& v) { v.accountServicePort = static_cast<std::uint16_t>(port); });
  refresh();
  // A failed connection is treated like a 503: the item loaded before is still there.
  ASSERT_TRUE(manager()->syncList());
  EXPECT_EQ(manager()->syncList()->count(), 1u);
}

TEST_F(SyncListServiceTest, AddSendsTheFormAndTakesTheAnswersId) {
  signIn();
  serveList({});
  refresh();
  auto added = makeRef<JXCSyncItem>();
  // The space and the ampersand make the escaping visible: this name must travel as srv%20a%26b,
  // or the ampersand would split the field.
  added->setServerMachineIdentifier(std::string("srv a&b"));
  added->setTitle(std::string("Film & Co"));
  added->setMetadataType(JXCSyncItemType::movie);
  added->location()->setScheme(std::string("library"));
  added->location()->setIdentifier(std::string("sec"));
  added->location()->setType(JXCSyncLocationType::item);
  added->location()->setPath(std::string("/library/metadata/10"));
  added->setVideoQuality(JXCSyncQuality::low);
  // The new item has no id of its own yet; both id and version must be taken from this answer.
  service_.set("POST", itemsPath(), FakeAnswer(200, "<SyncItem id=\"57\" version=\"3\"/>"));
  // Created after the refresh, so that only the notification of the add is counted.
  zelk::test::NotificationRecorder notes({JXCSyncListDidChangeNotification});
  platform::Error error;
  EXPECT_TRUE(offMain([&] { return manager()->addSyncItem(added, &error); })) << error.description();
  EXPECT_EQ(added->id(), 57);
  EXPECT_EQ(added->version(), 3);
  EXPECT_TRUE(manager()->containsSyncItem(added));
  EXPECT_EQ(notes.seen().size(), 1u);

  auto request = service_.last(itemsPath());
  ASSERT_TRUE(request);
  // Field names keep their brackets while values are escaped. The location is escaped twice: a
  // slash of the path is %2F inside the URI and becomes %252F in the form. The low video quality
  // gives 24 and 568x320; photo and music were not set and send the highest levels, 99 and 320.
  // Unlike the written XML, the form does send unwatched when it is off.
  const std::string expected =
      "SyncItem[machineIdentifier]=srv%20a%26b&SyncItem[title]=Film%20%26%20Co&SyncItem[rootTitle]="
      "&SyncItem[metadataType]=movie&SyncItem[Policy][unwatched]=0&SyncItem[Policy][scope]=count"
      "&SyncItem[Policy][value]=10&SyncItem[Location][uri]=library%3A%2F%2Fsec%2Fitem%2F%252Flibrary%252Fmetadata%252F10"
      "&SyncItem[MediaSettings][videoQuality]=24&SyncItem[MediaSettings][photoQuality]=99"
      "&SyncItem[MediaSettings][musicBitrate]=320&SyncItem[MediaSettings][audioBoost]=100"
      "&SyncItem[MediaSettings][subtitleSize]=100&SyncItem[MediaSettings][videoResolution]=568x320";
  // Only the start is compared, because other parameters can follow the form.
  EXPECT_EQ(rawQuery(*request).substr(0, expected.size()), expected);
  EXPECT_EQ(request->method, "POST");

  // Adding it again is refused without a request.
  size_t before = service_.requestCount();
  LogCapture log;
  EXPECT_FALSE(offMain([&] { return manager()->addSyncItem(added, &error); }));
  // A refusal has its own code, so a caller can tell it from a failure reported by the service.
  EXPECT_EQ(error.code(), JXCSyncManagerErrorRefused);
  EXPECT_TRUE(log.contains("Can't add an item already contained within the sync list."));
  EXPECT_EQ(service_.requestCount(), before);
}

// A 200 alone does not make an addition succeed. Without an id in the answer the item could not be
// addressed in a later PUT or DELETE, so it keeps -1 and is not listed.
TEST_F(SyncListServiceTest, AnAnswerWithoutIdIsAnError) {
  signIn();
  serveList({});
  refresh();
  auto added = makeRef<JXCSyncItem>();
  service_.set("POST", itemsPath(), FakeAnswer(200, "<SyncItem title=\"x\"/>"));
  platform::Error error;
  EXPECT_FALSE(offMain([&] { return manager()->addSyncItem(added, &error); }));
  EXPECT_EQ(error.domain(), JXCSyncManagerErrorDomain);
  EXPECT_EQ(error.code(), JXCSyncManagerErrorNoSyncItemId);
  EXPECT_EQ(added->id(), -1);
  EXPECT_EQ(manager()->syncList()->count(), 0u) << "an item the device could never change stays out";

  // A change of an item without an id is refused, not sent.
  size_t before = service_.requestCount();
  EXPECT_FALSE(offMain([&] { return manager()->performActionWithHTTPMethod("PUT", added, &error); }));
  EXPECT_FALSE(offMain([&] { return manager()->performActionWithHTTPMethod("DELETE", added, &error); }));
  EXPECT_EQ(error.code(), JXCSyncManagerErrorRefused);
  // One count covers both calls: neither the PUT nor the DELETE reached the service.
  EXPECT_EQ(service_.requestCount(), before);

  // A body that is no XML is the parse error.
  service_.set("POST", itemsPath(), FakeAnswer(200, "not xml"));
  EXPECT_FALSE(offMain([&] { return manager()->addSyncItem(added, &error); }));
  // The code for a missing id is kept for answers that could be read; an unreadable body brings an
  // error from another domain.
  EXPECT_NE(error.domain(), JXCSyncManagerErrorDomain);
}

TEST_F(SyncListServiceTest, UpdateAndRemove) {
  signIn();
  serveList({item(12, 4), item(13, 1)});
  refresh();
  Ref<JXCSyncItem> twelve = manager()->syncItemWithId(12);
  ASSERT_TRUE(twelve);
  // The answer raises the version from 4 to 5, and the item held by the caller must show it
  // without another refresh.
  service_.set("PUT", itemsPath() + "/12", FakeAnswer(200, "<SyncItem id=\"12\" version=\"5\"/>"));
  platform::Error error;
  EXPECT_TRUE(offMain([&] { return manager()->updateSyncItem(twelve, &error); })) << error.description();
  EXPECT_EQ(twelve->version(), 5);
  auto put = service_.last(itemsPath() + "/12");
  ASSERT_TRUE(put);
  std::string query = rawQuery(*put);
  // The form carries version 4, the one known before the answer, and the id comes ahead of it.
  size_t id = query.find("&SyncItem[id]=12"), version = query.find("&SyncItem[version]=4");
  ASSERT_NE(id, std::string::npos) << query;
  ASSERT_NE(version, std::string::npos) << query;
  EXPECT_LT(id, version);
  // This item came without MediaSettings and no default is stored, so it has the highest quality.
  EXPECT_EQ(query.find("videoResolution"), std::string::npos) << "highest quality names no resolution";

  // A failed change leaves the list and passes the service's error on.
  service_.set("DELETE", itemsPath() + "/13", FakeAnswer(500, "oops"));
  // This reference keeps the item usable after it has left the list, as the checks after its
  // removal need.
  Ref<JXCSyncItem> thirteen = manager()->syncItemWithId(13);
  EXPECT_FALSE(offMain([&] { return manager()->removeSyncItem(thirteen, &error); }));
  // The HTTP status becomes the error code, and item 13 stays listed because the service did not
  // confirm the removal.
  EXPECT_EQ(error.code(), 500);
  EXPECT_EQ(manager()->syncList()->count(), 2u);

  // Removing one item drops only its states; removing the last one all
  // local data.
  manager()->setSyncStateWithKey("/library/metadata/10", twelve, JXCMediaSyncState::synced, true);
  // The two items get different media keys, so that the states of one can vanish while those of
  // the other are still found.
  manager()->setSyncStateWithKey("/library/metadata/11", thirteen, JXCMediaSyncState::synced, true);
  const std::string root = manager()->localStoragePath();
  // The storage folder must exist and have content, or its absence at the end would prove nothing.
  std::filesystem::create_directories(root + "/sync/x");
  service_.set("DELETE", itemsPath() + "/13", FakeAnswer(200, ""));
  service_.set("DELETE", itemsPath() + "/12", FakeAnswer(200, ""));
  // Item 12 is still listed at this point, so its states and the storage folder have to survive.
  EXPECT_TRUE(offMain([&] { return manager()->removeSyncItem(thirteen, &error); }));
  EXPECT_FALSE(manager()->allMediaKeysForSyncItem(thirteen));
  EXPECT_TRUE(manager()->allMediaKeysForSyncItem(twelve));
  EXPECT_TRUE(std::filesystem::exists(root));
  // This empties the list, which takes the whole storage folder and the item's state file with it.
  EXPECT_TRUE(offMain([&] { return manager()->removeSyncItem(twelve, &error); }));
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_FALSE(manager()->allMediaKeysForSyncItem(twelve));
  EXPECT_FALSE(std::filesystem::exists(manager()->localStatePath() + "/12.plist"));

  LogCapture log;
  // The item object is still valid here but no longer listed; removing and updating both refuse
  // it, each with its own message.
  EXPECT_FALSE(offMain([&] { return manager()->removeSyncItem(twelve, &error); }));
  EXPECT_TRUE(log.contains("Can't remove an item not contained within the sync list."));
  EXPECT_FALSE(offMain([&] { return manager()->updateSyncItem(twelve, &error); }));
  EXPECT_TRUE(log.contains("Can't update an item not contained within the sync list."));
}

TEST_F(SyncListServiceTest, RemoveAllReportsFailuresAndSendsThemAgain) {
  signIn();
  serveList({item(5, 1), item(9, 1), item(2, 1)});
  refresh();
  // The three answers cover the outcomes: 200 removes item 5, 404 counts as removed for item 2
  // since the service no longer has it, and 503 leaves item 9 to be sent again.
  service_.set("DELETE", itemsPath() + "/5", FakeAnswer(200, ""));
  service_.set("DELETE", itemsPath() + "/9", FakeAnswer(503, "busy"));
  service_.set("DELETE", itemsPath() + "/2", FakeAnswer(404, "gone already"));
  zelk::test::NotificationRecorder notes({JXCSyncListDidChangeNotification});
  JXCSyncManager::Items failed = offMain([] { return manager()->removeAllSyncItems(); });
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]->id(), 9);
  // The device's list is emptied even though item 9 failed; its id moves to the pending removals
  // instead.
  EXPECT_EQ(manager()->syncList()->count(), 0u);
  EXPECT_EQ(manager()->pendingRemovals(), std::vector<std::int32_t>{9});
  // Three items leave in one change, so observers hear of it once and not per item.
  EXPECT_EQ(notes.seen().size(), 1u);

  // The service still lists 9: the next refresh asks again first; while it
  // refuses to take it, the item stays away from the device's list.
  serveList({item(9, 1)});
  refresh();
  // The first request came from removeAllSyncItems, the second from this refresh. The 503 is still
  // set, so the id stays pending and hides the item the service lists.
  EXPECT_EQ(service_.requests(itemsPath() + "/9").size(), 2u);
  EXPECT_EQ(manager()->syncList()->count(), 0u);
  EXPECT_EQ(manager()->pendingRemovals(), std::vector<std::int32_t>{9});

  // Now the service accepts: the third request settles the removal, and the file that kept the
  // pending ids goes too.
  service_.set("DELETE", itemsPath() + "/9", FakeAnswer(200, ""));
  serveList({});
  refresh();
  EXPECT_TRUE(manager()->pendingRemovals().empty());
  EXPECT_EQ(service_.requests(itemsPath() + "/9").size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(manager()->localStatePath() + "/PendingRemovals.plist"));
}

// Pending removals belong to the sign-in that asked for them and must not be sent under the next
// one.
TEST_F(SyncListServiceTest, SignOutForgetsRemovalsStillToSend) {
  signIn();
  serveList({item(9, 1)});
  refresh();
  service_.set("DELETE", itemsPath() + "/9", FakeAnswer(503, "busy"));
  EXPECT_EQ(offMain([] { return manager()->removeAllSyncItems(); }).size(), 1u);
  EXPECT_EQ(manager()->pendingRemovals().size(), 1u);
  accounts()->clearAllAccountData();
  // The refresh while signed out sends no removal; after it the pending ids are gone.
  refresh();
  EXPECT_TRUE(manager()->pendingRemovals().empty());
  signIn();
  serveList({});
  refresh();
  // The single request is the one from removeAllSyncItems. Had id 9 been kept, the refresh after
  // the second sign-in would have made it two.
  EXPECT_EQ(service_.requests(itemsPath() + "/9").size(), 1u) << "not sent for another sign-in";
}

TEST_F(SyncListServiceTest, OrderSendsTheIdsInTheNewOrder) {
  signIn();
  serveList({item(2, 1), item(5, 1), item(9, 1)});
  refresh();
  // Copies the array, so all keeps the order 2, 5, 9 while the manager's own list is rearranged.
  // The order built from it is therefore 5, 9, 2.
  auto all = *manager()->allSyncItems();
  JXCSyncManager::Items order = {all[1], all[2], all[0]};
  service_.set("PUT", itemsPath() + "/order", FakeAnswer(200, ""));
  EXPECT_TRUE(offMain([&] { return manager()->updateSyncItemOrderWithItemsInArray(order); }));
  auto request = service_.last(itemsPath() + "/order");
  ASSERT_TRUE(request);
  // Ten characters include the ampersand, which proves that the ids end after the third.
  EXPECT_EQ(rawQuery(*request).substr(0, 10), "ids=5,9,2&");
  EXPECT_EQ(manager()->allSyncItems()->at(0)->id(), 5);

  // A failed request keeps the order; arrays that are not the list are refused.
  service_.set("PUT", itemsPath() + "/order", FakeAnswer(500, ""));
  // Asks for the old order 2, 5, 9. The first id must still be 5 afterwards, so the list is
  // rearranged only once the service agrees.
  EXPECT_FALSE(offMain([&] { return manager()->updateSyncItemOrderWithItemsInArray({all[0], all[1], all[2]}); }));
  EXPECT_EQ(manager()->allSyncItems()->at(0)->id(), 5);
  LogCapture log;
  // Leaving one item out is refused, as the order of the rest would not place it.
  EXPECT_FALSE(offMain([&] { return manager()->updateSyncItemOrderWithItemsInArray({all[0], all[1]}); }));
  EXPECT_TRUE(log.contains("Item array must contain all existing items."));
  auto stranger = makeRef<JXCSyncItem>();
  stranger->setSyncItemId(77);
  // All three listed items are present here, so the array passes the check for missing ones and is
  // refused for the extra id 77.
  EXPECT_FALSE(offMain([&] { return manager()->updateSyncItemOrderWithItemsInArray({all[0], all[1], all[2], stranger}); }));
  EXPECT_TRUE(log.contains("Item array cannot contain new items."));
}
