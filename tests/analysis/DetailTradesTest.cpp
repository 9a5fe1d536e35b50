// The portfolio flags of a trade and the dtl rows of a small trade store on a real table of a
// temporary analysis folder, read back by python3-dbfread; a pause releases the database lock
// to a real second thread, a stop ends the batch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ExternalTool.h"
#include "analysis/DetailTrades.h"
#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/TableEngine.h"
#include "run/DayTradeStore.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// The flags of a record as "port:n fport:n vport:n" for every flag that is set.
std::string SetFlags(const TradeDetailRecord& r) {
  // A flag counts as set only when its text is exactly "1"; each flag that is set adds its name,
  // its number and a space, in port, fport, vport order for each size, and the "00" flags come
  // last.
  std::string out;
  const auto add = [&](const char* name, const char* flag, const std::string& n) {
    if (flag[0] == '1' && flag[1] == '\0') out += std::string(name) + n + " ";
  };
  // Index i of each flag array stands for portfolio size i + 1.
  for (int i = 0; i < 20; ++i) {
    add("port", r.port[i], std::to_string(i + 1));
    add("fport", r.fport[i], std::to_string(i + 1));
    add("vport", r.vport[i], std::to_string(i + 1));
  }
  add("port", r.port00, "00");
  add("fport", r.fport00, "00");
  add("vport", r.vport00, "00");
  return out;
}

// Kinds 0, 1 and 2 pick the port, fport and vport flags. Sizes 1 to 20 set their numbered flag and
// any larger size sets the "00" flag, so kind 1 with size 300 gives "fport00 ". A size of 0 or
// below, or a kind outside 0..2, sets no flag.
TEST(DetailTradeFlagTest, KindAndSizeSelectOneFlag) {
  struct Case {
    int kind;
    int32_t size;
    const char* expected;
  };
  const Case cases[] = {
      {0, 1, "port1 "},   {0, 20, "port20 "},  {0, 21, "port00 "},  {0, 999, "port00 "}, {1, 5, "fport5 "},
      {1, 300, "fport00 "}, {2, 10, "vport10 "}, {2, 21, "vport00 "}, {0, 0, ""},          {1, 0, ""},
      {2, -3, ""},        {3, 5, ""},          {-1, 5, ""},
  };
  for (const Case& c : cases) {
    TradeDetailRecord r;
    // Zeroed so that every flag the call does not set reads as empty.
    std::memset(&r, 0, sizeof r);
    SetDetailTradeFlag(r, c.kind, c.size);
    EXPECT_EQ(SetFlags(r), c.expected) << c.kind << " " << c.size;
  }
}

// Each test gets an empty dtl table in a temporary DA_Long/17/ folder. The shared trade store and
// the pause and stop flags are reset in both SetUp and TearDown, so a test that fails cannot leave
// state for the next one.
class DetailTradesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    RunDayTradeStore.Clear();
    ProcessorPaused = 0;
    JobStopRequested = 0;
    ASSERT_EQ(SetTableDirectory(&handle, dir.str() + "DA_Long/17/"), 0);
    EXPECT_EQ(BuildTablePath(&handle, TABLE_DTL, &path), 0);
    ASSERT_EQ(CreateCatalogueTable(path, TABLE_DTL), 0);
    // Only status lines are kept; the pause and stop tests check them.
    SetProgressListener([this](int kind, const std::string& text, int32_t) {
      if (kind == PROGRESS_STATUS_LINE) statusLines.push_back(text);
    });
  }
  void TearDown() override {
    SetProgressListener(nullptr);
    ProcessorPaused = 0;
    JobStopRequested = 0;
    CloseTable(&handle);
    RunDayTradeStore.Clear();
  }

  // Stores one trade in day slot `slot`. The priority goes into the sort key, so trades in the
  // same slot come out in priority order. The buy date is 20240101 + slot, so each row shows its
  // slot. Every trade sets port1 and fport5, and a short trade also sets vport00 because 25 is
  // above 20.
  void Trade(int32_t slot, const char* symbol, int32_t priority, bool isShort, double buyPrice) {
    TradeRecord t = ZeroedTradeRecord();
    SetTradeSymbol(t, symbol);
    SetTradeSortKey(t, priority, symbol);
    t.SymbolIdent = priority;
    t.IsShort = isShort;
    std::snprintf(t.Detail.symbol, sizeof t.Detail.symbol, "%s\t12", symbol);
    t.Detail.buydate = 20240101 + slot;
    t.Detail.buyprice = buyPrice;
    t.Detail.adjentry = buyPrice + 0.125;
    t.Detail.product = 2;
    t.Detail.no_en_adj[0] = '1';
    // Element 4 is the column VAREQTY5 that ReadRows prints.
    t.Detail.vareqty[4] = 10500.25;
    SetDetailTradeFlag(t.Detail, DETAIL_FLAG_TRADES, 1);
    SetDetailTradeFlag(t.Detail, DETAIL_FLAG_EQUITY_FIXED, 5);
    if (isShort) SetDetailTradeFlag(t.Detail, DETAIL_FLAG_EQUITY_VARIABLE, 25);
    ASSERT_EQ(RunDayTradeStore.StoreTrade(slot, t), 0);
  }

  // symbol|buydate|buyprice|adjentry|ls|no_en_adj|port1|port2|fport5|vport00|vareqty5|product
  std::string ReadRows() {
    // Prints the field count and the names of fields 104 and 107 as a check on the table's layout,
    // then one '|'-joined line per record, where a flag that is not set prints as an empty column.
    const char* script =
        "import sys\n"
        "from dbfread import DBF\n"
        "t = DBF(sys.argv[1], encoding='utf-8', load=True)\n"
        "print(len(t.fields), t.fields[104].name, t.fields[107].name)\n"
        "for r in t.records:\n"
        "    print('|'.join(str(r[f]) for f in ['SYMBOL','BUYDATE','BUYPRICE','ADJENTRY','LS','NO_EN_ADJ',\n"
        "        'PORT1','PORT2','FPORT5','VPORT00','VAREQTY5','PRODUCT']))\n";
    const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, path});
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
  }

  test::TempDir dir;
  // Waits return at once, and OnSleep lets the pause test act while the batch is waiting.
  test::InstantSleep sleep;
  test::RecordingMessageBox boxes;
  test::EventCapture events;
  TableHandle handle;
  std::string path;
  std::vector<std::string> statusLines;
};

TEST_F(DetailTradesTest, RowsFollowTheStoreOrderWithTheirFlagsAndSides) {
  // Expected rows: slot 0 first, MSFT (priority 1) before AAPL (priority 3), then ZED in slot 4
  // with buy date 20240101 + 4 = 20240105. LATE in slot 6 is outside slots 0..5 and writes no row.
  Trade(4, "ZED", 2, false, 10.5);
  Trade(0, "MSFT", 1, true, 101.25);
  Trade(0, "AAPL", 3, false, 20);  // after MSFT: priority 3 sorts after priority 1
  Trade(6, "LATE", 1, false, 1);   // beyond the last slot written
  std::string error;
  ASSERT_EQ(StoreDetailTrades(0, 5, &handle, &error), 0) << error;
  // After a successful batch the table is closed and the database lock is released.
  EXPECT_EQ(handle.table, nullptr);
  EXPECT_FALSE(DatabaseLockHeldByThisThread());
  EXPECT_EQ(ReadRows(),
            "108 PORT00 VAREQTY00\n"
            "MSFT\t12|20240101|101.25|101.375|S|1|1||1|1|10500.25|2\n"
            "AAPL\t12|20240101|20.0|20.125|L|1|1||1||10500.25|2\n"
            "ZED\t12|20240105|10.5|10.625|L|1|1||1||10500.25|2\n");
  EXPECT_TRUE(statusLines.empty());
}

TEST_F(DetailTradesTest, AnEmptyStoreWritesNoRow) {
  std::string error;
  // Slots 0 to kDaySlotCount - 1 are all empty, so the output is only the layout line.
  ASSERT_EQ(StoreDetailTrades(0, kDaySlotCount - 1, &handle, &error), 0) << error;
  EXPECT_EQ(ReadRows(), "108 PORT00 VAREQTY00\n");
}

// The batch starts paused. On its first wait a second thread tries to take the database lock,
// which it can only get if the paused batch has released it. After that succeeds, or after 10
// seconds, the pause is cleared so the batch goes on and reports "Paused." and then "Processing.".
TEST_F(DetailTradesTest, APauseReleasesTheLockUntilProcessingResumes) {
  Trade(0, "AAA", 1, false, 1);
  Trade(3, "BBB", 1, false, 2);
  ProcessorPaused = 1;
  std::atomic<bool> otherGotLock{false};
  int waits = 0;
  sleep.OnSleep([&](uint32_t) {
    if (++waits != 1) return;
    // A second thread takes the database lock while the batch waits.
    std::thread other([&] {
      LockDatabase(nullptr);
      otherGotLock = true;
      UnlockDatabase(nullptr);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!otherGotLock && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ProcessorPaused = 0;
    // Joined only when it got the lock; otherwise it may still be blocked in LockDatabase, so it
    // is detached and the test does not hang.
    if (otherGotLock) other.join();
    else other.detach();
  });
  std::string error;
  ASSERT_EQ(StoreDetailTrades(0, 3, &handle, &error), 0) << error;
  EXPECT_TRUE(otherGotLock);
  EXPECT_EQ(statusLines, (std::vector<std::string>{"Paused.", "Processing."}));
  EXPECT_EQ(ReadRows(),
            "108 PORT00 VAREQTY00\n"
            "AAA\t12|20240101|1.0|1.125|L|1|1||1||10500.25|2\n"
            "BBB\t12|20240104|2.0|2.125|L|1|1||1||10500.25|2\n");
}

TEST_F(DetailTradesTest, AStopEndsTheBatchAsDone) {
  Trade(0, "AAA", 1, false, 1);
  JobStopRequested = 1;
  std::string error;
  // A stop requested before the batch starts returns 0 as if the batch were done, writes no row
  // and reports only "Stopping...".
  EXPECT_EQ(StoreDetailTrades(0, 3, &handle, &error), 0);
  EXPECT_EQ(statusLines, std::vector<std::string>{"Stopping..."});
  EXPECT_EQ(ReadRows(), "108 PORT00 VAREQTY00\n");
  EXPECT_FALSE(DatabaseLockHeldByThisThread());
}

// The table's folder does not exist, so opening it fails. The call returns 1 with an error text
// that names dtl, releases the lock and shows no message box.
TEST_F(DetailTradesTest, ATableThatDoesNotOpenFailsWithTheLayersText) {
  Trade(0, "AAA", 1, false, 1);
  TableHandle elsewhere;
  ASSERT_EQ(SetTableDirectory(&elsewhere, dir.str() + "missing/"), 0);
  std::string error;
  EXPECT_EQ(StoreDetailTrades(0, 3, &elsewhere, &error), 1);
  EXPECT_NE(error.find("dtl"), std::string::npos) << error;
  EXPECT_FALSE(DatabaseLockHeldByThisThread());
  EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
}  // namespace mv
