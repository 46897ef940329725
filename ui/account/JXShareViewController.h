// The share screen: a short message about one item for one of the social
// networks linked to the account, with the item's thumbnail, title and
// summary above the message field and a counter of the characters left
// against the service's maximum (counted in UTF-16 code units, as the
// service counts them; none or a negative maximum means no limit). "Share"
// hands item, service and message to the action center behind the main
// navigation controller's overlay; the screen closes whatever the outcome
// and a failure follows as an alert.
//
// On phones the scroll view shrinks while the keyboard is up.
//
// Threads: main, except the share request (the overlay's work).
#pragma once

#include "ui/kit/JXScreenTable.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ObserverToken.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/controls/TextField.h"

class JXCBaseObject;
class JXCSharingServiceObject;
class JXGradientView;
namespace platform {
struct Notification;
}
namespace platform::ui {
class ImageView;
class Label;
class NavigationController;
class ScrollView;
class TextView;
class Image;
}  // namespace platform::ui

class JXShareViewController : public platform::ui::ViewController {
 public:
  static Ref<JXShareViewController> withObject(const Ref<JXCBaseObject>& object,
                                               const Ref<JXCSharingServiceObject>& service);
  // The whole flow from a main-thread tap: the linked services loaded behind
  // the overlay, then the screen for the only one, else the service sheet;
  // both where `from` asks (the main navigation when it names nothing).
  static void shareObject(const Ref<JXCBaseObject>& object, const JXScreenRequest& from = {});
  ~JXShareViewController() override;

  const Ref<JXCBaseObject>& object() const { return object_; }
  const Ref<JXCSharingServiceObject>& service() const { return service_; }
  const Ref<platform::ui::ScrollView>& scrollView() const { return scrollView_; }
  const Ref<platform::ui::View>& infoView() const { return infoView_; }
  const Ref<platform::ui::ImageView>& thumbImageView() const { return thumbImageView_; }
  const Ref<platform::ui::Label>& titleLabel() const { return titleLabel_; }
  const Ref<platform::ui::TextView>& summaryTextView() const { return summaryTextView_; }
  const Ref<JXGradientView>& shadowView() const { return shadowView_; }
  const Ref<platform::ui::TextView>& textView() const { return textView_; }
  const Ref<platform::ui::Label>& placeholderLabel() const { return placeholderLabel_; }
  const Ref<platform::ui::Label>& charsRemainingLabel() const { return charsRemainingLabel_; }
  bool keyboardUp() const { return keyboardUp_; }

  void presentFromNavigationController(platform::ui::NavigationController& navigationController);
  void share();
  void cancel();

  // The edit check of the message field: true to let the edit through;
  // false after setting the cut text itself.
  bool shouldChangeText(platform::ui::TextRange range, const std::string& replacement);
  // What an edit leaves under the limit: nullopt when it fits (or there is
  // no limit), else the text cut so that it ends at the limit, never inside
  // a code point. Ranges are in the text's bytes.
  static std::optional<std::string> limitedText(const std::string& current, platform::ui::TextRange range,
                                                const std::string& replacement, std::int32_t maxLength);
  // "" without a limit or a message, else "1 character remaining" or
  // "%d characters remaining".
  static std::string charsRemainingText(std::int32_t maxLength, const std::string& message);
  // The thumbnail's width for a height: the cropped image's proportions, or
  // square without an image.
  static double thumbWidth(const Ref<platform::ui::Image>& cropped, double height);
  // The image less 4 points on every side; an image too small for that as
  // it is.
  static Ref<platform::ui::Image> croppedThumb(const Ref<platform::ui::Image>& image);

  void updateCharsRemainingLabel();
  void updateContentOffset();
  void moveViewForKeyboard(const platform::Notification& notification, bool up);

  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;

 private:
  void build();
  Ref<JXCBaseObject> object_;
  Ref<JXCSharingServiceObject> service_;
  Ref<platform::ui::ScrollView> scrollView_;
  Ref<platform::ui::View> infoView_;
  Ref<platform::ui::ImageView> thumbImageView_;
  Ref<platform::ui::Label> titleLabel_;
  Ref<platform::ui::TextView> summaryTextView_;
  Ref<JXGradientView> shadowView_;
  Ref<platform::ui::TextView> textView_;
  Ref<platform::ui::Label> placeholderLabel_;
  Ref<platform::ui::Label> charsRemainingLabel_;
  bool keyboardUp_ = false;
  platform::ObserverToken keyboardShow_, keyboardHide_;
};
