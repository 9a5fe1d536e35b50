// What the Portfolio Manager's four transaction dialogs work out and check, without windows:
// the figures the entry and exit dialogs propose, the share count of the Shares Calculation,
// the checks of each dialog in their order with their messages, the holding statistics of a
// fully exited position, and the pm2 rows the dialogs and the window's deletes write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prices/DialogCheck.h"
#include "signals/Portfolio.h"

namespace mv {

struct TradeSettings;

// Control numbers of the dialogs' fields (the focus of a refused check).
constexpr int kPortfolioSymbolField = 1162;
constexpr int kPortfolioDateField = 1169;
constexpr int kPortfolioEntryPriceField = 1703;
constexpr int kPortfolioExitPriceField = 1702;
constexpr int kPortfolioSharesField = 1780;
constexpr int kPortfolioCommissionField = 1781;
constexpr int kPortfolioFeesField = 1782;
constexpr int kPortfolioTotalField = 1785;
constexpr int kPortfolioDescriptionField = 1485;
constexpr int kPortfolioAmountField = 1772;

// A typed number: empty, a complete decimal number, or anything else (invalid). Blanks around
// the number are allowed; anything else left after it makes the text invalid, and so does a
// number the portfolio tables' fields cannot keep.
struct TypedNumber {
  bool empty = true;
  bool valid = false;
  double value = 0;
};
TypedNumber ReadTypedNumber(const std::string& text);

// Number texts of the dialogs: amounts with 2 decimals; stored prices, shares, costs and
// leverage with up to 6 decimals, trailing zeros dropped.
std::string DialogAmountText(double value);
std::string DialogCompactText(double value);

// What the entry and exit dialogs know of the security: its kind, and for a future its point
// value, margin and lot size, for a forex pair its lot size and leverage (in `margin`, as the
// market gives it). A symbol the securities database does not know counts as a stock.
PortfolioSecurity SecurityForDialog(PortfolioMarket& market, const std::string& symbol);

// The figures of the entry dialog.
struct EntryFigures {
  double positionAmount = 0;
  double total = 0;
  bool credit = false;  // "Total Credit:" (a short stock or fund), else "Total Debit:"
};
// Symbol, price, shares, side or date changed. `rate` is the forex conversion rate of the entry
// day (1 for other kinds).
EntryFigures ComputeEntryFigures(const PortfolioSecurity& security, int32_t ls, double price, double shares,
                                 double costs, double rate);
// Commission or fees changed: the same, but a stock or fund takes the leverage typed in the
// Leverage field (1 when 0): total = shares x price / leverage, plus costs long, minus short.
EntryFigures ComputeEntryFiguresWithLeverage(const PortfolioSecurity& security, int32_t ls, double price,
                                             double shares, double costs, double rate, double leverage);
// The leverage the entry dialog shows for a total: 0 for a future; else the position amount
// over the net amount (total less costs for a long or a forex pair, plus costs for a short stock
// or fund) when both are non-zero and differ, else 0.
double EntryLeverage(const PortfolioSecurity& security, int32_t ls, double total, double costs,
                     double positionAmount);

// The figures of the exit dialog for an exit of `shares` at `price` from the entry row. Both are
// 0 when the shares or the price are 0. A stock or fund pays back the margin loan of the shares
// it sells: the entry's position amount less its total and costs (long) or plus them (short),
// the part of the exited shares.
struct ExitFigures {
  double positionAmount = 0;
  double total = 0;
};
ExitFigures ComputeExitFigures(const PortfolioSecurity& security, const PortfolioTransaction& entry, double price,
                               double shares, double costs, double rate);
// The leverage the exit dialog shows on selecting an entry: the forex leverage for a pair, else
// the entry's own.
double ExitLeverage(const PortfolioSecurity& security, const PortfolioTransaction& entry);

// The Shares Calculation: a = trade amount - commission - fees, p = price; 0 shares and a 0 total
// unless both are non-zero. A forex pair's share count inverts the entry dialog's total (which
// divides by the rate): shares = a x leverage x rate / (p x lot size), whole shares.
struct SharesFigures {
  double shares = 0;
  double total = 0;
};
SharesFigures ComputeSharesFigures(const PortfolioSecurity& security, double tradeAmount, double price,
                                   double commission, double fees, double rate);
// The prices `percent` above and below the price, 4 decimals.
double PriceAbove(double price, double percent);
double PriceBelow(double price, double percent);
// "Total: " with the currency in front of the total (2 decimals, thousands separators).
std::string SharesTotalText(double total, const std::string& currency);

// The read-only group of the Shares Calculation.
struct TradeAmountFigures {
  double initialEquity = 0;   // beginning equity plus the cash transactions not counted as gains
  double realizedEquity = 0;  // the last row of the ledger
  int32_t portfolioSize = 0;
  int32_t filled = 0;
  bool reinvest = false;
  double tradeAmount = 0;     // (realized when reinvesting, else initial) / size, 0 when negative
};
TradeAmountFigures ComputeTradeAmountFigures(const PortfolioRecord& portfolio,
                                             const std::vector<PortfolioActivity>& transactions,
                                             const std::vector<PortfolioDayRow>& rows, int32_t openPositions);

// What the entry and exit dialogs hold when OK is pressed.
struct PositionForm {
  bool exit = false;
  std::string symbol;
  DateInt date = 0;
  std::string price;
  std::string shares;
  std::string commission;
  std::string fees;
  std::string total;
  // An exit's limit: the shares its entry still holds, its other exits deducted.
  double remainingShares = 0;
};
// Their checks in order. `symbolKnown`: the securities database knows the symbol; when it does
// not and `unknownSymbolAccepted` is false the check returned is the question (field 0, title
// "Invalid Symbol") that the dialog asks with Yes/No/Cancel; Yes runs the checks again with the
// flag set. `entryDate` (an exit's) is its entry's date; `anyTotal` lets an exit of a future or
// forex pair have any total. An exit of more shares than its entry still holds is refused.
DialogCheck CheckPositionForm(const PositionForm& form, const PortfolioRecord& portfolio, bool symbolKnown,
                              bool unknownSymbolAccepted, DateInt entryDate, bool anyTotal);
inline constexpr const char* kUnknownSymbolTitle = "Invalid Symbol";
// The refusal of an exit beyond the shares remaining (%s) in its position.
inline constexpr const char* kExitBeyondPositionText =
    "The entered Shares cannot be more than the %s shares remaining in the position.";
DialogCheck ExitBeyondPositionCheck(double remainingShares);

// The cash dialog's checks in order.
DialogCheck CheckCashForm(DateInt date, const std::string& description, const std::string& amount,
                          const PortfolioRecord& portfolio);

// The open entries the exit dialog lists: every entry with shares not yet exited (its remaining
// shares filled in; an entry whose exits add up to more than its shares is not open), sorted by symbol, side, date and price; with `updating` (an exit being
// edited) its own entry whatever remains of it.
std::vector<PortfolioActivity> OpenEntriesForExit(const std::vector<PortfolioActivity>& transactions,
                                                  const PortfolioTransaction* updating);
// The text an open entry sorts by: "%-15s%ld%ld%20.6lf" of symbol, side, date and price.
std::string OpenEntryKey(const PortfolioTransaction& entry);

// The holding statistics of a fully exited position, in the entry row: low and high price from
// the entry to the last exit, days held, the largest adverse move (drawdpct in percent, drawdamt
// in money, both negative) and maxrange 0. `lastExit` and `lastPrice` are the latest exit's.
void ComputeHoldingStatistics(PortfolioTransaction& entry, DateInt lastExit, double lastPrice,
                              PortfolioMarket& market, const TradeSettings& settings);

// ---- Writing pm2 ----

// Stores an entry: a new one (ident 0) under the next transaction ident, else rewritten under its
// own keys. 0 when written.
int SavePortfolioEntry(PortfolioTransaction& row);
// Stores an exit of its entry (row.ident, type 0, seq 0): a new one takes the next seq, an
// updated one keeps its own and clears the entry's statistics; when the entry's shares are then
// all exited its holding statistics are computed and written. 0 when written; 1 when a table
// could not be written or the entry is missing; 2, with nothing written, when the exit's shares
// are more than the entry holds beside its other exits.
inline constexpr int kExitBeyondPosition = 2;
int SavePortfolioExit(PortfolioTransaction& row, bool updating, PortfolioMarket& market,
                      const TradeSettings& settings);
// Stores a cash transaction: new (ident 0) or rewritten. 0 when written.
int SavePortfolioCash(PortfolioTransaction& row);
// Deletes every row of a position (its entry and exits).
int DeletePortfolioPosition(int32_t portident, int32_t ident);
// Deletes one exit; when its shares are not 0 the entry's statistics are cleared.
int DeletePortfolioExit(const PortfolioTransaction& exit);
// Deletes a cash transaction.
int DeletePortfolioCash(const PortfolioTransaction& cash);

}  // namespace mv
