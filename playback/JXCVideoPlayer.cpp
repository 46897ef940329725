/*
 * Plays a media object through a platform queue player. It asks the decision engine for ways to
 * play it, makes a player item of each part of the chosen one, queues them from the resume point
 * and follows them through observers. On a failure, attemptRecoveryFromPlayerFailure tries
 * transcoding and then later decisions until one can be started or the delegate gets an error.
 * mutex_ guards the shared fields and is taken again by nested calls, so it must stay recursive.
 * During a seek, lastTimeValue_ stands in for the real time. Transcode sessions are pinged and
 * stopped by part index.
 */
#include "playback/JXCVideoPlayer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/JXCDataLoader.h"
#include "core/JXCErrorResponse.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/UIDevice.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "model/JXCMediaStream.h"
#include "playback/JXCMediaDecision.h"
#include "playback/JXCMediaDecisionEngine.h"
#include "playback/JXCTranscodeParameters.h"
#include "playback/JXCURLAdditions.h"
#include "playback/JXCUsageTracker.h"
#include "playqueues/JXCPlayQueue.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/URLRequest.h"
#include "platform/UserDefaults.h"
#include "platform/media/QueuePlayer.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "servers/JXServerManager.h"

using platform::media::MediaCharacteristic;
using platform::media::PlayerItem;
using platform::media::PlayerStatus;
using platform::media::QueuePlayer;

namespace {

std::atomic<int> gLogLevel{15};

// Never destroyed, so background work that outlives the static objects at exit can still lock it.
std::mutex& servicesMutex() {
  static auto* m = new std::mutex;
  return *m;
}
JXCVideoPlayerServices& services() {
  static auto* s = new JXCVideoPlayerServices;
  return *s;
}
// Returns a copy, so the hooks run without the lock and may themselves call setServices.
JXCVideoPlayerServices currentServices() {
  std::lock_guard lock(servicesMutex());
  return services();
}

constexpr std::string_view kPlayQueueDidReachEnd = "JXPlayQueueDidReachEndNotification";

std::string appendQuery(std::string url, const std::string& query) {
  if (query.empty()) return url;
  return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

std::string sessionQuery(const std::string& session) {
  return "session=" + JXCStringAdditions::URLEncodedString(session);
}

}  // namespace

JXCVideoPlayerDelegate::~JXCVideoPlayerDelegate() = default;

int JXCVideoPlayer::ddLogLevel() { return gLogLevel; }
void JXCVideoPlayer::ddSetLogLevel(int level) { gLogLevel = level; }

void JXCVideoPlayer::setServices(JXCVideoPlayerServices s) {
  std::lock_guard lock(servicesMutex());
  services() = std::move(s);
}

JXCVideoPlayer::JXCVideoPlayer(Ref<JXCClientProfile> clientProfile)
    : engine_(makeRef<JXCMediaDecisionEngine>(std::move(clientProfile), static_cast<JXCPlayQueueMediaType>(3))),
      usageTracker_(makeRef<JXCUsageTracker>()),
      stateQueue_(platform::SerialQueue::create("JXCVideoPlayer.state")) {}

JXCVideoPlayer::~JXCVideoPlayer() {
  // Detaches all observers from the platform player. With null, setPlayer skips the branch that
  // calls shared_from_this, which would throw during destruction.
  setPlayer(nullptr);
  if (pingTimer_) pingTimer_->cancel();
}

void JXCVideoPlayer::setDelegate(const std::shared_ptr<JXCVideoPlayerDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

Ref<JXCPlayQueue> JXCVideoPlayer::playQueue() const {
  auto s = currentServices();
  return s.playQueue ? s.playQueue() : nullptr;
}

Ref<JXCMediaObject> JXCVideoPlayer::currentObject() const {
  auto queue = playQueue();
  return queue ? queue->currentObject() : nullptr;
}

// ---- Starting an item

bool JXCVideoPlayer::play(const Ref<JXCMediaObject>& item, const Ref<JXCTranscodeParameters>& parameters,
                          platform::Error* error) {
  {
    // An error left from an earlier item would keep playbackState at error, since that is tested
    // first.
    std::lock_guard lock(mutex_);
    error_.reset();
  }
  // The queue has to point at the item before anything else happens: useUniversalTranscoder,
  // partURL and the usage tracking read the object from the queue and not from the argument.
  if (auto queue = playQueue()) queue->setCurrentObject(item);
  {
    std::lock_guard lock(mutex_);
    transcodeParameters_ = parameters;
  }
  // Must run before the engine is asked, because the engine gets the server chosen here.
  chooseTranscodeServer(item);
  auto s = currentServices();
  bool external = false;
  // Playback counts as external with the TV-out setting on and more than one screen, or with a
  // remote active player. The hooks are optional, and a missing one counts as no.
  if (platform::UserDefaults::standard().boolForKey("JXTVOutEnabled") && s.screenCount && s.screenCount() > 1)
    external = true;
  else if (s.activePlayerIsRemote && s.activePlayerIsRemote())
    external = true;
  auto decisions = engine_->decisionsWithArray(item ? item->items() : JXCMediaObject::Items{}, transcodeServer(),
                                               parameters, external);
  {
    // Stored before playMediaForDecision, which looks the decision up in this list to set
    // currentMediaIndex_. Without the index, recovery would find no next choice.
    std::lock_guard lock(mutex_);
    mediaDecisions_ = decisions;
  }
  // The view offset is in milliseconds: 90500 starts at 90.5 s.
  if (!decisions.empty()) return playMediaForDecision(decisions.front(), item->viewOffset() / 1000.0, error);

  // The reason is picked in this order: the text for the item's resolve error, a first version
  // that is not available, and last the general message.
  std::optional<std::string> reason;
  if (item && item->resolveError() && s.errorResponseText) reason = s.errorResponseText(item->resolveError());
  if (!reason) {
    const auto versions = item ? item->items() : JXCMediaObject::Items{};
    if (!versions.empty() && !versions.front()->isAvailable())
      reason = platform::localizedString(
          "The video you are trying to play is currently inaccessible, or the file doesn't exist. Please check that "
          "your media drives are connected and powered on, then try again.");
    else
      reason = platform::localizedString("This video appears to be unplayable on this device.");
  }
  platform::Dictionary info;
  info[std::string(platform::kLocalizedDescriptionKey)] =
      platform::Value(platform::localizedString("Unable to start playback"));
  info[std::string(platform::kLocalizedFailureReasonKey)] = platform::Value(*reason);
  platform::Error failure(std::string(JXCVideoPlayerErrorDomain), 2, info);
  {
    std::lock_guard lock(mutex_);
    mediaDecisions_.reset();
    error_ = failure;
  }
  return platform::setError(error, failure);
}

// The item's own server is taken when it can transcode. Otherwise the best known server may stand
// in, provided the item's server is not roaming or is one of the two shared configurations. If
// neither fits, null replaces the previous item's server, and partURL can then build no transcode
// URL.
void JXCVideoPlayer::chooseTranscodeServer(const Ref<JXCMediaObject>& item) {
  Ref<JXServerConfig> chosen;
  auto server = item ? item->server() : nullptr;
  auto media = std::dynamic_pointer_cast<JXServerConfig>(server);
  if (media && media->supportsVideoTranscoding()) {
    chosen = media;
  } else if (server &&
             (!server->roaming() || server == std::static_pointer_cast<JXCServer>(JXNodeServerConfig::sharedInstance()) ||
              server == std::static_pointer_cast<JXCServer>(JXMyZelkServerConfig::sharedInstance()))) {
    auto best = std::dynamic_pointer_cast<JXServerConfig>(JXServerManager::sharedManager()->bestServer());
    if (best && best->supportsVideoTranscoding()) chosen = best;
  }
  std::lock_guard lock(mutex_);
  transcodeServer_ = chosen;
}

Ref<JXServerConfig> JXCVideoPlayer::transcodeServer() const {
  std::lock_guard lock(mutex_);
  return transcodeServer_;
}

// Four things must hold: a transcode server, its support for the universal transcoder, a current
// object with extended details, and the user setting. If one is missing, the segmented transcoder
// is used.
bool JXCVideoPlayer::useUniversalTranscoder() const {
  auto server = transcodeServer();
  if (!server || !server->supportsUniversalTranscoder()) return false;
  auto object = currentObject();
  return object && object->extendedDetails() &&
         platform::UserDefaults::standard().boolForKey("JXCUseUniversalTranscoder");
}

std::string JXCVideoPlayer::transcoderBasePath() const {
  return platform::format("/video/:/transcode/%@", useUniversalTranscoder() ? "universal" : "segmented");
}

// ---- One decision

std::int64_t JXCVideoPlayer::indexOfPartWithOffset(double offset, double* remainder) const {
  auto media = currentMediaItem();
  if (!media) return kNotFound;
  // Whole milliseconds are used because the part lengths are given in them. With parts of 600000
  // and 500000 ms, an offset of 700 s leaves 700000 - 600000 = 100000, so the result is part 1
  // with a remainder of 100 s.
  auto remaining = static_cast<std::int64_t>(offset * 1000);
  const auto parts = media->parts();
  for (size_t i = 0; i < parts.size(); ++i) {
    // A part of unknown length (0 or less) takes the whole rest, as nothing tells where it ends.
    // The comparison is strict, so an offset equal to a part's length stays at the end of that
    // part.
    const std::int64_t duration = parts[i]->duration();
    if (duration > 0 && duration < remaining) {
      remaining -= duration;
      continue;
    }
    if (remainder) *remainder = static_cast<double>(remaining) / 1000.0;
    return static_cast<std::int64_t>(i);
  }
  // Reached without parts or with an offset past the last one; `remainder` then keeps the caller's
  // value.
  return kNotFound;
}

// The caller passes an index within the decision's parts. A transcode decision leads to one of the
// two transcoders, any other to the part's own URL. sessionStarts grows just when a short URL is
// returned, which tells the caller that a session has to be started before that URL is played.
std::optional<std::string> JXCVideoPlayer::partURL(const Ref<JXCMediaDecision>& decision, long index,
                                                   std::vector<std::string>* sessionStarts) {
  auto media = decision->media();
  auto parts = media->parts();
  auto part = parts[static_cast<size_t>(index)];
  if (decision->decisionType() == JXCMediaDecisionType::transcode) {
    auto server = transcodeServer();
    if (!server) return std::nullopt;
    std::optional<std::string> full;
    const bool universal = useUniversalTranscoder();
    if (universal) {
      Ref<JXCTranscodeParameters> parameters;
      {
        // Copied out, so the URL is built without holding the lock.
        std::lock_guard lock(mutex_);
        parameters = transcodeParameters_;
      }
      full = JXCURLAdditions::universalTranscodeURL(currentObject(), index, server, parameters);
    } else {
      full = JXCURLAdditions::segmentedTranscodeURL(part, server);
    }
    if (!full) return std::nullopt;
    if (!universal && JXCURLAdditions::usesShortSegmentedURL(server)) {
      JXCLOG("Shortcutting URL: %@", *full);
      // The long URL carries the full request that starts the session, while the player gets the
      // short one, which merely names it. The long one must therefore be requested first.
      sessionStarts->push_back(*full);
      return JXCURLAdditions::shortSegmentedURL(*full, index);
    }
    return full;
  }
  auto url = part->URL();
  auto object = currentObject();
  auto server = std::dynamic_pointer_cast<JXServerConfig>(object ? object->server() : nullptr);
  const std::string key = part->key().value_or("");
  if (server && url) {
    const auto base = server->urlString();
    // The request fields are added for a key on this server, that is, one that starts with / or
    // with the server's base. A part hosted elsewhere keeps its URL, so this server's fields do
    // not go to another host.
    if (key.rfind('/', 0) == 0 || (base && !base->empty() && key.rfind(*base, 0) == 0)) {
      auto connection = server->currentConnection();
      url = server->URLByAddingFieldsToURL(url, connection ? &*connection : nullptr);
    }
  }
  return url;
}

// The local cache is bypassed, since an answer from the cache would leave the server without a
// started session.
void JXCVideoPlayer::startSegmentedSession(const std::string& fullURL) {
  // Blocks until the server answers; the answer is not examined.
  platform::URLRequest request(fullURL, platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData, 60);
  auto loader = makeRef<JXCDataLoader>(request, nullptr);
  loader->load();
}

// Replaces the platform player with one for this decision. False means that the decision was null
// or that an item could not be made for one of its parts. True means that the start was made or
// handed to the background, not that anything plays yet: later failures arrive through the
// observers.
bool JXCVideoPlayer::playMediaForDecision(const Ref<JXCMediaDecision>& decision, double offset,
                                          platform::Error* error) {
  if (!decision) return false;
  {
    std::lock_guard lock(mutex_);
    // The decision is looked up by identity. If it is not in the list, the index stays -1 and
    // currentMediaDecision gives null.
    currentMediaIndex_ = -1;
    if (mediaDecisions_) {
      auto at = std::find(mediaDecisions_->begin(), mediaDecisions_->end(), decision);
      if (at != mediaDecisions_->end()) currentMediaIndex_ = static_cast<int>(at - mediaDecisions_->begin());
    }
  }
  auto media = decision->media();
  // Comes before any part is read, so that indexOfPartWithOffset and the code below both work on
  // the resolved parts.
  if (media) media->resolve();
  // NaN, infinite and negative offsets mean the beginning. Converting NaN to an integer in
  // indexOfPartWithOffset would be undefined behavior.
  if (!std::isfinite(offset) || offset < 0) offset = 0;
  // `offset` changes its meaning here: it goes in as seconds into the whole item and comes out as
  // seconds into part `start`.
  std::int64_t start = indexOfPartWithOffset(offset, &offset);
  const auto parts = media ? media->parts() : JXCMediaItem::Parts{};
  if (start == kNotFound) {
    // A stale offset past the known parts: the end of the last part.
    start = parts.empty() ? kNotFound : static_cast<std::int64_t>(parts.size() - 1);
    const std::int32_t last = parts.empty() ? 0 : parts.back()->duration();
    offset = last > 0 ? last / 1000.0 : 0;
  }
  // Turns part and remainder back into a time over the whole item, which is what currentTime
  // reports from lastTimeValue_ during a seek. With parts of 600 and 500 s, part 1 and remainder
  // 100 give 700.
  const double itemOffset = [&] {
    double sum = offset;
    for (std::int64_t i = 0; i < start && start != kNotFound; ++i) sum += std::max(0, parts[size_t(i)]->duration()) / 1000.0;
    return sum;
  }();
  {
    std::lock_guard lock(mutex_);
    // Set before the new player exists, so the position reads as the target and not as 0 while the
    // items load.
    if (itemOffset > 0) {
      lastTimeValue_ = itemOffset;
      isSeeking_ = true;
    }
  }
  std::vector<Ref<PlayerItem>> items;
  std::vector<std::string> sessionStarts;
  std::vector<long> sessionParts;
  for (long i = 0; i < static_cast<long>(parts.size()); ++i) {
    const size_t starts = sessionStarts.size();
    auto url = partURL(decision, i, &sessionStarts);
    // partURL added a start URL, so this part has a session. Its index is kept in case the session
    // must be stopped without having been played.
    if (sessionStarts.size() != starts) sessionParts.push_back(i);
    if (url) JXCLOG("Final video URL: %@", *url);
    auto item = url ? PlayerItem::create(*url) : nullptr;
    // One part without an item gives up the whole decision. Up to here the present player and its
    // item list are unchanged.
    if (!item) {
      ZLOG_ERROR(gLogLevel.load(), "Unable to create player item for URL %@", url.value_or("(none)"));
      platform::Dictionary info;
      info["url"] = url ? platform::Value(*url) : platform::Value();
      info[std::string(platform::kLocalizedDescriptionKey)] =
          platform::Value(platform::localizedString("Unable to create player item"));
      return platform::setError(error, platform::Error(std::string(JXCVideoPlayerErrorDomain), 1, info));
    }
    items.push_back(item);
  }
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    // The items are stored before the player is swapped, because the observers look the current
    // item up in this list.
    currentPlayerItems_ = items;
    // Each new decision and each stop raises the generation. startPlayer compares it with the
    // value it was given, so a late start does nothing.
    generation = ++decisionGeneration_;
  }
  auto player = QueuePlayer::create();
  setPlayer(player);
  if (!sessionStarts.empty() && platform::RunLoop::isMainThread()) {
    // The sessions start off the main thread, which goes on meanwhile; the
    // platform player gets its items back on it, unless a newer decision or
    // a stop came first.
    std::weak_ptr<JXCVideoPlayer> weak = std::static_pointer_cast<JXCVideoPlayer>(shared_from_this());
    Ref<JXServerConfig> server = transcodeServer();
    platform::DispatchQueue::global(platform::QueuePriority::defaultPriority)
        .async([weak, server, sessionStarts, sessionParts, start, offset, generation] {
          for (const auto& url : sessionStarts) startSegmentedSession(url);
          platform::DispatchQueue::main().async([weak, server, sessionParts, start, offset, generation] {
            auto self = weak.lock();
            // The stop requests use the server captured at the start, since transcodeServer_ may
            // belong to another item by now.
            if (!self || self->startPlayer(start, offset, generation)) return;
            // Overtaken: nothing will play these sessions.
            for (long part : sessionParts)
              self->sendTranscoderRequest(server, "stop", JXCURLAdditions::transcodeSessionName(part));
          });
        });
    return true;
  }
  // Reached without sessions to start, or off the main thread, where waiting for the server here
  // does not hold up the main thread.
  for (const auto& url : sessionStarts) startSegmentedSession(url);
  startPlayer(start, offset, generation);
  return true;
}

// Starts playback if its decision is still the latest. Generation and player are checked in the
// same locked step that copies player and items, so the two copies belong together.
bool JXCVideoPlayer::startPlayer(std::int64_t start, double offset, std::uint64_t generation) {
  Ref<QueuePlayer> player;
  std::vector<Ref<PlayerItem>> items;
  {
    std::lock_guard lock(mutex_);
    if (generation != decisionGeneration_ || !player_) return false;
    player = player_;
    items = currentPlayerItems_;
  }
  // Parts before the start are never queued. playingPartIndex depends on this: with 3 parts
  // started at part 1, 2 items are queued, and 3 - 2 = 1.
  if (start != kNotFound)
    for (size_t i = static_cast<size_t>(start); i < items.size(); ++i) player->insertItem(items[i]);
  if (offset > 0) {
    // The seeking state ends once the data at the target is there.
    std::weak_ptr<JXCVideoPlayer> weak = std::static_pointer_cast<JXCVideoPlayer>(shared_from_this());
    std::weak_ptr<QueuePlayer> weakPlayer = player;
    player->seekToTime(std::floor(offset), [weak, weakPlayer](bool finished) {
      auto self = weak.lock();
      if (!self || !finished) return;
      {
        std::lock_guard lock(self->mutex_);
        // A seek that ends on a replaced player must not end the seeking state of its successor.
        if (self->player_ != weakPlayer.lock()) return;
        self->isSeeking_ = false;
        self->lastTimeValue_ = 0;
      }
      self->updateState();
    });
  }
  // setMedia closes the count of whatever was tracked before, so each start counts from 0.
  usageTracker_->setMedia(currentObject());
  player->play();
  return true;
}

// ---- The platform player

void JXCVideoPlayer::setPlayer(const Ref<QueuePlayer>& player) {
  Ref<QueuePlayer> old;
  Ref<platform::Object> observer;
  std::vector<platform::ObserverToken> tokens, itemTokens;
  {
    // The old player, observer and tokens move to locals under the lock and are released after it.
    // Releasing a token inside could deadlock if that waits for a callback which is itself waiting
    // for mutex_.
    std::lock_guard lock(mutex_);
    old = player_;
    observer = std::move(timeObserver_);
    tokens.swap(playerTokens_);
    itemTokens.swap(itemTokens_);
    observedItem_ = nullptr;
    // Lets takeFailureLocked accept one failure again, now for the new player.
    failureHandled_ = false;
    player_ = player;
  }
  if (old && observer) old->removeTimeObserver(observer);
  tokens.clear();
  itemTokens.clear();
  if (player) {
    updateExternalPlaybackProperties();
    // The callbacks hold this object weakly. The tokens that own them are stored in the object
    // itself, so a strong reference would form a cycle and keep it alive.
    std::weak_ptr<JXCVideoPlayer> weak = std::static_pointer_cast<JXCVideoPlayer>(shared_from_this());
    auto token = player->addPeriodicTimeObserver(platform::Seconds(0.5), *stateQueue_, [weak](double) {
      if (auto self = weak.lock()) self->updateState();
    });
    std::vector<platform::ObserverToken> newTokens;
    newTokens.push_back(player->observeValue("currentItem", [weak](std::string_view) {
      if (auto self = weak.lock()) self->currentItemChanged();
    }));
    newTokens.push_back(player->observeValue("rate", [weak](std::string_view) {
      if (auto self = weak.lock()) {
        {
          std::lock_guard lock(self->mutex_);
          auto p = self->player_;
          auto current = p ? p->currentItem() : nullptr;
          // A positive rate on a ready item of this decision with no seek pending means that
          // playback has arrived. This ends the seeking state even if the seek's own callback has
          // not done so.
          if (self->isSeeking_ && p && p->rate() > 0 && current &&
              std::find(self->currentPlayerItems_.begin(), self->currentPlayerItems_.end(), current) !=
                  self->currentPlayerItems_.end() &&
              current->status() == PlayerStatus::readyToPlay && !current->seekPending()) {
            self->isSeeking_ = false;
            self->lastTimeValue_ = 0;
          }
        }
        self->updateState();
      }
    }));
    std::weak_ptr<QueuePlayer> weakPlayer = player;
    newTokens.push_back(player->observeValue("status", [weak, weakPlayer](std::string_view) {
      auto self = weak.lock();
      auto p = weakPlayer.lock();
      // The failed player is passed along, so playerFailed can tell a replaced one from the
      // present one.
      if (self && p && p->status() == PlayerStatus::failed) self->playerFailed(p);
    }));
    newTokens.push_back(player->observeValue("externalPlaybackActive", [weak](std::string_view) {
      if (auto self = weak.lock())
        platform::NotificationCenter::defaultCenter().post(JXCVideoPlayerExternalPlaybackActiveStateDidChange, self);
    }));
    std::lock_guard lock(mutex_);
    timeObserver_ = token;
    playerTokens_ = std::move(newTokens);
  }
  didChangeValueForKey("player");
}

Ref<QueuePlayer> JXCVideoPlayer::player() const {
  std::lock_guard lock(mutex_);
  return player_;
}

void JXCVideoPlayer::currentItemChanged() {
  auto p = player();
  if (!p) return;
  auto current = p->currentItem();
  std::weak_ptr<JXCVideoPlayer> weak = std::static_pointer_cast<JXCVideoPlayer>(shared_from_this());
  bool direct = false;
  {
    std::lock_guard lock(mutex_);
    // The observers are renewed only for a different item, so a repeated notification neither
    // subscribes twice nor selects the streams again.
    if (current != observedItem_) {
      itemTokens_.clear();
      observedItem_ = current;
      if (current) {
        std::weak_ptr<PlayerItem> weakItem = current;
        itemTokens_.push_back(current->observeValue("status", [weak, weakItem](std::string_view) {
          auto self = weak.lock();
          auto item = weakItem.lock();
          if (self && item && item->status() == PlayerStatus::failed) self->playerItemFailed(item);
        }));
        itemTokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            platform::media::PlayerItemDidPlayToEndTimeNotification, current, [weak](const platform::Notification& n) {
              auto self = weak.lock();
              auto item = std::dynamic_pointer_cast<PlayerItem>(n.object);
              if (self && item) self->playerItemDidPlayToEndTime(item);
            }));
        direct = mediaDecisions_ && !mediaDecisions_->empty() &&
                 mediaDecisions_->front()->decisionType() == JXCMediaDecisionType::direct;
      }
    }
    // The same test as in the rate observer. An item may become current after the rate has risen,
    // and then no rate change follows that would end the seeking state.
    if (isSeeking_ && p->rate() > 0 && current && current->status() == PlayerStatus::readyToPlay &&
        std::find(currentPlayerItems_.begin(), currentPlayerItems_.end(), current) != currentPlayerItems_.end() &&
        !current->seekPending()) {
      isSeeking_ = false;
      lastTimeValue_ = 0;
    }
  }
  // Done after the lock is released, since selectStreams and the recovery below call on to other
  // methods and objects.
  if (direct && current) selectStreams(current);
  // An item that failed before its status observer was attached may send no further change, so its
  // status is also checked directly.
  if (current && current->status() == PlayerStatus::failed) playerItemFailed(current);
  updateState();
}

// Lets one failure per player through. A player and its item can both report the same fault, and a
// second recovery would skip a decision that was never tried. The caller holds mutex_.
bool JXCVideoPlayer::takeFailureLocked() {
  if (failureHandled_) return false;
  failureHandled_ = true;
  return true;
}

void JXCVideoPlayer::playerFailed(const Ref<QueuePlayer>& player) {
  {
    std::lock_guard lock(mutex_);
    // Identity is tested first, so a late report from a replaced player does not use up the one
    // failure of the present one.
    if (player != player_ || !takeFailureLocked()) return;
  }
  ZLOG_ERROR(gLogLevel.load(), "Player error: %@", player->error() ? player->error()->description() : "");
  attemptRecoveryFromPlayerFailure();
}

void JXCVideoPlayer::playerItemFailed(const Ref<PlayerItem>& item) {
  {
    std::lock_guard lock(mutex_);
    if (item != observedItem_ || !takeFailureLocked()) return;
  }
  ZLOG_ERROR(gLogLevel.load(), "Player item error: %@", item->error() ? item->error()->description() : "");
  for (const auto& track : item->tracks()) ZLOG_VERBOSE(gLogLevel.load(), "Track info: %@", track.description());
  attemptRecoveryFromPlayerFailure();
}

// Applies the part's selected audio and subtitle streams to an item that plays directly. Stream
// indexes and the platform's options are matched by position: with audio streams at index 1, 3 and
// 4 and the one at 3 selected, the position is 1, so the second option is chosen.
void JXCVideoPlayer::selectStreams(const Ref<PlayerItem>& item) {
  const std::int64_t index = playingPartIndex();
  auto decisions = mediaDecisions();
  if (decisions.empty() || index < 0) return;
  auto parts = decisions.front()->media()->parts();
  if (index >= static_cast<std::int64_t>(parts.size())) return;
  auto part = parts[static_cast<size_t>(index)];
  struct Choice {
    MediaCharacteristic characteristic;
    long position;
  };
  std::vector<Choice> choices;
  for (std::int32_t type : {2, 3}) {
    std::vector<Ref<JXCMediaStream>> list;
    // Streams with index -1 are left out, since counting them would shift the positions of the
    // others.
    for (const auto& s : part->streams())
      if (s->streamType() == type && s->index() != -1) list.push_back(s);
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->index() < b->index(); });
    auto selected = part->selectedStreamWithType(type);
    // Without a selected stream of this type, the platform's own choice stays in place.
    if (!selected || selected->index() < 0) continue;
    auto at = std::find(list.begin(), list.end(), selected);
    if (at == list.end()) continue;
    choices.push_back({type == 2 ? MediaCharacteristic::audible : MediaCharacteristic::legible,
                       static_cast<long>(at - list.begin())});
  }
  if (choices.empty()) return;
  std::weak_ptr<PlayerItem> weakItem = item;
  platform::DispatchQueue::global(platform::QueuePriority::high).async([weakItem, choices] {
    // The options are known once the item has loaded. An item its player
    // let go of is not waited for: nothing would show the choice, and the
    // wait would hold a pool thread for seconds.
    Ref<PlayerItem> item = weakItem.lock();
    // Polls at most 500 times with 10 ms between, about 5 s. The strong reference is dropped
    // before each sleep, so the wait does not keep the item alive.
    for (int i = 0; i < 500 && item && item->status() == PlayerStatus::unknown; ++i) {
      item.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      item = weakItem.lock();
    }
    if (!item) return;
    for (const auto& choice : choices) {
      auto group = item->mediaSelectionGroup(choice.characteristic);
      const char* name = choice.characteristic == MediaCharacteristic::audible ? "audible" : "legible";
      // Every audible option counts, a legible one only if it has an associated option. The
      // position refers to this filtered list and not to group->options. A missing group leaves
      // the list empty and ends in the error log below.
      std::vector<platform::media::MediaSelectionOption> candidates;
      if (group)
        for (const auto& o : group->options)
          if (choice.characteristic == MediaCharacteristic::audible || group->associatedOption(o)) candidates.push_back(o);
      if (choice.position < static_cast<long>(candidates.size())) {
        auto option = candidates[static_cast<size_t>(choice.position)];
        ZLOG_VERBOSE(gLogLevel.load(), "Set selected %@ stream to %@", name, option.description());
        platform::DispatchQueue::main().async(
            [item, option, choice] { item->selectMediaOption(option, choice.characteristic); });
      } else {
        ZLOG_ERROR(gLogLevel.load(), "Selected stream index %ld for %@ is not in range: %@ (%@)", choice.position, name,
                   static_cast<long>(candidates.size()), group ? static_cast<long>(group->options.size()) : 0L);
      }
    }
  });
}

void JXCVideoPlayer::playerItemDidPlayToEndTime(const Ref<PlayerItem>& item) {
  std::int64_t index = kNotFound;
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    auto at = std::find(currentPlayerItems_.begin(), currentPlayerItems_.end(), item);
    if (at != currentPlayerItems_.end()) {
      index = at - currentPlayerItems_.begin();
      last = at + 1 == currentPlayerItems_.end();
    }
  }
  // An item of an earlier decision is not in the list. Its index is then turned away by the range
  // test inside, so the ping timer ends but no stop request is sent and the queue does not move
  // on.
  stopTranscoderForPartAtIndex(index);
  // Just the last part ends the object; after an earlier one the queue player goes on to the next
  // item by itself.
  if (last) moveToNextObject();
}

// Counts backwards from the items the player still holds, as it drops each one when it is
// finished. An emptied queue gives the number of items, one past the last part, so callers have to
// check the upper bound as well as -1.
std::int64_t JXCVideoPlayer::playingPartIndex() const {
  std::lock_guard lock(mutex_);
  if (!player_) return -1;
  return static_cast<std::int64_t>(currentPlayerItems_.size()) - static_cast<std::int64_t>(player_->items().size());
}

// ---- State

void JXCVideoPlayer::updateState() {
  std::weak_ptr<JXCVideoPlayer> weak = std::static_pointer_cast<JXCVideoPlayer>(shared_from_this());
  stateQueue_->sync([this] {
    {
      std::lock_guard lock(mutex_);
      // The ping timer runs while there is a current item and its rate is not exactly 1, above all
      // during a pause, when a transcode session might see no other request. Normal playback, or
      // having no item, ends the timer.
      const bool steady = !player_ || !player_->currentItem() || player_->rate() == 1.0f;
      if (steady)
        destroyPingTimerLocked();
      else
        createPingTimerLocked();
    }
    std::shared_ptr<JXCVideoPlayerDelegate> delegate;
    {
      // The lock covers just the copy, so the delegate is called without it and may read the
      // player's state. The surrounding queue keeps the reports in order.
      std::lock_guard lock(mutex_);
      delegate = delegate_.lock();
    }
    if (delegate) delegate->videoPlayerDidChangeState(*this);
  });
}

double JXCVideoPlayer::currentTime() const {
  std::lock_guard lock(mutex_);
  // Until the seek is done the player's own clock can still show the old place, so the target is
  // reported instead.
  if (isSeeking_) return lastTimeValue_;
  if (!player_) return 0;
  auto current = player_->currentItem();
  auto at = std::find(currentPlayerItems_.begin(), currentPlayerItems_.end(), current);
  if (!current || at == currentPlayerItems_.end()) return 0;
  double time = player_->currentTime();
  auto media = currentMediaItem();
  if (media) {
    auto parts = media->parts();
    const auto index = static_cast<size_t>(at - currentPlayerItems_.begin());
    // The player's time counts from the start of one part, so the lengths of the earlier parts are
    // added: 20 s into the third part, after parts of 600 and 500 s, is 1120 s.
    for (size_t i = 0; i < index && i < parts.size(); ++i) time += parts[i]->duration() / 1000.0;
  }
  return time;
}

double JXCVideoPlayer::duration() const {
  double sum = 0;
  if (auto media = currentMediaItem())
    for (const auto& part : media->parts()) sum += part->duration() / 1000.0;
  // The lengths from the parts come first. The loaded item is asked only when they add up to
  // nothing.
  if (sum > 0) return sum;
  auto p = player();
  auto current = p ? p->currentItem() : nullptr;
  return current ? current->duration() : 0;
}

JXCVideoPlaybackState JXCVideoPlayer::playbackState() const {
  std::lock_guard lock(mutex_);
  // The order of the tests is the rule: an error outranks seeking, and seeking outranks stopped,
  // playing and paused. A start from a stored offset thus shows as seeking before the player has
  // an item.
  if (error_) return JXCVideoPlaybackState::error;
  if (isSeeking_) return JXCVideoPlaybackState::seeking;
  if (!player_ || !player_->currentItem()) return JXCVideoPlaybackState::stopped;
  return player_->rate() > 0 ? JXCVideoPlaybackState::playing : JXCVideoPlaybackState::paused;
}

std::optional<platform::Error> JXCVideoPlayer::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::vector<Ref<PlayerItem>> JXCVideoPlayer::currentPlayerItems() const {
  std::lock_guard lock(mutex_);
  return currentPlayerItems_;
}

std::vector<Ref<JXCMediaDecision>> JXCVideoPlayer::mediaDecisions() const {
  std::lock_guard lock(mutex_);
  return mediaDecisions_.value_or(std::vector<Ref<JXCMediaDecision>>{});
}

Ref<JXCMediaDecision> JXCVideoPlayer::currentMediaDecision() const {
  std::lock_guard lock(mutex_);
  // The index can be left over from a list that stop has cleared or a new item has replaced, so it
  // is checked against the present list.
  if (!mediaDecisions_ || currentMediaIndex_ < 0 || currentMediaIndex_ >= static_cast<int>(mediaDecisions_->size()))
    return nullptr;
  return (*mediaDecisions_)[static_cast<size_t>(currentMediaIndex_)];
}

Ref<JXCMediaItem> JXCVideoPlayer::currentMediaItem() const {
  auto decision = currentMediaDecision();
  return decision ? decision->media() : nullptr;
}

bool JXCVideoPlayer::isSeeking() const {
  std::lock_guard lock(mutex_);
  return isSeeking_;
}

double JXCVideoPlayer::lastTimeValue() const {
  std::lock_guard lock(mutex_);
  return lastTimeValue_;
}

// ---- Commands

void JXCVideoPlayer::play() {
  // A player that already runs keeps its rate. The usage tracking and the state report follow in
  // either case.
  if (auto p = player(); p && p->rate() == 0) p->play();
  usageTracker_->resume();
  updateState();
}

void JXCVideoPlayer::pause() {
  if (auto p = player(); p && p->rate() != 0) p->pause();
  usageTracker_->pause();
  updateState();
}

void JXCVideoPlayer::stop() {
  usageTracker_->setMedia(nullptr);
  auto p = player();
  if (p) p->pause();
  // The order matters: playingPartIndex needs the items that removeAllItems takes away, and
  // stopTranscoderForPartAtIndex reads the decision type from mediaDecisions_, which is reset
  // further down.
  stopTranscoderForPartAtIndex(playingPartIndex());
  if (p) p->removeAllItems();
  {
    std::lock_guard lock(mutex_);
    mediaDecisions_.reset();
    ++decisionGeneration_;  // a decision whose sessions are still starting plays nothing
    // A seek still under way is abandoned with the items: left set, the
    // stop would read as seeking and never be reported as a stop.
    isSeeking_ = false;
    lastTimeValue_ = 0;
  }
  updateState();
}

void JXCVideoPlayer::seekToOffset(double offset) {
  double remainder = 0;
  const std::int64_t index = indexOfPartWithOffset(offset, &remainder);
  auto items = currentPlayerItems();
  // An offset past the known parts is ignored here, whereas playMediaForDecision moves it to the
  // end of the last part.
  if (index == kNotFound || index >= static_cast<std::int64_t>(items.size())) return;
  auto p = player();
  auto item = items[static_cast<size_t>(index)];
  if (p && item == p->currentItem()) {
    // A seek before the item is ready is dropped, not kept for later.
    if (item->status() != PlayerStatus::readyToPlay) return;
    ZLOG_VERBOSE(gLogLevel.load(), "Seeking to offset %f in current part (%f in part %ld)", offset, remainder,
                 static_cast<long>(index));
    {
      std::lock_guard lock(mutex_);
      // Set before the seek is issued, because its callback clears both fields and may come at
      // once.
      lastTimeValue_ = offset;
      isSeeking_ = true;
    }
    std::weak_ptr<JXCVideoPlayer> weak = std::static_pointer_cast<JXCVideoPlayer>(shared_from_this());
    p->seekToTime(std::floor(remainder), [weak](bool finished) {
      auto self = weak.lock();
      if (!self || !finished) return;
      {
        std::lock_guard lock(self->mutex_);
        self->isSeeking_ = false;
        self->lastTimeValue_ = 0;
      }
      self->updateState();
    });
    // The seek is reported at once: a paused player has no tick that would,
    // and a stop that follows must carry the new position.
    updateState();
    return;
  }
  ZLOG_VERBOSE(gLogLevel.load(), "Seeking to offset %f in non-current part (%f in part %ld)", offset, remainder,
               static_cast<long>(index));
  // The target part may have left the queue already, so the decision is played again from the
  // offset with a new player. If that yields no items, recovery goes on to another choice.
  if (auto decision = currentMediaDecision(); decision && !playMediaForDecision(decision, offset))
    attemptRecoveryFromPlayerFailure();
}

void JXCVideoPlayer::moveToNextObject() {
  // Comes first, so the transcode session and the usage count are closed while the queue still
  // points at the object that was playing.
  stop();
  auto queue = playQueue();
  if (!queue || !queue->hasNextObject()) {
    platform::NotificationCenter::defaultCenter().post(kPlayQueueDidReachEnd, queue);
    return;
  }
  // Both view offsets return to 0, so the finished object does not resume at its end and the next
  // one plays from its beginning.
  if (auto current = queue->currentObject()) current->setViewOffset(0);
  auto next = queue->nextObject();
  if (!next) return;
  next->setViewOffset(0);
  auto s = currentServices();
  // The hook starts the next object. Without it the queue has moved on but nothing plays.
  if (s.playThroughActionCenter) s.playThroughActionCenter(next);
}

void JXCVideoPlayer::moveToPreviousObject() {
  stop();
  auto queue = playQueue();
  if (!queue) return;
  Ref<JXCMediaObject> target;
  // The queue decides whether going back restarts the current object. If it does not and there is
  // no previous object, playback stays stopped.
  if (queue->shouldRestartCurrentObject())
    target = queue->currentObject();
  else if (queue->hasPreviousObject())
    target = queue->previousObject();
  if (!target) return;
  if (auto current = queue->currentObject()) current->setViewOffset(0);
  target->setViewOffset(0);
  auto s = currentServices();
  if (s.playThroughActionCenter) s.playThroughActionCenter(target);
}

// ---- External playback

void JXCVideoPlayer::updateExternalPlaybackProperties() {
  auto p = player();
  if (!p) return;
  p->setAllowsExternalPlayback(allowsExternalPlayback_);
  p->setUsesExternalPlaybackWhileExternalScreenIsActive(true);
}

void JXCVideoPlayer::setAllowsExternalPlayback(bool allows) {
  // The value is kept here as well as set on the player, because setPlayer applies it to each new
  // player.
  allowsExternalPlayback_ = allows;
  updateExternalPlaybackProperties();
}

bool JXCVideoPlayer::externalPlaybackActive() const {
  auto p = player();
  return p && p->externalPlaybackActive();
}

// ---- Transcode sessions

bool JXCVideoPlayer::pingTimerRunning() const {
  std::lock_guard lock(mutex_);
  return pingTimer_ != nullptr;
}

void JXCVideoPlayer::createPingTimerLocked() {
  // updateState comes here again and again while playback is not steady, so a timer that exists is
  // kept.
  if (pingTimer_ || !transcodeServer_) return;
  auto decision = currentMediaDecision();
  // Only a transcode decision has a session on the server to keep alive.
  if (!decision || decision->decisionType() != JXCMediaDecisionType::transcode) return;
  ZLOG_VERBOSE(gLogLevel.load(), "Scheduling ping timer for %@", transcodeServer_->description());
  std::weak_ptr<JXCVideoPlayer> weak = std::static_pointer_cast<JXCVideoPlayer>(shared_from_this());
  // The start time is the present moment, so the first ping is due at once and the others follow
  // at kPingInterval.
  pingTimer_ = platform::DispatchTimer::create(platform::DispatchQueue::global(platform::QueuePriority::high),
                                               platform::Clock::monotonicNow(), platform::Seconds(kPingInterval),
                                               platform::Seconds(0), [weak] {
                                                 if (auto self = weak.lock()) self->pingTranscoder();
                                               });
  pingTimer_->resume();
}

void JXCVideoPlayer::destroyPingTimerLocked() {
  // Any running timer goes, whatever server it was made for.
  if (!pingTimer_) return;
  ZLOG_VERBOSE(gLogLevel.load(), "Destroying ping timer for %@",
               transcodeServer_ ? transcodeServer_->description() : std::string("(none)"));
  pingTimer_->cancel();
  pingTimer_ = nullptr;
}

void JXCVideoPlayer::pingTranscoder() {
  Ref<PlayerItem> current;
  std::int64_t index = -1;
  {
    std::lock_guard lock(mutex_);
    current = player_ ? player_->currentItem() : nullptr;
    // The position of the current item in the decision's list is the index partURL was given, so
    // the ping names the session that was started for this part.
    auto at = std::find(currentPlayerItems_.begin(), currentPlayerItems_.end(), current);
    if (current && at != currentPlayerItems_.end()) index = at - currentPlayerItems_.begin();
  }
  if (index < 0) return;  // no current part: no session to name
  // With a null server the request takes whatever transcode server is set when it runs. Stop
  // requests pass theirs, because a new item may have chosen another one by then.
  sendTranscoderRequest(nullptr, "ping", JXCURLAdditions::transcodeSessionName(static_cast<long>(index)));
}

void JXCVideoPlayer::sendTranscoderRequest(const Ref<JXServerConfig>& fixedServer, const std::string& command,
                                           const std::string& session) {
  // The path is made on the calling thread, since the choice of transcoder depends on the current
  // object, which may change before the job runs. The request itself runs in the background, and
  // its failure is just logged.
  const std::string path = appendQuery(transcoderBasePath() + "/" + command, sessionQuery(session));
  std::weak_ptr<JXCVideoPlayer> weak = std::static_pointer_cast<JXCVideoPlayer>(shared_from_this());
  platform::DispatchQueue::global(platform::QueuePriority::low).async([weak, fixedServer, command, session, path] {
    Ref<JXServerConfig> server = fixedServer;
    if (!server)
      if (auto self = weak.lock()) server = self->transcodeServer();
    if (!server) return;
    const bool ping = command == "ping";
    ZLOG_VERBOSE(gLogLevel.load(), ping ? "Pinging transcode session %@ on server %@." : "Stopping transcode session %@ on server %@.",
                 session, server->description());
    platform::Error error;
    if (!server->dataForPath(path, &error))
      ZLOG_ERROR(gLogLevel.load(),
                 ping ? "Error pinging transcode session %@ on server %@: %@"
                      : "Error stopping transcode session %@ on server %@: %@",
                 session, server->description(), error.description());
  });
}

void JXCVideoPlayer::stopTranscoderForPartAtIndex(std::int64_t index) {
  {
    std::lock_guard lock(mutex_);
    // The timer ends before the stop request is queued, so it fires no further ping for a session
    // that is being stopped.
    destroyPingTimerLocked();
  }
  auto decisions = mediaDecisions();
  if (decisions.empty() || index < 0) return;
  const auto& first = decisions.front();
  // Turns away the value playingPartIndex gives for an emptied queue, which equals the number of
  // parts.
  if (index >= static_cast<std::int64_t>(first->media()->parts().size())) return;
  if (first->decisionType() != JXCMediaDecisionType::transcode) return;
  sendTranscoderRequest(transcodeServer(), "stop", JXCURLAdditions::transcodeSessionName(static_cast<long>(index)));
}

// Works through the choices that are left. A failed direct play is repeated as a transcode if
// there is a server; after that the next decision follows. With two direct decisions A and B the
// order is A direct, A transcoded, B direct, B transcoded, then the error. Each round either turns
// a direct decision into a transcode or raises the index, so the loop ends.
void JXCVideoPlayer::attemptRecoveryFromPlayerFailure() {
  for (;;) {
    auto decision = currentMediaDecision();
    Ref<JXCMediaDecision> next;
    auto server = transcodeServer();
    const bool wasTranscoding = decision && decision->decisionType() == JXCMediaDecisionType::transcode;
    if (wasTranscoding) {
      // The failed session is stopped before another one starts.
      stopTranscoderForPartAtIndex(playingPartIndex());
    }
    if (decision && decision->decisionType() == JXCMediaDecisionType::direct && server) {
      ZLOG_INFO(gLogLevel.load(), "Direct play of %@ failed - attempting to transcode.", decision->description());
      // The decision itself is changed, so partURL, the ping timer and the stop requests treat it
      // as a transcode from here on, and this branch is not taken for it again.
      decision->setDecisionType(JXCMediaDecisionType::transcode);
      next = decision;
    } else {
      std::lock_guard lock(mutex_);
      const int count = mediaDecisions_ ? static_cast<int>(mediaDecisions_->size()) : 0;
      // Also true once stop has cleared the list, as the count is then 0. `next` stays null and
      // the error report below follows.
      if (currentMediaIndex_ < 0 || currentMediaIndex_ + 1 >= count) {
        ZLOG_INFO(gLogLevel.load(), "Failed to play %@, and we have no more decisions.",
                  decision ? decision->description() : std::string("(none)"));
      } else {
        ZLOG_INFO(gLogLevel.load(), "Failed to play %@ - trying next best decision.", decision->description());
        ++currentMediaIndex_;
        next = (*mediaDecisions_)[static_cast<size_t>(currentMediaIndex_)];
      }
    }
    if (next) {
      auto object = currentObject();
      // The new attempt starts from the object's stored view offset, converted from milliseconds,
      // and not from the failed player's clock.
      const double offset = object ? object->viewOffset() / 1000.0 : 0;
      if (playMediaForDecision(next, offset)) return;
      continue;  // no item could be made: on to the next choice
    }
    platform::Error failure;
    // The player's own error is preferred, then that of its current item. The general text serves
    // when neither gives one, for instance when no item could be made.
    if (auto p = player(); p && p->error())
      failure = *p->error();
    else if (auto item = p ? p->currentItem() : nullptr; item && item->error())
      failure = *item->error();
    else
      failure = platform::Error::withDescription(std::string(JXCVideoPlayerErrorDomain), 1,
                                                 platform::localizedString("Unable to create player item"));
    std::shared_ptr<JXCVideoPlayerDelegate> delegate;
    {
      std::lock_guard lock(mutex_);
      // Stored before the delegate is told, so playbackState already answers error during that
      // call, which is made without the lock.
      error_ = failure;
      delegate = delegate_.lock();
    }
    if (delegate) delegate->videoPlayerDidEncounterError(*this, failure);
    updateState();
    return;
  }
}
