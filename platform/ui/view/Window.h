// Windows: the roots of view trees. A window is hidden until
// makeKeyAndVisible() (or setHidden(false)); visible windows are kept by the
// application, in order of level, then of showing. Touches enter through
// sendEvent(). Main thread only.
#pragma once

#include <vector>

#include "platform/ui/view/View.h"

namespace platform::ui {

class Window : public View {
 public:
  // A window over the main screen's bounds when `frame` is empty.
  static Ref<Window> make(Rect frame = {});
  ~Window() override;
  void initWithFrame(Rect frame) override;

  Window* window() const override { return const_cast<Window*>(this); }
  void setHidden(bool hidden) override;
  void makeKeyAndVisible();
  void makeKey();
  bool isKeyWindow() const;
  double windowLevel() const { return level_; }
  void setWindowLevel(double level) { level_ = level; }

  // Delivers the touches to the views they began in.
  void sendEvent(const Event& event);

  static Ref<Window> keyWindow();
  static std::vector<Ref<Window>> visibleWindows();
  // The tint of views without one of their own: the platform's blue on the
  // flat look, grey before.
  static Color defaultTintColor();
  // Told when a window is shown or hidden (the controllers' appearance
  // calls); installed once by the layer above.
  using VisibilityHook = void (*)(Window& window, bool visible);
  static void setVisibilityHook(VisibilityHook hook);

 private:
  double level_ = 0;
};

}  // namespace platform::ui
