// The preference editor on a container of settings from XML, saving to a
// fake media server: the row per kind, the picker and its way back, the
// save request (every value, percent-encoded ids and values), the answers
// that close the sheet and those that keep it open, and the masking of
// hidden values in log lines; a picture.
#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "core/JXCDataLoader.h"
#include "model/JXCBoolPrefObject.h"
#include "model/JXCEnumPrefObject.h"
#include "model/JXCTextPrefObject.h"
#include "platform/ui/render/Renderer.h"
#include "tests/ui/servers/ServerScreensSupport.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/kit/JXTextFieldTableCell.h"
#include "ui/settings/JXEnumPrefViewController.h"
#include "ui/settings/JXPrefTableViewCell.h"
#include "ui/settings/JXPrefsViewController.h"

using namespace platform::ui;
using namespace zelk::test;
namespace uitest = platform::ui::testing;

namespace {

// Drives the preference form from settings XML to the saved request: the text is parsed into a
// container, the container becomes a form in a presented sheet, and Save sends a GET to the
// container's path plus "/set" with the values in the query. SetUp registers an answer for that
// path, so a test that needs another reply sets it again before saving. Each test calls open()
// before it touches the form. save() returns when the overlay has ended, and the closing of the
// sheet or an alert is awaited separately after it.
constexpr const char* kPath = "/:/plugins/com.example.agent/prefs";

// The order fixes the row numbers used below. The "name" value mixes query separators, spaces and
// a two-byte letter to exercise the encoding; "color" is a type other than bool, text or enum;
// "empty" has no value attribute. An enum's value is an index from 0, so 2 in Low|Medium|High
// means High.
const char* kSettings =
    "<MediaContainer>"
    "<Setting id=\"enabled\" label=\"Enabled\" type=\"bool\" value=\"true\"/>"
    "<Setting id=\"name\" label=\"Name\" type=\"text\" value=\"a&amp;b =/?+ é\"/>"
    "<Setting id=\"password\" label=\"Password\" type=\"text\" option=\"hidden\" value=\"s3cret-value\"/>"
    "<Setting id=\"quality\" label=\"Quality\" type=\"enum\" values=\"Low|Medium|High\" value=\"2\"/>"
    "<Setting id=\"odd&amp;id\" label=\"Other\" type=\"color\" value=\"red\"/>"
    "<Setting id=\"empty\" label=\"Empty\" type=\"text\"/>"
    "</MediaContainer>";

class PrefsEditorTest : public ServerScreensTest {
 protected:
  void SetUp() override {
    ServerScreensTest::SetUp();
    ASSERT_TRUE(fake_.started());
    // The container is built on this record, so a save goes to the record's connection, here the
    // fake server.
    server_ = reachableRecord("id-a", "Attic", {fake_.connection()});
    // Registered without a query: the answer is matched on the path alone, whatever values are
    // sent.
    fake_.set("GET", std::string(kPath) + "/set", FakeAnswer(200, "<MediaContainer/>"));
  }
  // Fixture members are destroyed only after TearDown has returned, so the screens and the record
  // are released here, ahead of the base fixture's own clean-up.
  void TearDown() override {
    editor_.reset();
    nav_.reset();
    server_.reset();
    ServerScreensTest::TearDown();
  }
  void open(const char* xml = kSettings) {
    auto container = makeRef<JXCContainer>(server_, std::string(kPath));
    // Copied through a string so that the bytes stop before the literal's terminating zero.
    std::string text(xml);
    ASSERT_TRUE(container->loadXMLData(platform::Bytes(text.begin(), text.end())));
    editor_ = JXPrefsViewController::withContainer(container);
    nav_ = present(editor_);
  }
  Ref<TableView> table() { return editor_->tableView(); }
  // Asks the presenting controller, since nav_ keeps its own reference and stays non-null after
  // the sheet is dismissed.
  bool sheetOpen() { return JXNavigationController::mainController()->presentedViewController() != nullptr; }
  // Taps "Save" and waits for the overlay to end.
  void save() {
    auto item = editor_->navigationItem()->rightBarButtonItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title(), "Save");
    item->performAction();
    ASSERT_TRUE(waitForOverlays());
  }

  FakeMediaService fake_;
  Ref<JXServerConfig> server_;
  Ref<JXPrefsViewController> editor_;
  Ref<NavigationController> nav_;
};

TEST_F(PrefsEditorTest, OneRowPerSettingByKind) {
  open();
  EXPECT_EQ(editor_->title(), "Preferences");
  ASSERT_EQ(table()->numberOfRowsInSection(0), 6);
  auto flag = std::dynamic_pointer_cast<JXSwitchTableCell>(table()->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->textLabel().text(), "Enabled");
  EXPECT_TRUE(flag->isOn());
  auto name = std::dynamic_pointer_cast<JXTextFieldTableCell>(table()->cellForRowAtIndexPath({0, 1}));
  ASSERT_NE(name, nullptr);
  // The parser has turned the XML entity back into a plain "&"; percent-encoding comes in only
  // with the save path.
  EXPECT_EQ(name->textField()->text(), "a&b =/?+ é");
  EXPECT_FALSE(name->textField()->isSecureTextEntry());
  auto password = std::dynamic_pointer_cast<JXTextFieldTableCell>(table()->cellForRowAtIndexPath({0, 2}));
  ASSERT_NE(password, nullptr);
  EXPECT_TRUE(password->textField()->isSecureTextEntry());
  auto choice = std::dynamic_pointer_cast<JXPrefTableViewCell>(table()->cellForRowAtIndexPath({0, 3}));
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->textLabel().text(), "Quality");
  // The form shows the name at index 2, not the stored number.
  EXPECT_EQ(choice->detailTextLabel()->text(), "High");
  EXPECT_EQ(choice->accessoryType(), TableViewCellAccessoryType::disclosureIndicator);
  EXPECT_EQ(choice->reuseIdentifier(), "PrefTableViewCell");
  // A type without a row of its own still gets a labelled row, so the row numbers keep matching
  // the settings.
  EXPECT_EQ(table()->cellForRowAtIndexPath({0, 4})->textLabel().text(), "Other");
}

TEST_F(PrefsEditorTest, ThePickerMovesTheCheckAndTheFormShowsThePick) {
  open();
  ASSERT_TRUE(uitest::tapRow(*table(), {0, 3}));
  auto picker = std::dynamic_pointer_cast<JXEnumPrefViewController>(nav_->topViewController());
  ASSERT_NE(picker, nullptr);
  waitVisible(picker);
  auto ptable = picker->tableView();
  EXPECT_EQ(picker->titleForHeaderInSection(*ptable, 0), "Quality");
  ASSERT_EQ(ptable->numberOfRowsInSection(0), 3);
  EXPECT_EQ(ptable->cellForRowAtIndexPath({0, 2})->accessoryType(), TableViewCellAccessoryType::checkmark);
  EXPECT_EQ(ptable->cellForRowAtIndexPath({0, 0})->reuseIdentifier(), "ValueCell");
  ASSERT_TRUE(uitest::tapRow(*ptable, {0, 0}));
  EXPECT_EQ(ptable->cellForRowAtIndexPath({0, 0})->accessoryType(), TableViewCellAccessoryType::checkmark);
  EXPECT_EQ(ptable->cellForRowAtIndexPath({0, 2})->accessoryType(), TableViewCellAccessoryType::none);
  EXPECT_EQ(nav_->topViewController(), picker);  // it stays open
  // A pick leaves the picker on top, so the test goes back itself, as a person would with the back
  // button.
  nav_->popViewControllerAnimated(false);
  waitVisible(editor_);
  // Index 0 was picked, and the row reads the new name once the form is visible again.
  EXPECT_EQ(table()->cellForRowAtIndexPath({0, 3})->detailTextLabel()->text(), "Low");
  EXPECT_EQ(fake_.requestCount(), 0u);  // nothing sent without Save
}

TEST_F(PrefsEditorTest, SaveSendsEveryValueEncodedAndClosesTheSheet) {
  open();
  auto flag = std::dynamic_pointer_cast<JXSwitchTableCell>(table()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(uitest::tap(*flag->cellSwitch()));
  // The path is built from the edited values, hence enabled=false. A space becomes %20 and a
  // literal "+" becomes %2B, so the two cannot be confused; "é" is two UTF-8 bytes, %C3%A9. The
  // untouched enum sends its index 2, not "High".
  EXPECT_EQ(editor_->savePath(),
            std::string(kPath) + "/set?enabled=false&name=a%26b%20%3D%2F%3F%2B%20%C3%A9&password=s3cret-value"
                                 "&quality=2&odd%26id=&empty=");
  save();
  auto sent = fake_.requests(std::string(kPath) + "/set");
  ASSERT_EQ(sent.size(), 1u);
  const auto& r = sent[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.get_param_value("enabled"), "false");
  // The server's decoded value equals the original text, which proves the round trip and not just
  // the spelling of the path.
  EXPECT_EQ(r.get_param_value("name"), "a&b =/?+ é");
  EXPECT_EQ(r.get_param_value("quality"), "2");
  // A server's id with "&" stays one field, and adds none.
  EXPECT_TRUE(r.has_param("odd&id"));
  // Unencoded, "odd&id=" would split into a field "odd" and a field "id".
  EXPECT_FALSE(r.has_param("id"));
  EXPECT_TRUE(r.has_param("empty"));
  EXPECT_FALSE(r.get_param_value("X-Zelk-Client-Identifier").empty());  // through the server record
  ASSERT_TRUE(runUntil([&] { return !sheetOpen(); }));
  EXPECT_TRUE(alertTexts().empty());
}

TEST_F(PrefsEditorTest, AServersMessageIsShownBeforeTheSheetCloses) {
  fake_.set("GET", std::string(kPath) + "/set",
            FakeAnswer(200, "<MediaContainer header=\"Saved\" message=\"Restart the agent.\"/>"));
  open();
  save();
  ASSERT_TRUE(waitForAlert());
  // alertTexts() joins title and message with " | "; the reply's header is the title.
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Saved | Restart the agent."});
  ASSERT_TRUE(runUntil([&] { return !sheetOpen(); }));
}

TEST_F(PrefsEditorTest, AFailedSaveKeepsTheSheetOpenWithTheEdits) {
  fake_.set("GET", std::string(kPath) + "/set", FakeAnswer(500, "<Response code=\"500\" status=\"Internal\"/>"));
  open();
  auto flag = std::dynamic_pointer_cast<JXSwitchTableCell>(table()->cellForRowAtIndexPath({0, 0}));
  uitest::tap(*flag->cellSwitch());
  save();
  ASSERT_TRUE(waitForAlert());
  // The wording comes from the HTTP status; the body's "Internal" is not shown.
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Unable to save preferences | The server answered with status 500."});
  // Staying open cannot be polled for, so a wrongly started dismissal is given time to show.
  uitest::wait(0.3);
  EXPECT_TRUE(sheetOpen());
  EXPECT_EQ(nav_->topViewController(), editor_);
  // The flipped switch has reached the setting object, so a second Save would send the edit again.
  EXPECT_FALSE(std::dynamic_pointer_cast<JXCBoolPrefObject>(editor_->prefs()[0])->value());

  // Nothing listening: the same, with the connection wording.
  platform::AlertView::dismissAll();
  ClosedPort closed;
  auto gone = closed.connection(kPrivateHost);
  // Both the list and the current connection are replaced under the open form, so the next Save
  // takes the closed port without reopening the editor.
  server_->setConnections({gone});
  server_->setCurrentConnection(gone);
  save();
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertTexts(), std::vector<std::string>{
                              "Unable to save preferences | A connection to the server couldn't be established."});
  EXPECT_TRUE(sheetOpen());
}

TEST_F(PrefsEditorTest, HiddenValuesAreMaskedInTheLoadersLogLines) {
  open();
  LogRecorder log;
  // The switch is static and shared by all loaders, so it is turned off right after the save. A
  // fatal assertion inside save() returns only from save(), so the reset still runs.
  JXCDataLoader::setExtraLogging(true);
  save();
  JXCDataLoader::setExtraLogging(false);
  ASSERT_FALSE(fake_.requests(std::string(kPath) + "/set").empty());
  // Masking touches the log text only; the server gets the real value.
  EXPECT_EQ(fake_.requests(std::string(kPath) + "/set")[0].get_param_value("password"), "s3cret-value");
  // Without this flag the test would also pass when nothing at all was logged.
  bool sawRequest = false;
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.message.find("s3cret"), std::string::npos) << line.message;
    if (line.message.find("password=[hidden]") != std::string::npos) sawRequest = true;
  }
  EXPECT_TRUE(sawRequest);
  // The mask ends with the request.
  JXCLOG("after: password=s3cret-value");
  EXPECT_NE(log.lines().back().message.find("s3cret-value"), std::string::npos);
}

TEST_F(PrefsEditorTest, AnEmptyContainerSavesItsOwnPath) {
  // With no settings the path has neither "/set" nor a query, so SetUp's answer does not match and
  // this path needs its own.
  fake_.set("GET", kPath, FakeAnswer(200, "<MediaContainer/>"));
  open("<MediaContainer/>");
  EXPECT_EQ(table()->numberOfRowsInSection(0), 0);
  EXPECT_EQ(editor_->savePath(), kPath);
  save();
  EXPECT_EQ(fake_.requests(kPath).size(), 1u);
  ASSERT_TRUE(runUntil([&] { return !sheetOpen(); }));
}

TEST_F(PrefsEditorTest, Picture) {
  // Set before the sheet is opened, so that its bar and rows take the look.
  useAppLook(window_.get());
  open();
  writePicture(*Renderer::renderWindow(*window_), "prefs-editor", "Preference editor", "a plug-in's settings");
}

}  // namespace
