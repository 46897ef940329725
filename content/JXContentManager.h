// The content manager: the one place that hands out the container to show
// for a server path, live from the server or the stored offline copy from
// sync storage, with the play state still waiting to be reported laid over
// it; it also keeps and replays the play-state events of servers that could
// not be reached.
//
// One instance per process (sharedManager), made on first use. Every
// operation may be called from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCContainer;
class JXCObject;
class JXCServer;

class JXContentManager : public platform::Object {
 public:
  static Ref<JXContentManager> sharedManager();
  ~JXContentManager() override;

  // A new, unloaded container for the server path when the server can be
  // used now; else the stored offline copy, or null when none is stored.
  Ref<JXCContainer> containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                       const Ref<JXCContainer>& parent);
  // Replays the play-state events stored for the server, asynchronously.
  void sendPendingEventsForServer(const Ref<JXCServer>& server);
  // Applies the pending play-state events to the objects' view state.
  void updateObjectArrayWithStoredViewState(const std::vector<Ref<JXCObject>>& objects);

  // The user default "JXCShareSyncedContent".
  bool shareSyncedContent() const;
  void setShareSyncedContent(bool on);

 private:
  JXContentManager();
};
