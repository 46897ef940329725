// Creates, edits and reads play queues and playlists on media servers and
// hands each new queue to a player. It keeps no state of its own.
//
// The readers turn the body of a 2xx answer into a model object; they read
// no HTTP status, touch no state and may run on any thread.
#pragma once

#include <string_view>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXCPlayQueue;
class JXCPlaylist;
class JXCServer;

class JXPlayQueueManager : public platform::Object {
 public:
  // The one manager, made on first use and never destroyed.
  static Ref<JXPlayQueueManager> sharedManager();
  JXPlayQueueManager();
  ~JXPlayQueueManager() override;

  // A server queue read from a play-queue answer: the root's six
  // "playQueue..." attributes and its media children (a window of the
  // server's queue), with the Up Next region built. Null when the body does
  // not parse, is an error "Response" or holds no children.
  Ref<JXCPlayQueue> playQueueFromData(std::string_view body, const Ref<JXCServer>& server,
                                      std::string_view path) const;
  Ref<JXCPlayQueue> playQueueFromData(const platform::Bytes& body, const Ref<JXCServer>& server,
                                      std::string_view path) const;
  // A playlist read from the attributes of the root's first child element
  // (any name); null when there are none.
  Ref<JXCPlaylist> playlistFromData(std::string_view body, const Ref<JXCServer>& server) const;
  Ref<JXCPlaylist> playlistFromData(const platform::Bytes& body, const Ref<JXCServer>& server) const;
};
