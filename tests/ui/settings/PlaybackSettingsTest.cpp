// Video, audio, direct play and trailer settings: rows per device and
// current server, the slider text bands, the TV-out section, and every
// control writing the value its reader uses.
#include <gtest/gtest.h>

#include "platform/Reachability.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/testing/Input.h"
#include "playback/JXCTranscodeParameters.h"
#include "playback/JXEncodingQuality.h"
#include "servers/JXServerConfig.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "ui/kit/JXSliderTableCell.h"
#include "ui/kit/JXSliderViewController.h"
#include "ui/kit/JXSliderViewTableCell.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/playback/JXEncodingQualityController.h"
#include "ui/playback/JXEncodingQualityTableCell.h"
#include "ui/settings/JXAudioSettingsViewController.h"
#include "ui/settings/JXDirectPlaySettingsViewController.h"
#include "ui/settings/JXExtrasPrefixCountSettingTableViewController.h"
#include "ui/settings/JXVideoSettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Covers the video, audio, direct play and trailer screens, and follows values from a control into
// the store and, for quality and direct play, on into the transcode parameters built from it. A
// good part of the state involved is shared by the process: the settings, the current server, the
// external playback route and the reachability object. SetUp saves the settings and TearDown
// resets the rest. Loops over cases call both by hand between passes.
class PlaybackSettingsTest : public zelk::test::SettingsScreenTest {
 protected:
  void SetUp() override {
    SettingsScreenTest::SetUp();
    auto settings = JXConfigSettings::sharedInstance();
    // Fills the struct by position, so the order must follow the members of Saved: cellular
    // quality, subtitle size, audio boost, landscape.
    saved_ = {settings->transcodeQuality3g(), settings->subtitleSize(), settings->audioBoost(),
              settings->landscapeMoviePlayer()};
  }
  // Everything is put back before the base class tears down. The route and the reachability object
  // are set statically and would otherwise leak into later tests, where they change the section
  // count and the quality chosen.
  void TearDown() override {
    auto settings = JXConfigSettings::sharedInstance();
    settings->setTranscodeQuality3g(saved_.quality3g);
    settings->setSubtitleSize(saved_.subtitleSize);
    settings->setAudioBoost(saved_.audioBoost);
    settings->setLandscapeMoviePlayer(saved_.landscape);
    // Cleared only if there is one, so tests that set no server do not trigger a server change
    // here.
    if (settings->currentServer()) settings->setCurrentServer(nullptr);
    platform::media::QueuePlayer::setExternalPlaybackRoutePresent(false);
    JXEncodingQuality::setInternetReachability(nullptr);
    SettingsScreenTest::TearDown();
  }
  // Takes the title through the data source, so it works for rows that are not on screen.
  static std::string text(TableView& table, const IndexPath& path) {
    return table.dataSource()->cellForRowAtIndexPath(table, path)->textLabel().text();
  }
  // The cellular quality is a level number and the two sizes are floats, in the types their
  // setters take back.
  struct Saved {
    long quality3g;
    float subtitleSize, audioBoost;
    bool landscape;
  } saved_{};
};

TEST_F(PlaybackSettingsTest, QualityRowsFollowTheCurrentServerAndTheCellularInterface) {
  struct Case {
    const char* name;
    bool server, cellular;
    std::vector<std::pair<std::string, std::string>> rows;  // name, key path
    bool longFooter;
  };
  // Without a server a single Wi-Fi row edits the remote quality. With a server that row is
  // renamed and a local one is placed before it, so row 0 changes its key path. Cellular adds its
  // row at the end and also brings the longer footer.
  const Case cases[] = {
      {"no server, no cellular", false, false, {{"Wi-Fi", "transcodeQualityRemoteWifi"}}, false},
      {"no server, cellular", false, true, {{"Wi-Fi", "transcodeQualityRemoteWifi"}, {"Cellular", "transcodeQuality3g"}},
       true},
      {"server, no cellular", true, false,
       {{"Local Wi-Fi", "transcodeQualityWifi"}, {"Remote Wi-Fi", "transcodeQualityRemoteWifi"}}, false},
      {"server, cellular", true, true,
       {{"Local Wi-Fi", "transcodeQualityWifi"},
        {"Remote Wi-Fi", "transcodeQualityRemoteWifi"},
        {"Cellular", "transcodeQuality3g"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeviceProfile::setCurrent(zelk::test::settingsDevice(false, "7.0", c.cellular));
    // The server must be current before the screen is built. TearDown clears it at the end of the
    // pass, so a case without a server finds none.
    if (c.server) {
      auto server = JXServerConfig::create();
      server->setIdentifier("video-settings-server");
      server->setFriendlyName("Den");
      JXConfigSettings::sharedInstance()->setCurrentServer(server, false);
    }
    auto screen = show(makeRef<JXVideoSettingsViewController>());
    auto table = screen->tableView();
    EXPECT_EQ(screen->title(), "Video");
    EXPECT_EQ(table->numberOfSections(), 3);
    ASSERT_EQ(table->numberOfRowsInSection(0), long(c.rows.size()));
    for (size_t i = 0; i < c.rows.size(); ++i) {
      auto cell = std::dynamic_pointer_cast<JXEncodingQualityTableCell>(
          table->dataSource()->cellForRowAtIndexPath(*table, {0, long(i)}));
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->textLabel().text(), c.rows[i].first);
      // The key path and the object together decide where the row writes. Checking both catches a
      // row with the right title bound to the wrong setting.
      EXPECT_EQ(cell->keyPath(), c.rows[i].second);
      EXPECT_EQ(cell->object(), JXConfigSettings::sharedInstance());
    }
    auto footer = screen->titleForFooterInSection(*table, 0);
    ASSERT_TRUE(footer);
    // The bit rate mentioned in the text marks the long footer, which must appear exactly in the
    // cellular cases.
    EXPECT_EQ(footer->find("64Kbps") != std::string::npos, c.longFooter) << *footer;
    TearDown();
    SetUp();
  }
}

TEST_F(PlaybackSettingsTest, TheCellularRowPicksTheLevelOfTheNextTranscode) {
  platform::DeviceProfile::setCurrent(zelk::test::settingsDevice(false, "7.0", true));
  auto internet = platform::Reachability::reachabilityForInternetConnection();
  internet->setFlags(platform::ReachabilityFlags{true, false, false, true});  // cellular
  // Makes the quality code see a cellular connection whatever the test machine uses. TearDown
  // removes it again.
  JXEncodingQuality::setInternetReachability(internet);
  // Starts at level 0, so the level 2 found later can only come from the tap.
  JXConfigSettings::sharedInstance()->setTranscodeQuality3g(0);

  auto screen = show(makeRef<JXVideoSettingsViewController>());
  // With no server set the rows are Wi-Fi and Cellular, which makes row 1 the cellular one.
  ASSERT_TRUE(tapRow(*screen->tableView(), {0, 1}));
  uitest::wait(0.5);
  auto picker = std::dynamic_pointer_cast<JXEncodingQualityController>(top());
  ASSERT_NE(picker, nullptr);
  EXPECT_FALSE(picker->isWiFi());
  EXPECT_EQ(picker->keyPath(), "transcodeQuality3g");
  EXPECT_EQ(picker->autoKeyPath(), "autoReduceQuality3g");
  // The row number is the level stored: row 2 gives level 2.
  ASSERT_TRUE(tapRow(*picker->tableView(), {0, 2}));
  EXPECT_EQ(JXConfigSettings::sharedInstance()->transcodeQuality3g(), 2);
  const std::string params = JXEncodingQuality::transcodeQualityParamsForServer(nullptr, true);
  // The ampersands on both sides make this match the whole parameter, so a longer value that
  // starts with 1 would not count.
  EXPECT_NE(params.find("&3g=1&"), std::string::npos) << params;
  // The bit rate is taken from the same table the parameters use, so the test follows the chosen
  // level and not a fixed number.
  EXPECT_NE(params.find("maxVideoBitrate=" + JXEncodingQuality::maxVideoBitrate(2)), std::string::npos) << params;
}

TEST_F(PlaybackSettingsTest, SliderTextBands) {
  // Not shown: the text and limit lookups depend on the key path and value passed in, not on a
  // loaded view.
  auto screen = makeRef<JXVideoSettingsViewController>();
  struct Case {
    const char* keyPath;
    int value;
    const char* text;
  };
  // The values sit on both sides of the limits. Subtitles: up to 74 Tiny, 75 to 90 Small, 91 to
  // 124 Normal, 125 to 200 Large, then Huge. Boost: 100 None, 101 to 175 Small, 176 to 225 Large,
  // then Huge. The limits are not symmetric: 75 already belongs to the upper band, while 90 still
  // belongs to the lower one.
  const Case cases[] = {
      {"subtitleSize", 50, "Tiny"},    {"subtitleSize", 74, "Tiny"},    {"subtitleSize", 75, "Small"},
      {"subtitleSize", 90, "Small"},   {"subtitleSize", 91, "Normal"},  {"subtitleSize", 100, "Normal"},
      {"subtitleSize", 124, "Normal"}, {"subtitleSize", 125, "Large"},  {"subtitleSize", 200, "Large"},
      {"subtitleSize", 201, "Huge"},   {"subtitleSize", 300, "Huge"},   {"audioBoost", 100, "None"},
      {"audioBoost", 101, "Small"},    {"audioBoost", 175, "Small"},    {"audioBoost", 176, "Large"},
      {"audioBoost", 225, "Large"},    {"audioBoost", 226, "Huge"},     {"other", 100, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(screen->sliderTextForKeyPath(c.keyPath, c.value), c.text) << c.keyPath << " " << c.value;
  EXPECT_EQ(screen->sliderMinimumValueForKeyPath("subtitleSize"), 50);
  EXPECT_EQ(screen->sliderMaximumValueForKeyPath("subtitleSize"), 300);
  EXPECT_EQ(screen->sliderMinimumValueForKeyPath("audioBoost"), 100);
  EXPECT_EQ(screen->sliderMaximumValueForKeyPath("audioBoost"), 300);
  // An unknown key path gets 0 as its maximum and an empty text, not an error.
  EXPECT_EQ(screen->sliderMaximumValueForKeyPath("other"), 0);
}

TEST_F(PlaybackSettingsTest, PlayerRowsAreBoundToTheSettingsStore) {
  auto settings = JXConfigSettings::sharedInstance();
  // 100 falls in the 91 to 124 band, which is why the row is expected to read Normal below.
  settings->setSubtitleSize(100);
  settings->setLandscapeMoviePlayer(false);
  // A phone: the sizes open the slider editor.
  auto screen = show(makeRef<JXVideoSettingsViewController>());
  auto table = screen->tableView();
  auto lock = std::dynamic_pointer_cast<JXSwitchTableCell>(table->cellForRowAtIndexPath({2, 0}));
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->textLabel().text(), "Lock to Landscape");
  ASSERT_TRUE(uitest::tap(*lock->cellSwitch()));
  EXPECT_TRUE(settings->landscapeMoviePlayer());

  // Brings the row on screen and lets the table lay it out, since cells are fetched from the table
  // and not from its data source here.
  table->scrollToRowAtIndexPath({2, 1}, TableViewScrollPosition::middle, false);
  uitest::turn();
  auto size = std::dynamic_pointer_cast<JXSliderViewTableCell>(table->cellForRowAtIndexPath({2, 1}));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->detailTextLabel()->text(), "Normal");
  ASSERT_TRUE(tapRow(*table, {2, 1}));
  uitest::wait(0.5);
  auto editor = std::dynamic_pointer_cast<JXSliderViewController>(top());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->title(), "Subtitle Size");
  EXPECT_EQ(editor->keyPath(), "subtitleSize");
  // The editor is bound to the same settings object as the row, so a change made there needs no
  // copying back.
  EXPECT_EQ(editor->object(), settings);
  // Ends the phone half and restores the settings before the device profile changes; the screen
  // and table variables are then assigned anew.
  TearDown();
  SetUp();

  // A tablet: the sliders sit in the rows.
  platform::DeviceProfile::setCurrent(zelk::test::settingsDevice(true, "7.0", false));
  screen = show(makeRef<JXVideoSettingsViewController>());
  table = screen->tableView();
  // On a tablet the row is a different cell class that holds the slider itself. The data source is
  // asked directly, so no scrolling is needed.
  auto boost = std::dynamic_pointer_cast<JXSliderTableCell>(table->dataSource()->cellForRowAtIndexPath(*table, {2, 2}));
  ASSERT_NE(boost, nullptr);
  EXPECT_EQ(boost->keyPath(), "audioBoost");
  // The same 100 to 300 range that the controller returns for this key path, now seen on the
  // slider.
  EXPECT_FLOAT_EQ(boost->cellSlider()->minimumValue(), 100);
  EXPECT_FLOAT_EQ(boost->cellSlider()->maximumValue(), 300);
}

TEST_F(PlaybackSettingsTest, TVOutShowsWithAnExternalScreenAndWritesItsDefault) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setBool("JXTVOutEnabled", false);
  auto screen = show(makeRef<JXVideoSettingsViewController>());
  EXPECT_EQ(screen->tableView()->numberOfSections(), 3);
  EXPECT_FALSE(screen->titleForHeaderInSection(*screen->tableView(), 4));

  // The screen does not have to notice this by itself: the reload that follows makes the table ask
  // for its sections again, and the fourth appears.
  platform::media::QueuePlayer::setExternalPlaybackRoutePresent(true);
  screen->tableView()->reloadData();
  uitest::turn();
  ASSERT_EQ(screen->tableView()->numberOfSections(), 4);
  EXPECT_EQ(screen->titleForHeaderInSection(*screen->tableView(), 3), "TV Out");
  screen->tableView()->scrollToRowAtIndexPath({3, 0}, TableViewScrollPosition::middle, false);
  uitest::turn();
  auto cell = std::dynamic_pointer_cast<JXSwitchTableCell>(screen->tableView()->cellForRowAtIndexPath({3, 0}));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->textLabel().text(), "Enabled");
  EXPECT_FALSE(cell->isOn());
  ASSERT_TRUE(uitest::tap(*cell->cellSwitch()));
  // The switch writes straight to the defaults key set to false at the start.
  EXPECT_TRUE(defaults.boolForKey("JXTVOutEnabled"));
}

TEST_F(PlaybackSettingsTest, TrailerCountIsChosenInItsListAndShownOnReturn) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setInteger("JXExtrasPrefixCount", 0);
  auto screen = show(makeRef<JXVideoSettingsViewController>());
  // Builds the row anew at each call and returns its detail text, so it shows the value stored at
  // that moment and not the text of a cell made earlier.
  auto detail = [&] {
    return screen->tableView()->dataSource()->cellForRowAtIndexPath(*screen->tableView(), {1, 0})->detailTextLabel()->text();
  };
  EXPECT_EQ(detail(), "None");
  ASSERT_TRUE(tapRow(*screen->tableView(), {1, 0}));
  uitest::wait(0.5);
  auto list = std::dynamic_pointer_cast<JXExtrasPrefixCountSettingTableViewController>(top());
  ASSERT_NE(list, nullptr);
  auto table = list->tableView();
  EXPECT_EQ(list->title(), "Cinema Trailers");
  EXPECT_EQ(list->titleForHeaderInSection(*table, 0), "Play Before Movies");
  // None and the numbers 1 to 5 make six rows, so the row number equals the trailer count.
  ASSERT_EQ(table->numberOfRowsInSection(0), 6);
  EXPECT_EQ(text(*table, {0, 0}), "None");
  EXPECT_EQ(text(*table, {0, 5}), "5");
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->accessoryType(), TableViewCellAccessoryType::checkmark);
  // Row 3 stores 3, and the checkmark must leave row 0 as well as arrive at row 3.
  ASSERT_TRUE(tapRow(*table, {0, 3}));
  EXPECT_EQ(defaults.integerForKey("JXExtrasPrefixCount"), 3);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->accessoryType(), TableViewCellAccessoryType::none);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 3})->accessoryType(), TableViewCellAccessoryType::checkmark);
  JXNavigationController::mainController()->popViewControllerAnimated(false);
  uitest::turn();
  // The video screen was created before the choice was made, so this shows that its row reads the
  // stored count again.
  EXPECT_EQ(detail(), "3");
}

TEST_F(PlaybackSettingsTest, ChoiceListsMoveTheCheckmarkAndStoreTheRow) {
  auto& defaults = platform::UserDefaults::standard();
  // The marked rows are a list because there may be none, which a single row number could not
  // express.
  struct Case {
    const char* name;
    std::int64_t stored;
    long tapped;
    std::vector<long> marked;  // rows with the checkmark before the tap
  };
  // 7 lies outside rows 0 to 2. No row may be marked then, and a tap must still store a valid mode
  // and set the mark.
  const Case cases[] = {
      {"stored 1", 1, 0, {1}},
      {"stored outside the list", 7, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    defaults.setInteger("JXDirectPlayMode", c.stored);
    auto screen = show(makeRef<JXDirectPlaySettingsViewController>());
    auto table = screen->tableView();
    EXPECT_EQ(screen->title(), "Direct Play");
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(text(*table, {0, 0}), "Never");
    EXPECT_EQ(text(*table, {0, 1}), "Prioritize Quality");
    EXPECT_EQ(text(*table, {0, 2}), "Prioritize Playability");
    for (long row = 0; row < 3; ++row) {
      // True if the row is among those expected to be marked; for the empty list it is false for
      // all three.
      const bool marked = std::find(c.marked.begin(), c.marked.end(), row) != c.marked.end();
      EXPECT_EQ(table->cellForRowAtIndexPath({0, row})->accessoryType() == TableViewCellAccessoryType::checkmark,
                marked);
    }
    ASSERT_TRUE(tapRow(*table, {0, c.tapped}));
    EXPECT_EQ(defaults.integerForKey("JXDirectPlayMode"), c.tapped);
    // What the next playback carries.
    EXPECT_EQ(JXEncodingQuality::transcodeParametersForServer(nullptr)->directPlayMode(), c.tapped);
    for (long row = 0; row < 3; ++row)
      EXPECT_EQ(table->cellForRowAtIndexPath({0, row})->accessoryType() == TableViewCellAccessoryType::checkmark,
                row == c.tapped);
    // The checkmark is what records the choice; the tapped row must not stay selected as well.
    EXPECT_FALSE(table->indexPathForSelectedRow());
    TearDown();
    SetUp();
  }
}

TEST_F(PlaybackSettingsTest, ThemeMusicSwitchAndVolume) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setBool("JXThemeMusicEnabled", true);
  // Starts at the top of the range, so the drag to the lower end further down is a visible change
  // from 100 to 0.
  defaults.setInteger("JXThemeMusicVolume", 100);
  auto screen = show(makeRef<JXAudioSettingsViewController>());
  auto table = screen->tableView();
  EXPECT_EQ(screen->title(), "Audio");
  EXPECT_EQ(screen->titleForHeaderInSection(*table, 0), "Theme Music");
  // The volume text is the value with a percent sign, without the named bands used for subtitles
  // and boost.
  EXPECT_EQ(screen->sliderTextForKeyPath("JXThemeMusicVolume", 50), "50%");
  EXPECT_EQ(screen->sliderTextForKeyPath("JXThemeMusicVolume", 0), "0%");
  auto volume = std::dynamic_pointer_cast<JXSliderViewTableCell>(table->cellForRowAtIndexPath({0, 1}));
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->detailTextLabel()->text(), "100%");

  auto enabled = std::dynamic_pointer_cast<JXSwitchTableCell>(table->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(enabled, nullptr);
  EXPECT_TRUE(enabled->isOn());
  ASSERT_TRUE(uitest::tap(*enabled->cellSwitch()));
  EXPECT_FALSE(defaults.boolForKey("JXThemeMusicEnabled"));

  // The editor's slider writes the volume the theme player reads.
  ASSERT_TRUE(tapRow(*table, {0, 1}));
  uitest::wait(0.5);
  auto editor = std::dynamic_pointer_cast<JXSliderViewController>(top());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->title(), "Volume");
  // The editor is a table too; its first row holds the slider.
  auto cell = std::dynamic_pointer_cast<JXSliderTableCell>(editor->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(cell, nullptr);
  auto slider = cell->cellSlider();
  EXPECT_FLOAT_EQ(slider->minimumValue(), 0);
  EXPECT_FLOAT_EQ(slider->maximumValue(), 100);
  // The thumb rectangle is in the slider's own coordinates, while touches are given in the
  // window's. Passing a null view converts to the window, as in UIKit.
  Rect thumb = slider->thumbRect();
  Point from = slider->convertPointToView({thumb.midX(), thumb.midY()}, nullptr);
  // Ends 40 points to the left of the slider. The drag runs past the end, so the value has to stop
  // at the minimum of 0 whatever the thumb's width or the exact point where it was gripped.
  Point to = slider->convertPointToView({slider->bounds().minX() - 40, thumb.midY()}, nullptr);
  {
    // Lives in its own block, so the touch sequence is lifted and gone before the stored volume is
    // read.
    uitest::TouchSequence touch(*window_, from);
    touch.moveTo(to);
    touch.lift();
  }
  EXPECT_EQ(defaults.integerForKey("JXThemeMusicVolume"), 0);
}

}  // namespace
