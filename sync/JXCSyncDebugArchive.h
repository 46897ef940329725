// The sync debug archive: one zip of the device's sync data for support
// (the sync folders, pending play-state events, the settings store, the user
// defaults and the sync list), with every secret replaced by "[hidden]".
//
// Entry names are relative to the documents folder, with no leading "/"
// ("SyncState/ServerMappings.plist"). The walk follows no symbolic link
// and copies only regular files. Folders of bulk data ("parts",
// "resources", "art", "thumb", "theme") become one JSON listing each;
// "*.xml.gz" files are stored inflated as "*.xml". Every entry is streamed:
// no whole file is held in memory.
//
// Blocking (file work); any thread but the main one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Value.h"

class JXCSyncDebugArchive {
 public:
  struct Contents {
    std::string documents;                    // the folder the sync folders lie in
    std::optional<std::string> syncListXML;   // nullopt: no sync list loaded
    std::optional<platform::Dictionary> defaults;  // the user defaults' dictionary
  };
  // The device's own contents: the documents folder, the sync manager's
  // sync list and the standard user defaults.
  static Contents current();

  // Writes the archive at `path` (replacing one there). A file that cannot
  // be read adds no entry; a failed write removes the partial archive and
  // returns false with the error.
  static bool build(const std::string& path, const Contents& contents, platform::Error* error = nullptr);

  // Whether a key or field name names a secret (token, password, secret,
  // credential; any case).
  static bool isSecretName(std::string_view name);
  // The text with the value of every secret query field ("X-Zelk-Token=...")
  // and attribute (token="...") replaced.
  static std::string redactedText(std::string_view text);
  // The property list with the value of every secret key replaced, at any
  // depth, and every string redacted as text.
  static platform::Value redactedPropertyList(const platform::Value& value);
};
