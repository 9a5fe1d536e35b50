// The Screener's run: every security of a sector (or every sector, for "[All Sectors]") whose
// selection formula is true on one date, with its close and the values of up to 20 rank
// formulas on that date. The run is a plain function: the Screener window calls it on its
// worker thread and hears of its progress through a ScreenRunSink; tests call it directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Dates.h"

namespace mv {

constexpr int kScreenRankColumns = 20;
constexpr size_t kScreenFormulaLength = 4096;

// One run as the panel's Calculate asks for it.
struct ScreenRequest {
  DayNumber date = 0;
  // A sector name, an exchange name, "[All Securities]", "[All Indexes]" or "[All Sectors]".
  std::string sector;
  std::string rankFormulas[kScreenRankColumns];
  std::string columnTitles[kScreenRankColumns];
  std::string selection;
  int32_t rankCount = 1;  // 1 to 20
};

// One selected security (or sector, in an [All Sectors] run).
struct ScreenResult {
  char symbol[16] = {};       // empty for the sector rows of an [All Sectors] run
  char description[56] = {};  // the sector's name for sector rows
  double close = 0;
  double rankValues[kScreenRankColumns] = {};
  int32_t securityIdent = 0;  // 0 for sector rows
};

// What the run tells the window, in the order of the run. Every call comes from the run's
// thread; a window posts them on.
class ScreenRunSink {
 public:
  virtual ~ScreenRunSink() = default;
  // items 0: the list empties and shows "Loading Symbols..."; N: the progress range is 0 .. N.
  virtual void Start(int32_t items) = 0;
  // At each item k of N, and with 0 and N at the end of a finished run.
  virtual void Progress(int32_t item, int32_t items) = 0;
  // The run stopped or failed: the list empties.
  virtual void Clear() = 0;
  // The results under the state's mutex are new.
  virtual void ShowResults() = 0;
};

// Where a run spent its time, added up over its items and threads (for the benchmark).
struct ScreenRunTimings {
  double readSeconds = 0;     // counting and reading the bars, loading the fundamentals
  double sourcesSeconds = 0;  // compiling, or recomputing the formula calls for new bars
  double evalSeconds = 0;     // the selection and the rank formulas at the screen-date bar
};

// What a Screener window and its run share. The worker holds it by shared_ptr, so a worker that
// outlives the window's wait touches nothing freed.
struct ScreenerRunState {
  std::mutex resultsMutex;
  // The results of the last finished run (guarded by resultsMutex); hasResults is false when
  // there are none.
  std::vector<ScreenResult> results;
  bool hasResults = false;
  std::atomic<int32_t> cancel{0};  // set by Cancel, cleared by Calculate
  std::atomic<int32_t> stop{0};    // set when the window closes
  std::shared_ptr<ScreenRunSink> sink;
  void* owner = nullptr;  // owner window of the run's message boxes
  ScreenRunTimings* timings = nullptr;  // when set, each run adds its times to it
  // Threads of a run (0: one per processor, one per 50 items at most); the results are the same
  // for any number.
  int threads = 0;
};

// One security (or, in an [All Sectors] run, one sector) to screen.
struct ScreenItem {
  int32_t ident = 0;
  int32_t exchange = 0;
  std::string symbol;
  std::string description;
  std::string sectorName;  // [All Sectors] items only
};

enum class Gathered { Done, Stopped, UnknownSector };

// The items of a sector text in table order: "[All Securities]", "[All Indexes]", "[All
// Sectors]" (one item per sector with members, after "All Securities"), a sector's members or an
// exchange's securities. The walks end once `stopping` says so, the walk over an exchange's
// securities once `exchangeStopping` does. `sectorText` receives the name "$cursector" stands
// for. Takes the database lock for each walk.
Gathered GatherScreenItems(const std::string& sectorName, const std::function<bool()>& stopping,
                           const std::function<bool()>& exchangeStopping, std::vector<ScreenItem>& items,
                           std::string& sectorText, bool& allSectors);

// Texts of the run's message boxes.
inline constexpr const char* kScreenNoSectorText = "Sector definitions not found for: %s";
inline constexpr const char* kScreenEvaluationFailure = "Failure evaluating condition.";
inline constexpr const char* kScreenNoPricesText = "No symbols in the entered Sector had prices for the entered Date.";
inline constexpr const char* kScreenNoPricesTitle = "No Prices for Date";

// One run. The Processor's pause flag is set for its length and put back on every way out; the
// state's previous results are dropped at the start. 1 when the run ended while gathering the
// securities (a stop, or a sector text that is neither a sector nor an exchange), else 0.
[[nodiscard]] int RunScreen(ScreenerRunState& state, const ScreenRequest& request);

}  // namespace mv

namespace mv {

// The Screener's worker: one thread per window that runs the requests posted to it, one at a
// time. A request waiting when a newer one arrives is dropped, so of several quick Calculates
// the one running goes on and only the last one waiting runs after it.
class ScreenerWorker {
 public:
  explicit ScreenerWorker(std::shared_ptr<ScreenerRunState> state);
  // Stop() with its wait; a worker still running then keeps the state alive by itself.
  ~ScreenerWorker();
  ScreenerWorker(const ScreenerWorker&) = delete;
  ScreenerWorker& operator=(const ScreenerWorker&) = delete;

  void Post(const ScreenRequest& request);
  // Sets the state's stop and cancel flags (a run in progress ends at its next security) and
  // waits up to `waitMs` for the thread to end. True when it ended.
  bool Stop(int waitMs = 30000);
  // The number of runs started so far (for tests and the window's status).
  int RunsStarted() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace mv
