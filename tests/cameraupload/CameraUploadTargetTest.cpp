// The engine's state: compatible servers, the target section, the stored
// keys, the lists and the run's on/off.
#include "platform/Plist.h"
#include "tests/cameraupload/CameraUploadTestSupport.h"

namespace zelk::test {
namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

struct VersionCase {
  std::optional<std::string> version;
  bool compatible;
};

// The boundary is 0.9.8.13. A suffix after a dash does not spoil the comparison, a shorter version
// such as 0.9.8 ranks below the boundary, and a server that states no version is refused.
TEST(CameraUploadCompatibility, VersionTable) {
  const VersionCase cases[] = {
      {"0.9.8.13", true},  {"0.9.8.13-abc123", true}, {"0.9.9.0", true}, {"1.0.0", true},
      {"0.9.8.12", false}, {"0.9.8", false},          {"0.9", false},    {std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto server = JXServerConfig::create();
    server->setVersion(c.version);
    EXPECT_EQ(JXCameraUploadManager::isCompatibleServer(*server), c.compatible) << c.version.value_or("(none)");
  }
}

// The number is the last part of the key, with or without a trailing slash, and a bare number
// works too. An empty key gives 0.
TEST(CameraUploadCompatibility, SectionIDOfKey) {
  EXPECT_EQ(JXCameraUploadManager::sectionIDOfKey("/library/sections/5"), 5u);
  EXPECT_EQ(JXCameraUploadManager::sectionIDOfKey("/library/sections/12/"), 12u);
  EXPECT_EQ(JXCameraUploadManager::sectionIDOfKey("7"), 7u);
  EXPECT_EQ(JXCameraUploadManager::sectionIDOfKey(""), 0u);
}

// The version alone decides compatibility: a counts although it has only a movie section, while
// old is left out although it has a photo section. The best server is the one that owns the best
// section, so it is b and not a, the first compatible one.
TEST_F(CameraUploadTest, CompatibleServersKeepTheirOrderAndSkipOldOnes) {
  auto old = photoServer("old", 1, {photoSection("/library/sections/1", 1)}, std::string("0.9.8.12"));
  auto a = photoServer("a", 1, {photoSection("/library/sections/2", 2, "Movies", JXCObjectType::movie)});
  auto b = photoServer("b", 1, {photoSection("/library/sections/3", 3), photoSection("/library/sections/4", 4)});
  servers_ = {old, a, b};
  auto compatible = engine()->compatibleServers();
  ASSERT_EQ(compatible.size(), 2u);
  EXPECT_EQ(compatible[0], a);
  EXPECT_EQ(compatible[1], b);
  auto sections = engine()->photoSections();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0]->key(), "/library/sections/3");
  EXPECT_EQ(engine()->bestAvailableSection(), sections[0]);
  EXPECT_EQ(engine()->bestAvailableServer(), b);
  EXPECT_EQ(engine()->currentSection(), sections[0]) << "nothing saved: the best available";
  EXPECT_FALSE(engine()->hasSectionSaved());
}

TEST_F(CameraUploadTest, NoCompatibleServerGivesNoTarget) {
  servers_ = {photoServer("a", 1, {photoSection("/library/sections/1", 1)}, std::string("0.9"))};
  EXPECT_TRUE(engine()->photoSections().empty());
  EXPECT_EQ(engine()->bestAvailableSection(), nullptr);
  EXPECT_EQ(engine()->bestAvailableServer(), nullptr);
  EXPECT_EQ(engine()->currentSection(), nullptr);
  // servers_ refers to the list that the engine's server source reads, so a server added after the
  // engine was made is seen by the next call.
  servers_.push_back(photoServer("b", 1, {}));
  EXPECT_EQ(engine()->bestAvailableServer(), servers_[1]) << "no photo section: the first compatible server";
}

TEST_F(CameraUploadTest, TheTargetIsItsServerAndSectionNotJustTheLocationNumber) {
  // Both servers number their photo folder 1.
  auto first = photoServer("first", 1, {photoSection("/library/sections/3", 1, "Family")});
  auto second = photoServer("second", 1, {photoSection("/library/sections/8", 1, "Holidays")});
  servers_ = {first, second};
  auto target = (*second->librarySections())[0];
  // Saving stores the location number together with the server identifier and the section key. The
  // number alone would fit both servers here, and currentSection() could then answer with the
  // first one's folder.
  engine()->saveCurrentSection(std::dynamic_pointer_cast<JXCLibrarySectionObject>(target));
  EXPECT_EQ(defaults().integerForKey(JXCameraUploadLocationIDKey), 1);
  EXPECT_EQ(defaults().stringForKey(JXCameraUploadServerIdentifierKey), "second");
  EXPECT_EQ(defaults().stringForKey(JXCameraUploadSectionKeyKey), "/library/sections/8");
  EXPECT_EQ(engine()->currentSection(), target);
  EXPECT_EQ(engine()->currentSectionAndServerName(), "Holidays (Server second)");

  // start() marks the run at once; an empty camera roll then ends it.
  std::atomic<int> finished{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCameraUploadDidFinishUploadingPhotosNotification, [&](const platform::Notification&) { ++finished; });
  // The refused server is tried first, while no run is active, so isActive() shows whether it
  // started one. Only the second call may lead to the finish notification.
  engine()->serverBecameAvailable(first);
  EXPECT_FALSE(engine()->isActive()) << "another server's location 1";
  engine()->serverBecameAvailable(second);
  ASSERT_TRUE(runUntil([&] { return finished == 1; }));
}

// Only the location number is stored, without a server identifier or section key. Matching then
// rests on the number alone, both for currentSection() and for starting a run when the server
// appears.
TEST_F(CameraUploadTest, AnOlderTargetWithOnlyTheLocationStillMatches) {
  servers_ = {photoServer("a", 1, {photoSection("/library/sections/3", 4)})};
  defaults().setInteger(JXCameraUploadLocationIDKey, 4);
  EXPECT_EQ(engine()->currentSection(), std::dynamic_pointer_cast<JXCLibrarySectionObject>((*servers_[0]->librarySections())[0]));
  std::atomic<int> finished{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCameraUploadDidFinishUploadingPhotosNotification, [&](const platform::Notification&) { ++finished; });
  // The camera roll is empty, so a started run ends by itself. The notification is the proof that
  // the server was accepted, as isActive() could already be false again.
  engine()->serverBecameAvailable(servers_[0]);
  ASSERT_TRUE(runUntil([&] { return finished == 1; }));
}

TEST_F(CameraUploadTest, ASavedTargetOnAMissingServerIsNoTargetButKeepsItsNames) {
  servers_ = {photoServer("a", 1, {photoSection("/library/sections/3", 4)})};
  // The only section on offer has location 4, so the stored 9 matches nothing.
  defaults().setInteger(JXCameraUploadLocationIDKey, 9);
  defaults().setString(JXCameraUploadSectionNameKey, "Gone");
  defaults().setString(JXCameraUploadServerNameKey, "Attic");
  // hasSectionSaved() looks at the stored keys, while currentSection() has to find the target
  // among the servers. A target can thus be saved and yet not be available, and its display text
  // then comes from the stored names.
  EXPECT_TRUE(engine()->hasSectionSaved());
  EXPECT_EQ(engine()->currentSection(), nullptr);
  EXPECT_EQ(engine()->currentSectionAndServerName(), "Gone (Attic)");
  engine()->resetCurrentSection();
  EXPECT_FALSE(engine()->hasSectionSaved());
  EXPECT_FALSE(defaults().hasKey(JXCameraUploadServerIdentifierKey));
}

TEST_F(CameraUploadTest, SavingASectionWithoutLocationsOnlyClearsTheCopies) {
  // The second section is built without a location, so it has no number that could be stored as
  // the target.
  servers_ = {photoServer("a", 1, {photoSection("/library/sections/3", 4), photoSection("/library/sections/5", std::nullopt)})};
  auto sections = engine()->photoSections();
  // The first save sets the target that must survive. The staged file and the copied list are made
  // after it, because a save clears copies and would otherwise remove them before the check.
  engine()->saveCurrentSection(sections[0]);
  std::filesystem::create_directories(staging());
  writeFile(staging() + "/x#1.jpg", platform::Bytes{1, 2, 3});
  platform::Plist::writeFile(platform::Value(platform::Array{platform::Value("assets-library://asset/a")}),
                             engine()->pathForCopiedPhotosURLsStore());
  EXPECT_TRUE(engine()->hasCopiedPhotoForURL("assets-library://asset/a"));

  // Clears the copied list in memory, its file and the staging folder, but leaves the stored
  // target alone: location 4 and the first section are still current.
  engine()->saveCurrentSection(sections[1]);
  EXPECT_FALSE(engine()->hasCopiedPhotoForURL("assets-library://asset/a"));
  EXPECT_FALSE(platform::FileManager::fileExists(engine()->pathForCopiedPhotosURLsStore()));
  EXPECT_TRUE(stagedFiles().empty());
  EXPECT_EQ(defaults().integerForKey(JXCameraUploadLocationIDKey), 4) << "the target stays";
  EXPECT_EQ(engine()->currentSection(), sections[0]);
}

// An empty name and no name both mean no album. The key is removed rather than stored as an empty
// string, so currentAlbum() has a single form of "none". Saving an album object stores its title.
TEST_F(CameraUploadTest, AlbumNames) {
  engine()->saveCurrentAlbumName(std::string("Summer 2014"));
  EXPECT_EQ(engine()->currentAlbum(), "Summer 2014");
  engine()->saveCurrentAlbumName(std::string());
  EXPECT_FALSE(defaults().hasKey(JXCameraUploadAlbumKey));
  EXPECT_EQ(engine()->currentAlbum(), std::nullopt);
  engine()->saveCurrentAlbumName(std::string("x"));
  engine()->saveCurrentAlbumName(std::nullopt);
  EXPECT_EQ(engine()->currentAlbum(), std::nullopt);
  auto album = makeRef<JXCLibrarySectionObject>();
  album->setTitle(std::string("Trips"));
  engine()->saveCurrentAlbum(album);
  EXPECT_EQ(engine()->currentAlbum(), "Trips");
}

TEST_F(CameraUploadTest, TheSwitchOnlyStores) {
  EXPECT_FALSE(engine()->isEnabled());
  // Turning the switch on writes the key and starts no run; a run begins through other calls such
  // as start() or serverBecameAvailable().
  engine()->setEnabled(true);
  EXPECT_TRUE(defaults().boolForKey(JXCameraUploadEnabledKey));
  EXPECT_FALSE(engine()->isActive());
}

// The files are written before the first engine() call, so the engine starts with them in place as
// after a relaunch. Uploaded photos are looked up by staging name.
TEST_F(CameraUploadTest, ListsLoadFromTheirFilesAndUnreadableOnesAreEmpty) {
  std::filesystem::create_directories(root_ + "/Documents/UploadedPhotos");
  platform::Plist::writeFile(platform::Value(platform::Array{platform::Value("a#1.jpg"), platform::Value("b#2.jpg")}),
                             root_ + "/Documents/UploadedPhotos/uploaded.plist");
  // These four bytes are no property list. The broken file costs only its own list, and the
  // uploaded list beside it still loads.
  writeFile(root_ + "/Documents/UploadedPhotos/copied.plist", platform::Bytes{'n', 'o', 'p', 'e'});
  EXPECT_TRUE(engine()->hasUploadedPhotoWithName("b#2.jpg"));
  EXPECT_TRUE(engine()->hasPreviousUploads());
  EXPECT_TRUE(engine()->copiedPhotosURLs().empty());

  // The reset has to remove the file as well as the list in memory, or the next launch would bring
  // the old uploads back.
  engine()->resetCameraUploads();
  EXPECT_FALSE(engine()->hasPreviousUploads());
  EXPECT_FALSE(platform::FileManager::fileExists(engine()->pathForUploadedPhotoURLsStore()));
}

// Queued entries from an earlier process are dropped, not resumed from this list. Asking for the
// list is enough to have the stored file rewritten as well.
TEST_F(CameraUploadTest, ARelaunchStartsWithAnEmptyQueuedList) {
  std::filesystem::create_directories(root_ + "/Documents/UploadedPhotos");
  const std::string path = root_ + "/Documents/UploadedPhotos/queued.plist";
  platform::Plist::writeFile(platform::Value(platform::Array{platform::Value("file:///gone.jpg")}), path);
  EXPECT_TRUE(engine()->queuedPhotosURLs().empty());
  auto stored = platform::Plist::readFile(path);
  ASSERT_TRUE(stored && stored->array());
  EXPECT_TRUE(stored->array()->empty()) << "an empty array, not a missing file";
}

}  // namespace
}  // namespace zelk::test
