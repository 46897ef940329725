// The toolkit's thread rule: every UI call is made on the main thread.
//
// checkMainThread() is called at the entries of views, layers and controls.
// Off the main thread it reports the call: to the installed violation
// handler (the test driver's strict mode makes that a test failure), and
// once on stderr when none is installed. It never stops the process.
#pragma once

#include <functional>
#include <string>

namespace platform::ui {

void checkMainThread(const char* what);

using ViolationHandler = std::function<void(const std::string& message)>;
// Installs the handler for thread and observer violations; returns the
// previous one. Any thread.
ViolationHandler setViolationHandler(ViolationHandler handler);
// Reports a violation of the toolkit's rules (used by the checks).
void reportViolation(const std::string& message);

}  // namespace platform::ui
