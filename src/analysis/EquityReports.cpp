#include "analysis/EquityReports.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "analysis/AdmissionLimits.h"
#include "analysis/DetailTrades.h"
#include "analysis/EquityDetailFile.h"
#include "analysis/EquityMeasures.h"
#include "analysis/PositionValues.h"
#include "analysis/ReportProgress.h"
#include "analysis/ReportRows.h"
#include "analysis/TradeStatistics.h"
#include "core/Folders.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "run/DayTradeStore.h"
#include "run/PositionSizing.h"
#include "run/TradeErrors.h"
#include "run/TradeReturns.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

bool ProgramIniSwitch(std::string_view key) { return ReadProgramIniInt("Morvelandium", key) != 0; }

bool IsStockKind(int32_t kind) { return kind == SECURITY_KIND_STOCK || kind == SECURITY_KIND_MUTUAL_FUND; }

// A new low replaces the low; below the peak, a deeper percent drawdown replaces the deepest
// with its money depth and its day.
void TrackDrawdown(double value, double peak, double& low, double& depth, double& percent, int32_t& date,
                   DayNumber today) {
  if (value < low) low = value;
  if (value >= peak) return;
  const double pct = SafeDivide((peak - value) * 100, peak);
  if (pct > percent) {
    depth = peak - value;
    percent = pct;
    date = today;
  }
}

std::string_view TextOf(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }

// One run of the simulation: the account, the open positions and what the measures collect.
class EquitySimulation {
 public:
  EquitySimulation(const EquityReportRequest& request, ReportRecord& report)
      : in_(request), r_(report), ts_(RunTradeSettings) {}

  int Run(std::string* error);

 private:
  // --- Account ---
  struct ClassValues {
    double longStock = 0;
    double shortStock = 0;
    double futures = 0;
    double forex = 0;
  };
  // The class values of the day for the open positions; computed once per day and set of
  // positions (prices only ever get added to the day slots, so a repeat would give the same).
  ClassValues Values(int32_t dayIndex) {
    if (dayIndex != valuedDay_ || positionsVersion_ != valuedVersion_) {
      double values[kPositionClasses];
      ComputePositionValues(open_, dayIndex, in_.FirstDay, in_.DayFlags, in_.PriceCache, values);
      valued_.longStock = values[POSITION_LONG_STOCK];
      valued_.shortStock = values[POSITION_SHORT_STOCK];
      valued_.futures = values[POSITION_FUTURES];
      valued_.forex = values[POSITION_FOREX];
      valuedDay_ = dayIndex;
      valuedVersion_ = positionsVersion_;
    }
    return valued_;
  }
  double EquityOf(const ClassValues& v) const {
    return v.forex + cash_ + shortProceeds_ - v.shortStock + v.longStock + v.futures - marginLoan_ +
           futuresDeposits_;
  }
  // The short side's margin money beyond its positions' value: the deposits (proceeds and the
  // trader's initial margin) held against them, less what covering would cost today.
  double ShortCash(const ClassValues& v) const { return shortDeposits_ - v.shortStock; }
  // The account after an event, valued afresh for the day; its equity becomes the day's equity.
  EquityAccountColumns Snapshot(int32_t dayIndex);
  void StoreMargin(const ClassValues& v);

  // --- Steps of a day ---
  void CreditInterest(int32_t dayIndex);
  void Credit(double amount);
  void ClosePositions(int32_t dayIndex);
  void OpenPositions(int32_t dayIndex);
  bool OpenTrade(TradeRecord& trade, int32_t dayIndex);
  struct Sizing;
  bool SizePosition(const TradeDetailRecord& d, int32_t dayIndex, Sizing& z);
  double SharesOf(const TradeDetailRecord& d, Sizing& z, double money);
  void AddExcursion(const TradeRecord& t, const Sizing& z);
  double BookPosition(TradeRecord& t, const Sizing& z);
  void AddCosts(const TradeRecord& trade, double shares);
  void EndOfDay(int32_t dayIndex, bool tradingDay);
  void StoreMonthEnd(int32_t monthKey, bool complete);
  void StartFigures();
  void RunDay(int32_t dayIndex, bool detailOnWeekends);
  void CloseLastMonth(int32_t lastDone, int32_t monthKey);
  void FinishFigures();
  int StoreReport(std::string* error);

  DateInt DateOf(int32_t dayIndex) const { return DayNumberToDateInt(in_.FirstDay + dayIndex); }
  bool TradingDay(int32_t dayIndex) const {
    return dayIndex >= 0 && static_cast<size_t>(dayIndex) < in_.DayFlags.size() &&
           in_.DayFlags[static_cast<size_t>(dayIndex)] == '1';
  }

  const EquityReportRequest& in_;
  ReportRecord& r_;
  const TradeSettings& ts_;
  EquityFigures f_;
  EquityDetailFile file_;
  bool writeFile_ = false;
  bool debug_ = false;
  bool firstRinaLine_ = true;

  double cash_ = 0;
  double closed_ = 0;
  double equity_ = 0;
  double marginLoan_ = 0;
  double shortProceeds_ = 0;
  double shortDeposits_ = 0;
  double futuresDeposits_ = 0;
  double costBasis_ = 0;
  int32_t openCount_ = 0;
  double creditedSinceRow_ = 0;
  double chargedSinceRow_ = 0;
  bool rowWritten_ = false;
  // The futures value of the last valuation (for the interest on open futures profits).
  double futuresValue_ = 0;
  // Margin figures of the last valuation.
  double longMarginCall_ = 0;
  double shortMarginCall_ = 0;

  double cashRate_ = 0;
  double loanRate_ = 0;
  double depositRate_ = 0;
  double positiveFuturesRate_ = 0;
  double negativeFuturesRate_ = 0;

  // Ordered by exit day; among equal exit days the position opened last comes first.
  std::vector<OpenPosition> open_;
  // Counts the changes of open_, so that a valuation is reused until the positions change.
  uint64_t positionsVersion_ = 0;
  uint64_t valuedVersion_ = 0;
  int32_t valuedDay_ = -1;
  ClassValues valued_;
  AdmissionSymbolTable symbols_;
  AdmissionSystemTable systems_;
  int32_t winStreak_ = 0;
  int32_t lossStreak_ = 0;
  int32_t flatDays_ = 0;
  int32_t previousOpenCount_ = 0;
};

EquityAccountColumns EquitySimulation::Snapshot(int32_t dayIndex) {
  const ClassValues v = Values(dayIndex);
  equity_ = EquityOf(v);
  futuresValue_ = v.futures;
  EquityAccountColumns a;
  a.Cash = cash_;
  a.StockCostBasis = costBasis_;
  a.ClosedEquity = closed_;
  a.Equity = equity_;
  a.LongStockValue = v.longStock;
  a.ShortStockValue = v.shortStock;
  a.FuturesValue = v.futures;
  a.ForexValue = v.forex;
  a.ShortDeposits = shortDeposits_;
  a.MarginLoan = marginLoan_;
  a.FuturesDeposits = futuresDeposits_;
  a.ShortMarginPercent = ComputeMarginPercent(v.shortStock, 0, ShortCash(v), 1);
  a.ShortMarginCall = ComputeMarginCall(v.shortStock, 0, ShortCash(v), a.ShortMarginPercent, 1);
  a.LongMarginPercent = ComputeMarginPercent(v.longStock, marginLoan_, 0, 0);
  a.LongMarginCall = ComputeMarginCall(v.longStock, marginLoan_, 0, a.LongMarginPercent, 0);
  shortMarginCall_ = a.ShortMarginCall;
  longMarginCall_ = a.LongMarginCall;
  return a;
}

void EquitySimulation::StoreMargin(const ClassValues& v) {
  const double shortPercent = ComputeMarginPercent(v.shortStock, 0, ShortCash(v), 1);
  shortMarginCall_ = ComputeMarginCall(v.shortStock, 0, ShortCash(v), shortPercent, 1);
  const double longPercent = ComputeMarginPercent(v.longStock, marginLoan_, 0, 0);
  longMarginCall_ = ComputeMarginCall(v.longStock, marginLoan_, 0, longPercent, 0);
}

void EquitySimulation::Credit(double amount) {
  cash_ += amount;
  closed_ += amount;
  r_.TotInterest += amount;
  creditedSinceRow_ += amount;
}

void EquitySimulation::CreditInterest(int32_t dayIndex) {
  // No interest is due for the night before the first day; the forex rollover is a day's carry.
  if (dayIndex != in_.FirstDayIndex) {
    if (cashRate_ != 0 && cash_ > 0) Credit(RoundToDecimals(cashRate_ * cash_, 2));
    if (depositRate_ != 0 && futuresDeposits_ > 0) Credit(RoundToDecimals(depositRate_ * futuresDeposits_, 2));
    if ((positiveFuturesRate_ != 0 || negativeFuturesRate_ != 0) && futuresValue_ != 0) {
      if (futuresValue_ > 0) {
        Credit(RoundToDecimals(positiveFuturesRate_ * futuresValue_, 2));
      } else {
        Credit(-RoundToDecimals(negativeFuturesRate_ * std::fabs(futuresValue_), 2));
      }
    }
  }
  const double rollover = ComputeForexRollover(open_, dayIndex, in_.FirstDay, in_.DayFlags, in_.PriceCache);
  if (rollover != 0) Credit(rollover);
  if (dayIndex != in_.FirstDayIndex && loanRate_ != 0 && marginLoan_ > 0) {
    const double charge = RoundToDecimals(loanRate_ * marginLoan_, 2);
    cash_ -= charge;
    closed_ -= charge;
    r_.TotMarginInt += charge;
    chargedSinceRow_ += charge;
  }
}

void EquitySimulation::ClosePositions(int32_t dayIndex) {
  while (!open_.empty() && open_.front().ExitDay <= dayIndex) {
    const OpenPosition p = open_.front();
    TradeRecord& t = *p.Trade;
    const TradeDetailRecord& d = t.Detail;
    const int32_t kind = SecurityKindIndex(d.product);
    const bool isShort = IsShort(TextOf(d.ls, sizeof d.ls)) != 0;
    const double exitCommission = ApplyFactorIfSet(ts_.CommissionPerUnit[kind], ts_.ExitCommission[kind], p.Shares);
    std::optional<double> debit;
    std::optional<double> credit;
    if (IsStockKind(kind) && !isShort) {
      const double proceeds = d.adjexit * p.Shares - p.LoanPart;
      cash_ += proceeds - exitCommission;
      closed_ += proceeds - exitCommission - p.CashPart;
      costBasis_ -= p.CashPart + p.LoanPart;
      marginLoan_ -= p.LoanPart;
      credit = proceeds - exitCommission;
    } else if (IsStockKind(kind)) {
      const double cover = d.adjexit * p.Shares;
      cash_ += p.CashPart - cover - exitCommission;
      closed_ += p.CashPart - cover - exitCommission;
      costBasis_ -= p.CashPart;
      shortProceeds_ -= p.CashPart;
      shortDeposits_ -= p.LoanPart;
      debit = cover + exitCommission - p.LeveragePart;
      credit = p.CashPart - p.LeveragePart;
    } else {
      // SizedProfit has both commissions taken off, and the entry commission was already paid
      // from cash when the position opened: it is given back here so that the account pays
      // each commission once.
      const double entryCommission =
          ApplyFactorIfSet(ts_.CommissionPerUnit[kind], ts_.EntryCommission[kind], p.Shares);
      const double profit = t.SizedProfit;
      const double cashChange = p.CashPart + profit + entryCommission;
      cash_ += cashChange;
      closed_ += profit + entryCommission;
      if (kind == SECURITY_KIND_FUTURE) futuresDeposits_ -= p.CashPart;
      FuturesClosingAmounts(cashChange, debit, credit);
    }
    --openCount_;
    open_.erase(open_.begin());
    ++positionsVersion_;

    const double percent = t.SizedReturnPct;
    if (IsLosingReturn(percent)) {
      winStreak_ = 0;
      r_.ConsecLosses = std::max(r_.ConsecLosses, ++lossStreak_);
    } else {
      lossStreak_ = 0;
      r_.ConsecWins = std::max(r_.ConsecWins, ++winStreak_);
    }
    AddClosedTradeReturn(f_, percent);

    const EquityAccountColumns account = Snapshot(dayIndex);
    if (writeFile_) {
      const std::string description =
          EquityTradeDescription(isShort ? EquityTradeRow::CloseShort : EquityTradeRow::CloseLong, p.Shares,
                                 TextOf(t.Symbol, sizeof t.Symbol), d.sellprice, d.adjexit,
                                 ts_.DisableDecimalQuantities);
      file_.WriteTradeRow(DateOf(dayIndex), description, debit, credit, account, d.product);
    }
    rowWritten_ = true;
    if (in_.OnePositionPerSymbol) ReleaseSymbol(symbols_, TextOf(t.Symbol, sizeof t.Symbol));
    if (in_.PositionsPerSystem != 0) RemoveSystemPosition(systems_, TextOf(d.symbol, sizeof d.symbol), 0);
  }
}

void EquitySimulation::OpenPositions(int32_t dayIndex) {
  DaySlot* slot = RunDayTradeStore.Slot(dayIndex);
  if (!slot) return;
  for (const std::unique_ptr<TradeRecord>& trade : slot->trades) {
    if (openCount_ >= in_.PortfolioSize) break;
    OpenTrade(*trade, dayIndex);
  }
}

// The position a trade would open at this size: its amount, shares and commissions, and its
// parts (long stock: cash and loan; short stock: the exposure; futures and forex: the deposit).
struct EquitySimulation::Sizing {
  int32_t kind = 0;
  int32_t isShort = 0;
  double amount = 0;
  double entryCommission = 0;
  double exitCommission = 0;
  double shares = 0;
  double cashPart = 0;  // P of a long stock position; the deposit D of a future or forex
  double loanPart = 0;  // L of a long stock position
  double exposure = 0;  // X of a short stock position
  bool longStock = false;
  bool shortStock = false;
};

bool EquitySimulation::OpenTrade(TradeRecord& t, int32_t dayIndex) {
  TradeDetailRecord& d = t.Detail;
  // The symbol texts are read only by the admission limits that are on.
  const std::string_view symbol = in_.OnePositionPerSymbol ? TextOf(t.Symbol, sizeof t.Symbol) : std::string_view();
  const std::string_view detailSymbol =
      in_.PositionsPerSystem != 0 ? TextOf(d.symbol, sizeof d.symbol) : std::string_view();
  if (!AdmitTrade(in_.OnePositionPerSymbol, in_.PositionsPerSystem, symbol, detailSymbol, symbols_, systems_, 0)) {
    return false;
  }
  Sizing z;
  if (!SizePosition(d, dayIndex, z)) {
    ++r_.Bypassed;
    return false;
  }
  if (!AdmitTrade(in_.OnePositionPerSymbol, in_.PositionsPerSystem, symbol, detailSymbol, symbols_, systems_, 1)) {
    return false;
  }
  // The closes of the holding period are loaded only for a position that opens: the closes of
  // a bypassed trade would never be read, and on a busy day most trades are bypassed.
  LoadPositionPrices(t.SymbolIdent, in_.FirstDay + dayIndex, DateIntToDayNumber(d.selldate), in_.FirstDay,
                     in_.PriceCache);
  if (z.longStock) z.shares = SharesOf(d, z, z.cashPart + z.loanPart);

  const int32_t size = in_.PortfolioSize;
  if (!in_.FixedSizing) {
    if (size >= 1 && size <= 20) {
      d.vareqty[size - 1] = closed_;
    } else {
      d.vareqty00 = closed_;
    }
  }
  AddExcursion(t, z);

  // The trade's result at this size.
  const double profit =
      ComputeTradeReturnPercent(ts_, d, closed_, size, in_.FixedSizing, RETURN_NET_MONEY, LEVERAGE_ON, 0);
  const double percent = DivideOrZero(profit * 100, z.longStock ? z.cashPart : z.amount, "position amount");
  t.SizedProfit = static_cast<float>(profit);
  t.SizedReturnPct = static_cast<float>(percent);
  CountOpenedTrade(f_, r_, t.SizedProfit, t.SizedReturnPct, t.BarsHeld);

  const double debit = BookPosition(t, z);
  AddCosts(t, z.shares);

  const EquityAccountColumns account = Snapshot(dayIndex);
  if (writeFile_) {
    const std::string description =
        EquityTradeDescription(z.isShort ? EquityTradeRow::OpenShort : EquityTradeRow::OpenLong, z.shares,
                               TextOf(t.Symbol, sizeof t.Symbol), d.buyprice, d.adjentry, ts_.DisableDecimalQuantities);
    file_.WriteTradeRow(DateOf(dayIndex), description, debit, std::nullopt, account, d.product);
  }
  rowWritten_ = true;
  if (in_.Year == 0 && in_.Month == 0) {
    SetDetailTradeFlag(d, in_.FixedSizing ? DETAIL_FLAG_EQUITY_FIXED : DETAIL_FLAG_EQUITY_VARIABLE, size);
  }
  ++openCount_;
  return true;
}

// The shares `money` buys at the adjusted entry price, with the entry and exit commissions.
double EquitySimulation::SharesOf(const TradeDetailRecord& d, Sizing& z, double money) {
  return ComputeShares(money, d.adjentry, &z.entryCommission, &z.exitCommission, 0, z.isShort, ts_, z.kind, d.margin,
                       d.entryrate, 0, d.lotsize);
}

// The position a trade opens at this size; false when it is refused: no shares, or more than
// the cash free of the margin requirements, or nothing left after the commission.
bool EquitySimulation::SizePosition(const TradeDetailRecord& d, int32_t dayIndex, Sizing& z) {
  z.kind = SecurityKindIndex(d.product);
  z.isShort = IsShort(TextOf(d.ls, sizeof d.ls)) != 0 ? 1 : 0;
  const int32_t kind = z.kind;
  const int32_t size = in_.PortfolioSize;
  z.amount = ts_.DisableDecimalQuantities
                 ? ComputePositionCost(closed_, size, in_.FixedSizing, z.isShort, d.adjentry, ts_, kind, d.margin,
                                       d.entryrate, d.lotsize, 0, 0)
                 : ComputePositionAmount(closed_, size, in_.FixedSizing, ts_);

  const ClassValues values = Values(dayIndex);
  const double available = cash_ - ComputeMarginRequirement(values.longStock, marginLoan_, 0) -
                           ComputeMarginRequirement(values.shortStock, 0, 1);
  z.shares = SharesOf(d, z, z.amount);
  z.exposure = z.amount;
  z.longStock = IsStockKind(kind) && !z.isShort;
  z.shortStock = IsStockKind(kind) && z.isShort;
  bool refused = z.shares <= 0;
  if (!refused && z.longStock) {
    z.cashPart = ts_.LongMarginDisabled[kind] == 0 && ts_.LongFullLeverageDisabled[kind] != 0
                     ? ts_.LongInitialMargin * z.amount / 100
                     : z.amount;
    z.loanPart = ts_.LongMarginDisabled[kind] ? 0
                                              : ComputeMarginAmount(z.cashPart, ts_.DisableDecimalQuantities, 0,
                                                                    d.adjentry, ts_);
    refused = z.cashPart > available || z.loanPart + z.cashPart - z.entryCommission <= 0;
  } else if (!refused && z.shortStock) {
    if (ts_.ShortFullLeverage[kind]) {
      z.exposure += ComputeMarginAmount(z.amount, ts_.DisableDecimalQuantities, 1, d.adjentry, ts_);
      z.shares = SharesOf(d, z, z.exposure);
    }
    const double required = (ts_.ShortInitialMargin - 100) / 100 * z.exposure;
    refused = z.shares <= 0 || required > available || z.exposure - z.entryCommission <= 0;
  } else if (!refused) {
    z.cashPart = z.amount - z.entryCommission;
    refused = z.amount > available || z.cashPart <= 0;
  }
  return !refused;
}

// The position's excursion against it into the drawdown sums.
void EquitySimulation::AddExcursion(const TradeRecord& t, const Sizing& z) {
  const TradeDetailRecord& d = t.Detail;
  const int32_t size = in_.PortfolioSize;
  // The position's deepest excursion against it, priced as a trade from peak to trough, in
  // percent of the position's value at its peak: its capital plus the run-up from the entry price
  // to the peak, which is never negative (the peak is the best price since the entry). The return
  // computation adds to the capital the excursion from a reference price that the copy's vareqty1
  // carries (long: buy price - reference; short: reference - sell price, the copy's prices being
  // peak and trough), so the reference is the entry price long and entry - peak + trough short.
  // On the trade itself vareqty1 holds the closed equity a variable report of size 1 stored:
  // read as a price it made this figure depend on that report, and could turn its sign.
  if (t.PeakPrice != 0) {
    TradeDetailRecord copy = d;
    SetTradePrices(copy, t.PeakPrice, t.TroughPrice);
    copy.vareqty[0] = z.isShort ? d.buyprice - t.PeakPrice + t.TroughPrice : d.buyprice;
    f_.DrawdownPctSum += ComputeTradeReturnPercent(ts_, copy, closed_, size, in_.FixedSizing,
                                                   RETURN_PERCENT_WITH_EXCURSION, LEVERAGE_ON, z.shares);
    f_.DrawdownSum +=
        ComputeTradeReturnPercent(ts_, copy, closed_, size, in_.FixedSizing, RETURN_RAW_MONEY, LEVERAGE_ON, z.shares);
    ++f_.DrawdownCount;
    if (debug_ && in_.FixedSizing) {
      WriteRinaTestLine(size, firstRinaLine_, TextOf(d.symbol, sizeof d.symbol), t.TroughPrice, t.PeakPrice);
      firstRinaLine_ = false;
    }
  }
}

// The position opened: its cost off the cash and closed equity, its loan, proceeds or deposit
// booked, and it joins the open positions in exit-day order. The debit of its detail row.
double EquitySimulation::BookPosition(TradeRecord& t, const Sizing& z) {
  const TradeDetailRecord& d = t.Detail;
  OpenPosition position;
  position.ExitDay = t.ExitDayIndex;
  position.Trade = &t;
  position.Shares = z.shares;
  double debit = 0;
  closed_ -= z.entryCommission;
  if (z.longStock) {
    cash_ -= z.cashPart;
    costBasis_ += z.loanPart + z.cashPart - z.entryCommission;
    marginLoan_ += z.loanPart;
    position.CashPart = z.cashPart - z.entryCommission;
    position.LoanPart = z.loanPart;
    debit = z.cashPart;
  } else if (z.shortStock) {
    const double proceeds = z.exposure - z.entryCommission;
    const double deposit = ts_.ShortInitialMargin / 100 * proceeds;
    cash_ -= z.entryCommission;
    costBasis_ += proceeds;
    shortProceeds_ += proceeds;
    shortDeposits_ += deposit;
    position.CashPart = proceeds;
    position.LoanPart = deposit;
    position.LeveragePart = z.exposure - z.amount;
    debit = z.entryCommission;
  } else {
    cash_ -= z.cashPart + z.entryCommission;
    if (z.kind == SECURITY_KIND_FUTURE) futuresDeposits_ += z.cashPart;
    position.CashPart = z.cashPart;
    debit = z.cashPart + z.entryCommission;
  }
  if (closed_ < f_.LowClosed) f_.LowClosed = closed_;
  r_.TotComm += z.entryCommission + z.exitCommission;

  open_.insert(std::lower_bound(open_.begin(), open_.end(), position.ExitDay,
                                [](const OpenPosition& p, int32_t exitDay) { return p.ExitDay < exitDay; }),
               position);
  ++positionsVersion_;
  f_.ZSum += d.gainloss;
  f_.ZSumSquares += d.gainloss * d.gainloss;
  ++f_.ZCount;
  return debit;
}

// Spread and slippage the adjusted prices already hold, reported only.
void EquitySimulation::AddCosts(const TradeRecord& t, double shares) {
  const TradeDetailRecord& d = t.Detail;
  const int32_t kind = SecurityKindIndex(d.product);
  const double slip = ts_.SlippagePercent[kind] / 100;
  const bool entrySide = t.EntryNoAdjust != '1';
  const bool exitSide = t.ExitNoAdjust != '1';
  if (IsStockKind(kind)) {
    if (entrySide) r_.TotSpread += 0.5 * d.spread * shares;
    if (exitSide) r_.TotSpread += 0.5 * d.spread * shares;
    r_.TotSlippage += slip * d.buyprice * shares + slip * d.sellprice * shares;
    return;
  }
  if (kind == SECURITY_KIND_FUTURE) {
    const double units = d.pointval * d.lotsize * shares;
    TradeDetailRecord offGrid = d;
    offGrid.mintick = 0;
    ApplySlippageAndSpread(&offGrid, ts_, t.EntryNoAdjust, t.ExitNoAdjust, 0);
    if (entrySide) {
      r_.TotSlippage += std::fabs(slip * d.buyprice) * units;
      r_.TotSpread += 0.5 * d.spread * units + std::fabs(d.adjentry - offGrid.adjentry) * units;
    }
    if (exitSide) {
      r_.TotSlippage += std::fabs(slip * d.sellprice) * units;
      r_.TotSpread += 0.5 * d.spread * units + std::fabs(d.adjexit - offGrid.adjexit) * units;
    }
    return;
  }
  const double units = DivideOrZero(d.lotsize * shares, d.exitrate, "forex exit rate");
  if (entrySide) {
    r_.TotSlippage += std::fabs(slip * d.buyprice) * units;
    r_.TotSpread += 0.5 * d.spread * d.mintick * units;
  }
  if (exitSide) {
    r_.TotSlippage += std::fabs(slip * d.sellprice) * units;
    r_.TotSpread += 0.5 * d.spread * d.mintick * units;
  }
}

void EquitySimulation::EndOfDay(int32_t dayIndex, bool tradingDay) {
  const DayNumber today = in_.FirstDay + dayIndex;
  if (closed_ > f_.PeakClosed) f_.PeakClosed = closed_;
  TrackDrawdown(closed_, f_.PeakClosed, f_.LowClosed, r_.MaxDrawD, r_.MaxDrawDPct, r_.MaxDrawDDate, today);
  if (equity_ > f_.PeakEquity) {
    f_.PeakEquity = equity_;
    flatDays_ = 0;
  } else if (tradingDay) {
    r_.LongestFlatPd = std::max(r_.LongestFlatPd, ++flatDays_);
  }
  TrackDrawdown(equity_, f_.PeakEquity, f_.LowEquity, r_.MaxDrawDU, r_.MaxDrawDPctU, r_.MaxDrawDDateU, today);
  const double call = std::max(longMarginCall_, shortMarginCall_);
  if (call > r_.MaxMarginDef) r_.MaxMarginDef = call;
  if (longMarginCall_ != 0 || shortMarginCall_ != 0) r_.MarginDefDays += 1;
  if (tradingDay) {
    f_.PossiblePositionDays += in_.PortfolioSize;
    f_.UsedPositionDays += openCount_;
    f_.EquitySeries.push_back(equity_);
  }
  r_.MaxPos = std::max(r_.MaxPos, openCount_);
  if (openCount_ > 0) {
    f_.Month.Active = true;
    f_.Year.Active = true;
    if (previousOpenCount_ == 0) ++r_.WaveCount;
  }
  previousOpenCount_ = openCount_;
}

void EquitySimulation::StoreMonthEnd(int32_t monthKey, bool complete) {
  for (MonthEquityEntry& m : f_.Months) {
    if (m.Key != monthKey) continue;
    m.EndEquity = equity_;
    m.CompleteMonth = complete ? 1 : 0;
    break;
  }
  AddMonthEnd(f_, MonthEndText(monthKey, equity_));
}

int EquitySimulation::Run(std::string* error) {
  std::memset(&r_, 0, sizeof r_);
  if (error) error->clear();
  // A zero divisor is logged once per report.
  ResetZeroDivisorLog();
  debug_ = in_.Debug ? *in_.Debug : ProgramIniSwitch("Debug");
  const bool detailOnWeekends = in_.DetailOnWeekends ? *in_.DetailOnWeekends : ProgramIniSwitch("DetailOnWeekends");
  StartFigures();

  writeFile_ = !in_.NoOutput && in_.Year == 0 && in_.Month == 0;
  if (writeFile_) {
    const std::string path =
        GetTableDirectory(in_.Handle) + EquityDetailFile::FileName(!in_.FixedSizing, in_.PortfolioSize);
    if (file_.Open(path) != 0) {
      if (error) *error = kEquityFileErrorText;
      return 1;
    }
  }
  for (int32_t i = in_.FirstDayIndex; i <= in_.LastDayIndex; i = RunDayTradeStore.NextSlot(i + 1)) {
    if (i > in_.LastDayIndex) break;
    if (DaySlot* slot = RunDayTradeStore.Slot(i)) {
      for (const std::unique_ptr<TradeRecord>& t : slot->trades) t->SizedProfit = 0;
    }
  }

  // Day by day, closing each month and year as the next begins.
  int32_t previousMonth = 0;
  int32_t previousYear = 0;
  int32_t lastDone = in_.FirstDayIndex - 1;
  for (int32_t dayIndex = in_.FirstDayIndex; dayIndex <= in_.LastDayIndex; ++dayIndex) {
    if (DayLoopStopRequested()) break;
    rowWritten_ = false;
    const DayNumber today = in_.FirstDay + dayIndex;
    int month = 0;
    int day = 0;
    int year = 0;
    DayNumberToYmd(today, month, day, year);
    if (dayIndex != in_.FirstDayIndex) {
      if (month != previousMonth) {
        StoreMonthEnd(previousYear * 100 + previousMonth, true);
        if (year != previousYear) ClosePeriod(f_, r_, false, closed_, equity_);
        ClosePeriod(f_, r_, true, closed_, equity_);
      }
    }
    previousMonth = month;
    previousYear = year;
    RunDay(dayIndex, detailOnWeekends);
    lastDone = dayIndex;
  }

  // The last month: complete only when the period ends on its last day.
  if (lastDone >= in_.FirstDayIndex) CloseLastMonth(lastDone, previousYear * 100 + previousMonth);
  file_.Close();
  FinishFigures();
  if (in_.NoOutput) return 0;
  return StoreReport(error);
}

// The opening figures: the starting equity, the daily interest rates, the random-entry sums
// and the months of the period.
void EquitySimulation::StartFigures() {
  const int32_t size = in_.PortfolioSize;
  const double start = ts_.MaintainBeginningEquity ? ts_.BeginningEquity : size * ts_.TradeAmount;
  cash_ = closed_ = equity_ = start;
  StartEquityFigures(f_, start);
  r_.InitEquity = start;
  r_.InitTradeAmt = ComputePositionAmount(start, size, in_.FixedSizing, ts_);
  cashRate_ = ts_.MoneyMarketRate / 100 / 365;
  loanRate_ = ts_.MarginDebitInterest / 100 / 365;
  depositRate_ = ts_.FuturesMarginCreditInterest / 100 / 365;
  positiveFuturesRate_ = ts_.FuturesOteCreditInterest / 100 / 365;
  negativeFuturesRate_ = ts_.FuturesOteDebitInterest / 100 / 365;
  f_.RandomSum = in_.RandomSum;
  f_.RandomSumSquares = in_.RandomSumSquares;
  f_.RandomCount = in_.RandomCount;
  f_.DayCount = in_.LastDayIndex - in_.FirstDayIndex + 1;

  {
    LinkList keys;
    CollectMonthKeys(in_.FirstDay + in_.FirstDayIndex, in_.FirstDay + in_.LastDayIndex, keys);
    for (void* e = LinkListFirst(keys); e; e = LinkListNext(keys)) {
      MonthEquityEntry m;
      std::memcpy(&m.Key, e, sizeof m.Key);
      f_.Months.push_back(m);
    }
  }
}

// One day: interest, the valuation, an interest row when due, the exits, the entries while
// places are free, the exits again, the day's end and its balance row.
void EquitySimulation::RunDay(int32_t dayIndex, bool detailOnWeekends) {
  const int32_t size = in_.PortfolioSize;
  const bool tradingDay = TradingDay(dayIndex);

  CreditInterest(dayIndex);
  const ClassValues values = Values(dayIndex);
  equity_ = EquityOf(values);
  futuresValue_ = values.futures;
  StoreMargin(values);
  if ((tradingDay || dayIndex == in_.LastDayIndex) && (creditedSinceRow_ != 0 || chargedSinceRow_ != 0)) {
    const EquityAccountColumns account = Snapshot(dayIndex);
    if (writeFile_) file_.WriteInterestRow(DateOf(dayIndex), chargedSinceRow_, creditedSinceRow_, account);
    rowWritten_ = true;
    creditedSinceRow_ = 0;
    chargedSinceRow_ = 0;
  }
  ClosePositions(dayIndex);
  if (openCount_ < size) OpenPositions(dayIndex);
  ClosePositions(dayIndex);
  EndOfDay(dayIndex, tradingDay);
  if (!rowWritten_ && (tradingDay || detailOnWeekends)) {
    const EquityAccountColumns account = Snapshot(dayIndex);
    if (writeFile_) file_.WriteBalanceRow(DateOf(dayIndex), account);
  }
}

void EquitySimulation::CloseLastMonth(int32_t lastDone, int32_t monthKey) {
  const DayNumber lastDay = in_.FirstDay + lastDone;
  DayNumber monthFirst = 0;
  DayNumber monthLast = 0;
  MonthBounds(lastDay, monthFirst, monthLast);
  StoreMonthEnd(monthKey, lastDay == monthLast);
  ClosePeriod(f_, r_, false, closed_, equity_);
  ClosePeriod(f_, r_, true, closed_, equity_);
}

// The measures of the whole period from the figures, the trades' sized results and the
// benchmark's returns.
void EquitySimulation::FinishFigures() {
  const int32_t size = in_.PortfolioSize;
  f_.ClosedEquity = closed_;
  EquityFinishInputs finish;
  finish.FixedSizing = in_.FixedSizing;
  finish.PortfolioSize = size;
  finish.MoneyMarketRate = ts_.MoneyMarketRate;
  finish.PctOfPerfect = in_.PctOfPerfect;
  finish.DebugFiles = debug_;
  for (int32_t i = in_.FirstDayIndex; i <= in_.LastDayIndex; i = RunDayTradeStore.NextSlot(i + 1)) {
    if (i > in_.LastDayIndex) break;
    if (DaySlot* slot = RunDayTradeStore.Slot(i)) {
      for (const std::unique_ptr<TradeRecord>& t : slot->trades) {
        if (t->SizedProfit != 0) finish.PeriodTrades.emplace_back(t->SizedProfit, t->SizedReturnPct);
      }
    }
  }
  ComputeBenchmarkReturns(ts_.BenchmarkSymbol, in_.FirstDay + in_.FirstDayIndex, in_.FirstDay + in_.LastDayIndex,
                          f_.DayCount, finish.BenchmarkAvgAnnReturn, finish.BenchmarkCpdAnnReturn);
  FinishEquityMeasures(f_, finish, r_);
}

// The report row stored in the report table. 0, or 1 with the table's error.
int EquitySimulation::StoreReport(std::string* error) {
  const int32_t size = in_.PortfolioSize;
  std::string text;
  WriteReportRecordRow(r_, text);
  const ReportRowKey key{in_.FixedSizing ? REPORT_EQUITY_FIXED : REPORT_EQUITY_VARIABLE, in_.Year, in_.Month, size};
  std::string insertError;
  if (InsertReportRow(in_.Handle, key, text, &insertError) != 0) {
    if (error) *error = insertError;
    return 1;
  }
  return 0;
}

}  // namespace

int BuildEquityReports(const EquityReportRequest& request, ReportRecord& report, std::string* error) {
  EquitySimulation simulation(request, report);
  return simulation.Run(error);
}

}  // namespace mv
