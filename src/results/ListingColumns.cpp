/*
 * Maps each Results Listing column number to its help topic, alignment, memo need and a cell
 * function that turns a ListingCellInput into display text, and keeps a separate table for the
 * four fixed flag columns. The cell functions share a few helpers: Fixed for numbers with percent,
 * currency or thousands flags, DayText and RunDateText for dates that follow the day-first
 * setting, and FormulaCell, OrderCell and FlagCell, which show "(multiple)" for combined rows.
 * Short rows swap or negate the winning and losing figures inside the lambdas.
 * FindListingColumnRow binary-searches kColumnRows, so that table must stay in strictly ascending
 * order of number, which a static_assert checks when the code is built.
 */
#include "results/ListingColumns.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "formula/StrategyTexts.h"

namespace mv {

namespace {

// Formats like snprintf into a std::string. The first call, with a null buffer, only measures; the
// second writes into a string of that length. The size passed is one more than out.size() because
// the terminating null lands at data()[size()], which a std::string keeps. A negative length from
// a format error gives an empty string.
std::string Printf(const char* format, auto... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

// The thousands flag picks FormatNumber, otherwise FormatDecimal is used. Either way the same
// flags then go to ListingCellText, so it also receives the percent or currency flags.
std::string Fixed(double value, int decimals, int flags = 0) {
  std::string text;
  if (flags & kCellThousands) {
    FormatNumber(value, text, 0, decimals);
  } else {
    FormatDecimal(value, text, 0, decimals);
  }
  return ListingCellText(std::move(text), flags);
}
std::string Int(int64_t value) { return std::to_string(value); }

// Each field has two digits, month first unless DayFirstDates is set. For example, month 3, day 7,
// year 2024 gives "03/07/24", or "07/03/24" with day-first. The double modulo keeps the year in
// 0..99 for a negative year as well: -1 gives 99.
std::string DateText(int month, int day, int year) {
  const bool dayFirst = DayFirstDates.load() != 0;
  return Printf("%02d/%02d/%02d", dayFirst ? day : month, dayFirst ? month : day, ((year % 100) + 100) % 100);
}
// A day number of 0 stands for no date and gives an empty cell; any other is split into month, day
// and year by DayNumberToYmd.
std::string DayText(int32_t dayNumber) {
  if (dayNumber == 0) return {};
  int m = 0, d = 0, y = 0;
  DayNumberToYmd(dayNumber, m, d, y);
  return DateText(m, d, y);
}
// The run's universal date and time in local time.
std::string RunDateText(int32_t dayNumber, int32_t seconds) {
  // Zero means the row has no run date, so the cell stays empty rather than showing a converted
  // date.
  if (dayNumber == 0) return {};
  int m = 0, d = 0, y = 0;
  DayNumberToYmd(dayNumber, m, d, y);
  std::tm utc{};
  utc.tm_year = y - 1900;
  utc.tm_mon = m - 1;
  utc.tm_mday = d;
  // The seconds of the day go into tm_sec whole and timegm normalizes the overflow, so 3700
  // seconds becomes 01:01:40 UTC before the local conversion.
  utc.tm_sec = seconds;
  const time_t t = timegm(&utc);
  std::tm local{};
  // If localtime_r cannot convert the time, the cell is empty instead of showing an unset date.
  if (!localtime_r(&t, &local)) return {};
  return DateText(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900) +
         Printf(" %02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

// A formula memo without its comments, as one cell line.
std::string FormulaText(const std::string& text) {
  std::string out;
  StripFormulaComments(text, out, 1, 0);
  return out;
}
// Combined rows hold several systems' formulas, so one system's text is not shown for them.
std::string FormulaCell(const ListingCellInput& c, const std::string& text) {
  return c.combined ? "(multiple)" : ListingCellText(FormulaText(text), 0);
}

// The entry (false) or exit (true) price setting of the conditions memo.
std::string OrderCell(const ListingCellInput& c, bool exitSide) {
  if (c.combined) return "(multiple)";
  std::string entryPrice, exitPrice;
  int32_t entryKind = 0, exitKind = 0;
  // ParseOrderTypes fills both sides at once; only the side asked for is used.
  ParseOrderTypes(c.row.conditions, entryPrice, exitPrice, entryKind, exitKind);
  const int32_t kind = exitSide ? exitKind : entryKind;
  // Kind 1 is a limit and 2 a stop; any other value, 0 included, is shown as a market order.
  const char* prefix = kind == 1 ? "Limit: " : kind == 2 ? "Stop: " : "Market: ";
  return ListingCellText(prefix + FormulaText(exitSide ? exitPrice : entryPrice), 0);
}

// Only 0 is per trade; any non-zero type reads as per share.
std::string CommissionType(int32_t type) { return type == 0 ? "PerTrade" : "PerShare"; }

// Only a flag whose first character is 'Y' shows "Y"; anything else, an empty flag included, gives
// an empty cell.
std::string FlagCell(const ListingCellInput& c, const char* flag) {
  return c.combined ? "(multiple)" : std::string(flag[0] == 'Y' ? "Y" : "");
}

using In = const ListingCellInput&;
// These short aliases keep each kColumnRows entry on one line.
constexpr int P = kCellPercent;
constexpr int C = kCellCurrency;
constexpr ListingCellAlign R = ListingCellAlign::Right, L = ListingCellAlign::Left;
constexpr ListingCellSource F = ListingCellSource::FixedFields, M = ListingCellSource::Memo;

// By number; 11, 13 and 42 belong to no column. The winning and losing figures of a short row
// are the long side's losing and winning ones (returns negated).
constexpr ListingColumnRow kColumnRows[] = {
    {1, 10349, R, F, [](In c) { return Fixed(c.row.portapr1, 2, P); }},
    {2, 10352, R, F, [](In c) { return Fixed(c.row.portapr5, 2, P); }},
    {3, 10347, R, F, [](In c) { return Fixed(c.row.portapr10, 2, P); }},
    {4, 10348, R, F, [](In c) { return Fixed(c.row.portapr15, 2, P); }},
    {5, 10351, R, F, [](In c) { return Fixed(c.row.portapr20, 2, P); }},
    {6, 10355, R, F, [](In c) { return Int(c.row.days); }},
    {7, 10368, R, F, [](In c) { return Fixed(c.shortRow ? c.row.avgloss * -1 : c.row.avggain, 2, P); }},
    {8, 10359, R, F, [](In c) { return Fixed(c.shortRow ? c.row.avggain : c.row.avgloss * -1, 2, P); }},
    {9, 10364, R, F, [](In c) { return Fixed(c.shortRow ? c.row.avgtrade * -1 : c.row.avgtrade, 2, P); }},
    {10, 10384, R, F, [](In c) { return Fixed(c.shortRow ? c.row.worst_trd * -1 : c.row.best_trd, 2, P); }},
    {12, 10395, L, F, [](In c) { return ListingCellText(c.row.creatorName, 0); }},
    {14, 10488, R, F, [](In c) { return Fixed(c.row.std_month, 2); }},
    {15, 10490, R, F, [](In c) { return Fixed(c.row.std_trade, 2); }},
    {16, 10493, R, F, [](In c) { return Fixed(c.row.std_year, 2); }},
    {17, 10409, R, F, [](In c) { return Int(c.row.totend); }},
    {18, 10411, L, M, [](In c) { return FormulaCell(c, c.row.entry_string); }},
    {19, 10413, L, M, [](In c) { return FormulaCell(c, c.row.exit_string); }},
    {20, 10416, L, F, [](In c) { return DayText(c.row.first_date); }},
    {21, 10428, L, F, [](In c) { return DayText(c.row.last_date); }},
    {22, 10432, R, F, [](In c) { return Int(c.shortRow ? c.row.gaindays : c.row.lossdays); }},
    {23, 10434, R, F, [](In c) { return Int(c.shortRow ? c.row.gainend : c.row.lossend); }},
    {24, 10468, R, F, [](In c) { return Int(c.shortRow ? c.row.numloss : c.row.numgain); }},
    {25, 10463, R, F, [](In c) { return Int(c.shortRow ? c.row.numgain : c.row.numloss); }},
    {26, 10466, R, F, [](In c) { return Int(c.row.numtrades); }},
    {27, 10495, L, F,
     [](In c) { return c.combined ? std::string("(multiple)") : ListingCellText(c.row.sectorName, 0); }},
    {28, 10400, R, F, [](In c) { return Fixed(c.shortRow ? c.row.sh_raw_apr : c.row.raw_apr, 4, P); }},
    {29, 10485, L, F, [](In c) { return RunDateText(c.row.run_date, c.row.run_time); }},
    {30, 10517, R, F, [](In c) { return Fixed(c.row.itr_speed / 1000.0, 2); }},
    // An "AR:" setup name shows the row's rmv_worst after "AR".
    {31, 10520, L, F,
     [](In c) {
       const std::string& name = c.row.setupName;
       // rfind with position 0 is a prefix test. For example, a setup named "AR:Trend" with
       // rmv_worst 3 shows "AR3:Trend", because the +3 skips the "AR:" itself.
       if (name.rfind("AR:", 0) == 0)
         return ListingCellText(Printf("AR%ld:%s", static_cast<long>(c.row.rmv_worst), name.c_str() + 3), 0);
       return ListingCellText(name, 0);
     }},
    {32, 10523, R, F, [](In c) { return Int(c.row.sym_count); }},
    {33, 10472, R, F,
     [](In c) {
       const ListingRow& r = c.row;
       // Win rate in percent, guarded against zero trades. For example, 7 winning trades out of 20
       // gives 35.00, and a short row counts its losing trades as its wins.
       return Fixed(r.numtrades == 0 ? 0.0 : (c.shortRow ? r.numloss : r.numgain) * 100.0 / r.numtrades, 2, P);
     }},
    {34, 10542, R, F, [](In c) { return Int(c.shortRow ? c.row.lossdays : c.row.gaindays); }},
    {35, 10544, R, F, [](In c) { return Int(c.shortRow ? c.row.lossend : c.row.gainend); }},
    {36, 10551, R, F, [](In c) { return Fixed(c.shortRow ? c.row.best_trd * -1 : c.row.worst_trd, 2, P); }},
    {37, 10539, R, F, [](In c) { return Fixed(c.row.run_pct, 0, P); }},
    {38, 10420, R, F, [](In c) { return Int(c.row.ident); }},
    {39, 10537, R, F, [](In c) { return FlagCell(c, c.row.use_first); }},
    {40, 10538, R, F, [](In c) { return FlagCell(c, c.row.use_last); }},
    {41, 10482, R, F, [](In c) { return Int(c.row.rmv_best); }},
    // The rank formula without its "<" or ">" (smallest or largest first).
    {43, 10479, L, M,
     [](In c) {
       if (c.combined) return std::string("(multiple)");
       std::string rank = FormulaText(c.row.rank);
       // Only one leading sign is dropped, and only when present. For example, ">Close" shows
       // "Close", and an empty rank stays empty.
       if (!rank.empty() && (rank[0] == '<' || rank[0] == '>')) rank.erase(0, 1);
       return ListingCellText(rank, 0);
     }},
    {44, 10486, R, F, [](In c) { return Fixed(c.row.grade, 6, P); }},
    {45, 10616, L, M, [](In c) { return OrderCell(c, false); }},
    {46, 10617, L, M, [](In c) { return OrderCell(c, true); }},
    {47, 10581, R, F, [](In c) { return c.row.zratio == 0 ? std::string("NA") : Fixed(c.row.zratio, 6); }},
    {48, 10592, L, F, [](In c) { return std::string(c.row.mainteqty != 0 ? "Equity" : "TradeAmts"); }},
    {49, 10593, R, F, [](In c) { return Fixed(c.row.equityamt, 2, kCellThousands | C); }},
    {50, 10594, R, F, [](In c) { return Fixed(c.row.entrycomm, 2, C); }},
    {51, 10595, R, F, [](In c) { return Fixed(c.row.exitcomm, 2, C); }},
    {52, 10596, L, F, [](In c) { return CommissionType(c.row.commtype); }},
    {53, 10597, R, F, [](In c) { return Fixed(c.row.spreadsize, 4); }},
    {54, 10598, R, F, [](In c) { return Fixed(c.row.slippage, 4); }},
    {55, 10599, R, F, [](In c) { return Fixed(c.row.mfencomm, 2, C); }},
    {56, 10600, R, F, [](In c) { return Fixed(c.row.mfexcomm, 2, C); }},
    {57, 10601, L, F, [](In c) { return CommissionType(c.row.mfcommtype); }},
    {58, 10603, R, F, [](In c) { return Fixed(c.row.mfspread, 4); }},
    {59, 10602, R, F, [](In c) { return Fixed(c.row.mfslipp, 4); }},
    {60, 10605, R, F, [](In c) { return Fixed(c.row.ftencomm, 2, C); }},
    {61, 10606, R, F, [](In c) { return Fixed(c.row.ftexcomm, 2, C); }},
    {62, 10604, L, F, [](In c) { return CommissionType(c.row.ftcommtype); }},
    {63, 10608, R, F, [](In c) { return Fixed(c.row.ftspread, 4); }},
    {64, 10607, R, F, [](In c) { return Fixed(c.row.ftslipp, 4); }},
    {65, 10610, R, F, [](In c) { return Fixed(c.row.crencomm, 2, C); }},
    {66, 10611, R, F, [](In c) { return Fixed(c.row.crexcomm, 2, C); }},
    {67, 10609, L, F, [](In c) { return CommissionType(c.row.crcommtype); }},
    {68, 10613, R, F, [](In c) { return Fixed(c.row.crspread, 0); }},
    {69, 10612, R, F, [](In c) { return Fixed(c.row.crslipp, 4); }},
    {70, 10614, R, F, [](In c) { return Fixed(c.row.fxmargin, 0, P); }},
};

// Each number must be greater than the one before, which rules out duplicates as well as disorder.
constexpr bool AscendingNumbers() {
  for (size_t i = 1; i < std::size(kColumnRows); ++i)
    if (kColumnRows[i - 1].number >= kColumnRows[i].number) return false;
  return true;
}
// FindListingColumnRow relies on this order for its binary search, so a row added out of place
// stops the build here.
static_assert(AscendingNumbers(), "the column rows run in ascending order of number");

// The sort codes are those of the results query for havel2, user1, user2 and ls.
constexpr ListingFixedColumn kFixedColumns[kListingFixedColumnCount] = {
    {"D", 22, 68, 10398, [](In c) { return std::string(c.row.havel2); }},
    {"1", 20, 69, 10346, [](In c) { return std::string(c.row.user1); }},
    {"2", 21, 70, 10350, [](In c) { return std::string(c.row.user2); }},
    {"LS", 28, 86, 10580, [](In c) { return std::string(c.row.ls); }},
};

}  // namespace

// Returns the whole table as a read-only view; the span refers to the static array, so it stays
// valid for the program's life.
std::span<const ListingColumnRow> ListingColumnRows() { return kColumnRows; }

// Binary search by number. For example, 11 is in no row, so lower_bound stops at the row of 12 and
// the number check returns null; a number above 70 reaches the end and also gives null.
const ListingColumnRow* FindListingColumnRow(int32_t number) {
  const auto at = std::lower_bound(std::begin(kColumnRows), std::end(kColumnRows), number,
                                   [](const ListingColumnRow& row, int32_t n) { return row.number < n; });
  return at != std::end(kColumnRows) && at->number == number ? &*at : nullptr;
}

// The fixed-size span lets callers rely on exactly kListingFixedColumnCount entries when the code
// is built.
std::span<const ListingFixedColumn, kListingFixedColumnCount> ListingFixedColumns() { return kFixedColumns; }

}  // namespace mv
