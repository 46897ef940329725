// The console road of library code: one line to standard error, as is, for
// what the leveled log (platform/Logging.h) and the system's own log do not
// carry (failures before logging is set up, lines a developer watches).
// Lines from many threads never interleave. Callable from any thread.
#pragma once

#include <string_view>

namespace platform {

// Writes `line` and a newline to standard error.
void console(std::string_view line);

}  // namespace platform
