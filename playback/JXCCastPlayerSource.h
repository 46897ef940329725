// The cast source of players, as the player manager sees it. The cast
// connections live on a higher floor (remote/), so remote/ installs the
// factory at start-up (registerSubsystems) and the manager asks it for its
// source; without one installed there is no scanner and every scanner step
// does nothing.
//
// The manager calls, on the main thread: startScan() / stopScan() (its
// casting switch, discovery start and stop, background and foreground) and
// isScanning(). The source calls back, on the main thread, the two
// callbacks it was made with: a cast connection for a device that came
// online, to be merged under the player list's lock (addOrMergeConnection),
// and one equal to the connection of a device that went offline, to be
// removed under that lock (removeConnection).
#pragma once

#include <functional>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCPlayerConnection;

class JXCCastPlayerSource : public platform::Object {
 public:
  struct Callbacks {
    std::function<void(const Ref<JXCPlayerConnection>&)> connectionDidComeOnline;
    std::function<void(const Ref<JXCPlayerConnection>&)> connectionDidGoOffline;
  };
  using Factory = std::function<Ref<JXCCastPlayerSource>(Callbacks)>;

  // Installs the factory; calling it again replaces it.
  static void install(Factory factory);
  // A new source, or null when none is installed.
  static Ref<JXCCastPlayerSource> create(Callbacks callbacks);

  ~JXCCastPlayerSource() override;
  virtual void startScan() = 0;
  virtual void stopScan() = 0;
  virtual bool isScanning() const = 0;
};
