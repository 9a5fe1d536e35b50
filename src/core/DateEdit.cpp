/*
 * Turns a field's setup value, typed text and calendar picks into a DateEditState, and that state
 * back into text and a read-back value. Every function works on the stored day number, so a
 * relative field keeps its day and its TODAY offset is worked out against the clock on each call.
 */
#include "core/DateEdit.h"

#include <cstdio>

#include "core/AppState.h"

namespace mv {

DateEditState SetupDateEditState(int32_t value, int relative) {
  DateEditState state;
  DayNumber today = TodayDayNumber();
  // With the flag, a value of 7 gives today plus 7 days; a value of 1000 or more is read as a
  // DateInt.
  if (relative && value < 1000) {
    state.mode = DATE_EDIT_RELATIVE;
    state.dayNumber = today + value;
    return state;
  }
  state.mode = (relative || value == 0) ? DATE_EDIT_TYPED : DATE_EDIT_PICTURE;
  DayNumber days = DateIntToDayNumber(value);
  state.dayNumber = days ? days : today;
  return state;
}

int DateEditTyped(DateEditState& state, const std::string& text) {
  int32_t offset = 0;
  bool valid = false;
  if (state.mode != DATE_EDIT_PICTURE && ParseTodayForm(text, offset, valid)) {
    state.mode = DATE_EDIT_RELATIVE;
    // The mode is already relative at this point, even though the day stays as it was.
    if (!valid) return 1;
    state.dayNumber = TodayDayNumber() + offset;
    return 0;
  }
  DayNumber days = ParseDateTextToDayNumber(text);
  if (!days) return 1;
  state.dayNumber = days;
  if (state.mode != DATE_EDIT_PICTURE) state.mode = DATE_EDIT_TYPED;
  return 0;
}

std::string DateEditText(const DateEditState& state) {
  // A field set up as TODAY shows TODAY-1 once the clock passes to the next day, because the
  // offset is taken from the stored day.
  if (state.mode == DATE_EDIT_RELATIVE) return FormatTodayForm(state.dayNumber - TodayDayNumber());
  DateInt date = DayNumberToDateInt(state.dayNumber);
  int order = DayFirstDates.load() == 1 ? 1 : 0;
  if (state.mode != DATE_EDIT_PICTURE) return FormatDateInt(order, date);
  int year = 0, month = 0, day = 0;
  // A value that is not a date gives 0 for each part.
  (void)DateIntToYmd(date, year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%d/%02d/%04d", order ? day : month, order ? month : day, year);
  return text;
}

int32_t ReadDateEditValue(const DateEditState& state) {
  DayNumber today = TodayDayNumber();
  if (state.mode == DATE_EDIT_RELATIVE) return state.dayNumber - today;
  return DayNumberToDateInt(state.dayNumber ? state.dayNumber : today);
}

void DateEditPick(DateEditState& state, DateInt date) {
  DayNumber days = DateIntToDayNumber(date);
  if (days) state.dayNumber = days;
}

DateInt DateEditDate(const DateEditState& state) { return DayNumberToDateInt(state.dayNumber); }

}  // namespace mv
