// The receiver application's own channel, namespace "urn:x-cast:zelk":
// the transport actions and the show-details request as small JSON
// objects, and the server and user objects that also go into a load's
// custom data.
//
// Threads: the caller's (the main thread for player commands). The server
// object asks the server for a transient token, a blocking request: build
// it off the main thread. Neither the token nor a message carrying it is
// ever logged; it goes only to the device this channel's manager pinned.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/Ref.h"
#include "platform/cast/CastChannel.h"

class JXCBaseObject;
class JXCServer;

inline constexpr std::string_view kJXCZelkCastNamespace = "urn:x-cast:zelk";

class JXCZelkCastChannel : public platform::cast::CastGenericChannel {
 public:
  JXCZelkCastChannel();
  ~JXCZelkCastChannel() override;

  // Compact JSON of `message` as one text message; the send's result.
  bool sendJSONMessage(const nlohmann::json& message);
  bool sendAction(const std::string& type);
  bool skipNext() { return sendAction("NEXT"); }
  bool skipPrevious() { return sendAction("PREVIOUS"); }
  bool play() { return sendAction("PLAY"); }
  bool pause() { return sendAction("PAUSE"); }
  bool stop() { return sendAction("STOP"); }
  // SHOWDETAILS of the item; an item without a title or a key cannot be
  // described, and nothing is sent (NO).
  bool showDetails(const Ref<JXCBaseObject>& item);
  // The message showDetails sends (blocking: it holds the server object).
  static nlohmann::json showDetailsMessage(const Ref<JXCBaseObject>& item);

  // {"username": ...} when signed in to the account service, else {}.
  static nlohmann::json userInfoDictionary();
  // The server object of `server`; a key without a value is left out.
  static nlohmann::json infoDictionaryWithServer(const Ref<JXCServer>& server);
};
