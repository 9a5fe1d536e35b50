/*
 * Loads the data service's shared library, binds its entry points, and runs every call into it
 * under a fault guard that turns a crash inside the library into a failed call. Load binds and
 * initialises, and Open opens the data directories; only then do the enumeration, price,
 * name-change, sector and fundamentals reads work. Each of those checks api_ and answers as empty
 * once a fault has dropped the library. The enumeration walks seven stages (stocks, funds,
 * contracts, three continuous series, cash) using stage_ and stageStart_; the contract and cash
 * stages list every entry up front into entries_ and hand them out one at a time. ReadMaster is
 * used by several readers and overwrites the shared master record and current symbol, so a caller
 * in the middle of an enumeration sees them change.
 */
#include "import/QuotesPlusReader.h"

#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <type_traits>

#include "core/Folders.h"

namespace mv {

// The order must match EntryIndex and the split at kBoundBeforeInit: the first sixteen names are
// bound before the library's init call, and the other seven only after init succeeds.
const std::array<const char*, 23> kQuotesPlusEntryPoints = {
    "R2_InitReadStock",        "R2_Open_Files",          "R2_Close_Files",           "R2_QP_ReadMaster",
    "R2_QP_ReadFundMaster",    "R2_QP_LoadSymbol",       "R2_QP_LoadFundSymbol",     "R2_QP_ReadIdxComponent",
    "R2_Done",                 "R2_QP_ReadIrlFile",      "R2_QP_ReadNameChg",        "R2_QP_ReadZacksData",
    "R2_QP_ReadZacksEPS",      "R2_QP_ReadAnaRec",       "R2_QP_ReadEarnEst",        "R2_QP_ReadEEC",
    "GetFutureContractRecord", "GetFutureCashRecord",    "GetFutureCommodityRecord", "R2_GetDates",
    "R2_QP_Get_Cur_Symbol",    "R2_QP_Load_First_Symbol", "R2_QP_Load_Next_Symbol",
};

namespace {

// Entry points by position in kQuotesPlusEntryPoints.
enum EntryIndex {
  E_INIT,
  E_OPEN,
  E_CLOSE,
  E_READ_MASTER,
  E_READ_FUND_MASTER,
  E_LOAD_SYMBOL,
  E_LOAD_FUND_SYMBOL,
  E_READ_COMPONENT,
  E_DONE,
  E_READ_IRL,
  E_READ_NAME_CHANGE,
  E_ZACKS_DATA,
  E_ZACKS_EPS,
  E_ANALYST,
  E_EARN_EST,
  E_EEC,
  E_CONTRACT,
  E_CASH,
  E_COMMODITY,
  E_FIRST_UNCALLED,
};
// The first group is bound before the library is initialised, the rest after.
constexpr int kBoundBeforeInit = 16;

using InitFn = int32_t (*)(const char*, int32_t, int32_t, int32_t);
using OpenFn = int32_t (*)(int32_t, const char*);
using CloseFn = int32_t (*)(int32_t);
using ReadFn = int32_t (*)(int32_t, int32_t, const char*, unsigned char*);
using LoadFn = int32_t (*)(const char*, unsigned char*, int32_t, int32_t, int32_t, int32_t);
using LoadFundFn = int32_t (*)(const char*, unsigned char*, int32_t, int32_t, int32_t);
using ComponentFn = int32_t (*)(int32_t, int32_t, const char*, const char*, unsigned char*);
using DoneFn = void (*)();
using SymbolRecordFn = int32_t (*)(const char*, unsigned char*);
using ContractFn = int32_t (*)(int32_t, const char*, int32_t, int32_t, unsigned char*);
using CommodityFn = int32_t (*)(int32_t, int32_t, const char*, unsigned char*);

// Record buffers are larger than any record the reader reads, so a library that writes a few
// bytes more than the program reads stays inside them.
constexpr size_t kRecordArea = 2048;
// A library whose records never end is cut off after this many reads of one list.
constexpr int kMaxListReads = 1 << 22;
// The largest buffer of bars a price load grows to.
constexpr int32_t kMaxBars = 1 << 24;
// Faults of one stock price load after which it gives no bars.
constexpr int kPriceLoadAttempts = 100;

// Open tries these in order and stops at the first that fails; OpenFailureText gives the message
// for the code that failed.
constexpr int32_t kOpenCodes[] = {3, 1, 10, 11, 14, 37, 4, 38, 33, 36, 12, 18};
// The first ten open codes in reverse order, then 12 and 18, the last two opened; each close is
// guarded, and a fault ends the loop.
constexpr int32_t kCloseCodes[] = {36, 33, 38, 4, 37, 14, 11, 10, 1, 3, 12, 18};

// Codes without a text of their own share the general data-directory message.
const char* OpenFailureText(int32_t code) {
  switch (code) {
    case 38: return "Unable to open Quotes Plus Zacks Data directory";
    case 33: return "Unable to open Quotes Plus Analyst Recommendations directory";
    case 36: return "Unable to open Quotes Plus Earnings Estimates directory";
    case 12: return "Unable to open Futures Master directory";
    case 18: return "Unable to open Quotes Plus Futures Data directory";
    default: return "Unable to open Quotes Plus data directory";
  }
}

// ---- The fault guard ----

thread_local sigjmp_buf* t_guardJump = nullptr;
// Only these synchronous fault signals are caught; g_previous is indexed by signal number and
// keeps what each signal had before, so faults outside a guard go back to that handler.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous[NSIG];
std::once_flag g_handlersOnce;

// Runs on the faulting thread, so t_guardJump tells whether that thread is inside
// RunQuotesPlusGuarded.
void OnFault(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* jump = t_guardJump) {
    // Cleared before the jump, so a fault raised after this point is not sent to the same jump
    // again.
    t_guardJump = nullptr;
    // sig is never 0, so sigsetjmp in RunQuotesPlusGuarded returns non-zero and takes the fault
    // path.
    siglongjmp(*jump, sig);
  }
  // Not inside a guarded call: the fault belongs to whoever handled it before.
  const struct sigaction& old = g_previous[sig];
  // A previous handler installed with SA_SIGINFO gets the full arguments.
  if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction != nullptr) {
    old.sa_sigaction(sig, info, context);
    return;
  }
  if (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN) {
    // The faulting instruction runs again under the default action and ends the process.
    signal(sig, SIG_DFL);
    return;
  }
  // A plain previous handler gets only the signal number.
  old.sa_handler(sig);
}

// call_once installs the handlers once per process, whichever thread guards a call first, so
// g_previous holds the handlers from before the first install and never OnFault itself.
void InstallFaultHandlers() {
  std::call_once(g_handlersOnce, [] {
    for (int sig : kFaultSignals) {
      struct sigaction action {};
      action.sa_sigaction = OnFault;
      // SA_ONSTACK lets the handler run on an alternate signal stack where the thread has one.
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      sigaction(sig, &action, &g_previous[sig]);
    }
  });
}

// Falls back to a built-in address when the common settings have none.
std::string SupportAddress() {
  std::string address = ReadCommonIniValue("Morvelandium", "SupportEmail");
  return address.empty() ? "support@morvelandium.com" : address;
}

// Builds the current UTC date as YYYYMMDD; tm_year counts from 1900 and tm_mon from 0, hence the
// additions.
int32_t TodayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return (utc.tm_year + 1900) * 10000 + (utc.tm_mon + 1) * 100 + utc.tm_mday;
}

}  // namespace

bool RunQuotesPlusGuarded(void (*fn)(void*), void* arg) {
  InstallFaultHandlers();
  sigjmp_buf jump;
  // The guard of an enclosing call is saved and restored on both paths, so guards nest.
  sigjmp_buf* const outer = t_guardJump;
  // The second argument 1 saves the signal mask, so the jump out of OnFault restores it and the
  // fault signal is not left blocked for the next guarded call.
  if (sigsetjmp(jump, 1) != 0) {
    t_guardJump = outer;
    return false;
  }
  t_guardJump = &jump;
  fn(arg);
  t_guardJump = outer;
  return true;
}

// An empty Library value keeps the default path; an empty DataDir stays empty and makes Load fail.
QuotesPlusSettings ReadQuotesPlusSettings() {
  QuotesPlusSettings settings;
  const std::string library = ReadProgramIniValue("QuotesPlus", "Library");
  if (!library.empty()) settings.library = library;
  settings.dataFolder = ReadProgramIniValue("QuotesPlus", "DataDir");
  return settings;
}

// The bound entry points, indexed by EntryIndex; Get casts one to the call site's function type,
// which must match the library's signature.
struct QuotesPlusReader::Api {
  void* entry[23] = {};
  template <typename T>
  T Get(int index) const {
    return reinterpret_cast<T>(entry[index]);
  }
};

template <typename F>
bool QuotesPlusReader::Guarded(F&& call) {
  // A capture-free lambda converts to the plain function pointer that RunQuotesPlusGuarded takes,
  // and it gets the caller's callable back through the void pointer.
  auto thunk = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
  if (RunQuotesPlusGuarded(thunk, &call)) return true;
  // The library's state is unknown after a fault: it is dropped without another call into it.
  if (library_) dlclose(library_);
  library_ = nullptr;
  delete api_;
  api_ = nullptr;
  // With loaded_ false, Unload does not call the done entry point of a library that is already
  // closed.
  loaded_ = false;
  return false;
}

int QuotesPlusReader::Load(std::string* error) {
  // Unloading first means a reload, as LoadPrices does after a fault, never holds two libraries.
  Unload();
  library_ = dlopen(settings_.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    *error = kQpNoLibraryStart + SupportAddress() + kQpNoLibraryEnd;
    return 1;
  }
  // Every failure after dlopen closes the library and frees the bindings, so a failed Load holds
  // no library.
  auto fail = [&](std::string text) {
    *error = std::move(text);
    if (library_) dlclose(library_);
    library_ = nullptr;
    delete api_;
    api_ = nullptr;
    return 1;
  };
  // The data folder is checked only after the library opened, so a missing library is reported
  // first.
  if (settings_.dataFolder.empty() || settings_.dataFolder.size() > 511) return fail(kQpNoDataFolder);
  api_ = new Api;
  for (int i = 0; i < kBoundBeforeInit; ++i) {
    api_->entry[i] = dlsym(library_, kQuotesPlusEntryPoints[static_cast<size_t>(i)]);
    if (!api_->entry[i]) return fail(std::string(kQpNotCompatible) + kQuotesPlusEntryPoints[static_cast<size_t>(i)]);
  }
  const InitFn init = api_->Get<InitFn>(E_INIT);
  const char* folder = settings_.dataFolder.c_str();
  int32_t answer = 1;
  // answer starts at 1, so only a real zero from init counts as success; a fault here drops the
  // library inside Guarded, and fail then finds library_ already null.
  if (!Guarded([&] { answer = init(folder, 0, 0, 0); })) return fail(kQpInitFault);
  if (answer != 0) return fail(kQpNoAccess);
  for (int i = kBoundBeforeInit; i < 23; ++i) {
    api_->entry[i] = dlsym(library_, kQuotesPlusEntryPoints[static_cast<size_t>(i)]);
    if (!api_->entry[i]) return fail(std::string(kQpNotCompatible) + kQuotesPlusEntryPoints[static_cast<size_t>(i)]);
  }
  // loaded_ marks that init succeeded, which is what lets Unload call the done entry point.
  loaded_ = true;
  return 0;
}

int QuotesPlusReader::Open(std::string* error) {
  // Without bindings (never loaded, or dropped by a fault) the open is reported with the fault
  // text.
  if (!api_) {
    *error = kQpOpenFault;
    return 1;
  }
  const OpenFn open = api_->Get<OpenFn>(E_OPEN);
  const char* folder = settings_.dataFolder.c_str();
  // A failure stops at that code: earlier codes stay open and later ones are not tried.
  for (int32_t code : kOpenCodes) {
    int32_t answer = 1;
    if (!Guarded([&] { answer = open(code, folder); })) {
      *error = kQpOpenFault;
      return 1;
    }
    if (answer != 0) {
      *error = OpenFailureText(code);
      return 1;
    }
  }
  return 0;
}

int QuotesPlusReader::Close() {
  // Always returns 0; the close answers are ignored.
  if (!api_) return 0;
  const CloseFn close = api_->Get<CloseFn>(E_CLOSE);
  for (int32_t code : kCloseCodes) {
    // A fault in one close drops the library, and the loop must not call the freed pointer again.
    if (!api_ || !Guarded([&] { close(code); })) break;
  }
  return 0;
}

void QuotesPlusReader::Unload() {
  if (library_) {
    // The done entry point runs only for a library whose init succeeded.
    if (loaded_ && api_) {
      const DoneFn done = api_->Get<DoneFn>(E_DONE);
      Guarded([&] { done(); });
    }
    // Checked again because a fault in done has already closed the library inside Guarded.
    if (library_) dlclose(library_);
  }
  library_ = nullptr;
  delete api_;
  api_ = nullptr;
  loaded_ = false;
}

// ---- Enumeration ----

int QuotesPlusReader::FirstSymbol(int32_t* counter) {
  *counter = 0;
  // Stage 0 is the stock master; stageStart_ tells a stage that its next read is the first of its
  // list.
  stage_ = 0;
  stageStart_ = true;
  return NextSymbol(counter);
}

int QuotesPlusReader::NextSymbol(int32_t* counter) {
  // A stage that gives no symbol, because its option is off, its list ended or a fault happened,
  // hands over to the next. For example, with optionBits 18 (NO_STOCKS and CASH), stages 0 to 5
  // each return 1 at once and every symbol comes from stage 6. After stage 6, stage_ stays at 7,
  // so later calls return 1.
  while (stage_ <= 6) {
    if (RunStage() == 0) {
      stageStart_ = false;
      ++*counter;
      return 0;
    }
    ++stage_;
    stageStart_ = true;
  }
  return 1;
}

int QuotesPlusReader::RunStage() {
  // After a fault api_ is null, so every later stage ends at once and the enumeration finishes.
  if (!api_) return 1;
  switch (stage_) {
    case 0:
      if (optionBits & QP_OPTION_NO_STOCKS) return 1;
      exchange_.clear();
      return StepMaster(false);
    case 1:
      if (!(optionBits & QP_OPTION_FUNDS)) return 1;
      exchange_.clear();
      return StepMaster(true);
    case 2:
      if (!(optionBits & QP_OPTION_CONTRACTS)) return 1;
      // Contract and cash stages build their whole list on the first call, then hand out one entry
      // per call.
      return stageStart_ ? ListContracts(nullptr) : NextEntry(QP_KIND_CONTRACT);
    case 3:
    case 4:
    case 5: {
      if (!(optionBits & QP_OPTION_CONTINUOUS)) return 1;
      // Stages 3, 4 and 5 take entries 0, 1 and 2 of this list in turn.
      static const char* const kSeries[] = {"1600", "1601", "1602"};
      return stageStart_ ? ListContracts(kSeries[stage_ - 3]) : NextEntry(QP_KIND_CONTINUOUS);
    }
    case 6:
      if (!(optionBits & QP_OPTION_CASH)) return 1;
      return stageStart_ ? ListCash() : NextEntry(QP_KIND_CASH);
    default: return 1;
  }
}

void QuotesPlusReader::SetCurrentFromMaster() {
  const QuotesPlusMaster m = DecodeQuotesPlusMaster(master_);
  symbol_ = m.symbol;
  rawSymbol_ = m.rawSymbol;
  name_ = m.name;
}

int QuotesPlusReader::StepMaster(bool fund) {
  // The read is given the previous master record's bytes in a buffer larger than one record; mode
  // 4 is used on a stage's first read and 2 on the reads after it.
  unsigned char record[kQpMasterLookupBytes] = {};
  std::memcpy(record, master_, kQpMasterBytes);
  const ReadFn read = api_->Get<ReadFn>(fund ? E_READ_FUND_MASTER : E_READ_MASTER);
  const int32_t mode = stageStart_ ? 4 : 2;
  int32_t answer = 1;
  if (!Guarded([&] { answer = read(mode, 0, "", record); })) {
    // A fault ends the stage; faulted_ lets the caller tell this apart from the end of the list.
    faulted_ = true;
    return 1;
  }
  if (answer != 0) return 1;
  std::memcpy(master_, record, kQpMasterBytes);
  SetCurrentFromMaster();
  return 0;
}

// Mode 0 looks the symbol up by its text. master_ is overwritten whenever the library answers 0,
// even if check then fails, and with check symbol_ and rawSymbol_ change as well, so a lookup
// during enumeration replaces the current record.
int QuotesPlusReader::ReadMaster(const std::string& symbol, bool check) {
  if (!api_) return 1;
  unsigned char record[kQpMasterLookupBytes] = {};
  const ReadFn read = api_->Get<ReadFn>(E_READ_MASTER);
  const char* text = symbol.c_str();
  int32_t answer = 1;
  if (!Guarded([&] { answer = read(0, 0, text, record); })) {
    faulted_ = true;
    return 1;
  }
  if (answer != 0) return 1;
  std::memcpy(master_, record, kQpMasterBytes);
  if (!check) return 0;
  const QuotesPlusMaster m = DecodeQuotesPlusMaster(master_);
  symbol_ = m.symbol;
  rawSymbol_ = m.rawSymbol;
  return m.symbol == symbol ? 0 : 1;
}

// The symbol and raw symbol get the same text; the kind is written at offset 97 of whatever
// master_ holds, which after listing is the record of the last lookup that answered 0.
void QuotesPlusReader::MakeCurrent(const Entry& entry, int32_t kind) {
  symbol_ = entry.symbol;
  rawSymbol_ = entry.symbol;
  name_ = entry.name;
  exchange_ = entry.exchange;
  QpPutInt32(master_ + 97, kind);
}

// Reads the whole contract list before any entry is handed out; with series null there is one
// entry per contract, and with a series one entry per commodity root with the series appended.
int QuotesPlusReader::ListContracts(const char* series) {
  entries_.clear();
  nextEntry_ = 0;
  const int32_t kind = series ? QP_KIND_CONTINUOUS : QP_KIND_CONTRACT;
  unsigned char contract[kRecordArea] = {};
  const ContractFn next = api_->Get<ContractFn>(E_CONTRACT);
  const CommodityFn commodity = api_->Get<CommodityFn>(E_COMMODITY);
  int32_t got = 0;
  // Unlike the master reads, these calls answer non-zero when they delivered a record and 0 at the
  // end of the list.
  if (!Guarded([&] { got = next(4, "", 0, 0, contract); })) {
    faulted_ = true;
    return 1;
  }
  for (int reads = 0; got != 0 && reads < kMaxListReads; ++reads) {
    const QuotesPlusContract c = DecodeQuotesPlusContract(contract);
    const char* code = c.code.c_str();
    unsigned char record[kRecordArea] = {};
    int32_t found = 0;
    if (!Guarded([&] { found = commodity(0, 20, code, record); })) {
      faulted_ = true;
      break;
    }
    if (found != 0) {
      const QuotesPlusCommodity cd = DecodeQuotesPlusCommodity(record);
      // Commodities with a blank or empty root give no entry.
      if (cd.root[0] != ' ' && cd.root[0] != '\0') {
        Entry entry;
        if (series) {
          // For example, root "AB" with series "1600" gives "AB1600".
          entry.symbol = std::string(cd.root, 2) + series;
          entry.name = cd.name;
        } else {
          entry.symbol = QuotesPlusContractSymbol(cd.root, c.month, c.year);
          entry.name = QuotesPlusContractName(cd.name, c.month, c.year);
        }
        entry.exchange = cd.exchange;
        ReadMaster(entry.symbol, false);
        entries_.push_back(std::move(entry));
        // ReadMaster may have faulted and closed the library; next and commodity point into it, so
        // the loop must stop before calling them.
        if (!api_) break;
      }
    }
    const int32_t month = c.month, year = c.year;
    if (!Guarded([&] { got = series ? next(1, code, 99, 9999, contract) : next(2, "", month, year, contract); })) {
      faulted_ = true;
      break;
    }
  }
  // With no entries the stage ends; otherwise the first entry becomes current and NextEntry
  // continues from the second.
  if (entries_.empty()) return 1;
  MakeCurrent(entries_[0], kind);
  nextEntry_ = 1;
  return 0;
}

int QuotesPlusReader::ListCash() {
  entries_.clear();
  nextEntry_ = 0;
  const ReadFn cash = api_->Get<ReadFn>(E_CASH);
  for (int reads = 0; reads < kMaxListReads && api_; ++reads) {
    unsigned char record[kRecordArea] = {};
    const int32_t mode = reads == 0 ? 4 : 2;
    int32_t got = 0;
    if (!Guarded([&] { got = cash(mode, 0, "", record); })) {
      faulted_ = true;
      break;
    }
    if (got == 0) break;
    const QuotesPlusCommodity c = DecodeQuotesPlusCash(record);
    // Skips roots that compare at or below two spaces byte by byte, such as a blank root or one
    // that starts with a NUL.
    if (std::memcmp(c.root, "  ", 2) <= 0) continue;
    Entry entry;
    // Each cash entry is the two-character root followed by "1599".
    entry.symbol = std::string(c.root, 2) + "1599";
    entry.name = c.name;
    ReadMaster(entry.symbol, false);
    entries_.push_back(std::move(entry));
  }
  if (entries_.empty()) return 1;
  MakeCurrent(entries_[0], QP_KIND_CASH);
  nextEntry_ = 1;
  return 0;
}

int QuotesPlusReader::NextEntry(int32_t kind) {
  // At the end of the list the entries are released, and returning 1 moves the enumeration on to
  // the next stage.
  if (nextEntry_ >= entries_.size()) {
    entries_.clear();
    nextEntry_ = 0;
    return 1;
  }
  MakeCurrent(entries_[nextEntry_++], kind);
  return 0;
}

// ---- Prices ----

int32_t QuotesPlusReader::LoadOnce(const std::string& symbol, std::vector<unsigned char>& buffer, int32_t capacity,
                                   bool fund, bool* fault) {
  *fault = false;
  // Without bindings the load reports 0 bars and no fault.
  if (!api_) return 0;
  // Zeroed before each load, so a retried load never sees bars from an earlier attempt.
  std::fill(buffer.begin(), buffer.end(), 0);
  const char* text = symbol.c_str();
  unsigned char* bars = buffer.data();
  int32_t n = 0;
  bool ok;
  if (fund) {
    const LoadFundFn load = api_->Get<LoadFundFn>(E_LOAD_FUND_SYMBOL);
    ok = Guarded([&] { n = load(text, bars, capacity, 0, 1); });
  } else {
    const LoadFn load = api_->Get<LoadFn>(E_LOAD_SYMBOL);
    ok = Guarded([&] { n = load(text, bars, capacity, 0, 1, 0); });
  }
  if (!ok) {
    *fault = true;
    return 0;
  }
  return n;
}

int32_t QuotesPlusReader::LoadPrices(const std::string& symbol, int32_t* count, int32_t from, int32_t to,
                                     std::vector<PriceRecord>& records, int32_t capacity, bool fund,
                                     double volumeFactor, bool grow) {
  records.clear();
  // The symbol text passed to the library is cut to 25 characters.
  const std::string text = symbol.substr(0, 25);
  // Kept within 1 to kMaxBars, so the buffer is never empty and never larger than kMaxBars bars.
  capacity = std::clamp<int32_t>(capacity, 1, kMaxBars);
  std::vector<unsigned char> buffer;
  int32_t n = 0;
  for (;;) {
    buffer.assign(static_cast<size_t>(capacity) * kQpBarBytes, 0);
    bool fault = false;
    n = LoadOnce(text, buffer, capacity, fund, &fault);
    // A fault in a stock load: the library is loaded and opened afresh and the load tried
    // again. A fund load, and a stock load that faults every time, gives no bars.
    for (int attempt = 1; fault && !fund && attempt < kPriceLoadAttempts; ++attempt) {
      std::string ignored;
      // If reloading or reopening fails, fault stays true and the load gives no bars; a failed
      // Load also leaves no bindings, so later calls return 0.
      if (Load(&ignored) != 0 || Open(&ignored) != 0) break;
      n = LoadOnce(text, buffer, capacity, fund, &fault);
    }
    if (fault) {
      faulted_ = true;
      n = 0;
    }
    // A full buffer may have left bars out: a larger one is tried.
    if (grow && n >= capacity && capacity < kMaxBars) {
      // Doubling stops at kMaxBars: for example 1000 bars filled gives 2000, and any capacity
      // above half of kMaxBars jumps straight to kMaxBars rather than overshooting it.
      capacity = capacity > kMaxBars / 2 ? kMaxBars : capacity * 2;
      continue;
    }
    break;
  }
  n = std::clamp<int32_t>(n, 0, capacity);
  // The bars are taken from the end of the buffer; for example, capacity 2000 and n 1500 decodes
  // slots 500 to 1999.
  for (int32_t i = capacity - n; i < capacity; ++i) {
    const QuotesPlusBar bar = DecodeQuotesPlusBar(buffer.data() + static_cast<size_t>(i) * kQpBarBytes);
    // A bound of 0 leaves that side of the range open.
    if ((from != 0 && bar.date < from) || (to != 0 && bar.date > to)) continue;
    records.push_back(QuotesPlusPriceRecord(bar, volumeFactor));
  }
  const auto written = static_cast<int32_t>(records.size());
  if (count) *count = written;
  return written;
}

// ---- Name changes, sectors, fundamentals ----

int QuotesPlusReader::ReadNameChanges(std::vector<QuotesPlusNameChange>& changes, int32_t today) {
  if (today == 0) today = TodayUtc();
  for (int reads = 0; reads < kMaxListReads && api_; ++reads) {
    unsigned char record[kRecordArea] = {};
    const ReadFn read = api_->Get<ReadFn>(E_READ_NAME_CHANGE);
    const int32_t mode = reads == 0 ? 4 : 2;
    int32_t answer = 1;
    if (!Guarded([&] { answer = read(mode, 0, "", record); })) {
      faulted_ = true;
      break;
    }
    if (answer != 0) break;
    QuotesPlusNameChange change = DecodeQuotesPlusNameChange(record);
    // Changes dated after today are skipped, not stored.
    if (change.date > today) continue;
    // Before the changes of the same date already listed.
    auto at = std::lower_bound(changes.begin(), changes.end(), change.date,
                               [](const QuotesPlusNameChange& c, int32_t d) { return c.date < d; });
    // changes is not cleared, so any entries already in it must be sorted by date; the result then
    // stays sorted.
    changes.insert(at, std::move(change));
  }
  return 0;
}

int QuotesPlusReader::ReadSectors(const std::unordered_map<std::string, int32_t>& symbols,
                                  std::vector<QuotesPlusSectorGroup>& groups, int32_t* newGroups) {
  struct Names {
    std::string first, second;
  };
  // The first pass maps each industry code in the industry file to its two group names; a later
  // record with the same code replaces the earlier one.
  std::unordered_map<std::string, Names> industries;
  for (int reads = 0; reads < kMaxListReads && api_; ++reads) {
    unsigned char record[kRecordArea] = {};
    const ReadFn read = api_->Get<ReadFn>(E_READ_IRL);
    const int32_t mode = reads == 0 ? 4 : 2;
    int32_t answer = 1;
    if (!Guarded([&] { answer = read(mode, 15, "", record); })) {
      faulted_ = true;
      break;
    }
    if (answer != 0) break;
    QuotesPlusIndustry industry = DecodeQuotesPlusIndustry(record);
    industries[industry.code] = {std::move(industry.first), std::move(industry.second)};
  }

  *newGroups = 0;
  std::unordered_map<std::string, size_t> groupAt;
  // Groups the caller already has are found by name and extended rather than duplicated; newGroups
  // counts only the groups added here.
  for (size_t i = 0; i < groups.size(); ++i) groupAt.emplace(groups[i].name, i);
  // Each index's industry code is looked up in the master file once and then cached.
  std::unordered_map<std::string, std::string> codeOfIndex;
  for (int reads = 0; reads < kMaxListReads && api_; ++reads) {
    unsigned char record[kRecordArea] = {};
    const ComponentFn read = api_->Get<ComponentFn>(E_READ_COMPONENT);
    const int32_t mode = reads == 0 ? 4 : 2;
    int32_t answer = 1;
    if (!Guarded([&] { answer = read(mode, 0, "", "", record); })) {
      faulted_ = true;
      break;
    }
    if (answer != 0) break;
    const QuotesPlusComponent component = DecodeQuotesPlusComponent(record);
    auto member = symbols.find(component.symbol);
    // Components whose symbol the caller does not know are skipped.
    if (member == symbols.end()) continue;
    auto known = codeOfIndex.find(component.index);
    if (known == codeOfIndex.end()) {
      // A failed lookup is not cached, so the next component of the same index tries again; each
      // lookup also replaces master_ and the current symbol.
      if (ReadMaster(component.index, true) != 0) continue;
      known = codeOfIndex.emplace(component.index, Master().industryCode).first;
    }
    auto industry = industries.find(known->second);
    if (industry == industries.end()) {
      if (ReadMaster(component.index, true) != 0) continue;
      // An industry code missing from the industry file gets a single name built from the index's
      // master name and the code, with trailing spaces trimmed; for example, name "Metals" with an
      // empty code gives "Metals".
      std::string second = Master().name + " " + known->second;
      while (!second.empty() && second.back() == ' ') second.pop_back();
      industry = industries.emplace(known->second, Names{"", std::move(second)}).first;
    }
    // Each non-empty name of the industry is a group; the member is inserted at its sorted place
    // unless it is already there.
    for (const std::string* name : {&industry->second.first, &industry->second.second}) {
      if (name->empty()) continue;
      auto at = groupAt.find(*name);
      if (at != groupAt.end()) {
        std::vector<int32_t>& members = groups[at->second].members;
        auto pos = std::lower_bound(members.begin(), members.end(), member->second);
        if (pos == members.end() || *pos != member->second) members.insert(pos, member->second);
        continue;
      }
      groupAt.emplace(*name, groups.size());
      groups.push_back({*name, {member->second}});
      ++*newGroups;
    }
  }
  return 0;
}

void QuotesPlusReader::ReadFundamentalValues(const std::string& symbol, std::vector<QuotesPlusValue>& values) {
  values.clear();
  struct Source {
    int entry;
    void (*decode)(const unsigned char*, std::vector<QuotesPlusValue>&);
  };
  static const Source kSources[] = {
      {E_ZACKS_DATA, DecodeQuotesPlusZacksData}, {E_ZACKS_EPS, DecodeQuotesPlusZacksEps},
      {E_ANALYST, DecodeQuotesPlusAnalyst},      {E_EARN_EST, DecodeQuotesPlusEarnEst},
      {E_EEC, DecodeQuotesPlusEec},
  };
  const char* text = symbol.c_str();
  // The five reads run in this order and append in it; a record that is not found adds nothing,
  // and a fault stops the remaining reads.
  for (const Source& source : kSources) {
    if (!api_) break;
    unsigned char record[kRecordArea] = {};
    const SymbolRecordFn read = api_->Get<SymbolRecordFn>(source.entry);
    int32_t answer = 1;
    if (!Guarded([&] { answer = read(text, record); })) {
      faulted_ = true;
      break;
    }
    if (answer == 0) source.decode(record, values);
  }
  // The master values are appended even after a fault, from master_ as it stands, which is the
  // enumeration's current record unless a lookup has replaced it.
  DecodeQuotesPlusMasterValues(master_, values);
}

}  // namespace mv
