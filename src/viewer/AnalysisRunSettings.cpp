/*
 * Reads, for a Detailed Analysis window, setup names from the system database, a result's setup
 * ident from the current Results Database, and stored rows from the analysis folder's dta table.
 * Setup names and the ident share one pattern: zero-fill a record, set its ident, chain on a key
 * tag, and accept the row only when the ident came back unchanged. LoadSummaryRows takes the sizes
 * that LoadAnalysisRunSettings produced, so the sizes are read first. The Summary columns are
 * built once, on first use, and then reused.
 */
#include "viewer/AnalysisRunSettings.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "analysis/ReportRows.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "db/ColumnCatalogues.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableHandle.h"
#include "run/TradeSettings.h"

namespace mv {

namespace {

// The ident tags of the setup tables and of itr.
constexpr int kItrIdentTag = 0;   // "key": ident
constexpr int kStrIdentTag = 1;   // "key1": ident
constexpr int kGrpIdentTag = 1;   // "key1": grp_ident
constexpr int kMulIdentTag = 1;   // "key1": ident
constexpr int kOcsIdentTag = 0;   // "key": STR(ident, 9, 0)

// The name of the setup of `ident` in its table of the system database; empty when not found.
template <typename Record>
std::string SetupName(TableType table, int32_t ident, int tag, int32_t Record::*identField, char* (*name)(Record&)) {
  // The record is zero-filled so that every field of the key other than the ident starts at zero
  // before the chain.
  auto record = std::make_unique<Record>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof(Record));
  (*record).*identField = ident;
  LockedLocalHandle local(&SystemDb);
  std::string ignored;
  if (!local.Has(table) || cbchain(nullptr, local.get(), record.get(), nullptr, tag, &ignored) != 0) return {};
  // The chain can return a row other than the one asked for, so a row with a different ident
  // counts as not found.
  if ((*record).*identField != ident) return {};
  return name(*record);
}

std::string OneClickName(int32_t ident) {
  return SetupName<OneClickSetup>(TABLE_OCS, ident, kOcsIdentTag, &OneClickSetup::ident,
                                  [](OneClickSetup& r) { return r.name; });
}

// A handle on the analysis folder whose table dta exists; false when there is none (a missing
// table is not opened at all, so no open waits for it).
bool OpenAnalysisFolder(const std::string& folder, TableHandle* handle) {
  std::string path;
  if (SetTableDirectory(handle, folder) != 0 || BuildTablePath(handle, TABLE_DTA, &path) != 0) return false;
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

std::string FormatResultSource(int32_t setupIdent) {
  if (IsMultiSystemIdent(setupIdent)) {
    // Multi-System idents carry an offset of 1000000, so 1000042 reads mul ident 42.
    const std::string name = SetupName<MultiSystemSetup>(TABLE_MUL, setupIdent - 1000000, kMulIdentTag,
                                                         &MultiSystemSetup::ident,
                                                         [](MultiSystemSetup& r) { return r.name; });
    // substr(4) drops "OC:" and the character after it, so "OC: Trend" gives "OC: Trend", while
    // "OC:" or "OC:x" gives just "OC: ".
    if (name.rfind("OC:", 0) == 0) return "OC: " + (name.size() > 4 ? name.substr(4) : std::string());
    return "MS: " + name;
  }
  if (IsOneClickIdent(setupIdent)) return "OC: " + OneClickName(setupIdent - 2000000);
  if (IsDynamicSystemIdent(setupIdent)) return "OC: " + OneClickName(setupIdent - 3000000);
  if (IsOneClickArchiveIdent(setupIdent)) return "OC: " + OneClickName(setupIdent - 4000000);
  // An AutoSearch group is read by the negated ident: -7 reads grp_ident 7, and 0 reads grp_ident
  // 0.
  if (setupIdent < 1) {
    return "AS: " + SetupName<AutoSearchSetup>(TABLE_GRP, -setupIdent, kGrpIdentTag, &AutoSearchSetup::grp_ident,
                                               [](AutoSearchSetup& r) { return r.grp_name; });
  }
  return "ST: " + SetupName<StrategySetup>(TABLE_STR, setupIdent, kStrIdentTag, &StrategySetup::ident,
                                           [](StrategySetup& r) { return r.name; });
}

int32_t ReadResultSetupIdent(int32_t combinationId, bool* found) {
  auto row = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof(CombinationResult));
  row->ident = combinationId;
  LockedLocalHandle local(&ResultsDb);
  std::string ignored;
  const bool ok = local.Has(TABLE_ITR) && cbchain(nullptr, local.get(), row.get(), nullptr, kItrIdentTag, &ignored) == 0 &&
                  row->ident == combinationId;
  // `found` may be null; a result whose row is missing returns 0.
  if (found) *found = ok;
  return ok ? row->str_ident : 0;
}

AnalysisRunSettings LoadAnalysisRunSettings(const std::string& folder) {
  AnalysisRunSettings settings;
  TableHandle handle;
  std::string text, error;
  std::string stored;
  // Without a dta table, both rows below fall back to their defaults.
  const bool present = OpenAnalysisFolder(folder, &handle);
  if (present && ReadReportRow(&handle, {REPORT_PORTFOLIO_SIZES, 0, 0, 0}, text, &error) == 0) {
    settings.sizesStored = true;
    const size_t comma = text.find(',');
    // Only the text before the first comma, cut to 22 characters, is kept as flags; a row
    // "<flags>,250" sets customSize 250, and a row with no comma keeps the whole text and leaves
    // customSize unchanged.
    stored = text.substr(0, comma).substr(0, 22);
    if (comma != std::string::npos) settings.sizes.customSize = static_cast<int32_t>(std::strtol(text.c_str() + comma + 1, nullptr, 10));
  }
  // This runs even when row 35 was not read, in which case the flags come from an empty string.
  settings.sizes.flags = NormalizeSizeFlags(stored);
  settings.sizes.count = CountSizes(settings.sizes.flags);
  if (present && ReadReportRow(&handle, {REPORT_TRADE_SETTINGS, 0, 0, 0}, text, &error) == 0) {
    settings.tradeSettingsStored = true;
    (void)ParseTradeSettingsText(text, settings.tradeSettings);
  } else {
    settings.tradeSettings = CurrentTradeSettings;
  }
  return settings;
}

int32_t SummaryReportCode(int32_t reportKind) {
  switch (reportKind) {
    case kReportFixed: return REPORT_EQUITY_FIXED;
    case kReportVariable: return REPORT_EQUITY_VARIABLE;
    case kReportTrades: return REPORT_TRADES;
    default: return -1;
  }
}

std::vector<SummaryRow> LoadSummaryRows(const std::string& folder, int32_t reportKind, const AnalysisSizes& sizes) {
  std::vector<SummaryRow> rows;
  const int32_t code = SummaryReportCode(reportKind);
  // Kinds other than fixed, variable and trades give no rows.
  if (code < 0) return rows;
  TableHandle handle;
  if (!OpenAnalysisFolder(folder, &handle)) return rows;
  std::string text, error;
  for (const std::string& entry : PortfolioSizeEntries(sizes, reportKind)) {
    const int32_t port = PortfolioSizeOfEntry(entry);
    // A size whose row fails to read is skipped, so there can be fewer rows than entries; the
    // order follows PortfolioSizeEntries.
    if (ReadReportRow(&handle, {code, 0, 0, port}, text, &error) != 0) continue;
    SummaryRow row;
    row.port = port;
    (void)ParseReportRecordRow(text, row.record);
    rows.push_back(row);
  }
  return rows;
}

const std::vector<SummaryColumn>& SummaryColumns() {
  // A function-local static is initialised on the first call only, and C++11 makes that
  // initialisation thread-safe.
  static const std::vector<SummaryColumn> columns = [] {
    std::vector<SummaryColumn> list;
    for (const CommaField& field : ReportRecordTextFields()) {
      SummaryColumn column;
      // The column keeps a pointer into the list that ReportRecordTextFields returns.
      column.field = &field;
      column.title = field.name;
      int32_t number = 0;
      std::string title;
      // The catalogue title replaces the field name only when the lookup succeeds and gives
      // non-empty text.
      if (FindStatisticColumn(field.name, number) == 0 && GetStatisticColumn(1, number, nullptr, &title) == 0 &&
          !title.empty())
        column.title = title;
      list.push_back(column);
    }
    return list;
  }();
  return columns;
}

std::string SummaryCellText(const ReportRecord& record, const SummaryColumn& column) {
  const double value = CommaFieldNumber(&record, *column.field);
  // Int and One fields are truncated to an integer, so 3.0 shows as "3"; every other kind gets two
  // decimals.
  if (column.field->kind == CommaFieldKind::Int || column.field->kind == CommaFieldKind::One)
    return std::to_string(static_cast<int64_t>(value));
  return FormatFixed(value, 2);
}

}  // namespace mv
