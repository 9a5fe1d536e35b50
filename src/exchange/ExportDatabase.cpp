/*
 * Backs the Export Database dialog and its export run. A fixed table of twelve kinds gives each
 * kind number its check box, filter button and labels, and switches on the kind number reach that
 * kind's box and filter set inside an ExportSelection. Counts and filter lists come from walking
 * the kind's table under the database lock: results come from the open Results Database, and every
 * other kind from the system tables folder. WriteExportFile checks the selection and the file
 * name, makes sure both the target and a work file can be created, and copies the selection into
 * an ExportContext. It then writes the record file into the work file and zips that file, with the
 * libraries the writer names, into the target.
 */
#include "exchange/ExportDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/Folders.h"
#include "core/Files.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SignalRecords.h"
#include "db/TableOpen.h"
#include "exchange/ImportDatabase.h"
#include "exchange/ZipArchive.h"

namespace mv {

namespace {

// Reads a fixed-size char field up to its first NUL, or all N chars when there is none, so a field
// filled to the brim still yields a bounded string.
template <size_t N>
std::string FieldText(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// Strips trailing blanks only; tabs and other whitespace stay.
std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string LowerText(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
  // which would be undefined.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every row of the record's table in `folder`, under the database lock, through its own handle.
template <typename Record, typename Visit>
void WalkRows(const std::string& folder, Visit visit) {
  // The lock is held for the whole walk, and the handle is local, so the walk has its own cursor.
  DatabaseLockGuard lock;
  TableHandle handle;
  // With an empty folder or a failed directory switch, visit is never called, so counts stay 0 and
  // lists stay empty.
  if (folder.empty() || SetTableDirectory(&handle, folder) != 0) return;
  TableWalkGuard guard(&handle);
  auto record = std::make_unique<Record>();
  // The record is zeroed before the first select fills it.
  std::memset(static_cast<void*>(record.get()), 0, sizeof(Record));
  // The walk stops at the first nonzero return code, whether that is the end of the table or an
  // error.
  for (int rc = cbselectfirstasc(nullptr, &handle, record.get(), nullptr, nullptr, nullptr); rc == 0;
       rc = cbselectnextasc(nullptr, &handle, record.get(), nullptr)) {
    visit(*record);
  }
}

std::string SystemTables() { return GetTableDirectory(&SystemDb); }

// A blank library name, e.g. a dll field of only spaces, trims to "" and is always offered; a
// named library is offered only when CustomFormulaFileFound reports it.
bool CustomFormulaOffered(const CustomFormulaRecord& f) {
  const std::string library = TrimRight(FieldText(f.dll));
  return library.empty() || CustomFormulaFileFound(library);
}

// Keys sort as text, so ident 10 sorts before ident 9.
std::set<std::string> ToKeys(const std::set<int32_t>& idents) {
  std::set<std::string> keys;
  for (int32_t ident : idents) keys.insert(std::to_string(ident));
  return keys;
}

std::set<int32_t> ToIdents(const std::set<std::string>& keys) {
  std::set<int32_t> idents;
  // A key with no leading digits becomes ident 0.
  for (const std::string& key : keys) idents.insert(static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10)));
  return idents;
}

// The name of the open Results Database: the last part of its folder.
std::string ResultsDatabaseName() {
  // Trailing slashes go first because filename() of a path ending in "/" is empty, e.g.
  // "/data/Main/" gives "Main".
  std::string folder = GetTableDirectory(&ResultsDb);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return std::filesystem::path(folder).filename().string();
}

}  // namespace

// The kind numbers are not contiguous, so lookups go through the kind field and never use an
// index.
const std::array<ExportKindRow, 12>& ExportKindRows() {
  static const std::array<ExportKindRow, 12> rows{{
      {9, 1071, 0, "Results (%d)", "Results (%d)", "Results (0)", ""},
      {5, 1042, 1009, "Strategy Setups (%d)", "Strategy Setups (%d)", "Strategy Setups (0)",
       "Filter Exported Strategies"},
      {7, 1404, 1011, "AutoSearch Setups (%d)", "AutoSearch Setups (%d)", "AutoSearch Setup (0)",
       "Filter Exported AutoSearch Setups"},
      {2, 1250, 1010, "Trading Rules (%d)", "Trading Rules (%d)", "Trading Rules (0)", "Filter Exported Trading Rules"},
      {16, 1559, 1016, "Multi-System Setups (%d)", "Multi-System Setups (%d)", "Multi-System Setups (0)",
       "Filter Multi-System Setups"},
      {19, 1560, 1017, "OneClick Setups (%d)", "OneClick Setups (%d)", "OneClick Setups (0)", "Filter OneClick Setups"},
      {21, 1378, 1018, "Signal Setups (%d)", "Signal Setups (%d)", "Signal Setups (0)", "Filter Signal Setups"},
      {15, 1252, 1015, "Custom Formulas (%d)", "Custom Formulas (%d)", "Custom Formulas (0)",
       "Filter Exported Custom Formulas"},
      {11, 1043, 1012, "Charts (%d)", "Charts (%d)", "Charts (0)", "Filter Exported Charts"},
      {23, 1086, 1019, "Screener Setups (%d)", "Screener Setups (%d)", "Screener Setups (0)",
       "Filter Exported Screener Setups"},
      {12, 1251, 1013, "Views - Results Listing (%d)", "Views - Results Listing  (%d)", "Views - Results Listing (0)",
       "Filter Exported Results Listing Views"},
      {13, 1405, 1014, "Views - Detailed Analysis (%d)", "Views - Detailed Analysis  (%d)",
       "Views - Detailed Analysis (0)", "Filter Exported Detailed Analysis Views"},
  }};
  return rows;
}

// Null for a kind not in the table.
const ExportKindRow* FindExportKindRow(int32_t kind) {
  for (const ExportKindRow& row : ExportKindRows()) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

std::string PadDotLeader(std::string text) { return PadImportLabel(std::move(text)); }

// Any kind not listed, 13 included, falls to analysisViews, so callers must pass a kind from the
// table.
ExportBox& ExportKindBox(ExportSelection& selection, int32_t kind) {
  ExportChoices& b = selection.boxes;
  switch (kind) {
    case 9: return b.results;
    case 5: return b.strategies;
    case 7: return b.autoSearch;
    case 2: return b.tradingRules;
    case 16: return b.multiSystems;
    case 19: return b.oneClick;
    case 21: return b.signals;
    case 15: return b.customFormulas;
    case 11: return b.charts;
    case 23: return b.screeners;
    case 12: return b.listingViews;
    default: return b.analysisViews;
  }
}

std::set<std::string> ExportFilterKeys(const ExportSelection& s, int32_t kind) {
  switch (kind) {
    // The results keys come from the borrowed selection; with no selection (opened from the menu)
    // the set is empty.
    case 9: return s.resultsSelection != nullptr ? ToKeys(*s.resultsSelection) : std::set<std::string>{};
    case 5: return ToKeys(s.strategyFilter);
    case 7: return ToKeys(s.autoSearchFilter);
    case 2: return ToKeys(s.ruleFilter);
    case 16: return ToKeys(s.multiSystemFilter);
    case 19: return ToKeys(s.oneClickFilter);
    case 21: return ToKeys(s.signalFilter);
    case 15: return s.customFormulaSet;
    case 11: return s.chartFilter;
    case 23: return s.screenerFilter;
    case 12: return s.listingViewFilter;
    case 13: return s.analysisViewFilter;
    default: return {};
  }
}

void SetExportFilterKeys(ExportSelection& s, int32_t kind, const std::set<std::string>& keys) {
  switch (kind) {
    case 5: s.strategyFilter = ToIdents(keys); break;
    case 7: s.autoSearchFilter = ToIdents(keys); break;
    case 2: s.ruleFilter = ToIdents(keys); break;
    case 16: s.multiSystemFilter = ToIdents(keys); break;
    case 19: s.oneClickFilter = ToIdents(keys); break;
    case 21: s.signalFilter = ToIdents(keys); break;
    case 15: s.customFormulaSet = keys; break;
    case 11: s.chartFilter = keys; break;
    case 23: s.screenerFilter = keys; break;
    case 12: s.listingViewFilter = keys; break;
    case 13: s.analysisViewFilter = keys; break;
    // Unknown kinds are ignored as well.
    default: break;  // the results selection belongs to the Results Listing
  }
}

// For results this is the size of the borrowed selection.
int64_t ExportFilterCount(const ExportSelection& selection, int32_t kind) {
  return static_cast<int64_t>(ExportFilterKeys(selection, kind).size());
}

int64_t CountExportRows(int32_t kind) {
  int64_t count = 0;
  // Read once even for kind 9, which walks the Results Database folder instead.
  const std::string folder = SystemTables();
  auto one = [&count](const auto&) { ++count; };
  switch (kind) {
    case 9: WalkRows<CombinationResult>(GetTableDirectory(&ResultsDb), one); break;
    case 5: WalkRows<StrategySetup>(folder, one); break;
    case 7: WalkRows<AutoSearchSetup>(folder, one); break;
    case 2: WalkRows<TradingRule>(folder, one); break;
    case 16: WalkRows<MultiSystemSetup>(folder, one); break;
    case 19: WalkRows<OneClickSetup>(folder, one); break;
    case 21: WalkRows<SignalSetup>(folder, one); break;
    case 11: WalkRows<ChartRecord>(folder, one); break;
    case 23: WalkRows<ScreenerSetup>(folder, one); break;
    case 15:
      WalkRows<CustomFormulaRecord>(folder, [&](const CustomFormulaRecord& f) { count += CustomFormulaOffered(f); });
      break;
    case 12:
    case 13:
      // Kind 12 counts views of type 0, and kind 13 counts every other type.
      WalkRows<ResultView>(folder, [&](const ResultView& v) { count += (v.type == 0) == (kind == 12); });
      break;
    default: break;
  }
  return count;
}

std::vector<ExportFilterRow> ListExportFilterRows(int32_t kind) {
  std::vector<ExportFilterRow> rows;
  const std::string folder = SystemTables();
  // Rows with an ident of 0 or less are skipped; the text is "name\tident" and the key is the
  // ident in decimal.
  auto byIdent = [&rows](const std::string& name, int32_t ident) {
    if (ident <= 0) return;
    rows.push_back({name + "\t" + std::to_string(ident), std::to_string(ident)});
  };
  // Named kinds use the raw name both as text and as key.
  auto byName = [&rows](const std::string& name) { rows.push_back({name, name}); };
  // Only strategies and multi-system setups drop names starting with "TM: ".
  auto notTest = [](const std::string& name) { return name.rfind("TM: ", 0) != 0; };
  switch (kind) {
    case 2: WalkRows<TradingRule>(folder, [&](const TradingRule& r) { byIdent(FieldText(r.name), r.ident); }); break;
    case 5:
      WalkRows<StrategySetup>(folder, [&](const StrategySetup& s) {
        if (notTest(FieldText(s.name))) byIdent(FieldText(s.name), s.ident);
      });
      break;
    case 7:
      WalkRows<AutoSearchSetup>(folder,
                                [&](const AutoSearchSetup& a) { byIdent(FieldText(a.grp_name), a.grp_ident); });
      break;
    case 16:
      WalkRows<MultiSystemSetup>(folder, [&](const MultiSystemSetup& m) {
        if (notTest(FieldText(m.name))) byIdent(FieldText(m.name), m.ident);
      });
      break;
    case 19: WalkRows<OneClickSetup>(folder, [&](const OneClickSetup& o) { byIdent(FieldText(o.name), o.ident); }); break;
    case 21: WalkRows<SignalSetup>(folder, [&](const SignalSetup& s) { byIdent(FieldText(s.name), s.ident); }); break;
    case 11: WalkRows<ChartRecord>(folder, [&](const ChartRecord& c) { byName(FieldText(c.name)); }); break;
    case 23: WalkRows<ScreenerSetup>(folder, [&](const ScreenerSetup& s) { byName(FieldText(s.name)); }); break;
    case 12:
    case 13:
      WalkRows<ResultView>(folder, [&](const ResultView& v) {
        // Unlike CountExportRows, kind 13 lists only views of type exactly 1.
        if (v.type == (kind == 12 ? 0 : 1)) byName(FieldText(v.name));
      });
      break;
    case 15:
      WalkRows<CustomFormulaRecord>(folder, [&](const CustomFormulaRecord& f) {
        if (!CustomFormulaOffered(f)) return;
        const std::string name = FieldText(f.name);
        // The key is the name trimmed and lower-cased to match customFormulaSet, while the text
        // shown keeps it untrimmed.
        rows.push_back({name, LowerText(TrimRight(name))});
      });
      break;
    default: break;
  }
  // A stable sort keeps table order among equal texts; the comparison is bytewise, so capitals
  // sort before lower case.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ExportFilterRow& a, const ExportFilterRow& b) { return a.text < b.text; });
  return rows;
}

// The labels are printf formats from the table: Checked shows the total, Indeterminate shows the
// filtered count, and any other state shows the unchecked label with no number. Text past 127
// characters is cut off.
std::string ExportBoxLabel(const ExportKindRow& row, ExportBox box, int64_t total, int64_t filtered) {
  char text[128];
  switch (box) {
    case ExportBox::Checked: std::snprintf(text, sizeof text, row.checkedLabel, static_cast<int>(total)); break;
    case ExportBox::Indeterminate:
      std::snprintf(text, sizeof text, row.indeterminateLabel, static_cast<int>(filtered));
      break;
    default: std::snprintf(text, sizeof text, "%s", row.uncheckedLabel); break;
  }
  return PadDotLeader(text);
}

std::string ExportFileName(std::string name) {
  // Only the file's own name counts: a point in a folder's name ("/home/jo.smith/") is no
  // extension.
  const size_t nameStart = name.find_last_of('/') + 1;  // 0 without a slash
  // E.g. "exports/jan" becomes "exports/jan.mve", while "exports/jan.v2" is kept.
  if (name.find('.', nameStart) == std::string::npos) name += ".mve";
  return name;
}

// Steps run in order: a kind is picked, the name is valid, overwrite is confirmed, both files can
// be created, then the write and the zip. Each refusal returns 1, and only the first two set
// focus.
int WriteExportFile(WindowHandle owner, ExportSelection& selection, const std::string& fileText, int32_t& focus) {
  focus = 0;
  bool any = false;
  // An Indeterminate box counts as a pick, just like Checked.
  for (const ExportKindRow& row : ExportKindRows()) any = any || ExportKindBox(selection, row.kind) != ExportBox::Unchecked;
  if (!any) {
    ShowMessageBox(owner, "An Export Selection is required", "Export Selection Required", MB_OK | MB_ICONINFORMATION);
    focus = kExportRulesBox;
    return 1;
  }
  // The text is capped at 260 characters before trailing blanks are trimmed.
  std::string name = TrimRight(fileText.substr(0, 260));
  if (name.empty()) {
    ShowMessageBox(owner, "A valid filename is required.", "Field Validation", MB_OK | MB_ICONINFORMATION);
    focus = kExportFileEdit;
    return 1;
  }
  name = ExportFileName(name);
  std::error_code ec;
  // When the check itself errors, ec absorbs it and no question is asked; No and Cancel both
  // return 1 with focus 0.
  if (std::filesystem::exists(name, ec)) {
    const int answer = ShowMessageBox(owner, "The selected file already exists.  Do you want to overwrite it?",
                                      "File Exists", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer != IDYES) return 1;
  }
  const std::filesystem::path parent = std::filesystem::path(name).parent_path();
  // A folder that cannot be made fails the first file written into it, which reports it.
  if (!parent.empty()) (void)CreateFolderPath(parent.string());
  // Opening with "wb" creates the file or truncates an existing one, proving it writable before
  // any work starts.
  if (std::FILE* probe = std::fopen(name.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    ShowMessageBox(owner, "Unable to create the selected file.", "File Error", MB_OK | MB_ICONWARNING);
    return 1;
  }
  // The work file has a fixed name in the data folder and is truncated the same way.
  const std::string work = (std::filesystem::path(GetDataFolder()) / "Morvelandium.dat").string();
  if (std::FILE* probe = std::fopen(work.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    ShowMessageBox(owner, "Unable to create temporary work file.", "File Error", MB_OK | MB_ICONWARNING);
    return 1;
  }

  ExportContext context;
  context.owner = owner;
  context.boxes = selection.boxes;
  context.resultsSelection = selection.resultsSelection;
  context.strategyFilter = selection.strategyFilter;
  context.ruleFilter = selection.ruleFilter;
  context.autoSearchFilter = selection.autoSearchFilter;
  context.multiSystemFilter = selection.multiSystemFilter;
  context.oneClickFilter = selection.oneClickFilter;
  context.signalFilter = selection.signalFilter;
  context.chartFilter = selection.chartFilter;
  context.listingViewFilter = selection.listingViewFilter;
  context.analysisViewFilter = selection.analysisViewFilter;
  context.screenerFilter = selection.screenerFilter;
  // With the box unchecked the set collects only the formulas that exported setups call.
  if (selection.boxes.customFormulas == ExportBox::Unchecked) selection.customFormulaSet.clear();
  context.customFormulaSet = selection.customFormulaSet;
  LoadExportLookups(context);

  std::vector<std::string> libraries;
  std::string error;
  const int written = WriteExportRecordFile(context, work, ResultsDatabaseName(), UtcNow(), libraries, error);
  // The set is copied back even when the write fails, so formulas collected during the run are
  // kept for the next one.
  selection.customFormulaSet = context.customFormulaSet;
  if (written != 0) {
    // A failed write reports the work-file message; the error text is not shown.
    ShowMessageBox(owner, "Unable to create temporary work file.", "File Error", MB_OK | MB_ICONWARNING);
    return 1;
  }
  // Errors here are absorbed by ec; WriteExportZip then meets no leftover probe file.
  std::filesystem::remove(name, ec);  // the zip is made afresh
  ZipWriter writer;
  if (WriteExportZip(writer, name, work, libraries, error) != 0) {
    ShowMessageBox(owner, "Export Failed: " + error, "Error", MB_OK | MB_ICONWARNING);
    return 1;
  }
  // The work file is removed only after a successful zip; every earlier return leaves it in place.
  std::filesystem::remove(work, ec);
  return 0;
}

}  // namespace mv
