// Builds bars longer than a day (weeks, months, quarters, years, N-day bars) from daily bars fed
// to it in date order. A bar holds the first non-zero open, the highest high, the lowest
// non-zero low, the last close and open interest and the summed volume, and bears the date of
// its last day. Price files and sector indexes are aggregated by this one class, so that both
// give bars over exactly the same days.
#pragma once

#include <cstdint>

#include "core/LinkList.h"
#include "prices/PriceFile.h"

namespace mv {

class BarAggregator {
 public:
  // `out` receives at most maxBars bars. N-day periodicities need `dates` (not null): empty,
  // it is filled with the first day and the end of every bar but the last; filled, the bars
  // are cut at its dates. A day whose low is 0 makes the next day's low the bar's low, as the
  // price files have it; with `skipZeroLows` such a day leaves the bar's low alone, as the
  // period() formula has it.
  BarAggregator(int periodicity, Prices* out, int maxBars, LinkList* dates, bool skipZeroLows = false);

  // Adds the next daily bar (its unused field is ignored); false once no further bar fits.
  bool Add(const Prices& day);
  // Emits the bar in progress; returns the number of bars written.
  int Finish();

 private:
  bool Empty() const { return acc_.date == 0; }
  bool EndsPeriod(int32_t day) const;
  void Accumulate(const Prices& r, int32_t day);
  bool Emit();

  int periodicity_;
  bool skipZeroLows_;
  Prices* out_;
  int max_;
  LinkList* dates_;
  int days_per_bar_ = 0;
  bool aligned_ = false;
  int32_t start_ = 0;
  void* pending_ = nullptr;  // the end date of the bar in progress, null when none is left
  Prices acc_{};
  int32_t acc_day_ = 0;
  int days_ = 0;
  int count_ = 0;
};

}  // namespace mv
