// The home content merged across servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "content/JXContentManager.h"
#include "model/JXCChannelObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/servers/AccountTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace zelk::test::content;

namespace {

// Builds a reachable record with a ready connection; the tests then put content straight onto it.
// The reachable flag starts as false in the fake, so it has to be set here.
Ref<FakeMediaServer> record(const std::string& id, const std::string& name, bool owned, bool local) {
  auto s = JXServerConfig::create<FakeMediaServer>();
  s->setIdentifier(id);
  s->setFriendlyName(name);
  s->setOwned(owned);
  if (!owned) s->setMyZelkAccount(std::string("someone-else@example.com"));
  s->setLocal(local);
  platform::Dictionary connection{{"Host", "127.0.0.1"}, {"Port", "1"}, {"Scheme", "http"}};
  s->setConnections({connection});
  s->setCurrentConnection(connection);
  s->reachable_ = true;
  return s;
}

// The uuid ties a server's section to its cloud copy. The server may be null, as it is for
// sections that come from the cloud source.
Ref<JXCLibrarySectionObject> section(const std::string& title, const std::string& uuid, const Ref<JXCServer>& s) {
  auto o = makeRef<JXCLibrarySectionObject>();
  o->setTitle(title);
  o->setUuid(uuid);
  o->setServer(s);
  return o;
}

// The tagline starts as "old", so a test can tell whether the merge replaced it, cleared it or
// left it alone.
Ref<JXCChannelObject> channel(const std::string& title, const std::string& key, const std::string& identifier,
                              const Ref<JXCServer>& s, bool share = false) {
  auto o = makeRef<JXCChannelObject>();
  o->setTitle(title);
  o->setKey(key);
  o->setIdentifier(identifier);
  o->setServer(s);
  o->setShare(share);
  o->setTagline(std::string("old"));
  return o;
}

// Assumes that each object in the list is a JXCBaseObject; another type would make the cast null.
// An object without a title shows up as "?".
std::vector<std::string> titles(const JXContentManager::Objects& list) {
  std::vector<std::string> out;
  for (const auto& o : list) out.push_back(std::dynamic_pointer_cast<JXCBaseObject>(o)->title().value_or("?"));
  return out;
}

class MergedContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setOnline(true);
    // Signed in, so that a server of another account is shared.
    auto& d = platform::UserDefaults::standard();
    d.setString(JXCMyZelkAuthToken, "tok");
    d.setString(JXCMyZelkUsername, "ann");
    d.setString(JXCMyZelkEmailKey, "ann@example.com");
    settings_ = JXConfigSettings::sharedInstance();
    // The settings are shared by the whole process, so the earlier server list is kept and put
    // back in TearDown.
    before_ = settings_->servers();
    den_ = record("den", "Den", true, true);
    attic_ = record("attic", "Attic", true, false);
    friend_ = record("friend", "Friend", false, false);
    settings_->setServers({den_, attic_, friend_});
    manager_ = JXContentManager::sharedManager();
  }
  void TearDown() override {
    // The source installed by a test stays with the manager until it is replaced, and would add
    // its cloud sections to the next test's lists.
    JXContentManager::setCloudLibrarySectionsSource(nullptr);
    settings_->setServers(before_);
    JXAccountManager::sharedManager()->clearAllAccountData();
  }

  Ref<JXConfigSettings> settings_;
  std::vector<Ref<JXServerConfig>> before_;
  Ref<FakeMediaServer> den_, attic_, friend_;
  Ref<JXContentManager> manager_;
};

}  // namespace

TEST_F(MergedContentTest, LibrarySectionsOfOwnedSharedAndCloudServers) {
  den_->setLibrarySections(JXServerConfig::ObjectList{{section("movies", "u1", den_), section("Music", "u2", den_)}});
  attic_->setLibrarySections(JXServerConfig::ObjectList{{section("Attic TV", "u3", attic_)}});
  friend_->setLibrarySections(JXServerConfig::ObjectList{{section("Friend Films", "u4", friend_)}});
  // Shares "u1" with the section on den_, so it stays out of the list while that server is
  // reachable. "u9" exists on no server and is marked as cloud shared, which puts it in the shared
  // list.
  auto cloudCopy = section("Movies (cloud)", "u1", nullptr);
  auto cloudOnly = section("Cloud Shared", "u9", nullptr);
  cloudOnly->setCloudShared(true);
  // Captures by value, because the source remains installed until TearDown, when the locals of
  // this test are gone.
  JXContentManager::setCloudLibrarySectionsSource([=] {
    return JXContentManager::CloudLibrarySections{{"u1", cloudCopy}, {"u9", cloudOnly}};
  });
  manager_->serverLibraryDidUpdate({});
  // The lower-case "movies" tests that sorting ignores case: a plain byte comparison would put it
  // after "Music".
  EXPECT_EQ(titles(manager_->ownedLibrarySections()), (std::vector<std::string>{"Attic TV", "movies", "Music"}));
  ASSERT_TRUE(manager_->sharedLibrarySections());
  EXPECT_EQ(titles(*manager_->sharedLibrarySections()), (std::vector<std::string>{"Cloud Shared", "Friend Films"}));

  // The server that provides the section goes away: the cloud copy stands in.
  den_->reachable_ = false;
  manager_->serverLibraryDidUpdate({});
  // The sections of the unreachable server stay listed, and the cloud copy with the same "u1"
  // joins them, so three entries become four.
  EXPECT_EQ(titles(manager_->ownedLibrarySections()),
            (std::vector<std::string>{"Attic TV", "movies", "Movies (cloud)", "Music"}));
}

// Six channels go in and five come out. Only the second "/video/news" with "com.news" is dropped;
// "/music/news" has the same title but another key and identifier, and the friend's "/photos/x" is
// kept because it is marked as shared.
TEST_F(MergedContentTest, ChannelsAreListedOnceWithTheirKindAndSource) {
  den_->setChannels(JXServerConfig::ObjectList{{
      channel("News", "/video/news", "com.news", den_),
      channel("News", "/music/news", "com.newsradio", den_),
      channel("iTunes", "/music/itunes", "com.zelkapp.plugins.itunes", den_),
  }});
  attic_->setChannels(JXServerConfig::ObjectList{{
      channel("News", "/video/news", "com.news", attic_),     // the same channel: dropped
      channel("Shared", "/photos/x", "com.shared", attic_),
  }});
  friend_->setChannels(JXServerConfig::ObjectList{{channel("Shared", "/photos/x", "com.shared", friend_, true)}});
  // Makes attic_ the current server, so that its copy of the video channel is taken and the one on
  // den_ is the duplicate.
  settings_->setCurrentServer(attic_, false);
  manager_->serverChannelsDidUpdate({});
  JXContentManager::Objects list = manager_->channels();
  // Has to stop the test on failure, since the lookups below index into the list.
  ASSERT_EQ(list.size(), 5u);
  auto at = [&](size_t i) { return std::dynamic_pointer_cast<JXCChannelObject>(list[i]); };
  EXPECT_EQ(titles(list), (std::vector<std::string>{"iTunes", "News", "News", "Shared", "Shared"}));
  int video = 0, audio = 0, shared = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    auto c = at(i);
    // Two entries are titled "News" and two "Shared", and their order among themselves is not laid
    // down, so entries are recognised by key instead of position. The first part of the key
    // decides the kind: /video gives "Video", /music "Audio", /photos "Pictures".
    if (c->key() == "/video/news") {
      ++video;
      EXPECT_EQ(c->tagline(), "Video");
      EXPECT_EQ(c->server(), attic_) << "the current server's copy is collected first";
      EXPECT_EQ(c->sourceTitle(), std::nullopt);
      EXPECT_TRUE(c->hasStoreServices());
    } else if (c->key() == "/music/news") {
      ++audio;
      EXPECT_EQ(c->tagline(), "Audio");
    } else if (c->key() == "/music/itunes") {
      EXPECT_EQ(c->tagline(), std::nullopt) << "a unique title loses its tagline";
      EXPECT_FALSE(c->hasStoreServices()) << "an import plug-in keeps its flag";
    } else if (c->key() == "/photos/x") {
      ++shared;
      EXPECT_EQ(c->sourceTitle(), c->server()->friendlyName()) << "a shared duplicate names its server";
      EXPECT_EQ(c->tagline(), "Pictures");
    }
  }
  // The checks in the loop run only for entries that match a branch; these counts prove that the
  // branches were reached as often as expected.
  EXPECT_EQ(video, 1);
  EXPECT_EQ(audio, 1);
  EXPECT_EQ(shared, 2);
  // The current server is a shared setting too, and TearDown restores only the server list.
  settings_->setCurrentServer(nullptr, false);
}

TEST_F(MergedContentTest, RecentlyAddedNewestFirstOnDeckAndPlaylistsInServerOrder) {
  auto item = [](const std::string& title, double added, const Ref<JXCServer>& s) {
    auto o = makeRef<JXCBaseObject>();
    o->setTitle(title);
    o->setAddedAt(platform::Date(added));
    o->setServer(s);
    return Ref<JXCObject>(o);
  };
  // The dates interleave the servers: 200 on attic_ lies between 100 and 300 on den_. Joining the
  // lists one after the other could not give d2, a1, d1.
  den_->setRecentlyAdded(JXServerConfig::ObjectList{{item("d1", 100, den_), item("d2", 300, den_)}});
  attic_->setRecentlyAdded(JXServerConfig::ObjectList{{item("a1", 200, attic_)}});
  // Both items carry the date 0, so a date cannot decide their order and only the order of the
  // servers is left.
  den_->setOnDeck(JXServerConfig::ObjectList{{item("deck-den", 0, den_)}});
  attic_->setOnDeck(JXServerConfig::ObjectList{{item("deck-attic", 0, attic_)}});
  friend_->setPlaylists(JXServerConfig::ObjectList{{item("mix", 0, friend_)}});
  manager_->serverRecentlyAddedDidUpdate({});
  manager_->serverOnDeckDidUpdate({});
  manager_->serverPlaylistsDidUpdate({});
  EXPECT_EQ(titles(manager_->recentlyAdded()), (std::vector<std::string>{"d2", "a1", "d1"}));
  // The directory keeps its servers sorted by name: Attic before Den.
  EXPECT_EQ(titles(manager_->onDeck()), (std::vector<std::string>{"deck-attic", "deck-den"})) << "directory order";
  EXPECT_EQ(titles(manager_->playlists()), (std::vector<std::string>{"mix"}));
}

TEST_F(MergedContentTest, AnObserverMayWaitForAnotherRebuildOfTheSameList) {
  den_->setChannels(JXServerConfig::ObjectList{{channel("News", "/video/news", "com.news", den_)}});
  std::atomic<bool> nested{false};
  // Stays -1 if the observer never ran; 0 means the other rebuild did not finish in time, 1 that
  // it did.
  std::atomic<int> waited{-1};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCChannelsDidUpdate, [&](const platform::Notification&) {
        // The rebuild on the other thread posts the same notification and calls this observer
        // again. Only the first call may wait, or each would start another rebuild.
        if (nested.exchange(true)) return;
        // Another thread rebuilds the same list while this one waits for it.
        auto other = std::async(std::launch::async,
                                [&] { platform::NotificationCenter::defaultCenter().post("JXCServerChannelsDidUpdate"); });
        waited = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? 1 : 0;
      });
  platform::NotificationCenter::defaultCenter().post("JXCServerChannelsDidUpdate");
  // Read as soon as post returns, so both the rebuild and the observer have to run within that
  // call.
  EXPECT_EQ(waited.load(), 1) << "the notification came while the list lock was held";
}

TEST_F(MergedContentTest, SigningOutClearsSharedSectionsQueueAndRecommendations) {
  // Empty lists are not the same as no value: setting them first shows that the nullopt at the end
  // comes from signing out.
  manager_->setQueue(JXContentManager::Objects{});
  manager_->setRecommendations(JXContentManager::Objects{});
  zelk::test::NotificationRecorder recorder(
      {JXCLibrarySectionsDidUpdate, JXCQueueDidUpdate, JXCRecommendationsDidUpdate});
  // The account data goes before the notification is posted, so whoever handles it already finds
  // the account signed out.
  JXAccountManager::sharedManager()->clearAllAccountData();
  platform::NotificationCenter::defaultCenter().post(JXCAccountDidSignOut);
  EXPECT_EQ(manager_->sharedLibrarySections(), std::nullopt);
  ASSERT_TRUE(zelk::test::runUntil([&] { return recorder.seen().size() == 3; }));
  // The reload runs on the background queue: the order across threads is open.
  std::vector<std::string> seen = recorder.seen();
  std::sort(seen.begin(), seen.end());
  // Because what was seen has been sorted, the expected names must be written in alphabetical
  // order as well.
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(JXCLibrarySectionsDidUpdate), std::string(JXCQueueDidUpdate),
                                             std::string(JXCRecommendationsDidUpdate)}));
  EXPECT_EQ(manager_->queue(), std::nullopt);
  EXPECT_EQ(manager_->recommendations(), std::nullopt);
}
