// Numbered settings, long settings, identity counters and date settings. A numbered setting is
// one record of the database's table cfg (ident = the setting's number, seq = a sub-number,
// usually 0) holding an int, a double and a text of up to 254 characters; a missing record reads
// as 0, 0.0 and an empty text. Long texts (up to 9,999 characters) live in table sav of the
// system database. Counters are cfg records whose int value is the last number given out.
//
// Every function takes the database lock itself (so it may be called from any thread, also by
// a caller that holds the lock) and works through a handle of its own on the database's
// folder, so that a walk the caller has open on the database's handle is left undisturbed.
// Failures are only logged, never shown, except a counter that cannot be written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "core/MessageBox.h"
#include "db/TableHandle.h"

namespace mv {

// 0 = found (every given output filled); 1 = missing (outputs 0, 0.0 and empty).
int GetSetting(TableHandle* db, int32_t ident, int32_t seq, int32_t* ivalue, double* dvalue, std::string* text);
// The int value; 0 when missing, and 0 without touching any table when the folder holds no cfg.dbf.
int32_t GetSettingInt(TableHandle* db, int32_t ident, int32_t seq);
double GetSettingDouble(TableHandle* db, int32_t ident, int32_t seq);
// 0 and the text; 1 and an empty text when missing.
int GetSettingString(TableHandle* db, int32_t ident, int32_t seq, std::string* text);

// Holds the cfg tables of the given databases open while it lives (a job that reads many
// settings), so that every settings read of those databases, from any thread, seeks in the open
// table instead of opening and closing it for each read. Writes still go through handles of their
// own; the held table sees them, as every open of a table in the process shares its files. A
// database whose folder has no cfg table, or one already held, is not held again.
class HeldSettingsTables {
 public:
  explicit HeldSettingsTables(std::initializer_list<TableHandle*> databases);
  ~HeldSettingsTables();
  HeldSettingsTables(const HeldSettingsTables&) = delete;
  HeldSettingsTables& operator=(const HeldSettingsTables&) = delete;

 private:
  std::vector<std::unique_ptr<TableHandle>> held_;
};

// Each put writes the whole record: the values not given are stored as 0, 0.0 and empty.
// 0 = stored, 1 = failed.
[[nodiscard]] int PutSetting(TableHandle* db, int32_t ident, int32_t seq, int32_t ivalue, double dvalue,
                             const char* text);
[[nodiscard]] int PutSettingInt(TableHandle* db, int32_t ident, int32_t seq, int32_t value);
[[nodiscard]] int PutSettingDouble(TableHandle* db, int32_t ident, int32_t seq, double value);
[[nodiscard]] int PutSettingString(TableHandle* db, int32_t ident, int32_t seq, std::string_view value);

// Long settings in table sav.
[[nodiscard]] int PutLongSetting(TableHandle* db, int32_t ident, int32_t seq, std::string_view text);
int GetLongSetting(TableHandle* db, int32_t ident, int32_t seq, std::string* text);

// Settings kept as a list of rows (ident fixed, seq 0, 1, ...): the texts of every row of
// `ident` in seq order (numbered settings in cfg, long settings in sav), and the whole list
// replaced under one holding of the lock: every row of `ident` is deleted, then the texts are
// written with seq counting from 0. Replacing gives 0 when every row was written, else 1 (the
// rows written so far stay).
std::vector<std::string> GetSettingRows(TableHandle* db, int32_t ident);
std::vector<std::string> GetLongSettingRows(TableHandle* db, int32_t ident);
[[nodiscard]] int ReplaceSettingRows(TableHandle* db, int32_t ident, const std::vector<std::string>& texts);
[[nodiscard]] int ReplaceLongSettingRows(TableHandle* db, int32_t ident,
                                         const std::vector<std::string>& texts);

// Counter ids computed from their tables rather than stored.
constexpr int32_t COUNTER_FREE_STRATEGY = 2;
constexpr int32_t COUNTER_SECTOR = 25;
constexpr int32_t COUNTER_FREE_MULTI_SYSTEM = 176;

// The next number of counter `id` (seq 0) of the database: ids 2, 25 and 176 are computed from
// their tables (nothing stored); any other is read, raised by one and written back under one
// holding of the lock, so two threads never get the same number.
int32_t NextIdent(WindowHandle owner, int32_t id, TableHandle* db);
// The same on record (id, seq); id 25 gives the next sector ident of that database.
int32_t NextCounter(WindowHandle owner, int32_t id, int32_t seq, TableHandle* db);
// NextCounter on (id, 0) of the securities database.
int32_t NextSecuritiesCounter(WindowHandle owner, int32_t id);

// Date settings: the int value is a fixed DateInt (non-zero), or 0 with the double value an
// offset in days from today. The date the setting stands for today, with its text form (a date
// in the user's order, or "TODAY", "TODAY+n", "TODAY-n") when `text` is given.
DateInt ReadDateSetting(TableHandle* db, int32_t ident, std::string* text);
// Stores a date setting from its text form. 1 when the text is rejected (shorter than 5
// characters, a malformed TODAY form or not a valid date), else 0.
[[nodiscard]] int WriteDateSetting(TableHandle* db, int32_t ident, std::string_view text);

}  // namespace mv
