// The state, failure and counts the account service reports for a sync
// item ("Status" element).
//
// Threads: every accessor is atomic.
#pragma once

#include <atomic>

#include "core/JXCEnums.h"
#include "core/JXCObject.h"

#define JXCSyncStatusModel_ATTRIBUTES(A, V)                              \
  A(std::int32_t, itemsCount, setItemsCount, "itemsCount")               \
  A(std::int32_t, itemsCompleteCount, setItemsCompleteCount, "itemsCompleteCount") \
  A(std::int32_t, totalSize, setTotalSize, "totalSize")                  \
  A(MFString, failure, setFailureReason, "failure")

class JXCSyncStatusModel : public JXCObject {
  JXC_MODEL_CLASS(JXCSyncStatusModel, JXCObject, JXCSyncStatusModel_ATTRIBUTES)
};

class JXCSyncStatus : public JXCSyncStatusModel {
  JXC_CLASS(JXCSyncStatus, JXCSyncStatusModel)
 public:
  JXCSyncStatus();
  ~JXCSyncStatus() override;

  // "Status".
  static std::span<const std::string_view> validTags();

  // The mapping plus "failureCode" and "state" (unknown texts read as 0).
  void parseAttributes(MFAttributes& attributes) override;
  // The mapped attributes, kept attributes, then failureCode and state.
  JXCXMLNodePtr serialize() const override;

  JXCSyncItemState state() const { return state_.load(std::memory_order_acquire); }
  void setState(JXCSyncItemState state) { state_.store(state, std::memory_order_release); }
  JXCSyncItemFailure failureCode() const { return failureCode_.load(std::memory_order_acquire); }
  void setFailureCode(JXCSyncItemFailure code) { failureCode_.store(code, std::memory_order_release); }

 private:
  std::atomic<JXCSyncItemState> state_{JXCSyncItemState::unknown};
  std::atomic<JXCSyncItemFailure> failureCode_{JXCSyncItemFailure::none};
};
