// The program's access to a local Quotes Plus installation through the service's library.
//
// The library is loaded with dlopen from the path of Morvelandium.ini [QuotesPlus] "Library"
// (default "libqpdll.so", found the usual way), its 23 entry points are bound by name with the C
// calling convention, and the data folder comes from [QuotesPlus] "DataDir".
//
// A fault raised inside the library (SIGSEGV, SIGBUS, SIGFPE, SIGILL on the calling thread) is
// caught: each call runs under a guard that jumps back out of the library with siglongjmp, and
// the reader then unloads the library and answers as the call's failure. The guard runs in the
// calling process because that is where the records land: a child process would need every
// call and buffer carried over a pipe, for a library that only ever reads files. After a fault
// nothing more is called in the library's old state: it is unloaded first (and, for a price
// load, loaded and opened afresh before a retry).
//
// A reader belongs to one job thread and is never shared.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "import/QuotesPlusRecords.h"
#include "prices/PriceFile.h"

namespace mv {

// Texts of the reader's failures.
constexpr const char* kQpNoLibraryStart =
    "The Quotes Plus interace (DLL) could not be found. If you have Quotes Plus installed on your computer, "
    "please contact Technical Support at ";
constexpr const char* kQpNoLibraryEnd = " for a solution to this problem.";
constexpr const char* kQpNoDataFolder = "Unable to locate a valid Quotes Plus data directory.";
constexpr const char* kQpNotCompatible = "The Quotes Plus interface is not compatible: ";
constexpr const char* kQpNoAccess = "Unable to access the Quotes Plus data directory.";
constexpr const char* kQpInitFault = "Exception error initializing the Quotes Plus interface.";
constexpr const char* kQpOpenFault = "Exception error opening Quotes Plus data directory.";
// A fault inside a call that has no text of its own (a read of the enumeration, a record).
constexpr const char* kQpReadFault = "Exception error reading the Quotes Plus data.";

// Option bits of the enumeration (request field 23).
constexpr int32_t QP_OPTION_FUNDS = 1;
constexpr int32_t QP_OPTION_NO_STOCKS = 2;
constexpr int32_t QP_OPTION_CONTRACTS = 4;
constexpr int32_t QP_OPTION_CONTINUOUS = 8;
constexpr int32_t QP_OPTION_CASH = 16;

// Where the library and its data are.
struct QuotesPlusSettings {
  std::string library = "libqpdll.so";
  std::string dataFolder;  // empty: none configured
};
// [QuotesPlus] "Library" (default "libqpdll.so") and "DataDir" of Morvelandium.ini.
QuotesPlusSettings ReadQuotesPlusSettings();

// The names of the library's entry points, in binding order.
extern const std::array<const char*, 23> kQuotesPlusEntryPoints;

// Runs fn(arg) on this thread; false when a fault was raised inside it (execution then resumes
// here, and nothing after the fault point in fn has run). fn must hold no object with a
// destructor across the call it guards.
bool RunQuotesPlusGuarded(void (*fn)(void*), void* arg);

// One sector group: its member idents, sorted, without duplicates.
struct QuotesPlusSectorGroup {
  std::string name;
  std::vector<int32_t> members;
};

class QuotesPlusReader {
 public:
  explicit QuotesPlusReader(QuotesPlusSettings settings) : settings_(std::move(settings)) {}
  ~QuotesPlusReader() { Unload(); }
  QuotesPlusReader(const QuotesPlusReader&) = delete;
  QuotesPlusReader& operator=(const QuotesPlusReader&) = delete;

  int32_t optionBits = 0;

  // 0 loaded; 1 failed with the reason in `error`, no library held.
  int Load(std::string* error);
  // 0 when every data file opened; 1 with the reason in `error`.
  int Open(std::string* error);
  int Close();
  void Unload();
  bool Loaded() const { return loaded_; }
  // True once a fault was caught in a call that has no text of its own.
  bool Faulted() const { return faulted_; }

  // The enumeration: 0 a symbol is current (counter increased), 1 the end.
  int FirstSymbol(int32_t* counter);
  int NextSymbol(int32_t* counter);

  // 0 when the master file has the symbol (with `check`, its trimmed symbol equals the text).
  int ReadMaster(const std::string& symbol, bool check);

  // The bars of the raw symbol within [from, to] (0 = open) as price records, oldest first; the
  // number written, also through `count`. The buffer holds `capacity` bars; with `grow` it is
  // made larger while the library fills it completely, so no bar is left out.
  int32_t LoadPrices(const std::string& symbol, int32_t* count, int32_t from, int32_t to,
                     std::vector<PriceRecord>& records, int32_t capacity, bool fund, double volumeFactor,
                     bool grow = true);

  // The name changes dated today (UTC) or before, by date; changes of one date in the reverse
  // of the order read; `today` (YYYYMMDD) 0 for the current UTC date. 0.
  int ReadNameChanges(std::vector<QuotesPlusNameChange>& changes, int32_t today = 0);

  // The sector groups of the industry file and the index components, members mapped through
  // `symbols` (symbol -> ident), in the order the groups were made. `newGroups` gets their
  // number. 0.
  int ReadSectors(const std::unordered_map<std::string, int32_t>& symbols,
                  std::vector<QuotesPlusSectorGroup>& groups, int32_t* newGroups);

  // The fundamental values of the symbol from the five Zacks and analyst records and the
  // current master record, in order.
  void ReadFundamentalValues(const std::string& symbol, std::vector<QuotesPlusValue>& values);

  // The enumeration's current symbol.
  const std::string& CurrentSymbol() const { return symbol_; }
  const std::string& CurrentRawSymbol() const { return rawSymbol_; }
  const std::string& CurrentName() const { return name_; }
  const std::string& ExchangeText() const { return exchange_; }
  const unsigned char* MasterRecord() const { return master_; }
  QuotesPlusMaster Master() const { return DecodeQuotesPlusMaster(master_); }

 private:
  struct Entry {
    std::string symbol, name, exchange;
  };
  struct Api;

  // Runs the call under the guard; false after a fault (the library is then unloaded).
  template <typename F>
  bool Guarded(F&& call);
  int RunStage();
  int StepMaster(bool fund);
  void SetCurrentFromMaster();
  int ListContracts(const char* series);
  int ListCash();
  int NextEntry(int32_t kind);
  void MakeCurrent(const Entry& entry, int32_t kind);
  int32_t LoadOnce(const std::string& symbol, std::vector<unsigned char>& buffer, int32_t capacity, bool fund,
                   bool* fault);

  QuotesPlusSettings settings_;
  bool loaded_ = false;
  bool faulted_ = false;
  void* library_ = nullptr;
  Api* api_ = nullptr;
  int stage_ = 0;
  bool stageStart_ = true;
  std::vector<Entry> entries_;
  size_t nextEntry_ = 0;
  std::string symbol_, rawSymbol_, name_, exchange_;
  unsigned char master_[kQpMasterBytes] = {};
};

}  // namespace mv
