// The one front through which the system acts on a single item for the
// user: play it on a player (after the player's capability and, offline,
// the item's sync state), add a web address or an item to the account's
// queue, remove an item from the queue or the recommendations, and share an
// item on a social network through the account service.
//
// Threads: play, queueURL, queue and the removals are entered on the main
// thread (a call from another thread is moved there) and return at once;
// their work runs behind the main navigation controller's progress overlay
// on a global queue, and failures are told in alerts on the main thread.
// share() blocks its calling thread for the request; on the main thread it
// runs the request on a global queue and keeps the main run loop turning.
#pragma once

#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCBaseObject;
class JXCPlayer;
class JXCSharingServiceObject;

class JXActionCenter : public platform::Object {
 public:
  static Ref<JXActionCenter> defaultCenter();
  JXActionCenter();  // use defaultCenter()
  ~JXActionCenter() override;

  void play(const Ref<JXCBaseObject>& item, const Ref<JXCPlayer>& player);
  void queueURL(const std::string& url);
  void queue(const Ref<JXCBaseObject>& item);
  void removeFromQueue(const Ref<JXCBaseObject>& item);
  void removeRecommendation(const Ref<JXCBaseObject>& item);
  // True when the account service took the share (status 200). A message
  // that is empty or absent is not sent.
  bool share(const Ref<JXCBaseObject>& item, const Ref<JXCSharingServiceObject>& service,
             const std::optional<std::string>& message, platform::Error* error = nullptr);
  // The form body of a share.
  static std::string shareBody(const std::optional<std::string>& url, const std::optional<std::string>& message);

 private:
  void addToQueue(const std::function<bool(platform::Error*)>& add);
  void removeFromPlaylist(const Ref<JXCBaseObject>& item, const std::string& playlist);
};
