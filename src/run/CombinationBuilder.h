// The combination builder as the search run sees it: started once per run for a setup, asked
// for one combination at a time, stopped on every path out of the run.
//
// The builder of a strategy is here: it walks the grid of the strategy's own optimisation
// variables (every value of every variable its texts use, the last variable moving fastest)
// and hands out the strategy's texts with one grid point each, a point twice (long, then short)
// when the run asks for either side. Other run kinds (AutoSearch, the optimisation modes) are
// built by the strategy-setup layer, which installs its builder with
// SetCombinationBuilderFactory at start-up; without one such a run fails with a clear message,
// except a Multi-System, whose one combination is then its members' stored texts
// (MakeStoredMembersBuilder, run/MultiSystemRun.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/ResultsRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "run/CombinationWork.h"
#include "run/FormulaVariables.h"

namespace mv {

// Run kinds of a search.
constexpr int32_t RUN_AUTOSEARCH = 0;
constexpr int32_t RUN_STRATEGY = 1;
constexpr int32_t RUN_MULTI_SYSTEM = 2;
constexpr int32_t RUN_ONECLICK = 3;

// Answers of SendBuilderRequest besides 0 (a combination was placed in the request).
constexpr int BUILDER_NONE_LEFT = -1;
constexpr int BUILDER_END_NOW = -2;
constexpr const char* kBuilderIdleText = "System is currently idle.";

class KnownCombinations;
struct TableHandle;

// A sector a OneClick search may use: the key the run asks for, the sector and its name.
struct BuilderSectorEntry {
  int32_t Key = 0;
  int32_t SectorIdent = 0;
  std::string Name;
};

// One member of a Multi-System search, as the Multi-System run builds it.
struct MultiSystemMemberWork {
  int32_t Priority = 0;
  std::unique_ptr<StrategySetup> Setup;  // the member's working strategy
  int32_t SectorIdent = 0;
  int32_t Side = 0;  // 0 long, 1 short
  std::unique_ptr<CombinationResult> MemberResult = std::make_unique<CombinationResult>();
  std::string SectorName;
  std::unique_ptr<StrategySetup> SavedSetup;  // the strategy as it was before the first attempt
};

// One exchange with the builder. The run fills the inputs; the builder fills the outputs.
struct BuilderRequest {
  // Inputs.
  CombinationResult* Row = nullptr;  // the result row to fill (variables text, setup fields)
  CombinationWorkList* Results = nullptr;
  int32_t SectorIdent = 0;
  int32_t OneClick = 0;
  int32_t SideWanted = 0;  // 1 long, 2 short, 0 either (see each builder); the answer is IsShort
  std::string RunLabel;
  // The working strategy of a strategy search (null: the builder's copy of the started one).
  StrategySetup* Setup = nullptr;
  // The sectors of a OneClick search (or of a random-sector search).
  const std::vector<BuilderSectorEntry>* Sectors = nullptr;
  // A Multi-System search: its members, and the setup's symbol reuse and position limit.
  std::vector<MultiSystemMemberWork>* Members = nullptr;
  int32_t NoSymbolReuse = 0;
  int32_t MaxPositions = 0;
  // Non-zero: the first candidate that compiles, without looking in itr (OneClick runs).
  int32_t Single = 0;
  // The run's own record of the itr rows it has read and written, and the itr handle it writes
  // through: the builder looks for a candidate with them, so that it sees every row the run
  // wrote. Null: the builder looks in the current Results Database on its own.
  KnownCombinations* Known = nullptr;
  TableHandle* RowTable = nullptr;
  // Outputs.
  std::string Entry;
  std::string Exit;
  std::string Rank;        // first character: '>' ascending, any other descending; may be empty
  std::string Conditions;  // the order-type text
  std::vector<FormulaVariable> Variables;  // the combination's value of each variable
  int32_t IsShort = 0;
  std::string Message;  // why a request failed
  std::vector<int32_t> RuleIdents;  // the trading rules joined, in joining order (0: a OneClick row)
  int32_t AutoSearchIdent = 0;
  int32_t ResultSectorIdent = 0;  // the combination's result group (the row's pgp_ident)
};

class CombinationBuilder {
 public:
  virtual ~CombinationBuilder() = default;
  // 0 when the builder can serve the setup, else 1 with the message in `error`.
  virtual int Start(int32_t runKind, int32_t setupIdent, int32_t resultSectorIdent, int32_t utilization,
                    std::string& error) = 0;
  // 0 with a combination, BUILDER_NONE_LEFT, BUILDER_END_NOW, or another value with Message.
  virtual int Next(BuilderRequest& request) = 0;
  // Starts again on one series of a OneClick optimisation: mode 100 (the working strategy the
  // requests bring, series 1) or 101 (the AutoSearch `ident` over `row`, series 2), in sector
  // `sectorIdent`. `row` must outlive the series. 0, or 1 with `error`; a builder without
  // OneClick optimisation refuses.
  virtual int StartOptimisation(int32_t mode, int32_t ident, int32_t sectorIdent, int32_t count,
                                const OneClickResult* row, int32_t series, std::string& error) {
    (void)mode, (void)ident, (void)sectorIdent, (void)count, (void)row, (void)series;
    error = "The combination builder cannot run OneClick optimisations.";
    return 1;
  }
};

// Modes of a OneClick optimisation series.
constexpr int32_t BUILDER_MODE_ONECLICK_STRATEGY = 100;
constexpr int32_t BUILDER_MODE_ONECLICK_AUTOSEARCH = 101;

// Makes the builder of a run kind; null when that kind has none. A builder is destroyed when its
// run stops it, or when a new start replaces it.
using CombinationBuilderFactory = std::function<std::unique_ptr<CombinationBuilder>(int32_t runKind)>;
// Installs the factory of the run kinds other than strategies; gives the previous one.
CombinationBuilderFactory SetCombinationBuilderFactory(CombinationBuilderFactory factory);

// The builder of the running search (one search per job thread at a time).
int StartStrategyBuilder(int32_t runKind, int32_t setupIdent, int32_t resultSectorIdent, int32_t utilization,
                         std::string& error);
// The running search's builder started again on an optimisation series (see StartOptimisation).
int RestartStrategyBuilder(int32_t mode, int32_t ident, int32_t sectorIdent, int32_t count, const OneClickResult* row,
                           int32_t series, std::string& error);
int SendBuilderRequest(BuilderRequest& request);
void StopStrategyBuilder();

// The strategy builder on its own: the strategy of table str with that ident.
std::unique_ptr<CombinationBuilder> MakeStrategyGridBuilder();

}  // namespace mv
