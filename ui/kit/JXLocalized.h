// The screens' short form for a localized text.
#pragma once

#include <string>
#include <string_view>

#include "platform/Localization.h"

inline std::string L(std::string_view key) { return platform::localizedString(key); }
