/*
 * Adds an element name, an identifier fallback and a non-directory answer to the mapped
 * attributes.
 */
#include "model/JXCProviderObject.h"

JXC_DEFINE_CLASS(JXCProviderObjectModel)
JXC_DEFINE_CLASS(JXCProviderObject)

JXCProviderObject::~JXCProviderObject() = default;

std::span<const std::string_view> JXCProviderObject::validTags() {
  static constexpr std::string_view kTags[] = {"Provider"};
  return kTags;
}

MFString JXCProviderObject::serverIdentifier() const {
  // The qualified call reads the stored attribute; unqualified, this override would call itself
  // without end.
  if (MFString own = JXCProviderObjectModel::serverIdentifier()) return own;
  return machineIdentifier();
}

bool JXCProviderObject::isDirectory() const { return false; }
