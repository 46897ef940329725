// What of a sync item to keep ("Policy" element): all of it, or a count of
// items, and whether only unwatched ones.
//
// Threads: every accessor is atomic.
#pragma once

#include <atomic>

#include "core/JXCEnums.h"
#include "core/JXCObject.h"

#define JXCSyncPolicyModel_ATTRIBUTES(A, V)       \
  A(std::int32_t, value, setValue, "value")       \
  A(bool, unwatched, setUnwatched, "unwatched")

class JXCSyncPolicyModel : public JXCObject {
  JXC_MODEL_CLASS(JXCSyncPolicyModel, JXCObject, JXCSyncPolicyModel_ATTRIBUTES)
};

class JXCSyncPolicy : public JXCSyncPolicyModel {
  JXC_CLASS(JXCSyncPolicy, JXCSyncPolicyModel)
 public:
  // A new policy: scope count, value 10, not only unwatched.
  JXCSyncPolicy();
  ~JXCSyncPolicy() override;

  // "Policy".
  static std::span<const std::string_view> validTags();

  // What the element says; absent attributes read as unset (-1, NO, all).
  void parseXMLElement(xmlNode* element) override;
  // The mapping plus "scope" (unknown texts read as all).
  void parseAttributes(MFAttributes& attributes) override;
  // value (unless -1), unwatched "1" only when set, kept attributes, scope.
  JXCXMLNodePtr serialize() const override;
  std::string description() const override;

  JXCSyncPolicyScope scope() const { return scope_.load(std::memory_order_acquire); }
  void setScope(JXCSyncPolicyScope scope) { scope_.store(scope, std::memory_order_release); }

 private:
  std::atomic<JXCSyncPolicyScope> scope_{JXCSyncPolicyScope::count};
};
