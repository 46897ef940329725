// Warnings of the toolkit: calls it refuses without failing (a presentation
// asked for while another one runs, say). Each goes to the log at warning
// level and to the list tests read. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace platform::ui {

void toolkitWarning(const std::string& message);
// The warnings since the last clear, oldest first.
const std::vector<std::string>& toolkitWarnings();
void clearToolkitWarnings();

}  // namespace platform::ui
