// A titled closure (one button of an alert or sheet) and an image button's
// action of the table screens' bars. Accessors are safe from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/gfx/Image.h"

class JXAction : public platform::Object {
 public:
  using Block = std::function<void()>;
  static Ref<JXAction> actionWithTitle(std::optional<std::string> title, Block block);
  std::optional<std::string> title() const;
  void setTitle(std::optional<std::string> t);
  Block block() const;
  void setBlock(Block b);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> title_;
  Block block_;
};

class JXActionButton;

class JXButtonAction : public platform::Object {
 public:
  using Block = std::function<void(platform::ui::Button& sender)>;
  static Ref<JXButtonAction> actionWithImage(Ref<platform::ui::Image> image, Block block, bool enabled = true);
  Ref<platform::ui::Image> image() const;
  void setImage(Ref<platform::ui::Image> i);
  Block block() const;
  void setBlock(Block b);
  bool enabled() const;
  void setEnabled(bool e);

 private:
  mutable std::mutex mutex_;
  Ref<platform::ui::Image> image_;
  Block block_;
  bool enabled_ = true;
};

// A custom button bound to one action: its image, its enabled state as the
// action had it when the button was made, touches shown while highlighted.
class JXActionButton : public platform::ui::Button {
 public:
  static Ref<JXActionButton> buttonWithAction(const Ref<JXButtonAction>& action);
  const Ref<JXButtonAction>& action() const { return action_; }
  // Runs the action's block with the button, when the sender is the button.
  void performAction(platform::ui::Control& sender);
  bool showsTouchWhenHighlighted() const { return showsTouch_; }

 private:
  Ref<JXButtonAction> action_;
  bool showsTouch_ = false;
};
