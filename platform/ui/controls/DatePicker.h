// Date pickers: a control over the wheels of a picker view (PickerView.h)
// for a time of day, a date, both, or a count-down duration.
//
// Contract (main thread only):
// - Wheels by mode: time: hour (0-23), minute; date: month, day, year;
//   date and time: day ("Today" for today), hour, minute; count-down:
//   hours (0-23), minutes. Minute wheels step by minuteInterval (a divisor
//   of 60 from 1 to 30; any other value leaves 1).
// - Value-changed is sent once the user's turn has come to rest and the
//   value differs, never for the setters. A turned date whose day does not
//   exist in its month becomes the month's last day; a date outside the
//   range [minimumDate, maximumDate] becomes the nearer limit, and the
//   wheels turn back to it. The user's date has whole minutes (the date
//   mode keeps the time of day). A count-down turned to 0:00 becomes one
//   minute interval.
// - setDate() and the limits keep the date inside the range. The
//   count-down duration is kept as given (0 ... 23:59, in seconds); the
//   wheels show it rounded down to the interval.
// - Dates are read in the local time zone, or at a fixed offset from GMT
//   when one is set.
#pragma once

#include <optional>

#include "platform/Date.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/PickerView.h"

namespace platform::ui {

enum class DatePickerMode { time = 0, date = 1, dateAndTime = 2, countDownTimer = 3 };

class DatePicker : public Control {
 public:
  static constexpr double kMaximumCountDown = 23 * 3600 + 59 * 60;

  DatePicker();
  ~DatePicker() override;
  void initWithFrame(Rect frame) override;

  DatePickerMode datePickerMode() const { return mode_; }
  void setDatePickerMode(DatePickerMode mode);
  Date date() const { return date_; }
  void setDate(Date date, bool animated = false);
  const std::optional<Date>& minimumDate() const { return minimumDate_; }
  void setMinimumDate(std::optional<Date> date);
  const std::optional<Date>& maximumDate() const { return maximumDate_; }
  void setMaximumDate(std::optional<Date> date);
  int minuteInterval() const { return minuteInterval_; }
  void setMinuteInterval(int minutes);
  double countDownDuration() const { return countDown_; }
  void setCountDownDuration(double seconds);
  // Seconds east of GMT; nullopt: the local time zone.
  const std::optional<int>& timeZoneOffset() const { return timeZoneOffset_; }
  void setTimeZoneOffset(std::optional<int> seconds);

  // The wheels (the test driver turns them).
  const Ref<PickerView>& pickerView() const { return picker_; }
  // The title shown for a row of a wheel.
  std::string titleForRow(long row, long component) const;

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  void describeAttributes(std::vector<std::string>& out) const override;
  bool handlesTapsItself() const override { return false; }

 private:
  struct Wheels;
  struct Fields {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
    double second = 0;
  };
  enum class Kind { hour, minute, month, day, year, dayOfRange, countHours, countMinutes };
  std::vector<Kind> kinds() const;
  long rowsOf(Kind kind) const;
  Fields fieldsOf(Date date) const;
  Date dateOf(const Fields& f) const;
  long dayNumber(Date date) const;  // days since 1970-01-01 in the picker's zone
  Date clampedToRange(Date date) const;
  void rangeChanged();
  void reload(bool animated);
  void showValue(bool animated);
  void userTurned();

  DatePickerMode mode_ = DatePickerMode::dateAndTime;
  Date date_;
  std::optional<Date> minimumDate_, maximumDate_;
  int minuteInterval_ = 1;
  double countDown_ = 0;
  std::optional<int> timeZoneOffset_;
  // The first day of the date-and-time wheel (a day number) and its rows.
  long firstDay_ = 0;
  long dayRows_ = 0;
  int firstYear_ = 1, lastYear_ = 9999;
  Ref<PickerView> picker_;
  Ref<Wheels> wheels_;
};

}  // namespace platform::ui
