// The catalogue of numbered settings: each setting of the cfg tables that the program names by a
// SETTING_ constant is declared here once, with its number, the kind of value it holds, whether
// its sequence number is a key (a setup, a row, a source) or always 0, and the value a read
// through the catalogue gives while its record is missing. The constants come from these rows;
// tests/db/SettingCatalogueTest.cpp fails on a SETTING_ name of src/ that is not a row.
//
// The numbers are one space across the cfg tables of the system, securities and Results
// databases (and of a OneClick run folder): no number stands for two different settings.
// docs/DEVELOPING.md says how to add one.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "core/DataTableHooks.h"

namespace mv {

struct TableHandle;

// What a setting's record holds. Int, Double and Text use one field of the record; a date
// setting holds a fixed date in the int or an offset in days in the double (ReadDateSetting);
// a Record uses the int, the double and the text together.
enum class SettingKind : uint8_t { Int, Double, Text, Date, Record };
// Once: the record of sequence 0 (or a few fixed sequences). PerSeq: the sequence number is a
// key (a setup's ident, a row, a source, a day) and each key has its own record.
enum class SettingKey : uint8_t { Once, PerSeq };

// The value a read gives while the record is missing: a number (an Int or Double setting) or a
// text (a Text setting).
struct SettingDefault {
  constexpr SettingDefault(int value) : number(value) {}
  constexpr SettingDefault(double value) : number(value) {}
  constexpr SettingDefault(const char* value) : text(value) {}
  double number = 0;
  std::string_view text;
};

struct SettingRow {
  int32_t number;
  std::string_view name;  // the constant's name, "SETTING_MAIL_PORT"
  SettingKind kind;
  SettingKey key;
  SettingDefault missing;
};

// A second name of a setting: the same records, read by a subsystem under its own name.
struct SettingAlias {
  std::string_view name;
  int32_t number;
};

// Each row: X(name, number, kind, key, the value while missing). One macro per subsystem so that
// each group can say where its settings live.

// The instance server and client (system database).
#define MV_SETTINGS_NETWORK(X) \
  X(SETTING_SERVER_PORT, 4, Int, Once, 0) \
  X(SETTING_CLIENT_STATIC, 5, Int, Once, 0) \
  X(SETTING_CLIENT_ADDRESS, 6, Text, Once, "") \
  X(SETTING_CLIENT_PORT, 7, Int, Once, 0) \
  X(SETTING_CLIENT_USER, 8, Text, Once, "") \
  X(SETTING_CLIENT_PASSWORD, 9, Text, Once, "") /* an encrypted secret (an older folder's: plain) */ \
  X(SETTING_CONNECTION_TIMES, 10, Int, Once, 0) \
  X(SETTING_TIMED_MINUTES, 11, Int, Once, 0) \
  X(SETTING_DESCRIPTIONS, 12, Int, Once, 0) \
  X(SETTING_RESULTS, 13, Int, Once, 0) \
  X(SETTING_CLIENT_PROCESSING, 14, Int, Once, 0) \
  X(SETTING_SERVER_STATIC, 15, Int, Once, 0) \
  X(SETTING_SERVER_ADDRESS, 16, Text, Once, "") \
  X(SETTING_CLIENT_TYPE, 28, Int, Once, 0) \
  X(SETTING_MASK_PASSWORD, 112, Int, Once, 0)

// Mail sending (system database). The timeout is stored as a text by System Settings.
#define MV_SETTINGS_MAIL(X) \
  X(SETTING_MAIL_SERVER, 100, Text, Once, "") \
  X(SETTING_MAIL_TEXT_101, 101, Text, Once, "") \
  X(SETTING_MAIL_RETURN_ADDRESS, 102, Text, Once, "") \
  X(SETTING_MAIL_TIMEOUT, 103, Text, Once, "60") /* seconds, 1 to 999 */ \
  X(SETTING_MAIL_RETURN_NAME, 132, Text, Once, "") \
  X(SETTING_MAIL_LOGIN, 327, Int, Once, 0) /* non-zero: log in */ \
  X(SETTING_MAIL_USER, 328, Text, Once, "") \
  X(SETTING_MAIL_PASSWORD, 329, Text, Once, "") /* encrypted (an older folder's: scrambled) */ \
  X(SETTING_MAIL_SSL, 376, Int, Once, 0) \
  X(SETTING_MAIL_AUTH_TYPE, 377, Int, Once, 0) \
  X(SETTING_MAIL_PORT, 378, Int, Once, 25)

// The securities database: counters an import resets, the volume factor, the combination counter.
#define MV_SETTINGS_SECURITIES(X) \
  X(SETTING_SECTOR_COUNTER, 23, Int, Once, 0) \
  X(SETTING_SYMBOL_COUNTER, 24, Int, Once, 0) \
  X(SETTING_SECTOR_MEMBER_COUNTER, 25, Int, Once, 0) \
  X(SETTING_VOLUME_FACTOR, 29, Double, Once, 0.0) /* 0: no factor (read as 1) */ \
  X(SETTING_INTERNET_IMPORTED, 45, Int, Once, 0) /* 1 once an internet import started */ \
  X(SETTING_COMBINATION_COUNTER, 51, Int, Once, 0) \
  X(SETTING_EXCHANGE_COUNTER, 111, Int, Once, 0) \
  X(SETTING_FUNDAMENTAL_NAME_COUNTER, 248, Int, Once, 0)

// Price, sector and fundamentals imports and their schedules (system database). The MetaStock
// folder settings hold one row per folder: seq below 1000 the dialog's, seq = schedule ident x
// 1000 + position a schedule's.
#define MV_SETTINGS_IMPORT(X) \
  X(SETTING_METASTOCK_INDEX_PREFIX, 47, Text, Once, "") \
  X(SETTING_METASTOCK_BROWSE_FOLDER, 98, Text, Once, "") \
  X(SETTING_METASTOCK_SECTOR_BROWSE_FOLDER, 99, Text, Once, "") \
  X(SETTING_DIALUP_CONNECTION, 109, Text, Once, "") \
  X(SETTING_SCHEDULING_ENABLED, 110, Text, Once, "") /* "1" while scheduling is on */ \
  X(SETTING_PRICE_DIFFERENCE, 119, Int, Once, 0) /* percent; divided by 100 in whole numbers */ \
  X(SETTING_METASTOCK_PRICE_FOLDERS, 122, Text, PerSeq, "") \
  X(SETTING_METASTOCK_SECTOR_FOLDERS, 124, Text, PerSeq, "") \
  X(SETTING_ASCII_PRICE_LAYOUT, 136, Text, PerSeq, "") /* seq 0 the folder, seq 1 the remembered layout */ \
  X(SETTING_MISSING_DAYS, 147, Int, Once, 0) /* most calendar days between two bars */ \
  X(SETTING_LAST_PRICE_SOURCE, 148, Int, Once, 0) /* source 0 stored as 1000; 0: the first */ \
  X(SETTING_ZERO_CLOSE, 150, Int, Once, 0) /* non-zero: a close of zero fails */ \
  X(SETTING_HIGH_NOT_HIGH, 151, Int, Once, 0) /* non-zero: a high below open or close fails */ \
  X(SETTING_LOW_NOT_LOW, 152, Int, Once, 0) /* non-zero: a low above open or close fails */ \
  X(SETTING_LAST_SECTOR_FILE, 166, Text, Once, "") \
  X(SETTING_NO_FUNDAMENTALS, 255, Int, Once, 0) \
  X(SETTING_FUNDAMENTALS_FOLDER, 289, Text, Once, "") \
  X(SETTING_FUNDAMENTALS_OPTIONS, 290, Text, Once, "") \
  X(SETTING_SECTOR_SOURCE, 293, Int, Once, 0) \
  X(SETTING_SECTOR_WATCH_LISTS, 294, Int, Once, 0) \
  X(SETTING_METASTOCK_EXCHANGE, 322, Text, Once, "") \
  X(SETTING_QUOTES_PLUS_OPTIONS, 330, Int, Once, 0) \
  X(SETTING_KEEP_SECTORS, 345, Int, Once, 0) \
  X(SETTING_IMPORT_THREADS, 351, Int, Once, 1) /* download threads, 1 to 20 */ \
  X(SETTING_METASTOCK_PRODUCT, 359, Int, Once, 0) \
  X(SETTING_VOLUME_MULTIPLIER, 373, Double, PerSeq, 0.0) /* seq = the price source */ \
  X(SETTING_PROCESSOR_WIDTH, 374, Int, Once, 0) /* pixels; below 10: from the screen */

// A Results Database: the run's settings, its filters and its counters.
#define MV_SETTINGS_RESULTS(X) \
  X(SETTING_COMBINATION_IDENT, 3, Text, Once, "") /* the last combination ident, 9 digits */ \
  X(SETTING_DATABASE_RANDOM, 18, Int, Once, 0) \
  X(SETTING_EVALUATION_START, 32, Date, Once, 0) \
  X(SETTING_FILTER_LINE_ENABLED, 33, Int, PerSeq, 0) /* seq = the filter row */ \
  X(SETTING_FILTER_LINE_FIELD, 34, Int, PerSeq, 0) \
  X(SETTING_FILTER_LINE_COMPARISON, 35, Int, PerSeq, 0) \
  X(SETTING_FILTER_LINE_VALUE, 36, Text, PerSeq, "") \
  X(SETTING_FILTERS_ENABLED, 37, Int, Once, 0) \
  X(SETTING_FILTERS_ON_SECTORS, 38, Int, Once, 0) \
  X(SETTING_EVALUATION_END, 39, Date, Once, 0) \
  X(SETTING_FILTER_SIDE, 53, Int, Once, 0) \
  X(SETTING_RUN_TYPE, 60, Text, Once, "") /* "1" AutoSearch, "2" Multi-System, "3" OneClick, else Strategy */ \
  X(SETTING_RUN_SETUP, 61, Text, Once, "") /* the setup's name */ \
  X(SETTING_RUN_UTILIZATION, 62, Text, Once, "") /* "0" (25 %) .. "3" (100 %) */ \
  X(SETTING_RUN_PRICES_IN_MEMORY, 63, Text, Once, "") /* "1" RAM, "0" drive */ \
  X(SETTING_RUN_SECTOR, 93, Text, Once, "") /* the sector's name */ \
  X(SETTING_SECTOR_MINIMUM_SYMBOLS, 117, Int, Once, 0) \
  X(SETTING_SECTOR_MAXIMUM_SYMBOLS, 118, Int, Once, 0) \
  X(SETTING_COMBINATIONS_COMPLETED, 142, Int, PerSeq, 0) /* seq = a setup (OneClick: + kOneClickIdentBase) */ \
  X(SETTING_INDEX_SYMBOL_1, 242, Text, Once, "") /* 243 and 244 the second and third */ \
  X(SETTING_POSITION_TYPES, 304, Int, Once, 0) /* 0 long only, 1 short only, 2 both */ \
  X(SETTING_TRADE_DEFAULTS_WRITTEN, 353, Int, Once, 0)

// Searches, OneClick and walk-forward runs: the system database, but for 214 to 220 and 324,
// which live in a OneClick run folder's own cfg table (seq = a slot, a period's first day, a setup).
#define MV_SETTINGS_RUNS(X) \
  X(SETTING_FILTER_NOTICE_DONE, 129, Int, Once, 0) \
  X(SETTING_ONECLICK_FIELD_FINDER, 213, Int, Once, 0) /* the Field Finder's last report source */ \
  X(SETTING_ONECLICK_CANDIDATE_COUNTER, 214, Int, Once, 0) /* the last ident of the folder's ocr table */ \
  X(SETTING_ONECLICK_SLOT1_COUNTER, 215, Int, PerSeq, 0) /* combinations the first series tested */ \
  X(SETTING_ONECLICK_SLOT2_COUNTER, 216, Int, PerSeq, 0) /* and the second */ \
  X(SETTING_ONECLICK_SINCE_OPTIMISATION, 217, Int, Once, 0) \
  X(SETTING_ONECLICK_PERIOD_MINUTES, 218, Int, PerSeq, 0) /* minutes of search the period has spent */ \
  X(SETTING_ONECLICK_PERIOD_FINISHED, 219, Int, PerSeq, 0) /* 1 once the period is finished */ \
  X(SETTING_ONECLICK_PERIOD_PREPARED, 220, Int, PerSeq, 0) /* 1 once the period's search was prepared */ \
  X(SETTING_ONECLICK_ARCHIVE_COUNTER, 283, Int, PerSeq, 0) \
  X(SETTING_ONECLICK_RUN_CONFIRMED, 306, Int, PerSeq, 0) /* 1 once its run settings were confirmed */ \
  X(SETTING_DEFAULT_RULE_GROUPS_DONE, 319, Int, Once, 0) \
  X(SETTING_ONECLICK_IDLE_SECONDS, 324, Int, PerSeq, 0) /* seconds of search without an enhancement */ \
  X(SETTING_RUN_WORKERS, 338, Int, Once, 0) \
  X(SETTING_RUN_WORKERS_SET, 339, Int, Once, 0) \
  X(SETTING_WALK_FORWARD_NOTICE_OFF, 375, Int, Once, 0) \
  X(SETTING_FIELD_FINDER_SOURCE, 384, Int, Once, 0) /* 0 report, 1 fixed, 2 variable equity, 3 trades */ \
  X(SETTING_WALK_FORWARD_TEMPLATE, 397, Text, Once, "") /* the OneClick setup last chosen as a template */

// The program as a whole (system database): start-up, one-time revisions, notices, the window
// layout and the files last chosen.
#define MV_SETTINGS_PROGRAM(X) \
  X(SETTING_LAST_EXPORT_FILE, 96, Text, Once, "") \
  X(SETTING_LAST_IMPORT_FILE, 97, Text, Once, "") \
  X(SETTING_BACKUP_FILE, 135, Text, Once, "") \
  X(SETTING_SAVE_SETTINGS_ON_EXIT, 137, Int, Once, 0) \
  X(SETTING_LAYOUT_PROCESSOR, 138, Text, Once, "") \
  X(SETTING_LAYOUT_CHARTS, 139, Text, PerSeq, "") /* one row per chart */ \
  X(SETTING_TOOLBAR_STATE, 144, Text, Once, "") \
  X(SETTING_LAYOUT_EVENT_VIEWER, 145, Text, Once, "") \
  X(SETTING_LAYOUT_DAILY_SIGNALS, 146, Text, Once, "") \
  X(SETTING_STOP_FORMULAS_REVISED, 160, Int, Once, 0) \
  X(SETTING_UPDATE_CHECK, 173, Int, Once, 0) \
  X(SETTING_UPDATE_QUESTION_ANSWERED, 174, Int, Once, 0) \
  X(SETTING_NEW_VERSION_HIDDEN, 184, Int, Once, 0) \
  X(SETTING_NEW_VERSION_SEEN, 185, Int, Once, 0) \
  X(SETTING_CHART_DEFAULTS_VERSION, 210, Int, Once, 0) \
  X(SETTING_ANALYSIS_CHART_VERSION, 237, Int, PerSeq, 0) /* seq 0 the version, seq = a chart its own */ \
  X(SETTING_COLOUR_VERSION, 254, Int, Once, 0) \
  X(SETTING_FORMULA_COLOUR_VERSION, 267, Int, Once, 0) \
  X(SETTING_LAYOUT_SCREENER, 279, Text, Once, "") \
  X(SETTING_SCRIPT_FONT_SIZE, 284, Int, Once, 8) /* points, 8 to 20 */ \
  X(SETTING_SIGNAL_COUNTER, 296, Int, Once, 0) \
  X(SETTING_HELP_COUNT, 307, Int, Once, 0) \
  X(SETTING_DEBUG_FILE, 320, Text, Once, "") \
  X(SETTING_AVG_LOSS_PCT_REVISED, 323, Int, Once, 0) \
  X(SETTING_TIP_OFF, 325, Int, PerSeq, 0) /* seq = the tip; 1: not to show again */ \
  X(SETTING_SHOW_TIPS, 326, Int, Once, 0) \
  X(SETTING_DEFAULT_VIEWS_WRITTEN, 340, Int, Once, 0) \
  X(SETTING_ORPHAN_SYSTEMS_REMOVED, 343, Int, Once, 0) \
  X(SETTING_SCREENER_WIDTH, 344, Int, Once, 0) \
  X(SETTING_ANNOUNCEMENTS_NOTICE_SHOWN, 349, Int, Once, 0) \
  X(SETTING_TEMPLATES_VERSION, 354, Int, Once, 0) \
  X(SETTING_CLEAR_RESULTS_CHOICES, 369, Record, PerSeq, 0) /* seq 0 setup, 1 sector, 2 on the rows */ \
  X(SETTING_SECTOR_INDEXES_OFF, 372, Int, Once, 0) \
  X(SETTING_FORMULA_NOTICE_DONE, 385, Int, Once, 0) \
  X(SETTING_CLEAR_ANALYSIS_FOLDERS, 387, Int, Once, 0) \
  X(SETTING_CLEAN_EXIT, 394, Int, Once, 0) \
  X(SETTING_NEWS_TABS_REVISED, 398, Int, Once, 0)

#define MV_NUMBERED_SETTINGS(X) \
  MV_SETTINGS_NETWORK(X) \
  MV_SETTINGS_MAIL(X) \
  MV_SETTINGS_SECURITIES(X) \
  MV_SETTINGS_IMPORT(X) \
  MV_SETTINGS_RESULTS(X) \
  MV_SETTINGS_RUNS(X) \
  MV_SETTINGS_PROGRAM(X)

// Settings whose constants the core declares (core/DataTableHooks.h), since the core cannot see
// this floor: C(name, kind, key, the value while missing).
#define MV_CORE_SETTINGS(C) \
  C(SETTING_CONDITIONS_COUNTER, Int, Once, 0) \
  C(SETTING_MAINTENANCE_PHASE_B, Int, Once, 0)

// Second names: A(second name, the row's name).
#define MV_SETTING_ALIASES(A) \
  A(SETTING_RESULT_COUNTER, SETTING_COMBINATION_IDENT) \
  A(SETTING_SETUP_RESULT_FLAG, SETTING_COMBINATIONS_COMPLETED) \
  A(SETTING_ONECLICK_RESULT_FLAG, SETTING_COMBINATIONS_COMPLETED) \
  A(SETTING_POSITION_SIDE, SETTING_POSITION_TYPES) \
  A(SETTING_EVALUATION_THREADS, SETTING_RUN_WORKERS) \
  A(SETTING_METASTOCK_FOLDERS, SETTING_METASTOCK_PRICE_FOLDERS) \
  A(SETTING_SCHEDULE_PRICE_FOLDERS, SETTING_METASTOCK_PRICE_FOLDERS) \
  A(SETTING_SCHEDULE_SECTOR_FOLDERS, SETTING_METASTOCK_SECTOR_FOLDERS)

#define MV_SETTING_CONSTANT(name, number, kind, key, missing) constexpr int32_t name = number;
MV_NUMBERED_SETTINGS(MV_SETTING_CONSTANT)
#undef MV_SETTING_CONSTANT
#define MV_SETTING_ALIAS_CONSTANT(alias, name) constexpr int32_t alias = name;
MV_SETTING_ALIASES(MV_SETTING_ALIAS_CONSTANT)
#undef MV_SETTING_ALIAS_CONSTANT

#define MV_SETTING_ROW(name, number, kind, key, missing) \
  SettingRow{number, #name, SettingKind::kind, SettingKey::key, SettingDefault(missing)},
#define MV_CORE_SETTING_ROW(name, kind, key, missing) \
  SettingRow{name, #name, SettingKind::kind, SettingKey::key, SettingDefault(missing)},
inline constexpr SettingRow kSettingRows[] = {
    MV_NUMBERED_SETTINGS(MV_SETTING_ROW) MV_CORE_SETTINGS(MV_CORE_SETTING_ROW)};
#undef MV_SETTING_ROW
#undef MV_CORE_SETTING_ROW

#define MV_SETTING_ALIAS_ROW(alias, name) SettingAlias{#alias, name},
inline constexpr SettingAlias kSettingAliases[] = {MV_SETTING_ALIASES(MV_SETTING_ALIAS_ROW)};
#undef MV_SETTING_ALIAS_ROW

// The row of setting `number`; nullptr for a number the catalogue does not hold.
constexpr const SettingRow* FindSettingRow(int32_t number) {
  for (const SettingRow& row : kSettingRows)
    if (row.number == number) return &row;
  return nullptr;
}

namespace setting_catalogue_detail {
constexpr bool NumbersAreUnique() {
  for (size_t i = 0; i < std::size(kSettingRows); ++i)
    for (size_t j = i + 1; j < std::size(kSettingRows); ++j)
      if (kSettingRows[i].number == kSettingRows[j].number) return false;
  return true;
}
// Compares numbers, not row addresses: with the sanitizers on, GCC does not take a comparison of a
// row's address with nullptr as a constant expression.
constexpr bool HasRow(int32_t number) {
  for (const SettingRow& row : kSettingRows)
    if (row.number == number) return true;
  return false;
}
constexpr bool AliasesHaveRows() {
  for (const SettingAlias& alias : kSettingAliases)
    if (!HasRow(alias.number)) return false;
  return true;
}
}  // namespace setting_catalogue_detail
static_assert(setting_catalogue_detail::NumbersAreUnique(), "a setting number has two rows");
static_assert(setting_catalogue_detail::AliasesHaveRows(), "a second name of a setting without a row");

// The value a read through the catalogue gives while the record is missing (0 or empty for a
// number without a row). A read site that also replaces a stored value out of range uses it, so
// that the setting has one default.
constexpr int32_t SettingIntDefault(int32_t number) {
  const SettingRow* row = FindSettingRow(number);
  return row ? static_cast<int32_t>(row->missing.number) : 0;
}
constexpr double SettingDoubleDefault(int32_t number) {
  const SettingRow* row = FindSettingRow(number);
  return row ? row->missing.number : 0.0;
}
constexpr std::string_view SettingTextDefault(int32_t number) {
  const SettingRow* row = FindSettingRow(number);
  return row ? row->missing.text : std::string_view();
}

// Reads through the catalogue (db/Settings.h underneath, with its locking): the stored value of
// record (number, seq), or the row's default while the record is missing. A stored 0 or empty
// text is a value, not missing.
int32_t ReadSettingInt(TableHandle* db, int32_t number, int32_t seq = 0);
double ReadSettingDouble(TableHandle* db, int32_t number, int32_t seq = 0);
std::string ReadSettingText(TableHandle* db, int32_t number, int32_t seq = 0);

}  // namespace mv
