/*
 * Builds the JSON objects for the receiver application and sends them as text over the cast
 * channel. An action is an object with just a type; the show-details message nests the server and
 * user objects around the item's title and key. Sending ends in sendJSONMessage, while the
 * builders are static and can be used without a channel.
 */
#include "remote/JXCZelkCastChannel.h"

#include "content/JXDeviceServer.h"
#include "core/JXCLog.h"
#include "model/JXCBaseObject.h"
#include "platform/Logging.h"
#include "playback/JXCPlayerConnection.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCConnection.h"
#include "servers/JXNetUtils.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"

namespace {

using nlohmann::json;

}  // namespace

JXCZelkCastChannel::JXCZelkCastChannel() : CastGenericChannel(std::string(kJXCZelkCastNamespace)) {}
JXCZelkCastChannel::~JXCZelkCastChannel() = default;

bool JXCZelkCastChannel::sendJSONMessage(const json& message) {
  return sendTextMessage(message.dump());
}

bool JXCZelkCastChannel::sendAction(const std::string& type) {
  return sendJSONMessage(json{{"type", type}});
}

json JXCZelkCastChannel::userInfoDictionary() {
  json user = json::object();
  if (auto name = JXAccountManager::sharedManager()->username()) user["username"] = *name;
  return user;
}

json JXCZelkCastChannel::infoDictionaryWithServer(const Ref<JXCServer>& server) {
  json out = json::object();
  if (!server) return out;
  const auto record = std::dynamic_pointer_cast<JXServerConfig>(server);
  // A server without a current connection is described from an empty dictionary.
  const auto connection = JXCConnection::withLegacyConnectionDictionary(
      server->currentConnection().value_or(platform::Dictionary{}));
  std::optional<std::string> version;
  if (record) {
    version = record->version();
    platform::Error error;
    if (auto token = record->transientTokenWithError(&error)) {
      out["accessToken"] = *token;
    } else {
      // The error may quote the request, whose URL carries the server's token.
      ZLOG_ERROR(JXCPlayerConnection::ddLogLevel(), "Error getting transient token: %@",
                 JXCLog::maskTokens(error.description()));
    }
  }
  std::optional<std::string> address;
  // A JXDeviceServer is described by the Wi-Fi address, whatever host its connection names.
  if (std::dynamic_pointer_cast<JXDeviceServer>(server)) {
    address = JXNetUtils::ipAddressForWifi();
  } else if (!connection->host().empty()) {
    address = connection->host();
  }
  if (address) out["address"] = *address;
  if (server == std::static_pointer_cast<JXCServer>(JXNodeServerConfig::sharedInstance())) {
    out["machineIdentifier"] = "node";
  } else if (auto id = server->identifier()) {
    out["machineIdentifier"] = *id;
  }
  // Port 0 counts as not set and is replaced by the default port.
  out["port"] = connection->port() == 0 ? JXCConnection::kDefaultPort : connection->port();
  out["protocol"] = connection->secure() ? "https" : "http";
  // Token, version and transcoder support come from a JXServerConfig; for another kind of server
  // both flags are false.
  out["transcoderAudio"] = record ? record->supportsAudioTranscoding() : false;
  out["transcoderVideo"] = record ? record->supportsVideoTranscoding() : false;
  if (version) out["version"] = *version;
  return out;
}

json JXCZelkCastChannel::showDetailsMessage(const Ref<JXCBaseObject>& item) {
  // The null value is the sign for showDetails to send nothing.
  if (!item || !item->title() || !item->key()) return json();
  // The doubled braces matter: {{"server", x}} is a list of pairs and becomes an object, while
  // {"server", x} would become a two-element array.
  return json{{"type", "SHOWDETAILS"},
              {"requestId", 0},
              {"title", *item->title()},
              {"media", {{"contentId", *item->key()},
                         {"customData", {{"server", infoDictionaryWithServer(item->server())}}}}},
              {"content_info", {{"user", userInfoDictionary()}}}};
}

bool JXCZelkCastChannel::showDetails(const Ref<JXCBaseObject>& item) {
  json message = showDetailsMessage(item);
  if (message.is_null()) return false;
  return sendJSONMessage(message);
}
