// The run controller: a fixed pool of worker threads that evaluates one pass of a run over a
// list of symbols.
//
// The threads outlive their pool: when a pool ends, its threads wait, parked, for the workers of
// a later pool (of the same scheduling), which takes them instead of starting threads.
//
// A run job creates the pool once (CreateRunWorkers), runs any number of passes
// (RunWorkerPass) and ends the pool on every path out of the job (DestroyRunWorkers). Between
// passes the job thread alone writes the pass fields; the workers wait for the next pass on a
// condition variable and cost nothing meanwhile.
//
// What the pool guarantees:
//   - each symbol of a pass is taken by exactly one worker, under Lock;
//   - a pass returns only when every worker is idle again (its symbol list exhausted, the pass
//     aborted by an error, or the worker gone after a stop), so the owner may read and reset
//     anything the workers touch as soon as RunWorkerPass returns;
//   - a pass may also be started (StartWorkerPass) and ended later (FinishWorkerPass): the owner
//     may meanwhile wait for given items of the pass (WaitForPassItems) and read what the
//     evaluation of those items wrote, while the workers go on with the others;
//   - a pass started with KeepPassOpen takes further items while it runs (AddPassItems): a
//     worker that finds no item waits for more instead of leaving the pass, so the owner can
//     hand out the next work while the last items are evaluated, and no worker waits for the
//     slowest one until FinishWorkerPass closes the pass;
//   - the first error of a pass wins: ErrorCode -1 and ErrorText are set once, under Lock, and
//     the other workers take no further symbol;
//   - a pass wakes at once when its last worker becomes idle (no polling); an empty pass costs
//     a few context switches;
//   - DestroyRunWorkers returns only when every worker has ended (its thread parked, or joined
//     when the pool starts its threads itself), so nothing a worker can touch is freed while it
//     runs; a parked thread touches nothing of the pool it served;
//   - a worker thread that cannot be started makes CreateRunWorkers fail with an error text, and
//     the workers already started are ended and joined.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run/SymbolWork.h"

namespace mv {

constexpr int32_t kMaxRunWorkers = 50;

constexpr const char* kPricesLoadFailureText = "Failure on load of prices for symbol: %s";
// CreateRunWorkers' error text when a worker thread could not be started.
constexpr const char* kWorkerStartFailureText = "Unable to start the evaluation threads.";

struct RunController;

// One worker thread of the pool. Its fields other than the sums belong to the controller.
struct RunWorker {
  int32_t Index = 0;
  RunController* Controller = nullptr;
  // Cleared at each pass; the evaluator adds to them; the pass sums them into the controller.
  double MovementSum = 0;
  double Measure2Sum = 0;
  // Set at each pass: the evaluator compiles the pass's formulas before its first symbol.
  int32_t NeedsCompile = 0;
  // The position in Symbols of the symbol being evaluated (set when the worker takes it), so
  // that an evaluator whose pass lists work items can tell which item it was given.
  int32_t Item = -1;
  // The evaluator's private state (its evaluation context, bar buffer, fundamentals table);
  // made on the worker's thread by the controller's MakeWorkerState and destroyed there.
  std::shared_ptr<void> State;

  // Internal, guarded by the controller's Lock.
  uint64_t PassSeen = 0;   // the last pass this worker took part in
  bool Busy = false;       // taking part in the running pass
  bool Leaving = false;    // the thread body has left its loop: it takes part in no pass
  bool Exited = false;     // the thread body has ended
  // Runs on a thread of the program's parked worker threads (Thread is then empty): it goes
  // back to waiting for a later pool when the worker ends.
  bool Parked = false;
  std::thread Thread;
};

// What evaluating one symbol came to.
enum class SymbolOutcome {
  Done,          // evaluated (trades or none)
  NoBars,        // the symbol has no bars in the load range: counts as done at once
  LoadFailed,    // its prices could not be loaded: the pass fails with kPricesLoadFailureText
  Failed,        // the evaluation could not be set up: the pass fails with errorText
  FormulaFailed, // the formulas could not be compiled or reloaded: as Failed, and ErrorInFormulas
};

// Evaluates one symbol on a worker's thread. May take the controller's Lock to store trades
// and totals, never any other lock while holding it.
using SymbolEvaluator = std::function<SymbolOutcome(RunWorker& worker, SymbolWork& symbol, std::string& errorText)>;

struct RunController {
  // --- Set by the owner before CreateRunWorkers -----------------------------------------------
  // The evaluation-thread setting (338); the pool gets min(this, 50, the processors the process
  // may run on), at least 1.
  int32_t RequestedWorkers = 1;
  // Evaluates one symbol (the symbol evaluation of the run).
  SymbolEvaluator EvaluateSymbol;
  // Makes a worker's private state on its thread, once per worker; may be empty.
  std::function<std::shared_ptr<void>(RunWorker&)> MakeWorkerState;
  // Starts a worker thread; the result is not joinable when the thread could not be created.
  // Empty: StartThread.
  std::function<std::thread(std::function<void()>)> StartWorkerThread;
  // Workers lower themselves to idle priority.
  int32_t IdlePriority = 1;

  // --- Pool ---------------------------------------------------------------------------------
  int32_t WorkerCount = 0;
  std::vector<std::unique_ptr<RunWorker>> Workers;
  // Guards the symbol cursor, the counters, the totals, the trade store inserts and the
  // combination updates of a pass.
  std::mutex Lock;
  int32_t StopRequested = 0;  // read and written under Lock

  // --- Pass fields (written by the owner while no pass runs) --------------------------------
  int32_t ReportsProgress = 0;
  std::vector<SymbolWork*> Symbols;
  int32_t PassSymbolCount = 0;
  // The pass takes further items (AddPassItems) until FinishWorkerPass or AbortWorkerPass.
  bool KeepPassOpen = false;
  // 0 when the pass evaluates one combination. A pass that evaluates several lists each
  // combination's symbols in turn, this many each: the progress then counts the symbols of the
  // combination being evaluated ("%d of %d" of this number, and the position in it), so that
  // the Processor shows each combination's symbols as a pass of its own.
  int32_t ItemsPerCombination = 0;
  int32_t ProgressRange = 0;
  int32_t SymbolsTaken = 0;
  int32_t SymbolsStarted = 0;
  int32_t SymbolsDone = 0;
  // One entry per item of Symbols: 1 once its evaluation succeeded. Set under Lock.
  std::vector<uint8_t> ItemsFinished;
  // The items WaitForPassItems waits for (AwaitedFirst .. AwaitedEnd - 1, none when equal) and
  // how many of them are not finished: the one that finishes last wakes the owner.
  int32_t AwaitedFirst = 0;
  int32_t AwaitedEnd = 0;
  int32_t AwaitedLeft = 0;

  // Totals that the evaluator adds to under Lock.
  double ReturnSum = 0;
  double ReturnSquareSum = 0;
  int32_t TradeCount = 0;
  int32_t TradeCount2 = 0;
  int32_t BarsHeldSum = 0;

  // Summed from the workers after each pass.
  double MovementSum = 0;
  double Measure2Sum = 0;

  // 0, or -1 after a worker failed; ErrorText says why. Written under Lock, first error wins.
  int32_t ErrorCode = 0;
  std::string ErrorText;
  // Set with ErrorCode when that error came from the pass's formulas (compiling them, reloading
  // their sources or evaluating them), not from the prices or the pool; cleared by each pass.
  bool ErrorInFormulas = false;

  // --- Internal -----------------------------------------------------------------------------
  uint64_t PassNumber = 0;    // advanced by each pass under Lock
  int32_t BusyWorkers = 0;    // workers not yet idle in the running pass
  int32_t StartedWorkers = 0; // worker bodies that have begun
  bool PassAborted = false;   // an error ended the pass: no worker takes another symbol
  bool PassOpen = false;      // an idle worker waits for items added to the running pass
  std::condition_variable StartChanged;  // a pass started, or StopRequested was set
  std::condition_variable WorkerIdle;    // a worker became idle, started or exited, or an item finished
};

// Starts the pool. Returns 0, or 1 with ErrorCode -1 and kWorkerStartFailureText when a worker
// thread could not be started (the pool is then already ended).
[[nodiscard]] int CreateRunWorkers(RunController& controller);
// One pass over Symbols. The owner has set the pass fields and zeroed SymbolsTaken,
// SymbolsDone, SymbolsStarted, ErrorCode and ErrorText. Returns 0 when every worker is idle;
// the owner then tests ErrorCode and JobStopRequested.
int RunWorkerPass(RunController& controller);
// RunWorkerPass in two halves. StartWorkerPass sets the pass going and returns at once;
// FinishWorkerPass waits until every worker is idle and sums the workers' totals. Between the
// two the owner changes no pass field.
void StartWorkerPass(RunController& controller);
int FinishWorkerPass(RunController& controller);
// Appends items to a running pass started with KeepPassOpen; the workers take them in order,
// after those before. Their positions in Symbols go on from the items already there.
void AddPassItems(RunController& controller, const std::vector<SymbolWork*>& items);
// Whether the items first .. first + count - 1 of the running pass are all evaluated, without
// waiting.
bool PassItemsFinished(RunController& controller, int32_t first, int32_t count);
// Waits until the items first .. first + count - 1 of the running pass have all been evaluated
// without error: true. False, at once, when the pass was aborted (an error), stopped (a stop of
// the job is seen here as RunWorkerPass sees it) or is over without them.
bool WaitForPassItems(RunController& controller, int32_t first, int32_t count);
// The workers take no further item of the running pass (no error is set); FinishWorkerPass then
// returns as soon as the items already taken are done.
void AbortWorkerPass(RunController& controller);
// Ends the pool and joins every worker. Returns 0; does nothing when WorkerCount is 0.
int DestroyRunWorkers(RunController& controller);

// The pool size for an evaluation-thread setting on a machine with `cores` processors.
int32_t RunWorkerCountFor(int32_t setting, int32_t cores);

// How many worker threads wait, parked, for a later pool.
size_t ParkedRunThreadCount();

}  // namespace mv
