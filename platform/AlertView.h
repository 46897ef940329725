// The alert of the view toolkit, under the name the lower floors know it by.
#pragma once

#include "platform/ui/alert/AlertView.h"

namespace platform {
using ui::AlertView;
}  // namespace platform
