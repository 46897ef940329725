/*
 * Runs one search at a time: performSearchForText starts a new search number, makes eight empty
 * typed containers and queues the first request. Each loaded reply comes back through
 * addContainerOfSearch, which sorts its items into those containers and queues a follow-up request
 * for each acceptable provider entry. requestEnded counts the requests down and reports the end at
 * zero. The search number ties these steps together: replies and endings carrying an older number
 * are dropped, so a late request cannot touch the results or the count of the current search.
 */
#include "search/JXSearchController.h"

#include <cassert>

#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "model/JXCBaseObject.h"
#include "model/JXCProviderObject.h"
#include "platform/Localization.h"
#include "platform/OperationQueue.h"
#include "search/JXSearchOperation.h"
#include "servers/JXCServer.h"
#include "servers/JXNodeServerConfig.h"

namespace {

// The title is the key handed to localization. A type of none means setup leaves the container's
// type as it was constructed.
struct ResultKind {
  std::string_view title;
  JXCContainerType type;
};

// In the order of resultKeys().
constexpr ResultKind kResultKinds[JXSearchController::kResultKindCount] = {
    {"Movies", JXCContainerType::movie},   {"TV Shows", JXCContainerType::none},
    {"Episodes", JXCContainerType::episode}, {"Artists", JXCContainerType::none},
    {"Albums", JXCContainerType::album},   {"Tracks", JXCContainerType::track},
    {"People", JXCContainerType::none},    {"Video Clips", JXCContainerType::none},
};

// The returned index is shared by resultKeys(), kResultKinds, containers_ and the accessors from
// movies() to genericVideos(), so a change of order must be made in all of them together. An
// object type without a case of its own lands at 7, among the generic videos.
std::size_t indexForType(JXCObjectType type) {
  switch (type) {
    case JXCObjectType::movie: return 0;
    case JXCObjectType::show: return 1;
    case JXCObjectType::episode: return 2;
    case JXCObjectType::artist: return 3;
    case JXCObjectType::album: return 4;
    case JXCObjectType::track: return 5;
    case JXCObjectType::person: return 6;
    default: return 7;
  }
}

// A path segment that walks up, also when written with escapes.
bool isDotDotSegment(std::string_view segment) {
  if (segment == "..") return true;
  if (segment.find('%') == std::string_view::npos) return false;
  std::optional<std::string> decoded = JXCStringAdditions::percentDecodedString(segment);
  // An escape that does not decode is treated like a step up, and so is a segment that decodes to
  // one with a slash or backslash inside. For example "%2e%2e" decodes to ".." and "a%2fb" to
  // "a/b"; both are refused.
  return !decoded || *decoded == ".." || decoded->find('/') != std::string::npos ||
         decoded->find('\\') != std::string::npos;
}

}  // namespace

JXSearchControllerDelegate::~JXSearchControllerDelegate() = default;

JXSearchController::JXSearchController(Ref<JXCServer> server)
    : server_(std::move(server)), queue_(platform::OperationQueue::create("JXSearchController")) {
  resultKeys();
}

JXSearchController::~JXSearchController() = default;

const std::array<std::string_view, JXSearchController::kResultKindCount>& JXSearchController::resultKeys() {
  // Allocated once and deliberately not freed, so the returned reference and its views stay valid
  // even while static objects are destroyed at exit.
  static const auto* keys = new std::array<std::string_view, kResultKindCount>{
      "movies", "shows", "episodes", "artists", "albums", "tracks", "people", "genericVideos"};
  return *keys;
}

std::string_view JXSearchController::propertyForType(JXCObjectType type) { return resultKeys()[indexForType(type)]; }

bool JXSearchController::isAcceptableProviderKey(const std::optional<std::string>& key) {
  if (!key || key->empty() || key->front() != '/') return false;
  std::string_view path(*key);
  // Only the part before a query or fragment is checked, so "/find?next=//x" passes: its path is
  // just "/find".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.find("//") != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  std::size_t start = 1;
  // Walks the segments after the leading slash. For "/a/.." it tests "a" at 1, then ".." at 3, and
  // refuses the key. The bound includes path.size(), so the bare "/" goes through once with an
  // empty segment and is accepted.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (isDotDotSegment(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

std::string JXSearchController::searchPathForText(const Ref<JXCServer>& server, std::string_view text) {
  // The server's class picks the path, and a null server falls through to the plain "/search"
  // form.
  const bool node = dynamic_cast<const JXNodeServerConfig*>(server.get()) != nullptr;
  return std::string(node ? "/system/search?query=" : "/search?query=") + JXCStringAdditions::URLEncodedString(text);
}

Ref<JXSearchControllerDelegate> JXSearchController::delegate() const {
  std::lock_guard lock(mutex_);
  // The controller holds its delegate weakly, so this gives null once the delegate is gone.
  // Callers keep the returned reference for as long as they use it.
  return delegate_.lock();
}

void JXSearchController::setDelegate(const Ref<JXSearchControllerDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

std::optional<std::string> JXSearchController::searchText() const {
  std::lock_guard lock(mutex_);
  return searchText_;
}

Ref<JXCContainer> JXSearchController::containerAt(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // The index is not checked here: it must be below kResultKindCount, as the accessors' constants
  // and indexForType guarantee.
  return containers_[index];
}

Ref<JXCContainer> JXSearchController::movies() const { return containerAt(0); }
Ref<JXCContainer> JXSearchController::shows() const { return containerAt(1); }
Ref<JXCContainer> JXSearchController::episodes() const { return containerAt(2); }
Ref<JXCContainer> JXSearchController::artists() const { return containerAt(3); }
Ref<JXCContainer> JXSearchController::albums() const { return containerAt(4); }
Ref<JXCContainer> JXSearchController::tracks() const { return containerAt(5); }
Ref<JXCContainer> JXSearchController::people() const { return containerAt(6); }
Ref<JXCContainer> JXSearchController::genericVideos() const { return containerAt(7); }

void JXSearchController::performSearchForText(const std::optional<std::string>& text) {
  cancelPreviousSearch();
  {
    std::lock_guard lock(mutex_);
    searchText_ = text;
  }
  // Requests of earlier searches no longer count.
  ++search_;
  // The old requests still on their way out are not waited for. Their endings carry an older
  // number, which requestEnded ignores, so the count can start afresh.
  outstanding_ = 0;
  Ref<JXSearchControllerDelegate> listener = delegate();
  if (!text || text->empty()) {
    if (listener) {
      listener->searchControllerReceivedResultsForSearchText(*this, text);
      listener->searchControllerDidEndSearchForText(*this, text);
    }
    clear();
    rowContainers_.reset();
    return;
  }
  JXCLOG("Performing search for '%@' on server %@", *text, server_);
  setup();
  refreshRowContainers();
  if (listener) listener->searchControllerDidBeginSearchForText(*this, text);
  // Without a server no request would ever bring the count back to zero, so the end is reported
  // here and the begin call above still gets its counterpart.
  if (!server_) {
    JXCLOG("Search for '%@' ended", *text);
    if (listener) listener->searchControllerDidEndSearchForText(*this, text);
    return;
  }
  addOperationForContainer(makeRef<JXCContainer>(server_, searchPathForText(server_, *text)), *text);
}

// Leaves search_ and the count alone. Called by itself, it lets the cancelled requests count down
// through requestEnded, and the delegate then hears the end of the search.
void JXSearchController::cancelPreviousSearch() { queue_->cancelAllOperations(); }

void JXSearchController::setup() {
  std::array<Ref<JXCContainer>, kResultKindCount> made;
  for (std::size_t i = 0; i < kResultKindCount; ++i) {
    auto container = makeRef<JXCContainer>();
    if (kResultKinds[i].type != JXCContainerType::none) container->setType(kResultKinds[i].type);
    container->setIdentifier(std::string(JXCLibraryPluginIdentifier));
    container->setTitles({platform::localizedString(kResultKinds[i].title)});
    made[i] = std::move(container);
  }
  // The containers are built before the lock is taken, which then covers just the swap. The old
  // ones end up in the local array and are released after the lock, as it was declared later.
  std::lock_guard lock(mutex_);
  containers_.swap(made);
}

void JXSearchController::clear() {
  std::array<Ref<JXCContainer>, kResultKindCount> none;
  std::lock_guard lock(mutex_);
  containers_.swap(none);
}

std::vector<Ref<JXCContainer>> JXSearchController::rowContainers() {
  // An unset value means the rows have not been worked out, while an empty vector is a valid
  // cached answer. Objects added to a typed container later do not show up here until
  // refreshRowContainers runs.
  if (rowContainers_) return *rowContainers_;
  std::vector<Ref<JXCContainer>> rows;
  for (std::size_t i = 0; i < kResultKindCount; ++i)
    if (Ref<JXCContainer> container = containerAt(i); container && container->childCount() > 0)
      rows.push_back(container);
  rowContainers_ = rows;
  return rows;
}

void JXSearchController::refreshRowContainers() {
  rowContainers_.reset();
  rowContainers();
}

Ref<JXCContainer> JXSearchController::resultContainerForType(JXCObjectType type, bool) const {
  return containerAt(indexForType(type));
}

bool JXSearchController::hasResultsForType(JXCObjectType type) const {
  Ref<JXCContainer> container = resultContainerForType(type);
  return container && container->childCount() > 0;
}

void JXSearchController::addOperationForContainer(const Ref<JXCContainer>& container,
                                                  const std::string& searchText) {
  addOperation(container, searchText, search_);
}

void JXSearchController::addOperation(const Ref<JXCContainer>& container, const std::string& searchText,
                                      std::uint64_t search) {
  if (!container) return;
  JXCLOG("Adding container with path '%@' on server %@", container->path().value_or(""), container->server());
  auto self = selfRef<JXSearchController>();
  auto operation = makeRef<JXSearchOperation>(self, searchText, container, search);
  // Counts by the same test that requestEnded uses, so a request of an older search neither adds
  // to the count nor takes from it.
  if (search == search_) ++outstanding_;
  // Runs after the operation finished, cancelled or not; its results went
  // to the main queue before.
  operation->setCompletionBlock([self, search, searchText] {
    runOnMainQueueAsync([self, search, searchText] { self->requestEnded(search, searchText); });
  });
  queue_->addOperation(operation);
}

void JXSearchController::addContainer(const Ref<JXCContainer>& container, const std::string& searchText) {
  addContainerOfSearch(container, searchText, search_);
}

void JXSearchController::addContainerOfSearch(const Ref<JXCContainer>& container, const std::string& searchText,
                                              std::uint64_t search) {
  if (!container) return;
  JXCLOG("Received results container with path '%@' from server %@ for search text '%@'",
         container->path().value_or(""), container->server(), searchText);
  const std::optional<std::string> current = this->searchText();
  // With no current text, or a different one, the reply belongs to a search the user has left.
  if (!current || *current != searchText) {
    JXCLOG("Search text invalid, ignoring ('%@' != '%@')", searchText, current.value_or("(null)"));
    return;
  }
  // The text alone cannot tell two searches for the same words apart. When "abc" is searched
  // twice, a late reply of the first passes the text check but carries the lower number and stops
  // here.
  if (search != search_) {
    JXCLOG("Results of an earlier search for '%@', ignoring", searchText);
    return;
  }
  container->linkObjectsToRoot();
  const Ref<JXCServer> replyServer = container->server();
  for (const auto& child : container->children()) {
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(child);
    if (!item) continue;
    if (auto provider = std::dynamic_pointer_cast<JXCProviderObject>(item)) {
      const std::optional<std::string> key = provider->key();
      JXCLOG("Received search provider - %@", key.value_or(""));
      // A refused key drops just this entry; the rest of the reply is still taken.
      if (!isAcceptableProviderKey(key)) {
        JXCLOG("Refusing search provider key '%@': not a server path", key.value_or(""));
        continue;
      }
      // A key that already has a query gets the text as a further parameter: "/find?type=1"
      // becomes "/find?type=1&query=abc", while "/find" becomes "/find?query=abc".
      const char* glue = key->find('?') == std::string::npos ? "?query=" : "&query=";
      provider->setKey(*key + glue + JXCStringAdditions::URLEncodedString(searchText));
      std::optional<std::string> path = provider->path();
      if (!path) continue;
      auto follow = makeRef<JXCContainer>(provider->server(), *path, provider->container());
      // The source is what JXSearchOperation::main looks at to move the request to the server the
      // provider names.
      follow->setSource(provider);
      // Queued while the current reply is still counted, so the count cannot reach zero between a
      // reply and its follow-ups.
      addOperation(follow, searchText, search);
    } else if (item->isDirectory() || item->isMedia()) {
      Ref<JXCContainer> typed = resultContainerForType(item->type(), true);
      // The typed containers are gone after clear(), and the item is then dropped.
      if (!typed) continue;
      typed->addObject(item);
      // The typed container was made without a server and mixes items from several replies, so
      // each item is given the server, identifier and media flag values of the reply it came in.
      item->setServer(replyServer);
      item->setIdentifier(container->identifier());
      item->setMediaFlagPrefix(container->mediaTagPrefix());
      item->setMediaFlagVersion(container->mediaTagVersion());
    }
  }
  // The rows are rebuilt before the delegate is told, so a delegate that reads rowContainers()
  // sees the new items.
  refreshRowContainers();
  if (Ref<JXSearchControllerDelegate> listener = delegate())
    listener->searchControllerReceivedResultsForSearchText(*this, searchText);
}

void JXSearchController::requestEnded(std::uint64_t search, const std::string& searchText) {
  // The zero test also keeps the unsigned count from wrapping round.
  if (search != search_ || outstanding_ == 0) return;
  // For a first reply with two providers the count goes from 1 to 3 while its results are taken,
  // then to 2 when that request ends, and the search ends after both follow-ups have ended as
  // well.
  if (--outstanding_ > 0) return;
  JXCLOG("Search for '%@' ended", searchText);
  if (Ref<JXSearchControllerDelegate> listener = delegate())
    listener->searchControllerDidEndSearchForText(*this, searchText);
}
