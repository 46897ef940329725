// Finds services of one kind on the local network: sends a search datagram
// every 5 s, reads the replies and keeps the list of services that answered.
//
// Threads:
// - startWithError, pause, resumeWithError and stop exclude one another under
//   the finder's lock and may be called from any thread. The search timer runs
//   on the run loop of the thread that started (or resumed) the finder, so
//   start from a thread whose run loop runs, normally the main thread.
// - Replies are read on the finder's private serial queue, labelled
//   "<service class>/finder"; the delegate's add and update calls and the
//   removals of the 30 s expiry come from that queue. The removals of stop()
//   come from the thread that called stop(), before it returns.
// - A delegate therefore takes calls on any thread. It may call back into the
//   finder, but must not wait for a thread that is calling pause() or stop().
// - After pause() or stop() returns, no reply changes the list and nothing
//   expires until the next start; a delegate call already under way on the
//   queue may still be finishing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXCService;
class JXCServiceClass;
class JXCServiceFinder;

namespace platform {
class RunLoopTimer;
class SerialQueue;
class UdpSocket;
}  // namespace platform

class JXCServiceFinderDelegate {
 public:
  virtual ~JXCServiceFinderDelegate();
  virtual void serviceFinderDidAddService(const Ref<JXCServiceFinder>& finder,
                                          const Ref<JXCService>& service) = 0;
  virtual void serviceFinderDidUpdateService(const Ref<JXCServiceFinder>& finder,
                                             const Ref<JXCService>& service) = 0;
  virtual void serviceFinderDidRemoveService(const Ref<JXCServiceFinder>& finder,
                                             const Ref<JXCService>& service) = 0;
};

class JXCServiceFinder : public platform::Object {
 public:
  // Searches go out this often; a service silent for longer than the expiry
  // is dropped at the next search.
  static constexpr double kSearchInterval = 5.0;
  static constexpr double kServiceExpiry = 30.0;
  static constexpr double kSendTimeout = 10.0;

  // Hold it in a Ref (make it with makeRef); not running yet.
  explicit JXCServiceFinder(const JXCServiceClass& serviceClass);
  ~JXCServiceFinder() override;

  // Starts searching; true when running. A finder already searching stays as
  // it is. On failure the finder has no socket and a later start tries again.
  bool startWithError(platform::Error* error = nullptr);
  // Stops searching but keeps the known services (they do not expire).
  void pause();
  // Gives every known service a fresh 30 s, then starts again; a failure is
  // reported only through `error`.
  void resumeWithError(platform::Error* error = nullptr);
  // Stops searching and forgets every service, telling the delegate of each.
  void stop();

  // The known services in order of discovery (a copy).
  std::vector<Ref<JXCService>> services() const;

  WeakRef<JXCServiceFinderDelegate> delegate() const;
  void setDelegate(WeakRef<JXCServiceFinderDelegate> delegate);
  bool running() const { return running_; }
  bool paused() const { return paused_; }
  const JXCServiceClass& serviceClass() const { return serviceClass_; }
  // The local port searches go out from and replies come to; 0 when not searching.
  std::uint16_t localPort() const;

  // The search datagram of a service class.
  static platform::Bytes searchDatagram(const JXCServiceClass& serviceClass);

  // The class's level for the logging framework; includes information.
  static int ddLogLevel();
  static void ddSetLogLevel(int level);

  std::string description() const override;

 private:
  bool startLocked(platform::Error* error);
  void releaseSocketAndTimer();
  void search();
  void expire(std::uint64_t generation);
  void receive(std::uint64_t generation, const platform::Bytes& data, const std::string& host);
  Ref<JXCServiceFinderDelegate> lockedDelegate() const;

  const JXCServiceClass& serviceClass_;
  const Ref<platform::SerialQueue> queue_;
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};

  // The finder's lock: start, pause, resume and stop; held across their
  // delegate calls.
  std::recursive_mutex lock_;
  // Guards the socket for the searches, which must never wait for lock_.
  mutable std::mutex socketMutex_;
  Ref<platform::UdpSocket> socket_;
  long nextTag_ = 0;
  Ref<platform::RunLoopTimer> timer_;  // under lock_

  // Guards the list and the generation; never held across a delegate call.
  mutable std::mutex servicesMutex_;
  std::vector<Ref<JXCService>> internalServices_;
  // Bumped whenever searching stops, so replies and expiry passes of an
  // earlier search session are dropped.
  std::uint64_t generation_ = 0;

  mutable std::mutex delegateMutex_;
  WeakRef<JXCServiceFinderDelegate> delegate_;
};
