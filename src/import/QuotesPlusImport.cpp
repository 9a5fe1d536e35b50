/*
 * Imports prices, fundamentals and sector groups from a QuotesPlus library through a
 * QuotesPlusReader. The price source loads and opens the reader, applies the library's symbol and
 * name changes, and counts the symbols by walking them once. ReadSecurity must then be called with
 * indexes 0, 1, 2 and so on in turn, since each call steps the reader's enumeration, and
 * LoadPrices only for the index that ReadSecurity last gave. A new security gets its sym row, and
 * any missing exc row, as soon as it is read. The sector source reads every group at Open and
 * hands them out one at a time.
 */
#include "import/QuotesPlusImport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Fundamentals.h"
#include "core/JobControl.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/FreeIdent.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "import/MetaStockPriceImport.h"
#include "import/PriceImportSteps.h"
#include "jobs/ImportSchedulePages.h"
#include "prices/ExchangeSetup.h"

namespace mv {
namespace {

// Passed as the key tag when a row made for a security is deleted by its ident.
constexpr int kQpSymIdentTag = 0;
// Passed to NextFreeSecuritiesIdent when a new exc row takes its ident.
constexpr int kQpExcIdentTag = 0;
// Bars a full load starts with; the buffer grows when a security has more.
constexpr int32_t kQpFullLoadBars = 10000;

// Fills up to three %s of the format into a 512-byte buffer, and snprintf cuts longer text. `c`
// defaults to empty, so two-argument formats need only two %s.
std::string Format3(const char* format, const std::string& a, const std::string& b, const std::string& c = {}) {
  char text[512];
  std::snprintf(text, sizeof text, format, a.c_str(), b.c_str(), c.c_str());
  return text;
}

// The names table of the fundamentals: every fnd row, by its name in upper case.
void LoadFundamentalNames(HashTable<Etype>& names) {
  DatabaseLockGuard lock;
  FundamentalName row{};
  ForEachTableRow(&SecuritiesDb, TABLE_FND, &row, [&] {
    Etype e;
    // Keys are upper case, so lookups made in upper case ignore the case of the stored name.
    EtypeSetKey(e, ToUpperAscii(std::string(FixedText(row.text))).c_str());
    const int32_t ident = row.ident;
    EtypeSetPayload(e, &ident, sizeof ident);
    // When the table refuses the entry, the key and payload set on it are freed here, so the table
    // holds only the entries it accepted.
    if (!names.HashTableInsert(e)) {
      EtypeFreeKey(e);
      EtypeFreePayload(e);
    }
    return true;
  });
}

// Every sym row's symbol and ident.
std::unordered_map<std::string, int32_t> LoadSymbolIdents() {
  std::unordered_map<std::string, int32_t> symbols;
  DatabaseLockGuard lock;
  SecurityRecord row{};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
    // emplace keeps the first ident of a symbol stored twice. Symbols keep their stored case, so
    // lookups in this map are exact.
    symbols.emplace(std::string(FixedText(row.symbol)), row.ident);
    return true;
  });
  return symbols;
}

// The library's sector groups, with the securities' symbols; 1 with the reader's text when
// the library cannot be loaded or its data opened.
int ReadQuotesPlusGroups(const QuotesPlusSettings& settings, std::vector<ImportedSector>& sectors, std::string* error) {
  // Load and Open must both succeed. When Open fails, the library is unloaded before returning.
  QuotesPlusReader reader(settings);
  if (reader.Load(error) != 0) return 1;
  if (reader.Open(error) != 0) {
    reader.Unload();
    return 1;
  }
  // ReadSectors takes symbol-to-ident, and its groups give member idents, so the inverse map turns
  // them back into symbols.
  const std::unordered_map<std::string, int32_t> symbols = LoadSymbolIdents();
  std::unordered_map<int32_t, std::string> symbolOf;
  for (const auto& [symbol, ident] : symbols) symbolOf.emplace(ident, symbol);
  std::vector<QuotesPlusSectorGroup> groups;
  int32_t count = 0;
  reader.ReadSectors(symbols, groups, &count);
  // Unload runs on both paths. On a fault the groups read so far are dropped and `sectors` keeps
  // its old content.
  const bool faulted = reader.Faulted();
  reader.Unload();
  if (faulted) {
    *error = kQpReadFault;
    return 1;
  }
  sectors.clear();
  for (const QuotesPlusSectorGroup& g : groups) {
    ImportedSector sector;
    sector.name = g.name;
    for (int32_t ident : g.members) sector.symbols.push_back(symbolOf[ident]);
    sectors.push_back(std::move(sector));
  }
  return 0;
}

class QuotesPlusPriceSource : public PriceSource {
 public:
  QuotesPlusPriceSource(const ImportPricesJobRequest& request, QuotesPlusSettings settings,
                        ImportJobContext* context)
      : request_(request), context_(context ? context : &processor_), reader_(std::move(settings)) {
    reader_.optionBits = request.quotesPlusOptions;
  }

  // Closes and unloads the reader and frees the fundamental-name entries before any table packing.
  ~QuotesPlusPriceSource() override {
    reader_.Close();
    reader_.Unload();
    names_.HashTableClear();
    // Rows made for securities that got no bars were deleted; the table is packed to drop them.
    if (deletedRows_) {
      DatabaseLockGuard lock;
      LocalTableHandle local(&SecuritiesDb);
      std::string error;
      (void)cbpack(nullptr, &local.handle, TABLE_SYM, &error);
    }
  }

  int Open(std::string* error) override {
    if (reader_.Load(error) != 0) return 1;
    if (reader_.Open(error) != 0) {
      reader_.Unload();
      return 1;
    }
    // Name changes are applied before the symbols are counted or read, so FindSymbolRow sees the
    // new symbols.
    context_->Progress(PROGRESS_STATUS_LINE, "Updating Symbol and Name Changes...", 0);
    std::vector<QuotesPlusNameChange> changes;
    reader_.ReadNameChanges(changes);
    for (const QuotesPlusNameChange& c : changes) ApplyNameChange(c);
    context_->Progress(PROGRESS_STATUS_LINE, "Importing Prices...", 0);
    int32_t counter = 0;
    // This first walk only counts. ReadSecurity restarts the enumeration with FirstSymbol at index
    // 0.
    for (int r = reader_.FirstSymbol(&counter); r == 0; r = reader_.NextSymbol(&counter)) ++count_;
    // A fault part way through the count fails Open. The reader is unloaded without being closed.
    if (reader_.Faulted()) {
      *error = kQpReadFault;
      reader_.Unload();
      return 1;
    }
    return 0;
  }

  int32_t Count() override { return count_; }
  bool CanLoadNewest() const override { return true; }

  int ReadSecurity(int32_t index, ImportedSecurity& security) override {
    if (!tablesLoaded_) {
      // Read once the worker removed what the job's option asks (which may empty them).
      LoadExchanges();
      LoadFundamentalNames(names_);
      tablesLoaded_ = true;
    }
    // Cleared first, so that any early return below leaves LoadPrices refusing this index.
    current_ = -1;
    // Only the next index of the walk is served. After indexes 0 and 1, walked_ is 2, so asking
    // for 5 or for 1 again returns 1 without moving the reader. After a fault every call returns
    // 1.
    if (index != walked_ || failed_) return 1;
    ++walked_;
    // A non-zero step result stops the walk, and Fault fails the job only when the reader reports
    // a fault.
    if ((index == 0 ? reader_.FirstSymbol(&counter_) : reader_.NextSymbol(&counter_)) != 0) {
      Fault();
      return 1;
    }
    current_ = index;
    created_ = 0;
    const QuotesPlusMaster master = reader_.Master();
    fund_ = master.kind == QP_KIND_FUND;
    security = ImportedSecurity{};
    security.symbol = reader_.CurrentSymbol();
    std::string exchangeCode;
    // Funds are stocks on exchange code "MF". Contract, cash and continuous kinds are futures on
    // the reader's exchange text. Any other kind is an index when its master code is "00", and a
    // stock on that code otherwise.
    if (fund_) {
      security.category = SECURITY_STOCK;
      exchangeCode = "MF";
    } else if (master.kind == QP_KIND_CONTRACT || master.kind == QP_KIND_CASH || master.kind == QP_KIND_CONTINUOUS) {
      security.category = SECURITY_FUTURE;
      exchangeCode = reader_.ExchangeText();
    } else {
      security.category = master.exchangeCode == "00" ? SECURITY_INDEX : SECURITY_STOCK;
      exchangeCode = master.exchangeCode;
    }
    const std::string name = reader_.CurrentName().substr(0, 35);
    // Index names are title-cased. A fund whose master code is "00" keeps its name as read.
    security.description = master.exchangeCode == "00" && !fund_ ? TitleCaseName(name) : name;
    // A code of "00" means no exchange, so ExchangeIdent gives 0 below.
    if (exchangeCode == "00") exchangeCode.clear();
    if (FindBadSymbolChar(security.symbol)) return 0;  // the worker logs it and passes it over

    SecurityRecord row{};
    // An existing row is left alone here. created_ stays 0, so LoadPrices never deletes it.
    if (FindSymbolRow(security.symbol, row)) return 0;
    // A new security's row is made at once, so that its ident is there for its fundamentals.
    row = SecurityRecord{};
    CopyFixedText(row.symbol, security.symbol);
    CopyFixedText(row.desc, security.description);
    row.category = security.category;
    row.optionable = 0;
    row.exchange = ExchangeIdent(exchangeCode);
    security.exchangeIdent = row.exchange;
    // A row that cannot be written is left to the worker, whose insert ends the job.
    if (InsertSymbolRow(row)) created_ = row.ident;
    return 0;
  }

  int LoadPrices(int32_t index, int newest, std::vector<Prices>& bars) override {
    bars.clear();
    if (index != current_ || failed_) return 1;
    const bool quick = newest > 0;
    // A quick load asks for `newest` bars. A full load starts with room for kQpFullLoadBars and
    // covers the request's date range.
    reader_.LoadPrices(reader_.CurrentRawSymbol(), nullptr, request_.firstDate, request_.lastDate, records_,
                       quick ? newest : kQpFullLoadBars, fund_, request_.volumeMultiplier, !quick);
    if (reader_.Faulted()) {
      // The security is passed over with its price file as it was, and so is the rest.
      Fault();
      return 1;
    }
    // Keeps only the last `newest` records. With newest 10 and 14 records, the first 4 are erased.
    if (quick && static_cast<int>(records_.size()) > newest)
      records_.erase(records_.begin(), records_.end() - newest);
    bars.reserve(records_.size());
    for (const PriceRecord& r : records_) bars.push_back(PriceRecordToWideBar(r));
    SecurityRecord row{};
    const bool exists = FindSymbolRow(reader_.CurrentSymbol(), row);
    // A row made by this ReadSecurity that gets no bars on a full load is deleted and the security
    // is passed over. deletedRows_ makes the destructor pack the table.
    if (!quick && bars.empty() && created_ != 0) {
      DeleteCreatedRow();
      return 1;
    }
    // An import over a range that does not clear prior prices keeps the stored bars outside the
    // range.
    if (!quick && exists && request_.clearPrevious == 0 && (request_.firstDate != 0 || request_.lastDate != 0))
      KeepStoredBarsOutsideRange(row.ident, request_.firstDate, request_.lastDate, bars);
    // Fundamentals are read once per index, and only for a row found in the table, so a row that
    // could not be written gets none.
    if (exists && request_.importFundamentals == 1 && fundamentalsDone_ != index) {
      fundamentalsDone_ = index;
      // Only the first write failure fails the job. Later failures are passed over silently, since
      // fundamentalsFailed_ is set.
      if (QuotesPlusImportFundamentals(reader_, reader_.CurrentSymbol(), row.ident, names_) != 0 &&
          !fundamentalsFailed_) {
        // The job ends as failed with the first file's text; the other securities are still
        // imported.
        const std::string path = FundamentalFilePath(GetTableDirectory(&SecuritiesDb), row.ident);
        char text[600];
        std::snprintf(text, sizeof text, kQpFundamentalsWriteFailed, path.c_str());
        FailJob(text);
        fundamentalsFailed_ = true;
      }
    }
    return 0;
  }

 private:
  // Runs once. A walk that ends without a reader fault stops the remaining securities without
  // failing the job.
  void Fault() {
    if (failed_) return;
    failed_ = true;
    if (reader_.Faulted()) FailJob(kQpReadFault);
  }

  // Holds the lock across the lookups and the update, so the collision check and the write see the
  // same table.
  void ApplyNameChange(const QuotesPlusNameChange& c) {
    DatabaseLockGuard lock;
    SecurityRecord row{};
    // FindSymbolRow ignores case, so an exact match is checked. A row stored in another case is
    // not renamed.
    if (!FindExact(c.oldSymbol, row)) return;
    if (c.newSymbol != c.oldSymbol) {
      SecurityRecord other{};
      // When the new symbol already belongs to another row, the change is logged and skipped, so
      // two rows never share a symbol.
      if (FindExact(c.newSymbol, other)) {
        LogEvent(1, Format3(kQpSymbolChangeCollision, c.oldSymbol, c.newSymbol, c.newSymbol));
        return;
      }
    }
    // The description is replaced even when only the name changed. The event is logged only for a
    // symbol change.
    CopyFixedText(row.symbol, c.newSymbol);
    CopyFixedText(row.desc, c.newName);
    UpdateSymbolRow(row);
    if (c.newSymbol != c.oldSymbol) LogEvent(1, Format3(kQpSymbolChanged, c.oldSymbol, c.newSymbol));
  }

  // The row whose symbol is exactly the text.
  static bool FindExact(const std::string& symbol, SecurityRecord& row) {
    return FindSymbolRow(symbol, row) && std::string(FixedText(row.symbol)) == symbol;
  }

  void LoadExchanges() {
    DatabaseLockGuard lock;
    ExchangeRecord row{};
    // Keyed by external name. The first row of a duplicated name keeps its ident.
    ForEachTableRow(&SecuritiesDb, TABLE_EXC, &row, [&] {
      exchanges_.emplace(std::string(FixedText(row.external)), row.ident);
      return true;
    });
  }

  // The exc row of the code, made when missing; 0 for no code or a row that cannot be made.
  int32_t ExchangeIdent(const std::string& code) {
    if (code.empty()) return 0;
    auto known = exchanges_.find(code);
    if (known != exchanges_.end()) return known->second;
    DatabaseLockGuard lock;
    ExchangeRecord row{};
    // The ident is taken from the exchange counter before the row is built. The name comes from
    // QuotesPlusExchangeName and is then made unique.
    row.ident = NextFreeSecuritiesIdent<ExchangeRecord>(COUNTER_EXCHANGE, kQpExcIdentTag);
    CopyFixedText(row.external, code);
    CopyFixedText(row.name, QuotesPlusExchangeName(code));
    MakeUniqueExchangeName(row);
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    // On a failed insert the code is not cached, so the next security with that code tries again.
    if (cbinsert(nullptr, &local.handle, &row, &error) != 0) {
      LogEvent(1, "Error writing to the exchanges table: " + error + ".");
      return 0;
    }
    exchanges_.emplace(code, row.ident);
    return row.ident;
  }

  void DeleteCreatedRow() {
    DatabaseLockGuard lock;
    SecurityRecord row{};
    row.ident = created_;
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    // deletedRows_ is set only on a successful delete. created_ is cleared either way, so the
    // delete is tried at most once.
    if (cbdelete(nullptr, &local.handle, &row, kQpSymIdentTag, &error) == 0) deletedRows_ = true;
    created_ = 0;
  }

  ImportPricesJobRequest request_;
  ProcessorJobContext processor_;
  ImportJobContext* context_;
  QuotesPlusReader reader_;
  HashTable<Etype> names_;
  std::unordered_map<std::string, int32_t> exchanges_;
  std::vector<PriceRecord> records_;
  int32_t count_ = 0;
  int32_t counter_ = 0;
  int32_t walked_ = 0;   // the next index the enumeration gives
  int32_t current_ = -1;  // the index of the reader's current symbol
  int32_t created_ = 0;   // ident of the row made for the current security
  int32_t fundamentalsDone_ = -1;
  bool fund_ = false;
  bool tablesLoaded_ = false;
  bool deletedRows_ = false;
  bool failed_ = false;
  bool fundamentalsFailed_ = false;
};

}  // namespace

// Known codes map to fixed names. Any other code gives "Exch " and the code, so "77" becomes "Exch
// 77".
std::string QuotesPlusExchangeName(const std::string& code) {
  static const std::map<std::string, std::string> kNames = {
      {"01", "NYSE"},
      {"02", "AMEX"},
      {"60", "OTC"},
      {"65", "OTCBB"},
      {"40", "Mutual Fund"},
      {"MF", "Mutual Fund"},
      {"IC", "Futures Individual Contracts"},
      {"CN", "Futures Continuous Contracts"},
      {"CS", "Futures Cash Contracts"},
  };
  auto it = kNames.find(code);
  return it != kNames.end() ? it->second : "Exch " + code;
}

int QuotesPlusImportFundamentals(QuotesPlusReader& reader, const std::string& symbol, int32_t symIdent,
                                 HashTable<Etype>& names) {
  std::vector<QuotesPlusValue> values;
  // The values are read by the library's symbol and written to the fundamentals file named by the
  // sym ident. The result is the write's result.
  reader.ReadFundamentalValues(symbol, values);
  std::vector<FundamentalRecord> records;
  records.reserve(values.size());
  // A name that cannot be stored is logged and its value left out.
  for (const QuotesPlusValue& v : values) (void)AddFundamentalValue(v.date, v.name, v.value, names, records);
  const std::string path = FundamentalFilePath(GetTableDirectory(&SecuritiesDb), symIdent);
  return WriteFundamentalFile(path, records.data(), records.size());
}

std::unique_ptr<PriceSource> MakeQuotesPlusPriceSource(const ImportPricesJobRequest& request,
                                                       const QuotesPlusSettings& settings,
                                                       ImportJobContext* context) {
  return std::make_unique<QuotesPlusPriceSource>(request, settings, context);
}

// Rewinds the hand-out index and reads every group at once. A failed read leaves the error text in
// `error`.
int QuotesPlusSectorSource::Open(std::string* error) {
  next_ = 0;
  return ReadQuotesPlusGroups(settings_, sectors_, error);
}

int QuotesPlusSectorSource::ReadSector(ImportedSector& sector) {
  // Returns 1 once every group has been handed out. Each sector is moved out, so it can be handed
  // out only once.
  if (next_ >= sectors_.size()) return 1;
  sector = std::move(sectors_[next_++]);
  return 0;
}

std::vector<std::string> ListQuotesPlusFilterSectors() {
  std::vector<ImportedSector> sectors;
  std::string error;
  std::vector<std::string> names;
  // Uses the stored settings. On failure the list is empty and the reader's error text is dropped.
  if (ReadQuotesPlusGroups(ReadQuotesPlusSettings(), sectors, &error) != 0) return names;
  for (const ImportedSector& s : sectors) names.push_back(SafeSectorName(s.name));
  return names;
}

int RegisterQuotesPlusImport() {
  // The source number is one of the fixed sources.
  (void)RegisterPriceImportSource(PRICE_SOURCE_QUOTES_PLUS, [](const ImportPricesJobRequest& request) {
    // Settings are read again for each job the factory makes, so a job sees the settings current
    // at its creation.
    return MakeQuotesPlusPriceSource(request, ReadQuotesPlusSettings());
  });
  (void)RegisterSectorImportSource(SECTOR_SOURCE_QUOTES_PLUS, [](const ImportSectorsJobRequest&) {
    return std::make_unique<QuotesPlusSectorSource>(ReadQuotesPlusSettings());
  });
  return 0;
}

}  // namespace mv
