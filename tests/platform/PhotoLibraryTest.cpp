/*
 * Checks a photo library that presents folders of media files, plus the events and faces listed in
 * library.plist, as groups and assets. The fixture builds a small tree in a temporary directory,
 * and its helpers turn asynchronous requests into plain calls through a Collector, whose closures
 * store the answer and wake the waiting test. Saving an image works differently: its answer comes
 * on the main thread, so save() pumps the run loop instead of blocking. The access override is
 * static, not part of one library, so TearDown clears it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/Image.h"
#include "platform/Plist.h"
#include "platform/RunLoop.h"
#include "platform/PhotoLibrary.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

using platform::PhotoAsset;
using platform::PhotoAssetGroup;
using platform::PhotoLibrary;

namespace {

// Collects one request's answers and waits for its end, off the library's queue.
struct Collector {
  // Guards the fields below while a request is running; tests read them without it once wait() has
  // returned true.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Ref<PhotoAssetGroup>> groups;
  Ref<PhotoAsset> asset;
  std::optional<platform::Error> failure;
  // Set under the same lock as the last piece of the answer, so a waiter that sees it also sees
  // the answer.
  bool done = false;
  // Recorded by groupStep() alone.
  std::thread::id answeredOn;

  // Stores groups until the null that ends an enumeration, and only then reports the end. The
  // closure captures this, as the others here do, so the Collector has to outlive the request.
  PhotoLibrary::GroupStep groupStep() {
    return [this](const Ref<PhotoAssetGroup>& group) {
      std::lock_guard lock(mutex);
      answeredOn = std::this_thread::get_id();
      if (group) groups.push_back(group);
      else {
        done = true;
        changed.notify_all();
      }
    };
  }
  // For a lookup that answers once: the first call ends the wait, and a null group leaves the list
  // empty, which means not found.
  PhotoLibrary::GroupStep oneGroup() {
    return [this](const Ref<PhotoAssetGroup>& group) {
      std::lock_guard lock(mutex);
      if (group) groups.push_back(group);
      done = true;
      changed.notify_all();
    };
  }
  PhotoLibrary::AssetStep assetStep() {
    return [this](const Ref<PhotoAsset>& found) {
      std::lock_guard lock(mutex);
      asset = found;
      done = true;
      changed.notify_all();
    };
  }
  // A failure also ends the wait, so true from wait() does not mean success; callers look at
  // failure for that.
  PhotoLibrary::Failure failureStep() {
    return [this](const platform::Error& error) {
      std::lock_guard lock(mutex);
      failure = error;
      done = true;
      changed.notify_all();
    };
  }
  // The predicate covers an answer that arrives before the wait begins, as well as spurious
  // wake-ups. False means that nothing came within 10 seconds.
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
  }
};

class PhotoLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = zelk::test::makeTempDir("photos");
    namespace fs = std::filesystem;
    fs::create_directories(root_ + "/Camera Roll");
    fs::create_directories(root_ + "/Holiday");
    fs::create_directories(root_ + "/Empty");
    // Stored as 640 x 480 with orientation 6, a quarter turn, and with an EXIF date; the
    // representation and thumbnail tests rely on this.
    ASSERT_TRUE(zelk::test::writeFile(root_ + "/Camera Roll/IMG_0001.JPG",
                                      zelk::test::makeJPEG(640, 480, 6, "2020:01:02 03:04:05")));
    ASSERT_TRUE(zelk::test::writeFile(root_ + "/Camera Roll/IMG_0002.png", zelk::test::makePNG(30, 20)));
    ASSERT_TRUE(zelk::test::makeVideo(root_ + "/Camera Roll/IMG_0003.MP4", 64, 48));
    ASSERT_TRUE(zelk::test::writeFile(root_ + "/Camera Roll/notes.txt", {'x'}));
    ASSERT_TRUE(zelk::test::writeFile(root_ + "/Holiday/beach.jpg", zelk::test::makeJPEG(100, 100)));
    // A real JPEG just above the root. The link and the "../" entry that lead to it therefore name
    // an existing picture, and leaving them out cannot be put down to a missing file.
    ASSERT_TRUE(zelk::test::writeFile(root_ + "/../outside.jpg", zelk::test::makeJPEG(10, 10)));
    fs::create_symlink(root_ + "/../outside.jpg", root_ + "/Holiday/link.jpg");
    // Of the three event entries, one is a file under the root, one leaves it and one does not
    // exist, so Birthday ends up with a single asset.
    platform::Dictionary plist{
        {"events", platform::Array{platform::Dictionary{
                       {"name", "Birthday"},
                       {"assets", platform::Array{"Camera Roll/IMG_0001.JPG", "../outside.jpg", "Holiday/none.jpg"}}}}},
        {"faces", platform::Array{platform::Dictionary{{"name", "Ann"}, {"assets", platform::Array{"Holiday/beach.jpg"}}}}},
    };
    ASSERT_TRUE(platform::Plist::writeFile(platform::Value(plist), root_ + "/library.plist"));
    // Comes last, so the library is created over a complete tree.
    library_ = PhotoLibrary::create(root_);
  }
  // Without this reset a refusal would carry over into later tests, as TearDown also runs after a
  // failed ASSERT has ended a test early.
  void TearDown() override { PhotoLibrary::setAccessRefused(std::nullopt); }

  // Uses EXPECT throughout, because ASSERT cannot be used in a function that returns a value.
  std::vector<Ref<PhotoAssetGroup>> groups(unsigned types) {
    Collector collector;
    library_->enumerateGroups(types, collector.groupStep(), collector.failureStep());
    EXPECT_TRUE(collector.wait());
    EXPECT_FALSE(collector.failure);
    return collector.groups;
  }

  // Null stands for not found. A failed request gives null as well, since only the end of the wait
  // is checked.
  Ref<PhotoAsset> asset(const std::string& url) {
    Collector collector;
    library_->assetForURL(url, collector.assetStep(), collector.failureStep());
    EXPECT_TRUE(collector.wait());
    return collector.asset;
  }

  std::string root_;
  Ref<PhotoLibrary> library_;
};

std::vector<std::string> names(const std::vector<Ref<PhotoAssetGroup>>& groups) {
  std::vector<std::string> out;
  for (auto& g : groups) out.push_back(g->name());
  return out;
}

}  // namespace

TEST_F(PhotoLibraryTest, GroupsOfEachKind) {
  struct Case {
    unsigned types;
    std::vector<std::string> names;
  };
  // Folders come first, then events, then faces; later tests index into this order. 18 and 50
  // differ only by 32 and expect the same three folders, so that extra bit adds no group.
  const Case cases[] = {
      {platform::kPhotoGroupAll, {"Camera Roll", "Empty", "Holiday", "Birthday", "Ann"}},
      {18, {"Camera Roll", "Empty", "Holiday"}},
      {50, {"Camera Roll", "Empty", "Holiday"}},
      {platform::kPhotoGroupSavedPhotos, {"Camera Roll"}},
      {platform::kPhotoGroupEvent, {"Birthday"}},
      {platform::kPhotoGroupFaces, {"Ann"}},
      {platform::kPhotoGroupPhotoStream, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(groups(c.types)), c.names) << c.types;
}

TEST_F(PhotoLibraryTest, AssetsAreTheMediaFilesInNameOrder) {
  // Indices follow the order of the previous test: 0 Camera Roll, 1 Empty, 2 Holiday, 3 Birthday,
  // 4 Ann.
  auto all = groups(platform::kPhotoGroupAll);
  ASSERT_EQ(all.size(), 5u);
  auto& roll = all[0];
  EXPECT_EQ(roll->type(), platform::kPhotoGroupSavedPhotos);
  // Four files lie in the folder, but notes.txt is not media.
  ASSERT_EQ(roll->numberOfAssets(), 3u);
  EXPECT_EQ(roll->assets()[0]->relativePath(), "Camera Roll/IMG_0001.JPG");
  EXPECT_EQ(roll->assets()[0]->type(), platform::PhotoAssetType::photo);
  EXPECT_EQ(roll->assets()[1]->type(), platform::PhotoAssetType::photo);
  EXPECT_EQ(roll->assets()[2]->type(), platform::PhotoAssetType::video);
  // The symbolic link is no asset; neither are paths that leave the root or name nothing.
  ASSERT_EQ(all[2]->numberOfAssets(), 1u);
  EXPECT_EQ(all[2]->assets()[0]->relativePath(), "Holiday/beach.jpg");
  EXPECT_EQ(all[1]->numberOfAssets(), 0u);
  EXPECT_FALSE(all[1]->posterImage());
  ASSERT_EQ(all[3]->numberOfAssets(), 1u);
  EXPECT_EQ(all[3]->type(), platform::kPhotoGroupEvent);
  EXPECT_EQ(all[3]->assets()[0]->relativePath(), "Camera Roll/IMG_0001.JPG");
  // Enumeration ends with null.
  std::vector<Ref<PhotoAsset>> seen;
  all[0]->enumerateAssets([&](const Ref<PhotoAsset>& a) { seen.push_back(a); });
  // Three assets and the closing null.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen.back());
}

TEST_F(PhotoLibraryTest, IdentifiersAreStableAndURLsRoundTrip) {
  auto first = groups(platform::kPhotoGroupSavedPhotos)[0]->assets()[0];
  // A second library over the same root must arrive at the same identifiers, so they may not live
  // only in one instance's memory.
  auto again = PhotoLibrary::create(root_);
  Collector collector;
  again->enumerateGroups(platform::kPhotoGroupSavedPhotos, collector.groupStep(), collector.failureStep());
  ASSERT_TRUE(collector.wait());
  EXPECT_EQ(collector.groups[0]->assets()[0]->identifier(), first->identifier());
  EXPECT_EQ(collector.groups[0]->identifier(), groups(platform::kPhotoGroupSavedPhotos)[0]->identifier());
  // The length of a UUID as text: 32 hex digits and 4 hyphens.
  EXPECT_EQ(first->identifier().size(), 36u);
  EXPECT_EQ(first->url(), "assets-library://asset/asset.JPG?id=" + first->identifier() + "&ext=JPG");
  EXPECT_EQ(PhotoLibrary::queryItem(first->url(), "ext"), "JPG");

  auto found = asset(first->url());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path(), first->path());
  // The extension is compared without case; another id or none finds nothing.
  EXPECT_TRUE(asset("assets-library://asset/asset.jpg?id=" + first->identifier() + "&ext=jpg"));
  // The identifier is right and the extension wrong: both have to match.
  EXPECT_FALSE(asset("assets-library://asset/asset.PNG?id=" + first->identifier() + "&ext=PNG"));
  EXPECT_FALSE(asset("assets-library://asset/asset.JPG?id=00000000-0000-0000-0000-000000000000&ext=JPG"));
  EXPECT_FALSE(asset("assets-library://asset/asset.JPG?ext=JPG"));
  // Identifier and extension are right here, so the lookup has to fail because of the rest of the
  // URL.
  EXPECT_FALSE(asset("http://example.invalid/?id=" + first->identifier() + "&ext=JPG"));

  // The album kind leaves out the camera roll, so index 0 is Empty and index 1 is Holiday.
  auto holiday = groups(platform::kPhotoGroupAlbum)[1];
  Collector lookup;
  library_->groupForURL(holiday->url(), lookup.oneGroup(), lookup.failureStep());
  ASSERT_TRUE(lookup.wait());
  ASSERT_EQ(lookup.groups.size(), 1u);
  EXPECT_EQ(lookup.groups[0]->name(), "Holiday");
  Collector missing;
  // An unknown identifier still has to produce an answer, or the wait below would time out.
  library_->groupForURL("assets-library://group/?id=nothing", missing.oneGroup(), missing.failureStep());
  ASSERT_TRUE(missing.wait());
  EXPECT_TRUE(missing.groups.empty());
}

TEST_F(PhotoLibraryTest, RepresentationFactsAndRanges) {
  auto roll = groups(platform::kPhotoGroupSavedPhotos)[0];
  auto photo = roll->assets()[0];
  EXPECT_EQ(photo->orientation(), 6);
  // 2020-01-02 03:04:05 taken as UTC: 1577836800 for the start of 2020, plus 86400 for one day,
  // plus 11045 for the time of day.
  EXPECT_EQ(photo->date().timeIntervalSince1970(), 1577934245.0);
  auto rep = photo->defaultRepresentation();
  ASSERT_TRUE(rep);
  // Width and height are swapped against the stored 640 x 480, because orientation 6 shows the
  // picture a quarter turn round.
  EXPECT_EQ(rep->dimensions(), (platform::ImageSize{480, 640}));
  EXPECT_EQ(rep->size(), std::filesystem::file_size(photo->path()));
  auto head = rep->getBytes(0, 2);
  ASSERT_TRUE(head);
  // FF D8 opens a JPEG, and the D9 checked below is the last byte of its end marker, so both ends
  // of the file are read from the right place.
  EXPECT_EQ(*head, (platform::Bytes{0xFF, 0xD8}));
  // Asks for 1000 bytes where 100 are left: the range is cut at the end of the file instead of
  // failing.
  auto tail = rep->getBytes(rep->size() - 100, 1000);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->size(), 100u);
  EXPECT_EQ(tail->back(), 0xD9);
  // Starting beyond the end gives an empty buffer, not a missing one.
  EXPECT_TRUE(rep->getBytes(rep->size() + 10, 10)->empty());

  // Without EXIF the date is the file's modification time.
  auto png = roll->assets()[1];
  // SetUp has just written the file, so its modification time lies within a minute of now.
  EXPECT_NEAR(png->date().timeIntervalSince1970(), platform::Date::now().timeIntervalSince1970(), 60);
  EXPECT_EQ(png->defaultRepresentation()->dimensions(), (platform::ImageSize{30, 20}));

  auto video = roll->assets()[2];
  auto info = video->mediaInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->videoCodec, "mpeg4");
  EXPECT_EQ(info->audioCodec, "aac");
  EXPECT_EQ(info->audioChannels, 2);
  EXPECT_EQ(video->defaultRepresentation()->dimensions(), (platform::ImageSize{64, 48}));
  EXPECT_FALSE(video->thumbnail());
}

TEST_F(PhotoLibraryTest, ThumbnailsAreSquareAndUpright) {
  auto photo = groups(platform::kPhotoGroupSavedPhotos)[0]->assets()[0];
  auto thumb = photo->thumbnail();
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width(), 150);
  EXPECT_EQ(thumb->height(), 150);
  // Orientation 1 means that the pixels themselves have been turned, so whoever draws them has
  // nothing left to rotate.
  EXPECT_EQ(thumb->orientation(), 1);
  // The upright picture is 480 wide, 640 high; its middle square still shows
  // the top-left quadrant's colour at the top left.
  const auto* p = &thumb->pixels()[(10 * 150 + 10) * 4];
  const auto want = zelk::test::quadrantColor(0, 0);
  // The tolerance leaves room for JPEG loss and scaling.
  EXPECT_NEAR(p[0], want.r, 40);
  EXPECT_NEAR(p[2], want.b, 40);
  EXPECT_TRUE(groups(platform::kPhotoGroupSavedPhotos)[0]->posterImage());
}

TEST_F(PhotoLibraryTest, RefusedAccessFailsEveryRequest) {
  PhotoLibrary::setAccessRefused(true);
  Collector groupsRequest, assetRequest, groupRequest;
  library_->enumerateGroups(platform::kPhotoGroupAll, groupsRequest.groupStep(), groupsRequest.failureStep());
  // Nothing in the tree has the id x, so a library that searched before checking access would
  // answer not found instead of failing.
  library_->assetForURL("assets-library://asset/asset.JPG?id=x&ext=JPG", assetRequest.assetStep(),
                        assetRequest.failureStep());
  library_->groupForURL("assets-library://group/?id=x", groupRequest.oneGroup(), groupRequest.failureStep());
  for (auto* c : {&groupsRequest, &assetRequest, &groupRequest}) {
    ASSERT_TRUE(c->wait());
    ASSERT_TRUE(c->failure);
    EXPECT_EQ(c->failure->code(), platform::kPhotoLibraryAccessDenied);
    EXPECT_TRUE(c->groups.empty());
  }
}

TEST_F(PhotoLibraryTest, AnswersNeverArriveOnTheCallingThread) {
  Collector collector;
  library_->enumerateGroups(platform::kPhotoGroupSavedPhotos, collector.groupStep(), collector.failureStep());
  ASSERT_TRUE(collector.wait());
  EXPECT_NE(collector.answeredOn, std::this_thread::get_id());
}

TEST_F(PhotoLibraryTest, AHundredMegapixelPhotoHasNoThumbnailAndCostsNoMemory) {
  // The fuzzer's file as found (its signature lacks the first byte) and
  // repaired into a valid PNG that declares 10,000 x 10,000 pixels.
  std::ifstream in(zelk::test::fixturePath("platform/images/photo-100-megapixel.png"), std::ios::binary);
  platform::Bytes found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing fixture would give an empty buffer, and the missing thumbnails below would then
  // prove nothing.
  ASSERT_FALSE(found.empty());
  platform::Bytes repaired = found;
  repaired.insert(repaired.begin(), 0x89);
  namespace fs = std::filesystem;
  fs::create_directories(root_ + "/Huge");
  ASSERT_TRUE(zelk::test::writeFile(root_ + "/Huge/as-found.png", found));
  ASSERT_TRUE(zelk::test::writeFile(root_ + "/Huge/repaired.png", repaired));
  // Created again now that the Huge folder exists; groups() goes through this instance.
  library_ = PhotoLibrary::create(root_);
  std::vector<Ref<PhotoAsset>> assets;
  for (auto& group : groups(platform::kPhotoGroupAll))
    if (group->name() == "Huge") assets = group->assets();
  // The damaged file is listed too. In name order it comes first, so assets[1] is the repaired
  // one.
  ASSERT_EQ(assets.size(), 2u);
  for (auto& asset : assets) EXPECT_FALSE(asset->thumbnail()) << asset->url();
  auto representation = assets[1]->defaultRepresentation();
  ASSERT_TRUE(representation);
  // At four bytes a pixel the decoded picture would take 10,000 * 10,000 * 4 = 400,000,000 bytes.
  // It is refused even when the caller wants just 100 x 100, as the next check shows.
  EXPECT_FALSE(representation->fullResolutionImage());
  EXPECT_FALSE(representation->imageFittingSize({100, 100}));
}

namespace {

// Saves `image` and waits (pumping the main loop, where the answer comes).
std::pair<std::optional<std::string>, std::optional<platform::Error>> save(PhotoLibrary& library,
                                                                          Ref<platform::Image> image) {
  // Needs no lock, because the answer arrives on the main thread while runUntil pumps its loop.
  bool done = false;
  std::pair<std::optional<std::string>, std::optional<platform::Error>> result;
  library.writeImageToSavedPhotosAlbum(std::move(image), [&](const std::optional<std::string>& path,
                                                             const std::optional<platform::Error>& error) {
    EXPECT_TRUE(platform::RunLoop::isMainThread());
    result = {path, error};
    done = true;
  });
  EXPECT_TRUE(zelk::test::runUntil([&] { return done; }, 10));
  return result;
}

}  // namespace

TEST_F(PhotoLibraryTest, SavedImagesGoIntoTheCameraRollUnderNewNames) {
  // 8 x 6 pixels at four bytes each make 192 bytes, each set to 200.
  auto image = platform::Image::withPixels(8, 6, platform::Bytes(8 * 6 * 4, 200));
  auto first = save(*library_, image);
  ASSERT_FALSE(first.second);
  // After the roll's highest number (IMG_0003.MP4), whatever the extension.
  EXPECT_EQ(first.first, "Camera Roll/IMG_0004.JPG");
  auto second = save(*library_, image);
  EXPECT_EQ(second.first, "Camera Roll/IMG_0005.JPG");
  auto back = platform::Image::withContentsOfFile(root_ + "/Camera Roll/IMG_0004.JPG");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width(), 8u);
  auto roll = groups(platform::kPhotoGroupSavedPhotos);
  ASSERT_EQ(roll.size(), 1u);
  // Three media files from SetUp and the two just saved.
  EXPECT_EQ(roll[0]->assets().size(), 5u);
  // Refused access or nothing to write: an error, no file.
  PhotoLibrary::setAccessRefused(true);
  auto refused = save(*library_, image);
  ASSERT_TRUE(refused.second);
  EXPECT_EQ(refused.second->code(), platform::kPhotoLibraryAccessDenied);
  // Lifted first, so that the next error comes from the missing image and not from refused access.
  PhotoLibrary::setAccessRefused(std::nullopt);
  auto nothing = save(*library_, nullptr);
  EXPECT_TRUE(nothing.second);
  EXPECT_FALSE(nothing.first);
  // 0006 is the name the next save would take; neither failed attempt may leave a file there.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/Camera Roll/IMG_0006.JPG"));
}
