/*
 * Turns daily bars, fed in date order, into longer bars written into the caller's array. Add first
 * decides whether the new day closes the bar in progress, then folds the day into the accumulator
 * with Accumulate. The day closes the bar either by calendar period (EndsPeriod), by the end dates
 * held in the dates list, or by a day count. Emit copies the accumulator out and resets it, and
 * Finish emits the last partial bar. For N-day bars the dates list is either read as cut points or
 * filled as bars are cut.
 */
#include "prices/BarAggregator.h"

#include <cstring>
#include <limits>

#include "core/Dates.h"

namespace mv {
namespace {

// A long bar's summed volume can pass the 32-bit range; it stops at the limit instead of
// wrapping to a negative volume.
int32_t AddVolume(int32_t total, int32_t volume) {
  // The sum is taken in 64 bits and clamped: 2,000,000,000 + 500,000,000 gives 2,147,483,647, not
  // a negative number.
  int64_t sum = static_cast<int64_t>(total) + volume;
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

// A list block starts with an int32 date; a null block, such as the end of the list, reads as 0.
int32_t ListDate(const void* block) {
  int32_t date = 0;
  if (block) std::memcpy(&date, block, sizeof date);
  return date;
}

}  // namespace

BarAggregator::BarAggregator(int periodicity, Prices* out, int maxBars, LinkList* dates, bool skipZeroLows)
    : periodicity_(periodicity), skipZeroLows_(skipZeroLows), out_(out), max_(maxBars), dates_(dates) {
  if (periodicity_ >= PERIOD_FIRST_NDAY) {
    // The number of days in each bar is the periodicity less 3.
    days_per_bar_ = periodicity_ - 3;
    // With stored dates, the first entry is the first day, not a bar end, so pending_ starts at
    // the second entry, the first bar's end.
    aligned_ = dates_->count > 0;
    if (aligned_) {
      start_ = ListDate(LinkListFirst(*dates_));
      pending_ = LinkListNext(*dates_);
    }
  }
}

bool BarAggregator::Add(const Prices& r) {
  int32_t day = DateIntToDayNumber(r.date);
  if (periodicity_ >= PERIOD_FIRST_NDAY) {
    if (aligned_) {
      // The bar is cut once its last day has reached the pending end date; pending then moves on
      // to the next end, or to null after the last one.
      if (!Empty() && pending_ && acc_.date >= ListDate(pending_)) {
        if (!Emit()) return false;
        pending_ = LinkListNext(*dates_);
      }
      // Days before the stored first day, and every day after the last stored end, are dropped, so
      // the bars cover the same days as the run that filled the list.
      if (r.date < start_ || !pending_) return true;
    } else {
      // Fails only when out of memory, which the program does not survive anyway.
      if (dates_->count == 0) (void)LinkListAppend(*dates_, &r.date, sizeof r.date);
      // A bar is cut after N days, or the first bar is cut early once its last day number is a
      // multiple of N.
      if (!Empty() && (days_ == days_per_bar_ || (count_ == 0 && acc_day_ % days_per_bar_ == 0))) {
        // The end date is taken before Emit clears the accumulator.
        int32_t end = acc_.date;
        if (!Emit()) return false;
        (void)LinkListAppend(*dates_, &end, sizeof end);
      }
    }
  } else if (!Empty() && EndsPeriod(day)) {
    // Calendar bars are cut when the new day opens a new period, before that day is added.
    if (!Emit()) return false;
  }
  Accumulate(r, day);
  return true;
}

int BarAggregator::Finish() {
  // If the output is already full, the last bar is dropped and count_ stays as it was.
  if (!Empty()) Emit();
  return count_;
}

bool BarAggregator::EndsPeriod(int32_t day) const {
  switch (periodicity_) {
    case PERIOD_WEEKLY:
      // A new week starts when the weekday does not advance: Monday after Friday gives 1 <= 5.
      return WeekdayOfDayNumber(day) <= WeekdayOfDayNumber(acc_day_);
    case PERIOD_MONTHLY:
      return MonthOfDayNumber(day) != MonthOfDayNumber(acc_day_);
    case PERIOD_QUARTERLY: {
      int month = MonthOfDayNumber(day);
      // The bar is cut only when the month changes into 1, 4, 7 or 10: April after March cuts,
      // February after January does not.
      return month != MonthOfDayNumber(acc_day_) && (month == 1 || month == 4 || month == 7 || month == 10);
    }
    case PERIOD_YEARLY:
      return YearOfDayNumber(day) != YearOfDayNumber(acc_day_);
    default:
      return false;
  }
}

void BarAggregator::Accumulate(const Prices& r, int32_t day) {
  acc_.date = r.date;
  acc_day_ = day;
  // Zero means unset, so the open is the first non-zero open and the high is the first non-zero
  // high.
  if (acc_.open == 0) acc_.open = r.open;
  if (acc_.high == 0 || acc_.high < r.high) acc_.high = r.high;
  // Without skipZeroLows, a day with low 0 sets the bar's low to 0, and the next non-zero low
  // replaces it because 0 counts as unset. With skipZeroLows, that day is ignored for the low.
  if ((r.low != 0 || !skipZeroLows_) && (acc_.low == 0 || acc_.low > r.low)) acc_.low = r.low;
  acc_.close = r.close;
  acc_.openInterest = r.openInterest;
  acc_.volume = AddVolume(acc_.volume, r.volume);
  ++days_;
}

bool BarAggregator::Emit() {
  // The bar stays in the accumulator when it does not fit, and Add then returns false.
  if (count_ >= max_) return false;
  out_[count_++] = acc_;
  // Clearing the date makes Empty() true again.
  acc_ = Prices{};
  acc_day_ = 0;
  days_ = 0;
  return true;
}

}  // namespace mv
