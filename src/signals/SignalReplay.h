// The bar replay of the daily signal run: one system's formulas replayed over the whole price
// history of one symbol up to the run date, giving that day's signal lines and the trades the
// position selection must see.
//
//   E  the entry condition is true on the run date's bar (the position opens on the next bar)
//   X  a held position's exit condition is true on the run date's bar (exit on the next bar), or
//      the position was closed during the run date's bar (order type "I")
//   P  a position still held after the run date's bar, with its standing exit order
//   O  a trade closed on or before the run date whose entry lies less than 365 days back
//
// The replay walks the bars as the strategy run engine's symbol walk does and asks the same
// code for everything that decides a trade: the compiled formulas of the formula engine, the
// fill test and fill prices of limit and stop orders (run/FillPrices.h), the prices, slippage,
// spread and returns of the trade arithmetic (run/TradeReturns.h). So a trade the back-test
// enters or leaves on the bar after the run date is that day's E or X line, with the same
// order type and price, and the P lines are the back-test's trades still open.
//
// One replayer per thread: it owns an evaluation context, compiles a system's formulas once
// (on the system's first symbol with bars) and only reloads the formula calls for later
// symbols; the work series are zeroed, not reallocated, and nothing is allocated per bar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Dates.h"
#include "prices/PriceFile.h"
#include "run/SymbolWork.h"
#include "run/TradeSettings.h"
#include "signals/SignalFile.h"
#include "signals/SignalSelection.h"

namespace mv {

constexpr const char* kEntryEvaluationFailureText = "Failure evaluating Entry String.";
constexpr const char* kExitEvaluationFailureText = "Failure evaluating Exit String.";
// The first day of a run's price range lies this many days before the run day.
constexpr int32_t kSignalHistoryDays = 49999;
// O lines keep the trades whose entry lies less than this many days before the run date.
constexpr int32_t kSignalRecentTradeDays = 365;

// One system of a setup as the replay uses it: its formulas after the macros were replaced.
struct SignalReplaySystem {
  std::string name;    // the signal system's name
  std::string sector;  // the sector's name, or "All Securities"
  std::string entryFormula;
  std::string exitFormula;  // empty: no positions are tracked, only E lines are made
  std::string rankFormula;  // empty: no rank
  bool rankDescending = true;
  std::string entryPriceFormula;
  std::string exitPriceFormula;
  int32_t entryOrder = 0;  // 0 market, 1 limit, 2 stop
  int32_t exitOrder = 0;
  int32_t priority = 1;
  bool isShort = false;
  bool useFirst = false;  // an entry already true on the first evaluated bar counts
};

// The run's days. Bars after the run day are never given to the replay.
struct SignalReplayDays {
  DayNumber runDay = 0;
  DayNumber firstDay = 0;           // runDay - kSignalHistoryDays: day index 0 of the day lists
  DayNumber portfolioStartDay = 0;  // the setup's portdate: no trade enters before it (0: none)
};

// One line of the day's file with what the run sorts and selects it by.
struct SignalLine {
  SignalFileRecord record;
  std::string sortText;  // E lines: the priority or rank key followed by the symbol
  SelectionKey key;      // the key under which the selection marks the line's position
};

// What the replay of one symbol gives.
struct SymbolSignals {
  std::vector<SignalLine> lines;
  // The trades the selection sees, each with the index of its day list.
  std::vector<std::pair<int32_t, SignalTrade>> trades;
  bool hasRunDateBar = false;  // a bar of the symbol is dated the run date
  bool heldAtEnd = false;      // a position is still open after the symbol's last bar
  DateInt lastDate = 0;        // the date of the symbol's last bar
  void Clear();
};

enum class ReplayOutcome { Done, Failed, Stopped };

class SignalReplayer {
 public:
  SignalReplayer();
  ~SignalReplayer();
  SignalReplayer(const SignalReplayer&) = delete;
  SignalReplayer& operator=(const SignalReplayer&) = delete;

  // Starts a system: its formulas are compiled on its first symbol with bars.
  void StartSystem(const SignalReplaySystem& system, const TradeSettings& settings);

  // Replays the system over one symbol's bars (ascending dates, none after the run day) into
  // `out` (cleared first). `description` is the security's description. Failed: `error` holds
  // the interpreter's message or one of the evaluation failure texts. Stopped: a stop was
  // requested (JobStopRequested) before a bar.
  ReplayOutcome Replay(const SymbolWork& security, const std::string& description, const Prices* bars,
                       int32_t count, const SignalReplayDays& days, SymbolSignals& out, std::string& error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mv
