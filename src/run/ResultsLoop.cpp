#include "run/ResultsLoop.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "run/DayTradeStore.h"
#include "run/PortfolioReturns.h"
#include "run/TradeErrors.h"
#include "run/TradeReturns.h"
#include "run/TradeSettings.h"

namespace mv {

namespace {

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  a = TrimRight(a);
  b = TrimRight(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

// The long (A) and short (B) values of a filter field; false for a field the filters do not know.
bool FilterValues(const CombinationResult& r, int32_t field, double& a, double& b) {
  switch (field) {
    case 5: a = r.numgain; b = r.numloss; return true;
    case 6: a = r.numloss; b = r.numgain; return true;
    case 7: a = b = r.numtrades; return true;
    case 8: a = r.avggain; b = r.avgloss; return true;
    case 9: a = r.avgloss; b = r.avggain; return true;
    case 10: a = r.avgtrade; b = -r.avgtrade; return true;
    case 11: a = r.gaindays; b = r.lossdays; return true;
    case 12: a = r.lossdays; b = r.gaindays; return true;
    case 13: a = b = r.days; return true;
    case 14: a = r.gainend; b = r.lossend; return true;
    case 15: a = r.lossend; b = r.gainend; return true;
    case 16: a = b = r.totend; return true;
    case 17: a = r.raw_apr; b = r.sh_raw_apr; return true;
    case 90: case 22: a = b = r.portapr1; return true;
    case 91: case 26: a = b = r.portapr5; return true;
    case 92: case 30: a = b = r.portapr10; return true;
    case 93: case 34: a = b = r.portapr15; return true;
    case 94: case 38: a = b = r.portapr20; return true;
    case 45: a = b = r.std_trade; return true;
    case 46: a = b = r.std_month; return true;
    case 47: a = b = r.std_year; return true;
    case 54: a = b = r.sym_count; return true;
    case 59: a = r.best_trd; b = r.worst_trd; return true;
    case 60: a = r.worst_trd; b = r.best_trd; return true;
    case 73: a = r.ratio; b = 100 - r.ratio; return true;
    case 89: a = r.zratio; b = -r.zratio; return true;
    default: return false;
  }
}

bool Compares(double x, int32_t comparison, double value) {
  switch (comparison) {
    case 0: return x > value;
    case 1: return x < value;
    case 2: return x == value;
    default: return false;
  }
}

// A trade taken out of the store for the best and worst removal, with its slot.
struct TakenTrade {
  int32_t slot;
  std::unique_ptr<TradeRecord> trade;
};

void PutBack(std::vector<TakenTrade>& taken) {
  // The day index comes from the run's own span, so it is inside the store.
  for (TakenTrade& t : taken) (void)RunDayTradeStore.StoreTrade(t.slot, std::move(t.trade));
  taken.clear();
}

// Step 3: the best and worst trades leave the pass sums and the store; with `fromItem` also the
// item's totals. The trades taken out are kept in `taken` when it is given, else freed.
void TakeOutBestAndWorst(CombinationWork& work, PassTradeSums& sums, bool fromItem, std::vector<TakenTrade>* taken) {
  for (const auto* list : {&work.BestTrades, &work.WorstTrades}) {
    for (const BestWorstEntry& entry : *list) {
      if (fromItem) RemoveTradeFromCombination(work, entry);
      sums.sum -= entry.Return;
      sums.sumSquares -= entry.Return * entry.Return;
      sums.count -= 1;
      std::unique_ptr<TradeRecord> trade = TakeListedTrade(RunDayTradeStore, entry);
      if (trade && taken) taken->push_back({entry.StoreSlot, std::move(trade)});
    }
  }
}

// Steps 5 and 6: sums become averages; a short row is stored mirrored.
void FinishAverages(CombinationResult& p, int32_t isShort) {
  const int32_t all = p.numgain + p.numloss;
  p.avggain = SafeDivide(p.avggain, p.numgain);
  p.avgloss = SafeDivide(p.avgloss, p.numloss);
  p.avgtrade = SafeDivide(p.avgtrade, all);
  p.gaindays = p.numgain ? p.gaindays / p.numgain : 0;
  p.lossdays = p.numloss ? p.lossdays / p.numloss : 0;
  p.days = all ? p.days / all : 0;
  p.raw_spd = SafeDivide(p.raw_spd, all);
  if (isShort) {
    std::swap(p.numgain, p.numloss);
    std::swap(p.gainend, p.lossend);
    std::swap(p.avggain, p.avgloss);
    p.avggain = -p.avggain;
    p.avgloss = -p.avgloss;
    std::swap(p.gaindays, p.lossdays);
    p.avgtrade = -p.avgtrade;
  }
}

// Step 8: the largest and smallest returns left in the store for the item.
void FindBestAndWorst(const CombinationWork& work, CombinationResult& p) {
  // Only the days that hold trades are visited, up to day 10,000.
  for (int32_t slot = RunDayTradeStore.NextSlot(0); slot <= 10000; slot = RunDayTradeStore.NextSlot(slot + 1)) {
    const DaySlot* day = RunDayTradeStore.Slot(slot);
    if (!day) continue;
    for (const auto& trade : day->trades) {
      if (work.SectorIdent != 0 && !work.htSymbols.contains(trade->SymbolIdent)) continue;
      const double r = trade->TradeReturn;
      if (r > p.best_trd || p.best_trd == 0) p.best_trd = r;
      if (r < p.worst_trd || p.worst_trd == 0) p.worst_trd = r;
    }
  }
}

// Step 10: the Trade Settings fields.
void CopyTradeSettings(const TradeSettings& s, CombinationResult& p) {
  p.mainteqty = s.MaintainBeginningEquity;
  p.equityamt = s.MaintainBeginningEquity ? s.BeginningEquity : s.TradeAmount;
  p.entrycomm = s.EntryCommission[0];
  p.exitcomm = s.ExitCommission[0];
  p.commtype = s.CommissionPerUnit[0];
  p.spreadsize = s.SpreadSize[0];
  p.slippage = s.SlippagePercent[0];
  p.mfencomm = s.EntryCommission[1];
  p.mfexcomm = s.ExitCommission[1];
  p.mfcommtype = s.CommissionPerUnit[1];
  p.mfspread = s.SpreadSize[1];
  p.mfslipp = s.SlippagePercent[1];
  p.ftencomm = s.EntryCommission[2];
  p.ftexcomm = s.ExitCommission[2];
  p.ftcommtype = s.CommissionPerUnit[2];
  p.ftspread = s.SpreadSize[2];
  p.ftslipp = s.SlippagePercent[2];
  p.crencomm = s.EntryCommission[3];
  p.crexcomm = s.ExitCommission[3];
  p.crcommtype = s.CommissionPerUnit[3];
  p.crspread = s.SpreadSize[3];
  p.crslipp = s.SlippagePercent[3];
  p.fxmargin = SafeDivide(100.0, s.ForexLeverage);
}

int32_t Scaled(int32_t x, int32_t runPct) { return static_cast<int32_t>(PercentRounded(x, runPct)); }

// The fields an update keeps from the stored row.
void KeepUserFields(const CombinationResult& stored, CombinationResult& p) {
  p.ident = stored.ident;
  std::memcpy(p.user1, stored.user1, sizeof p.user1);
  std::memcpy(p.user2, stored.user2, sizeof p.user2);
  std::memcpy(p.nondelete, stored.nondelete, sizeof p.nondelete);
  std::memcpy(p.comments, stored.comments, sizeof p.comments);
  p.grade = stored.grade;
  p.rmv_worst = stored.rmv_worst;
}

char* HeapCopy(std::string_view text) {
  char* block = static_cast<char*>(AllocTracked(text.size() + 1));
  if (!block) return nullptr;
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return block;
}

// A memo text of W: its heap text when set, else its fixed buffer.
template <size_t N>
std::string_view MemoOf(const char* heap, const char (&fixed)[N]) {
  return heap ? std::string_view(heap) : FixedText(fixed);
}

enum class StoreOutcome { Written, Skipped, Failed };

// The row just written is made complete on disk, its index entries included, and the index's
// changing mark cleared, while the table stays open: a row reported written survives a process
// killed right after it, and the tables then open without a rebuild. 0, or 1 with the failure
// logged under `operation`, the write's own name.
int CommitRow(TableHandle* handle, const char* operation) {
  const int rc = CommitTable(handle);
  if (rc == 0) return 0;
  std::string error;
  ReportDbError(nullptr, GetDbErrorText(&TableEngineContext(), rc), &error, operation, TABLE_ITR);
  return 1;
}

// Gives `handle` the open itr table of the current Results Database: the table it holds when it
// is still that database's, else opened (again). 0, or 1 with the failure logged.
int OpenRowTable(TableHandle* handle) {
  if (handle->table && handle->folder == ResultsDb.folder) return 0;
  CloseTable(handle);
  handle->folder = ResultsDb.folder;
  if (OpenTable(handle, TABLE_ITR) == 0) return 0;
  std::string error;
  ReportDbError(nullptr, handle->errorText, &error, "cbinsert-opentable", TABLE_ITR);
  return 1;
}

// Step 15: insert, update or leave the row, all through the one open table of `handle`: the
// search for the stored row and the write share one open. The caller holds the database lock.
StoreOutcome StoreRow(TableHandle* handle, CombinationResult& p, CombinationResult& W, bool multiSystem,
                      const ResultsLoopArgs& args, std::string_view entry, std::string_view exit,
                      std::string_view rank, std::string_view conditions) {
  std::string error;
  // Every byte is copied in before use: the large buffer is not zeroed first.
  auto stored = std::make_unique_for_overwrite<CombinationResult>();
  std::memcpy(static_cast<void*>(stored.get()), &p, sizeof p);
  bool update = false;
  if (args.updateIdent != 0) {
    stored->ident = args.updateIdent;
    if (SeekFirstByKey(nullptr, handle, stored.get(), 0, nullptr, &error) != 0) {
      char text[96];
      std::snprintf(text, sizeof text, "Unable to locate combination %d for update.", args.updateIdent);
      LogEvent(3, text);
      return StoreOutcome::Failed;
    }
    update = true;
  } else {
    const int found = multiSystem  ? FindDuplicateCombinationMemo(handle, *stored, entry, exit, rank, conditions)
                      : args.known ? args.known->Find(handle, *stored)
                                   : FindDuplicateCombination(handle, *stored);
    if (found) {
      if (!multiSystem && p.run_pct < stored->run_pct) return StoreOutcome::Skipped;
      update = true;
    }
  }
  if (multiSystem) {
    // The table writes a heap text and frees it, so every write gets copies of W's texts.
    p.entryText = HeapCopy(entry);
    p.exitText = HeapCopy(exit);
    p.rankText = HeapCopy(rank);
    p.conditionsText = HeapCopy(conditions);
  }
  if (update) {
    KeepUserFields(*stored, p);
    if (cbupdate(nullptr, handle, &p, nullptr, 0, &error) != 0 ||
        CommitRow(handle, "cbupdate-d4commit") != 0) {
      return StoreOutcome::Failed;
    }
    if (args.known && !multiSystem) args.known->Written(handle, p, false);
    return StoreOutcome::Written;
  }
  p.ident = W.ident = args.idents ? args.idents->Next() : NextCombinationIdent(nullptr);
  if (p.ident == 0 || cbinsert(nullptr, handle, &p, &error) != 0 ||
      CommitRow(handle, "cbinsert-d4commit") != 0) {
    W.ident = 0;
    return StoreOutcome::Failed;
  }
  if (args.known && !multiSystem) args.known->Written(handle, p, true);
  if (args.rowCount) *args.rowCount += 1;
  return StoreOutcome::Written;
}

void FreeHeapTexts(CombinationResult& p) {
  for (char** text : {&p.entryText, &p.exitText, &p.rankText, &p.conditionsText}) {
    FreeTracked(*text);
    *text = nullptr;
  }
}

}  // namespace

std::atomic<int32_t> ResultFiltersChanged{0};

void LoadCombinationFilters(TableHandle* db, CombinationFilters& filters) {
  ResultFiltersChanged = 0;
  filters = CombinationFilters{};
  filters.Enabled = GetSettingInt(db, SETTING_FILTERS_ENABLED, 0);
  filters.UseOnSectors = GetSettingInt(db, SETTING_FILTERS_ON_SECTORS, 0);
  for (int32_t seq = 0; seq < 6; ++seq) {
    filters.LineEnabled[seq] = GetSettingInt(db, SETTING_FILTER_LINE_ENABLED, seq);
    filters.LineField[seq] = GetSettingInt(db, SETTING_FILTER_LINE_FIELD, seq);
    filters.LineComparison[seq] = GetSettingInt(db, SETTING_FILTER_LINE_COMPARISON, seq);
    std::string text;
    GetSettingString(db, SETTING_FILTER_LINE_VALUE, seq, &text);
    const char* begin = text.data();
    while (begin < text.data() + text.size() && *begin == ' ') ++begin;
    double value = 0;
    if (std::from_chars(begin, text.data() + text.size(), value).ec != std::errc()) value = 0;
    filters.LineValue[seq] = value;
  }
}

int TestCombinationFilter(const CombinationResult& row, int32_t field, int32_t comparison, double value) {
  double a = 0;
  double b = 0;
  if (!FilterValues(row, field, a, b)) return 0;
  switch (row.ls[0]) {
    case 'L': return Compares(a, comparison, value) ? 1 : 0;
    case 'S': return Compares(b, comparison, value) ? 1 : 0;
    case '\0':
    case ' ': return Compares(a, comparison, value) || Compares(b, comparison, value) ? 1 : 0;
    default: return 0;
  }
}

int PassesCombinationFilters(const CombinationResult& row, const CombinationFilters& filters) {
  bool anyInclude = false;
  bool included = false;
  for (int line = 0; line < 3; ++line) {
    if (!filters.LineEnabled[line]) continue;
    anyInclude = true;
    if (TestCombinationFilter(row, filters.LineField[line], filters.LineComparison[line], filters.LineValue[line])) {
      included = true;
    }
  }
  if (anyInclude && !included) return 0;
  for (int line = 3; line < 6; ++line) {
    if (filters.LineEnabled[line] &&
        TestCombinationFilter(row, filters.LineField[line], filters.LineComparison[line], filters.LineValue[line])) {
      return 0;
    }
  }
  return 1;
}

namespace {

// Setting 3: the last combination ident given out (0 when none). The caller holds the lock.
int32_t ReadLastCombinationIdent() {
  std::string text;
  GetSettingString(&ResultsDb, SETTING_COMBINATION_IDENT, 0, &text);
  int32_t last = 0;
  const char* begin = text.data();
  while (begin < text.data() + text.size() && *begin == ' ') ++begin;
  if (std::from_chars(begin, text.data() + text.size(), last).ec != std::errc()) last = 0;
  return last;
}

int WriteLastCombinationIdent(int32_t last) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%09d", last);
  return PutSetting(&ResultsDb, SETTING_COMBINATION_IDENT, 0, 0, 0.0, digits);
}

}  // namespace

bool ProgramIniSwitch(std::string_view key) { return ReadProgramIniInt("Morvelandium", key) != 0; }

int32_t NextCombinationIdent(WindowHandle) {
  DatabaseLockGuard lock;
  const int32_t next = ReadLastCombinationIdent() + 1;
  if (WriteLastCombinationIdent(next) != 0) return 0;
  return next;
}

int32_t CombinationIdentBlock::Next() {
  DatabaseLockGuard lock;
  if (limit_ == 0 || next_ > limit_) {
    // A new block starts above whatever the setting holds now, so idents another writer took
    // since the last block are never given again.
    const int32_t last = ReadLastCombinationIdent();
    const int32_t limit = last + blockSize_;
    if (WriteLastCombinationIdent(limit) != 0) {
      next_ = limit_ = 0;
      return 0;
    }
    next_ = last + 1;
    limit_ = limit;
  }
  return next_++;
}

void CombinationIdentBlock::Release() {
  if (limit_ == 0) return;
  DatabaseLockGuard lock;
  if (next_ <= limit_ && ReadLastCombinationIdent() == limit_) WriteLastCombinationIdent(next_ - 1);
  next_ = limit_ = 0;
}

namespace {

void SetCombinationKeys(CombinationResult& row, std::string_view entry, std::string_view exit) {
  std::string key;
  StripFormulaComments(entry, key, 1, 25);
  CopyFixedText(row.entry_key, key);
  key.clear();
  StripFormulaComments(exit, key, 1, 25);
  CopyFixedText(row.exit_key, key);
}

}  // namespace

void MakeCombinationKeys(CombinationResult& row) {
  SetCombinationKeys(row, MemoOf(row.entryText, row.entry_string), MemoOf(row.exitText, row.exit_string));
}

namespace {

// The field numbers of itr that decide whether a stored row is the same combination.
struct CombinationFieldNumbers {
  int ident = -1;
  int side = -1;
  int texts[4] = {-1, -1, -1, -1};  // entry, exit, rank, conditions
  int keyParts[4] = {-1, -1, -1, -1};  // the fields of the key tag's expression
  CombinationFieldNumbers() {
    const TableDefinition* def = FindTableDefinition(TABLE_ITR);
    const auto number = [def](const char* name) {
      for (int f = 0; f < def->fieldCount; ++f) {
        if (std::strcmp(def->fields[f].name, name) == 0) return f;
      }
      return -1;
    };
    ident = number("ident");
    side = number("ls");
    texts[0] = number("entry_string");
    texts[1] = number("exit_string");
    texts[2] = number("rank");
    texts[3] = number("conditions");
    keyParts[0] = number("str_ident");
    keyParts[1] = number("pgp_ident");
    keyParts[2] = number("entry_key");
    keyParts[3] = number("exit_key");
  }
};

// Text t of the row (0 entry, 1 exit, 2 rank, 3 conditions) from its fixed buffer.
std::string_view CombinationText(const CombinationResult& row, int t) {
  switch (t) {
    case 0: return FixedText(row.entry_string);
    case 1: return FixedText(row.exit_string);
    case 2: return FixedText(row.rank);
    default: return FixedText(row.conditions);
  }
}

}  // namespace

int FindDuplicateCombination(TableHandle* handle, CombinationResult& row) {
  static const CombinationFieldNumbers fields;
  MakeCombinationKeys(row);
  auto candidate = std::make_unique_for_overwrite<CombinationResult>();
  std::memcpy(static_cast<void*>(candidate.get()), &row, sizeof row);
  std::string error;
  const TableOpenScope open(nullptr, handle, TABLE_ITR, &error, "cbselectfirstbykey");
  if (!open.ok()) return 0;
  // The rows under the same key are read one field at a time, the side first and then each
  // text only while every one before it matched; only the row that matches is read whole.
  const int sideOnly[] = {fields.side, -1};
  int rc = SeekFirstByKey(nullptr, handle, candidate.get(), 2, sideOnly, &error);
  const std::string_view side = TrimRight(FixedText(row.ls));
  while (rc == 0) {
    const std::string_view storedSide = TrimRight(FixedText(candidate->ls));
    bool same = side.empty() || storedSide.empty() || side == storedSide;
    for (int t = 0; same && t < 4; ++t) {
      const int only[] = {fields.texts[t], -1};
      // The seek stands on a row of the open table: reading it cannot fail.
      (void)ReadCurrentRecord(handle, candidate.get(), only);
      same = EqualNoCase(CombinationText(*candidate, t), CombinationText(row, t));
    }
    if (same) {
      (void)ReadCurrentRecord(handle, candidate.get(), nullptr);  // as above
      std::memcpy(static_cast<void*>(&row), candidate.get(), sizeof row);
      row.entryText = row.exitText = row.rankText = row.conditionsText = nullptr;
      return 1;
    }
    rc = SeekNextByKey(handle, candidate.get(), sideOnly);
  }
  return 0;
}

void KnownCombinations::Forget() {
  keys_.clear();
  records_ = -1;
  read_ = false;
}

namespace {

// A hash of the four texts of a row (entry, exit, rank, conditions), trailing blanks removed
// and letter case folded: rows whose texts are the same combination have the same hash.
uint64_t FoldedTextsHash(const CombinationResult& row) {
  // FNV-1a over each text's length and its folded characters, then mixed so that every bit
  // of the result depends on every bit of the state.
  uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
  for (int t = 0; t < 4; ++t) {
    const std::string_view text = TrimRight(CombinationText(row, t));
    for (size_t n = text.size(), i = 0; i < sizeof n; ++i, n >>= 8) add(static_cast<unsigned char>(n));
    for (char ch : text) add(static_cast<unsigned char>(ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch));
  }
  hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ull;
  hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebull;
  return hash ^ (hash >> 31);
}

}  // namespace

void KnownCombinations::Add(KeyRows& key, const CombinationResult& row) {
  const uint32_t at = static_cast<uint32_t>(key.rows.size());
  SameTexts& same = key.byTexts[FoldedTextsHash(row)];
  if (same.last == kNoRow) {
    same.first = at;
  } else {
    key.rows[same.last].nextSameTexts = at;
  }
  same.last = at;
  key.rows.push_back(Known{row.ident, TrimRight(FixedText(row.ls)).empty() ? '\0' : row.ls[0], kNoRow});
}

// Every record of the table, deleted ones too (a search of the index finds them as well), in
// record order under its key: the order in which the index holds the records of one key.
bool KnownCombinations::ReadAllRows(TableHandle* handle, const CombinationResult& like) {
  static const CombinationFieldNumbers fields;
  auto candidate = std::make_unique_for_overwrite<CombinationResult>();
  std::memcpy(static_cast<void*>(candidate.get()), &like, sizeof like);
  const int read[] = {fields.ident,       fields.side,        fields.texts[0],    fields.texts[1],
                      fields.texts[2],    fields.texts[3],    fields.keyParts[0], fields.keyParts[1],
                      fields.keyParts[2], fields.keyParts[3], -1};
  std::string key;
  bool byNumber = false;
  for (long recno = 1; recno <= records_; ++recno) {
    if (xbase::d4go(handle->table, recno) != 0 || ReadCurrentRecord(handle, candidate.get(), read) != 0 ||
        BuildTagKey(TABLE_ITR, candidate.get(), 2, false, &key, &byNumber) != 0) {
      return false;
    }
    Add(keys_[key], *candidate);
  }
  return true;
}

KnownCombinations::KeyRows* KnownCombinations::RowsOfKey(TableHandle* handle, const CombinationResult& row) {
  const long records = xbase::d4recCountDo2(handle->table);
  if (handle->folder != folder_ || records != records_) {
    Forget();
    folder_ = handle->folder;
    records_ = records;
  }
  if (!read_) {
    // The stored rows are read once, all of them, one record after the other: reading each
    // key's rows through the index when it is first met costs a jump to another place of the
    // file for every row.
    if (!ReadAllRows(handle, row)) {
      Forget();
      return nullptr;
    }
    read_ = true;
  }
  std::string key;
  bool byNumber = false;
  if (BuildTagKey(TABLE_ITR, &row, 2, false, &key, &byNumber) != 0) return nullptr;
  return &keys_[key];  // a key with no stored row has none
}

int KnownCombinations::Find(TableHandle* handle, CombinationResult& row) {
  if (!handle->table) return FindDuplicateCombination(handle, row);
  MakeCombinationKeys(row);
  KeyRows* key = RowsOfKey(handle, row);
  if (!key) return FindDuplicateCombination(handle, row);
  const auto sameTexts = key->byTexts.find(FoldedTextsHash(row));
  if (sameTexts == key->byTexts.end()) return 0;
  const std::string_view side = TrimRight(FixedText(row.ls));
  const Known* match = nullptr;
  for (uint32_t at = sameTexts->second.first; at != kNoRow; at = key->rows[at].nextSameTexts) {
    const Known& known = key->rows[at];
    if (side.empty() || known.side == '\0' || side[0] == known.side) {
      match = &known;
      break;
    }
  }
  if (!match) return 0;
  // The stored row itself, read by its ident, must still be the combination.
  auto stored = std::make_unique_for_overwrite<CombinationResult>();
  std::memcpy(static_cast<void*>(stored.get()), &row, sizeof row);
  stored->ident = match->ident;
  std::string error;
  bool same = SeekFirstByKey(nullptr, handle, stored.get(), 0, nullptr, &error) == 0 &&
              stored->ident == match->ident;
  const std::string_view storedSide = same ? TrimRight(FixedText(stored->ls)) : std::string_view();
  same = same && (side.empty() || storedSide.empty() || side == storedSide);
  for (int t = 0; same && t < 4; ++t) same = EqualNoCase(CombinationText(*stored, t), CombinationText(row, t));
  if (!same) {
    Forget();
    return FindDuplicateCombination(handle, row);
  }
  std::memcpy(static_cast<void*>(&row), stored.get(), sizeof row);
  row.entryText = row.exitText = row.rankText = row.conditionsText = nullptr;
  return 1;
}

void KnownCombinations::Written(TableHandle* handle, const CombinationResult& row, bool inserted) {
  if (!handle->table || handle->folder != folder_) {
    Forget();
    return;
  }
  if (inserted) records_ += 1;
  if (!read_) return;  // the first look reads every row, this one too
  std::string key;
  bool byNumber = false;
  if (BuildTagKey(TABLE_ITR, &row, 2, false, &key, &byNumber) != 0) {
    Forget();
    return;
  }
  if (inserted) {
    // A new record comes last among the records of its key.
    Add(keys_[key], row);
    return;
  }
  // An update keeps the texts but for letter case; its side may have been empty.
  const auto at = keys_.find(key);
  if (at != keys_.end()) {
    for (Known& k : at->second.rows) {
      if (k.ident == row.ident) {
        k.side = TrimRight(FixedText(row.ls)).empty() ? '\0' : row.ls[0];
        return;
      }
    }
  }
  Forget();
}

int FindDuplicateCombinationMemo(TableHandle* handle, CombinationResult& row, std::string_view entry,
                                 std::string_view exit, std::string_view rank, std::string_view conditions) {
  row.entryText = row.exitText = row.rankText = row.conditionsText = nullptr;
  SetCombinationKeys(row, entry, exit);
  auto candidate = std::make_unique_for_overwrite<CombinationResult>();
  std::memcpy(static_cast<void*>(candidate.get()), &row, sizeof row);
  std::string error;
  const TableOpenScope open(nullptr, handle, TABLE_ITR, &error, "cbselectfirstbykey");
  if (!open.ok()) return 0;
  const int savedDynamic = handle->dynamicMemos;
  handle->dynamicMemos = 1;
  int rc = SeekFirstByKey(nullptr, handle, candidate.get(), 2, nullptr, &error);
  int found = 0;
  while (rc == 0) {
    const bool same = EqualNoCase(MemoOf(candidate->entryText, candidate->entry_string), entry) &&
                      EqualNoCase(MemoOf(candidate->exitText, candidate->exit_string), exit) &&
                      EqualNoCase(MemoOf(candidate->rankText, candidate->rank), rank) &&
                      EqualNoCase(MemoOf(candidate->conditionsText, candidate->conditions), conditions);
    FreeHeapTexts(*candidate);
    if (same) {
      std::memcpy(static_cast<void*>(&row), candidate.get(), sizeof row);
      found = 1;
      break;
    }
    rc = SeekNextByKey(handle, candidate.get(), nullptr);
  }
  handle->dynamicMemos = savedDynamic;
  return found;
}

int32_t GetSetupCombinationCount(int32_t setupIdent) {
  return GetSettingInt(&ResultsDb, SETTING_COMBINATIONS_COMPLETED, setupIdent);
}

int PutSetupCombinationCount(int32_t setupIdent, int32_t count) {
  return PutSettingInt(&ResultsDb, SETTING_COMBINATIONS_COMPLETED, setupIdent, count);
}

int64_t OneClickScoreWeightTotal(const OneClickField* fields, size_t count) {
  int64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const int64_t importance = fields[i].importance;
    total += importance * importance * (static_cast<int64_t>(fields[i].weight) + 1);
  }
  return total;
}

int32_t FindResultRowByStrategy(int32_t strategyIdent) {
  DatabaseLockGuard lock;
  auto row = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
  row->str_ident = strategyIdent;
  const int where[] = {FindFieldNumber(TABLE_ITR, "str_ident"), -1};
  const int read[] = {FindFieldNumber(TABLE_ITR, "ident"), FindFieldNumber(TABLE_ITR, "str_ident"), -1};
  int32_t ident = 0;
  ForEachTableRow(&ResultsDb, TABLE_ITR, row.get(), [&] {
    ident = row->ident;
    return false;
  }, read, where);
  return ident;
}

OneClickFieldUse FindOneClickFieldUse(LinkList& fields) {
  OneClickFieldUse use;
  for (void* item = LinkListFirst(fields); item; item = LinkListNext(fields)) {
    const auto& field = *static_cast<const OneClickField*>(item);
    const std::string_view def = FixedText(field.def);
    auto has = [&](std::string_view token) { return def.find(token) != std::string_view::npos ? 1 : 0; };
    use.UsesFixed |= has("$F_");
    use.UsesVariable |= has("$V_");
    use.UsesTrades |= has("$T_");
    use.UsesFixedMonteCarlo |= has("$F_MC");
    use.UsesVariableMonteCarlo |= has("$V_MC");
    use.UsesCombination |= has("$C_");
  }
  return use;
}

std::vector<OneClickField> ReadOneClickFields(int32_t setupIdent, int32_t type) {
  std::vector<OneClickField> fields;
  {
    DatabaseLockGuard lock;
    OneClickField field{};
    field.ident = setupIdent;
    field.type = type;
    const int where[] = {0, 1, -1};
    ForEachTableRow(&SystemDb, TABLE_OCF, &field, [&] {
      fields.push_back(field);
      return true;
    }, nullptr, where);
  }
  std::stable_sort(fields.begin(), fields.end(), [](const OneClickField& a, const OneClickField& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  for (OneClickField& f : fields) {
    for (char& c : f.def) {
      if (c == '\r' || c == '\n') c = ' ';
    }
  }
  return fields;
}

namespace {

// The sums the Z-Ratio of a combination is computed from, in the event log.
void LogZRatioSums(const CombinationWork& work, const PassTradeSums& sums) {
  char text[200];
  std::snprintf(text, sizeof text, "ZRatio Random Trades: X=%lf X2=%lf N=%d", work.RandomSum,
                work.RandomSumSquares, work.RandomCount);
  LogEvent(EVENT_INFO, text);
  std::snprintf(text, sizeof text, "ZRatio Average Trades: X=%lf X2=%lf N=%d", sums.sum,
                sums.sumSquares, sums.count);
  LogEvent(EVENT_INFO, text);
}

// A combination's row completed from its work item and the run's row `W`: its averages, best
// and worst trades, portfolio returns at each size, deviations, identity and run stamp, the
// counts scaled to the run's percent, and its Z-Ratio.
void FillCompletedRow(CombinationResult& p, CombinationWork* work, const CombinationResult& W,
                      const ResultsLoopArgs& args, int32_t lastSlot) {
  p.run_pct = W.run_pct;
  p.rmv_best = W.rmv_best;
  FinishAverages(p, args.isShort);
  p.first_date = args.firstDay;
  p.last_date = args.lastDay;
  FindBestAndWorst(*work, p);

  const PortfolioRules rules{&work->htSymbols, work->SectorIdent, args.noSymbolReuse, args.memberLimit};
  constexpr int32_t kPortfolioSizes[] = {1, 5, 10, 15, 20};
  double aprs[std::size(kPortfolioSizes)];
  ComputePortAPRs(0, lastSlot, kPortfolioSizes, p.run_pct, rules, aprs);
  p.portapr1 = aprs[0];
  p.portapr5 = aprs[1];
  p.portapr10 = aprs[2];
  p.portapr15 = aprs[3];
  p.portapr20 = aprs[4];
  p.raw_apr = ComputeRawAPR(0, lastSlot, rules);
  p.sh_raw_apr = p.raw_apr;
  CopyTradeSettings(RunTradeSettings, p);

  p.ratio = p.numtrades ? static_cast<double>(p.numgain) * 100.0 / p.numtrades : 0;
  p.std_trade = RunningStatsStdDev(work->TradeStats);
  ComputePeriodStdDevs(work->Periods, p.std_month, p.std_year);
  p.str_ident = W.str_ident;
  p.pgp_ident = work->ResultGroupIdent;
  std::memcpy(p.variables, W.variables, sizeof p.variables);
  std::memcpy(p.use_first, W.use_first, sizeof p.use_first);
  std::memcpy(p.use_last, W.use_last, sizeof p.use_last);
  p.src_ctr = CurrentDatabaseIdentity;
  p.src_ident = 0;
  p.sym_count = work->SectorIdent != 0 ? work->SymbolCount : W.sym_count;
  p.crt_ident = W.crt_ident;
  p.crt_random = W.crt_random;
  p.run_date = W.run_date;
  p.run_time = W.run_time;
  p.itr_speed = W.itr_speed;
  std::memcpy(p.ls, W.ls, sizeof p.ls);

  p.numgain = Scaled(p.numgain, p.run_pct);
  p.numloss = Scaled(p.numloss, p.run_pct);
  p.numtrades = Scaled(p.numtrades, p.run_pct);
  p.gainend = Scaled(p.gainend, p.run_pct);
  p.lossend = Scaled(p.lossend, p.run_pct);
  p.numlimit = Scaled(p.numlimit, p.run_pct);
  p.totend = p.gainend + p.lossend;

  p.zratio = ComputeZRatio(args.sums.sum, args.sums.sumSquares, args.sums.count, work->RandomSum,
                           work->RandomSumSquares, work->RandomCount);
}

// A row that passed the filters stored with its texts: a Multi-System's memos as they are, a
// strategy's texts with its sector put in. Failed leaves nothing half done in a table kept open.
StoreOutcome StoreCompletedRow(CombinationResult& p, CombinationResult& W, const CombinationWork* work,
                               bool multiSystem, bool debug, ResultsLoopArgs& args) {
  std::string entry;
  std::string exit;
  std::string_view rank;
  std::string_view conditions;
  if (multiSystem) {
    entry = MemoOf(W.entryText, W.entry_string);
    exit = MemoOf(W.exitText, W.exit_string);
    rank = MemoOf(W.rankText, W.rank);
    conditions = MemoOf(W.conditionsText, W.conditions);
    SetCombinationKeys(p, entry, exit);
  } else {
    entry = FixedText(W.entry_string);
    exit = FixedText(W.exit_string);
    const std::string sector =
        "\"" + (p.pgp_ident == 0 ? std::string("All Securities") : work->SectorName) + "\"";
    strmacro(entry, "$cursector", sector);
    strmacro(exit, "$cursector", sector);
    CopyFixedText(p.entry_string, entry);
    CopyFixedText(p.exit_string, exit);
    MakeCombinationKeys(p);
    std::memcpy(p.rank, W.rank, sizeof p.rank);
    std::memcpy(p.conditions, W.conditions, sizeof p.conditions);
    rank = FixedText(p.rank);
    conditions = FixedText(p.conditions);
    if (debug) LogEvent(EVENT_INFO, "Debug: Enter update  of combination in database");
  }
  StoreOutcome outcome = StoreOutcome::Failed;
  {
    DatabaseLockGuard lock;
    // The caller's itr handle stays open from row to row; without one, a handle of this row.
    std::optional<LocalTableHandle> local;
    TableHandle* table = args.rowTable;
    if (!table) table = &local.emplace(&ResultsDb).handle;
    if (OpenRowTable(table) == 0) {
      outcome = StoreRow(table, p, W, multiSystem, args, entry, exit, rank, conditions);
    }
    // After a failure nothing is left half done in a table kept open.
    if (outcome == StoreOutcome::Failed) {
      CloseTable(table);
      if (args.known) args.known->Forget();
    }
    FreeHeapTexts(p);
  }
  return outcome;
}

}  // namespace

void PrepareResultRows(CombinationWorkList& results, CombinationResult& W, const CombinationFilters& filters,
                       ResultsLoopArgs& args, PreparedRows& prepared) {
  W.itr_speed = static_cast<int32_t>(GetTickCount32() - W.StartTick);
  W.ident = 0;
  // An archived OneClick result is a Multi-System too: its texts are the members' memos.
  prepared.multiSystem = IsMultiSystemIdent(W.str_ident) != 0 || IsOneClickArchiveIdent(W.str_ident) != 0;
  prepared.debug = args.debug ? *args.debug : ProgramIniSwitch("Debug");
  prepared.rows.clear();
  const bool showZRatio = args.showZRatio ? *args.showZRatio : ProgramIniSwitch("ShowZRatio");
  const int32_t lastSlot = args.lastDay - args.firstDay;

  std::vector<CombinationWork*> items;
  if (args.only) {
    items.push_back(args.only);
  } else {
    for (auto& work : results) items.push_back(work.get());
  }

  for (CombinationWork* work : items) {
    CombinationResult& p = *work->Result;
    std::vector<TakenTrade> taken;
    TakeOutBestAndWorst(*work, args.sums, true, &taken);
    if (showZRatio) LogZRatioSums(*work, args.sums);
    FillCompletedRow(p, work, W, args, lastSlot);
    const bool passes = !filters.Enabled || args.updateIdent != 0 || PassesCombinationFilters(p, filters);
    p.grade = W.grade;
    p.rmv_worst = W.rmv_worst;
    // The row is complete: the trades go back before it is written, as writing reads none.
    PutBack(taken);
    if (passes) prepared.rows.push_back({&p, work});
  }
}

int WriteResultRows(PreparedRows& prepared, CombinationResult& W, ResultsLoopArgs& args) {
  const int32_t rowsBefore = args.rowCount ? *args.rowCount : 0;
  int answer = 0;
  for (const PreparedRows::Row& row : prepared.rows) {
    if (StoreCompletedRow(*row.result, W, row.work, prepared.multiSystem, prepared.debug, args) ==
        StoreOutcome::Failed) {
      answer = 1;
      break;
    }
  }
  prepared.rowLimitPassed = args.rowCount && *args.rowCount > kMaxResultRows && *args.rowCount > rowsBefore;
  return answer;
}

void ReportRowLimitPassed(const PreparedRows& prepared) {
  if (!prepared.rowLimitPassed) return;
  ReportTradeError(kTooManyResultRowsText, 1);
  JobStopRequested = 1;
}

void CountCompletedRows(const PreparedRows& prepared, const CombinationResult& W, int32_t& completed,
                        const ResultsLoopArgs& args) {
  ReportRowLimitPassed(prepared);
  completed += 1;
  if (!args.deferCompletedCount) PutSetupCombinationCount(W.str_ident, completed);
}

int CompleteResultsLinkList(CombinationWorkList& results, CombinationResult& W, const CombinationFilters& filters,
                            int32_t& completed, ResultsLoopArgs args) {
  PreparedRows prepared;
  PrepareResultRows(results, W, filters, args, prepared);
  const int answer = WriteResultRows(prepared, W, args);
  if (answer != 0) {
    // A row written before the failed one may have passed the limit all the same.
    ReportRowLimitPassed(prepared);
    return answer;
  }
  CountCompletedRows(prepared, W, completed, args);
  return 0;
}

int RemoveTradesFromTotals(CombinationWorkList& results, double& sum, double& sumSquares, int32_t& count) {
  if (results.empty()) return 0;
  PassTradeSums sums{sum, sumSquares, count};
  TakeOutBestAndWorst(*results.front(), sums, false, nullptr);
  sum = sums.sum;
  sumSquares = sums.sumSquares;
  count = sums.count;
  return 0;
}

int SubtractTradeReturns(const TradeSettings& settings, CombinationWorkList& results, double& total) {
  if (results.empty()) return 0;
  CombinationWork& work = *results.front();
  for (const auto* list : {&work.BestTrades, &work.WorstTrades}) {
    for (const BestWorstEntry& entry : *list) {
      TradeRecord key = ZeroedTradeRecord();
      std::memcpy(key.SortKey, entry.SortKey, sizeof key.SortKey);
      std::memcpy(key.Symbol, entry.Symbol, kTradeListKeyBytes - sizeof key.SortKey);
      const TradeRecord* trade = RunDayTradeStore.FindTrade(entry.StoreSlot, key);
      if (!trade) continue;
      total -= ComputeTradeReturnPercent(settings, trade->Detail, 0, 1, 1, RETURN_NET_PERCENT, LEVERAGE_BY_KIND, 0);
    }
  }
  return 0;
}

}  // namespace mv
