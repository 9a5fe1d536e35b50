// The writers of an export run: for each kind the walk over its table that chooses the records,
// writes what each refers to before it (reference and dependency records, each ident once per
// file) and counts what it wrote in the header's counts field.
//
// All walks read the system database (SystemDb) except the result walk, which reads the open
// Results Database (ResultsDb). Each walk holds the database lock and reads through a handle of
// its own, so that the nested walks of dependencies never share one.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "exchange/ExportRecordFile.h"
#include "exchange/ZipArchive.h"

namespace mv {

// A check box of the Export Database dialog: a kind is written whole (Checked), filtered by its
// filter set (Indeterminate) or not at all (Unchecked).
enum class ExportBox : int32_t { Unchecked = 0, Checked = 1, Indeterminate = 2 };

struct ExportChoices {
  ExportBox strategies = ExportBox::Unchecked;
  ExportBox tradingRules = ExportBox::Unchecked;
  ExportBox autoSearch = ExportBox::Unchecked;
  ExportBox multiSystems = ExportBox::Unchecked;
  ExportBox oneClick = ExportBox::Unchecked;
  ExportBox signals = ExportBox::Unchecked;
  ExportBox results = ExportBox::Unchecked;
  ExportBox customFormulas = ExportBox::Unchecked;
  ExportBox charts = ExportBox::Unchecked;
  ExportBox screeners = ExportBox::Unchecked;
  ExportBox listingViews = ExportBox::Unchecked;
  ExportBox analysisViews = ExportBox::Unchecked;
};

// The state of one export run.
struct ExportContext {
  WindowHandle owner = nullptr;  // owns the table layer's and the writers' message boxes
  ExportChoices boxes;

  // The reference tables, keyed by ident (LoadExportLookups), and the idents already handled.
  std::map<int32_t, DatabaseIdentity> databases;
  std::set<int32_t> databasesWritten;
  std::map<int32_t, SectorRecord> sectors;
  std::set<int32_t> sectorsWritten;
  std::map<int32_t, StrategyGroup> strategyGroups;
  std::set<int32_t> strategyGroupsWritten;
  std::map<int32_t, TradingRuleGroup> ruleGroups;
  std::set<int32_t> ruleGroupsWritten;
  std::map<int32_t, CustomColumn> customColumns;
  std::set<int32_t> customColumnsWritten;

  // The setups written so far.
  std::set<int32_t> rulesWritten;
  std::set<int32_t> strategiesWritten;
  std::set<int32_t> autoSearchWritten;
  std::set<int32_t> multiSystemsWritten;
  std::set<int32_t> oneClickWritten;
  std::set<int32_t> signalsWritten;

  // The user's choices: the results chosen in a Results Listing (none: every result), and the
  // picks of the filter dialogs, by ident or, for charts, views and screeners, by name.
  const std::set<int32_t>* resultsSelection = nullptr;
  std::set<int32_t> strategyFilter;
  std::set<int32_t> ruleFilter;
  std::set<int32_t> autoSearchFilter;
  std::set<int32_t> multiSystemFilter;
  std::set<int32_t> oneClickFilter;
  std::set<int32_t> signalFilter;
  std::set<std::string> chartFilter;
  std::set<std::string> listingViewFilter;
  std::set<std::string> analysisViewFilter;
  std::set<std::string> screenerFilter;

  // Lower-cased names of the custom formulas to write; grows as exported formulas call others.
  std::set<std::string> customFormulaSet;
  // 1 when an exported formula called a custom formula not yet in the set while the Custom
  // Formulas box was not checked.
  int32_t customFormulaFlag = 0;
};

// Reads the reference tables (dbn, pgp, stg, cgr and vw2 of the system database) into the
// context. 0.
int LoadExportLookups(ExportContext& context);

// The main writers; a requested ident of 0 means the records the user chose. Each returns 0.
int WriteStrategies(ExportContext& context, ExportStream& out, std::string& counts, int32_t requested);
// `restrict`: only the rules of these idents (the rules of chosen AutoSearch setups); null: the
// user's choice.
int WriteTradingRules(ExportContext& context, ExportStream& out, std::string& counts,
                      const std::set<int32_t>* restrict);
int WriteAutoSearchSetups(ExportContext& context, ExportStream& out, std::string& counts, int32_t requested);
int WriteMultiSystems(ExportContext& context, ExportStream& out, std::string& counts, int32_t requested);
int WriteOneClickSetups(ExportContext& context, ExportStream& out, std::string& counts, int32_t requested);
int WriteSignalSetups(ExportContext& context, ExportStream& out, std::string& counts);
int WriteResults(ExportContext& context, ExportStream& out, std::string& counts);
// `libraries` receives the library file names to pack (padded to 35 characters, ascending, once).
int WriteCustomFormulas(ExportContext& context, ExportStream& out, std::string& counts,
                        std::vector<std::string>& libraries);
int WriteCharts(ExportContext& context, ExportStream& out, std::string& counts);
int WriteScreenerSetups(ExportContext& context, ExportStream& out, std::string& counts);
int WriteResultsListingViews(ExportContext& context, ExportStream& out, std::string& counts);
int WriteAnalysisViews(ExportContext& context, ExportStream& out, std::string& counts);

// The reference writers: the kind's line the first time an ident comes, when the ident is in
// its lookup table; nothing else.
void WriteDatabaseRef(ExportContext& context, ExportStream& out, int32_t ident);
void WriteStrategyGroupRef(ExportContext& context, ExportStream& out, int32_t ident);
void WriteRuleGroupRef(ExportContext& context, ExportStream& out, int32_t ident);
void WriteSectorRef(ExportContext& context, ExportStream& out, int32_t ident);
void WriteCustomColumnRef(ExportContext& context, ExportStream& out, int32_t ident);

// Adds the custom formulas the formula calls to the custom-formula set. Mode 1 an entry
// formula, 2 an exit formula, 3 any other (rank, order prices). Compile errors are ignored.
void CollectCustomFormulaNames(ExportContext& context, const std::string& formula, const std::string& variables,
                               int mode);
// True when the library file is in the data folder or the program folder.
bool CustomFormulaFileFound(const std::string& libraryName);

// The whole record file: the header, then every chosen group in the format's order, then the
// final counts patched into the header. `libraries` receives the library files to pack.
// 0, or 1 with the text when the file cannot be written.
int WriteExportRecordFile(ExportContext& context, const std::string& path, const std::string& databaseName,
                          const LocalTime& utc, std::vector<std::string>& libraries, std::string& error);

// The export file: a zip of the record file as "Morvelandium.dat", then each library file (by
// its bare name, trailing blanks removed) that the data or program folder holds, closed with the
// backup comment. 0, or 1 with the text.
int WriteExportZip(ZipWriter& writer, const std::string& zipPath, const std::string& recordFile,
                   const std::vector<std::string>& libraries, std::string& error);

}  // namespace mv
