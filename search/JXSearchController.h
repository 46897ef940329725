// Global search over one server: the text goes to the server's search
// ("/search?query=", "/system/search?query=" on the online lookup node),
// every match lands by its object type in one of eight typed result
// containers, and each provider entry of a reply starts a further search
// on the provider's own path, run on the known server the provider names.
//
// Safety: the text is percent-encoded strictly as a query value, so
// "Tom & Jerry" stays one value. A provider's key is followed only when it
// is a server-relative path (a leading "/", no "//", no "..", no
// backslash): the follow-up then goes to the provider's server when the
// settings store knows it, else to the server searched, and never to a
// host outside the server directory.
//
// The end of a search: each search counts its requests on the main
// thread; a request that delivers results, fails or is cancelled takes one
// off after its results (and the provider searches they start) were
// taken, and the search has ended when the count is back at zero. A failed
// only request thus still ends its search.
//
// Threads: performSearchForText, addContainer, rowContainers and every
// delegate call run on the main thread; requests run as JXSearchOperations
// on the controller's own queue (no concurrency limit), whose
// "operationCount" is observable (platform::Object::observeValue, called
// on the thread that changed it). setup and clear take the controller's
// lock. An operation holds the controller until it is released.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/JXCEnums.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCContainer;
class JXCServer;
class JXSearchController;
namespace platform {
class OperationQueue;
}  // namespace platform

// Every call comes on the main thread.
class JXSearchControllerDelegate {
 public:
  virtual ~JXSearchControllerDelegate();
  // Results were added to the typed containers (or the search was emptied).
  virtual void searchControllerReceivedResultsForSearchText(JXSearchController& controller,
                                                            const std::optional<std::string>& text) = 0;
  // A search with a non-empty text began; the typed containers are new and empty.
  virtual void searchControllerDidBeginSearchForText(JXSearchController& controller,
                                                     const std::optional<std::string>& text) = 0;
  // The search has no more work.
  virtual void searchControllerDidEndSearchForText(JXSearchController& controller,
                                                   const std::optional<std::string>& text) = 0;
};

class JXSearchController : public platform::Object {
 public:
  static constexpr std::size_t kResultKindCount = 8;

  explicit JXSearchController(Ref<JXCServer> server);
  ~JXSearchController() override;

  // The result keys in row order: "movies", "shows", "episodes", "artists",
  // "albums", "tracks", "people", "genericVideos".
  static const std::array<std::string_view, kResultKindCount>& resultKeys();
  // The result key of an object type.
  static std::string_view propertyForType(JXCObjectType type);
  // Whether a provider key may be followed (see the contract above).
  static bool isAcceptableProviderKey(const std::optional<std::string>& key);
  // The request path of a search on `server`.
  static std::string searchPathForText(const Ref<JXCServer>& server, std::string_view text);

  Ref<JXCServer> server() const { return server_; }
  Ref<JXSearchControllerDelegate> delegate() const;
  void setDelegate(const Ref<JXSearchControllerDelegate>& delegate);
  const Ref<platform::OperationQueue>& queue() const { return queue_; }
  std::optional<std::string> searchText() const;

  // The typed result containers; null outside a search.
  Ref<JXCContainer> movies() const;
  Ref<JXCContainer> shows() const;
  Ref<JXCContainer> episodes() const;
  Ref<JXCContainer> artists() const;
  Ref<JXCContainer> albums() const;
  Ref<JXCContainer> tracks() const;
  Ref<JXCContainer> people() const;
  Ref<JXCContainer> genericVideos() const;

  // Starts a search (main thread); an empty or missing text empties it.
  void performSearchForText(const std::optional<std::string>& text);
  // Cancels every request of the queue.
  void cancelPreviousSearch();
  // New empty result containers / none.
  void setup();
  void clear();
  // The non-empty result containers in row order (main thread).
  std::vector<Ref<JXCContainer>> rowContainers();
  void refreshRowContainers();
  Ref<JXCContainer> resultContainerForType(JXCObjectType type, bool create = false) const;
  bool hasResultsForType(JXCObjectType type) const;
  // Queues a request of the container for the current search (main thread).
  void addOperationForContainer(const Ref<JXCContainer>& container, const std::string& searchText);
  // Takes the results of one request (main thread).
  void addContainer(const Ref<JXCContainer>& container, const std::string& searchText);
  // Requests of the current search not ended yet (main thread).
  std::size_t outstandingRequests() const { return outstanding_; }

 private:
  friend class JXSearchOperation;
  void addOperation(const Ref<JXCContainer>& container, const std::string& searchText, std::uint64_t search);
  void addContainerOfSearch(const Ref<JXCContainer>& container, const std::string& searchText, std::uint64_t search);
  // One request of `search` ended, whatever its outcome (main thread).
  void requestEnded(std::uint64_t search, const std::string& searchText);
  Ref<JXCContainer> containerAt(std::size_t index) const;

  const Ref<JXCServer> server_;
  const Ref<platform::OperationQueue> queue_;
  WeakRef<JXSearchControllerDelegate> delegate_;
  // Guards the delegate, the text and the result containers.
  mutable std::mutex mutex_;
  std::optional<std::string> searchText_;
  std::array<Ref<JXCContainer>, kResultKindCount> containers_;
  // Main thread only.
  std::optional<std::vector<Ref<JXCContainer>>> rowContainers_;
  std::uint64_t search_ = 0;
  std::size_t outstanding_ = 0;
};
