// The fixed root of the user's recommendations playlist on the account service.
// One instance per process, made on first use; screens tell which content
// area a list belongs to by comparing its root with it by identity. Never
// built from XML and never changed.
#pragma once

#include "model/JXCRootObject.h"

class JXRecommendationsRootObject : public JXCRootObject {
  JXC_CLASS(JXRecommendationsRootObject, JXCRootObject)
 public:
  ~JXRecommendationsRootObject() override;
  static Ref<JXRecommendationsRootObject> sharedInstance();

  // "/playlists/recommendations", on every call.
  MFString key() const override;
  // The localized text of "Recommendations", looked up on every call.
  MFString title() const override;
  // The account-service client, on every call, whatever the current server.
  Ref<JXCServer> server() const override;

 private:
  JXRecommendationsRootObject();
};
