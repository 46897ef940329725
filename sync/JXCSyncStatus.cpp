/*
 * Adds the failure code and state to the attributes that the base class maps by macro. Parsing
 * lets the base class take its attributes first, then turns the two remaining texts into enum
 * values held in atomics. Serializing keeps the same order and turns them back into text.
 */
#include "sync/JXCSyncStatus.h"

#include "core/JXCStringAdditions.h"

JXC_DEFINE_CLASS(JXCSyncStatusModel)
JXC_DEFINE_CLASS(JXCSyncStatus)

JXCSyncStatus::JXCSyncStatus() = default;
JXCSyncStatus::~JXCSyncStatus() = default;

std::span<const std::string_view> JXCSyncStatus::validTags() {
  static constexpr std::string_view kTags[] = {"Status"};
  return kTags;
}

void JXCSyncStatus::parseAttributes(MFAttributes& attributes) {
  JXCSyncStatusModel::parseAttributes(attributes);
  // An absent attribute leaves the stored value as it was.
  if (std::optional<std::string> code = attributes.take("failureCode"))
    setFailureCode(JXCStringAdditions::syncItemFailureValue(*code));
  if (std::optional<std::string> state = attributes.take("state"))
    setState(JXCStringAdditions::syncItemStateValue(*state));
}

JXCXMLNodePtr JXCSyncStatus::serialize() const {
  JXCXMLNodePtr element = JXCSyncStatusModel::serialize();
  // A value without a text leaves its attribute out.
  if (std::optional<std::string> code = JXCStringAdditions::stringWithSyncItemFailure(failureCode()))
    JXCXMLAdditions::addAttributeWithName(element.get(), "failureCode", *code);
  if (std::optional<std::string> text = JXCStringAdditions::stringWithSyncItemState(state()))
    JXCXMLAdditions::addAttributeWithName(element.get(), "state", *text);
  return element;
}
