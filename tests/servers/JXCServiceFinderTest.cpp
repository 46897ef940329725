// The finder against fake services on 127.0.0.1. The 5 s searches and the
// 30 s expiry follow a manual clock; the datagrams themselves travel in real
// time, so the tests wait for them with runUntil.
#include "servers/JXCServiceFinder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "core/JXCNetworkEndpoints.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "servers/JXCService.h"
#include "tests/servers/DiscoveryTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace discovery_test;
using namespace std::chrono_literals;
using zelk::test::runUntil;

namespace {

// 23 bytes: 19 for the request line and two line ends of 2 bytes each.
const std::string kSearch = "M-SEARCH * HTTP/1.1\r\n\r\n";

// Shared ground for the finder tests: a manual clock, the endpoint settings to put back
// afterwards, and one recording delegate. A test calls pointAt before it starts a finder, since a
// finder started earlier would use the saved addresses.
class ServiceFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The endpoint settings are global to the process, so changes made by one test would otherwise
    // reach the next.
    saved_ = JXCNetworkEndpoints::current();
    scopedClock_ = std::make_unique<platform::ScopedClock>(clock_);
  }

  // Finders are stopped while the manual clock and the delegate still exist, and only then are
  // clock and settings put back. Responders are locals of the test body, so they are gone by now.
  // GoneDelegateIsNotCalled has already stopped its finder, so stop must bear a second call.
  void TearDown() override {
    for (auto& finder : finders_) finder->stop();
    finders_.clear();
    scopedClock_.reset();
    JXCNetworkEndpoints::set(saved_);
  }

  // Searches go to the responder's port on 127.0.0.1; the finder listens on a
  // free port of its own.
  void pointAt(const FakeResponder& responder) {
    ASSERT_TRUE(responder.ok());
    const std::uint16_t port = responder.port();
    // Server and player searches go to the same port, so one responder serves both kinds and only
    // the Content-Type of a reply tells them apart.
    JXCNetworkEndpoints::update([port](JXCNetworkEndpointValues& v) {
      v.discoveryAddress = "127.0.0.1";
      v.discoveryBindAddress = "127.0.0.1";
      v.serverDiscoveryPort = port;
      v.playerDiscoveryPort = port;
      v.discoveryListenPort = 0;
    });
  }

  // Makes a finder without starting it, for tests that swap the delegate or expect the start to
  // fail. It is listed before it is returned, so TearDown stops it even when an ASSERT leaves the
  // test early. The finder holds its delegate weakly; the fixture's shared_ptr keeps it alive.
  Ref<JXCServiceFinder> makeFinder(const JXCServiceClass& cls = JXCZelkServerService::serviceClass()) {
    auto finder = makeRef<JXCServiceFinder>(cls);
    finder->setDelegate(delegate_);
    finders_.push_back(finder);
    return finder;
  }

  // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
  // function that returns one.
  Ref<JXCServiceFinder> startFinder(const JXCServiceClass& cls = JXCZelkServerService::serviceClass()) {
    auto finder = makeFinder(cls);
    platform::Error error;
    EXPECT_TRUE(finder->startWithError(&error)) << error.description();
    EXPECT_NE(finder->localPort(), 0);
    return finder;
  }

  // Every datagram sent to the finder before this returns has been read: an
  // announcement of a service of its own goes through the same queue.
  void barrier(const Ref<JXCServiceFinder>& finder) {
    // Takes the type from the finder's own class, so a player finder accepts the barrier as well
    // as a server finder does.
    const std::string type = *finder->serviceClass().contentType();
    // The barrier carries no Updated-At, so each one is reported: as added the first time, as
    // updated later. Waiting for the total to grow therefore works for repeated calls. The barrier
    // stays in services() as an entry of its own, which tests that look at the list must allow
    // for.
    const int before = delegate_->total("barrier");
    sendToLoopback(finder->localPort(),
                   replyText({{"Content-Type", type}, {"Resource-Identifier", "barrier"}},
                             "HELLO * HTTP/1.0"));
    ASSERT_TRUE(runUntil([&] { return delegate_->total("barrier") > before; }, 5));
  }

  void advance(double seconds) { clock_.advance(platform::Seconds(seconds)); }

  platform::ManualClock clock_;
  std::unique_ptr<platform::ScopedClock> scopedClock_;
  JXCNetworkEndpointValues saved_;
  // Shared by the finders of a test, so its events do not tell which finder they came from.
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::vector<Ref<JXCServiceFinder>> finders_;
};

TEST_F(ServiceFinderTest, SearchIsTheExactDatagramFromTheBoundPort) {
  // An empty list lets the responder count the search without answering it.
  FakeResponder responder([](int) { return std::vector<std::string>{}; });
  pointAt(responder);
  auto finder = startFinder();
  ASSERT_TRUE(runUntil([&] { return responder.searches() >= 1; }));
  const auto received = responder.received();
  // Exactly one, because the start sends the first search at once and the clock has not moved
  // since.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].size(), 23u);
  EXPECT_EQ(received[0], kSearch);
  EXPECT_EQ(responder.lastSourceHost(), "127.0.0.1");
  // The search leaves from the socket the finder listens on, so an answer sent back to its source
  // reaches the finder.
  EXPECT_EQ(responder.lastSourcePort(), finder->localPort());
  EXPECT_TRUE(finder->running());
  EXPECT_FALSE(finder->paused());

  // Then one search every 5 s of the clock.
  advance(4.9);
  // The two steps together reach the 5 s mark, where the second search is due.
  advance(0.1);
  ASSERT_TRUE(runUntil([&] { return responder.searches() >= 2; }));
  advance(5);
  ASSERT_TRUE(runUntil([&] { return responder.searches() >= 3; }));
  for (const auto& datagram : responder.received()) EXPECT_EQ(datagram, kSearch);
}

TEST_F(ServiceFinderTest, AnsweredSearchAddsTheService) {
  FakeResponder responder([](int) {
    return std::vector<std::string>{serverReply("abc", "Den", "900")};
  });
  pointAt(responder);
  auto finder = startFinder();
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::added, "abc") == 1; }));

  auto services = finder->services();
  ASSERT_EQ(services.size(), 1u);
  const auto& service = services[0];
  EXPECT_EQ(service->identifier(), "abc");
  EXPECT_EQ(service->name(), "Den");
  EXPECT_EQ(service->version(), "1.2.3");
  EXPECT_EQ(service->port(), 32400u);
  // The host comes from the sender's address; SameServiceFromAnotherHostIsAnotherService sends one
  // text from two addresses and gets two hosts.
  EXPECT_EQ(service->host(), "127.0.0.1");
  EXPECT_EQ(service->updatedAt(), platform::Date(900));
  // Equality is possible because the manual clock stands still between the arrival and this check.
  EXPECT_EQ(service->lastSeenAt(), platform::Date::now());
  EXPECT_EQ(service->className(), "JXCZelkServerService");
  const auto headers = service->headers();
  // Headers that went into fields of the service are no longer in its map.
  EXPECT_EQ(headers.count("Content-Type"), 0u);
  EXPECT_EQ(headers.count("Resource-Identifier"), 0u);
  EXPECT_EQ(headers.at("Product"), "Zelk Media Server");
  // The delegate was handed the very object that the list holds, not a copy.
  EXPECT_EQ(delegate_->events()[0].service, service);
}

TEST_F(ServiceFinderTest, PlayerFinderDropsServerReplies) {
  FakeResponder responder([](int) {
    return std::vector<std::string>{serverReply("abc", "Den", "900")};
  });
  pointAt(responder);
  auto finder = startFinder(JXCZelkPlayerService::serviceClass());
  ASSERT_TRUE(runUntil([&] { return responder.searches() >= 1; }));
  // A missing event alone proves little. The barrier is a player announcement that gets through,
  // so the finder is seen to take services in while "abc" stays out.
  barrier(finder);
  EXPECT_EQ(delegate_->total("abc"), 0);
  for (const auto& service : finder->services()) EXPECT_NE(service->identifier(), "abc");
}

// A free pair of loopback UDP ports N, N + 1; 0 when none was found.
std::uint16_t freePortPair() {
  // A failure to open the first socket gives up at once, while a taken neighbour port only costs
  // one of the 20 attempts.
  for (int attempt = 0; attempt < 20; ++attempt) {
    int first = openLoopbackSocket();
    if (first < 0) return 0;
    const std::uint16_t port = boundPort(first);
    // The first socket stays open during this try, so both ports are known to be free at the same
    // moment. Port 65535 has no neighbour and counts as a failed attempt.
    int second = port < 65535 ? openLoopbackSocket(static_cast<std::uint16_t>(port + 1)) : -1;
    ::close(first);
    if (second >= 0) {
      ::close(second);
      return port;
    }
  }
  return 0;
}

// One listen setting for both finders of a program: each binds its own port
// of it, so the replies to each search reach the finder that sent it.
TEST_F(ServiceFinderTest, ServerAndPlayerFindersOfOneSettingEachGetTheirReplies) {
  const std::string player = replyText({{"Content-Type", "zelk/media-player"},
                                        {"Resource-Identifier", "player-1"},
                                        {"Name", "Lounge"},
                                        {"Port", "32500"}});
  // Both replies go out for each search, so each finder also receives one of the wrong type and
  // has to drop it.
  FakeResponder responder([&](int) { return std::vector<std::string>{serverReply("server-1", "Den"), player}; });
  pointAt(responder);
  const std::uint16_t listen = freePortPair();
  ASSERT_NE(listen, 0);
  // Must come after pointAt, which sets the listen port to 0.
  JXCNetworkEndpoints::update([&](JXCNetworkEndpointValues& v) { v.discoveryListenPort = listen; });
  auto servers = startFinder(JXCZelkServerService::serviceClass());
  auto players = startFinder(JXCZelkPlayerService::serviceClass());
  EXPECT_EQ(servers->localPort(), listen);
  // The player finder binds one port above the setting; on the same port as the server finder, the
  // two could not be told apart by a sender.
  EXPECT_EQ(players->localPort(), listen + 1);
  // Asks each finder itself, since both report to the same delegate.
  auto found = [](const Ref<JXCServiceFinder>& finder, const std::string& id) {
    for (const auto& service : finder->services())
      if (service->identifier() == id) return true;
    return false;
  };
  ASSERT_TRUE(runUntil([&] { return found(servers, "server-1") && found(players, "player-1"); }, 5));
}

TEST_F(ServiceFinderTest, LateAnswerIsTakenAtALaterSearch) {
  // Silent for the first two searches, then answers after a real-time pause.
  FakeResponder responder(
      [](int search) {
        // Searches are numbered from 0, so 0 and 1 stay silent and the third is answered.
        if (search < 2) return std::vector<std::string>{};
        return std::vector<std::string>{serverReply("late", "Attic")};
      },
      200ms);
  pointAt(responder);
  auto finder = startFinder();
  ASSERT_TRUE(runUntil([&] { return responder.searches() >= 1; }));
  advance(5);
  ASSERT_TRUE(runUntil([&] { return responder.searches() >= 2; }));
  // Shows that the finder has read on after two silent searches, so the check below does not just
  // run too early.
  barrier(finder);
  EXPECT_EQ(delegate_->total("late"), 0);
  advance(5);
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::added, "late") == 1; }));
  // The barrier was added first, so the late service is the last one in the list.
  EXPECT_EQ(finder->services().back()->name(), "Attic");
}

TEST_F(ServiceFinderTest, SilentServiceExpiresAtTheFirstSearchAfterThirtySeconds) {
  FakeResponder responder([](int search) {
    // Only the search sent at the start is answered, so the service is last seen at 0 s on the
    // clock.
    if (search > 0) return std::vector<std::string>{};
    return std::vector<std::string>{serverReply("gone", "Garage", "900")};
  });
  pointAt(responder);
  auto finder = startFinder();
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::added, "gone") == 1; }));

  for (int i = 0; i < 6; ++i) advance(5);  // 30 s: not more than 30 s silent yet
  // Seven searches: one at the start and one for each of the six steps, at 5, 10 and so on up to
  // 30 s.
  ASSERT_TRUE(runUntil([&] { return responder.searches() >= 7; }));
  barrier(finder);
  EXPECT_EQ(delegate_->count(EventKind::removed, "gone"), 0);

  advance(5);  // 35 s
  // At 35 s the service has been silent for more than 30 s and goes. The barrier service was seen
  // at 30 s and is not due yet.
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::removed, "gone") == 1; }));
  for (const auto& service : finder->services()) EXPECT_NE(service->identifier(), "gone");
  EXPECT_TRUE(finder->running());
}

TEST_F(ServiceFinderTest, ServiceAnsweringEveryTwentySecondsStays) {
  // Answers every fourth search, without Updated-At, so each answer is an
  // update the test can wait for.
  FakeResponder responder([](int search) {
    // Searches 0, 4, 8 and so on are answered, which leaves 20 s between answers and stays under
    // the 30 s limit.
    if (search % 4 != 0) return std::vector<std::string>{};
    return std::vector<std::string>{serverReply("steady", "Den")};
  });
  pointAt(responder);
  auto finder = startFinder();
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::added, "steady") == 1; }));
  for (int search = 1; search <= 24; ++search) {  // two minutes
    advance(5);
    // After this many steps the responder has had one search more, the one from the start. Waiting
    // in each round keeps its search number in line with the loop.
    ASSERT_TRUE(runUntil([&] { return responder.searches() > search; }));
    if (search % 4 == 0) {
      // The clock must not move on before the answer is read, or the answer would be stamped with
      // a later time. Search 4 brings update 1, and search 24 brings update 6.
      ASSERT_TRUE(runUntil(
          [&] { return delegate_->count(EventKind::updated, "steady") == search / 4; }));
    }
  }
  barrier(finder);
  EXPECT_EQ(delegate_->count(EventKind::removed, "steady"), 0);
}

TEST_F(ServiceFinderTest, GarbageIsIgnored) {
  // \xC3 opens a two-byte sequence, but \x28 cannot continue one.
  std::string invalidUTF8 = serverReply("bad-utf8", "Den\xC3\x28");
  // The rows fail at different steps: some have no accepted first line or bad UTF-8, others parse
  // but lack the type or the identifier or carry the player type. In the "colons" row the type
  // line holds ': ' twice, so it is dropped and the type is missing. Declared before the
  // responder, whose callback refers to it, so it is destroyed after it.
  const std::vector<std::string> garbage = {
      "",
      "\x01\x02\x03\xff\xfe",
      std::string(2000, '\0'),
      "HTTP/1.0 404 Not Found\r\nContent-Type: zelk/media-server\r\nResource-Identifier: x\r\n",
      "NOTIFY * HTTP/1.1\r\nContent-Type: zelk/media-server\r\nResource-Identifier: y\r\n",
      replyText({{"Content-Type", "zelk/media-server"}, {"Name", "no id"}}),
      replyText({{"Resource-Identifier", "no-type"}}),
      replyText({{"Content-Type", "zelk/media-player"}, {"Resource-Identifier", "wrong-type"}}),
      replyText({{"Content-Type: zelk/media-server", "x"}, {"Resource-Identifier", "colons"}}),
      invalidUTF8,
      std::string(65000, 'x'),
  };
  FakeResponder responder([&](int search) {
    if (search > 0) return std::vector<std::string>{};
    // The good reply goes last, so its arrival tells the test that the finder got past the
    // garbage.
    auto replies = garbage;
    // A port that is not a number still gives a service, with port 0.
    replies.push_back(replyText({{"Content-Type", "zelk/media-server"},
                                 {"Resource-Identifier", "odd-port"},
                                 {"Port", "eighty"}}));
    return replies;
  });
  pointAt(responder);
  auto finder = startFinder();
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::added, "odd-port") == 1; }));
  barrier(finder);
  // Checks the events and not just the list, so a service that was added and removed again would
  // show too.
  for (const auto& e : delegate_->events())
    EXPECT_TRUE(e.identifier == "odd-port" || e.identifier == "barrier") << e.identifier;
  // Services stand in the order they were added, so "odd-port" comes before the barrier.
  EXPECT_EQ(finder->services()[0]->port(), 0u);
}

TEST_F(ServiceFinderTest, UnsolicitedAnnouncementAddsTheService) {
  FakeResponder responder([](int) { return std::vector<std::string>{}; });
  pointAt(responder);
  auto finder = startFinder();
  // The responder never answers here, so the finder can have learned of this service only from a
  // datagram it did not ask for.
  sendToLoopback(finder->localPort(), serverReply("hello", "Loft", "5", "HELLO * HTTP/1.0"));
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::added, "hello") == 1; }));
  EXPECT_EQ(finder->services()[0]->name(), "Loft");

  // Announcements with bare LF line ends read the same.
  sendToLoopback(finder->localPort(),
                 replyText({{"Content-Type", "zelk/media-server"},
                            {"Resource-Identifier", "lf"},
                            {"Name", "Shed"}},
                           "HELLO * HTTP/1.0", "\n"));
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::added, "lf") == 1; }));
  EXPECT_EQ(finder->services()[1]->name(), "Shed");
}

TEST_F(ServiceFinderTest, KnownServiceIsUpdatedOnlyWhenItsAnnouncementChanged) {
  FakeResponder responder([](int) { return std::vector<std::string>{}; });
  pointAt(responder);
  auto finder = startFinder();
  const auto port = finder->localPort();
  auto hello = [&](const std::string& name, const std::string& updatedAt) {
    sendToLoopback(port, serverReply("srv", name, updatedAt, "HELLO * HTTP/1.0"));
  };

  hello("Den", "900");
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::added, "srv") == 1; }));
  // Held across the updates below to show that the finder changes this same record and does not
  // replace it.
  const auto service = finder->services()[0];

  // Same Updated-At: only the time it was last seen moves, without a call.
  advance(3);
  hello("Renamed but same stamp", "900");
  // An unchanged announcement makes no call to wait for, so the barrier marks the point where it
  // has been read.
  barrier(finder);
  EXPECT_EQ(delegate_->count(EventKind::updated, "srv"), 0);
  // With an equal stamp the other headers are not taken over either, even when they differ.
  EXPECT_EQ(service->name(), "Den");
  EXPECT_EQ(service->lastSeenAt(), platform::Date::now());

  struct Case {
    std::string name;
    std::string updatedAt;
    double expectedUpdatedAt;
  };
  // The rows build on each other: 901 is compared with the 900 from above, and the last row meets
  // a record that already has no stamp. A missing stamp reads as 0, but two of them do not count
  // as unchanged.
  const std::vector<Case> cases = {
      {"Den 2", "901", 901},  // a new stamp
      {"Den 3", "", 0},       // no stamp at all
      {"Den 4", "", 0},       // still none: every such answer updates
  };
  int updates = 0;
  for (const auto& c : cases) {
    hello(c.name, c.updatedAt);
    ++updates;
    // Each update is awaited before the next announcement is sent, so name and stamp are checked
    // against the right row.
    ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::updated, "srv") == updates; }))
        << c.name;
    EXPECT_EQ(service->name(), c.name);
    EXPECT_EQ(service->updatedAt(), platform::Date(c.expectedUpdatedAt));
    EXPECT_EQ(delegate_->events().back().service, service) << "the known record is reported";
  }
  EXPECT_EQ(finder->services().size(), 2u);  // srv and the barrier
}

TEST_F(ServiceFinderTest, SameServiceFromAnotherHostIsAnotherService) {
  FakeResponder responder([](int) { return std::vector<std::string>{}; });
  pointAt(responder);
  auto finder = startFinder();
  // 127.0.0.2 reaches the same loopback interface.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the system picks a free one for the sender.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000002);
  // Linux takes the whole 127 range as loopback, while other systems may need the address set up
  // first; the test is skipped there.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
    GTEST_SKIP() << "127.0.0.2 not available";
  sendToLoopback(finder->localPort(), serverReply("twin", "Den", "1", "HELLO * HTTP/1.0"));
  const std::string reply = serverReply("twin", "Den", "1", "HELLO * HTTP/1.0");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(finder->localPort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
  // Two added events and not one added and one updated: a service is told apart by host and
  // identifier together.
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::added, "twin") == 2; }));
  auto services = finder->services();
  ASSERT_EQ(services.size(), 2u);
  EXPECT_NE(services[0]->host(), services[1]->host());
}

TEST_F(ServiceFinderTest, PauseKeepsServicesAndResumeGivesThemThirtySeconds) {
  // Only the first search is answered, so later on nothing but the resume can renew the last-seen
  // time.
  FakeResponder responder([](int search) {
    if (search > 0) return std::vector<std::string>{};
    return std::vector<std::string>{serverReply("kept", "Den", "900")};
  });
  pointAt(responder);
  auto finder = startFinder();
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::added, "kept") == 1; }));

  finder->pause();
  EXPECT_TRUE(finder->paused());
  // A paused finder still counts as running, although its socket is closed and it has no local
  // port.
  EXPECT_TRUE(finder->running());
  EXPECT_EQ(finder->localPort(), 0);
  // Taken after the pause, as the base for the counts after the resume.
  const int searches = responder.searches();
  advance(600);  // ten minutes in the background: no search, no expiry
  EXPECT_EQ(finder->services().size(), 1u);
  EXPECT_EQ(delegate_->count(EventKind::removed, "kept"), 0);

  platform::Error error;
  finder->resumeWithError(&error);
  EXPECT_TRUE(error.isEmpty()) << error.description();
  EXPECT_FALSE(finder->paused());
  EXPECT_TRUE(finder->running());
  // Resuming stamps the kept services with the current time. Without that, the 600 s of pause
  // would count as silence and the first search would remove them.
  EXPECT_EQ(finder->services()[0]->lastSeenAt(), platform::Date::now());
  // One search goes out on resuming; the 120 periods of the pause are not made up for.
  ASSERT_TRUE(runUntil([&] { return responder.searches() == searches + 1; }));

  for (int i = 0; i < 6; ++i) advance(5);
  // The search on resuming plus six steps makes seven, and the service has then been silent for
  // exactly 30 s, which is not yet too long.
  ASSERT_TRUE(runUntil([&] { return responder.searches() == searches + 7; }));
  barrier(finder);
  EXPECT_EQ(delegate_->count(EventKind::removed, "kept"), 0);
  advance(5);
  ASSERT_TRUE(runUntil([&] { return delegate_->count(EventKind::removed, "kept") == 1; }));
}

TEST_F(ServiceFinderTest, StopForgetsEveryServiceAndTellsTheDelegate) {
  FakeResponder responder([](int search) {
    if (search > 0) return std::vector<std::string>{};
    return std::vector<std::string>{serverReply("one", "A", "1"), serverReply("two", "B", "1")};
  });
  pointAt(responder);
  auto finder = startFinder();
  ASSERT_TRUE(runUntil([&] { return finder->services().size() == 2; }));
  // Kept now, because localPort() gives 0 once the finder has stopped.
  const auto port = finder->localPort();

  finder->stop();
  // Reported before stop() returns, on the calling thread.
  EXPECT_EQ(delegate_->count(EventKind::removed, "one"), 1);
  EXPECT_EQ(delegate_->count(EventKind::removed, "two"), 1);
  EXPECT_TRUE(finder->services().empty());
  EXPECT_FALSE(finder->running());
  EXPECT_FALSE(finder->paused());
  EXPECT_EQ(finder->localPort(), 0);

  // Nothing is searched or taken in any more.
  sendToLoopback(port, serverReply("late", "C", "1", "HELLO * HTTP/1.0"));
  // Ten seconds would bring two searches if a timer had outlived the stop.
  const int searches = responder.searches();
  advance(10);
  EXPECT_EQ(responder.searches(), searches);
  EXPECT_TRUE(finder->services().empty());

  // A stopped finder starts again from scratch.
  platform::Error error;
  ASSERT_TRUE(finder->startWithError(&error)) << error.description();
  // Exactly one more than before: the new start searches at once.
  ASSERT_TRUE(runUntil([&] { return responder.searches() == searches + 1; }));
}

TEST_F(ServiceFinderTest, StartingTwiceKeepsOneSocketAndOneTimer) {
  FakeResponder responder([](int) { return std::vector<std::string>{}; });
  pointAt(responder);
  auto finder = startFinder();
  const auto port = finder->localPort();
  // The error argument may be left out. Starting a running finder succeeds and leaves its socket
  // alone, as the unchanged port shows.
  EXPECT_TRUE(finder->startWithError());
  EXPECT_EQ(finder->localPort(), port);
  ASSERT_TRUE(runUntil([&] { return responder.searches() >= 1; }));
  advance(5);
  ASSERT_TRUE(runUntil([&] { return responder.searches() >= 2; }));
  // A second timer would have searched in the same step.
  runUntil([] { return false; }, 0.2);
  EXPECT_EQ(responder.searches(), 2);
}

TEST_F(ServiceFinderTest, StartFailureLeavesNoSocketAndALaterStartTriesAgain) {
  FakeResponder responder([](int) { return std::vector<std::string>{}; });
  pointAt(responder);
  // A port held without SO_REUSEADDR cannot be bound again.
  int holder = openLoopbackSocket();
  ASSERT_GE(holder, 0);
  const std::uint16_t taken = boundPort(holder);
  // Replaces the 0 from pointAt with the held port, so that the bind has to fail.
  JXCNetworkEndpoints::update([&](JXCNetworkEndpointValues& v) { v.discoveryListenPort = taken; });

  auto finder = makeFinder();
  platform::Error error;
  EXPECT_FALSE(finder->startWithError(&error));
  // The error carries the errno value of the failed bind.
  EXPECT_EQ(error.code(), EADDRINUSE) << error.description();
  EXPECT_FALSE(finder->running());
  EXPECT_EQ(finder->localPort(), 0);
  // A timer left over from the failed start would send a search at this step.
  advance(5);
  EXPECT_EQ(responder.searches(), 0);

  // Resuming reports the failure only through the error, and clears paused.
  finder->pause();
  platform::Error resumeError;
  // Returns nothing, unlike startWithError, so the error object is the one place to see that the
  // start failed.
  finder->resumeWithError(&resumeError);
  EXPECT_EQ(resumeError.code(), EADDRINUSE);
  EXPECT_FALSE(finder->paused());
  EXPECT_FALSE(finder->running());

  ::close(holder);
  platform::Error again;
  // The same finder object starts once the port is free, so a failed start leaves no state that
  // blocks a later one.
  EXPECT_TRUE(finder->startWithError(&again)) << again.description();
  EXPECT_EQ(finder->localPort(), taken);
  ASSERT_TRUE(runUntil([&] { return responder.searches() >= 1; }));
}

TEST_F(ServiceFinderTest, GoneDelegateIsNotCalled) {
  FakeResponder responder([](int) {
    return std::vector<std::string>{serverReply("abc", "Den", "900")};
  });
  pointAt(responder);
  auto finder = makeFinder();
  {
    auto shortLived = std::make_shared<RecordingDelegate>();
    // Replaces the fixture's delegate, which makeFinder has set. The block's end drops the last
    // strong reference, and the finder is left with a weak one that has expired.
    finder->setDelegate(shortLived);
    EXPECT_EQ(finder->delegate().lock(), shortLived);
  }
  EXPECT_EQ(finder->delegate().lock(), nullptr);
  ASSERT_TRUE(finder->startWithError());
  // Waits on the list, since there is no delegate to count events.
  ASSERT_TRUE(runUntil([&] { return finder->services().size() == 1; }));
  // Stopping reports removals as well, so this path also has to cope with the expired delegate.
  finder->stop();
  EXPECT_TRUE(finder->services().empty());
}

TEST_F(ServiceFinderTest, FinderQueueIsLabelledAfterTheClass) {
  // Add and update calls come from the finder's own queue.
  struct QueueDelegate : RecordingDelegate {
    void serviceFinderDidAddService(const Ref<JXCServiceFinder>& f,
                                    const Ref<JXCService>& s) override {
      // Null when the calling thread is not running a queue's work; the label is then empty and
      // the comparison at the end fails.
      auto* queue = platform::DispatchQueue::current();
      label = queue ? queue->label() : "";
      // Recorded after the label is set, so once the test sees the event, the label is there to
      // read.
      RecordingDelegate::serviceFinderDidAddService(f, s);
    }
    std::string label;
  };
  auto queueDelegate = std::make_shared<QueueDelegate>();
  FakeResponder responder([](int) {
    return std::vector<std::string>{serverReply("abc", "Den", "900")};
  });
  pointAt(responder);
  auto finder = makeFinder();
  finder->setDelegate(queueDelegate);
  ASSERT_TRUE(finder->startWithError());
  ASSERT_TRUE(runUntil([&] { return queueDelegate->count(EventKind::added, "abc") == 1; }));
  // The first part equals the service's className(), so finders of different classes can be told
  // apart by their queues.
  EXPECT_EQ(queueDelegate->label, "JXCZelkServerService/finder");
}

}  // namespace
