// What the content manager's files share among themselves.
#pragma once

#include <string_view>

#include "platform/Ref.h"

class JXCServer;

namespace content_detail {

// The user default that limits the device to synced content.
inline constexpr std::string_view kOnlyShowSyncedContentKey = "JXCOnlyShowSyncedContent";

bool onlyShowSyncedContent();
bool isAccountService(const Ref<JXCServer>& server);

}  // namespace content_detail
