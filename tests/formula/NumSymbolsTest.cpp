// The NumSymbols database over real tables and price files: the conditions file and the cdn
// row of a generation, reading a stored pair back, the members of each kind of group, the
// failures, the wipe at the limit, the dialog's logic, the Processor's progress texts, the
// numsymbols built-in, and the breadth built-ins against counts taken from the price files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "NumSymbolsFixture.h"
#include "core/DataFolder.h"
#include "core/DataTableHooks.h"
#include "core/LookupCache.h"
#include "core/TrackedAlloc.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableLayerHooks.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "formula/FormulaCall.h"
#include "formula/NumSymbols.h"
#include "prices/SectorDataTables.h"

namespace mv::test {
namespace {

using NumSymbols = NumSymbolsFixture;

std::vector<std::pair<int32_t, int>> Pairs(const std::vector<ConditionCount>& records) {
  std::vector<std::pair<int32_t, int>> out;
  for (const ConditionCount& r : records) out.emplace_back(r.date, r.count);
  return out;
}

TEST_F(NumSymbols, GenerationWritesTheDaysThatPassedAndTheDayAfter) {
  const std::vector<int32_t> dates = {20010102, 20010103, 20010104};
  PutSymbol(1, Bars(dates, {{10, 11}, {11, 10}, {10, 10}}));
  PutSymbol(2, Bars(dates, {{20, 21}, {21, 20}, {20, 20}}));
  PutSymbol(3, Bars(dates, {{30, 29}, {29, 28}, {28, 27}}));
  int result = -1;
  const std::vector<ConditionCount> counts = Load("All Securities", "close > open", &result);
  ASSERT_EQ(result, 0) << error;
  using P = std::pair<int32_t, int>;
  EXPECT_EQ(Pairs(counts), (std::vector<P>{{20010102, 2}, {20010103, 0}}));

  ASSERT_EQ(Rows().size(), 1u);
  const auto [sector, ident, condition] = Rows()[0];
  EXPECT_EQ(sector, "All Securities");
  EXPECT_EQ(condition, "close > open");
  // The file itself: two 8-byte little-endian records, the last two bytes of each 0.
  const std::string path = GetConditionsFolder() + std::to_string(ident) + ".cnd";
  EXPECT_EQ(MakeConditionsPath(ident), path);
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<unsigned char> expected = {0x76, 0x54, 0x31, 0x01, 2, 0, 0, 0, 0x77, 0x54, 0x31, 0x01, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(CountConditionRecords(path), 2);
  EXPECT_EQ(CountConditionRecords(path + ".missing"), 0);
}

TEST_F(NumSymbols, StoredPairIsReadBackWithoutEvaluating) {
  const std::vector<int32_t> dates = {20010102, 20010103};
  PutSymbol(1, Bars(dates, {{10, 11}, {11, 12}}));
  ASSERT_EQ(Pairs(Load("All Securities", "close > open")).size(), 3u);
  const int32_t ident = std::get<1>(Rows()[0]);
  // Were the pair evaluated again, the changed prices would give other counts.
  PutSymbol(2, Bars(dates, {{10, 11}, {11, 12}}));
  for (const char* sector : {"All Securities", "ALL SECURITIES"}) {
    int result = -1;
    using P = std::pair<int32_t, int>;
    EXPECT_EQ(Pairs(Load(sector, "CLOSE > OPEN", &result)),
              (std::vector<P>{{20010102, 1}, {20010103, 1}, {20010104, 0}}));
    EXPECT_EQ(result, 0);
  }
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(std::get<1>(Rows()[0]), ident);
}

TEST_F(NumSymbols, MembersOfEachKindOfGroup) {
  // One bar each on a day of its own, so that the days with a count name the members.
  PutSymbol(10, Bars({20200106}, {{1, 2}}), 1, "");
  PutSymbol(20, Bars({20200107}, {{1, 2}}), 1, "N");
  PutSymbol(30, Bars({20200108}, {{1, 2}}), 2, "Y");
  PutSymbol(40, Bars({20200109}, {{1, 2}}), 2, "");
  PutExchange(1, "NYSE");
  PutExchange(2, "NASDAQ");
  PutSector(5, "Tech", "10,20,30,");
  LoadExchangeNameCache();
  struct Case {
    const char* group;
    std::vector<int32_t> days;  // the days with count 1
  };
  const Case cases[] = {
      {"All Securities", {20200106, 20200109}},  // exclude blank only
      {"tech", {20200106, 20200107}},            // listed, exclude other than "Y"
      {"NASDAQ", {20200109}},                    // exclude blank only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    int result = -1;
    std::vector<int32_t> days;
    for (const ConditionCount& r : Load(c.group, "close > 0", &result)) {
      if (r.count == 1) days.push_back(r.date);
    }
    EXPECT_EQ(result, 0) << error;
    EXPECT_EQ(days, c.days);
  }
}

TEST_F(NumSymbols, FailuresLeaveNoPair) {
  PutSymbol(1, Bars({20200106, 20200107}, {{1, 2}, {2, 3}}));
  int result = -1;
  EXPECT_TRUE(Load("Nowhere", "close > open", &result).empty());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(error, "Sector definitions not found for: Nowhere");

  EXPECT_TRUE(Load("All Securities", "close > nosuchthing(3)", &result).empty());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(error.rfind("Unidentified formula: nosuchthing(3)", 0), 0u) << error;

  // A file where the conditions folder should be: the file cannot be written, and the row
  // that was added for it is taken out again so that a later request generates anew.
  std::ofstream(GetConditionsFolder().substr(0, GetConditionsFolder().size() - 1)) << "x";
  EXPECT_TRUE(Load("All Securities", "close > open", &result).empty());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(error.rfind("Unable to create conditions table: " + GetConditionsFolder(), 0), 0u) << error;
  EXPECT_TRUE(Rows().empty());
}

TEST_F(NumSymbols, StopOfTheJobWritesNothing) {
  PutSymbol(1, Bars({20200106, 20200107}, {{1, 2}, {2, 3}}));
  JobStopRequested = 1;
  int result = -1;
  int32_t cancelled = -1;
  EXPECT_TRUE(Load("All Securities", "close > open", &result, &cancelled).empty());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(cancelled, 0);
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(std::filesystem::exists(GetConditionsFolder() + "1.cnd"));
}

TEST_F(NumSymbols, DatabaseIsWipedBeforeItOutgrowsTheLimit) {
  PutSymbol(1, Bars({20200106, 20200107}, {{1, 2}, {2, 3}}));
  NumSymbolsLimit = 2;  // room for 2,000 rows
  {
    LocalTableHandle local(&SecuritiesDb);
    auto row = std::make_unique<SectorCondition>();
    for (int i = 1; i <= 1999; ++i) {
      *row = SectorCondition{};
      Text(row->sector, "All Securities");
      row->ident = i;
      Text(row->condition, ("close > " + std::to_string(i)).c_str());
      std::string failure;
      ASSERT_EQ(cbinsert(nullptr, &local.handle, row.get(), &failure), 0) << failure;
    }
  }
  ASSERT_EQ(PutSettingInt(&SecuritiesDb, SETTING_CONDITIONS_COUNTER, 0, 1999), 0);
  EXPECT_EQ(CreateFolderPath(GetConditionsFolder()), 0);
  std::ofstream(GetConditionsFolder() + "7.cnd") << "old";

  // The 2,000th pair still fits.
  Load("All Securities", "close > open");
  EXPECT_EQ(Rows().size(), 2000u);
  EXPECT_TRUE(std::filesystem::exists(GetConditionsFolder() + "7.cnd"));
  // The 2,001st does not: everything goes first, and the counter starts again.
  int result = -1;
  EXPECT_EQ(Load("All Securities", "open > 0", &result).size(), 3u);
  EXPECT_EQ(result, 0) << error;
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(std::get<1>(Rows()[0]), 1);
  EXPECT_FALSE(std::filesystem::exists(GetConditionsFolder() + "7.cnd"));
  EXPECT_TRUE(std::filesystem::exists(GetConditionsFolder() + "1.cnd"));
}

TEST_F(NumSymbols, CountsAreTheSameOnOneThreadAndOnMany) {
  std::vector<int32_t> dates = WeekdayDates(20150105, 300);
  for (int32_t ident = 1; ident <= 23; ++ident) {
    std::vector<Prices> bars = RandomWalkBarsOn(dates, static_cast<unsigned>(ident));
    PutSymbol(ident, bars);
  }
  std::map<int32_t, std::vector<ConditionCount>> byThreads;
  for (int32_t threads : {1, 4}) {
    NumSymbolsWorkers = threads;
    EXPECT_EQ(DeleteConditionFiles(), 0);
    byThreads[threads] = Load("All Securities", "close > mov(close, 5, S)");
  }
  NumSymbolsWorkers = 0;
  ASSERT_FALSE(byThreads[1].empty());
  EXPECT_EQ(Pairs(byThreads[1]), Pairs(byThreads[4]));
}

TEST_F(NumSymbols, ProcessorHearsProgressPausesAndGetsItsTextsBack) {
  PutSymbol(1, Bars({20200106, 20200107}, {{1, 2}, {2, 3}}));
  PutSymbol(2, Bars({20200106, 20200107}, {{1, 2}, {2, 3}}));
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Running strategy.", 0);
  ReportProcessorProgress(PROGRESS_DETAIL1, "5 of 9", 0);
  ReportProcessorProgress(PROGRESS_DETAIL2, "Energy", 0);
  ReportProcessorProgress(PROGRESS_RANGE, nullptr, 9);
  ReportProcessorProgress(PROGRESS_POSITION, nullptr, 5);
  std::mutex lock;
  std::vector<std::pair<int, std::string>> heard;
  SetProgressListener([&](int kind, const std::string& text, int32_t number) {
    std::lock_guard<std::mutex> hold(lock);
    heard.emplace_back(kind, kind == PROGRESS_RANGE || kind == PROGRESS_POSITION ? std::to_string(number) : text);
    // The user resumes the Processor once the generation says it waits.
    if (kind == PROGRESS_STATUS_LINE && text == "Paused.") ProcessorPaused = 0;
  });
  ProcessorPaused = 1;
  Load("All Securities", "close > open");
  SetProgressListener({});
  auto has = [&](int kind, const std::string& text) {
    return std::find(heard.begin(), heard.end(), std::make_pair(kind, text)) != heard.end();
  };
  EXPECT_TRUE(has(PROGRESS_STATUS_LINE, "Processing Number of Symbols."));
  EXPECT_TRUE(has(PROGRESS_DETAIL2, "All Securities"));
  EXPECT_TRUE(has(PROGRESS_DETAIL1, "0 of 2"));
  EXPECT_TRUE(has(PROGRESS_RANGE, "2"));
  EXPECT_TRUE(has(PROGRESS_DETAIL1, "2 of 2"));
  EXPECT_TRUE(has(PROGRESS_STATUS_LINE, "Paused."));
  EXPECT_TRUE(has(PROGRESS_STATUS_LINE, "Processing."));
  EXPECT_EQ(Rows().size(), 1u);
  const ProcessorProgressState state = GetProcessorProgress();
  EXPECT_EQ(state.statusLine, "Running strategy.");
  EXPECT_EQ(state.detail1, "5 of 9");
  EXPECT_EQ(state.detail2, "Energy");
  EXPECT_EQ(state.range, 9);
  EXPECT_EQ(state.position, 5);
}

// ---- The dialog ----

TEST_F(NumSymbols, DialogPausesTheProcessorAndShowsTheCount) {
  CountsJob job;
  ProcessorPaused = 0;
  NumSymbolsDialogOpened(job, &job);
  EXPECT_EQ(ProcessorPaused.load(), 1);
  job.symbolsTotal = 3;
  job.symbolsDone = 2;
  const NumSymbolsDialogView view = NumSymbolsDialogProgress(job);
  EXPECT_EQ(view.symbolsText, "2 of 3");
  EXPECT_EQ(view.percentText, "66%");
  EXPECT_EQ(view.rangeMaximum, 3);
  EXPECT_EQ(view.position, 2);
  EXPECT_FALSE(NumSymbolsDialogTick(job));
  job.workerDone.Set();
  EXPECT_TRUE(NumSymbolsDialogTick(job));
  EXPECT_TRUE(job.dialogClosed.IsSet());
  EXPECT_EQ(ProcessorPaused.load(), 0);

  // A Processor that was paused already stays paused after a cancel.
  CountsJob second;
  ProcessorPaused = 1;
  NumSymbolsDialogOpened(second, &second);
  NumSymbolsDialogCancel(second);
  EXPECT_EQ(second.cancelled.load(), 1);
  EXPECT_TRUE(second.dialogClosed.IsSet());
  EXPECT_EQ(ProcessorPaused.load(), 1);
}

// A dialog that the user closes with Cancel as soon as it opens. The test holds the database
// lock until then, so that the worker, which needs it to list the members, cannot finish first.
std::atomic<int> hookCalls{0};
void CancelAtOnce(CountsJob& job, void*) {
  ++hookCalls;
  NumSymbolsDialogOpened(job, &job);
  NumSymbolsDialogCancel(job);
  UnlockDatabase(nullptr);
}
// A dialog that shows the generation to its end, ticking as its timer would.
std::vector<std::string> shownCounts;
void WatchToTheEnd(CountsJob& job, void*) {
  ++hookCalls;
  NumSymbolsDialogOpened(job, &job);
  while (!NumSymbolsDialogTick(job)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  shownCounts.push_back(NumSymbolsDialogProgress(job).symbolsText);
}

// A dialog whose Cancel is pressed only after the worker has stored the pair.
void CancelTooLate(CountsJob& job, void*) {
  ++hookCalls;
  NumSymbolsDialogOpened(job, &job);
  job.workerDone.Wait();
  NumSymbolsDialogCancel(job);
}

TEST_F(NumSymbols, CancelAfterThePairWasStoredCancelsNothing) {
  PutSymbol(1, Bars({20200106, 20200107}, {{1, 2}, {2, 3}}));
  SetNumSymbolsDialogHook(CancelTooLate);
  int result = -1;
  int32_t cancelled = -1;
  EXPECT_EQ(Load("All Securities", "close > open", &result, &cancelled, 2).size(), 3u);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(NumSymbols, CancelInTheDialogLeavesNoPair) {
  const std::vector<int32_t> dates = WeekdayDates(20000103, 3000);
  for (int32_t ident = 1; ident <= 20; ++ident) PutSymbol(ident, RandomWalkBarsOn(dates, static_cast<unsigned>(ident)));
  hookCalls = 0;
  SetNumSymbolsDialogHook(CancelAtOnce);
  ProcessorPaused = 0;
  int result = -1;
  int32_t cancelled = 0;
  LockDatabase(nullptr);
  EXPECT_TRUE(Load("All Securities", "close > mov(close, 20, E)", &result, &cancelled, 2).empty());
  EXPECT_EQ(hookCalls.load(), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(ProcessorPaused.load(), 0);
}

TEST_F(NumSymbols, DialogRunsTheGenerationOnAWorker) {
  PutSymbol(1, Bars({20200106, 20200107}, {{1, 2}, {2, 3}}));
  PutSymbol(2, Bars({20200106, 20200107}, {{2, 1}, {2, 3}}));
  hookCalls = 0;
  shownCounts.clear();
  SetNumSymbolsDialogHook(WatchToTheEnd);
  ProcessorPaused = 1;  // the Processor's pause does not hold a generation under the dialog
  int result = -1;
  using P = std::pair<int32_t, int>;
  EXPECT_EQ(Pairs(Load("All Securities", "close > open", &result, nullptr, 1)),
            (std::vector<P>{{20200106, 1}, {20200107, 2}, {20200108, 0}}));
  EXPECT_EQ(result, 0) << error;
  EXPECT_EQ(hookCalls.load(), 1);
  EXPECT_EQ(shownCounts, std::vector<std::string>{"2 of 2"});
  EXPECT_EQ(ProcessorPaused.load(), 1);
}

// ---- The numsymbols built-in and the breadth built-ins over a rebuilt data folder ----

// An evaluation context over one symbol's bars.
class Evaluation {
 public:
  explicit Evaluation(std::vector<Prices> bars) : bars_(std::move(bars)) {
    context = CreateEvalContext();
    symbol.prices = bars_.data();
    symbol.barCount = static_cast<int32_t>(bars_.size());
    context->symbol = &symbol;
    context->prices = bars_.data();
    EXPECT_EQ(ResizeWorkGlobal(context, symbol.barCount), 0);
  }
  ~Evaluation() { FreeEvalContext(context); }

  // Compiles the condition in run mode (which computes its formula call) and gives the cells
  // of the call on its left side; empty when it does not compile (the text in `message`).
  std::vector<Values> LeftCall(const std::string& formula) {
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    ConditionNode* root = ManageEvalContext(context, kPoolNext);
    char text[kErrorTextSize] = {};
    context->errorText[0] = 0;
    message.clear();
    if (CompileFormula(formula, kCompileRun, text, root, context, 1) != 0) {
      message = text;
      return {};
    }
    const Values* cells = context->workGlobal[root->left->seriesSlot];
    return std::vector<Values>(cells, cells + symbol.barCount);
  }

  // Runs numsymbols directly with the given sector text and condition number.
  int RunNumsymbols(const std::string& sectorText, int64_t number) {
    ExpressionNode* sector = ManageExpressionNodes(context, kPoolNext);
    sector->kind = kNodeText;
    sector->dataType = kTypeText;
    std::snprintf(sector->text, sizeof sector->text, "%s", sectorText.c_str());
    ExpressionNode* condition = ManageExpressionNodes(context, kPoolNext);
    condition->kind = kNodeInteger;
    condition->dataType = kTypeInteger;
    condition->integerValue = number;
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kNodeFormula;
    node->dataType = kTypeNumber;
    node->formulaId = 211;
    node->params[0] = sector;
    node->params[1] = condition;
    char text[kErrorTextSize] = {};
    const int rc = CallFormula(node, 1, text, context);
    message = text;
    return rc;
  }

  EvalContext* context = nullptr;
  RunSymbol symbol;
  std::string message;

 private:
  std::vector<Prices> bars_;
};

TEST_F(NumSymbols, BuiltinRefusesWhatItCannotCount) {
  PutSymbol(1, Bars({20200106, 20200107}, {{1, 2}, {2, 3}}));
  Evaluation e(Bars({20200106, 20200107}, {{1, 2}, {2, 3}}));
  EXPECT_EQ(e.RunNumsymbols("\"$CurExchange\"", 1), 1);
  EXPECT_EQ(e.message, "Macro $curexchange is not allowed in Parameter 1 of the NumSymbols() formula.");
  EXPECT_EQ(e.RunNumsymbols("\"All Securities\"", 99), 1);
  EXPECT_EQ(e.message, "Internal error running NumSymbols() formula.");
  EXPECT_TRUE(e.LeftCall("numsymbols(\"$curexchange\", close > open) > 0").empty());
  EXPECT_EQ(e.message, "Macro $curexchange is not allowed in Parameter 1 of the NumSymbols() formula.");

  // At a periodicity other than daily the series has no values, and nothing is generated.
  e.context->periodicity = 1;
  const std::vector<Values> weekly = e.LeftCall("numsymbols(\"All Securities\", close > open) > 0");
  ASSERT_EQ(weekly.size(), 2u);
  for (const Values& v : weekly) EXPECT_FALSE(HasValue(v));
  EXPECT_TRUE(Rows().empty());

  e.context->periodicity = 0;
  const std::vector<Values> daily = e.LeftCall("numsymbols(\"All Securities\", close > open) > 0");
  ASSERT_EQ(daily.size(), 2u);
  EXPECT_EQ(daily[0].value, 1);
  EXPECT_EQ(daily[1].value, 1);
}

TEST_F(NumSymbols, CancelledGenerationIsHandedUpToTheOwner) {
  const std::vector<int32_t> dates = WeekdayDates(20000103, 3000);
  for (int32_t ident = 1; ident <= 20; ++ident) PutSymbol(ident, RandomWalkBarsOn(dates, static_cast<unsigned>(ident)));
  SetNumSymbolsDialogHook(CancelAtOnce);
  EvalContext owner;
  Evaluation e(RandomWalkBarsOn(dates, 1));
  e.context->ownerContext = &owner;
  e.context->numSymbolsMode = 1;
  LockDatabase(nullptr);
  const std::vector<Values> cells = e.LeftCall("numsymbols(\"All Securities\", close > mov(close, 20, S)) > 0");
  EXPECT_EQ(e.message, "");
  EXPECT_EQ(e.context->generationCancelled, 1);
  EXPECT_EQ(owner.generationCancelled, 1);
  for (const Values& v : cells) EXPECT_FALSE(HasValue(v));
  EXPECT_TRUE(Rows().empty());
}

// Fifty symbols in two sectors: the sector indexes are rebuilt from their price files, and
// the breadth built-ins and numsymbols are checked against counts taken from the same files.
TEST_F(NumSymbols, BreadthAndCountsAgreeWithThePriceFiles) {
  const std::vector<int32_t> dates = WeekdayDates(20180102, 160);
  std::string sectorA, sectorB;
  for (int32_t ident = 1; ident <= 50; ++ident) {
    std::vector<Prices> bars = RandomWalkBarsOn(dates, 1000u + static_cast<unsigned>(ident));
    // Whole dimes, so that unchanged closes and equal opens and closes occur too.
    for (Prices& b : bars) {
      b.open = std::round(b.open * 10) / 10;
      b.close = std::round(b.close * 10) / 10;
      b.high = std::max({b.high, b.open, b.close});
      b.low = std::min({b.low, b.open, b.close});
    }
    PutSymbol(ident, bars);
    (ident % 2 ? sectorA : sectorB) += std::to_string(ident) + ",";
  }
  PutSector(101, "Odd", sectorA);
  PutSector(102, "Even", sectorB);
  SectorIndexes indexes;
  RebuildSectorIndexes(indexes);
  ASSERT_EQ(JobCompleted.load(), 1);

  // Per date: advances less declines and closes above opens, over each sector's members.
  std::map<std::string, std::vector<double>> diff, above;
  for (const char* sector : {"Odd", "Even"}) {
    diff[sector].assign(dates.size(), 0);
    above[sector].assign(dates.size(), 0);
  }
  for (int32_t ident = 1; ident <= 50; ++ident) {
    std::vector<Prices> bars(dates.size());
    ASSERT_EQ(ReadPriceFile(nullptr, ident, nullptr, bars.data(), static_cast<int>(bars.size()), PERIOD_DAILY, nullptr),
              static_cast<int>(dates.size()));
    const char* sector = ident % 2 ? "Odd" : "Even";
    for (size_t i = 0; i < bars.size(); ++i) {
      if (bars[i].close > bars[i].open) ++above[sector][i];
      if (i > 0 && bars[i].close > bars[i - 1].close) ++diff[sector][i];
      if (i > 0 && bars[i].close < bars[i - 1].close) --diff[sector][i];
    }
  }

  std::vector<Prices> own(dates.size());
  ReadPriceFile(nullptr, 4, nullptr, own.data(), static_cast<int>(own.size()), PERIOD_DAILY, nullptr);
  Evaluation e(own);
  const std::vector<Values> line = e.LeftCall("advdecl(\"Odd\") > 0");
  ASSERT_EQ(line.size(), dates.size()) << e.message;
  double sum = 0;
  for (size_t i = 1; i < dates.size(); ++i) {
    sum += diff["Odd"][i];
    ASSERT_TRUE(HasValue(line[i]));
    EXPECT_EQ(line[i].value, sum) << i;
  }

  const std::vector<Values> obos = e.LeftCall("obos(\"Even\") > 0");
  ASSERT_EQ(obos.size(), dates.size()) << e.message;
  double average = 0;
  for (size_t i = 1; i < dates.size(); ++i) {
    average = i == 1 ? diff["Even"][i] : average + (diff["Even"][i] - average) * 2.0 / 11;
    EXPECT_EQ(HasValue(obos[i]), i >= 10);
    if (i >= 10) {
      EXPECT_NEAR(obos[i].value, average, 1e-9) << i;
    }
  }

  for (const char* sector : {"Odd", "Even"}) {
    SCOPED_TRACE(sector);
    const std::vector<Values> counts =
        e.LeftCall("numsymbols(\"" + std::string(sector) + "\", close > open) > 0");
    ASSERT_EQ(counts.size(), dates.size()) << e.message;
    for (size_t i = 0; i < dates.size(); ++i) {
      ASSERT_TRUE(HasValue(counts[i]));
      EXPECT_EQ(counts[i].value, above[sector][i]) << dates[i];
    }
  }
}

// ---- Aligning counts to bars ----

TEST(AlignSymbolCounts, BarsTakeTheNearestEarlierRecord) {
  const std::vector<ConditionCount> counts = {{20200106, 3, 0}, {20200107, 0, 0}, {20200109, 2, 0}, {20200110, 0, 0}};
  std::vector<Prices> bars(6);
  const int32_t dates[] = {20200103, 20200106, 20200107, 20200108, 20200109, 20200113};
  for (size_t i = 0; i < bars.size(); ++i) bars[i].date = dates[i];
  std::vector<ConditionCount> out(bars.size());
  AlignSymbolCountsToBars(bars.data(), 6, counts.data(), 4, out.data());
  std::vector<int> got;
  for (const ConditionCount& r : out) got.push_back(r.count);
  EXPECT_EQ(got, (std::vector<int>{0, 3, 0, 0, 2, 0}));
  AlignSymbolCountsToBars(bars.data(), 6, nullptr, 0, out.data());
  for (const ConditionCount& r : out) EXPECT_EQ(r.count, 0);
}

TEST(ConditionRecords, RunsEndWithAZeroDayAndCountsSaturate) {
  std::vector<int32_t> days(static_cast<size_t>(ConditionsDayCount()), 0);
  const DayNumber first = ConditionsFirstDay();
  auto slot = [&](int32_t date) { return static_cast<size_t>(DateIntToDayNumber(date) - first); };
  days[slot(19000101)] = 1;
  days[slot(20600101)] = 40000;  // beyond 2049 and beyond the 16-bit count
  days[slot(21001231)] = 4;      // the last day: no day after it to write
  using P = std::pair<int32_t, int>;
  EXPECT_EQ(Pairs(MakeConditionRecords(days.data(), static_cast<int32_t>(days.size()))),
            (std::vector<P>{{19000101, 1}, {19000102, 0}, {20600101, 32767}, {20600102, 0}, {21001231, 4}}));
}

}  // namespace
}  // namespace mv::test
