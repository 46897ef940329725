/*
 * Runs the device's HTTP server inside the test process, through the app delegate that owns it,
 * and checks what it answers. The fixture sets the configured port to 0, so the system picks a
 * free one; a test starts the server, reads the real port back from it and fetches over loopback.
 * The root and resources answers are compared with the identity that the current device reports,
 * and the last test occupies a port first to see what a failed start leaves behind. The endpoint
 * settings are shared by the process, so the fixture saves them before changing them and puts them
 * back afterwards.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>

#include <libxml/tree.h>

#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/JXCXMLDocument.h"
#include "core/UIDevice.h"
#include "platform/Logging.h"
#include "platform/SynchronousRequest.h"
#include "remote/JXCHTTPServer.h"
#include "tests/support/HTTPFetch.h"

using namespace platform;

namespace {

using zelk::test::Reply;

Reply fetch(std::uint16_t port, const std::string& path) {
  return zelk::test::fetch("http://127.0.0.1:" + std::to_string(port) + path);
}

// Keeps the text of the messages logged while it is registered. Appending is done under the mutex,
// so messages from several threads cannot corrupt the vector; the test reads the lines after it
// has removed the logger.
class ErrorLogger : public Logger {
 public:
  void logMessage(const LogMessage& message) override {
    std::lock_guard lock(mutex);
    lines.push_back(message.text);
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Follows libxml2's linked list of attributes, which is in document order, so comparing the result
// checks the order as well as the names. An element without attributes has a null list and gives
// an empty vector.
std::vector<std::string> attributeNames(xmlNode* element) {
  std::vector<std::string> names;
  for (auto* a = element->properties; a; a = a->next) names.emplace_back(reinterpret_cast<const char*>(a->name));
  return names;
}

class DeviceHTTPServerTest : public ::testing::Test {
 protected:
  // The settings are saved before the port is changed, or TearDown would restore the 0. No server
  // is started here: a test may still adjust the endpoints before it calls setupHTTPServer.
  void SetUp() override {
    saved_ = JXCNetworkEndpoints::current();
    JXCNetworkEndpoints::update([](auto& v) { v.deviceServerPort = 0; });
    delegate_ = makeRef<ZelkMobileAppDelegate>();
  }
  void TearDown() override {
    // A test that fails before setupHTTPServer may leave no server to stop, hence the check.
    if (auto server = delegate_->httpServer()) server->stop();
    JXCNetworkEndpoints::set(saved_);
  }
  JXCNetworkEndpointValues saved_;
  Ref<ZelkMobileAppDelegate> delegate_;
};

}  // namespace

TEST_F(DeviceHTTPServerTest, ListensOnLoopbackWhileConfined) {
  ASSERT_TRUE(JXCNetworkEndpoints::isConfinedToLoopback());
  // Asks for every interface; while the process is confined the setting reads back as loopback,
  // even before a server is started.
  JXCNetworkEndpoints::update([](auto& v) { v.deviceServerAddress = "0.0.0.0"; });
  EXPECT_EQ(JXCNetworkEndpoints::current().deviceServerAddress, "127.0.0.1");
  // The defaults are worked out apart from the current values, so the 0 set by the fixture does
  // not show here.
  EXPECT_EQ(JXCNetworkEndpoints::defaultsFromEnvironment().deviceServerPort, 32400);
  delegate_->setupHTTPServer();
  auto server = delegate_->httpServer();
  ASSERT_TRUE(server && server->isRunning());
  EXPECT_EQ(server->listenAddress(), "127.0.0.1");
}

TEST_F(DeviceHTTPServerTest, RootDescribesASecondaryServerWithOneLibrary) {
  delegate_->setupHTTPServer();
  auto reply = fetch(delegate_->httpServer()->listeningPort(), "/");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers["Content-type"], "text/xml");
  EXPECT_EQ(reply.headers["X-Zelk-Client-Identifier"], UIDevice::currentDevice()->identifier());
  EXPECT_EQ(reply.headers["Access-Control-Allow-Origin"], "*");
  // The answer is parsed instead of compared as text, so this test does not fix the order of the
  // root's attributes.
  auto doc = JXCXMLDocument::withData(reply.body);
  ASSERT_TRUE(doc);
  auto* root = doc->rootElement();
  EXPECT_EQ(JXCXMLAdditions::name(root), "MediaContainer");
  EXPECT_EQ(JXCXMLAdditions::attributeText(root, "machineIdentifier"), UIDevice::currentDevice()->identifier());
  EXPECT_EQ(JXCXMLAdditions::attributeText(root, "friendlyName"), UIDevice::currentDevice()->name());
  EXPECT_EQ(JXCXMLAdditions::attributeText(root, "serverClass"), "secondary");
  // The size has to agree with the number of Directory elements counted below.
  EXPECT_EQ(JXCXMLAdditions::attributeText(root, "size"), "1");
  auto dirs = JXCXMLAdditions::elementsForName(root, "Directory");
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(JXCXMLAdditions::attributeText(dirs[0], "key"), "library");
  EXPECT_EQ(JXCXMLAdditions::attributeText(dirs[0], "title"), "Library");
}

TEST_F(DeviceHTTPServerTest, ResourcesListThePlayerBeforeTheServer) {
  delegate_->setupHTTPServer();
  auto reply = fetch(delegate_->httpServer()->listeningPort(), "/resources");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers["Content-type"], "text/xml");
  auto doc = JXCXMLDocument::withData(reply.body);
  ASSERT_TRUE(doc);
  auto* root = doc->rootElement();
  EXPECT_EQ(JXCXMLAdditions::name(root), "MediaContainer");
  // Unlike the root answer, this container carries no attributes at all, not even a size.
  EXPECT_TRUE(attributeNames(root).empty());
  std::vector<xmlNode*> children;
  // The child list can also hold text nodes, so only elements are counted.
  for (auto* c = root->children; c; c = c->next)
    if (JXCXMLAdditions::isElement(c)) children.push_back(c);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(JXCXMLAdditions::name(children[0]), "Player");
  EXPECT_EQ(JXCXMLAdditions::name(children[1]), "Server");
  auto device = UIDevice::currentDevice();
  EXPECT_EQ(attributeNames(children[0]),
            (std::vector<std::string>{"title", "product", "protocolVersion", "protocolCapabilities",
                                      "machineIdentifier", "platform", "platformVersion"}));
  // The same list as the player's without protocolVersion and protocolCapabilities.
  EXPECT_EQ(attributeNames(children[1]),
            (std::vector<std::string>{"title", "product", "machineIdentifier", "platform", "platformVersion"}));
  EXPECT_EQ(JXCXMLAdditions::attributeText(children[0], "title"), device->name());
  EXPECT_EQ(JXCXMLAdditions::attributeText(children[0], "product"), "Zelk/iOS");
  EXPECT_EQ(JXCXMLAdditions::attributeText(children[0], "protocolCapabilities"), "playback,timeline");
  EXPECT_EQ(JXCXMLAdditions::attributeText(children[1], "machineIdentifier"), device->identifier());
  EXPECT_EQ(JXCXMLAdditions::attributeText(children[1], "platformVersion"), device->systemVersion());

  // Byte for byte what the libxml2 tree of the same elements dumps.
  auto container = JXCXMLAdditions::elementWithName("MediaContainer");
  auto player = JXCXMLAdditions::elementWithName("Player");
  // The attributes are added in the order they must appear in the dump, because the final
  // comparison covers every byte.
  for (auto [n, v] : std::vector<std::pair<std::string, std::string>>{
           {"title", device->name()}, {"product", "Zelk/iOS"}, {"protocolVersion", "1"},
           {"protocolCapabilities", "playback,timeline"}, {"machineIdentifier", device->identifier()},
           {"platform", "iOS"}, {"platformVersion", device->systemVersion()}})
    JXCXMLAdditions::addAttributeWithName(player.get(), n, v);
  // The tree takes over the element here, so its attributes have to be complete before the move.
  JXCXMLAdditions::addChild(container.get(), std::move(player));
  auto server = JXCXMLAdditions::elementWithName("Server");
  for (auto [n, v] : std::vector<std::pair<std::string, std::string>>{
           {"title", device->name()}, {"product", "Zelk/iOS"}, {"machineIdentifier", device->identifier()},
           {"platform", "iOS"}, {"platformVersion", device->systemVersion()}})
    JXCXMLAdditions::addAttributeWithName(server.get(), n, v);
  JXCXMLAdditions::addChild(container.get(), std::move(server));
  const platform::Bytes tree = JXCXMLDocument::dataWithRootElement(std::move(container));
  EXPECT_EQ(reply.body, std::string(tree.begin(), tree.end()));
}

TEST_F(DeviceHTTPServerTest, APortInUseIsLoggedAndTheRoutesStayRegistered) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still zero, so the system assigns a free one; getsockname then
  // writes it into the same structure.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::uint16_t taken = ntohs(addr.sin_port);
  // Replaces the fixture's 0 with the occupied port, so the start has to fail.
  JXCNetworkEndpoints::update([&](auto& v) { v.deviceServerPort = taken; });

  auto logger = std::make_shared<ErrorLogger>();
  Log::addLogger(logger);
  // The logger is registered only around this call, which keeps messages from other steps out of
  // the list.
  delegate_->setupHTTPServer();
  Log::removeLogger(logger);
  ::close(fd);

  auto server = delegate_->httpServer();
  // A failed start still leaves a server object behind; it just does not run.
  ASSERT_TRUE(server);
  EXPECT_FALSE(server->isRunning());
  bool logged = false;
  // A match at position 0 means that the line starts with this text; whatever reason follows is
  // left open.
  for (auto& line : logger->lines) logged |= line.rfind("Error starting HTTP server: ", 0) == 0;
  EXPECT_TRUE(logged);
  JXCHTTPServerRequest request("GET", "/");
  // Nothing listens, so the request is handed to the dispatcher directly instead of over a socket.
  // An answer shows that the route for the root was registered despite the failed start.
  auto response = server->dispatch("GET", "/", {}, request, nullptr);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->header("Content-type"), "text/xml");
}
