// The equity detail file of a two-trade stock account and of a futures position, with every
// figure worked out here from the simulation's arithmetic, and the debug test files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "analysis/EquityDetailFile.h"
#include "analysis/PositionValues.h"
#include "run/TradeSettings.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EquityDetailFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = RunTradeSettings;
    std::memset(&RunTradeSettings, 0, sizeof RunTradeSettings);
    RunTradeSettings.LongMaintenanceMargin = 35;
    RunTradeSettings.ShortMaintenanceMargin = 135;
    path = dir.str() + EquityDetailFile::FileName(false, 5);
    ASSERT_EQ(file.Open(path), 0);
  }
  void TearDown() override { RunTradeSettings = saved; }

  // The margin columns from the day's stock values, as the simulation passes them.
  static void Margins(EquityAccountColumns& a, double shortCash) {
    a.LongMarginPercent = ComputeMarginPercent(a.LongStockValue, a.MarginLoan, 0, 0);
    a.LongMarginCall = ComputeMarginCall(a.LongStockValue, a.MarginLoan, 0, a.LongMarginPercent, 0);
    a.ShortMarginPercent = ComputeMarginPercent(a.ShortStockValue, 0, shortCash, 1);
    a.ShortMarginCall = ComputeMarginCall(a.ShortStockValue, 0, shortCash, a.ShortMarginPercent, 1);
  }

  test::TempDir dir;
  TradeSettings saved;
  std::string path;
  EquityDetailFile file;
};

TEST_F(EquityDetailFileTest, TwoStockTrades) {
  // Beginning cash 10,000, commissions 5 a trade, no margin loan, short initial margin 50 %.
  EquityAccountColumns a;
  // Buy 100 ABC at 10, adjusted 10.05: the position costs 1,005; the cash part P = 1,010.
  a.Cash = 10000 - 1010;
  a.StockCostBasis = 1005;
  a.ClosedEquity = 10000 - 5;
  a.LongStockValue = 100 * 10.2;
  a.Equity = a.Cash + a.LongStockValue;
  Margins(a, 0);
  file.WriteTradeRow(20240102, EquityTradeDescription(EquityTradeRow::OpenLong, 100, "ABC", 10, 10.05, 1), 1010,
                     std::nullopt, a, 0);

  // Sell short 50 XYZ at 20, adjusted 19.9: proceeds after commission S = 990, deposit 495.
  const double s = 50 * 19.9 - 5;
  double shortProceeds = s;
  a.Cash -= 5;
  a.ClosedEquity -= 5;
  a.StockCostBasis += s;
  a.ShortDeposits = 0.5 * s;
  a.ShortStockValue = 50 * 20;
  a.Equity = a.Cash + shortProceeds - a.ShortStockValue + a.LongStockValue;
  Margins(a, a.ShortDeposits);
  file.WriteTradeRow(20240102, EquityTradeDescription(EquityTradeRow::OpenShort, 50, "XYZ", 20, 19.9, 1), 5,
                     std::nullopt, a, 0);

  // Cover the short at 21, adjusted 21.1, without full leverage (leverage part 0).
  const double cover = 50 * 21.1;
  a.Cash += s - cover - 5;
  a.ClosedEquity += s - cover - 5;
  a.StockCostBasis -= s;
  shortProceeds = 0;
  a.ShortDeposits = 0;
  a.ShortStockValue = 0;
  a.LongStockValue = 100 * 10.3;
  a.Equity = a.Cash + shortProceeds + a.LongStockValue;
  Margins(a, 0);
  file.WriteTradeRow(20240103, EquityTradeDescription(EquityTradeRow::CloseShort, 50, "XYZ", 21, 21.1, 1),
                     cover + 5 - 0, s - 0, a, 0);

  // A quiet day: one balance row with 17 columns.
  a.LongStockValue = 100 * 10.4;
  a.Equity = a.Cash + a.LongStockValue;
  Margins(a, 0);
  file.WriteBalanceRow(20240104, a);
  // Interest charged and credited since the last row.
  file.WriteInterestRow(20240105, 1.25, 0.5, a);
  file.Close();

  EXPECT_EQ(FileText(path),
            "20240102,Buy 100 shares ABC @ 10 (10.05),1010,,8990,8990,1005,9995,10010,1020,0,0,0,-0,100,-0,0,0\r\n"
            "20240102,Sell Short 50 shares XYZ @ 20 (19.9),5,,8985,8635,1995,9990,9995,2020,495,0,149.5,-0,100,-0,0,0\r\n"
            "20240103,Buy Cover 50 shares XYZ @ 21 (21.1),1060,990,8915,8915,1005,9920,9945,1030,0,0,0,-0,100,-0,0,0\r\n"
            "20240104,B,,,8915,8915,1005,9920,9955,1040,0,0,0,-0,100,-0,0\r\n"
            "20240105,I,1.25,0.5,8915,8915,1005,9920,9955,1040,0,0,0,-0,100,-0,0,0\r\n");
}

TEST_F(EquityDetailFileTest, AFuturesPosition) {
  // Beginning cash 50,000; 2 contracts of ES, point value 50, deposit 10,000, commissions 10.
  EquityAccountColumns a;
  a.Cash = 50000 - 10000 - 10;
  a.FuturesDeposits = 10000;
  a.ClosedEquity = 50000 - 10;
  a.FuturesValue = RoundToDecimals(4010 - 4000.25, 6) * 2 * 50;
  a.Equity = a.Cash + a.FuturesValue + a.FuturesDeposits;
  Margins(a, 0);
  file.WriteTradeRow(20240102, EquityTradeDescription(EquityTradeRow::OpenLong, 2, "ES", 4000, 4000.25, 0), 10010,
                     std::nullopt, a, 2);

  // Closed at 3990, adjusted 3989.75: the sized profit has both commissions taken off.
  const double profit = (3989.75 - 4000.25) * 2 * 50 - 10 - 10;
  const double change = 10000 + profit + 10;
  std::optional<double> debit;
  std::optional<double> credit;
  FuturesClosingAmounts(change, debit, credit);
  a.Cash += change;
  a.ClosedEquity += profit + 10;
  a.FuturesDeposits = 0;
  a.FuturesValue = 0;
  a.Equity = a.Cash;
  Margins(a, 0);
  file.WriteTradeRow(20240105, EquityTradeDescription(EquityTradeRow::CloseLong, 2, "ES", 3990, 3989.75, 0), debit,
                     credit, a, 2);
  file.Close();

  EXPECT_EQ(FileText(path),
            "20240102,Buy 2.0000 shares ES @ 4000 (4000.25),10010,,39990,39990,0,49990,50965,975,0,0,0,-0,0,-0,10000,2\r\n"
            "20240105,Sell 2.0000 shares ES @ 3990 (3989.75),,8940,48930,48930,0,48930,48930,0,0,0,0,-0,0,-0,0,2\r\n");

  // A loss larger than the deposit is a debit of its magnitude.
  FuturesClosingAmounts(-12.5, debit, credit);
  EXPECT_EQ(debit, 12.5);
  EXPECT_FALSE(credit);
  FuturesClosingAmounts(0, debit, credit);
  EXPECT_FALSE(debit);
  EXPECT_EQ(credit, 0);
}

TEST(EquityTradeDescriptionTest, SharesAndPrices) {
  struct Case {
    EquityTradeRow row;
    double shares;
    double price;
    double adjusted;
    int disable;
    const char* expected;
  };
  const Case cases[] = {
      {EquityTradeRow::OpenLong, 12.5, 7.1, 7.125, 0, "Buy 12.5000 shares AB @ 7.1 (7.125)"},
      {EquityTradeRow::OpenLong, 12.5, 7.1, 7.125, 1, "Buy 12.5 shares AB @ 7.1 (7.125)"},
      {EquityTradeRow::OpenShort, 3.123456, 0.123456, 1, 0, "Sell Short 3.1235 shares AB @ 0.1235 (1)"},
      {EquityTradeRow::CloseLong, 300, 12, 11.99995, 1, "Sell 300 shares AB @ 12 (12)"},
      {EquityTradeRow::CloseShort, 0.00004, 1.5, 1.5, 0, "Buy Cover 0.0000 shares AB @ 1.5 (1.5)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EquityTradeDescription(c.row, c.shares, "AB", c.price, c.adjusted, c.disable), c.expected);
  }
  EXPECT_EQ(EquityDetailFile::FileName(true, 20), "eqv20.csv");
  EXPECT_EQ(EquityDetailFile::FileName(false, 150), "eqf150.csv");
}

TEST(EquityDetailFileOpenTest, AFolderThatDoesNotExistFailsToOpen) {
  test::TempDir dir;
  EquityDetailFile file;
  EXPECT_EQ(file.Open(dir.str() + "missing/eqf1.csv"), 1);
  EXPECT_FALSE(file.IsOpen());
}

TEST(EquityTestFilesTest, WrittenInTheDataFolder) {
  test::TestDataFolder data;
  WriteRinaTestLine(5, true, "OLD\t1", 1, 2);
  WriteRinaTestLine(5, true, "ABC\t7", 9.5, 12.25);
  WriteRinaTestLine(5, false, "XYZ\t7", 0.5, 1);
  EXPECT_EQ(FileText(data.Path() + "test_rina5.csv"),
            "ABC\t7,9.500000,12.250000\r\nXYZ\t7,0.500000,1.000000\r\n");

  WriteRetracementTestFile(5, {{202401, 10500, -1.5, -2.25}, {202402, 10250.125, 0, -3}});
  EXPECT_EQ(FileText(data.Path() + "test_rrr5.csv"),
            "yyyymm,EndEquity,MRPP,MRSL\r\n"
            "202401,10500.000000,-1.500000,-2.250000\r\n"
            "202402,10250.125000,0.000000,-3.000000\r\n");

  WriteKRatioTestFile(5, {10000, 10010.5});
  EXPECT_EQ(FileText(data.Path() + "test_kratio5.csv"), "1,10000.000000\r\n2,10010.500000\r\n");

  // A file that cannot be opened (a folder in its place) is skipped without a word.
  std::filesystem::create_directories(data.Path() + "test_kratio6.csv");
  WriteKRatioTestFile(6, {1});
  EXPECT_TRUE(std::filesystem::is_directory(data.Path() + "test_kratio6.csv"));
}

}  // namespace
}  // namespace mv
