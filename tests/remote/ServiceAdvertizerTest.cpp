// The discovery responder, on 127.0.0.1: datagrams in, answers out, byte for
// byte.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/UIDevice.h"
#include "platform/RunLoop.h"
#include "remote/JXCServiceAdvertizer.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

using zelk::test::Searcher;

// Builds a stopped responder whose sockets stay on the loopback interface. With port 0 the system
// picks a free port, so callers read the real one from localPort() after start(); a fixed port is
// passed only to provoke a bind conflict.
Ref<JXCServiceAdvertizer> playerAdvertizer(std::int32_t port = 0, std::string group = "127.0.0.1") {
  auto advertizer = makeRef<JXCServiceAdvertizer>("zelk/media-player", std::move(group), port);
  advertizer->setBindAddress("127.0.0.1");
  advertizer->setHeaders({{"Port", "32400"}, {"Name", "Den phone"}, {"Protocol", "zelk"}});
  return advertizer;
}

// Name occurs twice on purpose: first the device's own name, then the one given to setHeaders().
// The configured headers follow in the order they were set, Port before Name, not sorted.
std::string expectedAnswer() {
  auto device = UIDevice::currentDevice();
  return "HTTP/1.0 200 OK\r\n"
         "Content-Type: zelk/media-player\r\n"
         "Resource-Identifier: " +
         device->identifier() + "\r\nName: " + device->name() +
         "\r\n"
         "Port: 32400\r\n"
         "Name: Den phone\r\n"
         "Protocol: zelk\r\n"
         "\r\n";
}

}  // namespace

TEST(ServiceAdvertizer, AnswersEveryDatagramByteForByte) {
  auto advertizer = playerAdvertizer();
  zelk::test::LogCapture log;
  ASSERT_TRUE(advertizer->start());
  EXPECT_TRUE(log.contains("Started advertizing service 'zelk/media-player'"));
  Searcher searcher;
  // The responder doesn't look at what it is sent, so a search, plain text and a zero-length
  // datagram get the same answer.
  for (const char* text : {"M-SEARCH * HTTP/1.1\r\n\r\n", "anything at all", ""}) {
    auto answer = searcher.ask(advertizer->localPort(), text);
    ASSERT_TRUE(answer) << text;
    EXPECT_EQ(*answer, expectedAnswer()) << text;
  }
  advertizer->stop();
}

TEST(ServiceAdvertizer, StartTwiceOpensNothingNew) {
  auto advertizer = playerAdvertizer();
  ASSERT_TRUE(advertizer->start());
  // The port was chosen by the system, so an unchanged number after the second start() shows that
  // the first socket is still the one in use.
  const auto port = advertizer->localPort();
  EXPECT_TRUE(advertizer->start());
  EXPECT_EQ(advertizer->localPort(), port);
  advertizer->stop();
}

TEST(ServiceAdvertizer, AFailedBindLeavesItStoppedAndALaterStartBindsAgain) {
  // The holder binds without address reuse, so the responder's bind to the same number has to fail
  // while the holder lives.
  zelk::test::PortHolder holder;
  auto advertizer = playerAdvertizer(holder.port());
  zelk::test::LogCapture log;
  EXPECT_FALSE(advertizer->start());
  EXPECT_TRUE(log.contains("Unable to bind to port " + std::to_string(holder.port()) + ": "));
  EXPECT_FALSE(advertizer->active());

  // release() closes the socket but keeps the number, so holder.port() below still names the port
  // that the second start() must bind.
  holder.release();
  ASSERT_TRUE(advertizer->start());
  EXPECT_TRUE(advertizer->active());
  Searcher searcher;
  EXPECT_TRUE(searcher.ask(holder.port(), "M-SEARCH"));
  advertizer->stop();
}

TEST(ServiceAdvertizer, AFailedJoinLeavesItStopped) {
  // Not a multicast group: refused locally, nothing goes on the network.
  auto advertizer = playerAdvertizer(0, "10.0.0.1");
  zelk::test::LogCapture log;
  EXPECT_FALSE(advertizer->start());
  EXPECT_TRUE(log.contains("Unable to join multicast group 10.0.0.1: "));
  EXPECT_FALSE(advertizer->active());
}

TEST(ServiceAdvertizer, AStoppedResponderIsSilent) {
  auto advertizer = playerAdvertizer();
  zelk::test::LogCapture log;
  // Stopping a responder that was never started still logs the notice and leaves it inactive.
  advertizer->stop();
  EXPECT_TRUE(log.contains("Stopped advertizing service 'zelk/media-player'"));
  EXPECT_FALSE(advertizer->active());

  ASSERT_TRUE(advertizer->start());
  const auto port = advertizer->localPort();
  advertizer->stop();
  Searcher searcher;
  // Silence can only be shown by waiting, hence the short timeout of 0.3 seconds instead of the
  // default five.
  EXPECT_FALSE(searcher.ask(port, "M-SEARCH", 0.3));
}
