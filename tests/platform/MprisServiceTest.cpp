// The desktop's media-player interface on a private bus: a dbus-daemon of
// the test's own (killed at the end), the service on it, and an sd-bus
// client calling the interface's methods and reading its properties.
#include "platform/MprisService.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/NowPlaying.h"
#include "platform/PushNotifications.h"
#include "platform/RunLoop.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"

using zelk::test::runUntil;

namespace {

constexpr const char* kName = "org.mpris.MediaPlayer2.testplayer";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
// Passed to the service at start as its push interface; it is called on kPushObjectPath, not on
// kPath.
constexpr const char* kPush = "test.app.PushNotifications";

using PrivateBus = zelk::test::PrivateSessionBus;

// Gives a test its own bus, a service on it and a raw client connection. Commands travel from the
// client over the bus to the service, then through the shared RemoteControlEvents into the two
// recording vectors. Now-playing information goes the other way, from the shared info center to
// the properties the client reads.
class MprisServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion here skips the test body, but TearDown still runs, so it has to
    // cope with a client and a service that were never made.
    if (!PrivateBus::available()) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(bus_.start());
    // The info center outlives a test; clearing it makes the service start out stopped and without
    // a track.
    platform::NowPlayingInfoCenter::shared().setNowPlayingInfo(std::nullopt);
    auto& events = platform::RemoteControlEvents::shared();
    // Handlers write under the lock and the accessors copy under it, so the tests need not know
    // which thread delivers an event.
    events.setHandler([this](int subtype) {
      std::lock_guard lock(mutex_);
      events_.push_back(subtype);
    });
    events.setPositionHandler([this](double seconds) {
      std::lock_guard lock(mutex_);
      positions_.push_back(seconds);
    });
    // Without this the commands would be accepted on the bus but dropped before the handlers.
    events.beginReceiving();
    std::string error;
    service_ = platform::MprisService::start({.name = "testplayer",
                                               .identity = "Test Player",
                                               .address = bus_.address(),
                                               .pushInterface = std::string(kPush)},
                                             &error);
    ASSERT_TRUE(service_) << error;
    ASSERT_GE(sd_bus_new(&client_), 0);
    ASSERT_GE(sd_bus_set_address(client_, bus_.address().c_str()), 0);
    // Makes sd-bus introduce itself to the daemon and get a unique name. It has to be set before
    // the start, like the address; without it the connection would count as a direct one to a
    // peer.
    ASSERT_GE(sd_bus_set_bus_client(client_, 1), 0);
    ASSERT_GE(sd_bus_start(client_), 0);
  }
  void TearDown() override {
    if (client_) sd_bus_flush_close_unref(client_);
    service_.reset();
    auto& events = platform::RemoteControlEvents::shared();
    events.endReceiving();
    events.setHandler(nullptr);
    events.setPositionHandler(nullptr);
    // Lets work that is already queued on the main loop run while the fixture still exists. The
    // handlers captured this fixture and are cleared by now, so late events find no handler.
    platform::RunLoop::main().runFor(platform::Seconds(0.02));
    platform::NowPlayingInfoCenter::shared().setNowPlayingInfo(std::nullopt);
  }

  // Calls a method of the player; false with the bus's error text.
  bool call(const char* method, const char* signature = "", int64_t x = 0, const char* track = nullptr) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r;
    // The signature picks the arguments: "x" sends the number, "ox" the track path and then the
    // number, anything else nothing. The call is variadic, so the values passed must have exactly
    // the types the signature names: int64_t for x, a C string for o.
    if (std::strcmp(signature, "x") == 0)
      r = sd_bus_call_method(client_, kName, kPath, kPlayer, method, &error, &reply, "x", x);
    else if (std::strcmp(signature, "ox") == 0)
      r = sd_bus_call_method(client_, kName, kPath, kPlayer, method, &error, &reply, "ox", track, x);
    else
      r = sd_bus_call_method(client_, kName, kPath, kPlayer, method, &error, &reply, "");
    // Copied before the error is freed, since the text belongs to it. A successful call leaves the
    // string empty.
    lastError_ = error.message ? error.message : "";
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return r >= 0;
  }
  std::string stringProperty(const char* interface, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    std::string out;
    // A failed read gives an empty string, just as an empty property does. On success sd-bus hands
    // over an allocated string, which the caller frees.
    if (sd_bus_get_property_string(client_, kName, kPath, interface, name, &error, &value) >= 0 && value) out = value;
    free(value);
    sd_bus_error_free(&error);
    return out;
  }
  std::optional<int64_t> position() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int64_t value = 0;
    int r = sd_bus_get_property_trivial(client_, kName, kPath, kPlayer, "Position", &error, 'x', &value);
    sd_bus_error_free(&error);
    // Keeps a failed read apart from a real position of 0. The value is in microseconds.
    if (r < 0) return std::nullopt;
    return value;
  }
  // The Metadata dictionary's texts (arrays of text: their first entry),
  // object paths and integers, as text.
  std::map<std::string, std::string> metadata() {
    std::map<std::string, std::string> out;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // A failed read gives an empty map, so a lookup in it yields an empty text.
    if (sd_bus_get_property(client_, kName, kPath, kPlayer, "Metadata", &error, &reply, "a{sv}") < 0) {
      sd_bus_error_free(&error);
      return out;
    }
    sd_bus_message_enter_container(reply, 'a', "{sv}");
    // Entering returns 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(reply, "s", &key);
      // Strings read from the message point into it, so they are copied before the message is
      // released.
      std::string name = key ? key : "";
      char type = 0;
      const char* contents = nullptr;
      // Looks at the variant's signature without consuming it; entering the variant needs that
      // same signature.
      sd_bus_message_peek_type(reply, &type, &contents);
      sd_bus_message_enter_container(reply, 'v', contents);
      const char* text = nullptr;
      int64_t number = 0;
      if (std::strcmp(contents, "s") == 0 || std::strcmp(contents, "o") == 0) {
        sd_bus_message_read(reply, contents, &text);
        out[name] = text ? text : "";
      } else if (std::strcmp(contents, "x") == 0) {
        sd_bus_message_read(reply, "x", &number);
        out[name] = std::to_string(number);
      } else if (std::strcmp(contents, "as") == 0) {
        sd_bus_message_enter_container(reply, 'a', "s");
        if (sd_bus_message_read(reply, "s", &text) > 0) out[name] = text;
        // Reads past the remaining entries, because sd-bus refuses to leave an array that has not
        // been read to its end.
        while (sd_bus_message_read(reply, "s", &text) > 0) {
        }
        sd_bus_message_exit_container(reply);
      } else {
        // Other types are stepped over for the same reason: the variant must be used up before it
        // can be left.
        sd_bus_message_skip(reply, contents);
      }
      // Leaves the variant first, then the dictionary entry around it.
      sd_bus_message_exit_container(reply);
      sd_bus_message_exit_container(reply);
    }
    sd_bus_message_unref(reply);
    return out;
  }

  std::vector<int> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<double> positions() {
    std::lock_guard lock(mutex_);
    return positions_;
  }
  // Publishes a 200-second song. Title, album, artist and duration are the same in every call, so
  // two calls describe one item; a rate of 0 means paused.
  void playing(double elapsed, double rate = 1.0) {
    platform::Dictionary info;
    info[std::string(platform::kNowPlayingTitle)] = platform::Value(std::string("Song"));
    info[std::string(platform::kNowPlayingAlbumTitle)] = platform::Value(std::string("Album"));
    info[std::string(platform::kNowPlayingArtist)] = platform::Value(std::string("Artist"));
    info[std::string(platform::kNowPlayingDuration)] = platform::Value(200.0);
    info[std::string(platform::kNowPlayingElapsedTime)] = platform::Value(elapsed);
    info[std::string(platform::kNowPlayingPlaybackRate)] = platform::Value(rate);
    platform::NowPlayingInfoCenter::shared().setNowPlayingInfo(info);
  }

  // Declared before the service, so it is destroyed after it.
  PrivateBus bus_;
  std::unique_ptr<platform::MprisService> service_;
  sd_bus* client_ = nullptr;
  std::string lastError_;
  std::mutex mutex_;
  std::vector<int> events_;
  std::vector<double> positions_;
};

TEST_F(MprisServiceTest, CommandsBecomeRemoteControlEvents) {
  EXPECT_EQ(service_->busName(), kName);
  const std::pair<const char*, platform::RemoteControlSubtype> cases[] = {
      {"Play", platform::RemoteControlSubtype::play},
      {"Pause", platform::RemoteControlSubtype::pause},
      {"Stop", platform::RemoteControlSubtype::stop},
      {"PlayPause", platform::RemoteControlSubtype::togglePlayPause},
      {"Next", platform::RemoteControlSubtype::nextTrack},
      {"Previous", platform::RemoteControlSubtype::previousTrack},
  };
  // Grows by one with each command and is compared as a whole, so a doubled, missing or misplaced
  // event fails the test.
  std::vector<int> expected;
  for (const auto& [method, subtype] : cases) {
    SCOPED_TRACE(method);
    EXPECT_TRUE(call(method)) << lastError_;
    expected.push_back(static_cast<int>(subtype));
    // The reply to the call does not prove delivery, so the main loop runs until the event is
    // there, for up to 5 seconds.
    EXPECT_TRUE(runUntil([&] { return events() == expected; }, 5));
  }
  // Opening an address is refused with an error; nothing is delivered.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  EXPECT_LT(sd_bus_call_method(client_, kName, kPath, kPlayer, "OpenUri", &error, nullptr, "s", "file:///x"), 0);
  sd_bus_error_free(&error);
  // While events are not taken, a command is dropped.
  platform::RemoteControlEvents::shared().endReceiving();
  // The caller still gets a success; the command just has no effect.
  EXPECT_TRUE(call("Play"));
  // An event that must not come cannot be waited for, so the loop gets a fixed 50 ms in which it
  // could show up.
  platform::RunLoop::main().runFor(platform::Seconds(0.05));
  EXPECT_EQ(events(), expected);
}

TEST_F(MprisServiceTest, TakesPushPayloadsOnTheSameConnection) {
  auto& push = platform::PushNotifications::shared();
  std::mutex mutex;
  std::vector<std::string> got, tokens;
  // The handlers capture locals of this test by reference, so the reset at the end must come
  // before those go out of scope.
  push.setHandlers(
      [&](const platform::Bytes& token) {
        std::lock_guard lock(mutex);
        tokens.emplace_back(token.begin(), token.end());
      },
      nullptr,
      [&](const platform::Dictionary& payload, platform::ApplicationState) {
        std::lock_guard lock(mutex);
        got.push_back(platform::Value(payload).description());
      });
  // Returns the name of the bus error, or an empty string when the payload was accepted.
  auto deliver = [&](const char* json) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(client_, kName, platform::MprisService::kPushObjectPath, kPush, "Deliver", &error,
                               nullptr, "s", json);
    std::string name = r < 0 && error.name ? error.name : "";
    sd_bus_error_free(&error);
    return name;
  };
  EXPECT_EQ(deliver(R"({"aps":{"badge":1}})"), "");
  // Valid JSON, but an array where an object is needed; the next payload is not complete JSON.
  // Both get the same error.
  EXPECT_EQ(deliver("[1]"), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(deliver("{"), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_TRUE(runUntil([&] {
    std::lock_guard lock(mutex);
    return got.size() == 1;
  }, 5));
  // Registration yields a token of this connection.
  push.registerForRemoteNotifications(7);
  EXPECT_TRUE(runUntil([&] {
    std::lock_guard lock(mutex);
    return tokens.size() == 1 && !tokens[0].empty();
  }, 5));
  push.reset();
}

TEST_F(MprisServiceTest, PublishesTheNowPlayingInformation) {
  EXPECT_EQ(stringProperty("org.mpris.MediaPlayer2", "Identity"), "Test Player");
  // Follows from SetUp, which cleared the shared information.
  EXPECT_EQ(stringProperty(kPlayer, "PlaybackStatus"), "Stopped");
  EXPECT_EQ(metadata()["mpris:trackid"], "/org/mpris/MediaPlayer2/TrackList/NoTrack");

  playing(12.5);
  EXPECT_EQ(stringProperty(kPlayer, "PlaybackStatus"), "Playing");
  auto data = metadata();
  EXPECT_EQ(data["xesam:title"], "Song");
  EXPECT_EQ(data["xesam:album"], "Album");
  EXPECT_EQ(data["xesam:artist"], "Artist");
  // Lengths are in microseconds: 200 s * 1,000,000.
  EXPECT_EQ(data["mpris:length"], "200000000");
  const std::string track = data["mpris:trackid"];
  EXPECT_NE(track.find("/org/mpris/MediaPlayer2/Track/"), std::string::npos) << track;
  // 12.5 s in microseconds, compared exactly although the rate is 1: the position is the published
  // elapsed time and does not run on with the clock.
  EXPECT_EQ(position(), 12500000);

  // Elapsed time and rate differ from the first call, and neither makes a new item.
  playing(13, 0.0);  // the same item, paused
  EXPECT_EQ(stringProperty(kPlayer, "PlaybackStatus"), "Paused");
  EXPECT_EQ(metadata()["mpris:trackid"], track) << "the same item keeps its id";
  platform::Dictionary other;
  other[std::string(platform::kNowPlayingTitle)] = platform::Value(std::string("Other"));
  platform::NowPlayingInfoCenter::shared().setNowPlayingInfo(other);
  EXPECT_NE(metadata()["mpris:trackid"], track) << "a new item, a new id";
}

TEST_F(MprisServiceTest, SeekAndSetPositionFollowTheInterfacesRules) {
  // Starting point of all the cases: 100 s into a song of 200 s.
  playing(100);
  const std::string track = metadata()["mpris:trackid"];
  struct Case {
    const char* name;
    const char* method;
    int64_t micros;
    std::string trackId;
    std::optional<double> position;  // none: no position change
    bool next = false;
  };
  // Nothing publishes a new elapsed time between cases, so each seek counts from 100 s: the second
  // gives 100 - 30 = 70, not 105 - 30. Seeking by 150 s would reach 250, past 200, and so becomes
  // the next track. SetPosition is absolute and is ignored for another track, for -1 and for 201
  // s.
  const Case cases[] = {
      {"seek ahead", "Seek", 5000000, "", 105.0},
      {"seek back", "Seek", -30000000, "", 70.0},
      {"seek before the start goes to 0", "Seek", -500000000, "", 0.0},
      {"seek past the end is next", "Seek", 150000000, "", std::nullopt, true},
      {"set position", "SetPosition", 42000000, track, 42.0},
      {"set position of another track", "SetPosition", 42000000, "/org/mpris/MediaPlayer2/Track/999999", std::nullopt},
      {"set position below 0", "SetPosition", -1, track, std::nullopt},
      {"set position past the end", "SetPosition", 201000000, track, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The vectors keep growing over the cases, so a case is judged by what it adds to these
    // counts.
    const size_t positionsBefore = positions().size(), eventsBefore = events().size();
    if (std::strcmp(c.method, "Seek") == 0)
      EXPECT_TRUE(call("Seek", "x", c.micros)) << lastError_;
    else
      EXPECT_TRUE(call("SetPosition", "ox", c.micros, c.trackId.c_str())) << lastError_;
    if (c.position) {
      ASSERT_TRUE(runUntil([&] { return positions().size() == positionsBefore + 1; }, 5));
      EXPECT_DOUBLE_EQ(positions().back(), *c.position);
    } else if (c.next) {
      ASSERT_TRUE(runUntil([&] { return events().size() == eventsBefore + 1; }, 5));
      EXPECT_EQ(events().back(), static_cast<int>(platform::RemoteControlSubtype::nextTrack));
    } else {
      // Ignored requests still succeed on the bus, so the check is that neither vector has grown
      // after a short run of the loop.
      platform::RunLoop::main().runFor(platform::Seconds(0.05));
      EXPECT_EQ(positions().size(), positionsBefore);
      EXPECT_EQ(events().size(), eventsBefore);
    }
  }
}

// Uses no fixture, so it also runs where there is no dbus-daemon.
TEST(MprisServiceNameTest, OnlyAValidNameIsPublished) {
  // Letters, digits and underscores pass, but not a digit in front. A dot would split the name
  // into two elements of the bus name.
  const std::pair<const char*, bool> cases[] = {{"zelk", true},   {"player_2", true}, {"", false},
                                                {"2player", false}, {"a.b", false},  {"a b", false},
                                                {"a-b", false}};
  for (const auto& [name, valid] : cases) EXPECT_EQ(platform::MprisService::isValidName(name), valid) << name;
  std::string error;
  EXPECT_FALSE(platform::MprisService::start({.name = "not.valid", .identity = "x", .address = "unix:path=/nonexistent", .pushInterface = {}},
                                             &error));
  EXPECT_FALSE(error.empty());
  // A bus that is not there: no service, an error, nothing hangs.
  error.clear();
  // The error was cleared first, so text left by the refused name cannot satisfy the last check.
  EXPECT_FALSE(platform::MprisService::start(
      {.name = "testplayer", .identity = "x", .address = "unix:path=/nonexistent/bus", .pushInterface = {}}, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
