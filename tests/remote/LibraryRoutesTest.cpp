// The device's own library, photos and resources over real sockets on
// 127.0.0.1 against the device HTTP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <libxml/tree.h>

#include "content/JXContentManager.h"
#include "content/JXDeviceServer.h"
#include "core/JXCDataAdditions.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCXMLDocument.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "platform/AlertView.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Image.h"
#include "platform/Logging.h"
#include "platform/PhotoLibrary.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "remote/JXCBundledResourceRequestHandler.h"
#include "remote/JXCContentManagerRequestHandler.h"
#include "remote/JXCHTTPServer.h"
#include "core/JXCKeepAwake.h"
#include "remote/JXCPhotoTranscoder.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/HTTPFetch.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using zelk::test::Reply;

namespace {

class RouteCapturingLogger : public platform::Logger {
 public:
  void logMessage(const platform::LogMessage& message) override {
    // Requests are logged by the server while the test searches, so both sides take the lock.
    std::lock_guard lock(mutex);
    lines.push_back(message.text);
  }
  bool saw(std::string_view text) {
    std::lock_guard lock(mutex);
    for (auto& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// A plain copy of an XML element and everything below it. It owns its strings, so tests can keep
// it after the libxml document is gone.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<Element> children;
  std::string operator[](const std::string& key) const {
    auto it = attributes.find(key);
    // A missing attribute reads as "<absent>", which keeps it apart from one that is present but
    // empty. A check against "" therefore also proves that the attribute was written.
    return it == attributes.end() ? std::string("<absent>") : it->second;
  }
  bool has(const std::string& key) const { return attributes.count(key) > 0; }
};

// Copies the node and then its child elements by recursion, in document order. The node must not
// be null.
Element toElement(xmlNode* node) {
  Element e;
  e.name = reinterpret_cast<const char*>(node->name);
  for (auto* a = node->properties; a; a = a->next) {
    // Returns the attribute's text with entities resolved, in memory that the caller must release
    // with xmlFree. It can be null, which is stored as an empty string.
    xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
    e.attributes[reinterpret_cast<const char*>(a->name)] = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
  }
  // Skips text and comment nodes, so the number of children counts elements only and does not
  // change with indentation.
  for (auto* c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) e.children.push_back(toElement(c));
  return e;
}

// Gives nothing for a body that is not XML or has no root, which keeps an empty answer apart from
// a container without children.
std::optional<Element> parse(const std::string& body) {
  auto document = JXCXMLDocument::withData(platform::Bytes(body.begin(), body.end()));
  if (!document || !document->rootElement()) return std::nullopt;
  return toElement(document->rootElement());
}

// One entry for each child in order, "<absent>" where the attribute is missing, so comparing the
// result with a list checks number, order and values at once.
std::vector<std::string> childAttribute(const Element& e, const std::string& key) {
  std::vector<std::string> out;
  for (auto& c : e.children) out.push_back(c[key]);
  return out;
}

// How many of the captured log lines hold `text`.
std::size_t linesWith(const zelk::test::LogCapture& log, std::string_view text) {
  // Works on its own copy, so begin and end belong to the same list even while other threads go on
  // logging.
  const auto lines = log.lines();
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

platform::Bytes bytesOf(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

// Gives a test a published, signed-in device with a small photo library in a temporary folder and
// a server that carries the three request handlers. Most of this lives in objects shared by the
// whole process: user defaults, the content manager, the resource folder, the alerts. Whatever
// SetUp or a test changes there has to be undone in TearDown, or the next test starts from it.
class LibraryRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& defaults = platform::UserDefaults::standard();
    // Both values are needed: without the switch the routes refuse with 403, and without the token
    // they answer with an empty body.
    defaults.setBool("JXCMobileServerEnabled", true);
    defaults.setString(JXCMyZelkAuthToken, "token-1");
    root_ = zelk::test::makeTempDir("library");
    fs::create_directories(root_ + "/Camera Roll");
    fs::create_directories(root_ + "/Holiday");
    // An album without files, for the lists that must still name it and the poster it cannot have.
    fs::create_directories(root_ + "/Empty");
    // A portrait photo: stored 400x300, shown 300x400.
    ASSERT_TRUE(zelk::test::writeFile(root_ + "/Camera Roll/IMG_0001.JPG", zelk::test::makeJPEG(300, 400, 6)));
    // With the portrait JPEG and the video below, the camera roll holds two photos and one video;
    // the tests on group items rely on these counts and on the sizes.
    ASSERT_TRUE(zelk::test::writeFile(root_ + "/Camera Roll/IMG_0002.png", zelk::test::makePNG(30, 20)));
    ASSERT_TRUE(zelk::test::makeVideo(root_ + "/Camera Roll/IMG_0003.MP4", 64, 48));
    ASSERT_TRUE(zelk::test::writeFile(root_ + "/Holiday/beach.jpg", zelk::test::makeJPEG(100, 100)));
    // Faces and events do not come from folders but from this list. "Ann" has one photo, named by
    // its path below the root; "Party" has none and must still be listed.
    platform::Dictionary plist{
        {"faces", platform::Array{platform::Dictionary{{"name", "Ann"}, {"assets", platform::Array{"Holiday/beach.jpg"}}}}},
        {"events", platform::Array{platform::Dictionary{{"name", "Party"}, {"assets", platform::Array{}}}}}};
    ASSERT_TRUE(platform::Plist::writeFile(platform::Value(plist), root_ + "/library.plist"));

    manager_ = JXContentManager::sharedManager();
    // The manager is shared, so it may still hold a library on an earlier test's folder. That one
    // is dropped first, then the root is changed, and only then does switching sharing on open a
    // library on the new root.
    manager_->destroyAssetsLibrary();
    JXContentManager::setAssetsLibraryRoot(root_);
    manager_->setShareAssets(true);
    // The library's own access request answered (its queue is serial), so
    // a refusal a test sets later meets only the libraries that test makes.
    ASSERT_FALSE(groupID("Camera Roll").empty());
    manager_->setShareSyncedContent(true);

    server_ = makeRef<JXCHTTPServer>(makeRef<JXCKeepAwakeCounter>());
    server_->setPort(0);
    platform::Error error;
    ASSERT_TRUE(server_->start(&error)) << error.description();
    // Handlers are added to a server that already runs. Together they answer for the packaged
    // resources, the library and synced items, and the photo transcoder.
    server_->addRequestHandler(makeRef<JXCBundledResourceRequestHandler>());
    server_->addRequestHandler(makeRef<JXCContentManagerRequestHandler>());
    server_->addRequestHandler(makeRef<JXCPhotoTranscoder>());
    logger_ = std::make_shared<RouteCapturingLogger>();
    platform::Log::addLogger(logger_);
    // Remembered for TearDown. The test run uses the program's real resource folder, because the
    // section pictures are fetched from there.
    savedResources_ = platform::Folders::resourceRoot();
    platform::Folders::setResourceRoot(zelk::test::fixturePath("../../resources"));
  }
  void TearDown() override {
    // Stopped first, so no request is answered while the state behind the handlers is taken apart.
    server_->stop();
    platform::Folders::setResourceRoot(savedResources_);
    platform::Log::removeLogger(logger_);
    manager_->setShareAssets(false);
    manager_->setShareSyncedContent(false);
    JXContentManager::setAssetsLibraryRoot(std::nullopt);
    // An empty value takes back the answer a test forced, which is different from forcing
    // "allowed".
    platform::PhotoLibrary::setAccessRefused(std::nullopt);
    auto& defaults = platform::UserDefaults::standard();
    // The two transcoder caps are set by one test only. Removing them here as well covers a failed
    // ASSERT that leaves that test before its own clean-up.
    for (auto key : {"JXCMobileServerEnabled", "JXCPhotoTranscoderMaxBytes", "JXCPhotoTranscoderMaxPixels"})
      defaults.removeObject(key);
    defaults.removeObject(JXCMyZelkAuthToken);
    // Alerts outlast the test that raised them, and other tests count the visible ones.
    platform::AlertView::dismissAll();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->listeningPort()) + path;
  }
  Reply get(const std::string& path, platform::HeaderFields headers = {}) {
    return zelk::test::fetch(url(path), "GET", std::move(headers));
  }
  // Fetches a path that must answer with XML. On a failure it records the path and returns an
  // empty element, so the caller goes on reading "<absent>" values instead of opening an empty
  // optional.
  Element xml(const std::string& path) {
    auto reply = get(path);
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.header("Content-type"), "text/xml") << path;
    auto element = parse(reply.body);
    EXPECT_TRUE(element) << path << ": " << reply.body;
    return element.value_or(Element{});
  }
  // The asset key of a file of the camera roll.
  std::string keyOf(const std::string& relativePath) {
    // The key is the asset's identifier, a dot and the extension as the file spells it: "Camera
    // Roll/IMG_0001.JPG" ends in ".JPG", not ".jpg". substr(1) removes the dot that extension()
    // includes, so the file name must have an extension.
    const std::string id = platform::PhotoLibrary::assetIdentifierForPath(relativePath);
    return id + "." + fs::path(relativePath).extension().string().substr(1);
  }
  // Finds the identifier of the album with this name, or returns an empty string. It asks the
  // manager's own library, so asset sharing must be on when it is called.
  std::string groupID(const std::string& name) {
    // The groups arrive through a callback, one at a time, with a null group as the end mark. List
    // and flag are shared pointers copied into the callback, so a late call still finds them alive
    // after this function has given up waiting.
    auto collected = std::make_shared<std::vector<Ref<platform::PhotoAssetGroup>>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    manager_->assetsLibrary()->enumerateGroups(
        platform::kPhotoGroupAll,
        [=](const Ref<platform::PhotoAssetGroup>& g) {
          if (g) collected->push_back(g);
          else done->store(true);
        },
        nullptr);
    // The flag is set after the last group was added, so once it is seen the list is complete and
    // can be read without a lock.
    zelk::test::runUntil([&] { return done->load(); }, 10);
    for (auto& g : *collected)
      if (g->name() == name) return g->identifier();
    return {};
  }

  std::string root_;
  Ref<JXContentManager> manager_;
  Ref<JXCHTTPServer> server_;
  std::shared_ptr<RouteCapturingLogger> logger_;
  std::string savedResources_;
};

}  // namespace

TEST_F(LibraryRoutesTest, EveryRouteIsClosedUntilPublishedAndSignedIn) {
  // Key and group are looked up at the start, because later in this test sharing is switched off
  // and there is no library left to ask.
  const std::string key = keyOf("Camera Roll/IMG_0001.JPG");
  const std::string group = groupID("Holiday");
  ASSERT_FALSE(group.empty());
  // Stored synced content, so "/sync" has something to refuse.
  const std::string storage = JXCSyncManager::sharedManager()->localStoragePath() + "/sync";
  fs::create_directories(storage + "/dev");
  ASSERT_TRUE(zelk::test::writeFile(storage + "/dev/a.txt", bytesOf("synced")));

  // The order matters: the first three entries are the root and the section lists, which still
  // answer with sharing off. The last loop relies on that and begins at index 3.
  const std::vector<std::string> paths = {
      "/library", "/library/sections", "/system/library/sections", "/library/photos", "/library/videos",
      "/library/photos/all", "/library/sections/all", "/library/photos/faces", "/library/photos/events",
      "/library/photos/groups/" + group + "/children", "/library/groups/" + group + "/thumb",
      "/library/metadata/" + key, "/library/assets/thumb/" + key, "/library/assets/media/" + key};
  struct Case {
    const char* name;
    bool published, signedIn;
  };
  // One condition is missing in each case, so both are shown to be needed. Not published gives
  // 403; published but signed out gives 200 with nothing in it.
  for (const Case& c : {Case{"not published", false, true}, Case{"signed out", true, false}}) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setBool("JXCMobileServerEnabled", c.published);
    if (c.signedIn) defaults.setString(JXCMyZelkAuthToken, "token-1");
    else defaults.removeObject(JXCMyZelkAuthToken);
    // A device that does not publish itself refuses; signed out, the
    // routes answer nothing.
    for (auto& path : paths) {
      auto reply = get(path);
      EXPECT_EQ(reply.status, c.published ? 200 : 403) << c.name << " " << path;
      EXPECT_TRUE(reply.body.empty()) << c.name << " " << path;
    }
    // Synced items differ from the library routes when signed out: they answer 404 instead of an
    // empty 200.
    EXPECT_EQ(get("/sync/dev/a.txt").status, c.published ? 404 : 403) << c.name;
  }
  platform::UserDefaults::standard().setBool("JXCMobileServerEnabled", true);
  platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, "token-1");
  // The counter-check: the same paths do answer once both conditions hold, so the empty bodies
  // above did not come from wrong paths.
  for (auto& path : paths) EXPECT_FALSE(get(path).body.empty()) << path;
  EXPECT_EQ(get("/sync/dev/a.txt").body, "synced");

  // Asset sharing off: no photo content, only the (empty) section list.
  manager_->setShareAssets(false);
  EXPECT_FALSE(manager_->assetsLibrary());
  for (size_t i = 3; i < paths.size(); ++i) {
    // A section list too, at index 6, so it is left out of the empty answers like the first three.
    if (paths[i] == "/library/sections/all") continue;
    auto reply = get(paths[i]);
    EXPECT_EQ(reply.status, 200) << paths[i];
    EXPECT_TRUE(reply.body.empty()) << paths[i];
  }
  // The container is still there but has no sections: the device's two come from asset sharing,
  // and no server with synced sections is configured.
  EXPECT_TRUE(xml("/library/sections").children.empty());
}

TEST_F(LibraryRoutesTest, LibraryRootSectionsAndAssetLists) {
  auto root = xml("/library");
  EXPECT_EQ(root["identifier"], "com.zelkapp.plugins.library");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0]["key"], "sections");
  EXPECT_EQ(root.children[0]["title"], "Sections");

  // The section titles begin with the device's model, so the expected text is built from it
  // instead of being fixed.
  const std::string model = UIDevice::currentDevice()->model();
  auto sections = xml("/library/sections");
  ASSERT_EQ(sections.children.size(), 2u);
  EXPECT_EQ(sections["size"], "2");
  auto& photos = sections.children[0];
  EXPECT_EQ(photos.name, "Directory");
  EXPECT_EQ(photos["key"], "/library/photos");
  EXPECT_EQ(photos["title"], model + " Photos");
  EXPECT_EQ(photos["type"], "photo");
  EXPECT_EQ(photos["agent"], "com.zelkapp.agents.none");
  EXPECT_EQ(photos["thumb"], "/:/resources/photo.png");
  EXPECT_EQ(sections.children[1]["key"], "/library/videos");
  EXPECT_EQ(sections.children[1]["type"], "movie");
  // Both addresses must list the same sections in the same order; comparing the keys covers both.
  EXPECT_EQ(childAttribute(xml("/library/sections/all"), "key"), childAttribute(sections, "key"));

  // As the shell does: the device's record names the port the server listens on.
  JXDeviceServer::setPortSource([this] { return static_cast<int>(server_->listeningPort()); });
  auto system = xml("/system/library/sections");
  // The port source captures this test, which is about to end, so it is cleared as soon as the
  // answer is there.
  JXDeviceServer::setPortSource(nullptr);
  ASSERT_EQ(system.children.size(), 2u);
  EXPECT_EQ(system.children[0]["path"], "/library/photos");
  EXPECT_EQ(system.children[0]["port"], std::to_string(server_->listeningPort()));
  EXPECT_EQ(system.children[0]["serverVersion"], UIApplication::sharedApplication().version().value_or(""));
  // The comparison with the application's version above would also pass if both were empty; this
  // line rules that out.
  EXPECT_FALSE(system.children[0]["serverVersion"].empty()) << "the build's version";
  EXPECT_EQ(system.children[0]["machineIdentifier"], UIDevice::currentDevice()->identifier());
  EXPECT_EQ(system.children[0]["serverName"], UIDevice::currentDevice()->name());

  auto photoList = xml("/library/photos");
  EXPECT_EQ(photoList["viewGroup"], "secondary");
  EXPECT_EQ(photoList["title1"], model + " Photos");
  // The extra parentheses are for the macro: without them the commas between the braces would
  // split the list into several macro arguments.
  EXPECT_EQ(childAttribute(photoList, "key"), (std::vector<std::string>{"all", "faces", "events"}));
  EXPECT_EQ(childAttribute(photoList, "title"), (std::vector<std::string>{"All Photos", "By Face", "By Event"}));
  auto videoList = xml("/library/videos");
  // Faces and events are offered for photos only; videos have the one entry.
  EXPECT_EQ(childAttribute(videoList, "title"), (std::vector<std::string>{"All Videos"}));
}

TEST_F(LibraryRoutesTest, GroupListsByKind) {
  auto albums = xml("/library/photos/all");
  EXPECT_EQ(albums["viewGroup"], "photoalbum");
  // Albums come sorted by name and include the empty one. The entry at index 2 used below is
  // therefore "Holiday".
  EXPECT_EQ(childAttribute(albums, "title"), (std::vector<std::string>{"Camera Roll", "Empty", "Holiday"}));
  const std::string holiday = groupID("Holiday");
  auto& entry = albums.children[2];
  EXPECT_EQ(entry["key"], "/library/photos/groups/" + holiday + "/children");
  EXPECT_EQ(entry["thumb"], "/library/groups/" + holiday + "/thumb");
  EXPECT_EQ(entry["type"], "photoalbum");
  // The album list is not filtered by kind: "Holiday" holds no video and is named here all the
  // same. Filtering happens when an album is opened.
  EXPECT_EQ(childAttribute(xml("/library/videos/all"), "title"),
            (std::vector<std::string>{"Camera Roll", "Empty", "Holiday"}));
  // The face list answers under "music" as well, whereas the list of all albums further down has
  // nothing for that kind and stays empty.
  EXPECT_EQ(childAttribute(xml("/library/music/faces"), "title"), (std::vector<std::string>{"Ann"}));
  // Listed although it has no photos.
  EXPECT_EQ(childAttribute(xml("/library/photos/events"), "title"), (std::vector<std::string>{"Party"}));
  auto music = get("/library/music/all");
  EXPECT_EQ(music.status, 200);
  EXPECT_TRUE(music.body.empty());
}

TEST_F(LibraryRoutesTest, ItemsOfAGroupAreFilteredByKind) {
  const std::string roll = groupID("Camera Roll");
  auto photos = xml("/library/photos/groups/" + roll + "/children");
  EXPECT_EQ(photos["viewGroup"], "photo");
  EXPECT_EQ(photos["viewmode"], "131633");
  EXPECT_EQ(photos["title2"], "Camera Roll");
  // Three files are in the album; the video is left out.
  ASSERT_EQ(photos.children.size(), 2u);
  const std::string key = keyOf("Camera Roll/IMG_0001.JPG");
  auto& photo = photos.children[0];
  EXPECT_EQ(photo.name, "Photo");
  EXPECT_EQ(photo["type"], "photo");
  EXPECT_EQ(photo["ratingKey"], key);
  EXPECT_EQ(photo["key"], "/library/metadata/" + key);
  EXPECT_EQ(photo["thumb"], "/library/assets/thumb/" + key);
  // Present but empty: an absent title would read as "<absent>" and fail.
  EXPECT_EQ(photo["title"], "");
  ASSERT_EQ(photo.children.size(), 1u);
  auto& media = photo.children[0];
  EXPECT_EQ(media["container"], "jpg");
  // These are the stored sizes, 400 wide and 300 high, not the upright 300x400 in which the photo
  // is shown.
  EXPECT_EQ(media["width"], "400");
  EXPECT_EQ(media["height"], "300");
  EXPECT_FALSE(media.has("videoCodec"));
  ASSERT_EQ(media.children.size(), 1u);
  EXPECT_EQ(media.children[0]["key"], "/library/assets/media/" + key);
  // The attribute is written without a value, so the answer does not tell where the file lies on
  // the device.
  EXPECT_EQ(media.children[0]["file"], "");

  auto videos = xml("/library/videos/groups/" + roll + "/children");
  ASSERT_EQ(videos.children.size(), 1u);
  auto& video = videos.children[0];
  EXPECT_EQ(video.name, "Video");
  EXPECT_EQ(video["type"], "clip");
  // The first child describes one stored version of the clip, and its own child is the part that
  // gets streamed; both carry the streaming mark.
  auto& version = video.children[0];
  // What the file holds, not a fixed guess.
  EXPECT_EQ(version["videoCodec"], "mpeg4");
  EXPECT_EQ(version["audioCodec"], "aac");
  EXPECT_EQ(version["audioChannels"], "2");
  EXPECT_EQ(version["optimizedForStreaming"], "1");
  EXPECT_EQ(version["container"], "mp4");
  EXPECT_EQ(version["width"], "64");
  EXPECT_EQ(version.children[0]["optimizedForStreaming"], "1");

  // An album of photos only lists nothing under "videos"; an unknown group answers empty.
  EXPECT_TRUE(xml("/library/videos/groups/" + groupID("Holiday") + "/children").children.empty());
  // An unknown album answers 200 with an empty body, while an unknown item answers 404. A client
  // must look at the body to notice the first.
  auto missing = get("/library/photos/groups/NOPE/children");
  EXPECT_EQ(missing.status, 200);
  EXPECT_TRUE(missing.body.empty());
}

TEST_F(LibraryRoutesTest, MetadataOfOneItem) {
  const std::string key = keyOf("Camera Roll/IMG_0002.png");
  auto one = xml("/library/metadata/" + key);
  ASSERT_EQ(one.children.size(), 1u);
  EXPECT_EQ(one.children[0]["ratingKey"], key);
  // The item's first child is its media entry, and 30 is the width of the PNG that SetUp wrote.
  EXPECT_EQ(one.children[0].children[0]["width"], "30");
  // The first key has the right form but no such asset; the second has no dot and so no extension
  // to split off. Both end in 404.
  for (auto path : {"/library/metadata/NOPE.JPG", "/library/metadata/nokey"}) EXPECT_EQ(get(path).status, 404) << path;
}

TEST_F(LibraryRoutesTest, ThumbnailsAreJPEGsOfTheLibrarySize) {
  const std::string key = keyOf("Camera Roll/IMG_0001.JPG");
  // Width and height are sent to show that they have no effect: the 300x400 photo still comes as a
  // 150x150 square.
  auto thumb = get("/library/assets/thumb/" + key + "?width=600&height=20");
  ASSERT_EQ(thumb.status, 200);
  ASSERT_GE(thumb.body.size(), 2u);
  // A JPEG begins with the bytes FF D8. The casts are needed because char may be signed, and FF
  // would then compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(thumb.body[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(thumb.body[1]), 0xD8);
  EXPECT_EQ(platform::Image::sizeOfData(bytesOf(thumb.body)), (platform::ImageSize{150, 150}));

  auto poster = get("/library/groups/" + groupID("Holiday") + "/thumb");
  // The album's only photo is 100x100, smaller than the 150 above, and is not enlarged.
  EXPECT_EQ(platform::Image::sizeOfData(bytesOf(poster.body)), (platform::ImageSize{100, 100}));

  struct Case {
    std::string path;
    int status;
  };
  // Separates two kinds of "no picture". Something that exists but has none answers 200 with an
  // empty body; something unknown, or a key without its extension, answers 404.
  const Case cases[] = {
      {"/library/groups/" + groupID("Empty") + "/thumb", 200},  // an empty album has no poster
      {"/library/assets/thumb/" + keyOf("Camera Roll/IMG_0003.MP4"), 200},  // no picture of a video
      {"/library/groups/NOPE/thumb", 404},
      {"/library/assets/thumb/NOPE.JPG", 404},
      {"/library/assets/thumb/" + keyOf("Camera Roll/IMG_0001.JPG").substr(0, 36), 404},  // no extension
  };
  for (auto& c : cases) {
    auto reply = get(c.path);
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_TRUE(reply.body.empty()) << c.path;
  }
}

TEST_F(LibraryRoutesTest, MediaStreamsTheStoredFileWithRanges) {
  const std::string key = keyOf("Camera Roll/IMG_0003.MP4");
  // Read straight from the disk, so the served bytes are compared with the stored ones and not
  // with another answer of the server.
  auto file = platform::FileManager::readFile(root_ + "/Camera Roll/IMG_0003.MP4");
  ASSERT_TRUE(file);
  const std::string whole(file->begin(), file->end());
  auto reply = get("/library/assets/media/" + key);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, whole);
  // A range without a start means the last 100 bytes. For a file of 5000 bytes the answer would be
  // "bytes 4900-4999/5000": the end is counted from 0 and included. The file must be longer than
  // 100 bytes for the sums below to hold.
  auto tail = get("/library/assets/media/" + key, {{"Range", "bytes=-100"}});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, whole.substr(whole.size() - 100));
  EXPECT_EQ(tail.header("Content-Range"),
            "bytes " + std::to_string(whole.size() - 100) + "-" + std::to_string(whole.size() - 1) + "/" +
                std::to_string(whole.size()));
  EXPECT_EQ(get("/library/assets/media/NOPE.MP4").status, 404);
}

TEST_F(LibraryRoutesTest, SyncedItemsStayInsideTheStorage) {
  auto sync = JXCSyncManager::sharedManager();
  // "/sync/<rest>" lives at <storage root>/sync/<rest>.
  const std::string storage = sync->localStoragePath() + "/sync";
  // A folder such as this one can be asked for like a file; its answer is the compressed listing
  // stored inside it as index.xml.gz.
  fs::create_directories(storage + "/dev/srv/library/sections/1");
  fs::create_directories(storage + "/dev/srv/media");
  ASSERT_TRUE(zelk::test::writeFile(storage + "/dev/srv/media/film.mp4", bytesOf("movie bytes")));
  ASSERT_TRUE(zelk::test::writeFile(storage + "/dev/srv/media/cover.jpg", bytesOf("jpeg bytes")));
  const std::string listing = "<MediaContainer size=\"0\"/>";
  ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(bytesOf(listing),
                                                      storage + "/dev/srv/library/sections/1/index.xml.gz", true));
  fs::create_directories(storage + "/dev/srv/broken");
  // A listing that cannot be unpacked. The folder is still found, so the answer is 200, but with
  // nothing in it.
  ASSERT_TRUE(zelk::test::writeFile(storage + "/dev/srv/broken/index.xml.gz", bytesOf("not zlib")));
  // Outside the storage, and a link that leads there.
  const std::string outside = zelk::test::makeTempDir("outside");
  ASSERT_TRUE(zelk::test::writeFile(outside + "/secret.txt", bytesOf("secret")));
  std::error_code ec;
  fs::create_symlink(outside, storage + "/dev/escape", ec);
  // The way from the storage to the outside folder. From /a/b/sync to /a/x it would be "../../x",
  // so joined to the storage path it really reaches the file, and a 404 cannot come from a wrong
  // path.
  const std::string fromStorage = fs::relative(outside, storage).string();

  auto film = get("/sync/dev/srv/media/film.mp4");
  EXPECT_EQ(film.status, 200);
  EXPECT_EQ(film.body, "movie bytes");
  EXPECT_EQ(film.header("Content-Type"), "video/mp4");
  EXPECT_EQ(get("/sync/dev/srv/media/cover.jpg").header("Content-Type"), "image/jpeg");
  auto section = get("/sync/dev/srv/library/sections/1");
  EXPECT_EQ(section.status, 200);
  // The stored listing is compressed, and the client gets it unpacked.
  EXPECT_EQ(section.body, listing);
  auto broken = get("/sync/dev/srv/broken");
  EXPECT_EQ(broken.status, 200);
  EXPECT_TRUE(broken.body.empty());

  // Each of these must look like an unknown item. Dots and slashes are percent-encoded in several
  // places, so the check has to look at the decoded path. The link needs more: its path has no
  // dots at all and lies below the storage, and only following it shows that the file is
  // elsewhere.
  const std::vector<std::string> refused = {
      "/sync/",
      "/sync/dev/srv/media/none.mp4",
      "/sync/dev/srv/media",  // a folder without a listing
      "/sync/%2e%2e/" + fromStorage + "/secret.txt",
      "/sync/dev/%2E%2E/%2e%2e/" + fromStorage + "/secret.txt",
      "/sync/dev%2f..%2f..%2f" + fromStorage + "%2fsecret.txt",
      "/sync/dev/escape/secret.txt",
  };
  for (auto& path : refused) {
    auto reply = get(path);
    EXPECT_EQ(reply.status, 404) << path;
    // The status alone is not enough; the file's text must not appear in the body of the refusal
    // either.
    EXPECT_EQ(reply.body.find("secret"), std::string::npos) << path;
  }
  manager_->setShareSyncedContent(false);
  // The same film was served above, so only the switch can be the reason for the 404.
  EXPECT_EQ(get("/sync/dev/srv/media/film.mp4").status, 404);
}

TEST_F(LibraryRoutesTest, SyncedPartsWhoseKeyHasAQueryAreFound) {
  auto sync = JXCSyncManager::sharedManager();
  // Two parts that differ only in their query, stored where the sync run
  // puts them, and a part without a query.
  const std::string base = "/sync/dev/srv/library/parts/7/file.mkv";
  struct Stored {
    std::string key, body;
  };
  // The key of a part includes its query, so the first two share a path and still stand for
  // different content.
  const Stored stored[] = {{base + "?quality=low", "low bytes"},
                           {base + "?quality=high&offset=0", "high bytes"},
                           {"/sync/dev/srv/library/parts/8/plain.mkv", "plain bytes"}};
  for (const Stored& part : stored) {
    // Takes the path without its query and then the full key, and gives the file where the sync
    // run would store it. For the plain part find() reports no position, and substr then keeps the
    // whole key.
    const std::string file = sync->localPartPathWithSyncPath(part.key.substr(0, part.key.find('?')), part.key);
    fs::create_directories(fs::path(file).parent_path());
    ASSERT_TRUE(zelk::test::writeFile(file, bytesOf(part.body)));
  }
  struct Case {
    const char* name;
    std::string target;
    int status;
    std::string body;
  };
  // A lookup uses the part's own query and ignores the fields a client adds for itself, so the
  // third row finds the same file as the first. A query that was not stored gives 404 and does not
  // fall back to a part with the same path.
  const Case cases[] = {
      {"low", base + "?quality=low", 200, "low bytes"},
      {"high", base + "?quality=high&offset=0", 200, "high bytes"},
      {"with the client's own fields", base + "?quality=low&X-Zelk-Token=abc&X-Zelk-Client-Identifier=peer", 200,
       "low bytes"},
      {"another query", base + "?quality=medium", 404, ""},
      {"plain", "/sync/dev/srv/library/parts/8/plain.mkv", 200, "plain bytes"},
      {"plain with fields", "/sync/dev/srv/library/parts/8/plain.mkv?X-Zelk-Token=abc", 200, "plain bytes"},
  };
  for (const Case& c : cases) {
    auto reply = get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.name;
    // The body of a refusal is not compared, because only the status is promised there.
    if (c.status == 200) {
      EXPECT_EQ(reply.body, c.body) << c.name;
    }
  }
}

TEST_F(LibraryRoutesTest, SyncedSectionsAreListedWithSyncKeys) {
  auto server = JXServerConfig::create<JXServerConfig>();
  server->setIdentifier(std::string("srv-1"));
  server->setFriendlyName(std::string("Den"));
  auto settings = JXConfigSettings::sharedInstance();
  // The section list is built from the servers in the shared settings, so the server has to be
  // known there before the request.
  settings->addOrMergeServer(server);
  auto sync = JXCSyncManager::sharedManager();
  // The place where a sync run keeps this server's section list; writing the file by hand stands
  // for such a run.
  const std::string file = sync->localContainerPathForServer(server, "/library/sections");
  fs::create_directories(fs::path(file).parent_path());
  const std::string stored =
      "<MediaContainer size=\"2\"><Directory key=\"1\" title=\"movies\" type=\"movie\" uuid=\"u1\"/>"
      "<Directory key=\"2\" title=\"Zebra\" type=\"show\"/></MediaContainer>";
  ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(bytesOf(stored), file, true));

  auto sections = xml("/library/sections");
  // Taken out as soon as the answer is there, because the settings are shared and its sections
  // would otherwise turn up in other tests.
  settings->_removeServer(server);
  // Sorted case-sensitively: capitals first.
  const std::string model = UIDevice::currentDevice()->model();
  // The server's two sections are merged with the device's own two and sorted together. "Zebra"
  // comes before "movies" because capital letters have the lower character codes.
  EXPECT_EQ(childAttribute(sections, "title"),
            (std::vector<std::string>{"Zebra", model + " Photos", model + " Videos", "movies"}));
  auto& movies = sections.children[3];
  // The stored key "1" only has meaning on its server. It is rewritten to the full sync path, so
  // that opening the section leads to the synced copy, while other attributes such as uuid are
  // carried over.
  EXPECT_EQ(movies["key"], sync->syncPathForServer(server, "/library/sections/1"));
  EXPECT_EQ(movies["uuid"], "u1");
}

TEST_F(LibraryRoutesTest, RefusedAccessAlertsOnceAndSwitchesSharingOff) {
  // The library from SetUp has already been allowed in. Sharing is switched off and on again so
  // that a new library asks and meets the refusal.
  manager_->setShareAssets(false);
  platform::PhotoLibrary::setAccessRefused(true);
  manager_->setShareAssets(true);
  // The refusal arrives later, on the library's own time; it is what switches sharing off again,
  // so this is the moment to wait for.
  ASSERT_TRUE(zelk::test::runUntil([&] { return !manager_->shareAssets(); }, 10));
  auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "Unable to access photo library");
  EXPECT_EQ(alerts[0]->buttonTitles(), (std::vector<std::string>{"OK"}));
  EXPECT_FALSE(manager_->assetsLibrary());
  EXPECT_TRUE(get("/library/photos").body.empty());
}

// Sharing switched on and off again before the refusal arrives: only the
// library still in use may alert, however late the dropped ones answer.
TEST_F(LibraryRoutesTest, RefusalOfADroppedLibraryAlertsNothing) {
  zelk::test::LogCapture log;
  manager_->setShareAssets(false);
  platform::PhotoLibrary::setAccessRefused(true);
  // Eight libraries are opened and dropped at once and a ninth is kept, so nine failed requests
  // are expected in the log.
  constexpr std::size_t kDropped = 8;
  for (std::size_t i = 0; i < kDropped; ++i) {
    manager_->setShareAssets(true);
    manager_->setShareAssets(false);
  }
  manager_->setShareAssets(true);
  // Every library asked and was refused; the last one switched sharing off.
  ASSERT_TRUE(zelk::test::runUntil(
      [&] { return linesWith(log, "Failed to enumerate assets") == kDropped + 1 && !manager_->shareAssets(); }, 10));
  // The result is not used on purpose. The wait gives a second alert half a second to show up, so
  // that the count below does not pass only because it came too early.
  zelk::test::runUntil([] { return platform::AlertView::visibleAlerts().size() > 1; }, 0.5);
  EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
  EXPECT_FALSE(manager_->assetsLibrary());
}

// Switched on from several threads at once: one library, asked once.
TEST_F(LibraryRoutesTest, ConcurrentSwitchOnMakesOneLibraryAndAlertsOnce) {
  zelk::test::LogCapture log;
  manager_->setShareAssets(false);
  platform::PhotoLibrary::setAccessRefused(true);
  constexpr int kThreads = 8;
  // A starting gate: every thread counts itself in and then spins until all eight are there, so
  // that the calls below overlap as closely as possible.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // All threads switch on the same shared manager. If checking for a library and making one
      // were not a single step, several would be made, and each would ask and fail.
      manager_->setShareAssets(true);
    });
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(zelk::test::runUntil([&] { return !manager_->shareAssets(); }, 10));
  // Leaves half a second for a second failure line before the exact count below.
  zelk::test::runUntil([&] { return linesWith(log, "Failed to enumerate assets") > 1; }, 0.5);
  EXPECT_EQ(linesWith(log, "Failed to enumerate assets"), 1u);
  EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
  EXPECT_FALSE(manager_->assetsLibrary());
}

// ---- The photo transcoder

TEST_F(LibraryRoutesTest, TranscodesADevicePhotoUprightIntoTheBox) {
  // The transcoder is given a full address on this same server, as a client would send it.
  const std::string media = url("/library/assets/media/" + keyOf("Camera Roll/IMG_0001.JPG"));
  struct Case {
    std::string query;
    platform::ImageSize size;
  };
  // The photo is 300x400 when upright, and the smaller of the two ratios decides. For a 200x200
  // box these are 200/300 and 200/400, so it is halved to 150x200. With height 100 alone the
  // factor is 100/400, which gives 75x100.
  const Case cases[] = {
      {"&width=200&height=200", {150, 200}},  // portrait, upright
      {"&width=2000&height=2000", {300, 400}},  // never enlarged
      {"&height=100", {75, 100}},               // no width: unbounded across
      {"", {300, 400}},
  };
  for (auto& c : cases) {
    // The inner address is encoded as one value; otherwise its own "?" and "&" would be read as
    // part of the outer query.
    auto reply = get("/photo/:/transcode?url=" + JXCStringAdditions::URLEncodedString(media) + c.query);
    ASSERT_EQ(reply.status, 200) << c.query;
    EXPECT_FALSE(reply.header("Content-Type")) << c.query;
    auto image = platform::Image::withData(bytesOf(reply.body));
    ASSERT_TRUE(image) << c.query;
    // The format is read from the bytes, since no Content-Type is sent. The answer is PNG although
    // the source is a JPEG.
    EXPECT_EQ(platform::Image::formatOfData(bytesOf(reply.body)), platform::ImageFormat::png);
    EXPECT_EQ((platform::ImageSize{image->width(), image->height()}), c.size) << c.query;
  }
  auto upright = platform::Image::withData(bytesOf(
      get("/photo/:/transcode?url=" + JXCStringAdditions::URLEncodedString(media) + "&width=200&height=200").body));
  // Four bytes a pixel, row by row: in the 150 wide image the pixel at (20, 20) starts at (20 *
  // 150 + 20) * 4 = 12080. It lies well inside the top left quarter, so a picture turned the wrong
  // way shows another colour here.
  const auto* p = &upright->pixels()[(20 * upright->width() + 20) * 4];
  // JPEG compression and scaling both shift colours a little, hence the wide margin of 40.
  EXPECT_NEAR(p[0], zelk::test::quadrantColor(0, 0).r, 40);
  EXPECT_NEAR(p[2], zelk::test::quadrantColor(0, 0).b, 40);
  EXPECT_TRUE(logger_->saw("Transcode requested for " + media));

  // A resource of the device (a file answer) and a thumbnail (data).
  auto icon = get("/photo/:/transcode?url=" + JXCStringAdditions::URLEncodedString(url("/:/resources/photo.png")) + "&width=32");
  EXPECT_EQ(icon.status, 200);
  auto thumb = get("/photo/:/transcode?url=" +
                   JXCStringAdditions::URLEncodedString(url("/library/assets/thumb/" + keyOf("Holiday/beach.jpg"))) + "&width=50");
  ASSERT_EQ(thumb.status, 200);
  // Only a width was given, so the square 100x100 thumbnail is halved in both directions.
  EXPECT_EQ(platform::Image::sizeOfData(bytesOf(thumb.body)), (platform::ImageSize{50, 50}));
}

TEST_F(LibraryRoutesTest, TranscoderRefusesWhatItMustNotFetch) {
  // A second server in this process plays a machine on the network that the device may or may not
  // know.
  zelk::test::LoopbackHTTPServer other;
  const auto jpeg = zelk::test::makeJPEG(120, 80);
  other.http().Get("/pic.jpg", [&](const testhttp::Request&, testhttp::Response& res) {
    res.set_content(std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
  });
  // Leads to a picture that could be fetched directly, so a refusal can only be due to the
  // redirect itself.
  other.http().Get("/moved", [](const testhttp::Request&, testhttp::Response& res) { res.set_redirect("/pic.jpg"); });
  ASSERT_TRUE(other.start());
  const std::string base = "http://127.0.0.1:" + std::to_string(other.port());
  auto transcode = [&](const std::string& target) {
    return get("/photo/:/transcode?url=" + JXCStringAdditions::URLEncodedString(target) + "&width=60&height=60");
  };

  // Not in the directory yet: nothing is fetched.
  EXPECT_EQ(transcode(base + "/pic.jpg").status, 404);
  // The log shows that the transcoder reached its error path for this address, so the 404 does not
  // come from an unknown route.
  EXPECT_TRUE(logger_->saw("Error requesting " + base + "/pic.jpg"));

  auto server = JXServerConfig::create<JXServerConfig>();
  server->setIdentifier(std::string("srv-pics"));
  // Knowing a server with this host, port and scheme is what allows the fetch; the very same
  // address was refused a moment ago.
  server->setConnections({platform::Dictionary{
      {"Host", "127.0.0.1"}, {"Port", std::to_string(other.port())}, {"Scheme", "http"}}});
  auto settings = JXConfigSettings::sharedInstance();
  settings->addOrMergeServer(server);
  auto fetched = transcode(base + "/pic.jpg");
  EXPECT_EQ(fetched.status, 200);
  // 120x80 into a 60x60 box: the width needs the factor 0.5 and the height 0.75, so 0.5 wins and
  // gives 60x40.
  EXPECT_EQ(platform::Image::sizeOfData(bytesOf(fetched.body)), (platform::ImageSize{60, 40}));

  struct Case {
    const char* name;
    std::string target;
  };
  // The server is known by now, so each row fails for its own reason. In the second one the text
  // before "@" is user information and the host is the name after it, which a comparison of the
  // beginning alone would miss. The nested row would have the transcoder call itself.
  const Case cases[] = {
      {"a redirect is not followed", base + "/moved"},
      {"a prefix is not a host", "http://127.0.0.1:" + std::to_string(other.port()) + "@example.invalid/pic.jpg"},
      {"a path without route", url("/no/such/route")},
      {"the route inside itself",
       url("/photo/:/transcode?url=" +
           JXCStringAdditions::URLEncodedString(url("/library/assets/media/" + keyOf("Camera Roll/IMG_0001.JPG"))))},
      {"not a URL", "pic.jpg"},
      {"too short", "http://127.0.0.1"},
  };
  for (auto& c : cases) EXPECT_EQ(transcode(c.target).status, 404) << c.name;

  // Caps: bytes before the fetch ends, pixels before decoding.
  platform::UserDefaults::standard().setInteger("JXCPhotoTranscoderMaxBytes", 100);
  // The same picture was delivered above, so only the cap of 100 bytes can be the reason for the
  // refusal.
  EXPECT_EQ(transcode(base + "/pic.jpg").status, 404);
  // Removed before the next cap is set, so that the following refusals can only come from the
  // pixel limit.
  platform::UserDefaults::standard().removeObject("JXCPhotoTranscoderMaxBytes");
  platform::UserDefaults::standard().setInteger("JXCPhotoTranscoderMaxPixels", 1000);
  // 120 times 80 is 9600 pixels, above the limit of 1000.
  EXPECT_EQ(transcode(base + "/pic.jpg").status, 404);
  // The limit holds for the device's own photos too: this one has 120000 pixels.
  EXPECT_EQ(transcode(url("/library/assets/media/" + keyOf("Camera Roll/IMG_0001.JPG"))).status, 404);
  settings->_removeServer(server);
}

// ---- Packaged resources

TEST_F(LibraryRoutesTest, TranscodeAndHandlingLinesCarryNoToken) {
  // Raised so that the line about handling the request is written as well; it contains the outer
  // query and has to be masked like the others.
  JXCHTTPServer::logLevel() = platform::kLogLevelVerbose;
  // Two different tokens are sent, one inside the encoded inner address and one in the request
  // itself, so the log shows whether both places are masked. The host belongs to no known server,
  // so the error line is written too.
  const std::string target = "http://10.0.0.9:32400/photo.jpg?X-Zelk-Token=secret-1&width=1";
  get("/photo/:/transcode?url=" + JXCStringAdditions::URLEncodedString(target) + "&X-Zelk-Token=secret-2");
  // Put back before the checks, since the level is shared by all servers.
  JXCHTTPServer::logLevel() = platform::kLogLevelInfo;
  EXPECT_TRUE(logger_->saw("Transcode requested for http://10.0.0.9:32400/photo.jpg?X-Zelk-Token=[hidden]"));
  EXPECT_TRUE(logger_->saw("Error requesting http://10.0.0.9:32400/photo.jpg?X-Zelk-Token=[hidden]"));
  EXPECT_TRUE(logger_->saw("Handling GET /photo/:/transcode"));
  // These search every line collected since SetUp, not only the three checked above.
  EXPECT_FALSE(logger_->saw("secret-1"));
  EXPECT_FALSE(logger_->saw("secret-2"));
}

TEST_F(LibraryRoutesTest, PackagedResourcesAndNamesThatLeaveTheFolder) {
  const std::string saved = platform::Folders::resourceRoot();
  const std::string resources = zelk::test::makeTempDir("resources");
  // Resources are served from the "Web" folder only, so the text file one level higher must stay
  // out of reach.
  fs::create_directories(resources + "/Web");
  ASSERT_TRUE(zelk::test::writeFile(resources + "/Web/index.html", bytesOf("<html>hi</html>")));
  ASSERT_TRUE(zelk::test::writeFile(resources + "/secret.txt", bytesOf("secret")));
  // Two links lead out of the folder, one by absolute and one by relative path, and a third stays
  // inside. Only the third is served: what counts is where a link ends, not that it is a link.
  fs::create_symlink(resources + "/secret.txt", resources + "/Web/link.txt");
  fs::create_symlink("../secret.txt", resources + "/Web/up.txt");
  fs::create_symlink("index.html", resources + "/Web/alias.html");
  platform::Folders::setResourceRoot(resources);

  for (auto path : {"/:/resources/index.html", "/:/resources/alias.html"}) {
    auto page = get(path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.body, "<html>hi</html>") << path;
    EXPECT_FALSE(page.header("Content-Type")) << path;
  }
  // A complete path encoded into a single name. If it were simply joined or taken as absolute, it
  // would name an existing file.
  const std::string absolute = "/:/resources/" + JXCStringAdditions::URLEncodedString(resources + "/secret.txt");
  // The names try plain and encoded dots, an encoded backslash, a way out and back in, a NUL after
  // a valid name, links and absolute paths. c_str() is used because the elements of such a list
  // must all have one type.
  for (std::string path : {"/:/resources/missing.png", "/:/resources/..", "/:/resources/%2e%2e",
                           "/:/resources/..%2fsecret.txt", "/:/resources/..%5csecret.txt",
                           "/:/resources/..%2f..%2fWeb%2f..%2fsecret.txt", "/:/resources/index.html%00",
                           "/:/resources/link.txt", "/:/resources/up.txt", "/:/resources/%2fetc%2fpasswd",
                           absolute.c_str()}) {
    auto reply = get(path);
    // A NUL in the path is refused by the server itself (400).
    EXPECT_TRUE(reply.status == 404 || reply.status == 400) << path << " " << reply.status;
    EXPECT_EQ(reply.body.find("secret"), std::string::npos) << path;
  }
  EXPECT_TRUE(logger_->saw("No resource named 'missing.png'"));

  // A served file writes its line only when verbose lines are asked for.
  EXPECT_FALSE(logger_->saw("Fetching resource named"));
  // Saves the number itself, not the shared atomic, so that the old level can be put back after
  // one request.
  const int level = JXCBundledResourceRequestHandler::logLevel().load();
  JXCBundledResourceRequestHandler::logLevel() = platform::kLogLevelVerbose;
  EXPECT_EQ(get("/:/resources/index.html").status, 200);
  JXCBundledResourceRequestHandler::logLevel() = level;
  EXPECT_TRUE(logger_->saw("Fetching resource named 'index.html'"));
  // Back to the folder that SetUp chose; the pictures below exist there and not in the temporary
  // one.
  platform::Folders::setResourceRoot(saved);

  // The two section pictures ship with the program.
  for (auto name : {"photo.png", "video.png"}) {
    auto reply = get(std::string("/:/resources/") + name);
    EXPECT_EQ(reply.status, 200) << name;
    // Looks at the bytes, so a file that is present but is not a picture would fail.
    EXPECT_EQ(platform::Image::formatOfData(bytesOf(reply.body)), platform::ImageFormat::png) << name;
  }
}
