// What an operation monitor needs of a container whose load belongs to the
// operation: a way to tell it to cancel that load. The container class
// implements it by forwarding to its own cancel; tests use small fakes.
#pragma once

class JXCCancellableLoad {
 public:
  virtual ~JXCCancellableLoad() = default;
  // Cancels the load under way, if any; callable from any thread.
  virtual void cancelLoad() = 0;
};
