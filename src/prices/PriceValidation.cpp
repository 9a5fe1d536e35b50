#include "prices/PriceValidation.h"

#include <algorithm>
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

// A change from p to n beyond the factor, in either direction.
bool ExcessiveChange(double p, double n, double factor) {
  return (p < n && p * factor < n) || (p > n && n * factor < p);
}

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

  const double factor = ExcessiveChangeFactor.load();
  const int32_t maxMissing = MaxMissingPriceDays.load();
  const bool zeroClose = CheckZeroClosePrices.load() != 0;
  const bool lowCheck = CheckLowNotAtLow.load() != 0;
  const bool highCheck = CheckHighNotAtHigh.load() != 0;

  int32_t n = *countInOut;
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < n;) {
    Bar& bar = bars[i];
    if (bar.date < PRICE_FIRST_ACCEPTED_DATE || bar.date > PRICE_LAST_ACCEPTED_DATE) {
      ++i;
      continue;
    }
    if (DateIntToDayNumber(bar.date) == 0) {
      code = PRICE_CHECK_INVALID_DATE;
      errorDate = bar.date;
    }
    if (code == 0 && i > 0) {
      const Bar& prev = bars[i - 1];
      if (bar.date < prev.date) {
        code = PRICE_CHECK_OUT_OF_SEQUENCE;
        errorDate = bar.date;
        if (logSequence) {
          LogEvent(1, "Dates: x=" + std::to_string(bar.date) + " x-1=" + std::to_string(prev.date));
        }
      } else if (bar.date == prev.date) {
        if (ExactlyEqual(bar, prev)) {
          // An exact repeat: drop it and look at the bar that moves into its place.
          std::copy(bars + i + 1, bars + n, bars + i);
          bars[n - 1] = Bar{};
          --n;
          continue;
        }
        code = PRICE_CHECK_DUPLICATE_DATE;
        errorDate = bar.date;
      }
    }
    if (code == 0 && zeroClose && IsZeroPrice(bar.close)) {
      code = PRICE_CHECK_ZERO_CLOSE;
      errorDate = bar.date;
    }
    if (code == 0 && i > 0) {
      const Bar& prev = bars[i - 1];
      if (factor != 0) {
        // Each field on its own; when several fail, the last one tested stands.
        const double fields[4][2] = {{prev.open, bar.open}, {prev.high, bar.high}, {prev.low, bar.low},
                                     {prev.close, bar.close}};
        for (int f = 0; f < 4; ++f) {
          if (ExcessiveChange(fields[f][0], fields[f][1], factor)) {
            code = PRICE_CHECK_OPEN_CHANGE + f;
            errorDate = bar.date;
          }
        }
      }
      if (code == 0 && maxMissing > 0) {
        int64_t missing = static_cast<int64_t>(DateIntToDayNumber(bar.date)) - DateIntToDayNumber(prev.date) - 1;
        if (missing > maxMissing) {
          code = PRICE_CHECK_MISSING_DAYS;
          errorDate = bar.date;
          gap = static_cast<int32_t>(std::min<int64_t>(missing, INT32_MAX));
        }
      }
    }
    if (code == 0 && lowCheck && bar.low != 0) {
      if (CompareDoublesCoarse(bar.low, bar.close) > 0 ||
          (CompareDoublesCoarse(bar.low, bar.open) > 0 && !IsZeroPrice(bar.open))) {
        code = PRICE_CHECK_LOW_NOT_LOW;
        errorDate = bar.date;
      }
    }
    if (code == 0 && highCheck && bar.high != 0) {
      if (CompareDoublesCoarse(bar.high, bar.close) < 0 ||
          (CompareDoublesCoarse(bar.high, bar.open) < 0 && !IsZeroPrice(bar.open))) {
        code = PRICE_CHECK_HIGH_NOT_HIGH;
        errorDate = bar.date;
      }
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
