/*
 * Writes an equity report's day-by-day account file and, in debug mode, the test files of its
 * measures. EquityDetailFile holds one file opened exclusively. Its three public row writers all
 * pass through WriteRow, which builds the whole line in one string and writes it with a single
 * fwrite. Open must succeed before rows are written; rows sent to an unopened file are dropped
 * without a word. Each test-file writer opens, writes and drops its own file per call, and skips
 * the write when the file cannot be opened.
 */
#include "analysis/EquityDetailFile.h"

#include <charconv>
#include <cstdio>

#include "analysis/PositionValues.h"
#include "core/Folders.h"
#include "core/Numbers.h"

namespace mv {
namespace {

// Lines end in CR LF on disk, as the readers of these files expect from a text-mode file.
constexpr const char* kLineEnd = "\r\n";

// FormatDoubleCompact of x appended to the line, without a string of its own per number (a
// report writes fifteen numbers on each of thousands of rows).
void Append(std::string& line, double x) {
  // Fixed notation with six decimals; then trailing zeros are trimmed, and the point too once it
  // is bare. Examples: 2.5 gives "2.500000" and ends as "2.5"; 100 gives "100.000000" and ends as
  // "100"; -0.0 ends as "-0". When to_chars fails, "0" is written instead.
  char text[400];
  const auto res = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 6);
  if (res.ec != std::errc()) {
    line += '0';
    return;
  }
  const char* end = res.ptr;
  while (end > text && end[-1] == '0') --end;
  if (end > text && end[-1] == '.') --end;
  line.append(text, static_cast<size_t>(end - text));
}

// "%lf": six decimals, C locale.
std::string Fixed6(double x) { return FormatFixed(x, 6); }

// The mode chooses truncate ("w") or append ("a"). A file that cannot be opened is skipped and the
// text is lost.
void WriteLines(const std::string& path, const char* mode, const std::string& text) {
  FilePtr f = OpenFileShared(path, mode, ShareMode::DenyAll);
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f.get());
}

// For example, stem "test_rrr" and size 4 give the data folder followed directly by
// "test_rrr4.csv".
std::string TestFilePath(const char* stem, int32_t portfolioSize) {
  return GetDataFolder() + stem + std::to_string(portfolioSize) + ".csv";
}

}  // namespace

std::string EquityTradeDescription(EquityTradeRow row, double shares, std::string_view symbol, double price,
                                   double adjustedPrice, int disableDecimalQuantities) {
  std::string count;
  // The share count is rounded to four decimals before formatting. The flag passed to
  // FormatDecimal follows disableDecimalQuantities.
  FormatDecimal(RoundToDecimals(shares, 4), count, disableDecimalQuantities ? 1 : 0, 4);
  std::string p;
  std::string adjusted;
  FormatDecimal(price, p, 1, 4);
  FormatDecimal(adjustedPrice, adjusted, 1, 4);
  // The default verb covers any row value outside the four cases below.
  const char* verb = "Buy";
  switch (row) {
    case EquityTradeRow::OpenLong:
      verb = "Buy";
      break;
    case EquityTradeRow::OpenShort:
      verb = "Sell Short";
      break;
    case EquityTradeRow::CloseLong:
      verb = "Sell";
      break;
    case EquityTradeRow::CloseShort:
      verb = "Buy Cover";
      break;
  }
  return std::string(verb) + " " + count + " shares " + std::string(symbol) + " @ " + p + " (" + adjusted + ")";
}

// Both amounts are cleared first, so exactly one is set. A zero change becomes a credit of 0.
// Example: -250 gives a debit of 250 and no credit.
void FuturesClosingAmounts(double cashChange, std::optional<double>& debit, std::optional<double>& credit) {
  debit.reset();
  credit.reset();
  if (cashChange < 0) {
    debit = -cashChange;
  } else {
    credit = cashChange;
  }
}

// Replaces any file already held. The file is created or truncated.
int EquityDetailFile::Open(const std::string& path) {
  file_ = OpenFileShared(path, "w", ShareMode::DenyAll);
  return file_ ? 0 : 1;
}

// Example: variable sizing with size 5 gives "eqv5.csv".
std::string EquityDetailFile::FileName(bool variableSizing, int32_t portfolioSize) {
  return std::string(variableSizing ? "eqv" : "eqf") + std::to_string(portfolioSize) + ".csv";
}

void EquityDetailFile::WriteInterestRow(DateInt date, double charged, double credited,
                                        const EquityAccountColumns& account) {
  // Interest rows always carry kind 0, unlike balance rows, which carry none.
  WriteRow(date, "I", charged, credited, account, 0);
}

void EquityDetailFile::WriteBalanceRow(DateInt date, const EquityAccountColumns& account) {
  // With no kind, the last column is left out entirely, so balance rows have one field fewer than
  // interest and trade rows.
  WriteRow(date, "B", std::nullopt, std::nullopt, account, std::nullopt);
}

void EquityDetailFile::WriteTradeRow(DateInt date, std::string_view description, std::optional<double> debit,
                                     std::optional<double> credit, const EquityAccountColumns& account,
                                     int32_t kind) {
  WriteRow(date, description, debit, credit, account, kind);
}

void EquityDetailFile::WriteRow(DateInt date, std::string_view second, std::optional<double> debit,
                                std::optional<double> credit, const EquityAccountColumns& a,
                                std::optional<int32_t> kind) {
  // With no open file the row is discarded.
  if (!file_) return;
  std::string line = std::to_string(date);
  line += ',';
  line += second;
  line += ',';
  if (debit) Append(line, *debit);
  line += ',';
  if (credit) Append(line, *credit);
  // Available cash is computed here rather than kept in the account. It is cash less the long
  // side's margin requirement (which takes the margin loan) and less the short side's margin
  // requirement.
  const double available = a.Cash - ComputeMarginRequirement(a.LongStockValue, a.MarginLoan, 0) -
                           ComputeMarginRequirement(a.ShortStockValue, 0, 1);
  // Position value is the sum of the four class values: long stock, short stock, futures and
  // forex.
  const double positionValue = a.LongStockValue + a.ShortStockValue + a.FuturesValue + a.ForexValue;
  // The order of this list fixes the column order of the file. Both margin calls are negated on
  // the way out.
  for (double x : {a.Cash, available, a.StockCostBasis, a.ClosedEquity, a.Equity, positionValue, a.ShortDeposits,
                   a.MarginLoan, a.ShortMarginPercent, a.ShortMarginCall * -1, a.LongMarginPercent,
                   a.LongMarginCall * -1, a.FuturesDeposits}) {
    line += ',';
    Append(line, x);
  }
  // The kind column is written only when a kind is given.
  if (kind) {
    line += ',';
    line += std::to_string(*kind);
  }
  line += kLineEnd;
  // The whole row goes out in one fwrite. The result of the write is not checked.
  std::fwrite(line.data(), 1, line.size(), file_.get());
}

void WriteRinaTestLine(int32_t portfolioSize, bool firstOfReport, std::string_view detailSymbol, double trough,
                       double peak) {
  std::string line(detailSymbol);
  line += "," + Fixed6(trough) + "," + Fixed6(peak) + kLineEnd;
  WriteLines(TestFilePath("test_rina", portfolioSize), firstOfReport ? "w" : "a", line);
}

void WriteRetracementTestFile(int32_t portfolioSize, const std::vector<RetracementMonth>& months) {
  std::string text = std::string("yyyymm,EndEquity,MRPP,MRSL") + kLineEnd;
  for (const RetracementMonth& m : months) {
    text += std::to_string(m.MonthKey) + "," + Fixed6(m.EndEquity) + "," + Fixed6(m.PriorPeakRetracement) + "," +
            Fixed6(m.LaterRetracement) + kLineEnd;
  }
  WriteLines(TestFilePath("test_rrr", portfolioSize), "w", text);
}

void WriteKRatioTestFile(int32_t portfolioSize, const std::vector<double>& equities) {
  std::string text;
  for (size_t i = 0; i < equities.size(); ++i) text += std::to_string(i + 1) + "," + Fixed6(equities[i]) + kLineEnd;
  WriteLines(TestFilePath("test_kratio", portfolioSize), "w", text);
}

}  // namespace mv
