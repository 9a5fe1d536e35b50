#include "analysis/PositionValues.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Keywords.h"
#include "core/Numbers.h"
#include "run/CurrencyRates.h"
#include "run/DayTradeStore.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

// A day's price is looked for in the day's slot and at most nine slots before it.
constexpr int32_t kPriceLookBackSlots = 10;

// The last trading day at or before `dayIndex`; -1 when there is none.
int32_t LastTradingDay(int32_t dayIndex, std::string_view dayFlags) {
  if (dayIndex >= static_cast<int32_t>(dayFlags.size())) dayIndex = static_cast<int32_t>(dayFlags.size()) - 1;
  while (dayIndex >= 0 && dayFlags[static_cast<size_t>(dayIndex)] != '1') --dayIndex;
  return dayIndex;
}

bool SlotHolds(int32_t slot, int32_t ident) { return RunDayTradeStore.FindDayPrice(slot, ident, nullptr) == 0; }

// The close of the position's security on the day, or false when none of the ten slots up to
// it holds one. Loads the security's prices for the rest of the holding period first when the
// day's slot lacks them.
bool PositionClose(const OpenPosition& p, int32_t dayIndex, DayNumber firstDay, HashTable<Etype>* priceCache,
                   double& close) {
  const TradeRecord& t = *p.Trade;
  float c = 0;
  // The day's own close, the common case, is found with one lookup.
  if (RunDayTradeStore.FindDayPrice(dayIndex, t.SymbolIdent, &c) == 0) {
    close = c;
    return true;
  }
  LoadPositionPrices(t.SymbolIdent, firstDay + dayIndex, DateIntToDayNumber(t.Detail.selldate), firstDay, priceCache);
  for (int32_t slot = dayIndex; slot >= 0 && slot > dayIndex - kPriceLookBackSlots; --slot) {
    if (RunDayTradeStore.FindDayPrice(slot, t.SymbolIdent, &c) == 0) {
      close = c;
      return true;
    }
  }
  return false;
}

bool IsShortPosition(const OpenPosition& p) { return IsShort(std::string_view(p.Trade->Detail.ls, 1)) != 0; }

// The price move of a future or forex position in its favour, to 6 decimals.
double PriceMove(const OpenPosition& p, double close) {
  const double d = IsShortPosition(p) ? p.Trade->Detail.adjentry - close : close - p.Trade->Detail.adjentry;
  return RoundToDecimals(d, 6);
}

double ConversionRate(const OpenPosition& p, DayNumber day, double close) {
  const TradeSettings& ts = RunTradeSettings;
  return GetConversionRate(std::string(p.Trade->Symbol, strnlen(p.Trade->Symbol, sizeof p.Trade->Symbol)),
                           ts.AccountCurrency, day, ts.ForexSymbolLayout, IsShortPosition(p), close);
}

bool InClass(const OpenPosition& p, int positionClass) {
  const int32_t kind = p.Trade->Detail.product;
  switch (positionClass) {
    case POSITION_LONG_STOCK:
    case POSITION_SHORT_STOCK:
      return (kind == 0 || kind == 1) && p.Trade->IsShort == positionClass;
    case POSITION_FUTURES:
      return kind == 2;
    case POSITION_FOREX:
      return kind == 3;
    default:
      return false;
  }
}

// Day numbers of price dates, which come in date order: the first of a month is worked out
// once and the days up to the 28th counted from it; later days are worked out in full.
class MonthDayNumbers {
 public:
  DayNumber Of(DateInt date) {
    const int32_t day = date % 100;
    if (day < 1 || day > 28) return DateIntToDayNumber(date);
    const int32_t month = date / 100;
    if (month != month_) {
      month_ = month;
      first_ = DateIntToDayNumber(month * 100 + 1);
    }
    return first_ + day - 1;
  }

 private:
  int32_t month_ = -1;
  DayNumber first_ = 0;
};

// The closes of one security collected on their slots, then stored in one step where the slots
// lack them. One list per thread, kept between loads so that a load allocates nothing.
class SlotCloses {
 public:
  SlotCloses(int32_t ident, DayNumber firstDay) : ident_(ident), firstDay_(firstDay) { list_.clear(); }
  void Add(DateInt date, float close) {
    const int32_t slot = days_.Of(date) - firstDay_;
    if (slot >= 0 && slot < kDaySlotCount) list_.push_back({slot, close});
  }
  void StoreMissing() const { RunDayTradeStore.StoreMissingDayPrices(ident_, list_.data(), list_.size()); }

 private:
  static thread_local std::vector<DayTradeStore::DayClose> list_;
  int32_t ident_;
  DayNumber firstDay_;
  MonthDayNumbers days_;
};
thread_local std::vector<DayTradeStore::DayClose> SlotCloses::list_;

}  // namespace

bool LongMarginDisabledForStocks() {
  return RunTradeSettings.LongMarginDisabled[0] != 0 && RunTradeSettings.LongMarginDisabled[1] != 0;
}

double ComputeMarginPercent(double value, double loan, double cash, int isShort) {
  if (isShort) return SafeDivide((value + cash) * 100, value);
  if (LongMarginDisabledForStocks()) return 0;
  return SafeDivide(value + cash - loan, value) * 100;
}

double ComputeMarginCall(double value, double loan, double cash, double marginPercent, int isShort) {
  if (!isShort && LongMarginDisabledForStocks()) return 0;
  if (value == 0) return 0;
  const double m = isShort ? RunTradeSettings.ShortMaintenanceMargin : RunTradeSettings.LongMaintenanceMargin;
  if (m <= marginPercent) return 0;
  if (isShort) return value * m / 100 - (value + cash);
  return value * m / 100 - (value - loan + cash);
}

double ComputeMarginRequirement(double value, double loan, int isShort) {
  if (!isShort && LongMarginDisabledForStocks()) return 0;
  if (value == 0) return 0;
  if (isShort) return value * (RunTradeSettings.ShortMaintenanceMargin - 100) / 100;
  const double r = RunTradeSettings.LongMaintenanceMargin * value / 100;
  return value - loan < r ? r - (value - loan) : 0;
}

double ComputePositionValue(const std::vector<OpenPosition>& positions, int32_t dayIndex, int positionClass,
                            DayNumber firstDay, std::string_view dayFlags, HashTable<Etype>* priceCache) {
  double values[kPositionClasses];
  ComputePositionValues(positions, dayIndex, firstDay, dayFlags, priceCache, values);
  return positionClass >= 0 && positionClass < kPositionClasses ? values[positionClass] : 0;
}

void ComputePositionValues(const std::vector<OpenPosition>& positions, int32_t dayIndex, DayNumber firstDay,
                           std::string_view dayFlags, HashTable<Etype>* priceCache, double values[kPositionClasses]) {
  for (int c = 0; c < kPositionClasses; ++c) values[c] = 0;
  dayIndex = LastTradingDay(dayIndex, dayFlags);
  if (dayIndex < 0) return;
  for (const OpenPosition& p : positions) {
    int positionClass = -1;
    for (int c = 0; c < kPositionClasses && positionClass < 0; ++c) {
      if (InClass(p, c)) positionClass = c;
    }
    if (positionClass < 0) continue;
    double c = 0;
    if (!PositionClose(p, dayIndex, firstDay, priceCache, c)) continue;
    const TradeDetailRecord& d = p.Trade->Detail;
    switch (positionClass) {
      case POSITION_LONG_STOCK:
      case POSITION_SHORT_STOCK:
        values[positionClass] += c * p.Shares;
        break;
      case POSITION_FUTURES:
        values[positionClass] += PriceMove(p, c) * p.Shares * d.pointval * d.lotsize;
        break;
      case POSITION_FOREX: {
        const double r = ConversionRate(p, firstDay + dayIndex, c);
        values[positionClass] += PriceMove(p, c) * p.Shares * d.lotsize / r + p.CashPart;
        break;
      }
    }
  }
}

double ComputeForexRollover(const std::vector<OpenPosition>& positions, int32_t dayIndex, DayNumber firstDay,
                            std::string_view dayFlags, HashTable<Etype>* priceCache) {
  dayIndex = LastTradingDay(dayIndex, dayFlags);
  if (dayIndex < 0) return 0;
  double sum = 0;
  for (const OpenPosition& p : positions) {
    if (!InClass(p, POSITION_FOREX) || p.Trade->Detail.ctc == 0) continue;
    double c = 0;
    if (!PositionClose(p, dayIndex, firstDay, priceCache, c)) continue;
    const TradeDetailRecord& d = p.Trade->Detail;
    const double r = ConversionRate(p, firstDay + dayIndex, c);
    const double interest = c * p.Shares * d.lotsize / r * (d.ctc / 100 / 365);
    sum += IsShortPosition(p) ? -interest : interest;
  }
  return RoundToDecimals(sum, 2);
}

bool LoadPositionPrices(int32_t symbolIdent, DayNumber fromDay, DayNumber toDay, DayNumber firstDay,
                        HashTable<Etype>* priceCache) {
  if (SlotHolds(fromDay - firstDay, symbolIdent)) return false;
  if (toDay - fromDay + 1 < 1) return false;
  // Days outside the store have no slot: the period is cut to the store's days.
  if (fromDay < firstDay) fromDay = firstDay;
  if (toDay > firstDay + kDaySlotCount - 1) toDay = firstDay + kDaySlotCount - 1;
  const int32_t count = toDay - fromDay + 1;
  if (count < 1) return true;
  const DateInt fromDate = DayNumberToDateInt(fromDay);
  const DateInt toDate = DayNumberToDateInt(toDay);
  if (priceCache) {
    HashCell<Etype>* cell = priceCache->HashTableFind(std::to_string(symbolIdent).c_str());
    if (priceCache->HashTableWasFound() && cell->payload) {
      const auto* cached = static_cast<const CachedPriceRecords*>(cell->payload);
      if (cached->Count > 0 && cached->Records[0].date <= fromDate &&
          cached->Records[cached->Count - 1].date >= toDate) {
        // The records are in date order: the period starts at the first one on or after the from day.
        const PriceRecord* end = cached->Records + cached->Count;
        const PriceRecord* r = std::lower_bound(cached->Records, end, fromDate,
                                                [](const PriceRecord& p, DateInt d) { return p.date < d; });
        SlotCloses closes(symbolIdent, firstDay);
        for (; r != end && r->date <= toDate; ++r) closes.Add(r->date, r->close);
        closes.StoreMissing();
        return false;
      }
    }
  }
  std::vector<Prices> bars(static_cast<size_t>(count));
  const int read = ReadPriceBarsInRange(nullptr, symbolIdent, nullptr, bars.data(), count, fromDate, toDate);
  if (read <= 0) return true;
  SlotCloses closes(symbolIdent, firstDay);
  for (int i = 0; i < read; ++i) {
    closes.Add(bars[static_cast<size_t>(i)].date, static_cast<float>(bars[static_cast<size_t>(i)].close));
  }
  closes.StoreMissing();
  return false;
}

}  // namespace mv
