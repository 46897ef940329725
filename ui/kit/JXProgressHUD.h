// The progress overlay: a transparent view over another view with a
// rounded box in its middle holding an indicator (spinner, pie, ring, a
// custom view or nothing), a label, a details label and, while the work
// can be cancelled, "Tap to Cancel". It runs work on a queue while shown
// and hides itself when the work returns.
//
// Properties may be set from any thread; the indicator, texts and fonts
// reach the views on the main thread (at once there, else through the
// main queue). Showing, hiding, layout, drawing and taps are main-thread
// work. Timers (grace, minimum show, timed hide) follow the platform clock.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/core/Font.h"
#include "platform/ui/view/View.h"

class JXProgressHUD;

class JXProgressHUDDelegate {
 public:
  virtual ~JXProgressHUDDelegate() = default;
  virtual void hudWasHidden(JXProgressHUD& hud) = 0;
};

// The pie and ring indicator.
class JXRoundProgressView : public platform::ui::View {
 public:
  static Ref<JXRoundProgressView> make();
  void initWithFrame(platform::ui::Rect frame) override;
  float progress() const { return progress_; }
  void setProgress(float p);
  bool isAnnular() const { return annular_; }
  void setAnnular(bool a);
  platform::ui::Color annularForegroundColor() const;
  void setAnnularForegroundColor(platform::ui::Color c);
  platform::ui::Color annularBackgroundColor() const;
  void setAnnularBackgroundColor(platform::ui::Color c);
  bool hasDrawRect() const override { return true; }
  void drawRect(platform::ui::GraphicsContext& context, platform::ui::Rect rect) override;
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  float progress_ = 0;
  bool annular_ = false;
  mutable std::mutex mutex_;
  platform::ui::Color foreground_ = platform::ui::Color::whiteColor();
  platform::ui::Color background_ = platform::ui::Color::rgb(1, 1, 1, 0.1f);
};

class JXProgressHUD : public platform::ui::View {
 public:
  using Block = std::function<void()>;
  enum Mode { kIndeterminate = 0, kDeterminate = 1, kAnnularDeterminate = 2, kCustomView = 3, kText = 4 };
  enum AnimationType { kFade = 0, kZoom = 1 };

  // An overlay over the view's bounds (the view must not be null); not added.
  static Ref<JXProgressHUD> withView(platform::ui::View* view);
  ~JXProgressHUD() override;
  void initWithFrame(platform::ui::Rect frame) override;

  // Properties (any thread).
  int mode() const;
  void setMode(int m);
  int animationType() const;
  void setAnimationType(int t);
  std::optional<std::string> labelText() const;
  void setLabelText(std::optional<std::string> t);
  std::optional<std::string> detailsLabelText() const;
  void setDetailsLabelText(std::optional<std::string> t);
  std::optional<std::string> cancelLabelText() const;
  void setCancelLabelText(std::optional<std::string> t);
  platform::ui::Font labelFont() const;
  void setLabelFont(platform::ui::Font f);
  platform::ui::Font detailsLabelFont() const;
  void setDetailsLabelFont(platform::ui::Font f);
  platform::ui::Font cancelLabelFont() const;
  void setCancelLabelFont(platform::ui::Font f);
  float opacity() const;
  void setOpacity(float o);
  std::optional<platform::ui::Color> color() const;
  void setColor(std::optional<platform::ui::Color> c);
  float xOffset() const;
  void setXOffset(float x);
  float yOffset() const;
  void setYOffset(float y);
  float margin() const;
  void setMargin(float m);
  platform::ui::Size minSize() const;
  void setMinSize(platform::ui::Size s);
  bool isSquare() const;
  void setSquare(bool s);
  bool dimBackground() const;
  void setDimBackground(bool d);
  float graceTime() const;
  void setGraceTime(float t);
  float minShowTime() const;
  void setMinShowTime(float t);
  bool taskInProgress() const;
  void setTaskInProgress(bool t);
  bool removeFromSuperViewOnHide() const;
  void setRemoveFromSuperViewOnHide(bool r);
  Ref<platform::ui::View> customView() const;
  void setCustomView(Ref<platform::ui::View> v);
  float progress() const;
  void setProgress(float p);
  bool ignoreTouchEvents() const;
  void setIgnoreTouchEvents(bool i);
  Block completionBlock() const;
  void setCompletionBlock(Block b);
  Block cancellationBlock() const;
  void setCancellationBlock(Block b);
  Block delayedHideCompletionBlock() const;
  void setDelegate(JXProgressHUDDelegate* d) { delegate_ = d; }

  // Main thread.
  void show(bool animated);
  void hide(bool animated);
  void hide(bool animated, double delay, Block completion = nullptr);
  void showAnimated(bool animated, Block work, platform::DispatchQueue& queue, Block completion = nullptr,
                    Block cancellation = nullptr);
  void showAnimated(bool animated, Block work, Block completion = nullptr, Block cancellation = nullptr);
  // Runs `method` on a thread of its own.
  void showWhileExecuting(std::function<void()> method, bool animated);

  static Ref<JXProgressHUD> showHUDAddedTo(platform::ui::View& view, bool animated);
  static Ref<JXProgressHUD> HUDForView(platform::ui::View& view);
  static std::vector<Ref<JXProgressHUD>> allHUDsForView(platform::ui::View& view);
  static bool hideHUDForView(platform::ui::View& view, bool animated);
  static long hideAllHUDsForView(platform::ui::View& view, bool animated);

  // The tap recogniser's action.
  void viewWasTapped();
  platform::ui::Rect boxRect() const;
  platform::ui::Size boxSize() const { return size_; }
  bool isShown() const { return showStarted_.has_value(); }
  const Ref<platform::ui::View>& indicator() const { return indicator_; }
  const Ref<platform::ui::Label>& label() const { return label_; }
  const Ref<platform::ui::Label>& detailsLabel() const { return detailsLabel_; }
  const Ref<platform::ui::Label>& cancelLabel() const { return cancelLabel_; }
  const platform::ui::AffineTransform& rotationTransform() const { return rotation_; }

  void layoutSubviews() override;
  bool pointInside(platform::ui::Point point, const platform::ui::Event* event) const override;
  bool hasDrawRect() const override { return true; }
  void drawRect(platform::ui::GraphicsContext& context, platform::ui::Rect rect) override;
  void describeAttributes(std::vector<std::string>& out) const override;
  void setTransformForCurrentOrientation(bool animated);

 private:
  void apply(const char* key);
  void changed(const char* key);
  void updateIndicators();
  void showUsingAnimation(bool animated);
  void hideUsingAnimation(bool animated);
  void done();
  void cleanUp();
  void orientationChanged();

  mutable std::mutex mutex_;
  int mode_ = 0;
  int animationType_ = 0;
  std::optional<std::string> labelText_, detailsText_, cancelText_;
  platform::ui::Font labelFont_ = platform::ui::Font::boldSystemFont(16);
  platform::ui::Font detailsFont_ = platform::ui::Font::boldSystemFont(12);
  platform::ui::Font cancelFont_ = platform::ui::Font::boldSystemFont(12);
  float opacity_ = 0.8f;
  std::optional<platform::ui::Color> color_;
  float xOffset_ = 0, yOffset_ = 0, margin_ = 20;
  platform::ui::Size minSize_{0, 0};
  bool square_ = false, dim_ = false;
  float graceTime_ = 0, minShowTime_ = 0;
  bool taskInProgress_ = false, removeOnHide_ = false, ignoreTouches_ = false;
  Ref<platform::ui::View> customView_;
  float progress_ = 0;
  Block completion_, cancellation_, delayedHide_;
  JXProgressHUDDelegate* delegate_ = nullptr;

  // Main thread.
  Ref<platform::ui::View> indicator_;
  Ref<platform::ui::Label> label_, detailsLabel_, cancelLabel_;
  std::optional<double> showStarted_;
  platform::ui::Size size_{0, 0};
  bool useAnimation_ = false;
  platform::ui::AffineTransform rotation_;
  unsigned long timerGeneration_ = 0;
  unsigned long delayedHideGeneration_ = 0;
  platform::ObserverToken orientationToken_;
};
