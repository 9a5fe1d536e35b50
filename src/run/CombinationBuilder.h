// The combination builder as the search run sees it: started once per run for a setup, asked
// for one combination at a time, stopped on every path out of the run.
//
// The builder of a strategy is here: it walks the grid of the strategy's own optimisation
// variables (every value of every variable its texts use, the last variable moving fastest)
// and hands out the strategy's texts with one grid point each. Other run kinds (AutoSearch, the
// optimisation modes) are built by the strategy-setup layer, which installs its builder with
// SetCombinationBuilderFactory at start-up; without one such a run fails with a clear message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/ResultsRecords.h"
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

// One exchange with the builder. The run fills the inputs; the builder fills the outputs.
struct BuilderRequest {
  // Inputs.
  CombinationResult* Row = nullptr;  // the result row to fill (variables text, setup fields)
  CombinationWorkList* Results = nullptr;
  int32_t SectorIdent = 0;
  int32_t OneClick = 0;
  int32_t SideWanted = 0;  // 1 long, 2 short, 0 either
  std::string RunLabel;
  // Outputs.
  std::string Entry;
  std::string Exit;
  std::string Rank;        // first character: '>' ascending, any other descending; may be empty
  std::string Conditions;  // the order-type text
  std::vector<FormulaVariable> Variables;  // the combination's value of each variable
  int32_t IsShort = 0;
  std::string Message;  // why a request failed
};

class CombinationBuilder {
 public:
  virtual ~CombinationBuilder() = default;
  // 0 when the builder can serve the setup, else 1 with the message in `error`.
  virtual int Start(int32_t runKind, int32_t setupIdent, int32_t resultSectorIdent, int32_t utilization,
                    std::string& error) = 0;
  // 0 with a combination, BUILDER_NONE_LEFT, BUILDER_END_NOW, or another value with Message.
  virtual int Next(BuilderRequest& request) = 0;
};

// Makes the builder of a run kind; null when that kind has none.
using CombinationBuilderFactory = std::function<std::unique_ptr<CombinationBuilder>(int32_t runKind)>;
// Installs the factory of the run kinds other than strategies; gives the previous one.
CombinationBuilderFactory SetCombinationBuilderFactory(CombinationBuilderFactory factory);

// The builder of the running search (one search per job thread at a time).
int StartStrategyBuilder(int32_t runKind, int32_t setupIdent, int32_t resultSectorIdent, int32_t utilization,
                         std::string& error);
int SendBuilderRequest(BuilderRequest& request);
void StopStrategyBuilder();

// The strategy builder on its own: the strategy of table str with that ident.
std::unique_ptr<CombinationBuilder> MakeStrategyGridBuilder();

}  // namespace mv
