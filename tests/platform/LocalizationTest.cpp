/*
 * Checks lookup in the shared localization table: a key gives its text, or itself when the entry
 * is missing or not a text.
 */
#include <gtest/gtest.h>

#include "platform/Localization.h"

namespace {

TEST(Localization, TableEntriesOrTheKeyItself) {
  using platform::localizedString;
  EXPECT_EQ(localizedString("Unknown"), "Unknown");
  platform::setLocalizationTable({{"Unknown", platform::Value("Unbekannt")},
                                  {"Queue", platform::Value(3)}});
  EXPECT_EQ(localizedString("Unknown"), "Unbekannt");
  EXPECT_EQ(localizedString("Queue"), "Queue");  // not a text: the key
  EXPECT_EQ(localizedString("Recommendations"), "Recommendations");
  EXPECT_EQ(localizedString(""), "");
  // Empties the shared table so that no translation stays behind.
  platform::setLocalizationTable({});
  EXPECT_EQ(localizedString("Unknown"), "Unknown");
}

}  // namespace
