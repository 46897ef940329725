// Buttons: a title and an image (and a background image) per control
// state, shown by a title label and image views. The image and then the
// title are laid out side by side in the bounds inset by
// contentEdgeInsets, as a pair placed by the content horizontal alignment
// and centred vertically; then each is moved by its own insets (left and
// top push it right and down, right and bottom push it left and up). The
// title is as wide as it needs, at most what the content leaves after the
// image and the title's left and right insets. A state without a value of
// its own shows the normal state's.
//
// showsTouchWhenHighlighted: while highlighted, a soft white glow (a
// radial fade of kTouchGlowRadius points) lies centred over the button, on
// top of its subviews.
//
// The system type takes its title colour from the tint colour; the custom
// type shows white titles unless told otherwise.
//
// pointInside() may be extended for every button by one hook (the kit's
// enlarged touch areas); controlPointInside() is the plain test.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"

namespace platform::ui {

enum class ButtonType { custom = 0, system = 1 };

class Button : public Control {
 public:
  static Ref<Button> withType(ButtonType type, Rect frame = {});
  void initWithFrame(Rect frame) override;

  ButtonType buttonType() const { return type_; }
  void setButtonType(ButtonType t);

  void setTitle(std::optional<std::string> title, unsigned state);
  std::optional<std::string> titleForState(unsigned state) const;
  void setTitleColor(std::optional<Color> color, unsigned state);
  std::optional<Color> titleColorForState(unsigned state) const;
  void setImage(Ref<Image> image, unsigned state);
  Ref<Image> imageForState(unsigned state) const;
  void setBackgroundImage(Ref<Image> image, unsigned state);
  Ref<Image> backgroundImageForState(unsigned state) const;
  std::string currentTitle() const;
  Ref<Image> currentImage() const;

  const Ref<Label>& titleLabel() const { return titleLabel_; }
  const Ref<ImageView>& imageView() const { return imageView_; }
  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(EdgeInsets e);
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(EdgeInsets e);
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(EdgeInsets e);
  // A glow over the button while it is highlighted.
  static constexpr double kTouchGlowRadius = 20;
  bool showsTouchWhenHighlighted() const { return showsTouch_; }
  void setShowsTouchWhenHighlighted(bool on);
  // The glow's layer while it shows, else null.
  Ref<Layer> touchGlowLayer() const;

  bool pointInside(Point point, const Event* event) const override;
  bool controlPointInside(Point point, const Event* event) const { return Control::pointInside(point, event); }
  using PointInsideHook = std::function<std::optional<bool>(const Button& button, Point point, const Event* event)>;
  // Installed once at start-up; nullopt from the hook keeps the plain test.
  static void setPointInsideHook(PointInsideHook hook);

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  void tintColorDidChange() override;
  void describeAttributes(std::vector<std::string>& out) const override;
  std::string displayedText() const override { return currentTitle(); }

 protected:
  void stateDidChange() override;

 private:
  template <class T>
  static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);
  void refresh();
  void updateTouchGlow();

  ButtonType type_ = ButtonType::custom;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, Ref<Image>> images_;
  std::map<unsigned, Ref<Image>> backgroundImages_;
  EdgeInsets contentInsets_;
  EdgeInsets titleInsets_;
  EdgeInsets imageInsets_;
  bool showsTouch_ = false;
  Ref<Layer> glow_;
  Ref<ImageView> backgroundView_;
  Ref<ImageView> imageView_;
  Ref<Label> titleLabel_;
};

}  // namespace platform::ui
