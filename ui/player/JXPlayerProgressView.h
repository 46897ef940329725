// The scrubbing bar of the now-playing screen: elapsed time on the left, a
// scrubbing slider in the middle, the duration on the right. The delegate
// hears the start of a drag, every move, the chosen time and the end.
//
// - A drag: touch down sets `seeking`, then the delegate hears it; every
//   move puts the time label on the thumb, then tells the delegate; the
//   lift clears `seeking`, stores the thumb's time, reports it once
//   (progressViewDidSeekToTime), then ends the drag.
// - Times that arrive while the finger is on the slider are stored but move
//   neither the thumb nor the time label. Times and durations that are not
//   finite are ignored.
// - Locks: the slider's, then the time label's (never the other way); the
//   duration's alone. All re-entrant, as the delegate may call back.
// Main thread for touches and drawing.
#pragma once

#include <mutex>

#include "platform/Ref.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/kits/ScrubbingSlider.h"
#include "platform/ui/view/View.h"

class JXPlayerProgressView;

class JXPlayerProgressViewDelegate {
 public:
  virtual ~JXPlayerProgressViewDelegate();
  virtual void progressViewDidSeekToTime(JXPlayerProgressView& view, double time) = 0;
  virtual void progressViewDidBeginDragging(JXPlayerProgressView& view) = 0;
  virtual void progressViewDidMoveSlider(JXPlayerProgressView& view) = 0;
  virtual void progressViewDidEndDragging(JXPlayerProgressView& view) = 0;
};

class JXPlayerProgressView : public platform::ui::View {
 public:
  static constexpr double kLabelWidth = 50;
  static constexpr double kSliderInset = 55;
  static constexpr float kLabelFontSize = 12;

  void initWithFrame(platform::ui::Rect frame) override;
  void createControls();

  std::shared_ptr<JXPlayerProgressViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<JXPlayerProgressViewDelegate> delegate) { delegate_ = std::move(delegate); }

  double duration() const;
  void setDuration(double seconds);
  double time() const;
  void setTime(double seconds);
  void updateUIWithTime(double seconds);
  bool seekEnabled() const { return seekEnabled_; }
  void setSeekEnabled(bool enabled);
  bool seeking() const { return seeking_; }
  void setSeeking(bool seeking) { seeking_ = seeking; }
  float scrubbingSpeed() const;

  const Ref<platform::ui::Label>& timeLabel() const { return timeLabel_; }
  const Ref<platform::ui::Label>& durationLabel() const { return durationLabel_; }
  const Ref<platform::ui::ScrubbingSlider>& slider() const { return slider_; }

  void sliderTouchDown(platform::ui::Control& sender);
  void sliderValueChanged(platform::ui::Control& sender);
  void sliderTouchUp(platform::ui::Control& sender);

 private:
  Ref<platform::ui::Label> makeLabel(platform::ui::Rect frame) const;

  std::weak_ptr<JXPlayerProgressViewDelegate> delegate_;
  double duration_ = 0;
  double time_ = 0;
  bool seekEnabled_ = true;
  bool seeking_ = false;
  Ref<platform::ui::Label> timeLabel_;
  Ref<platform::ui::Label> durationLabel_;
  Ref<platform::ui::ScrubbingSlider> slider_;
  mutable std::recursive_mutex sliderLock_;
  mutable std::recursive_mutex timeLock_;
  mutable std::recursive_mutex durationLock_;
};
