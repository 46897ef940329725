// Shuffle and repeat of play queues: kept per media type in the user
// defaults, the local reorder, and the notifications from a background queue.
#include "playqueues/JXCPlayQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/JXCMediaObject.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "tests/playqueues/PlayQueueTestSupport.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using platform::Dictionary;
using platform::Value;
using zelk::test::runUntil;
using zelk::test::mediaItem;
using zelk::test::XMLSnippet;

namespace {

// Checks shuffle and repeat through the queue's getters, the dictionaries in the user defaults,
// the order of the item keys and the notifications. The fixture empties both mode dictionaries
// before and after each test, because the modes live in the shared defaults and would otherwise
// carry over. Queues get their media type either from queueOf or from the items loaded into them.
// Notifications come from a background queue, so a test has to pump the main loop with runUntil or
// settle before it reads a count. Internet reachability starts as false, which makes shuffling
// local until a test switches it on.
std::vector<Ref<JXCMediaObject>> tracks(const std::vector<std::string>& keys) {
  std::vector<Ref<JXCMediaObject>> list;
  for (const auto& key : keys) list.push_back(mediaItem("<Track key=\"" + key + "\"/>"));
  return list;
}

std::vector<std::string> keysOf(const JXCPlayQueue& queue) { return zelk::test::keysOf(queue.allObjects()); }

// Counts one notification and remembers whether it came off the main thread.
class Posts {
 public:
  explicit Posts(std::string_view name)
      : token_(platform::NotificationCenter::defaultCenter().addObserver(
            name, [this](const platform::Notification& n) {
              offMain_ = !platform::RunLoop::isMainThread();
              objectless_ = n.object == nullptr;
              // Raised last, after both flags are stored, so a test that has seen the new count
              // also reads the flags of that same post.
              ++count_;
            })) {}
  int count() const { return count_; }
  bool offMain() const { return offMain_; }
  bool objectless() const { return objectless_; }

 private:
  std::atomic<int> count_{0};
  std::atomic<bool> offMain_{false};
  std::atomic<bool> objectless_{false};
  // Declared last, so it is built after the atomics the callback writes to and destroyed before
  // them. The callback captures this, so a Posts object has to stay where it was built.
  platform::ObserverToken token_;
};

// Lets posts queued on the background queue arrive.
void settle() { platform::RunLoop::main().runFor(platform::Seconds(0.05)); }

class PlayQueueModesTest : public ::testing::Test {
 protected:
  zelk::test::ScopedConnectivity connectivity_{false};
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    zelk::test::clearStoredModes();
  }
  // Sets the type on an empty queue, so mediaType() has only the stored type to go by and no items
  // that could override it.
  static Ref<JXCPlayQueue> queueOf(JXCPlayQueueMediaType type) {
    auto queue = makeRef<JXCPlayQueue>();
    queue->setMediaType(type);
    return queue;
  }
  // A missing dictionary reads as an empty one. The result is a copy, so indexing it with a key
  // that isn't there can't write to the defaults.
  static Dictionary stored(std::string_view key) {
    return platform::UserDefaults::standard().dictionaryForKey(key).value_or(Dictionary());
  }
};

TEST_F(PlayQueueModesTest, ClassSetUpSeedsTheStoredDictionaries) {
  auto& defaults = platform::UserDefaults::standard();
  // The queue is dropped at once. Creating it is all that is needed for the identification records
  // below to exist.
  makeRef<JXCPlayQueue>();
  EXPECT_TRUE(defaults.dictionaryForKey(JXShuffleModeKey));
  EXPECT_TRUE(defaults.dictionaryForKey(JXRepeatModeKey));
  for (const char* key :
       {"kPlayQueueAudioIdentificationKey", "kPlayQueuePhotoIdentificationKey", "kPlayQueueVideoIdentificationKey"}) {
    auto record = defaults.dictionaryForKey(key);
    ASSERT_TRUE(record) << key;
    // Only the presence of the entry is checked, not its value.
    EXPECT_TRUE(record->count("kPlayQueueActiveKey")) << key;
  }
}

TEST_F(PlayQueueModesTest, MediaTypeAndItsText) {
  struct Case {
    JXCPlayQueueMediaType stored;
    JXCPlayQueueMediaType type;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {JXCPlayQueueMediaType::audio, JXCPlayQueueMediaType::audio, "audio"},
      {JXCPlayQueueMediaType::photo, JXCPlayQueueMediaType::photo, "photo"},
      {JXCPlayQueueMediaType::video, JXCPlayQueueMediaType::video, "video"},
      {JXCPlayQueueMediaType::none, JXCPlayQueueMediaType::none, std::nullopt},
      {static_cast<JXCPlayQueueMediaType>(0), JXCPlayQueueMediaType::none, std::nullopt},
  };
  // The stored and the expected type are separate columns because of the last row: a raw 0 has to
  // read back as none, and like none it has no text.
  for (const auto& c : cases) {
    auto queue = queueOf(c.stored);
    EXPECT_EQ(queue->mediaType(), c.type);
    EXPECT_EQ(queue->typeAsString(), c.text);
  }
  // Items decide over the stored type.
  auto queue = queueOf(JXCPlayQueueMediaType::audio);
  queue->setAllObjects({mediaItem("<Video key=\"/v\"/>")});
  EXPECT_EQ(queue->mediaType(), JXCPlayQueueMediaType::video);
}

TEST_F(PlayQueueModesTest, ModesArePerMediaTypeAndANewQueueStartsWithThem) {
  auto audio = queueOf(JXCPlayQueueMediaType::audio);
  audio->setShuffle(1);
  audio->setRepeat(JXCRepeatMode::one);
  EXPECT_EQ(stored(JXShuffleModeKey)["audio"], Value(1));
  // Repeat is stored as a number under the type's text, so "one" appears as 2.
  EXPECT_EQ(stored(JXRepeatModeKey)["audio"], Value(2));

  auto another = queueOf(JXCPlayQueueMediaType::audio);
  // This queue never had a mode set. Its answers can only come from what the first audio queue
  // left in the defaults.
  EXPECT_EQ(another->shuffle(), 1);
  EXPECT_EQ(another->repeat(), JXCRepeatMode::one);
  auto video = queueOf(JXCPlayQueueMediaType::video);
  // There is no "video" entry at this point, and a missing entry reads as 0 for shuffle and off
  // for repeat.
  EXPECT_EQ(video->shuffle(), 0);
  EXPECT_EQ(video->repeat(), JXCRepeatMode::off);

  // A queue without a type text has nowhere to keep them.
  auto none = queueOf(JXCPlayQueueMediaType::none);
  none->setShuffle(1);
  EXPECT_EQ(none->shuffle(), 0);
  // The one entry is "audio" from above, so the queue without a type added none of its own.
  EXPECT_EQ(stored(JXShuffleModeKey).size(), 1u);
}

TEST_F(PlayQueueModesTest, RepeatedValuesAreSkippedPerQueueAndChangesPostFromTheBackground) {
  Posts shuffles(JXShuffleModeDidChange);
  Posts repeats(JXRepeatModeDidChange);
  auto queue = queueOf(JXCPlayQueueMediaType::audio);

  // The stored value is 0, yet a new queue's first call goes through.
  queue->setShuffle(0);
  ASSERT_TRUE(runUntil([&] { return shuffles.count() == 1; }));
  EXPECT_TRUE(shuffles.offMain());
  EXPECT_TRUE(shuffles.objectless());
  queue->setShuffle(0);
  // Gives a wrong second post time to arrive. Without the wait the count would still be 1 even if
  // the repeated call had posted.
  settle();
  EXPECT_EQ(shuffles.count(), 1);

  queue->setRepeat(JXCRepeatMode::all);
  ASSERT_TRUE(runUntil([&] { return repeats.count() == 1; }));
  EXPECT_TRUE(repeats.offMain());
  queue->setRepeat(JXCRepeatMode::all);
  settle();
  EXPECT_EQ(repeats.count(), 1);
  EXPECT_EQ(queue->repeat(), JXCRepeatMode::all);

  // The memory is the queue's own: a value stored by another queue does not
  // make this one skip.
  queueOf(JXCPlayQueueMediaType::audio)->setRepeat(JXCRepeatMode::off);
  // This queue last set "all", so the call is skipped although the defaults now hold "off", and
  // repeat() reads "off" from there. The next value, "one", differs from the remembered "all" and
  // is written.
  queue->setRepeat(JXCRepeatMode::all);
  EXPECT_EQ(queue->repeat(), JXCRepeatMode::off);
  queue->setRepeat(JXCRepeatMode::one);
  EXPECT_EQ(queue->repeat(), JXCRepeatMode::one);
}

TEST_F(PlayQueueModesTest, LocalShuffleReordersAndOffRestoresTheOrderBeforeIt) {
  const std::vector<std::string> keys = {"/library/metadata/100", "/library/metadata/99", "/library/metadata/7",
                                         "/library/metadata/55",  "/library/metadata/3",  "/library/metadata/42",
                                         "/library/metadata/12",  "/library/metadata/8"};
  auto queue = makeRef<JXCPlayQueue>();
  queue->setAllObjects(tracks(keys));
  // No type was set. The tracks alone make this an audio queue, which gives the modes a place to
  // be stored.
  ASSERT_EQ(queue->mediaType(), JXCPlayQueueMediaType::audio);

  queue->setShuffle(0);  // not shuffled yet: nothing moves
  EXPECT_EQ(keysOf(*queue), keys);
  EXPECT_FALSE(queue->wasShuffled());

  queue->setShuffle(1);
  EXPECT_TRUE(queue->wasShuffled());
  auto shuffled = keysOf(*queue);
  // Both lists are sorted before comparing, so the check is that no item is lost or doubled. It
  // demands no particular order from the shuffle.
  std::sort(shuffled.begin(), shuffled.end());
  auto sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(shuffled, sorted);  // the same items

  // Off gives back the loaded order, not the key-text order (where ".../100"
  // would come before ".../99" and ".../12" before ".../3").
  queue->setShuffle(0);
  EXPECT_FALSE(queue->wasShuffled());
  EXPECT_EQ(keysOf(*queue), keys);
}

TEST_F(PlayQueueModesTest, EditsWhileShuffledSurviveTurningShuffleOff) {
  auto queue = makeRef<JXCPlayQueue>();
  queue->setAllObjects(tracks({"/a", "/b", "/c", "/d", "/e"}));
  queue->setShuffle(1);
  // One item goes, one arrives while shuffled.
  ASSERT_TRUE(queue->deleteObject(queue->allObjects()[queue->indexOfMediaObjectWithKey("/c")]));
  auto objects = queue->allObjects();
  objects.push_back(mediaItem("<Track key=\"/z\"/>"));
  // The list handed back is the shuffled one without /c and with /z at its end. Turning shuffle
  // off must then sort the four known items into their loaded order and put /z, which that order
  // doesn't know, after them.
  queue->setAllObjects(objects);
  queue->setShuffle(0);
  EXPECT_EQ(keysOf(*queue), (std::vector<std::string>{"/a", "/b", "/d", "/e", "/z"}));

  // A second round remembers the order it started from.
  queue->setShuffle(1);
  queue->setShuffle(2);  // any value but 1 is off
  EXPECT_EQ(keysOf(*queue), (std::vector<std::string>{"/a", "/b", "/d", "/e", "/z"}));
}

TEST_F(PlayQueueModesTest, OnlineServerQueueWithoutUpNextKeepsTheServersOrder) {
  connectivity_.setInternetReachable(true);

  const std::vector<std::string> keys = {"/b", "/a", "/d", "/c", "/f", "/e", "/h", "/g"};
  auto queue = makeRef<JXCPlayQueue>();
  queue->setAllObjects(tracks(keys));
  // An id and a version together are what the test gives a queue to make createdOnServer() true.
  queue->setIden(42);
  queue->setVersion(1);
  ASSERT_TRUE(queue->createdOnServer());
  queue->setShuffle(1);
  // The mode is kept even though the items stay where they are and the queue doesn't count as
  // shuffled.
  EXPECT_EQ(queue->shuffle(), 1);
  EXPECT_EQ(keysOf(*queue), keys);
  EXPECT_FALSE(queue->wasShuffled());

  // With items in Up Next the reorder is local again.
  auto withUpNext = makeRef<JXCPlayQueue>();
  withUpNext->setAllObjects(tracks(keys));
  withUpNext->setIden(43);
  withUpNext->setVersion(1);
  withUpNext->setUpNextObjects(tracks({"/b"}));
  EXPECT_FALSE(withUpNext->canToggleShuffle());
  // The defaults already hold 1 for audio from the queue above. The call still takes effect,
  // because repeated values are skipped per queue and this is the queue's first call. That
  // canToggleShuffle() is false doesn't stop setShuffle either.
  withUpNext->setShuffle(1);
  EXPECT_TRUE(withUpNext->wasShuffled());

  // Offline the reorder is local too.
  connectivity_.setInternetReachable(false);
  // A fresh queue is needed, since one that had already been given 1 would skip the call. It is
  // set up like the first queue, so reachability is the only difference.
  auto offline = makeRef<JXCPlayQueue>();
  offline->setAllObjects(tracks(keys));
  offline->setIden(44);
  offline->setVersion(1);
  offline->setShuffle(1);
  EXPECT_TRUE(offline->wasShuffled());
}

TEST_F(PlayQueueModesTest, CompatibleObjectsFollowTheQueueType) {
  struct Case {
    JXCPlayQueueMediaType queue;
    const char* xml;
    bool compatible;
  };
  const Case cases[] = {
      {JXCPlayQueueMediaType::audio, "<Track/>", true},
      {JXCPlayQueueMediaType::audio, "<Directory type=\"album\"/>", true},
      {JXCPlayQueueMediaType::audio, "<Directory type=\"artist\"/>", true},
      {JXCPlayQueueMediaType::audio, "<Directory type=\"season\"/>", false},
      {JXCPlayQueueMediaType::video, "<Video/>", true},
      {JXCPlayQueueMediaType::video, "<Directory type=\"show\"/>", true},
      {JXCPlayQueueMediaType::video, "<Directory type=\"season\"/>", true},
      {JXCPlayQueueMediaType::video, "<Track/>", false},
      {JXCPlayQueueMediaType::photo, "<Photo/>", true},
      {JXCPlayQueueMediaType::photo, "<Directory type=\"photo\"/>", true},
      {JXCPlayQueueMediaType::photo, "<Directory type=\"album\"/>", false},
      {JXCPlayQueueMediaType::none, "<Directory type=\"album\"/>", false},
  };
  // The Directory rows differ only in their type attribute: an album fits audio but neither photo
  // nor none, and a season fits video but not audio.
  for (const auto& c : cases) {
    XMLSnippet snippet(c.xml);
    auto object = std::dynamic_pointer_cast<JXCBaseObject>(JXCObject::objectForXMLElement(snippet.root()));
    ASSERT_NE(object, nullptr) << c.xml;
    EXPECT_EQ(queueOf(c.queue)->typeIsCompatibleWithObject(object), c.compatible) << c.xml;
  }
  // Null counts as incompatible and must not be dereferenced.
  EXPECT_FALSE(queueOf(JXCPlayQueueMediaType::audio)->typeIsCompatibleWithObject(nullptr));
}

}  // namespace
