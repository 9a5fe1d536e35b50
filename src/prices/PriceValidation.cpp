#include "prices/PriceValidation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/CompareDoubles.h"
#include "core/EventSink.h"
#include "core/Dates.h"

namespace mv {

std::atomic<int32_t> ExcessiveChangeFactor{0};
std::atomic<int32_t> MaxMissingPriceDays{0};
std::atomic<int32_t> CheckZeroClosePrices{0};
std::atomic<int32_t> CheckLowNotAtLow{0};
std::atomic<int32_t> CheckHighNotAtHigh{0};

namespace {

bool IsZeroPrice(double x) { return CompareDoubles(x, 0) == 0; }

// Same prices, volume and open interest, compared exactly (the date is compared by the caller).
template <typename Bar>
bool ExactlyEqual(const Bar& a, const Bar& b) {
  return a.open == b.open && a.high == b.high && a.low == b.low && a.close == b.close && a.volume == b.volume &&
         a.openInterest == b.openInterest;
}

// Calendar days missing between two dates (the later one valid): within one month the day
// numbers differ as the days of the month do, so only a change of month needs them.
int64_t MissingDaysBetween(int32_t previous, int32_t date) {
  if (previous / 100 == date / 100) return static_cast<int64_t>(date) - previous - 1;
  return static_cast<int64_t>(DateIntToDayNumber(date)) - DateIntToDayNumber(previous) - 1;
}

// The four prices of a bar in pairs, open and high, low and close, as doubles (the single
// precision of a record widens exactly).
using PricePair = double __attribute__((vector_size(16)));
using PairMask = long long __attribute__((vector_size(16)));
static_assert(offsetof(Prices, high) == offsetof(Prices, open) + 8);
static_assert(offsetof(Prices, close) == offsetof(Prices, low) + 8);
static_assert(offsetof(PriceRecord, close) == offsetof(PriceRecord, open) + 12);
inline void LoadPairs(const Prices& bar, PricePair& openHigh, PricePair& lowClose) {
  const char* bytes = reinterpret_cast<const char*>(&bar);
  std::memcpy(&openHigh, bytes + offsetof(Prices, open), sizeof openHigh);
  std::memcpy(&lowClose, bytes + offsetof(Prices, low), sizeof lowClose);
}
inline void LoadPairs(const PriceRecord& record, PricePair& openHigh, PricePair& lowClose) {
  using FloatQuad = float __attribute__((vector_size(16)));
  FloatQuad prices;
  std::memcpy(&prices, reinterpret_cast<const char*>(&record) + offsetof(PriceRecord, open), sizeof prices);
  openHigh = __builtin_convertvector(__builtin_shufflevector(prices, prices, 0, 1), PricePair);
  lowClose = __builtin_convertvector(__builtin_shufflevector(prices, prices, 2, 3), PricePair);
}

// Whether any lane of a comparison's result is set.
inline bool AnySet(PairMask mask) {
#if defined(__SSE2__)
  return __builtin_ia32_movmskpd(reinterpret_cast<PricePair>(mask)) != 0;
#else
  return (mask[0] | mask[1]) != 0;
#endif
}

// The prices that changed from p to n beyond the factor, in either direction: bit 0 open, 1
// high, 2 low, 3 close. Two prices at a time and without branches: prices move up and down at
// random, so a branch per price would be mispredicted half the time.
inline unsigned ExcessiveChanges(PricePair p0, PricePair p1, PricePair n0, PricePair n1, double factor) {
  const PricePair f = {factor, factor};
  const PairMask m0 = ((p0 < n0) & (p0 * f < n0)) | ((p0 > n0) & (n0 * f < p0));
  const PairMask m1 = ((p1 < n1) & (p1 * f < n1)) | ((p1 > n1) & (n1 * f < p1));
  if (!AnySet(m0 | m1)) return 0;
  return static_cast<unsigned>((m0[0] != 0) | (m0[1] != 0) << 1 | (m1[0] != 0) << 2 | (m1[1] != 0) << 3);
}
template <typename Bar>
unsigned ExcessiveChanges(const Bar& previous, const Bar& bar, double factor) {
  PricePair p0, p1, n0, n1;
  LoadPairs(previous, p0, p1);
  LoadPairs(bar, n0, n1);
  return ExcessiveChanges(p0, p1, n0, n1, factor);
}

// True when the low lies above the close or the open, or the high below either: only then can
// the low and high checks find anything.
inline bool LowOrHighOutside(PricePair openHigh, PricePair lowClose) {
  const PricePair closeOpen = {lowClose[1], openHigh[0]};
  const PricePair lows = {lowClose[0], lowClose[0]};
  const PricePair highs = {openHigh[1], openHigh[1]};
  return AnySet((lows > closeOpen) | (highs < closeOpen));
}
template <typename Bar>
bool LowOrHighOutside(const Bar& bar) {
  PricePair openHigh, lowClose;
  LoadPairs(bar, openHigh, lowClose);
  return LowOrHighOutside(openHigh, lowClose);
}

// The last day of the month of a calendar date, as a date.
int32_t LastDayOfMonth(int32_t date) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int32_t year = date / 10000, month = date / 100 % 100;
  int32_t last = kDays[month - 1];
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) last = 29;
  return date / 100 * 100 + last;
}

// The price checks the settings turn on.
struct SeriesChecks {
  double factor;
  int32_t maxMissing;
  bool zeroClose;
  bool lowCheck;
  bool highCheck;
};

// The end of the usual run from bar i: bars later in the month of the bar before them that pass
// every check with nothing to look at twice. The first bar that may not leaves the run and
// takes the full way. (A month end is only known after a bar dated inside the range.)
template <typename Bar>
inline int32_t PassingRunEnd(const Bar* bars, int32_t i, int32_t n, int32_t monthEnd, const SeriesChecks& k) {
  int32_t j = i;
  PricePair p0, p1, n0, n1;
  LoadPairs(bars[i - 1], p0, p1);
  for (; j < n; ++j, p0 = n0, p1 = n1) {
    const int32_t d = bars[j].date, previous = bars[j - 1].date;
    if (d > monthEnd || d <= previous) break;
    LoadPairs(bars[j], n0, n1);
    if (k.zeroClose && IsZeroPrice(n1[1])) break;
    if (k.factor != 0 && ExcessiveChanges(p0, p1, n0, n1, k.factor) != 0) break;
    if (k.maxMissing > 0 && d - previous - 1 > k.maxMissing) break;
    if ((k.lowCheck || k.highCheck) && LowOrHighOutside(n0, n1)) break;
  }
  return j;
}

// The checks of a bar's prices, once its date has passed: a zero close, an excessive change
// from the bar before, too many missing days, a low above or a high below the other prices.
// The first finding sets `code`, `errorDate` and (missing days) `gap`.
template <typename Bar>
inline void CheckBarPrices(Bar* bars, int32_t i, bool sameMonth, const SeriesChecks& k, int32_t& code,
                           int32_t& errorDate, int32_t& gap) {
  const Bar& bar = bars[i];
  const int32_t date = bar.date;
  const double factor = k.factor;
  const int32_t maxMissing = k.maxMissing;
  const bool zeroClose = k.zeroClose;
  const bool lowCheck = k.lowCheck;
  const bool highCheck = k.highCheck;
  if (code == 0 && zeroClose && IsZeroPrice(bar.close)) {
    code = PRICE_CHECK_ZERO_CLOSE;
    errorDate = date;
  }
  if (code == 0 && i > 0) {
    const Bar& prev = bars[i - 1];
    if (factor != 0) {
      // Each field on its own; when several fail, the last one tested stands.
      const unsigned fails = ExcessiveChanges(prev, bar, factor);
      if (fails != 0) {
        code = PRICE_CHECK_OPEN_CHANGE + (31 - __builtin_clz(fails));
        errorDate = date;
      }
    }
    if (code == 0 && maxMissing > 0) {
      const int64_t missing =
          sameMonth ? int64_t{date} - prev.date - 1 : MissingDaysBetween(prev.date, date);
      if (missing > maxMissing) {
        code = PRICE_CHECK_MISSING_DAYS;
        errorDate = date;
        gap = static_cast<int32_t>(std::min<int64_t>(missing, INT32_MAX));
      }
    }
  }
  // A low at or below a price (or a high at or above it) never compares above (below) it, so
  // the tolerant comparisons are made only for the rare bar where they might.
  const bool outside = code == 0 && (lowCheck || highCheck) && LowOrHighOutside(bar);
  if (outside && lowCheck && bar.low != 0) {
    if ((bar.low > bar.close && CompareDoublesCoarse(bar.low, bar.close) > 0) ||
        (bar.low > bar.open && CompareDoublesCoarse(bar.low, bar.open) > 0 && !IsZeroPrice(bar.open))) {
      code = PRICE_CHECK_LOW_NOT_LOW;
      errorDate = date;
    }
  }
  if (outside && code == 0 && highCheck && bar.high != 0) {
    if ((bar.high < bar.close && CompareDoublesCoarse(bar.high, bar.close) < 0) ||
        (bar.high < bar.open && CompareDoublesCoarse(bar.high, bar.open) < 0 && !IsZeroPrice(bar.open))) {
      code = PRICE_CHECK_HIGH_NOT_HIGH;
      errorDate = date;
    }
  }
}

// The checks in one pass. Clean series are the rule, so a bar later in the same month as the
// bar before it takes a short way: its date is a calendar date, is in sequence, and its gap is
// the difference of the days.
template <typename Bar>
int32_t ValidateSeries(Bar* bars, int32_t* countInOut, int32_t* codeOut, int32_t* dateOut, int32_t* gapOut,
                       bool logSequence) {
  int32_t code = 0, errorDate = 0, gap = 0;
  auto finish = [&]() {
    if (codeOut) *codeOut = code;
    if (dateOut) *dateOut = errorDate;
    if (gapOut) *gapOut = gap;
    return code;
  };
  if (!countInOut) return finish();
  if (!bars || *countInOut <= 0) {
    *countInOut = 0;
    return finish();
  }

  const SeriesChecks checks{static_cast<double>(ExcessiveChangeFactor.load()), MaxMissingPriceDays.load(),
                            CheckZeroClosePrices.load() != 0, CheckLowNotAtLow.load() != 0,
                            CheckHighNotAtHigh.load() != 0};

  int32_t n = *countInOut;
  int32_t first = -1, last = -1;
  // The last day of the month of the bar just checked, while the checks have found nothing; 0
  // after a bar passed over or a finding.
  int32_t monthEnd = 0;
  for (int32_t i = 0; i < n;) {
    Bar& bar = bars[i];
    const int32_t date = bar.date;
    if (date < PRICE_FIRST_ACCEPTED_DATE || date > PRICE_LAST_ACCEPTED_DATE) {
      monthEnd = 0;
      ++i;
      continue;
    }
    if (monthEnd != 0) {
      const int32_t j = PassingRunEnd(bars, i, n, monthEnd, checks);
      if (j > i) {
        last = j - 1;
        i = j;
        continue;
      }
    }
    const bool sameMonth = code == 0 && i > 0 && date <= monthEnd && date > bars[i - 1].date;
    if (!sameMonth) {
      if (IsInvalidDateInt(date)) {
        code = PRICE_CHECK_INVALID_DATE;
        errorDate = date;
      }
      if (code == 0 && i > 0) {
        const Bar& prev = bars[i - 1];
        if (date < prev.date) {
          code = PRICE_CHECK_OUT_OF_SEQUENCE;
          errorDate = date;
          if (logSequence) {
            LogEvent(1, "Dates: x=" + std::to_string(date) + " x-1=" + std::to_string(prev.date));
          }
        } else if (date == prev.date) {
          if (ExactlyEqual(bar, prev)) {
            // An exact repeat: drop it and look at the bar that moves into its place.
            std::copy(bars + i + 1, bars + n, bars + i);
            bars[n - 1] = Bar{};
            --n;
            continue;
          }
          code = PRICE_CHECK_DUPLICATE_DATE;
          errorDate = date;
        }
      }
    }
    CheckBarPrices(bars, i, sameMonth, checks, code, errorDate, gap);
    if (code != 0) {
      monthEnd = 0;
    } else if (!sameMonth) {
      monthEnd = LastDayOfMonth(date);
    }
    if (first < 0) first = i;
    last = i;
    ++i;
  }

  // Keep the span from the first to the last bar dated inside the accepted range.
  if (first < 0) {
    *countInOut = 0;
  } else {
    if (first > 0) std::copy(bars + first, bars + last + 1, bars);
    *countInOut = last - first + 1;
  }
  return finish();
}

}  // namespace

int32_t ValidatePriceBars(Prices* bars, int32_t* count, int32_t* errorCode, int32_t* errorDate, int32_t* gapDays) {
  return ValidateSeries(bars, count, errorCode, errorDate, gapDays, false);
}

int32_t ValidatePriceRecords(PriceRecord* records, int32_t* count, int32_t* errorCode, int32_t* errorDate,
                             int32_t* gapDays) {
  return ValidateSeries(records, count, errorCode, errorDate, gapDays, true);
}

}  // namespace mv
