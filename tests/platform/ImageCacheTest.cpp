/*
 * Checks the image cache, memory in front of a folder of files, mostly by opening a second cache
 * object on the same folder as a restart would. The fixture makes the folder path and open()
 * builds a cache on it, while flat() supplies pictures whose shade identifies them even after JPEG
 * loss. Where an answer has to come from disk, a test reopens the folder or sets the memory limit
 * to zero. Tests that store asynchronously call waitUntilIdle before they read the disk count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Image.h"
#include "platform/ImageCache.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using platform::Image;
using platform::ImageCache;

namespace {

// A flat picture of one colour; opaque or half see-through.
Ref<Image> flat(int width, int height, std::uint8_t shade, std::uint8_t alpha = 255) {
  platform::Bytes rgba;
  rgba.reserve(static_cast<std::size_t>(width) * height * 4);
  // The second channel is the inverse of the shade, so shade 200 gives pixels of {200, 55, 40,
  // alpha}.
  for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {shade, std::uint8_t(255 - shade), 40, alpha});
  return Image::withPixels(width, height, std::move(rgba));
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  return names;
}

std::string contentsOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class ImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = zelk::test::makeTempDir("imagecache") + "/JXImageCache"; }
  // The default of 1 MiB leaves ample room for small flat pictures, so eviction shows only in a
  // test that sets a tighter limit.
  Ref<ImageCache> open(std::uint64_t diskLimit = 1 << 20) {
    auto cache = ImageCache::create("JXImageCache", folder_);
    cache->setDiskByteLimit(diskLimit);
    return cache;
  }
  std::string folder_;
};

}  // namespace

TEST_F(ImageCacheTest, EntriesComeBackAfterARestartUnderHashedNames) {
  const std::string secretKey = "server-1?url=http%3A%2F%2F127.0.0.1%3A32400%2Fphoto%2Fsecret&width=10&height=10";
  {
    // The inner scope lets go of this cache before the folder is opened again, so the later
    // lookups cannot lean on its memory.
    auto cache = open();
    cache->setObject(flat(10, 10, 200), secretKey);
    cache->setObject(flat(8, 4, 30, 128), "see-through");
    EXPECT_EQ(cache->diskEntryCount(), 2u);
  }
  // Nothing on disk names or holds the key.
  for (const auto& name : namesIn(folder_)) {
    // The loop takes whatever is in the folder, so a leftover temporary with its longer name would
    // fail here as well.
    EXPECT_EQ(name.size(), 64u) << name;
    EXPECT_EQ(contentsOf(folder_ + "/" + name).find("secret"), std::string::npos);
  }
  EXPECT_EQ(fs::path(open()->fileForKey(secretKey)).filename().string(), ImageCache::hashOfKey(secretKey));

  auto again = open();
  auto opaque = again->objectForKeyNow(secretKey);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->width(), 10);
  EXPECT_NEAR(opaque->pixels()[0], 200, 4);  // stored as JPEG
  auto clear = again->objectForKeyNow("see-through");
  ASSERT_TRUE(clear);
  // JPEG has no alpha channel, so a picture with alpha 128 can only come back whole from a format
  // that keeps it.
  EXPECT_EQ(clear->pixels(), flat(8, 4, 30, 128)->pixels());  // stored as PNG, exactly
  EXPECT_FALSE(again->objectForKeyNow("never stored"));
}

TEST_F(ImageCacheTest, AKilledWriterLosesNothingItStoredAndLeavesNoHalfEntry) {
  // A real process is needed here: SIGKILL runs no destructors and no exit handlers, so the twenty
  // entries are found later only if setObject had put them in the folder before it returned.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto cache = open();
    for (int i = 0; i < 20; ++i) cache->setObject(flat(16, 16, static_cast<std::uint8_t>(i * 10)), "k" + std::to_string(i));
    // A write cut short by the kill: its temporary is left behind.
    std::ofstream(folder_ + "/." + ImageCache::hashOfKey("k20") + ".tmp-1-1") << "half";
    ::kill(::getpid(), SIGKILL);
    // Reached only if the kill did not work; the child then exits normally and the parent's
    // WIFSIGNALED check fails.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The temporary is old enough to be a leftover.
  const std::string temporary = folder_ + "/." + ImageCache::hashOfKey("k20") + ".tmp-1-1";
  ASSERT_TRUE(fs::exists(temporary));
  fs::last_write_time(temporary, fs::file_time_type::clock::now() - std::chrono::minutes(5));

  auto cache = open();
  EXPECT_EQ(cache->diskEntryCount(), 20u);
  for (int i = 0; i < 20; ++i) {
    auto image = cache->objectForKeyNow("k" + std::to_string(i));
    ASSERT_TRUE(image) << i;
    // Neighbouring shades are 10 apart, so a tolerance of 4 absorbs JPEG loss yet still tells
    // entry 7 (70) from entry 8 (80).
    EXPECT_NEAR(image->pixels()[0], i * 10, 4) << i;
  }
  EXPECT_FALSE(cache->objectForKeyNow("k20"));
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(ImageCacheTest, TheDiskStaysWithinItsLimitLeastRecentlyUsedOutFirstAcrossRestarts) {
  std::uint64_t entrySize = 0;
  {
    auto cache = open();
    cache->setObject(flat(32, 32, 10), "a");
    entrySize = cache->diskBytes();
  }
  ASSERT_GT(entrySize, 0u);
  // The spare half entry allows for small differences in encoded size between shades, while a
  // fourth picture still does not fit.
  const std::uint64_t limit = entrySize * 3 + entrySize / 2;  // room for three
  {
    auto cache = open(limit);
    cache->setObject(flat(32, 32, 20), "b");
    cache->setObject(flat(32, 32, 30), "c");
    cache->setMemoryByteLimit(0);              // answers come from disk
    ASSERT_TRUE(cache->objectForKeyNow("a"));  // a is used again: b is now the oldest
  }
  auto cache = open(limit);
  // The order of use has to outlive the cache object that recorded it: a was stored first but read
  // last, so storing d must push out b and leave a, c and d.
  cache->setObject(flat(32, 32, 40), "d");
  EXPECT_LE(cache->diskBytes(), limit);
  EXPECT_TRUE(cache->objectForKeyNow("a"));
  EXPECT_FALSE(cache->objectForKeyNow("b"));
  EXPECT_TRUE(cache->objectForKeyNow("c"));
  EXPECT_TRUE(cache->objectForKeyNow("d"));
  // An entry larger than the whole limit is not kept on disk.
  cache->setDiskByteLimit(16);
  // Lowering the limit must be enough to clear the folder, with no further store to set the
  // eviction off.
  EXPECT_EQ(cache->diskEntryCount(), 0u);
}

TEST_F(ImageCacheTest, AnEntryThatDoesNotDecodeOrIsTooLargeIsAMissAndGoes) {
  auto cache = open(64 << 20);
  cache->setObject(flat(4, 4, 1), "broken");
  cache->setObject(flat(4, 4, 1), "huge");
  cache->setMemoryByteLimit(0);
  // Both files are replaced behind the cache's back, at the paths it uses itself, so the entries
  // look present until they are read.
  std::ofstream(cache->fileForKey("broken"), std::ios::binary | std::ios::trunc) << "not a picture";
  fs::copy_file(zelk::test::fixturePath("platform/images/photo-100-megapixel.png"), cache->fileForKey("huge"),
                fs::copy_options::overwrite_existing);
  auto reopened = open(64 << 20);
  // A failed decode has to remove the file and its share of the count too, or the same bad entry
  // would be tried on every lookup.
  EXPECT_FALSE(reopened->objectForKeyNow("broken"));
  EXPECT_FALSE(reopened->objectForKeyNow("huge"));
  EXPECT_FALSE(fs::exists(cache->fileForKey("broken")));
  EXPECT_FALSE(fs::exists(cache->fileForKey("huge")));
  EXPECT_EQ(reopened->diskEntryCount(), 0u);
}

TEST_F(ImageCacheTest, EveryLookupAnswersOnceOnTheCachesQueue) {
  auto cache = open();
  cache->setObject(flat(4, 4, 1), "there");
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, int> answers;
  std::map<std::string, bool> found;
  std::atomic<bool> onCaller{false};
  const auto caller = std::this_thread::get_id();
  for (const char* key : {"there", "absent"})
    cache->objectForKey(key, [&](ImageCache&, const std::string& k, const Ref<Image>& image) {
      if (std::this_thread::get_id() == caller) onCaller = true;
      std::lock_guard lock(mutex);
      ++answers[k];
      found[k] = image != nullptr;
      changed.notify_all();
    });
  cache->waitUntilIdle();
  // Locked only after waitUntilIdle, because the callbacks take the same mutex and holding it
  // while waiting for them could hang the test.
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return answers.size() == 2; }));
  EXPECT_EQ(answers["there"], 1);
  EXPECT_EQ(answers["absent"], 1);
  EXPECT_TRUE(found["there"]);
  EXPECT_FALSE(found["absent"]);
  EXPECT_FALSE(onCaller);
}

TEST_F(ImageCacheTest, RemoveAllEmptiesMemoryAndDisk) {
  auto cache = open();
  cache->setObject(flat(4, 4, 1), "one");
  cache->setObjectAsync(flat(4, 4, 2), "two");
  cache->setObjectAsync(nullptr, "nothing");
  cache->waitUntilIdle();
  // Three stores but two entries: storing a null image adds nothing.
  EXPECT_EQ(cache->diskEntryCount(), 2u);
  cache->removeAllObjects();
  EXPECT_EQ(cache->diskEntryCount(), 0u);
  EXPECT_EQ(cache->memoryBytes(), 0u);
  EXPECT_FALSE(cache->objectForKeyNow("one"));
  // Looks at the folder itself, so it also catches files that the cache's own count leaves out.
  for (const auto& name : namesIn(folder_)) ADD_FAILURE() << "left behind: " << name;
}

TEST_F(ImageCacheTest, AnAsynchronousStoreIsInMemoryBeforeItReturns) {
  auto cache = open();
  const auto picture = flat(4, 4, 3);
  cache->setObjectAsync(picture, "three");
  // Found at once, memory only, before the disk write has run.
  EXPECT_EQ(cache->objectInMemoryForKey("three"), picture);
  EXPECT_FALSE(cache->objectInMemoryForKey("four"));
  cache->setObjectAsync(nullptr, "nothing");
  EXPECT_FALSE(cache->objectInMemoryForKey("nothing"));
  cache->waitUntilIdle();
  EXPECT_EQ(cache->diskEntryCount(), 1u);
  // After a restart the disk has it.
  auto again = open();
  // Asked before objectForKeyNow, which may bring the picture into memory and so spoil this check.
  EXPECT_FALSE(again->objectInMemoryForKey("three"));
  EXPECT_TRUE(again->objectForKeyNow("three"));
}
