// A person known to the account service ("User" element): a friend, a
// requester, the target of a recommendation.
#pragma once

#include "core/JXCObject.h"

#define JXCUserObjectModel_ATTRIBUTES(A, V)                                             \
  A(MFString, userID, setUserID, "id")                                                  \
  A(MFString, username, setUsername, "username")                                        \
  A(MFString, email, setEmail, "email")                                                 \
  A(MFString, title, setTitle, "title")                                                 \
  A(MFString, recommendationsPlaylistId, setRecommendationsPlaylistId, "recommendationsPlaylistId") \
  A(MFString, thumb, setThumb, "thumb")

class JXCUserObjectModel : public JXCObject {
  JXC_MODEL_CLASS(JXCUserObjectModel, JXCObject, JXCUserObjectModel_ATTRIBUTES)
};

class JXCUserObject : public JXCUserObjectModel {
  JXC_CLASS(JXCUserObject, JXCUserObjectModel)
 public:
  ~JXCUserObject() override;
  static std::span<const std::string_view> validTags();
  static void registerKeys(platform::KeyTable& table);

  // Another user with the same account identifier.
  bool isEqual(const platform::Object* other) const override;
  // "name (e-mail)" with a user name, else the e-mail address.
  MFString user() const;
  // The thumb text itself as URL (it is already absolute).
  std::optional<std::string> thumbURL() const;
};
