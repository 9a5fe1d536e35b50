// The Multi-System run. It runs on the job thread and owns, for its whole length, the worker pool,
// the sector item, the symbols, the members and the memos; MultiSystemState's destructor releases
// them on every path out of the run.
#include "run/MultiSystemRun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableCatalogue.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "run/CombinationBuilder.h"
#include "run/DayTradeStore.h"
#include "run/OneClickTradeFiles.h"
#include "run/ResultsLoop.h"
#include "run/RunController.h"
#include "run/RunHoldings.h"
#include "run/SearchRun.h"
#include "run/SymbolEvaluation.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

constexpr int kIdentTag = 1;     // str, mul and pgp: "key1" (ident)
constexpr int kNameTag = 0;      // pgp: "key" (name)
constexpr int kOcsIdentTag = 0;  // ocs: "key" (ident)
constexpr int kOcsNameTag = 1;   // ocs: "key1" (UPPER(name))
constexpr int kItrIdentTag = 0;  // itr: "key" (ident)
constexpr char kVt = '\v';
constexpr char kFf = '\f';
constexpr const char* kOneClickPrefix = "OC: ";

// Guards Scorer. SetMultiSystemScorer swaps it while holding the lock, and
// ScoreOneClickCombination copies it under the lock, so the scorer itself runs outside the lock.
std::mutex ScorerLock;
// Empty until SetMultiSystemScorer installs one; a OneClick combination that needs scoring then
// ends the run with an error.
MultiSystemScorer Scorer;

// The number defaults to 0 for the kinds that carry only a text.
void Report(int kind, const std::string& text, int32_t number = 0) {
  ReportProcessorProgress(kind, text.c_str(), number);
}

bool DebugOn() { return ProgramIniSwitch("Debug"); }

// Formats one integer into a 256-byte buffer; snprintf cuts longer output. Used with
// kNoCombinationText and the rerun ident.
std::string Formatted(const char* format, int32_t value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The caller sets the row's key field before the call. The read holds a locked local handle only
// for its own length, and the error text is dropped. True only when cbchain returns 0.
template <typename Record>
bool ReadByTag(TableHandle* db, Record& row, int tag) {
  LockedLocalHandle local(db);
  std::string ignored;
  return cbchain(nullptr, local.get(), &row, nullptr, tag, &ignored) == 0;
}

// The setup is zero-filled except its ident, so fields the read does not set stay 0. Returns null
// when no strategy has that ident; callers use this both as an existence test and to get use_first
// and use_last.
std::unique_ptr<StrategySetup> ReadStrategy(int32_t ident) {
  auto strategy = std::make_unique<StrategySetup>();
  std::memset(strategy.get(), 0, sizeof *strategy);
  strategy->ident = ident;
  if (!ReadByTag(&SystemDb, *strategy, kIdentTag)) return nullptr;
  return strategy;
}

// The rank part of a memo: '>' when the member's ranking text began with '>', else '<', then the
// text without its first character; empty for an empty text.
std::string RankPart(std::string_view rank) {
  if (rank.empty()) return {};
  // The first character is replaced, not kept: ">Close" gives ">Close", "<Close" gives "<Close",
  // and "Close" gives "<lose".
  return std::string(rank.front() == '>' ? ">" : "<") + std::string(rank.substr(1));
}

// The four memos of one combination, built member by member.
struct Memos {
  // Each memo starts with a vertical tab and every part ends with one. Entry holds two parts per
  // member (record, then entry text); the others hold one. With two members Entry is
  // "\vR1\vE1\vR2\vE2\v", which SplitMemo turns into four parts.
  std::string Entry{kVt}, Exit{kVt}, Rank{kVt}, Conditions{kVt};
  void Add(const std::string& record, std::string_view entry, std::string_view exit, std::string_view rankPart,
           std::string_view conditions) {
    Entry += record;
    Entry += kVt;
    Entry += entry;
    Entry += kVt;
    Exit += exit;
    Exit += kVt;
    Rank += rankPart;
    Rank += kVt;
    Conditions += conditions;
    Conditions += kVt;
  }
};

// Copies a text into a heap block of at least `reserve` bytes (the memo buffers' sizes).
char* HeapText(std::string_view text, size_t reserve) {
  // The size is the larger of the reserve and the text plus its terminator, so a memo longer than
  // its per-member room still fits whole. Null when the allocation fails.
  char* block = static_cast<char*>(AllocTracked(std::max(reserve, text.size() + 1)));
  if (!block) return nullptr;
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return block;
}

void FreeMemoTexts(CombinationResult& row) {
  // Each pointer is nulled after it is freed, so a later call on the same row (the next
  // StartCombinationRow, then the state's destructor) does not free the same block twice.
  for (char** text : {&row.entryText, &row.exitText, &row.rankText, &row.conditionsText}) {
    FreeTracked(*text);
    *text = nullptr;
  }
}

// Hands the memos to the row as heap texts sized for `members` members. 0, or 1 with none kept.
int GiveMemos(CombinationResult& row, const Memos& memos, size_t members) {
  // Texts from an earlier call are released first, so calling this again on one row leaks nothing.
  FreeMemoTexts(row);
  // At least one member's room, so an empty member list still gets blocks.
  const size_t n = std::max<size_t>(members, 1);
  row.entryText = HeapText(memos.Entry, n * kMemberEntryBytes);
  // Each block is made only when the one before it was made. If any allocation fails, all four are
  // freed, so the row holds either all four memos or none.
  row.exitText = row.entryText ? HeapText(memos.Exit, n * kMemberExitBytes) : nullptr;
  row.rankText = row.exitText ? HeapText(memos.Rank, n * kMemberRankBytes) : nullptr;
  row.conditionsText = row.rankText ? HeapText(memos.Conditions, n * kMemberConditionsBytes) : nullptr;
  if (!row.conditionsText) {
    FreeMemoTexts(row);
    return 1;
  }
  return 0;
}

// entry_key and exit_key: the memos' first 25 characters without formula comments.
void SetMemoKeys(CombinationResult& row, std::string_view entry, std::string_view exit) {
  std::string key;
  StripFormulaComments(entry, key, 1, sizeof row.entry_key - 1);
  CopyFixedText(row.entry_key, key);
  StripFormulaComments(exit, key, 1, sizeof row.exit_key - 1);
  CopyFixedText(row.exit_key, key);
}

// The memos of the members' stored strategy texts (no substitutions). `useFirst` .. `maxPositions`
// below 0 take each strategy's own use_first and use_last. 0, or 1 when a strategy is missing.
int StoredMemberMemos(const std::vector<MultiSystemMember>& members, int32_t useFirst, int32_t useLast,
                      int32_t noSymbolReuse, int32_t maxPositions, Memos& memos) {
  // Stops at the first member whose strategy cannot be read, leaving the memos with only the
  // members before it. A flag of -1 takes the strategy's own flag as 0 or 1; a non-negative flag
  // is written as given for every member.
  for (const MultiSystemMember& m : members) {
    auto strategy = ReadStrategy(m.str_ident);
    if (!strategy) return 1;
    const std::string record = MultiSystemMemberRecord(
        m.str_ident, m.pgp_ident, m.ls, m.priority, useFirst < 0 ? (strategy->use_first != 0) : useFirst,
        useLast < 0 ? (strategy->use_last != 0) : useLast, noSymbolReuse, maxPositions);
    memos.Add(record, FixedText(strategy->entry_str), FixedText(strategy->exit_str), RankPart(FixedText(strategy->rank)),
              FixedText(strategy->conditions));
  }
  return 0;
}

// The builder of a Multi-System setup: its members' stored texts, once.
class StoredMembersBuilder : public CombinationBuilder {
 public:
  // The three int arguments are ignored. The setup's symreuse is inverted into the record's
  // no-reuse flag: a setup that allows reuse gives 0, one that does not gives 1.
  int Start(int32_t, int32_t setupIdent, int32_t, int32_t, std::string& error) override {
    MultiSystemSetup setup{};
    setup.ident = setupIdent;
    if (!ReadByTag(&SystemDb, setup, kIdentTag)) {
      error = kNoMultiSystemSetupText;
      return 1;
    }
    if (StoredMemberMemos(ReadMultiSystemMembers(setupIdent), -1, -1, setup.symreuse ? 0 : 1, setup.maxpos, memos_) !=
        0) {
      error = kMissingMemberStrategyText;
      return 1;
    }
    return 0;
  }
  // Gives the stored texts on the first call only; every later call answers BUILDER_NONE_LEFT.
  // Because there are no variables, no substitution takes place, and the side is always long.
  int Next(BuilderRequest& request) override {
    if (given_) return BUILDER_NONE_LEFT;
    given_ = true;
    request.Entry = memos_.Entry;
    request.Exit = memos_.Exit;
    request.Rank = memos_.Rank;
    request.Conditions = memos_.Conditions;
    request.Variables.clear();
    request.IsShort = 0;
    return 0;
  }

 private:
  Memos memos_;
  bool given_ = false;
};

}  // namespace

std::vector<std::string> SplitMemo(std::string_view memo) {
  // One leading tab is dropped and the text is cut at each tab. A trailing tab adds no empty part:
  // "\va\vb\v" gives {"a","b"}, and "\va\v\vb\v" gives {"a","","b"}.
  std::vector<std::string> parts;
  if (!memo.empty() && memo.front() == kVt) memo.remove_prefix(1);
  while (!memo.empty()) {
    const size_t end = memo.find(kVt);
    parts.emplace_back(memo.substr(0, end));
    if (end == std::string_view::npos) break;
    memo.remove_prefix(end + 1);
  }
  return parts;
}

std::string MultiSystemMemberRecord(int32_t strategyIdent, int32_t groupIdent, int32_t isShort, int32_t priority,
                                    int32_t useFirst, int32_t useLast, int32_t noSymbolReuse, int32_t maxPositions) {
  // Eight integers joined by commas, for example "12,3,1,2,1,0,1,5". ReadMembers reads the text
  // back with the same format and accepts it only when it yields all eight values.
  char text[128];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d", strategyIdent, groupIdent, isShort, priority, useFirst,
                useLast, noSymbolReuse, maxPositions);
  return text;
}

std::vector<MultiSystemMember> ReadMultiSystemMembers(int32_t setupIdent) {
  // Collects the mu2 rows with the setup's ident set as the key, under the database lock, and
  // copies each row as it is visited.
  std::vector<MultiSystemMember> rows;
  {
    DatabaseLockGuard lock;
    MultiSystemMember member{};
    member.ident = setupIdent;
    const int where[] = {0, -1};
    ForEachTableRow(&SystemDb, TABLE_MU2, &member, [&] {
      rows.push_back(member);
      return true;
    }, nullptr, where);
  }
  // First in seq order, then by insertion before the first row whose priority is equal or higher,
  // which orders rows by rising priority. Equal priorities come out in reverse seq order: A(seq 1,
  // p 1) then B(seq 2, p 1) gives B, A.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const MultiSystemMember& a, const MultiSystemMember& b) { return a.seq < b.seq; });
  std::vector<MultiSystemMember> ordered;
  for (const MultiSystemMember& m : rows) {
    auto at = std::find_if(ordered.begin(), ordered.end(),
                           [&](const MultiSystemMember& o) { return o.priority >= m.priority; });
    ordered.insert(at, m);
  }
  return ordered;
}

// Always returns 0; a lookup that fails just leaves setupIdent 0. The OneClick setup found is
// copied into `setup`, and job.Setup points at that copy only when it was null, so `setup` must
// outlive the job's use of it.
int ResolveMultiSystemIdent(MultiSystemJob& job, int32_t strategyIdent, int32_t& setupIdent, OneClickSetup& setup,
                            int32_t& archive) {
  setupIdent = 0;
  archive = 0;
  auto adopt = [&](const OneClickSetup& found) {
    setup = found;
    job.FirstDay = found.begdate;
    job.LastDay = found.enddate;
    job.OneClick = 1;
    if (!job.Setup) job.Setup = &setup;
  };
  // A Multi-System ident counts here only when its setup's name starts with "OC: "; the rest of
  // the name is looked up as a OneClick setup name. setupIdent becomes the Multi-System setup's
  // ident.
  if (IsMultiSystemIdent(strategyIdent)) {
    MultiSystemSetup mul{};
    mul.ident = strategyIdent - kMultiSystemIdentBase;
    if (!ReadByTag(&SystemDb, mul, kIdentTag)) return 0;
    const std::string name(FixedText(mul.name));
    if (name.rfind(kOneClickPrefix, 0) != 0) return 0;
    auto found = std::make_unique<OneClickSetup>();
    std::memset(found.get(), 0, sizeof *found);
    CopyFixedText(found->name, name.substr(std::strlen(kOneClickPrefix)));
    if (!ReadByTag(&SystemDb, *found, kOcsNameTag)) return 0;
    adopt(*found);
    setupIdent = mul.ident;
  } else if (IsOneClickArchiveIdent(strategyIdent)) {
    archive = 1;
    auto found = std::make_unique<OneClickSetup>();
    std::memset(found.get(), 0, sizeof *found);
    found->ident = strategyIdent - 4000000;
    if (!ReadByTag(&SystemDb, *found, kOcsIdentTag)) return 0;
    adopt(*found);
    setupIdent = -1;
  }
  return 0;
}

int BuildMultiSystemTexts(CombinationResult& row, const OneClickSetup& setup,
                          const std::vector<MultiSystemMember>& members, std::string& error) {
  // Every strategy is read twice, once here to filter and once when the memos are built. Because
  // the filter guarantees each member's strategy is present, the build's result can be ignored,
  // and the memo room is sized by the members actually kept.
  Memos memos;
  // A strategy that is gone leaves its member out of the memos.
  std::vector<MultiSystemMember> present;
  for (const MultiSystemMember& m : members) {
    if (ReadStrategy(m.str_ident)) present.push_back(m);
  }
  (void)StoredMemberMemos(present, setup.use_first, setup.use_last, setup.symreuse ? 0 : 1, setup.maxpos, memos);
  if (GiveMemos(row, memos, present.size()) != 0) {
    error = kMultiSystemMemoryText;
    return 1;
  }
  // Keys are set only after the memos were handed over.
  SetMemoKeys(row, memos.Entry, memos.Exit);
  return 0;
}

MultiSystemScorer SetMultiSystemScorer(MultiSystemScorer scorer) {
  // Returns the scorer that was installed before, which may be empty.
  std::lock_guard<std::mutex> lock(ScorerLock);
  std::swap(Scorer, scorer);
  return scorer;
}

std::unique_ptr<CombinationBuilder> MakeStoredMembersBuilder() { return std::make_unique<StoredMembersBuilder>(); }

namespace {

// One member of the run.
struct RunMember {
  // In a rerun these four fields are parsed from the stored member record; on a fresh run the
  // whole mu2 row is copied.
  MultiSystemMember Row{};  // str_ident, pgp_ident, ls, priority
  int32_t UseFirst = 0, UseLast = 0;
  int32_t SectorIdent = -1;  // securities database; -1 all securities
  std::string SectorName;
  // The texts as the stored combination or the builder gave them.
  std::string Entry, Exit, Rank, Conditions;
  // Pointers into the state's symbol list, so that list must not grow or be rebuilt once these are
  // filled.
  std::vector<SymbolWork*> Symbols;
  // One member's own share of the random-entry and movement sums. It is kept apart from the
  // combination totals for StoreOneClickTrades and the member totals list.
  double RandomSum = 0, RandomSumSquares = 0, MovementSum = 0;
  int32_t RandomCount = 0;
};

// Everything the run holds; released by the destructor whatever way the run ends.
struct MultiSystemState : RunHoldings {
  explicit MultiSystemState(MultiSystemJob& j) : job(j) {}
  // Runs in a fixed order: workers are destroyed first, then the stored row's and the current
  // row's memo texts, then the members, and finally Release, which receives the completion event.
  ~MultiSystemState() {
    DestroyRunWorkers(controller);
    FreeMemoTexts(stored);
    FreeMemoTexts(*row);
    members.clear();
    Release(job.Nested != 0, job.KeepTradeStore != 0, job.Completion);
  }
  MultiSystemState(const MultiSystemState&) = delete;
  MultiSystemState& operator=(const MultiSystemState&) = delete;

  // A reference: the state must not outlive the job it was built for.
  MultiSystemJob& job;
  std::vector<RunMember> members;
  CombinationResult stored{};
};

// The job is marked failed with the text before returning 1, so callers only pass the 1 on.
int Fail(const std::string& text) {
  FailJob(text);
  return 1;
}

// Shows the status line before failing the job.
int Terminate(const std::string& text, const char* statusLine = "Teriminated due to error.") {
  Report(PROGRESS_STATUS_LINE, statusLine);
  return Fail(text);
}

// The idents of a sector's or of every non-excluded security, as a load of them at 100 % takes them.
std::unordered_set<int32_t> SecurityIdentsOf(int32_t sectorIdent) {
  // The load's result is not checked; whatever it loaded makes the set. The symbols loaded here
  // are thrown away and only their idents are kept.
  std::vector<SymbolWork> loaded;
  SymbolLoadState state;
  (void)LoadRunSymbols(loaded, sectorIdent, 100, nullptr, &state);
  std::unordered_set<int32_t> idents;
  for (const SymbolWork& s : loaded) idents.insert(s.SymbolIdent);
  return idents;
}

class MultiSystemRun {
 public:
  // state_ is declared before run_ and controller_, so it is built before those references bind to
  // its parts. Reordering the fields would bind them to an object not yet constructed.
  MultiSystemRun(MultiSystemJob& job, const std::string (&indexSymbols)[3])
      : job_(job), state_(job), run_(state_.run), controller_(state_.controller), rerun_(job.RerunIdent != 0) {
    for (int i = 0; i < 3; ++i) indexSymbols_[i] = indexSymbols[i];
  }
  MultiSystemRun(const MultiSystemRun&) = delete;
  MultiSystemRun& operator=(const MultiSystemRun&) = delete;

  // Steps that can fail return their answer at once; kGoOn means carry on. Every return after this
  // point passes through state_'s destructor, which releases the workers and memos.
  int Run() {
    debug_ = DebugOn();
    if (const int answer = StartWorkers(); answer != kGoOn) return answer;
    if (rerun_) {
      // For a rerun, the stored row is read before FixDates because ResolveMultiSystemIdent may
      // replace the job's first and last day with the OneClick setup's dates.
      if (!ReadStoredRow()) return Terminate(Formatted(kNoCombinationText, job_.RerunIdent));
      (void)ResolveMultiSystemIdent(job_, state_.stored.str_ident, resolvedIdent_, ocSetup_, archive_);
    }
    if (const int answer = FixDates(); answer != kGoOn) return answer;
    LoadCombinationFilters(&ResultsDb, filters_);
    // Members are read before sectors because ReadSectors matches builderMembers_ to members by
    // index.
    if (const int answer = ReadMembers(); answer != kGoOn) return answer;
    if (const int answer = ReadSectors(); answer != kGoOn) return answer;
    ReportStart();
    if (!rerun_) {
      std::string error;
      // Only a fresh run uses the builder; a rerun runs the stored row's texts once.
      if (StartStrategyBuilder(RUN_MULTI_SYSTEM, job_.Job.setupIdent, 0, 100, error) != 0) return Terminate(error);
      state_.builderStarted = true;
    }
    if (const int answer = LoadSymbols(); answer != kGoOn) return answer;
    return RunCombinations();
  }

 private:
  // Kept apart from 0 (the run ended) and 1 (the run failed), which Run returns as they are.
  static constexpr int kGoOn = -1;

  int StartWorkers() { return StartRunWorkers(controller_, run_, rowCount_) == 0 ? kGoOn : 1; }

  bool ReadStoredRow() {
    CombinationResult& row = state_.stored;
    // Zeroed before the read so that fields the table does not fill, and the text pointers, start
    // empty.
    std::memset(static_cast<void*>(&row), 0, sizeof row);
    row.ident = job_.RerunIdent;
    {
      LockedLocalHandle local(&ResultsDb);
      std::string ignored;
      if (cbchain(nullptr, local.get(), &row, nullptr, kItrIdentTag, &ignored) != 0) return false;
    }
    // Nulled after the row bytes were read, so ReadResultMemos starts with no texts and the
    // destructor frees only the blocks it gives. The table handle is closed before the database
    // lock is taken.
    row.entryText = row.exitText = row.rankText = row.conditionsText = nullptr;
    DatabaseLockGuard lock;
    return ReadResultMemos(&ResultsDb, &row, 0) == 0;
  }

  int FixDates() {
    start_ = job_.FirstDay;
    end_ = job_.LastDay;
    // Returns 1 without failing the job; only the status line reports the error.
    if (CheckRunDates(start_, end_, job_.OneClick != 0) != 0) {
      Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
      return 1;
    }
    loadStart_ = state_.SetRunDays(start_, end_);
    // An earlier load day moves the load start back and is written to the pass as a date. For
    // example, a load start of day 1000 with LoadFirstDay 900 becomes 900; LoadFirstDay 1100 or 0
    // changes nothing.
    if (job_.LoadFirstDay > 0 && job_.LoadFirstDay < loadStart_) {
      loadStart_ = job_.LoadFirstDay;
      state_.run.LoadStartDate = DayNumberToDateInt(loadStart_);
    }
    return kGoOn;
  }

  // The members: from the stored row's member records, or the setup's mu2 rows in run order.
  int ReadMembers() {
    auto& members = state_.members;
    if (rerun_) {
      const CombinationResult& row = state_.stored;
      // Each memo is taken from the heap text when there is one, otherwise from the row's fixed
      // field.
      const auto entries = SplitMemo(row.entryText ? row.entryText : row.entry_string);
      const auto exits = SplitMemo(row.exitText ? row.exitText : row.exit_string);
      const auto ranks = SplitMemo(row.rankText ? row.rankText : row.rank);
      const auto conditions = SplitMemo(row.conditionsText ? row.conditionsText : row.conditions);
      // One member per record/entry pair: five entry parts make two members, and the fifth part is
      // ignored. A member without its own exit, rank or conditions part gets an empty text.
      for (size_t k = 0; 2 * k + 1 < entries.size(); ++k) {
        RunMember m;
        int32_t v[8] = {};
        if (std::sscanf(entries[2 * k].c_str(), "%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                        &v[6], &v[7]) != 8) {
          return Terminate(Formatted(kNoCombinationText, job_.RerunIdent));
        }
        m.Row.str_ident = v[0];
        m.Row.pgp_ident = v[1];
        m.Row.ls = v[2];
        m.Row.priority = v[3];
        m.UseFirst = v[4];
        m.UseLast = v[5];
        // These are run-wide but read from every record, so the last member's values stand.
        noSymbolReuse_ = v[6];
        maxPositions_ = v[7];
        m.Entry = entries[2 * k + 1];
        m.Exit = k < exits.size() ? exits[k] : std::string();
        m.Rank = k < ranks.size() ? ranks[k] : std::string();
        m.Conditions = k < conditions.size() ? conditions[k] : std::string();
        members.push_back(std::move(m));
      }
      if (members.empty()) return Terminate(Formatted(kNoCombinationText, job_.RerunIdent));
      return kGoOn;
    }
    MultiSystemSetup setup{};
    setup.ident = job_.Job.setupIdent;
    if (!ReadByTag(&SystemDb, setup, kIdentTag)) return Terminate(kNoMultiSystemSetupText);
    noSymbolReuse_ = setup.symreuse ? 0 : 1;
    maxPositions_ = setup.maxpos;
    for (const MultiSystemMember& row : ReadMultiSystemMembers(setup.ident)) {
      RunMember m;
      m.Row = row;
      auto strategy = ReadStrategy(row.str_ident);
      if (!strategy) return Terminate(kMissingMemberStrategyText);
      m.UseFirst = strategy->use_first != 0;
      m.UseLast = strategy->use_last != 0;
      members.push_back(std::move(m));
      MultiSystemMemberWork work;
      work.Priority = row.priority;
      // The strategy's ownership moves to the builder's member. Each member at index k here
      // matches builder member k.
      work.Setup = std::move(strategy);
      work.SectorIdent = row.pgp_ident;
      work.Side = row.ls ? 1 : 0;
      builderMembers_.push_back(std::move(work));
    }
    if (members.empty()) return Terminate(kMissingMemberStrategyText);
    return kGoOn;
  }

  // Each member's sector: "All Securities" for group 0, else the securities-database sector of
  // the group's name.
  int ReadSectors() {
    for (RunMember& m : state_.members) {
      if (m.Row.pgp_ident == 0) {
        m.SectorName = "All Securities";
        m.SectorIdent = -1;
        continue;
      }
      // The group is read by ident from the system database; its name then finds the sector of the
      // same name in the securities database, whose ident is what symbol loading uses.
      SectorRecord group{};
      group.grp_ident = m.Row.pgp_ident;
      if (!ReadByTag(&SystemDb, group, kIdentTag)) return Terminate(kMissingMemberSectorText);
      SectorRecord sector{};
      CopyFixedText(sector.grp_name, FixedText(group.grp_name));
      if (!ReadByTag(&SecuritiesDb, sector, kNameTag)) return Terminate(kMissingMemberSectorText);
      m.SectorName = FixedText(sector.grp_name);
      m.SectorIdent = sector.grp_ident;
    }
    // Empty on a rerun, so the loop does nothing there.
    for (size_t k = 0; k < builderMembers_.size(); ++k) builderMembers_[k].SectorName = state_.members[k].SectorName;
    return kGoOn;
  }

  void ReportStart() {
    if (rerun_) {
      if (!job_.Nested) Report(PROGRESS_STATUS_AREA, job_.Job.name);
      // A stored Multi-System always reads its prices from the drive.
      job_.PricesInMemory = 0;
      // A rerun's row keeps the stored system ident. A fresh run's ident is the setup ident plus
      // kMultiSystemIdentBase, the same offset ResolveMultiSystemIdent removes.
      systemIdent_ = state_.stored.str_ident;
    } else {
      if (!job_.Nested) Report(PROGRESS_STATUS_AREA, "Multi-System: " + job_.Job.name);
      runLabel_ = "MS: " + job_.Job.name;
      systemIdent_ = job_.Job.setupIdent + kMultiSystemIdentBase;
    }
    Report(PROGRESS_PERCENT, job_.PricesInMemory ? "from RAM" : "from Drive", 100);
    Report(PROGRESS_STATUS_LINE, "Initializing...");
    runDates_ = FormatDateInt(0, DayNumberToDateInt(start_)) + " to " + FormatDateInt(0, DayNumberToDateInt(end_));
    Report(PROGRESS_EVALUATION_PERIOD, runDates_);
    Report(PROGRESS_STATUS_LINE, "Determining combinations completed...");
    // The combinations already counted for this system; it starts the progress counter and is the
    // count tested against kDatabaseFilterAfter.
    completed_ = GetSetupCombinationCount(systemIdent_);
    Report(PROGRESS_COUNTER, "", completed_);
  }

  // The union of the members' symbols, each member's own list and the one results item.
  int LoadSymbols() {
    Report(PROGRESS_STATUS_LINE, "Loading Symbols...");
    bool all = false;
    std::vector<int32_t> sectors;
    for (const RunMember& m : state_.members) {
      // One member on all securities makes the load take everything once, and the members' sectors
      // are then not loaded.
      if (m.SectorIdent < 0) all = true;
      else if (std::find(sectors.begin(), sectors.end(), m.SectorIdent) == sectors.end()) sectors.push_back(m.SectorIdent);
    }
    SymbolLoadState loadState;
    std::unordered_set<int32_t> included;
    int failed = 0;
    if (all) {
      failed = LoadRunSymbols(state_.symbols, kSectorAllAsOne, 100, nullptr, &loadState);
    } else {
      // Failures are ORed, so a single failed sector fails the load.
      for (int32_t sector : sectors) failed |= LoadRunSymbols(state_.symbols, sector, 100, &included, &loadState);
    }
    if (failed != 0) return Terminate(kSymbolsFailedText);
    // A stop during the load ends the run as a normal end (0).
    if (JobStopRequested) return 0;
    if (state_.symbols.empty()) return Terminate(kNoSymbolsText);
    symbolCount_ = static_cast<int32_t>(state_.symbols.size());
    // Maps each ident to its entry in state_.symbols; these pointers must stay valid for the whole
    // run.
    for (SymbolWork& s : state_.symbols) state_.table[s.SymbolIdent] = &s;
    for (RunMember& m : state_.members) {
      // Each member gets the loaded symbols that belong to its own sector, in the table's
      // iteration order.
      const auto idents = SecurityIdentsOf(m.SectorIdent < 0 ? kSectorAllAsOne : m.SectorIdent);
      for (auto& [ident, symbol] : state_.table) {
        if (idents.count(ident)) m.Symbols.push_back(symbol);
      }
    }
    BuildSectorSymbolLists(kSectorAllAsOne, state_.results, symbolCount_, state_.table, 0);
    if (state_.results.empty()) return Terminate(kNoSectorItemsText);
    filterNoticeDone_ = GetSettingInt(&SystemDb, SETTING_FILTER_NOTICE_DONE, 0);
    Report(PROGRESS_STATUS_LINE, "Processing.");
    return kGoOn;
  }

  int RunCombinations() {
    for (;;) {
      if (!rerun_) {
        BuilderRequest ask;
        ask.Row = state_.row.get();
        ask.Results = &state_.results;
        ask.SectorIdent = kSectorAllAsOne;
        ask.OneClick = job_.OneClick;
        ask.RunLabel = runLabel_;
        ask.Members = &builderMembers_;
        ask.NoSymbolReuse = noSymbolReuse_;
        ask.MaxPositions = maxPositions_;
        const int answer = SendBuilderRequest(ask);
        // Only running out of combinations marks the job completed; BUILDER_END_NOW ends it
        // without that mark.
        if (answer == BUILDER_NONE_LEFT) {
          job_.Completed = 1;
          return 0;
        }
        if (answer == BUILDER_END_NOW) return 0;
        // Any other non-zero answer, or memos that do not match the members, ends the run.
        if (answer != 0 || TakeBuilderTexts(ask) != 0) {
          return Terminate(kMultiSystemBuilderFailedText, "Terminated due to error.");
        }
      }
      const int answer = RunCombination();
      if (answer != kGoOn) return answer;
      if (rerun_) {
        job_.Completed = 1;
        return 0;
      }
    }
  }

  // The members' texts of the builder's memos, member by member.
  int TakeBuilderTexts(const BuilderRequest& ask) {
    const auto entries = SplitMemo(ask.Entry);
    const auto exits = SplitMemo(ask.Exit);
    const auto ranks = SplitMemo(ask.Rank);
    const auto conditions = SplitMemo(ask.Conditions);
    auto& members = state_.members;
    // The memo must hold exactly one record/entry pair per member. Only the texts are taken from
    // it; the record parts are skipped, and each member keeps the row read by ReadMembers.
    if (entries.size() != 2 * members.size()) return 1;
    for (size_t k = 0; k < members.size(); ++k) {
      members[k].Entry = entries[2 * k + 1];
      members[k].Exit = k < exits.size() ? exits[k] : std::string();
      members[k].Rank = k < ranks.size() ? ranks[k] : std::string();
      members[k].Conditions = k < conditions.size() ? conditions[k] : std::string();
    }
    return 0;
  }

  // The sums carried from member to member of one combination: the pass's trade sums and the
  // random-entry and movement totals its scoring reads.
  struct CombinationTotals {
    // Trade sums the controller adds to member after member; each pass starts from them and hands
    // them back.
    double returnSum = 0, returnSquareSum = 0;
    int32_t tradeCount = 0, tradeCount2 = 0, barsHeldSum = 0;
    // Sums of every member's share, read by scoring and written to the job.
    double randomSum = 0, randomSumSquares = 0, measure2Sum = 0, movementSum = 0;
    int32_t randomCount = 0;
  };

  // One combination of the members' texts: every member run in turn into the one trade store,
  // then the row scored (OneClick), completed and stored.
  int RunCombination() {
    CombinationResult& row = *state_.row;
    StartCombinationRow(row);
    CombinationTotals totals;
    Memos memos;
    const int32_t memberCount = static_cast<int32_t>(state_.members.size());
    int32_t number = 0;
    for (RunMember& m : state_.members) {
      ++number;
      // A pause or stop leaves the combination half run and ends the run (0) without scoring or
      // storing it.
      if (RunPausedOrStopped()) return 0;
      if (const int answer = RunMemberPass(m, number, memberCount, row, totals, memos); answer != kGoOn) return answer;
    }
    if (debug_) LogEvent(EVENT_INFO, "Debug: Combination completed.");
    // The first results item receives the combination's whole random sums after each member pass
    // reset it to zero.
    CombinationWork& first = *state_.results.front();
    first.RandomSum = totals.randomSum;
    first.RandomSumSquares = totals.randomSumSquares;
    first.RandomCount = totals.randomCount;
    job_.RandomSum = totals.randomSum;
    job_.RandomSumSquares = totals.randomSumSquares;
    job_.RandomCount = totals.randomCount;
    job_.MovementSum = totals.movementSum;
    if (GiveMemos(row, memos, state_.members.size()) != 0) return Terminate(kMultiSystemMemoryText);
    // Keeping the trade store (1 before scoring, 2 after it) ends with the day list. FillDayList
    // returns 0, so a fresh run stops after this one combination.
    if (job_.KeepTradeStore == 1) return FillDayList();
    if (const int answer = ScoreOneClickCombination(row, totals); answer != kGoOn) return answer;
    if (job_.KeepTradeStore == 2) return FillDayList();
    return StoreCombination(row, totals);
  }

  // The combination's row emptied and stamped, the trade store and the days with data cleared.
  void StartCombinationRow(CombinationResult& row) {
    ResetCombinationWork(state_.results);
    ClearDayTradeStore();
    std::fill(state_.daysWithData.begin(), state_.daysWithData.end(), '0');
    // Texts of the previous combination are freed before the memset, which would otherwise lose
    // the pointers.
    FreeMemoTexts(row);
    std::memset(static_cast<void*>(&row), 0, sizeof row);
    row.str_ident = systemIdent_;
    row.crt_ident = CurrentDatabaseIdentity;
    RunDateAndTime(row.run_date, row.run_time);
    row.StartTick = GetTickCount32();
    row.run_pct = 100;
    // Both fields take the one trade setting for removing best and worst trades.
    row.rmv_best = row.rmv_worst = RunTradeSettings.RemoveBestWorstTrades;
    std::strcpy(row.use_first, "N");
    std::strcpy(row.use_last, "N");
  }

  // A member's formulas as its pass runs them: the working texts with "$cursector" and the index
  // symbols put in, the rank's direction and the order types split off.
  struct MemberTexts {
    std::string entry, exit, rank, rankSource, conditions, entryPrice, exitPrice, orderText;
    int32_t rankDescending = 1;
    int32_t entryKind = 0, exitKind = 0;
  };

  MemberTexts PrepareMemberTexts(const RunMember& m) const {
    MemberTexts t;
    // No variables are given, so each working text is its source copied as it is.
    CreateWorkingListbox({}, m.Entry, t.entry);
    CreateWorkingListbox({}, m.Exit, t.exit);
    CreateWorkingListbox({}, m.Rank, t.rank);
    CreateWorkingListbox({}, m.Conditions, t.conditions);
    // A leading '>' means ascending (0); any other start means descending. The first character is
    // then removed whatever it is, and rankSource keeps the text from before the cut.
    t.rankDescending = !t.rank.empty() && t.rank.front() == '>' ? 0 : 1;
    t.rankSource = t.rank;
    if (!t.rank.empty()) t.rank.erase(0, 1);
    // The entry and exit price formulas and order kinds are split off the conditions text. The
    // conditions themselves get no substitution below.
    ParseOrderTypes(t.conditions, t.entryPrice, t.exitPrice, t.entryKind, t.exitKind);
    std::string sector = m.SectorName;
    // Slashes in the sector name become spaces before the name is quoted.
    std::replace(sector.begin(), sector.end(), '/', ' ');
    const std::string quoted = "\"" + sector + "\"";
    for (std::string* text : {&t.entry, &t.exit, &t.rank, &t.entryPrice, &t.exitPrice}) {
      strmacro(*text, "$cursector", quoted);
      for (int i = 0; i < 3; ++i) {
        if (!indexSymbols_[i].empty()) strmacro(*text, "$index" + std::to_string(i + 1), indexSymbols_[i]);
      }
    }
    // The order text is rebuilt from the price formulas after substitution, and the memo records
    // that rebuilt text.
    FormatOrderTypes(t.orderText, t.entryPrice, t.exitPrice, t.entryKind, t.exitKind);
    return t;
  }

  // Every trade now in the day trade store.
  static std::unordered_set<const TradeRecord*> TradesInStore() {
    std::unordered_set<const TradeRecord*> trades;
    // NextSlot walks the slots from the one given; a result of kDaySlotCount or more ends the
    // walk.
    for (int32_t slot = RunDayTradeStore.NextSlot(0); slot < kDaySlotCount; slot = RunDayTradeStore.NextSlot(slot + 1)) {
      if (DaySlot* day = RunDayTradeStore.Slot(slot)) {
        for (auto& trade : day->trades) trades.insert(trade.get());
      }
    }
    return trades;
  }

  // The evaluation pass of one member over its sector's symbols.
  void SetMemberPass(const RunMember& m, const MemberTexts& t, CombinationResult& row) {
    // The pass is rewritten for every member. Totals and OnlyCombination are null, and the trade
    // settings are the run's copy.
    EvaluationPass& r = run_;
    r.PricesInMemory = job_.PricesInMemory;
    r.FirstEntryDay = job_.FirstEntryDay;
    r.LastEntryDay = job_.LastEntryDay;
    r.DynamicPeriod = job_.DynamicPeriod;
    r.CloseAtDay = job_.CloseAtDay;
    r.CloseDay = job_.CloseDay;
    r.EntryOrderKind = t.entryKind;
    r.ExitOrderKind = t.exitKind;
    r.EntryFormula = t.entry;
    r.ExitFormula = t.exit;
    r.RankFormula = t.rank;
    r.EntryPriceFormula = t.entryPrice;
    r.ExitPriceFormula = t.exitPrice;
    r.CurrentSector = m.SectorName;
    r.ResultTemplate = &row;
    r.DaysWithData = state_.daysWithData.data();
    r.DaysWithDataLength = static_cast<int32_t>(state_.daysWithData.size());
    r.AcceptSignalAtStart = m.UseFirst;
    r.ExitAtDataEnd = m.UseLast;
    r.IsShort = m.Row.ls ? 1 : 0;
    r.EntryPriority = m.Row.priority;
    r.RankDescending = t.rankDescending;
    r.CombinationIdent = m.Row.str_ident;
    // A rerun labels its trades with the job name, a fresh run with "MS: " plus the name.
    r.RunLabel = rerun_ ? job_.Job.name : runLabel_;
    r.OnlyCombination = nullptr;
    r.ResultSectorIdent = m.Row.pgp_ident;
    r.SymbolCount = symbolCount_;
    r.Settings = &RunTradeSettings;
    r.Combinations = &state_.results;
    r.Store = &RunDayTradeStore;
    r.Totals = nullptr;
    r.Filing = &filing_;
  }

  // One member run into the combination's trade store, its totals added to those of the members
  // before it.
  int RunMemberPass(RunMember& m, int32_t number, int32_t memberCount, CombinationResult& row, CombinationTotals& totals,
                    Memos& memos) {
    const MemberTexts t = PrepareMemberTexts(m);
    const std::string record = MultiSystemMemberRecord(m.Row.str_ident, m.Row.pgp_ident, m.Row.ls ? 1 : 0,
                                                       m.Row.priority, m.UseFirst, m.UseLast, noSymbolReuse_,
                                                       maxPositions_);
    // The rank part joins the original first character to the substituted rank. "<Close" stays
    // "<Close", and an empty rank stays empty.
    memos.Add(record, t.entry, t.exit,
              t.rankSource.empty() ? std::string() : RankPart(t.rankSource.substr(0, 1) + t.rank), t.orderText);
    Report(PROGRESS_ENTRY_TEXT, t.entry);
    Report(PROGRESS_EXIT_TEXT, t.exit);
    char title[200];
    std::snprintf(title, sizeof title, "%d of %d %s", number, memberCount, m.SectorName.c_str());
    Report(PROGRESS_DETAIL2, title);

    // The trades already in the store belong to the members before this one.
    std::unordered_set<const TradeRecord*> before;
    // Only a short member needs the trades that were there before it, to tell its own new trades
    // apart.
    if (m.Row.ls) before = TradesInStore();

    SetMemberPass(m, t, row);
    controller_.Symbols = m.Symbols;
    filing_.Start(0, static_cast<int32_t>(controller_.Symbols.size()));
    // The workers evaluate each symbol against run_, as SetMemberPass just set it.
    controller_.EvaluateSymbol = [this](RunWorker& w, SymbolWork& s, std::string& e) {
      return EvaluateRunSymbol(w, s, e, run_);
    };
    Report(PROGRESS_EVALUATION_PERIOD, runDates_);
    controller_.ReportsProgress = 1;
    controller_.PassSymbolCount = static_cast<int32_t>(controller_.Symbols.size());
    controller_.ItemsPerCombination = 0;
    controller_.ProgressRange = controller_.PassSymbolCount;
    controller_.SymbolsTaken = controller_.SymbolsStarted = controller_.SymbolsDone = 0;
    // The totals carried from member to member.
    controller_.ReturnSum = totals.returnSum;
    controller_.ReturnSquareSum = totals.returnSquareSum;
    controller_.TradeCount = totals.tradeCount;
    controller_.TradeCount2 = totals.tradeCount2;
    controller_.BarsHeldSum = totals.barsHeldSum;
    controller_.ErrorCode = 0;
    controller_.ErrorText.clear();
    RunWorkerPass(controller_);
    // ErrorCode -1 fails the job with the controller's text.
    if (controller_.ErrorCode == -1) return Fail(controller_.ErrorText);
    if (JobStopRequested) return 0;
    totals.returnSum = controller_.ReturnSum;
    totals.returnSquareSum = controller_.ReturnSquareSum;
    totals.tradeCount = controller_.TradeCount;
    totals.tradeCount2 = controller_.TradeCount2;
    totals.barsHeldSum = controller_.BarsHeldSum;
    CombinationWork& first = *state_.results.front();
    // The first results item holds only this member's random sums. They are copied, added to the
    // totals, and zeroed, so the next member's pass starts from 0.
    m.RandomSum = first.RandomSum;
    m.RandomSumSquares = first.RandomSumSquares;
    m.RandomCount = first.RandomCount;
    m.MovementSum = controller_.MovementSum;
    totals.randomSum += first.RandomSum;
    totals.randomSumSquares += first.RandomSumSquares;
    totals.randomCount += first.RandomCount;
    first.RandomSum = first.RandomSumSquares = 0;
    first.RandomCount = 0;
    totals.measure2Sum += controller_.Measure2Sum;
    totals.movementSum += controller_.MovementSum;
    if (job_.MemberTotalsList) {
      job_.MemberTotalsList->push_back(
          {std::to_string(m.Row.str_ident), m.RandomSum, m.RandomSumSquares, m.RandomCount, m.MovementSum});
    }
    // A short member's trades return what the short side makes, as a short strategy's row reads them.
    if (m.Row.ls) {
      for (int32_t slot = RunDayTradeStore.NextSlot(0); slot < kDaySlotCount; slot = RunDayTradeStore.NextSlot(slot + 1)) {
        if (DaySlot* day = RunDayTradeStore.Slot(slot)) {
          for (auto& trade : day->trades) {
            // A trade is negated only when it was not in the store before this member ran, so
            // earlier members' trades keep their sign: a new trade's 0.03 becomes -0.03.
            if (!before.count(trade.get())) trade->TradeReturn = -trade->TradeReturn;
          }
        }
      }
    }
    return kGoOn;
  }

  // A OneClick run's score of the combination: the one its caller gave, or the scorer's.
  int ScoreOneClickCombination(CombinationResult& row, const CombinationTotals& totals) {
    // Only a OneClick run scores here; other runs go on with the row's grade unset.
    if (!job_.OneClick) return kGoOn;
    row.first_date = start_;
    row.last_date = end_;
    if (job_.ScoreGiven) {
      // The caller has scored the system already (the enhancement's best score): the row keeps
      // that score, and the run does not score the system a second time for nothing.
      row.grade = job_.Score;
      return kGoOn;
    }
    MultiSystemScorer scorer;
    {
      std::lock_guard<std::mutex> lock(ScorerLock);
      scorer = Scorer;
    }
    if (!scorer) return Terminate("OneClick scoring is not available.");
    OneClickScoreRequest request;
    request.Candidate = &row;
    // The job's setup when it has one, otherwise the one ResolveMultiSystemIdent read.
    request.Setup = job_.Setup ? job_.Setup : &ocSetup_;
    request.DayFlags = std::string_view(state_.daysWithData.data(), state_.daysWithData.size());
    request.SetupName = job_.Job.name;
    request.MaxPositions = maxPositions_;
    request.RandomSum = totals.randomSum;
    request.RandomSumSquares = totals.randomSumSquares;
    request.RandomCount = totals.randomCount;
    request.MultiSystem = 1;
    request.Measure2Sum = totals.measure2Sum;
    request.MovementSum = totals.movementSum;
    std::vector<std::string> lines;
    // Score lines are gathered locally and added to the job's list only when scoring did not fail
    // the job.
    request.ScoreLines = job_.GradeList ? &lines : nullptr;
    int error = 0;
    const double score = scorer(request, error);
    row.grade = score;
    job_.Score = score;
    if (JobFailed) return 1;
    if (job_.GradeList) job_.GradeList->insert(job_.GradeList->end(), lines.begin(), lines.end());
    return kGoOn;
  }

  // The combination's row completed and written, its grades stored (OneClick), the counters and
  // the database filter notice moved on; a rerun ends here.
  int StoreCombination(CombinationResult& row, const CombinationTotals& totals) {
    if (debug_) LogEvent(EVENT_INFO, "Debug: Enter CompleteResultsLinkList");
    ResultsLoopArgs args;
    args.firstDay = start_;
    args.lastDay = end_;
    args.noSymbolReuse = noSymbolReuse_;
    args.memberLimit = maxPositions_;
    // The rerun's row ident, or 0 on a fresh run.
    args.updateIdent = job_.RerunIdent;
    args.sums = PassTradeSums{totals.returnSum, totals.returnSquareSum, totals.tradeCount};
    args.rowCount = &rowCount_;
    args.debug = debug_;
    const int written = CompleteResultsLinkList(state_.results, row, filters_, completed_, args);
    if (debug_) LogEvent(EVENT_INFO, "Debug: Exit CompleteResultsLinkList");
    if (written != 0) {
      // A job that has already failed keeps its first failure text.
      if (!JobFailed) FailJob("Unable to store the results of the combination.");
      return 1;
    }
    ++job_.CombinationsRun;

    // Non-zero only for a rerun that ResolveMultiSystemIdent matched to a OneClick setup (-1 for
    // an archive).
    if (resolvedIdent_ != 0) {
      if (const int answer = StoreOneClickGrades(); answer != kGoOn) return answer;
    }
    const int32_t counter = NextSecuritiesCounter(nullptr, SETTING_COMBINATION_COUNTER);
    Report(PROGRESS_TOTAL, "", counter);
    // Once more combinations than kDatabaseFilterAfter have been counted, a fresh run switches the
    // database filter on a single time and reloads the filters it applies.
    if (filterNoticeDone_ == 0 && completed_ > kDatabaseFilterAfter && !rerun_) {
      SwitchDatabaseFilterOn(filterNoticeDone_);
      LoadCombinationFilters(&ResultsDb, filters_);
    }
    if (!job_.Nested) Report(PROGRESS_COUNTER, "", completed_);
    if (rerun_) {
      if (!job_.Nested || job_.RefreshWindows) RebuildResultListings();
      return FillDayList();
    }
    return kGoOn;
  }

  // The grades of the OneClick Multi-System and its stored row, and its members' trade files.
  int StoreOneClickGrades() {
    {
      // Both grade updates run under one database lock. An update that fails is ignored.
      DatabaseLockGuard lock;
      if (!archive_) {
        MultiSystemSetup mul{};
        mul.ident = resolvedIdent_;
        LocalTableHandle local(&SystemDb);
        std::string ignored;
        // The Multi-System setup's grade is changed only when its row can still be read.
        if (cbchain(nullptr, &local.handle, &mul, nullptr, kIdentTag, &ignored) == 0) {
          mul.grade = job_.Score;
          (void)cbupdate(nullptr, &local.handle, &mul, nullptr, kIdentTag, &ignored);
        }
      }
      auto stored = std::make_unique<CombinationResult>();
      std::memset(static_cast<void*>(stored.get()), 0, sizeof *stored);
      stored->ident = job_.RerunIdent;
      stored->grade = job_.Score;
      // Only the grade field of the stored row is written; the row is found by the rerun ident.
      const int fields[] = {FindFieldNumber(TABLE_ITR, "grade"), -1};
      LocalTableHandle local(&ResultsDb);
      std::string ignored;
      (void)cbupdate(nullptr, &local.handle, stored.get(), fields, kItrIdentTag, &ignored);
    }
    // An archive setup stores grades only, with no members' trade files.
    if (archive_) return kGoOn;
    for (const RunMember& m : state_.members) {
      std::string error;
      if (StoreOneClickTrades(ocSetup_.ident, m.Row.str_ident, m.Row.pgp_ident, 0, error, m.RandomSum,
                              m.RandomSumSquares, m.RandomCount, 1, m.MovementSum) != 0) {
        return Fail(error);
      }
    }
    return kGoOn;
  }

  // The days of the run with data, then the end of the run.
  int FillDayList() {
    if (job_.DayList) {
      for (size_t k = 0; k < state_.daysWithData.size(); ++k) {
        // Writes the day numbers of flagged days: start_ 5000 with flags "0110" gives "5001" and
        // "5002".
        if (state_.daysWithData[k] == '1') job_.DayList->push_back(std::to_string(start_ + static_cast<int32_t>(k)));
      }
    }
    job_.Completed = 1;
    return 0;
  }

  MultiSystemJob& job_;
  std::string indexSymbols_[3];
  MultiSystemState state_;
  EvaluationPass& run_;
  RunController& controller_;
  const bool rerun_;
  bool debug_ = false;
  int32_t rowCount_ = 0;
  DayNumber start_ = 0, end_ = 0, loadStart_ = 0;
  CombinationFilters filters_;
  int32_t resolvedIdent_ = 0;
  int32_t archive_ = 0;
  OneClickSetup ocSetup_{};
  int32_t noSymbolReuse_ = 0;
  int32_t maxPositions_ = 0;
  int32_t systemIdent_ = 0;
  int32_t completed_ = 0;
  int32_t symbolCount_ = 0;
  int32_t filterNoticeDone_ = 0;
  std::string runLabel_;
  std::string runDates_;
  // The members as the combination builder of a fresh run takes them, in run order.
  std::vector<MultiSystemMemberWork> builderMembers_;
  PassFiling filing_;
};

}  // namespace

int RunMultiSystem(MultiSystemJob& job) {
  // The three databases' settings tables are held for the whole run.
  const HeldSettingsTables settings({&ResultsDb, &SystemDb, &SecuritiesDb});
  job.Completed = 0;
  job.CombinationsRun = 0;
  // The passes read this copy, so the run uses the settings as they stood when it began.
  RunTradeSettings = CurrentTradeSettings;
  std::string indexSymbols[3];
  for (int i = 0; i < 3; ++i) GetIndexSymbol(i + 1, &indexSymbols[i]);
  if (JobStopRequested) {
    // No run state exists yet to release the completion event, so it is set here, and only for a
    // run that is not nested.
    if (job.Completion && !job.Nested) job.Completion->Set();
    return 0;
  }
  auto run = std::make_unique<MultiSystemRun>(job, indexSymbols);
  return run->Run();
}

void RunMultiSystemJob() {
  auto* request = static_cast<const StrategyJobRequest*>(CurrentJobRequest.load());
  if (request) {
    Event completion;
    MultiSystemJob job;
    job.Job = *request;
    // The last field of a run says "from RAM" (1); a larger value names the row to run again.
    job.PricesInMemory = request->lastField == 1 ? 1 : 0;
    job.RerunIdent = request->lastField > 1 ? request->lastField : 0;
    job.Completion = &completion;
    RunMultiSystem(job);
    // Success needs the run both completed and not failed; a stop or an early end leaves
    // JobSucceeded unset.
    if (job.Completed && !JobFailed) JobSucceeded = 1;
  } else {
    FailJob("No Multi-System run request.");
  }
  // Set on every path, including a missing request.
  JobDoneEvent.Set();
}

}  // namespace mv
