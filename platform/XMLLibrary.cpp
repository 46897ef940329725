/*
 * Runs libxml2's global set-up through call_once, which makes concurrent callers wait for it.
 */
#include "platform/XMLLibrary.h"

#include <libxml/parser.h>

#include <mutex>

namespace platform {

void initXMLLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace platform
