/*
 * Checks, stores and deletes user-defined custom columns, and supplies the Field Finder's stored
 * source and item list. CheckCustomColumnEntries runs the dialog's OK checks in order and ends
 * with the shared definition check. StoreCustomColumn and DeleteCustomColumn write table vw2
 * through a locked local handle and then reload the custom-column cache, whether or not the write
 * itself succeeded. Entries are trimmed of trailing blanks both when checked and when stored, so
 * both steps see the same text.
 */
#include "results/CustomColumns.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "core/FixedText.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/ColumnCatalogues.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"

namespace mv {

namespace {

constexpr int kVw2IdentTag = 0;  // STR(ident, 9, 0)

std::string WithoutTrailingBlanks(std::string_view text) {
  std::string out(text);
  TrimTrailingChar(out, ' ');
  return out;
}

// The integer a text starts with, as the dialog's edit is read (an empty or unreadable text is 0).
int32_t ReadInteger(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Only leading spaces are skipped, and parsing stops at the first non-digit: "  12abc" gives 12
  // and "+3" gives 0. An out-of-range value also gives 0, because from_chars then leaves the value
  // unassigned.
  int32_t value = 0;
  (void)std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

SignBoxes ApplySignRule(bool percent, bool dollars) {
  SignBoxes boxes{percent, dollars, true, true};
  // When both boxes are ticked, percent wins: (true, true) gives percent on and dollars off and
  // disabled. Dollars alone only disables percent.
  if (percent) {
    boxes.dollars = false;
    boxes.dollarsEnabled = false;
  } else if (dollars) {
    boxes.percentEnabled = false;
  }
  return boxes;
}

DialogCheck CheckCustomColumnDefinition(std::string_view definition) {
  return CheckReportVariableDefinition(definition, kColumnDefinitionField);
}

DialogCheck CheckCustomColumnEntries(const CustomColumnEntries& e, const std::vector<ViewFieldItem>& available,
                                     int32_t ident) {
  const std::string name = WithoutTrailingBlanks(e.name);
  if (name.empty()) return {"A Name entry is required.", "Name Required", kColumnNameField};
  for (const ViewFieldItem& item : available) {
    // When a column is updated, its own entry is skipped so that keeping its name is not a clash.
    // A new column (ident 0) skips nothing.
    if (ident != 0 && item.ident == ident) continue;
    if (EqualsNoCase(ViewFieldName(item.text), name))
      return {"The entered name is already in use.", "Name in Use", kColumnNameField};
  }
  if (WithoutTrailingBlanks(e.description).empty())
    return {"A Description entry is required.", "Description Required", kColumnDescField};
  const int32_t decimals = ReadInteger(e.decimals);
  // Decimals are read the way ReadInteger reads them, so an empty entry is 0 and passes, while
  // "10" or "-1" fails.
  if (decimals < 0 || decimals > 9)
    return {"The Number of Decimals must be a valid number between 0 and 9.", "Invalid Number of Decimals",
            kColumnDecimalsField};
  const std::string definition = WithoutTrailingBlanks(e.definition);
  if (definition.empty()) return {"A Definition entry is required.", "Definition Required", kColumnDefinitionField};
  // Only entries that pass every earlier check reach the definition check.
  return CheckCustomColumnDefinition(definition);
}

int32_t StoreCustomColumn(WindowHandle owner, TableHandle* db, const CustomColumnEntries& e, int32_t ident) {
  CustomColumn row{};
  CopyFixedText(row.name, WithoutTrailingBlanks(e.name));
  CopyFixedText(row.desc, WithoutTrailingBlanks(e.description));
  CopyFixedText(row.def, WithoutTrailingBlanks(e.definition));
  row.decimals = ReadInteger(e.decimals);
  row.percent = e.percent ? 1 : 0;
  row.dollars = e.dollars ? 1 : 0;
  row.commas = e.commas ? 1 : 0;
  {
    // A failed write is reported by the record operation; the cache is reloaded all the same.
    if (ident == 0) {
      // The new ident is drawn from the counter before the handle lock for the insert is taken.
      row.ident = NextIdent(owner, COUNTER_CUSTOM_COLUMN, db);
      LockedLocalHandle access(db);
      (void)cbinsert(owner, access.get(), &row, nullptr);
    } else {
      row.ident = ident;
      LockedLocalHandle access(db);
      (void)cbupdate(owner, access.get(), &row, nullptr, kVw2IdentTag, nullptr);
    }
  }
  (void)LoadCustomColumnCache();
  // The ident is returned whether or not the insert or update succeeded.
  return row.ident;
}

int DeleteCustomColumn(TableHandle* db, int32_t ident) {
  CustomColumn row{};
  row.ident = ident;
  int rc = 0;
  {
    LockedLocalHandle access(db);
    // Any nonzero status from the delete becomes 1.
    rc = cbdelete(nullptr, access.get(), &row, kVw2IdentTag, nullptr) == 0 ? 0 : 1;
  }
  (void)LoadCustomColumnCache();
  return rc;
}

bool RenameSelectedField(std::vector<std::string>& selected, std::string_view oldName, std::string_view newName) {
  for (std::string& item : selected) {
    // Only the first match, ignoring case, is renamed, and any later duplicates stay as they are.
    if (!EqualsNoCase(item, oldName)) continue;
    item = std::string(newName);
    return true;
  }
  return false;
}

FieldFinderSource ReadFieldFinderSource(TableHandle* db) {
  switch (GetSettingInt(db, SETTING_FIELD_FINDER_SOURCE, 0)) {
    case 1: return kFixedReport;
    case 2: return kVariableReport;
    case 3: return kTradesReport;
    default: return kSelectedReport;
  }
}

int StoreFieldFinderSource(TableHandle* db, FieldFinderSource source) {
  return PutSettingInt(db, SETTING_FIELD_FINDER_SOURCE, 0, source);
}

std::vector<std::string> FieldFinderItems(FieldFinderSource source) {
  static constexpr const char* kPrefixes[] = {"$", "$F_", "$V_", "$T_"};
  // The trades report keeps no parameter-shift, alternate-data or Monte Carlo figures.
  const bool trades = source == kTradesReport;
  // The source's enum value indexes the prefix, so kVariableReport gives "$V_". Both exclusion
  // flags are set only for the trades report.
  return StatisticFinderItems(kPrefixes[source], trades, trades);
}

}  // namespace mv
