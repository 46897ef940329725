// libxml2 is set up once, before any thread parses, builds or writes a tree.
// Every user calls initXMLLibrary() first: one flag for the whole process,
// so every call is ordered after the set-up (a flag per user would let a
// second thread use the library while the first is still setting it up).
#pragma once

namespace platform {

void initXMLLibrary();

}  // namespace platform
