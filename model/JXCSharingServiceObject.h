// A social network the account can post to: the "SharingService" element,
// or a directory element with a "maxLength" (the longest message the
// network accepts).
#pragma once

#include "model/JXCDirectoryObject.h"

class JXCSharingServiceObject : public JXCDirectoryObject {
  JXC_CLASS(JXCSharingServiceObject, JXCDirectoryObject)
 public:
  ~JXCSharingServiceObject() override;
  // The directory's element names and "SharingService".
  static std::span<const std::string_view> validTags();
};
