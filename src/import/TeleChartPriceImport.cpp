#include "import/TeleChartPriceImport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/EventSink.h"
#include "core/Fundamentals.h"
#include "core/HashTable.h"
#include "core/JobControl.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/FreeIdent.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "import/PriceImportSteps.h"
#include "import/TeleChartClient.h"
#include "import/TeleChartSectorImport.h"
#include "jobs/ImportSchedulePages.h"
#include "prices/ExchangeSetup.h"

namespace mv {
namespace {

constexpr int kExcIdentTag = 0;
// A full load asks for every bar the service holds.
constexpr int32_t kAllBars = std::numeric_limits<int32_t>::max();

template <size_t N>
void CopyTcText(char (&to)[N], std::string_view from) {
  const size_t n = std::min(N - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

template <size_t N>
std::string TcTextOf(const char (&from)[N]) {
  return std::string(from, strnlen(from, N));
}

class TeleChartPriceSource : public PriceSource {
 public:
  TeleChartPriceSource(const ImportPricesJobRequest& request, std::string library, ImportJobContext* context)
      : request_(request), client_(std::move(library)), context_(context ? context : &processor_) {}
  ~TeleChartPriceSource() override {
    client_.Disconnect();
    // The table owns its keys and payloads only through HashTableClear.
    names_.HashTableClear();
  }

  int Open(std::string* error) override {
    // A stop before the service is reached ends the job without connecting.
    if (WaitOutPause(*context_)) return 0;
    context_->Progress(PROGRESS_STATUS_LINE, "Initializing TeleChart 2007...", 0);
    if (client_.Connect() != 0 && request_.clearPrevious != 0) {
      *error = kTeleChartNotReachable;
      return 1;
    }
    if (WaitOutPause(*context_)) return 0;
    context_->Progress(PROGRESS_STATUS_LINE, "Loading Symbols...", 0);
    // Without an answer the client's lists stay empty and the import finds nothing.
    (void)client_.FetchSymbols();
    if (WaitOutPause(*context_)) return 0;
    context_->Progress(PROGRESS_STATUS_LINE, "Import Prices...", 0);
    int32_t cursor = 0;
    TeleChartSymbol symbol;
    while (client_.LoadSymbols(cursor, symbol) == 0) entries_.push_back({cursor, std::move(symbol)});
    return 0;
  }

  int32_t Count() override { return static_cast<int32_t>(entries_.size()); }
  bool CanLoadNewest() const override { return true; }

  int ReadSecurity(int32_t index, ImportedSecurity& security) override {
    const Entry& e = entries_[static_cast<size_t>(index)];
    cached_ = -1;
    if (char bad = FindBadSymbolChar(e.symbol.symbol)) {
      char text[160];
      std::snprintf(text, sizeof text, "Symbol %s contains invalid character: %c", e.symbol.symbol.c_str(), bad);
      LogEvent(1, text);
      return 1;
    }
    security = ImportedSecurity{};
    security.symbol = e.symbol.symbol;
    security.description = e.symbol.name;
    security.category = e.symbol.kind;
    security.optionable = 0;
    security.exchangeIdent = 0;
    SecurityRecord row{};
    if (FindSymbolRow(e.symbol.symbol, row)) return 0;
    // A new symbol is loaded whole now: without bars it gets no row and no exchange.
    ReadBars(e.position, kAllBars, bars_);
    if (bars_.empty()) return 1;
    cached_ = index;
    security.exchangeIdent = ExchangeOf(e.symbol.exchange);
    return 0;
  }

  int LoadPrices(int32_t index, int newest, std::vector<Prices>& bars) override {
    const Entry& e = entries_[static_cast<size_t>(index)];
    if (newest == 0 && cached_ == index) {
      bars = std::move(bars_);
      bars_.clear();
      cached_ = -1;
      return 0;
    }
    ReadBars(e.position, newest > 0 ? newest : kAllBars, bars);
    if (newest == 0 && request_.clearPrevious == 0 && (request_.firstDate != 0 || request_.lastDate != 0)) {
      SecurityRecord row{};
      if (FindSymbolRow(e.symbol.symbol, row)) KeepStoredBarsOutsideRange(row.ident, request_.firstDate, request_.lastDate, bars);
    }
    return 0;
  }

  int SecurityWritten(int32_t index, int32_t symIdent, std::string* error) override {
    if (request_.importFundamentals != 1) return 0;
    std::vector<TeleChartCriterion> criteria;
    if (client_.FetchCriteria(entries_[static_cast<size_t>(index)].position) == 0) {
      int32_t cursor = 0;
      TeleChartCriterion criterion;
      while (client_.LoadCriteria(cursor, criterion) == 0) criteria.push_back(std::move(criterion));
    }
    StoreNewNames(criteria);
    std::vector<FundamentalRecord> records;
    records.reserve(criteria.size());
    for (const TeleChartCriterion& c : criteria)
      // A name that cannot be stored is logged and its value left out.
      (void)AddFundamentalValue(kCurrentFundamentalDate, c.name, c.value, names_, records);
    const std::string path = FundamentalFilePath(GetTableDirectory(&SecuritiesDb), symIdent);
    if (WriteFundamentalFile(path, records.data(), records.size()) != 0) {
      *error = "Unable to write to file " + path;
      return 1;
    }
    return 0;
  }

 private:
  struct Entry {
    int32_t position;  // 1-based, in the service's symbol list
    TeleChartSymbol symbol;
  };

  // The symbol's newest `count` bars, ascending, those dated 0 or outside the range left out.
  void ReadBars(int32_t position, int32_t count, std::vector<Prices>& bars) {
    bars.clear();
    if (client_.FetchPrices(position, count) != 0) return;
    int32_t cursor = 0;
    Prices bar{};
    while (client_.LoadPrices(cursor, bar, request_.volumeMultiplier) == 0) {
      if (bar.date == 0 || (request_.firstDate != 0 && bar.date < request_.firstDate) ||
          (request_.lastDate != 0 && bar.date > request_.lastDate)) {
        continue;
      }
      bars.push_back(bar);
    }
  }

  // Stores the names that neither this job nor the name caches know in one go: a symbol of the
  // first import brings hundreds, and storing them one at a time costs a table opening each.
  // A name that cannot be stored here is left to AddFundamentalValue, which reports it.
  void StoreNewNames(const std::vector<TeleChartCriterion>& criteria) {
    std::vector<std::string> fresh;
    std::unordered_set<std::string> seen;
    for (const TeleChartCriterion& c : criteria) {
      const std::string upper = ToUpperAscii(c.name);
      names_.HashTableFind(upper.c_str());
      int32_t ident = 0;
      if (names_.HashTableWasFound() || GetFundamentalIdent(upper, ident) == 0 || !seen.insert(upper).second) continue;
      fresh.push_back(c.name);
    }
    if (fresh.empty()) return;
    DatabaseLockGuard lock;
    const int32_t last = GetSettingInt(&SecuritiesDb, SETTING_FUNDAMENTAL_NAME_COUNTER, 0);
    if (PutSettingInt(&SecuritiesDb, SETTING_FUNDAMENTAL_NAME_COUNTER, 0, last + static_cast<int32_t>(fresh.size())) != 0)
      return;
    LocalTableHandle local(&SecuritiesDb);
    int32_t ident = last;
    for (const std::string& name : fresh) {
      FundamentalName row{};
      row.ident = ++ident;
      CopyTcText(row.text, name);
      std::string failure;
      if (cbinsert(nullptr, &local.handle, TABLE_FND, &row, &failure) == 0) CacheFundamentalName(ident, name);
    }
  }

  // The exc ident of a service exchange code, the row made when missing; 0 for code 0 or when
  // the row cannot be written.
  int32_t ExchangeOf(int32_t code) {
    if (code == 0) return 0;
    if (!exchangesLoaded_) {
      // Read when the first new symbol comes, after the worker removed what the option asks.
      DatabaseLockGuard lock;
      ExchangeRecord row{};
      ForEachTableRow(&SecuritiesDb, TABLE_EXC, &row, [&] {
        exchanges_.emplace(TcTextOf(row.external), row.ident);
        return true;
      });
      exchangesLoaded_ = true;
    }
    const std::string external = std::to_string(code);
    if (auto it = exchanges_.find(external); it != exchanges_.end()) return it->second;
    ExchangeRecord row{};
    CopyTcText(row.name, TeleChartExchangeName(code));
    CopyTcText(row.external, external);
    MakeUniqueExchangeName(row);
    DatabaseLockGuard lock;
    row.ident = NextFreeSecuritiesIdent<ExchangeRecord>(COUNTER_EXCHANGE, kExcIdentTag);
    LocalTableHandle local(&SecuritiesDb);
    std::string failure;
    if (cbinsert(nullptr, &local.handle, &row, &failure) != 0) {
      LogEvent(1, "Error writing to the exchanges table: " + failure + ".");
      return 0;
    }
    exchanges_.emplace(external, row.ident);
    return row.ident;
  }

  ImportPricesJobRequest request_;
  TeleChartClient client_;
  ProcessorJobContext processor_;
  ImportJobContext* context_;
  std::vector<Entry> entries_;
  std::vector<Prices> bars_;  // a new symbol's bars, read by ReadSecurity
  int32_t cached_ = -1;       // the index they belong to
  bool exchangesLoaded_ = false;
  std::unordered_map<std::string, int32_t> exchanges_;  // by external name
  HashTable<Etype> names_;  // fundamental names, upper-cased, to ident
};

}  // namespace

std::string TeleChartExchangeName(int32_t code) {
  switch (code) {
    case 1: return "NYSE";
    case 2: return "AMEX";
    case 3: return "OTC";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "Exch %d", static_cast<int>(code));
      return text;
    }
  }
}

std::unique_ptr<PriceSource> MakeTeleChartPriceSource(const ImportPricesJobRequest& request,
                                                      const std::string& library, ImportJobContext* context) {
  return std::make_unique<TeleChartPriceSource>(request, library, context);
}

int RegisterTeleChartImport() {
  // The source number is one of the fixed sources.
  (void)RegisterPriceImportSource(PRICE_SOURCE_TELECHART, [](const ImportPricesJobRequest& request) {
    return MakeTeleChartPriceSource(request);
  });
  RegisterTeleChartSectorImport();
  return 0;
}

}  // namespace mv
