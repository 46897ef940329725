// Cast discovery against a small mDNS responder on 127.0.0.1.
#include "platform/cast/CastDeviceScanner.h"

#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "platform/UdpSocket.h"
#include "platform/cast/DnsMessage.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::cast;
using zelk::test::runUntil;
namespace dns = platform::cast::dns;

// Keeps a copy of each device reported. The vectors only grow, so a device that goes away and
// returns gives a second entry in online.
struct Listener : CastDeviceScannerListener {
  std::vector<CastDevice> online, offline;
  int started = 0, stopped = 0;
  void deviceDidComeOnline(const CastDevice& d) override { online.push_back(d); }
  void deviceDidGoOffline(const CastDevice& d) override { offline.push_back(d); }
  void scanStarted() override { ++started; }
  void scanStopped() override { ++stopped; }
};

// Answers every PTR query for the cast service with what `answer` builds.
class DnsResponder {
 public:
  // Port 0 lets the system choose a free port, which the fixture then passes to the scanner.
  // Replies and scanner callbacks both need the main queue to run, which is why the tests wait
  // with runUntil.
  DnsResponder() : socket_(platform::UdpSocket::create(platform::DispatchQueue::main().ref())) {
    EXPECT_TRUE(socket_->bind("127.0.0.1", 0));
    socket_->beginReceiving([this](const platform::Bytes& data, const std::string& host, std::uint16_t port) {
      auto q = dns::decode(data.data(), data.size());
      // Undecodable data, responses and messages without a question are dropped before they are
      // counted.
      if (!q || q->isResponse() || q->questions.empty()) return;
      // Counted before the check for answering, so a test can see queries arrive even while the
      // responder is silent.
      ++queries;
      lastQuestion = q->questions[0];
      if (!answering) return;
      auto bytes = dns::encode(answer);
      // The reply goes straight back to the address and port the query came from, not to a
      // multicast group.
      if (bytes) socket_->send(*bytes, host, port, 2s, 0);
    });
  }
  ~DnsResponder() { socket_->close(); }
  std::uint16_t port() const { return socket_->localPort(); }

  dns::Message answer;
  bool answering = true;
  int queries = 0;
  dns::Question lastQuestion;

 private:
  Ref<platform::UdpSocket> socket_;
};

// Builds a complete answer for one device: PTR names the instance, SRV gives its port and host,
// TXT its id and names, and A the host's address. The records share one TTL, so the caller decides
// when the device expires; zero makes it a goodbye.
dns::Message castAnswer(std::uint32_t ttl) {
  dns::Message m;
  // In a DNS header these bits mark a response (0x8000) from an authoritative source (0x0400).
  m.flags = 0x8400;
  dns::Record ptr;
  ptr.name = "_googlecast._tcp.local";
  ptr.type = dns::kTypePTR;
  ptr.ttl = ttl;
  ptr.ptr = "Room-1._googlecast._tcp.local";
  dns::Record srv;
  srv.name = ptr.ptr;
  srv.type = dns::kTypeSRV;
  srv.ttl = ttl;
  srv.srv.port = 8009;
  srv.srv.target = "room-1.local";
  dns::Record txt;
  txt.name = ptr.ptr;
  txt.type = dns::kTypeTXT;
  txt.ttl = ttl;
  txt.txt = {"id=abc123", "fn=Living Room", "md=Stick"};
  dns::Record a;
  a.name = "room-1.local";
  a.type = dns::kTypeA;
  a.ttl = ttl;
  a.ipv4 = {127, 0, 0, 1};
  m.answers = {ptr};
  m.additionals = {srv, txt, a};
  return m;
}

class CastDeviceScannerTest : public ::testing::Test {
 protected:
  // Sends the queries to the responder's port instead of the real network. The scanner is returned
  // idle, with the listener already attached.
  Ref<CastDeviceScanner> makeScanner(std::vector<CastDevice> statics = {}) {
    CastDeviceScanner::Settings s;
    s.queryHost = "127.0.0.1";
    s.queryPort = responder.port();
    s.staticDevices = std::move(statics);
    auto scanner = CastDeviceScanner::create(s);
    scanner->addListener(listener);
    return scanner;
  }

  platform::ManualClock clock;
  platform::ScopedClock scoped{clock};
  DnsResponder responder;
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(CastDeviceScannerTest, FindsADeviceFromItsAnswer) {
  responder.answer = castAnswer(120);
  auto scanner = makeScanner();
  scanner->startScan();
  ASSERT_TRUE(runUntil([&] { return listener->online.size() == 1; }));
  // This refers into the listener's vector, so it is read before the clock moves on and further
  // devices could be added.
  const CastDevice& d = listener->online[0];
  EXPECT_EQ(d.deviceID, "abc123");
  EXPECT_EQ(d.friendlyName, "Living Room");
  EXPECT_EQ(d.modelName, "Stick");
  EXPECT_EQ(d.ipAddress, "127.0.0.1");
  EXPECT_EQ(d.servicePort, 8009);
  EXPECT_EQ(listener->started, 1);
  EXPECT_EQ(responder.lastQuestion.name, kCastServiceName);
  EXPECT_EQ(responder.lastQuestion.type, dns::kTypePTR);
  EXPECT_EQ(responder.lastQuestion.cls, dns::kClassIN | dns::kClassTopBit);  // unicast answer asked

  // Queries repeat; the same device is not announced twice.
  clock.advance(10s);
  ASSERT_TRUE(runUntil([&] { return responder.queries >= 2; }));
  // Runs for a while with nothing to wait for, to give a wrong second announcement time to appear.
  runUntil([] { return false; }, 0.1);
  EXPECT_EQ(listener->online.size(), 1u);

  scanner->stopScan();
  ASSERT_TRUE(runUntil([&] { return listener->stopped == 1; }));
  // Stopping the scan reports the known device as offline, although its TTL has not run out.
  ASSERT_EQ(listener->offline.size(), 1u);
  EXPECT_EQ(listener->offline[0].deviceID, "abc123");
}

TEST_F(CastDeviceScannerTest, AGoodbyeAndAnExpiredAnswer) {
  responder.answer = castAnswer(30);
  auto scanner = makeScanner();
  scanner->startScan();
  ASSERT_TRUE(runUntil([&] { return listener->online.size() == 1; }));
  // Queries go on every ten seconds and an answer would renew the entry, so the responder has to
  // fall silent for the 30 second TTL to run out.
  responder.answering = false;
  clock.advance(20s);
  EXPECT_TRUE(listener->offline.empty());
  clock.advance(10s);  // the TTL has run out
  ASSERT_TRUE(runUntil([&] { return listener->offline.size() == 1; }));

  responder.answering = true;
  clock.advance(10s);
  ASSERT_TRUE(runUntil([&] { return listener->online.size() == 2; }));
  // A TTL of zero withdraws the device on the next query, without waiting for the earlier 30
  // seconds.
  responder.answer = castAnswer(0);  // goodbye
  clock.advance(10s);
  ASSERT_TRUE(runUntil([&] { return listener->offline.size() == 2; }));
  scanner->stopScan();
}

TEST_F(CastDeviceScannerTest, StaticDevicesAndIncompleteAnswers) {
  dns::Message noTxt = castAnswer(120);
  // Entry 1 is the TXT record, after SRV. Without it there is no id, so the device must not be
  // announced.
  noTxt.additionals.erase(noTxt.additionals.begin() + 1);
  responder.answer = noTxt;
  // A static device comes online without an answer from the network, and it goes offline when the
  // scan stops.
  auto scanner = makeScanner({{"static-1", "Kitchen", "127.0.0.1", 8010, ""}});
  scanner->startScan();
  ASSERT_TRUE(runUntil([&] { return listener->online.size() == 1 && responder.queries >= 1; }));
  EXPECT_EQ(listener->online[0].deviceID, "static-1");
  // Garbage is ignored.
  scanner->handleDatagram({0x00, 0x01, 0x84}, "127.0.0.1");
  runUntil([] { return false; }, 0.1);
  EXPECT_EQ(listener->online.size(), 1u);
  scanner->stopScan();
  ASSERT_TRUE(runUntil([&] { return listener->offline.size() == 1; }));
}

}  // namespace
