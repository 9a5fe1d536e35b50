// The combination builder of the running search and the grid builder of strategies.
#include "run/CombinationBuilder.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "core/FixedText.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "formula/LoadVariables.h"
#include "run/MultiSystemRun.h"

namespace mv {
namespace {

constexpr int kStrIdentTag = 1;  // "key1": ident

std::mutex FactoryLock;
CombinationBuilderFactory Factory;
// The running search's builder; only the job thread of that search touches it.
thread_local std::unique_ptr<CombinationBuilder> RunningBuilder;

bool IsWhole(double x) { return std::fabs(x - std::round(x)) < 1e-9; }

class StrategyGridBuilder : public CombinationBuilder {
 public:
  int Start(int32_t, int32_t setupIdent, int32_t, int32_t, std::string& error) override {
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(strategy.get(), 0, sizeof *strategy);
    strategy->ident = setupIdent;
    {
      LockedLocalHandle local(&SystemDb);
      std::string ignored;
      if (cbchain(nullptr, local.get(), strategy.get(), nullptr, kStrIdentTag, &ignored) != 0) {
        error = "Unable to locate requested Strategy setups.";
        return 1;
      }
    }
    entry_ = strategy->entry_str;
    exit_ = strategy->exit_str;
    rank_ = strategy->rank;
    conditions_ = strategy->conditions;
    std::vector<VariableEntry> all;
    if (loadvariablestolb(all, strategy->variables)) {
      error = "variables buffer overflow";
      return 1;
    }
    const std::string texts = ToLowerAscii(entry_ + "\n" + exit_ + "\n" + rank_ + "\n" + conditions_);
    for (const VariableEntry& v : all) {
      if (texts.find(ToLowerAscii(v.name)) == std::string::npos) continue;
      Axis axis;
      axis.entry = v;
      axis.steps = CountSteps(v.from, v.to, v.by);
      axis.integer = IsWhole(v.from) && IsWhole(v.to) && IsWhole(v.by);
      // A grid whose end lies before its start holds no value: the strategy has no combination.
      if (axis.steps <= 0) done_ = true;
      axes_.push_back(axis);
    }
    position_.assign(axes_.size(), 0);
    return 0;
  }

  int Next(BuilderRequest& request) override {
    if (done_) return BUILDER_NONE_LEFT;
    request.Entry = entry_;
    request.Exit = exit_;
    request.Rank = rank_;
    request.Conditions = conditions_;
    // A search of either side gives each grid point long and then short; the point moves on
    // after its short side.
    const bool eitherSide = request.SideWanted != 1 && request.SideWanted != 2;
    request.IsShort = request.SideWanted == 2 || (eitherSide && shortTurn_) ? 1 : 0;
    request.Variables.clear();
    for (size_t i = 0; i < axes_.size(); ++i) {
      const Axis& a = axes_[i];
      FormulaVariable v;
      v.name = a.entry.name;
      v.type = a.integer ? VARIABLE_INTEGER : VARIABLE_REAL;
      v.value = a.entry.from + a.entry.by * position_[i];
      request.Variables.push_back(v);
    }
    if (request.Row) {
      std::string values;
      CreateSecondWorkingListbox(request.Variables, values);
      CopyFixedText(request.Row->variables, values);
    }
    if (eitherSide) {
      shortTurn_ = !shortTurn_;
      if (shortTurn_) return 0;
    }
    // The last variable moves fastest; the grid is done when the first one wraps.
    size_t i = axes_.size();
    while (i > 0) {
      --i;
      if (++position_[i] < axes_[i].steps) break;
      position_[i] = 0;
      if (i == 0) done_ = true;
    }
    if (axes_.empty()) done_ = true;
    return 0;
  }

 private:
  struct Axis {
    VariableEntry entry;
    int32_t steps = 0;
    bool integer = true;
  };
  std::string entry_, exit_, rank_, conditions_;
  std::vector<Axis> axes_;
  std::vector<int32_t> position_;
  bool done_ = false;
  bool shortTurn_ = false;  // the point's long side was given, its short side comes next
};

}  // namespace

std::unique_ptr<CombinationBuilder> MakeStrategyGridBuilder() { return std::make_unique<StrategyGridBuilder>(); }

CombinationBuilderFactory SetCombinationBuilderFactory(CombinationBuilderFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryLock);
  std::swap(Factory, factory);
  return factory;
}

int StartStrategyBuilder(int32_t runKind, int32_t setupIdent, int32_t resultSectorIdent, int32_t utilization,
                         std::string& error) {
  error.clear();
  RunningBuilder.reset();
  std::unique_ptr<CombinationBuilder> builder;
  if (runKind == RUN_STRATEGY) {
    builder = MakeStrategyGridBuilder();
  } else {
    CombinationBuilderFactory factory;
    {
      std::lock_guard<std::mutex> lock(FactoryLock);
      factory = Factory;
    }
    if (factory) builder = factory(runKind);
    // Until the strategy-setup layer installs a builder of its own for Multi-Systems, a setup's
    // one combination is its members' stored texts.
    if (!builder && runKind == RUN_MULTI_SYSTEM) builder = MakeStoredMembersBuilder();
  }
  if (!builder) {
    error = "No combination builder is available for this kind of run.";
    return 1;
  }
  if (builder->Start(runKind, setupIdent, resultSectorIdent, utilization, error) != 0) return 1;
  RunningBuilder = std::move(builder);
  return 0;
}

int RestartStrategyBuilder(int32_t mode, int32_t ident, int32_t sectorIdent, int32_t count, const OneClickResult* row,
                           int32_t series, std::string& error) {
  error.clear();
  if (!RunningBuilder) {
    error = kBuilderIdleText;
    return 1;
  }
  return RunningBuilder->StartOptimisation(mode, ident, sectorIdent, count, row, series, error);
}

int SendBuilderRequest(BuilderRequest& request) {
  request.Message.clear();
  if (!RunningBuilder) {
    request.Message = kBuilderIdleText;
    return BUILDER_END_NOW;
  }
  return RunningBuilder->Next(request);
}

void StopStrategyBuilder() { RunningBuilder.reset(); }

}  // namespace mv
