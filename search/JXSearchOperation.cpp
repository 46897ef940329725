/*
 * Does the loading for one search request away from the main thread and passes a loaded container
 * on, together with the text and search number the controller needs to decide whether it is still
 * wanted. It keeps no count itself: the completion block set by JXSearchController::addOperation
 * does that.
 */
#include "search/JXSearchOperation.h"

#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCProviderObject.h"
#include "search/JXSearchController.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"

JXSearchOperation::JXSearchOperation(Ref<JXSearchController> controller, std::string searchText,
                                     Ref<JXCContainer> container, std::uint64_t search)
    : controller_(std::move(controller)),
      searchText_(std::move(searchText)),
      container_(std::move(container)),
      search_(search) {}

JXSearchOperation::~JXSearchOperation() = default;

void JXSearchOperation::main() {
  if (isCancelled() || !container_) return;
  JXCLOG("Running search operation for container with path '%@' on server %@", container_->path().value_or(""),
         container_->server());
  if (auto provider = std::dynamic_pointer_cast<JXCProviderObject>(container_->source())) {
    JXCLOG("Container source is a provider - attempting to switch server");
    if (std::optional<std::string> identifier = provider->serverIdentifier()) {
      for (const auto& server : JXConfigSettings::sharedInstance()->servers()) {
        // The first server with this identifier wins; without a match the container keeps the
        // server it was made with.
        if (server->identifier() != identifier) continue;
        JXCLOG("Switched server from %@ to %@", container_->server(), server);
        container_->setServer(server);
        break;
      }
    }
  }
  container_->load();
  if (container_->loaded()) {
    JXCLOG("Container loaded, adding results");
    // Captures copies of the members, not the operation, so the block does not depend on the
    // operation's lifetime.
    runOnMainQueueAsync([controller = controller_, container = container_, text = searchText_, search = search_] {
      controller->addContainerOfSearch(container, text, search);
    });
  } else {
    JXCLOG("Container failed to load; status: %d", container_->status());
  }
}

void JXSearchOperation::cancel() {
  // The flag goes first, so an operation that has not started yet returns from main() without
  // loading.
  platform::Operation::cancel();
  if (container_) container_->cancel();
}
