// The "Response" a server sends instead of a list when a request fails:
// code (-1 when absent) and status text. A container keeps it as its error.
#pragma once

#include "core/JXCObject.h"

#define JXCErrorResponseModel_ATTRIBUTES(A, V) \
  A(std::int32_t, code, setCode, "code")       \
  A(MFString, status, setStatus, "status")

class JXCErrorResponseModel : public JXCObject {
  JXC_MODEL_CLASS(JXCErrorResponseModel, JXCObject, JXCErrorResponseModel_ATTRIBUTES)
};

class JXCErrorResponse : public JXCErrorResponseModel {
  JXC_CLASS(JXCErrorResponse, JXCErrorResponseModel)
 public:
  static std::span<const std::string_view> validTags();
};
