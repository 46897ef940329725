/*
 * Fills a sync policy from its XML element and writes it back, adding the scope attribute to the
 * value and unwatched attributes that the model base class maps. Parsing resets all three fields
 * and then hands over to the base class.
 */
#include "sync/JXCSyncPolicy.h"

#include "core/JXCStringAdditions.h"
#include "platform/Format.h"

JXC_DEFINE_CLASS(JXCSyncPolicyModel)
JXC_DEFINE_CLASS(JXCSyncPolicy)

JXCSyncPolicy::JXCSyncPolicy() { setValue(10); }
JXCSyncPolicy::~JXCSyncPolicy() = default;

std::span<const std::string_view> JXCSyncPolicy::validTags() {
  static constexpr std::string_view kTags[] = {"Policy"};
  return kTags;
}

void JXCSyncPolicy::parseXMLElement(xmlNode* element) {
  // The defaults are those of a new policy, not of the document.
  setValue(-1);
  setUnwatched(false);
  setScope(JXCSyncPolicyScope::all);
  JXCSyncPolicyModel::parseXMLElement(element);
}

void JXCSyncPolicy::parseAttributes(MFAttributes& attributes) {
  JXCSyncPolicyModel::parseAttributes(attributes);
  // An element without a scope attribute keeps the scope that parseXMLElement has just reset to
  // all.
  if (std::optional<std::string> scope = attributes.take("scope"))
    setScope(JXCStringAdditions::syncPolicyScopeValue(*scope));
}

JXCXMLNodePtr JXCSyncPolicy::serialize() const {
  JXCXMLNodePtr element = JXCSyncPolicyModel::serialize();
  // The attribute is left out when the scope has no text form, so the element then carries no
  // scope.
  if (std::optional<std::string> scope = JXCStringAdditions::stringWithSyncPolicyScope(this->scope()))
    JXCXMLAdditions::addAttributeWithName(element.get(), "scope", *scope);
  return element;
}

std::string JXCSyncPolicy::description() const {
  return platform::format("<JXCSyncPolicy scope=%@ value=%ld unwatched=%d>",
                          JXCStringAdditions::stringWithSyncPolicyScope(scope()), static_cast<long>(value()),
                          unwatched() ? 1 : 0);
}
