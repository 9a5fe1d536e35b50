// The Portfolio Manager's chart views drawn on the recording surface. A portfolio of fourteen
// months built through the program's own road (pm2 rows, real price files, positions, ledger)
// gives the equity-based views, whose underwater, periodic-profit, drawdown and benchmark series
// pandas recomputes from the same ledger; the trade views and the edge cases run on small
// hand-made positions and ledgers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "PortfolioFixture.h"
#include "charts/RecordingChart.h"
#include "signals/PortfolioCharts.h"

namespace mv::test {
namespace {

// Every slot with colours of its own (value colour k of slot s is 100 s + k), scale on the left
// for slot 3 only.
ChartSlotSettings ChartTestSlot(int32_t slot) {
  ChartSlotSettings s;
  // Each colour is offset by the slot number, so a recorded colour call shows which slot's
  // settings the view loaded; slot 5's background is 1005.
  s.background = 1000 + slot;
  s.foreground = 2000 + slot;
  s.grid = 3000 + slot;
  s.gradientTop = 4000 + slot;
  s.gradientBottom = 5000 + slot;
  // The value colours run from 100 times the slot plus 1 to plus 4, so slot 5 gets 501 to 504. The
  // series check subtracts 100 times the slot to get back the index 1 to 4.
  for (int k = 0; k < 4; ++k) s.value[k] = 100 * slot + k + 1;
  // Titles are on for even slots only, so setDisplayTitles is checked with both values across the
  // view table.
  s.titles = slot % 2 == 0;
  s.separators = true;
  // Only slot 3 gets alignment 1. The set-up check expects setScaleAlignment(1) for slot 3 and
  // setScaleAlignment(2) for every other slot, which has alignment 0 here.
  s.alignment = slot == 3 ? 1 : 0;
  return s;
}

// One series as the surface received it.
struct DrawnSeries {
  // x and value grow together, one entry per appendPoint call, in the order the view appended
  // them.
  std::vector<double> x;
  std::vector<double> value;
  // Keys are the 1-based record numbers taken from setBarColor's first argument. A record coloured
  // twice keeps its last colour.
  std::map<int, int32_t> barColour;  // record -> colour
};

// Cuts the text between the first '(' and the last ')' and splits it on ", ". For example
// "addMarker(0, 10, 101, 350, Signal1, )" gives six pieces, the last one empty, and "clearAll()"
// gives one empty piece.
std::vector<std::string> SplitArgs(const std::string& call) {
  const size_t open = call.find('('), close = call.rfind(')');
  std::vector<std::string> args;
  std::string rest = call.substr(open + 1, close - open - 1);
  size_t at = 0;
  while (true) {
    const size_t comma = rest.find(", ", at);
    // When no separator remains, the rest of the text up to the end becomes the last argument.
    args.push_back(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 2;
  }
  return args;
}

// Replays the recorded calls into series keyed by name. appendPoint's arguments are series, x,
// value, while setBarColor's are record, series, colour, so the series name sits in a different
// position for each.
std::map<std::string, DrawnSeries> DrawnOf(const RecordingSurface& surface) {
  std::map<std::string, DrawnSeries> drawn;
  for (const std::string& call : surface.calls) {
    if (call.rfind("appendPoint(", 0) == 0) {
      const auto a = SplitArgs(call);
      drawn[a[0]].x.push_back(std::stod(a[1]));
      drawn[a[0]].value.push_back(std::stod(a[2]));
    } else if (call.rfind("setBarColor(", 0) == 0) {
      const auto a = SplitArgs(call);
      // The record number is in a[0] and the series name in a[1], the reverse of appendPoint.
      drawn[a[1]].barColour[std::stoi(a[0])] = std::stoi(a[2]);
    }
  }
  return drawn;
}

// The calls whose names start with one of the prefixes, in order.
std::vector<std::string> CallsOf(const RecordingSurface& surface, std::vector<std::string> prefixes) {
  // Prefixes are matched with rfind(p, 0) == 0, which is a starts-with test. A call that matches
  // two of the prefixes is pushed twice, and the calls keep the surface's order.
  std::vector<std::string> out;
  for (const std::string& call : surface.calls)
    for (const std::string& p : prefixes)
      if (call.rfind(p, 0) == 0) out.push_back(call);
  return out;
}

// Turns a DateInt into the x value the surface gives that date at 12:30:00, the time the compared
// points are expected to sit at. The status returned by DateIntToYmd is dropped, so a bad date
// leaves year, month and day at 0.
double DateXOf(const RecordingSurface& surface, DateInt date) {
  int year = 0, month = 0, day = 0;
  (void)DateIntToYmd(date, year, month, day);
  return surface.dateX(year, month, day, 12, 30, 0);
}

PortfolioChartData ChartTestData(const PortfolioRecord& portfolio, const std::vector<PortfolioActivity>* transactions,
                                 const std::vector<PortfolioPosition>* positions,
                                 const std::vector<PortfolioDayRow>* rows) {
  // Only pointers to the caller's vectors are kept, so those vectors must outlive every draw that
  // uses this data. benchmarkBars is left empty here, and the tests that need a benchmark fill it
  // afterwards.
  PortfolioChartData data;
  data.portfolio = portfolio;
  data.transactions = transactions;
  data.positions = positions;
  data.rows = rows;
  // With ChartTestSlot as the callback, every slot the view asks for comes back with colours of
  // its own.
  data.slotSettings = ChartTestSlot;
  return data;
}

RecordingSurface DrawView(int32_t view, const PortfolioChartData& data, int32_t* slotOut = nullptr) {
  RecordingSurface surface;
  // slot starts at -1 so a view that never sets it shows up in the slot comparisons. Every draw
  // also expects BuildPortfolioChart to return 0.
  int32_t slot = -1;
  EXPECT_EQ(0, BuildPortfolioChart(surface, view, data, slot));
  if (slotOut) *slotOut = slot;
  return surface;
}

// A random walk of closes from a seed, two decimals.
std::vector<double> ChartTestWalk(size_t n, uint32_t seed, double start) {
  std::vector<double> closes;
  double price = start;
  for (size_t i = 0; i < n; ++i) {
    // A linear congruential step modulo 2^32, through unsigned wraparound, so the same seed always
    // gives the same walk.
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^24 give a fraction in [0, 1). Taking 0.48 off and scaling by
    // 0.04 moves each close between -1.92 % and +2.08 %, so the walk drifts slightly upward.
    price *= 1 + ((static_cast<double>(seed >> 8) / 16777216.0) - 0.48) * 0.04;
    // Only the pushed close is rounded to cents. price keeps full precision, so the rounding does
    // not build up along the walk.
    closes.push_back(std::round(price * 100) / 100);
  }
  return closes;
}

class PortfolioChartsTest : public PortfolioFixture {
 protected:
  // Fourteen months from the middle of January 2023: six trades on two stocks (one still open),
  // a deposit, a withdrawal and a dividend, and a benchmark whose bars start a week late.
  void BuildScenario() {
    const DateInt today = 20240315;
    portfolio_.startdate = 20230111;
    portfolio_.portsize = 1;
    Text(portfolio_.benchmark, "BMK");
    // The ledger and the three price files are built over the same list of dates.
    const std::vector<DateInt> dates = DatesBetween(20230111, today, true);
    abc_ = ChartTestWalk(dates.size(), 7, 40);
    const std::vector<double> xyz = ChartTestWalk(dates.size(), 99, 25);
    AddSecurity(1, "ABC", 1, dates, abc_);
    AddSecurity(2, "XYZ", 1, dates, xyz);
    // The benchmark's bars start at the sixth date, so the first five dates have no benchmark bar.
    const std::vector<DateInt> late(dates.begin() + 5, dates.end());
    AddSecurity(3, "BMK", 1, late, ChartTestWalk(late.size(), 5, 300));
    std::vector<PortfolioTransaction> rows;
    int32_t ident = 1;
    for (size_t k = 0; k < 6; ++k) {
      // Odd k are shorts. XYZ is traded when k is 0 or 3, ABC otherwise.
      const bool isShort = k % 2 == 1;
      const char* symbol = k % 3 == 0 ? "XYZ" : "ABC";
      const std::vector<double>& closes = k % 3 == 0 ? xyz : abc_;
      // Entries are 50 dates apart starting at index 3, and each trade is held 20 + 3k dates.
      // Trade 0 runs from index 3 to 23, and trade 5 would enter at 253 and exit at 288, but it is
      // never exited.
      const size_t in = 3 + k * 50, out = in + 20 + k * 3;
      // 400 shares are bought at that date's close of the traded stock.
      const double shares = 400, price = closes[in], posamt = shares * price;
      PortfolioTransaction entry =
          Entry(ident, symbol, dates[in], isShort, price, shares, 5, posamt, isShort ? posamt - 5 : posamt + 5);
      entry.lowprice = price * 0.9;
      entry.highprice = price * 1.1;
      // daysheld counts positions in the date list, not calendar days. The open trade 5 still gets
      // 35.
      entry.daysheld = static_cast<int32_t>(out - in);
      rows.push_back(entry);
      // k < 5 leaves the last trade open, so the unrealized series carries an open position at the
      // end.
      if (k < 5) {
        const double proceeds = shares * closes[out];
        rows.push_back(Exit(ident, 0, symbol, dates[out], isShort, closes[out], shares, 5,
                            isShort ? proceeds + 5 : proceeds - 5));
      }
      ++ident;
    }
    rows.push_back(Cash(ident++, 20230112, 5000, 0, "Deposit"));  // before the benchmark's first bar
    rows.push_back(Cash(ident++, 20230620, 8000, 0, "Deposit"));
    rows.push_back(Cash(ident++, 20231103, -6000, 0, "Withdrawal"));
    rows.push_back(Cash(ident++, 20230901, 300, 1, "Dividend"));
    Store(rows);
    // Build runs the program's own road from the stored rows up to today. The warning must pass,
    // or every later comparison would run on a half-built ledger.
    Build(today);
    ASSERT_TRUE(warning_.Passed()) << warning_.text;
  }
  std::vector<double> abc_;
};

// ---- The frame and the table of views ----

struct ViewCase {
  // view is the number handed to BuildPortfolioChart, and slot is the settings slot that view is
  // expected to report.
  int32_t view;
  int32_t slot;
  std::vector<std::string> series;  // "name type colour weight p2" in the order added
};

TEST_F(PortfolioChartsTest, EveryViewSetsItsSlotUpAndAddsItsSeriesInOrder) {
  BuildScenario();
  // Several views share a slot: 10 and 11 use 5, 13 to 15 use 14, and each profit pair uses one
  // slot. Every row pairs a view with its expected slot and series list.
  const std::vector<ViewCase> cases = {
      {4, 0, {"UNREALIZED EQUITY 502 1 1 2", "BMK 502 2 1 2", "STARTING EQUITY 502 4 1 2"}},
      {5, 1, {"REALIZED EQUITY 502 2 1 2", "BMK 502 1 1 2", "STARTING EQUITY 502 4 1 2"}},
      {6, 2,
       {"REALIZED EQUITY 502 1 1 2", "UNREALIZED EQUITY 502 2 1 2", "BMK 502 3 1 2", "STARTING EQUITY 502 4 1 2"}},
      {7, 3, {"UNREALIZED EQUITY 503 1 2 2", "CASH 503 2 2 2"}},
      {8, 11, {"DRAWDOWNS 503 1 2 1"}},
      {9, 4, {"POSITION COUNT 503 1 4 1"}},
      {10, 5, {"TRADE RETURNS 503 1 1 2", "ZERO 502 4 1 2"}},
      {11, 5, {"TRADE RETURNS 503 1 1 2", "ZERO 502 4 1 2"}},
      {24, 17, {"RETURNS 503 1 1 2", "ZERO 502 4 1 2"}},
      {12, 10, {"NEW HIGHS 503 1 4 0", "UNDERWATER EQUITY 502 2 2 2"}},
      {13, 14, {"EFFICIENCY 500 1 2 2"}},
      {14, 14, {"EFFICIENCY 500 1 2 2"}},
      {15, 14, {"EFFICIENCY 500 1 2 2"}},
      {16, 15, {"Top 503 1 1 1"}},
      {17, 15, {"Top 503 1 1 1"}},
      {18, 8, {"MONTHLY PROFIT 503 1 2 2", "ZERO 502 4 1 2"}},
      {19, 8, {"MONTHLY PROFIT 503 1 2 2", "ZERO 502 4 1 2"}},
      {20, 13, {"QUARTERLY PROFIT 503 1 2 2", "ZERO 502 4 1 2"}},
      {21, 13, {"QUARTERLY PROFIT 503 1 2 2", "ZERO 502 4 1 2"}},
      {22, 12, {"ANNUAL PROFIT 503 1 2 2", "ZERO 502 4 1 2"}},
      {23, 12, {"ANNUAL PROFIT 503 1 2 2", "ZERO 502 4 1 2"}},
  };
  StoredPortfolioMarket market(settings_);
  PortfolioChartData data = ChartTestData(portfolio_, &transactions_, &positions_, &rows_);
  // The benchmark must have bars for BMK to appear among the series of views 4 to 6.
  data.benchmarkBars = ReadPortfolioBenchmark(portfolio_, rows_, market);
  ASSERT_FALSE(data.benchmarkBars.empty());
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.view);
    int32_t slot = -1;
    const RecordingSurface surface = DrawView(c.view, data, &slot);
    EXPECT_EQ(c.slot, slot);
    const ChartSlotSettings s = ChartTestSlot(c.slot);
    // The set-up comes first, in its order, with the slot's own values.
    const std::vector<std::string> setUp(surface.calls.begin(), surface.calls.begin() + 16);
    // Gives booleans in the "true" and "false" form the recording surface writes them.
    const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    // borders, xGrid and yGrid are not set by ChartTestSlot, so the expected set-up reads them
    // from s, whatever ChartSlotSettings starts them at.
    EXPECT_EQ((std::vector<std::string>{
                  "clearAll()", "setProp7(false)", "setProp15(true)", "setProp34(0)",
                  "setBackgroundColor(" + std::to_string(s.background) + ")",
                  "setForegroundColor(" + std::to_string(s.foreground) + ")",
                  "setGridColor(" + std::to_string(s.grid) + ")",
                  "setGradientTopColor(" + std::to_string(s.gradientTop) + ")",
                  "setGradientBottomColor(" + std::to_string(s.gradientBottom) + ")",
                  "setPanelSeparators(" + flag(s.separators) + ")", "setDisplayTitles(" + flag(s.titles) + ")",
                  "setPanelBorders(" + flag(s.borders) + ")", "setXGrid(" + flag(s.xGrid) + ")",
                  "setYGrid(" + flag(s.yGrid) + ")", "setProp54(0)",
                  std::string("setScaleAlignment(") + (c.slot == 3 ? "1" : "2") + ")"}),
              setUp);
    // Each series: added, coloured, weighted, then property 2.
    std::vector<std::string> series;
    // The grouping in fours assumes each addSeries is followed by its colour, weight and
    // property-2 calls before the next series. An extra call of any of these kinds would shift
    // every later group.
    const auto calls = CallsOf(surface, {"addSeries(", "setSeriesColor(", "setSeriesWeight(", "setProp2("});
    for (size_t i = 0; i + 3 < calls.size(); i += 4) {
      const auto add = SplitArgs(calls[i]);
      // Subtracting 100 times the slot turns the colour back into the value index; for slot 11,
      // colour 1101 reads as 1.
      const int32_t colour = std::stoi(SplitArgs(calls[i + 1])[1]);
      // Argument 1 of setSeriesWeight is the weight, and argument 0 of setProp2 is its value.
      series.push_back(add[0] + " " + add[1] + " " + std::to_string(colour - 100 * c.slot) + " " +
                       SplitArgs(calls[i + 2])[1] + " " + SplitArgs(calls[i + 3])[0]);
    }
    EXPECT_EQ(c.series, series);
    // Every view ends by applying, redrawing and then refreshing, in that order.
    EXPECT_EQ("refresh()", surface.calls.back());
    EXPECT_EQ("applyAndRedraw()", surface.calls[surface.calls.size() - 2]);
  }
  // The listings and the report are no charts: nothing is drawn and the slot stays.
  for (int32_t view : {0, 3, 25, -1}) {
    RecordingSurface surface;
    // The slot is an in-out argument. Starting it at 7 shows that the non-chart views leave it
    // untouched.
    int32_t slot = 7;
    EXPECT_EQ(0, BuildPortfolioChart(surface, view, data, slot));
    EXPECT_TRUE(surface.calls.empty());
    EXPECT_EQ(7, slot);
  }
}

// ---- Equity-based views against pandas ----

const char* kChartReference = R"PY(
import sys
import pandas as pd

# The script stands in one block (no line of it at the margin).
if True:
    folder, beg = sys.argv[1], float(sys.argv[2])
    rows = pd.read_csv(folder + "rows.csv")
    rows["date"] = pd.to_datetime(rows.date.astype(str), format="%Y%m%d")
    eod = rows[rows.eod == 1].reset_index(drop=True)
    ymd = lambda t: t.strftime("%Y%m%d")

    # Underwater: every row, the last one of each month; the running high from the first month.
    months = rows.groupby(rows.date.dt.to_period("M"), sort=True).last()
    high = months.U.cummax()
    newhigh = (months.U > months.U.shift(1).cummax()) & (pd.RangeIndex(len(months)) > 0)
    for (_, m), h, n in zip(months.iterrows(), high, newhigh):
        uw = (m.U / h - 1) * 100 if h > 0 else 0.0
        print("UW", ymd(m.date), int(n), repr(uw))

    # Periodic returns from the starting equity, each period from the previous period's end.
    for view, freq, col in [(18, "M", "R"), (19, "M", "U"), (20, "Q", "R"), (21, "Q", "U"), (22, "Y", "R"), (23, "Y", "U")]:
        last = eod.groupby(eod.date.dt.to_period(freq), sort=True).last()
        start = last[col].shift(1).fillna(beg)
        first = eod.date.iloc[0].to_period("M")
        if freq == "M":
            lead = (first - 1).end_time
        elif freq == "Q":
            lead = (first - (3 if first.month in (1, 4, 7, 10) else 1)).end_time
        else:
            lead = (eod.date.iloc[0].to_period("Y") - 1).end_time
        print("P", view, ymd(lead), repr(0.0))
        for (_, p), s in zip(last.iterrows(), start):
            print("P", view, ymd(p.date), repr((p[col] - s) * 100 / s))

    # Drawdowns below the running peak of marked equity (the peak starts at 0).
    peak = eod.U.cummax().clip(lower=0)
    for d, u, pk in zip(eod.date, eod.U, peak):
        dd = -(pk - u) * 100 / pk if (u < pk and pk > 0) else 0.0
        print("DD", ymd(d), repr(dd))

    # The benchmark bought with the starting equity and the deposits at the first exact-date close.
    bars = pd.read_csv(folder + "bars.csv")
    cash = pd.read_csv(folder + "cash.csv")
    cash = cash[cash.includegl == 0]
    flows = cash.groupby("date").amt.sum()
    bar_dates, closes = list(bars.date), list(bars.close)
    shares, i, k = 0.0, 0, -1
    for d in (int(ymd(t)) for t in eod.date):
        new = flows.get(d, 0.0)
        before = flows[flows.index <= d].sum()
        while k + 1 < len(bar_dates) and bar_dates[k + 1] <= d:
            k += 1
        if shares == 0:
            if k >= 0 and bar_dates[k] == d:
                shares = (beg + before) / closes[k]
        elif new != 0:
            shares += new / closes[k]
        print("BM", d, repr(shares * closes[k]) if shares else "empty")
)PY";

// The same ledger, benchmark bars and cash rows are written to CSV, recomputed by the embedded
// pandas script, and compared point by point with what views 12, 18 to 23, 8 and 4 draw.
TEST_F(PortfolioChartsTest, UnderwaterPeriodicDrawdownAndBenchmarkSeriesMatchPandas) {
  BuildScenario();
  StoredPortfolioMarket market(settings_);
  PortfolioChartData data = ChartTestData(portfolio_, &transactions_, &positions_, &rows_);
  data.benchmarkBars = ReadPortfolioBenchmark(portfolio_, rows_, market);
  // A vertical resolution of 144 is set so the new-high panel's height is checked under scaling.
  data.dpiY = 144;

  TempDir dir;
  {
    std::ofstream out(dir.str() + "rows.csv");
    // Seventeen significant digits let every double round-trip exactly, so pandas starts from the
    // same numbers the chart used.
    out.precision(17);
    out << "date,eod,R,U\n";
    for (const PortfolioDayRow& row : rows_)
      out << DayNumberToDateInt(row.Day) << "," << int(row.EndOfDay) << "," << row.RealizedEquity << ","
          << row.UnrealizedEquity << "\n";
    std::ofstream bars(dir.str() + "bars.csv");
    bars.precision(17);
    bars << "date,close\n";
    for (const Prices& b : data.benchmarkBars) bars << b.date << "," << b.close << "\n";
    std::ofstream cash(dir.str() + "cash.csv");
    cash.precision(17);
    cash << "date,amt,includegl\n";
    for (const PortfolioActivity& t : transactions_)
      if (t.type == kPortfolioCash) cash << t.date << "," << t.amt << "," << t.includegl << "\n";
  }
  // The script receives the folder and 100000 as the starting equity. The periodic returns and the
  // benchmark purchase both start from that number.
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", kChartReference, dir.str(), "100000"});
  ASSERT_EQ(0, result.status) << result.output;
  struct Expected {
    DateInt date;
    int flag;
    double value;
    bool empty;
  };
  std::map<std::string, std::vector<Expected>> expected;
  std::istringstream lines(result.output);
  std::string line;
  // Each output line is a kind, an optional view number for P lines, a date, a flag for UW lines,
  // and a value. For example "P 18 20221231 0.0" is stored under "P18" with date 20221231 and
  // value 0.
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind, value;
    Expected e{};
    in >> kind;
    if (kind == "P") {
      int view = 0;
      in >> view;
      kind += std::to_string(view);
    }
    in >> e.date;
    if (kind == "UW") in >> e.flag;
    in >> value;
    // A BM line reads "empty" before the benchmark is bought; those lines are compared with
    // kChartNoValue.
    e.empty = value == "empty";
    e.value = e.empty ? 0 : std::stod(value);
    expected[kind].push_back(e);
  }
  // The scenario runs from January 2023 to March 2024, which is fifteen months, so more than
  // twelve underwater points are expected.
  ASSERT_GT(expected["UW"].size(), 12u);

  // The tolerance is relative, 1e-7 of the expected value, and becomes absolute 1e-7 when the
  // value's magnitude is below 1.
  const auto near = [](double want, double got) { EXPECT_NEAR(want, got, 1e-7 * std::max(1.0, std::fabs(want))); };
  {
    SCOPED_TRACE("underwater");
    const RecordingSurface surface = DrawView(12, data);
    auto drawn = DrawnOf(surface);
    const auto& want = expected["UW"];
    // Both underwater series carry one point per month, the same count as the script's month
    // groups.
    ASSERT_EQ(want.size(), drawn["NEW HIGHS"].value.size());
    ASSERT_EQ(want.size(), drawn["UNDERWATER EQUITY"].value.size());
    int flagged = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      near(DateXOf(surface, want[i].date), drawn["UNDERWATER EQUITY"].x[i]);
      near(DateXOf(surface, want[i].date), drawn["NEW HIGHS"].x[i]);
      EXPECT_EQ(want[i].flag, drawn["NEW HIGHS"].value[i]) << i;
      near(want[i].value, drawn["UNDERWATER EQUITY"].value[i]);
      if (want[i].flag) {
        ++flagged;
        EXPECT_EQ(0, drawn["UNDERWATER EQUITY"].value[i]);  // a new high is not under water
      }
    }
    EXPECT_GT(flagged, 0);
    EXPECT_EQ(0, drawn["NEW HIGHS"].value[0]);  // the first month sets the high, unflagged
    // The new-high panel is 30 pixels at 96 dpi, here at 144.
    EXPECT_EQ(1u, CallsOf(surface, {"setPanelHeight(0, 45)"}).size());
    // The chart has two panels: the main one and the new-high strip.
    EXPECT_EQ(2u, CallsOf(surface, {"addPanel("}).size());
  }
  for (int32_t view = 18; view <= 23; ++view) {
    SCOPED_TRACE(view);
    const RecordingSurface surface = DrawView(view, data);
    auto drawn = DrawnOf(surface);
    // Views 18 and 19 are monthly, 20 and 21 quarterly, and 22 and 23 annual. The script computes
    // the realized column for even views and the unrealized column for odd ones.
    const std::string name = view <= 19 ? "MONTHLY PROFIT" : view <= 21 ? "QUARTERLY PROFIT" : "ANNUAL PROFIT";
    const auto& want = expected["P" + std::to_string(view)];
    const DrawnSeries& bars = drawn[name];
    ASSERT_EQ(want.size(), bars.value.size());
    ASSERT_EQ(want.size(), drawn["ZERO"].value.size());
    const ChartSlotSettings s = ChartTestSlot(PortfolioChartSlot(view));
    for (size_t i = 0; i < want.size(); ++i) {
      near(DateXOf(surface, want[i].date), bars.x[i]);
      near(want[i].value, bars.value[i]);
      EXPECT_EQ(bars.x[i], drawn["ZERO"].x[i]);
      if (i == 0) continue;  // the leading zero point keeps its colour
      // Point i is record i + 1. A gain or zero takes the slot's first value colour and a loss its
      // second, so a -2 % month is coloured with s.value[1].
      EXPECT_EQ(want[i].value >= 0 ? s.value[0] : s.value[1], bars.barColour.at(static_cast<int>(i + 1))) << i;
    }
    EXPECT_EQ(0u, bars.barColour.count(1));
  }
  {
    SCOPED_TRACE("drawdowns");
    auto drawn = DrawnOf(DrawView(8, data));
    const auto& want = expected["DD"];
    ASSERT_EQ(want.size(), drawn["DRAWDOWNS"].value.size());
    int under = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      // A day at its peak draws kChartNoValue rather than 0, so only days below the peak get a
      // bar.
      if (std::fabs(want[i].value) < 1e-9) {
        EXPECT_EQ(kChartNoValue, drawn["DRAWDOWNS"].value[i]) << i;
      } else {
        ++under;
        near(want[i].value, drawn["DRAWDOWNS"].value[i]);
      }
    }
    EXPECT_GT(under, 0);
  }
  {
    SCOPED_TRACE("benchmark");
    auto drawn = DrawnOf(DrawView(4, data));
    const auto& want = expected["BM"];
    ASSERT_EQ(want.size(), drawn["BMK"].value.size());
    // The first five dates have no bar, and buying waits for a bar dated exactly on the day, so
    // the early points are empty.
    EXPECT_TRUE(want.front().empty);  // no bar on the first days yet
    for (size_t i = 0; i < want.size(); ++i) {
      if (want[i].empty) EXPECT_EQ(kChartNoValue, drawn["BMK"].value[i]) << i;
      else near(want[i].value, drawn["BMK"].value[i]);
    }
  }
}

// ---- The benchmark simulation ----

struct BenchmarkCase {
  // bars are the benchmark's dated closes, flows the dated cash amounts, days the ledger days to
  // value, and want the expected value per day.
  const char* name;
  std::vector<std::pair<DateInt, double>> bars;
  std::vector<std::pair<DateInt, double>> flows;
  std::vector<DateInt> days;
  std::vector<double> want;  // kChartNoValue: empty
};

TEST(PortfolioBenchmarkTest, SimulationBuysAtTheFirstExactBarAndFollowsTheCash) {
  const double E = kChartNoValue;
  // Worked cases, with a starting equity of 1000. Bars first on 0105 at 50 with a 500 deposit
  // before: 30 shares, so 1500 until a close of 55 makes 1650. A withdrawal of 400 at 20 sells 20
  // of 100 shares, so 1600; a deposit of 250 at 25 buys 10, and 90 shares give 2250. A deposit on
  // a day with no bar buys at the last close: 110 shares, then at 30 they are worth 3300.
  const std::vector<BenchmarkCase> cases = {
      {"bought on the first day",
       {{20240102, 10}, {20240103, 20}},
       {},
       {20240102, 20240103},
       {1000, 2000}},
      {"a first bar after the first days: empty until the bar's own day, the deposit before it buys too",
       {{20240105, 50}, {20240108, 55}},
       {{20240103, 500}},
       {20240102, 20240103, 20240104, 20240105, 20240106, 20240108},
       {E, E, E, 1500, 1500, 1650}},
      {"a weekend before the purchase holds no exact bar",
       {{20240104, 10}, {20240108, 12}},
       {},
       {20240106, 20240107, 20240108},
       {E, E, 1000}},
      {"a withdrawal sells at the day's close, a deposit buys",
       {{20240102, 10}, {20240103, 20}, {20240104, 25}},
       {{20240103, -400}, {20240104, 250}},
       {20240102, 20240103, 20240104},
       {1000, 1600, 2250}},
      {"a day without its own bar values at the last close before it",
       {{20240102, 10}, {20240104, 30}},
       {{20240103, 100}},
       {20240102, 20240103, 20240104},
       {1000, 1100, 3300}},
      {"no bars", {}, {{20240102, 100}}, {20240102, 20240103}, {E, E}},
      {"a close of 0 buys nothing (SafeDivide)", {{20240102, 0}, {20240103, 10}}, {}, {20240102, 20240103}, {E, 1000}},
  };
  for (const BenchmarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Prices> bars;
    for (const auto& [date, close] : c.bars) {
      Prices b{};
      b.date = date;
      b.close = close;
      bars.push_back(b);
    }
    std::vector<PortfolioCashFlow> flows;
    for (const auto& [date, amount] : c.flows) flows.push_back({DateIntToDayNumber(date), amount});
    std::vector<DayNumber> days;
    for (DateInt d : c.days) days.push_back(DateIntToDayNumber(d));
    // The starting equity is 1000 when there are bars and 100 when there are none.
    const std::vector<double> got = SimulateBenchmark(100 * (c.bars.empty() ? 1 : 10), bars, flows, days);
    ASSERT_EQ(c.want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(c.want[i], got[i], 1e-9) << i;
  }
}

TEST_F(PortfolioChartsTest, ABenchmarkWithoutRecordOrBarsIsLeftOutAndTheOtherSeriesDrawn) {
  BuildScenario();
  StoredPortfolioMarket market(settings_);
  // EMPTY is a security with a record but no bars. "NONE" has no record at all, and the blank
  // symbol names nothing.
  AddSecurity(9, "EMPTY", 1, {}, {});
  for (const char* symbol : {"NONE", "", "EMPTY"}) {
    SCOPED_TRACE(symbol);
    PortfolioRecord p = portfolio_;
    Text(p.benchmark, symbol);
    PortfolioChartData data = ChartTestData(p, &transactions_, &positions_, &rows_);
    data.benchmarkBars = ReadPortfolioBenchmark(p, rows_, market);
    EXPECT_TRUE(data.benchmarkBars.empty());
    auto drawn = DrawnOf(DrawView(6, data));
    // With no bars, view 6 draws only the realized, unrealized and starting-equity series.
    EXPECT_EQ(3u, drawn.size());
    EXPECT_EQ(0u, drawn.count(symbol));
    EXPECT_FALSE(drawn["REALIZED EQUITY"].value.empty());
  }
}

// ---- Small hand-made ledgers ----

std::vector<PortfolioDayRow> ChartTestRows(DateInt first, const std::vector<double>& unrealized) {
  std::vector<PortfolioDayRow> rows;
  for (size_t i = 0; i < unrealized.size(); ++i) {
    PortfolioDayRow r;
    // Rows are consecutive day numbers, so a run that starts late in a month crosses into the next
    // one.
    r.Day = DateIntToDayNumber(first) + static_cast<DayNumber>(i);
    r.EndOfDay = 1;
    r.UnrealizedEquity = r.RealizedEquity = unrealized[i];
    // Every row is an end-of-day row, realized equity equals unrealized, and cash is half of it.
    r.CashBalance = unrealized[i] / 2;
    rows.push_back(r);
  }
  return rows;
}

PortfolioPosition ChartTestTrade(int32_t ls, DateInt entry, DateInt exit, double entryPrice, double exitPrice,
                                 double low, double high, double pct, int32_t daysheld) {
  PortfolioPosition p;
  p.ls = ls;
  p.EntryDate = entry;
  p.ExitDate = exit;
  p.EntryPrice = entryPrice;
  p.ExitPrice = exitPrice;
  p.lowprice = low;
  p.highprice = high;
  p.GainLossPct = pct;
  p.daysheld = daysheld;
  return p;
}

TEST(PortfolioChartEdgeTest, DrawdownsAndPositionCount) {
  PortfolioRecord portfolio{};
  portfolio.begequity = 100;
  {
    SCOPED_TRACE("never below the peak: no bar at all");
    const auto rows = ChartTestRows(20240101, {100, 100, 120, 130});
    const auto drawn = DrawnOf(DrawView(8, ChartTestData(portfolio, nullptr, nullptr, &rows)));
    EXPECT_EQ(std::vector<double>(4, kChartNoValue), drawn.at("DRAWDOWNS").value);
  }
  {
    SCOPED_TRACE("a peak of 0 or below gives no percentage, never inf or NaN");
    // The peak stays at or below 0 until 40. The drop to 30 then gives -(40 - 30) * 100 / 40 =
    // -25, and every earlier day has no value.
    const auto rows = ChartTestRows(20240101, {-50, -80, 0, -10, 40, 30});
    const auto drawn = DrawnOf(DrawView(8, ChartTestData(portfolio, nullptr, nullptr, &rows)));
    const std::vector<double> want = {kChartNoValue, kChartNoValue, kChartNoValue, kChartNoValue, kChartNoValue, -25};
    EXPECT_EQ(want, drawn.at("DRAWDOWNS").value);
  }
  {
    SCOPED_TRACE("underwater with a high of 0 or below stays finite");
    // The rows fall on 30 and 31 January and 1 February, which makes two month points. Every high
    // is 0 or below, so all underwater values are 0.
    const auto rows = ChartTestRows(20240130, {-50, -20, -80});
    const auto drawn = DrawnOf(DrawView(12, ChartTestData(portfolio, nullptr, nullptr, &rows)));
    for (double v : drawn.at("UNDERWATER EQUITY").value) EXPECT_EQ(0, v);
    EXPECT_EQ((std::vector<double>{0, 0}), drawn.at("NEW HIGHS").value);  // January and February
  }
  {
    SCOPED_TRACE("position count: a same-day entry and exit leave the day's count");
    // On 0102 the first trade enters, giving 1. On 0103 the short enters and the same-day trade is
    // not counted, giving 2. On 0104 the first trade's exit day no longer counts it, giving 1, and
    // the open short keeps 1 after that.
    const auto rows = ChartTestRows(20240101, {100, 100, 100, 100, 100});
    const std::vector<PortfolioPosition> positions = {
        ChartTestTrade(0, 20240102, 20240104, 1, 1, 0, 0, 0, 2),
        ChartTestTrade(0, 20240103, 20240103, 1, 1, 0, 0, 0, 0),
        ChartTestTrade(1, 20240103, 0, 1, 1, 0, 0, 0, 2),
    };
    const auto drawn = DrawnOf(DrawView(9, ChartTestData(portfolio, nullptr, &positions, &rows)));
    EXPECT_EQ((std::vector<double>{0, 1, 2, 1, 1}), drawn.at("POSITION COUNT").value);
  }
  {
    SCOPED_TRACE("position count: a position still held after a partial exit stays counted");
    const auto rows = ChartTestRows(20240101, {100, 100, 100, 100, 100});
    std::vector<PortfolioPosition> positions = {
        ChartTestTrade(0, 20240102, 20240103, 1, 1, 0, 0, 0, 2),
        ChartTestTrade(0, 20240102, 20240103, 1, 1, 0, 0, 0, 2),
    };
    // The trade given 50 shares stays counted on and after its exit day, while its twin drops out,
    // so the counts go 2, 1, 1, 1.
    positions[1].shares = 50;
    const auto drawn = DrawnOf(DrawView(9, ChartTestData(portfolio, nullptr, &positions, &rows)));
    EXPECT_EQ((std::vector<double>{0, 2, 1, 1, 1}), drawn.at("POSITION COUNT").value);
  }
  {
    SCOPED_TRACE("no end-of-day rows: the series are still added, empty");
    std::vector<PortfolioDayRow> rows = ChartTestRows(20240101, {100});
    rows[0].EndOfDay = 0;
    // Each of these views is expected to add its series even when no row is end of day, and to
    // append no point.
    for (int32_t view : {4, 7, 8, 9, 10, 18}) {
      const RecordingSurface surface = DrawView(view, ChartTestData(portfolio, nullptr, nullptr, &rows));
      EXPECT_FALSE(CallsOf(surface, {"addSeries("}).empty()) << view;
      EXPECT_TRUE(CallsOf(surface, {"appendPoint("}).empty()) << view;
    }
  }
}

TEST(PortfolioChartEdgeTest, TradeReturnViews) {
  PortfolioRecord portfolio{};
  const ChartSlotSettings s = ChartTestSlot(5);
  const auto rows = ChartTestRows(20240101, {100, 100, 100, 100});
  const std::vector<PortfolioPosition> positions = {
      ChartTestTrade(0, 20231201, 20240103, 1, 1, 0, 0, -3, 3),
      ChartTestTrade(0, 20231201, 20240102, 1, 1, 0, 0, 5, 1),
      ChartTestTrade(1, 20231201, 20240103, 1, 1, 0, 0, -1, 3),
      ChartTestTrade(0, 20231201, 20240102, 1, 1, 0, 0, 0, 1),
      ChartTestTrade(0, 20231201, 20240104, 1, 1, 0, 0, 2, 6),
      ChartTestTrade(0, 20231201, 0, 1, 1, 0, 0, 10, 6),  // open: only view 24 counts it
  };
  const PortfolioChartData data = ChartTestData(portfolio, nullptr, &positions, &rows);
  {
    SCOPED_TRACE("view 10: the average of the day's closed trades, 0 on a day without one");
    const auto drawn = DrawnOf(DrawView(10, data));
    // On 0102 trades of 5 and 0 average 2.5, on 0103 -3 and -1 give -2, and on 0104 there is 2.
    // The open trade's 10 never counts, and the empty first day draws 0 in the gain colour.
    EXPECT_EQ((std::vector<double>{0, 2.5, -2, 2}), drawn.at("TRADE RETURNS").value);
    EXPECT_EQ((std::map<int, int32_t>{{1, s.value[0]}, {2, s.value[0]}, {3, s.value[1]}, {4, s.value[0]}}),
              drawn.at("TRADE RETURNS").barColour);
    EXPECT_EQ(std::vector<double>(4, 0), drawn.at("ZERO").value);
  }
  {
    SCOPED_TRACE("view 11: gains from 0 up, then the losses from the deepest");
    const RecordingSurface surface = DrawView(11, data);
    const auto drawn = DrawnOf(surface);
    // Closed gains and zeros come in ascending order as 0, 2, 5, then the losses from the deepest
    // as -3, -1. Record 4, the -3, takes the loss colour.
    EXPECT_EQ((std::vector<double>{0, 2, 5, -3, -1}), drawn.at("TRADE RETURNS").value);
    EXPECT_EQ(s.value[1], drawn.at("TRADE RETURNS").barColour.at(4));
    EXPECT_EQ(s.value[0], drawn.at("TRADE RETURNS").barColour.at(1));
    // Unlike the common set-up, view 11 switches property 7 on and property 15 off.
    EXPECT_FALSE(CallsOf(surface, {"setProp7(true)"}).empty());
    EXPECT_FALSE(CallsOf(surface, {"setProp15(false)"}).empty());
  }
  {
    SCOPED_TRACE("view 24: every position by days held, open ones too; days without one plot 0");
    const auto drawn = DrawnOf(DrawView(24, data));
    // Index is daysheld - 1. One day holds 5 and 0, giving 2.5; three days hold -3 and -1, giving
    // -2; six days hold 2 and the open 10, giving 6. Two, four and five days hold nothing, giving
    // 0.
    EXPECT_EQ((std::vector<double>{2.5, 0, -2, 0, 0, 6}), drawn.at("RETURNS").value);
    EXPECT_EQ(ChartTestSlot(17).value[1], drawn.at("RETURNS").barColour.at(3));
    EXPECT_EQ(ChartTestSlot(17).value[0], drawn.at("RETURNS").barColour.at(2));
    EXPECT_EQ(6u, drawn.at("ZERO").value.size());
  }
}

TEST(PortfolioChartEdgeTest, EfficiencyMarksEachTradeOnItsExitDay) {
  PortfolioRecord portfolio{};
  const auto rows = ChartTestRows(20240101, {100, 100, 100});
  const std::vector<PortfolioPosition> positions = {
      ChartTestTrade(0, 20231201, 20240102, 12, 16, 10, 20, 0, 1),  // long
      ChartTestTrade(1, 20231201, 20240103, 18, 12, 10, 20, 0, 1),  // short
      ChartTestTrade(0, 20231201, 20240103, 15, 15, 15, 15, 0, 1),  // high = low
      ChartTestTrade(0, 20231201, 20240102, 15, 16, 0, 0, 0, 1),    // no range: left out
  };
  const PortfolioChartData data = ChartTestData(portfolio, nullptr, &positions, &rows);
  // entry, exit, total of the long, the short and the flat trade.
  const std::map<int32_t, std::vector<std::string>> want = {
      {13, {"80", "80", "0"}}, {14, {"60", "80", "0"}}, {15, {"40", "60", "0"}}};
  for (const auto& [view, values] : want) {
    SCOPED_TRACE(view);
    const RecordingSurface surface = DrawView(view, data);
    // The hidden series draws 0 and 100 on each of the three rows. The markers sit at record 4 for
    // a 0102 exit and record 6 for 0103, the second point of the exit day's row.
    EXPECT_EQ((std::vector<double>{0, 100, 0, 100, 0, 100}), DrawnOf(surface).at("EFFICIENCY").value);
    EXPECT_EQ((std::vector<std::string>{
                  "addMarker(0, " + values[0] + ", 4, 7, Signal1, )", "setMarkerFlag(7, Signal1, false)",
                  "addMarker(0, " + values[1] + ", 6, 7, Signal2, )", "setMarkerFlag(7, Signal2, false)",
                  "addMarker(0, " + values[2] + ", 6, 7, Signal3, )", "setMarkerFlag(7, Signal3, false)"}),
              CallsOf(surface, {"addMarker(", "setMarkerFlag("}));
    EXPECT_FALSE(CallsOf(surface, {"setSeriesVisible(EFFICIENCY, false)"}).empty());
  }
}

TEST(PortfolioChartEdgeTest, ExcursionsWorkOnCopiesAndKeepTheLargestReturnPerBucket) {
  PortfolioRecord portfolio{};
  std::vector<PortfolioPosition> positions = {
      // long: high below the exit is widened to 11 on the copy; favourable 10 %, adverse 5 %.
      ChartTestTrade(0, 20240101, 20240105, 10, 11, 9.5, 10.5, 0, 4),
      // long that never rose above its entry: bucket 0 favourable; return -20 %.
      ChartTestTrade(0, 20240101, 20240105, 10, 8, 7.5, 10, 0, 4),
      // short: favourable to the low 8 (20 %), adverse to the high 10.5 (5 %); return 15 %.
      ChartTestTrade(1, 20240101, 20240105, 10, 8.5, 8, 10.5, 0, 4),
      // still open (no exit date) and one without range: left out.
      ChartTestTrade(0, 20240101, 0, 10, 11, 9, 12, 0, 4),
      ChartTestTrade(0, 20240101, 20240105, 10, 11, 0, 0, 0, 4),
  };
  // PointValue 1 keeps the returns in plain percentages of price.
  for (PortfolioPosition& p : positions) p.PointValue = 1;
  // The copy is taken before drawing, so the check at the end proves the view widened only its own
  // copies.
  const std::vector<PortfolioPosition> before = positions;
  const PortfolioChartData data = ChartTestData(portfolio, nullptr, &positions, nullptr);
  {
    SCOPED_TRACE("favourable");
    const RecordingSurface surface = DrawView(16, data);
    const auto markers = CallsOf(surface, {"addMarker("});
    // x is the excursion in tenths of a percent plus one, so 10 % lands at 101 and 20 % at 201.
    // The value is the return's size, so the -20 % loser shows 20. The two gainers are marked 350
    // and the loser 351.
    EXPECT_EQ((std::vector<std::string>{"addMarker(0, 10, 101, 350, Signal1, )", "addMarker(0, 20, 1, 351, Signal2, )",
                                        "addMarker(0, 15, 201, 350, Signal3, )"}),
              markers);
    const RecordingSurface& s = surface;
    // Buckets cover 0 to 20 % in tenths of a percent, so there are 201 points. Empty buckets draw
    // 0.
    EXPECT_EQ(201u, DrawnOf(surface).at("Top").value.size());  // buckets 0 to 200
    EXPECT_EQ(20, s.pointValue("Top", 1));
    EXPECT_EQ(10, s.pointValue("Top", 101));
    EXPECT_EQ(15, s.pointValue("Top", 201));
    EXPECT_EQ(0, s.pointValue("Top", 2));
    EXPECT_FALSE(CallsOf(surface, {"setProp34(10)"}).empty());
  }
  {
    SCOPED_TRACE("adverse");
    const auto markers = CallsOf(DrawView(17, data), {"addMarker("});
    // Adverse excursions: the first long falls to 9.5, which is 5 % and lands at 51. The second
    // long falls to 7.5, which is 25 % and lands at 251. The short rises to 10.5, which is 5 % and
    // lands at 51.
    EXPECT_EQ((std::vector<std::string>{"addMarker(0, 10, 51, 350, Signal1, )", "addMarker(0, 20, 251, 351, Signal2, )",
                                        "addMarker(0, 15, 51, 350, Signal3, )"}),
              markers);
  }
  // The positions, shared with the listings and the statistics, are as they were.
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_EQ(before[i].highprice, positions[i].highprice) << i;
    EXPECT_EQ(before[i].lowprice, positions[i].lowprice) << i;
  }
}

TEST(PortfolioChartEdgeTest, TablesGrowPastTheirOldLimits) {
  PortfolioRecord portfolio{};
  portfolio.begequity = 100;
  // 12,000 trades in the excursion view and 50 years of months in the monthly and underwater
  // views: every one is drawn.
  std::vector<PortfolioPosition> positions;
  for (int i = 0; i < 12000; ++i)
    positions.push_back(ChartTestTrade(0, 20240101, 20240105, 100, 100 + i % 7, 90, 100 + i % 50, 0, 4));
  const PortfolioChartData trades = ChartTestData(portfolio, nullptr, &positions, nullptr);
  EXPECT_EQ(12000u, CallsOf(DrawView(16, trades), {"addMarker("}).size());

  std::vector<PortfolioDayRow> rows;
  for (int month = 0; month < 600; ++month) {
    PortfolioDayRow r;
    // YmdToDayNumber takes month, day and year in that order. Each of the 600 months, starting
    // January 1980, gets one row on the 15th.
    r.Day = YmdToDayNumber(month % 12 + 1, 15, 1980 + month / 12);
    r.EndOfDay = 1;
    r.RealizedEquity = r.UnrealizedEquity = 100 + month;
    rows.push_back(r);
  }
  const PortfolioChartData ledger = ChartTestData(portfolio, nullptr, nullptr, &rows);
  // The monthly view draws 601 points: its leading zero point before the first month, plus one per
  // month.
  EXPECT_EQ(601u, DrawnOf(DrawView(18, ledger)).at("MONTHLY PROFIT").value.size());
  // The underwater view has no leading point, so it draws exactly one point per month.
  EXPECT_EQ(600u, DrawnOf(DrawView(12, ledger)).at("UNDERWATER EQUITY").value.size());
}

}  // namespace
}  // namespace mv::test
