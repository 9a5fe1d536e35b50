// The daily signal run: the job body of a Signals job. For one signal setup and one run date it
// replays every system of the setup over the full price history of each of its symbols
// (SignalReplay.h), lets the position selection mark what the setup's portfolio would hold,
// writes the day's signal file, hands the e-mail and the web page to the distributor
// (SignalDistribution.h) when the job asks for them, and prunes old signal files after a
// scheduled run. It reads no earlier signal file: every run stands on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "run/SymbolWork.h"
#include "run/TradeSettings.h"
#include "signals/SignalReplay.h"

namespace mv {

constexpr const char* kSignalSetupMissingText = "Unable to locate Signal definitions in database.";
constexpr const char* kSignalSectorMissingText = "Sector '%s' is requested by Signal %s but undefined as a valid Sector.";
constexpr const char* kSignalFileFailedText = "Unable to create file: %s";
constexpr const char* kSignalNoPricesText =
    "No prices were available for %s.  Signals for %s were not created or distributed since no prices were "
    "available.";
constexpr const char* kSignalHeldMissingPricesText =
    "Symbol %s had been held by Signal '%s' but is missing prices for %s. Last price on %s";
constexpr const char* kSignalNoRecipientsText = "No e-mails configured to receive %s";
constexpr const char* kAllSecuritiesName = "All Securities";
// Event flags of the run's events.
constexpr int32_t kSignalEventFutures = 2;
constexpr int32_t kSignalEventNoPrices = 3;
constexpr int32_t kSignalEventNoRecipients = 4;
constexpr int32_t kSignalEventHeldMissing = 128;

// One symbol of a system's set: the run's view of the security and its description.
struct SignalRunSymbol {
  SymbolWork work;
  std::string description;
};

// One system with its symbol set, in the setup's table order.
struct SignalRunSystem {
  SignalReplaySystem system;
  std::vector<SignalRunSymbol> symbols;
};

// What the replay of every system over its symbols gives, in system and symbol order.
struct SignalRunReplay {
  std::vector<SignalLine> lines;
  SignalDayLists dayLists;          // kSignalDayListCount lists, each in SortSignalDayList order
  bool pricesOnRunDate = false;     // some symbol has a bar dated the run date
  // Symbols still held whose last bar is older than the run date: symbol and last date.
  std::vector<std::pair<std::string, DateInt>> heldWithoutPrices;
};

// Replays the systems over their symbols' price files on `threads` threads (at least 1), each
// with its own evaluation context and price buffer; the result is the same for any number of
// threads. Failed: `error` says why; Stopped: a stop was requested.
ReplayOutcome ReplaySignalSystems(const std::vector<SignalRunSystem>& systems, const SignalReplayDays& days,
                                  const TradeSettings& settings, int threads, SignalRunReplay& out, std::string& error);

// The threads the job replays on: one per processor the process may run on, at most 8.
int SignalRunThreads();

// The job body ("RunDailySignals"): reads its SignalsJobRequest through CurrentJobRequest, sets
// JobSucceeded or JobFailed with JobErrorText, and sets JobDoneEvent last.
void RunDailySignals();
// Registers RunDailySignals as the body of Signals jobs.
void RegisterDailySignalsJob();

}  // namespace mv
