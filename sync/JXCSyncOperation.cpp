#include "sync/JXCSyncOperation.h"

JXCSyncOperation::~JXCSyncOperation() = default;

void JXCSyncOperation::cancel() {
  wasCancelled_.store(true);
  // The queue's own bookkeeping: an operation that has not started finishes
  // without running.
  platform::Operation::cancel();
}

bool JXCSyncOperation::isOperationCancelled() const {
  return isCancelled() || wasCancelled_.load() || (runToken_ && runToken_->cancelled.load());
}
