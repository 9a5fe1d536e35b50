#include "import/MetaStockPriceImport.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/TableRows.h"
#include "import/MetaStockReader.h"
#include "import/MetaStockSectorImport.h"
#include "import/PriceImportSteps.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/Schedules.h"
#include "prices/ExchangeSetup.h"

namespace mv {
namespace {

class MetaStockPriceSource : public PriceSource {
 public:
  MetaStockPriceSource(const ImportPricesJobRequest& request, ImportJobContext* context)
      : request_(request), context_(context ? context : &processor_) {}

  int Open(std::string* error) override {
    if (reader_.Open() != 0) {
      *error = kMetaStockInitError;
      return 1;
    }
    context_->Progress(PROGRESS_STATUS_LINE, "Importing Prices...", 0);
    std::vector<FolderListItem> folders;
    for (const std::string& f : ReadScheduleFolderRows(SETTING_METASTOCK_PRICE_FOLDERS, request_.scheduleIdent))
      folders.push_back({f, 0});
    AddSubdirectoriesToList(folders);
    // Every folder's securities are listed now: the count is the progress range, and a folder
    // that cannot be opened adds nothing.
    for (const FolderListItem& f : folders) {
      const int opened = reader_.SetFolder(f.path);
      for (const std::string& problem : reader_.Problems()) LogEvent(1, problem);
      if (opened != 0) {
        // A folder that is not there or whose index files cannot be read may hold securities
        // that are stored; a folder without MetaStock data below a listed one holds none.
        std::error_code ec;
        if (!std::filesystem::is_directory(f.path, ec) || reader_.IsDataFolder(f.path) == 1)
          unread_.places.push_back(f.path);
        continue;
      }
      for (const MetaStockSecurity& s : reader_.MissingSecurities()) unread_.symbols.push_back(s.symbol);
      const int32_t folder = static_cast<int32_t>(folders_.size());
      folders_.push_back(f.path);
      for (const MetaStockSecurity& s : reader_.ListSecurities()) entries_.push_back({folder, s});
      reader_.CloseFolder();
    }
    // Not one folder to read (a drive that is not there, a list gone stale): the job fails
    // before the worker removes anything.
    if (folders_.empty()) {
      *error = kMetaStockNoFolder;
      return 1;
    }
    // Folders whose index files list nothing that can be read: nothing to import, and no
    // reason to remove what is stored.
    if (entries_.empty()) {
      *error = kMetaStockNoSecurity;
      return 1;
    }
    return 0;
  }
  std::string Origin(int32_t index) override {
    const Entry& e = entries_[static_cast<size_t>(index)];
    return openFolder_ == e.folder ? reader_.DataFilePath(e.security) : folders_[static_cast<size_t>(e.folder)];
  }

  int32_t Count() override { return static_cast<int32_t>(entries_.size()); }
  UnreadParts Unread() override { return unread_; }
  bool CanLoadNewest() const override { return true; }

  int ReadSecurity(int32_t index, ImportedSecurity& security) override {
    const MetaStockSecurity& s = entries_[static_cast<size_t>(index)].security;
    if (!exchangeKnown_) {
      // Looked up when the first security comes, after the worker removed what the option asks
      // (which may have emptied the exchanges and symbols).
      exchange_ = JobExchange();
      rows_.Load();
      exchangeKnown_ = true;
    }
    security = ImportedSecurity{};
    security.symbol = s.symbol;
    security.description = TitleCaseName(s.name);
    security.category = CategoryOfSecurityKind(request_.metaStockProduct, s.symbol, request_.indexPrefix);
    security.exchangeIdent = exchange_;
    if (!FindBadSymbolChar(s.symbol)) RewriteExistingRow(security);
    return 0;
  }

  int LoadPrices(int32_t index, int newest, std::vector<Prices>& bars) override {
    const Entry& e = entries_[static_cast<size_t>(index)];
    bars.clear();
    if (openFolder_ != e.folder) {
      openFolder_ = reader_.SetFolder(folders_[static_cast<size_t>(e.folder)]) == 0 ? e.folder : -1;
    }
    std::string problem = "Unable to open the MetaStock folder " + folders_[static_cast<size_t>(e.folder)] + ".";
    int32_t count = 0;
    if (openFolder_ != e.folder ||
        reader_.LoadSymbol(e.security, &count, request_.firstDate, request_.lastDate, records_, newest,
                           request_.volumeMultiplier, &problem) != 0) {
      LogEvent(1, problem);
      return 1;
    }
    bars.reserve(records_.size());
    for (const PriceRecord& r : records_) bars.push_back(PriceRecordToWideBar(r));
    if (newest > 0) return 0;
    const bool range = request_.firstDate != 0 || request_.lastDate != 0;
    if (!range && !bars.empty()) return 0;
    // A row made during this job (a symbol listed twice) is not among the rows loaded first.
    SecurityRecord row{};
    const bool exists = rows_.Find(e.security.symbol, row) || FindSymbolRow(e.security.symbol, row);
    // A new security without bars in the range gets no row.
    if (!exists) return bars.empty() ? 1 : 0;
    // The files are the security's history inside the range; what lies outside stays as stored,
    // unless the job clears the prior prices.
    if (range && request_.clearPrevious == 0) {
      if (row.ident == 0) FindSymbolRow(e.security.symbol, row);
      KeepStoredBarsOutsideRange(row.ident, request_.firstDate, request_.lastDate, bars);
    }
    return 0;
  }

 private:
  struct Entry {
    int32_t folder;
    MetaStockSecurity security;
  };

  // The exc row whose name equals field 22 without regard to case (the last of several), made
  // with the next ident of counter 111 when there is none; 0 without a name.
  int32_t JobExchange() {
    const std::string& name = request_.metaStockExchange;
    if (name.empty()) return 0;
    DatabaseLockGuard lock;
    int32_t ident = 0;
    ExchangeRecord row{};
    ForEachTableRow(&SecuritiesDb, TABLE_EXC, &row, [&] {
      if (EqualsNoCase(std::string(FixedText(row.name)), name)) ident = row.ident;
      return true;
    });
    if (ident != 0) return ident;
    row = ExchangeRecord{};
    CopyFixedText(row.name, name);
    CopyFixedText(row.external, name);
    return InsertExchangeRow(row);
  }

  // An existing row takes the job's exchange and kind when either differs. A row made during
  // this job already has them.
  void RewriteExistingRow(const ImportedSecurity& security) {
    SecurityRecord known{};
    if (!rows_.Find(security.symbol, known)) return;
    if (known.exchange == exchange_ && SecurityKindOfCategory(known.category) == request_.metaStockProduct) return;
    known.exchange = exchange_;
    known.category = security.category;
    rows_.Remember(known);
    SecurityRecord row{};
    if (!FindSymbolRow(security.symbol, row)) return;
    if (row.exchange == exchange_ && SecurityKindOfCategory(row.category) == request_.metaStockProduct) return;
    row.exchange = exchange_;
    row.category = security.category;
    UpdateSymbolRow(row);
  }

  ImportPricesJobRequest request_;
  ProcessorJobContext processor_;
  ImportJobContext* context_;
  MetaStockFolderReader reader_;
  std::vector<std::string> folders_;
  std::vector<Entry> entries_;
  UnreadParts unread_;
  int32_t openFolder_ = -1;
  std::vector<PriceRecord> records_;
  // The rows as they were when the first security came, with the exchange and kind this job
  // gave them: a table lookup per security would cost more than its whole import.
  SymbolRowCache rows_;
  bool exchangeKnown_ = false;
  int32_t exchange_ = 0;
};

}  // namespace

std::string TitleCaseName(const std::string& name) {
  std::string out = ToLowerAscii(name);
  for (size_t i = 0; i < out.size(); ++i) {
    if (i == 0 || out[i - 1] == ' ') out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
  }
  return out;
}

std::unique_ptr<PriceSource> MakeMetaStockPriceSource(const ImportPricesJobRequest& request,
                                                      ImportJobContext* context) {
  return std::make_unique<MetaStockPriceSource>(request, context);
}

int RegisterMetaStockImport() {
  // The source number is one of the fixed sources.
  (void)RegisterPriceImportSource(PRICE_SOURCE_METASTOCK, [](const ImportPricesJobRequest& request) {
    return MakeMetaStockPriceSource(request);
  });
  RegisterMetaStockSectorImport();
  SetMetaStockReaderFactory([] { return std::make_unique<MetaStockFolderReader>(); });
  return 0;
}

}  // namespace mv
