// The one localisation function for user-visible texts. The key is the
// English text; without a table entry (a string) the key itself comes back.
#pragma once

#include <string>
#include <string_view>

#include "platform/Value.h"

namespace platform {

std::string localizedString(std::string_view key);
// Replaces the string table (resources at start-up, tests). Thread-safe.
void setLocalizationTable(Dictionary table);
// Adds entries to the table (a key already there keeps its text).
void addLocalizationEntries(const Dictionary& entries);

}  // namespace platform
