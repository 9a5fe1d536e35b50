// The Detailed Analysis run. It runs on the job thread and owns, for its whole length, the worker
// pool, the sector item, the symbols and the trade store's contents; RunHoldings releases them on
// every path out of the run. The reports are written into "<ident>.new/" beside the analysis
// folder, which replaces the old folder only when every report is written.
#include "analysis/DetailedAnalysisRun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "analysis/DetailTrades.h"
#include "analysis/EquityReports.h"
#include "analysis/MonteCarlo.h"
#include "analysis/OneClickTradeReload.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "analysis/TempReportFolders.h"
#include "analysis/TradeReports.h"
#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "formula/ParameterShifts.h"
#include "formula/StrategyTexts.h"
#include "run/DayTradeStore.h"
#include "run/FormulaVariables.h"
#include "run/MultiSystemRun.h"
#include "run/ResultsLoop.h"
#include "run/RunHoldings.h"
#include "run/SearchRun.h"
#include "run/SymbolEvaluation.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

// Each tag selects which key cbchain uses to look up a row. The numbering belongs to each table,
// so 0 is a different key in itr, pgp and ocs.
constexpr int kItrIdentTag = 0;  // itr: "key" (ident)
constexpr int kIdentTag = 1;     // pgp: "key1" (ident)
constexpr int kNameTag = 0;      // pgp: "key" (name)
constexpr int kOcsIdentTag = 0;  // ocs: "key" (ident)
// Flag index 21 stands for all trades, which is portfolio size 0. Indexes 0 to 19 are sizes 1 to
// 20, and index 20 is the custom size.
constexpr int32_t kAllTradesIndex = 21;

// Each Notify helper copies one callback under this lock and calls it only after the lock is
// released. A callback may therefore call SetDetailedAnalysisNotices without deadlocking on this
// non-recursive mutex. A replacement made during a call does not affect the copy already taken.
std::mutex NoticesLock;
DetailedAnalysisNotices Notices;

void Report(int kind, const std::string& text, int32_t number = 0) {
  ReportProcessorProgress(kind, text.c_str(), number);
}

std::string Formatted(const char* format, const std::string& text) {
  char buffer[600];
  // snprintf cuts off a result longer than the buffer, so a very long name is truncated and never
  // overflows.
  std::snprintf(buffer, sizeof buffer, format, text.c_str());
  return buffer;
}

std::string Formatted(const char* format, int32_t value) {
  char buffer[300];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

void NotifyFinished() {
  std::function<void()> call;
  {
    std::lock_guard<std::mutex> lock(NoticesLock);
    call = Notices.finished;
  }
  // A callback that was never set is empty and is skipped.
  if (call) call();
}

void NotifyCloseWindows(int32_t ident, int closeLong, int closeShort) {
  std::function<void(int32_t, int, int)> call;
  {
    std::lock_guard<std::mutex> lock(NoticesLock);
    call = Notices.closeWindows;
  }
  if (call) call(ident, closeLong, closeShort);
}

void NotifyProgressStatus(const std::string& text) {
  std::function<void(const std::string&)> call;
  {
    std::lock_guard<std::mutex> lock(NoticesLock);
    call = Notices.progressStatus;
  }
  if (call) call(text);
}

void NotifyOpenListing(int32_t ident, int32_t kind) {
  std::function<void(int32_t, int32_t)> call;
  {
    std::lock_guard<std::mutex> lock(NoticesLock);
    call = Notices.openListing;
  }
  if (call) call(ident, kind);
}

// The portfolio size a flag index stands for.
int32_t SizeOfIndex(int index, const TradeSettings& settings) {
  // Index 4 gives size 5, index 20 the custom size, and index 21 gives 0, meaning all trades.
  if (index == kAllTradesIndex) return 0;
  if (index == 20) return settings.CustomPortfolioSize;
  return index + 1;
}

// One system of the analysed combination.
struct AnalysisSystem {
  int32_t Priority = 0;
  int32_t StrategyIdent = 0;
  int32_t GroupIdent = 0;
  int32_t IsShort = 0;
  int32_t UseFirst = 0, UseLast = 0;
  // ReadSystems replaces this for a system that has a group. LoadSymbols loads symbols once for
  // each distinct value.
  int32_t SectorIdent = kSectorAllAsOne;  // securities database
  std::string SectorName;
  std::string Entry, Exit, Rank, Conditions;
  // These are pointers into holdings_.symbols. LoadSymbols fills them only after every sector has
  // been loaded, when that vector no longer grows.
  std::vector<SymbolWork*> Symbols;
};

// Table dta of a folder held open on a handle of its own while the object lives; `open` false
// when it could not be opened (the caller then writes through its own handle).
struct OpenReportTable {
  // The database lock is held only while the directory is set and the table opened. open is true
  // only when both succeed.
  explicit OpenReportTable(const std::string& folder) {
    DatabaseLockGuard lock;
    open = SetTableDirectory(&handle, folder) == 0 && OpenTable(&handle, TABLE_DTA) == 0;
  }
  // Closing in the destructor means an early return from WriteReports still closes dta.
  ~OpenReportTable() { Close(); }
  void Close() {
    if (!open) return;
    DatabaseLockGuard lock;
    (void)CloseTable(&handle);
    open = false;
  }
  OpenReportTable(const OpenReportTable&) = delete;
  OpenReportTable& operator=(const OpenReportTable&) = delete;
  TableHandle handle;
  bool open = false;
};

class DetailedAnalysisRun {
 public:
  explicit DetailedAnalysisRun(const DetailedAnalysisRequest& request) : request_(request) {}
  DetailedAnalysisRun(const DetailedAnalysisRun&) = delete;
  DetailedAnalysisRun& operator=(const DetailedAnalysisRun&) = delete;
  // This runs on every way out of Run. The worker pool goes first, then the memo texts, then any
  // work folder still named. Finish clears that name after its rename, so only an unfinished run
  // deletes its half-built folder. Then the Alternate Data symbols and the holdings are released.
  ~DetailedAnalysisRun() {
    DestroyRunWorkers(holdings_.controller);
    if (row_) {
      FreeTracked(row_->entryText);
      FreeTracked(row_->exitText);
      FreeTracked(row_->rankText);
      FreeTracked(row_->conditionsText);
    }
    if (!workFolder_.empty()) (void)DeleteFolderAndFiles(workFolder_);
    FreeAlternateDataSymbols(alternates_);
    holdings_.Release(true, false, nullptr);
  }

  // The steps run in a fixed order, and any nonzero answer ends the run. They are workers, row,
  // window close, folder, OneClick setup and dates. Then comes either the Dynamic System reload or
  // the systems, symbols and their passes. After that come the reports, shifts, alternates and the
  // folder swap. Cleanup is left to the destructor.
  int Run() {
    // This copy is taken before ReadOneClickSetup can change RunTradeSettings. The flag checks
    // read this copy, and the passes read the global.
    settings_ = RunTradeSettings;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions. The run time is packed
    // as HHMMSS, so 9:05:07 gives 90507.
    runDate_ = DateIntToDayNumber((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
    runTime_ = local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
    // The first count takes the '1's among the first 22 flag characters, all trades included. The
    // second takes only the 21 sizes. With sizes 1 and 5 plus all trades chosen, the counts are 3
    // and 2, and the total is 100 + 450 + 300 = 850.
    const int flags = CountFlags(22), flagsBelowAll = CountFlags(21);
    progressTotal_ = 100 + 150 * flags + 150 * flagsBelowAll;
    Report(PROGRESS_STATUS_AREA, Formatted("Combination %d Detailed Analysis", request_.CombinationIdent));
    Report(PROGRESS_STATUS_LINE, "Loading Symbols...");
    Report(PROGRESS_PERCENT, " from Drive", 100);
    int32_t rowCount = 0;
    if (StartRunWorkers(holdings_.controller, holdings_.run, rowCount) != 0) return 1;
    // A combination missing from the Results Database fails the run before any folder is touched.
    if (!ReadRow()) return Fail(kAnalysisNoCombinationText);
    // The combination's open analysis windows go before their folder is replaced; a short
    // analysis of a plain combination leaves the long one's window open.
    NotifyCloseWindows(row_->ident, request_.ShortSide && !SeveralSystems() ? 0 : 1, 1);
    if (PrepareFolder() != 0) return 1;
    NotifyFinished();
    // This must precede FixDates, because a OneClick setup replaces the request dates that
    // FixDates reads.
    ReadOneClickSetup();
    if (FixDates() != 0) return 1;
    const bool dynamic = IsDynamicSystemIdent(row_->str_ident) != 0;
    if (dynamic) {
      if (ReloadDynamicSystem() != 0) return 1;
    } else {
      if (ReadSystems() != 0) return 1;
      if (LoadSymbols() != 0) return 1;
      if (PausedOrStopped()) return 1;
      Report(PROGRESS_STATUS_LINE, "Processing...");
      AddReRunsToProgressTotal();
      if (RunSystems() != 0) return 1;
    }
    if (WriteReports() != 0) return 1;
    // A Dynamic System never fills systems_, so it has nothing to shift or re-run on Alternate
    // Data.
    if (!dynamic && RunShifts() != 0) return 1;
    if (!dynamic && RunAlternates() != 0) return 1;
    return Finish();
  }

  // The answer is 0 for long, 1 for short and 2 for several systems. It is also 0 when the row
  // never loaded.
  int32_t ListingKind() const {
    if (!row_) return 0;
    if (SeveralSystems()) return 2;
    return row_->ls[0] == 'S' ? 1 : 0;
  }

 private:
  int Fail(const std::string& text) {
    FailJob(text);
    return 1;
  }

  // A report that fails while a stop is under way was cut short by the stop: the run ends as
  // stopped, and the half-built folder goes with it.
  int ReportFailed(const std::string& text) {
    if (JobStopRequested) {
      Report(PROGRESS_STATUS_LINE, "Stopping...");
      return 1;
    }
    return Fail(text);
  }

  int CountFlags(int count) const {
    int n = 0;
    // Counting stops at the first terminator, so a flag string shorter than count is read only up
    // to its end. For example, "1010" with count 22 gives 2.
    for (int i = 0; i < count && settings_.PortfolioSizeFlags[i]; ++i) n += settings_.PortfolioSizeFlags[i] == '1';
    return n;
  }
  bool FlagSet(int index) const {
    // An index at or past the end of the flag string reads as not set.
    return static_cast<size_t>(index) < std::strlen(settings_.PortfolioSizeFlags) &&
           settings_.PortfolioSizeFlags[index] == '1';
  }

  bool SeveralSystems() const {
    return IsMultiSystemIdent(row_->str_ident) || IsOneClickArchiveIdent(row_->str_ident) ||
           IsDynamicSystemIdent(row_->str_ident);
  }

  // The pause and stop check between the steps: true when the run is to stop.
  bool PausedOrStopped() {
    // A pause is waited out only when no stop is asked yet. A stop asked during the wait is caught
    // by the check that follows.
    if (ProcessorPaused && !JobStopRequested) {
      Report(PROGRESS_STATUS_LINE, "Paused.");
      (void)WaitWhileProcessorPaused();
      if (!JobStopRequested) Report(PROGRESS_STATUS_LINE, "Processing.");
    }
    if (JobStopRequested) {
      Report(PROGRESS_STATUS_LINE, "Stopping...");
      return true;
    }
    return false;
  }

  void Advance(int32_t by) {
    position_ += by;
    // position_ is the absolute progress position; each step adds to it.
    Report(PROGRESS_POSITION, "", position_);
  }

  bool ReadRow() {
    row_ = std::make_unique<CombinationResult>();
    // The row is zero-filled before the ident is set, so every other field is empty when cbchain
    // looks the row up by ident.
    std::memset(static_cast<void*>(row_.get()), 0, sizeof *row_);
    row_->ident = request_.CombinationIdent;
    {
      LockedLocalHandle local(&ResultsDb);
      std::string ignored;
      // The lookup's error text is dropped. A missing row leaves row_ null, and ListingKind then
      // answers 0.
      if (cbchain(nullptr, local.get(), row_.get(), nullptr, kItrIdentTag, &ignored) != 0) {
        row_.reset();
        return false;
      }
    }
    // The memo pointers are nulled after the read. The destructor frees these four, so it must
    // never see values copied from the stored row.
    row_->entryText = row_->exitText = row_->rankText = row_->conditionsText = nullptr;
    return true;
  }

  // The analysis folder and the sibling folder the new analysis is built in (emptied first).
  int PrepareFolder() {
    // A plain short analysis gets a folder of its own. Several-system analyses use one folder
    // whatever the side.
    const int shortFolder = request_.ShortSide && !SeveralSystems() ? 1 : 0;
    folder_ = GetDetailFolder(row_->ident, shortFolder);
    std::string base = folder_;
    while (!base.empty() && base.back() == '/') base.pop_back();
    workFolder_ = base + ".new/";
    DatabaseLockGuard lock;
    if (DeleteFolderAndFiles(workFolder_) != 0) {
      // The name is cleared so the destructor does not try again on a folder that could not be
      // deleted.
      workFolder_.clear();
      return Fail(Formatted(kAnalysisPriorFilesText, row_->ident));
    }
    std::error_code error;
    std::filesystem::create_directories(workFolder_, error);
    // handle_ is pointed at the new folder, so every report written through it lands there.
    if (error || SetTableDirectory(&handle_, workFolder_) != 0) {
      return Fail(Formatted(kAnalysisPriorFilesText, row_->ident));
    }
    return 0;
  }

  // The OneClick setup behind the combination, when it has one: its evaluation period replaces
  // the request's dates and its benchmark the Trade Settings' one.
  void ReadOneClickSetup() {
    const int32_t id = row_->str_ident;
    auto setup = std::make_unique<OneClickSetup>();
    std::memset(static_cast<void*>(setup.get()), 0, sizeof *setup);
    bool found = false;
    if (id > kOneClickIdentBase && id <= kOneClickArchiveIdentBase) {
      // Idents in this range belong to OneClick setups. The setup's own ident comes from
      // subtracting the dynamic base when the ident is above it, and the OneClick base otherwise.
      setup->ident = id - (id > kDynamicSystemIdentBase ? kDynamicSystemIdentBase : kOneClickIdentBase);
      LockedLocalHandle local(&SystemDb);
      std::string ignored;
      found = cbchain(nullptr, local.get(), setup.get(), nullptr, kOcsIdentTag, &ignored) == 0;
    } else if (IsMultiSystemIdent(id) || IsOneClickArchiveIdent(id)) {
      MultiSystemJob job;
      int32_t setupIdent = 0, archive = 0;
      (void)ResolveMultiSystemIdent(job, id, setupIdent, *setup, archive);
      found = job.OneClick != 0;
    }
    if (!found) return;
    // The setup is kept for the Dynamic System reload, the Alternate Data symbol load and the
    // re-runs.
    oneClick_ = std::move(setup);
    request_.FirstDay = oneClick_->begdate;
    request_.LastDay = oneClick_->enddate;
    const std::string bench(FixedText(oneClick_->benchsym));
    // This changes the global RunTradeSettings. RunDetailedAnalysisRequest restores the earlier
    // settings only for a nested run.
    if (!bench.empty()) CopyFixedText(RunTradeSettings.BenchmarkSymbol, bench);
  }

  // A Dynamic System is not evaluated again: its trades come back from its OneClick trade files.
  int ReloadDynamicSystem() {
    // A Dynamic System can only be reloaded through its OneClick setup.
    if (!oneClick_) return Fail(kAnalysisNoCombinationText);
    double type2Sum = 0, movementSum = 0;
    (void)ReloadOneClickTrades(oneClick_->ident, first_, std::span<char>(holdings_.daysWithData), randomSum_,
                               randomSumSquares_, randomCount_, type2Sum, movementSum);
    // The first day is always marked as a day with data.
    if (!holdings_.daysWithData.empty()) holdings_.daysWithData[0] = '1';
    maxPerSystem_ = oneClick_->maxpos;
    // symreuse set means reuse is allowed, so this holds its inverse: symreuse 0 gives 1.
    noSymbolReuse_ = oneClick_->symreuse ? 0 : 1;
    // A Dynamic System is always treated as holding both longs and shorts.
    longShortMode_ = 2;
    measure2Sum_ = type2Sum;
    movementSum_ = movementSum;
    Report(PROGRESS_RANGE, "", progressTotal_);
    Report(PROGRESS_POSITION, "", 0);
    return 0;
  }

  int FixDates() {
    first_ = request_.FirstDay;
    last_ = request_.LastDay;
    // A zero in the request means the Results Database's evaluation start or end setting is used.
    if (first_ == 0) first_ = DateIntToDayNumber(ReadDateSetting(&ResultsDb, SETTING_EVALUATION_START, nullptr));
    if (last_ == 0) last_ = DateIntToDayNumber(ReadDateSetting(&ResultsDb, SETTING_EVALUATION_END, nullptr));
    if (ClampToPrices(first_, last_) != 0) return Fail(kRunDatesInvalidText);
    // A nested run leaves the period display to its caller.
    if (!request_.Nested) ReportPeriod();
    (void)holdings_.SetRunDays(first_, last_);
    return 0;
  }

  // A range brought into the price store's dates and cut to 30 years; 1 when nothing is left of
  // it or it is longer than the trade store holds.
  static int ClampToPrices(DayNumber& first, DayNumber& last) {
    // A bound of 0 or less in the price store is taken as unknown and leaves that end as it is.
    const DateInt firstPrices = FirstPriceDateAll, lastPrices = LastPriceDateAll;
    if (firstPrices > 0) first = std::max(first, DateIntToDayNumber(firstPrices));
    if (lastPrices > 0) last = std::min(last, DateIntToDayNumber(lastPrices));
    LimitToThirtyYears(first, last);
    // For example, first 10 and last 9 fail, as does first 0 or a span one day longer than
    // kDaySlotCount.
    return first <= 0 || last < first || last - first + 1 > kDaySlotCount ? 1 : 0;
  }

  void ReportPeriod() {
    Report(PROGRESS_EVALUATION_PERIOD,
           FormatDateInt(0, DayNumberToDateInt(first_)) + " to " + FormatDateInt(0, DayNumberToDateInt(last_)));
  }

  // The securities-database sector of a system-database group: its name, and its ident when
  // `ident` is given. False when the group or the sector of its name is gone; `name` then holds
  // the group's name when the group was found, else the group's ident as text.
  static bool SecuritiesSectorName(int32_t group, std::string& name, int32_t* ident) {
    SectorRecord row{};
    row.grp_ident = group;
    {
      LockedLocalHandle local(&SystemDb);
      std::string ignored;
      if (cbchain(nullptr, local.get(), &row, nullptr, kIdentTag, &ignored) != 0) {
        name = std::to_string(group);
        return false;
      }
    }
    name = FixedText(row.grp_name);
    SectorRecord sector{};
    // The group name goes into a fixed field as the key for the lookup by name. The stored
    // spelling comes back in the same record.
    CopyFixedText(sector.grp_name, name);
    {
      LockedLocalHandle local(&SecuritiesDb);
      std::string ignored;
      if (cbchain(nullptr, local.get(), &sector, nullptr, kNameTag, &ignored) != 0) return false;
    }
    name = FixedText(sector.grp_name);
    if (ident) *ident = sector.grp_ident;
    return true;
  }

  int ReadSystems() {
    if (SeveralSystems()) {
      {
        DatabaseLockGuard lock;
        // This fills the memo pointers. Each split below falls back to its fixed field when a memo
        // is empty.
        if (ReadResultMemos(&ResultsDb, row_.get(), 0) != 0) return Fail(kAnalysisNoMultiSystemText);
      }
      const auto entries = SplitMemo(row_->entryText ? row_->entryText : row_->entry_string);
      const auto exits = SplitMemo(row_->exitText ? row_->exitText : row_->exit_string);
      const auto ranks = SplitMemo(row_->rankText ? row_->rankText : row_->rank);
      const auto conditions = SplitMemo(row_->conditionsText ? row_->conditionsText : row_->conditions);
      // entries holds pairs of lines: a line of eight comma-separated numbers, then the entry
      // formula. k counts pairs, so an unpaired last line is ignored. Exit, rank and conditions
      // have one line per system. For example, "12,3,1,2,1,0,1,5" is strategy 12, group 3, short,
      // priority 2, first signal used, last not, no symbol reuse 1, five positions per system.
      for (size_t k = 0; 2 * k + 1 < entries.size(); ++k) {
        int32_t v[8] = {};
        if (std::sscanf(entries[2 * k].c_str(), "%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5], &v[6], &v[7]) != 8) {
          return Fail(kAnalysisNoMultiSystemText);
        }
        AnalysisSystem s;
        s.StrategyIdent = v[0];
        s.GroupIdent = v[1];
        s.IsShort = v[2] ? 1 : 0;
        s.Priority = v[3];
        s.UseFirst = v[4];
        s.UseLast = v[5];
        // These two values apply to the whole run, so the last pair read decides them.
        noSymbolReuse_ = v[6];
        maxPerSystem_ = v[7];
        s.Entry = entries[2 * k + 1];
        s.Exit = k < exits.size() ? exits[k] : std::string();
        s.Rank = k < ranks.size() ? ranks[k] : std::string();
        s.Conditions = k < conditions.size() ? conditions[k] : std::string();
        systems_.push_back(std::move(s));
      }
      if (systems_.empty()) return Fail(kAnalysisNoMultiSystemText);
    } else {
      AnalysisSystem s;
      s.StrategyIdent = row_->str_ident;
      s.GroupIdent = row_->pgp_ident;
      s.IsShort = request_.ShortSide ? 1 : 0;
      s.UseFirst = row_->use_first[0] == 'Y';
      s.UseLast = row_->use_last[0] == 'Y';
      s.Entry = FixedText(row_->entry_string);
      s.Exit = FixedText(row_->exit_string);
      s.Rank = FixedText(row_->rank);
      s.Conditions = FixedText(row_->conditions);
      systems_.push_back(std::move(s));
    }
    bool longs = false, shorts = false;
    for (AnalysisSystem& s : systems_) (s.IsShort ? shorts : longs) = true;
    // The mode is 0 for longs only, 1 for shorts only and 2 for both.
    longShortMode_ = longs && shorts ? 2 : shorts ? 1 : 0;
    for (AnalysisSystem& s : systems_) {
      // Group 0 keeps SectorIdent at all-as-one and needs no lookup.
      if (s.GroupIdent == 0) {
        s.SectorName = "All Securities";
        continue;
      }
      // A group that no longer resolves fails the run. The text names the group, or gives its
      // ident when the group itself is gone.
      if (!SecuritiesSectorName(s.GroupIdent, s.SectorName, &s.SectorIdent)) {
        return Fail(Formatted(kAnalysisSectorGoneText, s.SectorName));
      }
    }
    return 0;
  }

  // Every system's symbols, each sector's securities loaded once.
  int LoadSymbols() {
    std::vector<SymbolWork>& all = holdings_.symbols;
    // The reserve spares the first loads a reallocation. Later growth may still move elements,
    // which is why pointers are taken only after every load.
    all.reserve(64);
    std::vector<std::pair<int32_t, std::vector<int32_t>>> sectors;
    std::unordered_set<int32_t> included;
    SymbolLoadState state;
    // A sector's members leave out the excluded securities and those of excluded exchanges (all
    // securities leave them out on their own); read once when a system or an Alternate Data set
    // has a sector.
    bool sectorUsed = false;
    for (const AnalysisSystem& s : systems_) sectorUsed = sectorUsed || s.GroupIdent != 0;
    if (oneClick_) {
      for (const AltEvaluation& set : oneClick_->alt) sectorUsed = sectorUsed || (set.use != 0 && set.pgp != 0);
    }
    std::unordered_set<int32_t> excluded;
    // The excluded set is read only when some sector is used. The Alternate Data load receives it
    // as well.
    if (sectorUsed) excluded = ReadExcludedSecurityIdents();
    for (AnalysisSystem& s : systems_) {
      // Systems that share a sector load it once; later systems find it here and skip.
      auto found = std::find_if(sectors.begin(), sectors.end(), [&](const auto& p) { return p.first == s.SectorIdent; });
      if (found != sectors.end()) continue;
      std::vector<SymbolWork> loaded;
      if (LoadRunSymbols(loaded, s.SectorIdent, 100, nullptr, &state) != 0) return Fail(kSymbolsFailedText);
      // A sector ident below 0 is not filtered here.
      if (s.SectorIdent >= 0) {
        std::erase_if(loaded, [&](const SymbolWork& w) { return excluded.count(w.SymbolIdent) != 0; });
      }
      std::vector<int32_t> idents;
      for (SymbolWork& w : loaded) {
        idents.push_back(w.SymbolIdent);
        // A symbol in two sectors is kept once in all, but idents still lists it under each
        // sector.
        if (included.insert(w.SymbolIdent).second) all.push_back(std::move(w));
      }
      sectors.emplace_back(s.SectorIdent, std::move(idents));
    }
    if (PausedOrStopped()) return 1;
    if (all.empty()) return Fail(kNoSymbolsText);
    // The table points into all, which no longer grows from here on.
    for (SymbolWork& w : all) holdings_.table[w.SymbolIdent] = &w;
    totalSymbols_ = 0;
    for (AnalysisSystem& s : systems_) {
      for (const auto& [sector, idents] : sectors) {
        if (sector != s.SectorIdent) continue;
        // Systems on the same sector receive the same SymbolWork pointers through the table.
        for (int32_t ident : idents) s.Symbols.push_back(holdings_.table[ident]);
      }
      // A shared symbol counts once per system, so two systems on a 100-symbol sector give 200.
      totalSymbols_ += static_cast<int32_t>(s.Symbols.size());
    }
    // This builds the combination items the passes fill, over every loaded symbol.
    BuildSectorSymbolLists(kSectorAllAsOne, holdings_.results, static_cast<int32_t>(all.size()), holdings_.table, 0);
    if (holdings_.results.empty()) return Fail(kNoSectorItemsText);
    // Each symbol of each system adds one progress step.
    progressTotal_ += totalSymbols_;
    // The symbols of the OneClick setup's Alternate Data sets, for their re-runs; the load always
    // answers 1 (a set it could not load stays empty, with its event).
    if (oneClick_) {
      (void)LoadAlternateDataSymbols(alternates_, *oneClick_, sectorUsed ? &excluded : nullptr, RunTradeSettings);
    }
    return 0;
  }

  // The progress the re-runs add for each chosen size below all trades: per chosen shift step
  // both directions over every system's symbols and its reports; per used Alternate Data set
  // each system over the set's symbols and its reports.
  void AddReRunsToProgressTotal() {
    int32_t shiftSteps = 0;
    for (int step = 0; step < 5; ++step) shiftSteps += RunTradeSettings.ParameterShiftSteps[step] ? 1 : 0;
    int32_t alternates = 0;
    if (oneClick_) {
      for (int32_t n = 0; n < kAlternateDataSets; ++n) {
        if (oneClick_->alt[n].use == 0) continue;
        // Each used set adds systems times the set's symbols, plus 50 for its reports. Two systems
        // on 30 symbols give 110.
        alternates += static_cast<int32_t>(systems_.size() * alternates_[static_cast<size_t>(n)].size()) + 50;
      }
    }
    // For example, 2 sizes, 1 shift step, 200 symbols and no sets give 2 × (1 × (400 + 100)) =
    // 1000.
    progressTotal_ += CountFlags(21) * (shiftSteps * (2 * totalSymbols_ + 100) + alternates);
  }

  // The five texts of a system's pass: entry, exit, ranking formula and the two price formulas,
  // with "$cursector" replaced by the sector's name in double quotes ('/' as a blank). On another
  // sector's data (`sector` given) "$cursector" stands for that sector, and so does every quoted
  // name of the system's own sector.
  struct PassTexts {
    std::string Entry, Exit, Rank, EntryPrice, ExitPrice;
    int32_t EntryKind = 0, ExitKind = 0, RankDescending = 0;
  };
  static PassTexts PrepareTexts(const AnalysisSystem& s, const std::string* otherSector = nullptr) {
    PassTexts t;
    t.Entry = s.Entry;
    t.Exit = s.Exit;
    t.Rank = s.Rank;
    // A rank text begins with a direction character. '>' gives RankDescending 0 and any other
    // first character gives 1, and that character is then dropped. ">C" gives "C" with
    // RankDescending 0.
    t.RankDescending = !t.Rank.empty() && t.Rank.front() != '>' ? 1 : 0;
    if (!t.Rank.empty()) t.Rank.erase(0, 1);
    // The conditions text gives the entry and exit price formulas and the two order kinds.
    ParseOrderTypes(s.Conditions, t.EntryPrice, t.ExitPrice, t.EntryKind, t.ExitKind);
    std::string sector = otherSector ? *otherSector : s.SectorName;
    // '/' becomes a blank, so the sector "Oil/Gas" is quoted as "Oil Gas".
    std::replace(sector.begin(), sector.end(), '/', ' ');
    const std::string quoted = "\"" + sector + "\"";
    const std::string ownQuoted = "\"" + s.SectorName + "\"";
    for (std::string* text : {&t.Entry, &t.Exit, &t.Rank, &t.EntryPrice, &t.ExitPrice}) {
      strmacro(*text, "$cursector", quoted);
      // The own-sector name is matched, and the other sector inserted, as the names stand, without
      // the '/' change.
      if (otherSector && !s.SectorName.empty()) strmacro(*text, ownQuoted, "\"" + *otherSector + "\"");
    }
    return t;
  }

  void ReportSystem(const AnalysisSystem& s, int32_t number, const PassTexts& t) {
    const int32_t count = static_cast<int32_t>(systems_.size());
    if (count > 1) {
      char title[200];
      // With three systems the second reads as "2 of 3" followed by its sector name.
      std::snprintf(title, sizeof title, "%d of %d %s", number, count, s.SectorName.c_str());
      Report(PROGRESS_DETAIL2, title);
    } else {
      Report(PROGRESS_DETAIL2, s.SectorName);
    }
    ReportTexts(t);
  }
  void ReportTexts(const PassTexts& t) {
    Report(PROGRESS_ENTRY_TEXT, t.Entry);
    Report(PROGRESS_EXIT_TEXT, t.Exit);
  }

  // The trade sums carried from pass to pass.
  struct PassSums {
    double ReturnSum = 0, ReturnSquareSum = 0;
    int32_t TradeCount = 0, TradeCount2 = 0, BarsHeldSum = 0;
  };

  // One pass of the worker pool over `symbols` (the system's own, or an Alternate Data set's
  // with `sector` its name). 0 done; -1 the pass reported an error (the controller's ErrorText);
  // 1 a stop.
  int RunPass(const AnalysisSystem& s, const PassTexts& t, PassSums& sums) {
    return RunPass(s, t, sums, s.Symbols, s.SectorName);
  }
  int RunPass(const AnalysisSystem& s, const PassTexts& t, PassSums& sums, const std::vector<SymbolWork*>& symbols,
              const std::string& sector) {
    // Each pass rewrites the shared pass description and controller. The sums go in and come back
    // only on success, so trade totals build up across the systems of one run.
    EvaluationPass& r = holdings_.run;
    RunController& controller = holdings_.controller;
    r.PricesInMemory = 0;
    r.FirstEntryDay = r.LastEntryDay = 0;
    r.EntryOrderKind = t.EntryKind;
    r.ExitOrderKind = t.ExitKind;
    r.EntryFormula = t.Entry;
    r.ExitFormula = t.Exit;
    r.RankFormula = t.Rank;
    r.EntryPriceFormula = t.EntryPrice;
    r.ExitPriceFormula = t.ExitPrice;
    r.CurrentSector = sector;
    r.ResultTemplate = row_.get();
    r.DaysWithData = holdings_.daysWithData.data();
    r.DaysWithDataLength = static_cast<int32_t>(holdings_.daysWithData.size());
    r.AcceptSignalAtStart = s.UseFirst;
    r.ExitAtDataEnd = s.UseLast;
    r.IsShort = s.IsShort;
    r.EntryPriority = s.Priority;
    r.DynamicPeriod = 0;
    r.RankDescending = t.RankDescending;
    r.CombinationIdent = s.StrategyIdent;
    r.RunLabel.clear();
    r.OnlyCombination = nullptr;
    r.ResultSectorIdent = s.GroupIdent;
    // For a system's own symbols the count is every loaded symbol, not the system's share. For an
    // Alternate Data set it is the set's size.
    r.SymbolCount = static_cast<int32_t>(&symbols == &s.Symbols ? holdings_.symbols.size() : symbols.size());
    r.Settings = &RunTradeSettings;
    r.Combinations = &holdings_.results;
    r.Store = &RunDayTradeStore;
    r.Totals = nullptr;
    r.Filing = &filing_;
    controller.Symbols = symbols;
    filing_.Start(0, static_cast<int32_t>(controller.Symbols.size()));
    // Each worker evaluates its symbol against holdings_.run, the description filled above.
    controller.EvaluateSymbol = [this](RunWorker& w, SymbolWork& sw, std::string& e) {
      return EvaluateRunSymbol(w, sw, e, holdings_.run);
    };
    controller.ReportsProgress = 1;
    controller.PassSymbolCount = static_cast<int32_t>(controller.Symbols.size());
    controller.ItemsPerCombination = 0;
    controller.ProgressRange = progressTotal_;
    // Progress carries on from position_. position_ takes the controller's count back after a
    // completed pass.
    controller.SymbolsStarted = position_;
    controller.SymbolsTaken = controller.SymbolsDone = 0;
    controller.ReturnSum = sums.ReturnSum;
    controller.ReturnSquareSum = sums.ReturnSquareSum;
    controller.TradeCount = sums.TradeCount;
    controller.TradeCount2 = sums.TradeCount2;
    controller.BarsHeldSum = sums.BarsHeldSum;
    controller.ErrorCode = 0;
    controller.ErrorText.clear();
    RunWorkerPass(controller);
    // An error leaves the sums and position_ as they were before the pass.
    if (controller.ErrorCode == -1) return -1;
    // A stop asked during the pass takes precedence over its results.
    if (JobStopRequested) {
      Report(PROGRESS_STATUS_LINE, "Stopping...");
      return 1;
    }
    sums.ReturnSum = controller.ReturnSum;
    sums.ReturnSquareSum = controller.ReturnSquareSum;
    sums.TradeCount = controller.TradeCount;
    sums.TradeCount2 = controller.TradeCount2;
    sums.BarsHeldSum = controller.BarsHeldSum;
    position_ = controller.SymbolsStarted;
    return 0;
  }

  int RunSystems() {
    // The store and the combination items are emptied so this run's systems fill them from
    // nothing. Every re-run empties them again.
    ClearDayTradeStore();
    ResetCombinationWork(holdings_.results);
    PassSums sums;
    int32_t number = 0;
    for (AnalysisSystem& s : systems_) {
      ++number;
      if (PausedOrStopped()) return 1;
      const PassTexts texts = PrepareTexts(s);
      ReportSystem(s, number, texts);
      const int answer = RunPass(s, texts, sums);
      if (answer == -1) return Fail(holdings_.controller.ErrorText);
      if (answer != 0) return 1;
      // These two sums feed pctOfPerfect_ in WriteReports.
      measure2Sum_ += holdings_.controller.Measure2Sum;
      movementSum_ += holdings_.controller.MovementSum;
    }
    // The best and worst trades taken out (the Z-ratio reduction).
    (void)SubtractTradeReturns(RunTradeSettings, holdings_.results, measure2Sum_);
    (void)RemoveTradesFromTotals(holdings_.results, sums.ReturnSum, sums.ReturnSquareSum, sums.TradeCount);
    // The random-trade baseline comes from the first combination item. It feeds every trades and
    // equity report through TradesAsk and EquityAsk.
    const CombinationWork& first = *holdings_.results.front();
    randomSum_ = first.RandomSum;
    randomSumSquares_ = first.RandomSumSquares;
    randomCount_ = first.RandomCount;
    if (ProgramIniSwitch("ShowZRatio")) {
      char text[300];
      std::snprintf(text, sizeof text, "ZRatio Random Trades: X=%lf X2=%lf N=%ld", randomSum_, randomSumSquares_,
                    static_cast<long>(randomCount_));
      LogEvent(EVENT_INFO, text);
      std::snprintf(text, sizeof text, "ZRatio Average Trades: X=%lf X2=%lf N=%ld", sums.ReturnSum,
                    sums.ReturnSquareSum, static_cast<long>(sums.TradeCount));
      LogEvent(EVENT_INFO, text);
    }
    return 0;
  }

  // The parameter-shift re-runs: each chosen step up and then down, each system's own entry and
  // exit shifted. A shift that cannot be applied, or whose pass fails, abandons that direction
  // (and with ParameterShiftUpAndDown the step's other direction too).
  int RunShifts() {
    for (int32_t step = 1; step <= 5; ++step) {
      // ParameterShiftSteps[0] is step 1, and step n shifts by n up and then by n down.
      if (!RunTradeSettings.ParameterShiftSteps[step - 1]) continue;
      for (int32_t direction : {1, -1}) {
        const char* way = direction > 0 ? "Up" : "Down";
        char text[200];
        std::snprintf(text, sizeof text, "Parameter Shift %d %s - Getting Trades", step, way);
        Report(PROGRESS_STATUS_LINE, text);
        ClearDayTradeStore();
        ResetCombinationWork(holdings_.results);
        PassSums sums;
        bool abandoned = false;
        int32_t number = 0;
        for (AnalysisSystem& s : systems_) {
          ++number;
          PassTexts texts = PrepareTexts(s);
          ReportSystem(s, number, texts);
          std::string error;
          // A strategy ident is shifted through its strategy strings, any other through rule
          // markers in the texts. A nonzero answer means the shift cannot be applied, and error
          // holds why.
          const int shifted =
              IsStrategyIdent(s.StrategyIdent)
                  ? VerifyStrategyStrings(texts.Entry, texts.Exit, step * direction, error, s.StrategyIdent)
                  : VerifyEmbeddedRuleMarkers(texts.Entry, texts.Exit, step * direction, error);
          if (shifted != 0) {
            std::snprintf(text, sizeof text, "Warning in Shift %d %s: ", step, way);
            LogEvent(EVENT_INFO, text + error);
            abandoned = true;
            break;
          }
          Report(PROGRESS_ENTRY_TEXT, texts.Entry);
          Report(PROGRESS_EXIT_TEXT, texts.Exit);
          const int answer = RunPass(s, texts, sums);
          if (answer == -1) {
            std::snprintf(text, sizeof text, "Error in Shift %d %s: ", step, way);
            LogEvent(EVENT_INFO, text + holdings_.controller.ErrorText);
            // A failed pass still moves progress on by its symbols plus 1000.
            Advance(static_cast<int32_t>(s.Symbols.size()) + 1000);
            abandoned = true;
            break;
          }
          if (answer != 0) return 1;
        }
        if (abandoned) {
          // With ParameterShiftUpAndDown, a failed direction ends the step, so a failed up skips
          // the down. Otherwise the other direction still runs.
          if (RunTradeSettings.ParameterShiftUpAndDown) break;
          continue;
        }
        (void)RemoveTradesFromTotals(holdings_.results, sums.ReturnSum, sums.ReturnSquareSum, sums.TradeCount);
        // Index 21, all trades, is never reached: re-runs write rows only for sizes.
        for (int index = 0; index <= 20; ++index) {
          if (!FlagSet(index)) continue;
          const int32_t size = SizeOfIndex(index, settings_);
          std::snprintf(text, sizeof text, "Parameter Shift %d %s - Reports for Port %d", step, way, size);
          Report(PROGRESS_STATUS_LINE, text);
          ShiftResult entry{};
          // The year carries the direction and the month the step, so shift 3 down gives year -1
          // and month 3.
          if (ReRunRows({REPORT_SHIFT_FIXED, direction, step, size}, REPORT_SHIFT_VARIABLE, entry) != 0) return 1;
        }
      }
    }
    return 0;
  }

  // The Alternate Data re-runs: each used set of the OneClick setup, every system on the set's
  // symbols and over the set's own period, with "$cursector" and the system's own quoted sector
  // name standing for the set's sector. A set whose sector is gone (its symbol load logged that)
  // or whose pass fails is left without rows.
  int RunAlternates() {
    if (!oneClick_) return 0;
    for (int32_t n = 1; n <= kAlternateDataSets; ++n) {
      const AltEvaluation& set = oneClick_->alt[n - 1];
      if (set.use == 0) continue;
      Report(PROGRESS_STATUS_LINE, Formatted(kAnalysisAlternateGettingTradesText, n));
      ClearDayTradeStore();
      ResetCombinationWork(holdings_.results);
      std::string sector = "All Securities";
      if (set.pgp != 0 && !SecuritiesSectorName(set.pgp, sector, nullptr)) continue;
      DayNumber first = set.beg, last = set.end;
      if (ClampToPrices(first, last) != 0) {
        LogEvent(EVENT_INFO, AlternateError(n, kRunDatesInvalidText));
        continue;
      }
      // The set's period replaces the run's dates from here on. Every later set sets its own
      // before its pass.
      first_ = first;
      last_ = last;
      if (!request_.Nested) ReportPeriod();
      (void)holdings_.SetRunDays(first_, last_);
      std::vector<SymbolWork*> symbols;
      for (auto& entry : alternates_[static_cast<size_t>(n - 1)]) symbols.push_back(entry.get());
      PassSums sums;
      bool abandoned = false;
      for (AnalysisSystem& s : systems_) {
        const PassTexts texts = PrepareTexts(s, &sector);
        Report(PROGRESS_DETAIL2, sector);
        ReportTexts(texts);
        const int answer = RunPass(s, texts, sums, symbols, sector);
        if (answer == -1) {
          LogEvent(EVENT_INFO, AlternateError(n, holdings_.controller.ErrorText));
          abandoned = true;
          break;
        }
        if (answer != 0) return 1;
      }
      // The prices read for the set's symbols are given back, whether or not the pass completed. A
      // stop returns before this point.
      for (SymbolWork* symbol : symbols) ReleaseHeldPrices(*symbol);
      if (abandoned) continue;
      (void)RemoveTradesFromTotals(holdings_.results, sums.ReturnSum, sums.ReturnSquareSum, sums.TradeCount);
      for (int index = 0; index <= 20; ++index) {
        if (!FlagSet(index)) continue;
        const int32_t size = SizeOfIndex(index, settings_);
        char text[200];
        std::snprintf(text, sizeof text, kAnalysisAlternateReportsText, n, size);
        Report(PROGRESS_STATUS_LINE, text);
        AlternateResult entry{};
        CopyFixedText(entry.Sector, sector);
        // The row records the period actually used, after clamping to the price store.
        entry.BegDate = first_;
        entry.EndDate = last_;
        if (ReRunRows({REPORT_ALTERNATE_FIXED, 0, n, size}, REPORT_ALTERNATE_VARIABLE, entry) != 0) return 1;
      }
    }
    return 0;
  }

  static std::string AlternateError(int32_t n, const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, kAnalysisAlternateErrorText, n, "");
    return head + text;
  }

  // The results rows of one re-run and one portfolio size: the re-run's measures under fixed and
  // under variable sizing with the average annual return of a Monte Carlo simulation on them, as
  // the fixed report of `key` and as `variableReport` (shifts: 31 and 32, year +1 up, -1 down,
  // month the step; Alternate Data: 33 and 34, month the set; port the size).
  template <typename Entry>
  int ReRunRows(ReportRowKey key, int32_t variableReport, Entry& entry) {
    const int32_t size = key.port;
    // The trades report is built once per size and shared by both sizings' Monte Carlo runs. Its
    // answer is not checked.
    TradesReportRequest tradesAsk = TradesAsk(size);
    tradesAsk.Rerun = 1;
    ReportRecord trades{};
    std::string error;
    (void)BuildTradesReport(tradesAsk, trades, &error);
    // fixed runs from 1 to 0, so fixed sizing comes first and variable sizing second.
    for (int fixed = 1; fixed >= 0; --fixed) {
      EquityReportRequest ask = EquityAsk(size, fixed);
      // The equity report is built only for the measures it returns in equity.
      ask.NoOutput = 1;
      ReportRecord equity{};
      (void)BuildEquityReports(ask, equity, &error);
      if (PausedOrStopped()) return 1;
      entry.AvgAnnReturn = equity.AvgAnnReturn;
      entry.CpdAnnReturn = equity.CpdAnnReturn;
      entry.MaxDrawDPctU = equity.MaxDrawDPctU;
      entry.SharpeRatio = equity.SharpeRatio;
      entry.PctProfitable = equity.PctProfitable;
      TableHandle temp;
      if (TakeOneClickTempFolder(temp) != 0) return 1;
      if (PausedOrStopped()) {
        EmptyOneClickTempFolder(temp);
        return 1;
      }
      MonteCarloSummary summary{};
      MonteCarloRequest mc;
      mc.Handle = &temp;
      mc.PortfolioSize = size;
      mc.FixedSizing = fixed;
      mc.Settings = &RunTradeSettings;
      mc.Summary = &summary;
      mc.NoRows = 1;
      mc.Report = &trades;
      mc.RunSettings = settingsRecord_.get();
      const int failed = RunMonteCarlo(mc, &error);
      // The temp folder is emptied whether the simulation failed or not.
      EmptyOneClickTempFolder(temp);
      if (failed != 0) return ReportFailed(kMonteCarloRunErrorText);
      entry.MCAvgAnnReturn = summary.AvgAnnReturn;
      std::string text;
      // Alternate Data rows carry the sector and dates, so they use the named row form.
      if constexpr (std::is_same_v<Entry, AlternateResult>) {
        WriteNamedStatsRow(entry, text);
      } else {
        WriteStatsRow(entry, text);
      }
      // The stored result of a re-run row is not checked: a row that cannot be stored is missing.
      (void)InsertReportRow(&handle_, {fixed ? key.report : variableReport, key.year, key.month, size}, text, &error);
    }
    // 50 per size and re-run, as AddReRunsToProgressTotal counts it.
    Advance(50);
    return 0;
  }

  std::string_view DayFlags() const {
    return std::string_view(holdings_.daysWithData.data(), holdings_.daysWithData.size());
  }

  // The trades report of a size over the whole analysed range, with the run's baseline sums.
  TradesReportRequest TradesAsk(int32_t size) {
    TradesReportRequest ask;
    ask.FirstIndex = 0;
    // Day indexes count from first_, so a 251-day range has LastIndex 250.
    ask.LastIndex = last_ - first_;
    ask.PortfolioSize = size;
    ask.Handle = &handle_;
    ask.FirstDay = first_;
    ask.LastDay = last_;
    ask.DayFlags = DayFlags();
    ask.NoSymbolReuse = noSymbolReuse_;
    ask.MaxPerSystem = maxPerSystem_;
    ask.CandidateSum = randomSum_;
    ask.CandidateSumSquares = randomSumSquares_;
    ask.CandidateCount = randomCount_;
    return ask;
  }

  // The equity report of a size and sizing over the whole analysed range.
  EquityReportRequest EquityAsk(int32_t size, int fixed) {
    EquityReportRequest ask;
    ask.FirstDayIndex = 0;
    ask.LastDayIndex = last_ - first_;
    ask.PortfolioSize = size;
    ask.Handle = &handle_;
    ask.FixedSizing = fixed;
    ask.FirstDay = first_;
    ask.LastDay = last_;
    ask.DayFlags = DayFlags();
    ask.OnePositionPerSymbol = noSymbolReuse_;
    ask.PositionsPerSystem = maxPerSystem_;
    ask.RandomSum = randomSum_;
    ask.RandomSumSquares = randomSumSquares_;
    ask.RandomCount = randomCount_;
    return ask;
  }

  int WriteReports() {
    // SafeDivide keeps a zero movement sum from dividing. A measure of 30 over a movement of 120
    // gives 25.
    pctOfPerfect_ = 100 * SafeDivide(measure2Sum_, movementSum_);
    if (PausedOrStopped()) return 1;
    {
      // A "working" file marks the folder as under construction, and Finish removes it before the
      // swap.
      FilePtr marker = OpenFileShared(workFolder_ + "working", "w", ShareMode::DenyAll);
      if (marker) std::fputs("1", marker.get());
      DatabaseLockGuard lock;
      // Both tables must exist before dta is opened on its own handle and before trades go into
      // dtl.
      if (EnsureTable(&handle_, TABLE_DTL) != 0 || EnsureTable(&handle_, TABLE_DTA) != 0) {
        return Fail(Formatted(kAnalysisDetailTradesErrorText, std::string("tables")));
      }
    }
    // All trades comes first, so its MaxPos is known for the by-year and by-month passes of every
    // size.
    std::vector<int> order{kAllTradesIndex};
    for (int i = 0; i <= 20; ++i) order.push_back(i);
    // The trade reports write a row for every size, year and month: dta stays open on a handle
    // of its own for them, rather than being opened and closed again for each row. Nothing else
    // uses the new analysis's folder while the run builds it.
    int32_t allTradesPositions = 0;
    const int32_t lastIndex = last_ - first_;
    OpenReportTable rows(workFolder_);
    // Pass 0 is the summary, pass 1 by year and pass 2 by month; each goes over every chosen size.
    for (int pass = 0; pass < 3; ++pass) {
      if (pass == 1) NotifyProgressStatus(kAnalysisByYearStatusText);
      for (int index : order) {
        if (!FlagSet(index)) continue;
        const int32_t size = SizeOfIndex(index, settings_);
        static const char* kTexts[] = {"Calculating Trades Report: Portfolio Size %d",
                                       "Calculating Trades Report By Year: Portfolio Size %d",
                                       "Calculating Trades Report By Month: Portfolio Size %d"};
        Report(PROGRESS_STATUS_LINE, Formatted(kTexts[pass], size));
        TradesReportRequest ask = TradesAsk(size);
        // When dta could not be held open, the rows go through handle_ instead.
        if (rows.open) ask.Handle = &rows.handle;
        ask.ByYear = pass == 1;
        ask.ByMonth = pass == 2;
        if (pass == 0) {
          ask.PctOfPerfect = pctOfPerfect_;
        } else {
          // The by-year and by-month reports take no baseline.
          ask.CandidateSum = ask.CandidateSumSquares = 0;
          ask.CandidateCount = 0;
          ask.AllTradesPositions = allTradesPositions;
        }
        ReportRecord report{};
        std::string error;
        if (BuildTradesReport(ask, report, &error) != 0) {
          return ReportFailed(Formatted(pass == 0 ? kAnalysisPointsErrorText : kAnalysisPointsByYearErrorText, error));
        }
        // All trades has index 21 and comes first in order, so this is set during pass 0, before
        // passes 1 and 2 read it.
        if (pass == 0 && index == kAllTradesIndex) allTradesPositions = static_cast<int32_t>(report.MaxPos);
        if (PausedOrStopped()) return 1;
        Advance(50);
      }
    }
    // dta is closed before the equity reports, which write through handle_.
    rows.Close();
    for (int index = 0; index <= 20; ++index) {
      if (!FlagSet(index)) continue;
      const int32_t size = SizeOfIndex(index, settings_);
      Report(PROGRESS_STATUS_LINE, Formatted("Calculating Equity Reports: Portfolio Size %d", size));
      for (int fixed = 1; fixed >= 0; --fixed) {
        EquityReportRequest ask = EquityAsk(size, fixed);
        ask.PctOfPerfect = pctOfPerfect_;
        ReportRecord report{};
        std::string error;
        if (BuildEquityReports(ask, report, &error) != 0) {
          return ReportFailed(Formatted(fixed ? kAnalysisEquityFixedErrorText : kAnalysisEquityVariableErrorText, error));
        }
        if (PausedOrStopped()) return 1;
      }
      Advance(50);
    }
    Report(PROGRESS_STATUS_LINE, "Entering Detail Trades.");
    {
      std::string error;
      // This covers every day slot from 0 to last_ - first_.
      if (StoreDetailTrades(0, lastIndex, &handle_, &error) != 0) {
        return ReportFailed(Formatted(kAnalysisDetailTradesErrorText, error));
      }
    }
    if (PausedOrStopped()) return 1;
    Advance(50);
    // The settings record written here is kept for the Monte Carlo runs of the shift and Alternate
    // Data re-runs that follow.
    if (WriteSettingsRows() != 0) return 1;
    Advance(100);
    for (int index = 0; index <= 20; ++index) {
      if (!FlagSet(index)) continue;
      if (PausedOrStopped()) return 1;
      const int32_t size = SizeOfIndex(index, settings_);
      Report(PROGRESS_STATUS_LINE, Formatted("Running Monte Carlo Simulations: Portfolio Size %d", size));
      // Fixed sizing is simulated before variable sizing for each size.
      for (int fixed = 1; fixed >= 0; --fixed) {
        MonteCarloRequest ask;
        ask.Handle = &handle_;
        ask.PortfolioSize = size;
        ask.FixedSizing = fixed;
        ask.Settings = &RunTradeSettings;
        std::string error;
        if (RunMonteCarlo(ask, &error) != 0) return ReportFailed(kMonteCarloRunErrorText);
        if (fixed) {
          Advance(50);
          if (PausedOrStopped()) return 1;
        }
      }
      Advance(100);
    }
    return 0;
  }

  int WriteSettingsRows() {
    settingsRecord_ = std::make_unique<RunSettingsRecord>();
    RunSettingsRecord* settings = settingsRecord_.get();
    std::memset(settings, 0, sizeof *settings);
    FillRunSettingsRecord(RunTradeSettings, *settings);
    // This encoding differs from longShortMode_: both give 2, shorts only 0, and longs only 1.
    settings->Positions = longShortMode_ == 2 ? 2 : longShortMode_ == 1 ? 0 : 1;
    const bool several = SeveralSystems();
    CopyFixedText(settings->Sector,
                  several || systems_.empty() ? std::string("(multiple)") : systems_.back().SectorName);
    settings->SymbolCount = totalSymbols_;
    settings->FirstDay = first_;
    settings->LastDay = last_;
    CopyFixedText(settings->BenchmarkSymbol, std::string_view(FixedText(RunTradeSettings.BenchmarkSymbol)));
    settings->HasLeadUpDays = 1;
    settings->LeadUpDays = RunTradeSettings.LeadUpDays;
    settings->UseFirstTrade = row_->use_first[0] == 'Y' ? 1 : 0;
    settings->UseLastTrade = row_->use_last[0] == 'Y' ? 1 : 0;
    CopyFixedText(settings->EntryFormula, several ? std::string_view("(multiple)") : FixedText(row_->entry_string));
    CopyFixedText(settings->ExitFormula, several ? std::string_view("(multiple)") : FixedText(row_->exit_string));
    settings->RunDate = runDate_;
    settings->RunTime = runTime_;
    std::string text, error;
    WriteSettingsRow(*settings, text);
    if (InsertReportRow(&handle_, {REPORT_RUN_SETTINGS, 0, 0, 0}, text, &error) != 0) {
      return Fail(Formatted(kAnalysisSettingsErrorText, error));
    }
    char sizes[80];
    // The flag string and the custom size become one text: flags "11" and custom 50 give "11,50".
    std::snprintf(sizes, sizeof sizes, "%s,%d", RunTradeSettings.PortfolioSizeFlags,
                  RunTradeSettings.CustomPortfolioSize);
    if (InsertReportRow(&handle_, {REPORT_PORTFOLIO_SIZES, 0, 0, 0}, sizes, &error) != 0) {
      return Fail(Formatted(kAnalysisSizesErrorText, error));
    }
    WriteTradeSettingsText(RunTradeSettings, text);
    if (InsertReportRow(&handle_, {REPORT_TRADE_SETTINGS, 0, 0, 0}, text, &error) != 0) {
      return Fail(Formatted(kAnalysisConfigurationsErrorText, error));
    }
    return 0;
  }

  // The new analysis takes the place of the old one.
  int Finish() {
    {
      DatabaseLockGuard lock;
      std::error_code ignored;
      // The order is marker, old folder, then rename. A failure partway leaves workFolder_ set, so
      // the destructor deletes the new folder as well.
      std::filesystem::remove(workFolder_ + "working", ignored);
      if (DeleteFolderAndFiles(folder_) != 0) return Fail(Formatted(kAnalysisPriorFilesText, row_->ident));
      std::string base = folder_;
      while (!base.empty() && base.back() == '/') base.pop_back();
      std::error_code error;
      std::filesystem::rename(workFolder_, base, error);
      if (error) return Fail(Formatted(kAnalysisPriorFilesText, row_->ident));
      // The name is cleared so the destructor leaves the renamed folder alone.
      workFolder_.clear();
    }
    NotifyFinished();
    // The progress position is set back to 1 once the work is done.
    Report(PROGRESS_POSITION, "", 1);
    Report(PROGRESS_STATUS_LINE, "Freeing memory...");
    return 0;
  }

  DetailedAnalysisRequest request_;
  RunHoldings holdings_;
  PassFiling filing_;
  TradeSettings settings_{};
  std::unique_ptr<CombinationResult> row_;
  std::unique_ptr<RunSettingsRecord> settingsRecord_;
  std::unique_ptr<OneClickSetup> oneClick_;
  AlternateSymbolLists alternates_;
  std::vector<AnalysisSystem> systems_;
  std::string folder_, workFolder_;
  TableHandle handle_;
  DayNumber first_ = 0, last_ = 0;
  int32_t runDate_ = 0, runTime_ = 0;
  int32_t progressTotal_ = 0, position_ = 0;
  int32_t longShortMode_ = 0, noSymbolReuse_ = 0, maxPerSystem_ = 0, totalSymbols_ = 0;
  double measure2Sum_ = 0, movementSum_ = 0, pctOfPerfect_ = 0;
  double randomSum_ = 0, randomSumSquares_ = 0;
  int32_t randomCount_ = 0;
};

}  // namespace

void SetDetailedAnalysisNotices(DetailedAnalysisNotices notices) {
  std::lock_guard<std::mutex> lock(NoticesLock);
  // The whole set of callbacks is replaced in one step under the lock.
  Notices = std::move(notices);
}

DetailedAnalysisNotices GetDetailedAnalysisNotices() {
  std::lock_guard<std::mutex> lock(NoticesLock);
  // This returns a copy, so the caller holds the callbacks as they were at the call.
  return Notices;
}

int RunDetailedAnalysisRequest(const DetailedAnalysisRequest& request) {
  // This marks the combination under analysis for the length of the run, and it is set back to 0
  // afterwards.
  AnalysisCombinationIdent = request.CombinationIdent;
  const TradeSettings saved = RunTradeSettings;
  // The run uses the current Trade Settings. The earlier ones come back only for a nested run, so
  // a top-level run leaves its own settings in RunTradeSettings.
  RunTradeSettings = CurrentTradeSettings;
  // The best and worst trades to take out, as the Results Database holds them now (a text).
  std::string removeBestWorst;
  // The current value stays when the setting cannot be read.
  if (GetSettingString(&ResultsDb, TradeSettingNumber("RemoveBestWorstTrades"), 0, &removeBestWorst) == 0) {
    RunTradeSettings.RemoveBestWorstTrades = ParseClampedInt(removeBestWorst);
  }
  int answer = 1;
  int32_t kind = 0;
  {
    // The scope makes the destructor free workers, folders and symbols before the listing notice
    // and "Done.".
    auto run = std::make_unique<DetailedAnalysisRun>(request);
    answer = run->Run();
    // This is read while the run object, and so row_, still exists.
    kind = run->ListingKind();
  }
  if (request.Nested) RunTradeSettings = saved;
  AnalysisCombinationIdent = 0;
  if (request.OpenListing) NotifyOpenListing(request.CombinationIdent, kind);
  if (!request.Nested) Report(PROGRESS_STATUS_LINE, "Done.");
  return answer;
}

void RunDetailedAnalysis() {
  auto* job = static_cast<const AnalysisJobRequest*>(CurrentJobRequest.load());
  if (job) {
    DetailedAnalysisRequest request;
    request.CombinationIdent = job->combinationIdent;
    request.ShortSide = job->shortSide;
    request.OpenListing = job->oneClickQueued;
    // Success needs both an answer of 0 and no failure recorded during the run.
    if (RunDetailedAnalysisRequest(request) == 0 && !JobFailed) JobSucceeded = 1;
  } else {
    FailJob("No Detailed Analysis request.");
  }
  // This is set on both paths, so anything waiting on the job is released.
  JobDoneEvent.Set();
}

}  // namespace mv
