#include "oneclick/OneClickUpkeep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include <unistd.h>

#include "analysis/NestedAnalysis.h"
#include "core/AppState.h"
#include "core/Clock.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "net/Email.h"
#include "oneclick/OneClickScoring.h"
#include "oneclick/OneClickSetups.h"
#include "run/MultiSystemRun.h"
#include "run/NestedRun.h"
#include "run/OneClickPeriods.h"
#include "run/OneClickTradeFiles.h"
#include "run/ResultsLoop.h"
#include "run/SearchRun.h"
#include "run/SymbolEvaluation.h"
#include "run/SymbolLists.h"
#include "run/TradeReturns.h"
#include "run/TradeSettings.h"
#include "setups/Strategies.h"

namespace mv {

namespace {

constexpr int kMulNameTag = 0;   // mul "key": UPPER(name)
constexpr int kMulIdentTag = 1;  // mul "key1": ident
constexpr int kStrIdentTag = 1;  // str "key1": ident
constexpr int kItrIdentTag = 0;  // itr "key": ident
constexpr int kMu2KeyTag = 0;    // mu2 "key": ident + seq

std::string Printf(const char* format, auto... values) {
  char text[1024];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::unique_ptr<CombinationResult> ZeroedRow() {
  auto row = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
  return row;
}

void FreeMemos(CombinationResult& row) {
  for (char** text : {&row.entryText, &row.exitText, &row.rankText, &row.conditionsText}) {
    FreeTracked(*text);
    *text = nullptr;
  }
}

bool SameScore(double a, double b) { return std::round(a * 100000) == std::round(b * 100000); }

// The mul row of that name; 0 when found.
int ReadSystem(const std::string& name, MultiSystemSetup& system) {
  system = MultiSystemSetup{};
  CopyFixedText(system.name, name);
  LockedLocalHandle local(&SystemDb);
  std::string ignored;
  return cbchain(nullptr, local.get(), &system, nullptr, kMulNameTag, &ignored);
}

int WriteSystemGrade(int32_t ident, double grade) {
  LockedLocalHandle local(&SystemDb);
  MultiSystemSetup system{};
  system.ident = ident;
  std::string ignored;
  if (cbchain(nullptr, local.get(), &system, nullptr, kMulIdentTag, &ignored) != 0) return 1;
  system.grade = grade;
  return cbupdate(nullptr, local.get(), &system, nullptr, kMulIdentTag, &ignored);
}

// The whole stored row with its memos; null when missing.
std::unique_ptr<CombinationResult> ReadRow(int32_t ident) {
  auto row = ZeroedRow();
  row->ident = ident;
  {
    LockedLocalHandle local(&ResultsDb);
    std::string ignored;
    if (cbchain(nullptr, local.get(), row.get(), nullptr, kItrIdentTag, &ignored) != 0) return nullptr;
  }
  row->entryText = row->exitText = row->rankText = row->conditionsText = nullptr;
  DatabaseLockGuard lock;
  if (ReadResultMemos(&ResultsDb, row.get(), 0) != 0) return nullptr;
  return row;
}

int DeleteRow(int32_t ident) {
  auto row = ZeroedRow();
  row->ident = ident;
  LockedLocalHandle local(&ResultsDb);
  std::string ignored;
  return cbdelete(nullptr, local.get(), row.get(), kItrIdentTag, &ignored);
}

// Writes the row (memos from its heap texts) as a new row or over row `ident`.
int StoreRow(CombinationResult& row, bool insert, std::string& error) {
  LockedLocalHandle local(&ResultsDb);
  const int rc = insert ? cbinsert(nullptr, local.get(), &row, &error)
                        : cbupdate(nullptr, local.get(), &row, nullptr, kItrIdentTag, &error);
  FreeMemos(row);
  return rc;
}

// The measure-2 return of a trade (net percent, leverage on), as the scoring sums it.
double Measure2Return(const TradeRecord& trade) {
  return ComputeTradeReturnPercent(RunTradeSettings, trade.Detail, 0, 1, 1, RETURN_NET_PERCENT, LEVERAGE_ON, 0);
}

void SetPriorityKey(TradeRecord& trade, int32_t priority) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", std::clamp(priority, 0, 999));
  std::memcpy(trade.SortKey, digits, 3);
}

// Whether a member trade file holds nothing: its first 25 bytes are blanks.
bool BlankTradeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char head[25];
  if (!file.read(head, sizeof head)) return false;
  return std::all_of(std::begin(head), std::end(head), [](char c) { return c == ' '; });
}

// A member's trades as its trade file holds them, read once for every place an enhancement
// tries: the header's totals, and each trade on its slot with the member's priority in its sort
// key and its measure-2 return.
struct MemberTrades {
  TradeFileHeader totals;
  struct Entry {
    int32_t slot;
    double measure2;
    std::unique_ptr<TradeRecord> trade;
  };
  std::vector<Entry> entries;
};

MemberTrades ReadMemberTrades(int32_t setupIdent, const MultiSystemMember& member, DayNumber baseDay) {
  MemberTrades read;
  const std::string path = MemberTradeFilePath(setupIdent, member.str_ident, member.pgp_ident);
  if (BlankTradeFile(path)) return read;
  const TradeFileRead outcome =
      ReadTradeFile(path, baseDay, read.totals, [&](int32_t slot, std::unique_ptr<TradeRecord> trade) {
        SetPriorityKey(*trade, member.priority);
        const double measure2 = Measure2Return(*trade);
        read.entries.push_back({slot, measure2, std::move(trade)});
      });
  if (outcome == TradeFileRead::Corrupt) ReportCorruptTradeFile(setupIdent);
  return read;
}

// Copies a member's trades into RunDayTradeStore: its totals into `totals`, its measure-2
// returns into `measure2`.
void AddMemberTrades(const MemberTrades& member, TradeFileHeader& totals, double& measure2) {
  totals.RandomSum += member.totals.RandomSum;
  totals.RandomSumSquares += member.totals.RandomSumSquares;
  totals.RandomCount += member.totals.RandomCount;
  totals.MovementSum += member.totals.MovementSum;
  for (const MemberTrades::Entry& entry : member.entries) {
    measure2 += entry.measure2;
    (void)RunDayTradeStore.StoreTrade(entry.slot, *entry.trade);
  }
}

// Copies the candidate's trades (slots 0 to 10,000 of `saved`) into RunDayTradeStore with the
// priority in their sort keys; the saved records lose their portfolio flags and keep "000".
double LoadCandidateTrades(DayTradeStore& saved, int32_t priority) {
  double measure2 = 0;
  for (int32_t slot = saved.NextSlot(0); slot < kTradeFileSlotCount; slot = saved.NextSlot(slot + 1)) {
    DaySlot* day = saved.Slot(slot);
    for (auto& trade : day->trades) {
      ClearTradePortfolioFlags(*trade);
      TradeRecord copy = *trade;
      SetPriorityKey(copy, priority);
      measure2 += Measure2Return(copy);
      (void)RunDayTradeStore.StoreTrade(slot, copy);
      SetPriorityKey(*trade, 0);
    }
  }
  return measure2;
}

// The strategy row of a member from the candidate's texts.
void FillStrategyTexts(StrategySetup& strategy, const CombinationResult& candidate) {
  CopyFixedText(strategy.entry_str, FixedText(candidate.entry_string));
  CopyFixedText(strategy.exit_str, FixedText(candidate.exit_string));
  CopyFixedText(strategy.rank, FixedText(candidate.rank));
  CopyFixedText(strategy.conditions, FixedText(candidate.conditions));
}

// A strategy's texts as the system tells its members apart: trailing blanks dropped, letter case
// folded.
std::string MemberKey(std::string_view entry, std::string_view exit, std::string_view rank,
                      std::string_view conditions) {
  std::string key;
  for (std::string_view part : {entry, exit, rank, conditions}) {
    key += ToUpperAscii(TrimBlanksRight(part));
    key += '\t';
  }
  return key;
}

// Whether one of `members` trades the candidate already: the same texts on the same sector and
// side. Such a candidate would only repeat the member's trades in the system.
bool IsMemberAlready(const std::vector<MultiSystemMember>& members, const CombinationResult& candidate,
                     int32_t shortSide) {
  const std::string key = MemberKey(FixedText(candidate.entry_string), FixedText(candidate.exit_string),
                                    FixedText(candidate.rank), FixedText(candidate.conditions));
  const int32_t side = shortSide ? 1 : 0;
  LockedLocalHandle local(&SystemDb);
  for (const MultiSystemMember& m : members) {
    if (m.pgp_ident != candidate.pgp_ident || m.ls != side) continue;
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(static_cast<void*>(strategy.get()), 0, sizeof *strategy);
    strategy->ident = m.str_ident;
    std::string ignored;
    if (cbchain(nullptr, local.get(), strategy.get(), nullptr, kStrIdentTag, &ignored) != 0) continue;
    if (MemberKey(FixedText(strategy->entry_str), FixedText(strategy->exit_str), FixedText(strategy->rank),
                  FixedText(strategy->conditions)) == key) {
      return true;
    }
  }
  return false;
}

// Resets the setup's search clock: setting 324 of its run database and the job's own count of
// it, from which the search writes the setting again at every round.
std::mutex SearchClockLock;
void RestartSearchClock(TableHandle* runDb, int32_t setupIdent) {
  if (!runDb) return;
  std::lock_guard<std::mutex> hold(SearchClockLock);
  (void)PutSettingInt(runDb, SETTING_ONECLICK_IDLE_SECONDS, setupIdent, 0);
  std::lock_guard<std::mutex> elapsed(RunElapsedLock);
  RunElapsedMs = 0;
}

// Scores what RunDayTradeStore holds as the system: the offer's request (setup, fields, days,
// settings number, side) with the system's row, totals and score lines in place of the
// candidate's. The system has no pool of its own: it is scored without robustness passes.
double ScoreSystem(const EnhanceRequest& request, const CombinationResult& systemRow, const TradeFileHeader& sums,
                   double measure2, std::vector<std::string>& lines, int& error) {
  OneClickScoreRequest score = request;
  score.Candidate = &systemRow;
  score.SetupName = FixedText(request.Setup->name);
  score.Context = nullptr;
  score.ScoreLines = &lines;
  score.MaxPositions = request.Setup->maxpos;
  score.RandomSum = sums.RandomSum;
  score.RandomSumSquares = sums.RandomSumSquares;
  score.RandomCount = sums.RandomCount;
  score.MultiSystem = 1;
  score.Measure2Sum = measure2;
  score.MovementSum = sums.MovementSum;
  return GetOneClickScore(score, error);
}

// A nested re-run of the system as the stored combination `rowIdent` over `first` to `last`.
MultiSystemJob SystemRerun(const OneClickSetup& setup, int32_t systemIdent, int32_t rowIdent, const std::string& name,
                           DayNumber first, DayNumber last) {
  MultiSystemJob job;
  job.Job.name = name;
  job.Job.setupKind = 2;
  job.Job.setupIdent = systemIdent;
  job.Job.sectorIdent = -1;
  job.Job.utilization = 100;
  job.RerunIdent = rowIdent;
  job.PricesInMemory = 1;
  job.FirstDay = first;
  job.LastDay = last;
  job.OneClick = 1;
  job.Setup = &setup;
  return job;
}

// Steps of a change that must happen together. Each step done leaves how to take it back;
// TakeBack takes them back newest first (a step that cannot be taken back is logged), Keep
// forgets them once every step is done and runs what was left for then (removing backups).
class ChangeSteps {
 public:
  ChangeSteps() = default;
  ChangeSteps(const ChangeSteps&) = delete;
  ChangeSteps& operator=(const ChangeSteps&) = delete;
  ~ChangeSteps() { TakeBack(); }

  void Done(std::function<int()> undo) { undo_.push_back(std::move(undo)); }
  // Runs once the whole change is kept: a backup to remove.
  void OnKeep(std::function<void()> last) { onKeep_.push_back(std::move(last)); }
  void Keep() {
    undo_.clear();
    for (auto& last : onKeep_) last();
    onKeep_.clear();
  }
  void TakeBack() {
    for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) {
      if ((*step)() != 0) LogEvent(EVENT_ERROR, "A step of a Multi-System change could not be taken back.");
    }
    undo_.clear();
    onKeep_.clear();
  }

 private:
  std::vector<std::function<int()>> undo_;
  std::vector<std::function<void()>> onKeep_;
};

// Rewrites every field of the row found by `tag` (the row's own key values). 0 when stored.
template <class Record>
int UpdateByIdent(const Record& row, int tag, std::string& error) {
  auto copy = std::make_unique<Record>(row);
  LockedLocalHandle local(&SystemDb);
  return cbupdate(nullptr, local.get(), copy.get(), nullptr, tag, &error);
}

template <class Record>
int DeleteByIdent(int32_t ident, int tag) {
  auto row = std::make_unique<Record>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
  row->ident = ident;
  LockedLocalHandle local(&SystemDb);
  std::string ignored;
  return cbdelete(nullptr, local.get(), row.get(), tag, &ignored);
}

int DeleteMember(const MultiSystemMember& member) {
  MultiSystemMember key{};
  key.ident = member.ident;
  key.seq = member.seq;
  LockedLocalHandle local(&SystemDb);
  std::string ignored;
  return cbdelete(nullptr, local.get(), &key, kMu2KeyTag, &ignored);
}

// Writes the member trade file of (strategy, sector) from the candidate's trades in the store as a
// step of `steps`: a file already at that path is first kept under a second name (a hard link in
// the same folder), so that taking the step back puts it back whole; without one, taking it back
// removes the new file. 0 when written; 1 with the message in `error`.
int WriteMemberFile(ChangeSteps& steps, int32_t setupIdent, int32_t strategyIdent, int32_t sectorIdent,
                    const EnhanceRequest& request, std::string& error) {
  const std::string path = MemberTradeFilePath(setupIdent, strategyIdent, sectorIdent);
  const std::string backup = path + ".old";
  std::error_code ec;
  std::filesystem::remove(backup, ec);
  const bool had = std::filesystem::is_regular_file(path, ec);
  if (had && ::link(path.c_str(), backup.c_str()) != 0) {
    error = Printf("Unable to write to file %s", backup.c_str());
    return 1;
  }
  if (StoreOneClickTrades(setupIdent, strategyIdent, sectorIdent, 0, error, request.RandomSum,
                          request.RandomSumSquares, request.RandomCount, 0, request.MovementSum) != 0) {
    if (had) ::unlink(backup.c_str());
    return 1;
  }
  if (had) {
    steps.Done([path, backup] { return ::rename(backup.c_str(), path.c_str()) == 0 ? 0 : 1; });
    steps.OnKeep([backup] { ::unlink(backup.c_str()); });
  } else {
    steps.Done([path] { return ::unlink(path.c_str()) == 0 ? 0 : 1; });
  }
  return 0;
}

}  // namespace

std::string OneClickSystemName(std::string_view setupName, int32_t term) {
  return std::string(term ? kTradeManagedMultiSystemPrefix : kOneClickMultiSystemPrefix) + std::string(setupName);
}

int32_t NextFreeMemberSeq(int32_t setupIdent) {
  std::set<int32_t> used;
  for (const MultiSystemMember& m : ReadMultiSystemMembers(setupIdent)) used.insert(m.seq);
  int32_t seq = 0;
  while (used.count(seq)) ++seq;
  return seq;
}

int32_t NextMemberPriority(std::vector<int32_t> priorities) {
  std::sort(priorities.begin(), priorities.end());
  int32_t next = 5;
  for (int32_t p : priorities) {
    if (p != next) return next;
    next += 5;
  }
  return next;
}

int32_t NextMemberPriority(int32_t setupIdent) {
  std::vector<int32_t> priorities;
  for (const MultiSystemMember& m : ReadMultiSystemMembers(setupIdent)) priorities.push_back(m.priority);
  return NextMemberPriority(std::move(priorities));
}

std::string MakeSystemStrategyName(std::string_view setupName, int32_t term) {
  std::set<std::string> names;
  {
    DatabaseLockGuard lock;
    StrategySetup row{};
    const int read[] = {FindFieldNumber(TABLE_STR, "name"), -1};
    ForEachTableRow(&SystemDb, TABLE_STR, &row, [&] {
      names.insert(ToUpperAscii(std::string(FixedText(row.name))));
      return true;
    }, read);
  }
  const std::string base = OneClickSystemName(setupName, term);
  for (int32_t n = 1;; ++n) {
    const std::string name = base + " #" + std::to_string(n);
    if (!names.count(ToUpperAscii(name))) return name;
  }
}

int InsertMultiSystemResult(CombinationResult& row, const OneClickSetup& setup,
                            const std::vector<MultiSystemMember>& members, std::string& error) {
  auto fresh = ZeroedRow();
  fresh->str_ident = row.str_ident;
  fresh->pgp_ident = row.pgp_ident;
  if (BuildMultiSystemTexts(*fresh, setup, members, error) != 0) return 1;
  fresh->ident = NextCombinationIdent(nullptr);
  if (fresh->ident == 0) {
    FreeMemos(*fresh);
    error = "Unable to store a new combination ident.";
    return 1;
  }
  row.ident = fresh->ident;
  return StoreRow(*fresh, true, error);
}

int UpdateMultiSystemResult(CombinationResult& row, const OneClickSetup& setup,
                            const std::vector<MultiSystemMember>& members, int32_t ident, std::string& error) {
  if (BuildMultiSystemTexts(row, setup, members, error) != 0) return 1;
  row.ident = ident;
  return StoreRow(row, false, error);
}

int ArchiveMultiSystemResult(const CombinationResult& row, const OneClickSetup& setup, std::string& error) {
  auto copy = ReadRow(row.ident);
  if (!copy) {
    error = Printf(kNoCombinationText, row.ident);
    return 1;
  }
  copy->ident = NextCombinationIdent(nullptr);
  copy->str_ident = setup.ident + kArchivedRowOffset;
  copy->rmv_worst = NextCounter(nullptr, SETTING_ONECLICK_ARCHIVE_COUNTER, setup.ident, &SystemDb);
  if (copy->ident == 0) {
    FreeMemos(*copy);
    error = "Unable to store a new combination ident.";
    return 1;
  }
  return StoreRow(*copy, true, error);
}

int SendOneClickNotice(const OneClickSetup& setup, const std::string& heading, const std::vector<std::string>& lines,
                       const std::string& subject) {
  const std::string path = GetDataFolder() + kNoticeFileName;
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << heading;
    for (const std::string& line : lines) file << line << '\n';
    if (!file.flush()) {
      LogEvent(EVENT_ERROR, Printf("Unable to write to file %s", path.c_str()));
      return 1;
    }
  }
  EmailRequest request = EmailRequestFromSettings(path, subject, std::string(FixedText(setup.address)));
  std::lock_guard<std::mutex> hold(EmailSendMutex);
  return SendEmail(request);
}

namespace {

// The best of the system's scores with the candidate in each place it may take.
struct BestPlace {
  bool scored = false;
  double best = 0;
  size_t place = 0;
  std::vector<std::string> lines;
};

// Scores the system with the candidate in each place it may take: as a new member (`add`), or
// in place of each unlocked member. The candidate's trades, which RunDayTradeStore holds, are
// put aside meanwhile and back after; each member's file is read once, when the first place is
// scored, and every place gets fresh copies of the trades, since the scoring writes into the
// trades it is given.
BestPlace ScoreCandidatePlaces(const EnhanceRequest& request, const std::vector<MultiSystemMember>& members,
                               bool exists, int32_t systemIdent, bool add, int32_t newPriority) {
  const OneClickSetup& setup = *request.Setup;
  const CombinationResult& candidate = *request.Candidate;
  const bool log = request.ShowGradeProgress != 0;
  auto systemRow = ZeroedRow();
  std::memcpy(static_cast<void*>(systemRow.get()), &candidate, sizeof candidate);
  systemRow->entryText = systemRow->exitText = systemRow->rankText = systemRow->conditionsText = nullptr;
  systemRow->str_ident = (exists ? systemIdent : 0) + kMultiSystemRowOffset;
  DayTradeStore saved;
  RunDayTradeStore.Swap(saved);
  BestPlace best;
  const size_t places = add ? 1 : members.size();
  std::vector<MemberTrades> memberTrades;
  for (size_t h = 0; h < places; ++h) {
    if (!add && members[h].locked) continue;
    if (memberTrades.empty()) {
      for (const MultiSystemMember& m : members) {
        memberTrades.push_back(ReadMemberTrades(setup.ident, m, candidate.first_date));
      }
    }
    TradeFileHeader sums;
    double measure2 = 0;
    for (size_t k = 0; k < members.size(); ++k) {
      if (!add && k == h) continue;
      AddMemberTrades(memberTrades[k], sums, measure2);
    }
    measure2 += LoadCandidateTrades(saved, add ? newPriority : members[h].priority);
    sums.RandomSum += request.RandomSum;
    sums.RandomSumSquares += request.RandomSumSquares;
    sums.RandomCount += request.RandomCount;
    sums.MovementSum += request.MovementSum;
    std::vector<std::string> lines;
    int scoreError = 0;
    const double score = ScoreSystem(request, *systemRow, sums, measure2, lines, scoreError);
    if (!add && log) LogEvent(EVENT_INFO, Printf("Score by replacing strategy %ld: %lf", static_cast<long>(h + 1), score));
    if (!best.scored || score > best.best) {
      best.scored = true;
      best.best = score;
      best.place = h;
      best.lines = std::move(lines);
    }
    RunDayTradeStore.Clear();
    if (JobFailed || JobStopRequested) break;
  }

  // The candidate's trades back in the store.
  RunDayTradeStore.Clear();
  RunDayTradeStore.Swap(saved);
  return best;
}

// The change of a Multi-System for a better score: the system (when it is new), the member's
// rules, its mu2 row, its trade file and the system's grade change together or not at all. A
// step that fails takes back every step before it, and the change ends with the failure in
// `error`.
class SystemChange {
 public:
  SystemChange(const EnhanceRequest& request, const std::string& systemName, std::string& error)
      : request_(request), setup_(*request.Setup), candidate_(*request.Candidate), systemName_(systemName),
        error_(error) {}

  // Makes the change; false when a step failed and every step was taken back.
  bool Apply(MultiSystemSetup& system, bool exists, std::vector<MultiSystemMember>& members, bool add,
             const BestPlace& best, int32_t newPriority) {
    if (!exists && !CreateSystem(system)) return false;
    const int32_t sectorIdent = candidate_.pgp_ident;
    std::string formerFile;  // the replaced member's file, removed once the change is kept
    if (add) {
      if (!AddMember(system, members, sectorIdent, newPriority)) return false;
    } else if (!ReplaceMember(members[best.place], sectorIdent, formerFile)) {
      return false;
    }
    if (WriteSystemGrade(system.ident, best.best) != 0) return Failed("the new grade could not be stored.");
    steps_.Keep();
    if (!formerFile.empty()) {
      std::error_code ignored;
      std::filesystem::remove(formerFile, ignored);
    }
    return true;
  }

 private:
  bool Failed(const std::string& text) {
    error_ = text;
    LogEvent(EVENT_ERROR, Printf("The Multi-System '%s' was not changed: %s", systemName_.c_str(), text.c_str()));
    steps_.TakeBack();
    return false;
  }

  // The new system's row.
  bool CreateSystem(MultiSystemSetup& system) {
    system = MultiSystemSetup{};
    CopyFixedText(system.name, systemName_);
    system.ident = NextIdent(nullptr, COUNTER_MULTI_SYSTEM_IDENT, &SystemDb);
    system.symreuse = setup_.symreuse;
    system.maxpos = setup_.maxpos;
    {
      LockedLocalHandle local(&SystemDb);
      if (cbinsert(nullptr, local.get(), &system, &error_) != 0) return Failed(error_);
    }
    const int32_t created = system.ident;
    steps_.Done([created] { return DeleteByIdent<MultiSystemSetup>(created, kMulIdentTag); });
    return true;
  }

  // A new member: its hidden strategy of the candidate's rules, its trade file and its mu2 row.
  bool AddMember(const MultiSystemSetup& system, std::vector<MultiSystemMember>& members, int32_t sectorIdent,
                 int32_t newPriority) {
    StrategySetup* strategy = static_cast<StrategySetup*>(std::calloc(1, sizeof(StrategySetup)));
    std::unique_ptr<StrategySetup, decltype(&std::free)> hold(strategy, &std::free);
    CopyFixedText(strategy->name, MakeSystemStrategyName(FixedText(setup_.name), request_.Term));
    strategy->ident = GetFreeStrategyIdent(nullptr, &SystemDb);
    FillStrategyTexts(*strategy, candidate_);
    strategy->use_first = setup_.use_first;
    strategy->use_last = setup_.use_last;
    strategy->src_ctr = NextCounter(nullptr, COUNTER_STRATEGY_SOURCE, 0, &SystemDb);
    strategy->src_ident = CurrentDatabaseIdentity;
    strategy->hidden = 1;
    if (WriteMemberFile(steps_, setup_.ident, strategy->ident, sectorIdent, request_, error_) != 0) return Failed(error_);
    MultiSystemMember member{};
    member.ident = system.ident;
    member.seq = NextFreeMemberSeq(system.ident);
    member.str_ident = strategy->ident;
    member.pgp_ident = sectorIdent;
    member.priority = newPriority;
    member.ls = request_.ShortSide ? 1 : 0;
    {
      LockedLocalHandle local(&SystemDb);
      if (cbinsert(nullptr, local.get(), strategy, &error_) != 0) return Failed(error_);
    }
    const int32_t strategyIdent = strategy->ident;
    steps_.Done([strategyIdent] { return DeleteByIdent<StrategySetup>(strategyIdent, kStrIdentTag); });
    {
      LockedLocalHandle local(&SystemDb);
      if (cbinsert(nullptr, local.get(), &member, &error_) != 0) return Failed(error_);
    }
    steps_.Done([member] { return DeleteMember(member); });
    members.push_back(member);
    return true;
  }

  // The member in the best place takes the candidate's rules, trade file, sector and side; its
  // former trade file, when under another name, is left in `formerFile` for removal.
  bool ReplaceMember(MultiSystemMember& member, int32_t sectorIdent, std::string& formerFile) {
    const MultiSystemMember former = member;
    const std::string oldFile = MemberTradeFilePath(setup_.ident, member.str_ident, member.pgp_ident);
    if (oldFile != MemberTradeFilePath(setup_.ident, member.str_ident, sectorIdent)) formerFile = oldFile;
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(static_cast<void*>(strategy.get()), 0, sizeof *strategy);
    strategy->ident = member.str_ident;
    {
      LockedLocalHandle local(&SystemDb);
      std::string ignored;
      if (cbchain(nullptr, local.get(), strategy.get(), nullptr, kStrIdentTag, &ignored) != 0) {
        return Failed(Printf("the strategy %d of the member could not be read.", member.str_ident));
      }
    }
    auto formerStrategy = std::make_shared<StrategySetup>(*strategy);
    if (WriteMemberFile(steps_, setup_.ident, member.str_ident, sectorIdent, request_, error_) != 0) return Failed(error_);
    FillStrategyTexts(*strategy, candidate_);
    if (UpdateByIdent(*strategy, kStrIdentTag, error_) != 0) return Failed(error_);
    steps_.Done([formerStrategy] {
      std::string ignored;
      return UpdateByIdent(*formerStrategy, kStrIdentTag, ignored);
    });
    member.pgp_ident = sectorIdent;
    member.ls = request_.ShortSide ? 1 : 0;
    if (UpdateByIdent(member, kMu2KeyTag, error_) != 0) return Failed(error_);
    steps_.Done([former] {
      std::string ignored;
      return UpdateByIdent(former, kMu2KeyTag, ignored);
    });
    return true;
  }

  const EnhanceRequest& request_;
  const OneClickSetup& setup_;
  const CombinationResult& candidate_;
  const std::string& systemName_;
  std::string& error_;
  ChangeSteps steps_;
};

// The "OC: " system's result row after a change: the former row archived (when the setup asks
// and a member was replaced), the row stored with the new grade, re-run, analysed, and the user
// told.
void PublishOcSystem(const EnhanceRequest& request, const MultiSystemSetup& system, bool add, const BestPlace& best,
                     const std::string& systemName, std::string& error) {
  const OneClickSetup& setup = *request.Setup;
  RestartSearchClock(request.RunDb, setup.ident);
  int32_t ident = FindResultRowByStrategy(system.ident + kMultiSystemRowOffset);
  if (ident != 0 && setup.archive && !add) {
    auto old = ZeroedRow();
    old->ident = ident;
    std::string archiveError;
    if (ArchiveMultiSystemResult(*old, setup, archiveError) != 0) LogEvent(EVENT_ERROR, archiveError);
  }
  std::vector<MultiSystemMember> ordered = ReadMultiSystemMembers(system.ident);
  auto row = ZeroedRow();
  row->str_ident = system.ident + kMultiSystemRowOffset;
  if (ident == 0) {
    if (InsertMultiSystemResult(*row, setup, ordered, error) != 0) return;
    ident = row->ident;
  }
  auto stored = ReadRow(ident);
  if (!stored) return;
  FreeMemos(*stored);
  stored->grade = best.best;
  if (UpdateMultiSystemResult(*stored, setup, ordered, ident, error) != 0) return;
  LogEvent(EVENT_INFO, Printf("New Multi-System Score: %lf", best.best));

  MultiSystemJob job = SystemRerun(setup, system.ident, ident, Printf("OneClick Refresh: %d", ident), setup.begdate,
                                    setup.enddate);
  job.RefreshWindows = setup.refresh;
  job.ScoreGiven = 1;
  job.Score = best.best;
  (void)RunNested(job);
  if (setup.runda) {
    DetailedAnalysisRequest analysis;
    analysis.CombinationIdent = ident;
    analysis.FirstDay = setup.begdate;
    analysis.LastDay = setup.enddate;
    (void)RunDetailedAnalysisNested(analysis);
  }
  if (setup.sendemail && !setup.usedynamic) {
    (void)SendOneClickNotice(setup, Printf(kEnhancedHeading, systemName.c_str()), best.lines,
                             systemName + kEnhancedSubject);
  }
}

}  // namespace

int EnhanceMultiSystem(const EnhanceRequest& request, EnhanceOutcome* outcome, std::string& error) {
  if (outcome) *outcome = EnhanceOutcome::Unchanged;
  const OneClickSetup& setup = *request.Setup;
  const CombinationResult& candidate = *request.Candidate;
  const std::string systemName = OneClickSystemName(FixedText(setup.name), request.Term);
  const bool ocSystem = request.Term == 0;
  const bool log = request.ShowGradeProgress != 0;

  // 1. The system and its members (nothing is written before the system has been scored).
  MultiSystemSetup system{};
  const bool exists = ReadSystem(systemName, system) == 0;
  std::vector<MultiSystemMember> members = exists ? ReadMultiSystemMembers(system.ident) : std::vector<MultiSystemMember>{};
  std::sort(members.begin(), members.end(),
            [](const MultiSystemMember& a, const MultiSystemMember& b) { return a.seq < b.seq; });
  // A system never takes one strategy twice: not a member it holds from an earlier search or
  // period (a kept "TM: " system), whose texts no stored row of this search holds.
  if (IsMemberAlready(members, candidate, request.ShortSide)) return 0;

  // 2. A system below its size takes the candidate as a new member.
  const bool add = static_cast<int32_t>(members.size()) < setup.maxstrat;
  std::vector<int32_t> priorities;
  for (const MultiSystemMember& m : members) priorities.push_back(m.priority);
  const int32_t newPriority = NextMemberPriority(priorities);

  // 3. Score the system with the candidate in each place it may take.
  const BestPlace best = ScoreCandidatePlaces(request, members, exists, system.ident, add, newPriority);
  if (JobFailed || JobStopRequested || !best.scored) return 0;
  if (log) LogEvent(EVENT_INFO, Printf("Best New Multi-System: %lf Existing System: %lf", best.best, system.grade));

  // 4. Keep the better system.
  if (!add && (SameScore(best.best, system.grade) || best.best < system.grade)) return 0;
  if (!log) {
    LogEvent(EVENT_INFO, Printf("New score for '%s': %lf.  Former score: %lf.  Strategies: %ld", FixedText(setup.name).data(),
                                best.best, system.grade, static_cast<long>(members.size() + (add ? 1 : 0))));
  }
  {
    SystemChange change(request, systemName, error);
    if (!change.Apply(system, exists, members, add, best, newPriority)) return 0;
  }
  if (outcome) *outcome = add ? EnhanceOutcome::Added : EnhanceOutcome::Replaced;
  if (!ocSystem) return 0;

  // 5. The "OC: " system's row, its re-run and the notice.
  PublishOcSystem(request, system, add, best, systemName, error);
  return 0;
}

namespace {

// The dates of a run as the Processor shows them.
std::string RangeText(DayNumber first, DayNumber last) {
  return FormatDateInt(0, DayNumberToDateInt(first)) + " to " + FormatDateInt(0, DayNumberToDateInt(last));
}

// Rewrites every member's trade file from what the run left in RunDayTradeStore: the member's
// totals from the run's list (zeros when it has none), then its trades, found by the strategy
// ident after the tab of the detail's symbol text.
void RewriteMemberFiles(const OneClickSetup& setup, const std::vector<MultiSystemMember>& members,
                        const std::vector<MemberTotals>& totals) {
  for (const MultiSystemMember& m : members) {
    MemberTotals found;
    const std::string text = std::to_string(m.str_ident);
    for (const MemberTotals& t : totals) {
      if (t.Text == text) found = t;
    }
    std::string error;
    if (StoreOneClickTrades(setup.ident, m.str_ident, m.pgp_ident, 0, error, found.RandomSum, found.RandomSumSquares,
                            found.RandomCount, 1, found.MovementSum) != 0) {
      // The member is skipped; its old file stays whole.
      LogEvent(EVENT_ERROR, error);
    }
  }
}

}  // namespace

void RefreshWindow(const OneClickSetup& setup, DayNumber firstDay, DayNumber lastDay, DayNumber& first,
                   DayNumber& last) {
  if (setup.rolling) {
    last = firstDay - setup.rollbuff - 1;
    first = firstDay - setup.rollbuff - setup.rolldays - 1;
  } else {
    const int32_t length = PeriodLengthDays(setup.freq, setup.freqdays);
    last = lastDay - (setup.rollbuff + length);
    first = setup.begdate - setup.rollbuff - length - 1;
  }
}

int RefreshOneClickSystem(const OneClickSetup& setup, int32_t term, DayNumber firstDay, DayNumber lastDay) {
  ReportProcessorProgress(PROGRESS_PERCENT, "from RAM", 100);
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Processing.", 0);
  DayNumber first = 0, last = 0;
  RefreshWindow(setup, firstDay, lastDay, first, last);
  ReportProcessorProgress(PROGRESS_EVALUATION_PERIOD, RangeText(first, last).c_str(), 0);

  MultiSystemSetup system{};
  if (ReadSystem(OneClickSystemName(FixedText(setup.name), term), system) != 0) return 0;
  (void)WriteSystemGrade(system.ident, 0);
  const std::vector<MultiSystemMember> members = ReadMultiSystemMembers(system.ident);
  auto row = ZeroedRow();
  row->str_ident = system.ident + kRefreshRowOffset;
  std::string error;
  if (InsertMultiSystemResult(*row, setup, members, error) != 0) {
    LogEvent(EVENT_ERROR, error);
    return 0;
  }
  const int32_t temporary = row->ident;

  std::vector<MemberTotals> totals;
  MultiSystemJob job =
      SystemRerun(setup, system.ident, temporary, Printf("OneClick Refresh: %d", temporary), first, last);
  job.KeepTradeStore = 2;
  job.MemberTotalsList = &totals;
  (void)RunNested(job);

  // Only the temporary row goes: the idents above 2,000,000 also hold the setup's real results.
  (void)DeleteRow(temporary);
  (void)WriteSystemGrade(system.ident, job.Score);
  LogEvent(EVENT_INFO, Printf("New score for Existing System in next period: %lf", job.Score));
  if (!JobFailed && !JobStopRequested) RewriteMemberFiles(setup, members, totals);
  ClearDayTradeStore();
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Done.", 0);
  return 0;
}

int RerunOneClickSystem(const OneClickSetup& setup, DayNumber firstDay, DayNumber lastDay) {
  ReportProcessorProgress(PROGRESS_PERCENT, "from RAM", 100);
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Rerunning System.", 0);
  ReportProcessorProgress(PROGRESS_EVALUATION_PERIOD, RangeText(firstDay, lastDay).c_str(), 0);
  const std::string systemName = OneClickSystemName(FixedText(setup.name), 0);
  MultiSystemSetup system{};
  if (ReadSystem(systemName, system) != 0) return 0;
  const double former = system.grade;
  const std::vector<MultiSystemMember> members = ReadMultiSystemMembers(system.ident);
  std::string error;
  int32_t ident = FindResultRowByStrategy(system.ident + kMultiSystemRowOffset);
  auto row = ZeroedRow();
  row->str_ident = system.ident + kMultiSystemRowOffset;
  if (ident != 0) {
    auto stored = ReadRow(ident);
    if (stored) {
      FreeMemos(*stored);
      if (UpdateMultiSystemResult(*stored, setup, members, ident, error) != 0) LogEvent(EVENT_ERROR, error);
    }
  } else if (InsertMultiSystemResult(*row, setup, members, error) == 0) {
    ident = row->ident;
  } else {
    LogEvent(EVENT_ERROR, error);
    return 0;
  }
  const auto* current = static_cast<const StrategyJobRequest*>(CurrentJobRequest.load());
  MultiSystemJob job = SystemRerun(setup, system.ident, ident, CurrentJobType == 1 && current ? current->name : systemName,
                                   firstDay, lastDay);
  job.RefreshWindows = setup.refresh;
  (void)RunNested(job);
  MultiSystemSetup after{};
  if (ReadSystem(systemName, after) != 0 || after.grade == former) return 0;
  LogEvent(EVENT_INFO, Printf("Updating score from '%s' from %lf to %lf after rerun.", systemName.c_str(), former,
                              after.grade));
  if (setup.runda) {
    DetailedAnalysisRequest analysis;
    analysis.CombinationIdent = ident;
    analysis.FirstDay = firstDay;
    analysis.LastDay = lastDay;
    (void)RunDetailedAnalysisNested(analysis);
  }
  return 0;
}

namespace {

// The Dynamic System's row as a run starts it.
std::unique_ptr<CombinationResult> StartDynamicSystemRow(const OneClickSetup& setup) {
  auto W = ZeroedRow();
  W->str_ident = setup.ident + kDynamicSystemRowOffset;
  W->crt_ident = CurrentDatabaseIdentity;
  RunDateAndTime(W->run_date, W->run_time);
  W->StartTick = GetTickCount32();
  W->run_pct = 100;
  W->rmv_best = RunTradeSettings.RemoveBestWorstTrades;
  return W;
}

// Every period trade file's trades into RunDayTradeStore, placed from `rangeStart`, in file
// name order; their totals, return sums and movement measure summed.
void LoadDynamicPeriodTrades(const OneClickSetup& setup, DayNumber rangeStart, TradeFileHeader& totals,
                             PassTradeSums& sums, double& measure2) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(GetOneClickFolder(setup.ident) + "dynamic", ec)) {
    if (entry.path().extension() == ".trf") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& path : files) {
    const TradeFileRead read =
        ReadTradeFile(path, rangeStart, totals, [&](int32_t slot, std::unique_ptr<TradeRecord> trade) {
          sums.sum += trade->TradeReturn;
          sums.sumSquares += static_cast<double>(trade->TradeReturn) * trade->TradeReturn;
          sums.count += 1;
          measure2 += Measure2Return(*trade);
          (void)RunDayTradeStore.StoreTrade(slot, std::move(trade));
        });
    if (read == TradeFileRead::Corrupt) ReportCorruptTradeFile(setup.ident);
  }
}

// Every trade in the store counted into the results list, and each offered as a best or worst.
void AccumulateStoredTrades(CombinationWorkList& results, DayNumber rangeStart) {
  auto counts = ZeroedRow();
  for (int32_t slot = RunDayTradeStore.NextSlot(0); slot < kDaySlotCount; slot = RunDayTradeStore.NextSlot(slot + 1)) {
    for (const auto& trade : RunDayTradeStore.Slot(slot)->trades) {
      const TradeDetailRecord& d = trade->Detail;
      const bool isShort = trade->IsShort != 0;
      BestWorstEntry e;
      e.Return = trade->TradeReturn;
      e.Key = static_cast<int32_t>(e.Return * 10000);
      e.BarsHeld = trade->BarsHeld;
      e.SpreadValue = trade->RawSpreadValue;
      e.IsWinner = (isShort ? d.sellprice <= d.buyprice : d.sellprice > d.buyprice) ? 1 : 0;
      e.EntryDay = rangeStart + slot;
      e.ExitDay = DateIntToDayNumber(d.selldate);
      e.ExitedAtDataEnd = trade->ExitedAtDataEnd;
      e.SymbolIdent = trade->SymbolIdent;
      std::memcpy(e.SortKey, trade->SortKey, sizeof e.SortKey);
      std::memcpy(e.Symbol, trade->Symbol, sizeof e.Symbol);
      e.NoAdjustFillCount = (trade->EntryNoAdjust == '1' ? 1 : 0) + (trade->ExitNoAdjust == '1' ? 1 : 0);
      e.StoreSlot = slot;
      SetTradeCounts(*counts, e);
      (void)AccumulateTradeIntoCombinations(results, trade->SymbolIdent, trade->Symbol, *counts, e.ExitDay, nullptr);
      RecordBestWorstTrade(results, nullptr, RunTradeSettings.RemoveBestWorstTrades, e);
    }
  }
}

// The results list's one row completed and stored in `W`: inserted the first time, rewritten
// after (W then takes the existing row's ident).
void StoreDynamicSystemRow(const OneClickSetup& setup, CombinationWorkList& results, CombinationResult& W,
                           const TradeFileHeader& totals, const PassTradeSums& sums, DayNumber rangeStart,
                           DayNumber rangeEnd) {
  CombinationWork& work = *results.front();
  work.RandomSum = totals.RandomSum;
  work.RandomSumSquares = totals.RandomSumSquares;
  work.RandomCount = totals.RandomCount;
  AccumulateStoredTrades(results, rangeStart);
  const int32_t existing = FindResultRowByStrategy(W.str_ident);
  CombinationFilters noFilters;
  ResultsLoopArgs args;
  args.firstDay = rangeStart;
  args.lastDay = rangeEnd;
  args.noSymbolReuse = setup.symreuse ? 0 : 1;
  args.memberLimit = setup.maxpos;
  args.updateIdent = existing;
  args.sums = sums;
  int32_t completed = 0;
  if (CompleteResultsLinkList(results, W, noFilters, completed, args) != 0) {
    LogEvent(EVENT_ERROR, "Unable to store the results of the Dynamic System.");
  }
  if (existing != 0) W.ident = existing;
}

// The notice with the system's score: the stored row scored with the setup's fields over
// every day.
void SendDynamicSystemNotice(const OneClickSetup& setup, int32_t rowIdent, const TradeFileHeader& totals,
                             double measure2) {
  OneClickFieldList fields;
  fields.Load(setup.ident, 1);
  auto stored = ReadRow(rowIdent);
  if (stored) {
    FreeMemos(*stored);
    const std::string days(10000, '1');
    std::vector<std::string> lines;
    // The scoring reads the setup, the fields and the days of an offer.
    EnhanceRequest system;
    system.Setup = &setup;
    system.UseFields(fields);
    system.DayFlags = days;
    system.SettingsNumber = RunTradeSettings.LeadUpDays;
    int error = 0;
    (void)ScoreSystem(system, *stored, totals, measure2, lines, error);
    const std::string name(FixedText(setup.name));
    (void)SendOneClickNotice(setup, Printf(kNewPeriodHeading, name.c_str()), lines, name + kNewPeriodSubject);
  }
}

}  // namespace

int AdvanceDynamicSystem(const OneClickSetup& setup, DayNumber rangeStart, DayNumber rangeEnd, int32_t notice,
                         int32_t rerun) {
  // 1. The row.
  auto W = StartDynamicSystemRow(setup);

  // 2. Every period's trades into the store.
  RunDayTradeStore.Clear();
  TradeFileHeader totals;
  PassTradeSums sums;
  double measure2 = 0;
  LoadDynamicPeriodTrades(setup, rangeStart, totals, sums, measure2);

  // 3. The results list over every trade, and the one row of the system.
  CombinationWorkList results;
  const SymbolWorkTable noSymbols;
  (void)BuildSectorSymbolLists(kSectorAllAsOne, results, 0, noSymbols, setup.ident);
  if (!results.empty()) StoreDynamicSystemRow(setup, results, *W, totals, sums, rangeStart, rangeEnd);

  // 4. The notice with the system's score.
  if (notice && !rerun && W->ident != 0) SendDynamicSystemNotice(setup, W->ident, totals, measure2);

  // 5. The store is freed; the new row gets its analysis.
  results.clear();
  RunDayTradeStore.Clear();
  if (setup.runda && !rerun && W->ident != 0) {
    DetailedAnalysisRequest analysis;
    analysis.CombinationIdent = W->ident;
    analysis.FirstDay = setup.begdate;
    analysis.LastDay = setup.enddate;
    (void)RunDetailedAnalysisNested(analysis);
  }
  return 0;
}

}  // namespace mv
