/*
 * Backs the pages that edit import schedules: prices, with a sub-page for each source,
 * fundamentals and sectors. Each Load function fills a page state from the tab-separated settings
 * of a stored schedule or, for a new schedule, from values remembered in the system database. Each
 * Build function checks the entries and returns the first refusal together with the field to
 * focus. Only then does it fill the positional settings fields and remember values through a
 * SettingsBatch, which puts back earlier writes when one fails. MetaStock folder lists are not
 * part of the settings text: they are rows of the system database at schedule ident × 1000 plus
 * position, replaced under the database lock. The file also writes template symbol-list and sector
 * files before opening them in an editor, and holds a LayoutEditor for record layouts.
 */
#include "jobs/ImportSchedulePages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/Dates.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SettingsBatch.h"
#include "db/TableCatalogue.h"
#include "jobs/SchedulePages.h"
#include "jobs/Schedules.h"
#include "prices/SectorSetup.h"

namespace mv {

// Labels shown in the source lists, each paired with the source code stored in field 0 of the
// settings. The sector list offers fewer sources and in another order, so a list position is never
// a source code.
const SourceChoice kPriceSourceChoices[6] = {{"Yahoo! Finance", PRICE_SOURCE_YAHOO},
                                             {"MSN Money", PRICE_SOURCE_MSN},
                                             {"TeleChart 2007", PRICE_SOURCE_TELECHART},
                                             {"Quotes Plus", PRICE_SOURCE_QUOTES_PLUS},
                                             {"MetaStock Format", PRICE_SOURCE_METASTOCK},
                                             {"Ascii Format", PRICE_SOURCE_ASCII}};
const SourceChoice kSectorSourceChoices[4] = {{"ASCII", PRICE_SOURCE_ASCII},
                                              {"TeleChart 2007", PRICE_SOURCE_TELECHART},
                                              {"Quotes Plus", PRICE_SOURCE_QUOTES_PLUS},
                                              {"MetaStock Format", PRICE_SOURCE_METASTOCK}};
// The code is what is stored, in field 24 of the price settings for MetaStock.
const MetaStockProductChoice kMetaStockProducts[4] = {
    {"Stocks/Indexes", 0}, {"Mutual Funds", 1}, {"Futures", 2}, {"Forex", 3}};
// These codes do not follow list order: "From Field In File" comes last but has code 2, so entries
// must be found by code, not by position.
const AsciiProductChoice kAsciiProducts[6] = {{"Stocks", 0},  {"Indexes", 1}, {"Mutual Funds", 3},
                                              {"Futures", 4}, {"Forex", 5},   {"From Field In File", 2}};

// A layout stores these codes joined by commas. Codes 1 to 3 are the three date orders, of which
// LayoutEditor allows one per layout. Filler, 0, may be taken any number of times.
// BuildAsciiSource requires 4 to 8 and checks 10 and 11 against the symbol and product choices.
const std::vector<LayoutField> kAsciiLayoutFields = {
    {"Filler", 0},      {"Date YMD", 1},    {"Date MDY", 2},       {"Date DMY", 3},
    {"Open Price", 4},  {"High Price", 5},  {"Low Price", 6},      {"Close Price", 7},
    {"Volume", 8},      {"Open Interest", 9}, {"Symbol", 10},      {"Product Ident", 11}};
// Codes 0 to 3 mean the same as in the ASCII table, but 4, 5 and 6 here are the symbol, value name
// and value that BuildFundamentalsSettings looks for.
const std::vector<LayoutField> kFundamentalsLayoutFields = {{"Filler", 0},   {"Date YMD", 1},   {"Date MDY", 2},
                                                            {"Date DMY", 3}, {"Symbol", 4},     {"Value Name", 5},
                                                            {"Value", 6}};

namespace {

// A refusal carries the message, the box title and the page field to focus (0 for none); a
// default-built DialogCheck is the pass.
DialogCheck Refuse(std::string text, const char* title, int field) { return DialogCheck{std::move(text), title, field}; }

// The entries a page remembers for the next schedule are stored as one: the first that cannot be
// stored stops the rest, those stored before it are put back, and the schedule is not saved.
// Each write names its entry and the field that shows it.
struct Remembered {
  // Collects this page's writes so that Undo can put back every value written before a failure.
  SettingsBatch batch;
  // The field of the first failed write, 0 while none has failed; Refusal hands it on for focus.
  int field = 0;
  bool Put(int32_t id, int32_t seq, std::string_view text, int shownIn, std::string_view name) {
    return Note(batch.PutString(&SystemDb, id, seq, text, name), shownIn);
  }
  bool PutInt(int32_t id, int32_t value, int shownIn, std::string_view name) {
    return Note(batch.PutInt(&SystemDb, id, 0, value, name), shownIn);
  }
  bool PutDouble(int32_t id, int32_t seq, double value, int shownIn, std::string_view name) {
    return Note(batch.PutDouble(&SystemDb, id, seq, value, name), shownIn);
  }
  // Returns the write's result unchanged so callers may test it. It records a field only while
  // none is recorded yet, so the earliest failure is the one shown.
  bool Note(bool stored, int shownIn) {
    if (!stored && field == 0) field = shownIn;
    return stored;
  }
  // The box for a write that failed (the values before it put back).
  DialogCheck Refusal() {
    // Undo runs before the text is built because its count of values put back is part of the
    // message.
    const int undone = batch.Undo();
    return Refuse(SettingsNotSavedText("The import settings", batch.FailedName(), batch.FailedSetting(),
                                       "the system database", undone),
                  kSettingsNotSavedTitle, field);
  }
};

// Boolean fields and settings are stored as the characters 1 and 0.
const char* Flag(bool on) { return on ? "1" : "0"; }

std::string Field(const std::vector<std::string>* fields, size_t i) {
  // A null list and an index past its end both give an empty string, so settings with fewer fields
  // load with blanks.
  return fields && i < fields->size() ? (*fields)[i] : std::string();
}

// A decimal integer at the start of the text (blanks and a sign allowed); 0 when there is none.
int32_t LeadingInt(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  // std::from_chars accepts a leading minus but not a plus, so the plus is dropped here. Only
  // spaces are skipped, not tabs. Parsing stops at the first non-digit, so " +42,7" gives 42, and
  // text with no digits leaves value at 0.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  // The value is parsed as 64-bit and clamped, so "99999999999" gives INT32_MAX instead of
  // wrapping. A number too long even for 64 bits fails in from_chars and gives 0.
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t FieldInt(const std::vector<std::string>* fields, size_t i) { return LeadingInt(Field(fields, i)); }

std::string SettingText(int32_t ident, int32_t seq) {
  std::string text;
  GetSettingString(&SystemDb, ident, seq, &text);
  return text;
}

std::string TrimmedBlanks(std::string text) { return TrimBlanks(std::move(text)); }

// The first refusal among texts that must fit their request member and hold no field break.
struct TextRule {
  std::string_view text;
  size_t width;
  int field;
};
// Rules are tried in the order given, and for each one the field-break check comes before the
// width. The first offending entry therefore decides the message and the focused field. Width
// counts bytes, not characters.
DialogCheck CheckTextRules(std::initializer_list<TextRule> rules) {
  for (const TextRule& rule : rules) {
    if (DialogCheck check = CheckNoFieldBreaks(rule.text, rule.field); !check.Passed()) return check;
    if (rule.text.size() > rule.width) {
      return Refuse("This entry is too long: at most " + std::to_string(rule.width) + " characters can be stored.",
                    "Entry Too Long", rule.field);
    }
  }
  return {};
}

bool LessNoCase(const std::string& a, const std::string& b) {
  // Compares through ToUpperAscii, so "abc" and "ABC" are equal and neither sorts first. A prefix
  // sorts before a longer name, as "Tech" before "Technology".
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return ToUpperAscii(x) < ToUpperAscii(y); });
}

std::string FormatLf(double value) {
  // %f prints every integer digit of a double, over 300 for the largest values, so the buffer is
  // sized to hold any of them.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

bool RememberMultiplier(Remembered& remembered, int32_t source, const std::string& multiplier) {
  // The source code is the seq of the setting, so each source remembers its own multiplier. The
  // text is parsed first, so an unreadable entry is stored as 0.
  return remembered.PutDouble(SETTING_VOLUME_MULTIPLIER, source, ParseVolumeMultiplier(multiplier),
                              kVolumeMultiplierEdit, "Volume Multiplier");
}

}  // namespace

// --- The Import Prices page ------------------------------------------------------------------------

PricesPageState LoadPricesPage(const Schedule* record) {
  PricesPageState state;
  // Defaults when the schedule holds no price settings: the earliest date 19800101 and today, with
  // neither date in use.
  state.firstDate = 19800101;
  state.lastDate = DayNumberToDateInt(TodayDayNumber());
  auto fields = StoredPriceFields(record);
  if (!fields) return state;
  state.source = FieldInt(&*fields, 0);
  state.clearPrevious = FieldInt(&*fields, 1) != 0;
  // An empty date field means the date is not used, which is how PricesPageFields writes an unused
  // date.
  if (!(*fields)[2].empty()) {
    state.useFirstDate = true;
    state.firstDate = FieldInt(&*fields, 2);
  }
  if (!(*fields)[3].empty()) {
    state.useLastDate = true;
    state.lastDate = FieldInt(&*fields, 3);
  }
  return state;
}

// Only MSN Money starts from the program's default history start; every other source starts at
// 19800101.
int32_t FirstDateForSource(int32_t source) { return source == PRICE_SOURCE_MSN ? GetDefaultHistoryStart() : 19800101; }

std::optional<std::vector<std::string>> StoredPriceFields(const Schedule* record) {
  // A schedule of another type has no price settings, so the page starts from its defaults.
  if (!record || record->type != SCHEDULE_IMPORT_PRICES) return std::nullopt;
  // strnlen bounds the read to the buffer, since a full settings buffer need not end with a
  // terminator.
  std::vector<std::string> fields =
      SplitScheduleSettings(std::string_view(record->settings, strnlen(record->settings, sizeof record->settings)));
  // Padding to kImportPriceFieldCount lets callers index any field: missing fields become empty
  // and extra ones are dropped.
  fields.resize(kImportPriceFieldCount);
  return fields;
}

std::vector<std::string> PricesPageFields(const PricesPageState& state) {
  std::vector<std::string> fields(kImportPriceFieldCount);
  fields[0] = std::to_string(state.source);
  fields[1] = Flag(state.clearPrevious);
  // An unused date is left empty rather than written as 0, and LoadPricesPage tests for exactly
  // that.
  if (state.useFirstDate) fields[2] = std::to_string(state.firstDate);
  if (state.useLastDate) fields[3] = std::to_string(state.lastDate);
  return fields;
}

std::string JoinPriceSettings(const std::vector<std::string>& fields) {
  std::string text = JoinScheduleSettings(SCHEDULE_IMPORT_PRICES, fields);
  // For the MetaStock source one more tab ends the text; no other source gets it.
  if (!fields.empty() && LeadingInt(fields[0]) == PRICE_SOURCE_METASTOCK) text += '\t';
  return text;
}

std::string VolumeMultiplierText(double value) {
  // 0 shows as an empty box. Since ParseVolumeMultiplier returns 0 for unreadable text, such text
  // also reads back blank.
  if (value == 0) return std::string();
  std::string text;
  FormatDecimal(value, text, 1, 6);
  return text;
}

std::string LoadVolumeMultiplier(int32_t source, const std::vector<std::string>* stored) {
  // A stored schedule's own field 28 wins; a new schedule shows the value last remembered for this
  // source.
  if (stored) return VolumeMultiplierText(ParseVolumeMultiplier(Field(stored, 28)));
  return VolumeMultiplierText(GetSettingDouble(&SystemDb, SETTING_VOLUME_MULTIPLIER, source));
}

double ParseVolumeMultiplier(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text is ignored: "1.5x" gives 1.5, while "x1.5", "" or "+" give 0, because only
  // errc() counts as parsed.
  return ec == std::errc() ? value : 0.0;
}

DialogCheck CheckVolumeMultiplier(std::string_view text) { return CheckNoFieldBreaks(text, kVolumeMultiplierEdit); }

// --- TeleChart 2007 and Quotes Plus -------------------------------------------------------------------

QuotesPlusBoxes QuotesPlusBoxesOf(int32_t mask) {
  QuotesPlusBoxes boxes;
  // Bit 0x02 works the other way round from the rest: when set, it clears the stock box. So mask 0
  // shows stock alone, and 0x05 shows stock, mutual funds and individual contracts.
  boxes.stock = (mask & 0x02) == 0;
  boxes.mutualFunds = (mask & 0x01) != 0;
  boxes.individualContracts = (mask & 0x04) != 0;
  boxes.continuousContracts = (mask & 0x08) != 0;
  boxes.cashContracts = (mask & 0x10) != 0;
  return boxes;
}

int32_t QuotesPlusMaskOf(const QuotesPlusBoxes& boxes) {
  // Inverts QuotesPlusBoxesOf for the five bits it knows; any other bit of a loaded mask is lost.
  // Stock on with every other box off gives 0.
  return (boxes.stock ? 0 : 0x02) | (boxes.mutualFunds ? 0x01 : 0) | (boxes.individualContracts ? 0x04 : 0) |
         (boxes.continuousContracts ? 0x08 : 0) | (boxes.cashContracts ? 0x10 : 0);
}

FundamentalsSourceState LoadTeleChartSource(const std::vector<std::string>* stored) {
  FundamentalsSourceState state;
  // A stored schedule holds the flag directly in field 20. The remembered setting has the opposite
  // sense, with 0 meaning import.
  state.importFundamentals =
      stored ? FieldInt(stored, 20) != 0 : GetSettingInt(&SystemDb, SETTING_NO_FUNDAMENTALS, 0) == 0;
  return state;
}

FundamentalsSourceState LoadQuotesPlusSource(const std::vector<std::string>* stored) {
  FundamentalsSourceState state = LoadTeleChartSource(stored);
  // The mask comes from field 22 of a stored schedule or from the remembered options; the
  // fundamentals flag comes from LoadTeleChartSource.
  state.boxes = QuotesPlusBoxesOf(stored ? FieldInt(stored, 22)
                                         : GetSettingInt(&SystemDb, SETTING_QUOTES_PLUS_OPTIONS, 0));
  return state;
}

namespace {

DialogCheck BuildFundamentalsSource(int32_t source, const FundamentalsSourceState& state, const std::string& multiplier,
                                    std::vector<std::string>& fields, Remembered& remembered) {
  // The multiplier is checked before any field is filled, so a refusal leaves the fields
  // untouched.
  if (DialogCheck check = CheckVolumeMultiplier(multiplier); !check.Passed()) return check;
  fields[20] = Flag(state.importFundamentals);
  fields[28] = multiplier;
  // Remembered with the inverted sense that LoadTeleChartSource reads. Write results are not
  // tested here; the caller tests the batch once every write has run.
  remembered.PutInt(SETTING_NO_FUNDAMENTALS, state.importFundamentals ? 0 : 1, 0, "Import Fundamentals");
  RememberMultiplier(remembered, source, multiplier);
  return {};
}

}  // namespace

DialogCheck BuildTeleChartSource(const FundamentalsSourceState& state, const std::string& multiplier,
                                 std::vector<std::string>& fields) {
  Remembered remembered;
  if (DialogCheck check = BuildFundamentalsSource(PRICE_SOURCE_TELECHART, state, multiplier, fields, remembered);
      !check.Passed())
    return check;
  // Refusal puts back the writes made so far and names the first one that failed; the fields
  // filled above are left as they are.
  if (remembered.batch.Failed()) return remembered.Refusal();
  return {};
}

DialogCheck BuildQuotesPlusSource(const FundamentalsSourceState& state, const std::string& multiplier,
                                  std::vector<std::string>& fields) {
  Remembered remembered;
  DialogCheck check = BuildFundamentalsSource(PRICE_SOURCE_QUOTES_PLUS, state, multiplier, fields, remembered);
  if (!check.Passed()) return check;
  // The mask goes both into field 22 of this schedule and into the remembered setting, so the next
  // new schedule starts with the same boxes.
  const int32_t mask = QuotesPlusMaskOf(state.boxes);
  fields[22] = std::to_string(mask);
  remembered.PutInt(SETTING_QUOTES_PLUS_OPTIONS, mask, 0, "Quotes Plus Options");
  if (remembered.batch.Failed()) return remembered.Refusal();
  return {};
}

// --- MetaStock Format ---------------------------------------------------------------------------------

MetaStockSourceState LoadMetaStockSource(const std::vector<std::string>* stored, int32_t scheduleIdent) {
  MetaStockSourceState state;
  // A new schedule gets only the remembered product; prefix, exchange and folders start empty.
  if (!stored) {
    state.product = GetSettingInt(&SystemDb, SETTING_METASTOCK_PRODUCT, 0);
    return state;
  }
  state.indexPrefix = Field(stored, 4);
  state.exchange = Field(stored, 21);
  state.product = FieldInt(stored, 24);
  // The folders are not in the settings text but in rows of the system database keyed by this
  // schedule's ident.
  state.folders = ReadScheduleFolderRows(SETTING_SCHEDULE_PRICE_FOLDERS, scheduleIdent);
  return state;
}

DialogCheck BuildMetaStockSource(const MetaStockSourceState& state, const std::string& multiplier,
                                 int32_t scheduleIdent, std::vector<std::string>& fields) {
  // Every check runs before anything is written, the folder rows' check included, so any refusal
  // in this block stores nothing.
  if (state.folders.empty())
    return Refuse("A Metastock Format directory must be entered.", "Missing Directory", kMetaStockFolderList);
  if (DialogCheck check = CheckTextRules({{state.indexPrefix, ImportPricesJobRequest::kIndexPrefixWidth, kMetaStockPrefixEdit},
                                          {state.exchange, ImportPricesJobRequest::kMetaStockExchangeWidth,
                                           kMetaStockExchangeEdit}});
      !check.Passed())
    return check;
  if (DialogCheck check = CheckVolumeMultiplier(multiplier); !check.Passed()) return check;
  if (DialogCheck check = CheckScheduleFolderRows(scheduleIdent, state.folders, kMetaStockFolderList); !check.Passed())
    return check;
  fields[4] = state.indexPrefix;
  fields[21] = state.exchange;
  fields[24] = std::to_string(state.product);
  fields[28] = multiplier;
  Remembered remembered;
  // The multiplier is written before the folders so that a failure of the folder write can put it
  // back as well.
  if (!RememberMultiplier(remembered, PRICE_SOURCE_METASTOCK, multiplier)) return remembered.Refusal();
  DialogCheck rows = WriteScheduleFolderRows(SETTING_SCHEDULE_PRICE_FOLDERS, scheduleIdent, state.folders);
  // The folders are the schedule's own; the multiplier is not remembered without them.
  if (!rows.Passed()) {
    // The refusal of the folders is what the user is told; a value not put back stays as written.
    (void)remembered.batch.Undo();
    rows.field = kMetaStockFolderList;
  }
  return rows;
}

namespace {

// Guards readerFactory, which another thread may replace while a folder is being added.
std::mutex readerMutex;
MetaStockReaderFactory readerFactory;

// Every folder below `folder`, breadth first, links not followed.
void AddSubfolders(const std::string& folder, std::vector<std::string>& out) {
  // Expand every row in turn, appending its subfolders, until no row is left to expand.
  std::vector<std::string> rows{folder};
  // rows grows while it is walked: each folder's subfolders are appended after it, sorted by name,
  // so the walk is breadth first and every folder is expanded once. A folder that cannot be read
  // adds nothing and stops no other folder's walk.
  for (size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::string> children;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(rows[i], ec), end; !ec && it != end; it.increment(ec)) {
      // is_directory follows a link, so the is_symlink test is what keeps links to folders out.
      if (it->is_directory(ec) && !it->is_symlink(ec)) children.push_back(it->path().string());
    }
    std::sort(children.begin(), children.end());
    rows.insert(rows.end(), children.begin(), children.end());
  }
  // rows[0] is `folder` itself, which the caller already holds, so only what lies below it is
  // added.
  out.insert(out.end(), rows.begin() + 1, rows.end());
}

}  // namespace

void SetMetaStockReaderFactory(MetaStockReaderFactory factory) {
  std::lock_guard<std::mutex> lock(readerMutex);
  readerFactory = std::move(factory);
}

std::string MetaStockBrowseStart(int32_t browseSetting) { return SettingText(browseSetting, 0); }

// Returns the position of `chosen` in folders, appending it only if it is not there yet, so a
// folder chosen twice is listed once. Returns -1 with *check set when a reader finds no symbol in
// the folder or in any subfolder.
int AddMetaStockFolder(const std::string& chosen, std::vector<std::string>& folders, DialogCheck* check,
                       int32_t browseSetting) {
  *check = {};
  std::unique_ptr<MetaStockReader> reader;
  {
    std::lock_guard<std::mutex> lock(readerMutex);
    // The reader is made under the lock but used after the lock is released, so a slow folder walk
    // does not hold up SetMetaStockReaderFactory.
    if (readerFactory) reader = readerFactory();
  }
  // Without a reader every folder is taken.
  bool holdsData = reader == nullptr;
  if (reader) {
    std::vector<std::string> candidates{chosen};
    AddSubfolders(chosen, candidates);
    // The search stops at the first folder with a symbol, trying the chosen folder first and then
    // the folders below it, breadth first.
    for (const std::string& folder : candidates) {
      if (reader->HasSymbol(folder)) {
        holdsData = true;
        break;
      }
    }
  }
  if (!holdsData) {
    *check = Refuse("The selected directory does not contain valid Metastock Format files.", "Invalid Directory",
                    kMetaStockFolderList);
    return -1;
  }
  auto at = std::find(folders.begin(), folders.end(), chosen);
  if (at == folders.end()) at = folders.insert(folders.end(), chosen);
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingString(&SystemDb, browseSetting, 0, chosen);
  return static_cast<int>(at - folders.begin());
}

DialogCheck CheckScheduleFolderRows(int32_t scheduleIdent, const std::vector<std::string>& folders, int field) {
  // The rows lie at ident x 1000 + position, which must fit a seq.
  int32_t first = 0, last = 0;
  // ScheduleFolderRowRange gives the first and last seq this schedule's rows may use, and fails
  // for schedule numbers above kLastFolderRowIdent.
  if (!ScheduleFolderRowRange(scheduleIdent, &first, &last))
    return Refuse("The directories of schedule number " + std::to_string(scheduleIdent) +
                      " cannot be stored: schedule numbers above " + std::to_string(kLastFolderRowIdent) +
                      " have no room for them.",
                  "Invalid Schedule Number", field);
  // Computed in 64 bits so that a long list cannot overflow. For a range of 7000 to 7999, 1000
  // folders fit and a 1001st is refused.
  if (!folders.empty() && int64_t{first} + static_cast<int64_t>(folders.size()) - 1 > last)
    return Refuse("At most " + std::to_string(int64_t{last} - first + 1) +
                      " directories can be stored for this schedule.",
                  "Too Many Directories", field);
  for (const std::string& folder : folders) {
    // A folder may have at most 254 characters. The row's text is copied up to its own size less
    // one, with the rest left zero.
    if (folder.size() > 254)
      return Refuse("The directory " + folder + " is too long: at most 254 characters can be stored.",
                    "Entry Too Long", field);
    if (DialogCheck check = CheckNoFieldBreaks(folder, field); !check.Passed()) return check;
  }
  return {};
}

DialogCheck WriteScheduleFolderRows(int32_t settingIdent, int32_t scheduleIdent, const std::vector<std::string>& folders) {
  // The check runs again here, with no field, so rows are never written for a schedule number or
  // list that does not fit.
  if (DialogCheck check = CheckScheduleFolderRows(scheduleIdent, folders, 0); !check.Passed()) return check;
  // Delete and insert under one holding of the lock, so no reader sees half a list. The first row
  // that cannot be written stops the list: the former rows are put back and the schedule is not
  // saved.
  DatabaseLockGuard lock;
  const std::vector<std::string> former = ReadScheduleFolderRows(settingIdent, scheduleIdent);
  auto replaceRows = [&](const std::vector<std::string>& rows, std::string* failedRow) {
    // The delete is checked by reading back: if any former row survives, the inserts would mix two
    // lists, so the replace fails before writing anything.
    DeleteScheduleFolderRows(nullptr, settingIdent, scheduleIdent);
    if (!ReadScheduleFolderRows(settingIdent, scheduleIdent).empty()) {
      *failedRow = "the former directories";
      return false;
    }
    LockedLocalHandle sys(&SystemDb);
    for (size_t i = 0; i < rows.size(); ++i) {
      SettingRecord row{};
      row.ident = settingIdent;
      // Schedule 7's third folder gets seq 7002; CheckScheduleFolderRows made sure the result
      // fits.
      row.seq = static_cast<int32_t>(int64_t{scheduleIdent} * 1000 + static_cast<int64_t>(i));
      // The row starts zeroed and at most sizeof svalue - 1 bytes are copied, so the text always
      // ends with a terminator.
      std::memcpy(row.svalue, rows[i].data(), std::min(rows[i].size(), sizeof row.svalue - 1));
      std::string error;
      if (cbinsert(nullptr, sys.get(), &row, &error) != 0) {
        *failedRow = "Directory " + rows[i];
        return false;
      }
    }
    return true;
  };
  std::string failedRow;
  if (replaceRows(folders, &failedRow)) return {};
  std::string ignored;
  // On failure the former list is written back the same way. undone is 0 when that worked and 1
  // when it did not, and it goes into the message.
  const int undone = replaceRows(former, &ignored) ? 0 : 1;
  return Refuse(SettingsNotSavedText("The schedule's directories", failedRow, settingIdent, "the system database", undone),
                kSettingsNotSavedTitle, 0);
}

// --- Yahoo! Finance and MSN Money ------------------------------------------------------------------------

const std::vector<std::string>& InternetCountries(int32_t source) {
  // The order here is the order of the page's list; its first entry is the country a new page
  // starts with.
  static const std::vector<std::string> kYahoo = {
      "United States", "Australia", "Austria",     "Brazil",      "Canada", "Chile",     "Denmark",
      "France",        "Germany",   "Hong Kong",   "India",       "Indonesia", "Israel", "Italy",
      "Mexico",        "Netherlands", "New Zealand", "Norway",    "Singapore", "Spain",  "Sweden",
      "Switzerland",   "Taiwan",    "United Kingdom", "Other"};
  static const std::vector<std::string> kMsn = {"United States", "Canada", "Forex", "Other"};
  // MSN Money gets its own short list; every other source gets the Yahoo! Finance list.
  return source == PRICE_SOURCE_MSN ? kMsn : kYahoo;
}

std::string CountrySuffix(int32_t source, std::string_view country) {
  // Only Yahoo! Finance symbols take a suffix, and only for these three countries. Every other
  // case gives an empty suffix, United States included.
  if (source != PRICE_SOURCE_YAHOO) return std::string();
  if (country == "Canada") return ".TO";
  if (country == "Australia") return ".AX";
  if (country == "New Zealand") return ".NZ";
  return std::string();
}

const char* InternetSourceWord(int32_t source) { return source == PRICE_SOURCE_MSN ? "MSN" : "Yahoo"; }

std::vector<std::string> InternetSectorChoices() {
  std::vector<std::string> names;
  // grp_name is a fixed-width field, so its length is bounded by the buffer rather than read up to
  // a terminator.
  for (const SectorRecord& sector : ListSectors())
    names.emplace_back(sector.grp_name, strnlen(sector.grp_name, sizeof sector.grp_name));
  // stable_sort keeps names that differ only in case in the order ListSectors gave them.
  // kAllSecurities is inserted after the sort, so it is always first.
  std::stable_sort(names.begin(), names.end(), LessNoCase);
  names.insert(names.begin(), kAllSecurities);
  return names;
}

namespace {

// The remembered settings of an internet source: securities list, indexes list, country,
// time-out, sector, current prices.
struct InternetSettings {
  int32_t securities, indexes, country, timeout, sector, currentPrices;
};
// MSN Money has its own set of setting idents; every other source uses the Yahoo! Finance set.
InternetSettings InternetSettingsOf(int32_t source) {
  return source == PRICE_SOURCE_MSN ? InternetSettings{167, 168, 169, 170, 171, 341}
                                    : InternetSettings{161, 162, 163, 164, 165, 342};
}

// A time-out outside 10 to 999 seconds, including one read as 0, is shown as 30.
std::string TimeoutShown(int32_t seconds) { return std::to_string(seconds >= 10 && seconds <= 999 ? seconds : 30); }

}  // namespace

InternetSourceState LoadInternetSource(int32_t source, const std::vector<std::string>* stored) {
  const std::vector<std::string>& countries = InternetCountries(source);
  InternetSourceState state;
  // The first country of the list is the default. pickCountry accepts only a name in the list, so
  // an unknown stored country falls back to the default.
  state.country = countries.front();
  auto pickCountry = [&](const std::string& name) {
    if (std::find(countries.begin(), countries.end(), name) != countries.end()) state.country = name;
  };
  // Stored fields are used only when the schedule's source is this source. After a change of
  // source, the page shows the remembered values of the new source.
  if (stored && FieldInt(stored, 0) == source) {
    pickCountry(Field(stored, 16));
    state.securitiesList = Field(stored, 6);
    state.indexesList = Field(stored, 15);
    if (!Field(stored, 17).empty()) state.sector = Field(stored, 17);
    state.timeout = TimeoutShown(FieldInt(stored, 18));
    state.currentPrices = FieldInt(stored, 23) != 0;
  } else {
    const InternetSettings s = InternetSettingsOf(source);
    pickCountry(SettingText(s.country, 0));
    state.securitiesList = SettingText(s.securities, 0);
    state.indexesList = SettingText(s.indexes, 0);
    // An empty stored or remembered sector keeps the state's default sector.
    if (std::string sector = SettingText(s.sector, 0); !sector.empty()) state.sector = sector;
    state.timeout = TimeoutShown(LeadingInt(SettingText(s.timeout, 0)));
    state.currentPrices = LeadingInt(SettingText(s.currentPrices, 0)) != 0;
  }
  // The extension is always recomputed from the country; field 19, which BuildInternetSource
  // writes, is not read back here.
  state.extension = CountrySuffix(source, state.country);
  return state;
}

DialogCheck BuildInternetSource(int32_t source, const InternetSourceState& state, const std::string& multiplier,
                                std::vector<std::string>& fields) {
  // Both the stored and the remembered values are the trimmed ones.
  const std::string securities = TrimmedBlanks(state.securitiesList);
  const std::string indexes = TrimmedBlanks(state.indexesList);
  const std::string timeout = TrimmedBlanks(state.timeout);
  // Without a list the import would have nothing to fetch and end as if it had done its work.
  if (securities.empty() && indexes.empty())
    return Refuse("A Securities or Indexes file name must be entered before importing can take place.",
                  "No Symbol File Specified", kSecuritiesListEdit);
  if (!securities.empty()) {
    if (DialogCheck check = CheckBareFileName(securities, kSecuritiesListEdit); !check.Passed()) return check;
  }
  if (!indexes.empty()) {
    if (DialogCheck check = CheckBareFileName(indexes, kIndexesListEdit); !check.Passed()) return check;
  }
  if (DialogCheck check = CheckTextRules({{securities, 80, kSecuritiesListEdit},
                                          {indexes, 80, kIndexesListEdit},
                                          {state.extension, 10, kExtensionEdit}});
      !check.Passed())
    return check;
  int32_t seconds = 0;
  // Only whole digits pass: "45" passes, while "45s", "+45" and "4 5" fail to parse or leave end
  // short. They are refused just like 5 or 1000.
  auto [end, ec] = std::from_chars(timeout.data(), timeout.data() + timeout.size(), seconds);
  if (timeout.empty() || ec != std::errc() || end != timeout.data() + timeout.size() || seconds < 10 || seconds > 999)
    return Refuse("The Timeout value must be between 10 and 999 seconds.", "Invalid Timeout Value", kTimeoutEdit);
  if (DialogCheck check = CheckVolumeMultiplier(multiplier); !check.Passed()) return check;
  // Choosing all securities is stored as an empty sector, both in field 17 and in the remembered
  // setting.
  const std::string sector = state.sector == kAllSecurities ? std::string() : state.sector;
  fields[6] = securities;
  fields[15] = indexes;
  fields[16] = state.country;
  fields[17] = sector;
  fields[18] = timeout;
  fields[19] = state.extension;
  fields[23] = Flag(state.currentPrices);
  fields[28] = multiplier;
  Remembered remembered;
  // The fields are filled before anything is remembered. Every write runs in turn, and the batch
  // is tested once, after the last.
  RememberMultiplier(remembered, source, multiplier);
  const InternetSettings s = InternetSettingsOf(source);
  remembered.Put(s.securities, 0, securities, kSecuritiesListEdit, "Securities List");
  remembered.Put(s.indexes, 0, indexes, kIndexesListEdit, "Indexes List");
  remembered.Put(s.country, 0, state.country, 0, "Country");
  remembered.Put(s.sector, 0, sector, 0, "Sector");
  remembered.Put(s.timeout, 0, timeout, kTimeoutEdit, "Timeout");
  remembered.Put(s.currentPrices, 0, Flag(state.currentPrices), 0, "Current Prices");
  if (remembered.batch.Failed()) return remembered.Refusal();
  return {};
}

// --- Symbol-list and sector files -------------------------------------------------------------------

namespace {

// A comment line of 69 stars; it is the first and last line of each template.
const std::string kStarLine = "// " + std::string(69, '*');

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    // Every line ends with CR LF, the last one included.
    text += "\r\n";
  }
  return text;
}

// Creates the file `name` in the folder `relative` of the data folder with `text` when it does
// not exist; never outside the data folder, never through a link.
DialogCheck CreateFromTemplate(const std::string& relative, const std::string& name, const std::string& text,
                               const std::string& path) {
  std::string root = GetDataFolder();
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)CreateFolderPath(root);
  const int folder = OpenFolderInside(root, relative, true);
  auto failed = [&] {
    return Refuse("The file " + path + " could not be created: " + std::strerror(errno) + ".", "File Not Created", 0);
  };
  if (folder < 0) return failed();
  // An existing file is left untouched and counts as a pass. Editing an existing name therefore
  // opens the user's own text, not the template.
  const int fd = CreateNewFileAt(folder, name, 0644);
  if (fd < 0) {
    // errno is saved before close, which may overwrite it, and restored for the message that
    // failed builds.
    const int error = errno;
    close(folder);
    if (error == EEXIST) return {};
    errno = error;
    return failed();
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried. A write that fails or writes nothing ends the loop, and a
    // count short of the text's size marks the file incomplete.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const int error = errno;
  const bool complete = done == text.size() && close(fd) == 0;
  if (!complete) {
    // A half-written template is removed, so that the next "&Edit" writes it whole.
    unlinkat(folder, name.c_str(), 0);
    close(folder);
    errno = error;
    return failed();
  }
  close(folder);
  return {};
}

DialogCheck OpenEditor(const FileOpener& open, const std::string& path) {
  // A missing opener and an opener that returns nonzero are reported the same way.
  if (open && open(path) == 0) return {};
  return Refuse("No program could be started to edit " + path + ".", "Editor Not Started", 0);
}

}  // namespace

std::string SymbolListTemplate(bool indexList) {
  // The stock and index templates differ only in the title and in what fields 1 and 2 hold.
  return Lines({kStarLine,
                indexList ? "// * UNITED STATES MARKETS INDEX SYMBOL LIST" : "// * UNITED STATES MARKETS STOCK SYMBOL LIST",
                "// *", "// * Comma Separated Variable (CSV) Format", "// *", "// * Fields:",
                indexList ? "// *   1) Morvelandium Symbol" : "// *   1) Symbol",
                indexList ? "// *   2) Pricing Service Symbol" : "// *   2) Exchange",
                "// *   3) Name (Names containing commas must be enclosed in double-quotes", "// *", kStarLine});
}

std::string SectorFileTemplate() {
  return Lines({kStarLine, "// * ASCII SECTOR DEFINITIONS", "// *",
                "// * 1) Sector Names are identified by a line beginning with: ###",
                "// * 2) Designated Symbols are placed on following lines", "// *", "// * EXAMPLE:", "// *",
                "// *     ###Dow Jones Industrial Average", "// *     AA", "// *     AIG", "// *     AXP",
                "// *     ...", "// *", kStarLine});
}

DialogCheck CheckBareFileName(std::string_view name, int field) {
  // Any byte below 0x20, and 0x7F, counts as a control character; bytes above 0x7F, as in UTF-8
  // names, pass.
  const bool control = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  // Any "..", even inside a name such as "a..txt", is refused, as are "/", "\\" and a name of just
  // ".". An empty name passes here, so callers test for it first.
  if (control || name.find_first_of("/\\") != std::string_view::npos || name.find("..") != std::string_view::npos ||
      name == ".")
    return Refuse("The file name may not contain \"/\", \"\\\", \"..\" or control characters: give the name of a "
                  "file in its folder only.",
                  "Invalid File Name", field);
  return {};
}

DialogCheck EditSymbolListFile(int32_t source, const std::string& country, bool indexList, const std::string& name,
                               const FileOpener& open) {
  const std::string trimmed = TrimmedBlanks(name);
  const int field = indexList ? kIndexesListEdit : kSecuritiesListEdit;
  if (trimmed.empty()) {
    return indexList ? Refuse("An Index File name is required before the file can be edited.", "Index File Required",
                              field)
                     : Refuse("A Symbol File name is required before the file can be edited.", "Symbol File Required",
                              field);
  }
  if (DialogCheck check = CheckBareFileName(trimmed, field); !check.Passed()) return check;
  const std::string group = InternetSourceWord(source);
  const std::string path = MakeSymbolListPath(group, country, indexList ? 1 : 0, trimmed);
  // For Yahoo! Finance and Canada the index folder is Symbols/Canada/Index/Yahoo and the stock
  // folder Symbols/Canada/Stock, so index lists are kept per source while stock lists are shared.
  const std::string relative = "Symbols/" + country + (indexList ? "/Index/" + group : std::string("/Stock"));
  // The template is written only when the file is missing; the editor then opens the file whether
  // it is new or not.
  if (DialogCheck check = CreateFromTemplate(relative, trimmed, SymbolListTemplate(indexList), path); !check.Passed())
    return check;
  return OpenEditor(open, path);
}

DialogCheck EditSectorFile(const std::string& name, const FileOpener& open) {
  const std::string trimmed = TrimmedBlanks(name);
  if (trimmed.empty())
    return Refuse("A Sector File name is required before the file can be edited.", "Sector File Required",
                  kSectorFileEdit);
  if (DialogCheck check = CheckBareFileName(trimmed, kSectorFileEdit); !check.Passed()) return check;
  const std::string path = MakeSectorListPath(trimmed);
  if (DialogCheck check = CreateFromTemplate("Sectors", trimmed, SectorFileTemplate(), path); !check.Passed())
    return check;
  return OpenEditor(open, path);
}

// --- The layout editor ------------------------------------------------------------------------------

namespace {

DialogCheck NoItems() { return Refuse("No items are currently selected.", "No Items", kLayoutList); }

// Codes 1 to 3 are the three date orders in both layout tables.
bool IsDateCode(int32_t code) { return code >= 1 && code <= 3; }

// Inserts into a list kept in label order.
int InsertSorted(std::vector<LayoutField>& list, const LayoutField& item) {
  // Inserts before the first label that sorts after the new one, so an equal label goes after
  // those already there. The index returned is where the field went.
  auto at = std::find_if(list.begin(), list.end(), [&](const LayoutField& f) { return LessNoCase(item.label, f.label); });
  const auto inserted = list.insert(at, item);
  return static_cast<int>(inserted - list.begin());
}

bool HasCode(const std::vector<LayoutField>& list, int32_t code) {
  return std::any_of(list.begin(), list.end(), [&](const LayoutField& f) { return f.code == code; });
}

}  // namespace

LayoutEditor::LayoutEditor(const std::vector<LayoutField>& fields) {
  for (const LayoutField& field : fields) InsertSorted(available, field);
  // Selects the first available field, or none when the table is empty.
  availableSelection = available.empty() ? -1 : 0;
}

DialogCheck LayoutEditor::MoveIn() {
  if (availableSelection < 0 || availableSelection >= static_cast<int>(available.size())) return NoItems();
  const LayoutField item = available[static_cast<size_t>(availableSelection)];
  if (layoutSelection >= 0 && layoutSelection < static_cast<int>(layout.size())) {
    // With a layout row selected, the new field goes just below it and becomes the selection, so
    // repeated moves build the layout in the order taken. With no row selected, it goes in label
    // order.
    layout.insert(layout.begin() + layoutSelection + 1, item);
    ++layoutSelection;
  } else {
    layoutSelection = InsertSorted(layout, item);
  }
  // Filler, code 0, stays available and may be taken any number of times.
  if (item.code != 0) {
    // A layout holds at most one date: every date leaves the available list with the one taken.
    std::erase_if(available, [&](const LayoutField& f) {
      return f.code == item.code || (IsDateCode(item.code) && IsDateCode(f.code));
    });
    // The selection stays at the same index, which now holds the next field, or moves back to the
    // last one; an emptied list leaves -1.
    if (availableSelection >= static_cast<int>(available.size()))
      availableSelection = static_cast<int>(available.size()) - 1;
  }
  return {};
}

DialogCheck LayoutEditor::MoveOut() {
  if (layoutSelection < 0 || layoutSelection >= static_cast<int>(layout.size())) return NoItems();
  const LayoutField item = layout[static_cast<size_t>(layoutSelection)];
  layout.erase(layout.begin() + layoutSelection);
  // The selection moves to the row that took the removed one's place, or back to the new last row;
  // it is -1 once the layout is empty.
  if (layoutSelection >= static_cast<int>(layout.size())) layoutSelection = static_cast<int>(layout.size()) - 1;
  if (item.code != 0) {
    if (IsDateCode(item.code)) {
      // Every date the layout's date took out comes back, by the labels the page knows.
      static const LayoutField kDates[] = {{"Date YMD", 1}, {"Date MDY", 2}, {"Date DMY", 3}};
      for (const LayoutField& date : kDates) {
        if (!HasCode(available, date.code)) InsertSorted(available, date);
      }
    } else if (!HasCode(available, item.code)) {
      InsertSorted(available, item);
    }
  }
  // If the available list was empty before, the selection moves onto its first entry.
  if (availableSelection < 0 && !available.empty()) availableSelection = 0;
  return {};
}

DialogCheck LayoutEditor::MoveUp() {
  if (layoutSelection < 0 || layoutSelection >= static_cast<int>(layout.size())) return NoItems();
  // Moving the top row up, or the bottom row down, is allowed and changes nothing.
  if (layoutSelection > 0) {
    std::swap(layout[static_cast<size_t>(layoutSelection)], layout[static_cast<size_t>(layoutSelection - 1)]);
    --layoutSelection;
  }
  return {};
}

DialogCheck LayoutEditor::MoveDown() {
  if (layoutSelection < 0 || layoutSelection >= static_cast<int>(layout.size())) return NoItems();
  if (layoutSelection + 1 < static_cast<int>(layout.size())) {
    std::swap(layout[static_cast<size_t>(layoutSelection)], layout[static_cast<size_t>(layoutSelection + 1)]);
    ++layoutSelection;
  }
  return {};
}

// Loads a stored list such as "1,4,5,6,7,8" by selecting each code in the available list and
// moving it in, so the same rules apply as for a user. A code that is unknown, already taken or a
// second date is skipped, while filler 0 can repeat.
void LayoutEditor::Load(std::string_view codes) {
  size_t start = 0;
  // The loop runs while start <= size so that the part after the last comma is seen. Empty parts,
  // as in "1,,4" or an empty string, are skipped.
  while (start <= codes.size()) {
    size_t comma = codes.find(',', start);
    if (comma == std::string_view::npos) comma = codes.size();
    const std::string_view part = codes.substr(start, comma - start);
    if (!part.empty()) {
      const int32_t code = LeadingInt(part);
      auto it = std::find_if(available.begin(), available.end(), [&](const LayoutField& f) { return f.code == code; });
      if (it != available.end()) {
        availableSelection = static_cast<int>(it - available.begin());
        (void)MoveIn();
      }
    }
    start = comma + 1;
  }
}

std::vector<int32_t> LayoutEditor::Codes() const {
  std::vector<int32_t> codes;
  for (const LayoutField& f : layout) codes.push_back(f.code);
  return codes;
}

DialogCheck LayoutEditor::Text(std::string* text) const {
  std::string joined;
  for (const LayoutField& f : layout) {
    const std::string code = std::to_string(f.code);
    const size_t added = joined.empty() ? code.size() : code.size() + 1;
    // At most 99 characters, commas counted: "1,4,5,6,7,8" is 11 characters.
    if (joined.size() + added > 99)
      return Refuse("Too many fields are specified in the record layout.", "Record Overflow", kLayoutList);
    if (!joined.empty()) joined += ',';
    joined += code;
  }
  *text = joined;
  return {};
}

// --- ASCII price files ----------------------------------------------------------------------------------

AsciiSourceState LoadAsciiSource(const std::vector<std::string>* stored, std::string* multiplier) {
  AsciiSourceState state;
  // The multiplier comes back through its own pointer and is cleared first, so every path leaves
  // it set.
  multiplier->clear();
  if (stored) {
    state.directory = Field(stored, 6);
    state.layout = Field(stored, 7);
    state.strings[0] = Field(stored, 8);
    state.strings[1] = Field(stored, 9);
    state.delimiter = FieldInt(stored, 10);
    state.symbolSource = FieldInt(stored, 11);
    state.product = FieldInt(stored, 12);
    state.bypassHeader = FieldInt(stored, 13);
    state.strings[2] = Field(stored, 25);
    state.strings[3] = Field(stored, 26);
    state.strings[4] = Field(stored, 27);
    *multiplier = VolumeMultiplierText(ParseVolumeMultiplier(Field(stored, 28)));
    return state;
  }
  // For a new schedule, seq 0 of the layout setting holds the remembered directory. Seq 1 holds
  // the rest as one tab-separated text, as BuildAsciiSource writes it.
  state.directory = SettingText(SETTING_ASCII_PRICE_LAYOUT, 0);
  const std::string remembered = SettingText(SETTING_ASCII_PRICE_LAYOUT, 1);
  // With no remembered layout only the directory is filled; everything else keeps the state's
  // defaults.
  if (remembered.empty()) return state;
  // Field sequence, equity, index, delimiter, symbol, product, bypass, reserved, mutual fund,
  // futures, forex, multiplier.
  const std::vector<std::string> f = SplitScheduleSettings(remembered);
  state.layout = Field(&f, 0);
  state.strings[0] = Field(&f, 1);
  state.strings[1] = Field(&f, 2);
  state.delimiter = FieldInt(&f, 3);
  state.symbolSource = FieldInt(&f, 4);
  state.product = FieldInt(&f, 5);
  state.bypassHeader = FieldInt(&f, 6);
  // Index 7 is a reserved field, always written as "0.000000", and is skipped here.
  state.strings[2] = Field(&f, 8);
  state.strings[3] = Field(&f, 9);
  state.strings[4] = Field(&f, 10);
  *multiplier = VolumeMultiplierText(ParseVolumeMultiplier(Field(&f, 11)));
  return state;
}

DialogCheck BuildAsciiSource(const AsciiSourceState& state, const std::string& multiplier,
                             std::vector<std::string>& fields) {
  const std::string directory = TrimmedBlanks(state.directory);
  if (directory.empty()) return Refuse("A directory entry is required.", "Missing Directory", kLayoutDirectoryEdit);
  std::vector<int32_t> codes;
  {
    // Empty parts between commas are skipped, and each part is read with LeadingInt, so "1, 4"
    // gives codes 1 and 4.
    const std::vector<std::string> parts = [&] {
      std::vector<std::string> p;
      size_t start = 0;
      while (start < state.layout.size()) {
        size_t comma = state.layout.find(',', start);
        if (comma == std::string::npos) comma = state.layout.size();
        if (comma > start) p.push_back(state.layout.substr(start, comma - start));
        start = comma + 1;
      }
      return p;
    }();
    for (const std::string& part : parts) codes.push_back(LeadingInt(part));
  }
  auto has = [&](int32_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  const bool fromField = state.product == kAsciiProductFromField;
  // symbolSource 0 means the symbol comes from the file name, so a symbol field (code 10) would
  // define it twice. Any other value needs code 10 in the layout.
  if (state.symbolSource == 0 && has(10))
    return Refuse("The Symbol cannot be specified as an import field since it is identified as coming from the Filename.",
                  "Multiple Symbol Definitions", kLayoutList);
  if (state.symbolSource != 0 && !has(10))
    return Refuse("The location of the Symbol field in the import has not been specified.", "Missing Symbol Definition",
                  kLayoutList);
  // The product identification field, code 11, must be in the layout exactly when the product
  // comes from a field.
  if (fromField && !has(11))
    return Refuse("The location of the Product Ident field in the import has not been specified.",
                  "Missing Product Ident Location", kLayoutList);
  if (!fromField && has(11))
    return Refuse("The Product Identification is not specified as coming from an import field.",
                  "Multiple Product Definitions", kLayoutList);
  if (!has(1) && !has(2) && !has(3))
    return Refuse("The Date is required but has not been specified in the import definitions.", "Missing Date",
                  kLayoutList);
  static const struct {
    int32_t code;
    const char* name;
  } kRequired[] = {{4, "Open Price"}, {5, "High Price"}, {6, "Low Price"}, {7, "Close Price"}, {8, "Volume"}};
  // Open, high, low, close and volume are required, tested in that order. The first one missing is
  // named in both the message and the title.
  for (const auto& r : kRequired) {
    if (!has(r.code))
      return Refuse(std::string("The ") + r.name + " is required but has not been specified in the import definitions.",
                    (std::string("Missing ") + r.name).c_str(), kLayoutList);
  }
  std::string strings[5];
  for (int i = 0; i < 5; ++i) strings[i] = TrimmedBlanks(state.strings[i]);
  if (fromField) {
    if (std::all_of(std::begin(strings), std::end(strings), [](const std::string& s) { return s.empty(); }))
      return Refuse("At least one Product Identification String must be configured.", "Missing Identification Strings",
                    kEquityStringEdit);
    // Each string is compared, ignoring case, with the earlier non-empty ones. "EQ" in slot 0 and
    // "eq" in slot 3 give a refusal focused on kEquityStringEdit + 3.
    for (int i = 0; i < 5; ++i) {
      if (strings[i].empty()) continue;
      for (int j = 0; j < i; ++j) {
        if (!strings[j].empty() && EqualsNoCase(strings[i], strings[j]))
          return Refuse("The Product Identification Strings must be unique across products.",
                        "Invalid Identification Strings", kEquityStringEdit + i);
      }
    }
  }
  // The request holds 99 characters of field sequence and 9 of each string; the page limits the
  // directory to 240.
  if (state.layout.size() > ImportPricesJobRequest::kFieldSequenceWidth)
    return Refuse("Too many fields are specified in the record layout.", "Record Overflow", kLayoutList);
  // The directory and the strings are checked after trimming; each string may hold at most 5
  // characters here.
  if (DialogCheck check = CheckTextRules({{directory, 240, kLayoutDirectoryEdit},
                                          {strings[0], 5, kEquityStringEdit},
                                          {strings[1], 5, kEquityStringEdit + 1},
                                          {strings[2], 5, kEquityStringEdit + 2},
                                          {strings[3], 5, kEquityStringEdit + 3},
                                          {strings[4], 5, kEquityStringEdit + 4}});
      !check.Passed())
    return check;
  if (DialogCheck check = CheckVolumeMultiplier(multiplier); !check.Passed()) return check;
  // Stored with %f: a multiplier of 100 becomes "100.000000", and an empty or unreadable one
  // becomes "0.000000".
  const std::string multiplierText = FormatLf(ParseVolumeMultiplier(multiplier));
  fields[6] = directory;
  fields[7] = state.layout;
  fields[8] = strings[0];
  fields[9] = strings[1];
  fields[10] = std::to_string(state.delimiter);
  fields[11] = std::to_string(state.symbolSource);
  fields[12] = std::to_string(state.product);
  fields[13] = std::to_string(state.bypassHeader);
  // Field 14 is always written as "0.000000", the same value as the reserved part of the
  // remembered layout.
  fields[14] = "0.000000";
  fields[25] = strings[2];
  fields[26] = strings[3];
  fields[27] = strings[4];
  fields[28] = multiplierText;
  Remembered remembered;
  remembered.Put(SETTING_ASCII_PRICE_LAYOUT, 0, directory, kLayoutDirectoryEdit, "Directory");
  // The remembered text follows the order LoadAsciiSource splits, reserved field included, so both
  // sides agree on the indexes.
  remembered.Put(SETTING_ASCII_PRICE_LAYOUT, 1,
                 state.layout + '\t' + strings[0] + '\t' + strings[1] + '\t' + std::to_string(state.delimiter) +
                     '\t' + std::to_string(state.symbolSource) + '\t' + std::to_string(state.product) + '\t' +
                     std::to_string(state.bypassHeader) + '\t' + "0.000000" + '\t' + strings[2] + '\t' +
                     strings[3] + '\t' + strings[4] + '\t' + multiplierText,
                 kLayoutList, "Record Layout");
  if (remembered.batch.Failed()) return remembered.Refusal();
  return {};
}

// --- Import Fundamentals ----------------------------------------------------------------------------------

FundamentalsPageState LoadFundamentalsPage(const Schedule* record) {
  FundamentalsPageState state;
  // A new fundamentals schedule starts in the data folder, with every other value at its default.
  if (!record || record->type != SCHEDULE_IMPORT_FUNDAMENTALS) {
    state.directory = GetDataFolder();
    return state;
  }
  const std::vector<std::string> f =
      SplitScheduleSettings(std::string_view(record->settings, strnlen(record->settings, sizeof record->settings)));
  // A value outside 0..high reads as 0: a sub-directory choice of 5 or -1 becomes 0.
  auto inRange = [&](size_t i, int32_t high) {
    const int32_t v = FieldInt(&f, i);
    return v >= 0 && v <= high ? v : 0;
  };
  state.directory = Field(&f, 0);
  state.subDirectories = inRange(1, 2);
  state.delimiter = inRange(2, 1);
  state.bypassHeader = inRange(3, 1);
  // Any nonzero value means keep, not only 1.
  state.keepExisting = FieldInt(&f, 4) != 0;
  state.layout = Field(&f, 5);
  state.fileNames = inRange(6, 2);
  return state;
}

DialogCheck BuildFundamentalsSettings(const FundamentalsPageState& state, const LayoutEditor& layout,
                                      std::string* settings) {
  const std::string directory = TrimmedBlanks(state.directory);
  if (directory.empty()) return Refuse("A Directory entry is required.", "Missing Directory", kLayoutDirectoryEdit);
  std::string text;
  // The layout's own length check runs before the rules below, so an overlong layout is reported
  // first.
  if (DialogCheck check = layout.Text(&text); !check.Passed()) return check;
  const std::vector<int32_t> codes = layout.Codes();
  auto has = [&](int32_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  const bool hasDate = has(1) || has(2) || has(3);
  const char* kSymbols = "Multiple Symbol Definitions";
  const char* kDates = "Multiple Date Definitions";
  // For the sub-directory and file-name choices, 1 means the symbol comes from there and 2 the
  // date. The layout must not also hold what they provide, and the two choices may not provide the
  // same thing.
  if (state.subDirectories == 1 && has(4))
    return Refuse("The Symbol cannot be specified in the Record Layout since it is identified as coming from the Sub "
                  "Directory Name.",
                  kSymbols, kLayoutList);
  if (state.fileNames == 1 && has(4))
    return Refuse("The Symbol cannot be specified in the Record Layout since it is identified as coming from the "
                  "Filename.",
                  kSymbols, kLayoutList);
  if (state.fileNames == 1 && state.subDirectories == 1)
    return Refuse("The Symbol cannot be specified to come from both the Sub Directory Name and the Filename.", kSymbols,
                  kLayoutList);
  if (state.subDirectories == 2 && hasDate)
    return Refuse("The Date cannot be specified in the Record Layout since it is identified as coming from the Sub "
                  "Directory Name.",
                  kDates, kLayoutList);
  if (state.fileNames == 2 && hasDate)
    return Refuse("The Date cannot be specified in the Record Layout since it is identified as coming from the "
                  "Filename.",
                  kDates, kLayoutList);
  if (state.fileNames == 2 && state.subDirectories == 2)
    return Refuse("The Date cannot be specified to come from both the Sub Directory Name and the Filename.", kDates,
                  kLayoutList);
  // The symbol must come from somewhere. No date is required: a layout with no date and no date
  // choice passes.
  if (state.fileNames != 1 && state.subDirectories != 1 && !has(4))
    return Refuse("The Symbol must be defined.", "Undefined Symbol Location", kLayoutList);
  if (!has(5))
    return Refuse("The placement of the Fundamental Value Name must be defined in the Record Layout.",
                  "Undefined Value Name Location", kLayoutList);
  if (!has(6))
    return Refuse("The placement of the Fundamental Value must be defined in the Record Layout.",
                  "Undefined Value Location", kLayoutList);
  // Only the directory length is checked here; Text already checked the layout's length.
  if (DialogCheck check = CheckTextRules({{directory, 240, kLayoutDirectoryEdit}}); !check.Passed()) return check;
  *settings = JoinScheduleSettings(SCHEDULE_IMPORT_FUNDAMENTALS,
                                   {directory, std::to_string(state.subDirectories), std::to_string(state.delimiter),
                                    std::to_string(state.bypassHeader), Flag(state.keepExisting), text,
                                    std::to_string(state.fileNames)});
  return {};
}

// --- Import Sectors -----------------------------------------------------------------------------------

SectorsPageState LoadSectorsPage(const Schedule* record) {
  SectorsPageState state;
  // The sector file starts as the last one remembered, even for a schedule of another source.
  state.sectorFile = SettingText(SETTING_LAST_SECTOR_FILE, 0);
  if (!record || record->type != SCHEDULE_IMPORT_SECTORS) {
    state.keepExisting = GetSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0) != 0;
    return state;
  }
  const std::vector<std::string> f =
      SplitScheduleSettings(std::string_view(record->settings, strnlen(record->settings, sizeof record->settings)));
  state.source = FieldInt(&f, 0);
  // Only a field beginning with '1' counts as set.
  state.keepExisting = Field(&f, 4).starts_with('1');
  // Watch lists apply only to TeleChart 2007; for any other source the stored flag is ignored.
  state.watchLists = state.source == PRICE_SOURCE_TELECHART && Field(&f, 3).starts_with('1');
  // The stored sector file replaces the remembered one only for an ASCII schedule whose field is
  // not empty.
  if (state.source == PRICE_SOURCE_ASCII && !Field(&f, 2).empty()) state.sectorFile = Field(&f, 2);
  state.folders = ReadScheduleFolderRows(SETTING_SCHEDULE_SECTOR_FOLDERS, record->ident);
  return state;
}

DialogCheck BuildSectorsSettings(const SectorsPageState& state, int32_t scheduleIdent, std::string* settings) {
  // There are five fields whatever the source. Those a source does not use, field 1 always among
  // them, stay empty.
  std::vector<std::string> fields(5);
  fields[0] = std::to_string(state.source);
  if (state.source == PRICE_SOURCE_METASTOCK) {
    if (state.folders.empty())
      return Refuse("A Metastock Format directory must be entered.", "Missing Directory", kMetaStockFolderList);
    // The folder rows are written here, before the settings text is returned. A refusal from the
    // write is moved onto the folder list.
    if (DialogCheck check = WriteScheduleFolderRows(SETTING_SCHEDULE_SECTOR_FOLDERS, scheduleIdent, state.folders);
        !check.Passed()) {
      check.field = kMetaStockFolderList;
      return check;
    }
  } else if (state.source == PRICE_SOURCE_ASCII) {
    const std::string file = TrimmedBlanks(state.sectorFile);
    if (file.empty()) return Refuse("A Sector File entry is required.", "Missing Sector File", kSectorFileEdit);
    if (DialogCheck check = CheckBareFileName(file, kSectorFileEdit); !check.Passed()) return check;
    if (DialogCheck check = CheckTextRules({{file, ImportSectorsJobRequest::kSectorFileWidth, kSectorFileEdit}});
        !check.Passed())
      return check;
    fields[2] = file;
  } else if (state.source == PRICE_SOURCE_TELECHART) {
    fields[3] = Flag(state.watchLists);
  }
  fields[4] = Flag(state.keepExisting);
  Remembered remembered;
  // The keep flag goes both into field 4 and into the remembered setting. If the setting cannot be
  // stored, no settings text is produced.
  if (!remembered.PutInt(SETTING_KEEP_SECTORS, state.keepExisting ? 1 : 0, 0, "Keep Existing Sectors"))
    return remembered.Refusal();
  *settings = JoinScheduleSettings(SCHEDULE_IMPORT_SECTORS, fields);
  return {};
}

DialogCheck CheckSectorFilter() {
  // Always refuses; the message only depends on whether a sector import job is running at the
  // moment.
  if (CurrentJobType.load() == JOB_IMPORT_SECTORS)
    return Refuse("The Sector Filters feature cannot be used while a Sector Import is in progress.",
                  "Sector Import in Progress", 0);
  return Refuse("Sector import filters are not available in this version of Morvelandium.", "Filter Import Sectors",
                0);
}

}  // namespace mv
