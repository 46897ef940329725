/*
 * Provides the single root object of the recommendations list. The private constructor leaves
 * sharedInstance() as the way to get it, which is what makes comparing roots by identity work.
 * Key, title and server are answered by overrides, with nothing stored in the object.
 */
#include "model/JXRecommendationsRootObject.h"

#include "model/JXCOnlineServers.h"
#include "platform/Localization.h"

#include <mutex>

JXC_DEFINE_CLASS(JXRecommendationsRootObject)

JXRecommendationsRootObject::JXRecommendationsRootObject() = default;
JXRecommendationsRootObject::~JXRecommendationsRootObject() = default;

Ref<JXRecommendationsRootObject> JXRecommendationsRootObject::sharedInstance() {
  // Never destroyed, like every shared instance.
  static auto* instance = new Ref<JXRecommendationsRootObject>(new JXRecommendationsRootObject());
  return *instance;
}

MFString JXRecommendationsRootObject::key() const { return std::string("/playlists/recommendations"); }

MFString JXRecommendationsRootObject::title() const { return platform::localizedString("Recommendations"); }

Ref<JXCServer> JXRecommendationsRootObject::server() const { return JXCOnlineServers::currentAccountService(); }
