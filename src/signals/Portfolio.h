// A portfolio followed by hand: the transactions the user recorded (tables pm1 and pm2), the
// positions derived from them and the day-by-day ledger of cash and equity. Everything here is
// plain data and pure derivation over a market (securities, prices, rates) that is passed in;
// PortfolioTables.h reads and writes the tables, PortfolioMarket.h is the market over the stored
// securities and price files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Dates.h"
#include "db/SignalRecords.h"
#include "prices/DialogCheck.h"
#include "prices/PriceFile.h"

namespace mv {

// Security kinds of the trade arithmetic.
constexpr int32_t kPortfolioStock = 0;
constexpr int32_t kPortfolioFund = 1;
constexpr int32_t kPortfolioFuture = 2;
constexpr int32_t kPortfolioForex = 3;

// Transaction types of pm2.
constexpr int32_t kPortfolioEntry = 0;
constexpr int32_t kPortfolioExit = 1;
constexpr int32_t kPortfolioCash = 2;

// Identity counters of the system database.
constexpr int32_t COUNTER_PORTFOLIO = 296;
constexpr int32_t COUNTER_PORTFOLIO_TRANSACTION = 297;

// One pm2 row in memory, with the two values that travel with it: the shares of an entry not yet
// exited (filled by the exit dialog for its list) and the security kind (filled when the
// positions are derived).
struct PortfolioActivity : PortfolioTransaction {
  double remainingShares = 0;
  int32_t securityKind = 0;
};

// One position: an entry and its exits (the transactions of one ident).
struct PortfolioPosition {
  double shares = 0;       // outstanding; 0 = closed, negative for an exit without its entry
  double EntryShares = 0;
  int32_t ls = 0;          // 0 long, 1 short
  std::string symbol;
  DateInt EntryDate = 0;
  double EntryPrice = 0;
  DateInt ExitDate = 0;    // latest exit; today for an open position valued at the close
  double ExitPrice = 0;
  double ClosePrice = 0;   // last close of an open position; 0 once closed
  double GainLossAmt = 0;
  double GainLossPct = 0;
  double leverage = 0;
  double CostBasis = 0;
  double lowprice = 0;
  double highprice = 0;
  double maxrange = 0;
  int32_t daysheld = 0;
  double drawdpct = 0;
  double drawdamt = 0;
  int32_t ValuedAtClose = 0;
  int32_t SecurityKind = 0;
  double PointValue = 0;
  double Margin = 0;
  double LotSize = 0;
  int32_t ident = 0;
};

// One row of the daily ledger.
struct PortfolioDayRow {
  DayNumber Day = 0;
  std::string Description;
  double Debit = 0;
  double Credit = 0;
  double CashBalance = 0;
  double AvailCashBalance = 0;       // cash less the maintenance of open short stock
  double RealizedEquity = 0;         // open positions at their entry cost
  double UnrealizedEquity = 0;       // open positions at the day's close
  double RealizedEquityExDeposits = 0;   // as RealizedEquity, cash counted only when a gain
  double UnrealizedEquityExDeposits = 0; // as UnrealizedEquity, likewise
  uint8_t EndOfDay = 0;              // 1: the day's balances; 0: an earlier transaction that day
};

// A security as the portfolio values it.
struct PortfolioSecurity {
  int32_t ident = 0;
  int32_t kind = kPortfolioStock;
  double pointValue = 1;  // futures
  double lotSize = 1;     // futures: the product's; forex: the Trade Settings'
  double margin = 0;      // futures: the product's; forex: the leverage
};

// What the derivations read of the market.
class PortfolioMarket {
 public:
  virtual ~PortfolioMarket() = default;
  // The security of a symbol; false when the securities database does not know it.
  virtual bool FindSecurity(const std::string& symbol, PortfolioSecurity& out) = 0;
  // The daily bars of a security dated from..to (both included), oldest first.
  virtual void ReadBars(int32_t ident, DateInt from, DateInt to, std::vector<Prices>& bars) = 0;
  // Units of a forex pair's quote currency per unit of the account currency on a day.
  virtual double ConversionRate(const std::string& symbol, DayNumber day, int32_t side, double price) = 0;
  // The short maintenance margin in percent.
  virtual double ShortMaintenance() = 0;
};

// The positions of the transactions (grouped by ident, in the order their idents first
// appear), each open one valued at the last close up to `today` the way the ledger values it on
// that day: a stock or fund by the shares its amount bought at its entry day's open when its
// entry price lies outside that day's range, less a margin loan owed; a future or forex pair by
// the move of its remaining contracts or lots plus the margin they tie up, on top of what its
// exits realized and its entry cost. So the positions, the ledger and the report agree. Sets
// the security kind of every transaction. With `includeop` of the portfolio an open position is
// valued as if closed today.
std::vector<PortfolioPosition> DerivePositions(const PortfolioRecord& portfolio,
                                               std::vector<PortfolioActivity>& transactions,
                                               PortfolioMarket& market, DateInt today);

// The days on which the positions open (+1) and close (-1), in day order, for counting the
// positions held on each day: a position opens on its entry date and closes on its exit date,
// except one still held, whose exit date is only that of a partial exit; one valued at today's
// close closes today.
std::vector<std::pair<DayNumber, int>> PortfolioPositionMarks(const std::vector<PortfolioPosition>& positions);

// The daily ledger from the portfolio's start date to `today`: one end-of-day row per calendar
// day, weekends included, each earlier transaction of a day on a row of its own before it. No
// rows while the start date is 0. An exit whose entry is unknown is left out; the first such exit
// of the build fills `warning` ("Error" caption) for the caller to show.
std::vector<PortfolioDayRow> BuildDailyLedger(const PortfolioRecord& portfolio,
                                              const std::vector<PortfolioActivity>& transactions,
                                              PortfolioMarket& market, DateInt today,
                                              DialogCheck* warning = nullptr);

}  // namespace mv
