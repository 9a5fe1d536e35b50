// The combination builder of the searches: one thread that hands a search run one new
// combination at a time.
//
// A search run starts the builder once (through the run engine's StartStrategyBuilder, which
// makes it with the factory installed here), asks it for each next combination and stops it at
// the end. Every request makes up to 1,000 attempts; an attempt draws a candidate (random rules
// of an AutoSearch, random values of a strategy's variable() calls, a random sector or side),
// checks that it compiles and looks it up among the run's results; the first candidate that
// compiles and is not stored yet is the answer. A request whose 1,000 attempts all fail ends the
// search.
//
// Answers: 0 a combination is in the request; 1 an error (Message), among them an AutoSearch
// that cannot build its strings (no primary rule for the side, or nothing but overflows);
// BUILDER_NONE_LEFT (-1) the search is complete, with the mode's completion text;
// BUILDER_END_NOW (-2) the job was stopped ("Processing has been stopped."), or no builder runs
// ("System is currently idle.").
//
// Threads: the run's job thread starts, asks and stops; the builder thread does all building and
// table work of a request while the asking thread waits, so the request and what it points to
// (the working strategy, the result row, the run's itr handle) are used by one thread at a time.
// One lock (the builder lock) makes a start, a stop and a whole request exclusive of each other.
// The asking thread must not hold the database lock: the builder takes it around each table
// operation. The builder draws its random numbers from a sequence of its own, seeded at its
// start (core/RandomSeed.h): a fixed seed gives one candidate sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/SignalRecords.h"
#include "run/CombinationBuilder.h"

namespace mv {

// What the builder searches.
constexpr int32_t ModeAutoSearch = 0;  // random combinations of an AutoSearch setup's rules
constexpr int32_t ModeStrategy = 1;  // a strategy with its variable() calls drawn anew
constexpr int32_t ModeMultiSystem = 2;  // the member strategies of a Multi-System as one combination
constexpr int32_t ModeOneClick = 3;  // start only: becomes ModeAutoSearch over the setup's AutoSearch
constexpr int32_t ModeOneClickStrategy = 100;  // ModeStrategy with the sector of the OneClick list
constexpr int32_t ModeOneClickAutoSearch = 101;  // ModeAutoSearch over a OneClick result row

constexpr const char* kBuilderStoppedText = "Processing has been stopped.";
constexpr const char* kAutoSearchCompleteText = "AutoSearch is complete.";
constexpr const char* kStrategyCompleteText = "Strategy is complete.";
constexpr const char* kMultiSystemCompleteText = "Multi-System Evaluation is Complete.";
constexpr const char* kNoSectorSetupText = "Error locating requested Sector Setup.";
constexpr const char* kStrategyErrorText =
    "Error found in strategy: %s.  See the Setups->Strategy Setups menu to verify this Strategy Setup.";
constexpr const char* kMemberErrorText = "Error found in strategy: %s";
constexpr const char* kOverflowRetryText =
    "Overflow building entry and exit strings for %s. Too many AutoSearch Trading Rules were added.  Retrying...";
constexpr const char* kOverflowEndText =
    "Excessive overflows building entry and exit strings for %s.  Too many AutoSearch Trading Rules were added.";
constexpr const char* kNoLongPrimaryText =
    "No Primary Trading Rules were found for Long Strategies in AutoSearch '%s'. Unable to create Entry and Exit "
    "Strings.";
constexpr const char* kNoShortPrimaryText =
    "No Primary Trading Rules were found for Short Strategies in AutoSearch '%s'. Unable to create Entry and Exit "
    "Strings.";
// An AutoSearch request none of whose attempts gave a candidate that compiles: the setup's
// rules cannot make a strategy (the setup's name, the compiler's last message).
constexpr const char* kAutoSearchErrorText =
    "Error found in AutoSearch '%s': %s.  See the Setups->AutoSearch Setups menu to verify its Trading Rules.";
// Attempts of one request before the search counts as complete.
constexpr int32_t kBuilderAttempts = 1000;
// Overflowing attempts of one request after which the search gives up.
constexpr int32_t kBuilderOverflowAttempts = 50;

class StrategyBuilder : public CombinationBuilder {
 public:
  StrategyBuilder();
  ~StrategyBuilder() override;
  StrategyBuilder(const StrategyBuilder&) = delete;
  StrategyBuilder& operator=(const StrategyBuilder&) = delete;

  // The run engine's start: the run kind is the mode, without a OneClick row.
  int Start(int32_t runKind, int32_t setupIdent, int32_t resultSectorIdent, int32_t count,
            std::string& error) override;
  // Starts the builder thread (stopping one this object started before) and waits until it is
  // ready. `oneClickRow` (caller-owned, it must outlive the builder) is the primary part in mode
  // 101; `oneClickKind` is 1 in mode 100, 2 in mode 101, else 0. 0 when the builder runs; 1 with
  // the message in `error` when its start failed (nothing is left running then).
  int StartBuilder(int32_t mode, int32_t ident, int32_t sectorIdent, int32_t count, const OneClickResult* oneClickRow,
                   int32_t oneClickKind, std::string& error);
  // StartBuilder in mode 100 or 101 with `series` as the OneClick kind.
  int StartOptimisation(int32_t mode, int32_t ident, int32_t sectorIdent, int32_t count, const OneClickResult* row,
                        int32_t series, std::string& error) override {
    return StartBuilder(mode, ident, sectorIdent, count, row, series, error);
  }
  // One request, answered on the builder thread while the caller waits (see the top).
  int Next(BuilderRequest& request) override;
  // Ends the thread and frees its state; 0, also when nothing runs.
  int Stop();

  // What the start made of its arguments (mode 3 reads the OneClick setup): for tests.
  int32_t Mode() const;
  int32_t SetupIdent() const;
  int32_t SectorIdent() const;
  int32_t Count() const;

 private:
  struct State;
  // Ends the thread and frees the state; the caller holds the builder lock.
  void StopThread();
  std::unique_ptr<State> state_;
};

// The factory the run engine uses for every run kind but strategies.
CombinationBuilderFactory MakeStrategyBuilderFactory();

}  // namespace mv
