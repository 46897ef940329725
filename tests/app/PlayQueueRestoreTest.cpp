// The services start-up installs between the play-queue group, the
// play-queue manager and the action center: a queue restored from its saved
// record is read again from its server and resumes on the player.
#include <gtest/gtest.h>

#include <atomic>

#include "app/JXNavigationController.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerConnection.h"
#include "servers/JXConfigSettings.h"
#include "tests/playqueues/PlayQueueServerFake.h"

using zelk::test::FakeMediaServer;
using zelk::test::runUntil;

namespace {

// Saves a video queue as the active record, lets a new player fetch it from a fake media server,
// and checks which item reaches the player's connection. The connection stands in for a playback
// device: its play reports success, keeps the item's key and adds to a counter. The key is written
// before the counter goes up, so a test that waits on the counter can then read the key.
class CountingConnection : public JXCPlayerConnection {
 public:
  long priority() const override { return 10; }
  std::optional<std::string> identifier() const override { return std::string("restore-box"); }
  std::optional<std::string> friendlyName() const override { return std::string("Restore Box"); }
  bool play(const Ref<JXCBaseObject>& item, const Ref<JXCTranscodeParameters>&, platform::Error*) override {
    if (item) played = item->key().value_or("");
    ++plays;
    return true;
  }
  std::atomic<int> plays{0};
  std::string played;
};

}  // namespace

TEST(PlayQueueRestoreTest, ARestoredQueueIsReadAgainAndResumesThroughTheActionCenter) {
  FakeMediaServer fake;
  ASSERT_TRUE(fake.started());
  zelk::test::ScopedConnectivity online(true);
  auto server = fake.record("srv-restore");
  JXConfigSettings::sharedInstance()->setServers({server});
  makeRef<JXCPlayQueue>();
  // Marks the audio and photo records inactive, leaving the video record saved below as the one to
  // restore.
  for (const char* key : {"kPlayQueueAudioIdentificationKey", "kPlayQueuePhotoIdentificationKey"})
    platform::UserDefaults::standard().setObject(key, platform::Dictionary{{"kPlayQueueActiveKey", false}});
  auto saved = makeRef<JXCPlayQueue>();
  saved->setMediaType(JXCPlayQueueMediaType::video);
  saved->setIden(12);
  saved->setVersion(1);
  saved->setServer(server);
  saved->savePlayQueueAsActive(true);

  auto player = JXCPlayer::create();
  auto box = std::make_shared<CountingConnection>();
  player->addConnection(box);
  player->fetchPlayQueueFromServer();
  ASSERT_TRUE(runUntil([&] { return box->plays.load() == 1; }));
  // Exactly one GET for id 12, the id saved above, shows that the queue was read from the server
  // and not taken from the record alone.
  const auto gets = fake.requestsTo("GET", "/playQueues/12");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_FALSE(gets.front().has("center"));
  // The server's selected item resumes.
  EXPECT_EQ(box->played, "/library/metadata/2");
  ASSERT_NE(player->activePlayQueue(), nullptr);
  EXPECT_EQ(player->activePlayQueue()->iden(), 12);

  // Lets any HUD text go away before the server list is emptied. The result is ignored, so a HUD
  // that stays does not fail the test.
  runUntil([] { return JXNavigationController::mainController()->visibleHUDTexts().empty(); });
  JXConfigSettings::sharedInstance()->setServers({});
  // The settings are shared by the process, so the emptied server list is given its turn on the
  // save queue before the test ends.
  JXConfigSettings::sharedInstance()->saveQueue()->sync([] {});
}
