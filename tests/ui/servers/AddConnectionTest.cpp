// The add-connection screen: the validation table, the bare probe against
// fake servers (a root with an identifier, a web page, nothing listening),
// the merge into a known record, and the confirmation a record with
// published connections asks for; a picture of a refused address.
#include <gtest/gtest.h>

#include "platform/ui/render/Renderer.h"
#include "servers/JXConnectionTrust.h"
#include "tests/ui/servers/ServerScreensSupport.h"
#include "ui/kit/JXTextFieldTableCell.h"
#include "ui/settings/JXAddConnectionViewController.h"
#include "ui/settings/JXServersViewController.h"

using namespace platform::ui;
using namespace zelk::test;
namespace uitest = platform::ui::testing;

namespace {

TEST(AddConnectionValidation, AddressesAndPorts) {
  struct Case {
    const char* address;
    const char* port;
    const char* failure;  // empty: valid
  } cases[] = {
      {"192.168.1.20", "32400", ""},
      {"10.0.0.1", "1", ""},
      {"10.0.0.1", "65535", ""},
      {"::1", "32400", ""},
      {"fe80::1", "8080", ""},
      {"2001:db8::7", "443", ""},
      {"server.local", "32400", "Please enter a valid IP address."},
      {"localhost", "32400", "Please enter a valid IP address."},
      {"", "32400", "Please enter a valid IP address."},
      {"192.168.1", "32400", "Please enter a valid IP address."},
      {"192.168.1.300", "32400", "Please enter a valid IP address."},
      {"[::1]", "32400", "Please enter a valid IP address."},
      {"10.0.0.1 ", "32400", "Please enter a valid IP address."},
      {"10.0.0.1", "0", "Please enter a valid port."},
      {"10.0.0.1", "65536", "Please enter a valid port."},
      {"10.0.0.1", "port", "Please enter a valid port."},
      {"10.0.0.1", "", "Please enter a valid port."},
      {"10.0.0.1", "-80", "Please enter a valid port."},
      {"10.0.0.1", "99999999999999999999", "Please enter a valid port."},
      // The address is checked first.
      {"nas", "0", "Please enter a valid IP address."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " / " + c.port);
    auto failure = JXAddConnectionViewController::validationError(c.address, c.port);
    EXPECT_EQ(failure.value_or(""), c.failure);
  }
  EXPECT_EQ(JXAddConnectionViewController::portNumber(" 8080abc"), 8080);
  EXPECT_EQ(JXAddConnectionViewController::probeURL("10.0.0.1", 32400), "http://10.0.0.1:32400");
  EXPECT_EQ(JXAddConnectionViewController::probeURL("::1", 80), "http://[::1]:80");
}

class AddConnectionTest : public ServerScreensTest {
 protected:
  void SetUp() override {
    ServerScreensTest::SetUp();
    openScreen();
  }
  // The list in a sheet, then its add row.
  void openScreen() {
    list_ = makeRef<JXServersViewController>();
    nav_ = present(list_);
    uitest::tapRow(*list_->tableView(), {1, 0});
    screen_ = std::dynamic_pointer_cast<JXAddConnectionViewController>(nav_->topViewController());
    ASSERT_NE(screen_, nullptr);
    waitVisible(screen_);
  }
  void TearDown() override {
    screen_.reset();
    list_.reset();
    nav_.reset();
    ServerScreensTest::TearDown();
  }
  Ref<JXTextFieldTableCell> field(long row) {
    return std::dynamic_pointer_cast<JXTextFieldTableCell>(screen_->tableView()->cellForRowAtIndexPath({0, row}));
  }
  // Types into the rows as a person would, then Done on the port.
  void enter(const std::string& address, const std::string& port) {
    ASSERT_TRUE(field(0) && field(1));
    ASSERT_TRUE(field(0)->textField()->isFirstResponder());
    uitest::type(address);
    uitest::pressReturn();  // Next: only the focus moves
    ASSERT_TRUE(field(1)->textField()->isFirstResponder());
    uitest::deleteBackward(field(1)->textField()->text().size());
    uitest::type(port);
    uitest::pressReturn();  // Done: the same as Save
  }
  bool popped() {
    return runUntil([&] { return nav_->topViewController() == list_ && list_->isVisible(); });
  }
  std::vector<Ref<JXServerConfig>> withIdentifier(const std::string& identifier) {
    std::vector<Ref<JXServerConfig>> out;
    for (const auto& s : store()->servers())
      if (s->identifier() == identifier) out.push_back(s);
    return out;
  }

  // Saves `port` on loopback and waits for the answer's alert.
  void enterAndWaitForAlert(int port) {
    enter("127.0.0.1", std::to_string(port));
    ASSERT_TRUE(waitForOverlays());
    ASSERT_TRUE(waitForAlert());
  }
  // The person answers the trust question with "Add": the screen closes.
  void answerAdd() {
    ASSERT_TRUE(uitest::tapAlertButton("Add"));
    ASSERT_TRUE(waitForOverlays());
    ASSERT_TRUE(popped());
  }
  // Saves the same values again and answers "Add" this time.
  void saveAgainAndAdd() {
    screen_->addConnection();
    ASSERT_TRUE(waitForOverlays());
    ASSERT_TRUE(waitForAlert());
    answerAdd();
  }

  Ref<JXServersViewController> list_;
  Ref<NavigationController> nav_;
  Ref<JXAddConnectionViewController> screen_;
};

TEST_F(AddConnectionTest, TheRowsAndTheirStart) {
  EXPECT_EQ(screen_->title(), "Add Connection");
  EXPECT_EQ(field(0)->textLabel().text(), "Address");
  EXPECT_EQ(field(1)->textLabel().text(), "Port");
  EXPECT_EQ(field(1)->textField()->text(), "32400");
  EXPECT_EQ(field(0)->textField()->returnKeyType(), ReturnKeyType::next);
  EXPECT_EQ(field(1)->textField()->returnKeyType(), ReturnKeyType::done);
  EXPECT_TRUE(field(0)->textField()->isFirstResponder());
  ASSERT_NE(screen_->navigationItem()->rightBarButtonItem(), nullptr);
  EXPECT_EQ(screen_->navigationItem()->rightBarButtonItem()->systemItem(), BarButtonSystemItem::save);
}

TEST_F(AddConnectionTest, AHostNameIsRefusedBeforeAnyRequest) {
  FakeMediaService fake;
  enter("server.local", std::to_string(fake.port()));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Please enter a valid IP address. | "});
  EXPECT_TRUE(JXNavigationController::mainController()->visibleHUDTexts().empty());
  EXPECT_EQ(fake.requestCount(), 0u);
  EXPECT_EQ(screen_->address(), "server.local");  // kept for correcting
}

TEST_F(AddConnectionTest, ARootWithAnIdentifierIsAddedAsAnOwnedServerWithAManualConnection) {
  FakeMediaService fake("machine-new", "Attic");
  signIn();
  enter("127.0.0.1", std::to_string(fake.port()));
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(popped());
  auto found = withIdentifier("machine-new");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->friendlyName(), "Attic");
  EXPECT_TRUE(found[0]->storedOwned());
  ASSERT_EQ(found[0]->connections().size(), 1u);
  auto connection = found[0]->connections()[0];
  EXPECT_EQ(ZelkConnection::connectionType(connection), JXCConnectionType::manual);
  EXPECT_EQ(ZelkConnection::connectionHost(connection), "127.0.0.1");
  EXPECT_EQ(ZelkConnection::connectionPort(connection), fake.port());
  EXPECT_TRUE(found[0]->reachable());
  // The probe is bare: no request fields, no token.
  auto probes = fake.requests("/");
  ASSERT_FALSE(probes.empty());
  EXPECT_TRUE(probes.front().params.empty());
  EXPECT_EQ(probes.front().get_header_value("X-Zelk-Token"), "");
  EXPECT_TRUE(alertTexts().empty());
}

struct Failure {
  const char* name;
  int status;        // of "GET /"; 0: nothing listens
  const char* body;
  const char* message;
};

class ProbeFailureTest : public AddConnectionTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(ProbeFailureTest, SaysWhyAndKeepsTheTypedValues) {
  const auto& c = GetParam();
  FakeMediaService fake;
  ClosedPort closed;
  int port = fake.port();
  if (c.status)
    fake.set("GET", "/", FakeAnswer(c.status, c.body, "text/html"));
  else
    port = int(ZelkConnection::connectionPort(closed.connection(kPrivateHost)));
  ASSERT_NO_FATAL_FAILURE(enterAndWaitForAlert(port));
  EXPECT_EQ(alertTexts(), std::vector<std::string>{std::string("Unable to add connection | ") + c.message});
  EXPECT_EQ(nav_->topViewController(), screen_);
  EXPECT_EQ(screen_->address(), "127.0.0.1");
  EXPECT_EQ(screen_->port(), std::to_string(port));
  EXPECT_TRUE(store()->servers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ProbeFailureTest,
    ::testing::Values(Failure{"WebPage", 200, "<html><body>Router</body></html>", "The server returned an unexpected response."},
                      Failure{"RootWithoutIdentifier", 200, "<MediaContainer friendlyName=\"X\"/>",
                              "The server returned an unexpected response."},
                      Failure{"ErrorStatus", 404, "<Response/>", "The server returned an unexpected response."},
                      Failure{"NothingListens", 0, "", "A connection to the server couldn't be established."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddConnectionTest, AKnownServerIsMergedAndKeepsItsOwnedFlag) {
  FakeMediaService fake("machine-known", "Attic");
  auto lan = ZelkConnection::connectionWithHost("10.9.9.9", "32400", JXCConnectionType::discovered);
  store()->setServers({serverRecord("machine-known", "Attic", {lan}, false)});
  enter("127.0.0.1", std::to_string(fake.port()));
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(popped());
  auto found = withIdentifier("machine-known");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->connections().size(), 2u);
  EXPECT_FALSE(found[0]->storedOwned());  // not taken from the host's claim
}

TEST_F(AddConnectionTest, AMatchWithPublishedConnectionsWaitsForThePersonsWord) {
  FakeMediaService fake("machine-cloud", "Attic");
  signIn();
  auto published = ZelkConnection::connectionWithHost("10.8.8.8", "32400", JXCConnectionType::myZelk, "tok-server");
  store()->setServers({serverRecord("machine-cloud", "Attic", {published}, true)});
  ASSERT_NO_FATAL_FAILURE(enterAndWaitForAlert(fake.port()));
  auto texts = alertTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Trust this address? | The server at 127.0.0.1"), std::string::npos) << texts[0];
  // Nothing merged yet, and nothing but the bare probe reached the host.
  EXPECT_EQ(withIdentifier("machine-cloud")[0]->connections().size(), 1u);
  EXPECT_EQ(fake.requests("/library/sections").size(), 0u);
  for (const auto& r : fake.requests("/")) EXPECT_EQ(r.get_param_value("X-Zelk-Token"), "");

  ASSERT_TRUE(uitest::tapAlertButton("Don't Add"));
  uitest::wait(0.2);
  EXPECT_EQ(withIdentifier("machine-cloud")[0]->connections().size(), 1u);
  EXPECT_EQ(nav_->topViewController(), screen_);

  // Again, and this time the person agrees.
  ASSERT_NO_FATAL_FAILURE(saveAgainAndAdd());
  auto record = withIdentifier("machine-cloud")[0];
  EXPECT_EQ(record->connections().size(), 2u);
  EXPECT_TRUE(record->storedOwned());
}

// The requests that reached the fake after the bare probe, and the tokens
// they carried ("" for none).
std::vector<std::string> tokensSent(FakeMediaService& fake) {
  std::vector<std::string> out;
  for (const char* path : {"/", "/library/sections"})
    for (const auto& r : fake.requests(path)) out.push_back(r.get_param_value("X-Zelk-Token"));
  return out;
}

// An owned server the account lists without any address: a host that
// answers with its identifier is not merged without the person's word, and
// only then does the account's token go to it.
TEST_F(AddConnectionTest, AnOwnedRecordWithoutConnectionsIsMergedOnlyOnThePersonsWord) {
  FakeMediaService fake("machine-away", "Attic");
  signIn();
  store()->setServers({serverRecord("machine-away", "Attic", {}, true)});
  ASSERT_NO_FATAL_FAILURE(enterAndWaitForAlert(fake.port()));
  auto texts = alertTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Trust this address? | The server at 127.0.0.1 says it is \"Attic\""), std::string::npos)
      << texts[0];
  EXPECT_TRUE(withIdentifier("machine-away")[0]->connections().empty());
  for (const auto& token : tokensSent(fake)) EXPECT_EQ(token, "");

  ASSERT_TRUE(uitest::tapAlertButton("Don't Add"));
  uitest::wait(0.2);
  EXPECT_TRUE(withIdentifier("machine-away")[0]->connections().empty());

  ASSERT_NO_FATAL_FAILURE(saveAgainAndAdd());
  auto record = withIdentifier("machine-away")[0];
  ASSERT_EQ(record->connections().size(), 1u);
  EXPECT_TRUE(record->connections()[0].at(std::string(JXCConnectionConfirmedKey)).toBool());
}

// The tokens of the reachability probes ("/library/sections"), in order.
std::vector<std::string> probeTokens(FakeMediaService& fake) {
  std::vector<std::string> out;
  for (const auto& r : fake.requests("/library/sections")) out.push_back(r.get_param_value("X-Zelk-Token"));
  return out;
}

// Once the person said the typed host is the account's server, its very
// first probe carries the account's token: the mark is on the connection
// before the directory tests the merged record.
TEST_F(AddConnectionTest, TheFirstProbeAfterThePersonsWordCarriesTheAccountsToken) {
  FakeMediaService fake("machine-away", "Attic");
  signIn();
  store()->setServers({serverRecord("machine-away", "Attic", {}, true)});
  ASSERT_NO_FATAL_FAILURE(enterAndWaitForAlert(fake.port()));
  ASSERT_NO_FATAL_FAILURE(answerAdd());
  auto tokens = probeTokens(fake);
  ASSERT_FALSE(tokens.empty());
  for (const auto& token : tokens) EXPECT_EQ(token, "tok-account") << ::testing::PrintToString(tokens);
}

// A typed host that the account published for the record needs no word:
// its probes carry the token from the first.
TEST_F(AddConnectionTest, APublishedHostTypedByHandIsProbedWithTheToken) {
  FakeMediaService fake("machine-cloud", "Attic");
  signIn();
  auto published = ZelkConnection::connectionWithHost("127.0.0.1", "1", JXCConnectionType::myZelk, "tok-server");
  store()->setServers({serverRecord("machine-cloud", "Attic", {published}, true)});
  enter("127.0.0.1", std::to_string(fake.port()));
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(popped());
  EXPECT_TRUE(alertTexts().empty());
  auto tokens = probeTokens(fake);
  ASSERT_FALSE(tokens.empty());
  for (const auto& token : tokens) EXPECT_EQ(token, "tok-account") << ::testing::PrintToString(tokens);
}

// A server typed by hand that the account does not know is added at once,
// but the account's token never goes to it: it is nobody the person
// confirmed.
TEST_F(AddConnectionTest, ANewServerTypedByHandIsSentNoAccountToken) {
  FakeMediaService fake("machine-stranger", "Stranger");
  signIn();
  enter("127.0.0.1", std::to_string(fake.port()));
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(popped());
  ASSERT_EQ(withIdentifier("machine-stranger").size(), 1u);
  EXPECT_TRUE(alertTexts().empty());
  auto sent = tokensSent(fake);
  EXPECT_GE(sent.size(), 2u);  // the bare probe, then the reachability test
  for (const auto& token : sent) EXPECT_EQ(token, "");
}

TEST_F(AddConnectionTest, PictureOfARefusedAddress) {
  useAppLook(window_.get());
  // A new sheet, so its bar and rows take the look.
  JXNavigationController::mainController()->dismissViewController(false);
  uitest::wait(0.3);
  openScreen();
  enter("nas.local", "32400");
  ASSERT_TRUE(waitForAlert());
  uitest::wait(0.3);
  writePicture(*Renderer::renderScreen(), "add-connection-invalid-address", "Add connection",
               "a host name refused");
}

}  // namespace
