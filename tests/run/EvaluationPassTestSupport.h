// A run over real price files with the real interpreter and worker pool: the price files are
// written into a temporary prices folder, the formulas are compiled by the workers, and the
// trades are read back from a trade store of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TradeTestSupport.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "prices/PriceFile.h"
#include "run/FillPrices.h"
#include "run/RunController.h"
#include "run/SymbolEvaluation.h"
#include "support/TestSeams.h"

namespace mv::test {

// Exit stops that never fill: below every price for a long trade, above for a short one.
constexpr const char* kLongExitStop = "0.01";
constexpr const char* kShortExitStop = "1000000";

// Bars on consecutive calendar days from 2 January 2024, each given as open, high, low, close.
struct Ohlc {
  double open, high, low, close;
};

inline std::vector<Prices> MakeBars(const std::vector<Ohlc>& values, int32_t firstDate = 20240102) {
  std::vector<Prices> bars(values.size());
  DayNumber day = DateIntToDayNumber(firstDate);
  for (size_t i = 0; i < values.size(); ++i) {
    bars[i].date = DayNumberToDateInt(day + static_cast<int32_t>(i));
    bars[i].open = values[i].open;
    bars[i].high = values[i].high;
    bars[i].low = values[i].low;
    bars[i].close = values[i].close;
    bars[i].volume = 1000;
  }
  return bars;
}

// Closes only: open = close, high and low half a point away.
inline std::vector<Prices> MakeCloses(const std::vector<double>& closes, int32_t firstDate = 20240102) {
  std::vector<Ohlc> values;
  for (double c : closes) values.push_back({c, c + 0.5, c - 0.5, c});
  return MakeBars(values, firstDate);
}

class EvaluationPassHarness {
 public:
  EvaluationPassHarness() {
    savedPrices_ = PricesPath;
    savedSettings_ = RunTradeSettings;
    PricesPath = dir_.str();
    settings = PlainTradeSettings();
    days.assign(kDaySlotCount, '0');
    run.LoadStartDate = 19000101;
    run.LoadEndDate = 29991231;
    run.EvaluationStartDate = 19000101;
    run.FirstDay = DateIntToDayNumber(20240102);
    // Entries and exits at the next bar's open: a stop entry at a price of 0 fills at the fill
    // bar's open, and a decided exit whose stop (far below any price) does not fill on its own
    // bar leaves at the next bar's open.
    run.EntryOrderKind = ORDER_STOP;
    run.EntryPriceFormula = "0";
    run.ExitOrderKind = ORDER_STOP;
    run.ExitPriceFormula = kLongExitStop;
    run.AcceptSignalAtStart = 1;
    run.DaysWithData = days.data();
    run.DaysWithDataLength = static_cast<int32_t>(days.size());
    run.Settings = &settings;
    run.Store = &store;
    run.Combinations = &combinations;
    run.RandomSeed = 7;
    std::memset(static_cast<void*>(&resultTemplate), 0, sizeof resultTemplate);
    run.ResultTemplate = &resultTemplate;
    combinations.push_back(std::make_unique<CombinationWork>());
    ResetCombinationWork(combinations);
    controller.IdlePriority = 0;
  }
  ~EvaluationPassHarness() {
    DestroyRunWorkers(controller);
    for (SymbolWork& s : symbols) ReleaseHeldPrices(s);
    PricesPath = savedPrices_;
    RunTradeSettings = savedSettings_;
    JobStopRequested = 0;
    JobFailed = 0;
    JobErrorText.Clear();
  }
  EvaluationPassHarness(const EvaluationPassHarness&) = delete;
  EvaluationPassHarness& operator=(const EvaluationPassHarness&) = delete;

  // Writes a price file and adds the security to the run's symbols.
  void AddSymbol(int32_t ident, const std::string& name, const std::vector<Prices>& bars) {
    ASSERT_EQ(WritePriceFile(nullptr, ident, name, bars.data(), static_cast<int>(bars.size()), 0), 0);
    SymbolWork s;
    s.SymbolIdent = ident;
    CopyFixedText(s.Symbol, name);
    symbols.push_back(s);
  }

  // One pass over every symbol with `workers` threads (the pool is made at the first pass).
  void Pass(int32_t workers = 1) {
    if (controller.WorkerCount == 0) {
      controller.RequestedWorkers = workers;
      AttachSymbolEvaluation(controller, run);
      ASSERT_EQ(CreateRunWorkers(controller), 0);
    }
    controller.Symbols.clear();
    for (SymbolWork& s : symbols) controller.Symbols.push_back(&s);
    controller.PassSymbolCount = static_cast<int32_t>(symbols.size());
    controller.SymbolsTaken = controller.SymbolsStarted = controller.SymbolsDone = 0;
    controller.ErrorCode = 0;
    controller.ErrorText.clear();
    run.SymbolCount = static_cast<int32_t>(symbols.size());
    ASSERT_EQ(RunWorkerPass(controller), 0);
  }

  // Every stored trade, by symbol ident and then by entry date.
  std::vector<TradeRecord> Trades() const {
    std::vector<TradeRecord> trades;
    for (int32_t slot = 0; slot < kDaySlotCount; ++slot) {
      const DaySlot* day = store.Slot(slot);
      if (!day) continue;
      for (const auto& t : day->trades) trades.push_back(*t);
    }
    std::stable_sort(trades.begin(), trades.end(), [](const TradeRecord& a, const TradeRecord& b) {
      if (a.SymbolIdent != b.SymbolIdent) return a.SymbolIdent < b.SymbolIdent;
      return a.Detail.buydate < b.Detail.buydate;
    });
    return trades;
  }

  CombinationWork& Work() { return *combinations.front(); }

  TradeSettings settings;
  EvaluationPass run;
  DayTradeStore store;
  CombinationWorkList combinations;
  CombinationResult resultTemplate;
  std::vector<char> days;
  std::vector<SymbolWork> symbols;
  RunController controller;

 private:
  TempDir dir_;
  std::string savedPrices_;
  TradeSettings savedSettings_;
};

}  // namespace mv::test
