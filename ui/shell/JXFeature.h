// One optional feature the user is asked about once per account (sharing
// synced content, sharing photo albums, camera upload), and the protocol of
// the extra configuration page a feature may bring.
//
// Threads: main (features are made and used by the opt-in pages).
#pragma once

#include <functional>
#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform::ui {
class Image;
class ViewController;
}  // namespace platform::ui

// A page shown after an accepted feature's page. The pages set `last`
// before showing it; when the user is done with it, it calls nextPage with
// itself on its JXFeatureConfirmationViewController.
class JXCustomFeatureConfirmationPageViewController {
 public:
  virtual ~JXCustomFeatureConfirmationPageViewController() = default;
  virtual bool last() const = 0;
  virtual void setLast(bool last) = 0;
};

class JXFeature : public platform::Object {
 public:
  using Condition = std::function<bool()>;
  using Action = std::function<void()>;

  static Ref<JXFeature> featureWithKey(std::string key, std::string title, std::string message,
                                       Ref<platform::ui::Image> image, std::string confirmLabel, std::string denyLabel,
                                       Condition condition, Action confirmAction, Action denyAction,
                                       bool availableWithoutAuth = false,
                                       Ref<platform::ui::ViewController> configViewController = nullptr);

  const std::string& key() const { return key_; }
  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  const Ref<platform::ui::Image>& image() const { return image_; }
  const std::string& confirmLabel() const { return confirmLabel_; }
  const std::string& denyLabel() const { return denyLabel_; }
  const Condition& condition() const { return condition_; }
  const Action& confirmAction() const { return confirmAction_; }
  const Action& denyAction() const { return denyAction_; }
  bool availableWithoutAuth() const { return availableWithoutAuth_; }
  // A view controller that also is a JXCustomFeatureConfirmationPageViewController.
  const Ref<platform::ui::ViewController>& configurationViewController() const { return configurationViewController_; }
  void setConfigurationViewController(Ref<platform::ui::ViewController> controller);
  JXCustomFeatureConfirmationPageViewController* configurationPage() const;
  bool needsConfiguration() const { return configurationViewController_ != nullptr; }

 private:
  std::string key_, title_, message_;
  Ref<platform::ui::Image> image_;
  std::string confirmLabel_, denyLabel_;
  Condition condition_;
  Action confirmAction_, denyAction_;
  bool availableWithoutAuth_ = false;
  Ref<platform::ui::ViewController> configurationViewController_;
};
