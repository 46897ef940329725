/*
 * Composes one paragraph when the view loads, shows it in the paragraph cell of the credits screen
 * and measures the same stored text and font for the row's height. Loading overwrites both, so a
 * text or font given through the setters lasts only if it is set afterwards.
 */
#include "ui/settings/JXHelpViewController.h"

#include <cstdlib>
#include <limits>

#include "platform/Localization.h"
#include "platform/ui/core/TextMetrics.h"
#include "ui/settings/JXCreditsViewController.h"

using namespace platform::ui;
using platform::localizedString;

namespace {
constexpr std::string_view kProductSupportSite = "https://support.zelkapp.com";
}

// The environment is read on each call, and a variable set to an empty text counts as not set.
std::string JXHelpViewController::supportSiteAddress() {
  const char* site = std::getenv("ZELK_SUPPORT_SITE");
  if (site && *site) return site;
  return std::string(kProductSupportSite);
}

void JXHelpViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Help and Support"));
  // The address is joined in between two separately localized pieces, so translations don't
  // contain it. The pieces bring their own space and full stop.
  setText(localizedString("If you're having trouble using Zelk, we're sure we'll be able to help!") + "\n\n" +
          localizedString("You can visit our help center online at ") + supportSiteAddress() +
          localizedString(". Here you'll find answers to common questions, user guides, and our community support "
                          "forum."));
  setFont(Font::systemFont(15));
}

long JXHelpViewController::numberOfRowsInSection(TableView&, long) { return 1; }

std::optional<std::string> JXHelpViewController::titleForHeaderInSection(TableView&, long) {
  return localizedString("Getting help with Zelk");
}

Ref<TableViewCell> JXHelpViewController::cellForRowAtIndexPath(TableView&, const IndexPath&) {
  return JXCreditsViewController::paragraphCell(text_, font_);
}

// Measures the stored text without building a cell, in the table's width less 40 points. A
// paragraph 90 points high gives a row of 100.
std::optional<double> JXHelpViewController::heightForRowAtIndexPath(TableView& table, const IndexPath&) {
  const Size box{table.bounds().width() - 40, std::numeric_limits<double>::max()};
  return TextMetrics::current()->sizeOfText(text_, font_, box, LineBreakMode::wordWrap).height + 10;
}
