/*
 * Maps the "User" element to a model object whose attribute accessors come from the header's macro
 * list. Key lookups of "user" go through registerKeys() to user(), and equality rests on the
 * account identifier alone.
 */
#include "model/JXCUserObject.h"

#include "platform/Format.h"

JXC_DEFINE_CLASS(JXCUserObjectModel)
JXC_DEFINE_CLASS(JXCUserObject)

JXCUserObject::~JXCUserObject() = default;

std::span<const std::string_view> JXCUserObject::validTags() {
  static constexpr std::string_view kTags[] = {"User"};
  return kTags;
}

void JXCUserObject::registerKeys(platform::KeyTable& table) {
  table.add("user", [](const platform::Object& o) { return platform::Value(static_cast<const JXCUserObject&>(o).user()); });
}

bool JXCUserObject::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  auto* user = dynamic_cast<const JXCUserObject*>(other);
  if (!user) return false;
  MFString mine = userID(), theirs = user->userID();
  // A missing id matches nothing, so two users without ids are equal only if they are the same
  // object.
  return mine && theirs && *mine == *theirs;
}

MFString JXCUserObject::user() const {
  MFString name = username();
  if (name) return platform::format("%@ (%@)", name, email());
  return email();
}

std::optional<std::string> JXCUserObject::thumbURL() const { return thumb(); }
