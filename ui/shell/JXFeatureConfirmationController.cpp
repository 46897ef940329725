/*
 * Works out which opt-in questions still stand for the current account and keeps the record of
 * those already put. The offers are built first, then filtered by sign-in state, by the keys
 * stored in the user defaults and by each feature's own condition; flagging a finished walk adds
 * its keys to that same stored dictionary. The stored dictionary is read, changed and written back
 * whole, so mutex_ is held across each such sequence. Page factories sit in a separate
 * process-wide map under their own mutex, and one must be registered before the offers are built
 * to have any effect on them.
 */
#include "ui/shell/JXFeatureConfirmationController.h"

#include <algorithm>
#include <map>

#include "cameraupload/JXCameraUploadManager.h"
#include "content/JXContentManager.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "ui/kit/JXLocalized.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/gfx/Image.h"
#include "servers/JXAccountManager.h"
#include "ui/shell/JXFeatureImages.h"

namespace {


// Allocated once and never freed, like the map below, so both stay usable while other static
// objects are being destroyed at exit.
std::mutex& factoriesMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, JXFeatureConfirmationController::PageFactory, std::less<>>& factories() {
  static auto* f = new std::map<std::string, JXFeatureConfirmationController::PageFactory, std::less<>>;
  return *f;
}

// The factory is copied out under the lock and run after it is released. The mutex isn't
// recursive, so a factory that registered or removed a factory while it was held would deadlock.
// Null when no factory is registered for the key.
Ref<platform::ui::ViewController> configurationPageFor(std::string_view key) {
  JXFeatureConfirmationController::PageFactory factory;
  {
    std::lock_guard lock(factoriesMutex());
    auto it = factories().find(key);
    if (it != factories().end()) factory = it->second;
  }
  return factory ? factory() : nullptr;
}

// Reads stored data leniently: a missing value or one that isn't an array gives an empty list, and
// entries that aren't strings are skipped.
std::vector<std::string> stringsOf(const platform::Value* value) {
  std::vector<std::string> out;
  if (!value || !value->array()) return out;
  for (const auto& entry : *value->array())
    if (entry.string()) out.push_back(*entry.string());
  return out;
}

platform::Value arrayOf(const std::vector<std::string>& keys) {
  platform::Array out;
  for (const auto& k : keys) out.emplace_back(k);
  return platform::Value(std::move(out));
}

// Returns a copy, so changes to it reach the defaults only through a later setObject. A missing or
// wrongly typed value counts as an empty dictionary.
platform::Dictionary storedDictionary() {
  auto stored = platform::UserDefaults::standard().objectForKey(JXCFeaturesRequiringConfirmationKey);
  if (stored.dictionary()) return *stored.dictionary();
  return {};
}

// The pointer leads into the dictionary passed in, so it holds only while that dictionary lives
// and the entry isn't erased. Null when the key is absent.
const platform::Value* entry(const platform::Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

bool contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

Ref<JXFeatureConfirmationController> JXFeatureConfirmationController::sharedInstance() {
  static Ref<JXFeatureConfirmationController> instance = makeRef<JXFeatureConfirmationController>();
  return instance;
}

void JXFeatureConfirmationController::setConfigurationPageFactory(std::string_view key, PageFactory factory) {
  std::lock_guard lock(factoriesMutex());
  if (factory)
    factories()[std::string(key)] = std::move(factory);
  else if (auto it = factories().find(key); it != factories().end())
    factories().erase(it);
}

// Makes new feature objects on each call, and a new configuration page with them when a factory is
// registered. Two results therefore never share a feature, and comparing features across calls has
// to go by key, not by pointer.
std::vector<Ref<JXFeature>> JXFeatureConfirmationController::featuresRequiringConfirmation() const {
  registerFeatureImages();
  auto device = UIDevice::currentDevice();
  const std::string model = device->model();
  std::vector<Ref<JXFeature>> list;
  list.push_back(JXFeature::featureWithKey(
      std::string(JXCShareSyncedContentFeatureKey), L("Synced Content Sharing"),
      platform::format(L("Zelk can share your synced content with other Zelk apps on your network, allowing you to "
                         "play back any content you have stored on your %@."),
                       model),
      platform::ui::Image::named("FeatureSyncedContentSharing.png"), L("Share my synced content"),
      L("Don't share my synced content"), [] { return true; },
      [] { JXContentManager::sharedManager()->setShareSyncedContent(true); },
      [] { JXContentManager::sharedManager()->setShareSyncedContent(false); }));
  list.push_back(JXFeature::featureWithKey(
      std::string(JXCShareAssetsFeatureKey), L("Photo Album Sharing"),
      platform::format(L("Zelk can share your %@'s photo albums with other Zelk apps on your network, allowing you "
                         "to easily browse and view your photos."),
                       model),
      platform::ui::Image::named("FeaturePhotoSharing.png"), L("Share my photo albums"),
      L("Don't share my photo albums"), nullptr, [] { JXContentManager::sharedManager()->setShareAssets(true); },
      [] { JXContentManager::sharedManager()->setShareAssets(false); }));
  if (device->hasCamera() && device->OSVersion() >= 7.0f) {
    auto page = configurationPageFor(JXCameraUploadHasConfirmedFeatureKey);
    // Accepted through its configuration page, which switches uploads on;
    // with the plain page alone, accepting there does.
    JXFeature::Action confirm;
    // With a page, confirm stays empty; the opt-in page tests the action before running it, so
    // accepting then only leads on to the configuration page.
    if (!page) confirm = [] { JXCameraUploadManager::instance()->setEnabled(true); };
    list.push_back(JXFeature::featureWithKey(
        std::string(JXCameraUploadHasConfirmedFeatureKey), L("Camera Upload"),
        L("Zelk can automatically upload your photos to a photo library, allowing you to back them up and access "
          "them from all your other Zelk apps."),
        platform::ui::Image::named("FeatureCameraUpload.png"), L("Upload my photos"), L("Don't upload my photos"),
        nullptr, std::move(confirm), [] { JXCameraUploadManager::instance()->setEnabled(false); }, false, page));
  }
  return list;
}

// Without a user name only the signed-out keys are returned. The two lists are joined as they are,
// so a key present in both appears twice, which does no harm to a membership test.
std::vector<std::string> JXFeatureConfirmationController::featureKeysConfirmedForUser(
    const std::optional<std::string>& user) const {
  const auto stored = storedDictionary();
  std::vector<std::string> keys;
  if (user) keys = stringsOf(entry(stored, *user));
  for (auto& k : stringsOf(entry(stored, JXCFeaturesRequiringConfirmationUnauthorizedKey))) keys.push_back(std::move(k));
  return keys;
}

// The page factory and the conditions run while mutex_ is held. It is recursive, so either may
// call back into this object on the same thread.
std::optional<std::vector<Ref<JXFeature>>> JXFeatureConfirmationController::featuresRequiringConfirmationForCurrentUser() {
  auto accounts = JXAccountManager::sharedManager();
  const bool signedIn = accounts->authToken().has_value();
  std::lock_guard lock(mutex_);
  const auto all = featuresRequiringConfirmation();
  const auto asked = featureKeysConfirmedForUser(accounts->username());
  std::vector<Ref<JXFeature>> kept;
  for (const auto& feature : all) {
    // The features built above all leave availableWithoutAuth false, so while signed out each is
    // skipped here and the result is none.
    if (!signedIn && !feature->availableWithoutAuth()) continue;
    if (contains(asked, feature->key())) continue;
    if (feature->condition() && !feature->condition()()) continue;
    kept.push_back(feature);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

// Merges the walk's keys into the stored lists without duplicates, keeping the older ones first.
// With "JXCShareAssets" stored for the user, flagging synced content and photo albums stores
// "JXCShareAssets", "JXCShareSyncedContent".
void JXFeatureConfirmationController::flagFeaturesAsConfirmedForCurrentUser(const std::vector<Ref<JXFeature>>& features) {
  auto accounts = JXAccountManager::sharedManager();
  const bool signedIn = accounts->authToken().has_value();
  const auto user = accounts->username();
  std::lock_guard lock(mutex_);
  auto stored = storedDictionary();
  std::vector<std::string> userKeys = user ? stringsOf(entry(stored, *user)) : std::vector<std::string>{};
  std::vector<std::string> signedOutKeys = stringsOf(entry(stored, JXCFeaturesRequiringConfirmationUnauthorizedKey));
  for (const auto& feature : features) {
    if (!feature || feature->key().empty()) continue;
    if (!signedIn && !feature->availableWithoutAuth()) continue;
    // The feature decides the list, not the sign-in state: one offered without an account goes
    // under the signed-out key even when someone is signed in, so it isn't asked again after
    // signing out.
    if (!feature->availableWithoutAuth()) {
      if (!contains(userKeys, feature->key())) userKeys.push_back(feature->key());
    } else if (!contains(signedOutKeys, feature->key())) {
      signedOutKeys.push_back(feature->key());
    }
  }
  // Signed in without a user name there is no entry to keep them under.
  if (signedIn && user) {
    std::string list;
    for (const auto& k : userKeys) list += (list.empty() ? "" : ", ") + k;
    JXCLOG("Flagging features as confirmed for %@: (%@)", *user, list);
    stored[*user] = arrayOf(userKeys);
  }
  // Only the current user's entry and this one are replaced; other users' entries go back
  // unchanged, because setObject overwrites the whole dictionary.
  stored[std::string(JXCFeaturesRequiringConfirmationUnauthorizedKey)] = arrayOf(signedOutKeys);
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(JXCFeaturesRequiringConfirmationKey, platform::Value(std::move(stored)));
  defaults.synchronize();
}

// Forgets only the current user's own entry. Features recorded under the signed-out key stay
// recorded, and nothing happens while signed out.
void JXFeatureConfirmationController::resetConfirmedFeaturesForCurrentUser() {
  auto accounts = JXAccountManager::sharedManager();
  if (!accounts->authToken()) return;
  const auto user = accounts->username();
  std::lock_guard lock(mutex_);
  auto stored = platform::UserDefaults::standard().objectForKey(JXCFeaturesRequiringConfirmationKey);
  if (!stored.dictionary()) return;
  auto dictionary = *stored.dictionary();
  if (user)
    if (auto it = dictionary.find(*user); it != dictionary.end()) dictionary.erase(it);
  platform::UserDefaults::standard().setObject(JXCFeaturesRequiringConfirmationKey, platform::Value(std::move(dictionary)));
}
