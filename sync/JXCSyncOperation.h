// The common part of the sync engine's operations (server probes, directory
// downloads, file downloads): a cancelled flag of their own beside the
// queue's, and the run they belong to. A cancellation stops the operations
// of its own run only, so a run started just after a cancel is untouched by
// the old run's drain.
#pragma once

#include <atomic>
#include <memory>

#include "platform/OperationQueue.h"

// One sync run's cancellation; every operation of the run holds it.
struct JXCSyncRunToken {
  std::atomic<bool> cancelled{false};
};

class JXCSyncOperation : public platform::Operation {
 public:
  ~JXCSyncOperation() override;
  // Sets wasCancelled; subclasses stop their own work and call this.
  void cancel() override;
  bool wasCancelled() const { return wasCancelled_.load(); }
  // The queue's flag, wasCancelled, or the run's cancellation.
  bool isOperationCancelled() const;

  const std::shared_ptr<JXCSyncRunToken>& runToken() const { return runToken_; }
  // Set before the operation is queued.
  void setRunToken(std::shared_ptr<JXCSyncRunToken> token) { runToken_ = std::move(token); }

 private:
  std::atomic<bool> wasCancelled_{false};
  std::shared_ptr<JXCSyncRunToken> runToken_;
};
