// Which features the signed-in account still has to be asked about, and
// the record of those it was asked about: the user defaults' dictionary
// "JXCFeaturesRequiringConfirmation", one array of feature keys per account
// user name plus "JXCFeaturesRequiringConfirmationUnauthorizedKey" for the
// features offered while signed out. Asked means asked: accepted and
// declined features are recorded alike.
//
// The offered list (built afresh on every call): synced content sharing,
// photo album sharing, and camera upload (on a device with a camera and
// system 7 or later). A feature may bring a configuration page: the page
// factory registered for its key (the camera upload settings in wizard
// mode register theirs); without one the feature has its plain page only,
// and accepting camera upload there switches it on.
//
// Threads: main. The three store operations hold one lock each for their
// whole read and write.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "ui/shell/JXFeature.h"

inline constexpr std::string_view JXCFeaturesRequiringConfirmationKey = "JXCFeaturesRequiringConfirmation";
inline constexpr std::string_view JXCFeaturesRequiringConfirmationUnauthorizedKey =
    "JXCFeaturesRequiringConfirmationUnauthorizedKey";
inline constexpr std::string_view JXCShareSyncedContentFeatureKey = "JXCShareSyncedContent";
inline constexpr std::string_view JXCShareAssetsFeatureKey = "JXCShareAssets";
inline constexpr std::string_view JXCameraUploadHasConfirmedFeatureKey = "JXCameraUploadHasConfirmedFeatureKey";

class JXFeatureConfirmationController : public platform::Object {
 public:
  static Ref<JXFeatureConfirmationController> sharedInstance();

  // A new configuration page for the feature of `key` (a view controller
  // that is a JXCustomFeatureConfirmationPageViewController); null removes it.
  using PageFactory = std::function<Ref<platform::ui::ViewController>()>;
  static void setConfigurationPageFactory(std::string_view key, PageFactory factory);

  std::vector<Ref<JXFeature>> featuresRequiringConfirmation() const;
  // That user's keys followed by the signed-out keys.
  std::vector<std::string> featureKeysConfirmedForUser(const std::optional<std::string>& user) const;
  // None when nothing is left to ask.
  std::optional<std::vector<Ref<JXFeature>>> featuresRequiringConfirmationForCurrentUser();
  void flagFeaturesAsConfirmedForCurrentUser(const std::vector<Ref<JXFeature>>& features);
  void resetConfirmedFeaturesForCurrentUser();

  JXFeatureConfirmationController() = default;  // use sharedInstance()

 private:
  mutable std::recursive_mutex mutex_;
};
