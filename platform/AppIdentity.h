// The name of the application that runs on the platform layer; the layer
// itself names none. Set it once at start-up, before the first use of the
// folders or the logs; reads are safe from any thread.
//
// - `name`: the data folder "~/.local/share/<name>" and the system log's
//   ident;
// - `attributePrefix`: the extended attribute that excludes a file from
//   backup, "user.<attributePrefix>.exclude-from-backup";
// - `environmentPrefix`: the variables "<prefix>_DATA_ROOT" (the data root)
//   and "<prefix>_RESOURCES" (the resource root).
#pragma once

#include <string>

namespace platform {

struct AppIdentity {
  std::string name = "app";
  std::string attributePrefix = "app";
  std::string environmentPrefix = "APP";

  static void set(AppIdentity identity);
  static AppIdentity current();
};

}  // namespace platform
