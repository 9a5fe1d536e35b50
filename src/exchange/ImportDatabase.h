// Import Database: the setups and results of an export file taken into this data folder.
//
// The export file is unpacked into tempimp/ under the data folder; its record file is read in
// passes. The list pass fills one item table per main record kind (the names the user picks
// from); three marking passes add to the selection set the keys of everything a picked item
// needs; the import pass then writes each selected record, giving it a local ident (or finding
// the local item of the same name) and translating every ident it refers to through the maps
// of the records already written. Lines are handled in file order, so a reference is
// translated only when its own line came first, as the writer puts them.
//
// Everything here runs on the caller's thread; the routines take the database lock around the
// reads and writes of one record.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "exchange/ExportRecordFile.h"

namespace mv {

// The record file inside an export file.
inline constexpr std::string_view kImportRecordFileName = "Morvelandium.dat";

// One main kind of the dialog: its check box and Filter button, the label of the check box,
// the caption of its filter list and its slot in the header's counts field.
struct ImportKindRow {
  int32_t kind;
  int32_t checkBox;
  int32_t filterButton;
  const char* label;    // with "%d"
  const char* caption;  // of the Import Filtering list
  int32_t countOffset;
  int32_t countWidth;
};
// The twelve rows in the dialog's order.
const std::array<ImportKindRow, 12>& ImportKindRows();
// The row of a kind (14 counts as 7, 17 as 16); null for any other kind.
const ImportKindRow* FindImportKindRow(int32_t kind);
// The four lookups over the table; -1 when nothing matches.
enum class ImportKindQuery : int32_t { CheckBoxToKind, KindToCheckBox, FilterToKind, FilterToCheckBox };
int32_t MapImportKindControl(ImportKindQuery query, int32_t value);
// The caption of a kind's Import Filtering list; 0, or 1 for a kind outside the table.
int GetImportFilterTitle(int32_t kind, std::string& caption);
// The dot leader: a text of odd length gets one blank, then " ." pairs up to 100 characters.
std::string PadImportLabel(std::string text);
// The label of a kind's check box showing `count`.
std::string ImportItemLabel(const ImportKindRow& row, int64_t count);

// A check box of the dialog.
enum class ImportBox : int32_t { Unchecked = 0, Checked = 1, Indeterminate = 2 };

// The selection keys: (kind, ident) and (kind, name).
std::string ImportSelectionKey(int32_t kind, int32_t ident);
std::string ImportSelectionKeyByName(int32_t kind, std::string_view name);

// The state of one Import Database dialog and of its import run.
struct ImportContext {
  WindowHandle owner = nullptr;  // owns the messages of the run
  std::string workFolder;        // the unpacked export, ending with "/"
  int32_t replace = 0;           // 1: same-named items are replaced, 0: kept

  // Item tables, one per record kind: the key the item is listed under -> "1" or "0".
  std::array<std::map<std::string, std::string>, 25> items;
  int32_t listMode = 0;
  int32_t markMode = 0;
  // The keys of the items selected because something selected needs them.
  std::set<std::string> selection;

  // The maps of one run: old ident (as written in the file) -> local ident.
  std::map<std::string, int32_t> databases;
  std::map<std::string, int32_t> ruleGroups;
  std::map<std::string, int32_t> strategyGroups;
  std::map<std::string, int32_t> rules;
  std::map<std::string, int32_t> autoSearch;
  std::map<std::string, int32_t> strategies;
  std::map<std::string, int32_t> sectors;
  std::map<std::string, int32_t> multiSystems;
  std::map<std::string, int32_t> oneClick;
  std::map<std::string, int32_t> signalSetups;
  std::map<std::string, int32_t> customColumns;
  // Evaluation fields and signal systems waiting for their owner's line.
  std::vector<std::unique_ptr<OneClickField>> waitingFields;
  std::vector<std::unique_ptr<SignalSystem>> waitingSystems;
  // The local idents (decimal) of the Multi-Systems inserted or replaced in this run.
  std::set<std::string> openMultiSystems;

  // Set when a custom formula line reached its import step (the caches are reloaded after).
  int32_t customFormulasTouched = 0;
  // Table writes of the import pass that failed (each shown by the table layer).
  int32_t failedWrites = 0;
  // The user agreed to copy the export's library files into the plug-ins folder.
  bool copyLibraries = false;
};

// The flag of an item; an item missing from its table counts as selected.
bool ImportItemSelected(const ImportContext& context, int32_t kind, const std::string& key);

// The folder library files of custom formulas are copied into: plugins/ under the data folder.
std::string PluginsFolder();

// ---- The command ----

// Unpacks the export file into `workFolder` (made when missing and emptied first) and checks
// that it holds a record file whose lines are whole and whose header is accepted. 0, or 1 with
// the message to show (title "File Error"): "Unable to clear temporary directory for
// decompression.", "The selected file could not be decompressed." or "The selected file is not
// a Morvelandium backup file.".
int UnpackImportFile(const std::string& zipPath, const std::string& workFolder, std::string& message);
// The work folder: tempimp/ under the data folder.
std::string ImportWorkFolder();

// Every line of the record file ends with a TAB and its line end, starts with a record kind
// and holds the fields of its kind (a known kind; with `readsKind` only the kinds it accepts),
// and (with `requireHeader`) the first line is an accepted header. The file is read line by
// line, no line longer than kMaxExportLineLength. 0, or 1 when the file is cut short, damaged
// or empty: nothing of it is imported then.
int CheckImportRecordFile(const std::string& path, bool requireHeader = true, bool (*readsKind)(int32_t) = nullptr);
// Reads the header line of the record file: 0 and the header, or 1 when it is refused.
int ReadImportHeader(const std::string& path, ExportHeader& header);
// The count of a kind's slot in the counts field (blanks read as 0).
int32_t ImportHeaderCount(const ExportHeader& header, const ImportKindRow& row);
// The UTC date (YYYYMMDD) and time (HH:MM:SS) of the header in local time: a DateInt and
// "HH:MM:SS". 1 when they do not read as a date and time.
int ImportHeaderLocalTime(const ExportHeader& header, int32_t& localDate, std::string& localTime);

// The list pass: every main-kind item into its item table with "1".
int ListImportItems(ImportContext& context, const std::string& path);
// Sets every flag of a kind's item table from its check box (an indeterminate box keeps them).
void SetImportItemFlags(ImportContext& context, int32_t kind, ImportBox box);
// Items of a kind's table, and how many of them are flagged "1".
void CountImportItems(const ImportContext& context, int32_t kind, int64_t& items, int64_t& flagged);
// One marking pass.
int MarkImportDependencies(ImportContext& context, const std::string& path);
// The library files that the selected library formulas of the file name and the unpacked
// folder holds (bare names, ascending, once).
std::vector<std::string> PendingLibraryFiles(ImportContext& context, const std::string& path);
// The import run after the flags are set: three marking passes, the confirmation of library
// files (asked with ShowMessageBox, default No), the import pass, the caches reloaded.
// 1 when no box is checked ("An Import Selection is required." shown), 2 when a record could
// not be written (context.failedWrites counts them; the records before it are in), else 0.
int ImportSelectedRecords(ImportContext& context, const std::string& path, const std::array<ImportBox, 12>& boxes);
// The box of an import that did not go in whole.
inline constexpr const char* kImportIncompleteText =
    "The file was not imported completely: some records could not be written.  The records before them were "
    "imported; the Event Viewer lists them.";

// One record line in the context's mode (list, mark or import). Lines of other kinds are
// skipped. 0.
int ImportRecordLine(ImportContext& context, std::string_view line);
// Lines of kinds 20 and 22 whose owner's line never came are dropped, and the maps emptied.
void EndImportRun(ImportContext& context);

}  // namespace mv
