// What the status bar says: the time on its middle and, on its left, the
// network's name, which on this machine (no cellular radio) is the
// device's model name, as a tablet or music player without one shows it.
//
// The time is the local time of the platform clock ("9:41 AM": hours
// without a leading zero, minutes, AM/PM), unless a fixed text is set (the
// program's ZELK_STATUS_BAR_TIME, the picture tests' "9:41 AM").
// startMinuteTimer() puts a timer on the main run loop that wakes once at
// the start of each minute and asks for a main-loop pass, so a screen on
// view is drawn again with the new time; changeCount() counts those
// minutes (and fixed-text changes) for a host that redraws only what
// changed. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/Date.h"

namespace platform::ui {

class StatusBarClock {
 public:
  static std::string timeText();
  static std::string timeText(Date date);
  static std::string carrierText();
  static void setFixedTime(std::optional<std::string> text);
  static const std::optional<std::string>& fixedTime();
  static void startMinuteTimer();
  static void stopMinuteTimer();
  static unsigned long changeCount();
  // Seconds from `date` to the start of its next minute (in (0, 60]).
  static double secondsToNextMinute(Date date);
};

}  // namespace platform::ui
