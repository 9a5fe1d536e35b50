/*
 * Replays the running job's candidate trades day by day as a portfolio of f_ positions and turns
 * the net percent returns of the closed trades into report measures. BuildTradesReport makes one
 * TradesReplay per call. Its Run walks the day indexes, closing due positions through Close and
 * then picking new ones through Open. Close adds each trade into the shared ReportRecord, the
 * running year and month sums and the period's TradeReportPeriod. At each year or month break the
 * request cuts on, and once after the loop, FinishTradeReportRow turns those raw sums into
 * averages and ratios and, unless Rerun is set, stores the row.
 */
#include "analysis/TradeReports.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "analysis/DetailTrades.h"
#include "analysis/EquityDetailFile.h"
#include "analysis/EquityMeasures.h"
#include "analysis/ReportProgress.h"
#include "analysis/ReportRows.h"
#include "analysis/TradeStatistics.h"
#include "core/Files.h"
#include "core/Keywords.h"
#include "run/DayTradeStore.h"
#include "run/TradeReturns.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

// The most trades one day's pick may hold.
constexpr size_t kMaxDayPick = 50000;

// A fixed-size char field may fill its whole size with no terminator; strnlen bounds the view to
// size either way.
std::string_view TextOf(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }

// The system of a trade: the text after the first TAB of its detail symbol; empty without one.
std::string_view SystemOf(const TradeRecord& t) {
  const std::string_view text = TextOf(t.Detail.symbol, sizeof t.Detail.symbol);
  const size_t tab = text.find('\t');
  return tab == std::string_view::npos ? std::string_view() : text.substr(tab + 1);
}

std::string Compact(double x) {
  std::string text;
  FormatDoubleCompact(x, text);
  return text;
}

// An open position: the day index it closes on and the store's trade it points to.
struct OpenTrade {
  int32_t exitDay;
  TradeRecord* trade;
};

// One call of BuildTradesReport.
class TradesReplay {
 public:
  // A portfolio size of 0 (All Trades) becomes f_ = 1, so the start equity is one trade amount and
  // the divisions by f_ stay defined.
  TradesReplay(const TradesReportRequest& request, ReportRecord& report)
      : in_(request), r_(report), ts_(RunTradeSettings), f_(request.PortfolioSize > 0 ? request.PortfolioSize : 1) {}
  int Run(std::string* error);

 private:
  void StartRecord();
  void ResetPeriod();
  // Ends the running year (or month): its count, and when it had trades its sum per position,
  // win or loss, best and worst.
  void EndPeriod(bool isYear);
  // Finishes and stores the period's row; remembers the first failure.
  void FinishPeriod(int32_t year, int32_t month, bool endOfPass);
  void Close(TradeRecord& t);
  void Open(int32_t dayIndex);

  const TradesReportRequest& in_;
  ReportRecord& r_;
  const TradeSettings& ts_;
  const int32_t f_;  // the portfolio size, 1 for All Trades
  // Set when neither ByYear nor ByMonth is on; only such a pass opens the points file or sets
  // detail trade flags.
  bool wholeRun_ = false;
  // Null unless a whole-run pass without Rerun opened the points file.
  FilePtr points_;

  TradeReportPeriod period_;
  // Kept sorted by exitDay, earliest first, so Run closes positions from the front.
  std::vector<OpenTrade> open_;
  // Stays equal to open_.size(): Open adds one per inserted position and Close removes one.
  int32_t openCount_ = 0;
  // Symbol to '1' while held and '0' once closed; it is filled whenever NoSymbolReuse is set, but
  // Open consults it only for a real portfolio size.
  std::unordered_map<std::string, char> held_;
  // Symbols picked on the current day; Open clears it after each day's pick.
  std::unordered_map<std::string, char> pickedToday_;
  // Open positions per system, counted only when MaxPerSystem is nonzero.
  std::unordered_map<std::string, int32_t> systems_;
  std::vector<TradeRecord*> pick_;

  // The running year's and month's sums of net returns and their trade counts.
  struct PeriodSum {
    double sum = 0;
    int32_t trades = 0;
    bool first = true;  // no year (month) with trades has ended yet
  };
  PeriodSum year_;
  PeriodSum month_;
  bool firstTrade_ = true;
  // Lengths of the current winning and losing streaks, in closing order.
  int32_t winRun_ = 0;
  int32_t lossRun_ = 0;
  // The open count at the end of the previous day, used to spot the start of a wave.
  int32_t previousOpen_ = 0;
  double cumulative_ = 0;  // the call's cumulative net return, never reset
  // Sums of the gainloss of the trades actually opened, set against the request's candidate sums
  // in ComputeZRatio.
  double zSum_ = 0;
  double zSumSquares_ = 0;
  int32_t zCount_ = 0;

  int failed_ = 0;
  std::string failure_;
};

// Zeroes the whole record, so every sum and count starts at 0. For example, f_ = 10 and
// TradeAmount 5000 without a maintained beginning equity give InitEquity 50000.
void TradesReplay::StartRecord() {
  std::memset(&r_, 0, sizeof r_);
  r_.InitEquity = ts_.MaintainBeginningEquity ? ts_.BeginningEquity : f_ * ts_.TradeAmount;
  r_.InitTradeAmt = ComputePositionAmount(r_.InitEquity, f_, 1, ts_);
}

// Open positions, held symbols, system counts, cumulative_ and the Z sums carry over into the new
// period; only the record and the period sums restart.
void TradesReplay::ResetPeriod() {
  StartRecord();
  period_ = TradeReportPeriod{};
  year_ = PeriodSum{};
  month_ = PeriodSum{};
  firstTrade_ = true;
  // A period's streaks are its own trades' streaks, and a period that starts with positions
  // open starts a wave of its own.
  winRun_ = 0;
  lossRun_ = 0;
  previousOpen_ = 0;
}

void TradesReplay::EndPeriod(bool isYear) {
  PeriodSum& p = isYear ? year_ : month_;
  // Every ended period counts here, traded or not; only periods with trades reach Yearly or
  // Monthly, so NumActiveYears can be below NumYears.
  ++(isYear ? r_.NumYears : r_.NumMonths);
  if (p.trades > 0) {
    // Yearly and Monthly get the sum per position: with f_ = 4, a year summing 20 points adds 5,
    // while BestYear keeps the raw 20 until FinishTradeReportRow divides it.
    RunningStatsAdd(isYear ? period_.Yearly : period_.Monthly, p.sum / f_);
    // A period summing exactly 0 counts as a losing one.
    if (p.sum > 0) {
      ++(isYear ? r_.NumWinYears : r_.NumWinMonths);
    } else {
      ++(isYear ? r_.NumLossYears : r_.NumLossMonths);
    }
    double& best = isYear ? r_.BestYear : r_.BestMonth;
    double& worst = isYear ? r_.WorstYear : r_.WorstMonth;
    // p.first lets the first traded period set both best and worst, whatever value the zeroed
    // record held.
    if (p.first || p.sum > best) best = p.sum;
    if (p.first || p.sum < worst) worst = p.sum;
    p.first = false;
  }
  p.sum = 0;
  p.trades = 0;
}

void TradesReplay::FinishPeriod(int32_t year, int32_t month, bool endOfPass) {
  r_.NumActiveYears = period_.Yearly.count;
  r_.NumActiveMonths = period_.Monthly.count;
  r_.ZRatio = ComputeZRatio(zSum_, zSumSquares_, zCount_, in_.CandidateSum, in_.CandidateSumSquares,
                            in_.CandidateCount);
  // For All Trades, f_ = 1 counted one available position per price day; this scales it by the
  // whole-run MaxPos given in AllTradesPositions or, at the end of a pass without it, by this
  // pass's own MaxPos.
  if (in_.PortfolioSize == 0) {
    if (in_.AllTradesPositions > 0) {
      period_.AvailablePositionDays *= in_.AllTradesPositions;
    } else if (endOfPass) {
      period_.AvailablePositionDays *= r_.MaxPos;
    }
  }
  // Rows cut at period breaks keep the 0 that StartRecord set.
  if (endOfPass) r_.PctOfPerfect = in_.PctOfPerfect;
  std::string error;
  // Only the first failure's reason is kept; later rows are still attempted.
  if (FinishTradeReportRow(in_, year, month, period_, r_, &error) != 0 && !failed_) {
    failed_ = 1;
    failure_ = error;
  }
}

void TradesReplay::Close(TradeRecord& t) {
  const TradeDetailRecord& d = t.Detail;
  const int32_t kind = SecurityKindIndex(d.product);
  // Futures and forex are always computed with leverage on; every other kind uses its kind's
  // leverage.
  const int32_t mode = kind == SECURITY_KIND_FUTURE || kind == SECURITY_KIND_FOREX ? LEVERAGE_ON : LEVERAGE_BY_KIND;
  const double gross = ComputeTradeReturnPercent(ts_, d, 0, f_, 1, RETURN_RAW_PERCENT, mode, 0);
  // Commission is the size of the gap between the adjusted and the net return.
  const double commission = std::fabs(ComputeTradeReturnPercent(ts_, d, 0, f_, 1, RETURN_ADJUSTED_PERCENT, mode, 0) -
                                      ComputeTradeReturnPercent(ts_, d, 0, f_, 1, RETURN_NET_PERCENT, mode, 0));
  const bool noEntryAdjust = d.no_en_adj[0] == '1';
  double net = gross - commission;
  // For example, gross 3.0, commission 0.2, slippage 0.1 and spread 0.05 give net 2.65; with
  // no_en_adj set to '1' the net would be 2.8.
  if (!noEntryAdjust) net -= static_cast<double>(t.SlippageEffect) + static_cast<double>(t.SpreadEffect);

  // Loss sums add the magnitude, so TotalLoss and AvgLossPct stay positive; a loss resets the win
  // streak, and ConsecLosses keeps the longest loss streak so far.
  if (IsLosingReturn(net)) {
    r_.AvgLossPct += std::fabs(net);
    ++r_.NumLoss;
    r_.LossDays += t.BarsHeld;
    winRun_ = 0;
    r_.ConsecLosses = std::max(r_.ConsecLosses, ++lossRun_);
    r_.TotalLoss += std::fabs(net);
  } else {
    r_.AvgWinPct += net;
    ++r_.NumWin;
    r_.WinDays += t.BarsHeld;
    lossRun_ = 0;
    r_.ConsecWins = std::max(r_.ConsecWins, ++winRun_);
    r_.TotalProfit += net;
  }
  // These are raw sums; FinishTradeReportRow divides them into averages and per-position figures.
  r_.AvgTradePct += net;
  ++r_.NumTrades;
  period_.Returns.push_back(net);
  r_.TotComm += commission;
  r_.AvgDays += t.BarsHeld;
  r_.TotSpread += t.SpreadEffect;
  r_.TotSlippage += t.SlippageEffect;
  RunningStatsAdd(period_.Trades, net);
  if (firstTrade_ || net > r_.BestTrade) r_.BestTrade = net;
  if (firstTrade_ || net < r_.WorstTrade) r_.WorstTrade = net;
  firstTrade_ = false;
  ++year_.trades;
  ++month_.trades;
  r_.GainLoss += net;
  year_.sum += net;
  month_.sum += net;
  cumulative_ += net;

  // Line layout: symbol, buy date, buy price, sell date, sell price, gross, minus slippage, minus
  // spread, minus commission, net, the call's cumulative net, short flag (1 or 0) and security
  // kind.
  if (points_) {
    char head[200];
    std::snprintf(head, sizeof head, ",%d,", d.buydate);
    std::string line(TextOf(t.Symbol, sizeof t.Symbol));
    line += head + FormatFixed(d.buyprice, 6) + "," + std::to_string(d.selldate) + "," + FormatFixed(d.sellprice, 6);
    line += "," + Compact(gross);
    line += "," + (noEntryAdjust ? std::string("0") : Compact(-static_cast<double>(t.SlippageEffect)));
    line += "," + (noEntryAdjust ? std::string("0") : Compact(-static_cast<double>(t.SpreadEffect)));
    line += "," + Compact(-commission) + "," + Compact(net) + "," + Compact(cumulative_);
    line += "," + std::to_string(t.IsShort ? 1 : 0) + "," + std::to_string(t.SecurityKind) + "\r\n";
    std::fwrite(line.data(), 1, line.size(), points_.get());
  }
  if (wholeRun_) SetDetailTradeFlag(t.Detail, DETAIL_FLAG_TRADES, in_.PortfolioSize);

  --openCount_;
  // The closed symbol is marked '0' rather than erased, which lets Open take it again.
  if (in_.NoSymbolReuse) {
    auto it = held_.find(std::string(TextOf(t.Symbol, sizeof t.Symbol)));
    if (it != held_.end()) it->second = '0';
  }
  if (in_.MaxPerSystem != 0) {
    auto it = systems_.find(std::string(SystemOf(t)));
    // The system count is never taken below 0.
    if (it != systems_.end() && it->second > 0) --it->second;
  }
}

// Picks the day's candidates in store order first and opens the picks afterwards.
void TradesReplay::Open(int32_t dayIndex) {
  DaySlot* slot = RunDayTradeStore.Slot(dayIndex);
  if (!slot) return;
  const bool allTrades = in_.PortfolioSize == 0;
  const bool noReuse = in_.NoSymbolReuse && !allTrades;
  pick_.clear();
  for (const std::unique_ptr<TradeRecord>& trade : slot->trades) {
    // The cap also binds All Trades, which has no slot limit.
    if (pick_.size() >= kMaxDayPick) break;
    // Picks stop once they fill the free slots: f_ = 10 with 7 open takes at most 3.
    if (!allTrades && static_cast<int32_t>(pick_.size()) >= f_ - openCount_) break;
    TradeRecord& t = *trade;
    const std::string symbol(TextOf(t.Symbol, sizeof t.Symbol));
    if (noReuse) {
      auto it = held_.find(symbol);
      if (it != held_.end() && it->second == '1') continue;
    }
    if (in_.MaxPerSystem != 0 && !SystemOf(t).empty()) {
      auto it = systems_.find(std::string(SystemOf(t)));
      if (it != systems_.end() && it->second >= in_.MaxPerSystem) continue;
    }
    if (noReuse) {
      // With NoSymbolReuse, a symbol is picked at most once a day even when the store holds it
      // twice.
      if (pickedToday_.count(symbol)) continue;
      pickedToday_.emplace(symbol, '1');
    }
    pick_.push_back(&t);
    // The system is counted when the trade is picked, so later candidates of the same system that
    // day already see it.
    if (in_.MaxPerSystem != 0 && !SystemOf(t).empty()) ++systems_[std::string(SystemOf(t))];
  }
  pickedToday_.clear();
  for (TradeRecord* t : pick_) {
    if (!allTrades && openCount_ >= f_) break;
    // lower_bound places a new position ahead of those with the same exit day, so among equal exit
    // days the one opened last closes first.
    open_.insert(std::lower_bound(open_.begin(), open_.end(), t->ExitDayIndex,
                                  [](const OpenTrade& o, int32_t exitDay) { return o.exitDay < exitDay; }),
                 OpenTrade{t->ExitDayIndex, t});
    zSum_ += t->Detail.gainloss;
    zSumSquares_ += t->Detail.gainloss * t->Detail.gainloss;
    ++zCount_;
    if (in_.NoSymbolReuse) held_[std::string(TextOf(t->Symbol, sizeof t->Symbol))] = '1';
    ++openCount_;
  }
}

int TradesReplay::Run(std::string* error) {
  if (error) error->clear();
  StartRecord();
  wholeRun_ = !in_.ByYear && !in_.ByMonth;
  // The points file is opened only for a whole-run pass without Rerun, with all sharing denied
  // while the replay writes it.
  if (!in_.Rerun && wholeRun_) {
    points_ = OpenFileShared(GetTableDirectory(in_.Handle) + "ptd" + std::to_string(in_.PortfolioSize) + ".csv", "w",
                             ShareMode::DenyAll);
    if (!points_) {
      if (error) *error = kPointsFileErrorText;
      return 1;
    }
  }
  int previousMonth = 0;
  int previousYear = 0;
  for (int32_t dayIndex = in_.FirstIndex; dayIndex <= in_.LastIndex; ++dayIndex) {
    // A stop leaves the loop, but the current year and month are still ended and their row
    // finished below.
    if (DayLoopStopRequested()) break;
    int month = 0;
    int day = 0;
    int year = 0;
    DayNumberToYmd(in_.FirstDay + dayIndex, month, day, year);
    // The first day has no previous day, so nothing ends on it.
    if (dayIndex != in_.FirstIndex) {
      const bool yearEnds = year != previousYear;
      const bool monthEnds = month != previousMonth;
      // A year change also changes the month: from 31 Dec to 1 Jan both end, and with ByMonth the
      // stored row is (previous year, 12).
      if (yearEnds) EndPeriod(true);
      if (monthEnds) EndPeriod(false);
      if ((in_.ByYear && yearEnds) || (in_.ByMonth && monthEnds)) {
        FinishPeriod(previousYear, in_.ByMonth ? previousMonth : 0, false);
        ResetPeriod();
      }
    }
    previousMonth = month;
    previousYear = year;
    ++period_.CalendarDays;
    while (!open_.empty() && open_.front().exitDay <= dayIndex) {
      TradeRecord* t = open_.front().trade;
      open_.erase(open_.begin());
      Close(*t);
    }
    // All Trades looks at every day; a full portfolio skips picking altogether.
    if (openCount_ < f_ || in_.PortfolioSize == 0) Open(dayIndex);
    // Days past the end of DayFlags count as days without prices.
    if (static_cast<size_t>(dayIndex) < in_.DayFlags.size() && in_.DayFlags[static_cast<size_t>(dayIndex)] == '1') {
      // For example, f_ = 5 with 3 open adds 5 available and 3 held position days, which is 60% in
      // the market for that day.
      period_.AvailablePositionDays += f_;
      period_.HeldPositionDays += openCount_;
    }
    r_.MaxPos = std::max(r_.MaxPos, openCount_);
    // A wave starts on a day with open positions after a day with none; ResetPeriod zeroes
    // previousOpen_, so a period that starts with positions open counts one.
    if (openCount_ > 0 && previousOpen_ == 0) ++r_.WaveCount;
    previousOpen_ = openCount_;
  }
  EndPeriod(true);
  EndPeriod(false);
  // Resetting closes the points file before the last row is finished.
  points_.reset();
  // The final row is (0, 0) for a whole-run pass, otherwise the last year, or the last year and
  // month, reached.
  FinishPeriod(in_.ByYear || in_.ByMonth ? previousYear : 0, in_.ByMonth ? previousMonth : 0, true);
  if (failed_) {
    if (error) *error = failure_;
    return 1;
  }
  return 0;
}

}  // namespace

int FinishTradeReportRow(const TradesReportRequest& in, int32_t year, int32_t month, TradeReportPeriod& period,
                         ReportRecord& r, std::string* error) {
  const TradeSettings& ts = RunTradeSettings;
  // The positions that turn raw sums into per-position figures: for All Trades without
  // AllTradesPositions and with MaxPos 12, p = 12.
  const double p = in.PortfolioSize > 0 ? in.PortfolioSize : in.AllTradesPositions > 0 ? in.AllTradesPositions
                                                                                           : r.MaxPos;
  r.AvgWinPct = SafeDivide(r.AvgWinPct, r.NumWin);
  r.AvgLossPct = SafeDivide(r.AvgLossPct, r.NumLoss);
  r.AvgTradePct = SafeDivide(r.AvgTradePct, r.NumTrades);
  r.WinDays = static_cast<int32_t>(SafeDivide(r.WinDays, r.NumWin));
  r.LossDays = static_cast<int32_t>(SafeDivide(r.LossDays, r.NumLoss));
  r.AvgDays = static_cast<int32_t>(SafeDivide(r.AvgDays, r.NumTrades));
  r.ProfitFactor = SafeDivide(r.TotalProfit, r.TotalLoss);
  r.PctProfitable = SafeDivide(r.NumWin, r.NumTrades) * 100;
  // Returns that are all the same (SameReturn) have no deviation; the running sums would leave
  // a residue.
  const bool sameReturns = std::all_of(period.Returns.begin(), period.Returns.end(), [&](double net) {
    return SameReturn(period.Returns.front(), net);
  });
  r.SDevTrade = sameReturns ? 0 : RunningStatsStdDev(period.Trades);
  r.SDevYear = RunningStatsStdDev(period.Yearly);
  r.SDevMonth = RunningStatsStdDev(period.Monthly);
  // AvgDays is a whole number here: 2.4% over 3 days gives 0.8 a day; up to one day keeps the
  // trade average.
  r.DailyROR = r.AvgDays > 1 ? r.AvgTradePct / r.AvgDays : r.AvgTradePct;
  {
    LinkList returns;
    // Fails only when out of memory, which the program does not survive anyway.
    for (double v : period.Returns) (void)LinkListAppend(returns, &v, sizeof v);
    r.Skew = ComputeSkew(returns, r.AvgTradePct, r.SDevTrade);
    r.Kurtosis = ComputeKurtosis(returns, r.AvgTradePct, r.SDevTrade);
  }
  r.BestYear = SafeDivide(r.BestYear, p);
  r.BestMonth = SafeDivide(r.BestMonth, p);
  r.WorstYear = SafeDivide(r.WorstYear, p);
  r.WorstMonth = SafeDivide(r.WorstMonth, p);
  r.PayoffRatio = SafeDivide(r.AvgWinPct, r.AvgLossPct);
  r.GainLoss = SafeDivide(r.GainLoss, p);
  // For example, GainLoss 25 on InitEquity 100000 gives EndEquity 125000.
  r.EndEquity = (r.GainLoss + 100) * r.InitEquity / 100;
  // Annualised by calendar days: 25 points over 730 days gives 12.5.
  r.AvgAnnReturn = SafeDivide(r.GainLoss * 365, period.CalendarDays);
  // Compounding applies only to the whole-run row with at least a year of days; 125000 from 100000
  // over 730 days gives sqrt(1.25) - 1, about 11.8%. A negative end equity gives -101.
  if (year == 0 && month == 0 && period.CalendarDays >= 365) {
    r.CpdAnnReturn =
        r.EndEquity < 0 ? -101 : (std::pow(r.EndEquity / r.InitEquity, 1 / (period.CalendarDays / 365.0)) - 1) * 100;
  } else {
    r.CpdAnnReturn = r.AvgAnnReturn;
  }
  // The Sharpe ratio divides the excess over the money market rate by the deviation of the monthly
  // sums.
  r.SharpeRatio = SafeDivide(r.AvgAnnReturn - ts.MoneyMarketRate, r.SDevMonth);
  // When one side is empty the ratio is still graded: 3 wins and no losses give 6, and 2 losses
  // and no wins give 0.25.
  if (r.NumWin > 0 && r.NumLoss > 0) {
    r.WinLossRatio = static_cast<double>(r.NumWin) / r.NumLoss;
  } else if (r.NumWin > 0) {
    r.WinLossRatio = 2.0 * r.NumWin;
  } else if (r.NumLoss > 0) {
    r.WinLossRatio = 1 / (2.0 * r.NumLoss);
  } else {
    r.WinLossRatio = 0;
  }
  r.PctInMkt = SafeDivide(period.HeldPositionDays * 100, period.AvailablePositionDays);
  // Only whole-run and year rows get benchmark figures; a year row spans 1 Jan to 31 Dec, cut at
  // the run's last day.
  if (month == 0) {
    DayNumber from = in.FirstDay + in.FirstIndex;
    DayNumber to = in.FirstDay + in.LastIndex;
    if (year != 0) {
      from = YmdToDayNumber(1, 1, year);
      to = std::min(YmdToDayNumber(12, 31, year), in.LastDay);
    }
    int32_t category = 0;
    const std::vector<Prices> bars = ReadBenchmarkBars(ts.BenchmarkSymbol, from, to, &category);
    if (!bars.empty()) {
      // The benchmark is priced as one long trade from the first bar's close to the last bar's
      // close, with lot size, point value and rates all 1.
      TradeDetailRecord record{};
      record.ls[0] = 'L';
      record.product = SecurityKindOfCategory(category);
      record.lotsize = record.pointval = record.entryrate = record.exitrate = 1;
      SetTradePrices(record, bars.front().close, bars.back().close);
      const double n = static_cast<double>(bars.size());
      const double ret = ComputeTradeReturnPercent(ts, record, 0, 1, 1, RETURN_RAW_PERCENT, LEVERAGE_BY_KIND, 0);
      // Scaled to 253 bars a year: 10% over 506 bars gives 5.
      r.BchAvgAnnRtn = ret * 253 / n;
      if (year != 0 || period.CalendarDays < 365) {
        r.BchCpdAnnRtn = r.BchAvgAnnRtn;
      } else {
        // x / 10000 is (ret + 100) / 100, so ret 21 over 506 bars compounds to 1.21^(1/2) - 1 =
        // 10%.
        const double x = (ret + 100) / 100 * 10000;
        r.BchCpdAnnRtn = x < 0 ? -101 : (std::pow(x / 10000, 1 / (n / 253)) - 1) * 100;
      }
    }
  }
  if (in.Rerun) return 0;
  // Rows 10, 11 and 12 are keyed by kind, year, month and portfolio size, so a second pass with
  // the same key has its insert refused.
  const int32_t kind = year == 0 ? REPORT_TRADES : month == 0 ? REPORT_TRADES_YEAR : REPORT_TRADES_MONTH;
  std::string text;
  WriteReportRecordRow(r, text);
  return InsertReportRow(in.Handle, {kind, year, month, in.PortfolioSize}, text, error) == 0 ? 0 : 1;
}

int BuildTradesReport(const TradesReportRequest& request, ReportRecord& report, std::string* error) {
  // Each call gets a fresh replay, so no state carries between calls; the record ends holding the
  // measures of the last period finished.
  TradesReplay replay(request, report);
  return replay.Run(error);
}

}  // namespace mv
