/*
 * Builds the description of one opt-in question and guards the page that may follow it. The
 * factory method sends the page through the same setter that later callers use, so a view
 * controller that can't act as a configuration page is dropped in one place. As a result, a
 * feature whose needsConfiguration() is true has a non-null configurationPage().
 */
#include "ui/shell/JXFeature.h"

#include "platform/ui/controller/ViewController.h"
#include "platform/ui/gfx/Image.h"

Ref<JXFeature> JXFeature::featureWithKey(std::string key, std::string title, std::string message,
                                         Ref<platform::ui::Image> image, std::string confirmLabel,
                                         std::string denyLabel, Condition condition, Action confirmAction,
                                         Action denyAction, bool availableWithoutAuth,
                                         Ref<platform::ui::ViewController> configViewController) {
  auto feature = makeRef<JXFeature>();
  feature->key_ = std::move(key);
  feature->title_ = std::move(title);
  feature->message_ = std::move(message);
  feature->image_ = std::move(image);
  feature->confirmLabel_ = std::move(confirmLabel);
  feature->denyLabel_ = std::move(denyLabel);
  feature->condition_ = std::move(condition);
  feature->confirmAction_ = std::move(confirmAction);
  feature->denyAction_ = std::move(denyAction);
  feature->availableWithoutAuth_ = availableWithoutAuth;
  feature->setConfigurationViewController(std::move(configViewController));
  return feature;
}

// A controller of the wrong type is dropped silently and leaves the feature with its plain page
// only. Passing null takes the page away, which is how a declined feature loses it.
void JXFeature::setConfigurationViewController(Ref<platform::ui::ViewController> controller) {
  // Only a page that can be told it is last and reports back can follow.
  if (controller && !dynamic_cast<JXCustomFeatureConfirmationPageViewController*>(controller.get())) controller.reset();
  configurationViewController_ = std::move(controller);
}

JXCustomFeatureConfirmationPageViewController* JXFeature::configurationPage() const {
  return dynamic_cast<JXCustomFeatureConfirmationPageViewController*>(configurationViewController_.get());
}
