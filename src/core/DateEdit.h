// The logic of the program's date fields. A field holds a day and a mode: a date picture in
// the user's day/month order (set up with a fixed date), a date typed by the user, or a date
// relative to today, shown as "TODAY", "TODAY+n" or "TODAY-n". The user's order is the
// program-wide DayFirstDates and today comes from the clock. The window layer keeps one
// DateEditState per field and shows DateEditText.
#pragma once

#include <cstdint>
#include <string>

#include "core/Dates.h"

namespace mv {

constexpr int DATE_EDIT_PICTURE = -1;  // a fixed date shown as a date picture
constexpr int DATE_EDIT_TYPED = 0;     // a fixed date typed by the user
constexpr int DATE_EDIT_RELATIVE = 1;  // a date relative to today

struct DateEditState {
  int mode = DATE_EDIT_TYPED;
  DayNumber dayNumber = 0;  // the field's day; never 0 once set up
};

// Prepares a field. With the relative flag and a value below 1,000 the value is an offset in
// days from today (relative mode); otherwise the value is a DateInt, shown as typed text when
// the relative flag is set or the value is 0, else as a date picture. A value that is not a
// valid date gives today.
DateEditState SetupDateEditState(int32_t value, int relative);

// The user typed a text into the field. "today", "today+n" and "today-n" (any case) switch a
// field that is not a date picture to relative mode (a number with other characters than
// digits leaves the day as it was); any other text, and any text in a date picture, is read as
// a date in the user's order (or a TODAY form) and switches to typed mode outside a picture.
// A text that is no date changes nothing. Returns 0 when the text was taken, 1 when not.
[[nodiscard]] int DateEditTyped(DateEditState& state, const std::string& text);

// What the field shows: "TODAY", "TODAY+n" or "TODAY-n" in relative mode; the date in the
// user's order with two-digit month and day when typed; the date picture ("d/MM/yyyy" day
// first, "M/dd/yyyy" month first) in picture mode.
std::string DateEditText(const DateEditState& state);

// What the field reads back: its DateInt, or in relative mode its offset in days from today.
int32_t ReadDateEditValue(const DateEditState& state);

// The user picked a date (a DateInt) from the field's calendar: the field takes its day and
// keeps its mode. An invalid date changes nothing.
void DateEditPick(DateEditState& state, DateInt date);
// The field's day as a DateInt.
DateInt DateEditDate(const DateEditState& state);

}  // namespace mv
