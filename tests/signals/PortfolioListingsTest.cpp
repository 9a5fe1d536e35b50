// The Portfolio Manager's listings as texts: the cells of each kind of transaction, the sort
// keys and the header-click rule, the window's layout rules and the CSV cells of an export.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "signals/PortfolioListings.h"

namespace mv::test {
namespace {

// Builds a transaction in which only the type, kind, side and trade amount vary. Date, symbol,
// price, shares and commission stay fixed, so every case differs from the others only in those
// four. Judging by the expected texts, an ls of 0 is the long side and 1 the short side.
PortfolioActivity ListedRow(int32_t type, int32_t kind, int32_t ls, double trdamt) {
  PortfolioActivity t{};
  t.type = type;
  t.securityKind = kind;
  t.ls = ls;
  t.date = 20240105;
  std::snprintf(t.symbol, sizeof t.symbol, "ABC");
  t.price = 10.5;
  t.shares = 100;
  t.comm = 5;
  t.trdamt = trdamt;
  return t;
}

TEST(PortfolioListingCells, ActivityCellsOfEachKind) {
  // The second field picks the date order. With 0, dates read month first ("01/05/2024"); with 1,
  // day first ("05/01/2024").
  const PortfolioCellStyle style{"$", 0};
  struct Case {
    const char* name;
    PortfolioActivity t;
    const char* activity;
    const char* desc;
    const char* debit;
    const char* credit;
  };
  PortfolioActivity withdrawal{};
  withdrawal.type = kPortfolioCash;
  withdrawal.date = 20240110;
  withdrawal.amt = -1250;
  std::snprintf(withdrawal.desc, sizeof withdrawal.desc, "Taxes");
  PortfolioActivity deposit = withdrawal;
  // A cash amount of exactly 0 is expected in the credit column as "$0.00". A negative amount,
  // like the withdrawal, goes to the debit column with its minus sign kept.
  deposit.amt = 0;
  // Which column gets the amount depends on both kind and side. A short stock entry credits, but a
  // short future entry debits, and the future's gain on exit credits. The forex exit's trdamt of
  // -40 shows as a $40.00 debit, without its sign.
  const Case cases[] = {
      {"long stock entry", ListedRow(kPortfolioEntry, kPortfolioStock, 0, 1055), "Buy", "Buy 100 shares ABC @ 10.5",
       "$1,055.00", ""},
      {"short stock entry", ListedRow(kPortfolioEntry, kPortfolioStock, 1, 1045), "Short Sale",
       "Short Sell 100 shares ABC @ 10.5", "", "$1,045.00"},
      {"long stock exit", ListedRow(kPortfolioExit, kPortfolioFund, 0, 1195), "Sell", "Sell 100 shares ABC @ 10.5", "",
       "$1,195.00"},
      {"short stock exit", ListedRow(kPortfolioExit, kPortfolioStock, 1, 1205), "Buy-To-Cover",
       "Buy-To-Cover 100 shares ABC @ 10.5", "$1,205.00", ""},
      {"short future entry", ListedRow(kPortfolioEntry, kPortfolioFuture, 1, 10010), "Short Sale",
       "Short Sell 100 shares ABC @ 10.5", "$10,010.00", ""},
      {"future exit with a gain", ListedRow(kPortfolioExit, kPortfolioFuture, 1, 990), "Buy-To-Cover",
       "Buy-To-Cover 100 shares ABC @ 10.5", "", "$990.00"},
      {"forex exit losing more than the margin", ListedRow(kPortfolioExit, kPortfolioForex, 0, -40), "Sell",
       "Sell 100 shares ABC @ 10.5", "$40.00", ""},
      {"withdrawal", withdrawal, "Cash", "Taxes", "$-1,250.00", ""},
      {"cash of 0", deposit, "Cash", "Taxes", "", "$0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cells = ActivityCells(c.t, style);
    // Every row has 12 cells. By the expected entry row: date, activity, kind, symbol,
    // description, price with four decimals, shares and commission come first, then cell 8,
    // leverage in cell 9, debit in cell 10 and credit in cell 11.
    ASSERT_EQ(12u, cells.size());
    EXPECT_EQ(c.activity, cells[1]);
    EXPECT_EQ(c.desc, cells[4]);
    EXPECT_EQ(c.debit, cells[10]);
    EXPECT_EQ(c.credit, cells[11]);
  }
  const auto entry = ActivityCells(cases[0].t, style);
  EXPECT_EQ((std::vector<std::string>{"01/05/2024", "Buy", "Stock", "ABC", "Buy 100 shares ABC @ 10.5", "10.5000",
                                      "100", "$5.00", "$0.00", "", "$1,055.00", ""}),
            entry);
  const auto cash = ActivityCells(withdrawal, style);
  // A cash row leaves the symbol, price, shares, commission, cell 8 and leverage empty. It shows
  // only the date, activity, kind, description and its amount.
  for (int i : {3, 5, 6, 7, 8, 9}) EXPECT_EQ("", cash[static_cast<size_t>(i)]) << i;
  PortfolioActivity levered = cases[0].t;
  levered.leverage = 2.5;
  // Leverage appears in cell 9 only when it is set; the unlevered entry above has "" there.
  EXPECT_EQ("2.5", ActivityCells(levered, PortfolioCellStyle{"$", 1})[9]);
  EXPECT_EQ("05/01/2024", ActivityCells(levered, PortfolioCellStyle{"$", 1})[0]);
}

TEST(PortfolioListingCells, PositionAndLedgerCells) {
  const PortfolioCellStyle style{"$", 0};
  PortfolioPosition p;
  p.symbol = "XYZ";
  p.ls = 1;
  p.EntryDate = 20240105;
  p.EntryPrice = 50;
  p.ExitDate = 20240112;
  p.ExitPrice = 45.25;
  p.GainLossAmt = 1234.5;
  p.GainLossPct = 12.345;
  p.daysheld = 5;
  p.EntryShares = 100;
  // The short side shows as "Short", and GainLossPct 12.345 rounds to "12.35%". With no shares
  // still held, the status cell reads "Closed".
  EXPECT_EQ((std::vector<std::string>{"Closed", "Stock", "XYZ", "Short", "01/05/2024", "50.0000", "01/12/2024",
                                      "45.2500", "", "$1,234.50", "12.35%", "5", "100"}),
            PositionCells(p, style));
  // An open position shows its close, not an exit.
  p.shares = 40;
  p.ClosePrice = 47;
  // Once shares are still held, the row turns Open. The exit date and exit price cells go blank,
  // and the close price fills cell 8.
  const auto open = PositionCells(p, style);
  EXPECT_EQ("Open", open[0]);
  EXPECT_EQ("", open[6]);
  EXPECT_EQ("", open[7]);
  EXPECT_EQ("47.0000", open[8]);

  PortfolioDayRow within;
  within.Day = DateIntToDayNumber(20240105);
  within.Description = "Buy 100 shares XYZ @ 50";
  within.Debit = 5005;
  within.CashBalance = 94995;
  within.EndOfDay = 0;
  // A row within a day (EndOfDay 0) shows its date, description and amount. All four balance cells
  // stay blank.
  EXPECT_EQ((std::vector<std::string>{"01/05/2024", "Buy 100 shares XYZ @ 50", "$5,005.00", "", "", "", "", ""}),
            EquityCells(within, style));
  PortfolioDayRow end = within;
  end.EndOfDay = 1;
  end.Description.clear();
  end.Debit = 0;
  end.AvailCashBalance = 94000;
  end.RealizedEquity = 99995;
  end.UnrealizedEquity = 100100.5;
  // An end-of-day row fills cash, available cash, realized and unrealized equity in cells 4 to 7.
  // A zero Debit shows as blank, not "$0.00".
  EXPECT_EQ((std::vector<std::string>{"01/05/2024", "", "", "", "$94,995.00", "$94,000.00", "$99,995.00",
                                      "$100,100.50"}),
            EquityCells(end, style));
}

TEST(PortfolioListingSort, HeaderClicksAndKeyOrders) {
  const PortfolioCellStyle style{"$", 0};
  // The Activity Listing opens by date, oldest first; a click on Date turns it round, a second
  // click back; a click on another column keeps the direction.
  std::vector<PortfolioActivity> rows;
  for (DateInt date : {20240110, 20240102, 20240105}) {
    PortfolioActivity t = ListedRow(kPortfolioEntry, kPortfolioStock, 0, 100);
    t.date = date;
    // The price is set to the day of the month (2, 5 or 10), so sorting by price orders rows the
    // same way as sorting by date. That lets the date cells check the price sort.
    t.price = date % 100;
    rows.push_back(t);
  }
  PortfolioSort sort;
  auto dates = [&] {
    std::vector<std::string> out;
    for (const auto& row : BuildActivityListing(rows, sort, style).rows) out.push_back(row[0]);
    return out;
  };
  // A default PortfolioSort lists by date, ascending.
  EXPECT_EQ((std::vector<std::string>{"01/02/2024", "01/05/2024", "01/10/2024"}), dates());
  ClickPortfolioSort(sort, 0);
  EXPECT_EQ((std::vector<std::string>{"01/10/2024", "01/05/2024", "01/02/2024"}), dates());
  ClickPortfolioSort(sort, 0);
  EXPECT_EQ((std::vector<std::string>{"01/02/2024", "01/05/2024", "01/10/2024"}), dates());
  // This third click on Date turns the order back to descending. The click on Price then keeps
  // direction 0, which is descending.
  ClickPortfolioSort(sort, 0);
  ClickPortfolioSort(sort, 5);  // Price, still descending
  EXPECT_EQ(5, sort.column);
  EXPECT_EQ(0, sort.direction);
  EXPECT_EQ((std::vector<std::string>{"01/10/2024", "01/05/2024", "01/02/2024"}), dates());

  // Days held sorts 9 before 10; closed before open by status; symbols without regard to case.
  std::vector<PortfolioPosition> positions(3);
  positions[0].symbol = "bbb";
  positions[0].daysheld = 10;
  positions[0].shares = 5;
  positions[1].symbol = "AAA";
  positions[1].daysheld = 9;
  positions[2].symbol = "ccc";
  positions[2].daysheld = 100;
  // Numeric keys are zero-padded to nine digits, so plain text comparison puts 9 before 10 before
  // 100.
  EXPECT_EQ("000000009", PositionSortKey(positions[1], 11));
  PortfolioSort byDays{11, 1};
  EXPECT_EQ((std::vector<size_t>{1, 0, 2}), BuildPositionListing(positions, byDays, style).source);
  PortfolioSort byStatus{0, 1};
  // Position 0 still holds shares, so its status key starts with "Open". The other two are closed,
  // sort ahead of it, and fall back to symbol order between themselves: AAA, then ccc.
  EXPECT_EQ("Open  bbb", PositionSortKey(positions[0], 0));
  EXPECT_EQ((std::vector<size_t>{1, 2, 0}), BuildPositionListing(positions, byStatus, style).source);
  PortfolioSort bySymbol{2, 1};
  // Symbols compare without regard to case: AAA, bbb, ccc.
  EXPECT_EQ((std::vector<size_t>{1, 0, 2}), BuildPositionListing(positions, bySymbol, style).source);
  // Equal keys keep their order, and descending is the ascending order read backwards.
  EXPECT_EQ((std::vector<size_t>{1, 0, 2}), SortedRowOrder({"b", "a", "B"}, 1));
  EXPECT_EQ((std::vector<size_t>{2, 0, 1}), SortedRowOrder({"b", "a", "B"}, 0));
  // Money keys order negative amounts below positive ones.
  PortfolioActivity loss = ListedRow(kPortfolioCash, kPortfolioStock, 0, 0);
  loss.amt = -50;
  PortfolioActivity gain = loss;
  gain.amt = 20;
  // The gain's money key of 20 outranks the loss's key of -50 in descending order. Negative
  // amounts therefore sort below positive ones.
  EXPECT_EQ((std::vector<size_t>{0, 1}), SortedRowOrder({ActivitySortKey(gain, 10), ActivitySortKey(loss, 10)}, 0));
}

TEST(PortfolioListingLayout, NarrowWindowsAndCaptionedViews) {
  const PortfolioLayout narrow = LayOutPortfolioWindow(400, 300, 0, 96, 17);
  // A 400-wide window is still laid out 612 wide. The enter and shares controls sit 256 and 64 to
  // the left of that width.
  EXPECT_EQ(612 - 256, narrow.enter.x);
  EXPECT_EQ(612 - 64, narrow.shares.x);
  EXPECT_EQ(612, narrow.list.width);
  EXPECT_EQ(23, narrow.list.y);
  // The list starts 23 down and runs to the bottom: 300 - 23 = 277.
  EXPECT_EQ(277, narrow.list.height);
  const PortfolioLayout plain = LayOutPortfolioWindow(800, 600, 4, 96, 17);
  EXPECT_EQ(0, plain.chart.x);
  EXPECT_EQ(800, plain.chart.width);
  // View 4 has no captions, so the chart takes the full 800 width and 600 - 23 = 577 of the
  // height.
  EXPECT_EQ(577, plain.chart.height);
  EXPECT_EQ(0, plain.horizontalCaption.height);
  for (int32_t view : {16, 17}) {
    const PortfolioLayout captioned = LayOutPortfolioWindow(800, 600, view, 96, 17);
    EXPECT_EQ(16, captioned.chart.x);
    // Views 16 and 17 reserve a 16-pixel strip at the left and at the bottom for captions. That
    // leaves a chart 800 - 16 = 784 wide and 577 - 16 = 561 high.
    EXPECT_EQ(784, captioned.chart.width);
    EXPECT_EQ(561, captioned.chart.height);
    EXPECT_EQ(600 - 16, captioned.horizontalCaption.y);
    EXPECT_EQ(16, captioned.horizontalCaption.height);
    EXPECT_EQ(260, captioned.verticalCaption.height);
  }
  EXPECT_EQ("Run-Up Percent", PortfolioHorizontalCaption(16));
  EXPECT_EQ("Drawdown Percent", PortfolioHorizontalCaption(17));
  EXPECT_EQ("", PortfolioHorizontalCaption(4));
  // The report and the scroll bar's x are both 783, 17 short of the window's 800.
  EXPECT_EQ(783, plain.report.width);
  EXPECT_EQ(783, plain.scrollBar.x);
  EXPECT_EQ(60 - 38, PortfolioReportScrollMax(577));
  // A 577-high view can scroll the report by 22. A view 2000 high shows everything and cannot
  // scroll at all.
  EXPECT_EQ(0, PortfolioReportScrollMax(2000));
  // Views in the combo's order: the report first, view 24 after 11.
  const auto& views = PortfolioViews();
  // The combo lists 25 views. The report's view 3 comes first, and view 24 is at index 12.
  ASSERT_EQ(25u, views.size());
  EXPECT_EQ(3, views[0].view);
  EXPECT_EQ(24, views[12].view);
  EXPECT_STREQ("Chart - Trade Returns By Days Held", views[12].text);
  EXPECT_EQ(std::string("PORTACTIVITY\x0B"), kActivityWidthsName);
}

TEST(PortfolioListingExport, CsvCells) {
  struct Case {
    const char* text;
    const char* currency;
    const char* cell;
  };
  // From the cases below: currency symbols and thousands separators are dropped from numbers,
  // percentages included, but letters in a name stay even when they match the currency. Text with
  // a comma or a quote is wrapped in quotes, with inner quotes doubled; "12,34" is not read as a
  // number, so it is quoted. Text starting with =, @ or a lone - gets a leading apostrophe, and
  // empty text stays empty.
  const Case cases[] = {
      {"1,234.50", "$", "1234.50"},
      {"$1,234.50", "$", "1234.50"},
      {"$-1,234.50", "$", "-1234.50"},
      {"12.35%", "$", "12.35%"},
      {"1,234.50%", "$", "1234.50%"},
      // Letters of a name stay, whatever the currency.
      {"RRR Corp", "R", "RRR Corp"},
      {"R1,250.00", "R", "1250.00"},
      {"Smith, Jones", "$", "\"Smith, Jones\""},
      {"Say \"hi\"", "$", "\"Say \"\"hi\"\"\""},
      {"Fees (est.)", "$", "Fees (est.)"},
      {"=SUM(A1)", "$", "'=SUM(A1)"},
      {"@home", "$", "'@home"},
      {"-", "$", "'-"},
      {"12,34", "$", "\"12,34\""},
      {"", "$", ""},
  };
  // Streaming the input text names the failing case in the output.
  for (const Case& c : cases) EXPECT_EQ(c.cell, PortfolioCsvCell(c.text, c.currency)) << c.text;
}

}  // namespace
}  // namespace mv::test
