// Export Database: the picks of the dialog (per kind all, none or a filter list) and the export
// run that writes them into an export file. Nothing here opens a window: questions and messages
// go through ShowMessageBox, so that the run works headless.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"
#include "exchange/ExportWriters.h"

namespace mv {

// Control numbers of the dialog that a failed run gives the focus to.
constexpr int32_t kExportFileEdit = 1247;
constexpr int32_t kExportRulesBox = 1250;

// One main kind of the dialog: its box, Filter button (0: none), labels and filter caption.
struct ExportKindRow {
  int32_t kind;
  int32_t checkBox;
  int32_t filterButton;
  const char* checkedLabel;        // with "%d": the kind's count
  const char* indeterminateLabel;  // with "%d": the entries of the kind's filter set
  const char* uncheckedLabel;
  const char* caption;  // of the Export Filtering list; "" for results
};
// The twelve rows in the dialog's order.
const std::array<ExportKindRow, 12>& ExportKindRows();
const ExportKindRow* FindExportKindRow(int32_t kind);

// The dot leader of the Import Database labels (PadImportLabel): a text of odd length gets one
// blank, then " ." pairs up to 100 characters.
std::string PadDotLeader(std::string text);

// What the dialog holds between runs: the boxes, the results chosen in a Results Listing
// (borrowed; null when opened from the menu), the filter picks and the custom-formula set.
struct ExportSelection {
  ExportChoices boxes;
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
  // Lower-cased names; also keeps the names that setups of an earlier run called.
  std::set<std::string> customFormulaSet;
};

ExportBox& ExportKindBox(ExportSelection& selection, int32_t kind);
// The keys of a kind's filter set as texts (idents in decimal), and their replacement.
std::set<std::string> ExportFilterKeys(const ExportSelection& selection, int32_t kind);
void SetExportFilterKeys(ExportSelection& selection, int32_t kind, const std::set<std::string>& keys);
// The number the indeterminate label shows: the filter set's entries, or the results selection's.
int64_t ExportFilterCount(const ExportSelection& selection, int32_t kind);

// The rows of a kind's table (every row; results from the open Results Database). Custom
// formulas count when their library is found or they name none.
int64_t CountExportRows(int32_t kind);

// One row of an Export Filtering list: the text shown ("name\tident" or the name) and its key.
struct ExportFilterRow {
  std::string text;
  std::string key;
};
// The rows of a kind's filter list, sorted by text.
std::vector<ExportFilterRow> ListExportFilterRows(int32_t kind);

// The label of a kind's box for its state.
std::string ExportBoxLabel(const ExportKindRow& row, ExportBox box, int64_t total, int64_t filtered);

// ".mve" appended when the file's own name (the path's last part) holds no ".".
std::string ExportFileName(std::string name);

// One export into the file named by `fileText`: 0 when the file was made, 1 when not (after
// its message, or after the user declined to overwrite). `focus` receives the control that
// should take the focus after a refusal (0: none).
int WriteExportFile(WindowHandle owner, ExportSelection& selection, const std::string& fileText, int32_t& focus);

}  // namespace mv
