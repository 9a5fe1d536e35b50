// The Test Values window's work apart from its widgets: the symbol and sector lists it offers,
// the request queue of its worker (a newer price request supersedes everything queued before
// it), loading one symbol's or sector index's bars, evaluating a calculation at every bar, the
// texts of a row and the CSV export.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/TimedMutex.h"
#include "prices/PriceFile.h"

namespace mv {

// Worker messages.
constexpr int MsgTestValuesStop = 1001;
constexpr int MsgTestValuesCalculate = 1002;
constexpr int MsgTestValuesLoadPrices = 1003;

// Sector list entries before the sectors, with their item data.
constexpr const char* kTestValuesAllSecurities = "[All Securities]";  // 0
constexpr const char* kTestValuesAllIndexes = "[All Indexes]";        // -1
constexpr const char* kTestValuesAllSectors = "[All Sectors]";        // -2
constexpr int kTestValuesFixedSectorEntries = 3;

// Long settings of the system database that keep the window's choices.
constexpr int32_t kTestValuesSymbolSetting = 4;
constexpr int32_t kTestValuesFormulaSetting = 5;
constexpr int32_t kTestValuesSectorSetting = 6;

struct TestValuesRequest {
  int sectorItem = 0;     // position in the sector list
  int32_t ident = 0;      // the symbol's ident (under "[All Sectors]" the symbol list position)
  std::string name;       // up to 55 characters: the sector or index name
  bool refresh = false;
  std::string formula;    // up to 2,000 characters
};

// One entry of a list: its text and item data.
struct TestValuesEntry {
  std::string text;
  int32_t data = 0;
  bool operator==(const TestValuesEntry&) const = default;
};

// A security of the symbol table.
struct TestValuesSymbol {
  int32_t ident = 0;
  int32_t category = 0;
  std::string symbol;
  std::string description;
};

// The sector list: the three fixed entries, then each sector by name with its ident.
std::vector<TestValuesEntry> TestValuesSectorEntries(const std::vector<std::pair<std::string, int32_t>>& sectors);
// The symbol list for a sector entry's data: -2 "All Securities", the exchange names, then the
// sector names (from the fourth sector entry on); -1 the indexes (category 2); 0 every other
// security; a sector ident its members. Symbols read "symbol<TAB>description".
std::vector<TestValuesEntry> TestValuesSymbolEntries(int32_t sectorData, const std::vector<TestValuesSymbol>& symbols,
                                                     const std::vector<std::string>& exchangeNames,
                                                     const std::vector<TestValuesEntry>& sectorEntries,
                                                     const std::vector<int32_t>& members);
// Prev (step -1) and Next (step +1) with wrap-around; -1 for an empty list.
int WrapListPosition(int current, int count, int step);

// "%02d/%02d/%02d": month, day, two-digit year.
std::string FormatTestValuesDate(int32_t date);
// The value list's cells of one bar: index, date, open, high, low, close, open interest,
// volume and the calculation (empty without a value).
std::vector<std::string> TestValuesRowTexts(int index, const Prices& bar, double volumeFactor, bool hasValue,
                                            double value);

inline constexpr const char* kTestValuesCsvHeader = "Date,Open,High,Low,Close,Volume,Open_Int,Calculation\n";
std::string TestValuesCsvRow(const Prices& bar, double volumeFactor, bool hasValue, double value);

// The loaded bars and values; the mutex guards all of it.
struct TestValuesData {
  TimedMutex mutex;
  std::vector<Prices> bars;
  std::vector<double> values;
  std::vector<uint8_t> flags;  // 'Y' or 0
  int32_t count = 0;
  int32_t exchange = 0;
  double lowClose = 0, highClose = 0, lowValue = 0, highValue = 0;
  TestValuesData() { Grow(10000); }
  void Grow(size_t capacity);
};

// Loads the request's bars; the number of bars (0 when the mutex stays busy 15 seconds or the
// symbol has no prices).
int32_t LoadTestValuesPrices(TestValuesData& data, const TestValuesRequest& request);
// Evaluates the formula at every loaded bar with the symbol's fundamentals (none for a sector
// index). Returns the compiler's message, empty on success. `busy` is set when the data stayed
// locked for 15 seconds and nothing was done. `window` owns the progress dialog of a NumSymbols
// count that has to be generated first.
std::string CalculateTestValues(TestValuesData& data, const TestValuesRequest& request, bool* busy = nullptr,
                                void* window = nullptr);

// Writes the export to the first of "temp1.csv" .. "temp999.csv" in `folder` that can be
// opened exclusively. 0 and the file's path; 1 when none opens.
[[nodiscard]] int ExportTestValues(TestValuesData& data, const std::string& folder, std::string* path);

// The worker: takes requests in order, skipping every message while a price request waits
// behind it, so that only the latest choice is loaded and calculated.
class TestValuesWorker {
 public:
  struct Callbacks {
    std::function<void(int32_t bars)> pricesLoaded;                 // on the worker thread
    std::function<void(const std::string& error)> resultsReady;     // on the worker thread
    void* window = nullptr;  // owner of a NumSymbols progress dialog
  };
  TestValuesWorker(TestValuesData& data, Callbacks callbacks);
  ~TestValuesWorker();
  // Starts the thread and waits up to 15 seconds for it. 0 started.
  int Start();
  // Sets the stop flag, posts the stop message and waits up to 30 seconds. 0 when the thread
  // has ended; 1 when it is still busy: it is then left running, and the worker and its data
  // must stay alive until it ends (its owner lets go of both rather than free them). A later
  // Stop waits for that thread again.
  int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void Post(int message, std::unique_ptr<TestValuesRequest> request);
  // The requests served, in order (message numbers), for inspection.
  std::vector<int> Served() const;

  // What the worker does with a message taken while `loadWaiting` tells whether a price
  // request waits in the queue: 0 skip, 1 stop, 2 serve.
  static int NextStep(int message, bool stopFlag, bool loadWaiting);

 private:
  void Run();
  TestValuesData& data_;
  Callbacks callbacks_;
  mutable std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::pair<int, std::unique_ptr<TestValuesRequest>>> queue_;
  std::vector<int> served_;
  bool started_ = false, stopped_ = false;
  bool detached_ = false;  // Stop gave up waiting and left the thread running
  std::condition_variable stateCv_;
  std::atomic<bool> stopFlag_{false};
  std::thread thread_;
};

}  // namespace mv

namespace mv {

// The calculation check of Verify and Calculate: "Invalid formula characters: /#" for a
// formula holding "/#" outside quotes and comments, else the compiler's message, both titled
// "Error in Calculation"; on success "No errors were found." titled "Calculation Verified"
// (shown by Verify only). `ok` tells which.
struct CalculationCheck {
  bool ok = false;
  std::string text;
  std::string title;
};
CalculationCheck CheckTestValuesCalculation(const std::string& formula);

}  // namespace mv
