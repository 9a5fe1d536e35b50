/*
 * Supports the portfolio's position and cash dialogs. It reads typed numbers, derives entry, exit
 * and share figures by security kind (futures and forex have their own formulas, and every other
 * kind is priced as stock), checks the forms, lists the open entries an exit can close, and writes
 * or deletes pm2 rows. A position is one ident holding an entry row with seq 0 and exit rows
 * numbered upward from seq 0, while each cash row gets its own ident. Saving an exit rereads the
 * entry and its exits, refuses one larger than the shares still held, and once the position is
 * fully closed fills the entry's days held, price range and drawdown from the bars between the
 * entry and the last exit. Updating or deleting an exit clears those statistics first.
 */
#include "signals/PortfolioTrades.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/AppState.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "run/TradeReturns.h"
#include "run/TradeSettings.h"

namespace mv {

namespace {

// Any kind that is neither future nor forex counts as stock.
bool IsStockKind(int32_t kind) { return kind != kPortfolioFuture && kind != kPortfolioForex; }

std::string UserDate(DateInt date) { return FormatDateInt(DayFirstDates ? 1 : 0, date); }

// Weekdays (Monday to Friday) from first to last, both included.
int32_t WeekdaysBetween(DayNumber first, DayNumber last) {
  int32_t count = 0;
  for (DayNumber d = first; d <= last; ++d) {
    const int weekday = WeekdayOfDayNumber(d);
    if (weekday != 0 && weekday != 6) ++count;
  }
  return count;
}

// The price, shares, commission, fees and total checks shared by both forms.
DialogCheck CheckNumber(const std::string& text, bool required, const std::string& requiredText,
                        const std::string& requiredTitle, const std::string& invalidText,
                        const std::string& invalidTitle, int field, TypedNumber& out) {
  // The field is rejected either when it is empty and required, or when it holds text that does
  // not read as a number. An empty optional field passes.
  out = ReadTypedNumber(text);
  if (out.empty && required) return {requiredText, requiredTitle, field};
  if (!out.empty && !out.valid) return {invalidText, invalidTitle, field};
  return {};
}

}  // namespace

TypedNumber ReadTypedNumber(const std::string& text) {
  TypedNumber out;
  const std::string trimmed = TrimBlanks(text);
  // All-blank text returns the default TypedNumber with empty left set.
  if (trimmed.empty()) return out;
  out.empty = false;
  double value = 0;
  // Every number of these dialogs is stored in a field of 19 characters with six decimals: one
  // it cannot keep ("inf", "nan", 1e308, 1e-7) is as invalid as a word.
  out.valid = ReadDialogNumber(trimmed, value) && FitsNumberField(value, 19, 6);
  // An invalid entry keeps value at 0, so callers testing the value never see a number that failed
  // to read.
  out.value = out.valid ? value : 0;
  return out;
}

// Two fixed decimals, e.g. 1234.5 becomes "1234.50".
std::string DialogAmountText(double value) { return FormatFixed(value, 2); }

std::string DialogCompactText(double value) {
  std::string text;
  FormatDoubleCompact(value, text);
  return text;
}

PortfolioSecurity SecurityForDialog(PortfolioMarket& market, const std::string& symbol) {
  PortfolioSecurity security;
  // Reset on failure so that fields a failed FindSecurity may have partly filled are not returned.
  if (!market.FindSecurity(symbol, security)) security = PortfolioSecurity{};
  return security;
}

EntryFigures ComputeEntryFigures(const PortfolioSecurity& security, int32_t ls, double price, double shares,
                                 double costs, double rate) {
  EntryFigures f;
  // Futures tie up margin per contract: margin 5000 for 2 contracts with costs of 10 gives 10000
  // and a total of 10010.
  if (security.kind == kPortfolioFuture) {
    f.positionAmount = security.margin * shares;
    f.total = f.positionAmount + costs;
  } else if (security.kind == kPortfolioForex) {
    // The position value is converted by rate. The cash total divides it by margin, which acts as
    // a leverage factor here: lot 100000, 1 lot at 1.2, margin 50 and rate 1 give 120000 and a
    // total of 2400 plus costs.
    f.positionAmount = SafeDivide(shares * price * security.lotSize, rate);
    f.total = SafeDivide(SafeDivide(security.lotSize * shares * price, security.margin), rate) + costs;
  } else {
    f.positionAmount = shares * price;
    // ls 1 is a short, whose proceeds arrive as a credit less costs: 100 shares at 20 with costs
    // of 10 give a total of 2010 long or 1990 short.
    f.total = ls == 1 ? f.positionAmount - costs : f.positionAmount + costs;
    f.credit = ls == 1;
  }
  return f;
}

EntryFigures ComputeEntryFiguresWithLeverage(const PortfolioSecurity& security, int32_t ls, double price,
                                             double shares, double costs, double rate, double leverage) {
  EntryFigures f = ComputeEntryFigures(security, ls, price, shares, costs, rate);
  if (IsStockKind(security.kind)) {
    // Only stock is leveraged here; a leverage of 0 counts as 1. The same 2000 position at
    // leverage 2 needs a total of 1010 long.
    const double divided = SafeDivide(shares * price, leverage == 0 ? 1 : leverage);
    f.total = ls == 1 ? divided - costs : divided + costs;
  }
  return f;
}

double EntryLeverage(const PortfolioSecurity& security, int32_t ls, double total, double costs,
                     double positionAmount) {
  if (security.kind == kPortfolioFuture) return 0;
  // Undoes the costs to recover the cash put up, adding them back for a stock short. Futures
  // return 0 before this point.
  const double net = (ls == 1 && IsStockKind(security.kind)) ? total + costs : total - costs;
  // A result of 0 means no leverage: a zero amount, or cash equal to the position at six decimals.
  // A long total of 1010 with costs of 10 against a 2000 position gives 2.
  if (net == 0 || positionAmount == 0 || RoundToDecimals(net, 6) == RoundToDecimals(positionAmount, 6)) return 0;
  return SafeDivide(positionAmount, net);
}

ExitFigures ComputeExitFigures(const PortfolioSecurity& security, const PortfolioTransaction& entry, double price,
                               double shares, double costs, double rate) {
  ExitFigures f;
  // A zero shares or price field gives all-zero figures.
  if (shares == 0 || price == 0) return f;
  // move is positive when the trade gained: entry less exit for a short, and exit less entry for a
  // long.
  const double move = entry.ls == 1 ? entry.price - price : price - entry.price;
  if (security.kind == kPortfolioFuture) {
    // The profit in points times the point value, plus the margin released for the contracts
    // closed.
    f.positionAmount = security.pointValue * (move * shares * security.lotSize) + shares * security.margin;
    f.total = f.positionAmount - costs;
  } else if (security.kind == kPortfolioForex) {
    f.positionAmount = SafeDivide(shares * price * security.lotSize, rate);
    // The converted profit less costs, plus the margin cash of those lots at the entry price
    // returned.
    f.total = SafeDivide(security.lotSize * move * shares, rate) - costs +
              SafeDivide(SafeDivide(security.lotSize * shares * entry.price, security.margin), rate);
  } else {
    f.positionAmount = shares * price;
    // The margin loan of the whole entry: what the position cost beyond the cash put up.
    const double entryCosts = entry.comm + entry.fees;
    // A long entry with posamt 2000, trdamt 1010 and costs of 10 carries a loan of 1000.
    const double loan = entry.ls == 1 ? entry.posamt - entry.trdamt - entryCosts
                                      : entry.posamt - entry.trdamt + entryCosts;
    // The loan is repaid in proportion to the shares closed; an entry of zero shares counts the
    // whole loan.
    const double part = entry.shares != 0 ? shares / entry.shares : 1;
    // Exiting 50 of 100 long shares at 25 with costs of 5 gives 1250 - 500 - 5 = 745. A short adds
    // the costs instead.
    f.total = entry.ls == 1 ? shares * price - loan * part + costs : shares * price - loan * part - costs;
  }
  return f;
}

double ExitLeverage(const PortfolioSecurity& security, const PortfolioTransaction& entry) {
  // Forex reports its margin, the divisor used in its figures; every other kind reports the
  // leverage stored on the entry.
  return security.kind == kPortfolioForex ? security.margin : entry.leverage;
}

SharesFigures ComputeSharesFigures(const PortfolioSecurity& security, double tradeAmount, double price,
                                   double commission, double fees, double rate) {
  SharesFigures f;
  // The cash left for shares once the costs are taken out. A zero amount or price gives all-zero
  // figures.
  const double a = tradeAmount - commission - fees;
  if (a == 0 || price == 0) return f;
  if (security.kind == kPortfolioFuture) {
    f.shares = TruncateToDecimals(SafeDivide(a, security.margin), 0);
    f.total = security.margin * f.shares + commission + fees;
  } else if (security.kind == kPortfolioForex) {
    f.shares = TruncateToDecimals(SafeDivide(a * security.margin * rate, price * security.lotSize), 0);
    f.total = SafeDivide(SafeDivide(f.shares * price * security.lotSize, security.margin), rate) + commission + fees;
  } else {
    // Whole shares only: 10000 with costs of 10 at a price of 33 gives 9990 / 33 = 302.7, so 302
    // shares and a total of 9976.
    f.shares = TruncateToDecimals(SafeDivide(a, price), 0);
    f.total = commission + f.shares * price + fees;
  }
  return f;
}

// 10 % above 50 is 55 and 10 % below it is 45, rounded to four decimals.
double PriceAbove(double price, double percent) { return RoundToDecimals((percent + 100) * price / 100, 4); }
double PriceBelow(double price, double percent) { return RoundToDecimals((100 - percent) * price / 100, 4); }

std::string SharesTotalText(double total, const std::string& currency) {
  std::string number;
  FormatNumber(total, number, 0, 2);
  return "Total: " + currency + number;
}

TradeAmountFigures ComputeTradeAmountFigures(const PortfolioRecord& portfolio,
                                             const std::vector<PortfolioActivity>& transactions,
                                             const std::vector<PortfolioDayRow>& rows, int32_t openPositions) {
  TradeAmountFigures f;
  f.initialEquity = portfolio.begequity;
  for (const PortfolioActivity& t : transactions)
    if (t.type == kPortfolioCash && t.includegl != 1) f.initialEquity += t.amt;
  f.realizedEquity = rows.empty() ? 0 : rows.back().RealizedEquity;
  f.portfolioSize = portfolio.portsize + 1;
  f.filled = openPositions;
  f.reinvest = portfolio.reinvest != 0;
  // Equity split over the slots and floored at 0: 50000 plus a 10000 deposit over portsize 4 (five
  // slots) gives 12000. With reinvestment the realized equity of the last ledger row is used,
  // which is 0 on an empty ledger.
  f.tradeAmount = std::max(0.0, SafeDivide(f.reinvest ? f.realizedEquity : f.initialEquity, f.portfolioSize));
  return f;
}

DialogCheck CheckPositionForm(const PositionForm& form, const PortfolioRecord& portfolio, bool symbolKnown,
                              bool unknownSymbolAccepted, DateInt entryDate, bool anyTotal) {
  // Exits skip the symbol checks because their symbol comes from the chosen entry.
  if (!form.exit) {
    if (TrimBlanks(form.symbol).empty()) return {"A Symbol entry is required.", "Symbol Required", kPortfolioSymbolField};
    // Answered as a question with field 0; the caller asks again with unknownSymbolAccepted set
    // once the user agrees.
    if (!symbolKnown && !unknownSymbolAccepted)
      return {"The entered Symbol was not found in the Symbol Setups. Do you wish to enter it anyway?",
              kUnknownSymbolTitle, 0};
  }
  if (form.date < portfolio.startdate)
    return {"The trade date cannot be before the Start Date of the Portfolio: " + UserDate(portfolio.startdate),
            "Date Not In Range", kPortfolioDateField};
  if (form.exit && form.date < entryDate)
    return {"The trade date cannot be before the Entry Date of the position: " + UserDate(entryDate),
            "Date Not In Range", kPortfolioDateField};
  const std::string word = form.exit ? "Exit" : "Entry";
  const int priceField = form.exit ? kPortfolioExitPriceField : kPortfolioEntryPriceField;
  TypedNumber n;
  DialogCheck check = CheckNumber(form.price, true, "An " + word + " Price is required.", word + " Price Required",
                                  "The entered " + word + " Price is invalid.", "Invalid " + word + " Price",
                                  priceField, n);
  if (!check.Passed()) return check;
  if (!(n.value > 0))
    return {"The entered " + word + " Price must be a positive number.", "Invalid " + word + " Price", priceField};
  check = CheckNumber(form.shares, true, "A Shares entry is required.", "Shares Required",
                      "The entered Shares is invalid.", "Invalid Shares", kPortfolioSharesField, n);
  if (!check.Passed()) return check;
  if (!(n.value > 0)) return {"The entered Shares must be a positive number.", "Invalid Shares", kPortfolioSharesField};
  // IsNonZero keeps a rounding difference from rejecting the exit of exactly the shares remaining.
  if (form.exit && n.value > form.remainingShares && IsNonZero(n.value - form.remainingShares))
    return ExitBeyondPositionCheck(form.remainingShares);
  check = CheckNumber(form.commission, false, "", "", "The entered Commission is invalid.", "Invalid Commission",
                      kPortfolioCommissionField, n);
  if (!check.Passed()) return check;
  // An empty commission passes and only a negative number is refused.
  if (n.value < 0)
    return {"The entered Commission should be entered as a positive value.", "Invalid Commission",
            kPortfolioCommissionField};
  check = CheckNumber(form.fees, false, "", "", "The entered Other Fees is invalid.", "Invalid Other Fees",
                      kPortfolioFeesField, n);
  if (!check.Passed()) return check;
  if (n.value < 0)
    return {"The entered Other Fees should be entered as a positive value.", "Invalid Other Fees", kPortfolioFeesField};
  check = CheckNumber(form.total, true, "A Trade Amount entry is required.", "Trade Amount Required",
                      "The entered Trade Amount is invalid.", "Invalid Trade Amount", kPortfolioTotalField, n);
  if (!check.Passed()) return check;
  // An exit with anyTotal set may carry a zero or negative amount, as a losing exit can; every
  // other form needs a positive one.
  if (!(n.value > 0) && !(form.exit && anyTotal))
    return {"The entered Trade Amount should be entered as a positive number.", "Invalid Trade Amount",
            kPortfolioTotalField};
  return {};
}

DialogCheck ExitBeyondPositionCheck(double remainingShares) {
  std::string text = kExitBeyondPositionText;
  // Fills the first %s of the text with the remaining shares, with a negative count shown as 0.
  text.replace(text.find("%s"), 2, DialogCompactText(std::max(remainingShares, 0.0)));
  return {text, "Invalid Shares", kPortfolioSharesField};
}

DialogCheck CheckCashForm(DateInt date, const std::string& description, const std::string& amount,
                          const PortfolioRecord& portfolio) {
  if (date < portfolio.startdate)
    return {"The activity date cannot be before the Start Date of the Portfolio: " + UserDate(portfolio.startdate),
            "Date Not In Range", kPortfolioDateField};
  std::string desc = description;
  while (!desc.empty() && desc.back() == ' ') desc.pop_back();
  if (desc.empty()) return {"Please enter a Description for the adjustment.", "Description Required", kPortfolioDescriptionField};
  const TypedNumber n = ReadTypedNumber(amount);
  if (n.empty) return {"An Amount is required.", "Amount Required", kPortfolioAmountField};
  if (!n.valid) return {"The entered Amount is invalid.", "Invalid Amount", kPortfolioAmountField};
  // Any number that reads, including zero or a negative one, is accepted.
  return {};
}

std::string OpenEntryKey(const PortfolioTransaction& entry) {
  char key[120];
  // The symbol is padded to 15 characters, and ls, date and the six-decimal price follow without
  // separators. The string serves only as a sort key.
  std::snprintf(key, sizeof key, "%-15s%ld%ld%20.6f", entry.symbol, static_cast<long>(entry.ls),
                static_cast<long>(entry.date), entry.price);
  return key;
}

std::vector<PortfolioActivity> OpenEntriesForExit(const std::vector<PortfolioActivity>& transactions,
                                                  const PortfolioTransaction* updating) {
  std::vector<PortfolioActivity> open;
  for (const PortfolioActivity& t : transactions) {
    if (t.type != kPortfolioEntry) continue;
    double remaining = 0;
    // Remaining shares are the shares of this ident's entry rows less those of its exit rows.
    for (const PortfolioActivity& u : transactions) {
      if (u.ident != t.ident) continue;
      if (u.type == kPortfolioEntry) remaining += u.shares;
      else if (u.type == kPortfolioExit) remaining -= u.shares;
    }
    const bool own = updating && updating->ident == t.ident;
    // The entry being updated is kept even when fully exited, so its own exit can still be edited;
    // other entries need shares left beyond rounding.
    if (!own && !(remaining > 0 && IsNonZero(remaining))) continue;
    PortfolioActivity item = t;
    item.remainingShares = remaining;
    open.push_back(item);
  }
  // The sort ignores case, and entries with equal keys keep their table order.
  std::stable_sort(open.begin(), open.end(), [](const PortfolioActivity& a, const PortfolioActivity& b) {
    return ToUpperAscii(std::string_view(OpenEntryKey(a))) < ToUpperAscii(std::string_view(OpenEntryKey(b)));
  });
  return open;
}

void ComputeHoldingStatistics(PortfolioTransaction& entry, DateInt lastExit, double lastPrice,
                              PortfolioMarket& market, const TradeSettings& settings) {
  const DayNumber first = DateIntToDayNumber(entry.date);
  const DayNumber last = DateIntToDayNumber(lastExit);
  PortfolioSecurity security;
  // For an unknown security only the days held are set, counting the weekdays from entry to exit
  // inclusive; the other statistics are left as they are.
  if (!market.FindSecurity(entry.symbol, security)) {
    entry.daysheld = WeekdaysBetween(first, last);
    return;
  }
  const int32_t isShort = entry.ls == 1 ? 1 : 0;
  TradeDetailRecord record{};
  record.product = security.kind;
  record.ls[0] = isShort ? 'S' : 'L';
  record.spread = settings.SpreadSize[SecurityKindIndex(security.kind)];
  if (security.kind == kPortfolioFuture) {
    record.pointval = security.pointValue;
    record.margin = security.margin;
    record.lotsize = security.lotSize;
  } else if (security.kind == kPortfolioForex) {
    record.lotsize = security.lotSize;
    record.margin = security.margin;
    record.entryrate = market.ConversionRate(entry.symbol, first, isShort, entry.price);
    record.exitrate = market.ConversionRate(entry.symbol, last, isShort, lastPrice);
  }
  const double margin = security.kind == kPortfolioFuture || security.kind == kPortfolioForex ? security.margin : 0;
  const double pointValue = security.kind == kPortfolioFuture ? security.pointValue : 0;

  std::vector<Prices> bars;
  market.ReadBars(security.ident, entry.date, lastExit, bars);
  // No more than 10000 bars are used.
  if (bars.size() > 10000) bars.resize(10000);
  entry.lowprice = 0;
  entry.highprice = 0;
  entry.maxrange = 0;
  if (!bars.empty()) {
    // The entry bar does not count, so bars from entry to exit on three trading days give 2.
    entry.daysheld = static_cast<int32_t>(bars.size()) - 1;
  } else {
    // Without bars the weekdays are counted up to the day before the exit.
    entry.daysheld = last > first ? WeekdaysBetween(first, last - 1) : 0;
  }
  // A position is always held for at least one day.
  entry.daysheld = std::max(entry.daysheld, 1);
  if (bars.empty()) return;

  double low = entry.price;
  double high = entry.price;
  // The running extreme (the highest high of a long, the lowest low of a short) and the largest
  // adverse move from it with its two prices.
  double extreme = isShort ? bars.front().low : bars.front().high;
  double kept = 0;
  double keptExtreme = 0;
  double keptAdverse = 0;
  bool anyKept = false;
  // Only a positive move is kept, and the earliest of equal moves is the one retained.
  auto consider = [&](double adverse) {
    const double move = ComputeTradeProfitPercent(extreme, adverse, isShort ? 0 : 1, security.kind, margin, pointValue);
    if (move > 0 && (!anyKept || move > kept)) {
      kept = move;
      keptExtreme = extreme;
      keptAdverse = adverse;
      anyKept = true;
    }
  };
  // The last bar is left out; the exit price stands in for it below. The extreme is updated before
  // the same bar's adverse price is tested, so one bar can supply both.
  for (size_t i = 0; i + 1 < bars.size(); ++i) {
    const Prices& bar = bars[i];
    low = std::min(low, bar.low);
    high = std::max(high, bar.high);
    if (isShort) {
      extreme = std::min(extreme, bar.low);
      consider(bar.high);
    } else {
      extreme = std::max(extreme, bar.high);
      consider(bar.low);
    }
  }
  high = std::max(high, lastPrice);
  low = std::min(low, lastPrice);
  consider(lastPrice);
  // A nonzero kept extreme means some adverse move was found; without one the drawdown fields keep
  // their values.
  if (keptExtreme != 0) {
    if (isShort) SetTradePrices(record, keptAdverse, keptExtreme);
    else SetTradePrices(record, keptExtreme, keptAdverse);
    // Over the position's own amount where the Trade Settings size a position at nothing.
    const TradeSettings sized = SettingsSizedAtEntryValue(settings, entry.posamt);
    const double pct = ComputeTradeReturnPercent(sized, record, 0, 1, 1, RETURN_RAW_PERCENT, LEVERAGE_ON, entry.shares);
    const double amt = ComputeTradeReturnPercent(sized, record, 0, 1, 1, RETURN_RAW_MONEY, LEVERAGE_ON, entry.shares);
    // The sign is turned for a short so that both directions are reported alike.
    entry.drawdpct = isShort ? -pct : pct;
    entry.drawdamt = isShort ? -amt : amt;
  }
  // The range starts at the entry price and takes in every bar but the last, plus the exit price.
  entry.lowprice = low;
  entry.highprice = high;
}

// ---- Writing pm2 ----

namespace {

int InsertTransaction(PortfolioTransaction& row) {
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string error;
  return cbinsert(nullptr, &local.handle, &row, &error) == 0 ? 0 : 1;
}

int RewriteTransaction(PortfolioTransaction& row) {
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string error;
  return cbupdate(nullptr, &local.handle, &row, nullptr, 0, &error) == 0 ? 0 : 1;
}

// The row of the key (portident, ident, type, seq); false when missing. The caller holds the lock.
bool ReadTransaction(TableHandle* handle, int32_t portident, int32_t ident, int32_t type, int32_t seq,
                     PortfolioTransaction& out) {
  PortfolioTransaction probe{};
  probe.portident = portident;
  probe.ident = ident;
  probe.type = type;
  probe.seq = seq;
  std::string error;
  if (cbchain(nullptr, handle, &probe, nullptr, 0, &error) != 0) return false;
  out = probe;
  return true;
}

// Resets the range and days held so that an entry no longer fully closed shows none.
void ClearStatistics(PortfolioTransaction& entry) {
  entry.lowprice = 0;
  entry.highprice = 0;
  entry.maxrange = 0;
  entry.daysheld = 0;
}

}  // namespace

int SavePortfolioEntry(PortfolioTransaction& row) {
  // Entries and cash rows always sit at seq 0 of their ident.
  row.type = kPortfolioEntry;
  row.seq = 0;
  // Ident 0 marks a new row, which takes the next ident from the transaction counter; any other
  // ident rewrites the row with that key.
  if (row.ident == 0) {
    row.ident = NextIdent(nullptr, COUNTER_PORTFOLIO_TRANSACTION, &SystemDb);
    return InsertTransaction(row);
  }
  return RewriteTransaction(row);
}

int SavePortfolioCash(PortfolioTransaction& row) {
  row.type = kPortfolioCash;
  row.seq = 0;
  if (row.ident == 0) {
    row.ident = NextIdent(nullptr, COUNTER_PORTFOLIO_TRANSACTION, &SystemDb);
    return InsertTransaction(row);
  }
  return RewriteTransaction(row);
}

int SavePortfolioExit(PortfolioTransaction& row, bool updating, PortfolioMarket& market,
                      const TradeSettings& settings) {
  row.type = kPortfolioExit;
  PortfolioTransaction entry{};
  double exited = 0;
  DateInt lastDate = 0;
  double lastPrice = 0;
  int32_t count = 0;
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    // A missing entry returns 1 before anything is written.
    if (!ReadTransaction(&local.handle, row.portident, row.ident, kPortfolioEntry, 0, entry)) return 1;
    PortfolioTransaction exit{};
    // Exits are read from seq 0 until the first missing seq, so only a run numbered without gaps
    // is seen.
    for (int32_t seq = 0; ReadTransaction(&local.handle, row.portident, row.ident, kPortfolioExit, seq, exit); ++seq) {
      ++count;
      // The exit being updated is left out of the totals and replaced by its new values below.
      if (updating && seq == row.seq) continue;
      exited += exit.shares;
      // Ties on the date go to the later seq, and the row being saved wins ties over every stored
      // exit.
      if (exit.date >= lastDate) {
        lastDate = exit.date;
        lastPrice = exit.price;
      }
    }
  }
  // Checked again here, whatever the dialog let through: an exit never sells what is not held.
  const double remaining = entry.shares - exited;
  // With 100 shares entered and 60 already exited, an exit of 41 is refused.
  if (row.shares > remaining && IsNonZero(row.shares - remaining)) return kExitBeyondPosition;
  exited += row.shares;
  if (row.date >= lastDate) {
    lastDate = row.date;
    lastPrice = row.price;
  }
  if (!updating) {
    // A new exit takes the next seq after those found.
    row.seq = count;
    if (InsertTransaction(row) != 0) return 1;
  } else {
    if (RewriteTransaction(row) != 0) return 1;
    // The entry's statistics are cleared and stored before any recompute, so an update that leaves
    // the position open shows none.
    ClearStatistics(entry);
    if (RewriteTransaction(entry) != 0) return 1;
  }
  // The position is fully closed when no shares remain beyond rounding: with 100 entered, 60
  // exited and 40 now, the statistics are computed from the latest exit's date and price.
  if (!IsNonZero(entry.shares - exited)) {
    ComputeHoldingStatistics(entry, lastDate, lastPrice, market, settings);
    return RewriteTransaction(entry);
  }
  return 0;
}

int DeletePortfolioPosition(int32_t portident, int32_t ident) {
  PortfolioTransaction key{};
  key.portident = portident;
  key.ident = ident;
  // Selects the rows matching both portident and ident, that is, the entry and all its exits.
  const int where[] = {0, 1, -1};
  DatabaseLockGuard lock;
  std::vector<PortfolioTransaction> rows = CollectTableRows(&SystemDb, TABLE_PM2, key, where);
  LocalTableHandle local(&SystemDb);
  int rc = 0;
  for (PortfolioTransaction& row : rows) {
    std::string error;
    // Deletion continues after a failure, and the function returns 1 if any row was not deleted.
    if (cbdelete(nullptr, &local.handle, &row, 0, &error) != 0) rc = 1;
  }
  return rc;
}

int DeletePortfolioExit(const PortfolioTransaction& exit) {
  PortfolioTransaction row = exit;
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    std::string error;
    if (cbdelete(nullptr, &local.handle, &row, 0, &error) != 0) return 1;
  }
  // An exit of zero shares leaves the entry untouched.
  if (exit.shares == 0) return 0;
  PortfolioTransaction entry{};
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    // A missing entry is not an error here: the exit is already gone.
    if (!ReadTransaction(&local.handle, exit.portident, exit.ident, kPortfolioEntry, 0, entry)) return 0;
  }
  // After an exit is removed the position is no longer fully closed, so its statistics are
  // cleared.
  ClearStatistics(entry);
  return RewriteTransaction(entry);
}

int DeletePortfolioCash(const PortfolioTransaction& cash) {
  PortfolioTransaction row = cash;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string error;
  // Deletes the row with the cash row's key; 1 on failure.
  return cbdelete(nullptr, &local.handle, &row, 0, &error) == 0 ? 0 : 1;
}

}  // namespace mv
