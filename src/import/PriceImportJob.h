// The price import job (job type 4): the steps that every source's worker shares, and the
// registration of a source's worker as the job body that the controller starts for it.
//
// A source reads the outside data; the shared worker does everything else: progress, pause and
// stop between securities, the symbol and price checks, the rows of tables sym and exc, the
// price files, and the sector index rebuild at the end. The source is only ever called while
// the database lock is free, and the price files are written outside it too: the lock is held
// only around table calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/JobRequests.h"
#include "import/ImportJobContext.h"
#include "import/PriceImportSteps.h"
#include "prices/PriceFile.h"

namespace mv {

// Categories of table sym.
constexpr int32_t SECURITY_STOCK = 1;
constexpr int32_t SECURITY_INDEX = 2;
constexpr int32_t SECURITY_MUTUAL_FUND = 3;
constexpr int32_t SECURITY_FUTURE = 4;
constexpr int32_t SECURITY_FOREX = 5;

// Bars a quick append loads: the newest ones of a security whose price file holds more.
constexpr int kQuickAppendBars = 10;

// One security as a source gives it.
struct ImportedSecurity {
  std::string symbol;
  std::string description;  // for a new row; cut to 35 characters
  int32_t category = SECURITY_STOCK;
  int32_t optionable = 0;
  // The source's name of the security's exchange (an exc row's `external`); empty for none.
  // A name not yet known becomes a new exc row.
  std::string exchange;
  // The exc ident a source has chosen itself (0 for none); -1 to go by `exchange`.
  int32_t exchangeIdent = -1;
};

// An import source. The worker asks it for its securities one at a time; each call may read
// files, a library or the network. Sources apply the request's date range and volume
// multiplier themselves.
class PriceSource {
 public:
  virtual ~PriceSource() = default;
  // Opens the source; 0 when it can be read, else 1 with the job's error text in `error`.
  // Nothing is removed or written before the source has opened.
  virtual int Open(std::string* error) = 0;
  // The number of securities to import.
  virtual int32_t Count() = 0;
  // What the source lists but cannot read, asked after Open: the symbols whose data is missing
  // (not among Count()), and the places (folders) that could not be read at all. The source
  // logs each. An import that clears the prior prices keeps the stored prices of those
  // symbols, and removes none when a place could not be read; one that clears symbols and
  // sectors as well removes nothing when anything could not be read.
  struct UnreadParts {
    std::vector<std::string> symbols;
    std::vector<std::string> places;
  };
  virtual UnreadParts Unread() { return {}; }
  // The security at `index` (0 to Count() - 1); 1 to pass over it (the source logs why).
  virtual int ReadSecurity(int32_t index, ImportedSecurity& security) = 0;
  // The security's bars, ascending: with `newest` 0 its whole history, else only its newest
  // `newest` bars (asked for only when CanLoadNewest()). 1 to pass over the security.
  virtual int LoadPrices(int32_t index, int newest, std::vector<Prices>& bars) = 0;
  // After ReadSecurity: true when the source has the security's whole history through the
  // price checks already, most often written ahead into its new price file (a source that reads
  // on threads of its own checks and writes there); LoadPrices is then not asked.
  virtual bool TakeCheckedPrices(int32_t /*index*/, CheckedPrices& /*prices*/) { return false; }
  // True when LoadPrices can give the newest bars alone (the quick append of a daily update).
  virtual bool CanLoadNewest() const { return false; }
  // True when only securities that already have a sym row are written: a new one is read and
  // checked, then passed over.
  virtual bool ExistingSymbolsOnly() const { return false; }
  // True when the exchange a security names gets its exc row before the security is looked up,
  // so also for a security that already has a sym row (which keeps its own exchange) or that is
  // passed over as new.
  virtual bool RecordsEveryExchange() const { return false; }
  // The securities' share of the job's progress bar, in parts: 2 when the source has already
  // used the first half for reading (the bar's range is then twice the count and the securities
  // fill its second half).
  virtual int32_t ProgressParts() const { return 1; }
  // Told when a security's prices failed the price checks (the worker logs the message).
  virtual void PriceCheckFailed() {}
  // Where the security at `index` was read from (a file's path), for the event log; asked after
  // LoadPrices. Empty when the source has nothing better to name than the symbol.
  virtual std::string Origin(int32_t /*index*/) { return {}; }
  // Told when a security loaded whole has its row (`symIdent`) and its new price file; not
  // after a quick append. Non-zero ends the job as failed with `error` as its text.
  virtual int SecurityWritten(int32_t /*index*/, int32_t /*symIdent*/, std::string* /*error*/) { return 0; }
  // True when the row of a new security may wait to be made together with those of the next
  // few new ones (one holding of the database lock and one open of table sym for them all): the
  // source does nothing when a security is written, and a row that cannot be made ends the job
  // after a few more securities have been read.
  virtual bool RowsMayWait() const { return false; }
};

enum class PriceImportOutcome { Finished, Stopped, Failed };

// The end of a worker that was not stopped and did not fail: the sector index rebuild, which
// sets JobCompleted. A seam for tests; the default runs RebuildSectorIndexes.
using IndexRebuild = std::function<void()>;
void SetPriceImportIndexRebuild(IndexRebuild rebuild);

// Runs the shared steps over the source on the calling thread, which it lowers to idle
// priority for the run. A failure sets JobFailed and JobErrorText. JobDoneEvent is left to the
// caller (the job body sets it on every path).
PriceImportOutcome RunPriceImportWorker(const ImportPricesJobRequest& request, PriceSource& source,
                                        ImportJobContext& context);

// Makes the source of request field 1 (0 to 5) for one job.
using PriceSourceFactory = std::function<std::unique_ptr<PriceSource>(const ImportPricesJobRequest&)>;
// Registers the job body that the controller starts for price imports of `sourceNumber`: it
// reads CurrentJobRequest, makes the source, runs the worker in the Processor's context and
// sets JobDoneEvent on every way out. An empty factory removes the body (the controller then
// holds such jobs until a body is there). Returns 0; 1 for a number outside 0 to 5.
[[nodiscard]] int RegisterPriceImportSource(int32_t sourceNumber, PriceSourceFactory factory);

}  // namespace mv
