/*
 * Holds what a player reports about itself: one timeline each for video, music and photo, the item
 * and container behind each, the text field and the last command ID. A reported document enters at
 * updateWithContainer, which drops outdated ones and passes each timeline to
 * updateTimelineWithObject. If the timeline names a new item, a fetch runs on a background queue
 * and ends in storeFetchedItem or forgetFetch. The keys in a type's slot tell a finishing fetch
 * whether it is still wanted. fieldsMutex_ guards the slots, linksMutex_ the delegate and the
 * server lookup; neither is held while the delegate is called.
 */
#include "playback/JXCPlayerState.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "content/JXContentManager.h"
#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/Logging.h"
#include "servers/JXCServer.h"
#include "servers/JXServerManager.h"

namespace {

platform::LogLevel gStateLogLevel{platform::kLogLevelVerbose};

Ref<JXCServer> lookUpServer(const std::string& identifier, const std::optional<std::string>& address, long port,
                            const std::optional<std::string>& scheme, const std::optional<std::string>& token) {
  // The default lookup, used until setServerLookup puts another in its place. It may find nothing,
  // which runFetch treats like a server without a connection.
  Ref<JXServerManager> manager = JXServerManager::sharedManager();
  // Without an address there is nothing a temporary record could reach.
  if (!address || address->empty()) return manager->serverWithIdentifier(identifier);
  return manager->serverWithIdentifier(identifier, *address, port, scheme, token);
}


void removeAll(std::string& text, std::string_view piece) {
  // The search resumes where the erased piece began, since the following text has moved there:
  // adjacent repeats are both removed. The piece must not be empty, as an empty one is found at
  // every position and the loop would not end.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
}

}  // namespace

// One item to fetch for one type: what the timeline named, and what the
// state held before, put back when the item's server has no connection.
struct JXCPlayerState::Fetch {
  // Filled in by updateTimelineWithObject once the lock is released; it goes to the delegate
  // together with the item.
  Ref<JXCTimelineObject> timeline;
  JXCTimelineType type = JXCTimelineType::none;
  std::string key;
  std::string containerKey;
  // True when the container key did not change, so the container already held is searched and none
  // is loaded.
  bool containerMatched = false;
  std::optional<std::string> seenKey;
  std::optional<std::string> seenContainerKey;
  Ref<JXCMediaObject> seenMetadata;
  Ref<JXCContainer> seenContainer;
  // Empty when the timeline named no machine.
  std::string identifier;
  std::optional<std::string> address;
  long port = 0;
  std::optional<std::string> scheme;
  std::optional<std::string> token;

};

JXCPlayerStateDelegate::~JXCPlayerStateDelegate() = default;

std::int32_t JXCPlayerState::millisecondsOfSeconds(double seconds) {
  // Cuts toward zero: 1.2345 s gives 1234 and -0.5 s gives -500.
  double ms = std::trunc(seconds * 1000.0);
  // Only NaN differs from itself. It would pass through the clamp, and converting it to an integer
  // is undefined.
  if (!(ms == ms)) return 0;
  // Both limits are exact as doubles, so the cast below stays in range: 3,000,000 s would be
  // 3,000,000,000 ms and becomes 2,147,483,647. Infinities end at the limits as well.
  ms = std::clamp(ms, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(ms);
}

int JXCPlayerState::ddLogLevel() { return gStateLogLevel.load(); }
void JXCPlayerState::ddSetLogLevel(int level) { gStateLogLevel.store(level); }

// The three timelines exist from the start and reports are copied into them, which is why the
// methods below use them without a null check.
JXCPlayerState::JXCPlayerState()
    : audioTimeline_(makeRef<JXCTimelineObject>(JXCTimelineType::music)),
      imageTimeline_(makeRef<JXCTimelineObject>(JXCTimelineType::photo)),
      videoTimeline_(makeRef<JXCTimelineObject>(JXCTimelineType::video)),
      serverLookup_(lookUpServer) {}

JXCPlayerState::~JXCPlayerState() = default;

// Compares what was reported, not what was fetched: items, containers and the disconnected flag
// play no part.
bool JXCPlayerState::isEqualToPlayerState(const JXCPlayerState& other) const {
  return audioTimeline_->isEqualToTimelineObject(*other.audioTimeline_) &&
         imageTimeline_->isEqualToTimelineObject(*other.imageTimeline_) &&
         videoTimeline_->isEqualToTimelineObject(*other.videoTimeline_) &&
         currentCommandID() == other.currentCommandID() && location() == other.location() &&
         textFieldContent() == other.textFieldContent() && textFieldFocused() == other.textFieldFocused() &&
         textFieldSecure() == other.textFieldSecure();
}

bool JXCPlayerState::isEqual(const platform::Object* other) const {
  // A null pointer fails the cast and then differs from this, so the answer is false.
  if (auto* state = dynamic_cast<const JXCPlayerState*>(other)) return isEqualToPlayerState(*state);
  return other == this;
}

bool JXCPlayerState::hasActiveTimelines() const {
  for (const Ref<JXCTimelineObject>& timeline : {audioTimeline_, imageTimeline_, videoTimeline_}) {
    JXCTimelineState state = timeline->state();
    // A stopped timeline that is continuing counts as active here, although activeTimelines()
    // leaves it out.
    if ((state != JXCTimelineState::none && state != JXCTimelineState::stopped) || timeline->continuing()) return true;
  }
  return false;
}

bool JXCPlayerState::containsTimeline(const JXCTimelineObject& timeline) const {
  Ref<JXCTimelineObject> mine = timelineWithType(timeline.type());
  // Type none has no timeline, so the answer for it is false.
  return mine && mine->isEqualToTimelineObject(timeline);
}

Ref<JXCTimelineObject> JXCPlayerState::timelineWithType(JXCTimelineType type) const {
  switch (type) {
    case JXCTimelineType::video:
      return videoTimeline_;
    case JXCTimelineType::music:
      return audioTimeline_;
    case JXCTimelineType::photo:
      return imageTimeline_;
    case JXCTimelineType::none:
      break;
  }
  return nullptr;
}

Ref<JXCMediaObject> JXCPlayerState::metadataWithType(JXCTimelineType type) const {
  return read(&Slot::metadata, type);
}

Ref<JXCContainer> JXCPlayerState::containerWithType(JXCTimelineType type) const {
  return read(&Slot::container, type);
}

JXCPlayerState::Timelines JXCPlayerState::activeTimelines() const {
  Timelines active;
  for (const Ref<JXCTimelineObject>& timeline : allTimelines()) {
    JXCTimelineState state = timeline->state();
    if (state == JXCTimelineState::playing || state == JXCTimelineState::paused ||
        state == JXCTimelineState::buffering)
      active.push_back(timeline);
  }
  return active;
}

// The order matters: bestAutomaticTimelineType() takes the first match, so video goes before music
// and music before photo.
JXCPlayerState::Timelines JXCPlayerState::allTimelines() const { return {videoTimeline_, audioTimeline_, imageTimeline_}; }

JXCTimelineType JXCPlayerState::bestAutomaticTimelineType() const {
  for (const Ref<JXCTimelineObject>& timeline : allTimelines())
    if (timeline->state() != JXCTimelineState::stopped) return timeline->type();
  return JXCTimelineType::none;
}

// --- Fields ---------------------------------------------------------------------------

const JXCPlayerState::Slot* JXCPlayerState::slotFor(JXCTimelineType type) const {
  switch (type) {
    case JXCTimelineType::video:
      return &video_;
    case JXCTimelineType::music:
      return &audio_;
    case JXCTimelineType::photo:
      return &image_;
    case JXCTimelineType::none:
      break;
  }
  return nullptr;
}

template <class T>
T JXCPlayerState::read(const T Slot::*field, JXCTimelineType type) const {
  // The value is copied under the lock, so a caller's Ref stays valid when the slot is
  // overwritten. Type none yields an empty value.
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  const Slot* slot = slotFor(type);
  return slot ? slot->*field : T{};
}

template <class T>
void JXCPlayerState::write(T Slot::*field, JXCTimelineType type, T value) {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  // The swap leaves the old value in the parameter, which outlives the lock guard. An item or
  // container released by this is therefore destroyed after the mutex is free, and its destructor
  // may use this state.
  if (Slot* slot = slotFor(type)) std::swap(slot->*field, value);
}

// Each accessor here locks for itself. A key and an item read by two calls may belong to different
// moments, so code that needs them to match takes fieldsMutex_ once and works on the slot.
Ref<JXCMediaObject> JXCPlayerState::videoMetadata() const { return read(&Slot::metadata, JXCTimelineType::video); }
void JXCPlayerState::setVideoMetadata(Ref<JXCMediaObject> item) {
  write(&Slot::metadata, JXCTimelineType::video, std::move(item));
}
Ref<JXCMediaObject> JXCPlayerState::audioMetadata() const { return read(&Slot::metadata, JXCTimelineType::music); }
void JXCPlayerState::setAudioMetadata(Ref<JXCMediaObject> item) {
  write(&Slot::metadata, JXCTimelineType::music, std::move(item));
}
Ref<JXCMediaObject> JXCPlayerState::imageMetadata() const { return read(&Slot::metadata, JXCTimelineType::photo); }
void JXCPlayerState::setImageMetadata(Ref<JXCMediaObject> item) {
  write(&Slot::metadata, JXCTimelineType::photo, std::move(item));
}

Ref<JXCContainer> JXCPlayerState::videoMetadataContainer() const {
  return read(&Slot::container, JXCTimelineType::video);
}
void JXCPlayerState::setVideoMetadataContainer(Ref<JXCContainer> container) {
  write(&Slot::container, JXCTimelineType::video, std::move(container));
}
Ref<JXCContainer> JXCPlayerState::audioMetadataContainer() const {
  return read(&Slot::container, JXCTimelineType::music);
}
void JXCPlayerState::setAudioMetadataContainer(Ref<JXCContainer> container) {
  write(&Slot::container, JXCTimelineType::music, std::move(container));
}
Ref<JXCContainer> JXCPlayerState::imageMetadataContainer() const {
  return read(&Slot::container, JXCTimelineType::photo);
}
void JXCPlayerState::setImageMetadataContainer(Ref<JXCContainer> container) {
  write(&Slot::container, JXCTimelineType::photo, std::move(container));
}

std::optional<std::string> JXCPlayerState::currentVideoKey() const { return read(&Slot::key, JXCTimelineType::video); }
void JXCPlayerState::setCurrentVideoKey(std::optional<std::string> key) {
  write(&Slot::key, JXCTimelineType::video, std::move(key));
}
std::optional<std::string> JXCPlayerState::currentAudioKey() const { return read(&Slot::key, JXCTimelineType::music); }
void JXCPlayerState::setCurrentAudioKey(std::optional<std::string> key) {
  write(&Slot::key, JXCTimelineType::music, std::move(key));
}
std::optional<std::string> JXCPlayerState::currentImageKey() const { return read(&Slot::key, JXCTimelineType::photo); }
void JXCPlayerState::setCurrentImageKey(std::optional<std::string> key) {
  write(&Slot::key, JXCTimelineType::photo, std::move(key));
}

std::optional<std::string> JXCPlayerState::currentVideoContainerKey() const {
  return read(&Slot::containerKey, JXCTimelineType::video);
}
void JXCPlayerState::setCurrentVideoContainerKey(std::optional<std::string> key) {
  write(&Slot::containerKey, JXCTimelineType::video, std::move(key));
}
std::optional<std::string> JXCPlayerState::currentAudioContainerKey() const {
  return read(&Slot::containerKey, JXCTimelineType::music);
}
void JXCPlayerState::setCurrentAudioContainerKey(std::optional<std::string> key) {
  write(&Slot::containerKey, JXCTimelineType::music, std::move(key));
}
std::optional<std::string> JXCPlayerState::currentImageContainerKey() const {
  return read(&Slot::containerKey, JXCTimelineType::photo);
}
void JXCPlayerState::setCurrentImageContainerKey(std::optional<std::string> key) {
  write(&Slot::containerKey, JXCTimelineType::photo, std::move(key));
}

std::optional<std::string> JXCPlayerState::textFieldContent() const {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  return textFieldContent_;
}

void JXCPlayerState::setTextFieldContent(std::optional<std::string> text) {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  // Swapped for the same reason as in write(): the old text is released after the lock.
  textFieldContent_.swap(text);
}

std::optional<std::string> JXCPlayerState::textFieldFocused() const {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  return textFieldFocused_;
}

void JXCPlayerState::setTextFieldFocused(std::optional<std::string> text) {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  textFieldFocused_.swap(text);
}

// --- Links ----------------------------------------------------------------------------

Ref<JXCPlayerStateDelegate> JXCPlayerState::delegate() const {
  std::lock_guard lock(linksMutex_);
  // Returns a strong reference, so the delegate outlives the call that is made to it without the
  // lock.
  return delegate_.lock();
}

void JXCPlayerState::setDelegate(const WeakRef<JXCPlayerStateDelegate>& delegate) {
  std::lock_guard lock(linksMutex_);
  delegate_ = delegate;
}

void JXCPlayerState::setServerLookup(ServerLookup lookup) {
  std::lock_guard lock(linksMutex_);
  // An empty lookup brings back the default, so runFetch can call what it finds without a check.
  serverLookup_ = lookup ? std::move(lookup) : ServerLookup(lookUpServer);
}

// --- Reports --------------------------------------------------------------------------

void JXCPlayerState::updateWithContainer(const Ref<JXCContainer>& container,
                                         const std::optional<std::string>& posterAddress) {
  if (!container) return;
  std::int32_t theirs = container->commandID();
  // Compare and take over in one step, so a command counted meanwhile on
  // the main thread is not lost.
  std::int32_t ours = currentCommandID_.load();
  do {
    // Older documents are dropped, equal IDs accepted: with ours at 7, a 6 is ignored and a 7
    // taken. The exception lets -1 through while ours is 0; with ours at 3, a -1 is ignored.
    if (theirs < ours && !(ours == 0 && theirs == -1)) {
      ZLOG_WARN(gStateLogLevel.load(), "Ignoring update for command ID %ld - ours is %ld", long(theirs), long(ours));
      return;
    }
  } while (!currentCommandID_.compare_exchange_weak(ours, theirs));

  setLocation(playerLocationWithName(container->location()));
  setTextFieldContent(container->textFieldContent());
  setTextFieldFocused(container->textFieldFocused());
  setTextFieldSecure(container->textFieldSecure());
  setDisconnected(container->disconnected());
  // A disconnected document still updates the fields above, but its timelines are skipped and the
  // delegate hears of the disconnection alone.
  if (disconnected()) {
    if (auto delegate = this->delegate()) delegate->playerStateDidDisconnect(selfRef<JXCPlayerState>());
    return;
  }
  for (const Ref<JXCObject>& child : container->children())
    if (auto timeline = std::dynamic_pointer_cast<JXCTimelineObject>(child))
      updateTimelineWithObject(timeline, posterAddress);
}

void JXCPlayerState::updateTimelineWithObject(const Ref<JXCTimelineObject>& reported,
                                              const std::optional<std::string>& posterAddress) {
  if (!reported) return;
  Ref<JXCTimelineObject> mine = timelineWithType(reported->type());
  // A timeline of type none has no counterpart here and is ignored.
  if (!mine) return;
  std::optional<Fetch> fetch;
  Ref<JXCMediaObject> knownItem;
  {
    // One lock covers both the copied timeline values and the slot's keys, so two reports for the
    // same type cannot interleave between them.
    std::lock_guard lock(fieldsMutex_);
    // The caller may pass the state's own timeline after changing it; then there is nothing to
    // copy and just the item is checked.
    if (mine != reported) mine->updateValuesWithTimelineObject(*reported);
    fetch = updateMetadataLocked(*mine, posterAddress, &knownItem);
  }
  // The view offset posts its notice at once; never under the lock.
  if (knownItem) knownItem->setViewOffset(millisecondsOfSeconds(mine->time()));
  // A state that no Ref owns (a value in a test) cannot outlive a fetch.
  Ref<JXCPlayerState> self = std::static_pointer_cast<JXCPlayerState>(weak_from_this().lock());
  if (fetch && self) {
    fetch->timeline = mine;
    // A queued fetch does not keep the state alive; if the state is gone when its turn comes, the
    // fetch is dropped.
    WeakRef<JXCPlayerState> weak = self;
    runOnDefaultQueueAsync([weak, fetch = std::move(*fetch)] {
      if (auto self = weak.lock()) self->runFetch(fetch);
    });
  }
  // Sent without waiting for the fetch. The item follows in a separate call from storeFetchedItem,
  // so at this point the type's metadata may be null.
  if (auto delegate = this->delegate()) delegate->playerStateDidUpdateTimeline(self, mine);
}

// Must be called with fieldsMutex_ held. It ends in one of three ways: the slot is cleared, a
// known item is handed back for its view offset to be moved, or a fetch is returned for the caller
// to start once the lock is released.
std::optional<JXCPlayerState::Fetch> JXCPlayerState::updateMetadataLocked(
    const JXCTimelineObject& timeline, const std::optional<std::string>& posterAddress,
    Ref<JXCMediaObject>* moveViewOffsetOf) {
  Slot* slot = slotFor(timeline.type());
  if (!slot) return std::nullopt;
  MFString key = timeline.key();
  MFString machine = timeline.machineIdentifier();
  // For the machine "node" the item's key doubles as its container key, and the timeline's own
  // container key is not used.
  MFString containerKey = machine == "node" ? key : timeline.containerKey();
  // Stripped so that the same queue reported with and without this suffix compares equal:
  // "/playQueues/12?x=1&own=1" is kept as "/playQueues/12?x=1". Other container keys stay as they
  // came.
  if (containerKey && containerKey->starts_with("/playQueues")) removeAll(*containerKey, "&own=1");
  // Without both keys nothing can be looked up. All four fields go together, which also makes a
  // fetch still under way find its keys gone and discard its result.
  if (!key || !containerKey) {
    slot->containerKey.reset();
    slot->key.reset();
    slot->metadata = nullptr;
    slot->container = nullptr;
    return std::nullopt;
  }
  bool keyMatches = slot->key && *slot->key == *key;
  bool containerMatches = slot->containerKey && *slot->containerKey == *containerKey;
  if (keyMatches && containerMatches) {
    // A stopped timeline does not move the offset. While the item is still being fetched there is
    // no metadata, and nothing is done.
    if (slot->metadata && timeline.state() != JXCTimelineState::stopped) *moveViewOffsetOf = slot->metadata;
    return std::nullopt;
  }
  Fetch fetch;
  fetch.type = timeline.type();
  fetch.key = *key;
  fetch.containerKey = *containerKey;
  // For the next track of the same album the item key differs and the container key matches, so
  // the held container is reused.
  fetch.containerMatched = containerMatches;
  // The old values have to be copied before the slot is overwritten below; runFetch puts them back
  // if the server has no connection.
  fetch.seenKey = slot->key;
  fetch.seenContainerKey = slot->containerKey;
  fetch.seenMetadata = slot->metadata;
  fetch.seenContainer = slot->container;
  // The previous item is let go at once; the timelines that keep coming for
  // this one while it is fetched match these keys and start no second fetch.
  slot->key = *key;
  slot->containerKey = *containerKey;
  slot->metadata = nullptr;
  // Kept when the container key matched, because runFetch then takes the container from the slot.
  if (!containerMatches) slot->container = nullptr;
  fetch.identifier = machine.value_or("");
  // The address the report came from, when known, takes precedence over the one written in the
  // timeline.
  fetch.address = posterAddress ? posterAddress : timeline.address();
  fetch.port = timeline.port();
  fetch.scheme = timeline.protocol();
  fetch.token = timeline.token();
  return fetch;
}

// Runs on the default queue, where the lookup and the load may block. The lock is taken for short
// steps, so the slot can change between them and its keys are compared again before anything is
// written.
void JXCPlayerState::runFetch(const Fetch& fetch) {
  ServerLookup lookup;
  {
    std::lock_guard lock(linksMutex_);
    lookup = serverLookup_;
  }
  // The lookup may make and probe a temporary record: outside the lock.
  Ref<JXCServer> server = lookup(fetch.identifier, fetch.address, fetch.port, fetch.scheme, fetch.token);
  if (!server || !server->currentConnection()) {
    // Asks a known server to check its connections again, which may help the attempt made for a
    // later timeline.
    if (server) server->updateReachability();
    std::lock_guard lock(fieldsMutex_);
    Slot* slot = slotFor(fetch.type);
    // The fields are as they were before, so the next timeline with the item
    // tries again; unless a newer timeline moved this type on meanwhile.
    if (slot->key == fetch.key && slot->containerKey == fetch.containerKey && !slot->metadata) {
      slot->key = fetch.seenKey;
      slot->containerKey = fetch.seenContainerKey;
      slot->metadata = fetch.seenMetadata;
      slot->container = fetch.seenContainer;
    }
    return;
  }
  {
    std::lock_guard lock(fieldsMutex_);
    Slot* slot = slotFor(fetch.type);
    // A newer timeline, or a play, moved this type on meanwhile.
    if (slot->key != fetch.key || slot->containerKey != fetch.containerKey) return;
    // The connection was there at the first check and has gone since. Clearing the keys lets the
    // next timeline start a new fetch.
    if (!server->currentConnection()) {
      slot->key.reset();
      slot->containerKey.reset();
      return;
    }
  }
  Ref<JXCContainer> container;
  if (!fetch.containerMatched) {
    container = JXContentManager::sharedManager()->containerForServer(server, fetch.containerKey, nullptr);
    Ref<JXDeviceServer> device = JXDeviceServer::currentServer();
    // A container that belongs to this device's own server is used as it is: load() is not called
    // and loaded() is not required.
    bool ownServer = device && device->isEqual(server.get());
    if (container && !ownServer) container->load();
    if (!container || (!ownServer && !container->loaded())) {
      forgetFetch(fetch);
      return;
    }
  } else {
    std::lock_guard lock(fieldsMutex_);
    // Taken from the slot as it is now. If a later timeline has cleared it, it is null, and
    // storeFetchedItem handles that as an item not found.
    container = slotFor(fetch.type)->container;
  }
  storeFetchedItem(fetch, server, container);
}

void JXCPlayerState::storeFetchedItem(const Fetch& fetch, const Ref<JXCServer>&, const Ref<JXCContainer>& container) {
  // A null container gives kNotFound and no children, so it ends in the same error branch as a
  // missing key.
  std::int32_t index = container ? container->indexOfObjectWithKey(fetch.key) : JXCContainer::kNotFound;
  JXCContainer::Children children = container ? container->children() : JXCContainer::Children{};
  // The index and the children come from two separate calls, and the container may change in
  // between, so the index is checked against the list in hand.
  if (index < 0 || std::size_t(index) >= children.size()) {
    ZLOG_ERROR(gStateLogLevel.load(), "Unable to fetch metadata for %@ in %@ - not found in container", fetch.key,
               fetch.containerKey);
    forgetFetch(fetch);
    return;
  }
  auto item = std::dynamic_pointer_cast<JXCMediaObject>(children[std::size_t(index)]);
  if (!item) {
    ZLOG_ERROR(gStateLogLevel.load(), "Unable to fetch metadata for %@ in %@ - not a media object", fetch.key,
               fetch.containerKey);
    forgetFetch(fetch);
    return;
  }
  // Done before the item is stored and without the lock, so readers do not get an item that has
  // not been through it.
  item->resolve();
  bool stored = false;
  {
    std::lock_guard lock(fieldsMutex_);
    Slot* slot = slotFor(fetch.type);
    // Guards against a slow fetch. If item A is still loading when a timeline names B, the slot
    // holds B's key when A arrives; A is dropped and the delegate is not told.
    if (slot->key == fetch.key && slot->containerKey == fetch.containerKey) {
      slot->metadata = item;
      slot->container = container;
      stored = true;
    }
  }
  // Called after the lock is released: fieldsMutex_ is not re-entrant, and a delegate that read
  // the new item through an accessor would block on its own thread.
  if (stored)
    if (auto delegate = this->delegate())
      delegate->playerStateDidReceiveMetdadata(selfRef<JXCPlayerState>(), item, fetch.timeline);
}

void JXCPlayerState::forgetFetch(const Fetch& fetch) {
  std::lock_guard lock(fieldsMutex_);
  Slot* slot = slotFor(fetch.type);
  // A failed fetch does not pin its keys: the next timeline tries again.
  if (slot->key == fetch.key && slot->containerKey == fetch.containerKey) {
    // Clearing the keys is enough. The metadata was let go when the fetch was set up, and a
    // container still held is replaced next time, because an unset container key matches nothing.
    slot->key.reset();
    slot->containerKey.reset();
  }
}

// --- The timeline document ---------------------------------------------------------

namespace {

// Writes the fields that updateWithContainer reads, except for the disconnected flag. Each field
// is read under its own lock, so the document is not a snapshot of a single moment.
Ref<JXCContainer> timelineDocument(const JXCPlayerState& state) {
  auto document = makeRef<JXCContainer>();
  document->setCommandID(state.currentCommandID());
  document->setLocation(playerLocationName(state.location()));
  document->setTextFieldContent(state.textFieldContent());
  document->setTextFieldFocused(state.textFieldFocused());
  document->setTextFieldSecure(state.textFieldSecure());
  JXCContainer::Children timelines;
  for (const Ref<JXCTimelineObject>& timeline : state.allTimelines()) {
    // A copy without the token: the media server's access token never
    // leaves the player, and the state's own timelines stay as they are.
    auto copy = makeRef<JXCTimelineObject>();
    copy->updateValuesWithTimelineObject(*timeline);
    // Must follow the copy, which would otherwise bring the token back.
    copy->setToken(std::nullopt);
    timelines.push_back(std::move(copy));
  }
  document->setChildren(std::move(timelines));
  return document;
}

}  // namespace

void JXCPlayerState::installTimelineDocumentMaker() {
  // Registers the function with JXCContainer. It has internal linkage, so this is how code
  // elsewhere gets to it.
  JXCContainer::setPlayerStateDocumentMaker(timelineDocument);
}
