#include "core/DateEdit.h"

#include <charconv>
#include <cstdio>

#include "core/AppState.h"
#include "core/Clock.h"

namespace mv {
namespace {

// Day numbers count days from 1 January of year 1 (day 1); dates are YYYYMMDD integers.
int32_t YmdToDays(int month, int day, int year) {
  if (year < 1 || month < 1 || month > 12 || day < 1) return 0;
  static const int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int length = kLength[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > length) return 0;
  int y = year + 4800, m = month - 3;
  if (month < 3) {
    m = month + 9;
    --y;
  }
  int c = y / 100, r = y - 100 * c;
  return 146097 * c / 4 + 1461 * r / 4 + (153 * m + 2) / 5 + day - 1753470;
}

int32_t DaysToDateInt(int32_t n) {
  int64_t j = static_cast<int64_t>(n) + 1721425;
  int64_t a = 4 * j + 128179, b = a / 146097, c = (a % 146097) / 4;
  int64_t d = (4 * c + 3) / 1461, e = ((4 * c + 3) % 1461) / 4;
  int64_t m = (5 * e + 2) / 153;
  int64_t day = ((5 * e + 2) % 153) / 5 + 1;
  int64_t month = m < 10 ? m + 3 : m - 9;
  int64_t year = 100 * b + d - 4800 + (m >= 10 ? 1 : 0);
  return static_cast<int32_t>(year * 10000 + month * 100 + day);
}

int32_t DateIntToDays(int32_t date) {
  if (date < 10000000 || date > 99999999) return 0;
  return YmdToDays(date / 100 % 100, date % 100, date / 10000);
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool ReadNumber(const std::string& s, int64_t& value) {
  if (!AllDigits(s) || s.size() > 9) return false;
  std::from_chars(s.data(), s.data() + s.size(), value);
  return true;
}

bool StartsWithToday(const std::string& text) {
  if (text.size() < 5) return false;
  static const char kToday[] = "today";
  for (int i = 0; i < 5; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kToday[i]) return false;
  }
  return true;
}

// The day of a TODAY form: 0 when the number after "+" or "-" is not all digits.
int32_t TodayFormDays(const std::string& text, int32_t today) {
  if (text.size() == 5 || (text[5] != '+' && text[5] != '-')) return today;
  int64_t offset = 0;
  if (!ReadNumber(text.substr(6), offset)) return 0;
  return static_cast<int32_t>(text[5] == '+' ? today + offset : today - offset);
}

// A TODAY form or a slash date in the user's order; 0 when invalid.
int32_t ParseDateText(const std::string& text, int32_t today) {
  if (text.size() < 5) return 0;
  if (StartsWithToday(text)) return TodayFormDays(text, today);
  int64_t parts[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t slash = text.find('/', start);
    if ((i < 2) != (slash != std::string::npos)) return 0;
    std::string part = text.substr(start, i < 2 ? slash - start : std::string::npos);
    if (!ReadNumber(part, parts[i])) return 0;
    start = slash + 1;
  }
  int64_t year = parts[2];
  if (year < 100) year += year >= 50 ? 1900 : 2000;
  int64_t month = DayFirstDates.load() ? parts[1] : parts[0];
  int64_t day = DayFirstDates.load() ? parts[0] : parts[1];
  if (month > 12 || day > 31 || year > 9999) return 0;
  return YmdToDays(static_cast<int>(month), static_cast<int>(day), static_cast<int>(year));
}

}  // namespace

DateEditState SetupDateEditState(int32_t value, int relative, int32_t todayDayNumber) {
  DateEditState state;
  if (relative && value < 1000) {
    state.mode = DATE_EDIT_RELATIVE;
    state.dayNumber = todayDayNumber + value;
    return state;
  }
  state.mode = (relative || value == 0) ? DATE_EDIT_TYPED : DATE_EDIT_PICTURE;
  int32_t days = DateIntToDays(value);
  state.dayNumber = days ? days : todayDayNumber;
  return state;
}

int DateEditTyped(DateEditState& state, const std::string& text, int32_t todayDayNumber) {
  if (StartsWithToday(text) && state.mode != DATE_EDIT_PICTURE) {
    state.mode = DATE_EDIT_RELATIVE;
    int32_t days = TodayFormDays(text, todayDayNumber);
    if (days) state.dayNumber = days;
    return days ? 0 : 1;
  }
  int32_t days = ParseDateText(text, todayDayNumber);
  if (!days) return 1;
  state.dayNumber = days;
  if (state.mode != DATE_EDIT_PICTURE) state.mode = DATE_EDIT_TYPED;
  return 0;
}

std::string DateEditText(const DateEditState& state, int32_t todayDayNumber) {
  char text[32];
  if (state.mode == DATE_EDIT_RELATIVE) {
    int32_t offset = state.dayNumber - todayDayNumber;
    if (offset == 0) return "TODAY";
    std::snprintf(text, sizeof text, offset > 0 ? "TODAY+%d" : "TODAY-%d", offset > 0 ? offset : -offset);
    return text;
  }
  int32_t date = DaysToDateInt(state.dayNumber);
  int year = date / 10000, month = date / 100 % 100, day = date % 100;
  bool dayFirst = DayFirstDates.load() != 0;
  if (state.mode == DATE_EDIT_PICTURE) {
    if (dayFirst)
      std::snprintf(text, sizeof text, "%d/%02d/%04d", day, month, year);
    else
      std::snprintf(text, sizeof text, "%d/%02d/%04d", month, day, year);
  } else {
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", dayFirst ? day : month, dayFirst ? month : day,
                  year);
  }
  return text;
}

int32_t ReadDateEditValue(const DateEditState& state, int32_t todayDayNumber) {
  if (state.mode == DATE_EDIT_RELATIVE) return state.dayNumber - todayDayNumber;
  return DaysToDateInt(state.dayNumber ? state.dayNumber : todayDayNumber);
}

void DateEditPick(DateEditState& state, int32_t date) {
  int32_t days = DateIntToDays(date);
  if (days) state.dayNumber = days;
}

int32_t DateEditDate(const DateEditState& state) { return DaysToDateInt(state.dayNumber); }

int32_t DateEditTodayDayNumber() { return DateIntToDays(TodayDate()); }

}  // namespace mv
