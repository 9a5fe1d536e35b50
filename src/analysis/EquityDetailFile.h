// The day-by-day account of an equity report ("eqf%d.csv" for fixed sizing, "eqv%d.csv" for
// variable sizing, in the folder of the result's detail tables) and, in debug mode, the three
// test files of its measures in the data folder.
//
// Rows carry no header; fields are separated by "," and every line ends in CR LF. Amounts are
// written by FormatDoubleCompact (a negated zero stays "-0"). The columns after the row kind:
// debit, credit, cash, available cash, stock cost basis, closed equity, equity, position value,
// short deposits, margin loan, short margin percent, short margin call (negated), long margin
// percent, long margin call (negated), futures deposits, then the security kind (absent in
// balance rows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "core/Files.h"

namespace mv {

// The account after an event, as the equity simulation holds it, with the day's class values
// and margin figures.
struct EquityAccountColumns {
  double Cash = 0;
  double StockCostBasis = 0;
  double ClosedEquity = 0;
  double Equity = 0;
  double LongStockValue = 0;
  double ShortStockValue = 0;
  double FuturesValue = 0;
  double ForexValue = 0;
  double ShortDeposits = 0;
  double MarginLoan = 0;
  double FuturesDeposits = 0;
  double ShortMarginPercent = 0;
  double ShortMarginCall = 0;  // as ComputeMarginCall gives it; the file holds it negated
  double LongMarginPercent = 0;
  double LongMarginCall = 0;
};

// The four trade rows.
enum class EquityTradeRow { OpenLong, OpenShort, CloseLong, CloseShort };

// "Buy %s shares %s @ %s (%s)", "Sell Short ...", "Sell ..." or "Buy Cover ...": the share count
// to 4 decimals (trailing zeros and the point dropped when decimal quantities are disabled),
// the symbol, the price and the adjusted price to 4 decimals with trailing zeros dropped.
// Opening rows take the entry price and adjusted entry, closing rows the exit price and
// adjusted exit.
std::string EquityTradeDescription(EquityTradeRow row, double shares, std::string_view symbol, double price,
                                   double adjustedPrice, int disableDecimalQuantities);

// The debit and credit of a closed future or forex position from its cash change (cash part
// + sized profit + exit commission): a negative change is a debit of its magnitude, else a
// credit.
void FuturesClosingAmounts(double cashChange, std::optional<double>& debit, std::optional<double>& credit);

class EquityDetailFile {
 public:
  // Creates (truncates) the file for writing, held exclusively; 0 = open, 1 = failed.
  int Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  void Close() { file_.reset(); }

  // "I": margin interest charged and interest credited since the last row; kind 0.
  void WriteInterestRow(DateInt date, double charged, double credited, const EquityAccountColumns& account);
  // "B": no amounts, no kind (17 columns).
  void WriteBalanceRow(DateInt date, const EquityAccountColumns& account);
  // A trade row: its description, the debit and credit (empty when absent) and the kind.
  void WriteTradeRow(DateInt date, std::string_view description, std::optional<double> debit,
                     std::optional<double> credit, const EquityAccountColumns& account, int32_t kind);

  // The file name of a portfolio size: "eqf%d.csv" (fixed) or "eqv%d.csv" (variable).
  static std::string FileName(bool variableSizing, int32_t portfolioSize);

 private:
  void WriteRow(DateInt date, std::string_view second, std::optional<double> debit, std::optional<double> credit,
                const EquityAccountColumns& account, std::optional<int32_t> kind);
  FilePtr file_;
};

// --- Debug test files (data folder). A file that cannot be opened is skipped. ---

// One line "%s,%lf,%lf" of "test_rina%d.csv": the detail symbol text, trough and peak price.
// The first line of a report truncates the file, later lines append.
void WriteRinaTestLine(int32_t portfolioSize, bool firstOfReport, std::string_view detailSymbol, double trough,
                       double peak);

struct RetracementMonth {
  int32_t MonthKey = 0;  // year * 100 + month
  double EndEquity = 0;
  double PriorPeakRetracement = 0;
  double LaterRetracement = 0;
};
// "test_rrr%d.csv": the header "yyyymm,EndEquity,MRPP,MRSL", then one line per month.
void WriteRetracementTestFile(int32_t portfolioSize, const std::vector<RetracementMonth>& months);
// "test_kratio%d.csv": "%d,%lf" of each trading day's number (from 1) and equity.
void WriteKRatioTestFile(int32_t portfolioSize, const std::vector<double>& equities);

}  // namespace mv
