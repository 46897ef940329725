/*
 * Tests a list container: how it reads children from a document and answers questions about
 * thumbnails, titles, root and sync support, and how it grows by pages and follows view offsets
 * changed elsewhere. Lists are mostly parsed from short XML strings, and tables of cases run
 * against a fresh list per case, because answers such as the thumbnail test are cached in the
 * list. The paging tests fetch further pages from a loopback server, with loads running off the
 * main thread while the test pumps the main loop. The view-state tests let lists affect one
 * another through the shared notification center.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCChannelObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCImage.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXCNextPageObject.h"
#include "model/JXCRootObject.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "servers/JXServer.h"
#include "servers/JXServerConfig.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using zelk::test::LoopbackHTTPServer;
using zelk::test::TestServer;

// A list read from a document, with a server and a path.
Ref<JXCContainer> listFrom(const std::string& xml, const std::string& path = "/library/sections/1/all",
                           Ref<JXCServer> server = nullptr) {
  // A failed parse is reported with EXPECT because ASSERT cannot be used in a function that
  // returns a value. The test then goes on with whatever list there is.
  auto list = makeRef<JXCContainer>(std::move(server), path);
  EXPECT_TRUE(list->loadXMLData(xml)) << xml;
  return list;
}

// Both parts are pasted in as raw XML, so the caller must do any escaping.
std::string document(const std::string& attributes, const std::string& children) {
  return "<MediaContainer " + attributes + ">" + children + "</MediaContainer>";
}

// An index past the end throws from at(), while a child of another type comes back as null.
Ref<JXCBaseObject> childAt(const JXCContainer& list, std::size_t i) {
  return std::dynamic_pointer_cast<JXCBaseObject>(list.children().at(i));
}

// Marks every plain directory of the list as the plain directory type, which
// documents do not give (only code sets it).
void markPlainDirectories(JXCContainer& list) {
  for (const auto& child : list.children()) {
    auto directory = std::dynamic_pointer_cast<JXCDirectoryObject>(child);
    // The first check shields the calls after it, since the cast gives null for tracks and videos.
    // Root objects, search and settings directories keep the type they were parsed with.
    if (directory && !std::dynamic_pointer_cast<JXCRootObject>(child) && !directory->search() &&
        !directory->settings())
      directory->setType(JXCObjectType::directory);
  }
}

// ---- Thumbnail test

struct HasThumbsCase {
  // Becomes the suffix of the generated test name, so it must be unique and made of letters and
  // digits.
  const char* name;
  std::string attributes;  // of the list element
  std::string path;
  std::string children;
  bool plainDirectories;  // give plain directories the directory type
  bool expected;
};

class HasThumbsTest : public ::testing::TestWithParam<HasThumbsCase> {};

TEST_P(HasThumbsTest, Answers) {
  const HasThumbsCase& c = GetParam();
  auto list = listFrom(document(c.attributes, c.children), c.path);
  if (c.plainDirectories) markPlainDirectories(*list);
  // Loading must not run the test by itself; it is worked out at the first question.
  EXPECT_FALSE(list->thumbsChecked());
  EXPECT_EQ(list->hasThumbs(), c.expected);
  EXPECT_TRUE(list->thumbsChecked());
  // Cached: a second ask gives the same answer.
  EXPECT_EQ(list->hasThumbs(), c.expected);
}

// Marks a list as coming from the library. Together with a path ending in "/folder", with or
// without a query, one thumb is enough for a yes. LibraryNotFolderOneThumb lacks the path and
// FolderPathOutsideLibrary lacks the identifier, and both answer no.
const std::string kLibrary = "identifier=\"com.zelkapp.plugins.library\"";

// A first child that is a show, movie or channel decides alone, so two movies sharing "/t/same"
// still answer yes. Other lists need two differing thumbs: "/art/1" and "/art/2" pass, while
// "/Art/One" and "/ART/ONE" count as the same. A child without a thumb adds nothing, not even the
// list's "/list/thumb", which would otherwise be a second value. Search and settings directories
// are skipped: with the flags "/art/search" is ignored and the answer is no, and without them it
// differs from "/art/1" and the answer is yes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HasThumbsTest,
    ::testing::Values(
        HasThumbsCase{"EmptyList", "", "/a", "", false, false},
        HasThumbsCase{"FirstShowDirectoryWithThumb", "", "/a",
                      "<Directory key=\"1\" type=\"show\" thumb=\"/t/1\"/>", false, true},
        HasThumbsCase{"FirstShowDirectoryWithoutThumb", "", "/a", "<Directory key=\"1\" type=\"show\"/>", false,
                      false},
        HasThumbsCase{"FirstMovieDecidesAlone", "", "/a",
                      "<Video key=\"/m/1\" type=\"movie\" thumb=\"/t/same\"/>"
                      "<Video key=\"/m/2\" type=\"movie\" thumb=\"/t/same\"/>",
                      false, true},
        HasThumbsCase{"FirstChannelWithThumb", "", "/channels",
                      "<Directory key=\"/video/x\" platforms=\"iOS\" thumb=\"/t/x\"/>", false, true},
        HasThumbsCase{"OnePlainDirectoryOutsideLibrary", "", "/a",
                      "<Directory key=\"1\" title=\"Folder\" thumb=\"/t/1\"/>", true, false},
        HasThumbsCase{"SharedThumbInAnyCase", "", "/a",
                      "<Track key=\"/t/1\" thumb=\"/Art/One\"/><Track key=\"/t/2\" thumb=\"/art/one\"/>"
                      "<Track key=\"/t/3\" thumb=\"/ART/ONE\"/>",
                      false, false},
        HasThumbsCase{"DifferingThumbs", "", "/a",
                      "<Track key=\"/t/1\" thumb=\"/art/1\"/><Track key=\"/t/2\" thumb=\"/art/2\"/>", false, true},
        HasThumbsCase{"ChildrenWithoutOwnThumbIgnored", "thumb=\"/list/thumb\"", "/a",
                      "<Track key=\"/t/1\" thumb=\"/art/1\"/><Track key=\"/t/2\"/>"
                      "<Track key=\"/t/3\" thumb=\"/art/1\"/>",
                      false, false},
        HasThumbsCase{"SearchAndSettingsDirectoriesSkipped", "", "/a",
                      "<Track key=\"/t/1\" thumb=\"/art/1\"/>"
                      "<Directory key=\"/s\" search=\"1\" thumb=\"/art/search\"/>"
                      "<Directory key=\"/p\" settings=\"1\" thumb=\"/art/prefs\"/>"
                      "<Track key=\"/t/2\" thumb=\"/art/1\"/>",
                      false, false},
        HasThumbsCase{"SameDirectoriesWithoutFlagsCount", "", "/a",
                      "<Track key=\"/t/1\" thumb=\"/art/1\"/>"
                      "<Directory key=\"/s\" thumb=\"/art/search\"/>"
                      "<Track key=\"/t/2\" thumb=\"/art/1\"/>",
                      true, true},
        HasThumbsCase{"LibraryFolderPathOneThumb", kLibrary, "/library/sections/1/folder",
                      "<Directory key=\"a\" thumb=\"/t/a\"/>", true, true},
        HasThumbsCase{"LibraryFolderQuery", kLibrary, "/library/sections/1/folder?parent=4",
                      "<Directory key=\"a\" thumb=\"/t/same\"/><Directory key=\"b\" thumb=\"/t/same\"/>", true,
                      true},
        HasThumbsCase{"LibraryNotFolderOneThumb", kLibrary, "/library/sections/1/all",
                      "<Directory key=\"a\" thumb=\"/t/a\"/>", true, false},
        HasThumbsCase{"FolderPathOutsideLibrary", "", "/library/sections/1/folder",
                      "<Directory key=\"a\" thumb=\"/t/a\"/><Directory key=\"b\" thumb=\"/t/a\"/>", true, false}),
    [](const ::testing::TestParamInfo<HasThumbsCase>& info) { return std::string(info.param.name); });

TEST(ContainerChildrenTest, ThumbnailTestRunsAgainForANewDocument) {
  auto list = listFrom(document("", "<Track key=\"/t/1\" thumb=\"/a\"/><Track key=\"/t/2\" thumb=\"/b\"/>"));
  EXPECT_TRUE(list->hasThumbs());
  // The cache holds until a document is read, whatever the children become.
  list->setChildren({});
  EXPECT_TRUE(list->hasThumbs());

  // Both thumbs are now equal, which turns the answer to no, so a yes kept from the first document
  // would show up here.
  ASSERT_TRUE(list->loadXMLData(document("", "<Track key=\"/t/1\" thumb=\"/a\"/><Track key=\"/t/2\" thumb=\"/a\"/>")));
  EXPECT_FALSE(list->thumbsChecked());
  EXPECT_FALSE(list->hasThumbs());
  EXPECT_TRUE(list->thumbsChecked());
}

TEST(ContainerChildrenTest, EveryStoredListIsANewGeneration) {
  auto list = listFrom(document("", "<Track key=\"/t/1\"/>"));
  // Generations are compared just for being equal or not, so nothing here depends on how far the
  // value moves with a change.
  const auto loaded = list->childrenGeneration();
  list->children();
  EXPECT_EQ(list->childrenGeneration(), loaded) << "reading is not a change";
  list->setChildren(list->children());
  const auto set = list->childrenGeneration();
  EXPECT_NE(set, loaded) << "the same objects in a new list are a new list";
  list->addObject(makeRef<JXCContainer>());
  EXPECT_NE(list->childrenGeneration(), set);
  const auto added = list->childrenGeneration();
  ASSERT_TRUE(list->loadXMLData(document("", "<Track key=\"/t/2\"/>")));
  EXPECT_NE(list->childrenGeneration(), added);
}

// ---- Images

TEST(ContainerChildrenTest, ThumbImageOfTheListAndItsItems) {
  auto parent = listFrom(document("", ""));
  auto parentImage = makeRef<JXCImage>();
  parent->setThumbImage(parentImage);

  // The list has neither a thumb path nor an image yet, so its parent's image is shown. An image
  // set on the list itself then takes over.
  auto list = makeRef<JXCContainer>(nullptr, std::string("/b"), parent);
  ASSERT_TRUE(list->loadXMLData(document("", "<Track key=\"/t/1\"/><Track key=\"/t/2\" thumb=\"/own\"/>")));
  EXPECT_EQ(list->thumbImage(), parentImage);
  auto ownImage = makeRef<JXCImage>();
  list->setThumbImage(ownImage);
  EXPECT_EQ(list->thumbImage(), ownImage);

  // An item without a thumb of its own borrows the list's image; one with
  // its own thumb waits for it.
  EXPECT_EQ(childAt(*list, 0)->thumbImage(), ownImage);
  EXPECT_EQ(childAt(*list, 1)->thumbImage(), nullptr);

  // A list with a thumb path shows that instead.
  auto withThumb = makeRef<JXCContainer>(nullptr, std::string("/c"), parent);
  ASSERT_TRUE(withThumb->loadXMLData(document("thumb=\"/list\"", "")));
  withThumb->setThumbImage(ownImage);
  // Null, and not ownImage or parentImage: once a list names its own thumb path, neither the image
  // set on it nor the parent's stands in.
  EXPECT_EQ(withThumb->thumbImage(), nullptr);
}

struct RangeCase {
  std::size_t location;
  std::size_t length;
  std::vector<bool> released;  // per child of five
};

TEST(ContainerChildrenTest, ReleaseImagesForChildrenInRange) {
  // The range is cut to the five children, so location 3 with length 10 releases children 3 and 4.
  // With the largest possible length, location plus length would wrap around (2 plus the maximum
  // gives 1), yet children 2 to 4 must still be released. A start past the end or a zero length
  // releases nothing.
  const std::vector<RangeCase> cases = {
      {0, 3, {true, true, true, false, false}},
      {3, 10, {false, false, false, true, true}},
      {2, std::numeric_limits<std::size_t>::max(), {false, false, true, true, true}},
      {7, 2, {false, false, false, false, false}},
      {1, 0, {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "location " << c.location << " length " << c.length);
    std::string children;
    // With a thumb of its own, no track can borrow an image from the list, so a null image
    // afterwards can only mean it was released.
    for (int i = 0; i < 5; ++i) children += "<Track key=\"/t/" + std::to_string(i) + "\" thumb=\"/a\"/>";
    auto list = listFrom(document("", children));
    for (std::size_t i = 0; i < 5; ++i) childAt(*list, i)->setThumbImage(makeRef<JXCImage>());
    list->releaseImagesForChildrenInRange(c.location, c.length);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(childAt(*list, i)->thumbImage() == nullptr, c.released[i]) << i;
  }
}

TEST(ContainerChildrenTest, ReleaseImagesGoesUpTheListsItWasOpenedFrom) {
  // The second directory is not the one the list is opened from. It is there to show that the
  // upper list is released as a whole.
  auto top = listFrom(document("", "<Directory key=\"/b\" thumb=\"/a\"/><Directory key=\"/c\" thumb=\"/b\"/>"));
  auto source = std::dynamic_pointer_cast<JXCDirectoryObject>(top->children().at(0));
  ASSERT_TRUE(source);
  auto list = listFrom(document("", "<Track key=\"/t/1\" thumb=\"/a\"/>"), "/b");
  // The list has no parent container, so this source is its one way up to the top list.
  list->setSource(source);
  for (const auto& l : {top, list})
    for (const auto& child : l->children())
      std::dynamic_pointer_cast<JXCBaseObject>(child)->setThumbImage(makeRef<JXCImage>());

  list->releaseImages();
  for (const auto& l : {top, list})
    for (const auto& child : l->children())
      EXPECT_EQ(std::dynamic_pointer_cast<JXCBaseObject>(child)->thumbImage(), nullptr);
}

TEST(ContainerChildrenTest, ArtURLThroughTheSource) {
  // The address is only used to build a string; no request goes to it.
  auto server = makeRef<TestServer>(std::string("s1"), std::string("http://127.0.0.1:9"));
  auto list = listFrom(document("art=\"/art/7\"", ""), "/b", server);
  // The list has both an art path and a server, yet gives no address while it has no source.
  EXPECT_EQ(list->artURL(), std::nullopt);
  auto source = makeRef<JXCDirectoryObject>();
  // The source brings the server but no art of its own; the path "/art/7" is still the list's.
  source->setServer(server);
  list->setSource(source);
  EXPECT_EQ(list->artURL(), std::optional<std::string>("http://127.0.0.1:9/art/7"));
}

// ---- Display title

struct FriendlyNameCase {
  std::vector<std::string> titles;
  std::optional<std::string> rootTitle;
  std::string expected;
};

TEST(ContainerChildrenTest, FriendlyName) {
  // Titles equal to the root's title are left out and the rest are joined with " - ", so "Movies",
  // "By Year", "1999" under the root "Movies" gives "By Year - 1999". In "A", "B", "A" both the
  // first and the last go, leaving "B". If nothing would be left, as with the single title "A"
  // under the root "A", the title stays. With no titles at all the name is "Unknown".
  const std::vector<FriendlyNameCase> cases = {
      {{}, std::nullopt, "Unknown"},
      {{"A"}, std::nullopt, "A"},
      {{"A"}, "A", "A"},
      {{"A", "B"}, std::nullopt, "A - B"},
      {{"A", "B"}, "A", "B"},
      {{"A", "B", "A"}, "A", "B"},
      {{"A", "B"}, "C", "A - B"},
      {{"Movies", "By Year", "1999"}, "Movies", "By Year - 1999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto list = makeRef<JXCContainer>();
    list->setTitles(c.titles);
    // Without a root title the list gets no root at all, which is a different case from a root
    // whose title matches nothing.
    if (c.rootTitle) {
      auto root = makeRef<JXCRootObject>();
      root->setTitle(*c.rootTitle);
      list->setRoot(root);
    }
    EXPECT_EQ(list->friendlyName(), std::optional<std::string>(c.expected));
  }
}

TEST(ContainerChildrenTest, FriendlyNameUnknownIsLocalized) {
  platform::Dictionary table;
  table.emplace("Unknown", platform::Value(std::string("Inconnu")));
  platform::setLocalizationTable(table);
  EXPECT_EQ(makeRef<JXCContainer>()->friendlyName(), std::optional<std::string>("Inconnu"));
  // The table is global. Left in place, it would turn the expected "Unknown" of the friendly name
  // cases into "Inconnu".
  platform::setLocalizationTable({});
}

TEST(ContainerChildrenTest, RootFromSource) {
  auto list = makeRef<JXCContainer>();
  EXPECT_EQ(list->root(), nullptr);
  // A library section is itself a root object, so as the source it is the answer directly.
  auto section = makeRef<JXCLibrarySectionObject>();
  list->setSource(section);
  EXPECT_EQ(list->root(), section);

  auto folder = makeRef<JXCDirectoryObject>();
  auto channel = makeRef<JXCChannelObject>();
  // A plain directory is no root, so the root it carries is passed on to the list.
  folder->setRoot(channel);
  list->setSource(folder);
  EXPECT_EQ(list->root(), channel);

  auto own = makeRef<JXCRootObject>();
  // The source is still set, which shows that the list's own root takes precedence over it.
  list->setRoot(own);
  EXPECT_EQ(list->root(), own);
}

// ---- Sync support

Ref<JXServerConfig> mediaServer(const std::string& version, bool reachable, bool signedIn) {
  auto record = JXServerConfig::create();
  record->setIdentifier(std::string("media-1"));
  record->addConnection("127.0.0.1", "32400", JXCConnectionType::discovered);
  // An index into the connections, so it is set after the connection has been added.
  record->setCurrentConnectionIndex(0);
  record->setReachabilityChecked(reachable);
  record->setVersion(version);
  record->setOwned(true);
  if (signedIn) record->setMyZelkAccount(std::string("me@example.com"));
  return record;
}

// The folder kind stands for a root that is neither a section nor a channel, and is built as a
// plain root object.
enum class RootKind { none, sectionWithUUID, sectionWithoutUUID, channel, folder };

struct SyncCase {
  const char* name;
  // A factory and not an object, so every case works on a server of its own.
  std::function<Ref<JXCServer>()> server;
  RootKind root;
  bool allowSync;
  std::optional<std::string> uuid;  // the list's librarySectionUUID
  JXCSyncSupportResult expected;
};

TEST(ContainerChildrenTest, SupportsSync) {
  auto good = [] { return Ref<JXCServer>(mediaServer("1.0.0.0", true, true)); };
  auto unreachable = [] { return Ref<JXCServer>(mediaServer("1.0.0.0", false, true)); };
  auto old = [] { return Ref<JXCServer>(mediaServer("0.9.0.0", true, true)); };
  auto signedOut = [] { return Ref<JXCServer>(mediaServer("1.0.0.0", true, false)); };
  // A server that is not a media server record, for the case where its kind alone rules out
  // syncing.
  auto other = [] { return Ref<JXCServer>(makeRef<TestServer>(std::string("other"))); };
  using R = JXCSyncSupportResult;
  // The cases pin down which check wins. A section root without a UUID fails even though the list
  // itself has "u1", and a list that does not allow sync fails on an otherwise good server.
  // Without a list UUID only a channel root gets as far as the server's version and sign-in. The
  // server's kind is looked at before that: OtherServerKind and NoUUIDNoRoot differ just in the
  // server, yet one gives serverCannotSync and the other notAllowed.
  const std::vector<SyncCase> cases = {
      {"SectionWithoutUUIDBeforeAllowSync", good, RootKind::sectionWithoutUUID, true, "u1", R::noLibraryUUID},
      {"NotAllowed", good, RootKind::sectionWithUUID, false, "u1", R::notAllowed},
      {"SectionListOfOwnedServer", good, RootKind::sectionWithUUID, true, "u1", R::supported},
      {"SectionListUnreachable", unreachable, RootKind::sectionWithUUID, true, "u1", R::notReachable},
      {"NoUUIDNotChannel", good, RootKind::folder, true, std::nullopt, R::notAllowed},
      {"NoUUIDNoRoot", good, RootKind::none, true, std::nullopt, R::notAllowed},
      {"ChannelAsksServer", good, RootKind::channel, true, std::nullopt, R::supported},
      {"ChannelOldServer", old, RootKind::channel, true, std::nullopt, R::serverCannotSync},
      {"ChannelSignedOut", signedOut, RootKind::channel, true, std::nullopt, R::notSignedIn},
      {"OtherServerKind", other, RootKind::none, true, std::nullopt, R::serverCannotSync},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = makeRef<JXCContainer>(c.server(), std::string("/library/sections/1/all"));
    list->setAllowSync(c.allowSync);
    if (c.uuid) list->setLibrarySectionUUID(c.uuid);
    switch (c.root) {
      case RootKind::none:
        break;
      case RootKind::sectionWithUUID: {
        auto section = makeRef<JXCLibrarySectionObject>();
        section->setUuid(std::string("u1"));
        list->setRoot(section);
        break;
      }
      case RootKind::sectionWithoutUUID:
        list->setRoot(makeRef<JXCLibrarySectionObject>());
        break;
      case RootKind::channel:
        list->setRoot(makeRef<JXCChannelObject>());
        break;
      case RootKind::folder:
        list->setRoot(makeRef<JXCRootObject>());
        break;
    }
    // Compared as numbers so that a failure prints the two values in readable form.
    EXPECT_EQ(static_cast<long>(list->supportsSync()), static_cast<long>(c.expected));
  }
}

// ---- Linking to library sections

TEST(ContainerChildrenTest, LinkObjectsToRoot) {
  auto server = mediaServer("1.0.0.0", true, true);
  auto sectionKeyed = [](const std::string& key) {
    auto s = makeRef<JXCLibrarySectionObject>();
    s->setKey(key);
    return s;
  };
  // The keys come in three shapes, a full path, a path with a trailing slash and a bare number,
  // and must all be matched by their last part. So "/library/sections/3/" and "3" both stand for
  // section 3, and the one listed first is used.
  auto two = sectionKeyed("/library/sections/2");
  auto three = sectionKeyed("/library/sections/3/");
  auto threeAgain = sectionKeyed("3");
  auto seven = sectionKeyed("7");
  // The plain directory at the front is not a section and has to be passed over without ending the
  // search.
  server->setLibrarySections(std::vector<Ref<JXCObject>>{makeRef<JXCDirectoryObject>(), two, three, threeAgain, seven});

  // Sections 2, 3 and 7 exist and 9 does not, and the fourth item names no section. The last item
  // is a track, to show that linking is not limited to videos.
  auto list = listFrom(document("", "<Video key=\"/m/1\" librarySectionID=\"2\"/>"
                                    "<Video key=\"/m/2\" librarySectionID=\"3\"/>"
                                    "<Video key=\"/m/3\" librarySectionID=\"9\"/>"
                                    "<Video key=\"/m/4\"/>"
                                    "<Track key=\"/t/5\" librarySectionID=\"7\"/>"),
                       "/hubs/home", server);
  auto kept = makeRef<JXCRootObject>();
  // Set beforehand so that "left alone" can be told from "reset to null" for the item whose
  // section is not found.
  childAt(*list, 2)->setRoot(kept);

  list->linkObjectsToRoot();
  EXPECT_EQ(childAt(*list, 0)->root(), two);
  EXPECT_EQ(childAt(*list, 1)->root(), three);  // the first match wins
  EXPECT_EQ(childAt(*list, 2)->root(), kept);   // no section: unchanged
  EXPECT_EQ(childAt(*list, 3)->root(), nullptr);
  EXPECT_EQ(childAt(*list, 4)->root(), seven);
}

TEST(ContainerChildrenTest, LinkObjectsToRootNeedsAMediaServer) {
  auto list = listFrom(document("", "<Video key=\"/m/1\" librarySectionID=\"2\"/>"), "/hubs/home",
                       makeRef<TestServer>(std::string("other")));
  // A server of another kind must leave the items unlinked and not fail the call.
  list->linkObjectsToRoot();
  EXPECT_EQ(childAt(*list, 0)->root(), nullptr);
}

// ---- Paging

// A media server on a loopback port: requests are the plain path on it.
class PagingServer : public JXServer {
 public:
  explicit PagingServer(std::string base) : base_(std::move(base)) {}
  std::optional<std::string> identifier() const override { return std::string("paging-1"); }
  std::optional<std::string> urlString() const override { return base_; }
  std::optional<std::string> friendlyName() const override { return std::string("Paging"); }
  bool reachable() const override { return true; }
  std::optional<platform::Dictionary> currentConnection() const override {
    platform::Dictionary connection;
    connection.emplace("Host", platform::Value(std::string("127.0.0.1")));
    return connection;
  }
  std::optional<platform::URLRequest> URLRequestForPath(std::string_view path) override {
    platform::URLRequest request(base_ + std::string(path));
    // Longer than the slow page takes (about 400 ms), and shorter than the 10 seconds offMain
    // waits, so a request that hangs ends before the test gives up on it.
    request.setTimeoutInterval(5);
    return request;
  }

 private:
  std::string base_;
};

// Both ends are included: videos(3, 4) gives "/m/3" and "/m/4". The numbers make the order of
// appended pages visible in the keys.
std::string videos(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "<Video key=\"/m/" + std::to_string(i) + "\" title=\"V" + std::to_string(i) + "\"/>";
  return out;
}

// The paging flag turns this directory into the list's next-page entry. It is not counted as a
// child: a first page of two videos plus this entry has a childCount of 2.
std::string nextPage(const std::string& path) { return "<Directory key=\"" + path + "\" paging=\"1\" title=\"More\"/>"; }

class ContainerPagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The content manager hands out live lists only while the device is online.
    ZelkMobileAppDelegate::sharedDelegate()->setupReachability();
    // Page 2 names page 3, and page 3 names none, so following the chain from page 2 ends after
    // two loads.
    http_.http().Get("/plugin/page2", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(document("", videos(3, 4) + nextPage("/plugin/page3")), "text/xml");
    });
    http_.http().Get("/plugin/page3", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(document("", videos(5, 5)), "text/xml");
    });
    http_.http().Get("/plugin/broken", [](const testhttp::Request&, testhttp::Response& res) {
      res.status = 404;
      res.set_content("missing", "text/plain");
    });
    http_.http().Get("/plugin/slow", [this](const testhttp::Request&, testhttp::Response& res) {
      // Long enough for a second caller to run into the load; bounded.
      for (int i = 0; i < 40 && !http_.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      res.set_content(document("", videos(3, 4) + nextPage("/plugin/page3")), "text/xml");
    });
    // The handlers are registered before the start, and the server object is made after it,
    // because it needs the address of the running server.
    ASSERT_TRUE(http_.start());
    server_ = makeRef<PagingServer>(http_.url(""));
  }

  Ref<JXCContainer> firstPage(const std::string& next) {
    return listFrom(document("", videos(1, 2) + nextPage(next)), "/plugin/page1", server_);
  }

  // Runs fn off the main thread, pumping the main loop until it is done.
  template <class F>
  auto offMain(F fn) {
    // A future's get() alone would block the main thread, so anything the load hands to the main
    // loop could not run; hence the pumping below.
    auto result = std::async(std::launch::async, std::move(fn));
    EXPECT_TRUE(zelk::test::runUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10));
    // After a timeout this still waits for the call to end, so no load outlives the test.
    return result.get();
  }

  // A child without a key shows as "?", so it appears in a failed comparison and is not silently
  // dropped.
  static std::vector<std::string> keys(const JXCContainer& list) {
    std::vector<std::string> out;
    for (const auto& child : list.children())
      out.push_back(std::dynamic_pointer_cast<JXCBaseObject>(child)->key().value_or("?"));
    return out;
  }

  LoopbackHTTPServer http_;
  Ref<PagingServer> server_;
};

TEST_F(ContainerPagingTest, AppendsPagesUntilTheLastOne) {
  auto list = firstPage("/plugin/page2");
  ASSERT_TRUE(list->nextPageObject());

  // The lambda holds its own reference, which keeps the list alive on the other thread.
  EXPECT_TRUE(offMain([list] { return list->loadMoreObjects(); }));
  EXPECT_EQ(keys(*list), (std::vector<std::string>{"/m/1", "/m/2", "/m/3", "/m/4"}));
  // The next page comes from the page just appended.
  ASSERT_TRUE(list->nextPageObject());
  EXPECT_EQ(list->nextPageObject()->path(), std::optional<std::string>("/plugin/page3"));
  // Lookup by key covers appended items too, with positions counted through the whole list: the
  // second item of the second page is at index 3.
  EXPECT_EQ(list->indexOfObjectWithKey("/m/4"), 3);

  EXPECT_TRUE(offMain([list] { return list->loadMoreObjects(); }));
  EXPECT_EQ(list->childCount(), 5u);
  EXPECT_EQ(list->nextPageObject(), nullptr);
  // With no entry left the call returns at once, so it can be made on the main thread here. The
  // request counts below confirm that nothing more was fetched.
  EXPECT_FALSE(list->loadMoreObjects());
  EXPECT_FALSE(list->loadingMoreObjects());
  EXPECT_EQ(http_.requests("/plugin/page2").size(), 1u);
  EXPECT_EQ(http_.requests("/plugin/page3").size(), 1u);
}

// An appended item belongs to two lists: it is a child of the long list, but its container stays
// the page it was loaded with.
TEST_F(ContainerPagingTest, AppendedItemsKeepTheirPageAndTheListCanGo) {
  auto list = firstPage("/plugin/page2");
  ASSERT_TRUE(offMain([list] { return list->loadMoreObjects(); }));
  auto appended = std::dynamic_pointer_cast<JXCBaseObject>(list->children().at(2));
  ASSERT_TRUE(appended);
  auto page = appended->container();
  ASSERT_TRUE(page) << "the page of an appended item must outlive the append";
  EXPECT_EQ(page->path(), std::optional<std::string>("/plugin/page2"));
  EXPECT_NE(page, list);

  // Neither keeps the other alive.
  WeakRef<JXCContainer> weakList = list, weakPage = page;
  page.reset();
  appended.reset();
  list.reset();
  EXPECT_TRUE(weakList.expired());
  EXPECT_TRUE(weakPage.expired());
}

TEST_F(ContainerPagingTest, FailedPageStopsPaging) {
  auto list = firstPage("/plugin/broken");
  // The 404 costs the list its next-page entry but not its children, so a later call has nothing
  // to retry and the broken address is asked for once.
  EXPECT_FALSE(offMain([list] { return list->loadMoreObjects(); }));
  EXPECT_EQ(list->childCount(), 2u);
  EXPECT_EQ(list->nextPageObject(), nullptr);
  EXPECT_FALSE(list->loadingMoreObjects());
  EXPECT_EQ(http_.requests("/plugin/broken").size(), 1u);
}

TEST_F(ContainerPagingTest, MissingPageContainerStopsPaging) {
  auto list = firstPage("/plugin/page2");
  // A null page is handled like a failed load: the answer is false and the entry is dropped, so
  // the list does not stay stuck on it.
  EXPECT_FALSE(list->appendObjectsFromContainer(nullptr));
  EXPECT_EQ(list->childCount(), 2u);
  EXPECT_EQ(list->nextPageObject(), nullptr);
}

TEST_F(ContainerPagingTest, AlreadyLoadedPageIsAppendedAsItIs) {
  auto list = firstPage("/plugin/page2");
  auto page = listFrom(document("", videos(8, 9)), "/plugin/stored", server_);
  // Marks the page as loaded. Its path has no handler on the server, so trying to fetch it would
  // fail.
  page->setStatus(200);
  EXPECT_TRUE(list->appendObjectsFromContainer(page));
  EXPECT_EQ(keys(*list), (std::vector<std::string>{"/m/1", "/m/2", "/m/8", "/m/9"}));
  // The entry for page 2 is gone although that page was never read: the appended page decides what
  // comes next, and it names nothing.
  EXPECT_EQ(list->nextPageObject(), nullptr);
  EXPECT_EQ(http_.requestCount(), 0u);
}

TEST_F(ContainerPagingTest, SecondCallWhileLoadingAnswersFalseAtOnce) {
  auto list = firstPage("/plugin/slow");
  // Started without waiting, so that the main thread is free to make the second call during the
  // load.
  auto first = std::async(std::launch::async, [list] { return list->loadMoreObjects(); });
  // The request having reached the server shows that the first load is under way before the flag
  // and the second call are checked.
  ASSERT_TRUE(zelk::test::runUntil([&] { return http_.requests("/plugin/slow").size() == 1; }, 5));
  EXPECT_TRUE(list->loadingMoreObjects());
  EXPECT_FALSE(list->loadMoreObjects());
  // A different page is turned away as well while a load is running, and it is not fetched either,
  // as the request count at the end shows.
  EXPECT_FALSE(list->appendObjectsFromContainer(makeRef<JXCContainer>(server_, std::string("/plugin/page3"))));
  ASSERT_TRUE(zelk::test::runUntil(
      [&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10));
  EXPECT_TRUE(first.get());
  EXPECT_EQ(keys(*list), (std::vector<std::string>{"/m/1", "/m/2", "/m/3", "/m/4"}));
  EXPECT_EQ(http_.requests("/plugin/page3").size(), 0u);
}

TEST_F(ContainerPagingTest, CallerThatWaitedForThePageDoesNotAppendItAgain) {
  auto list = firstPage("/plugin/slow");
  // Both callers are to hold this same entry; its lock is what makes them take turns.
  Ref<JXCNextPageObject> entry = list->nextPageObject();
  ASSERT_TRUE(entry);

  // Both callers take the entry and wait for its lock, which the test holds.
  std::vector<std::future<bool>> calls;
  {
    // The futures are declared outside this block, so on any way out the lock is released before
    // their destructors wait for the calls. The other way round, the calls would wait for the lock
    // and the test for the calls.
    std::lock_guard<std::recursive_mutex> hold(entry->pageLock());
    for (int i = 0; i < 2; ++i) calls.push_back(std::async(std::launch::async, [list] { return list->loadMoreObjects(); }));
    // Gives both threads time to pick up the entry and reach the lock. A thread arriving later
    // could find the entry already replaced and would not test the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(zelk::test::runUntil(
      [&] {
        for (auto& c : calls)
          if (c.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
        return true;
      },
      10));
  int appended = 0;
  for (auto& c : calls) appended += c.get() ? 1 : 0;

  // Whichever caller gets the lock first appends the page. The other must notice on waking that
  // its entry has been used and answer false; going on would repeat "/m/3" and "/m/4".
  EXPECT_EQ(appended, 1);
  EXPECT_EQ(keys(*list), (std::vector<std::string>{"/m/1", "/m/2", "/m/3", "/m/4"}));
  EXPECT_EQ(http_.requests("/plugin/slow").size(), 1u);
  EXPECT_FALSE(list->loadingMoreObjects());
}

// ---- View-state following

class ContainerViewStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counts every view offset notification, whichever object it is about, so an extra one sent by
    // a following list would be noticed.
    posts_ = platform::NotificationCenter::defaultCenter().addObserver(
        JXCMediaObjectViewOffsetDidChange, [this](const platform::Notification&) { ++posted_; });
  }

  // Each call makes a new server object, so lists that share an ID are on the "same" server by
  // identifier and not by object.
  Ref<JXCContainer> listOn(const std::string& serverID, const std::string& children) {
    return listFrom(document("", children), "/library/sections/1/all", makeRef<TestServer>(serverID));
  }
  static Ref<JXCMediaObject> mediaAt(const JXCContainer& list, std::size_t i) {
    // Gives null for a directory, so it is meant for positions known to hold a playable item.
    return std::dynamic_pointer_cast<JXCMediaObject>(list.children().at(i));
  }

  std::atomic<int> posted_{0};
  // Declared after the counter and therefore destroyed before it, while the value its handler
  // increments still exists.
  platform::ObserverToken posts_;
};

TEST_F(ContainerViewStateTest, FollowsTheSameItemOnTheSameServer) {
  const std::string items = "<Video key=\"/m/1\" viewOffset=\"100\"/><Video key=\"/m/2\" viewOffset=\"200\"/>";
  auto shown = listOn("s1", items);
  auto elsewhere = listOn("s1", items);  // another list of the same server
  auto otherServer = listOn("s2", items);
  shown->setAutomaticallyUpdateViewStates(true);
  EXPECT_TRUE(shown->automaticallyUpdateViewStates());

  // The change is made in the other list and reaches the shown one by server and key: "/m/2" goes
  // from 200 to 5000 while "/m/1" stays at 100.
  mediaAt(*elsewhere, 1)->setViewOffset(5000);
  EXPECT_EQ(mediaAt(*shown, 1)->viewOffset(), 5000);
  EXPECT_EQ(mediaAt(*shown, 0)->viewOffset(), 100);
  // The copy follows quietly: one notification, the original's.
  EXPECT_EQ(posted_, 1);

  // The key "/m/1" is listed in the shown list too, so only the differing server ID keeps the 7000
  // out.
  mediaAt(*otherServer, 0)->setViewOffset(7000);
  EXPECT_EQ(mediaAt(*shown, 0)->viewOffset(), 100);

  // Off again: no longer followed.
  shown->setAutomaticallyUpdateViewStates(false);
  // This item would have matched while following was on, so the unchanged 100 comes from switching
  // it off.
  mediaAt(*elsewhere, 0)->setViewOffset(9000);
  EXPECT_EQ(mediaAt(*shown, 0)->viewOffset(), 100);
}

TEST_F(ContainerViewStateTest, IgnoresWhatIsNotACopyOfAPlayableChild) {
  auto shown = listOn("s1", "<Video key=\"/m/1\" viewOffset=\"100\"/><Directory key=\"/d/1\"/>");
  shown->setAutomaticallyUpdateViewStates(true);

  // A directory with a listed key is not playable.
  auto directory = listOn("s1", "<Directory key=\"/m/1\"/>")->children().at(0);
  // Posted by hand to put an object of the wrong type, with a key that is listed, in front of the
  // observer.
  platform::NotificationCenter::defaultCenter().post(JXCMediaObjectViewOffsetDidChange, directory);
  EXPECT_EQ(mediaAt(*shown, 0)->viewOffset(), 100);

  // A playable item whose key belongs to a directory child.
  auto item = std::dynamic_pointer_cast<JXCMediaObject>(listOn("s1", "<Video key=\"/d/1\"/>")->children().at(0));
  // Both sides must be playable: the key "/d/1" is found in the list, but the child there is a
  // directory, so nothing is updated.
  EXPECT_FALSE(shown->updateViewStateForObjectEqualTo(item));

  // An item that is not listed.
  auto unlisted = listOn("s1", "<Video key=\"/m/9\"/>");
  EXPECT_FALSE(shown->updateViewStateForObjectEqualTo(mediaAt(*unlisted, 0)));

  // The list's own child changing is no copy to follow.
  posted_ = 0;
  // The list hears about its own child's change as well and must leave it alone. The count
  // restarts above, because the notification posted by hand was counted too.
  mediaAt(*shown, 0)->setViewOffset(300);
  EXPECT_EQ(mediaAt(*shown, 0)->viewOffset(), 300);
  EXPECT_FALSE(shown->updateViewStateForObjectEqualTo(mediaAt(*shown, 0)));
  EXPECT_EQ(posted_, 1);
}

TEST_F(ContainerViewStateTest, DestroyedListStopsFollowing) {
  const std::string items = "<Video key=\"/m/1\" viewOffset=\"100\"/>";
  auto elsewhere = listOn("s1", items);
  Ref<JXCMediaObject> keptChild;
  {
    auto shown = listOn("s1", items);
    shown->setAutomaticallyUpdateViewStates(true);
    // Holding the child past the life of its list gives the test something to look at once the
    // list is gone.
    keptChild = mediaAt(*shown, 0);
  }
  // Same server and key as the kept child, so a list still following after its end would have set
  // it to 4000.
  mediaAt(*elsewhere, 0)->setViewOffset(4000);
  EXPECT_EQ(keptChild->viewOffset(), 100);
}

}  // namespace
