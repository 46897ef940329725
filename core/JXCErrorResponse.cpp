/*
 * Defines the error response classes and gives "Response" as their only tag.
 */
#include "core/JXCErrorResponse.h"

JXC_DEFINE_CLASS(JXCErrorResponseModel)
JXC_DEFINE_CLASS(JXCErrorResponse)

std::span<const std::string_view> JXCErrorResponse::validTags() {
  static constexpr std::string_view kTags[] = {"Response"};
  return kTags;
}
