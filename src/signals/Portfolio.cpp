#include "signals/Portfolio.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "core/Strings.h"

namespace mv {

namespace {

bool IsStockKind(int32_t kind) { return kind == kPortfolioStock || kind == kPortfolioFund; }

// The bar of a day among bars in date order: the bar of the day, else the last bar before it,
// else the first bar; null without bars.
const Prices* BarOfDay(const std::vector<Prices>& bars, DateInt day) {
  if (bars.empty()) return nullptr;
  size_t i = 0;
  while (bars[i].date != day && i + 1 < bars.size() && bars[i + 1].date <= day) ++i;
  return &bars[i];
}

// How an open stock or fund position is valued at a close, the same in the positions and in
// the ledger: its shares, or, when its entry price lies outside the range of its entry day's bar
// (the prices are of another scale than the trade's, as after a split), the shares its position
// amount buys at that bar's open; less the margin loan of a long position, plus that of a short
// one. Both follow the shares still held after partial exits. A future or forex pair is valued by
// the contracts or lots it holds.
struct EntryValuation {
  double shares = 0;  // valued in place of the held shares; 0 for none
  double loan = 0;
};
EntryValuation ValuationOfEntry(const PortfolioTransaction& t, int32_t kind, const Prices* entryBar) {
  EntryValuation v;
  const double c = t.comm + t.fees;
  if (t.ls == 0) {
    v.loan = t.trdamt + c != t.posamt ? t.posamt - t.trdamt + c : 0;
  } else {
    v.loan = t.trdamt - c != t.posamt ? t.posamt - t.trdamt - c : 0;
  }
  if (IsStockKind(kind) && entryBar != nullptr && (t.price < entryBar->low || t.price > entryBar->high))
    v.shares = SafeDivide(t.posamt, entryBar->open);
  return v;
}

// The key of a symbol in the per-build caches: the symbol as the securities table keys it.
std::string SymbolKey(const char* symbol) { return ToUpperAscii(std::string_view(symbol)); }

// The securities of one build, each looked up once.
class SecurityCache {
 public:
  explicit SecurityCache(PortfolioMarket& market) : market_(market) {}
  // The security of the symbol, or null when the securities database does not know it.
  const PortfolioSecurity* Find(const char* symbol) {
    const std::string key = SymbolKey(symbol);
    auto it = cache_.find(key);
    if (it == cache_.end()) {
      Entry entry;
      entry.known = market_.FindSecurity(key, entry.security);
      it = cache_.emplace(key, entry).first;
    }
    return it->second.known ? &it->second.security : nullptr;
  }

 private:
  struct Entry {
    bool known = false;
    PortfolioSecurity security;
  };
  PortfolioMarket& market_;
  std::unordered_map<std::string, Entry> cache_;
};

// Weekdays (Monday to Friday) from first to last, both included.
int32_t CountWeekdays(DayNumber first, DayNumber last) {
  if (last < first) return 0;
  const int64_t days = static_cast<int64_t>(last) - first + 1;
  int64_t count = days / 7 * 5;
  for (int64_t i = days / 7 * 7; i < days; ++i) {
    const int weekday = WeekdayOfDayNumber(static_cast<DayNumber>(first + i));
    if (weekday != 0 && weekday != 6) ++count;
  }
  return static_cast<int32_t>(count);
}

// An entry row's fields on its position: the entry, its gain term and its cost basis.
void ApplyEntry(PortfolioPosition& p, const PortfolioTransaction& t, bool shortStock) {
  p.EntryDate = t.date;
  p.EntryPrice = t.price;
  p.ClosePrice = t.price;
  p.lowprice = t.lowprice;
  p.highprice = t.highprice;
  p.maxrange = t.maxrange;
  p.daysheld = t.daysheld;
  p.drawdpct = t.drawdpct;
  p.drawdamt = t.drawdamt;
  if (shortStock) {
    // The credit received opens the position. Its basis is what a long position's would be: the
    // position amount over the leverage plus commission and fees.
    p.GainLossAmt += t.trdamt;
    p.CostBasis = (t.leverage > 0 ? t.posamt / t.leverage : t.posamt) + t.comm + t.fees;
  } else {
    p.GainLossAmt -= t.trdamt;
    p.CostBasis = t.trdamt;
  }
}

// "<verb> <shares> shares <symbol> @ <price>", numbers with up to six decimals.
std::string Describe(const char* verb, const PortfolioTransaction& t) {
  std::string shares, price;
  FormatDoubleCompact(t.shares, shares);
  FormatDoubleCompact(t.price, price);
  return std::string(verb) + " " + shares + " shares " + t.symbol + " @ " + price;
}

}  // namespace

std::vector<PortfolioPosition> DerivePositions(const PortfolioRecord& portfolio,
                                               std::vector<PortfolioActivity>& transactions,
                                               PortfolioMarket& market, DateInt today) {
  SecurityCache securities(market);
  std::vector<PortfolioPosition> positions;
  std::unordered_map<int32_t, size_t> byIdent;
  std::unordered_map<int32_t, PortfolioTransaction> entryOf;  // the latest entry of each ident
  for (PortfolioActivity& t : transactions) {
    const PortfolioSecurity* security = securities.Find(t.symbol);
    t.securityKind = security ? security->kind : kPortfolioStock;
    if (t.type != kPortfolioEntry && t.type != kPortfolioExit) continue;
    if (t.type == kPortfolioEntry) entryOf[t.ident] = t;
    const bool shortStock = t.ls == 1 && IsStockKind(t.securityKind);
    auto found = byIdent.find(t.ident);
    if (found == byIdent.end()) {
      byIdent.emplace(t.ident, positions.size());
      PortfolioPosition& p = positions.emplace_back();
      p.ident = t.ident;
      p.symbol = t.symbol;
      p.ls = t.ls;
      p.leverage = t.leverage;
      p.EntryShares = t.shares;
      p.shares = t.type == kPortfolioExit ? -t.shares : t.shares;
      p.SecurityKind = t.securityKind;
      if (security && (security->kind == kPortfolioFuture || security->kind == kPortfolioForex)) {
        p.PointValue = security->kind == kPortfolioFuture ? security->pointValue : 0;
        p.LotSize = security->lotSize;
        p.Margin = security->margin;
      }
      if (t.type == kPortfolioEntry) {
        ApplyEntry(p, t, shortStock);
      } else {
        p.ExitDate = t.date;
        p.ExitPrice = t.price;
        p.GainLossAmt = shortStock ? -t.trdamt : t.trdamt;
      }
      continue;
    }
    PortfolioPosition& p = positions[found->second];
    if (t.type == kPortfolioExit) {
      p.shares -= t.shares;
      if (t.date > p.ExitDate) {
        p.ExitDate = t.date;
        p.ExitPrice = t.price;
      }
      p.GainLossAmt += shortStock ? -t.trdamt : t.trdamt;
    } else {
      p.shares += t.shares;
      p.EntryShares = t.shares;
      ApplyEntry(p, t, shortStock);
    }
  }

  const DayNumber todayNumber = DateIntToDayNumber(today);
  std::vector<Prices> read;
  for (PortfolioPosition& p : positions) {
    if (!IsNonZero(p.shares)) {
      p.ClosePrice = 0;
    } else {
      read.clear();
      const PortfolioSecurity* security = securities.Find(p.symbol.c_str());
      // From the ledger's first day, so that the entry day's bar is found as the ledger finds it.
      const DateInt from = portfolio.startdate != 0 && portfolio.startdate < p.EntryDate ? portfolio.startdate
                                                                                         : p.EntryDate;
      if (security) market.ReadBars(security->ident, from, today, read);
      const Prices* entryBar = BarOfDay(read, p.EntryDate);
      // The bars while held: from the entry day on.
      const auto held = std::find_if(read.begin(), read.end(), [&](const Prices& bar) { return bar.date >= p.EntryDate; });
      const std::vector<Prices> bars(held, read.end());
      if (!bars.empty()) {
        p.ClosePrice = bars.back().close;
        if (portfolio.includeop) {
          p.ExitPrice = p.ClosePrice;
          p.ExitDate = today;
          p.ValuedAtClose = 1;
        }
        p.lowprice = p.EntryPrice;
        p.highprice = p.EntryPrice;
        if (portfolio.includeop) {
          for (const Prices& bar : bars) {
            p.lowprice = std::min(p.lowprice, bar.low);
            p.highprice = std::max(p.highprice, bar.high);
          }
        }
        p.daysheld = static_cast<int32_t>(bars.size());
      } else {
        const DayNumber entry = DateIntToDayNumber(p.EntryDate);
        p.daysheld = entry != 0 ? CountWeekdays(entry, todayNumber) : 0;
      }
      p.daysheld = std::max(p.daysheld, 1);
      if (p.SecurityKind == kPortfolioFuture || p.SecurityKind == kPortfolioForex) {
        // What the exits realized and the entry cost (already in the gain) plus the contracts or
        // lots still held, marked at the close with the margin they tie up, as the ledger marks
        // them: the whole result of the position.
        const double move = RoundToDecimals(p.ls == 1 ? p.EntryPrice - p.ClosePrice : p.ClosePrice - p.EntryPrice, 6);
        double marked = 0;
        if (p.SecurityKind == kPortfolioFuture) {
          marked = move * p.shares * p.LotSize * p.PointValue;
        } else {
          const double rate = market.ConversionRate(p.symbol, todayNumber, p.ls, p.ClosePrice);
          marked = SafeDivide(move * p.shares * p.LotSize, rate);
        }
        double margin = 0;
        if (auto entry = entryOf.find(p.ident); entry != entryOf.end()) {
          const PortfolioTransaction& e = entry->second;
          margin = SafeDivide((e.trdamt - e.comm - e.fees) * p.shares, p.EntryShares);
        }
        p.GainLossAmt += marked + margin;
      } else {
        // Valued as the ledger values it at the same close.
        double shares = p.shares;
        double loan = 0;
        if (auto entry = entryOf.find(p.ident); entry != entryOf.end()) {
          const double part = SafeDivide(p.shares, p.EntryShares);
          const EntryValuation valuation = ValuationOfEntry(entry->second, p.SecurityKind, bars.empty() ? nullptr : entryBar);
          if (valuation.shares != 0) shares = valuation.shares * part;
          loan = valuation.loan * part;
        }
        p.GainLossAmt += (p.ls == 1 ? -1 : 1) * (p.ClosePrice * shares - loan);
      }
    }
    p.GainLossPct = SafeDivide(p.GainLossAmt, p.CostBasis) * 100;
  }
  return positions;
}

std::vector<std::pair<DayNumber, int>> PortfolioPositionMarks(const std::vector<PortfolioPosition>& positions) {
  std::vector<std::pair<DayNumber, int>> marks;
  for (const PortfolioPosition& p : positions) {
    marks.emplace_back(DateIntToDayNumber(p.EntryDate), 1);
    const bool held = CompareDoubles(p.shares, 0) > 0 && !p.ValuedAtClose;
    if (p.ExitDate != 0 && !held) marks.emplace_back(DateIntToDayNumber(p.ExitDate), -1);
  }
  std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return marks;
}

namespace {

// The prices of one symbol over the ledger's range, read on its first entry, with a cursor on
// the bar of the day last asked for. Days are asked for in increasing order, so the cursor only
// moves forward and finds the same bar as a scan from the first bar would.
struct LedgerSeries {
  PortfolioSecurity security;
  bool known = false;
  std::vector<Prices> bars;
  size_t cursor = 0;

  // The bar of the day, else the last bar before it, else the first bar; null without bars.
  const Prices* DayBar(DateInt day) {
    if (bars.empty()) return nullptr;
    while (bars[cursor].date != day && cursor + 1 < bars.size() && bars[cursor + 1].date <= day) ++cursor;
    return &bars[cursor];
  }
};

// An entry's position while the ledger walks the days.
struct OpenState {
  std::string symbol;
  int32_t ls = 0;
  int32_t kind = kPortfolioStock;
  double invested = 0;
  double entryShares = 0;
  double remaining = 0;
  double price = 0;
  double loan = 0;       // of the shares still held
  double valuation = 0;  // shares valued at the close in place of the held ones; 0 for none
  double entryLoan = 0;
  double entryValuation = 0;
  double pointValue = 1;
  double lotSize = 1;
  LedgerSeries* series = nullptr;  // null when the symbol has no bars
};

// The six running totals.
struct Totals {
  double realized, unrealized, realizedEx, unrealizedEx, cash, avail;
  // A transaction's booking: what it realizes (with and without deposits) and what it moves in
  // the equity and both cash balances.
  void Book(double realizedChange, double cashChange) {
    realized += realizedChange;
    realizedEx += realizedChange;
    unrealized += cashChange;
    unrealizedEx += cashChange;
    cash += cashChange;
    avail += cashChange;
  }
};

// The day-by-day walk of one ledger: the positions opened so far, the running totals and the
// symbols' prices, each read once.
class LedgerWalk {
 public:
  LedgerWalk(const PortfolioRecord& portfolio, PortfolioMarket& market, DateInt today, DialogCheck* warning)
      : portfolio_(portfolio),
        market_(market),
        today_(today),
        warning_(warning),
        shortMaintenance_(SafeDivide(market.ShortMaintenance() - 100, 100)),
        securities_(market),
        total_{portfolio.begequity, portfolio.begequity, portfolio.begequity,
               portfolio.begequity, portfolio.begequity, portfolio.begequity} {}

  // A transaction's effect on the totals and the positions, written into the day's row; false
  // for an exit whose entry is not known, which is dropped.
  bool Process(const PortfolioActivity& t, DateInt day, PortfolioDayRow& row) {
    if (t.type == kPortfolioCash) {
      Cash(t, row);
      return true;
    }
    if (t.type == kPortfolioEntry) {
      Entry(t, day, row);
      return true;
    }
    return Exit(t, row);
  }

  // The day's end: the running totals, and each open position valued at the day's close.
  void CloseDay(DateInt day, PortfolioDayRow& row) const {
    row.RealizedEquity = total_.realized;
    row.UnrealizedEquity = total_.unrealized;
    row.RealizedEquityExDeposits = total_.realizedEx;
    row.UnrealizedEquityExDeposits = total_.unrealizedEx;
    row.CashBalance = total_.cash;
    row.AvailCashBalance = total_.avail;
    row.EndOfDay = 1;
    for (const OpenState& state : states_) {
      if (!IsNonZero(state.remaining)) continue;
      const double value = OpenValue(state, day, row);
      row.UnrealizedEquity += value;
      row.UnrealizedEquityExDeposits += value;
    }
  }

 private:
  // A deposit or withdrawal.
  void Cash(const PortfolioActivity& t, PortfolioDayRow& row) {
    total_.realized += t.amt;
    total_.unrealized += t.amt;
    total_.cash += t.amt;
    total_.avail += t.amt;
    if (t.includegl == 1) {
      total_.realizedEx += t.amt;
      total_.unrealizedEx += t.amt;
    }
    row.Description = t.desc;
    if (t.amt < 0) row.Debit = t.amt;
    else row.Credit = t.amt;
  }

  // An entry: its costs off the totals and its position opened (in place of an earlier one of
  // the same ident).
  void Entry(const PortfolioActivity& t, DateInt day, PortfolioDayRow& row) {
    const double c = t.comm + t.fees;
    LedgerSeries* s = SeriesOf(t.symbol);
    OpenState state;
    state.symbol = t.symbol;
    state.ls = t.ls;
    state.kind = s->known ? s->security.kind : kPortfolioStock;
    state.entryShares = t.shares;
    state.remaining = t.shares;
    state.price = t.price;
    state.series = s->bars.empty() ? nullptr : s;
    if (s->known) {
      state.pointValue = s->security.pointValue;
      state.lotSize = s->security.lotSize;
    }
    if (t.ls == 0) {
      total_.Book(-c, -t.trdamt);
      state.invested = t.trdamt - c;
      row.Description = Describe("Buy", t);
      row.Debit = t.trdamt;
    } else if (IsStockKind(state.kind)) {
      total_.Book(-c, -c);
      state.invested = t.trdamt + c;
      row.Description = Describe("Sell Short", t);
      row.Debit = c;
    } else {
      total_.Book(-c, -t.trdamt);
      state.invested = t.trdamt - c;
      row.Description = Describe("Sell Short", t);
      row.Debit = t.trdamt;
    }
    const EntryValuation valuation =
        ValuationOfEntry(t, state.kind, state.series ? state.series->DayBar(day) : nullptr);
    state.loan = valuation.loan;
    state.valuation = valuation.shares;
    state.entryLoan = state.loan;
    state.entryValuation = state.valuation;
    auto [it, inserted] = stateOf_.emplace(t.ident, states_.size());
    if (inserted) states_.push_back(std::move(state));
    else states_[it->second] = std::move(state);
  }

  // An exit: its result into the totals and the shares still held of its position; the first
  // exit without a known entry warns.
  bool Exit(const PortfolioActivity& t, PortfolioDayRow& row) {
    auto found = stateOf_.find(t.ident);
    if (found == stateOf_.end()) {
      if (!warned_ && warning_) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Unable to identify entry of %s position exited on %ld.  Position dropped from listing.",
                      t.symbol, static_cast<long>(t.date));
        *warning_ = DialogCheck{text, "Error", 0};
      }
      warned_ = true;
      return false;
    }
    OpenState& state = states_[found->second];
    const double basis = SafeDivide(state.invested * t.shares, state.entryShares);
    if (state.ls == 0) {
      total_.Book(t.trdamt - basis, t.trdamt);
      row.Description = Describe("Sell", t);
      row.Credit = t.trdamt;
    } else if (IsStockKind(state.kind)) {
      const double result = basis - t.trdamt;
      total_.Book(result, result);
      row.Description = Describe("Buy Cover", t);
      row.Credit = basis;
      row.Debit = t.trdamt;
    } else {
      total_.Book(t.trdamt - basis, t.trdamt);
      row.Description = Describe("Buy Cover", t);
      if (t.trdamt > 0) row.Credit = t.trdamt;
      else row.Debit = -t.trdamt;
    }
    // The valuation shares and the loan follow the shares still held.
    state.remaining -= t.shares;
    const double held = SafeDivide(state.remaining, state.entryShares);
    state.valuation = state.entryValuation * held;
    state.loan = state.entryLoan * held;
    return true;
  }

  // An open position's value at the day's close (its entry price without bars); a short stock
  // position's maintenance comes off the row's available cash.
  double OpenValue(const OpenState& state, DateInt day, PortfolioDayRow& row) const {
    const double q = state.valuation != 0 ? state.valuation : state.remaining;
    // The margin or proceeds still tied up in the shares held.
    const double invested = SafeDivide(state.invested * state.remaining, state.entryShares);
    const Prices* bar = state.series ? state.series->DayBar(day) : nullptr;
    const double close = bar ? bar->close : state.price;
    const double move = RoundToDecimals(state.ls == 0 ? close - state.price : state.price - close, 6);
    if (state.kind == kPortfolioFuture) return move * q * state.pointValue * state.lotSize + invested;
    if (state.kind == kPortfolioForex) {
      const double rate = bar ? market_.ConversionRate(state.symbol, DateIntToDayNumber(bar->date), state.ls, close) : 1;
      return SafeDivide(move * q * state.lotSize, rate) + invested;
    }
    if (state.ls == 0) return close * q - state.loan;
    if (bar) row.AvailCashBalance -= shortMaintenance_ * close * q;
    return invested + state.loan - close * q;
  }

  // The symbol's prices over the ledger's range, read on its first use.
  LedgerSeries* SeriesOf(const char* symbol) {
    const std::string key = SymbolKey(symbol);
    auto it = series_.find(key);
    if (it != series_.end()) return it->second.get();
    auto loaded = std::make_unique<LedgerSeries>();
    if (const PortfolioSecurity* security = securities_.Find(symbol)) {
      loaded->known = true;
      loaded->security = *security;
      market_.ReadBars(security->ident, portfolio_.startdate, today_, loaded->bars);
    }
    return series_.emplace(key, std::move(loaded)).first->second.get();
  }

  const PortfolioRecord& portfolio_;
  PortfolioMarket& market_;
  const DateInt today_;
  DialogCheck* const warning_;
  const double shortMaintenance_;
  SecurityCache securities_;
  std::unordered_map<std::string, std::unique_ptr<LedgerSeries>> series_;
  std::vector<OpenState> states_;
  std::unordered_map<int32_t, size_t> stateOf_;
  Totals total_;
  bool warned_ = false;
};

}  // namespace

std::vector<PortfolioDayRow> BuildDailyLedger(const PortfolioRecord& portfolio,
                                              const std::vector<PortfolioActivity>& transactions,
                                              PortfolioMarket& market, DateInt today, DialogCheck* warning) {
  std::vector<PortfolioDayRow> rows;
  if (warning) *warning = DialogCheck{};
  const DayNumber first = DateIntToDayNumber(portfolio.startdate);
  const DayNumber last = DateIntToDayNumber(today);
  if (portfolio.startdate == 0 || first == 0 || last < first) return rows;

  // By date, and on one date entries before exits before cash; otherwise as loaded.
  std::vector<const PortfolioActivity*> sorted;
  sorted.reserve(transactions.size());
  for (const PortfolioActivity& t : transactions) sorted.push_back(&t);
  std::stable_sort(sorted.begin(), sorted.end(), [](const PortfolioActivity* a, const PortfolioActivity* b) {
    return a->date != b->date ? a->date < b->date : a->type < b->type;
  });

  // Each day: a row for each transaction but the day's last, then the day's end-of-day row.
  LedgerWalk walk(portfolio, market, today, warning);
  rows.reserve(static_cast<size_t>(last - first + 1) + transactions.size());
  size_t next = 0;
  for (DayNumber dayNumber = first; dayNumber <= last; ++dayNumber) {
    const DateInt day = DayNumberToDateInt(dayNumber);
    PortfolioDayRow row;
    row.Day = dayNumber;
    row.EndOfDay = 1;
    for (; next < sorted.size() && sorted[next]->date <= day; ++next) {
      const PortfolioActivity& t = *sorted[next];
      if (next + 1 < sorted.size() && sorted[next + 1]->date == t.date) row.EndOfDay = 0;
      if (walk.Process(t, day, row) && row.EndOfDay == 0) {
        rows.push_back(row);
        row.Description.clear();
        row.Debit = 0;
        row.Credit = 0;
      }
      row.EndOfDay = 1;
    }
    walk.CloseDay(day, row);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace mv
