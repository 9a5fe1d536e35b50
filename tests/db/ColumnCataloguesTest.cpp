/*
 * Checks the two column catalogues through their lookup functions alone. GetResultColumn and
 * GetStatisticColumn look a column up by number when their first argument is 1, writing its name
 * and title and, for result columns, a code. GetResultColumn with 0 and FindStatisticColumn look a
 * column up by name and write its number back. Each returns 0 when found, 1 for an empty number in
 * range or an unknown name, and -1 for a number outside the table. The walk tests count up from 1
 * until the first -1, so they rely on -1 meaning the end and on empty numbers returning 1.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "db/ColumnCatalogues.h"

namespace mv {
namespace {

// Numbers 1 to 70 lie in the table. 0, 11, 13 and 42 are in range but empty and return 1, while
// 71, -1 and 5001 return -1. Both kinds of miss leave name and title empty and the code at 0.
TEST(ResultColumnCatalogue, NumberLookups) {
  struct Case {
    int32_t number;
    int result;
    const char* name;
    const char* title;
    int32_t code;
  };
  const Case cases[] = {
      {1, 0, "1PortAPR", "Annual Percentage Rate - Portfolio Size: 1", 90},
      {27, 0, "Sector", "Sector", 121},
      {31, 0, "Strategy", "Strategy", 118},
      {38, 0, "Identity", "Combination Identity", 0},
      {70, 0, "FxMargin", "Forex Margin", 117},
      {0, 1, "", "", 0},
      {11, 1, "", "", 0},
      {13, 1, "", "", 0},
      {42, 1, "", "", 0},
      {71, -1, "", "", 0},
      {-1, -1, "", "", 0},
      {5001, -1, "", "", 0},
  };
  for (const Case& c : cases) {
    int32_t number = c.number;
    std::string name = "", title = "";
    // 77 is a sentinel: every miss expects 0, which shows the lookup writes the code even when it
    // finds nothing.
    int32_t code = 77;
    EXPECT_EQ(GetResultColumn(1, number, name, &code, &title), c.result) << c.number;
    EXPECT_EQ(name, c.name) << c.number;
    EXPECT_EQ(title, c.title) << c.number;
    EXPECT_EQ(code, c.code) << c.number;  // 0 on entry, the code when found
  }
}

// Name matching is exact and case-sensitive: sector, numtrades and Sector with a trailing space
// all miss, and so does the empty name.
TEST(ResultColumnCatalogue, NameLookupsCompareWithCase) {
  struct Case {
    const char* name;
    int result;
    int32_t number;
    int32_t code;
  };
  const Case cases[] = {
      {"Sector", 0, 27, 121}, {"sector", 1, -5, 0}, {"NumTrades", 0, 26, 7}, {"numtrades", 1, -5, 0},
      {"AvgLossPct", 0, 8, 9}, {"", 1, -5, 0},     {"Sector ", 1, -5, 0},
  };
  for (const Case& c : cases) {
    // -5 shows that a miss leaves the number untouched, while the code still drops from 77 to 0.
    int32_t number = -5;
    std::string name = c.name;
    int32_t code = 77;
    EXPECT_EQ(GetResultColumn(0, number, name, &code), c.result) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
}

// Walks from 1, skipping numbers that return 1 and stopping at the first -1. Each column found is
// checked for lengths, uniqueness and code range.
TEST(ResultColumnCatalogue, WalkYieldsEveryColumnOnceWithinItsLimits) {
  int found = 0;
  int32_t number = 1;
  std::set<std::string> names;
  std::set<int32_t> codes;
  for (;; ++number) {
    std::string name, title;
    int32_t code = 0;
    const int result = GetResultColumn(1, number, name, &code, &title);
    if (result == -1) break;
    if (result == 1) continue;
    ++found;
    // Names fit in 14 characters with no spaces, and titles fit in 43. The longest title checked
    // here, Annual Percentage Rate - Portfolio Size: 1, is 42.
    EXPECT_LE(name.size(), 14u) << name;
    EXPECT_EQ(name.find(' '), std::string::npos) << name;
    EXPECT_LE(title.size(), 43u) << title;
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(codes.insert(code).second) << code;
    // The only codes above 118 are 121 to 125, so 119 and 120 belong to no result column; Sector
    // uses 121.
    EXPECT_TRUE(code <= 118 || (code >= 121 && code <= 125)) << name;
    int32_t back = 0;
    // The name found must lead back to the same number by name lookup.
    EXPECT_EQ(GetResultColumn(0, back, name), 0);
    EXPECT_EQ(back, number);
  }
  // The empty numbers 11, 13 and 42 are skipped, so kResultColumnCount is at most 67. The walk
  // ending at 71 makes 70 the last number.
  EXPECT_EQ(found, kResultColumnCount);
  EXPECT_EQ(number, 71);
}

// Unlike result columns, a statistic miss leaves name and title untouched: the dash placed in each
// stays. Numbers 1 to 216 are found, 0 returns 1, and 217 or anything negative returns -1.
TEST(StatisticColumnCatalogue, EdgeLookups) {
  struct Case {
    int32_t number;
    int result;
    const char* name;
    const char* title;
  };
  const Case cases[] = {
      {1, 0, "GainLoss", "Net Profit Percent"},
      {44, 0, "KRatio", "KRatio"},
      {91, 0, "WaveCount", "Wave Count"},
      {122, 0, "MCAvgAnnReturn", "Monte Carlo Average Annual Return"},
      {125, 0, "MCAvgTradePct", "Monte Carlo Average Trade Percent"},
      {216, 0, "PctOfPerfect", "Percent Of Perfect"},
      {0, 1, "-", "-"},
      {217, -1, "-", "-"},
      {-1, -1, "-", "-"},
      {5001, -1, "-", "-"},
  };
  for (const Case& c : cases) {
    int32_t number = c.number;
    std::string name = "-", title = "-";
    EXPECT_EQ(GetStatisticColumn(1, number, &name, &title), c.result) << c.number;
    EXPECT_EQ(name, c.name) << c.number;
    EXPECT_EQ(title, c.title) << c.number;
  }
  // A title-only request.
  int32_t number = 44;
  std::string title;
  // The name pointer may be null when only the title is wanted.
  EXPECT_EQ(GetStatisticColumn(1, number, nullptr, &title), 0);
  EXPECT_EQ(title, "KRatio");
}

// FindStatisticColumn matches names exactly, with case, and leaves the number at -5 on a miss.
TEST(StatisticColumnCatalogue, NameLookupsCompareWithCase) {
  struct Case {
    const char* name;
    int result;
    int32_t number;
  };
  const Case cases[] = {{"A10Sector", 0, 207}, {"a10sector", 1, -5}, {"GainLoss", 0, 1},
                        {"PctOfPerfect", 0, 216}, {"MCAvgAnnReturn", 0, 122}, {"1SAvgAnnReturn", 0, 92},
                        {"", 1, -5}};
  for (const Case& c : cases) {
    int32_t number = -5;
    EXPECT_EQ(FindStatisticColumn(c.name, number), c.result) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
}

// Numbers 92 to 121 form five ParmShift groups of six, and 126 to 215 form ten Alt data groups of
// nine, with 122 to 125 between them. ParmShift group n starts at 92 + 6 × (n - 1), so group 3
// starts at 104 with 3SAvgAnnReturn. Alt group n starts at 126 + 9 × (n - 1), so group 10 starts
// at 207 with A10Sector.
TEST(StatisticColumnCatalogue, SetStatisticsFollowTheirRule) {
  struct Case {
    int32_t number;
    const char* name;
    const char* title;
  };
  const Case cases[] = {
    {92, "1SAvgAnnReturn", "1 ParmShift - Average Annual Return"},
    {93, "1SCpdAnnReturn", "1 ParmShift - Compounded Annual Return"},
    {94, "1SMaxDrawDPctU", "1 ParmShift - Maximum Unrealized Drawdown Pct"},
    {95, "1SMCAvgAnnReturn", "1 ParmShift - Monte Carlo Avg Ann Return"},
    {96, "1SSharpeRatio", "1 ParmShift - Sharpe Ratio"},
    {97, "1SPctProfitable", "1 ParmShift - Percent of Trades Profitable"},
    {98, "2SAvgAnnReturn", "2 ParmShift - Average Annual Return"},
    {99, "2SCpdAnnReturn", "2 ParmShift - Compounded Annual Return"},
    {100, "2SMaxDrawDPctU", "2 ParmShift - Maximum Unrealized Drawdown Pct"},
    {101, "2SMCAvgAnnReturn", "2 ParmShift - Monte Carlo Avg Ann Return"},
    {102, "2SSharpeRatio", "2 ParmShift - Sharpe Ratio"},
    {103, "2SPctProfitable", "2 ParmShift - Percent of Trades Profitable"},
    {104, "3SAvgAnnReturn", "3 ParmShift - Average Annual Return"},
    {105, "3SCpdAnnReturn", "3 ParmShift - Compounded Annual Return"},
    {106, "3SMaxDrawDPctU", "3 ParmShift - Maximum Unrealized Drawdown Pct"},
    {107, "3SMCAvgAnnReturn", "3 ParmShift - Monte Carlo Avg Ann Return"},
    {108, "3SSharpeRatio", "3 ParmShift - Sharpe Ratio"},
    {109, "3SPctProfitable", "3 ParmShift - Percent of Trades Profitable"},
    {110, "4SAvgAnnReturn", "4 ParmShift - Average Annual Return"},
    {111, "4SCpdAnnReturn", "4 ParmShift - Compounded Annual Return"},
    {112, "4SMaxDrawDPctU", "4 ParmShift - Maximum Unrealized Drawdown Pct"},
    {113, "4SMCAvgAnnReturn", "4 ParmShift - Monte Carlo Avg Ann Return"},
    {114, "4SSharpeRatio", "4 ParmShift - Sharpe Ratio"},
    {115, "4SPctProfitable", "4 ParmShift - Percent of Trades Profitable"},
    {116, "5SAvgAnnReturn", "5 ParmShift - Average Annual Return"},
    {117, "5SCpdAnnReturn", "5 ParmShift - Compounded Annual Return"},
    {118, "5SMaxDrawDPctU", "5 ParmShift - Maximum Unrealized Drawdown Pct"},
    {119, "5SMCAvgAnnReturn", "5 ParmShift - Monte Carlo Avg Ann Return"},
    {120, "5SSharpeRatio", "5 ParmShift - Sharpe Ratio"},
    {121, "5SPctProfitable", "5 ParmShift - Percent of Trades Profitable"},
    {126, "A1Sector", "Alt 1 Data - Sector"},
    {127, "A1BegDate", "Alt 1 Data - Begin Date"},
    {128, "A1EndDate", "Alt 1 Data - End Date"},
    {129, "A1AvgAnnReturn", "Alt 1 Data - Average Annual Return"},
    {130, "A1CpdAnnReturn", "Alt 1 Data - Compounded Annual Return"},
    {131, "A1MaxDrawDPctU", "Alt 1 Data - Maximum Unrealized Drawdown Pct"},
    {132, "A1MCAvgAnnReturn", "Alt 1 Data - Monte Carlo Avg Ann Return"},
    {133, "A1SharpeRatio", "Alt 1 Data - Sharpe Ratio"},
    {134, "A1PctProfitable", "Alt 1 Data - Percent of Trades Profitable"},
    {135, "A2Sector", "Alt 2 Data - Sector"},
    {136, "A2BegDate", "Alt 2 Data - Begin Date"},
    {137, "A2EndDate", "Alt 2 Data - End Date"},
    {138, "A2AvgAnnReturn", "Alt 2 Data - Average Annual Return"},
    {139, "A2CpdAnnReturn", "Alt 2 Data - Compounded Annual Return"},
    {140, "A2MaxDrawDPctU", "Alt 2 Data - Maximum Unrealized Drawdown Pct"},
    {141, "A2MCAvgAnnReturn", "Alt 2 Data - Monte Carlo Avg Ann Return"},
    {142, "A2SharpeRatio", "Alt 2 Data - Sharpe Ratio"},
    {143, "A2PctProfitable", "Alt 2 Data - Percent of Trades Profitable"},
    {144, "A3Sector", "Alt 3 Data - Sector"},
    {145, "A3BegDate", "Alt 3 Data - Begin Date"},
    {146, "A3EndDate", "Alt 3 Data - End Date"},
    {147, "A3AvgAnnReturn", "Alt 3 Data - Average Annual Return"},
    {148, "A3CpdAnnReturn", "Alt 3 Data - Compounded Annual Return"},
    {149, "A3MaxDrawDPctU", "Alt 3 Data - Maximum Unrealized Drawdown Pct"},
    {150, "A3MCAvgAnnReturn", "Alt 3 Data - Monte Carlo Avg Ann Return"},
    {151, "A3SharpeRatio", "Alt 3 Data - Sharpe Ratio"},
    {152, "A3PctProfitable", "Alt 3 Data - Percent of Trades Profitable"},
    {153, "A4Sector", "Alt 4 Data - Sector"},
    {154, "A4BegDate", "Alt 4 Data - Begin Date"},
    {155, "A4EndDate", "Alt 4 Data - End Date"},
    {156, "A4AvgAnnReturn", "Alt 4 Data - Average Annual Return"},
    {157, "A4CpdAnnReturn", "Alt 4 Data - Compounded Annual Return"},
    {158, "A4MaxDrawDPctU", "Alt 4 Data - Maximum Unrealized Drawdown Pct"},
    {159, "A4MCAvgAnnReturn", "Alt 4 Data - Monte Carlo Avg Ann Return"},
    {160, "A4SharpeRatio", "Alt 4 Data - Sharpe Ratio"},
    {161, "A4PctProfitable", "Alt 4 Data - Percent of Trades Profitable"},
    {162, "A5Sector", "Alt 5 Data - Sector"},
    {163, "A5BegDate", "Alt 5 Data - Begin Date"},
    {164, "A5EndDate", "Alt 5 Data - End Date"},
    {165, "A5AvgAnnReturn", "Alt 5 Data - Average Annual Return"},
    {166, "A5CpdAnnReturn", "Alt 5 Data - Compounded Annual Return"},
    {167, "A5MaxDrawDPctU", "Alt 5 Data - Maximum Unrealized Drawdown Pct"},
    {168, "A5MCAvgAnnReturn", "Alt 5 Data - Monte Carlo Avg Ann Return"},
    {169, "A5SharpeRatio", "Alt 5 Data - Sharpe Ratio"},
    {170, "A5PctProfitable", "Alt 5 Data - Percent of Trades Profitable"},
    {171, "A6Sector", "Alt 6 Data - Sector"},
    {172, "A6BegDate", "Alt 6 Data - Begin Date"},
    {173, "A6EndDate", "Alt 6 Data - End Date"},
    {174, "A6AvgAnnReturn", "Alt 6 Data - Average Annual Return"},
    {175, "A6CpdAnnReturn", "Alt 6 Data - Compounded Annual Return"},
    {176, "A6MaxDrawDPctU", "Alt 6 Data - Maximum Unrealized Drawdown Pct"},
    {177, "A6MCAvgAnnReturn", "Alt 6 Data - Monte Carlo Avg Ann Return"},
    {178, "A6SharpeRatio", "Alt 6 Data - Sharpe Ratio"},
    {179, "A6PctProfitable", "Alt 6 Data - Percent of Trades Profitable"},
    {180, "A7Sector", "Alt 7 Data - Sector"},
    {181, "A7BegDate", "Alt 7 Data - Begin Date"},
    {182, "A7EndDate", "Alt 7 Data - End Date"},
    {183, "A7AvgAnnReturn", "Alt 7 Data - Average Annual Return"},
    {184, "A7CpdAnnReturn", "Alt 7 Data - Compounded Annual Return"},
    {185, "A7MaxDrawDPctU", "Alt 7 Data - Maximum Unrealized Drawdown Pct"},
    {186, "A7MCAvgAnnReturn", "Alt 7 Data - Monte Carlo Avg Ann Return"},
    {187, "A7SharpeRatio", "Alt 7 Data - Sharpe Ratio"},
    {188, "A7PctProfitable", "Alt 7 Data - Percent of Trades Profitable"},
    {189, "A8Sector", "Alt 8 Data - Sector"},
    {190, "A8BegDate", "Alt 8 Data - Begin Date"},
    {191, "A8EndDate", "Alt 8 Data - End Date"},
    {192, "A8AvgAnnReturn", "Alt 8 Data - Average Annual Return"},
    {193, "A8CpdAnnReturn", "Alt 8 Data - Compounded Annual Return"},
    {194, "A8MaxDrawDPctU", "Alt 8 Data - Maximum Unrealized Drawdown Pct"},
    {195, "A8MCAvgAnnReturn", "Alt 8 Data - Monte Carlo Avg Ann Return"},
    {196, "A8SharpeRatio", "Alt 8 Data - Sharpe Ratio"},
    {197, "A8PctProfitable", "Alt 8 Data - Percent of Trades Profitable"},
    {198, "A9Sector", "Alt 9 Data - Sector"},
    {199, "A9BegDate", "Alt 9 Data - Begin Date"},
    {200, "A9EndDate", "Alt 9 Data - End Date"},
    {201, "A9AvgAnnReturn", "Alt 9 Data - Average Annual Return"},
    {202, "A9CpdAnnReturn", "Alt 9 Data - Compounded Annual Return"},
    {203, "A9MaxDrawDPctU", "Alt 9 Data - Maximum Unrealized Drawdown Pct"},
    {204, "A9MCAvgAnnReturn", "Alt 9 Data - Monte Carlo Avg Ann Return"},
    {205, "A9SharpeRatio", "Alt 9 Data - Sharpe Ratio"},
    {206, "A9PctProfitable", "Alt 9 Data - Percent of Trades Profitable"},
    {207, "A10Sector", "Alt 10 Data - Sector"},
    {208, "A10BegDate", "Alt 10 Data - Begin Date"},
    {209, "A10EndDate", "Alt 10 Data - End Date"},
    {210, "A10AvgAnnReturn", "Alt 10 Data - Average Annual Return"},
    {211, "A10CpdAnnReturn", "Alt 10 Data - Compounded Annual Return"},
    {212, "A10MaxDrawDPctU", "Alt 10 Data - Maximum Unrealized Drawdown Pct"},
    {213, "A10MCAvgAnnReturn", "Alt 10 Data - Monte Carlo Avg Ann Return"},
    {214, "A10SharpeRatio", "Alt 10 Data - Sharpe Ratio"},
    {215, "A10PctProfitable", "Alt 10 Data - Percent of Trades Profitable"},
  };
  for (const Case& c : cases) {
    int32_t number = c.number;
    std::string name, title;
    // ASSERT ends the test at the first number not found, so one missing entry does not flood the
    // output with name and title mismatches.
    ASSERT_EQ(GetStatisticColumn(1, number, &name, &title), 0) << c.number;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(title, c.title);
  }
}

// Every number from 1 up to the first -1 must be found, so the statistic catalogue has no empty
// numbers, unlike the result one. The walk ending at 217 gives 216 columns.
TEST(StatisticColumnCatalogue, WalkYieldsEveryNumberWithUniqueNamesWithinLimits) {
  std::set<std::string> names;
  int32_t number = 1;
  for (;; ++number) {
    std::string name, title;
    const int result = GetStatisticColumn(1, number, &name, &title);
    if (result == -1) break;
    ASSERT_EQ(result, 0) << number;
    // These limits are tight for the Alt 10 group: A10MCAvgAnnReturn has 17 characters, and Alt 10
    // Data - Maximum Unrealized Drawdown Pct has exactly 45.
    EXPECT_LE(name.size(), 18u) << name;
    EXPECT_LE(title.size(), 45u) << title;
    EXPECT_EQ(name.find(' '), std::string::npos) << name;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  EXPECT_EQ(number, 217);
}

}  // namespace
}  // namespace mv
