// The account's server list ("servers.xml" of the account service) merged
// into the directory.
#include "servers/JXServerDirectory.h"

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/JXCDataLoader.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCXMLAdditions.h"
#include "core/JXCXMLDocument.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

namespace {

constexpr std::string_view kServerListPath = "/servers.xml?includeLite=1";
// Servers report their LAN addresses without a port: the media server's own.
constexpr const char* kLocalAddressPort = "32400";

using X = JXCXMLAdditions;
using SeenConnections = std::map<std::string, std::vector<platform::Dictionary>>;

// Every element named "Server" below and including `node`, in document order
// (what the path "//Server" selects).
void collectServerElements(xmlNode* node, std::vector<xmlNode*>& out) {
  for (; node; node = node->next) {
    if (!X::isElement(node)) continue;
    if (X::name(node) == "Server") out.push_back(node);
    collectServerElements(node->children, out);
  }
}

std::vector<std::string> localAddresses(const std::optional<std::string>& list) {
  std::vector<std::string> out;
  if (!list) return out;
  size_t start = 0;
  while (start <= list->size()) {
    size_t comma = list->find(',', start);
    if (comma == std::string::npos) comma = list->size();
    // An empty piece (",," or a trailing comma) names no host.
    if (comma > start) out.push_back(list->substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

Ref<JXServerConfig> knownServer(const JXServerDirectory& directory, const std::string& identifier) {
  for (const auto& server : directory.servers())
    if (server->identifier() == identifier) return server;
  return nullptr;
}

// Merges the listed servers into `store`; fills `seen` with the connections
// made for each listed identifier (the last occurrence wins), and `dead`
// with the identifiers listed without any address whose known record has
// no connection either.
void mergeServerElements(JXServerDirectory& directory, xmlNode* root, SeenConnections& seen,
                         std::vector<std::string>& dead) {
  std::vector<xmlNode*> elements;
  collectServerElements(root, elements);
  for (xmlNode* element : elements) {
    const auto accessToken = X::stringForAttribute(element, "accessToken");
    const auto identifier = X::stringForAttribute(element, "machineIdentifier");
    const auto name = X::stringForAttribute(element, "name");
    if (!name) continue;
    // The identifier is the directory key: without one nothing can be merged.
    if (!identifier) {
      JXCLOG("Skipping server %@ without a machine identifier", name);
      continue;
    }

    auto server = JXServerConfig::create();
    server->setIdentifier(identifier);
    server->setFriendlyName(name);
    server->setOwned(X::boolForAttribute(element, "owned"));
    server->setSourceTitle(X::stringForAttribute(element, "sourceTitle"));
    server->setSynced(X::boolForAttribute(element, "synced"));

    std::vector<platform::Dictionary> connections;
    if (auto address = X::stringForAttribute(element, "address")) {
      const std::string port = X::attributeText(element, "port").value_or("");
      connections.push_back(server->addConnection(*address, port, JXCConnectionType::myZelk, accessToken));
    }
    for (const auto& host : localAddresses(X::attributeText(element, "localAddresses")))
      connections.push_back(server->addConnection(host, kLocalAddressPort, JXCConnectionType::myZelk, accessToken));

    JXCLOG("Found machine: %@ %@ (%@)", server->friendlyName(), server->identifier(),
           server->storedOwned() ? "owned" : "shared");
    if (connections.empty()) {
      if (auto known = knownServer(directory, *identifier); known && known->connections().empty())
        dead.push_back(*identifier);
    }
    directory.addOrMergeServer(server, true);
    seen[*identifier] = std::move(connections);
  }
}

// A record that the list names again without an address, and that no
// other source gave a connection, can never be reached: it leaves now
// rather than at sign-out (unless sync items keep it, as always).
void removeDeadServers(JXServerDirectory& directory, const std::vector<std::string>& dead) {
  if (dead.empty()) return;
  std::lock_guard lock(directory.lock());
  for (const auto& identifier : dead) {
    auto server = knownServer(directory, identifier);
    if (!server || !server->connections().empty() || directory.hasSyncItems(server)) continue;
    JXCLOG("Server %@ is listed without addresses again - removing", server);
    directory.removeServer(server);
  }
}

void showAuthenticationAlert(WeakRef<JXConfigSettings> weakStore) {
  runOnMainQueueAsync([weakStore] {
    auto alert = makeRef<platform::AlertView>(
        platform::localizedString("Unable to authenticate"),
        platform::localizedString("Your Zelk account credentials couldn't be verified. As a precaution, you "
                                  "have been signed out."),
        std::nullopt, std::vector<std::string>{platform::localizedString("OK")});
    alert->setTapHandler([weakStore](platform::AlertView& shown, long buttonIndex) {
      if (buttonIndex == shown.cancelButtonIndex()) return;
      JXAccountManager::sharedManager()->signOut();
      runOnMainQueueAsync([weakStore] {
        Ref<platform::Object> sender = weakStore.lock();
        platform::NotificationCenter::defaultCenter().post(JXConfigSettings::JXMyZelkAuthError, sender);
      });
    });
    alert->show();
  });
}

}  // namespace

void JXServerDirectory::updateMyZelkServersAndNotify(bool notify) {
  {
    std::lock_guard refreshing(updatingMyZelkServers_);
    auto accounts = JXAccountManager::sharedManager();
    if (!accounts->authToken()) {
      JXCLOG("Not updating myZelk servers - not signed in");
      removeAllMyZelkConnections();
    } else {
      JXCLOG("Updating myZelk servers for %@", accounts->email());

      auto request = JXMyZelkServerConfig::sharedInstance()->URLRequestForPath(kServerListPath);
      Ref<JXCDataLoader> loader;
      if (request) {
        loader = makeRef<JXCDataLoader>(*request, nullptr);
        loader->load();
      }
      const int status = loader ? loader->statusCode() : 0;
      const bool refused = loader && (status == 401 || !loader->authorized());

      // Only a list the service actually sent may change the directory: an
      // error answer or an unreadable body is not an empty list, and reading
      // it as one would drop every account connection.
      std::unique_ptr<JXCXMLDocument> document;
      if (loader && loader->loaded() && status == 200) {
        if (auto body = loader->data()) document = JXCXMLDocument::withData(*body);
      }

      if (document) {
        SeenConnections seen;
        std::vector<std::string> dead;
        mergeServerElements(*this, document->rootElement(), seen, dead);
        removeStaleConnectionsPassingTest(
            [](const platform::Dictionary& connection) {
              return ZelkConnection::connectionType(connection) == JXCConnectionType::myZelk;
            },
            seen);
        removeDeadServers(*this, dead);
      } else if (refused) {
        JXCLOG("Unauthorized");
        showAuthenticationAlert(storeRef());
      } else if (loader && loader->loaded() && status == 200) {
        JXCLOG("Server data from myZelk could not be read - keeping the known servers");
      } else {
        JXCLOG("Failed to load server data from myZelk (status %d)", status);
      }

      store_.didChangeValueForKey("servers");
      if (notify) {
        WeakRef<JXConfigSettings> weak = storeRef();
        runOnMainQueueAsync([weak] {
          if (auto store = weak.lock())
            platform::NotificationCenter::defaultCenter().post(JXConfigSettings::JXMyZelkServersRefreshed, store);
        });
      }
    }
  }
  store_.save();
}
