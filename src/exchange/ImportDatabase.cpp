/*
 * Drives the import of an export file: it unpacks the file into a work folder, checks the record
 * file, and feeds that file's lines through ImportRecordLine in list, mark and import passes. The
 * per-dialog state lives in an ImportContext. A table of twelve main kinds ties each kind to its
 * dialog check box, its Filter button, its labels and its slot in the header's counts field, and
 * the lookup helpers read only that table. The passes rely on this order: UnpackImportFile, then
 * ListImportItems to fill the item tables, then ImportSelectedRecords. That last call sets flags
 * from the boxes, runs three marking passes, asks about library files, runs the import pass and
 * ends with EndImportRun.
 */
#include "exchange/ImportDatabase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/DataFolder.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "db/CacheLoaders.h"
#include "exchange/ZipArchive.h"

namespace mv {

namespace {

// Rows are in the dialog's order, and ImportSelectedRecords pairs boxes[i] with row i, so
// reordering rows changes which box each kind reads. A row's count slot starts countOffset
// characters into the header's counts field and is countWidth characters wide: nine for results,
// five for every other kind.
constexpr std::array<ImportKindRow, 12> kImportKinds = {{
    {EXPORT_RESULT, 1071, 1020, "Results (%d)", "Filter Import Results", COUNT_RESULTS, 9},
    {EXPORT_STRATEGY, 1042, 1009, "Strategy Setups (%d)", "Filter Import Strategies", COUNT_STRATEGIES, 5},
    {EXPORT_AUTOSEARCH, 1404, 1011, "AutoSearch Setups (%d)", "Filter Import AutoSearch Setups", COUNT_AUTOSEARCH, 5},
    {EXPORT_TRADING_RULE, 1250, 1010, "AutoSearch Trading Rules (%d)", "Filter Import Trading Rules",
     COUNT_TRADING_RULES, 5},
    {EXPORT_MULTI_SYSTEM, 1559, 1016, "Multi-System Setups (%d)", "Filter Import Multi-Systems", COUNT_MULTI_SYSTEMS,
     5},
    {EXPORT_ONECLICK, 1560, 1017, "OneClick Setups (%d)", "Filter Import OneClick Setups", COUNT_ONECLICK, 5},
    {EXPORT_SIGNAL, 1378, 1018, "Signal Setups (%d)", "Filter Import Signal Setups", COUNT_SIGNALS, 5},
    {EXPORT_CUSTOM_FORMULA, 1252, 1015, "Custom Formulas (%d)", "Filter Import Custom Formulas", COUNT_CUSTOM_FORMULAS,
     5},
    {EXPORT_CHART, 1043, 1012, "Charts (%d)", "Filter Import Charts", COUNT_CHARTS, 5},
    {EXPORT_SCREENER, 1086, 1019, "Screener Setups (%d)", "Filter Import Screener", COUNT_SCREENERS, 5},
    {EXPORT_LISTING_VIEW, 1251, 1013, "Views - Results Listing (%d)", "Filter Import Views - Combination Results",
     COUNT_LISTING_VIEWS, 5},
    {EXPORT_ANALYSIS_VIEW, 1405, 1014, "Views - Detailed Analysis (%d)", "Filter Import Views - Detailed Analyses",
     COUNT_ANALYSIS_VIEWS, 5},
}};

// The fewest fields (the kind included) a line of each kind holds; 0 for kinds the import skips.
int32_t MinimumFields(int32_t kind) {
  // CheckImportRecordFile compares each line's field count with the value returned here, so
  // raising a value rejects files whose lines of that kind are shorter.
  switch (kind) {
    // Matches the six-field check that CheckImportRecordFile applies to the header line itself.
    case EXPORT_HEADER: return 6;
    case EXPORT_TRADING_RULE: return 16;
    case EXPORT_RULE_GROUP_REF: return 3;
    case EXPORT_DATABASE_REF: return 4;
    case EXPORT_STRATEGY: return 17;
    case EXPORT_STRATEGY_GROUP_REF: return 3;
    case EXPORT_AUTOSEARCH:
    case EXPORT_AUTOSEARCH_NEEDED: return 22;
    case EXPORT_AUTOSEARCH_LINK: return 5;
    case EXPORT_RESULT: return 119;
    case EXPORT_SECTOR_REF: return 3;
    case EXPORT_CHART: return 4;
    case EXPORT_LISTING_VIEW:
    case EXPORT_ANALYSIS_VIEW: return 4;
    case EXPORT_CUSTOM_FORMULA: return 6;
    case EXPORT_MULTI_SYSTEM:
    case EXPORT_MULTI_SYSTEM_NEEDED: return 6;
    case EXPORT_MULTI_SYSTEM_MEMBER: return 7;
    case EXPORT_ONECLICK: return 93;
    case EXPORT_ONECLICK_FIELD: return 13;
    case EXPORT_SIGNAL: return 32;
    case EXPORT_SIGNAL_SYSTEM: return 11;
    case EXPORT_SCREENER: return 44;
    case EXPORT_CUSTOM_COLUMN_REF: return 9;
    default: return 0;
  }
}

// Runs every line of the record file through the routines in the context's mode.
int RunPass(ImportContext& context, const std::string& path) {
  // A file that will not open returns 1 before any line is read, leaving the context as it was.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 1;
  ExportFileReader reader(file);
  std::string line;
  while (reader.Next(line)) ImportRecordLine(context, line);
  std::fclose(file);
  return 0;
}

}  // namespace

const std::array<ImportKindRow, 12>& ImportKindRows() { return kImportKinds; }

const ImportKindRow* FindImportKindRow(int32_t kind) {
  // The two needed kinds share their main kind's row, so their lines count toward the same dialog
  // box and item table.
  if (kind == EXPORT_AUTOSEARCH_NEEDED) kind = EXPORT_AUTOSEARCH;
  if (kind == EXPORT_MULTI_SYSTEM_NEEDED) kind = EXPORT_MULTI_SYSTEM;
  for (const ImportKindRow& row : kImportKinds) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

// Scans the rows in order and returns from the first row whose chosen column equals value. For
// example, FilterToCheckBox with the Charts row's Filter button id returns that row's check box
// id.
int32_t MapImportKindControl(ImportKindQuery query, int32_t value) {
  for (const ImportKindRow& row : kImportKinds) {
    switch (query) {
      case ImportKindQuery::CheckBoxToKind:
        if (row.checkBox == value) return row.kind;
        break;
      case ImportKindQuery::KindToCheckBox:
        if (row.kind == value) return row.checkBox;
        break;
      case ImportKindQuery::FilterToKind:
        if (row.filterButton == value) return row.kind;
        break;
      case ImportKindQuery::FilterToCheckBox:
        if (row.filterButton == value) return row.checkBox;
        break;
    }
  }
  return -1;
}

// Unlike FindImportKindRow, the kind must match exactly, so a needed kind gets 1 and an empty
// caption.
int GetImportFilterTitle(int32_t kind, std::string& caption) {
  caption.clear();
  for (const ImportKindRow& row : kImportKinds) {
    if (row.kind == kind) {
      caption = row.caption;
      return 0;
    }
  }
  return 1;
}

std::string PadImportLabel(std::string text) {
  // For example, "Charts (3)" has ten characters, so no blank is added and 45 pairs bring it to
  // 100. "Charts (12)" has eleven, so it gets one blank and then 44 pairs. A text already 100 or
  // longer gets at most the one blank.
  if (text.size() % 2 == 1) text += ' ';
  while (text.size() < 100) text += " .";
  return text;
}

std::string ImportItemLabel(const ImportKindRow& row, int64_t count) {
  char label[128];
  // The count is cast to int for the %d in the row's label, and snprintf cuts the result at 127
  // characters.
  std::snprintf(label, sizeof label, row.label, static_cast<int>(count));
  return PadImportLabel(label);
}

std::string ImportSelectionKey(int32_t kind, int32_t ident) {
  char key[32];
  // Both numbers are zero-padded to nine digits, so kind 7 and ident 42 give "000000007000000042"
  // and the first nine characters always carry the kind.
  std::snprintf(key, sizeof key, "%09d%09d", kind, ident);
  return key;
}

std::string ImportSelectionKeyByName(int32_t kind, std::string_view name) {
  char key[16];
  std::snprintf(key, sizeof key, "%09d", kind);
  // The name follows the nine-digit kind without padding. ImportAutoSearch looks up keys of this
  // form by the setup's trimmed name.
  return std::string(key) + std::string(name);
}

bool ImportItemSelected(const ImportContext& context, int32_t kind, const std::string& key) {
  // A kind outside the item tables counts as not selected. A key missing from its table counts as
  // selected, so before the list pass fills a table, every item of that kind passes.
  if (kind < 0 || kind >= static_cast<int32_t>(context.items.size())) return false;
  const auto& table = context.items[static_cast<size_t>(kind)];
  const auto found = table.find(key);
  return found == table.end() || found->second == "1";
}

std::string PluginsFolder() { return GetDataFolder() + "plugins/"; }

std::string ImportWorkFolder() { return GetDataFolder() + "tempimp/"; }

int CheckImportRecordFile(const std::string& path, bool requireHeader, bool (*readsKind)(int32_t)) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 1;
  ExportFileReader reader(file);
  std::string text;
  bool first = true;
  int result = 0;
  // The loop stops at the first bad line; result stays 0 only while every line read so far passes.
  while (result == 0 && reader.Next(text)) {
    // Every line ends with LF, its last field with TAB: a line cut short is no record.
    std::string_view raw(text);
    if (!reader.LineEnded() || raw.empty() || raw.back() != '\t') {
      result = 1;
      break;
    }
    const ExportLine line(raw);
    // With requireHeader, the first line must parse as a header and hold at least six fields; its
    // kind field is not checked for digits.
    if (first && requireHeader) {
      ExportHeader header;
      if (ParseExportHeader(raw, header) != 0 || line.size() < 6) result = 1;
      first = false;
      continue;
    }
    first = false;
    const std::string_view kindText = line.Raw(0);
    // The kind field must be all digits, so an empty or signed kind rejects the whole file.
    if (kindText.empty() || !std::all_of(kindText.begin(), kindText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      result = 1;
      break;
    }
    // A kind that readsKind refuses, or that MinimumFields returns 0 for, passes on its digits
    // alone. For example, a result line with 118 fields fails against its minimum of 119.
    const int32_t minimum = readsKind == nullptr || readsKind(line.Kind()) ? MinimumFields(line.Kind()) : 0;
    if (minimum > 0 && static_cast<int32_t>(line.size()) < minimum) result = 1;
  }
  std::fclose(file);
  if (reader.TooLong() || first) return 1;  // a line past the limit, or no line at all
  return result;
}

int ReadImportHeader(const std::string& path, ExportHeader& header) {
  // The header is reset first, so a file that will not open or holds no line leaves the caller
  // with a default header.
  header = ExportHeader{};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 1;
  ExportFileReader reader(file);
  std::string line;
  const bool read = reader.Next(line);
  std::fclose(file);
  if (!read) return 1;
  return ParseExportHeader(line, header);
}

int32_t ImportHeaderCount(const ExportHeader& header, const ImportKindRow& row) {
  // For example, a width-5 slot holding "   12" reads as 12. strtol skips leading blanks and stops
  // at the first non-digit, so an all-blank slot gives 0.
  const std::string slot = header.counts.substr(static_cast<size_t>(row.countOffset),
                                                static_cast<size_t>(row.countWidth));
  return static_cast<int32_t>(std::strtol(slot.c_str(), nullptr, 10));
}

int ImportHeaderLocalTime(const ExportHeader& header, int32_t& localDate, std::string& localTime) {
  localDate = 0;
  localTime.clear();
  // The date is read as YYYYMMDD and the time as HH:MM:SS. The characters at offsets 2 and 5 of
  // the time are skipped, not checked.
  if (header.date.size() < 8 || header.time.size() < 8) return 1;
  std::tm utc{};
  utc.tm_year = std::atoi(header.date.substr(0, 4).c_str()) - 1900;
  utc.tm_mon = std::atoi(header.date.substr(4, 2).c_str()) - 1;
  utc.tm_mday = std::atoi(header.date.substr(6, 2).c_str());
  utc.tm_hour = std::atoi(header.time.substr(0, 2).c_str());
  utc.tm_min = std::atoi(header.time.substr(3, 2).c_str());
  utc.tm_sec = std::atoi(header.time.substr(6, 2).c_str());
  // Only month and day are range-checked; timegm normalises other out-of-range fields, so hour 25
  // rolls into the next day.
  if (utc.tm_mon < 0 || utc.tm_mon > 11 || utc.tm_mday < 1 || utc.tm_mday > 31) return 1;
  // The header's fields are taken as UTC. timegm turns them into a moment, and localtime_r gives
  // that moment's local fields, so the local date can differ by a day.
  const std::time_t moment = timegm(&utc);
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return 1;
  // Packed as year * 10000 + month * 100 + day.
  localDate = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  localTime = text;
  return 0;
}

int UnpackImportFile(const std::string& zipPath, const std::string& workFolder, std::string& message) {
  message.clear();
  // The folder is deleted and recreated before extraction, so files left by an earlier unpack
  // cannot be read as part of this export.
  if (DeleteFolderTree(workFolder) != 0 || CreateFolderPath(workFolder) != 0) {
    message = "Unable to clear temporary directory for decompression.";
    return 1;
  }
  ZipReader reader;
  // Caps the unpacked size before extraction. Any extraction failure gives the same message,
  // whatever text error holds.
  reader.SetExpansionLimit(kMaxSmallArchiveExpansion);
  std::string error;
  if (reader.ExtractNoOverwrite(zipPath, workFolder, error) != 0) {
    message = "The selected file could not be decompressed.";
    return 1;
  }
  const std::string recordFile = workFolder + std::string(kImportRecordFileName);
  std::error_code ec;
  // The record file must be a regular file and must pass CheckImportRecordFile with its defaults:
  // a header first, then each listed kind holding its minimum fields.
  if (!std::filesystem::is_regular_file(recordFile, ec) || CheckImportRecordFile(recordFile) != 0) {
    message = "The selected file is not a Morvelandium backup file.";
    return 1;
  }
  return 0;
}

int ListImportItems(ImportContext& context, const std::string& path) {
  // listMode is set only for this pass, so each main-kind routine files its item key and returns
  // before any mark or write.
  context.listMode = 1;
  RunPass(context, path);
  context.listMode = 0;
  return 0;
}

void SetImportItemFlags(ImportContext& context, int32_t kind, ImportBox box) {
  // An indeterminate box keeps the flags the filter list set item by item; a kind outside the item
  // tables is ignored.
  if (box == ImportBox::Indeterminate || kind < 0 || kind >= static_cast<int32_t>(context.items.size())) return;
  for (auto& [key, flag] : context.items[static_cast<size_t>(kind)]) flag = box == ImportBox::Checked ? "1" : "0";
}

void CountImportItems(const ImportContext& context, int32_t kind, int64_t& items, int64_t& flagged) {
  items = 0;
  flagged = 0;
  if (kind < 0 || kind >= static_cast<int32_t>(context.items.size())) return;
  for (const auto& [key, flag] : context.items[static_cast<size_t>(kind)]) {
    ++items;
    if (flag == "1") ++flagged;
  }
}

int MarkImportDependencies(ImportContext& context, const std::string& path) {
  // markMode is set only for this pass, so routines add the keys of what a selected item needs and
  // write nothing.
  context.markMode = 1;
  RunPass(context, path);
  context.markMode = 0;
  return 0;
}

std::vector<std::string> PendingLibraryFiles(ImportContext& context, const std::string& path) {
  // The set keeps each library name once, in ascending order.
  std::set<std::string> names;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  ExportFileReader reader(file);
  std::string text;
  while (reader.Next(text)) {
    const ExportLine line(text);
    if (line.Kind() != EXPORT_CUSTOM_FORMULA) continue;
    const std::string name = TrimBlanksRight(line.Text(1));
    // Custom formulas are listed under their trimmed name, so that name is the key checked here.
    if (!ImportItemSelected(context, EXPORT_CUSTOM_FORMULA, name)) continue;
    // A formula with a script is a script formula whatever its type says.
    if (!line.TextBasic(2).empty() || line.Int(3) != 0) continue;
    const std::string library = TrimBlanksRight(line.Text(4));
    // Only a bare file name: a name with a folder part is never copied.
    if (library.empty() || library.find_first_of("/\\") != std::string::npos || library == "." || library == "..") {
      continue;
    }
    std::error_code ec;
    // Only files that were really unpacked are offered; a library the export does not hold is left
    // out of the question.
    if (std::filesystem::is_regular_file(context.workFolder + library, ec)) names.insert(library);
  }
  std::fclose(file);
  return {names.begin(), names.end()};
}

int ImportSelectedRecords(ImportContext& context, const std::string& path, const std::array<ImportBox, 12>& boxes) {
  // At least one box must be checked or indeterminate.
  if (std::none_of(boxes.begin(), boxes.end(), [](ImportBox b) { return b != ImportBox::Unchecked; })) {
    ShowMessageBox(context.owner, "An Import Selection is required.", "Import Selection Required",
                   MB_OK | MB_ICONINFORMATION);
    return 1;
  }
  // boxes[i] belongs to row i of kImportKinds.
  for (size_t i = 0; i < kImportKinds.size(); ++i) SetImportItemFlags(context, kImportKinds[i].kind, boxes[i]);
  // A marking pass can act only on keys added before it reaches a line, and a line selected only
  // because it is needed adds its own needs on the pass that first sees it. For example, a result
  // marks its strategy; the strategy line, earlier in the file, is reached on the next pass and
  // marks its groups. Three passes are run.
  for (int pass = 0; pass < 3; ++pass) MarkImportDependencies(context, path);

  // Reset on each run, so consent given in an earlier run does not carry over.
  context.copyLibraries = false;
  const std::vector<std::string> libraries = PendingLibraryFiles(context, path);
  if (!libraries.empty()) {
    std::string text =
        "The import file holds these library files of custom formulas:\n\n";
    for (const std::string& name : libraries) text += "    " + name + "\n";
    text += "\nA library file is program code that runs inside Morvelandium.  Copy them into the plug-ins "
            "folder, replacing files of the same name?  Answer No unless you trust the sender of this file.";
    // Only an explicit Yes allows copying; No is the default button.
    context.copyLibraries = ShowMessageBox(context.owner, text, "Import Library Files",
                                           MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
  }

  // Cleared right before the import pass, so only that pass's formula steps and failed writes are
  // counted.
  context.customFormulasTouched = 0;
  context.failedWrites = 0;
  RunPass(context, path);
  // Drops fields and systems still waiting for an owner line and empties the ident maps, so a
  // later run starts without them.
  EndImportRun(context);
  if (context.customFormulasTouched != 0) LoadCustomFormulaCache();
  // 2 tells the caller that some writes failed; records written before them stay in.
  return context.failedWrites != 0 ? 2 : 0;
}

// The item tables, the selection set and the flags are kept, so the dialog can still show them
// after the run.
void EndImportRun(ImportContext& context) {
  context.databases.clear();
  context.ruleGroups.clear();
  context.strategyGroups.clear();
  context.rules.clear();
  context.autoSearch.clear();
  context.strategies.clear();
  context.sectors.clear();
  context.multiSystems.clear();
  context.oneClick.clear();
  context.signalSetups.clear();
  context.customColumns.clear();
  context.waitingFields.clear();
  context.waitingSystems.clear();
  context.openMultiSystems.clear();
}

}  // namespace mv
