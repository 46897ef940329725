/*
 * Shows one section of two rows, a switch and a slider, each bound by key path to the object that
 * holds its value. The slider's cell gets its range and its text from this controller through the
 * slider delegate methods.
 */
#include "ui/settings/JXAudioSettingsViewController.h"

#include "ui/kit/JXScreenServices.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/kit/JXUserDefaultsObject.h"
#include "ui/settings/JXSettingsCells.h"

using namespace platform::ui;
using platform::localizedString;

namespace {
constexpr std::string_view kThemeMusicVolume = "JXThemeMusicVolume";
}

JXAudioSettingsViewController::JXAudioSettingsViewController()
    : defaults_(JXUserDefaultsObject::withKeys({kThemeMusicVolume})) {}

void JXAudioSettingsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Audio"));
}

long JXAudioSettingsViewController::numberOfSectionsInTableView(TableView&) { return 1; }

long JXAudioSettingsViewController::numberOfRowsInSection(TableView&, long section) { return section == 0 ? 2 : 0; }

std::optional<std::string> JXAudioSettingsViewController::titleForHeaderInSection(TableView&, long section) {
  if (section == 0) return localizedString("Theme Music");
  return std::nullopt;
}

// Any row but 0 gets the slider; the row count of 2 makes that row 1.
Ref<TableViewCell> JXAudioSettingsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& path) {
  if (path.row == 0)
    return JXSettingsSwitchCell(table, localizedString("Enabled"), JXScreenServices::shared()->settingsObject(),
                                "backgroundMusicEnabled");
  // The cast gives the slider interface of this same controller, sharing ownership with the
  // reference it came from.
  auto delegate = std::dynamic_pointer_cast<JXSliderDelegate>(selfRef<JXAudioSettingsViewController>());
  return JXSettingsSliderCell(table, delegate, localizedString("Volume"), defaults_, std::string(kThemeMusicVolume));
}

// The key path is ignored in these three methods because the screen has a single slider.
int JXAudioSettingsViewController::sliderMinimumValueForKeyPath(const std::string&) { return 0; }

int JXAudioSettingsViewController::sliderMaximumValueForKeyPath(const std::string&) { return 100; }

// The cast matches the %ld in the format, and %% prints one percent sign: 40 becomes "40%".
std::string JXAudioSettingsViewController::sliderTextForKeyPath(const std::string&, int value) {
  return platform::format(localizedString("%ld%%"), static_cast<long>(value));
}
