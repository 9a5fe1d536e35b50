// Custom columns: statistics of the Detailed Analysis window that the user defines as arithmetic
// over performance variables, kept in table vw2 of the system database and cached in memory by
// ident. The logic of the Custom Column Setup dialog (the sign rule, the definition check, the
// OK checks and what is stored) and of its Field Finder (the variables it lists and how one is
// added to a definition).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/FieldFinder.h"
#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"
#include "db/TableHandle.h"
#include "prices/DialogCheck.h"
#include "results/Views.h"

namespace mv {

// Identity counter of the custom columns in the system database.
constexpr int32_t COUNTER_CUSTOM_COLUMN = 383;

constexpr int kColumnNameField = 1017;
constexpr int kColumnDescField = 1485;
constexpr int kColumnDecimalsField = 1923;
constexpr int kColumnDefinitionField = 1657;

constexpr size_t kCustomColumnNameLength = 25;
constexpr size_t kCustomColumnDescLength = 50;
constexpr size_t kCustomColumnDefinitionLength = 1000;


// Whether a box may be ticked, by the sign rule: a ticked percent sign clears and disables the
// currency sign, a ticked currency sign the percent sign.
struct SignBoxes {
  bool percent = false;
  bool dollars = false;
  bool percentEnabled = true;
  bool dollarsEnabled = true;
};
SignBoxes ApplySignRule(bool percent, bool dollars);

// The definition check of "&Verify" and OK: the variables replaced by the values of all-zero
// reports, then the characters, the parentheses and the arithmetic. Failures are titled "Error
// in Definition"; those of the arithmetic put the focus on the definition, the others leave it.
DialogCheck CheckCustomColumnDefinition(std::string_view definition);

struct CustomColumnEntries {
  std::string name;
  std::string description;
  std::string decimals;  // as typed
  bool percent = false;
  bool dollars = false;
  bool commas = false;
  std::string definition;
};
// The OK checks in order. `available` is the View Setup's Available Fields: a name used there,
// without regard to case, is taken (statistic names too), except by the column being updated
// (`ident`, 0 for a new column).
DialogCheck CheckCustomColumnEntries(const CustomColumnEntries& entries, const std::vector<ViewFieldItem>& available,
                                     int32_t ident);
// Stores checked entries under the database lock: a new column (`ident` 0) gets the next value
// of counter 383; an existing row is rewritten. The cache is reloaded either way. The ident.
int32_t StoreCustomColumn(WindowHandle owner, TableHandle* db, const CustomColumnEntries& entries, int32_t ident);
// Deletes the column's row under the database lock and reloads the cache. 0 when deleted.
int DeleteCustomColumn(TableHandle* db, int32_t ident);

// Replaces, in place, the first item equal to `oldName` without regard to case. Whether one was.
bool RenameSelectedField(std::vector<std::string>& selected, std::string_view oldName, std::string_view newName);

// Field Finder. The report sources in radio order.
enum FieldFinderSource : int32_t { kSelectedReport = 0, kFixedReport = 1, kVariableReport = 2, kTradesReport = 3 };
// The source setting 384 names (anything but 1 to 3 is the selected report).
FieldFinderSource ReadFieldFinderSource(TableHandle* db);
int StoreFieldFinderSource(TableHandle* db, FieldFinderSource source);
// The list of a source, sorted: each item a group digit (0 plain, 1 sets 1 to 9, 2 set 10), the
// variable, a tab and the title. The trades report lists no set and no "MC" statistic.
std::vector<std::string> FieldFinderItems(FieldFinderSource source);
// The variable of an item, the appending of one to a definition and the overflow text are
// those of analysis/FieldFinder.h.

}  // namespace mv
