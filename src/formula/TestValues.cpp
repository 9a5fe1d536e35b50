/*
 * Backs the Test Values window apart from its widgets: the sector and symbol lists, the cell and
 * CSV texts of each bar, loading one symbol's or sector index's bars, evaluating a calculation at
 * every bar, and the CSV export. The shared state is a TestValuesData guarded by its timed mutex.
 * LoadTestValuesPrices fills its bars, count and close range; CalculateTestValues then fills
 * values, flags and the value range for those same bars; ExportTestValues reads all of them.
 * TestValuesWorker runs loads and calculations on its own thread from a queue and reports through
 * callbacks on that thread. Stop, also run by the destructor, either joins that thread or leaves
 * it detached.
 */
#include "formula/TestValues.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/LookupCache.h"
#include "core/Fundamentals.h"
#include "core/Numbers.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "prices/SectorIndexes.h"
#include "prices/SymbolSetup.h"

namespace mv {
namespace {

using namespace std::chrono_literals;

// snprintf cuts the result at 511 characters.
std::string Printf(const char* format, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// The expression of a compiled calculation: the first condition that has one side.
ExpressionNode* CalculationExpression(ConditionNode* node) {
  // Searches depth first: the node's own left side, then each child of the and-list and then of
  // the or-list, and last its right side, which may be null.
  if (!node) return nullptr;
  if (node->left) return node->left;
  for (const LinkList* list : {&node->andList, &node->orList}) {
    for (LinkListNode* n = list->first; n; n = n->next) {
      ConditionNode* child = nullptr;
      // Each list cell holds the child's pointer bytes, which are copied out rather than cast.
      std::memcpy(&child, n->data, sizeof child);
      if (ExpressionNode* found = CalculationExpression(child)) return found;
    }
  }
  return node->right;
}

}  // namespace

std::vector<TestValuesEntry> TestValuesSectorEntries(const std::vector<std::pair<std::string, int32_t>>& sectors) {
  // The item data 0, -1 and -2 mark the fixed entries; TestValuesSymbolEntries switches on these
  // values.
  std::vector<TestValuesEntry> entries{
      {kTestValuesAllSecurities, 0}, {kTestValuesAllIndexes, -1}, {kTestValuesAllSectors, -2}};
  for (const auto& [name, ident] : sectors) entries.push_back({name, ident});
  return entries;
}

std::vector<TestValuesEntry> TestValuesSymbolEntries(int32_t sectorData, const std::vector<TestValuesSymbol>& symbols,
                                                     const std::vector<std::string>& exchangeNames,
                                                     const std::vector<TestValuesEntry>& sectorEntries,
                                                     const std::vector<int32_t>& members) {
  std::vector<TestValuesEntry> out;
  auto addSymbol = [&](const TestValuesSymbol& s) { out.push_back({s.symbol + "\t" + s.description, s.ident}); };
  // Each entry's data is its own position in the list. With two exchanges and sector entries A and
  // B after the fixed three, the list is All Securities 0, the exchanges 1 and 2, A 3, B 4.
  if (sectorData == -2) {
    out.push_back({"All Securities", 0});
    for (const std::string& name : exchangeNames) out.push_back({name, static_cast<int32_t>(out.size())});
    for (size_t i = kTestValuesFixedSectorEntries; i < sectorEntries.size(); ++i) {
      out.push_back({sectorEntries[i].text, static_cast<int32_t>(out.size())});
    }
  } else if (sectorData == -1 || sectorData == 0) {
    for (const TestValuesSymbol& s : symbols) {
      // Category 2 is kept only for -1 and dropped only for 0.
      if ((s.category == 2) == (sectorData == -1)) addSymbol(s);
    }
  } else {
    // Keeps the members' order; an ident missing from the symbols is skipped.
    for (int32_t ident : members) {
      const auto it = std::find_if(symbols.begin(), symbols.end(), [&](const auto& s) { return s.ident == ident; });
      if (it != symbols.end()) addSymbol(*it);
    }
  }
  return out;
}

int WrapListPosition(int current, int count, int step) {
  if (count <= 0) return -1;
  // With no current position, Prev lands on the last entry and Next on the first.
  if (current < 0) return step < 0 ? count - 1 : 0;
  // Adding count before the second modulo keeps the result non-negative: current 0, count 5, step
  // -1 gives ((-1 % 5) + 5) % 5 = 4.
  return ((current + step) % count + count) % count;
}

std::string FormatTestValuesDate(int32_t date) {
  const int year = date / 10000;
  // The date reads as YYYYMMDD. Years from 2000 on print year - 2000, and earlier ones print year
  // - 1900.
  return Printf("%02d/%02d/%02d", (date / 100) % 100, date % 100, year >= 2000 ? year - 2000 : year - 1900);
}

std::vector<std::string> TestValuesRowTexts(int index, const Prices& bar, double volumeFactor, bool hasValue,
                                            double value) {
  auto decimals = [](double x, int n) {
    std::string out;
    FormatDecimal(x, out, 0, n);
    return out;
  };
  // The row number is one-based, and volume is scaled by the factor and rounded by "%.0f".
  return {std::to_string(index + 1),
          FormatTestValuesDate(bar.date),
          decimals(bar.open, 5),
          decimals(bar.high, 5),
          decimals(bar.low, 5),
          decimals(bar.close, 5),
          std::to_string(bar.openInterest),
          Printf("%.0f", static_cast<double>(bar.volume) * volumeFactor),
          hasValue ? decimals(value, 6) : std::string()};
}

std::string TestValuesCsvRow(const Prices& bar, double volumeFactor, bool hasValue, double value) {
  // Without a value the calculation column stays present but empty.
  const std::string calculation = hasValue ? Printf("%.8f", value) : std::string();
  return Printf("%d,%lf,%lf,%lf,%lf,%ld,%ld,%s\n", bar.date, bar.open, bar.high, bar.low, bar.close,
                static_cast<long>(static_cast<double>(bar.volume) * volumeFactor), static_cast<long>(bar.openInterest),
                calculation.c_str());
}

void TestValuesData::Grow(size_t capacity) {
  // Never shrinks. Growing resets every bar, value and flag, so callers fill the data again
  // afterwards.
  if (capacity <= bars.size()) return;
  bars.assign(capacity, Prices{});
  values.assign(capacity, 0.0);
  flags.assign(capacity, 0);
}

int32_t LoadTestValuesPrices(TestValuesData& data, const TestValuesRequest& request) {
  // Waits up to 15 seconds; on timeout returns 0 and leaves the data as it was.
  std::unique_lock lock(data.mutex, 15s);
  if (!lock.owns_lock()) return 0;
  std::fill(data.bars.begin(), data.bars.end(), Prices{});
  std::fill(data.values.begin(), data.values.end(), 0.0);
  std::fill(data.flags.begin(), data.flags.end(), 0);
  int count = 0;
  // Position 2 of the sector list is "[All Sectors]", and its request names a sector index. The
  // name's slashes become spaces, as in CalculateTestValues's $cursector text.
  if (request.sectorItem == 2) {
    data.exchange = 0;
    std::string name = request.name;
    std::replace(name.begin(), name.end(), '/', ' ');
    data.Grow(static_cast<size_t>(std::max(0, CountSectorIndexRecords(name))));
    count = ReadSectorIndexBars(name, data.bars.data(), static_cast<int>(data.bars.size()), 0, nullptr);
  } else {
    data.exchange = 0;
    for (const SymbolListRow& row : LoadSymbolListRows()) {
      // The last matching row wins; the exchange stays 0 when none matches.
      if (row.security.ident == request.ident) data.exchange = row.security.exchange;
    }
    data.Grow(static_cast<size_t>(std::max(0, CountPriceBars(request.ident))));
    PriceFileHeader header{};
    count = ReadPriceFile(nullptr, request.ident, &header, data.bars.data(), static_cast<int>(data.bars.size()), 0,
                          nullptr);
  }
  // A negative read result counts as no bars.
  count = std::max(0, count);
  data.lowClose = data.highClose = 0;
  // The close range is taken over the loaded bars only; both stay 0 when there are none.
  for (int i = 0; i < count; ++i) {
    const double c = data.bars[i].close;
    if (i == 0 || c < data.lowClose) data.lowClose = c;
    if (i == 0 || c > data.highClose) data.highClose = c;
  }
  data.count = count;
  return count;
}

std::string CalculateTestValues(TestValuesData& data, const TestValuesRequest& request, bool* busy, void* window) {
  if (busy) *busy = false;
  // The context is freed by FreeEvalContext on every return.
  std::unique_ptr<EvalContext, void (*)(EvalContext*)> context(CreateEvalContext(), FreeEvalContext);
  if (!context) return "Not enough memory to compile the formula.";
  EvalContext* c = context.get();
  c->stringKind = 1;
  c->calculationMode = 1;
  // A NumSymbols count that is missing is generated under the progress dialog, which the GUI
  // thread opens over the window while this thread waits.
  c->numSymbolsMode = 2;
  c->numSymbolsWindow = window;
  // busy tells the caller the data was never touched, and the worker then skips its resultsReady
  // callback.
  std::unique_lock lock(data.mutex, 15s);
  if (!lock.owns_lock()) {
    if (busy) *busy = true;
    return {};
  }
  // Cleared before the empty-formula check, so an empty formula also wipes earlier results.
  std::fill(data.values.begin(), data.values.end(), 0.0);
  std::fill(data.flags.begin(), data.flags.end(), 0);
  data.lowValue = data.highValue = 0;
  // The symbol's fundamentals (a sector index has none), freed with the symbol on every return.
  struct Fundamentals {
    FundamentalSeries series;
    ~Fundamentals() { FreeHashTableOfLists(series); }
  } fundamentals;
  // Only positive idents load fundamentals.
  if (request.sectorItem != 2 && request.ident > 0) LoadFundamentalFile(fundamentals.series, request.ident);
  RunSymbol symbol;
  if (request.sectorItem != 2) symbol.ident = request.ident;
  symbol.prices = data.bars.data();
  symbol.barCount = data.count;
  symbol.exchange = data.exchange;
  symbol.fundamentals = &fundamentals.series;
  c->symbol = &symbol;
  c->prices = data.bars.data();
  // Asks for at least one slot, so a symbol with no bars still gets a work series.
  if (ResizeWorkGlobal(c, std::max(1, data.count)) != 0) return "Not enough memory to compile the formula.";
  // The quoted sector name replaces every "$cursector" in the formula text.
  std::string sector = "\"" + request.name + "\"";
  std::replace(sector.begin(), sector.end(), '/', ' ');
  // An empty formula or no bars counts as success with no values.
  if (request.formula.empty() || data.count == 0) return {};
  std::string text = request.formula;
  strmacro(text, "$cursector", sector);
  // The pools are rewound before compiling, so each calculation starts from an empty node pool;
  // the root is the pool's first node.
  ManageEvalContext(c, kPoolRewind);
  ManageExpressionNodes(c, kPoolRewind);
  ManagePriceSourceItems(c, kPoolRewind);
  ConditionNode* root = ManageEvalContext(c, kPoolNext);
  char message[kErrorTextSize] = {};
  if (!root) return "Not enough memory to compile the formula.";
  // The compiler's own message is preferred; otherwise the context's error text is returned.
  if (CompileFormula(text, kCompileRun, message, root, c, 1) != 0) return message[0] ? message : c->errorText;
  ExpressionNode* expression = CalculationExpression(root);
  bool first = true;
  // With no expression found, the loop does not run and every flag stays 0.
  for (int32_t bar = 0; bar < data.count && expression; ++bar) {
    c->errorFlag = 0;
    const double value = EvaluateExpressionAtBar(bar, expression, c, nullptr, 1);
    // A bar whose evaluation sets the error flag keeps value 0 and flag 0 and is left out of the
    // value range.
    if (c->errorFlag) continue;
    data.values[bar] = value;
    data.flags[bar] = 'Y';
    // first seeds the range from the first valid value rather than from 0; with no valid bar both
    // ends stay 0.
    if (first || value < data.lowValue) data.lowValue = value;
    if (first || value > data.highValue) data.highValue = value;
    first = false;
  }
  // Cleared so that the last bar's error is not left in the context.
  c->errorFlag = 0;
  return {};
}

int ExportTestValues(TestValuesData& data, const std::string& folder, std::string* path) {
  for (int n = 1; n <= 999; ++n) {
    const std::string name = folder + "temp" + std::to_string(n) + ".csv";
    // A link of that name (planted to make the export cut a file elsewhere) is passed over.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Opened without O_EXCL, so an existing file of that name is reused; it is emptied only after
    // the lock below is held.
    if (fd < 0) continue;
    // Exclusive: a file another program holds (locked) is passed over.
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    // F_OFD_SETLK does not wait. Locking before ftruncate keeps a file held elsewhere from being
    // emptied, and the lock ends with close.
    if (::fcntl(fd, F_OFD_SETLK, &lk) != 0 || ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      continue;
    }
    std::string out = kTestValuesCsvHeader;
    {
      // If the data stays locked for 5 seconds, only the header is written and the export still
      // returns 0.
      std::unique_lock lock(data.mutex, 5s);
      if (lock.owns_lock()) {
        const double factor = GetVolumeFactor();
        for (int32_t i = 0; i < data.count; ++i) {
          out += TestValuesCsvRow(data.bars[i], factor, data.flags[i] == 'Y', data.values[i]);
        }
      }
    }
    bool ok = true;
    // Loops over partial writes. A failed or zero-length write drops this name and tries the next.
    for (size_t done = 0; done < out.size();) {
      const ssize_t w = ::write(fd, out.data() + done, out.size() - done);
      if (w <= 0) { ok = false; break; }
      done += static_cast<size_t>(w);
    }
    ::close(fd);
    if (!ok) continue;
    if (path) *path = name;
    return 0;
  }
  // All 999 names failed.
  return 1;
}

// ---- Worker ----

TestValuesWorker::TestValuesWorker(TestValuesData& data, Callbacks callbacks)
    : data_(data), callbacks_(std::move(callbacks)) {}

TestValuesWorker::~TestValuesWorker() { Stop(); }

int TestValuesWorker::NextStep(int message, bool stopFlag, bool loadWaiting) {
  // The stop flag wins even over a waiting load. Because Stop sets it before posting, a stop
  // message skipped behind a load still ends the thread.
  if (stopFlag) return 1;
  if (loadWaiting) return 0;
  // With Calculate then LoadPrices queued, Calculate is taken while a load waits and is skipped
  // (0), and LoadPrices is served (2).
  return message == MsgTestValuesStop ? 1 : 2;
}

int TestValuesWorker::Start() {
  thread_ = StartThread([this] { Run(); });
  std::unique_lock lock(queueMutex_);
  // Returns 1 if Run has not set started_ within 15 seconds; the thread may still be running.
  if (!stateCv_.wait_for(lock, 15s, [this] { return started_; })) return 1;
  return 0;
}

int TestValuesWorker::Stop(std::chrono::milliseconds timeout) {
  // Never started, or already joined: nothing to stop.
  if (!thread_.joinable() && !detached_) return 0;
  if (detached_) {
    // Stopped before: wait again for the thread that was left running.
    std::unique_lock lock(queueMutex_);
    return stateCv_.wait_for(lock, timeout, [this] { return stopped_; }) ? 0 : 1;
  }
  // Set before posting so the stop takes effect at whichever message Run takes next.
  stopFlag_ = true;
  Post(MsgTestValuesStop, nullptr);
  bool ended = false;
  {
    std::unique_lock lock(queueMutex_);
    ended = stateCv_.wait_for(lock, timeout, [this] { return stopped_; });
  }
  if (ended) {
    // Joined only once Run has set stopped_, so the join does not block past the timeout.
    thread_.join();
    return 0;
  }
  thread_.detach();  // a worker stuck past the time limit ends on its own
  detached_ = true;
  return 1;
}

void TestValuesWorker::Post(int message, std::unique_ptr<TestValuesRequest> request) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.emplace_back(message, std::move(request));
  }
  // Notified after the lock is released, so the woken worker does not immediately block on it.
  queueCv_.notify_one();
}

std::vector<int> TestValuesWorker::Served() const {
  std::lock_guard lock(queueMutex_);
  // Returned as a copy made under the lock.
  return served_;
}

void TestValuesWorker::Run() {
  {
    std::lock_guard lock(queueMutex_);
    started_ = true;
  }
  stateCv_.notify_all();
  while (true) {
    std::unique_lock lock(queueMutex_);
    // Sleeps until a message arrives; stopping also comes through a message.
    queueCv_.wait(lock, [this] { return !queue_.empty(); });
    auto [message, request] = std::move(queue_.front());
    queue_.pop_front();
    // Looks only at what is left behind the taken message.
    const bool loadWaiting = std::any_of(queue_.begin(), queue_.end(),
                                         [](const auto& item) { return item.first == MsgTestValuesLoadPrices; });
    const int step = NextStep(message, stopFlag_, loadWaiting);
    if (step == 1) {
      // Told while the lock is held: once a waiter sees stopped_, this thread touches nothing
      // of the worker's but the mutex it releases on return.
      stopped_ = true;
      stateCv_.notify_all();
      return;
    }
    // A message without a request is dropped.
    if (step == 0 || !request) continue;  // superseded by a newer choice
    served_.push_back(message);
    // Released during loading and calculating, so Post and Served do not wait on them.
    lock.unlock();
    if (message == MsgTestValuesLoadPrices) {
      const int32_t bars = LoadTestValuesPrices(data_, *request);
      if (callbacks_.pricesLoaded) callbacks_.pricesLoaded(bars);
    } else if (message == MsgTestValuesCalculate) {
      bool busy = false;
      const std::string error = CalculateTestValues(data_, *request, &busy, callbacks_.window);
      // No results callback when the data stayed locked.
      if (!busy && callbacks_.resultsReady) callbacks_.resultsReady(error);
    }
  }
}

}  // namespace mv

#include "formula/ParameterShifts.h"

namespace mv {

CalculationCheck CheckTestValuesCalculation(const std::string& formula) {
  // The context is freed on every return.
  std::unique_ptr<EvalContext, void (*)(EvalContext*)> context(CreateEvalContext(), FreeEvalContext);
  if (!context) return {false, "Not enough memory to compile the formula.", "Error in Calculation"};
  // "/#" opens the markers that the combination builder writes into formulas: never typed.
  if (HasHashComment(formula)) return {false, "Invalid formula characters: /#", "Error in Calculation"};
  // A single zeroed bar lets the formula be compiled and evaluated once without loading any
  // prices.
  RunSymbol symbol;
  Prices bar{};
  symbol.prices = &bar;
  symbol.barCount = 1;
  context->symbol = &symbol;
  context->prices = &bar;
  // A work series that cannot be had fails the evaluation that needs it.
  (void)ResizeWorkGlobal(context.get(), 1);
  // Verified only when evaluation returns 1 and leaves no error flag; otherwise the context's
  // error text is reported.
  if (EvaluateFormulaText(context.get(), formula, std::string(), 1, 1) == 1 && !context->errorFlag) {
    return {true, "No errors were found.", "Calculation Verified"};
  }
  return {false, context->errorText, "Error in Calculation"};
}

}  // namespace mv
