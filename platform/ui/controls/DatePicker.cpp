/*
 * Runs a date or duration picker on the wheels of a picker view. kinds() turns the mode into an
 * ordered list of wheels, and rows, titles, widths and selections are looked up through it.
 * Setters that alter the wheels' contents go through reload(), which works out the year and day
 * windows, then calls showValue() to put the wheels on the stored value. A user's turn comes back
 * through Wheels to userTurned(), which reads the rows, limits the result, stores it and sends
 * value-changed. fieldsOf() and dateOf() convert between instants and calendar fields in the
 * picker's zone.
 */
#include "platform/ui/controls/DatePicker.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/ui/core/MainThread.h"

namespace platform::ui {

namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Days shown either side of the date when no limit bounds the day wheel.
constexpr long kDayWindow = 1000;

// Proleptic Gregorian calendar, days since 1970-01-01.
long daysFromCivil(long y, long m, long d) {
  // Years are counted from March, so a leap day falls at the end of its year, and January and
  // February belong to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 to round down; yoe then
  // stays in 0 ... 399.
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  // Days before a month counted from March: March gives 2 / 5 = 0, April (153 + 2) / 5 = 31. For
  // 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, so doe is 135080 and the result 584388 +
  // 135080 - 719468 = 0.
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil(), with the same March-based years. Day 0 gives yoe 369, doy 306
// and mp 10: January 1, with the year raised from 1969 to 1970.
void civilFromDays(long z, int& year, int& month, int& day) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(y + (month <= 2));
}

int daysInMonth(int year, int month) {
  static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : lengths[std::clamp(month, 1, 12) - 1];
}

std::string twoDigits(long v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// Adapter through which the picker view asks for its wheels and reports turns. owner is a plain
// pointer that the DatePicker sets in its constructor and clears in its destructor; an adapter
// still held after that answers with no components and ignores turns.
struct DatePicker::Wheels : Object, PickerViewDataSource, PickerViewDelegate {
  DatePicker* owner = nullptr;
  long numberOfComponentsInPickerView(PickerView&) override { return owner ? long(owner->kinds().size()) : 0; }
  long numberOfRowsInComponent(PickerView&, long component) override {
    if (!owner) return 0;
    auto k = owner->kinds();
    return component >= 0 && component < long(k.size()) ? owner->rowsOf(k[size_t(component)]) : 0;
  }
  std::optional<double> widthForComponent(PickerView&, long component) override {
    if (!owner) return std::nullopt;
    auto k = owner->kinds();
    if (component < 0 || component >= long(k.size())) return std::nullopt;
    switch (k[size_t(component)]) {
      case Kind::dayOfRange: return 130;
      case Kind::month: return 130;
      case Kind::day: return 50;
      case Kind::year: return 80;
      case Kind::hour:
      case Kind::minute: return owner->mode_ == DatePickerMode::dateAndTime ? 60 : 80;
      default: return std::nullopt;
    }
  }
  std::optional<std::string> titleForRow(PickerView&, long row, long component) override {
    return owner ? std::optional(owner->titleForRow(row, component)) : std::nullopt;
  }
  void didSelectRow(PickerView&, long, long) override {
    if (owner) owner->userTurned();
  }
};

DatePicker::DatePicker() : wheels_(makeRef<Wheels>()) { wheels_->owner = this; }
DatePicker::~DatePicker() { wheels_->owner = nullptr; }

void DatePicker::initWithFrame(Rect frame) {
  if (frame.size.width <= 0 && frame.size.height <= 0)
    frame.size = {PickerView::kNaturalWidth, PickerView::kNaturalHeight};
  Control::initWithFrame(frame);
  // Drops the seconds (125 s becomes 120 s). Otherwise a turn that ends on the rows it started
  // from would still differ by the seconds, which userTurned() clears in the modes with a time,
  // and send value-changed.
  date_ = Date(std::floor(Date::now().timeIntervalSince1970() / 60) * 60);
  picker_ = View::make<PickerView>(bounds());
  picker_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  picker_->setShowsSelectionIndicator(true);
  addSubview(picker_);
  picker_->setDataSource(wheels_);
  picker_->setDelegate(wheels_);
  reload(false);
}

// The order is the component order: a wheel's index in this list is its component number in the
// picker.
std::vector<DatePicker::Kind> DatePicker::kinds() const {
  switch (mode_) {
    case DatePickerMode::time: return {Kind::hour, Kind::minute};
    case DatePickerMode::date: return {Kind::month, Kind::day, Kind::year};
    case DatePickerMode::dateAndTime: return {Kind::dayOfRange, Kind::hour, Kind::minute};
    case DatePickerMode::countDownTimer: return {Kind::countHours, Kind::countMinutes};
  }
  return {};
}

long DatePicker::rowsOf(Kind kind) const {
  switch (kind) {
    case Kind::hour:
    case Kind::countHours: return 24;
    case Kind::minute:
    // Exact, since the interval is a divisor of 60: 15 gives 4 rows, for 0, 15, 30 and 45.
    case Kind::countMinutes: return 60 / minuteInterval_;
    case Kind::month: return 12;
    case Kind::day: return 31;
    case Kind::year: return lastYear_ - firstYear_ + 1;
    case Kind::dayOfRange: return dayRows_;
  }
  return 0;
}

std::string DatePicker::titleForRow(long row, long component) const {
  auto k = kinds();
  if (component < 0 || component >= long(k.size()) || row < 0 || row >= rowsOf(k[size_t(component)])) return {};
  switch (k[size_t(component)]) {
    case Kind::hour: return twoDigits(row);
    case Kind::minute: return twoDigits(row * minuteInterval_);
    case Kind::month: return kMonths[row];
    case Kind::day: return std::to_string(row + 1);
    case Kind::year: return std::to_string(firstYear_ + row);
    case Kind::countHours: return std::to_string(row) + (row == 1 ? " hour" : " hours");
    case Kind::countMinutes: return std::to_string(row * minuteInterval_) + " min";
    case Kind::dayOfRange: {
      long day = firstDay_ + row;
      if (day == dayNumber(Date::now())) return "Today";
      int y, m, d;
      civilFromDays(day, y, m, d);
      // The remainder can be negative before 1970, hence the added 7: day -1 gives (-1 + 7 + 4) %
      // 7 = 3, a Wednesday.
      long weekday = ((day % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday
      return std::string(kShortDays[weekday]) + " " + kShortMonths[m - 1] + " " + std::to_string(d);
    }
  }
  return {};
}

DatePicker::Fields DatePicker::fieldsOf(Date date) const {
  Fields f;
  double t = date.timeIntervalSince1970();
  if (timeZoneOffset_) {
    double local = t + *timeZoneOffset_;
    // Floor, not truncation, so times before 1970 land in the right day: t = 0 with an offset of
    // -3600 gives days -1 and rest 82800, which is 23:00 on 1969-12-31.
    double days = std::floor(local / 86400);
    double rest = local - days * 86400;
    civilFromDays(long(days), f.year, f.month, f.day);
    f.hour = int(rest / 3600);
    f.minute = int(std::fmod(rest, 3600) / 60);
    f.second = rest - f.hour * 3600 - f.minute * 60;
    return f;
  }
  std::time_t whole = std::time_t(std::floor(t));
  std::tm tm{};
  localtime_r(&whole, &tm);
  f.year = tm.tm_year + 1900;
  f.month = tm.tm_mon + 1;
  f.day = tm.tm_mday;
  f.hour = tm.tm_hour;
  f.minute = tm.tm_min;
  f.second = tm.tm_sec + (t - std::floor(t));
  return f;
}

Date DatePicker::dateOf(const Fields& f) const {
  if (timeZoneOffset_)
    return Date(double(daysFromCivil(f.year, f.month, f.day)) * 86400 + f.hour * 3600 + f.minute * 60 + f.second -
                *timeZoneOffset_);
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = int(std::floor(f.second));
  tm.tm_isdst = -1;
  std::time_t whole = std::mktime(&tm);
  return Date(double(whole) + (f.second - std::floor(f.second)));
}

long DatePicker::dayNumber(Date date) const {
  Fields f = fieldsOf(date);
  return daysFromCivil(f.year, f.month, f.day);
}

Date DatePicker::clampedToRange(Date date) const {
  if (minimumDate_ && date < *minimumDate_) date = *minimumDate_;
  if (maximumDate_ && date > *maximumDate_) date = *maximumDate_;
  return date;
}

void DatePicker::setDatePickerMode(DatePickerMode mode) {
  checkMainThread("DatePicker::setDatePickerMode");
  if (mode == mode_) return;
  mode_ = mode;
  reload(false);
}

void DatePicker::setDate(Date date, bool animated) {
  checkMainThread("DatePicker::setDate");
  date_ = clampedToRange(date);
  long day = dayNumber(date_);
  // The day wheel covers only the window built by the last reload(), so a day outside it needs a
  // new window, and the wheels go there without animation.
  if (mode_ == DatePickerMode::dateAndTime && (day < firstDay_ || day >= firstDay_ + dayRows_)) {
    reload(false);
    return;
  }
  int year = fieldsOf(date_).year;
  if (mode_ == DatePickerMode::date && (year < firstYear_ || year > lastYear_)) {
    reload(false);
    return;
  }
  showValue(animated);
}

void DatePicker::setMinimumDate(std::optional<Date> date) {
  minimumDate_ = date;
  rangeChanged();
}

void DatePicker::setMaximumDate(std::optional<Date> date) {
  maximumDate_ = date;
  rangeChanged();
}

void DatePicker::rangeChanged() {
  date_ = clampedToRange(date_);
  reload(false);
}

void DatePicker::setMinuteInterval(int minutes) {
  // The lower bound is tested first, so 0 never reaches the modulo. 15 is kept, while 7 and 60
  // become 1. date_ is not rounded: at 15, a stored 10:17 stays and the wheel shows 15.
  minuteInterval_ = minutes >= 1 && minutes <= 30 && 60 % minutes == 0 ? minutes : 1;
  reload(false);
}

void DatePicker::setCountDownDuration(double seconds) {
  checkMainThread("DatePicker::setCountDownDuration");
  countDown_ = std::clamp(seconds, 0.0, kMaximumCountDown);
  showValue(false);
}

void DatePicker::setTimeZoneOffset(std::optional<int> seconds) {
  timeZoneOffset_ = seconds;
  reload(false);
}

void DatePicker::reload(bool animated) {
  // Setters may run before initWithFrame() has made the picker; the reload() there then picks up
  // the mode and interval they stored.
  if (!picker_) return;
  if (minimumDate_ && maximumDate_ && *maximumDate_ < *minimumDate_) maximumDate_ = minimumDate_;
  firstYear_ = minimumDate_ ? fieldsOf(*minimumDate_).year : 1;
  lastYear_ = maximumDate_ ? fieldsOf(*maximumDate_).year : 9999;
  long shown = dayNumber(date_);
  // Without limits the window reaches 1000 days either side of the stored date: day 16000 gives
  // rows for 15000 ... 17000, 2001 in all. A user's turn does not move the window; only a reload
  // does.
  long first = minimumDate_ ? dayNumber(*minimumDate_) : shown - kDayWindow;
  long last = maximumDate_ ? dayNumber(*maximumDate_) : shown + kDayWindow;
  firstDay_ = first;
  dayRows_ = std::max(1L, last - first + 1);
  // The year and day windows must be set by now, because the picker's questions about rows and
  // titles are answered from them.
  picker_->reloadAllComponents();
  showValue(animated);
}

void DatePicker::showValue(bool animated) {
  if (!picker_) return;
  auto k = kinds();
  Fields f = fieldsOf(date_);
  // 5430 s is 90 minutes: hour row 1 and, at an interval of 15, minute row 30 / 15 = 2.
  long countMinutes = long(countDown_) / 60;
  for (size_t c = 0; c < k.size(); ++c) {
    long row = 0;
    switch (k[c]) {
      case Kind::hour: row = f.hour; break;
      case Kind::minute: row = f.minute / minuteInterval_; break;
      case Kind::month: row = f.month - 1; break;
      case Kind::day: row = f.day - 1; break;
      case Kind::year: row = f.year - firstYear_; break;
      case Kind::dayOfRange: row = dayNumber(date_) - firstDay_; break;
      case Kind::countHours: row = countMinutes / 60; break;
      case Kind::countMinutes: row = (countMinutes % 60) / minuteInterval_; break;
    }
    if (picker_->selectedRowInComponent(long(c)) != row) picker_->selectRow(row, long(c), animated);
  }
}

void DatePicker::userTurned() {
  // Keeps the picker alive until the end, as an action may drop the last other reference to it.
  Ref<View> keep = selfView();
  auto k = kinds();
  auto rowOf = [&](Kind kind) {
    for (size_t c = 0; c < k.size(); ++c)
      if (k[c] == kind) return picker_->selectedRowInComponent(long(c));
    return 0L;
  };
  if (mode_ == DatePickerMode::countDownTimer) {
    double d = double(rowOf(Kind::countHours) * 3600 + rowOf(Kind::countMinutes) * minuteInterval_ * 60);
    if (d == 0) d = minuteInterval_ * 60;
    bool changed = d != countDown_;
    countDown_ = d;
    showValue(true);
    // Sent last, so an action reads the new duration and finds the wheels already set to it.
    if (changed) sendActionsForControlEvents(kControlEventValueChanged);
    return;
  }
  // Starts from the stored date, so what the mode has no wheel for is kept, such as the day in
  // time mode.
  Fields f = fieldsOf(date_);
  switch (mode_) {
    case DatePickerMode::time:
      f.hour = int(rowOf(Kind::hour));
      f.minute = int(rowOf(Kind::minute)) * minuteInterval_;
      f.second = 0;
      break;
    case DatePickerMode::date:
      f.month = int(rowOf(Kind::month)) + 1;
      f.year = firstYear_ + int(rowOf(Kind::year));
      // Month and year must be set first, as they decide the limit: row 30 (the 31st) with
      // February 2023 gives min(31, 28) = 28.
      f.day = std::min(int(rowOf(Kind::day)) + 1, daysInMonth(f.year, f.month));
      break;
    case DatePickerMode::dateAndTime:
      civilFromDays(firstDay_ + rowOf(Kind::dayOfRange), f.year, f.month, f.day);
      f.hour = int(rowOf(Kind::hour));
      f.minute = int(rowOf(Kind::minute)) * minuteInterval_;
      f.second = 0;
      break;
    case DatePickerMode::countDownTimer: break;
  }
  Date chosen = clampedToRange(dateOf(f));
  // With the date already at a minimum of 10:30, a turn to 10:00 is clamped back to 10:30: nothing
  // is sent, yet showValue() still turns the wheels back.
  bool changed = chosen != date_;
  date_ = chosen;
  showValue(true);
  if (changed) sendActionsForControlEvents(kControlEventValueChanged);
}

void DatePicker::layoutSubviews() {
  Control::layoutSubviews();
  picker_->setFrame(bounds());
}

Size DatePicker::sizeThatFits(Size) const { return {PickerView::kNaturalWidth, PickerView::kNaturalHeight}; }

void DatePicker::describeAttributes(std::vector<std::string>& out) const {
  Control::describeAttributes(out);
  static constexpr const char* names[] = {"time", "date", "dateAndTime", "countDownTimer"};
  out.push_back(std::string("mode=") + names[int(mode_)]);
  if (mode_ == DatePickerMode::countDownTimer) out.push_back("countDown=" + formatNumber(countDown_));
  else out.push_back("date=" + date_.iso8601(false));
  if (minuteInterval_ != 1) out.push_back("interval=" + std::to_string(minuteInterval_));
  if (minimumDate_) out.push_back("min=" + minimumDate_->iso8601(false));
  if (maximumDate_) out.push_back("max=" + maximumDate_->iso8601(false));
}

}  // namespace platform::ui
